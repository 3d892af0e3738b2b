// The tray object's share of the service menu items: one CQVTrayMenuItem per
// "menus" value, made, registered with the hub and told to the main window.
#include "core/menu_item.h"
#include "core/tray_object.h"
#include "core/tray_session.h"
#include "logging/qv_log.h"
#include "remoting/hub/object_entry.h"
#include "remoting/objects/idl_object_wrapper.h"
#include "ui/main_dialog.h"
#include "ui/tray_messages.h"

namespace {

constexpr char kClass[] = "CQVTrayObject";
constexpr DWORD kCategory = QV_LOGCAT_TRAYA;
constexpr INT kContextTray = 2;
constexpr INT kUpdateAdded = 0;
constexpr INT kUpdateChanged = 1;
constexpr INT kUpdateRemoved = 2;
// The hub keeps names of at most this many units; a longer one would be cut
// and could then name another item.
constexpr std::size_t kLongestObjectName = kObjectEntryTextUnits - 1;

void PostToMainWindow(UINT message, CQVTrayMenuItem* item) {
    CQVTrayMainDialog* dialog = CQVTrayMainDialog::Instance();
    if (dialog == nullptr || !::IsWindow(dialog->m_hWnd)) return;
    ::PostMessageW(dialog->m_hWnd, message, 0, reinterpret_cast<LPARAM>(item));
}

}  // namespace

HRESULT CQVTrayObject::GetMenuItemsFromPackage(const qvidl_framework::DataValuePackage& package) {
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Received New Menu Item");
    for (POSITION at = package.dataValues.GetHeadPosition(); at != nullptr;) {
        const qvidl_framework::DataValue& value = package.dataValues.GetNext(at);
        // A value without text (as a removal may come) carries no record.
        qvidl_framework::QVMenuItem record;
        if (value.values.IsEmpty() || FAILED(record.UnserializeFromString(value.values.GetHead().Str()))) continue;
        QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Menu Item: %s", record.caption.GetString());
        const bool removal = value.updateType == kUpdateRemoved;
        const bool addition = value.updateType == kUpdateAdded || value.updateType == kUpdateChanged;
        if (record.context != kContextTray || (!removal && !addition)) continue;
        CStringW name;
        name.Format(u"TrayMenuItem_%s_%s", value.valueName.GetString(), qv::tray::SessionText().c_str());
        if (static_cast<std::size_t>(name.GetLength()) > kLongestObjectName) {
            QVLOG(QV_LOG_ERROR, kCategory, kClass, u"Menu item name too long for the hub, not added: %s",
                  name.GetString());
            continue;
        }

        if (removal) {
            QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Removing menu item: %s", name.GetString());
        } else {
            QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Adding MenuItem: %s", name.GetString());
        }

        std::lock_guard<std::mutex> lock(m_menuLock);
        const auto found = m_menuItems.find(name.Str());
        if (found == m_menuItems.end()) {
            if (addition) AddMenuItem(name, record);
            continue;
        }
        CQVTrayMenuItem* known = found->second;
        if (FAILED(known->TakeIfNewer(package.sequence, value))) {
            QVLOG(QV_LOG_ERROR, kCategory, kClass,
                  removal ? u"Ignoring request to Delete MenuItem '%s' because we have already received a newer update"
                          : u"Ignoring request to Update MenuItem '%s' because we have already received a newer update",
                  name.GetString());
            continue;
        }
        // A removal leaves the item registered and in the map; only the window forgets it.
        PostToMainWindow(removal ? QV_WM_REMOVEMENUITEM : QV_WM_UPDATEMENUITEMS, known);
    }
    return S_OK;
}

// The caller holds the menu lock. A failure leaves the name out of the map,
// so the next value of that name tries again.
HRESULT CQVTrayObject::AddMenuItem(const CStringW& name, const qvidl_framework::QVMenuItem& record) {
    CQVIDLObject<CQVTrayMenuItem>* item = nullptr;
    HRESULT hr = CQVIDLObject<CQVTrayMenuItem>::CreateInstance(&item);
    if (FAILED(hr)) {
        QVLOG(QV_LOG_ERROR, kCategory, kClass, u"Unable to create menu item %s: 0x%08X", name.GetString(), hr);
        return hr;
    }
    // The map's own reference; the hub takes another.
    item->GetUnknown()->AddRef();
    item->SetObjectName(name);
    item->SetOwner(this);
    item->SetFromMenuItem(record);
    hr = m_interop != nullptr ? m_interop->AddObject(item->GetUnknown(), name.GetString(), qv::tray::kLocalLocation)
                              : E_POINTER;
    if (FAILED(hr)) {
        QVLOG(QV_LOG_ERROR, kCategory, kClass, u"Unable to register menu item %s: 0x%08X", name.GetString(), hr);
        item->GetUnknown()->Release();
        return hr;
    }
    m_menuItems.emplace(name.Str(), item);
    return S_OK;
}
