// Whole-file calls: delete, copy, move. Each checks the machine-wide share
// table under its lock before it changes anything.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "attributes.h"
#include "file_object.h"
#include "win/detail/posix_file.h"
#include "win/file.h"
#include "win/utf.h"

namespace qv::files {
namespace {

using qv::detail::Fail;

// Device and inode identify the file itself, so the key stays the same across a rename and tells
// when a path has come to name another file.
FileKey KeyOf(const struct stat& st) { return FileKey{st.st_dev, st.st_ino}; }

// Both paths of a two-path call, or false with ERROR_INVALID_PARAMETER /
// ERROR_PATH_NOT_FOUND.
bool TwoPaths(LPCWSTR from, LPCWSTR to, std::string* source, std::string* target) {
    if (!from || !to) return Fail(ERROR_INVALID_PARAMETER);
    return qv::detail::PathArgument(from, source) && qv::detail::PathArgument(to, target);
}

bool CopyContents(int from, int to) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(ERROR_READ_FAULT);
        }
        // write may take only part of the block: if 4096 of 65536 bytes go out, the next round
        // sends the remaining 61440 from offset 4096.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return Fail(errno == ENOSPC || errno == EDQUOT ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
            }
            done += w;
        }
    }
}

// The permission bits of a copy: a replaced file keeps its own (its run bits
// are no Windows attribute, and a program replaced on Windows still runs);
// a new file takes the source's. Read-only travels with the source either way.
mode_t CopyMode(mode_t source, const struct stat* replaced) {
    // A new copy of a 0644 file gets 0644. Replacing a 0755 file with a 0444 source gives 0555:
    // the run bits stay and the write bits go.
    if (replaced == nullptr) return source & 07777;
    mode_t mode = replaced->st_mode & 07777;
    if (IsReadOnly(source)) mode &= ~static_cast<mode_t>(0222);
    return mode;
}

bool CopyFile(const std::string& source, const std::string& target, bool failIfExists) {
    struct stat existing {};
    // Looked up before the target is opened, since afterwards a file just created could not be
    // told from one that was there.
    const bool replacing = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    // The source is opened first, so a missing or unreadable one fails before the target is
    // created or truncated.
    OpenResult from = OpenFile(source.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
    if (!from.file) return false;
    OpenResult to = OpenFile(target.c_str(), GENERIC_WRITE, 0, failIfExists ? CREATE_NEW : CREATE_ALWAYS, 0);
    if (!to.file) return false;
    // A half-written copy is never left behind as if whole.
    to.file->DeleteOnClose(target);

    struct stat st {};
    if (::fstat(from.file->fd(), &st) != 0) return Fail(ERROR_READ_FAULT);
    if (!CopyContents(from.file->fd(), to.file->fd())) return false;

    FileInfo info;
    if (QueryFileInfo(source, &info)) {
        // The empty name keeps the leading-dot rule out: copying ".a" to "b" must not store HIDDEN
        // on "b" just because of the source's name.
        const DWORD stored = AttributesOf(source, info, "") & kStoredAttributes;
        // Stored before the fchmod below, which may take away the write permission that user.*
        // attributes need.
        if (stored && !StoreAttributes(target, stored)) return false;
    }
    // The access time is left alone and the write time comes from the source. This has to follow
    // CopyContents, as each write would set the time anew.
    const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    if (::futimens(to.file->fd(), times) != 0 || ::fchmod(to.file->fd(), CopyMode(st.st_mode, replacing ? &existing : nullptr)) != 0)
        return qv::detail::FailFromErrno(target);
    // An empty path calls off the deletion. It comes after the last step that can fail, so each
    // earlier return lets the destructor remove the target.
    to.file->DeleteOnClose("");
    return true;
}

}  // namespace
}  // namespace qv::files

using qv::files::FileKey;
using qv::files::KeyOf;
using qv::files::kShareAccessDelete;
using qv::files::kShareAll;

