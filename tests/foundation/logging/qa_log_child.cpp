// A child process of the QA log test: starts the logger as the tray does and
// writes QA lines. Arguments: <child number> <line count>.
#include <cstdlib>
#include <string>

#include "logging/qv_log.h"
#include "win/utf.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const int child = std::atoi(argv[1]);
    const int count = std::atoi(argv[2]);
    const std::u16string module = qv::ToUtf16("child" + std::to_string(child));
    if (FAILED(CQVLog::Initialize(0, 0, 0, 1, 0xF, 0xFFFFFFFF, 0, 0, 0, 0xFFFFFFFF, module.c_str(), TRUE, nullptr)))
        return 3;
    for (int i = 0; i < count; ++i)
        QVLOG(QV_LOG_QA, QV_LOGCAT_QA, "QaChild::Run", u"child %d line %d of the QA log", child, i);
    return SUCCEEDED(CQVLog::Shutdown()) ? 0 : 4;
}
