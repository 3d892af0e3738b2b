/*
 * Checks that a default-constructed identity gets its own braced GUID as name, with an empty
 * location and a null interop pointer.
 */
#include "remoting/objects/idl_object_properties.h"

#include <gtest/gtest.h>

#include "win/utf.h"

namespace {

bool IsBracedGuid(const CStringW& text) {
    if (text.GetLength() != 38 || text[0] != u'{' || text[37] != u'}') return false;
    for (int i = 1; i < 37; ++i) {
        const char16_t c = text[i];
        // In the 8-4-4-4-12 layout, the opening brace shifts the dashes to 9, 14, 19 and 24;
        // lowercase hex digits fail.
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? c != u'-' : !((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))) return false;
    }
    return true;
}

TEST(IdlObjectProperties, FreshIdentityIsANewGuidWithoutLocationOrInterop) {
    CQVIDLObjectProperties first;
    CQVIDLObjectProperties second;
    EXPECT_TRUE(IsBracedGuid(first.m_objectName)) << qv::ToUtf8(first.m_objectName.Str());
    EXPECT_TRUE(IsBracedGuid(second.m_objectName));
    EXPECT_NE(first.m_objectName, second.m_objectName);
    EXPECT_EQ(u"", first.m_location);
    EXPECT_EQ(nullptr, first.m_interop);
}

}  // namespace
