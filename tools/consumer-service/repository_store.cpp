/*
 * Stores serialized values in SQLite under a joined path and a value name. Open must come first:
 * without a database, writes fail and lookups find nothing. Save, Delete, DeleteNode and
 * SetPersistent go through Run, while Find and PackagesUnder step their own queries to read rows.
 * One mutex guards the connection; it is not recursive, so code that holds it must not call Run.
 * Records are parsed after the lock is released.
 */
#include "repository_store.h"

#include <map>

#include "win/utf.h"

namespace qv::consumer {

namespace {

constexpr HRESULT kStoreFailed = static_cast<HRESULT>(0x80004005);

// Components of a stored path text.
RepositoryPath SplitPath(const std::u16string& text) {
    // A component is added when its "/" is met, so "a/b/" gives "a" and "b", with no empty third
    // one. A component must not hold "/" itself, or it would come back as two.
    RepositoryPath path;
    std::u16string component;
    for (char16_t unit : text) {
        if (unit == u'/') {
            path.push_back(component);
            component.clear();
        } else {
            component.push_back(unit);
        }
    }
    return path;
}

}  // namespace

// The closing "/" is what makes prefix matching respect whole components: "menus/" matches
// "menus/sub/" but not "menus2/".
std::u16string JoinPath(const RepositoryPath& path) {
    std::u16string text;
    for (const std::u16string& component : path) text += component + u"/";
    return text;
}

RepositoryPath ToPath(const CQVSerializableList<CStringW>& list) {
    RepositoryPath path;
    for (POSITION position = list.GetHeadPosition(); position != nullptr;) path.push_back(list.GetNext(position).Str());
    return path;
}

CQVSerializableList<CStringW> ToList(const RepositoryPath& path) {
    CQVSerializableList<CStringW> list;
    for (const std::u16string& component : path) list.AddTail(CStringW(component.c_str()));
    return list;
}

RepositoryStore::~RepositoryStore() {
    // sqlite3_close refuses while statements are open, so every method that prepares one must
    // finalize it.
    if (m_database != nullptr) sqlite3_close(m_database);
}

HRESULT RepositoryStore::Open(const std::string& file) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (sqlite3_open(file.c_str(), &m_database) != SQLITE_OK) return kStoreFailed;
    // Lets a statement wait up to 5 seconds for another connection's lock before it fails as busy.
    sqlite3_busy_timeout(m_database, 5000);
    // The primary keys are what INSERT OR REPLACE relies on: without them a second Save of the
    // same path and name would add a row instead of replacing the first.
    const char* schema =
        "CREATE TABLE IF NOT EXISTS repository_values(path TEXT NOT NULL, name TEXT NOT NULL, record TEXT NOT NULL,"
        " PRIMARY KEY(path, name));"
        "CREATE TABLE IF NOT EXISTS persistent_paths(path TEXT PRIMARY KEY, persistent INTEGER NOT NULL);";
    return sqlite3_exec(m_database, schema, nullptr, nullptr, nullptr) == SQLITE_OK ? S_OK : kStoreFailed;
}

// Runs one statement that returns no rows, with the arguments bound in order to ?1, ?2 and so on.
// A SELECT that yields a row would count as a failure, since success means SQLITE_DONE.
HRESULT RepositoryStore::Run(const char* sql, const std::vector<std::string>& arguments) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_database == nullptr) return kStoreFailed;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_database, sql, -1, &statement, nullptr) != SQLITE_OK) return kStoreFailed;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // SQLite numbers parameters from 1, hence i + 1. SQLITE_TRANSIENT makes it copy the text.
        sqlite3_bind_text(statement, static_cast<int>(i + 1), arguments[i].c_str(), -1, SQLITE_TRANSIENT);
    }
    const int rc = sqlite3_step(statement);
    sqlite3_finalize(statement);
    return rc == SQLITE_DONE ? S_OK : kStoreFailed;
}

