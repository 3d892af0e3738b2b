/*
 * Builds the repository value for one tray menu item from JSON text. The fields go into a
 * QVMenuItem record whose serialized form becomes the value's single entry. `path` and `value` are
 * written after the record has been serialized, so a failure reported by HRESULT leaves both as
 * they were.
 */
#include "menu_items.h"

#include <nlohmann/json.hpp>

#include "win/utf.h"

namespace qv::consumer {
namespace {

constexpr INT kTrayContext = 2;

CStringW Text(const nlohmann::json& json, const char* key) {
    return CStringW(qv::ToUtf16(json.value(key, std::string())).c_str());
}

}  // namespace

HRESULT ReadMenuItem(const std::string& text, RepositoryPath& path, qvidl_framework::DataValue& value) {
    // With exceptions turned off, bad text gives a discarded value, which is_object() rejects
    // below. The later value() calls can still throw when a field has the wrong type.
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object() || !json.contains("name") || !json.at("name").is_string()) return E_INVALIDARG;
    qvidl_framework::QVMenuItem item;
    item.actionId = json.value("actionId", 0);
    item.caption = Text(json, "caption");
    item.context = json.value("context", kTrayContext);
    item.destinationId = Text(json, "destinationId");
    item.enabledDataSource = Text(json, "enabledDataSource");
    item.iconId = json.value("iconId", 0);
    item.itemType = json.value("itemType", 1);
    item.order = json.value("order", 0);
    item.staticDataSource = Text(json, "staticDataSource");
    item.userResponseCaptionId = json.value("userResponseCaptionId", 0);
    item.userResponseRequired = json.value("userResponseRequired", false);
    item.valueDataSource = Text(json, "valueDataSource");
    item.visibleDataSource = Text(json, "visibleDataSource");
    std::u16string record;
    const HRESULT hr = item.SerializeToString(record);
    if (FAILED(hr)) return hr;
    path = {u"menus"};
    value.valueName = Text(json, "name");
    // Drops earlier entries, so a reused `value` ends up with this record alone.
    value.values.RemoveAll();
    value.values.AddTail(CStringW(record.c_str()));
    value.valueType = 3;
    value.updateType = 0;
    value.versionToken = -1;
    return S_OK;
}

}  // namespace qv::consumer
