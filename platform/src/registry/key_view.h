// What one handle stands for: a list of stored keys in read priority. A plain
// key is one id; a key reached through HKEY_CLASSES_ROOT is the user's copy
// (HKCU\Software\Classes\...) before the machine's (HKLM\SOFTWARE\Classes\...),
// either of which may be missing. Reads take the first key that has the item;
// writes of values go to the first key; new keys are made below the last one.
#pragma once

#include <string_view>
#include <vector>

#include "key_store.h"

namespace qv::registry {

using KeyIds = std::vector<KeyId>;
using KeyNames = std::vector<std::u16string_view>;

bool IsPredefinedKey(HKEY key);

// The keys a predefined key stands for now. With `create`, the user's hive
// and HKLM\SOFTWARE\Classes are made when missing (a write transaction);
// without, a missing one is left out, so the view may be empty.
LONG ResolvePredefined(KeyStore& store, HKEY key, bool create, KeyIds* ids);

// The keys at `names` below each key of `from`, in the same priority; empty
// when no key has that path.
LONG OpenPath(KeyStore& store, const KeyIds& from, const KeyNames& names, KeyIds* found);

// Walks `names` below `base`, adding the keys that are missing.
LONG CreatePath(KeyStore& store, KeyId base, const KeyNames& names, KeyId* key);

// The first key of `ids` that holds the value; *holder is 0 when none does.
LONG FindValue(KeyStore& store, const KeyIds& ids, std::u16string_view name, ValueData* value, KeyId* holder);

// Sub-keys of every key of `ids`, one entry per name (the first key's
// spelling), in name order.
LONG MergedSubKeys(KeyStore& store, const KeyIds& ids, std::vector<SubKeyEntry>* out);

// Values of the first key in their order, then those of later keys that the
// earlier ones do not hide.
LONG MergedValues(KeyStore& store, const KeyIds& ids, std::vector<ValueEntry>* out);

}  // namespace qv::registry
