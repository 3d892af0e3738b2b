/*
 * Checks syslog output over a real UDP socket on the loopback address, first by calling SendSyslog
 * directly and then through the logger. LoopbackListener binds a port and points the sender at it
 * for its own lifetime, so a test that expects a datagram creates it before sending. The logger
 * tests write their registry settings, initialise CQVLog, log one line, shut down and re-arm
 * initialisation, and then compare the datagram or the log file.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "log_test_support.h"
#include "logging/log_test_hooks.h"
#include "logging/qv_log.h"
#include "logging/syslog_sender.h"
#include "temp_machine_root.h"
#include "win/kernel.h"
#include "win/qv_status.h"
#include "win/registry.h"

namespace {

// A UDP socket on 127.0.0.1 and a port of its own, for one test.
class LoopbackListener {
public:
    LoopbackListener() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        // The port stays 0 here, so bind picks a free one and getsockname reads back which one it
        // was.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        qv::log::SetSyslogPortForTesting(port_);
    }
    ~LoopbackListener() {
        qv::log::SetSyslogPortForTesting(0);
        ::close(fd_);
    }
    WORD port() const { return port_; }

    // One datagram, or "" when none came within the diagnostic limit.
    std::string Receive() {
        pollfd p{fd_, POLLIN, 0};
        // A timeout and a poll error both give "", so a lost datagram shows up as a failed
        // comparison and not as a hang.
        if (::poll(&p, 1, 20000) != 1) return {};
        char buffer[2048];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, n) : std::string();
    }
    bool Pending() {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }

private:
    int fd_ = -1;
    WORD port_ = 0;
};

std::string HostName() {
    // The zeroed buffer and the byte held back from gethostname keep the name terminated even when
    // it is cut short.
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

SYSTEMTIME Time() {
    SYSTEMTIME t;
    t.wYear = 2025;
    t.wMonth = 12;
    t.wDay = 1;
    t.wHour = 7;
    t.wMinute = 8;
    t.wSecond = 9;
    return t;
}

TEST(SyslogSender, SendsOneDatagramToTheHost) {
    LoopbackListener listener;
    EXPECT_EQ(qv::log::SendSyslog(Time(), 8, 1, 4242, u"[INFO ]{GENRL}", "CQVTray::Run", u"hello", u"127.0.0.1"),
              S_OK);
    // The 4242 passed in comes back after the process id and the comma, and the single-digit day
    // and time fields come back padded to two digits.
    EXPECT_EQ(listener.Receive(), "<135> Dec 01 07:08:09 " + HostName() + " " + std::to_string(GetCurrentProcessId()) +
                                      ",4242 - [INFO ]{GENRL} CQVTray::Run: hello");
}

TEST(SyslogSender, UnresolvableHostsFail) {
    LoopbackListener listener;
    // An IPv6 address has no IPv4 form: syslog resolves IPv4 only.
    EXPECT_EQ(qv::log::SendSyslog(Time(), 8, 1, 1, u"[INFO ]", "T::F", u"m", u"::1"), QV_E_LOG_SYSLOG_SEND_FAILED);
    EXPECT_FALSE(listener.Pending());
}

TEST(SyslogSender, TheLoggerSendsToTheRemoteAddress) {
    qv::test::TempMachineRoot root;
    LoopbackListener listener;
    ASSERT_TRUE(qv::logtest::SetDword(HKEY_LOCAL_MACHINE, qv::logtest::kLogKey, u"Destination", 0x5));
    ASSERT_TRUE(qv::logtest::SetString(HKEY_LOCAL_MACHINE, qv::logtest::kLogKey, u"RemoteIpAddress", u"127.0.0.1"));
    ASSERT_EQ(CQVLog::Initialize(0, 0, 0, 1, 0xF, 0xFFFFFFFF, 0, 0, 0, 0xFFFFFFFF, nullptr, TRUE, nullptr), S_OK);
    QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, "CQVTray::Send", u"failed %d", 3);
    const std::string datagram = listener.Receive();
    // Shutdown and re-arming come before the ASSERT lines, because a failed ASSERT leaves the test
    // at once and would skip them.
    EXPECT_EQ(CQVLog::Shutdown(), S_OK);
    qv::log::testing::RearmInitialize();
    ASSERT_EQ(datagram.rfind("<135> ", 0), 0u) << datagram;
    // The timestamp between the prefix and this tail comes from the running clock, so only the two
    // ends are compared.
    const std::string tail = " " + HostName() + " " + std::to_string(GetCurrentProcessId()) + "," +
                             std::to_string(GetCurrentThreadId()) + " - [ERROR]{TRAYA} CQVTray::Send: failed 3";
    // Without this check a short datagram would make the unsigned subtraction below wrap, and
    // substr would throw.
    ASSERT_GE(datagram.size(), tail.size());
    EXPECT_EQ(datagram.substr(datagram.size() - tail.size()), tail);
    // The file destination was not affected.
    EXPECT_EQ(qv::logtest::FilesIn(qv::logtest::LogFolder()).size(), 1u);
}

TEST(SyslogSender, AFailedSendLeavesTheFileDestinationAlone) {
    qv::test::TempMachineRoot root;
    ASSERT_TRUE(qv::logtest::SetDword(HKEY_LOCAL_MACHINE, qv::logtest::kLogKey, u"Destination", 0x5));
    ASSERT_TRUE(qv::logtest::SetString(HKEY_LOCAL_MACHINE, qv::logtest::kLogKey, u"RemoteIpAddress", u"::1"));
    ASSERT_EQ(CQVLog::Initialize(0, 0, 0, 1, 0xF, 0xFFFFFFFF, 0, 0, 0, 0xFFFFFFFF, nullptr, TRUE, nullptr), S_OK);
    QVLOG(QV_LOG_INFO, QV_LOGCAT_GENRL, "T::F", u"still in the file");
    EXPECT_EQ(CQVLog::Shutdown(), S_OK);
    qv::log::testing::RearmInitialize();
    const auto files = qv::logtest::FilesIn(qv::logtest::LogFolder());
    ASSERT_EQ(files.size(), 1u);
    const std::u16string text = qv::logtest::ReadUtf16(qv::logtest::LogFolder() / files[0]);
    EXPECT_NE(text.find(u": still in the file\r\n"), std::u16string::npos);
}

}  // namespace
