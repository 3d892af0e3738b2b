// The process-wide logger. Callers on any thread hand it a level, a category
// mask, their "Class::Method" name and a wide printf-style message; the record
// is copied into a slot of a fixed ring and one writer thread sends it to the
// destinations chosen in the registry (HKLM\SOFTWARE\Quorvel\Log).
//
// Call through the QVLOG macros: they make the call-site test before any
// argument is evaluated or formatted, so a disabled record costs a few loads.
//
//   QVLOG(QV_LOG_INFO, QV_LOGCAT_GENRL, "CQVTray::Start", u"started %d objects", count);
//
// Logging never fails its caller: every entry point returns S_OK, and a record
// is dropped silently when the logger is not running, when 300 callers are
// inside at once, or while a dump or shutdown is under way.
#pragma once

#include <cstdarg>

#include "logging/log_call_site.h"
#include "win/types.h"

// --- Levels (a record carries exactly one) -------------------------------------
inline constexpr DWORD QV_LOG_CRITICAL = 1;
inline constexpr DWORD QV_LOG_ERROR = 2;
inline constexpr DWORD QV_LOG_EXCEPTION = 4;
inline constexpr DWORD QV_LOG_INFO = 8;
inline constexpr DWORD QV_LOG_DEBUG = 16;
inline constexpr DWORD QV_LOG_TRACE = 32;
inline constexpr DWORD QV_LOG_TEST = 64;
inline constexpr DWORD QV_LOG_NOISE = 128;
inline constexpr DWORD QV_LOG_DEBUGLOG = 256;
inline constexpr DWORD QV_LOG_QA = 512;
inline constexpr DWORD QV_LOG_PERFORMANCE = 1024;

// --- Categories (a record carries a mask; named after their tags) ---------------
inline constexpr DWORD QV_LOGCAT_GENRL = 0x1;
inline constexpr DWORD QV_LOGCAT_THRED = 0x2;
inline constexpr DWORD QV_LOGCAT_PROCS = 0x4;
inline constexpr DWORD QV_LOGCAT_OPSYS = 0x8;
inline constexpr DWORD QV_LOGCAT_UNITS = 0x10;
inline constexpr DWORD QV_LOGCAT_INSTL = 0x20;
inline constexpr DWORD QV_LOGCAT_MESSG = 0x40;
inline constexpr DWORD QV_LOGCAT_IN = 0x80;
inline constexpr DWORD QV_LOGCAT_OUT = 0x100;
inline constexpr DWORD QV_LOGCAT_TRACK = 0x200;
inline constexpr DWORD QV_LOGCAT_COMMU = 0x400;
inline constexpr DWORD QV_LOGCAT_DATAB = 0x800;
inline constexpr DWORD QV_LOGCAT_DREPO = 0x1000;
inline constexpr DWORD QV_LOGCAT_SERLZ = 0x2000;
inline constexpr DWORD QV_LOGCAT_VANTO = 0x4000;
inline constexpr DWORD QV_LOGCAT_QA = 0x8000;
inline constexpr DWORD QV_LOGCAT_DISPA = 0x10000;
inline constexpr DWORD QV_LOGCAT_ALRTM = 0x20000;
inline constexpr DWORD QV_LOGCAT_TRAYA = 0x40000;
inline constexpr DWORD QV_LOGCAT_STTCM = 0x80000;
inline constexpr DWORD QV_LOGCAT_SCHED = 0x100000;
inline constexpr DWORD QV_LOGCAT_QCF = 0x200000;
inline constexpr DWORD QV_LOGCAT_STATM = 0x400000;
inline constexpr DWORD QV_LOGCAT_TOKSA = 0x800000;
inline constexpr DWORD QV_LOGCAT_FRAME = 0x1000000;
inline constexpr DWORD QV_LOGCAT_MAINU = 0x2000000;
inline constexpr DWORD QV_LOGCAT_BGRPT = 0x4000000;
inline constexpr DWORD QV_LOGCAT_CUST4 = 0x8000000;
inline constexpr DWORD QV_LOGCAT_CUST3 = 0x10000000;
inline constexpr DWORD QV_LOGCAT_CUST2 = 0x20000000;
inline constexpr DWORD QV_LOGCAT_CUST1 = 0x40000000;
// No tag; always passes the include test.
inline constexpr DWORD QV_LOGCAT_ALWAYS = 0x80000000;

