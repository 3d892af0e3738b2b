// A request on the wire: the image a proxy hands to the hub or endpoint. The
// expected images are laid out by hand from the wire layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "json/serializable_list.h"
#include "recording_interop.h"
#include "remoting/message/interop_message.h"
#include "remoting/objects/proxy_base.h"
#include "remoting/request/json_request.h"

namespace {

using qv::test::RecordingInterop;

// Little-endian UTF-16 units of `text` at `offset`.
void PutText(std::vector<BYTE>& image, std::size_t offset, std::u16string_view text) {
    // Writes the characters without a terminator, so the image must be zero-filled beforehand for
    // the rest of a field to compare equal. 'S' (0x0053) becomes the bytes 53 00.
    for (std::size_t i = 0; i < text.size(); ++i) {
        image[offset + 2 * i] = static_cast<BYTE>(text[i] & 0xFF);
        image[offset + 2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
    }
}

// A request holding DataSubscribe("TrayObject_1", ["TrayVisible"]).
CQVJSONParser* DataSubscribeRequest() {
    // The caller owns the request returned and gives it back with freeJsonRequest; null means it
    // could not be created.
    CQVJSONParser* request = nullptr;
    if (FAILED(newJsonRequest(&request))) return nullptr;
    const CQVRemoteObject subscriber(u"TrayObject_1", u"local");
    CQVSerializableList<CStringW> path;
    path.AddTail(u"TrayVisible");
    // The order of the two adds is the order of the parameters in the text. Of the remote object
    // only the name "TrayObject_1" shows up there, not its location.
    addJsonParameter(request, &subscriber);
    addJsonParameter(request, path);
    return request;
}

// Sends with a fixed target, so that a test varies just the request, the interop, the function
// name and the extra value.
HRESULT Send(CQVJSONParser* request, IQVInterop* interop, LPCWSTR function, DWORD extra = 0) {
    return sendAsynchronousRequest(request, interop, function, u"Server", u"framework.DataRepository",
                                   u"DataRepository", u"Server", u"unknown", u"unknown", 0, extra);
}

// Compares the whole image, so a stray byte in the unused part of a field fails as well as a wrong
// name.
TEST(JsonRequestSend, DataSubscribeImageByteForByte) {
    RecordingInterop interop;
    CQVJSONParser* request = DataSubscribeRequest();
    ASSERT_NE(nullptr, request);
    // The copies and the flag are the proxy's own: none of them reaches the image.
    EXPECT_EQ(0, sendAsynchronousRequest(request, &interop, u"DataSubscribe", u"Server", u"framework.DataRepository",
                                         u"DataRepository", u"CopyLocation", u"CopyContract", u"CopyObject", 1, 0));
    // The recorder copied the image during the send, so the request can be freed before the
    // comparison.
    freeJsonRequest(request);
    ASSERT_EQ(1u, interop.sends.size());

    // "TrayObject_1"~""["TrayVisible"] is 32 characters: a payload of 66 bytes
    // and an image of 1413 = 0x585 bytes.
    std::vector<BYTE> expected(1413, 0);
    // The total size stands first, low byte first: 0x585 is 85 05. It is made up of 1344 bytes
    // before the text, the 66-byte payload and 3 bytes after it.
    expected[0] = 0x85;
    expected[1] = 0x05;
    // Text fields start at fixed offsets whatever their content: the contract at 12 has 200 bytes,
    // or 100 units, before the location begins at 212.
    PutText(expected, 12, u"framework.DataRepository");
    PutText(expected, 212, u"Server");
    PutText(expected, 412, u"DataRepository");
    PutText(expected, 512, u"DataSubscribe");
    // The target's names appear a second time, now with the location ahead of the contract.
    // CopyLocation, CopyContract and CopyObject from the call must not turn up here.
    PutText(expected, 812, u"Server");
    PutText(expected, 1012, u"framework.DataRepository");
    PutText(expected, 1212, u"DataRepository");
    expected[1312] = 16;
    // The 32 characters end at byte 1408. The 5 bytes left are the zero unit and the 3 trailing
    // bytes, zero from the start.
    PutText(expected, 1344, u"\"TrayObject_1\"~\"\"[\"TrayVisible\"]");
    EXPECT_EQ(expected, interop.sends[0].image);
    EXPECT_FALSE(interop.sends[0].ex);
}

// A request nothing was added to is still sent, with a payload of just the zero unit: 1344 + 2 + 3
// = 1349 bytes, which is 0x545.
TEST(JsonRequestSend, MethodWithoutParametersSendsAnEmptyText) {
    RecordingInterop interop;
    CQVJSONParser* request = nullptr;
    ASSERT_EQ(0, newJsonRequest(&request));
    EXPECT_EQ(0, Send(request, &interop, u"GetDiagnostics"));
    freeJsonRequest(request);
    ASSERT_EQ(1u, interop.sends.size());
    const std::vector<BYTE>& image = interop.sends[0].image;
    ASSERT_EQ(1349u, image.size());
    EXPECT_EQ(0x45, image[0]);
    EXPECT_EQ(0x05, image[1]);
    for (std::size_t i = 1344; i < 1349; ++i) EXPECT_EQ(0, image[i]) << "byte " << i;
}

// Extra value 0 always goes through SendRequest, any other through SendRequestEx.
TEST(JsonRequestSend, ExtraValueChoosesTheSend) {
    // 0xFFFFFFFF is included because it would be negative if taken as signed; the choice depends
    // on zero or not zero.
    static const struct {
        DWORD extra;
        bool ex;
    } cases[] = {{0, false}, {1, true}, {0xFFFFFFFF, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        RecordingInterop interop;
        CQVJSONParser request;
        EXPECT_EQ(0, Send(&request, &interop, u"F", c.extra));
        ASSERT_EQ(1u, interop.sends.size());
        EXPECT_EQ(c.ex, interop.sends[0].ex);
        // The recorder notes 0 for a plain SendRequest, so this comparison holds for both ways of
        // sending.
        EXPECT_EQ(c.extra, interop.sends[0].extra);
    }
}

// The number of sends tells a refusal from a failed delivery: an unfinished text or a missing
// interop is turned down before the interop is called, while the interop's own failure is passed
// back unchanged after one send.
TEST(JsonRequestSend, FailuresAndTheirStatus) {
    static const struct {
        const char* name;
        bool openList;
        bool withInterop;
        HRESULT sendStatus;
        HRESULT status;
        std::size_t sends;
    } cases[] = {
        {"the send's own failure comes back", false, true, static_cast<HRESULT>(0x8004020F), static_cast<HRESULT>(0x8004020F), 1},
        {"a list still open", true, true, S_OK, E_FAIL, 0},
        {"no interop to send through", false, false, S_OK, E_POINTER, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingInterop interop;
        interop.sendStatus = c.sendStatus;
        CQVJSONParser request;
        if (c.openList) {
            // The list is left without its end, so the text is incomplete when the send is tried.
            ASSERT_EQ(0, request.BeginList());
        }
        EXPECT_EQ(c.status, Send(&request, c.withInterop ? &interop : nullptr, u"F"));
        EXPECT_EQ(c.sends, interop.sends.size());
    }
    EXPECT_EQ(E_POINTER, Send(nullptr, nullptr, u"F"));
}

// The sender releases its reference after the call: a receiver that kept the
// message holds the last one.
TEST(JsonRequestSend, ReceiverThatKeepsTheMessageHoldsTheLastReference) {
    RecordingInterop interop;
    interop.keepMessage = true;
    CQVJSONParser request;
    EXPECT_EQ(0, Send(&request, &interop, u"F"));
    ASSERT_NE(nullptr, interop.kept);
    // Release returns the count that remains. Zero shows that the recorder's reference was the
    // last and the sender kept none.
    EXPECT_EQ(0u, interop.kept->Release());
    // The recorder's destructor releases whatever `kept` points to, so it must be cleared after
    // the manual release or the message would be released twice.
    interop.kept = nullptr;
}

// The function name field runs from byte 512 to 612, 50 units. Of 60 characters 49 fit and the
// last unit stays zero as the terminator.
TEST(JsonRequestSend, LongMethodNameIsCutInTheHeaderOnly) {
    const std::u16string name(60, u'M');
    RecordingInterop interop;
    CQVJSONParser request;
    addJsonParameter(&request, u"p");
    EXPECT_EQ(0, Send(&request, &interop, name.c_str()));
    ASSERT_EQ(1u, interop.sends.size());
    const std::vector<BYTE>& image = interop.sends[0].image;
    // Unit 48 is the last character kept, unit 49 the terminator, and byte 612 the first one past
    // the field, which the long name must not reach.
    EXPECT_EQ('M', image[512 + 2 * 48]);
    EXPECT_EQ(0, image[512 + 2 * 49]);
    EXPECT_EQ(0, image[612]);
    EXPECT_EQ(1344u + 8 + 3, image.size());  // "p" in quotes and the zero unit
}

// A proxy's contract is 8-bit text; it reaches the header as the same characters in UTF-16.
TEST(JsonRequestSend, ProxyContractReachesTheHeaderWidened) {
    RecordingInterop interop;
    CQVProxyBase proxy;
    // The contract and its copy are narrow strings while the other names are UTF-16, as the
    // literals show.
    proxy.Init(&interop, u"Server", "framework.updates.InstallationManager", u"InstallationManager", u"Server",
               "unknown", u"unknown");
    CQVJSONParser request;
    EXPECT_EQ(0, sendAsynchronousRequest(&request, proxy.GetInterop(), u"InstallStart", proxy.GetLocation(),
                                         proxy.GetContract(), proxy.GetObjectName(), proxy.GetLocationCopy(),
                                         proxy.GetContractCopy(), proxy.GetObjectCopy(), proxy.GetFlag(), 0));
    ASSERT_EQ(1u, interop.sends.size());
    // A whole field is compared: the name's 37 characters take 74 bytes and the other 126 have to
    // be zero. The same bytes are expected at both places the contract is written.
    std::vector<BYTE> contract(200, 0);
    PutText(contract, 0, u"framework.updates.InstallationManager");
    EXPECT_EQ(0, std::memcmp(contract.data(), interop.sends[0].image.data() + 12, 200));
    EXPECT_EQ(0, std::memcmp(contract.data(), interop.sends[0].image.data() + 1012, 200));
}

// Covers a terminated name, a field filled to its end and a null message.
TEST(JsonRequestSend, FunctionNameExtractedWithinItsField) {
    CQVInteropMessage* message = CQVInteropMessage::Create(2, u"");
    ASSERT_NE(nullptr, message);
    CStringW name(u"old");
    message->SetFunctionName(u"DataValuesUpdate");
    EXPECT_EQ(0, extractFunctionNameFromRequest(message, name));
    EXPECT_EQ(u"DataValuesUpdate", name);

    // A received field without its terminator: all 50 units, nothing beyond.
    std::memset(message->GetInternalMessage() + 512, 'A', 100);
    // A different byte right behind the field: reading one unit too many would make the name
    // longer than the 50 expected.
    message->GetInternalMessage()[612] = 'B';
    EXPECT_EQ(0, extractFunctionNameFromRequest(message, name));
    // Two 'A' bytes (0x41) form the unit 0x4141, so 100 bytes make 50 of them.
    EXPECT_EQ(CStringW(u'\u4141', 50), name);
    message->Release();

    // A null message is no error: the call succeeds and clears the name left from the previous
    // read.
    EXPECT_EQ(0, extractFunctionNameFromRequest(nullptr, name));
    EXPECT_EQ(u"", name);
}

}  // namespace
