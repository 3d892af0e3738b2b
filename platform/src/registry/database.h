// The registry database: one SQLite connection per thread, bound to a database
// file, and transactions that map every SQLite failure to a Win32 code.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "win/types.h"

namespace qv::registry {

// One thread's connection. Obtained per call through Acquire; never shared
// between threads, never carried into a forked child.
class Database {
public:
    // The calling thread's connection to the database file at `path`, opened
    // (and its schema made) when the thread has none for that file yet. The
    // connection is re-opened when the path changes, when the file at the path
    // was replaced, and in a forked child. Null with *error set on failure.
    static Database* Acquire(const std::string& path, LONG* error);

    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::string& path() const { return path_; }
    sqlite3* handle() const { return db_; }
    // A random number drawn when the database file was made: a handle that
    // outlives its file is not taken for a handle into the file's successor,
    // whose key ids start again.
    std::int64_t instance() const { return instance_; }

    // A statement of this connection for the SQL text, reset and unbound.
    // Statements are cached by text, so pass string literals. Null on failure.
    sqlite3_stmt* Statement(const char* sql);
    // Resets every cached statement. A statement left on a row keeps the
    // connection's read snapshot alive past COMMIT; a later BEGIN IMMEDIATE
    // on that stale snapshot fails with SQLITE_BUSY_SNAPSHOT every time.
    void ResetStatements();

private:
    struct Cache;
    Database(std::string path, sqlite3* db, std::int64_t instance, unsigned long long inode,
             unsigned long long device);
    bool StillCurrent(const std::string& path) const;

    std::string path_;
    sqlite3* db_ = nullptr;
    std::int64_t instance_ = 0;
    unsigned long long inode_ = 0;
    unsigned long long device_ = 0;
    int pid_ = 0;
    Cache* cache_ = nullptr;
};

// One transaction of the calling thread. A write transaction takes the write
// lock at its start, so it never fails half-way on a lock held by another
// process; the busy timeout bounds the wait. Rolled back unless committed.
class Transaction {
public:
    enum class Kind { kRead, kWrite };
    Transaction(Database& db, Kind kind);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // ERROR_SUCCESS when the transaction began.
    LONG status() const { return status_; }
    Kind kind() const { return kind_; }
    LONG Commit();

private:
    Database& db_;
    Kind kind_;
    LONG status_ = ERROR_SUCCESS;
    bool open_ = false;
};

// Win32 code for a failed SQLite call in a read or a write.
LONG ErrorFromSqlite(int rc, Transaction::Kind kind);

}  // namespace qv::registry
