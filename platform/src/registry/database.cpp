#include "database.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "checked_files.h"
#include "key_store.h"

namespace qv::registry {
namespace {

// Long enough for any burst of writers; short enough that a stuck lock holder
// fails the call instead of hanging it.
constexpr int kBusyTimeoutMs = 10000;
// 2: the instance table. Every statement of the schema may run again, so an
// older database is brought up to date by running it.
constexpr int kSchemaVersion = 2;

const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS keys(
    id INTEGER PRIMARY KEY AUTOINCREMENT,  -- never reused: a stale handle cannot reach a new key
    parent INTEGER NOT NULL,               -- 0 for a hive root
    name BLOB NOT NULL,                    -- spelling, UTF-16LE
    folded BLOB NOT NULL,                  -- lookup form, see key_store.h
    written INTEGER NOT NULL);             -- last write time, FILETIME units
CREATE UNIQUE INDEX IF NOT EXISTS keys_by_name ON keys(parent, folded);
CREATE TABLE IF NOT EXISTS vals(
    id INTEGER PRIMARY KEY AUTOINCREMENT,  -- order of first set, the enumeration order
    key INTEGER NOT NULL,
    name BLOB NOT NULL,
    folded BLOB NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS vals_by_name ON vals(key, folded);
CREATE TABLE IF NOT EXISTS instance(id INTEGER NOT NULL);
INSERT INTO instance SELECT random() WHERE NOT EXISTS (SELECT 1 FROM instance);
)sql";

bool FileIdentity(const std::string& path, unsigned long long* inode, unsigned long long* device) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    *inode = st.st_ino;
    *device = st.st_dev;
    return true;
}

int ExecuteAll(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// The first column of the one row `sql` gives.
int ReadNumber(sqlite3* db, const char* sql, std::int64_t* value) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    if (rc != SQLITE_OK) return rc;
    rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        *value = sqlite3_column_int64(st, 0);
        rc = SQLITE_OK;
    } else if (rc == SQLITE_DONE) {
        rc = SQLITE_CORRUPT;  // a table that must hold a row is empty
    }
    sqlite3_finalize(st);
    return rc;
}

