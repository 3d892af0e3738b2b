// Small helpers shared by the file tests: a fresh machine root with a work
// folder, wide paths into it, whole-file reads and writes, and a child
// process that holds an open until it is told to let go.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "temp_machine_root.h"
#include "win/detail/handle_table.h"
#include "win/file.h"
#include "win/utf.h"

namespace qv::test {

class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        work_ = root_.path() + "/work";
        ASSERT_TRUE(CreateDirectoryW(qv::ToUtf16(work_).c_str(), nullptr));
        handlesBefore_ = qv::detail::OpenHandleCount();
    }
    void TearDown() override { EXPECT_EQ(qv::detail::OpenHandleCount(), handlesBefore_) << "a handle leaked"; }

    std::string Posix(const std::string& name) const { return work_ + "/" + name; }
    std::u16string Wide(const std::string& name) const { return qv::ToUtf16(Posix(name)); }

    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(Posix(name), std::ios::binary) << bytes;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(Posix(name), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool Exists(const std::string& name) const { return ::access(Posix(name).c_str(), F_OK) == 0; }

    HANDLE Open(const std::string& name, DWORD access, DWORD share, DWORD disposition = OPEN_ALWAYS) const {
        return CreateFileW(Wide(name).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    // Whether `name` opens now; the open is closed again at once.
    bool OpensAndCloses(const std::string& name, DWORD access, DWORD share) const {
        HANDLE h = Open(name, access, share);
        if (h == INVALID_HANDLE_VALUE) return false;
        CloseHandle(h);
        return true;
    }

    TempMachineRoot root_;
    std::string work_;
    std::size_t handlesBefore_ = 0;
};

// A forked child that opens a file and keeps it open. Its answer to the open
// comes back through a pipe; Release() makes it close and exit, Kill() ends
// it with the open still held.
class ChildHolder {
public:
    ChildHolder(const std::u16string& path, DWORD access, DWORD share) {
        int toChild[2], toParent[2];
        if (::pipe(toChild) != 0 || ::pipe(toParent) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(toChild[1]);
            ::close(toParent[0]);
            HANDLE h = CreateFileW(path.c_str(), access, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            const char opened = h != INVALID_HANDLE_VALUE ? 'y' : 'n';
            (void)!::write(toParent[1], &opened, 1);
            char command = 0;
            (void)!::read(toChild[0], &command, 1);
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
            (void)!::write(toParent[1], "c", 1);
            ::_exit(0);
        }
        ::close(toChild[0]);
        ::close(toParent[1]);
        command_ = toChild[1];
        answers_ = toParent[0];
        char opened = 0;
        opened_ = ::read(answers_, &opened, 1) == 1 && opened == 'y';
    }
    ~ChildHolder() {
        if (command_ >= 0) ::close(command_);
        if (answers_ >= 0) ::close(answers_);
        Reap();
    }

    bool Opened() const { return opened_; }

    // Closes the child's handle; returns once the child says it has.
    bool Release() {
        char closed = 0;
        return ::write(command_, "x", 1) == 1 && ::read(answers_, &closed, 1) == 1 && closed == 'c';
    }
    // SIGKILL, not reaped yet: the child stays a zombie until Reap().
    void Kill() {
        ::kill(pid_, SIGKILL);
        siginfo_t info{};
        ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
    }
    void Reap() {
        if (pid_ <= 0) return;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int command_ = -1;
    int answers_ = -1;
    bool opened_ = false;
};

}  // namespace qv::test
