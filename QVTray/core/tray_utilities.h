// Static helpers shared by the tray's core and its windows.
#pragma once

#include <string>

#include "remoting/contracts/records.h"
#include "win/cstring.h"
#include "win/types.h"

class CQVTrayUtilities {
public:
    // `points` at the screen's horizontal resolution: unchanged at 96 pixels
    // per inch, times 0.8 at 120; unchanged when the screen cannot be asked.
    static float ScaleFontSize(float points);
    // Starts "QVFrame.exe" from the tray program's folder: 0, or the error of
    // the failed start (2 when the program file is missing).
    static DWORD LoadMainUI();
    // The process user's SID as text; empty on failure.
    static CStringW GetUserSID();
    static void LogDataValue(const qvidl_framework::DataValue* value, LPCWSTR prefix);
    static void LogDataPackage(const qvidl_framework::DataValuePackage* package, LPCWSTR prefix);
    static void LogDataPackages(const CQVSerializableList<qvidl_framework::DataValuePackage>* packages);

    // The name of the main user-interface program beside the tray.
    static constexpr LPCWSTR kMainUIProgram = u"QVFrame.exe";
};
