// Bench-only records shaped like the repository's DataValue and
// DataValuePackage, and one package of about 1,300 UTF-16 units.
#pragma once

#include <string>

#include "json/serializable.h"
#include "json/serializable_list.h"

namespace qvbench {

struct DataValue : CQVSerializable {
    static constexpr const char* kSerializableListName = "CQVSerializableList<class qvbench::DataValue>";

    INT updateType = 0;
    std::u16string userTag;
    std::u16string valueName;
    INT valueType = 0;
    CQVSerializableList<CStringW> values;
    LONGLONG versionToken = 0;

    HRESULT Serialize(CQVJSONParser& writer, LPCWSTR name) const override {
        HRESULT hr = name != nullptr ? writer.BeginNamedObject(name) : writer.BeginObject();
        if (SUCCEEDED(hr)) hr = writer.WriteNamedInt(u"updateType", updateType);
        if (SUCCEEDED(hr)) hr = writer.WriteNamedString(u"userTag", userTag);
        if (SUCCEEDED(hr)) hr = writer.WriteNamedString(u"valueName", valueName);
        if (SUCCEEDED(hr)) hr = writer.WriteNamedInt(u"valueType", valueType);
        if (SUCCEEDED(hr)) hr = values.Serialize(writer, u"values");
        if (SUCCEEDED(hr)) hr = writer.WriteNamedInt64(u"versionToken", versionToken);
        if (SUCCEEDED(hr)) hr = writer.EndObject();
        return hr;
    }

    HRESULT Unserialize(CQVJSONParser& reader, bool named) override {
        std::u16string key;
        HRESULT hr = named ? reader.ReadBeginNamedObject(key) : reader.ReadBeginObject();
        if (FAILED(hr)) return hr;
        if (hr != QV_S_JSON_NULL) {
            if (SUCCEEDED(hr)) hr = reader.ReadNamedInt(key, updateType);
            if (SUCCEEDED(hr)) hr = reader.ReadNamedString(key, userTag);
            if (SUCCEEDED(hr)) hr = reader.ReadNamedString(key, valueName);
            if (SUCCEEDED(hr)) hr = reader.ReadNamedInt(key, valueType);
            if (SUCCEEDED(hr)) hr = values.Unserialize(reader, true);
            if (SUCCEEDED(hr)) hr = reader.ReadNamedInt64(key, versionToken);
            if (FAILED(hr)) return hr;
        }
        return reader.ReadEndObject();
    }
};

struct DataValuePackage : CQVSerializable {
    CQVSerializableList<DataValue> dataValues;
    CQVSerializableList<CStringW> path;
    LONGLONG sequence = 0;

    HRESULT Serialize(CQVJSONParser& writer, LPCWSTR name) const override {
        HRESULT hr = name != nullptr ? writer.BeginNamedObject(name) : writer.BeginObject();
        if (SUCCEEDED(hr)) hr = dataValues.Serialize(writer, u"dataValues");
        if (SUCCEEDED(hr)) hr = path.Serialize(writer, u"path");
        if (SUCCEEDED(hr)) hr = writer.WriteNamedInt64(u"sequence", sequence);
        if (SUCCEEDED(hr)) hr = writer.EndObject();
        return hr;
    }

    HRESULT Unserialize(CQVJSONParser& reader, bool named) override {
        std::u16string key;
        HRESULT hr = named ? reader.ReadBeginNamedObject(key) : reader.ReadBeginObject();
        if (FAILED(hr)) return hr;
        if (hr != QV_S_JSON_NULL) {
            if (SUCCEEDED(hr)) hr = dataValues.Unserialize(reader, true);
            if (SUCCEEDED(hr)) hr = path.Unserialize(reader, true);
            if (SUCCEEDED(hr)) hr = reader.ReadNamedInt64(key, sequence);
            if (FAILED(hr)) return hr;
        }
        return reader.ReadEndObject();
    }
};

// A package of repository values as the tray receives them: a few branding and
// state values with short value lists, some non-ASCII text.
inline DataValuePackage MakePackage() {
    DataValuePackage package;
    package.path.AddTail(u"Framework");
    package.path.AddTail(u"Tray");
    package.path.AddTail(u"Branding");
    package.sequence = 1734012345678LL;
    const char16_t* const names[] = {u"ProductName", u"CompanyName", u"TrayTooltip", u"TrayVisible",
                                     u"ProtectionState", u"Caf\u00e9Menu"};
    INT type = 1;
    for (const char16_t* name : names) {
        DataValue value;
        value.updateType = type % 3;
        value.userTag = u"tray-user-tag-0001";
        value.valueName = name;
        value.valueType = type;
        value.values.AddTail(u"Quorvel Security \u00a9 Quorvel Ltd.");
        value.values.AddTail(u"true");
        value.values.AddTail(u"C:\\Program Files\\Quorvel\\QVTray.exe");
        value.versionToken = -1 - static_cast<LONGLONG>(type) * 1000000007LL;
        package.dataValues.AddTail(value);
        ++type;
    }
    return package;
}

}  // namespace qvbench
