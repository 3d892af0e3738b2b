/*
 * Looks for a file by name, ignoring case, depth first and in the order the system lists the
 * entries; the first match ends the search at every level. The path is written only on a match.
 */
#include "utilities/qv_utilities.h"
#include "win/casefold.h"
#include "win/file.h"
#include "win/qv_status.h"

namespace {

bool IsSeparator(char16_t unit) { return unit == u'\\' || unit == u'/'; }

bool IsDotEntry(std::u16string_view name) { return name == u"." || name == u".."; }

bool Search(const std::u16string& folder, std::u16string_view fileName, std::u16string& path, bool recurse) {
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW((folder + u"*").c_str(), &data);
    // A folder that cannot be listed counts as one without a match, so the search goes on
    // elsewhere.
    if (search == INVALID_HANDLE_VALUE) return false;
    bool found = false;
    do {
        const std::u16string_view name = data.cFileName;
        // In a do-while loop this jumps to the condition, which still fetches the next entry.
        if (IsDotEntry(name)) continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // A linked folder may lead back up the tree: never enter one.
            if (!recurse || (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
            // Every folder passed down ends in a separator, and its kind is kept: C:/a/ and b give
            // C:/a/b/.
            found = Search(folder + std::u16string(name) + folder.back(), fileName, path, recurse);
        } else if (qv::EqualsNoCase(name, fileName)) {
            path = folder + std::u16string(name);
            found = true;
        }
    } while (!found && FindNextFileW(search, &data));
    FindClose(search);
    return found;
}

}  // namespace

HRESULT CQVUtilities::FindFile(std::u16string_view folder, std::u16string_view fileName, std::u16string& path,
                               bool recurse) {
    if (folder.empty() || fileName.empty()) return QV_E_FILE_NOT_FOUND;
    std::u16string start(folder);
    if (!IsSeparator(start.back())) start.push_back(u'\\');
    return Search(start, fileName, path, recurse) ? S_OK : QV_E_FILE_NOT_FOUND;
}