// Switching a fresh database to WAL needs an exclusive lock, and SQLite
// answers SQLITE_BUSY at once, without the busy handler, while another
// connection holds the file. The mode is stored in the file, so only
// connections racing on a new database ever retry.
int SwitchToWal(sqlite3* db) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    for (;;) {
        const int rc = ExecuteAll(db, "PRAGMA journal_mode=WAL");
        if ((rc & 0xFF) != SQLITE_BUSY && (rc & 0xFF) != SQLITE_LOCKED) return rc;
        if (std::chrono::steady_clock::now() >= deadline) return rc;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Tables and hive roots; runs once per database (and schema version), under
// the write lock so that processes starting together agree.
LONG MakeSchema(sqlite3* db) {
    std::int64_t version = 0;
    int rc = ReadNumber(db, "PRAGMA user_version", &version);
    if (rc != SQLITE_OK) return ErrorFromSqlite(rc, Transaction::Kind::kRead);
    if (version == kSchemaVersion) return ERROR_SUCCESS;
    if (version > kSchemaVersion) return ERROR_BADDB;

    rc = ExecuteAll(db, "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) return ErrorFromSqlite(rc, Transaction::Kind::kWrite);
    rc = ReadNumber(db, "PRAGMA user_version", &version);
    if (rc == SQLITE_OK && version < kSchemaVersion) {
        rc = ExecuteAll(db, kSchema);
        if (rc == SQLITE_OK) rc = InsertHiveRoots(db);
        if (rc == SQLITE_OK) rc = ExecuteAll(db, "PRAGMA user_version = 2");
    }
    if (rc == SQLITE_OK) rc = ExecuteAll(db, "COMMIT");
    if (rc != SQLITE_OK) {
        ExecuteAll(db, "ROLLBACK");
        return ErrorFromSqlite(rc, Transaction::Kind::kWrite);
    }
    return ERROR_SUCCESS;
}

// Connections a forked child inherited: SQLite forbids using or closing them
// there (closing could drop the parent's locks), so they stay reachable here.
std::mutex g_abandonedLock;
std::vector<sqlite3*>* g_abandoned = nullptr;

void Abandon(sqlite3* db) {
    std::lock_guard<std::mutex> guard(g_abandonedLock);
    if (!g_abandoned) g_abandoned = new std::vector<sqlite3*>;
    g_abandoned->push_back(db);
}

}  // namespace

struct Database::Cache {
    std::unordered_map<const char*, sqlite3_stmt*> statements;
};

// The calling thread's connection; closed when the thread ends.
struct ThreadConnection {
    std::unique_ptr<Database> database;
};
thread_local ThreadConnection t_connection;

Database::Database(std::string path, sqlite3* db, std::int64_t instance, unsigned long long inode,
                   unsigned long long device)
    : path_(std::move(path)),
      db_(db),
      instance_(instance),
      inode_(inode),
      device_(device),
      pid_(::getpid()),
      cache_(new Cache) {}

Database::~Database() {
    if (pid_ != ::getpid()) {
        Abandon(db_);
        delete cache_;
        return;
    }
    for (auto& entry : cache_->statements) sqlite3_finalize(entry.second);
    delete cache_;
    sqlite3_close(db_);
}

bool Database::StillCurrent(const std::string& path) const {
    if (pid_ != ::getpid() || path != path_) return false;
    unsigned long long inode = 0, device = 0;
    return FileIdentity(path, &inode, &device) && inode == inode_ && device == device_;
}

Database* Database::Acquire(const std::string& path, LONG* error) {
    std::unique_ptr<Database>& current = t_connection.database;
    if (current && current->StillCurrent(path)) return current.get();
    current.reset();

    // Stamps from before and after the open agree only when the connection
    // reached the stamped file, not one put at the path meanwhile.
    FileStamp before, after;
    const bool stampedBefore = StampOf(path, &before);
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close(db);
        *error = rc == SQLITE_CANTOPEN ? ERROR_CANTOPEN : ErrorFromSqlite(rc, Transaction::Kind::kWrite);
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    const bool stamped = stampedBefore && StampOf(path, &after) && before == after;
    std::int64_t instance = 0;
    LONG status = ERROR_SUCCESS;
    if (stamped && CheckedInstance(after, &instance)) {
        // The journal mode is kept in the file; the sync level is the connection's.
        rc = ExecuteAll(db, "PRAGMA synchronous=NORMAL");
        if (rc != SQLITE_OK) status = ErrorFromSqlite(rc, Transaction::Kind::kWrite);
    } else {
        // WAL lets readers go on while one process writes; NORMAL sync keeps the
        // file consistent across crashes without a flush per call.
        rc = SwitchToWal(db);
        if (rc == SQLITE_OK) rc = ExecuteAll(db, "PRAGMA synchronous=NORMAL");
        status = rc == SQLITE_OK ? MakeSchema(db) : ErrorFromSqlite(rc, Transaction::Kind::kWrite);
        if (status == ERROR_SUCCESS && (rc = ReadNumber(db, "SELECT id FROM instance", &instance)) != SQLITE_OK)
            status = ErrorFromSqlite(rc, Transaction::Kind::kRead);
        if (status == ERROR_SUCCESS && stamped) RememberChecked(after, instance);
    }
    unsigned long long inode = 0, device = 0;
    if (status == ERROR_SUCCESS && !FileIdentity(path, &inode, &device)) status = ERROR_CANTOPEN;
    if (status != ERROR_SUCCESS) {
        sqlite3_close(db);
        *error = status;
        return nullptr;
    }
    current.reset(new Database(path, db, instance, inode, device));
    return current.get();
}

sqlite3_stmt* Database::Statement(const char* sql) {
    auto found = cache_->statements.find(sql);
    if (found != cache_->statements.end()) {
        sqlite3_reset(found->second);
        sqlite3_clear_bindings(found->second);
        return found->second;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return nullptr;
    }
    cache_->statements.emplace(sql, st);
    return st;
}

void Database::ResetStatements() {
    for (auto& entry : cache_->statements) sqlite3_reset(entry.second);
}

Transaction::Transaction(Database& db, Kind kind) : db_(db), kind_(kind) {
    db_.ResetStatements();
    sqlite3_stmt* begin = db_.Statement(kind == Kind::kWrite ? "BEGIN IMMEDIATE" : "BEGIN");
    int rc = begin ? sqlite3_step(begin) : sqlite3_errcode(db_.handle());
    if (begin) sqlite3_reset(begin);
    if (rc == SQLITE_DONE) {
        open_ = true;
    } else {
        status_ = ErrorFromSqlite(rc, kind);
    }
}

Transaction::~Transaction() {
    if (!open_) return;
    if (sqlite3_stmt* rollback = db_.Statement("ROLLBACK")) {
        sqlite3_step(rollback);
        sqlite3_reset(rollback);
    }
    db_.ResetStatements();
}

LONG Transaction::Commit() {
    if (!open_) return status_;
    sqlite3_stmt* commit = db_.Statement("COMMIT");
    int rc = commit ? sqlite3_step(commit) : sqlite3_errcode(db_.handle());
    if (commit) sqlite3_reset(commit);
    if (rc != SQLITE_DONE) return ErrorFromSqlite(rc, kind_);  // still open: the destructor rolls back
    open_ = false;
    db_.ResetStatements();
    return ERROR_SUCCESS;
}

LONG ErrorFromSqlite(int rc, Transaction::Kind kind) {
    switch (rc & 0xFF) {
        case SQLITE_OK:
        case SQLITE_DONE:
        case SQLITE_ROW:
            return ERROR_SUCCESS;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return ERROR_BADDB;
        case SQLITE_FULL:
            return ERROR_DISK_FULL;
        case SQLITE_NOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return ERROR_ACCESS_DENIED;
        case SQLITE_CANTOPEN:
            return ERROR_CANTOPEN;
        default:
            return kind == Transaction::Kind::kWrite ? ERROR_CANTWRITE : ERROR_CANTREAD;
    }
}

}  // namespace qv::registry
