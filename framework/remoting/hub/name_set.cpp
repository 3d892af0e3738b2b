/*
 * Keeps a list of names behind one mutex, taken by each operation for its whole length, so callers
 * get copies and never a view into the array. Append allows duplicates, while AddUnique checks and
 * adds under the same lock.
 */
#include "remoting/hub/name_set.h"

#include "remoting/hub/object_list.h"
#include "win/casefold.h"

void CQVNameSet::Append(const std::u16string& name) {
    std::lock_guard guard(m_lock);
    m_names.push_back(name);
}

HRESULT CQVNameSet::AddUnique(const std::u16string& name) {
    std::lock_guard guard(m_lock);
    for (const auto& present : m_names)
        if (present == name) return QV_E_HUB_NAME_PRESENT;
    m_names.push_back(name);
    return S_OK;
}

HRESULT CQVNameSet::RemoveIfEqual(const std::u16string& name) {
    std::lock_guard guard(m_lock);
    bool removed = false;
    // Going from the back keeps the indexes still to be visited valid after an erase.
    for (std::size_t i = m_names.size(); i-- > 0;) {
        if (qv::EqualsNoCase(m_names[i], name)) {
            m_names.erase(m_names.begin() + static_cast<std::ptrdiff_t>(i));
            removed = true;
        }
    }
    return removed ? S_OK : QV_E_HUB_NOT_FOUND;
}

bool CQVNameSet::Contains(const std::u16string& name) {
    std::lock_guard guard(m_lock);
    for (const auto& present : m_names)
        if (present == name) return true;
    return false;
}

std::vector<std::u16string> CQVNameSet::CopyAll() {
    std::lock_guard guard(m_lock);
    return m_names;
}

std::vector<std::u16string> CQVNameSet::TakeAll() {
    std::lock_guard guard(m_lock);
    // Copied in reverse and cleared under one lock, so a name added meanwhile is either returned
    // or kept.
    std::vector<std::u16string> names(m_names.rbegin(), m_names.rend());
    m_names.clear();
    return names;
}
