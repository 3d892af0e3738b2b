/*
 * Writes a package as a stream of UTF-16 JSON events and reads it back from a parsed document.
 * Writing needs no tree: the keys go out in a fixed order straight into the buffer. Reading
 * depends on that order, since members are taken by position and their names are not compared, so
 * a change of order on one side needs the same change on the other.
 */
#include "rapidjson_codec.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <utility>

namespace qvbench {

namespace {

using Utf16 = rapidjson::UTF16<char16_t>;
using Buffer = rapidjson::GenericStringBuffer<Utf16>;
using Writer = rapidjson::Writer<Buffer, Utf16, Utf16>;
using Document = rapidjson::GenericDocument<Utf16>;
using Value = rapidjson::GenericValue<Utf16>;

void WriteText(Writer& writer, const std::u16string& text) {
    // The length is passed in, so the text is not scanned for a terminator and an embedded null is
    // written as an escape.
    writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

void WriteStrings(Writer& writer, const CQVSerializableList<CStringW>& list) {
    writer.StartArray();
    for (POSITION p = list.GetHeadPosition(); p != nullptr;) WriteText(writer, list.GetNext(p).Str());
    writer.EndArray();
}

// The view points into the parsed document and is valid only while that document lives.
std::u16string_view Text(const Value& value) {
    return std::u16string_view(value.GetString(), value.GetStringLength());
}

bool ReadStrings(const Value& value, CQVSerializableList<CStringW>& list) {
    if (!value.IsArray()) return false;
    list.RemoveAll();
    for (auto it = value.Begin(); it != value.End(); ++it) {
        if (!it->IsString()) return false;
        list.AddTail(CStringW(Text(*it)));
    }
    return true;
}

// Members are taken in the order in which they were written.
bool ReadDataValue(const Value& object, DataValue& value) {
    // The count is checked first, because the five ++m steps below rely on there being six
    // members.
    if (!object.IsObject() || object.MemberCount() != 6) return false;
    auto m = object.MemberBegin();
    if (!m->value.IsInt()) return false;
    value.updateType = m->value.GetInt();
    // ++m moves the iterator before the test, and the line after it reads the same member.
    if (!(++m)->value.IsInt()) return false;
    value.userTag = m->value.GetInt();
    if (!(++m)->value.IsString()) return false;
    value.valueName = CStringW(Text(m->value));
    if (!(++m)->value.IsInt()) return false;
    value.valueType = m->value.GetInt();
    if (!ReadStrings((++m)->value, value.values)) return false;
    if (!(++m)->value.IsInt()) return false;
    value.versionToken = m->value.GetInt();
    return true;
}

}  // namespace

void WriteWithRapidJson(const DataValuePackage& package, std::u16string& text) {
    Buffer buffer;
    Writer writer(buffer);
    writer.StartObject();
    writer.Key(u"dataValues");
    writer.StartArray();
    for (POSITION p = package.dataValues.GetHeadPosition(); p != nullptr;) {
        const DataValue& value = package.dataValues.GetNext(p);
        writer.StartObject();
        writer.Key(u"updateType");
        writer.Int(value.updateType);
        writer.Key(u"userTag");
        writer.Int(value.userTag);
        writer.Key(u"valueName");
        WriteText(writer, value.valueName.Str());
        writer.Key(u"valueType");
        writer.Int(value.valueType);
        writer.Key(u"values");
        WriteStrings(writer, value.values);
        writer.Key(u"versionToken");
        writer.Int(value.versionToken);
        writer.EndObject();
    }
    writer.EndArray();
    writer.Key(u"path");
    WriteStrings(writer, package.path);
    writer.Key(u"sequence");
    writer.Int64(package.sequence);
    writer.EndObject();
    // For 1200 units GetSize gives 2400, and dividing by 2 gives the length that assign expects.
    text.assign(buffer.GetString(), buffer.GetSize() / sizeof(char16_t));  // the size is in bytes
}

bool ReadWithRapidJson(const std::u16string& text, DataValuePackage& package) {
    Document document;
    document.Parse(text.c_str());
    // Three members make both ++m steps below valid. Extra text after the root object counts as a
    // parse error.
    if (document.HasParseError() || !document.IsObject() || document.MemberCount() != 3) return false;
    auto m = document.MemberBegin();
    if (!m->value.IsArray()) return false;
    package.dataValues.RemoveAll();
    for (auto it = m->value.Begin(); it != m->value.End(); ++it) {
        DataValue value;
        if (!ReadDataValue(*it, value)) return false;
        package.dataValues.AddTail(std::move(value));
    }
    if (!ReadStrings((++m)->value, package.path)) return false;
    // The sequence needs 64 bits: a value such as 1734012345678 is an integer that IsInt would
    // refuse.
    if (!(++m)->value.IsInt64()) return false;
    package.sequence = m->value.GetInt64();
    return true;
}

}  // namespace qvbench
