// The repository's generated records, and packages of them to write and read:
// six values make about 1,200 UTF-16 units, ninety about 18,600.
#pragma once

#include <string>

#include "remoting/contracts/records.h"

namespace qvbench {

using qvidl_framework::DataValue;
using qvidl_framework::DataValuePackage;

// A package of repository values as the tray receives them: a few branding and
// state values with short value lists, some non-ASCII text.
inline DataValuePackage MakePackage(int valueCount) {
    DataValuePackage package;
    package.path.AddTail(u"Framework");
    package.path.AddTail(u"Tray");
    package.path.AddTail(u"Branding");
    package.sequence = 1734012345678LL;
    const char16_t* const names[] = {u"ProductName", u"CompanyName", u"TrayTooltip", u"TrayVisible",
                                     u"ProtectionState", u"Caf\u00e9Menu"};
    for (INT type = 1; type <= valueCount; ++type) {
        const char16_t* const name = names[(type - 1) % 6];
        DataValue value;
        value.updateType = type % 3;
        value.userTag = 40001 + type;
        value.valueName = name;
        value.valueType = type;
        value.values.AddTail(u"Quorvel Security \u00a9 Quorvel Ltd.");
        value.values.AddTail(u"true");
        value.values.AddTail(u"C:\\Program Files\\Quorvel\\QVTray.exe");
        value.versionToken = -1 - (type % 20) * 100000007;  // stays within INT
        package.dataValues.AddTail(value);
    }
    return package;
}

}  // namespace qvbench
