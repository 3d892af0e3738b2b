// The installer's interface to the service: seven functions with C linkage,
// the only symbols the shared library makes visible. The installer calls
// them on one thread; InstallStart comes before InstallProgress and
// InstallFinish at the end, the others stand alone. Calls out of that order
// do no harm.
//
// The calling conventions of the 32-bit original (cdecl, and stdcall for
// IsProcessRunningA and LogToQALog) are one and the same on x86-64.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define QVIPH_EXPORT __attribute__((visibility("default")))

// Results of UninstallAll.
#define QVIPH_UNINSTALLED 0
#define QVIPH_UNINSTALLED_RESTART_NEEDED 3010
#define QVIPH_UNINSTALL_FAILED 100

// Opens the connection the progress reports travel on. Always 0.
QVIPH_EXPORT int InstallStart(const char* installationId, int codePage);
// Hands one progress report to the service; `text` is in InstallStart's code page. Always 0.
QVIPH_EXPORT int InstallProgress(int first, int second, const char* text);
// Closes the connection of InstallStart. Always 0.
QVIPH_EXPORT int InstallFinish(void);
// Has the service uninstall everything and waits (bounded) for the outcome.
QVIPH_EXPORT int UninstallAll(void);
// 1 when a process of that executable name (any letter case) runs, else 0.
QVIPH_EXPORT int IsProcessRunningA(const char* executableName);
// Waits, bounded, until the tray reports in the service's repository that it is visible.
QVIPH_EXPORT void WaitForTrayVisible(void);
// Writes `text` as one line of the QA log. Always 0.
QVIPH_EXPORT int LogToQALog(const char* text);

#ifdef __cplusplus
}
#endif
