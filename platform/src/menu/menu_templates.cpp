#include <map>
#include <mutex>

#include "menu_model.h"

namespace {

// Not among the shared error codes: only LoadMenuW reports it here.
constexpr DWORD kResourceNameNotFound = 1814;

struct TemplateStore {
    std::mutex lock;
    std::map<WORD, qv::menus::MenuTemplate> templates;
};

TemplateStore& TheTemplates() {
    static TemplateStore store;
    return store;
}

void Build(qv::menus::detail::MenuTable& table, HMENU menu, const qv::menus::MenuTemplate& entries) {
    // std::map keeps its elements in place, so `target` survives the
    // insertion of the submenus.
    auto* target = qv::menus::detail::FindMenuLocked(table, menu);
    for (const qv::menus::MenuTemplateItem& entry : entries) {
        qv::menus::detail::MenuItem item;
        item.state = entry.flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_DEFAULT);
        item.type = entry.flags & (MF_MENUBARBREAK | MF_MENUBREAK | MF_RIGHTJUSTIFY | MF_OWNERDRAW);
        item.id = entry.id;
        if (entry.flags & MF_SEPARATOR) {
            item.type |= MFT_SEPARATOR;
        } else {
            item.text = entry.text;
        }
        if (entry.flags & MF_POPUP) {
            item.subMenu = qv::menus::detail::NewMenuLocked(table);
            // The map may have moved nothing (std::map), but look the parent
            // up again after building the child to stay clear of that rule.
            Build(table, item.subMenu, entry.items);
        }
        target->items.push_back(std::move(item));
    }
}

}  // namespace

namespace qv::menus {

void RegisterMenuTemplate(WORD id, MenuTemplate menuTemplate) {
    auto& store = TheTemplates();
    std::lock_guard guard(store.lock);
    store.templates[id] = std::move(menuTemplate);
}

}  // namespace qv::menus

HMENU LoadMenuW(HINSTANCE /*instance*/, LPCWSTR name) {
    const auto value = reinterpret_cast<ULONG_PTR>(name);
    if (value > 0xFFFF) {
        // Menus are known by number only.
        SetLastError(kResourceNameNotFound);
        return nullptr;
    }
    qv::menus::MenuTemplate entries;
    {
        auto& store = TheTemplates();
        std::lock_guard guard(store.lock);
        auto it = store.templates.find(static_cast<WORD>(value));
        if (it == store.templates.end()) {
            SetLastError(kResourceNameNotFound);
            return nullptr;
        }
        entries = it->second;
    }
    auto& table = qv::menus::detail::TheMenuTable();
    std::lock_guard guard(table.lock);
    HMENU menu = qv::menus::detail::NewMenuLocked(table);
    Build(table, menu, entries);
    return menu;
}
