/*
 * Implements the Windows file handle calls on POSIX descriptors. CreateFileW converts the path and
 * hands it to OpenFile, which opens the descriptor, wraps it in a FileObject, registers the share
 * and only then changes the file. The other calls get the FileObject back through FileFromHandle
 * and hold a shared reference while they use its descriptor. Failures set the last error, and some
 * successes must set it too, because their return value alone is ambiguous. The file position
 * lives in the descriptor, so reads, writes and moves on one handle all share it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <typeinfo>

#include "attributes.h"
#include "file_object.h"
#include "recycling_allocator.h"
#include "win/detail/posix_file.h"
#include "win/file.h"
#include "win/utf.h"

namespace qv::files {
namespace {

using qv::detail::Fail;

OpenResult Failed(DWORD error) {
    SetLastError(error);
    return {};
}

OpenResult FailedFromErrno(const char* path) {
    qv::detail::FailFromErrno(path);
    return {};
}

// The dispositions that may make a missing file. For the other two, ENOENT from the first open is
// the final answer.
bool Creates(DWORD disposition) {
    return disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
}

// Opens or creates the file; `created` tells which. -1 with errno set.
int OpenOrCreate(const char* path, int flags, DWORD disposition, bool* created) {
    *created = false;
    // O_EXCL makes the kernel test and create in one step. `created` is set before the outcome is
    // known, so it counts only when the returned descriptor is valid.
    if (disposition == CREATE_NEW) {
        *created = true;
        return ::open(path, flags | O_CREAT | O_EXCL, 0666);
    }
    // Open first, create only when missing, so we know whether the file was
    // there (ERROR_ALREADY_EXISTS, no truncation of a file we may not own).
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = ::open(path, flags);
        if (fd >= 0 || errno != ENOENT || !Creates(disposition)) return fd;
        // O_EXCL again, so success proves that this call made the file and `created` is true to
        // the facts.
        fd = ::open(path, flags | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            *created = true;
            return fd;
        }
        if (errno != EEXIST) return fd;
        // Created by someone else in between: open it as existing.
    }
    errno = EBUSY;
    return -1;
}

}  // namespace

// Runs when the last reference goes. An empty path means that nothing is to be deleted; otherwise
// the name is removed while the share is still registered.
FileObject::~FileObject() {
    if (!deleteOnClosePath_.empty()) ::unlink(deleteOnClosePath_.c_str());
    // End the share while the descriptor still pins the inode, so the key
    // cannot meanwhile name a new file.
    share_.End();
    ::close(fd_);
}

OpenResult OpenFile(const char* path, DWORD desiredAccess, DWORD shareMode, DWORD disposition,
                    DWORD flagsAndAttributes) {
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) return Failed(ERROR_INVALID_PARAMETER);
    if (!*path) return Failed(ERROR_PATH_NOT_FOUND);
    const DWORD access = ShareAccessOf(desiredAccess);
    const bool reads = access & kShareAccessRead;
    const bool writes = access & kShareAccessWrite;
    const bool truncates = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
    if (disposition == TRUNCATE_EXISTING && !writes) return Failed(ERROR_INVALID_PARAMETER);
    // Append-only means append access without any right that allows writing elsewhere. O_APPEND
    // then makes the kernel put each write at the end, wherever the file position is.
    const bool appendOnly = (desiredAccess & FILE_APPEND_DATA) &&
                            !(desiredAccess & (FILE_WRITE_DATA | GENERIC_WRITE | GENERIC_ALL));

    // O_TRUNC is left out on purpose: truncating here would empty the file before the read-only
    // and share checks could refuse the open.
    int flags = O_CLOEXEC | (reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY);
    if (appendOnly) flags |= O_APPEND;
    if (flagsAndAttributes & FILE_FLAG_WRITE_THROUGH) flags |= O_DSYNC;

    bool created = false;
    const int fd = OpenOrCreate(path, flags, disposition, &created);
    if (fd < 0) {
        // EEXIST gets here only from CREATE_NEW, since OpenOrCreate retries it for the other
        // dispositions.
        if (errno == EEXIST) return Failed(ERROR_FILE_EXISTS);
        if (errno == EISDIR) return Failed(ERROR_ACCESS_DENIED);
        return FailedFromErrno(path);
    }
    // From here on the FileObject owns the descriptor, so each early return below closes it
    // through the destructor.
    auto file = std::allocate_shared<FileObject>(RecyclingAllocator<FileObject>(), fd, access, appendOnly);

    struct stat st;  // filled by fstat or not read
    if (::fstat(fd, &st) != 0) return FailedFromErrno(path);
    // POSIX lets a folder be opened for reading, so it has to be turned away here unless the
    // caller asked for backup semantics.
    if (S_ISDIR(st.st_mode) && !(flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS)) return Failed(ERROR_ACCESS_DENIED);
    // Enforced here as well as by the permission bits, which do not bind root.
    if (!created && (writes || truncates) && IsReadOnly(st.st_mode)) return Failed(ERROR_ACCESS_DENIED);

    // The key is device and inode, so two paths to one file (hard links, say) meet in the same
    // share entry. This comes before the truncation below, so a refused open leaves the contents
    // as they were.
    if (!file->Share().Begin(FileKey{st.st_dev, st.st_ino}, access, shareMode)) return {};

    if (created && (flagsAndAttributes & FILE_ATTRIBUTE_READONLY)) {
        // The new file is read-only for later opens; this handle keeps its access.
        if (::fchmod(fd, st.st_mode & 07555) != 0) return FailedFromErrno(path);
    }
    if (truncates && !created && ::ftruncate(fd, 0) != 0) return FailedFromErrno(path);
    // Armed last, so an open that fails in one of the steps above does not delete a file that was
    // already there.
    if (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) file->DeleteOnClose(path);
    return {std::move(file), !created};
}

std::shared_ptr<FileObject> FileFromHandle(HANDLE handle) {
    std::shared_ptr<qv::detail::KernelObject> object = qv::detail::LookupHandle(handle);
    // FileObject is final: the same type is the whole of a dynamic cast.
    const qv::detail::KernelObject* raw = object.get();
    // typeid on a dereferenced pointer gives the dynamic type, but throws on null, hence the test
    // before it. A handle to another kind of object is reported as invalid.
    if (raw && typeid(*raw) == typeid(FileObject))
        return std::static_pointer_cast<FileObject>(std::move(object));
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

}  // namespace qv::files

using qv::detail::Fail;
using qv::files::FileFromHandle;

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
    qv::detail::PosixPathArgument path;
    if (!path.Set(fileName)) return INVALID_HANDLE_VALUE;
    qv::files::OpenResult opened =
        qv::files::OpenFile(path.c_str(), desiredAccess, shareMode, creationDisposition, flagsAndAttributes);
    if (!opened.file) return INVALID_HANDLE_VALUE;
    const bool reportsExisting =
        opened.existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS);
    HANDLE handle = qv::detail::InsertHandle(std::move(opened.file));
    // Set last, so that nothing earlier in the call can overwrite it. With CREATE_ALWAYS and
    // OPEN_ALWAYS the caller learns from ERROR_ALREADY_EXISTS, next to a valid handle, that the
    // file was there before.
    SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

namespace {

// The file for a ReadFile or WriteFile call; null with the last error set.
std::shared_ptr<qv::files::FileObject> FileForTransfer(HANDLE handle, LPCVOID buffer, DWORD bytes, LPDWORD done,
                                                       LPOVERLAPPED overlapped, bool writing) {
    // Cleared before any check, so a refused call reports 0 bytes. The first check that fails
    // picks the error: overlapped use, then access, then a null buffer, which is accepted for a
    // zero-byte transfer.
    if (done) *done = 0;
    auto file = FileFromHandle(handle);
    if (!file) return nullptr;
    DWORD error = ERROR_SUCCESS;
    if (overlapped) error = ERROR_NOT_SUPPORTED;
    else if (!(writing ? file->CanWrite() : file->CanRead())) error = ERROR_ACCESS_DENIED;
    else if (!buffer && bytes) error = ERROR_INVALID_PARAMETER;
    if (error == ERROR_SUCCESS) return file;
    SetLastError(error);
    return nullptr;
}

}  // namespace

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
    auto file = FileForTransfer(handle, buffer, bytesToRead, bytesRead, overlapped, false);
    if (!file) return FALSE;
    auto* out = static_cast<char*>(buffer);
    DWORD done = 0;
    // A single read may return less than asked, so this goes on until the buffer is full or the
    // file ends. End of file is a success with a short count, down to 0, as on Windows.
    while (done < bytesToRead) {
        const ssize_t n = ::read(file->fd(), out + done, bytesToRead - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // What arrived before the error is still reported, and the file position has moved
            // past it.
            if (bytesRead) *bytesRead = done;
            return Fail(errno == EISDIR ? ERROR_INVALID_FUNCTION : ERROR_READ_FAULT);
        }
        if (n == 0) break;
        done += static_cast<DWORD>(n);
    }
    if (bytesRead) *bytesRead = done;
    return TRUE;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped) {
    auto file = FileForTransfer(handle, buffer, bytesToWrite, bytesWritten, overlapped, true);
    if (!file) return FALSE;
    const auto* in = static_cast<const char*>(buffer);
    DWORD done = 0;
    while (done < bytesToWrite) {
        const ssize_t n = ::write(file->fd(), in + done, bytesToWrite - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved at once, because errno may be changed by later calls.
            const int error = errno;
            if (bytesWritten) *bytesWritten = done;
            return Fail(error == ENOSPC || error == EDQUOT || error == EFBIG ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
        }
        done += static_cast<DWORD>(n);
    }
    if (bytesWritten) *bytesWritten = done;
    return TRUE;
}

namespace {

// The absolute position a move asks for; false with the last error set.
bool TargetPosition(int fd, LONGLONG distance, DWORD moveMethod, LONGLONG* target) {
    LONGLONG base = 0;
    if (moveMethod == FILE_CURRENT) {
        const off_t current = ::lseek(fd, 0, SEEK_CUR);
        if (current < 0) return Fail(ERROR_INVALID_FUNCTION);
        base = current;
    } else if (moveMethod == FILE_END) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) return Fail(ERROR_INVALID_HANDLE);
        base = st.st_size;
    } else if (moveMethod != FILE_BEGIN) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // The sum is tested without being computed: 5 plus LLONG_MAX is caught because 5 > LLONG_MAX -
    // LLONG_MAX. A negative distance cannot overflow, since the base is never negative; base 10
    // and distance -11 give -1, which is refused.
    if ((distance > 0 && base > LLONG_MAX - distance) || base + distance < 0) return Fail(ERROR_NEGATIVE_SEEK);
    *target = base + distance;
    return true;
}

bool MoveTo(int fd, LONGLONG target) {
    // A target past the end is allowed; lseek does not grow the file, only a later write or
    // SetEndOfFile does.
    if (::lseek(fd, static_cast<off_t>(target), SEEK_SET) < 0) return Fail(ERROR_INVALID_PARAMETER);
    return true;
}

}  // namespace

BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD moveMethod) {
    auto file = FileFromHandle(handle);
    if (!file) return FALSE;
    LONGLONG target = 0;
    if (!TargetPosition(file->fd(), distance.QuadPart, moveMethod, &target) || !MoveTo(file->fd(), target))
        return FALSE;
    if (newPosition) newPosition->QuadPart = target;
    return TRUE;
}

DWORD SetFilePointer(HANDLE handle, LONG distance, PLONG distanceHigh, DWORD moveMethod) {
    auto file = FileFromHandle(handle);
    if (!file) return INVALID_SET_FILE_POINTER;
    // With a high part, the low half is taken as unsigned so its sign does not spill into the high
    // bits: low -1 with high 0 moves 4294967295 forward, and with high -1 it moves one back.
    // Without a high part, -1 is sign-extended and also means one back.
    const LONGLONG wanted =
        distanceHigh ? static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                             static_cast<DWORD>(distance))
                     : static_cast<LONGLONG>(distance);
    LONGLONG target = 0;
    if (!TargetPosition(file->fd(), wanted, moveMethod, &target)) return INVALID_SET_FILE_POINTER;
    // Without a high part the result must fit the low one.
    if (!distanceHigh && target > 0xFFFFFFFELL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (!MoveTo(file->fd(), target)) return INVALID_SET_FILE_POINTER;
    if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<ULONGLONG>(target) >> 32);
    // With a high part, a valid low half can equal INVALID_SET_FILE_POINTER; a last error of
    // NO_ERROR is how the caller tells the two apart.
    SetLastError(NO_ERROR);
    return static_cast<DWORD>(target & 0xFFFFFFFF);
}

BOOL GetFileSizeEx(HANDLE handle, PLARGE_INTEGER size) {
    auto file = FileFromHandle(handle);
    if (!file) return FALSE;
    if (!size) return Fail(ERROR_INVALID_PARAMETER);
    struct stat st {};
    if (::fstat(file->fd(), &st) != 0) return Fail(ERROR_INVALID_HANDLE);
    size->QuadPart = st.st_size;
    return TRUE;
}

DWORD GetFileSize(HANDLE handle, LPDWORD sizeHigh) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle, &size)) return INVALID_FILE_SIZE;
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(static_cast<ULONGLONG>(size.QuadPart) >> 32);
    // Cleared for the same reason as in SetFilePointer: a low half of 0xFFFFFFFF is also
    // INVALID_FILE_SIZE. A size of 0x100000005 comes back as high 1 and low 5.
    SetLastError(NO_ERROR);
    return static_cast<DWORD>(size.QuadPart & 0xFFFFFFFF);
}

BOOL SetEndOfFile(HANDLE handle) {
    auto file = FileFromHandle(handle);
    if (!file) return FALSE;
    if (!file->CanWrite()) return Fail(ERROR_ACCESS_DENIED);
    // The current position becomes the new size: data beyond it is cut off, and a position past
    // the old end extends the file with zeros.
    const off_t position = ::lseek(file->fd(), 0, SEEK_CUR);
    if (position < 0 || ::ftruncate(file->fd(), position) != 0) return Fail(ERROR_DISK_FULL);
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE handle) {
    auto file = FileFromHandle(handle);
    if (!file) return FALSE;
    if (!file->CanWrite()) return Fail(ERROR_ACCESS_DENIED);
    if (::fsync(file->fd()) != 0) return Fail(ERROR_WRITE_FAULT);
    return TRUE;
}
