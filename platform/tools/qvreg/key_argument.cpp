/*
 * Splits a command-line key at its first backslash into a registry hive and the path below it,
 * accepting short and long hive names and keeping the long one for messages.
 */
#include "key_argument.h"

#include "win/casefold.h"

namespace qvreg {

bool ParseKeyArgument(std::u16string_view text, KeyArgument* key) {
    static const struct {
        const char16_t* shortName;
        const char16_t* longName;
        HKEY hive;
    } hives[] = {
        {u"HKLM", u"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
        {u"HKCU", u"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {u"HKCR", u"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
        {u"HKU", u"HKEY_USERS", HKEY_USERS},
    };
    const std::size_t separator = text.find(u'\\');
    // Without a backslash, separator is npos, so the whole text is the hive name and the path
    // stays empty.
    const std::u16string_view hiveText = text.substr(0, separator);
    for (const auto& hive : hives) {
        if (!qv::EqualsNoCase(hiveText, hive.shortName) && !qv::EqualsNoCase(hiveText, hive.longName)) continue;
        key->hive = hive.hive;
        key->hiveName = hive.longName;
        key->path = separator == std::u16string_view::npos ? std::u16string() : std::u16string(text.substr(separator + 1));
        return true;
    }
    return false;
}

}  // namespace qvreg
