// The message image is the wire: every expected byte below is written by hand
// from the layout (offsets and values as literals), not computed by the code.
#include "remoting/message/interop_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Pins the binary layout of an interop message and the rules for creating, copying, wrapping and
// counting references to it. Most tests create a message, change it through setters, then compare
// its whole image with a hand-built one, so a stray write anywhere shows up. The image is a
// 1344-byte header, the payload and a three-byte trailer, which makes its size the payload size
// plus 1347. Messages are reference counted, so the smart pointer used here gives up its reference
// through Release instead of deleting the object.
struct ReleaseMessage {
    void operator()(IQVInteropMessage* message) const { message->Release(); }
};
using MessagePtr = std::unique_ptr<CQVInteropMessage, ReleaseMessage>;

// The length comes from the message's own size field, so this suits only messages whose buffer is
// really that long. A damaged size larger than the buffer would make it read past the end.
std::vector<BYTE> ImageOf(CQVInteropMessage* message) {
    const BYTE* image = message->GetInternalMessage();
    return std::vector<BYTE>(image, image + message->GetSize());
}

// A fresh image of a message whose payload is the four bytes 'P' 'Q' 'R' 'S':
// size 1351 = 0x547 at 0, tag 16 at 1312, payload at 1344, three zero bytes.
std::vector<BYTE> FreshImageWithPqrs() {
    // 1344 bytes of header, 4 of payload and 3 of trailer. Everything not set below must be zero,
    // including unused string space.
    std::vector<BYTE> image(1351, 0);
    // The size is stored low byte first, so 0x547 becomes 0x47, 0x05 and two zero bytes.
    image[0] = 0x47;
    image[1] = 0x05;
    image[1312] = 0x10;
    image[1344] = 'P';
    image[1345] = 'Q';
    image[1346] = 'R';
    image[1347] = 'S';
    return image;
}

// The size of 4 leaves out the literal's own terminating zero, so the payload is exactly four
// bytes.
MessagePtr MessageWithPqrs() { return MessagePtr(CQVInteropMessage::Create(4, "PQRS")); }

std::u16string Repeat(char16_t unit, std::size_t count) { return std::u16string(count, unit); }

TEST(InteropMessage, CreatedImageHasSizeTagPayloadAndZeroTrailer) {
    MessagePtr message = MessageWithPqrs();
    ASSERT_TRUE(message);
    EXPECT_EQ(1351u, message->GetSize());
    EXPECT_EQ(4u, message->GetPayloadSize());
    // The payload pointer points into the image itself, not to a separate buffer.
    EXPECT_EQ(message->GetInternalMessage() + 1344, message->GetPayload());
    EXPECT_EQ(FreshImageWithPqrs(), ImageOf(message.get()));
}

// All sixteen bytes differ, so a swapped or shifted byte is visible. The first three members are
// stored low byte first (01020304 becomes 04 03 02 01), while the last eight bytes keep their
// order.
const GUID kGuid = {0x01020304, 0x0506, 0x0708, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}};

