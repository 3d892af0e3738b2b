// How a generated record writes and reads its fields. The generated code only
// lists the fields in order; the steps live here, once.
//
// Writing: open the object (named when a name is given), write each field as a
// member under its key until one fails, close the object. The first failure is
// the result, else the closing status.
// Reading is positional: the n-th member fills the n-th field, its key is read
// and not compared. A `null` object reads no field and leaves the record as it
// was. Reading stops at the first failure; the end of the object is read only
// when nothing failed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "json/json_parser.h"
#include "json/serializable.h"
#include "win/cstring.h"
#include "win/qv_status.h"
#include "win/types.h"
#include "win/utf.h"

namespace qv::contracts {

// One field as written: its key, a literal, and its value.
template <typename Value>
struct KeyedField {
    std::u16string_view key;  // ends in a null unit
    const Value& value;
};

// The key's length is known here, so writing it never measures it.
template <typename Value, std::size_t Size>
KeyedField<Value> Keyed(const char16_t (&key)[Size], const Value& value) {
    return {std::u16string_view(key, Size - 1), value};
}

inline HRESULT WriteField(CQVJSONParser& writer, const KeyedField<CStringW>& field) {
    return writer.WriteNamedString(field.key, field.value.AsView());
}
inline HRESULT WriteField(CQVJSONParser& writer, const KeyedField<INT>& field) {
    return writer.WriteNamedInt(field.key, field.value);
}
inline HRESULT WriteField(CQVJSONParser& writer, const KeyedField<LONGLONG>& field) {
    return writer.WriteNamedInt64(field.key, field.value);
}
inline HRESULT WriteField(CQVJSONParser& writer, const KeyedField<bool>& field) {
    return writer.WriteNamedBool(field.key, field.value);
}
// A nested record or a list writes itself under the key.
template <typename Value>
HRESULT WriteField(CQVJSONParser& writer, const KeyedField<Value>& field) {
    const CQVSerializable& record = field.value;
    return record.Serialize(writer, field.key.data());
}

inline HRESULT ReadField(CQVJSONParser& reader, CStringW& value) {
    std::u16string_view text;
    const HRESULT hr = reader.ReadNamedString(text);
    if (SUCCEEDED(hr)) value = CStringW(text);
    return hr;
}
inline HRESULT ReadField(CQVJSONParser& reader, INT& value) {
    return reader.ReadNamedInt(value);
}
inline HRESULT ReadField(CQVJSONParser& reader, LONGLONG& value) {
    return reader.ReadNamedInt64(value);
}
inline HRESULT ReadField(CQVJSONParser& reader, bool& value) {
    return reader.ReadNamedBool(value);
}
inline HRESULT ReadField(CQVJSONParser& reader, CQVSerializable& value) {
    return value.Unserialize(reader, true);
}

template <typename... Values>
HRESULT WriteRecord(CQVJSONParser& writer, LPCWSTR name, const KeyedField<Values>&... fields) {
    HRESULT hr = name != nullptr ? writer.BeginNamedObject(qv::WideView(name)) : writer.BeginObject();
    // Nothing was opened: closing now would close the enclosing object.
    if (FAILED(hr)) return hr;
    // The fold stops at the first failing field.
    (void)((SUCCEEDED(hr = WriteField(writer, fields))) && ...);
    const HRESULT closed = writer.EndObject();
    return FAILED(hr) ? hr : closed;
}

template <typename... Values>
HRESULT ReadRecord(CQVJSONParser& reader, bool named, Values&... fields) {
    HRESULT hr = named ? reader.ReadBeginNamedObject() : reader.ReadBeginObject();
    if (FAILED(hr)) return hr;
    if (hr != QV_S_JSON_NULL) {
        (void)((SUCCEEDED(hr = ReadField(reader, fields))) && ...);
        if (FAILED(hr)) return hr;
    }
    return reader.ReadEndObject();
}

}  // namespace qv::contracts
