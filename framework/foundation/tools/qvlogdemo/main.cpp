// Shows the logger at work: started with the tray's arguments, a few records
// of several levels and categories, a QA line, a long text with line breaks
// and a function trace, then stopped. What reaches which destination follows
// the registry (HKLM\SOFTWARE\Quorvel\Log: "Level", "Category", "Destination").
#include <cstdio>

#include "logging/qv_function_trace.h"
#include "logging/qv_log.h"
#include "win/kernel.h"

namespace {

void CountTo(int limit) {
    QVTRACE(QV_LOGCAT_THRED, "qvlogdemo::CountTo");
    for (int i = 1; i <= limit; ++i) QVLOG(QV_LOG_DEBUG, QV_LOGCAT_THRED, "qvlogdemo::CountTo", u"step %d of %d", i, limit);
}

}  // namespace

int main() {
    const HRESULT started = CQVLog::Initialize(0, 0, 0, 1, 0xF, 0xFFFFFFFF, 0, 0, 0, 0xFFFFFFFF, nullptr, TRUE, nullptr);
    if (FAILED(started)) {
        std::fprintf(stderr, "qvlogdemo: the logger did not start (0x%08X)\n", static_cast<unsigned>(started));
        return 1;
    }
    {
        QVTRACE(QV_LOGCAT_GENRL, "qvlogdemo::main");
        QVLOG(QV_LOG_INFO, QV_LOGCAT_GENRL, "qvlogdemo::main", u"logger started in process %u", GetCurrentProcessId());
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA | QV_LOGCAT_MESSG, "qvlogdemo::main", u"an error of %s, status 0x%08X",
              u"the tray", 0x87FFE32Du);
        QVLOG(QV_LOG_CRITICAL, QV_LOGCAT_ALWAYS, "qvlogdemo::main", u"a record of category bit 31 passes any include mask");
        QVLOG(QV_LOG_QA, QV_LOGCAT_QA, "qvlogdemo::main", u"QA: demo step %d passed", 1);
        QVLOG_LONG(QV_LOG_INFO, QV_LOGCAT_GENRL, "qvlogdemo::main",
                   u"a long text\nwith line breaks\nbecomes one record per line");
        CountTo(3);
    }
    const HRESULT stopped = CQVLog::Shutdown();
    return SUCCEEDED(stopped) ? 0 : 1;
}