// --- Destinations (bits of the registry value "Destination") --------------------
inline constexpr DWORD QV_LOGDEST_FILE = 0x1;           // module log file; level 512 also the QA log
inline constexpr DWORD QV_LOGDEST_SYSLOG_LOCAL = 0x2;   // syslog line to this computer
inline constexpr DWORD QV_LOGDEST_SYSLOG_REMOTE = 0x4;  // syslog line to "RemoteIpAddress"
inline constexpr DWORD QV_LOGDEST_DEBUGGER = 0x8;       // OutputDebugStringW
inline constexpr DWORD QV_LOGDEST_STDOUT = 0x10;        // the message alone on standard output
inline constexpr DWORD QV_LOGDEST_UNSENT = 0x20;        // a line is built and sent nowhere

class CQVLog {
public:
    // Starts the writer thread. Once per process: a second call, also after
    // Shutdown, returns QV_E_LOG_ALREADY_INITIALIZED. A failure to create the
    // ring or start the writer thread returns its status and leaves the logger
    // as it was before the call. Thread-safe.
    static HRESULT Initialize(DWORD forcedDestinations, DWORD forcedLevels, DWORD forcedCategories,
                              DWORD defaultDestinations, DWORD defaultLevels, DWORD defaultCategories,
                              DWORD suppressedDestinations, DWORD excludedLevels, DWORD forcedExclusions,
                              DWORD requiredCategories, const WCHAR* moduleName, BOOL periodicReload,
                              const WCHAR* explicitLogFilePath);

    // Lets writers still inside finish, writes what the ring holds and stops
    // the writer thread. QV_E_LOG_NOT_ENABLED when not running. Every wait is
    // bounded; when one runs out the logger's resources are left in place
    // (a thread may still use them) and HRESULT_FROM_WIN32(ERROR_TIMEOUT) is
    // returned.
    static HRESULT Shutdown();

    // Re-reads the registry settings and recomputes the masks. Thread-safe;
    // also called by the writer thread every 30 seconds.
    static HRESULT LoadSettings();

    // One record from a wide format (at most 511 characters; the rest is cut).
    // The function name keeps at most 49 characters. Thread-safe.
    static HRESULT Write(DWORD level, DWORD categories, const char* functionName, const WCHAR* format, ...);
    static HRESULT WriteV(DWORD level, DWORD categories, const char* functionName, const WCHAR* format,
                          va_list args);
    // One record, only when its slot of the ring is free at once; otherwise
    // it is dropped. Makes the call-site test itself. Never waits for the
    // writer thread, so the crash path may call it on any thread, the writer
    // thread included.
    static HRESULT WriteWithoutWaiting(DWORD level, DWORD categories, const char* functionName, const WCHAR* format,
                                       ...);
    // The same with a text that is not a format.
    static HRESULT WriteText(DWORD level, DWORD categories, const char* functionName, const WCHAR* text);
    // A text that may be long or hold line breaks: one record per line, lines
    // cut into pieces of 510 characters.
    static HRESULT WriteLong(DWORD level, DWORD categories, const char* functionName, const WCHAR* text);

    // Writes the whole ring to `path` + ".log" (used by the crash reporter).
    // Does nothing when the logger is not running. Called on the writer thread
    // itself, it writes the ring directly and leaves the records in place.
    static HRESULT DumpLogBuffer(const WCHAR* path);

    // The call-site test.
    static bool IsEnabledFor(DWORD level, DWORD categories) { return qv::log::ShouldLog(level, categories); }
};

// Call-site macros: arguments after the categories are evaluated only when
// the record passes the call-site test.
#define QVLOG_CALL_(entry, level, categories, functionName, ...)                    \
    do {                                                                            \
        const DWORD qvLogLevel_ = (level);                                          \
        const DWORD qvLogCategories_ = (categories);                                \
        if (CQVLog::IsEnabledFor(qvLogLevel_, qvLogCategories_))                    \
            CQVLog::entry(qvLogLevel_, qvLogCategories_, (functionName), __VA_ARGS__); \
    } while (0)

#define QVLOG(level, categories, functionName, ...) \
    QVLOG_CALL_(Write, level, categories, functionName, __VA_ARGS__)
#define QVLOG_TEXT(level, categories, functionName, text) \
    QVLOG_CALL_(WriteText, level, categories, functionName, text)
#define QVLOG_LONG(level, categories, functionName, text) \
    QVLOG_CALL_(WriteLong, level, categories, functionName, text)
