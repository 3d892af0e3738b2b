#include "logging/qv_log.h"
#include "utilities/qv_utilities.h"

namespace {

bool IsSeparator(char16_t unit) { return unit == u'\\' || unit == u'/'; }

// "a/b/c/" -> "a/b/"; a folder without a parent stays as it is.
std::u16string ParentFolder(const std::u16string& folder) {
    std::size_t end = folder.size();
    while (end > 0 && IsSeparator(folder[end - 1])) --end;
    while (end > 0 && !IsSeparator(folder[end - 1])) --end;
    return end == 0 ? folder : folder.substr(0, end);
}

}  // namespace

HRESULT CQVUtilities::GetBaseInstallPath(int group, std::u16string& path) {
    std::u16string folder;
    const HRESULT status = GetModulePath(folder);
    if (FAILED(status)) return status;
    switch (group) {
    case 0:
        path = ParentFolder(folder);
        break;
    case 1:
    case 2:
        path = ParentFolder(ParentFolder(folder));
        break;
    default:
        // An unknown group is only logged; the caller gets the program's own folder and S_OK.
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_GENRL, "CQVUtilities::GetBaseInstallPath", u"Invalid licenseGroup.");
        path = folder;
        break;
    }
    return S_OK;
}
