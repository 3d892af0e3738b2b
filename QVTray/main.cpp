// QVTray: the tray program. The Windows entry gets the command line without
// the program name.
#include "core/command_line.h"
#include "core/tray_program.h"
#include "win/module.h"
#include "win/process.h"
#include "win/window.h"

int main() {
    LPCWSTR arguments = qv::tray::SkipProgramName(GetCommandLineW());
    return wWinMain(GetModuleHandleW(nullptr), nullptr, const_cast<LPWSTR>(arguments), SW_SHOW);
}
