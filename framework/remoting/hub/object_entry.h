// One hosted object as the hub's lists hold it, copied by value in and out.
#pragma once

#include <string>

#include "win/types.h"
#include "win/unknwn.h"

// Units of an entry's name and category, the terminating zero included: the
// size of the message header's object field, so a cut name still matches.
inline constexpr std::size_t kObjectEntryTextUnits = 50;

struct QVObjectEntry {
    WCHAR category[kObjectEntryTextUnits] = {};
    CLSID classId{};
    WCHAR name[kObjectEntryTextUnits] = {};
    IUnknown* object = nullptr;
};

// Copies `text` into an entry field, cut to 49 units as the header cuts it.
void CopyEntryText(WCHAR (&field)[kObjectEntryTextUnits], LPCWSTR text);
// `text` as the hub stores and looks it up: cut to 49 units.
std::u16string EntryText(LPCWSTR text);
// The class identifier as braced text, as the logs show it.
std::u16string ClassIdText(const CLSID& classId);
