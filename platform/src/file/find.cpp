// File search: the folder is read once, filtered and sorted without case, and
// handed out entry by entry.
#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "attributes.h"
#include "wildcard.h"
#include "win/casefold.h"
#include "win/detail/handle_table.h"
#include "win/detail/posix_file.h"
#include "win/file.h"
#include "win/utf.h"

namespace qv::files {
namespace {

// FindFirstFileW splits its argument into a folder and a mask, gathers every matching entry up
// front and wraps the list in a FindObject behind a handle, which FindNextFileW and FindClose look
// up by type. Since the list is a snapshot, files created or removed later don't change a running
// search. FindFirstFileW takes the first entry itself, so FindNextFileW starts at the second. The
// position lives in the object under its mutex, so threads sharing a handle each get a different
// entry.
class FindObject : public qv::detail::KernelObject {
public:
    explicit FindObject(std::vector<WIN32_FIND_DATAW> entries) : entries_(std::move(entries)) {}

    // At the end `data` is left untouched and the position stays put, so further calls keep
    // returning false.
    bool Next(WIN32_FIND_DATAW* data) {
        std::lock_guard<std::mutex> guard(lock_);
        if (next_ >= entries_.size()) return false;
        *data = entries_[next_++];
        return true;
    }

private:
    std::mutex lock_;
    std::vector<WIN32_FIND_DATAW> entries_;
    std::size_t next_ = 0;
};

// `name` is the UTF-16 form for matching and sorting; `path` keeps the bytes readdir gave, so the
// later query needs no conversion back.
struct Found {
    std::u16string name;
    std::string path;
};

// Names of the folder that match, sorted; false with the last error set.
bool ListMatches(const std::string& folder, std::u16string_view mask, std::vector<Found>* found) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        const int error = errno;
        // A missing folder is a path error; ERROR_FILE_NOT_FOUND is left for a readable folder in
        // which nothing matches.
        SetLastError(error == ENOENT || error == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                         : qv::detail::FileErrorFromErrno(error, folder));
        return false;
    }
    // The root already ends in a slash; adding one would give "//name".
    const std::string prefix = folder == "/" ? folder : folder + "/";
    while (const dirent* entry = ::readdir(dir)) {
        std::u16string name = qv::ToUtf16(entry->d_name);
        if (!MatchesWildcard(mask, name)) continue;
        found->push_back({std::move(name), prefix + entry->d_name});
    }
    ::closedir(dir);
    // Ties (names equal without case, possible on POSIX) keep a fixed order too.
    std::sort(found->begin(), found->end(), [](const Found& a, const Found& b) {
        const int order = qv::CompareNoCase(a.name, b.name);
        return order != 0 ? order < 0 : a.name < b.name;
    });
    return true;
}

}  // namespace
}  // namespace qv::files

HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData) {
    if (!fileName || !findData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::string path = qv::detail::PosixPath(qv::WideView(fileName));
    // The text after the last slash is the mask, so a path ending in a slash has nothing to search
    // for.
    if (path.empty() || path.back() == '/') {
        SetLastError(path.empty() ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const auto slash = path.find_last_of('/');
    // "*.txt" searches "." and "/data/x?" searches "/data". For "/a*" the slash is at 0 and substr
    // would give an empty folder, hence the root case.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::u16string mask = qv::ToUtf16(slash == std::string::npos ? path : path.substr(slash + 1));
    // Only the last component may hold wildcards; the folder goes to opendir literally.
    if (qv::files::HasWildcard(qv::ToUtf16(folder))) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }

    std::vector<qv::files::Found> found;
    if (!qv::files::ListMatches(folder, mask, &found)) return INVALID_HANDLE_VALUE;
    std::vector<WIN32_FIND_DATAW> entries;
    entries.reserve(found.size());
    for (const auto& f : found) {
        qv::files::FileInfo info;
        if (!qv::files::QueryFileInfo(f.path, &info)) continue;  // gone meanwhile, or a dangling link
        WIN32_FIND_DATAW data;
        // Longer names are cut to MAX_PATH - 1 units, which keeps the last unit of cFileName for
        // the terminator. The query and the attributes still use the full path.
        const std::u16string_view name =
            std::u16string_view(f.name).substr(0, MAX_PATH - 1);
        qv::files::FillFileData(data, qv::files::AttributesOf(f.path, info, qv::files::LastComponent(f.path)), info);
        name.copy(data.cFileName, name.size());
        entries.push_back(data);
    }
    // Reached when nothing matched, and also when every match failed its query.
    if (entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto search = std::make_shared<qv::files::FindObject>(std::move(entries));
    // The list isn't empty here, so this call can't fail and its result is ignored.
    search->Next(findData);
    return qv::detail::InsertHandle(std::move(search));
}

BOOL FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findData) {
    auto search = qv::detail::LookupHandleAs<qv::files::FindObject>(findFile);
    if (!search || !findData) {
        // When both arguments are bad, the handle error wins.
        SetLastError(search ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!search->Next(findData)) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    return TRUE;
}

BOOL FindClose(HANDLE findFile) {
    // The typed lookup comes first so that a handle of another kind is refused here instead of
    // being removed from the table.
    if (!qv::detail::LookupHandleAs<qv::files::FindObject>(findFile)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return qv::detail::RemoveHandle(findFile) ? TRUE : FALSE;
}
