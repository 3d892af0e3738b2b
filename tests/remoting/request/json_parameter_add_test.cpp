// Positional parameters on the wire: each expected text is written by hand.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "remoting/request/json_request.h"
#include "sample_record.h"
#include "win/utf.h"

namespace {

// The values leave a gap, so the expected text 3 for Normal shows that the underlying number is
// written, not the enumerator's position (1) or its name.
enum class Priority { Low = 1, Normal = 3 };

// Builds one request with `add` and gives its text.
std::u16string TextOf(const std::function<void(CQVJSONParser*)>& add) {
    CQVJSONParser* request = nullptr;
    EXPECT_EQ(0, newJsonRequest(&request));
    // The marker text equals no expected text, so a failed creation also fails the caller's
    // comparison instead of passing as an empty request.
    if (!request) return u"<no request>";
    add(request);
    std::u16string text;
    // The output goes into a string owned by this function, so it stays valid after the request is
    // freed on the next line.
    EXPECT_EQ(0, request->GetOutput(text));
    EXPECT_EQ(0, freeJsonRequest(request));
    return text;
}

qv::test::SampleRecord Sample() {
    qv::test::SampleRecord record;
    record.name = u"ab";
    record.count = 3;
    record.items.AddTail(u"x");
    record.items.AddTail(u"y");
    return record;
}

TEST(JsonParameterAdd, EachTypeAsTheOnlyParameter) {
    static const bool kTrue = true, kFalse = false;
    static const INT kFortyTwo = 42, kMinusSeven = -7;
    // 9007199254740993 is 2^53 + 1, the first positive integer a double cannot hold. A detour
    // through floating point would end in 992, so the exact digits prove that the value stays an
    // integer all the way.
    static const LONGLONG kBig = 9007199254740993LL, kMinusOne = -1;
    static const Priority kNormal = Priority::Normal;
    // The location "local" is given but must not show up in the text: a remote object travels as
    // its name only.
    static const CQVRemoteObject kTray(u"TrayObject_1", u"local");
    static const struct {
        const char* name;
        std::function<HRESULT(CQVJSONParser*)> add;
        std::u16string text;
    } cases[] = {
        {"bool true", [](CQVJSONParser* r) { return addJsonParameter(r, &kTrue); }, u"true"},
        {"bool false", [](CQVJSONParser* r) { return addJsonParameter(r, &kFalse); }, u"false"},
        {"bool null is the integer 0", [](CQVJSONParser* r) { return addJsonParameter(r, static_cast<const bool*>(nullptr)); }, u"0"},
        {"int", [](CQVJSONParser* r) { return addJsonParameter(r, &kFortyTwo); }, u"42"},
        {"negative int", [](CQVJSONParser* r) { return addJsonParameter(r, &kMinusSeven); }, u"-7"},
        {"int null", [](CQVJSONParser* r) { return addJsonParameter(r, static_cast<const INT*>(nullptr)); }, u"0"},
        {"int64", [](CQVJSONParser* r) { return addJsonParameter(r, &kBig); }, u"9007199254740993"},
        {"negative int64", [](CQVJSONParser* r) { return addJsonParameter(r, &kMinusOne); }, u"-1"},
        {"int64 null", [](CQVJSONParser* r) { return addJsonParameter(r, static_cast<const LONGLONG*>(nullptr)); }, u"0"},
        {"enumeration", [](CQVJSONParser* r) { return addJsonParameter(r, &kNormal); }, u"3"},
        {"enumeration null", [](CQVJSONParser* r) { return addJsonParameter(r, static_cast<const Priority*>(nullptr)); }, u"0"},
        {"wide string", [](CQVJSONParser* r) { return addJsonParameter(r, u"Tray"); }, u"\"Tray\""},
        {"wide string escaped", [](CQVJSONParser* r) { return addJsonParameter(r, u"a\"b\t"); }, u"\"a\\\"b\\t\""},
        {"wide string null", [](CQVJSONParser* r) { return addJsonParameter(r, static_cast<LPCWSTR>(nullptr)); }, u"\"\""},
        {"CStringW", [](CQVJSONParser* r) { return addJsonParameter(r, CStringW(u"x")); }, u"\"x\""},
        {"remote object: its name alone", [](CQVJSONParser* r) { return addJsonParameter(r, &kTray); }, u"\"TrayObject_1\""},
        {"remote object null", [](CQVJSONParser* r) { return addJsonParameter(r, static_cast<const CQVRemoteObject*>(nullptr)); }, u"\"\""},
        {"record", [](CQVJSONParser* r) { return addJsonParameter(r, Sample()); },
         u"{\"name\":\"ab\",\"count\":3,\"items\":[\"x\",\"y\"]}"},
        {"empty record list member", [](CQVJSONParser* r) { return addJsonParameter(r, qv::test::SampleRecord()); },
         u"{\"name\":\"\",\"count\":0,\"items\":[]}"},
        {"string list", [](CQVJSONParser* r) {
             // A list is one parameter, written as a JSON array, so even a single entry keeps its
             // brackets.
             CQVSerializableList<CStringW> path;
             path.AddTail(u"TrayVisible");
             return addJsonParameter(r, path);
         }, u"[\"TrayVisible\"]"},
        {"empty list", [](CQVJSONParser* r) { return addJsonParameter(r, CQVSerializableList<CStringW>()); }, u"[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two checks per case: the add must return 0, and the finished text must match exactly.
        // The inner check runs inside TextOf, while the request is still alive.
        EXPECT_EQ(c.text, TextOf([&](CQVJSONParser* r) { EXPECT_EQ(0, c.add(r)); }));
    }
}

// The separator ~"" stands between positional parameters, never before the
// first or after the last, with no blank anywhere.
TEST(JsonParameterAdd, ParametersInOrder) {
    static const struct {
        const char* name;
        std::function<void(CQVJSONParser*)> add;
        std::u16string text;
    } cases[] = {
        {"no parameter", [](CQVJSONParser*) {}, u""},
        {"two strings", [](CQVJSONParser* r) {
             // The separator's two quotes stand next to the quotes of the strings: "a", then ~"",
             // then "b" gives "a"~"""b". The run of three quotes is therefore expected, not an
             // escape.
             addJsonParameter(r, u"a");
             addJsonParameter(r, u"b");
         }, u"\"a\"~\"\"\"b\""},
        {"DataSubscribe(subscriber, path)", [](CQVJSONParser* r) {
             const CQVRemoteObject subscriber(u"TrayObject_1", u"local");
             CQVSerializableList<CStringW> path;
             path.AddTail(u"TrayVisible");
             // The subscriber goes first because parameters carry no names here: the order of the
             // add calls is the only thing that tells them apart.
             addJsonParameter(r, &subscriber);
             addJsonParameter(r, path);
         }, u"\"TrayObject_1\"~\"\"[\"TrayVisible\"]"},
        {"int, string, bool", [](CQVJSONParser* r) {
             const INT one = 1;
             const bool yes = true;
             // Numbers and bools go in by pointer, strings directly. The text grows from 1 to
             // 1~"""x" and then to 1~"""x"~""true; the separator is the same whatever types it
             // stands between.
             addJsonParameter(r, &one);
             addJsonParameter(r, u"x");
             addJsonParameter(r, &yes);
         }, u"1~\"\"\"x\"~\"\"true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, TextOf(c.add));
    }
}

// Records write their fields with the named forms.
TEST(JsonParameterAdd, NamedFormsInsideAnObject) {
    const std::u16string text = TextOf([](CQVJSONParser* r) {
        const bool yes = true;
        const INT five = 5;
        // 1LL << 40 is 1099511627776, beyond 32 bits, so a value cut to an INT would show up as 0.
        const LONGLONG big = 1LL << 40;
        // ASSERT_EQ leaves only this lambda when it fails; TextOf then still reads the text and
        // frees the request.
        ASSERT_EQ(0, r->BeginObject());
        EXPECT_EQ(0, addJsonParameter(r, &yes, u"b"));
        EXPECT_EQ(0, addJsonParameter(r, &five, u"n"));
        EXPECT_EQ(0, addJsonParameter(r, &big, u"w"));
        // Null pointers follow the same rule as in the unnamed forms: a null bool becomes the
        // integer 0, not false, and a null string becomes "". The member is still written, never
        // left out.
        EXPECT_EQ(0, addJsonParameter(r, static_cast<const bool*>(nullptr), u"z"));
        // The value comes before the name, so this call writes "k":"s". With two strings the
        // compiler cannot catch a swap.
        EXPECT_EQ(0, addJsonParameter(r, u"s", u"k"));
        EXPECT_EQ(0, addJsonParameter(r, static_cast<LPCWSTR>(nullptr), u"e"));
        EXPECT_EQ(0, r->EndObject());
    });
    EXPECT_EQ(u"{\"b\":true,\"n\":5,\"w\":1099511627776,\"z\":0,\"k\":\"s\",\"e\":\"\"}", text);
}

// A value the writer refuses is reported, so a proxy does not send a call with
// a parameter missing; nothing is written.
TEST(JsonParameterAdd, RefusedValuesAreReported) {
    static const INT kOne = 1;
    static const struct {
        const char* name;
        bool insideObject;
        std::function<HRESULT(CQVJSONParser*)> add;
        HRESULT status;
    } cases[] = {
        {"named value at the top level", false, [](CQVJSONParser* r) { return addJsonParameter(r, &kOne, u"k"); }, E_FAIL},
        {"unnamed value inside an object", true, [](CQVJSONParser* r) { return addJsonParameter(r, u"v"); }, E_FAIL},
        {"record that refuses", false, [](CQVJSONParser* r) { return addJsonParameter(r, qv::test::RefusingRecord()); },
         E_UNEXPECTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CQVJSONParser request;
        // An object takes only named values and the top level only unnamed ones. The unnamed case
        // therefore needs an open object first, while the other two start on an empty request.
        if (c.insideObject) {
            ASSERT_EQ(0, request.BeginObject());
        }
        // Taken after BeginObject, so that what opening the object wrote is not mistaken for
        // output of the refused value.
        const std::u16string before = request.GetText();
        // The status must tell the refusals apart: a misplaced value gives E_FAIL, while the
        // refusing record gives E_UNEXPECTED.
        EXPECT_EQ(c.status, c.add(&request));
        EXPECT_EQ(before, request.GetText());
    }
}

TEST(JsonParameterAdd, NoRequest) {
    static const INT kOne = 1;
    // Three overloads are tried, for a number, a string and a record, since each has to turn down
    // a null request before writing to it.
    EXPECT_EQ(E_POINTER, addJsonParameter(nullptr, &kOne));
    EXPECT_EQ(E_POINTER, addJsonParameter(nullptr, u"x"));
    EXPECT_EQ(E_POINTER, addJsonParameter(nullptr, Sample()));
}

TEST(JsonRequestLifetime, NewAndFree) {
    EXPECT_EQ(E_POINTER, newJsonRequest(nullptr));
    CQVJSONParser* request = nullptr;
    ASSERT_EQ(0, newJsonRequest(&request));
    ASSERT_NE(nullptr, request);
    // A new request starts with empty text, which is also what a call without parameters sends.
    EXPECT_EQ(u"", request->GetText());
    EXPECT_EQ(0, freeJsonRequest(request));
    // Freeing null succeeds and does nothing, so cleanup code can call it without checking whether
    // creation worked.
    EXPECT_EQ(0, freeJsonRequest(nullptr));
}

}  // namespace
