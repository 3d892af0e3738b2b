// CQVSerializable: the base of every record exchanged with the local service.
//
// A record writes itself as one JSON object (`Serialize`) and reads its
// members back in the order in which it wrote them (`Unserialize`):
//   Serialize:   BeginObject, or BeginNamedObject(name) when a name is given;
//                the members in declaration order with the named writers;
//                EndObject.
//   Unserialize: ReadBeginObject, or ReadBeginNamedObject when `named`;
//                QV_S_JSON_NULL means the object is `null`: no member is read
//                and the members keep their values; otherwise the members in
//                the same order with the named readers; ReadEndObject, whose
//                status is the result.
//
// Records are plain values, copied freely. The reference count serves callers
// that hand a record between threads by pointer: a heap record deletes itself
// when `Release` takes the count to 0. A copy, or an assignment, never carries
// the count over: it belongs to the object, not to its value.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "json_parser.h"
#include "win/types.h"

class CQVSerializable {
public:
    CQVSerializable() = default;
    CQVSerializable(const CQVSerializable&) noexcept {}
    CQVSerializable& operator=(const CQVSerializable&) noexcept { return *this; }
    virtual ~CQVSerializable();

    // Writes the record; `name` null writes an unnamed value.
    virtual HRESULT Serialize(CQVJSONParser& writer, LPCWSTR name) const = 0;
    // Reads the record back; `named` reads a key:value member.
    virtual HRESULT Unserialize(CQVJSONParser& reader, bool named) = 0;

    // Thread-safe. Give the new count.
    ULONG AddRef();
    ULONG Release();

    // Writes the record, unnamed, into a fresh parser; on success `text` is
    // the parser's text. Gives the status of Serialize.
    HRESULT SerializeToString(std::u16string& text) const;
    // Reads the record, unnamed, from `text` (null reads from an empty text).
    HRESULT UnserializeFromString(LPCWSTR text);
    HRESULT UnserializeFromString(std::u16string_view text);

private:
    std::atomic<ULONG> refCount_{0};
};
