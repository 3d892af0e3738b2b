// The main window's tray menu: the service's menu items kept in three
// ordered lists, laid out between the fixed commands each time the menu
// opens, and run when chosen or asked for by name.
#include <algorithm>
#include <atomic>
#include <memory>

#include "core/login_object.h"
#include "core/menu_item.h"
#include "logging/qv_log.h"
#include "ui/main_dialog.h"
#include "utilities/qv_product_resources.h"
#include "win/gdi.h"
#include "win/menu.h"

namespace {

constexpr char kClass[] = "CQVTrayMainDialog";
constexpr DWORD kCategory = QV_LOGCAT_TRAYA;
// Every item goes in below the first separator.
constexpr UINT kInsertPosition = 2;
constexpr WORD kOpenImageId = 1002;
// The indices of the captions kept with the tooltip.
enum CaptionIndex { kCaptionOpen, kCaptionAccount, kCaptionHelp, kCaptionSignIn, kCaptionSignedIn, kCaptionShutdown };

// Goes up by one for each item OnUpdateMenuItems accepts. Refused items and removals leave it
// alone, so it is not the number of items in the menu.
std::atomic<LONG> g_menuUpdates{0};

// The list an item of `type` belongs to; -1 for a type never shown.
int ListOfType(INT type) {
    // Types 3 and 4 share the top list and are ordered together. Type 0, which AddMenuItemsToMenu
    // would draw as a separator, gets -1 here, so OnUpdateMenuItems does not take it in.
    switch (type) {
    case 3:
    case 4:
        return CQVTrayMainDialog::kTopMenuList;
    case 1:
        return CQVTrayMainDialog::kMiddleMenuList;
    case 2:
        return CQVTrayMainDialog::kCheckMenuList;
    default:
        return -1;
    }
}

void SetItemText(HMENU menu, UINT id, const std::u16string& text) {
    if (text.empty()) return;  // the menu's own text stays
    // The structure wants a writable pointer, so the text is copied; the copy has to live until
    // the call below has returned.
    std::u16string copy = text;
    MENUITEMINFOW info;
    info.fMask = MIIM_STRING;
    info.dwTypeData = copy.data();
    info.cch = static_cast<UINT>(copy.size());
    ::SetMenuItemInfoW(menu, id, FALSE, &info);
}

// A reference held across a call that may run a nested loop, in which the
// item could leave its list.
struct ItemReference {
    explicit ItemReference(CQVTrayMenuItem* held) : item(held) { item->GetUnknown()->AddRef(); }
    ~ItemReference() { item->GetUnknown()->Release(); }
    // A copy would release the same reference twice, so copying is ruled out.
    ItemReference(const ItemReference&) = delete;
    ItemReference& operator=(const ItemReference&) = delete;
    CQVTrayMenuItem* item;
};

}  // namespace

LONG CQVTrayMainDialog::MenuUpdateCount() { return g_menuUpdates.load(); }

// Gives back the one reference each entry took in OnUpdateMenuItems. Clearing the lists afterwards
// keeps a second call from releasing the items again.
void CQVTrayMainDialog::ReleaseMenuItems() {
    for (MenuList& list : m_menuLists) {
        for (const MenuEntry& entry : list) {
            if (entry.item != nullptr) entry.item->GetUnknown()->Release();
        }
        list.clear();
    }
}

// A refused item keeps no reference here: the poster's stays with the tray object.
LRESULT CQVTrayMainDialog::OnUpdateMenuItems(UINT, WPARAM, LPARAM lParam, BOOL&) {
    auto* item = reinterpret_cast<CQVTrayMenuItem*>(lParam);
    if (item == nullptr) {
        QVLOG(QV_LOG_ERROR, kCategory, kClass, u"Failed to load menu items!");
        return 0;
    }
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Adding new menu item: caption %s, actionId %d",
          item->Caption().GetString(), item->ActionId());
    const int which = ListOfType(item->ItemType());
    if (which < 0) return 0;
    MenuList& list = m_menuLists[which];
    // The name identifies an item within its list. A second item of the same name is refused and
    // does not replace the first, so a changed item has to be removed before it is added again.
    const bool known = std::any_of(list.begin(), list.end(), [&](const MenuEntry& entry) {
        return entry.item != nullptr && entry.item->Name() == item->Name();
    });
    if (known) return 0;
    // Finds the first entry with a higher order, so items of equal order stay in the order they
    // came. With 10, 20, 20 in the list, a new 15 goes after the 10 and a new 20 goes to the end.
    const auto place = std::find_if(list.begin(), list.end(), [&](const MenuEntry& entry) {
        return entry.item != nullptr && entry.item->Order() > item->Order();
    });
    item->GetUnknown()->AddRef();
    // Command id 0 means that the item has no place in a menu yet; AddMenuItemsToMenu gives it
    // one.
    list.insert(place, MenuEntry{item, 0});
    ++g_menuUpdates;
    return 0;
}

