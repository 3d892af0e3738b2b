// Shared pieces of the menu tests: service menu-item records and values,
// items attached to a capturing hub stand-in, and a stand-in that registers
// and starts what the tray object adds to it, as the hub would.
#pragma once

#include <string>
#include <vector>

#include "capturing_interop.h"
#include "core/menu_item.h"
#include "remoting/objects/idl_object_wrapper.h"
#include "ui/tray_messages.h"
#include "win/message.h"
#include "win/utf.h"

namespace menutest {

struct ItemFields {
    std::u16string caption = u"Scan now";
    INT itemType = 1;
    INT order = 0;
    INT actionId = 7;
    std::u16string destination = u"Scanner";
    std::u16string enabledSource;
    std::u16string visibleSource;
    std::u16string valueSource;
    std::u16string staticSource;
    INT iconId = 0;
    bool userResponseRequired = false;
    INT context = 2;
};

inline qvidl_framework::QVMenuItem Record(const ItemFields& fields) {
    qvidl_framework::QVMenuItem record;
    record.caption = fields.caption.c_str();
    record.itemType = fields.itemType;
    record.order = fields.order;
    record.actionId = fields.actionId;
    record.destinationId = fields.destination.c_str();
    record.enabledDataSource = fields.enabledSource.c_str();
    record.visibleDataSource = fields.visibleSource.c_str();
    record.valueDataSource = fields.valueSource.c_str();
    record.staticDataSource = fields.staticSource.c_str();
    record.iconId = fields.iconId;
    record.userResponseRequired = fields.userResponseRequired;
    record.context = fields.context;
    return record;
}

// A "menus" value named `name` holding the record's text (or no text at all).
inline qvidl_framework::DataValue MenuValue(const std::u16string& name, const ItemFields* fields, INT updateType) {
    qvidl_framework::DataValue value;
    value.valueName = name.c_str();
    value.updateType = updateType;
    if (fields != nullptr) {
        std::u16string text;
        Record(*fields).SerializeToString(text);
        value.values.AddTail(CStringW(text.c_str()));
    }
    return value;
}

// The item with its life-cycle steps reachable and its main window chosen by the test.
class ExposedItemBase : public CQVTrayMenuItem {
public:
    HRESULT RunStart() { return OnStart(); }
    HRESULT RunStop() { return OnStop(); }
    HWND window = nullptr;

protected:
    HWND MainWindow() override { return window; }
};
using ExposedItem = CQVIDLObject<ExposedItemBase>;

inline ItemFields Fields(const char16_t* caption, INT type, INT order) {
    ItemFields fields;
    fields.caption = caption;
    fields.itemType = type;
    fields.order = order;
    return fields;
}

// An item registered as `name` with `hub`, its fields set from `fields`,
// telling `window` of itself; the caller holds the one reference.
inline ExposedItem* MakeItem(IQVInterop* hub, HWND window, const std::u16string& name, const ItemFields& fields) {
    ExposedItem* item = nullptr;
    if (FAILED(ExposedItem::CreateInstance(&item))) return nullptr;
    item->GetUnknown()->AddRef();
    item->window = window;
    item->Attach(hub, u"local", name.c_str());
    item->SetObjectName(name.c_str());
    item->SetFromMenuItem(Record(fields));
    return item;
}

// The references an object holds now.
inline ULONG References(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

// "method object parameters" of each request captured.
inline std::vector<std::string> Requests(qv::test::CapturingInterop& hub) {
    std::vector<std::string> lines;
    for (const auto& sent : hub.Sends()) lines.push_back(sent.method + " " + sent.object + " " + sent.parameters);
    return lines;
}

// Registers what is added as the hub does (one reference, attached under its
// name) and starts it at once; stops and releases everything at the end.
class RegisteringHub : public qv::test::CapturingInterop {
public:
    ~RegisteringHub() { StopAll(); }

    HRESULT AddObject(IUnknown* object, LPCWSTR name, LPCWSTR category) override {
        if (refuse) return E_FAIL;
        object->AddRef();
        IQVIDLObject* hosted = nullptr;
        if (SUCCEEDED(object->QueryInterface(IID_IQVIDLObject, reinterpret_cast<void**>(&hosted)))) {
            hosted->Attach(static_cast<IQVInterop*>(this), category, name);
            hosted->Start();
            hosted->Release();
        }
        names.push_back(qv::ToUtf8(name));
        objects.push_back(object);
        return S_OK;
    }

    void StopAll() {
        for (IUnknown* object : objects) {
            IQVIDLObject* hosted = nullptr;
            if (SUCCEEDED(object->QueryInterface(IID_IQVIDLObject, reinterpret_cast<void**>(&hosted)))) {
                hosted->Stop();
                hosted->Release();
            }
            object->Release();
        }
        objects.clear();
    }

    bool refuse = false;
    std::vector<std::string> names;
    std::vector<IUnknown*> objects;
};

}  // namespace menutest
