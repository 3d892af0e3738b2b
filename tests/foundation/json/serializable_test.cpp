// CQVSerializable: reference counting and whole-text conversion of records.
#include "json/serializable.h"

#include <gtest/gtest.h>

#include "sample_records.h"
#include "win/utf.h"

namespace {

using qvtest::SampleItem;
using qvtest::SampleRecord;

// The tests below compare against this record's text, {"name":"ab","count":3,"items":["x","y"]},
// and against its two items, so a change here has to be carried over to them.
SampleRecord MakeExample() {
    SampleRecord record;
    record.name = u"ab";
    record.count = 3;
    record.items.AddTail(u"x");
    record.items.AddTail(u"y");
    return record;
}

// Counts its destructions, to see Release delete it.
struct CountedRecord : SampleRecord {
    // The counter belongs to the test and is held by reference, so it can still be read after the
    // record is gone.
    explicit CountedRecord(int& destroyed) : destroyed_(destroyed) {}
    // Release deletes through the base class; this body runs because the base destructor is
    // virtual, which override makes the compiler check.
    ~CountedRecord() override { ++destroyed_; }
    int& destroyed_;
};

// Refuses to write: its Serialize closes an object it never opened.
struct RefusingRecord : CQVSerializable {
    HRESULT Serialize(CQVJSONParser& writer, LPCWSTR) const override { return writer.EndObject(); }
    HRESULT Unserialize(CQVJSONParser& reader, bool) override { return reader.ReadEndObject(); }
};

TEST(SerializableTest, ReleaseDeletesAtZero) {
    int destroyed = 0;
    // The record must come from new, since the last Release deletes it. Its count starts at 0: two
    // AddRef calls bring it to 2, and the second Release brings it back to 0. After that only the
    // counter may be looked at.
    auto* record = new CountedRecord(destroyed);
    EXPECT_EQ(record->AddRef(), 1u);
    EXPECT_EQ(record->AddRef(), 2u);
    EXPECT_EQ(record->Release(), 1u);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(record->Release(), 0u);
    EXPECT_EQ(destroyed, 1);
}

TEST(SerializableTest, CopyAndAssignmentLeaveTheCountWithTheObject) {
    // The records in this test are locals, so their counts are raised but never released; a
    // Release reaching 0 would delete an object on the stack.
    SampleRecord source = MakeExample();
    source.AddRef();
    source.AddRef();

    SampleRecord copy(source);
    EXPECT_EQ(copy.AddRef(), 1u);  // a copy starts at 0
    EXPECT_EQ(copy.name, u"ab");

    SampleRecord assigned;
    assigned.AddRef();
    assigned = source;
    EXPECT_EQ(assigned.AddRef(), 2u);  // its own count, not the source's
    EXPECT_EQ(assigned.items.GetCount(), 2u);
    // The source had 2 before it was copied and assigned from, and neither changed that.
    EXPECT_EQ(source.AddRef(), 3u);
}

TEST(SerializableTest, FieldsStartInitialised) {
    const SampleItem item;
    EXPECT_TRUE(item.text.empty());
    EXPECT_EQ(item.number, 0);
    EXPECT_EQ(item.stamp, 0);
    EXPECT_FALSE(item.bFlag);
    EXPECT_TRUE(item.inner.items.IsEmpty());
    EXPECT_TRUE(item.tags.IsEmpty());
}

TEST(SerializableTest, SerializeToStringWritesTheRecordAlone) {
    std::u16string text;
    ASSERT_EQ(MakeExample().SerializeToString(text), S_OK);
    EXPECT_EQ(text, u"{\"name\":\"ab\",\"count\":3,\"items\":[\"x\",\"y\"]}");
}

TEST(SerializableTest, RecordFollowedByASecondTopLevelValue) {
    CQVJSONParser writer;
    ASSERT_EQ(MakeExample().Serialize(writer, nullptr), S_OK);
    // The writer has a finished record at top level, so it puts the separator ~"" in front of the
    // 17 by itself.
    ASSERT_EQ(writer.WriteInt(17), S_OK);
    std::u16string text;
    ASSERT_EQ(writer.GetOutput(text), S_OK);
    EXPECT_EQ(text, u"{\"name\":\"ab\",\"count\":3,\"items\":[\"x\",\"y\"]}~\"\"17");
}

TEST(SerializableTest, AnEmptyListMemberIsWrittenAsBrackets) {
    SampleRecord record;
    // The quote, the backslash and the line break are each written as a two-character escape, so
    // the text stays on one line.
    record.name = u"a\"b\\c\n";
    std::u16string text;
    ASSERT_EQ(record.SerializeToString(text), S_OK);
    EXPECT_EQ(text, u"{\"name\":\"a\\\"b\\\\c\\n\",\"count\":0,\"items\":[]}");
}

// The string is set only once the record was written without error, so a caller keeps its old text
// when Serialize fails.
TEST(SerializableTest, SerializeToStringLeavesTheTextOnFailure) {
    std::u16string text = u"before";
    EXPECT_EQ(RefusingRecord().SerializeToString(text), E_FAIL);
    EXPECT_EQ(text, u"before");
}

TEST(SerializableTest, UnserializeFromStringReadsMembersInOrder) {
    SampleRecord record;
    ASSERT_EQ(record.UnserializeFromString(u"{\"name\":\"ab\",\"count\":3,\"items\":[\"x\",\"y\"]}"), S_OK);
    EXPECT_EQ(record.name, u"ab");
    EXPECT_EQ(record.count, 3);
    ASSERT_EQ(record.items.GetCount(), 2u);
    EXPECT_EQ(record.items.GetHead(), u"x");
    EXPECT_EQ(record.items.GetTail(), u"y");
}

// The first value goes to name and the second to count, although the keys say the reverse. The
// third is a null list, which is accepted under its unknown key and leaves items empty.
TEST(SerializableTest, KeysAreNotLookedAtOnlyTheirOrder) {
    SampleRecord record;
    ASSERT_EQ(record.UnserializeFromString(u"{\"count\":\"ab\",\"name\":3,\"other\":null}"), S_OK);
    EXPECT_EQ(record.name, u"ab");
    EXPECT_EQ(record.count, 3);
}

// A null in place of the object makes the record skip its member reads and return success, so
// values set earlier survive. Unlike a list, a record accepts this without a key too.
TEST(SerializableTest, ANullObjectKeepsTheMembers) {
    SampleRecord record = MakeExample();
    EXPECT_EQ(record.UnserializeFromString(u"null"), S_OK);
    EXPECT_EQ(record.name, u"ab");
    EXPECT_EQ(record.items.GetCount(), 2u);

    SampleItem item;
    item.inner = MakeExample();
    // The stamp does not fit in 32 bits, so it would come back changed if it were read as an INT.
    // TRUE in capitals is accepted as a boolean, and the null for inner leaves the example set
    // above in place.
    ASSERT_EQ(item.UnserializeFromString(
                  u"{\"text\":\"t\",\"number\":-1,\"stamp\":-9000000000,\"bFlag\":TRUE,\"inner\":null,\"tags\":null}"),
              S_OK);
    EXPECT_EQ(item.text, u"t");
    EXPECT_EQ(item.number, -1);
    EXPECT_EQ(item.stamp, -9000000000LL);
    EXPECT_TRUE(item.bFlag);
    EXPECT_EQ(item.inner.name, u"ab");
}

// The status of the member read that failed comes back unchanged: a quoted "3" for count gives the
// reader's own code for a value that is not a number, not the general E_FAIL.
TEST(SerializableTest, UnserializeFromStringGivesTheFirstFailure) {
    struct Case {
        const char16_t* text;
        HRESULT status;
    };
    const Case cases[] = {
        {nullptr, E_FAIL},
        {u"", E_FAIL},
        {u"{\"name\":\"ab\",\"count\":\"3\",\"items\":[]}", QV_E_JSON_NOT_A_NUMBER},
        {u"{\"name\":\"ab\",\"count\":3,\"items\":[]", E_FAIL},
        {u"{\"name\":\"ab\",\"count\":3,\"items\":[1]}", E_FAIL},
        {u"[\"name\":\"ab\",\"count\":3,\"items\":[]}", S_OK},  // either bracket opens an object
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qv::ToUtf8(qv::WideView(c.text)));
        // A new record per row, because members read before a failure would otherwise stay for the
        // next one.
        SampleRecord record;
        EXPECT_EQ(record.UnserializeFromString(c.text), c.status);
    }
}

