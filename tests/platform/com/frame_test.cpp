/*
 * Builds transport frames with FrameBuilder and checks them byte by byte or by reading them back
 * through FrameParser. A finished frame is a four-byte length, lowest byte first, then a kind byte
 * and the fields; the parser here is handed the values alone. The tests also hold both sides to
 * their limits: a refused value adds nothing to the frame, a failed read yields an empty VARIANT,
 * and a reused builder must give the same bytes as a new one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "transport/frame.h"

namespace {

using qv::transport::FrameBuilder;
using qv::transport::FrameKind;
using qv::transport::FrameParser;

// Drops the four length bytes and copies the rest, so the kind stays at index 0 and a parser of
// values starts one byte further on.
std::vector<BYTE> Body(FrameBuilder& builder) {
    const std::vector<BYTE>& all = builder.Finish();
    return std::vector<BYTE>(all.begin() + 4, all.end());
}

TEST(Frame, LengthCountsKindAndFields) {
    FrameBuilder builder(FrameKind::Reply);
    builder.PutDword(0x01020304);
    const std::vector<BYTE>& all = builder.Finish();
    // Four length bytes, one kind byte and a four-byte field make 9; the length leaves itself out
    // and says 5.
    ASSERT_EQ(all.size(), 9u);
    EXPECT_EQ(all[0], 5);  // kind + one dword
    EXPECT_EQ(all[4], static_cast<BYTE>(FrameKind::Reply));
    EXPECT_EQ(all[5], 0x04);
}

TEST(Frame, ByteArrayRoundTripKeepsBounds) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_ARRAY | VT_UI1;
    // A lower bound other than 0 shows whether the bounds travel too, not just the count and data.
    value.parray = SafeArrayCreateVector(VT_UI1, 3, 4);
    std::memcpy(value.parray->pvData, "abcd", 4);
    FrameBuilder builder(FrameKind::Event);
    ASSERT_EQ(builder.PutVariant(value), S_OK);
    std::vector<BYTE> body = Body(builder);
    FrameParser parser(body.data() + 1, body.size() - 1);
    VARIANT back;
    ASSERT_TRUE(parser.GetVariant(back));
    EXPECT_TRUE(parser.AtEnd());
    EXPECT_EQ(back.vt, VT_ARRAY | VT_UI1);
    EXPECT_EQ(back.parray->rgsabound[0].lLbound, 3);
    EXPECT_EQ(back.parray->rgsabound[0].cElements, 4u);
    EXPECT_EQ(std::memcmp(back.parray->pvData, "abcd", 4), 0);
    VariantClear(&back);
    VariantClear(&value);
}

// Each input but the empty one opens with a four-byte type; an array then gives its lower bound
// and count. The long array claims 0x7FFFFFFF elements but brings two bytes.
TEST(Frame, MalformedValuesAreRefusedWithoutLeavingAnything) {
    const struct {
        const char* why;
        std::vector<BYTE> bytes;
    } cases[] = {
        {"no type", {}},
        {"type out of range", {0x00, 0x00, 0x01, 0x00}},
        {"unknown scalar type", {0x0E, 0x00, 0x00, 0x00}},
        {"short scalar", {0x03, 0x00, 0x00, 0x00, 0x01, 0x02}},
        {"text longer than the frame", {0x08, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x41, 0x00}},
        {"array longer than the frame", {0x11, 0x20, 0x00, 0x00, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2}},
        {"array of texts", {0x08, 0x20, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"array by reference", {0x11, 0x60, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        FrameParser parser(c.bytes.data(), c.bytes.size());
        // Left uninitialised, so the VT_EMPTY checked below has to come from GetVariant itself,
        // even when it fails.
        VARIANT value;
        EXPECT_FALSE(parser.GetVariant(value));
        EXPECT_EQ(value.vt, VT_EMPTY);
    }
}

TEST(Frame, ValuesThatCannotCrossAreNotWritten) {
    const VARTYPE refused[] = {VT_UNKNOWN, VT_DISPATCH, VT_VARIANT, VT_BYREF | VT_I4};
    for (VARTYPE type : refused) {
        SCOPED_TRACE(type);
        VARIANT value;
        VariantInit(&value);
        value.vt = type;
        FrameBuilder builder(FrameKind::Call);
        EXPECT_EQ(builder.PutVariant(value), DISP_E_BADVARTYPE);
        EXPECT_EQ(builder.Finish().size(), 5u);
    }
}

TEST(Frame, AValueLargerThanAFrameCarriesIsRefusedBeforeSending) {
    for (const auto& [elements, expected] : {std::pair<ULONG, HRESULT>{qv::transport::kLargestValue, S_OK},
                                             std::pair<ULONG, HRESULT>{qv::transport::kLargestValue + 1, E_OUTOFMEMORY}}) {
        SCOPED_TRACE(elements);
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_ARRAY | VT_UI1;
        value.parray = SafeArrayCreateVector(VT_UI1, 0, elements);
        FrameBuilder builder(FrameKind::Call);
        EXPECT_EQ(builder.PutVariant(value), expected);
        const std::size_t length = builder.Finish().size() - 4;
        EXPECT_LE(length, qv::transport::kLargestFrame);
        // An accepted array takes 1 kind byte, 12 bytes for type, lower bound and count, then its
        // elements; a refused one leaves the kind alone.
        EXPECT_EQ(length, expected == S_OK ? 1u + 12u + elements : 1u);
        VariantClear(&value);
    }
}

TEST(Frame, AReusedBuilderMakesEachFrameAsAFreshOneWould) {
    VARIANT big;
    VariantInit(&big);
    big.vt = VT_ARRAY | VT_UI1;
    big.parray = SafeArrayCreateVector(VT_UI1, 0, qv::transport::kLargestValue);
    FrameBuilder reused(FrameKind::Event);
    ASSERT_EQ(reused.PutVariant(big), S_OK);
    reused.Finish();
    // The limit counts from the frame begun, not from what the buffer held.
    reused.Reset(FrameKind::Event);
    EXPECT_EQ(reused.PutVariant(big), S_OK);
    VariantClear(&big);
    // Once sent, a large frame's room is let go, not kept while the owner idles.
    reused.Finish();
    reused.DropLargeRoom();
    EXPECT_LE(reused.Room(), qv::transport::kFrameReadStep);

    reused.Reset(FrameKind::Reply);
    reused.PutDword(7);
    reused.PutByte(1);
    FrameBuilder fresh(FrameKind::Reply);
    fresh.PutDword(7);
    fresh.PutByte(1);
    // Compares whole frames, so a stale length or bytes left from the large one would show.
    EXPECT_EQ(reused.Finish(), fresh.Finish());
}

}  // namespace
