// Reading a received image: header strings and payload are outside input, so
// every read stops at its field or at the payload's size, whatever the bytes.
#include "remoting/message/message_fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "remoting/message/interop_message.h"

namespace {

struct ReleaseMessage {
    void operator()(IQVInteropMessage* message) const { message->Release(); }
};
using MessagePtr = std::unique_ptr<CQVInteropMessage, ReleaseMessage>;

// A received image of `size` bytes, every byte `fill`, with its size field
// telling the truth (written by hand, little-endian).
MessagePtr ReceivedImage(DWORD size, BYTE fill) {
    LPBYTE image = CQVInteropMessage::AllocateImage(size);
    if (!image) return nullptr;
    std::memset(image, fill, size);
    image[0] = static_cast<BYTE>(size);
    image[1] = static_cast<BYTE>(size >> 8);
    image[2] = static_cast<BYTE>(size >> 16);
    image[3] = static_cast<BYTE>(size >> 24);
    return MessagePtr(CQVInteropMessage::Create(image));
}

// Every header string field filled to its last unit with 'A' ('A' 'A' bytes
// make the unit U+4141): without a terminator each reads exactly its own units.
TEST(MessageFields, FieldsWithoutTerminatorReadExactlyTheirUnits) {
    static const struct {
        const char* name;
        QVIM_FIELD field;
        std::size_t units;
    } cases[] = {
        {"contract", QVIM_FIELD_CONTRACT, 100},        {"conduit", QVIM_FIELD_CONDUIT, 100},
        {"object", QVIM_FIELD_OBJECT, 50},             {"function name", QVIM_FIELD_FUNCTION_NAME, 50},
        {"aux string 1", QVIM_FIELD_AUX_STRING1, 50},  {"aux string 2", QVIM_FIELD_AUX_STRING2, 50},
        {"origin conduit", QVIM_FIELD_ORIGIN_CONDUIT, 100}, {"origin contract", QVIM_FIELD_ORIGIN_CONTRACT, 100},
        {"origin object", QVIM_FIELD_ORIGIN_OBJECT, 50},
    };
    MessagePtr message = ReceivedImage(1348, 'A');
    ASSERT_TRUE(message);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::u16string(c.units, u'\u4141'), qv::remoting::ReadMessageField(message.get(), c.field));
    }
}

TEST(MessageFields, FieldsReadBackWhatTheSettersWrote) {
    MessagePtr message(CQVInteropMessage::Create(2, u""));
    ASSERT_TRUE(message);
    message->SetFunctionName(u"DataSubscribe");
    message->SetConduit(u"Server");
    message->SetContract(u"framework.DataRepository");
    message->SetObject(u"DataRepository");
    EXPECT_EQ(u"DataSubscribe", qv::remoting::ReadMessageField(message.get(), QVIM_FIELD_FUNCTION_NAME));
    EXPECT_EQ(u"Server", qv::remoting::ReadMessageField(message.get(), QVIM_FIELD_CONDUIT));
    EXPECT_EQ(u"framework.DataRepository", qv::remoting::ReadMessageField(message.get(), QVIM_FIELD_CONTRACT));
    EXPECT_EQ(u"DataRepository", qv::remoting::ReadMessageField(message.get(), QVIM_FIELD_OBJECT));
    EXPECT_EQ(u"", qv::remoting::ReadMessageField(message.get(), QVIM_FIELD_AUX_STRING1));
}

// The payload text is taken from exactly GetPayloadSize()/2 units.
TEST(MessageFields, PayloadTextIsBoundedByThePayloadSize) {
    static const struct {
        const char* name;
        DWORD imageSize;
        BYTE fill;
        std::u16string text;
    } cases[] = {
        {"one payload byte: no whole unit", 1348, 'A', u""},
        {"two units, no final zero", 1351, 'A', std::u16string(2, u'\u4141')},
        {"three bytes: one unit, the odd byte left out", 1350, 'A', std::u16string(1, u'\u4141')},
        {"all zero", 1355, 0, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessagePtr message = ReceivedImage(c.imageSize, c.fill);
        ASSERT_TRUE(message);
        EXPECT_EQ(c.text, qv::remoting::ReadMessagePayloadText(message.get()));
    }
}

TEST(MessageFields, PayloadTextStopsAtItsZeroUnit) {
    MessagePtr message(CQVInteropMessage::Create(8, u"ab\0c"));
    ASSERT_TRUE(message);
    EXPECT_EQ(u"ab", qv::remoting::ReadMessagePayloadText(message.get()));
}

TEST(MessageFields, NothingToReadWithoutImage) {
    MessagePtr empty(new CQVInteropMessage());
    EXPECT_EQ(u"", qv::remoting::ReadMessageField(empty.get(), QVIM_FIELD_OBJECT));
    EXPECT_EQ(u"", qv::remoting::ReadMessagePayloadText(empty.get()));
    EXPECT_EQ(u"", qv::remoting::ReadMessageField(nullptr, QVIM_FIELD_OBJECT));
    EXPECT_EQ(u"", qv::remoting::ReadMessagePayloadText(nullptr));
}

// A size field that does not even cover header and trailer: the header is not
// trusted and the payload is empty.
TEST(MessageFields, DamagedSizeFieldReadsNothing) {
    LPBYTE image = CQVInteropMessage::AllocateImage(1348);
    ASSERT_NE(nullptr, image);
    std::memset(image, 'A', 1348);
    image[0] = 0x10;
    image[1] = 0x00;
    image[2] = 0x00;
    image[3] = 0x00;
    MessagePtr message(CQVInteropMessage::Create(image));
    ASSERT_TRUE(message);
    EXPECT_EQ(u"", qv::remoting::ReadMessageField(message.get(), QVIM_FIELD_OBJECT));
    EXPECT_EQ(u"", qv::remoting::ReadMessagePayloadText(message.get()));
}

}  // namespace
