/*
 * Gathers stateless helpers: font scaling against the screen's resolution, starting the main
 * program, reading the user's SID, and writing repository data to the debug log. The three log
 * functions nest, from a container to its packages to their values, with four more spaces of
 * indent at each step. Failures are logged where they happen and come back as an error code or an
 * empty text; none of the helpers throws on purpose or keeps anything between calls.
 */
#include "core/tray_utilities.h"

#include <vector>

#include "logging/qv_log.h"
#include "utilities/qv_utilities.h"
#include "win/gdi.h"
#include "win/global_memory.h"
#include "win/process.h"
#include "win/security.h"
#include "win/window.h"

namespace {

constexpr char kClass[] = "CQVTrayUtilities";

// Each path element followed by "/".
CStringW JoinPath(const CQVSerializableList<CStringW>& path) {
    CStringW text;
    for (POSITION position = path.GetHeadPosition(); position != nullptr;) {
        text += path.GetNext(position);
        text += u"/";
    }
    return text;
}

}  // namespace

// The factor is 96 / dpi, which cancels the growth of point-sized fonts with the resolution. At
// 144 dpi, 9 points become 6, and 6 points at 144 dpi cover the same 12 pixels as 9 points at 96
// dpi.
float CQVTrayUtilities::ScaleFontSize(float points) {
    HDC screen = GetDC(nullptr);
    if (screen == nullptr) return points;
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    if (dpi <= 0) return points;
    const float factor = static_cast<float>(96.0 / dpi);
    return points * factor;
}

// The new program also gets the folder as its working directory. Nothing waits for it: 0 means
// that the process was created, not that it finished starting.
DWORD CQVTrayUtilities::LoadMainUI() {
    std::u16string folder;
    CQVUtilities::GetModulePath(folder);
    // The program name is appended directly, so the folder text has to end in a separator. The
    // quotes keep a path with spaces together as one argument.
    std::u16string commandLine = u"\"" + folder + kMainUIProgram + u"\"";
    // CreateProcessW may write into its command line, so it gets a private, null-terminated copy
    // instead of the string's own buffer.
    std::vector<WCHAR> writable(commandLine.begin(), commandLine.end());
    writable.push_back(0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        &process)) {
        // Read the error before logging, since later calls may overwrite it.
        const DWORD error = GetLastError();
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"Error %d trying to launch QVFrame.", error);
        return error;
    }
    // Closing the handles does not end the process; keeping them would leak two handles for each
    // start.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Successfully launched QVFrame.");
    return 0;
}

CStringW CQVTrayUtilities::GetUserSID() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &token)) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"Failed to get Token with Last Error: %u", GetLastError());
        return CStringW();
    }
    CStringW result;
    DWORD needed = 0;
    // The first call has no buffer and is expected to fail with ERROR_INSUFFICIENT_BUFFER while
    // storing the required size in needed. A failure with another error ends the query.
    if (!GetTokenInformation(token, TokenUser, nullptr, 0, &needed) && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"GetTokenInformation Error %u", GetLastError());
    } else {
        std::vector<BYTE> information(needed, 0);
        if (!GetTokenInformation(token, TokenUser, information.data(), needed, &needed)) {
            QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"GetTokenInformation Error %u", GetLastError());
        } else {
            // The Sid pointer in TOKEN_USER refers to memory inside the information buffer, so the
            // conversion has to happen while that vector is alive. The text is allocated by the
            // system and released with LocalFree once it has been copied; LocalFree accepts null.
            LPWSTR text = nullptr;
            // A SID that cannot be turned into text gives an empty result, never a text from null.
            if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(information.data())->User.Sid, &text) &&
                text != nullptr) {
                result = text;
            } else {
                QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"ConvertSidToStringSid Error %u", GetLastError());
            }
            LocalFree(text);
        }
    }
    CloseHandle(token);
    return result;
}

// A value named "Mode" with "a" and "b" is logged as "Mode= a; b; " after the prefix. A null
// prefix counts as empty.
void CQVTrayUtilities::LogDataValue(const qvidl_framework::DataValue* value, LPCWSTR prefix) {
    if (value == nullptr) return;
    CStringW text = prefix != nullptr ? prefix : u"";
    text += value->valueName;
    text += u"= ";
    for (POSITION position = value->values.GetHeadPosition(); position != nullptr;) {
        text += value->values.GetNext(position);
        text += u"; ";
    }
    // Repository data is never a format.
    QVLOG_TEXT(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, text.GetString());
}

void CQVTrayUtilities::LogDataPackage(const qvidl_framework::DataValuePackage* package, LPCWSTR prefix) {
    if (package == nullptr) return;
    const CStringW lead = prefix != nullptr ? prefix : u"";
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"%s%s (%I64d)", lead.GetString(), JoinPath(package->path).GetString(),
          package->sequence);
    // Values sit four spaces deeper than their package: called from LogDataPackages, the package
    // line has four spaces and its values eight.
    const CStringW inner = lead + u"    ";
    for (POSITION position = package->dataValues.GetHeadPosition(); position != nullptr;) {
        LogDataValue(&package->dataValues.GetNext(position), inner.GetString());
    }
}

void CQVTrayUtilities::LogDataPackages(const CQVSerializableList<qvidl_framework::DataValuePackage>* packages) {
    if (packages == nullptr) return;
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Container has %d packages.", static_cast<int>(packages->GetCount()));
    for (POSITION position = packages->GetHeadPosition(); position != nullptr;) {
        LogDataPackage(&packages->GetNext(position), u"    ");
    }
}
