#include "utilities/qv_utils.h"

#include <string>

#include "registry_text.h"
#include "win/desktop.h"
#include "win/input.h"
#include "win/shell.h"
#include "win/window.h"

namespace {

constexpr const char16_t* kUserChoiceKey =
    u"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice";
constexpr const char16_t* kClassesHttpCommandKey = u"http\\shell\\open\\command";
constexpr const char16_t* kHelperServerKey =
    u"SOFTWARE\\Classes\\CLSID\\{DFEAF541-F3E1-4c24-ACAC-99C30715084A}\\InprocServer32";
constexpr std::size_t kProgIdUnits = 1024;
constexpr std::size_t kCommandUnits = 32768;
constexpr std::size_t kServerPathUnits = 260;

// How a registry lookup ended: a text read, a key that is not there, or a key
// that opened and could not be read.
enum class Lookup { kRead, kNoKey, kReadFailed };

Lookup ReadString(HKEY root, const std::u16string& subKey, LPCWSTR name, std::size_t maxUnits,
                  std::u16string& text) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return Lookup::kNoKey;
    const LSTATUS status = qv::utilities::QueryStringValue(key, name, maxUnits, text);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? Lookup::kRead : Lookup::kReadFailed;
}

// The http command of the user's chosen program; when the choice cannot be
// opened or read, the command registered for the http class itself.
Lookup BrowserCommand(std::u16string& command) {
    std::u16string progId;
    if (ReadString(HKEY_CURRENT_USER, kUserChoiceKey, u"Progid", kProgIdUnits, progId) == Lookup::kRead)
        return ReadString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\" + progId + u"\\shell\\open\\command", nullptr,
                          kCommandUnits, command);
    return ReadString(HKEY_CLASSES_ROOT, kClassesHttpCommandKey, nullptr, kCommandUnits, command);
}

bool IsBlank(char16_t unit) { return unit == u' ' || unit == u'\t'; }

// The program of a command line: the quoted text, or the text up to the first
// blank.
std::u16string ProgramOf(std::u16string_view command) {
    while (!command.empty() && IsBlank(command.front())) command.remove_prefix(1);
    while (!command.empty() && IsBlank(command.back())) command.remove_suffix(1);
    if (!command.empty() && command.front() == u'"') {
        command.remove_prefix(1);
        return std::u16string(command.substr(0, command.find(u'"')));
    }
    std::size_t end = 0;
    while (end < command.size() && !IsBlank(command[end])) ++end;
    return std::u16string(command.substr(0, end));
}

// The address as one quoted argument of the browser's command line. A double
// quote cannot stand in an address; encoded, it cannot end the argument and
// smuggle options to the browser.
std::u16string QuotedAddress(std::u16string_view address) {
    std::u16string quoted = u"\"";
    for (const char16_t unit : address) {
        if (unit == u'"')
            quoted += u"%22";
        else
            quoted.push_back(unit);
    }
    quoted.push_back(u'"');
    return quoted;
}

bool Succeeded(HINSTANCE result) { return reinterpret_cast<INT_PTR>(result) > 32; }

}  // namespace

bool CQVUtils::GetSystemMetric() { return GetSystemMetrics(SM_CLEANBOOT) != 0; }

bool CQVUtils::OpenUrlInDefaultBrowser(LPCWSTR address) {
    if (!address || !*address) return false;
    std::u16string command;
    if (BrowserCommand(command) == Lookup::kReadFailed) return false;
    const std::u16string program = ProgramOf(command);
    if (!program.empty() &&
        Succeeded(ShellExecuteW(nullptr, u"open", program.c_str(), QuotedAddress(address).c_str(), nullptr, SW_SHOW)))
        return true;
    return Succeeded(ShellExecuteW(nullptr, u"open", address, nullptr, nullptr, SW_SHOWNORMAL));
}

bool CQVUtils::IsInprocServerRegistered() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kHelperServerKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    std::u16string path;
    const LSTATUS status = qv::utilities::QueryStringValue(key, nullptr, kServerPathUnits, path);
    RegCloseKey(key);
    return status != ERROR_INVALID_DATA && status != ERROR_MORE_DATA;
}

bool CQVUtils::IsWindowAtPoint(HWND window, LPARAM point) {
    POINT screen{GET_X_LPARAM(point), GET_Y_LPARAM(point)};
    if (!ClientToScreen(window, &screen)) return false;
    return WindowFromPoint(screen) == window;
}
