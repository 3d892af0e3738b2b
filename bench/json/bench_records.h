// The repository's generated records, and one package of about 1,300 UTF-16
// units to write and read.
#pragma once

#include <string>

#include "remoting/contracts/records.h"

namespace qvbench {

using qvidl_framework::DataValue;
using qvidl_framework::DataValuePackage;

// A package of repository values as the tray receives them: a few branding and
// state values with short value lists, some non-ASCII text.
inline DataValuePackage MakePackage() {
    DataValuePackage package;
    package.path.AddTail(u"Framework");
    package.path.AddTail(u"Tray");
    package.path.AddTail(u"Branding");
    package.sequence = 1734012345678LL;
    const char16_t* const names[] = {u"ProductName", u"CompanyName", u"TrayTooltip", u"TrayVisible",
                                     u"ProtectionState", u"Caf\u00e9Menu"};
    INT type = 1;
    for (const char16_t* name : names) {
        DataValue value;
        value.updateType = type % 3;
        value.userTag = 40001 + type;
        value.valueName = name;
        value.valueType = type;
        value.values.AddTail(u"Quorvel Security \u00a9 Quorvel Ltd.");
        value.values.AddTail(u"true");
        value.values.AddTail(u"C:\\Program Files\\Quorvel\\QVTray.exe");
        value.versionToken = -1 - type * 100000007;
        package.dataValues.AddTail(value);
        ++type;
    }
    return package;
}

}  // namespace qvbench
