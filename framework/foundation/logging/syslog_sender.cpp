/*
 * Turns one log record into a syslog line and sends it as a single UDP datagram. SendSyslog starts
 * Winsock on first use, formats the line, resolves the host and opens a socket just for this call.
 * Only the one-time start and the port override are shared between calls.
 */
#include "logging/syslog_sender.h"

#include <atomic>
#include <mutex>

#include "logging/log_line_format.h"
#include "logging/log_time_text.h"
#include "win/format.h"
#include "win/kernel.h"
#include "win/qv_status.h"
#include "win/winsock.h"

namespace qv::log {
namespace {

// 0 means no override. Relaxed order is enough because no other data depends on this value.
std::atomic<WORD> gPortOverride{0};

void StartSocketsOnce() {
    static std::once_flag once;
    // The result is not kept and the start is not retried; if it failed, the resolution in
    // SendSyslog fails and its status reports that.
    std::call_once(once, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 0), &data);
    });
}

}  // namespace

void SetSyslogPortForTesting(WORD port) { gPortOverride.store(port, std::memory_order_relaxed); }

HRESULT SendSyslog(const SYSTEMTIME& time, DWORD level, DWORD categories, DWORD threadId, const WCHAR* tags,
                   const char* functionName, const WCHAR* message, const WCHAR* host) {
    StartSocketsOnce();

    RecordTimeText timeText;
    FormatRecordTime(time, timeText);
    char hostName[256] = {};
    // Passing 255 of the 256 zeroed bytes keeps a terminator in place; on failure the name is
    // empty.
    if (gethostname(hostName, sizeof hostName - 1) != 0) hostName[0] = 0;
    LineFields fields;
    fields.time = &timeText;
    fields.processId = GetCurrentProcessId();
    fields.threadId = threadId;
    fields.tags = tags;
    fields.functionName = functionName;
    fields.message = message;
    char line[kLineCapacity];
    const int length = FormatSyslogLine(fields, hostName, line, sizeof line);

    const WORD override = gPortOverride.load(std::memory_order_relaxed);
    char16_t port[8];
    qv::FormatWideBounded(port, std::size(port), u"%u", static_cast<unsigned>(override ? override : kSyslogPort));
    ADDRINFOW hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    ADDRINFOW* addresses = nullptr;
    if (GetAddrInfoW(host ? host : u"", port, &hints, &addresses) != 0 || !addresses)
        return QV_E_LOG_SYSLOG_SEND_FAILED;

    // Failure is assumed until the whole line is accepted for sending. S_OK does not mean the
    // datagram arrived.
    HRESULT status = QV_E_LOG_SYSLOG_SEND_FAILED;
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s != INVALID_SOCKET) {
        const BOOL broadcast = TRUE;
        // Without this option, sendto refuses a broadcast address as the destination.
        setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&broadcast), sizeof broadcast);
        const int sent = sendto(s, line, length, 0, addresses->ai_addr, static_cast<int>(addresses->ai_addrlen));
        if (sent == length) status = S_OK;
        closesocket(s);
    }
    FreeAddrInfoW(addresses);
    return status;
}

}  // namespace qv::log
