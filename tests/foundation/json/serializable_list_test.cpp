// CQVSerializableList: lists of strings and of records as JSON arrays.
#include "json/serializable_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sample_records.h"
#include "win/utf.h"

namespace {

using qvtest::SampleRecord;
using StringList = CQVSerializableList<CStringW>;
using RecordList = CQVSerializableList<SampleRecord>;

// GetNext hands back the element at p and moves p on, so the walk ends when p turns null after the
// tail. An empty list gives a null head position and so an empty vector.
std::vector<std::u16string> Elements(const StringList& list) {
    std::vector<std::u16string> out;
    for (POSITION p = list.GetHeadPosition(); p != nullptr;) out.push_back(list.GetNext(p).Str());
    return out;
}

// AddTail keeps the order given, so Elements(MakeList(v)) gives v back, and an empty v makes an
// empty list.
StringList MakeList(const std::vector<std::u16string>& elements) {
    StringList list;
    for (const auto& e : elements) list.AddTail(CStringW(std::u16string_view(e)));
    return list;
}

// The list holds "old" before the read, so the expected elements show how far the read came. If
// "old" is still there, no list was opened, as for null, a bare string or empty text. If it is
// gone, the opening bracket was read and had emptied the list.
TEST(SerializableListTest, UnnamedStringListCases) {
    struct Case {
        const char* name;
        std::u16string_view text;
        HRESULT status;
        // After a failure this is what the list keeps, since a failed read is not rolled back:
        // ["a","b",1] returns E_FAIL but leaves a and b.
        std::vector<std::u16string> elements;  // the list held ["old"] before the read
    };
    const Case cases[] = {
        {"empty list", u"[]", S_OK, {}},
        {"two strings", u"[\"a\",\"b\"]", S_OK, {u"a", u"b"}},
        {"null element", u"[\"a\",null,\"b\"]", S_OK, {u"a", u"", u"b"}},
        {"blanks and tabs", u" [ \"a\" ,\t\"b\" ] ", S_OK, {u"a", u"b"}},
        {"a number stops the loop, the end reader meets it", u"[1,\"a\"]", E_FAIL, {}},
        {"elements before a bad one stay", u"[\"a\",\"b\",1]", E_FAIL, {u"a", u"b"}},
        {"unnamed null is refused", u"null", E_FAIL, {u"old"}},
        {"not a list", u"\"a\"", E_FAIL, {u"old"}},
        {"unclosed", u"[\"a\"", E_FAIL, {u"a"}},
        {"empty text", u"", E_FAIL, {u"old"}},
        {"separator before the list", u"~\"\"[\"a\"]", S_OK, {u"a"}},
        {"a comma before the end", u"[\"a\",]", S_OK, {u"a"}},
        {"blanks before the end", u"[\"a\"  ]", S_OK, {u"a"}},
        {"a blank and a comma before the end", u"[\"a\" , ]", S_OK, {u"a"}},
        {"an escaped element", u"[\"a\\\\b\",\"c\"]", S_OK, {u"a\\b", u"c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new list for each row keeps the elements of one case out of the next.
        StringList list = MakeList({u"old"});
        EXPECT_EQ(list.UnserializeFromString(c.text), c.status);
        EXPECT_EQ(Elements(list), c.elements);
    }
}

// A null list is accepted as a named member, although the table above has it refused as an unnamed
// value. The two reads take "k" and then "m" from one reader, so their order must follow the text.
TEST(SerializableListTest, NamedNullLeavesTheListAsItWas) {
    CQVJSONParser reader;
    reader.Reset(u"{\"k\":null,\"m\":[]}");
    ASSERT_EQ(reader.ReadBeginObject(), S_OK);
    StringList list = MakeList({u"old"});
    EXPECT_EQ(list.Unserialize(reader, true), S_OK);
    EXPECT_EQ(Elements(list), std::vector<std::u16string>{u"old"});
    EXPECT_EQ(list.Unserialize(reader, true), S_OK);  // a real list empties it
    EXPECT_TRUE(list.IsEmpty());
    // The object can end here only because both members, the null one too, were consumed whole.
    EXPECT_EQ(reader.ReadEndObject(), S_OK);
}

// The same string takes two results in turn; the second comparison would fail if the text were
// appended to "[]" instead of replacing it.
TEST(SerializableListTest, WritesStringListsAsArrays) {
    std::u16string text;
    ASSERT_EQ(MakeList({}).SerializeToString(text), S_OK);
    EXPECT_EQ(text, u"[]");
    // The third element is a\b"c. Its backslash and its quote each get a backslash in front, while
    // the empty string in the middle stays as a pair of quotes and is not dropped.
    ASSERT_EQ(MakeList({u"x", u"", u"a\\b\"c"}).SerializeToString(text), S_OK);
    EXPECT_EQ(text, u"[\"x\",\"\",\"a\\\\b\\\"c\"]");

    // With a key the list becomes a member of the object already open in the writer; the caller
    // opens and closes that object itself.
    CQVJSONParser writer;
    ASSERT_EQ(writer.BeginObject(), S_OK);
    ASSERT_EQ(MakeList({u"p"}).Serialize(writer, u"path"), S_OK);
    ASSERT_EQ(writer.EndObject(), S_OK);
    EXPECT_EQ(writer.GetText(), u"{\"path\":[\"p\"]}");
}

// A subscription call: a subscriber name, then a path list, as two top-level values.
TEST(SerializableListTest, SubscriptionPayloadIsAStringThenAList) {
    // The three characters ~"" between the two values are the separator for top-level values. The
    // writer puts them in by itself when the list follows the string, and the reader skips them
    // without a call from the test.
    constexpr std::u16string_view kPayload = u"\"TrayObject_1\"~\"\"[\"TrayVisible\"]";
    CQVJSONParser writer;
    ASSERT_EQ(writer.WriteString(u"TrayObject_1"), S_OK);
    ASSERT_EQ(MakeList({u"TrayVisible"}).Serialize(writer, nullptr), S_OK);
    std::u16string text;
    ASSERT_EQ(writer.GetOutput(text), S_OK);
    EXPECT_EQ(text, kPayload);

    CQVJSONParser reader;
    reader.Reset(kPayload);
    std::u16string subscriber;
    ASSERT_EQ(reader.ReadString(subscriber), S_OK);
    EXPECT_EQ(subscriber, u"TrayObject_1");
    StringList path;
    ASSERT_EQ(path.Unserialize(reader, false), S_OK);
    EXPECT_EQ(Elements(path), std::vector<std::u16string>{u"TrayVisible"});
    // The position equals the full length, so the separator and the closing bracket were consumed
    // as well and nothing is left over.
    EXPECT_EQ(reader.GetReadPosition(), kPayload.size());
}

TEST(SerializableListTest, AFailedOpeningIsTheResultAndClosesNothing) {
    // At the deepest level an unnamed list cannot open; closing anyway would
    // close the enclosing list instead.
    CQVJSONParser writer;
    // The loop starts at 1 and so opens kStackLevels - 1 lists, which is as deep as the writer
    // goes; one more opening has to fail.
    for (DWORD level = 1; level < CQVJSONParser::kStackLevels; ++level) ASSERT_EQ(writer.BeginList(), S_OK);
    const std::u16string before = writer.GetText();
    EXPECT_EQ(MakeList({u"x"}).Serialize(writer, nullptr), E_FAIL);
    // The status alone would not show a stray closing bracket; comparing the whole text does.
    EXPECT_EQ(writer.GetText(), before);

    // The same rule with another cause: inside an object a value without a key is refused.
    // EndObject succeeding and the text "{}" show that the failed list neither closed the object
    // nor left a bracket in it.
    CQVJSONParser inObject;
    ASSERT_EQ(inObject.BeginObject(), S_OK);
    EXPECT_EQ(MakeList({u"x"}).Serialize(inObject, nullptr), E_FAIL);  // a value needs a key here
    EXPECT_EQ(inObject.EndObject(), S_OK);
    EXPECT_EQ(inObject.GetText(), u"{}");
}

// Refuses to write; stands for an element whose write fails.
struct RefusingRecord : CQVSerializable {
    static constexpr const char* kSerializableListName = "CQVSerializableList<class RefusingRecord>";
    // At this point the innermost open bracket is the list's, so EndObject fails. The record has
    // opened nothing of its own, which leaves the list alone to be closed.
    HRESULT Serialize(CQVJSONParser& writer, LPCWSTR) const override { return writer.EndObject(); }
    HRESULT Unserialize(CQVJSONParser& reader, bool) override { return reader.ReadEndObject(); }
};

// The output string is set only when the whole list was written, so after the failed element it
// still reads "before".
TEST(SerializableListTest, AFailedElementIsTheResult) {
    CQVSerializableList<RefusingRecord> list;
    list.AddTail(RefusingRecord());
    std::u16string text = u"before";
    EXPECT_EQ(list.SerializeToString(text), E_FAIL);
    EXPECT_EQ(text, u"before");
}

TEST(SerializableListTest, AFailedElementClosesTheListItOpened) {
    // One level below the deepest the list opens, but its record cannot.
    CQVJSONParser writer;
    // With kStackLevels - 2 lists open, the record list takes the last free level and the object
    // of its first record finds none. One level more and the list itself would fail to open, which
    // is the case tested above.
    const DWORD outer = CQVJSONParser::kStackLevels - 2;
    for (DWORD level = 0; level < outer; ++level) ASSERT_EQ(writer.BeginList(), S_OK);
    RecordList records;
    records.AddTail(SampleRecord());
    EXPECT_EQ(records.Serialize(writer, nullptr), E_FAIL);
    // These calls close just the lists the test opened. Had the record list stayed open, the first
    // EndList would close that one instead and one bracket would be missing at the end.
    for (DWORD level = 0; level < outer; ++level) ASSERT_EQ(writer.EndList(), S_OK) << level;
    std::u16string text;
    EXPECT_EQ(writer.GetOutput(text), S_OK);
    // The "[]" in the middle is the record list, opened and closed again with nothing of the
    // failed record inside.
    EXPECT_EQ(text, std::u16string(outer, u'[') + u"[]" + std::u16string(outer, u']'));
}

TEST(SerializableListTest, RecordListRoundTrip) {
    RecordList list;
    SampleRecord first;
    first.name = u"p";
    first.count = 1;
    first.items.AddTail(u"i");
    list.AddTail(first);
    // A record with its default values is still written in full, with an empty name, a 0 and an
    // empty list, because the reader goes by the order of members and none may be left out.
    list.AddTail(SampleRecord());
    std::u16string text;
    ASSERT_EQ(list.SerializeToString(text), S_OK);
    EXPECT_EQ(text, u"[{\"name\":\"p\",\"count\":1,\"items\":[\"i\"]},{\"name\":\"\",\"count\":0,\"items\":[]}]");

    RecordList back;
    ASSERT_EQ(back.UnserializeFromString(text), S_OK);
    ASSERT_EQ(back.GetCount(), 2u);
    EXPECT_EQ(back.GetHead().name, u"p");
    EXPECT_EQ(back.GetHead().items.GetCount(), 1u);
    // The tail has its own 0 and not the 1 of the record before it.
    EXPECT_EQ(back.GetTail().count, 0);
}

// A null object leaves a record's members as they are. If the list read all elements into one
// record without clearing it, the two nulls would come back as further copies of p, 7 and i. Both
// spellings, null and NULL, count as null and still add an element.
TEST(SerializableListTest, ANullRecordElementDoesNotRepeatThePreviousOne) {
    RecordList list;
    ASSERT_EQ(list.UnserializeFromString(u"[{\"name\":\"p\",\"count\":7,\"items\":[\"i\"]},null,NULL]"), S_OK);
    ASSERT_EQ(list.GetCount(), 3u);
    POSITION p = list.GetHeadPosition();
    EXPECT_EQ(list.GetNext(p).name, u"p");
    for (int i = 0; i < 2; ++i) {
        const SampleRecord& empty = list.GetNext(p);
        EXPECT_EQ(empty.name, u"");
        EXPECT_EQ(empty.count, 0);
        EXPECT_TRUE(empty.items.IsEmpty());
    }
}

// The second record fails at its name, which is a number. It is not added, so the count is 1,
// while the complete record before it stays with its 7.
TEST(SerializableListTest, ABadRecordElementFailsTheList) {
    RecordList list;
    EXPECT_EQ(list.UnserializeFromString(u"[{\"name\":\"p\",\"count\":7,\"items\":[]},{\"name\":1}]"), E_FAIL);
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list.GetHead().count, 7);
}

TEST(SerializableListTest, CopiesHoldTheirOwnElementsAndCount) {
    StringList source = MakeList({u"a", u"b"});
    // The source now has a count of 1. AddRef returns the new count, so the 1 returned for the
    // copy below means that the copy began at 0.
    source.AddRef();
    StringList copy(source);
    EXPECT_EQ(copy.AddRef(), 1u);
    copy.AddTail(u"c");
    EXPECT_EQ(Elements(source), (std::vector<std::u16string>{u"a", u"b"}));
    source = copy;
    EXPECT_EQ(Elements(source), (std::vector<std::u16string>{u"a", u"b", u"c"}));
    // The assignment brought in three elements but left the count of 1 with the target, hence 2
    // here.
    EXPECT_EQ(source.AddRef(), 2u);
    // Through the reference the list is assigned to itself. An assignment that emptied its target
    // before copying would leave 0 elements instead of 3.
    const StringList& same = source;
    source = same;  // assigning a list to itself keeps it
    EXPECT_EQ(source.GetCount(), 3u);
}

TEST(SerializableListTest, AMoveTakesTheElementsButNotTheCount) {
    StringList source = MakeList({u"a", u"b"});
    source.AddRef();
    StringList moved(std::move(source));
    EXPECT_EQ(moved.AddRef(), 1u);
    EXPECT_EQ(Elements(moved), (std::vector<std::u16string>{u"a", u"b"}));
    // A list that was moved from is empty and can be filled again, as the next assignment does.
    EXPECT_EQ(source.GetCount(), 0u);
    source = MakeList({u"c"});
    moved = std::move(source);
    EXPECT_EQ(Elements(moved), (std::vector<std::u16string>{u"c"}));
    // The list had reached 1 above; the move assignment replaced its elements and kept that count,
    // so this gives 2.
    EXPECT_EQ(moved.AddRef(), 2u);
}

TEST(SerializableListTest, EachInstanceHasItsFixedClassName) {
    EXPECT_STREQ(CQVSerializableListName<SampleRecord>::value, "CQVSerializableList<class qvtest::SampleRecord>");
    // The full name of the string type goes on after this point, so only the start is compared.
    // The literal below has 49 characters, and the length passed to substr has to change with it.
    EXPECT_EQ(std::string(CQVSerializableListName<CStringW>::value).substr(0, 49),
              "CQVSerializableList<class ATL::CStringT<wchar_t,c");
}

}  // namespace
