/*
 * Checks the BSTR, SAFEARRAY and VARIANT functions on lengths, bounds, locking, ownership and
 * refused input. Values that a test makes are freed through the matching call: SysFreeString for
 * text, SafeArrayDestroy for an array, VariantClear for whatever a VARIANT holds. Array data is
 * reached through an access and unaccess pair or, in the VARIANT test, straight through pvData.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "win/oleauto.h"

namespace {

TEST(Bstr, KeepsLengthInBytesAndTerminates) {
    BSTR text = SysAllocString(u"abc");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringLen(text), 3u);
    // Three UTF-16 units of two bytes give 6; the terminator is in neither length.
    EXPECT_EQ(SysStringByteLen(text), 6u);
    EXPECT_EQ(text[3], u'\0');
    SysFreeString(text);
}

TEST(Bstr, LengthFormsKeepEmbeddedZerosAndOddBytes) {
    // The explicit length carries the text past its embedded zero, where a search for a terminator
    // would stop at 1.
    BSTR withZero = SysAllocStringLen(u"a\0b", 3);
    EXPECT_EQ(SysStringLen(withZero), 3u);
    EXPECT_EQ(withZero[2], u'b');
    BSTR zeroed = SysAllocStringLen(nullptr, 4);
    EXPECT_EQ(SysStringLen(zeroed), 4u);
    EXPECT_EQ(zeroed[0], u'\0');
    // Three bytes hold one whole two-byte character, so the character length rounds 3 / 2 down to
    // 1.
    BSTR odd = SysAllocStringByteLen("xyz", 3);
    EXPECT_EQ(SysStringByteLen(odd), 3u);
    EXPECT_EQ(SysStringLen(odd), 1u);
    SysFreeString(withZero);
    SysFreeString(zeroed);
    SysFreeString(odd);
}

TEST(Bstr, NullIsAnEmptyText) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(SafeArray, ByteVectorHasItsBoundsAndData) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 5);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(SafeArrayGetDim(array), 1u);
    EXPECT_EQ(SafeArrayGetElemsize(array), 1u);
    LONG lower = -1, upper = -1;
    EXPECT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
    EXPECT_EQ(lower, 0);
    // The upper bound is the lower bound plus the count minus one: 0 + 5 - 1.
    EXPECT_EQ(upper, 4);
    // Dimensions count from 1, so 2 is past the end here.
    EXPECT_EQ(SafeArrayGetLBound(array, 2, &lower), DISP_E_BADINDEX);
    VARTYPE type = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(array, &type), S_OK);
    EXPECT_EQ(type, VT_UI1);

    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);
    std::memcpy(data, "hello", 5);
    // The access above holds a lock, so destroying is refused and the array stays usable; one
    // unaccess releases it, and a second finds no lock to release.
    EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
    EXPECT_EQ(SafeArrayUnaccessData(array), E_UNEXPECTED);

    LONG index = 1;
    BYTE element = 0;
    EXPECT_EQ(SafeArrayGetElement(array, &index, &element), S_OK);
    EXPECT_EQ(element, 'e');
    index = 5;
    EXPECT_EQ(SafeArrayGetElement(array, &index, &element), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(SafeArray, EmptyVectorStillHandsOutData) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 0);
    ASSERT_NE(array, nullptr);
    LONG upper = 0;
    EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
    // 0 + 0 - 1: an empty vector has its upper bound below its lower one.
    EXPECT_EQ(upper, -1);
    void* data = nullptr;
    EXPECT_EQ(SafeArrayAccessData(array, &data), S_OK);
    EXPECT_NE(data, nullptr);
    SafeArrayUnaccessData(array);
    SafeArrayDestroy(array);
}

TEST(SafeArray, TypesTheLayerDoesNotKeepAreRefused) {
    const VARTYPE refused[] = {VT_BSTR, VT_VARIANT, VT_UNKNOWN, VT_DISPATCH, VT_EMPTY};
    for (VARTYPE type : refused) {
        SCOPED_TRACE(type);
        EXPECT_EQ(SafeArrayCreateVector(type, 0, 1), nullptr);
    }
}

TEST(SafeArray, TwoDimensionsKeepBoundsFirstToLast) {
    // Each bound is count first, then lower bound: {2, 1} spans 1 to 2 and {3, 10} spans 10 to 12.
    SAFEARRAYBOUND bounds[2] = {{2, 1}, {3, 10}};
    SAFEARRAY* array = SafeArrayCreate(VT_I4, 2, bounds);
    ASSERT_NE(array, nullptr);
    LONG lower = 0, upper = 0;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 2, &upper);
    EXPECT_EQ(lower, 1);
    EXPECT_EQ(upper, 12);
    SAFEARRAY* copy = nullptr;
    EXPECT_EQ(SafeArrayCopy(array, &copy), S_OK);
    SafeArrayGetUBound(copy, 2, &upper);
    EXPECT_EQ(upper, 12);
    SafeArrayDestroy(copy);
    SafeArrayDestroy(array);
}

TEST(Variant, CopyIsDeepAndClearFreesIt) {
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_ARRAY | VT_UI1;
    source.parray = SafeArrayCreateVector(VT_UI1, 0, 3);
    static_cast<BYTE*>(source.parray->pvData)[2] = 7;

    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
    EXPECT_EQ(copy.vt, VT_ARRAY | VT_UI1);
    // Separate arrays let each VARIANT be cleared without freeing the other's data.
    EXPECT_NE(copy.parray, source.parray);
    EXPECT_EQ(static_cast<BYTE*>(copy.parray->pvData)[2], 7);
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(copy.vt, VT_EMPTY);

    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"value");
    ASSERT_EQ(VariantCopy(&source, &text), S_OK);  // clears the array first
    EXPECT_EQ(source.vt, VT_BSTR);
    EXPECT_NE(source.bstrVal, text.bstrVal);
    EXPECT_EQ(std::u16string(source.bstrVal), u"value");
    VariantClear(&source);
    VariantClear(&text);
}

TEST(Variant, UnknownTypeIsRefusedAndKept) {
    VARIANT odd;
    VariantInit(&odd);
    odd.vt = 0x0FFE;
    EXPECT_EQ(VariantClear(&odd), DISP_E_BADVARTYPE);
    // The type stays as it was, so a failed clear cannot be mistaken for an emptied value.
    EXPECT_EQ(odd.vt, 0x0FFE);
}

}  // namespace
