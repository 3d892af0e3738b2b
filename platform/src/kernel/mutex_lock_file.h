// The cross-process side of a named mutex: a lock file in the run folder.
//
// Byte 0 is held shared by every process that has a handle to the mutex
// (exclusive for an instant by the process that creates it), byte 1
// exclusive by the process whose thread owns the mutex, and byte 8 records
// whether the owner still holds it ('1') or released it cleanly ('0'), so
// that the next owner can tell a holder that died owning it. Locks belong to
// the open file description: closing the file or the death of the process
// releases them.
#pragma once

#include <memory>
#include <string>

#include "win/types.h"

namespace qv::detail {

class MutexLockFile {
public:
    // Joins the mutex's holders. With `create`, makes the mutex when no
    // process holds it (then `existed` is false, and with `ownIfCreated` the
    // file's ownership is taken before anyone else can); without it, fails
    // with ERROR_FILE_NOT_FOUND when no process holds it. Null with the last
    // error set on failure.
    static std::unique_ptr<MutexLockFile> Join(const std::u16string& name, bool create, bool ownIfCreated,
                                               bool* existed);
    ~MutexLockFile();
    MutexLockFile(const MutexLockFile&) = delete;
    MutexLockFile& operator=(const MutexLockFile&) = delete;

    // Takes the ownership lock without blocking; true when held afterwards.
    bool TryTakeOwnership();
    bool HoldsOwnership() const { return owns_; }
    // True when the previous owner left without releasing.
    bool PreviousOwnerAbandoned() const;
    // Records that the mutex is owned now.
    void MarkOwned();
    // Gives the ownership lock back; `clean` records a proper release, else
    // the mark is left so the next owner sees an abandoned mutex.
    void ReleaseOwnership(bool clean);

    // The file that stands for `name` (exposed for tests).
    static std::string PathFor(const std::u16string& name);

private:
    explicit MutexLockFile(int fd) : fd_(fd) {}
    int fd_;
    bool owns_ = false;
};

}  // namespace qv::detail