// Every setter, with the bytes it writes at its offset.
const struct SetterCase {
    const char* setter;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    HRESULT (*apply)(IQVInteropMessage*);
    std::size_t offset;
    // Holds only the bytes that differ from a fresh image. The terminator and the rest of a string
    // field are already zero there.
    std::vector<BYTE> bytes;
} kSetterCases[] = {
    {"SetContract", [](IQVInteropMessage* m) { return m->SetContract(u"ab"); }, 12, {'a', 0, 'b', 0}},
    {"SetConduit", [](IQVInteropMessage* m) { return m->SetConduit(u"Server"); }, 212,
     {'S', 0, 'e', 0, 'r', 0, 'v', 0, 'e', 0, 'r', 0}},
    {"SetObject", [](IQVInteropMessage* m) { return m->SetObject(u"Obj"); }, 412, {'O', 0, 'b', 0, 'j', 0}},
    {"SetFunctionName", [](IQVInteropMessage* m) { return m->SetFunctionName(u"Fn"); }, 512, {'F', 0, 'n', 0}},
    {"SetAuxString1", [](IQVInteropMessage* m) { return m->SetAuxString1(u"x"); }, 612, {'x', 0}},
    {"SetAuxString2", [](IQVInteropMessage* m) { return m->SetAuxString2(u"y"); }, 712, {'y', 0}},
    {"SetOriginConduit", [](IQVInteropMessage* m) { return m->SetOriginConduit(u"local"); }, 812,
     {'l', 0, 'o', 0, 'c', 0, 'a', 0, 'l', 0}},
    {"SetOriginContract", [](IQVInteropMessage* m) { return m->SetOriginContract(u"c"); }, 1012, {'c', 0}},
    {"SetOriginObject", [](IQVInteropMessage* m) { return m->SetOriginObject(u"o"); }, 1212, {'o', 0}},
    // A unit above 0xFF goes out low byte first.
    {"SetObject (non-Latin)", [](IQVInteropMessage* m) { return m->SetObject(u"\u20AC"); }, 412, {0xAC, 0x20}},
    {"SetNumber1", [](IQVInteropMessage* m) { return m->SetNumber1(0x11223344); }, 1316, {0x44, 0x33, 0x22, 0x11}},
    {"SetNumber2", [](IQVInteropMessage* m) { return m->SetNumber2(0xA1B2C3D4); }, 1320, {0xD4, 0xC3, 0xB2, 0xA1}},
    {"SetFlag1", [](IQVInteropMessage* m) { return m->SetFlag1(1); }, 4, {0x01, 0x00, 0x00, 0x00}},
    {"SetFlag2", [](IQVInteropMessage* m) { return m->SetFlag2(1); }, 8, {0x01, 0x00, 0x00, 0x00}},
    // The byte is widened as it is, not folded to 0 or 1.
    {"SetFlag1 (0xFF)", [](IQVInteropMessage* m) { return m->SetFlag1(0xFF); }, 4, {0xFF, 0x00, 0x00, 0x00}},
    {"SetGuid", [](IQVInteropMessage* m) { return m->SetGuid(kGuid); }, 1328,
     {0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 0x08, 0x07, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}},
};

