/*
 * Turns names and class identifiers into the bounded text that entries and logs use, with null
 * read as empty.
 */
#include "remoting/hub/object_entry.h"

#include "win/guid.h"

void CopyEntryText(WCHAR (&field)[kObjectEntryTextUnits], LPCWSTR text) {
    const std::u16string cut = EntryText(text);
    cut.copy(field, cut.size());
    // The text is at most 49 units, so the terminator lands on index 49 at the latest.
    field[cut.size()] = u'\0';
}

std::u16string EntryText(LPCWSTR text) {
    if (text == nullptr) return {};
    std::u16string value(text);
    if (value.size() > kObjectEntryTextUnits - 1) value.resize(kObjectEntryTextUnits - 1);
    return value;
}

std::u16string ClassIdText(const CLSID& classId) {
    WCHAR text[kObjectEntryTextUnits] = {};
    if (StringFromGUID2(classId, text, static_cast<int>(kObjectEntryTextUnits) - 1) <= 0) return {};
    return text;
}
