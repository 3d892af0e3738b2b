// Small records shaped like the generated ones, for the JSON tests and the
// fuzz targets: members written with the named writers in declaration order
// and read back in the same order, the keys read being ignored.
#pragma once

#include <string>

#include "json/serializable.h"
#include "json/serializable_list.h"

namespace qvtest {

// A string, an integer and a list of strings.
struct SampleRecord : CQVSerializable {
    static constexpr const char* kSerializableListName = "CQVSerializableList<class qvtest::SampleRecord>";

    std::u16string name;
    INT count = 0;
    CQVSerializableList<CStringW> items;

    HRESULT Serialize(CQVJSONParser& writer, LPCWSTR key) const override {
        HRESULT hr = key != nullptr ? writer.BeginNamedObject(key) : writer.BeginObject();
        if (SUCCEEDED(hr)) hr = writer.WriteNamedString(u"name", name);
        if (SUCCEEDED(hr)) hr = writer.WriteNamedInt(u"count", count);
        if (SUCCEEDED(hr)) hr = items.Serialize(writer, u"items");
        if (SUCCEEDED(hr)) hr = writer.EndObject();
        return hr;
    }

    HRESULT Unserialize(CQVJSONParser& reader, bool named) override {
        std::u16string key;
        HRESULT hr = named ? reader.ReadBeginNamedObject(key) : reader.ReadBeginObject();
        if (FAILED(hr)) return hr;
        if (hr != QV_S_JSON_NULL) {
            if (SUCCEEDED(hr)) hr = reader.ReadNamedString(key, name);
            if (SUCCEEDED(hr)) hr = reader.ReadNamedInt(key, count);
            if (SUCCEEDED(hr)) hr = items.Unserialize(reader, true);
            if (FAILED(hr)) return hr;
        }
        return reader.ReadEndObject();
    }
};

// Every kind of member: string, 32- and 64-bit integers, boolean, a nested
// record and a list of strings.
struct SampleItem : CQVSerializable {
    static constexpr const char* kSerializableListName = "CQVSerializableList<class qvtest::SampleItem>";

    std::u16string text;
    INT number = 0;
    LONGLONG stamp = 0;
    bool bFlag = false;
    SampleRecord inner;
    CQVSerializableList<CStringW> tags;

    HRESULT Serialize(CQVJSONParser& writer, LPCWSTR key) const override {
        HRESULT hr = key != nullptr ? writer.BeginNamedObject(key) : writer.BeginObject();
        if (SUCCEEDED(hr)) hr = writer.WriteNamedString(u"text", text);
        if (SUCCEEDED(hr)) hr = writer.WriteNamedInt(u"number", number);
        if (SUCCEEDED(hr)) hr = writer.WriteNamedInt64(u"stamp", stamp);
        if (SUCCEEDED(hr)) hr = writer.WriteNamedBool(u"bFlag", bFlag);
        if (SUCCEEDED(hr)) hr = inner.Serialize(writer, u"inner");
        if (SUCCEEDED(hr)) hr = tags.Serialize(writer, u"tags");
        if (SUCCEEDED(hr)) hr = writer.EndObject();
        return hr;
    }

    HRESULT Unserialize(CQVJSONParser& reader, bool named) override {
        std::u16string key;
        HRESULT hr = named ? reader.ReadBeginNamedObject(key) : reader.ReadBeginObject();
        if (FAILED(hr)) return hr;
        if (hr != QV_S_JSON_NULL) {
            if (SUCCEEDED(hr)) hr = reader.ReadNamedString(key, text);
            if (SUCCEEDED(hr)) hr = reader.ReadNamedInt(key, number);
            if (SUCCEEDED(hr)) hr = reader.ReadNamedInt64(key, stamp);
            if (SUCCEEDED(hr)) hr = reader.ReadNamedBool(key, bFlag);
            if (SUCCEEDED(hr)) hr = inner.Unserialize(reader, true);
            if (SUCCEEDED(hr)) hr = tags.Unserialize(reader, true);
            if (FAILED(hr)) return hr;
        }
        return reader.ReadEndObject();
    }
};

}  // namespace qvtest
