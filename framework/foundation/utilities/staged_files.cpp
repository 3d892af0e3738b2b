/*
 * Copies a file over a target that may be read-only, and lists files by name suffix. The listing
 * walks the tree recursively, appending to one shared vector, and treats a folder that cannot be
 * opened as empty, so the public method reports S_OK regardless.
 */
#include "logging/qv_function_trace.h"
#include "logging/qv_log.h"
#include "utilities/qv_utilities.h"
#include "win/file.h"

namespace {

bool IsDotEntry(std::u16string_view name) { return name == u"." || name == u".."; }

void ClearReadOnly(const std::u16string& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing file would
    // look read-only.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) return;
    SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
}

void Collect(const std::u16string& folder, std::u16string_view suffix, std::vector<std::u16string>& files,
             bool recurse, bool fullPath, bool stripSuffix) {
    WIN32_FIND_DATAW data;
    const HANDLE search = FindFirstFileW((folder + u"*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::u16string_view name = data.cFileName;
        // In a do-while loop, continue goes to the FindNextFileW condition, so a skipped entry
        // still advances the search.
        if (IsDotEntry(name)) continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // A linked folder may lead back up the tree: never enter one.
            if (recurse && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                Collect(folder + std::u16string(name) + folder.back(), suffix, files, recurse, fullPath, stripSuffix);
            continue;
        }
        // "a.new.txt" is not staged; "a.new" and "a.new.new" are.
        if (suffix.empty() || !name.ends_with(suffix)) continue;
        // Only one suffix is removed: with ".new", "a.new.new" becomes "a.new".
        std::u16string entry(stripSuffix ? name.substr(0, name.size() - suffix.size()) : name);
        files.push_back(fullPath ? folder + entry : entry);
    } while (FindNextFileW(search, &data));
    FindClose(search);
}

}  // namespace

bool CQVUtilities::CopyFile(std::u16string_view source, std::u16string_view target) {
    QVTRACE(QV_LOGCAT_GENRL, "CQVUtilities::CopyFile");
    const std::u16string from(source);
    const std::u16string to(target);
    // CopyFileW fails when the existing target is read-only.
    ClearReadOnly(to);
    if (!CopyFileW(from.c_str(), to.c_str(), FALSE)) return false;
    // CopyFileW carries the source's attributes over, so a read-only source would leave the copy
    // read-only.
    ClearReadOnly(to);
    return true;
}

HRESULT CQVUtilities::FindFilesWithSuffix(std::u16string_view folder, std::u16string_view suffix,
                                          std::vector<std::u16string>& files, bool recurse, bool fullPath,
                                          bool stripSuffix) {
    QVTRACE(QV_LOGCAT_GENRL, "CQVUtilities::FindFilesWithSuffix");
    // Collect takes the separator for sub-folders from folder.back(), which needs a non-empty
    // folder.
    if (folder.empty()) return S_OK;
    Collect(std::u16string(folder), suffix, files, recurse, fullPath, stripSuffix);
    return S_OK;
}
