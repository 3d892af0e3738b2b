/*
 * Turns a key handle into what one registry call works with, or into a status that stops the call.
 * The KeyCall constructor works in stages and returns at the first failure, so status() must be
 * tested before store() is used. The call then reads or writes through the store and passes its
 * result to Finish; without Finish, the Transaction's destructor rolls back. NewHandle ties a new
 * handle to the same database path and instance.
 */
#include "key_call.h"

#include "win/machine.h"

namespace qv::registry {
namespace {

constexpr REGSAM kGenericRead = 0x80000000;
constexpr REGSAM kGenericWrite = 0x40000000;
constexpr REGSAM kGenericExecute = 0x20000000;
constexpr REGSAM kGenericAll = 0x10000000;
constexpr REGSAM kMaximumAllowed = 0x02000000;

}  // namespace

REGSAM GrantedAccess(REGSAM desired) {
    // Generic and view bits are stripped first, then the mapped rights are added: kGenericRead |
    // KEY_WOW64_64KEY becomes just KEY_READ, and specific rights already in the mask stay.
    REGSAM granted = desired & ~(KEY_WOW64_64KEY | KEY_WOW64_32KEY | kGenericRead | kGenericWrite |
                                 kGenericExecute | kGenericAll | kMaximumAllowed);
    if (desired & kGenericRead) granted |= KEY_READ;
    if (desired & kGenericWrite) granted |= KEY_WRITE;
    if (desired & kGenericExecute) granted |= KEY_EXECUTE;
    // No security descriptors are kept, so the most a caller may have is all.
    if (desired & (kGenericAll | kMaximumAllowed)) granted |= KEY_ALL_ACCESS;
    return granted;
}

KeyCall::KeyCall(HKEY key, REGSAM required, Transaction::Kind kind) {
    if (IsPredefinedKey(key)) {
        alias_ = key;
        access_ = KEY_ALL_ACCESS;
        databasePath_ = qv::machine::RegistryDatabasePath();
    } else {
        const auto object = qv::detail::LookupHandleAs<KeyObject>(reinterpret_cast<HANDLE>(key));
        if (!object) {
            status_ = ERROR_INVALID_HANDLE;
            return;
        }
        alias_ = object->alias;
        ids_ = object->ids;
        access_ = object->access;
        databasePath_ = object->databasePath;
        databaseInstance_ = object->databaseInstance;
    }
    // Every required bit must be present. Testing here refuses a call before it opens a connection
    // or waits for a lock.
    if ((access_ & required) != required) {
        status_ = ERROR_ACCESS_DENIED;
        return;
    }
    Database* db = Database::Acquire(databasePath_, &status_);
    if (!db) return;
    if (alias_) {
        // An alias names a hive rather than a row id, so it takes on whatever file is at the path
        // now.
        databaseInstance_ = db->instance();
    } else if (databaseInstance_ != db->instance()) {
        status_ = ERROR_KEY_DELETED;  // the file was made anew since the handle was opened
        return;
    }
    transaction_.emplace(*db, kind);
    if ((status_ = transaction_->status()) != ERROR_SUCCESS) return;
    store_.emplace(*db, kind);

    if (alias_) {
        status_ = ResolvePredefined(*store_, alias_, kind == Transaction::Kind::kWrite, &ids_);
        return;
    }
    KeyIds alive;
    // Checked inside the transaction, so the answer holds for the rest of the call. The surviving
    // ids keep their order, and the handle fails only when none is left.
    for (KeyId id : ids_) {
        bool exists = false;
        if ((status_ = store_->Exists(id, &exists)) != ERROR_SUCCESS) return;
        if (exists) alive.push_back(id);
    }
    ids_ = std::move(alive);
    if (ids_.empty()) status_ = ERROR_KEY_DELETED;
}

LONG KeyCall::Finish(LONG result) {
    if (!transaction_) return result;
    if (result != ERROR_SUCCESS) {
        transaction_.reset();  // rolls back
        return result;
    }
    const LONG committed = transaction_->Commit();
    // After a failed commit the transaction is still open, and this reset rolls it back.
    transaction_.reset();
    return committed;
}

HKEY KeyCall::NewHandle(const KeyIds& ids, bool sameKey, REGSAM access) const {
    const HKEY alias = sameKey ? alias_ : nullptr;
    // An alias handle stores no ids, because each call resolves them again.
    auto object = std::make_shared<KeyObject>(databasePath_, databaseInstance_, alias, alias ? KeyIds{} : ids,
                                              GrantedAccess(access));
    return reinterpret_cast<HKEY>(qv::detail::InsertHandle(std::move(object)));
}

}  // namespace qv::registry
