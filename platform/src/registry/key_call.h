// Everything one registry call on a key needs: the handle looked up, its
// access rights tested, the thread's connection to the key's database, one
// transaction, and the keys the handle stands for (checked to still exist).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "key_view.h"
#include "win/detail/handle_table.h"

namespace qv::registry {

// Right to delete the key itself (a standard right, part of KEY_ALL_ACCESS).
inline constexpr REGSAM kDeleteRight = 0x00010000;

// What an open HKEY names.
class KeyObject : public qv::detail::KernelObject {
public:
    KeyObject(std::string databasePath, std::int64_t databaseInstance, HKEY alias, KeyIds ids, REGSAM access)
        : databasePath(std::move(databasePath)),
          databaseInstance(databaseInstance),
          alias(alias),
          ids(std::move(ids)),
          access(access) {}

    const std::string databasePath;
    const std::int64_t databaseInstance;
    // A predefined key opened with an empty path: resolved at every call, so
    // it keeps following the hive (the user's hive may be made later).
    const HKEY alias;
    const KeyIds ids;  // when not an alias
    const REGSAM access;
};

// The rights a handle opened with `desired` gets: generic rights and
// MAXIMUM_ALLOWED mapped to KEY_ masks, WOW64 view flags dropped.
REGSAM GrantedAccess(REGSAM desired);

// Not thread-safe itself: one call on one thread. Never nest two calls on a
// thread (they would share the thread's connection).
class KeyCall {
public:
    KeyCall(HKEY key, REGSAM required, Transaction::Kind kind);
    KeyCall(const KeyCall&) = delete;
    KeyCall& operator=(const KeyCall&) = delete;

    // ERROR_INVALID_HANDLE, ERROR_ACCESS_DENIED, ERROR_KEY_DELETED or a
    // database failure when the call cannot go on.
    LONG status() const { return status_; }

    KeyStore& store() { return *store_; }
    // Keys of the handle, in read priority. Never empty in a write call; may
    // be empty in a read call on a predefined key whose hive is not made yet.
    const KeyIds& ids() const { return ids_; }
    REGSAM access() const { return access_; }
    // A predefined key or a handle to one: its key is never deleted.
    bool isHiveRoot() const { return alias_ != nullptr; }

    // Ends the transaction: commits when `result` is ERROR_SUCCESS (else rolls
    // back). Returns `result`, or the commit failure.
    LONG Finish(LONG result);

    // A new handle to `ids`. With `sameKey` it names the call's own key: for a
    // predefined key, the same hive (resolved again at every call).
    HKEY NewHandle(const KeyIds& ids, bool sameKey, REGSAM access) const;

private:
    LONG status_ = ERROR_SUCCESS;
    HKEY alias_ = nullptr;
    KeyIds ids_;
    REGSAM access_ = 0;
    std::string databasePath_;
    std::int64_t databaseInstance_ = 0;
    std::optional<Transaction> transaction_;
    std::optional<KeyStore> store_;
};

}  // namespace qv::registry
