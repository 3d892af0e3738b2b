/*
 * Exercises the Win32-style global memory calls and the memory streams built on them. The fixture
 * records the number of live blocks before a test and compares it afterwards, so a test must free
 * its blocks itself or leave that to an owning stream. The block tests cover locking, lock counts
 * and failing second frees. The stream tests write, seek and read through a block, then check who
 * frees it when the stream goes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "win/global_memory.h"

namespace {

class GlobalMemoryTest : public ::testing::Test {
protected:
    void SetUp() override { baseline_ = qv::LiveGlobalBlockCount(); }
    void TearDown() override { EXPECT_EQ(qv::LiveGlobalBlockCount(), baseline_) << "blocks leaked"; }
    std::size_t baseline_ = 0;
};

TEST_F(GlobalMemoryTest, FixedAndMovableBlocksLockAndFree) {
    static const struct {
        const char* name;
        // GPTR gives fixed memory whose handle is the address itself, while GHND gives a movable
        // block whose address comes from GlobalLock. Both ask for zeroed bytes.
        UINT flags;
        bool handleIsAddress;
    } cases[] = {{"fixed", GPTR, true}, {"movable", GHND, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HGLOBAL block = GlobalAlloc(c.flags, 16);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(GlobalSize(block), 16u);
        auto* data = static_cast<BYTE*>(GlobalLock(block));
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data == block, c.handleIsAddress);
        EXPECT_EQ(data[15], 0) << "zero-initialised";
        GlobalUnlock(block);
        EXPECT_EQ(GlobalFree(block), nullptr);
        // GlobalFree returns null on success and the handle itself on failure.
        EXPECT_EQ(GlobalFree(block), block) << "second free fails";
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(GlobalLock(block), nullptr);
    }
}

TEST_F(GlobalMemoryTest, UnlockCountsDown) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
    GlobalLock(block);
    GlobalLock(block);
    // The return value says whether locks remain. Two locks go to one (TRUE), then to zero (FALSE
    // with NO_ERROR). A further call is also FALSE, so only the last error tells the two apart.
    EXPECT_TRUE(GlobalUnlock(block));
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_EQ(GetLastError(), NO_ERROR) << "last unlock";
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
    GlobalFree(block);
}

TEST_F(GlobalMemoryTest, AStreamReadsWritesSeeksAndGrowsItsBlock) {
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    ULONG done = 0;
    ASSERT_EQ(stream->Write("hello world", 11, &done), S_OK);
    EXPECT_EQ(done, 11u);
    HGLOBAL block = nullptr;
    ASSERT_EQ(GetHGlobalFromStream(stream, &block), S_OK);
    // The stream began without a block, so these 11 bytes come from the write alone.
    EXPECT_EQ(GlobalSize(block), 11u);

    static const struct {
        DWORD origin;
        LONGLONG move;
        ULONG ask;
        const char* expected;
        HRESULT result;
    } reads[] = {
        {STREAM_SEEK_SET, 0, 5, "hello", S_OK},
        {STREAM_SEEK_CUR, 1, 5, "world", S_OK},
        {STREAM_SEEK_END, -3, 10, "rld", S_FALSE},
        {STREAM_SEEK_END, 5, 4, "", S_FALSE},
    };
    // The rows share one stream position, so their order matters. The first read ends at 5, the
    // second skips the space to 6 and ends at 11, the third starts at 11 - 3 = 8 and gets 3 of 10
    // bytes, and the last starts past the end at 16 and gets none.
    for (const auto& r : reads) {
        SCOPED_TRACE(r.expected);
        LARGE_INTEGER move{};
        move.QuadPart = r.move;
        ASSERT_EQ(stream->Seek(move, r.origin, nullptr), S_OK);
        char buffer[16] = {};
        EXPECT_EQ(stream->Read(buffer, r.ask, &done), r.result);
        EXPECT_EQ(std::string(buffer, done), r.expected);
    }
    LARGE_INTEGER before{};
    before.QuadPart = -1;
    EXPECT_EQ(stream->Seek(before, STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);
    STATSTG stat;
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 11u);
    EXPECT_EQ(stream->Release(), 0u);  // frees the block with it
}

TEST_F(GlobalMemoryTest, AStreamThatDoesNotOwnItsBlockLeavesIt) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 3);
    std::memcpy(GlobalLock(block), "abc", 3);
    GlobalUnlock(block);
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(block, FALSE, &stream), S_OK);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(stream->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    unknown->Release();
    char buffer[3];
    ULONG done = 0;
    stream->Read(buffer, 3, &done);
    EXPECT_EQ(std::string(buffer, done), "abc");
    stream->Release();
    EXPECT_EQ(GlobalSize(block), 3u) << "still there";
    GlobalFree(block);
    EXPECT_EQ(CreateStreamOnHGlobal(block, FALSE, &stream), E_INVALIDARG) << "a freed block";
    // The variable still held the released stream's pointer, so null here shows that the failed
    // call cleared it.
    EXPECT_EQ(stream, nullptr);
}

}  // namespace
