/*
 * Stores entries in hash bins behind one mutex, with the name as the key. Entries are copied in
 * and out, and the object pointer is copied without a reference except through FindHeld, so
 * whoever takes an entry out also takes over its reference.
 */
#include "remoting/hub/object_list.h"

#include <atomic>
#include <cstring>

namespace {

// Compares all 50 units and does not stop at the terminator. Names must therefore be zero-filled
// to the end, as in a fresh QVObjectEntry; leftovers of a longer name would prevent a match.
bool SameName(const QVObjectEntry& entry, LPCWSTR name) {
    return std::char_traits<char16_t>::compare(entry.name, name, kObjectEntryTextUnits) == 0;
}

}  // namespace

// Overflow simply wraps. For "ab" the hash is 97 * 33 + 98 = 3299, which Add puts in bin 3299 %
// 257 = 215.
DWORD CQVObjectList::Hash(LPCWSTR name) {
    DWORD hash = 0;
    for (; name != nullptr && *name != u'\0'; ++name) hash = hash * 33 + static_cast<DWORD>(*name);
    return hash;
}

HRESULT CQVObjectList::Initialize() {
    std::lock_guard guard(m_lock);
    for (auto& bin : m_bins) bin.clear();
    return S_OK;
}

std::optional<QVObjectEntry> CQVObjectList::Add(const QVObjectEntry& entry) {
    std::lock_guard guard(m_lock);
    auto& bin = m_bins[Hash(entry.name) % kBins];
    for (auto& present : bin) {
        if (SameName(present, entry.name)) {
            const QVObjectEntry displaced = present;
            present = entry;
            return displaced;
        }
    }
    bin.insert(bin.begin(), entry);
    return std::nullopt;
}

HRESULT CQVObjectList::Find(LPCWSTR name, QVObjectEntry* entry) { return FindEntry(name, entry, false); }

HRESULT CQVObjectList::FindHeld(LPCWSTR name, QVObjectEntry* entry) { return FindEntry(name, entry, true); }

HRESULT CQVObjectList::FindEntry(LPCWSTR name, QVObjectEntry* entry, bool hold) {
    QVObjectEntry key;
    // The key is cut like a stored name before hashing, so an overlong name finds its cut entry.
    CopyEntryText(key.name, name);
    std::lock_guard guard(m_lock);
    for (const auto& present : m_bins[Hash(key.name) % kBins]) {
        if (SameName(present, key.name)) {
            if (entry != nullptr) {
                *entry = present;
                if (hold && entry->object != nullptr) entry->object->AddRef();
            }
            return S_OK;
        }
    }
    return QV_E_HUB_NOT_FOUND;
}

std::size_t CQVObjectList::Count() {
    std::lock_guard guard(m_lock);
    std::size_t count = 0;
    for (const auto& bin : m_bins) count += bin.size();
    return count;
}

std::vector<QVObjectEntry> CQVObjectList::Snapshot() {
    std::lock_guard guard(m_lock);
    std::vector<QVObjectEntry> entries;
    for (const auto& bin : m_bins) entries.insert(entries.end(), bin.begin(), bin.end());
    return entries;
}

std::vector<QVObjectEntry> CQVObjectList::TakeAll(std::atomic<LONG>* taken) {
    std::lock_guard guard(m_lock);
    std::vector<QVObjectEntry> entries;
    for (auto& bin : m_bins) {
        for (const auto& entry : bin) {
            entries.push_back(entry);
            // Counted while the list is still locked, so other threads cannot find an entry
            // missing from the list before it is counted.
            if (taken != nullptr) ++*taken;
        }
        bin.clear();
    }
    return entries;
}

// The predicate runs under the list's lock, which is not recursive, so it must not call back into
// the same list.
HRESULT CQVObjectList::TakeIf(const std::function<bool(const QVObjectEntry&)>& predicate,
                              std::vector<QVObjectEntry>* taken) {
    std::lock_guard guard(m_lock);
    bool moved = false;
    for (auto& bin : m_bins) {
        for (auto it = bin.begin(); it != bin.end();) {
            if (predicate(*it)) {
                if (taken != nullptr) taken->push_back(*it);
                it = bin.erase(it);
                moved = true;
            } else {
                ++it;
            }
        }
    }
    return moved ? S_OK : QV_E_HUB_NOT_FOUND;
}