TEST(SerializableTest, RoundTripOfEveryMemberKind) {
    SampleItem item;
    // The string contains the separator ~"" itself. Its quotes are escaped when written, so the
    // reader does not take it for the end of a value. The tab becomes \t, while the accented
    // letter is written as it is.
    item.text = u"\u00e9\t~\"\"";
    // The lowest INT is written as a subtraction because 2147483648 does not fit in an int, so a
    // minus sign in front of it would apply to a wider type.
    item.number = -2147483647 - 1;
    item.stamp = 9223372036854775807LL;
    item.bFlag = true;
    item.inner = MakeExample();
    // One empty string must come back as one element, which is different from an empty list.
    item.tags.AddTail(u"");
    std::u16string text;
    ASSERT_EQ(item.SerializeToString(text), S_OK);
    EXPECT_EQ(text,
              u"{\"text\":\"\u00e9\\t~\\\"\\\"\",\"number\":-2147483648,\"stamp\":9223372036854775807,\"bFlag\":true,"
              u"\"inner\":{\"name\":\"ab\",\"count\":3,\"items\":[\"x\",\"y\"]},\"tags\":[\"\"]}");

    SampleItem back;
    ASSERT_EQ(back.UnserializeFromString(text), S_OK);
    EXPECT_EQ(back.text, item.text);
    EXPECT_EQ(back.number, item.number);
    EXPECT_EQ(back.stamp, item.stamp);
    EXPECT_EQ(back.bFlag, item.bFlag);
    EXPECT_EQ(back.inner.items.GetTail(), u"y");
    ASSERT_EQ(back.tags.GetCount(), 1u);
}

}  // namespace
