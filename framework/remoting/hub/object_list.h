// A lock and a hash map from object name (exact) to entry. Iteration, and so
// every life-cycle pass, visits the 257 bins upwards and each bin from front
// to back; a new name goes to the front of its bin (h = 33h + c over the
// name's units), a name already present keeps its place and takes the new entry.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "remoting/hub/object_entry.h"
#include "win/types.h"

// The hub's "not found" inside its lists and sets.
inline constexpr HRESULT QV_E_HUB_NOT_FOUND = static_cast<HRESULT>(0x80040208);

class CQVObjectList {
public:
    static constexpr std::size_t kBins = 257;

    static DWORD Hash(LPCWSTR name);

    HRESULT Initialize();
    // Adds under the entry's name; returns the entry it displaced, if any.
    std::optional<QVObjectEntry> Add(const QVObjectEntry& entry);
    HRESULT Find(LPCWSTR name, QVObjectEntry* entry);
    // Find, with a reference on the entry's object taken under the lock, so
    // that an object displaced or released meanwhile lives until the caller
    // releases it.
    HRESULT FindHeld(LPCWSTR name, QVObjectEntry* entry);
    std::size_t Count();
    std::vector<QVObjectEntry> Snapshot();
    // Empties the list; `taken` (if given) counts every entry taken.
    std::vector<QVObjectEntry> TakeAll(std::atomic<LONG>* taken = nullptr);
    // Moves out every entry the predicate holds for; QV_E_HUB_NOT_FOUND when none.
    HRESULT TakeIf(const std::function<bool(const QVObjectEntry&)>& predicate, std::vector<QVObjectEntry>* taken);

private:
    HRESULT FindEntry(LPCWSTR name, QVObjectEntry* entry, bool hold);

    std::mutex m_lock;
    std::array<std::vector<QVObjectEntry>, kBins> m_bins;
};
