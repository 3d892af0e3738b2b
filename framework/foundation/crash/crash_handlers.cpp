#include "crash/crash_handlers.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "crash/crash_report.h"
#include "win/kernel.h"

namespace qv::crash {
namespace {

volatile LONG gInstallCount = 0;
std::once_flag gInstallOnce;
DWORD gSlot = TLS_OUT_OF_INDEXES;
std::atomic<ReportWriter> gWriter{&::WriteCrashReport};
// Static thread storage: the record exists without any allocation.
thread_local ReentryRecord tRecord;

// Ends the process if the report never returns; gives the process its own
// SIGALRM handler and alarm back when it does.
class ReportDeadline {
public:
    ReportDeadline() {
        ::clock_gettime(CLOCK_MONOTONIC, &armed_);
        struct sigaction defaultAction {};
        defaultAction.sa_handler = SIG_DFL;
        sigemptyset(&defaultAction.sa_mask);
        haveAction_ = ::sigaction(SIGALRM, &defaultAction, &previousAction_) == 0;
        previousAlarm_ = ::alarm(kReportDeadlineSeconds);
    }
    ~ReportDeadline() {
        ::alarm(0);
        if (haveAction_) ::sigaction(SIGALRM, &previousAction_, nullptr);
        if (previousAlarm_ == 0) return;
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const long long spent = static_cast<long long>(now.tv_sec - armed_.tv_sec);
        // An alarm that came due meanwhile goes off at once (one second).
        ::alarm(spent < previousAlarm_ ? static_cast<unsigned>(previousAlarm_ - spent) : 1u);
    }
    ReportDeadline(const ReportDeadline&) = delete;
    ReportDeadline& operator=(const ReportDeadline&) = delete;

private:
    struct sigaction previousAction_ {};
    bool haveAction_ = false;
    unsigned previousAlarm_ = 0;
    timespec armed_{};
};

}  // namespace

ReentryRecord& CurrentReentryRecord() {
    if (gSlot != TLS_OUT_OF_INDEXES)
        if (auto* record = static_cast<ReentryRecord*>(TlsGetValue(gSlot))) return *record;
    return tRecord;
}

ReportWriter SetReportWriter(ReportWriter writer) { return gWriter.exchange(writer ? writer : &::WriteCrashReport); }

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* pointers) {
    // First of all: whatever follows may wait for something that never comes.
    const ReportDeadline deadline;
    ReentryRecord& record = CurrentReentryRecord();
    if (record.depth++ != 0) {
        --record.depth;
        return EXCEPTION_CONTINUE_SEARCH;
    }
    const bool written = gWriter.load()(pointers, true, nullptr);
    --record.depth;
    return written ? EXCEPTION_EXECUTE_HANDLER : EXCEPTION_CONTINUE_SEARCH;
}

void CrashTranslator(unsigned int code, EXCEPTION_POINTERS* pointers) {
    ReentryRecord& record = CurrentReentryRecord();
    if (record.depth++ == 0) gWriter.load()(pointers, false, nullptr);
    --record.depth;
}

}  // namespace qv::crash

void InstallCrashHandlers() {
    using namespace qv::crash;
    InterlockedIncrement(&gInstallCount);
    std::call_once(gInstallOnce, [] {
        MakeSettings();
        gSlot = TlsAlloc();
        SetUnhandledExceptionFilter(&CrashFilter);
    });
    if (gSlot != TLS_OUT_OF_INDEXES) TlsSetValue(gSlot, &tRecord);
    _set_se_translator(&CrashTranslator);
}
