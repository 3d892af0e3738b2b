/*
 * Appends the active console session id, in signed decimal, to a prefix; with no session attached
 * that gives "-1".
 */
#include "core/tray_session.h"

#include "win/cstring.h"
#include "win/process.h"

namespace qv::tray {

std::u16string SessionText() {
    CStringW text;
    text.Format(u"%d", static_cast<int>(WTSGetActiveConsoleSessionId()));
    return text.GetString();
}

std::u16string SessionObjectName(LPCWSTR prefix) { return std::u16string(prefix) + SessionText(); }

}  // namespace qv::tray