BOOL DeleteFileW(LPCWSTR fileName) {
    std::string path;
    if (!qv::detail::PathArgument(fileName, &path)) return FALSE;
    for (int attempt = 0; attempt < 100; ++attempt) {
        struct stat st {};
        // lstat looks at the link itself, which is also what unlink removes; the link's target is
        // left alone.
        if (::lstat(path.c_str(), &st) != 0) return qv::detail::FailFromErrno(path);
        if (S_ISDIR(st.st_mode) || qv::files::IsReadOnly(st.st_mode)) return qv::detail::Fail(ERROR_ACCESS_DENIED);
        // Local to the loop body, so `continue` destroys this lock before the next round acquires
        // a new one.
        qv::files::ShareTableLock lock;
        if (!lock.Acquire()) return FALSE;
        // The path may have changed hands while waiting for the lock. The read-only check above
        // holds only if the path still names the same inode.
        struct stat again {};
        if (::lstat(path.c_str(), &again) != 0) return qv::detail::FailFromErrno(path);
        if (!(KeyOf(again) == KeyOf(st))) continue;  // replaced meanwhile: check the new file
        if (!lock.Admits(KeyOf(st), kShareAccessDelete, kShareAll)) return qv::detail::Fail(ERROR_SHARING_VIOLATION);
        if (::unlink(path.c_str()) != 0) return qv::detail::FailFromErrno(path);
        return TRUE;
    }
    return qv::detail::Fail(ERROR_SHARING_VIOLATION);
}

BOOL CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists) {
    std::string source, target;
    if (!qv::files::TwoPaths(existingFileName, newFileName, &source, &target)) return FALSE;
    if (!qv::files::CopyFile(source, target, failIfExists)) return FALSE;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags) {
    std::string source, target;
    if (!qv::files::TwoPaths(existingFileName, newFileName, &source, &target)) return FALSE;
    if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) return qv::detail::Fail(ERROR_INVALID_PARAMETER);
    const bool replace = flags & MOVEFILE_REPLACE_EXISTING;

    struct stat from {};
    // A symbolic link is moved as a link, as rename does, so its own key is the one checked.
    if (::lstat(source.c_str(), &from) != 0) return qv::detail::FailFromErrno(source);
    struct stat to {};
    const bool targetExists = ::lstat(target.c_str(), &to) == 0;
    if (targetExists) {
        if (!replace) return qv::detail::Fail(ERROR_ALREADY_EXISTS);
        // Replacing works between non-folders only, and a read-only target is protected just as in
        // DeleteFileW.
        if (S_ISDIR(to.st_mode) || S_ISDIR(from.st_mode) || qv::files::IsReadOnly(to.st_mode))
            return qv::detail::Fail(ERROR_ACCESS_DENIED);
    }

    bool crossDevice = false;
    {
        qv::files::ShareTableLock lock;
        if (!lock.Acquire()) return FALSE;
        if (!lock.Admits(KeyOf(from), kShareAccessDelete, kShareAll))
            return qv::detail::Fail(ERROR_SHARING_VIOLATION);
        if (targetExists && !lock.Admits(KeyOf(to), kShareAccessDelete, kShareAll))
            return qv::detail::Fail(ERROR_ACCESS_DENIED);
        // RENAME_NOREPLACE makes the kernel repeat the existence test as part of the rename, so a
        // target that appeared after the lstat gives EEXIST and is not overwritten.
        const int rc = replace ? ::rename(source.c_str(), target.c_str())
                               : ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        if (rc != 0) {
            if (errno == EEXIST) return qv::detail::Fail(ERROR_ALREADY_EXISTS);
            // The source was found a moment ago, so ENOENT is put down to the target path, such as
            // a missing parent folder.
            if (errno != EXDEV) return qv::detail::FailFromErrno(errno == ENOENT ? target : source);
            crossDevice = true;
        }
    }
    // Runs after the block above so that the table lock has been given up: DeleteFileW acquires it
    // for itself.
    if (crossDevice) {
        if (!(flags & MOVEFILE_COPY_ALLOWED) || S_ISDIR(from.st_mode))
            return qv::detail::Fail(ERROR_NOT_SAME_DEVICE);
        if (!qv::files::CopyFile(source, target, !replace)) return FALSE;
        // If the source cannot be deleted, the new copy is removed, so the move does not leave two
        // files. The error from DeleteFileW is the one reported.
        if (!DeleteFileW(existingFileName)) {
            const DWORD error = GetLastError();
            ::unlink(target.c_str());
            return qv::detail::Fail(error);
        }
    }
    // sync covers all file systems, not just this file, so the call can take long on a busy
    // machine.
    if (flags & MOVEFILE_WRITE_THROUGH) ::sync();
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName) {
    // Without the replace flag an existing target fails with ERROR_ALREADY_EXISTS. A file may
    // cross devices by copy and delete, but a folder may not.
    return MoveFileExW(existingFileName, newFileName, MOVEFILE_COPY_ALLOWED);
}
