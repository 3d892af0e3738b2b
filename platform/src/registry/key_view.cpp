/*
 * Maps handles' key lists onto stored keys and merges what those keys hold. ResolvePredefined
 * supplies the starting ids, OpenPath and CreatePath go down from ids by name, and FindValue,
 * MergedSubKeys and MergedValues read across the ids found. Position in a list is priority
 * throughout, so reordering ids changes which key wins. Everything runs on the caller's KeyStore
 * and its transaction; a store error is returned at once, while a missing key or value is
 * ERROR_SUCCESS with 0 or an empty list.
 */
#include "key_view.h"

#include <algorithm>
#include <set>

#include "win/machine.h"
#include "win/registry.h"
#include "win/utf.h"

namespace qv::registry {
namespace {

const std::u16string& UserHiveName() {
    static const std::u16string name = ToUtf16(qv::machine::CurrentUserName());
    return name;
}

// The key at `names` below `base`, made when `create`; 0 when missing.
LONG Walk(KeyStore& store, KeyId base, const KeyNames& names, bool create, KeyId* key) {
    // With no names the loop is skipped and the result is `base` itself, without a check that it
    // is stored.
    KeyId current = base;
    for (std::u16string_view name : names) {
        KeyId child = 0;
        if (LONG rc = store.FindChild(current, name, &child); rc != ERROR_SUCCESS) return rc;
        // Once one level is missing, the levels below it are too, so each is added in turn: for
        // a\b\c with only a stored, b goes below a and then c below b.
        if (child == 0 && create) {
            if (LONG rc = store.AddChild(current, name, &child); rc != ERROR_SUCCESS) return rc;
        }
        if (child == 0) {
            *key = 0;
            return ERROR_SUCCESS;
        }
        current = child;
    }
    *key = current;
    return ERROR_SUCCESS;
}

LONG UserHive(KeyStore& store, bool create, KeyId* key) {
    // KeyNames holds views, so the name must outlive the walk; the static string does.
    return Walk(store, kUsersHive, {UserHiveName()}, create, key);
}

}  // namespace

bool IsPredefinedKey(HKEY key) {
    return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE ||
           key == HKEY_USERS;
}

LONG ResolvePredefined(KeyStore& store, HKEY key, bool create, KeyIds* ids) {
    ids->clear();
    if (key == HKEY_LOCAL_MACHINE) {
        ids->push_back(kMachineHive);
        return ERROR_SUCCESS;
    }
    if (key == HKEY_USERS) {
        ids->push_back(kUsersHive);
        return ERROR_SUCCESS;
    }
    KeyId user = 0;
    // Only HKEY_CURRENT_USER may make the user's hive. A creating call on HKEY_CLASSES_ROOT leaves
    // a missing hive missing and goes on with the machine's classes.
    if (LONG rc = UserHive(store, create && key == HKEY_CURRENT_USER, &user); rc != ERROR_SUCCESS) return rc;
    if (key == HKEY_CURRENT_USER) {
        if (user) ids->push_back(user);
        return ERROR_SUCCESS;
    }
    if (key != HKEY_CLASSES_ROOT) return ERROR_INVALID_HANDLE;
    KeyId userClasses = 0;
    if (user) {
        if (LONG rc = Walk(store, user, {u"Software", u"Classes"}, false, &userClasses); rc != ERROR_SUCCESS)
            return rc;
    }
    KeyId machineClasses = 0;
    if (LONG rc = Walk(store, kMachineHive, {u"SOFTWARE", u"Classes"}, create, &machineClasses);
        rc != ERROR_SUCCESS)
        return rc;
    if (userClasses) ids->push_back(userClasses);
    if (machineClasses) ids->push_back(machineClasses);
    return ERROR_SUCCESS;
}

// The result can be shorter than `from`: when only the second key has the path, its id becomes the
// front one, which later calls treat as first in priority.
LONG OpenPath(KeyStore& store, const KeyIds& from, const KeyNames& names, KeyIds* found) {
    found->clear();
    for (KeyId base : from) {
        KeyId key = 0;
        if (LONG rc = Walk(store, base, names, false, &key); rc != ERROR_SUCCESS) return rc;
        if (key) found->push_back(key);
    }
    return ERROR_SUCCESS;
}

LONG CreatePath(KeyStore& store, KeyId base, const KeyNames& names, KeyId* key) {
    return Walk(store, base, names, true, key);
}

LONG FindValue(KeyStore& store, const KeyIds& ids, std::u16string_view name, ValueData* value, KeyId* holder) {
    *holder = 0;
    for (KeyId key : ids) {
        bool found = false;
        if (LONG rc = store.ReadValue(key, name, value, &found); rc != ERROR_SUCCESS) return rc;
        if (found) {
            *holder = key;
            return ERROR_SUCCESS;
        }
    }
    return ERROR_SUCCESS;
}

LONG MergedSubKeys(KeyStore& store, const KeyIds& ids, std::vector<SubKeyEntry>* out) {
    out->clear();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        std::vector<SubKeyEntry> entries;
        if (LONG rc = store.SubKeys(ids[i], &entries); rc != ERROR_SUCCESS) return rc;
        if (i == 0) {
            *out = std::move(entries);
            continue;
        }
        // Both lists are in folded order: merge, the earlier key's entry winning.
        std::vector<SubKeyEntry> merged;
        merged.reserve(out->size() + entries.size());
        auto a = out->begin();
        auto b = entries.begin();
        while (a != out->end() || b != entries.end()) {
            // Folded names compare bytewise, as SQLite orders them. With {a, c} and {a, b}, the
            // equal a is skipped in the later list, then b and c follow.
            if (b == entries.end() || (a != out->end() && a->folded <= b->folded)) {
                if (b != entries.end() && a->folded == b->folded) ++b;
                merged.push_back(std::move(*a++));
            } else {
                merged.push_back(std::move(*b++));
            }
        }
        *out = std::move(merged);
    }
    return ERROR_SUCCESS;
}

LONG MergedValues(KeyStore& store, const KeyIds& ids, std::vector<ValueEntry>* out) {
    out->clear();
    std::set<std::string> seen;
    for (KeyId key : ids) {
        std::vector<ValueEntry> entries;
        if (LONG rc = store.Values(key, &entries); rc != ERROR_SUCCESS) return rc;
        for (auto& entry : entries) {
            // One key cannot hold a name twice, so the set is needed only for several keys. The
            // folded name is copied into it before the entry is moved out.
            if (ids.size() > 1 && !seen.insert(entry.folded).second) continue;
            out->push_back(std::move(entry));
        }
    }
    return ERROR_SUCCESS;
}

}  // namespace qv::registry
