// The data repository's values, kept in SQLite by path and value name.
// Paths are stored as text, each component followed by "/".
#pragma once

#include <sqlite3.h>

#include <mutex>
#include <string>
#include <vector>

#include "remoting/contracts/records.h"

namespace qv::consumer {

using RepositoryPath = std::vector<std::u16string>;

std::u16string JoinPath(const RepositoryPath& path);
RepositoryPath ToPath(const CQVSerializableList<CStringW>& list);
CQVSerializableList<CStringW> ToList(const RepositoryPath& path);

class RepositoryStore {
public:
    RepositoryStore() = default;
    ~RepositoryStore();
    RepositoryStore(const RepositoryStore&) = delete;
    RepositoryStore& operator=(const RepositoryStore&) = delete;

    // Opens (or makes) the database; ":memory:" keeps nothing.
    HRESULT Open(const std::string& file);

    HRESULT Save(const RepositoryPath& path, const qvidl_framework::DataValue& value);
    HRESULT Delete(const RepositoryPath& path, const std::u16string& valueName);
    // The value stored under `path` and `valueName`; false when there is none.
    bool Find(const RepositoryPath& path, const std::u16string& valueName, qvidl_framework::DataValue& value);
    // Deletes every value at or under `path`.
    HRESULT DeleteNode(const RepositoryPath& path);
    HRESULT SetPersistent(const RepositoryPath& path, bool persistent);
    // Packages of every path at or under `path` that holds values, one per path.
    std::vector<qvidl_framework::DataValuePackage> PackagesUnder(const RepositoryPath& path);

private:
    HRESULT Run(const char* sql, const std::vector<std::string>& arguments);

    std::mutex m_mutex;
    sqlite3* m_database = nullptr;
};

}  // namespace qv::consumer
