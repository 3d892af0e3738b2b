#include "staged_file_swap.h"

#include <vector>

#include "logging/qv_log.h"
#include "utilities/qv_utilities.h"
#include "win/casefold.h"
#include "win/clock.h"
#include "win/file.h"

namespace qv::svcassist {

namespace {

constexpr const char* kSource = "wWinMain";
constexpr int kCopyAttempts = 10;
constexpr DWORD kRetryMs = 1000;
constexpr std::u16string_view kNewSuffix = u".new";
constexpr std::u16string_view kDeleteSuffix = u".delete";
constexpr std::u16string_view kBackupSuffix = u".upgrade-backup";

std::u16string_view FileNameOf(std::u16string_view path) {
    const std::size_t separator = path.find_last_of(u"\\/");
    return separator == std::u16string_view::npos ? path : path.substr(separator + 1);
}

void ClearReadOnly(const std::u16string& path, DWORD attributes) {
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
}

// The target of a ".new" file, kept beside it while the copy is tried, so
// that a copy that never succeeds does not cost the file that was there.
class MovedAsideTarget {
public:
    explicit MovedAsideTarget(std::u16string target)
        : target_(std::move(target)), backup_(target_ + std::u16string(kBackupSuffix)) {}

    // True once the target is out of the way (or there was none).
    bool MoveAside() {
        if (moved_) return true;
        const DWORD attributes = GetFileAttributesW(target_.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return true;
        ClearReadOnly(target_, attributes);
        if (!MoveFileExW(target_.c_str(), backup_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(target_.c_str(), attributes);
            return false;
        }
        moved_ = true;
        attributes_ = attributes;
        return true;
    }
    void Discard() {
        if (moved_) DeleteFileW(backup_.c_str());
    }
    void Restore() {
        if (!moved_) return;
        if (MoveFileExW(backup_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING))
            SetFileAttributesW(target_.c_str(), attributes_);
    }

private:
    std::u16string target_;
    std::u16string backup_;
    bool moved_ = false;
    DWORD attributes_ = 0;
};

// True when the staged file took the target's place.
bool Replace(const std::u16string& staged, const std::u16string& target) {
    QVLOG(QV_LOG_DEBUGLOG, QV_LOGCAT_GENRL, kSource, u"Copying file \"%s\" to \"%s\"", staged.c_str(), target.c_str());
    MovedAsideTarget previous(target);
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 1; attempt <= kCopyAttempts; ++attempt) {
        if (previous.MoveAside() && CQVUtilities::CopyFile(staged, target)) {
            previous.Discard();
            DeleteFileW(staged.c_str());
            return true;
        }
        error = GetLastError();
        Sleep(kRetryMs);
    }
    previous.Restore();
    QVLOG(QV_LOG_CRITICAL, QV_LOGCAT_GENRL, kSource,
          u"Unable to copy file GetLastError=%d from \"%s\" to \"%s\". Tried %d times.", static_cast<int>(error),
          staged.c_str(), target.c_str(), kCopyAttempts);
    return false;
}

void Delete(const std::u16string& staged, const std::u16string& target) {
    ClearReadOnly(target, GetFileAttributesW(target.c_str()));
    DeleteFileW(target.c_str());
    DeleteFileW(staged.c_str());
    QVLOG(QV_LOG_DEBUGLOG, QV_LOGCAT_GENRL, kSource, u"Deleted file \"%s\" because of \"%s\"", target.c_str(),
          staged.c_str());
}

}  // namespace

void ApplyStagedFiles(const std::u16string& root, bool& serviceProgramReplaced) {
    std::vector<std::u16string> staged;
    CQVUtilities::FindFilesWithSuffix(root, kNewSuffix, staged, true, true, false);
    CQVUtilities::FindFilesWithSuffix(root, kDeleteSuffix, staged, true, true, false);
    if (staged.empty()) {
        QVLOG(QV_LOG_CRITICAL, QV_LOGCAT_GENRL, kSource, u"No files found in the tree that need to be copied: \"%s\"",
              root.c_str());
        return;
    }
    QVLOG(QV_LOG_DEBUGLOG, QV_LOGCAT_GENRL, kSource, u"Some files found in the tree that need to be renamed: \"%s\"",
          root.c_str());
    for (const std::u16string& file : staged) {
        const std::u16string_view view = file;
        if (view.ends_with(kDeleteSuffix)) {
            Delete(file, file.substr(0, file.size() - kDeleteSuffix.size()));
            continue;
        }
        const std::u16string target = file.substr(0, file.size() - kNewSuffix.size());
        if (Replace(file, target) && qv::EqualsNoCase(FileNameOf(target), u"QVConsumerService.exe"))
            serviceProgramReplaced = true;
    }
}

}  // namespace qv::svcassist
