// A small record of the shape the generated records have: a string, an
// integer and a string list, written as named members through the request layer.
#pragma once

#include <string>

#include "json/serializable_list.h"
#include "remoting/request/json_request.h"

namespace qv::test {

class SampleRecord : public CQVSerializable {
public:
    HRESULT Serialize(CQVJSONParser& writer, LPCWSTR name) const override {
        HRESULT hr = name ? writer.BeginNamedObject(qv::WideView(name)) : writer.BeginObject();
        if (SUCCEEDED(hr)) hr = addJsonParameter(&writer, this->name, u"name");
        if (SUCCEEDED(hr)) hr = addJsonParameter(&writer, &count, u"count");
        if (SUCCEEDED(hr)) hr = addJsonParameter(&writer, items, u"items");
        if (SUCCEEDED(hr)) hr = writer.EndObject();
        return hr;
    }

    HRESULT Unserialize(CQVJSONParser& reader, bool named) override {
        std::u16string key;
        HRESULT hr = named ? reader.ReadBeginNamedObject(key) : reader.ReadBeginObject();
        if (hr == QV_S_JSON_NULL) return reader.ReadEndObject();
        if (SUCCEEDED(hr)) hr = retrieveJsonParameter(&reader, &name, 1);
        if (SUCCEEDED(hr)) hr = retrieveJsonParameter(&reader, &count, 1);
        if (SUCCEEDED(hr)) hr = retrieveJsonParameter(&reader, items, 1);
        if (SUCCEEDED(hr)) hr = reader.ReadEndObject();
        return hr;
    }

    CStringW name;
    INT count = 0;
    CQVSerializableList<CStringW> items;
};

// A record that refuses to be written and writes nothing.
class RefusingRecord : public CQVSerializable {
public:
    HRESULT Serialize(CQVJSONParser&, LPCWSTR) const override { return E_UNEXPECTED; }
    HRESULT Unserialize(CQVJSONParser&, bool) override { return E_UNEXPECTED; }
};

}  // namespace qv::test
