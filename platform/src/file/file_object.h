// The kernel object behind a file HANDLE, and the one open routine that
// CreateFileW and CopyFileW share.
#pragma once

#include <memory>
#include <string>

#include "share_table.h"
#include "win/detail/handle_table.h"

namespace qv::files {

class FileObject final : public qv::detail::KernelObject {
public:
    FileObject(int fd, DWORD shareAccess, bool appendOnly) : fd_(fd), access_(shareAccess), appendOnly_(appendOnly) {}
    // The share ends and the descriptor closes when the last reference goes,
    // not at CloseHandle itself, so a call still running on another thread
    // never sees its descriptor closed (or reused) under it.
    ~FileObject() override;

    int fd() const { return fd_; }
    bool CanRead() const { return access_ & kShareAccessRead; }
    bool CanWrite() const { return access_ & kShareAccessWrite; }
    bool AppendOnly() const { return appendOnly_; }

    ShareRegistration& Share() { return share_; }
    void DeleteOnClose(const std::string& path) { deleteOnClosePath_ = path; }

private:
    int fd_;
    DWORD access_;
    bool appendOnly_;
    ShareRegistration share_;
    std::string deleteOnClosePath_;
};

struct OpenResult {
    std::shared_ptr<FileObject> file;  // null on failure (last error set)
    bool existed = false;              // the file was there before the call
};

// CreateFileW on a POSIX path, without the handle.
OpenResult OpenFile(const char* path, DWORD desiredAccess, DWORD shareMode, DWORD disposition,
                    DWORD flagsAndAttributes);

// The file behind a handle; null with ERROR_INVALID_HANDLE.
std::shared_ptr<FileObject> FileFromHandle(HANDLE handle);

}  // namespace qv::files
