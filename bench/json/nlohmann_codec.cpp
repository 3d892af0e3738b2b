/*
 * Converts a package to and from JSON text through an nlohmann tree held in UTF-8. Writing builds
 * the whole tree, dumps it and transcodes the result to UTF-16; reading transcodes first, parses,
 * then takes the fields out by name. The read helpers return false on a missing member or a wrong
 * type, and the first false ends the read, which may leave the package partly filled.
 */
#include "nlohmann_codec.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "win/utf.h"

namespace qvbench {

namespace {

using Json = nlohmann::ordered_json;  // keeps the members in written order

Json Strings(const CQVSerializableList<CStringW>& list) {
    Json array = Json::array();
    for (POSITION p = list.GetHeadPosition(); p != nullptr;) array.push_back(qv::ToUtf8(list.GetNext(p).AsView()));
    return array;
}

const Json* Member(const Json& object, const char* name) {
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

bool ReadText(const Json& object, const char* name, CStringW& text) {
    const Json* member = Member(object, name);
    if (member == nullptr || !member->is_string()) return false;
    text = CStringW(std::u16string_view(qv::ToUtf16(member->get_ref<const std::string&>())));
    return true;
}

// A number written as 1.0 is parsed as floating point and refused here; signed and unsigned
// integers both pass.
template <typename Int>
bool ReadInteger(const Json& object, const char* name, Int& value) {
    const Json* member = Member(object, name);
    if (member == nullptr || !member->is_number_integer()) return false;
    value = member->get<Int>();
    return true;
}

// The list is emptied only once the member is known to be an array, so a wrong type leaves the old
// contents in place.
bool ReadStrings(const Json& object, const char* name, CQVSerializableList<CStringW>& list) {
    const Json* member = Member(object, name);
    if (member == nullptr || !member->is_array()) return false;
    list.RemoveAll();
    for (const Json& element : *member) {
        if (!element.is_string()) return false;
        list.AddTail(CStringW(std::u16string_view(qv::ToUtf16(element.get_ref<const std::string&>()))));
    }
    return true;
}

}  // namespace

void WriteWithNlohmann(const DataValuePackage& package, std::u16string& text) {
    Json root;
    // ordered_json keeps its members in a vector, so adding another member to root may move this
    // array. The reference is therefore used up before path and sequence are added.
    Json& values = root["dataValues"] = Json::array();
    for (POSITION p = package.dataValues.GetHeadPosition(); p != nullptr;) {
        const DataValue& value = package.dataValues.GetNext(p);
        Json object;
        object["updateType"] = value.updateType;
        object["userTag"] = value.userTag;
        object["valueName"] = qv::ToUtf8(value.valueName.AsView());
        object["valueType"] = value.valueType;
        object["values"] = Strings(value.values);
        object["versionToken"] = value.versionToken;
        values.push_back(std::move(object));
    }
    root["path"] = Strings(package.path);
    root["sequence"] = package.sequence;
    // dump() without an indent writes no white space, which the comparison with the other codecs'
    // text needs.
    text = qv::ToUtf16(root.dump());
}

bool ReadWithNlohmann(const std::u16string& text, DataValuePackage& package) {
    // With exceptions turned off, malformed text gives a discarded value instead of a throw.
    const Json root = Json::parse(qv::ToUtf8(text), nullptr, false);
    if (root.is_discarded() || !root.is_object()) return false;
    const Json* values = Member(root, "dataValues");
    if (values == nullptr || !values->is_array()) return false;
    package.dataValues.RemoveAll();
    for (const Json& object : *values) {
        DataValue value;
        if (!object.is_object() || !ReadInteger(object, "updateType", value.updateType) ||
            !ReadInteger(object, "userTag", value.userTag) || !ReadText(object, "valueName", value.valueName) ||
            !ReadInteger(object, "valueType", value.valueType) || !ReadStrings(object, "values", value.values) ||
            !ReadInteger(object, "versionToken", value.versionToken))
            return false;
        package.dataValues.AddTail(std::move(value));
    }
    return ReadStrings(root, "path", package.path) && ReadInteger(root, "sequence", package.sequence);
}

}  // namespace qvbench