LRESULT CQVTrayMainDialog::OnRemoveMenuItem(UINT, WPARAM, LPARAM lParam, BOOL&) {
    auto* item = reinterpret_cast<CQVTrayMenuItem*>(lParam);
    if (item == nullptr) {
        QVLOG(QV_LOG_ERROR, kCategory, kClass, u"Removing Menu Item failed, invalid item.");
        return E_FAIL;
    }
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Removing menu item: caption %s, actionId %d", item->Caption().GetString(),
          item->ActionId());
    const int which = ListOfType(item->ItemType());
    if (which < 0) return 0;
    MenuList& list = m_menuLists[which];
    // The match is by name, so the entry found may hold a different object from the one passed in.
    // The passed item's type selects the list, and it must be the type the item was added with.
    const auto found = std::find_if(list.begin(), list.end(), [&](const MenuEntry& entry) {
        return entry.item != nullptr && entry.item->Name() == item->Name();
    });
    if (found == list.end()) return 0;
    // Erasing makes the iterator invalid, so the pointer is saved first. It is the list's own
    // object that is released, and only once the list no longer holds it.
    CQVTrayMenuItem* held = found->item;
    list.erase(found);
    held->GetUnknown()->Release();
    return 0;
}

// --- Layout ----------------------------------------------------------------------------------------

void CQVTrayMainDialog::PrepareMenu(HMENU menu) {
    CQVTrayLoginObject* login = CQVTrayLoginObject::Instance();
    const bool signedIn = login != nullptr && login->IsSignedOn();
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Preparing menu: Logged in ? %d", signedIn ? 1 : 0);
    ::EnableMenuItem(menu, kLaunchMyAccount, MF_BYCOMMAND | (signedIn ? MF_ENABLED : MF_GRAYED));
    if (!m_betaEnabled.load()) ::DeleteMenu(menu, kBetaFeedback, MF_BYCOMMAND);
    SetMenuCaptions(menu);
    m_measuredItems = 0;
    m_menuRect = RECT{};

    // The blocks go in from the bottom up, because each insertion at the fixed position pushes the
    // earlier ones down. Each block's ids start after those of the block before: with two check
    // items and three middle ones, the checks get base + 1 and base + 2, the middle ones base + 3
    // to base + 5, and the top list starts at base + 6. The ids must not overlap, since
    // OnCustomMenuCommand searches all the lists for one.
    const UINT base = kFirstCustomCommand;
    const int checks = AddMenuItemsToMenu(m_menuLists[kCheckMenuList], menu, false, base);
    const int middle = AddMenuItemsToMenu(m_menuLists[kMiddleMenuList], menu, checks > 0, base + checks);
    // The top block is parted from whichever block lies below it.
    AddMenuItemsToMenu(m_menuLists[kTopMenuList], menu, middle + checks > 0, base + checks + middle);

    // Comes last so that it overrides the enabling of the account command above. The custom items
    // need no mention, as AddMenuItemsToMenu applies the same flag to them.
    if (!m_installSucceeded.load()) {
        for (UINT id : {kOpenUserInterface, kBetaFeedback, kLaunchMyAccount, kSignIn}) {
            ::EnableMenuItem(menu, id, MF_BYCOMMAND | MF_GRAYED);
        }
    }
}

void CQVTrayMainDialog::SetMenuCaptions(HMENU menu) {
    const CQVProductResources resources(0);
    const HMODULE module = resources.GetModule();
    // The captions are loaded once and kept. Until that succeeds each opening tries again, and the
    // menu shows the text it came with.
    if (!m_menuStringsLoaded && module != nullptr) LoadMenuStrings(module);
    if (!m_menuStringsLoaded) return;
    if (module != nullptr) {
        // Deleted with the other item images when the menu closes.
        const HBITMAP unchecked = ::LoadBitmapW(module, MAKEINTRESOURCEW(kOpenImageId));
        const HBITMAP checked = ::LoadBitmapW(module, MAKEINTRESOURCEW(kOpenImageId));
        ::SetMenuItemBitmaps(menu, kOpenUserInterface, MF_BYCOMMAND, unchecked, checked);
    }
    SetItemText(menu, kOpenUserInterface, m_menuCaptions[kCaptionOpen]);
    SetItemText(menu, kLaunchMyAccount, m_menuCaptions[kCaptionAccount]);
    SetItemText(menu, kHelp, m_menuCaptions[kCaptionHelp]);
    if (CQVTrayLoginObject* login = CQVTrayLoginObject::Instance()) {
        SetItemText(menu, kSignIn, m_menuCaptions[login->IsSignedOn() ? kCaptionSignedIn : kCaptionSignIn]);
        SetItemText(menu, kShutdown, m_menuCaptions[kCaptionShutdown]);
    }
}

