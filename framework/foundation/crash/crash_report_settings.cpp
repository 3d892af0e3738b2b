/*
 * Builds the crash-report settings from the program's name, the common data folder and the
 * registry, and writes the last dump number back. The constructor gets the program name first,
 * because the registry value names are put together from it, and DumpPath uses it again for the
 * file name. The counters pass through ClampDumpCounters before they reach the members.
 */
#include "crash/crash_report_settings.h"

#include "utilities/qv_utilities.h"
#include "win/casefold.h"
#include "win/format.h"

namespace qv::crash {
namespace {

// Reads into a local, so that a missing value or one of another type leaves the caller's default
// untouched.
bool ReadDword(HKEY key, const std::u16string& name, DWORD& value) {
    DWORD type = 0;
    DWORD size = sizeof(value);
    DWORD read = 0;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&read), &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
        return false;
    value = read;
    return true;
}

// Lowering comes first, so "Tool.EXE" loses its extension too. A name that is only ".exe" is kept
// whole.
std::u16string LowerWithoutExe(std::u16string name) {
    for (auto& c : name)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
    const std::u16string exe = u".exe";
    if (name.size() > exe.size() && name.compare(name.size() - exe.size(), exe.size(), exe) == 0)
        name.resize(name.size() - exe.size());
    return name;
}

}  // namespace

const std::vector<std::u16string>& ProductModuleNames() {
    static const std::vector<std::u16string> names = {
        u"qvtray", u"qvsvcassist", u"qvinstallprogresshelper", u"libqvinstallprogresshelper", u"qvconsumerservice",
        u"qvframe",
    };
    return names;
}

CrashReportSettings::CrashReportSettings() {
    if (SUCCEEDED(CQVUtilities::GetProgramFileName(exeName))) moduleNames.push_back(LowerWithoutExe(exeName));
    // The front entry is the running program when its name was found; skipping it keeps a product
    // program from being listed twice.
    for (const auto& name : ProductModuleNames())
        if (moduleNames.empty() || moduleNames.front() != name) moduleNames.push_back(name);
    CQVUtilities::GetCommonDataFolder(folder, u"Quorvel\\BugReports");

    DumpCounterValues values;
    HKEY key = nullptr;
    if (RegOpenKeyExW(hive, registryKey.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
        values.haveMax = ReadDword(key, exeName + u"_mdmax", values.maxDumps);
        values.haveFirst = ReadDword(key, exeName + u"_mdfirst", values.firstDump);
        values.haveLast = ReadDword(key, exeName + u"_mdlast", values.lastDump);
        RegCloseKey(key);
    }
    const DumpCounters counters = ClampDumpCounters(values);
    maxDumps = counters.maxDumps;
    firstDump = counters.firstDump;
    lastDump = counters.lastDump;
}

// Creates the key if it does not exist yet. The first number and the maximum are not written back.
void CrashReportSettings::StoreLastDump() const {
    HKEY key = nullptr;
    if (RegCreateKeyExW(hive, registryKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    const DWORD value = lastDump;
    RegSetValueExW(key, (exeName + u"_mdlast").c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
}

std::u16string CrashReportSettings::DumpPath(DWORD number) const {
    // Number 42 ends in "_000042.dmp".
    return qv::FormatWide(u"%s%s_%06d.dmp", CQVUtilities::NormalizeFolder(folder).c_str(), exeName.c_str(), number);
}

}  // namespace qv::crash
