// The built-in credential hash of the sign-in.
#include <string>

#include "core/login_object.h"
#include "crypto/sha256_text.h"
#include "win/wcstring.h"

namespace {

// False for a text with a unit that has no 8-bit form: hashing what is left
// would make every such password hash alike.
bool ToNarrow(const std::u16string& text, std::string& narrow) {
    narrow.assign(text.size() + 1, '\0');
    std::size_t converted = 0;
    if (wcstombs_s(&converted, narrow.data(), narrow.size(), text.c_str(), text.size()) != 0) return false;
    narrow = narrow.c_str();
    return true;
}

}  // namespace

CStringW CQVTrayLoginObject::Hash(const CStringW& first, const CStringW& second) {
    if (first.IsEmpty() || second.IsEmpty()) return CStringW();
    // The user name ends before its first space and compares without case.
    std::u16string name = first.Str();
    name = name.substr(0, name.find(u' '));
    for (char16_t& unit : name) {
        if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit - u'A' + u'a');
    }
    std::string narrowFirst, narrowSecond;
    if (!ToNarrow(name, narrowFirst) || !ToNarrow(second.Str(), narrowSecond)) return CStringW();
    return CStringW(qv::crypto::TwoPassSha256(narrowFirst, narrowSecond).c_str());
}
