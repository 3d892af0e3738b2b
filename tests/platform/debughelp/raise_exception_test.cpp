// RaiseException: the translator sees the exception, then a catch-all takes it.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "win/errhandlingapi.h"

namespace {

// Raises software exceptions and follows them along both routes: through a translator installed
// for the thread, and as a thrown StructuredException when there is none. RecordingTranslator only
// notes what it was given in tSeen and returns, after which the exception must still reach the
// catch block. TranslatorScope installs a translator and puts the former one back. The last test
// checks RtlCaptureContext by itself.
struct Seen {
    unsigned code;
    DWORD parameters;
    ULONG_PTR first;
    bool haveContext;
};
// Kept per thread like the translator that fills it. Entries outlive a test, so a test that counts
// them must clear it first.
thread_local std::vector<Seen> tSeen;

void RecordingTranslator(unsigned int code, EXCEPTION_POINTERS* pointers) {
    tSeen.push_back({code, pointers->ExceptionRecord->NumberParameters, pointers->ExceptionRecord->ExceptionInformation[0],
                     pointers->ContextRecord != nullptr && pointers->ContextRecord->Rip != 0});
}

// Relies on the setter returning the translator it replaces; the destructor restores that one even
// when a test leaves early.
struct TranslatorScope {
    explicit TranslatorScope(_se_translator_function translator) : previous(_set_se_translator(translator)) {}
    ~TranslatorScope() { _set_se_translator(previous); }
    _se_translator_function previous;
};

TEST(RaiseExceptionTest, TheTranslatorSeesItAndACatchAllTakesIt) {
    tSeen.clear();
    TranslatorScope scope(&RecordingTranslator);
    bool caught = false;
    try {
        const ULONG_PTR arguments[] = {42, 43};
        RaiseException(0xE0000001, 0, 2, arguments);
    } catch (...) {
        caught = true;
    }
    EXPECT_TRUE(caught);
    ASSERT_EQ(tSeen.size(), 1u);
    EXPECT_EQ(tSeen[0].code, 0xE0000001u);
    EXPECT_EQ(tSeen[0].parameters, 2u);
    EXPECT_EQ(tSeen[0].first, 42u);
    EXPECT_TRUE(tSeen[0].haveContext);
}

TEST(RaiseExceptionTest, ThrowsTheRecordAndContext) {
    TranslatorScope scope(nullptr);
    // Deliberately over the limit: of the 20 arguments, only EXCEPTION_MAXIMUM_PARAMETERS may be
    // reported. Likewise the extra flag 0x10 must be gone from the record, leaving just the
    // noncontinuable bit.
    std::vector<ULONG_PTR> many(20, 7);
    try {
        RaiseException(EXCEPTION_INT_DIVIDE_BY_ZERO, EXCEPTION_NONCONTINUABLE | 0x10, 20, many.data());
        FAIL() << "RaiseException returned";
    } catch (const qv::debug::StructuredException& exception) {
        EXPECT_EQ(exception.Code(), EXCEPTION_INT_DIVIDE_BY_ZERO);
        EXPECT_EQ(exception.Record().ExceptionFlags, EXCEPTION_NONCONTINUABLE);
        EXPECT_EQ(exception.Record().NumberParameters, EXCEPTION_MAXIMUM_PARAMETERS);
        EXPECT_EQ(exception.Record().ExceptionAddress, reinterpret_cast<PVOID>(exception.Context().Rip));
        EXPECT_EQ(exception.Context().ContextFlags & CONTEXT_FULL, CONTEXT_FULL);
    }
}

TEST(RaiseExceptionTest, TheTranslatorIsPerThread) {
    TranslatorScope scope(&RecordingTranslator);
    // Starts non-null, so finding nullptr afterwards proves that the worker's call returned it: a
    // new thread begins without a translator.
    _se_translator_function other = &RecordingTranslator;
    std::thread worker([&] { other = _set_se_translator(nullptr); });
    worker.join();
    EXPECT_EQ(other, nullptr);
    // The worker's change to nullptr must not have touched this thread, whose own translator is
    // still returned.
    EXPECT_EQ(_set_se_translator(&RecordingTranslator), &RecordingTranslator);
}

TEST(RaiseExceptionTest, CaptureContextReportsTheCaller) {
    CONTEXT context;
    RtlCaptureContext(&context);
    int local = 0;
    const auto stackPointer = reinterpret_cast<DWORD64>(&local);
    // The caller's stack pointer lies below its locals' frame top, within it.
    EXPECT_LT(context.Rsp, stackPointer + 4096);
    // Together the two bounds accept a stack pointer from just under 64 KiB below the local to
    // just under 4 KiB above it.
    EXPECT_GT(context.Rsp + 65536, stackPointer);
    EXPECT_NE(context.Rip, 0u);
    EXPECT_EQ(context.ContextFlags, CONTEXT_FULL | CONTEXT_SEGMENTS);
}

}  // namespace