int CQVTrayMainDialog::AddMenuItemsToMenu(MenuList& list, HMENU menu, bool leadingSeparator, UINT baseId) {
    const CQVProductResources resources(0);
    int added = 0;
    // Walks the list backwards because each item is inserted at the same position and pushes the
    // others down. For A, B, C it inserts C, then B, then A, and the menu reads A, B, C. The ids
    // follow the insertion, so C gets baseId + 1 and A gets baseId + 3.
    for (auto entry = list.rbegin(); entry != list.rend(); ++entry) {
        CQVTrayMenuItem* item = entry->item;
        if (item == nullptr) continue;
        // An item that is now hidden must lose the id of the last opening, which may by now belong
        // to another item.
        entry->commandId = 0;
        if (!item->IsVisible()) continue;
        // Inserted just before the first visible item, so the rest of the block piles up above it
        // and the line ends up below the block. A block with nothing visible adds no line.
        if (added == 0 && leadingSeparator) ::InsertMenuW(menu, kInsertPosition, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
        // Raised before the id is worked out, so ids start at baseId + 1. The caller uses the
        // returned count to place the next block's ids.
        ++added;
        const UINT id = baseId + static_cast<UINT>(added);
        entry->commandId = id;
        UINT flags = MF_STRING;
        switch (item->ItemType()) {
        case 1:
        case 3:
        case 4:
            break;
        case 2:
            flags |= item->IsChecked() ? MF_CHECKED : MF_UNCHECKED;
            break;
        case 0:
            flags = MF_SEPARATOR;
            break;
        default:
            continue;
        }
        QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Adding menu item: %s with ID: %d", item->Caption().GetString(), id);
        ::InsertMenuW(menu, kInsertPosition, MF_BYPOSITION | flags, id, item->Caption().GetString());
        const bool enabled = item->IsEnabled() && m_installSucceeded.load();
        ::EnableMenuItem(menu, id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
        const HMODULE module = resources.GetModule();
        // The item just inserted is the one at kInsertPosition, so it can be addressed by
        // position. Check items get no image, because it would take the place of their check mark.
        if (item->IconId() >= 1 && item->ItemType() != 2 && module != nullptr) {
            const LPCWSTR name = MAKEINTRESOURCEW(static_cast<WORD>(item->IconId()));
            ::SetMenuItemBitmaps(menu, kInsertPosition, MF_BYPOSITION, ::LoadBitmapW(module, name),
                                 ::LoadBitmapW(module, name));
        }
    }
    return added;
}

// --- Running items ------------------------------------------------------------------------------

LRESULT CQVTrayMainDialog::OnCustomMenuCommand(WORD, WORD id, HWND, BOOL&) {
    // Ids are unique across the three lists, so the search stops at the first match. E_FAIL means
    // that no entry holds the id.
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Handling Custom Menu Command: %d", id);
    for (MenuList& list : m_menuLists) {
        if (PerformMenuAction(list, id, nullptr)) return 0;
    }
    QVLOG(QV_LOG_ERROR, kCategory, kClass, u"Unable to find action for %d", id);
    return E_FAIL;
}

// The name is freed whether or not an item of that name runs.
LRESULT CQVTrayMainDialog::OnRunMenuItem(UINT, WPARAM, LPARAM lParam, BOOL&) {
    const std::unique_ptr<CStringW> name(reinterpret_cast<CStringW*>(lParam));
    if (name == nullptr) return 0;
    // Id 0 switches off the match by id. The result is ignored and the search goes on through all
    // the lists, so items of the same name in different lists each run.
    for (MenuList& list : m_menuLists) PerformMenuAction(list, 0, name->GetString());
    return 0;
}

// Searches by command id or by name. A match by id ends the search with true; a match by name runs
// the item, goes on and still leads to false. By name the action runs at once, without a look at
// UserResponseRequired.
bool CQVTrayMainDialog::PerformMenuAction(MenuList& list, UINT commandId, LPCWSTR name) {
    for (const MenuEntry& entry : list) {
        CQVTrayMenuItem* item = entry.item;
        if (item == nullptr) continue;
        // Entries outside the menu hold id 0, so a zero must not count as a match.
        if (commandId != 0 && commandId == entry.commandId) {
            // The box or the test action may run a nested loop in which the
            // item leaves its list; the search ends here either way.
            const ItemReference hold(item);
            // An item bound for the tray itself runs here through RunTestAction. The others
            // perform their action, or first bring up a message box if they need the user's
            // answer.
            if (item->DestinationId() != kTrayActionHandler) {
                QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Found menu item handler: %s, %d",
                      item->Caption().GetString(), item->ActionId());
                if (item->UserResponseRequired()) {
                    ShowMessageBox(item->Name().GetString(), static_cast<UINT>(item->UserResponseCaptionId()));
                } else {
                    item->PerformAction();
                }
            } else {
                RunTestAction(item->ActionId(), item->Caption().GetString());
            }
            return true;
        }
        // Sending the request runs no loop, so the list stays as it is.
        if (name != nullptr && item->Name() == name) {
            QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Found menu item handler: %s, %d. menu %s",
                  item->Caption().GetString(), item->ActionId(), name);
            item->PerformAction();
        }
    }
    return false;
}
