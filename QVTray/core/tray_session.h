// The names under which the tray's objects are registered with the hub: a
// prefix followed directly by the console session number in decimal.
#pragma once

#include <string>

#include "win/types.h"

namespace qv::tray {

inline constexpr LPCWSTR kLocalLocation = u"local";
inline constexpr LPCWSTR kServerLocation = u"Server";

inline constexpr LPCWSTR kTrayObjectPrefix = u"TrayObject_";
inline constexpr LPCWSTR kTrayAlertListenerPrefix = u"TrayAlertListener_";
inline constexpr LPCWSTR kLongOperationHandlerPrefix = u"TrayLongOperationHandler_";
inline constexpr LPCWSTR kTrayLoginObjectPrefix = u"TrayLoginObject_";
inline constexpr LPCWSTR kIdleClientPrefix = u"IdleClient_";

// The console session number as decimal text ("%d").
std::u16string SessionText();
// `prefix` followed by SessionText().
std::u16string SessionObjectName(LPCWSTR prefix);

}  // namespace qv::tray
