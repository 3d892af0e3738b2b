// Reading positional parameters back, as the stubs do.
#include <gtest/gtest.h>

#include <string>

#include "remoting/request/json_request.h"
#include "sample_record.h"

namespace {

// The text a proxy writes for (true, -7, 2^53 + 1, "Tray", record, ["a","b"]), written by hand.
const char16_t kSixParameters[] =
    u"true~\"\"-7~\"\"9007199254740993~\"\"\"Tray\"~\"\"{\"name\":\"ab\",\"count\":3,\"items\":[\"x\",\"y\"]}"
    u"~\"\"[\"a\",\"b\"]";

// The last argument 0 asks for positional values, and a successful read moves the request past one
// value. The reads therefore have to follow the order of the text; swapping two of them would hand
// a value to an overload of the wrong kind.
TEST(JsonParameterRetrieve, PositionalParametersInOrder) {
    CQVJSONParser request;
    request.Reset(kSixParameters);
    bool flag = false;
    INT number = 0;
    LONGLONG big = 0;
    CStringW text;
    qv::test::SampleRecord record;
    CQVSerializableList<CStringW> list;
    EXPECT_EQ(0, retrieveJsonParameter(&request, &flag, 0));
    EXPECT_EQ(0, retrieveJsonParameter(&request, &number, 0));
    // 9007199254740993 is 2^53 + 1, the first positive integer a double cannot hold. A reader that
    // went through a double would give 9007199254740992 here.
    EXPECT_EQ(0, retrieveJsonParameter(&request, &big, 0));
    EXPECT_EQ(0, retrieveJsonParameter(&request, &text, 0));
    EXPECT_EQ(0, retrieveJsonParameter(&request, record, 0));
    EXPECT_EQ(0, retrieveJsonParameter(&request, list, 0));
    EXPECT_TRUE(flag);
    EXPECT_EQ(-7, number);
    EXPECT_EQ(9007199254740993LL, big);
    EXPECT_EQ(u"Tray", text);
    EXPECT_EQ(u"ab", record.name);
    EXPECT_EQ(3, record.count);
    // The counts are asserted before the ends are read, and with exactly two items the head and
    // the tail cover the whole list.
    ASSERT_EQ(2u, record.items.GetCount());
    EXPECT_EQ(u"x", record.items.GetHead());
    EXPECT_EQ(u"y", record.items.GetTail());
    ASSERT_EQ(2u, list.GetCount());
    EXPECT_EQ(u"a", list.GetHead());
    EXPECT_EQ(u"b", list.GetTail());
    // Nothing is left to read.
    EXPECT_EQ(E_FAIL, retrieveJsonParameter(&request, &number, 0));
}

// With the last argument 1 a read takes a key together with its value. No key is passed in, so the
// members are read in the order they are written, between ReadBeginObject and ReadEndObject.
TEST(JsonParameterRetrieve, NamedMembers) {
    CQVJSONParser request;
    // The text covers a keyword in capitals, a number beyond 32 bits (-1099511627776 is -2^40) and
    // an escaped quote inside a string.
    request.Reset(u"{\"b\":FALSE,\"n\":12,\"w\":-1099511627776,\"s\":\"v\\\"w\"}");
    ASSERT_EQ(0, request.ReadBeginObject());
    // Starts as true so that the FALSE in the text has to be stored to be seen.
    bool flag = true;
    INT number = 0;
    LONGLONG big = 0;
    CStringW text;
    EXPECT_EQ(0, retrieveJsonParameter(&request, &flag, 1));
    EXPECT_EQ(0, retrieveJsonParameter(&request, &number, 1));
    EXPECT_EQ(0, retrieveJsonParameter(&request, &big, 1));
    EXPECT_EQ(0, retrieveJsonParameter(&request, &text, 1));
    EXPECT_EQ(0, request.ReadEndObject());
    EXPECT_FALSE(flag);
    EXPECT_EQ(12, number);
    EXPECT_EQ(-1099511627776LL, big);
    EXPECT_EQ(u"v\"w", text);
}

// A value of the wrong kind fails with the reader's status and leaves the
// out value as it was.
TEST(JsonParameterRetrieve, WrongKindLeavesTheValue) {
    enum class Kind { Bool, Int, String };
    static const struct {
        const char* name;
        Kind kind;
        const char16_t* text;
        // Passed on as the last argument of the read; it also decides whether an object is opened
        // first.
        BYTE named;
        // The same mismatch has two statuses: an int read from a string gives E_FAIL as a
        // positional value and 0x80040209 as a named member.
        HRESULT status;
    } cases[] = {
        {"bool from a number", Kind::Bool, u"1", 0, E_FAIL},
        {"int from a string", Kind::Int, u"\"1\"", 0, E_FAIL},
        {"named int from a string", Kind::Int, u"{\"k\":\"1\"", 1, static_cast<HRESULT>(0x80040209)},
        {"string from a number", Kind::String, u"1", 0, E_FAIL},
        {"bool from an empty text", Kind::Bool, u"", 0, E_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CQVJSONParser request;
        request.Reset(c.text);
        // The named text is an object without its closing brace. That is enough, because the test
        // stops at the failing member and does not read the end of the object.
        if (c.named) {
            ASSERT_EQ(0, request.ReadBeginObject());
        }
        bool flag = true;
        INT number = 99;
        CStringW text(u"kept");
        HRESULT status = 0;
        // The kind chooses the overload by the type of the out pointer; the other two variables
        // are not passed to any read in that case.
        switch (c.kind) {
            case Kind::Bool: status = retrieveJsonParameter(&request, &flag, c.named); break;
            case Kind::Int: status = retrieveJsonParameter(&request, &number, c.named); break;
            case Kind::String: status = retrieveJsonParameter(&request, &text, c.named); break;
        }
        EXPECT_EQ(c.status, status);
        EXPECT_TRUE(flag);
        EXPECT_EQ(99, number);
        EXPECT_EQ(u"kept", text);
    }
}

// `null` stands for an empty string.
TEST(JsonParameterRetrieve, NullStringIsEmpty) {
    CQVJSONParser request;
    request.Reset(u"null");
    // Starts with text, so an empty result can only come from the read having cleared it.
    CStringW text(u"kept");
    EXPECT_EQ(0, retrieveJsonParameter(&request, &text, 0));
    EXPECT_EQ(u"", text);
}

// A null request or a null out pointer is answered with E_POINTER before anything is consumed,
// which the last read proves by still finding the 1.
TEST(JsonParameterRetrieve, NoRequestOrNoValue) {
    CQVJSONParser request;
    request.Reset(u"1");
    INT number = 0;
    qv::test::SampleRecord record;
    EXPECT_EQ(E_POINTER, retrieveJsonParameter(nullptr, &number, 0));
    // The cast names the overload; a bare nullptr would fit the bool, INT, LONGLONG and string
    // pointers equally well and not compile.
    EXPECT_EQ(E_POINTER, retrieveJsonParameter(&request, static_cast<INT*>(nullptr), 0));
    EXPECT_EQ(E_POINTER, retrieveJsonParameter(nullptr, record, 0));
    // The value is still there for a proper read.
    EXPECT_EQ(0, retrieveJsonParameter(&request, &number, 0));
    EXPECT_EQ(1, number);
}

// The hooks are overloaded by value type, hence the explicit LONGLONG{5} and INT{5}. Each is
// called with a null second argument and has to answer 0.
TEST(JsonParameterRetrieve, HooksChangeNothing) {
    qv::test::SampleRecord record;
    EXPECT_EQ(0, inspectJsonParameter(record, nullptr));
    EXPECT_EQ(0, inspectJsonParameter(true, nullptr));
    EXPECT_EQ(0, inspectJsonParameter(LONGLONG{5}, nullptr));
    EXPECT_EQ(0, inspectJsonParameter(INT{5}, nullptr));
    EXPECT_EQ(0, inspectJsonParameter(CStringW(u"x"), nullptr));
}

}  // namespace
