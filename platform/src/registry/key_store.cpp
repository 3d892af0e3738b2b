/*
 * Stores registry keys and values as rows of two tables and reports failures as Win32 codes. Each
 * name is kept twice: its spelling, for giving back, and a case-folded form, for lookups and the
 * unique indexes. KeyStore's methods run the connection's cached statements through Query, which
 * resets them at the end of its scope. Changing a key's children or values also updates that key's
 * written time through Touch. Nothing here begins or commits a transaction: methods of several
 * steps rely on the caller's to undo the earlier steps when a later one fails.
 */
#include "key_store.h"

#include <chrono>
#include <cstring>

#include "win/casefold.h"

namespace qv::registry {
namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr ULONGLONG kUnixEpochInFileTime = 116444736000000000ULL;

// Low byte first whatever the machine's byte order, so the file reads the same everywhere: U+0041
// becomes 41 00.
std::string SpellingBytes(std::u16string_view name) {
    std::string bytes;
    bytes.reserve(name.size() * 2);
    for (char16_t unit : name) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

// The inverse of SpellingBytes. Size 0 gives an empty name without touching data, which matters
// because SQLite returns a null pointer for an empty blob. The division drops an odd last byte.
std::u16string NameFromBytes(const void* data, int size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::u16string name(static_cast<std::size_t>(size) / 2, u'\0');
    for (std::size_t i = 0; i < name.size(); ++i)
        name[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return name;
}

// A cached statement of the connection, reset when the call is done with it.
class Query {
public:
    // The statement stays owned by the Database cache and is null when preparing failed, so ok()
    // must be tested before Bind or Step. Two live queries made from the same literal would share
    // one statement, and the second would reset the first.
    Query(Database& db, const char* sql) : st_(db.Statement(sql)) {}
    ~Query() {
        if (st_) sqlite3_reset(st_);
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    bool ok() const { return st_ != nullptr; }
    void Bind(int index, sqlite3_int64 value) { sqlite3_bind_int64(st_, index, value); }
    void Bind(int index, const std::string& bytes) {
        // SQLITE_STATIC: the bytes outlive the step that reads them.
        sqlite3_bind_blob(st_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    }
    void BindBlob(int index, const void* data, DWORD size) {
        // A zero-length blob, never NULL: the column is NOT NULL.
        if (size == 0)
            sqlite3_bind_zeroblob(st_, index, 0);
        else
            sqlite3_bind_blob(st_, index, data, static_cast<int>(size), SQLITE_STATIC);
    }
    int Step() { return sqlite3_step(st_); }

    sqlite3_int64 Int(int column) { return sqlite3_column_int64(st_, column); }
    std::u16string Name(int column) {
        // The blob is fetched before its size, the order SQLite advises, so that both describe the
        // same form of the value.
        const void* data = sqlite3_column_blob(st_, column);
        return NameFromBytes(data, sqlite3_column_bytes(st_, column));
    }
    std::string Bytes(int column) {
        const void* data = sqlite3_column_blob(st_, column);
        const int size = sqlite3_column_bytes(st_, column);
        return data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
    }

private:
    sqlite3_stmt* st_;
};

}  // namespace

// High byte first, unlike the spelling, because SQLite compares blobs byte by byte. U+00FF gives
// 00 FF and U+0100 gives 01 00, so they sort by code unit; low byte first would reverse them. The
// ORDER BY folded in SubKeys depends on this, and changing the form would make rows already stored
// impossible to find.
std::string FoldedName(std::u16string_view name) {
    std::string bytes;
    bytes.reserve(name.size() * 2);
    for (char16_t unit : name) {
        const char16_t folded = FoldCase(unit);
        bytes.push_back(static_cast<char>(folded >> 8));
        bytes.push_back(static_cast<char>(folded & 0xFF));
    }
    return bytes;
}

ULONGLONG FileTimeNow() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
    // Both terms count ticks of 100 nanoseconds: one second after the start of 1970 is
    // 116444736000000000 + 10000000.
    return kUnixEpochInFileTime + static_cast<ULONGLONG>(ticks);
}

// Works on the bare connection because MakeSchema calls it, inside its own transaction, before a
// Database object exists. OR IGNORE lets it run again on an older database: hive rows already
// there keep their ids and written times.
int InsertHiveRoots(sqlite3* db) {
    static const struct {
        KeyId id;
        const char16_t* name;
    } roots[] = {{kMachineHive, u"HKEY_LOCAL_MACHINE"}, {kUsersHive, u"HKEY_USERS"}};
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(
        db, "INSERT OR IGNORE INTO keys(id, parent, name, folded, written) VALUES(?1, 0, ?2, ?3, ?4)", -1, &st,
        nullptr);
    for (const auto& root : roots) {
        if (rc != SQLITE_OK) break;
        const std::string spelling = SpellingBytes(root.name);
        const std::string folded = FoldedName(root.name);
        sqlite3_bind_int64(st, 1, root.id);
        sqlite3_bind_blob(st, 2, spelling.data(), static_cast<int>(spelling.size()), SQLITE_STATIC);
        sqlite3_bind_blob(st, 3, folded.data(), static_cast<int>(folded.size()), SQLITE_STATIC);
        sqlite3_bind_int64(st, 4, static_cast<sqlite3_int64>(FileTimeNow()));
        // The error code is read before the reset below, while it still belongs to this step.
        rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
        sqlite3_reset(st);
    }
    // Also reached when preparing failed; st is then null, which sqlite3_finalize accepts.
    sqlite3_finalize(st);
    return rc;
}

// Reads the connection's most recent error, so it must run before any other SQLite call on that
// connection. Callers return it while their Query is still alive, ahead of the reset in its
// destructor.
LONG KeyStore::Failed() { return ErrorFromSqlite(sqlite3_errcode(db_.handle()), kind_); }

// Runs a query for at most one number. No row is a success, with *found false and *value 0; on
// failure neither output is written. Pass `folded` only for SQL that has a second parameter.
LONG KeyStore::SelectOne(const char* sql, KeyId key, const std::string* folded, std::int64_t* value,
                         bool* found) {
    Query q(db_, sql);
    if (!q.ok()) return Failed();
    q.Bind(1, key);
    if (folded) q.Bind(2, *folded);
    const int rc = q.Step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Failed();
    *found = rc == SQLITE_ROW;
    *value = *found ? q.Int(0) : 0;
    return ERROR_SUCCESS;
}

LONG KeyStore::Exists(KeyId key, bool* exists) {
    std::int64_t ignored = 0;
    return SelectOne("SELECT 1 FROM keys WHERE id = ?1", key, nullptr, &ignored, exists);
}

// A missing child is reported as ERROR_SUCCESS with *child set to 0, so callers must test the id
// as well as the result.
LONG KeyStore::FindChild(KeyId parent, std::u16string_view name, KeyId* child) {
    const std::string folded = FoldedName(name);
    bool found = false;
    return SelectOne("SELECT id FROM keys WHERE parent = ?1 AND folded = ?2", parent, &folded, child, &found);
}

// The name must not exist under the parent yet, in any case: the unique index would refuse the
// row, and ErrorFromSqlite turns that constraint failure into ERROR_CANTWRITE for a write. Use
// FindChild first.
LONG KeyStore::AddChild(KeyId parent, std::u16string_view name, KeyId* child) {
    {
        Query q(db_, "INSERT INTO keys(parent, name, folded, written) VALUES(?1, ?2, ?3, ?4)");
        if (!q.ok()) return Failed();
        const std::string spelling = SpellingBytes(name);
        const std::string folded = FoldedName(name);
        q.Bind(1, parent);
        q.Bind(2, spelling);
        q.Bind(3, folded);
        q.Bind(4, static_cast<sqlite3_int64>(FileTimeNow()));
        if (q.Step() != SQLITE_DONE) return Failed();
    }
    *child = sqlite3_last_insert_rowid(db_.handle());
    return Touch(parent);
}

LONG KeyStore::HasSubKeys(KeyId key, bool* has) {
    std::int64_t ignored = 0;
    return SelectOne("SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1", key, nullptr, &ignored, has);
}

// Appends to *out without clearing it, and on a failure half-way the rows read so far stay there.
LONG KeyStore::SubKeys(KeyId key, std::vector<SubKeyEntry>* out) {
    Query q(db_, "SELECT name, folded, written FROM keys WHERE parent = ?1 ORDER BY folded");
    if (!q.ok()) return Failed();
    q.Bind(1, key);
    int rc;
    while ((rc = q.Step()) == SQLITE_ROW)
        out->push_back(SubKeyEntry{q.Name(0), q.Bytes(1), static_cast<ULONGLONG>(q.Int(2))});
    return rc == SQLITE_DONE ? ERROR_SUCCESS : Failed();
}

// Gives sizes, not contents: length() of a blob counts its bytes. Row ids give the order of first
// set, which WriteValue keeps by updating rows in place.
LONG KeyStore::Values(KeyId key, std::vector<ValueEntry>* out) {
    Query q(db_, "SELECT name, folded, type, length(data) FROM vals WHERE key = ?1 ORDER BY id");
    if (!q.ok()) return Failed();
    q.Bind(1, key);
    int rc;
    while ((rc = q.Step()) == SQLITE_ROW)
        out->push_back(
            ValueEntry{q.Name(0), q.Bytes(1), static_cast<DWORD>(q.Int(2)), static_cast<DWORD>(q.Int(3))});
    return rc == SQLITE_DONE ? ERROR_SUCCESS : Failed();
}

// *out is filled only when the value exists; otherwise it is left alone and *found is false.
LONG KeyStore::ReadValue(KeyId key, std::u16string_view name, ValueData* out, bool* found) {
    Query q(db_, "SELECT type, data FROM vals WHERE key = ?1 AND folded = ?2");
    if (!q.ok()) return Failed();
    const std::string folded = FoldedName(name);
    q.Bind(1, key);
    q.Bind(2, folded);
    const int rc = q.Step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Failed();
    *found = rc == SQLITE_ROW;
    if (*found) {
        out->type = static_cast<DWORD>(q.Int(0));
        const std::string bytes = q.Bytes(1);
        out->bytes.assign(bytes.begin(), bytes.end());
    }
    return ERROR_SUCCESS;
}

// Setting "Path" and then "PATH" hits the same folded name: one row remains, spelled "Path", with
// the type and data of the second call.
LONG KeyStore::WriteValue(KeyId key, std::u16string_view name, DWORD type, const BYTE* data, DWORD size) {
    {
        // An update keeps the row (and so the enumeration position) and the
        // spelling of the first set, as Windows does.
        Query q(db_,
                "INSERT INTO vals(key, name, folded, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
                "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data");
        if (!q.ok()) return Failed();
        const std::string spelling = SpellingBytes(name);
        const std::string folded = FoldedName(name);
        q.Bind(1, key);
        q.Bind(2, spelling);
        q.Bind(3, folded);
        q.Bind(4, type);
        q.BindBlob(5, data, size);
        if (q.Step() != SQLITE_DONE) return Failed();
    }
    return Touch(key);
}

LONG KeyStore::RemoveValue(KeyId key, std::u16string_view name, bool* found) {
    {
        Query q(db_, "DELETE FROM vals WHERE key = ?1 AND folded = ?2");
        if (!q.ok()) return Failed();
        const std::string folded = FoldedName(name);
        q.Bind(1, key);
        q.Bind(2, folded);
        if (q.Step() != SQLITE_DONE) return Failed();
    }
    *found = sqlite3_changes(db_.handle()) > 0;
    // The change count had to be read before Touch, whose UPDATE replaces it. Removing a value
    // that does not exist succeeds and leaves the written time alone.
    return *found ? Touch(key) : ERROR_SUCCESS;
}

// Removes the key with everything below it. The parent is read first because its id is lost with
// the row. For a hive root, or a key already gone, the parent is 0 and there is nothing to touch.
LONG KeyStore::RemoveKey(KeyId key) {
    KeyId parent = 0;
    if (LONG rc = ParentOf(key, &parent); rc != ERROR_SUCCESS) return rc;
    if (LONG rc = Clear(key); rc != ERROR_SUCCESS) return rc;
    {
        Query q(db_, "DELETE FROM keys WHERE id = ?1");
        if (!q.ok()) return Failed();
        q.Bind(1, key);
        if (q.Step() != SQLITE_DONE) return Failed();
    }
    return parent ? Touch(parent) : ERROR_SUCCESS;
}

// Empties a key but keeps its own row. The recursive `tree` starts at the children and follows
// parent links down, so it holds every descendant but not the key itself; the third statement
// removes the key's own values.
LONG KeyStore::Clear(KeyId key) {
    static const char* const kSteps[] = {
        "WITH RECURSIVE tree(id) AS (SELECT id FROM keys WHERE parent = ?1 "
        "UNION ALL SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id) "
        "DELETE FROM vals WHERE key IN tree",
        "WITH RECURSIVE tree(id) AS (SELECT id FROM keys WHERE parent = ?1 "
        "UNION ALL SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id) "
        "DELETE FROM keys WHERE id IN tree",
        "DELETE FROM vals WHERE key = ?1",
    };
    // The order matters: the descendants' values are found through their rows in keys, so deleting
    // those rows first would leave the values behind with no key.
    for (const char* sql : kSteps) {
        Query q(db_, sql);
        if (!q.ok()) return Failed();
        q.Bind(1, key);
        if (q.Step() != SQLITE_DONE) return Failed();
    }
    return Touch(key);
}

// A missing key gives time 0 and ERROR_SUCCESS.
LONG KeyStore::WrittenTime(KeyId key, ULONGLONG* time) {
    std::int64_t written = 0;
    bool found = false;
    const LONG rc = SelectOne("SELECT written FROM keys WHERE id = ?1", key, nullptr, &written, &found);
    *time = static_cast<ULONGLONG>(written);
    return rc;
}

// A missing key updates no row and still counts as success.
LONG KeyStore::Touch(KeyId key) {
    Query q(db_, "UPDATE keys SET written = ?2 WHERE id = ?1");
    if (!q.ok()) return Failed();
    q.Bind(1, key);
    q.Bind(2, static_cast<sqlite3_int64>(FileTimeNow()));
    return q.Step() == SQLITE_DONE ? ERROR_SUCCESS : Failed();
}

// Gives 0 both for a hive root and for a key that does not exist; RemoveKey treats the two alike.
LONG KeyStore::ParentOf(KeyId key, KeyId* parent) {
    bool found = false;
    return SelectOne("SELECT parent FROM keys WHERE id = ?1", key, nullptr, parent, &found);
}

}  // namespace qv::registry