// Each case starts from a new message, so one setter's bytes cannot hide a mistake in another. The
// expected image is a fresh one with the case's bytes laid over it at the offset, and the full
// comparison also covers the size field, the tag and the payload.
TEST(InteropMessage, EachSetterWritesItsBytesAtItsOffsetAndNothingElse) {
    for (const SetterCase& c : kSetterCases) {
        SCOPED_TRACE(c.setter);
        MessagePtr message = MessageWithPqrs();
        ASSERT_TRUE(message);
        EXPECT_EQ(0, c.apply(message.get()));
        std::vector<BYTE> expected = FreshImageWithPqrs();
        std::memcpy(expected.data() + c.offset, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(expected, ImageOf(message.get()));
    }
}

// Fields of 50 units keep 49 characters, fields of 100 keep 99; the last unit
// of the field is always the terminating zero.
TEST(InteropMessage, LongStringsAreCutToTheFieldLessOneUnit) {
    static const struct {
        const char* setter;
        HRESULT (IQVInteropMessage::*set)(LPCWSTR);
        std::size_t offset;
        // Field size in 16-bit units, with the terminating zero included: 50 units take up 100
        // bytes.
        std::size_t units;
    } fields[] = {
        {"SetContract", &IQVInteropMessage::SetContract, 12, 100},
        {"SetConduit", &IQVInteropMessage::SetConduit, 212, 100},
        {"SetObject", &IQVInteropMessage::SetObject, 412, 50},
        {"SetFunctionName", &IQVInteropMessage::SetFunctionName, 512, 50},
        {"SetAuxString1", &IQVInteropMessage::SetAuxString1, 612, 50},
        {"SetAuxString2", &IQVInteropMessage::SetAuxString2, 712, 50},
        {"SetOriginConduit", &IQVInteropMessage::SetOriginConduit, 812, 100},
        {"SetOriginContract", &IQVInteropMessage::SetOriginContract, 1012, 100},
        {"SetOriginObject", &IQVInteropMessage::SetOriginObject, 1212, 50},
    };
    // Lengths around the field size: fits with room, fits exactly, one too
    // many, far too many.
    static const int extras[] = {-2, -1, 0, 10};
    for (const auto& f : fields) {
        for (int extra : extras) {
            // The negative extras wrap when converted to the unsigned type, but the sum comes out
            // right: 50 and -2 give 48.
            const std::size_t length = f.units + extra;
            SCOPED_TRACE(std::string(f.setter) + " of " + std::to_string(length) + " characters");
            MessagePtr message = MessageWithPqrs();
            ASSERT_TRUE(message);
            (message.get()->*f.set)(Repeat(u'z', length).c_str());
            // For a 50-unit field the lengths 48, 49, 50 and 60 keep 48, 49, 49 and 49 characters.
            const std::size_t kept = std::min(length, f.units - 1);
            std::vector<BYTE> expected = FreshImageWithPqrs();
            // Each character takes two bytes, and the high byte of 'z' is zero, so only every
            // second byte is set. An overlong string that ran into the next field would break the
            // comparison below.
            for (std::size_t i = 0; i < kept; ++i) expected[f.offset + 2 * i] = 'z';
            EXPECT_EQ(expected, ImageOf(message.get()));
        }
    }
}

TEST(InteropMessage, FunctionNameOfFiftyCharactersKeepsFortyNine) {
    MessagePtr message = MessageWithPqrs();
    ASSERT_TRUE(message);
    // The text is 26 capitals followed by 'a' to 'x'. The 49th character is 'w', at byte 96 of the
    // field, and the dropped 'x' would have taken bytes 98 and 99, where the terminator must be.
    message->SetFunctionName(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwx");  // 50
    const BYTE* at = message->GetInternalMessage() + 512;
    EXPECT_EQ('w', at[2 * 48]);
    EXPECT_EQ(0, at[2 * 49]);
    EXPECT_EQ(0, at[2 * 49 + 1]);
}

// A shorter value written over a longer one leaves nothing of the longer one
// behind its terminator: the rest of a field is always zero on the wire.
TEST(InteropMessage, RewritingAFieldClearsTheRestOfIt) {
    MessagePtr message = MessageWithPqrs();
    ASSERT_TRUE(message);
    message->SetOriginConduit(u"Server: {6B1D2C3A-0000-0000-0000-000000000000}");
    // The new value and its terminator cover only six units. Without clearing, the old text from
    // its seventh unit on, the colon after "Server", would still be in the image at byte 824.
    message->SetOriginConduit(u"local");
    std::vector<BYTE> expected = FreshImageWithPqrs();
    const BYTE local[] = {'l', 0, 'o', 0, 'c', 0, 'a', 0, 'l', 0};
    std::memcpy(expected.data() + 812, local, sizeof local);
    EXPECT_EQ(expected, ImageOf(message.get()));
}

TEST(InteropMessage, NullStringClearsTheField) {
    MessagePtr message = MessageWithPqrs();
    ASSERT_TRUE(message);
    message->SetObject(u"Obj");
    // A null string is accepted as an empty one and reports success, and the whole field returns
    // to zero, not just its first unit.
    EXPECT_EQ(0, message->SetObject(nullptr));
    EXPECT_EQ(FreshImageWithPqrs(), ImageOf(message.get()));
}

// A JSON text of L characters is a payload of 2L + 2 bytes (with its zero unit)
// and an image of 2L + 1349 bytes.
TEST(InteropMessage, PayloadAndImageSizesOfJsonTexts) {
    static const struct {
        const char16_t* text;
        DWORD payloadSize;
        DWORD imageSize;
        BYTE sizeBytes[4];
    } cases[] = {
        {u"", 2, 1349, {0x45, 0x05, 0x00, 0x00}},
        {u"1", 4, 1351, {0x47, 0x05, 0x00, 0x00}},
        {u"\"TrayObject_1\"", 30, 1377, {0x61, 0x05, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.imageSize));
        const std::size_t length = std::char_traits<char16_t>::length(c.text);
        // The size passed in is in bytes and includes the zero unit. The 14 characters of the last
        // case give 2 * 14 + 2 = 30 bytes, and 30 + 1347 = 1377 for the image.
        MessagePtr message(CQVInteropMessage::Create(static_cast<DWORD>(2 * length + 2), c.text));
        ASSERT_TRUE(message);
        EXPECT_EQ(c.payloadSize, message->GetPayloadSize());
        EXPECT_EQ(c.imageSize, message->GetSize());
        const BYTE* image = message->GetInternalMessage();
        // Comparing raw bytes checks the byte order of the size field, which GetSize alone would
        // not show.
        EXPECT_EQ(0, std::memcmp(c.sizeBytes, image, 4));
        // The payload's last two bytes are the zero unit, then the three-byte trailer.
        for (DWORD i = c.imageSize - 5; i < c.imageSize; ++i) EXPECT_EQ(0, image[i]) << "byte " << i;
    }
}

// A message built by the constructor has no image until one is created or handed to it. Setters
// still return 0 in that state, so a caller cannot tell from the result that nothing was stored.
TEST(InteropMessage, MessageWithoutImageAnswersZeroAndSettersChangeNothing) {
    MessagePtr message(new CQVInteropMessage());
    EXPECT_EQ(nullptr, message->GetInternalMessage());
    EXPECT_EQ(0u, message->GetSize());
    EXPECT_EQ(nullptr, message->GetPayload());
    EXPECT_EQ(0u, message->GetPayloadSize());
    // The shared table runs every setter case against the missing image, so a setter that wrote
    // through the null pointer would fail here.
    for (const SetterCase& c : kSetterCases) EXPECT_EQ(0, c.apply(message.get())) << c.setter;
    EXPECT_EQ(nullptr, message->GetInternalMessage());
    EXPECT_EQ(0u, message->GetSize());
}

// Covers the conditions for making an image: a non-zero size, a payload pointer in the
// two-argument form, and no image present yet. A refused call returns null and must leave the
// message exactly as it was.
TEST(InteropMessage, CreateInternalMessageOnlyOnceAndOnlyWithASize) {
    static const char kPayload[] = "abcd";
    static const struct {
        const char* name;
        bool imageFirst;
        DWORD size;
        const void* payload;
        bool made;
    } cases[] = {
        {"size and payload", false, 4, kPayload, true},
        {"size without payload (payload form)", false, 4, nullptr, false},
        {"size 0", false, 0, kPayload, false},
        {"image already there", true, 4, kPayload, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessagePtr message(new CQVInteropMessage());
        if (c.imageFirst) {
            // This first image differs from the one asked for later in both size and content, so
            // replacing it would be noticed.
            ASSERT_NE(nullptr, message->CreateInternalMessage(2, "xy"));
        }
        // Null unless the case made an image first, which is why the byte copy below is
        // conditional.
        const LPBYTE before = message->GetInternalMessage();
        const std::vector<BYTE> bytesBefore = before ? ImageOf(message.get()) : std::vector<BYTE>();
        const LPBYTE made = message->CreateInternalMessage(c.size, c.payload);
        if (c.made) {
            ASSERT_NE(nullptr, made);
            EXPECT_EQ(made, message->GetInternalMessage());
            EXPECT_EQ(0, std::memcmp(made + 1344, kPayload, 4));
        } else {
            EXPECT_EQ(nullptr, made);
            // The refusal returns null, not the existing image, so callers that want the current
            // image have to ask for it separately.
            EXPECT_EQ(before, message->GetInternalMessage());
            if (before) {
                EXPECT_EQ(bytesBefore, ImageOf(message.get()));
            }
        }
    }
}

TEST(InteropMessage, CreateInternalMessageWithoutPayloadLeavesItZero) {
    MessagePtr message(new CQVInteropMessage());
    EXPECT_EQ(nullptr, message->CreateInternalMessage(0));
    // The one-argument form reserves a payload for the caller to fill in, whereas the two-argument
    // form refuses a null payload.
    LPBYTE image = message->CreateInternalMessage(4);
    ASSERT_NE(nullptr, image);
    // The earlier refusal for size 0 left no image behind, so the call for 4 bytes could succeed.
    // This one fails because an image now exists.
    EXPECT_EQ(nullptr, message->CreateInternalMessage(8));
    std::vector<BYTE> expected = FreshImageWithPqrs();
    // Size field and tag stay as in the fresh image, so both are already written when the payload
    // is still empty.
    std::memset(expected.data() + 1344, 0, 4);
    EXPECT_EQ(expected, ImageOf(message.get()));
}

TEST(InteropMessage, PayloadFactoryRefusesNoPayload) {
    EXPECT_EQ(nullptr, CQVInteropMessage::Create(0, "x"));
    EXPECT_EQ(nullptr, CQVInteropMessage::Create(4, nullptr));
    // The image size would not fit the 32-bit size field.
    EXPECT_EQ(nullptr, CQVInteropMessage::Create(0xFFFFFFFFu - 1346, "x"));
}

TEST(InteropMessage, CopyKeepsHeaderPayloadAndFailureCount) {
    MessagePtr source = MessageWithPqrs();
    ASSERT_TRUE(source);
    source->SetFunctionName(u"DataSubscribe");
    source->SetConduit(u"Server");
    source->SetContract(u"framework.DataRepository");
    source->SetObject(u"DataRepository");
    source->SetOriginConduit(u"Server");
    source->SetFlag2(1);
    source->SetNumber1(7);
    source->SetGuid(GUID{0xDEADBEEF, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}});
    // The count belongs to the message object and not to its image, so comparing images cannot
    // show whether it was copied. It is read back separately below.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(0, source->IncrementFailureCount());

    MessagePtr copy(CQVInteropMessage::Create(source.get()));
    ASSERT_TRUE(copy);
    // Different addresses with equal bytes prove that the copy has a buffer of its own.
    EXPECT_NE(source->GetInternalMessage(), copy->GetInternalMessage());
    EXPECT_EQ(ImageOf(source.get()), ImageOf(copy.get()));
    DWORD failures = 0;
    EXPECT_EQ(0, copy->GetFailureCount(&failures));
    EXPECT_EQ(3u, failures);

    // The copy is independent of its source.
    copy->SetOriginConduit(u"local");
    // With a shared buffer the change would appear on both sides and the images would still be
    // equal.
    EXPECT_NE(ImageOf(source.get()), ImageOf(copy.get()));
}

TEST(InteropMessage, CopyOfOneBytePayload) {
    MessagePtr source(CQVInteropMessage::Create(1, "Z"));
    ASSERT_TRUE(source);
    source->SetObject(u"o");
    MessagePtr copy(CQVInteropMessage::Create(source.get()));
    ASSERT_TRUE(copy);
    // 1 + 1347, the smallest image that carries any payload.
    EXPECT_EQ(1348u, copy->GetSize());
    EXPECT_EQ(ImageOf(source.get()), ImageOf(copy.get()));
}

// A received image may carry anything in its trailer; a copy's trailer is zero
// even behind a payload shorter than three bytes.
TEST(InteropMessage, CopyOfReceivedImageHasAZeroTrailer) {
    // Payloads of one to four bytes, so the trailer is tested behind payloads both shorter and
    // longer than itself.
    static const DWORD sizes[] = {1348, 1349, 1350, 1351};
    for (DWORD size : sizes) {
        SCOPED_TRACE(size);
        LPBYTE image = CQVInteropMessage::AllocateImage(size);
        ASSERT_NE(nullptr, image);
        // Filling everything with a non-zero value also puts it in the tag and the string fields.
        // The copy must carry those over as received; only the trailer is reset.
        std::memset(image, 0x5A, size);
        // Two bytes are enough because the sizes here are below 65536. The upper two are cleared
        // to remove the fill value.
        image[0] = static_cast<BYTE>(size);
        image[1] = static_cast<BYTE>(size >> 8);
        image[2] = 0;
        image[3] = 0;
        // The message takes the buffer over, so the test does not free it. The pointer stays
        // usable below because the message is still alive.
        MessagePtr received(CQVInteropMessage::Create(image));
        ASSERT_TRUE(received);
        MessagePtr copy(CQVInteropMessage::Create(received.get()));
        ASSERT_TRUE(copy);
        std::vector<BYTE> expected(image, image + size);
        expected[size - 3] = expected[size - 2] = expected[size - 1] = 0;
        EXPECT_EQ(expected, ImageOf(copy.get()));
    }
}

TEST(InteropMessage, CopyOfMessageWithoutImageIsNull) {
    MessagePtr empty(new CQVInteropMessage());
    EXPECT_EQ(nullptr, CQVInteropMessage::Create(empty.get()));
    // The cast selects the copying overload, as a bare null pointer would also fit the one that
    // takes an image.
    EXPECT_EQ(nullptr, CQVInteropMessage::Create(static_cast<IQVInteropMessage*>(nullptr)));
}

TEST(InteropMessage, WrapsAReceivedImageWithoutCopying) {
    LPBYTE image = CQVInteropMessage::AllocateImage(1351);
    ASSERT_NE(nullptr, image);
    const std::vector<BYTE> bytes = FreshImageWithPqrs();
    // Every byte is supplied here, as if it had arrived from outside. Wrapping adds nothing, so
    // size and payload size are read from these bytes.
    std::memcpy(image, bytes.data(), bytes.size());
    MessagePtr message(CQVInteropMessage::Create(image));
    ASSERT_TRUE(message);
    // The same address means no copy was made, so later changes through the message alter this
    // buffer.
    EXPECT_EQ(image, message->GetInternalMessage());
    EXPECT_EQ(1351u, message->GetSize());
    EXPECT_EQ(4u, message->GetPayloadSize());
    EXPECT_EQ(nullptr, CQVInteropMessage::Create(static_cast<LPBYTE>(nullptr)));
}

// A received size field smaller than header and trailer is damage: no payload,
// and the header is not written into.
TEST(InteropMessage, DamagedSizeFieldGivesNoPayloadAndNoWrites) {
    // 1346 is one byte short of header plus trailer, and 1347 is exactly that with no room for a
    // payload.
    static const DWORD sizes[] = {0, 1, 1346, 1347};
    for (DWORD size : sizes) {
        SCOPED_TRACE(size);
        // The buffer is larger than any size claimed in it, so a setter that wrongly wrote would
        // land inside the allocation and be seen. The test also relies on the buffer starting as
        // zeros, because it sets only the two low bytes of the size.
        LPBYTE image = CQVInteropMessage::AllocateImage(1348);
        ASSERT_NE(nullptr, image);
        image[0] = static_cast<BYTE>(size);
        image[1] = static_cast<BYTE>(size >> 8);
        MessagePtr message(CQVInteropMessage::Create(image));
        ASSERT_TRUE(message);
        EXPECT_EQ(size, message->GetSize());
        EXPECT_EQ(0u, message->GetPayloadSize());
        // 1347 is left out because the header is complete at that size, so the rule against
        // writing does not cover it.
        if (size < 1347) {
            message->SetObject(u"o");
            EXPECT_EQ(0, image[412]);
        }
        // A copy needs at least one payload byte, so all four sizes are refused, including 1347.
        EXPECT_EQ(nullptr, CQVInteropMessage::Create(message.get()));
    }
}

TEST(InteropMessage, QueryInterfaceAlwaysFails) {
    MessagePtr message = MessageWithPqrs();
    ASSERT_TRUE(message);
    // Starts as a non-null pointer so that the check below can see it being set to null.
    void* out = &out;
    EXPECT_EQ(E_FAIL, message->QueryInterface(IID_IUnknown, &out));
    EXPECT_EQ(nullptr, out);
    // A null output pointer must be tolerated and gives the same failure.
    EXPECT_EQ(E_FAIL, message->QueryInterface(IID_IUnknown, nullptr));
}

TEST(InteropMessage, ReferenceCountStartsAtOne) {
    // A raw pointer is used because the test drops the last reference itself; a smart pointer
    // would release the message a second time.
    CQVInteropMessage* message = CQVInteropMessage::Create(4, "PQRS");
    ASSERT_NE(nullptr, message);
    EXPECT_EQ(2u, message->AddRef());
    EXPECT_EQ(3u, message->AddRef());
    EXPECT_EQ(2u, message->Release());
    EXPECT_EQ(1u, message->Release());
    EXPECT_EQ(0u, message->Release());  // freed here; the sanitizer build checks the rest
}

TEST(InteropMessage, FailureCountStartsAtZeroAndCounts) {
    // Counting failures needs no image. The starting value of 99 shows that the call really writes
    // the 0.
    MessagePtr message(new CQVInteropMessage());
    DWORD failures = 99;
    EXPECT_EQ(0, message->GetFailureCount(&failures));
    EXPECT_EQ(0u, failures);
    EXPECT_EQ(0, message->IncrementFailureCount());
    EXPECT_EQ(0, message->GetFailureCount(&failures));
    EXPECT_EQ(1u, failures);
    // A null output pointer is accepted and still reports success.
    EXPECT_EQ(0, message->GetFailureCount(nullptr));
}

// Holders on several threads add and drop references and failures at once.
TEST(InteropMessage, CountsAreSafeAcrossThreads) {
    CQVInteropMessage* message = CQVInteropMessage::Create(4, "PQRS");
    ASSERT_NE(nullptr, message);
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([message] {
            for (int i = 0; i < kRounds; ++i) {
                // Each round pairs one AddRef with one Release, while the test's own reference
                // keeps the count above zero. No thread can therefore free the message while the
                // others are using it.
                message->AddRef();
                message->IncrementFailureCount();
                message->Release();
            }
        });
    }
    // All threads must be finished before the total is read and the last reference is dropped.
    for (auto& thread : threads) thread.join();
    DWORD failures = 0;
    message->GetFailureCount(&failures);
    // 4 threads times 2000 rounds gives 8000. An increment that was not atomic could lose updates
    // and fall short.
    EXPECT_EQ(static_cast<DWORD>(kThreads * kRounds), failures);
    // A result of 0 shows that the references taken and dropped by the threads balanced out
    // exactly.
    EXPECT_EQ(0u, message->Release());
}

}  // namespace
