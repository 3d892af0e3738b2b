// A lock and an array of names. Adding a unique name compares with case;
// removing compares without case, as the hub's callers expect of both.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "win/types.h"

// A name already present in the set.
inline constexpr HRESULT QV_E_HUB_NAME_PRESENT = static_cast<HRESULT>(0x87FFE112);

class CQVNameSet {
public:
    void Append(const std::u16string& name);
    // QV_E_HUB_NAME_PRESENT (nothing added) when an equal name is present.
    HRESULT AddUnique(const std::u16string& name);
    // Removes every copy, case ignored; QV_E_HUB_NOT_FOUND when none was there.
    HRESULT RemoveIfEqual(const std::u16string& name);
    bool Contains(const std::u16string& name);
    std::vector<std::u16string> CopyAll();
    // Empties the set; the names come back newest first.
    std::vector<std::u16string> TakeAll();

private:
    std::mutex m_lock;
    std::vector<std::u16string> m_names;
};