HRESULT RepositoryStore::Save(const RepositoryPath& path, const qvidl_framework::DataValue& value) {
    std::u16string record;
    const HRESULT hr = value.SerializeToString(record);
    if (FAILED(hr)) return hr;
    return Run("INSERT OR REPLACE INTO repository_values(path, name, record) VALUES(?1, ?2, ?3)",
               {qv::ToUtf8(JoinPath(path)), qv::ToUtf8(value.valueName.Str()), qv::ToUtf8(record)});
}

// Deleting a value that is not there also gives S_OK, because the statement still completes.
HRESULT RepositoryStore::Delete(const RepositoryPath& path, const std::u16string& valueName) {
    return Run("DELETE FROM repository_values WHERE path = ?1 AND name = ?2",
               {qv::ToUtf8(JoinPath(path)), qv::ToUtf8(valueName)});
}

bool RepositoryStore::Find(const RepositoryPath& path, const std::u16string& valueName,
                           qvidl_framework::DataValue& value) {
    std::u16string record;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        sqlite3_stmt* statement = nullptr;
        if (m_database == nullptr ||
            sqlite3_prepare_v2(m_database, "SELECT record FROM repository_values WHERE path = ?1 AND name = ?2", -1,
                               &statement, nullptr) != SQLITE_OK) {
            return false;
        }
        const std::string pathText = qv::ToUtf8(JoinPath(path));
        const std::string nameText = qv::ToUtf8(valueName);
        sqlite3_bind_text(statement, 1, pathText.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, nameText.c_str(), -1, SQLITE_TRANSIENT);
        const bool found = sqlite3_step(statement) == SQLITE_ROW;
        if (found) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            // Copied before the statement is finalized, which frees the text behind the pointer.
            record = qv::ToUtf16(text ? text : "");
        }
        sqlite3_finalize(statement);
        if (!found) return false;
    }
    // A stored record that cannot be parsed is reported like a missing one.
    return SUCCEEDED(value.UnserializeFromString(record));
}

HRESULT RepositoryStore::DeleteNode(const RepositoryPath& path) {
    const std::string prefix = qv::ToUtf8(JoinPath(path));
    // Compares the leading characters instead of using LIKE, so "%" and "_" in a path have no
    // special meaning. An empty path gives an empty prefix, which matches every row.
    return Run("DELETE FROM repository_values WHERE substr(path, 1, length(?1)) = ?1", {prefix});
}

HRESULT RepositoryStore::SetPersistent(const RepositoryPath& path, bool persistent) {
    // The flag is bound as text; the column's INTEGER affinity turns "1" or "0" into a number.
    return Run("INSERT OR REPLACE INTO persistent_paths(path, persistent) VALUES(?1, ?2)",
               {qv::ToUtf8(JoinPath(path)), persistent ? "1" : "0"});
}

std::vector<qvidl_framework::DataValuePackage> RepositoryStore::PackagesUnder(const RepositoryPath& path) {
    // Groups the rows by path, so each path gives one package. Within a path the values keep the
    // query's name order.
    std::map<std::u16string, std::vector<std::u16string>> records;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        sqlite3_stmt* statement = nullptr;
        if (m_database == nullptr ||
            sqlite3_prepare_v2(m_database,
                               "SELECT path, record FROM repository_values WHERE substr(path, 1, length(?1)) = ?1"
                               " ORDER BY path, name",
                               -1, &statement, nullptr) != SQLITE_OK) {
            return {};
        }
        const std::string prefix = qv::ToUtf8(JoinPath(path));
        sqlite3_bind_text(statement, 1, prefix.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const auto* stored = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            const auto* record = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
            records[qv::ToUtf16(stored ? stored : "")].push_back(qv::ToUtf16(record ? record : ""));
        }
        sqlite3_finalize(statement);
    }
    std::vector<qvidl_framework::DataValuePackage> packages;
    for (const auto& [text, values] : records) {
        qvidl_framework::DataValuePackage package;
        package.path = ToList(SplitPath(text));
        for (const std::u16string& record : values) {
            qvidl_framework::DataValue value;
            // A record that cannot be parsed is left out; its path still gets a package, even one
            // without values.
            if (SUCCEEDED(value.UnserializeFromString(record))) package.dataValues.AddTail(value);
        }
        packages.push_back(package);
    }
    return packages;
}

}  // namespace qv::consumer
