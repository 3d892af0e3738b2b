// Keys and values as rows, addressed by key id, inside the caller's
// transaction. Knows nothing of handles, hives or access rights.
//
// A name is stored twice: its spelling (UTF-16LE, returned by enumeration)
// and its folded form (qv::FoldCase per unit, big-endian so that SQLite's
// byte order is the UTF-16 unit order that sub-key enumeration follows),
// which every lookup and uniqueness check uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "database.h"
#include "win/registry.h"

namespace qv::registry {

using KeyId = std::int64_t;

// Hive roots, made with the schema and never deleted.
inline constexpr KeyId kMachineHive = 1;  // HKEY_LOCAL_MACHINE
inline constexpr KeyId kUsersHive = 2;    // HKEY_USERS

// Inserts the hive roots during schema creation; an SQLite code.
int InsertHiveRoots(sqlite3* db);

struct SubKeyEntry {
    std::u16string name;
    std::string folded;
    ULONGLONG written = 0;
};

struct ValueEntry {
    std::u16string name;
    std::string folded;
    DWORD type = REG_NONE;
    DWORD size = 0;
};

struct ValueData {
    DWORD type = REG_NONE;
    std::vector<BYTE> bytes;
};

// The lookup form of a name (see above).
std::string FoldedName(std::u16string_view name);

// The current time in FILETIME units (100 ns since 1601).
ULONGLONG FileTimeNow();

class KeyStore {
public:
    KeyStore(Database& db, Transaction::Kind kind) : db_(db), kind_(kind) {}

    LONG Exists(KeyId key, bool* exists);
    // *child is 0 when there is no such sub-key.
    LONG FindChild(KeyId parent, std::u16string_view name, KeyId* child);
    LONG AddChild(KeyId parent, std::u16string_view name, KeyId* child);
    LONG HasSubKeys(KeyId key, bool* has);
    // In folded-name order.
    LONG SubKeys(KeyId key, std::vector<SubKeyEntry>* out);
    // In the order the values were first set.
    LONG Values(KeyId key, std::vector<ValueEntry>* out);
    LONG ReadValue(KeyId key, std::u16string_view name, ValueData* out, bool* found);
    LONG WriteValue(KeyId key, std::u16string_view name, DWORD type, const BYTE* data, DWORD size);
    LONG RemoveValue(KeyId key, std::u16string_view name, bool* found);
    // The key with its values and everything below it.
    LONG RemoveKey(KeyId key);
    // Values and sub-keys of the key; the key stays.
    LONG Clear(KeyId key);
    LONG WrittenTime(KeyId key, ULONGLONG* time);

private:
    LONG Failed();
    // The first column of the first row of `sql` bound to the key (?1) and,
    // when given, a folded name (?2); *found false when there is no row.
    LONG SelectOne(const char* sql, KeyId key, const std::string* folded, std::int64_t* value, bool* found);
    LONG Touch(KeyId key);
    LONG ParentOf(KeyId key, KeyId* parent);

    Database& db_;
    Transaction::Kind kind_;
};

}  // namespace qv::registry
