// The walker's signature and stack text, on the test's own stack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crash/call_stack_hash_walker.h"
#include "win/utf.h"

namespace {

// The names decide which modules' frames enter the signature. This one matches the test program,
// the next matches no module on its stack.
const std::vector<std::u16string> kOwnModule = {u"foundation_hash_walker_test"};
const std::vector<std::u16string> kNoModule = {u"qvtray"};

// Written after each nested call. The volatile access keeps that call from being the function's
// last act, so it cannot become a tail call that removes the caller's frame from the stack under
// test.
volatile int gAfter = 0;
std::u16string gSignature;
std::u16string gStack;
std::vector<std::u16string> gNames;

// The innermost function of the known stack. It copies both texts to globals because the walker is
// gone when it returns, and it must not be inlined or its own frame would vanish.
__attribute__((noinline)) void WalkWith(const std::vector<std::u16string>* names, bool platform) {
    CCallStackHashWalker walker(*names);
    // Empty entry points have to be in place before the walk starts, as ShowCallstack is what uses
    // them.
    if (!platform) walker.UseDebugHelp(StackWalker::DebugHelpEntryPoints{});
    walker.ShowCallstack();
    gSignature = walker.Signature();
    gStack = walker.StackText();
    gAfter = gAfter + 1;
}
__attribute__((noinline)) void Second(const std::vector<std::u16string>* names, bool platform) {
    WalkWith(names, platform);
    gAfter = gAfter + 1;
}
__attribute__((noinline)) void First(const std::vector<std::u16string>* names, bool platform) {
    Second(names, platform);
    gAfter = gAfter + 1;
}
// Calls itself until depth reaches 0 and walks there, so Deep(400) leaves 401 of its own frames on
// the stack.
__attribute__((noinline)) void Deep(int depth) {
    if (depth == 0) WalkWith(&kOwnModule, true);
    else Deep(depth - 1);
    gAfter = gAfter + 1;
}

// The search resumes one character after each hit, so overlapping matches would count too.
std::size_t Count(const std::u16string& text, const std::u16string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::u16string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// WalkWith, Second, First and the test body make at least four frames in this module, yet the
// signature must stop after three.
TEST(CallStackHashWalkerTest, TheSignatureTakesThreeProductFrames) {
    First(&kOwnModule, true);
    // Three parts, each the module's name and a hexadecimal offset.
    EXPECT_EQ(Count(gSignature, u"foundation_hash_walker_test"), 3u) << qv::ToUtf8(gSignature);
    const std::u16string name = u"foundation_hash_walker_test";
    ASSERT_EQ(gSignature.rfind(name, 0), 0u);
    // Looks at the first two characters after the module name, enough to show that an offset
    // follows it directly.
    for (char16_t c : gSignature.substr(name.size(), 2)) EXPECT_TRUE(std::isxdigit(static_cast<int>(c)));
    // One part per frame in the stack text; system frames too.
    EXPECT_GE(Count(gStack, u"Module: "), 5u) << qv::ToUtf8(gStack);
    EXPECT_NE(gStack.find(u"Module: libc Offset: "), std::u16string::npos) << qv::ToUtf8(gStack);
}

// The name list filters the signature alone: the stack text still has its frames.
TEST(CallStackHashWalkerTest, NoProductFrameGivesAnEmptySignature) {
    First(&kNoModule, true);
    EXPECT_TRUE(gSignature.empty()) << qv::ToUtf8(gSignature);
    EXPECT_FALSE(gStack.empty());
}

// With no entry points no frame can be read, and the walk must end quietly with empty texts.
TEST(CallStackHashWalkerTest, WithoutTheDebugHelpBothTextsAreEmpty) {
    First(&kOwnModule, false);
    EXPECT_TRUE(gSignature.empty());
    EXPECT_TRUE(gStack.empty());
}

TEST(CallStackHashWalkerTest, AWalkIsCappedAndEachFrameReportedOnce) {
    // More frames than the walker accepts, so the count stops at kMaxFrames exactly.
    Deep(400);
    EXPECT_EQ(Count(gStack, u"Module: "), static_cast<std::size_t>(StackWalker::kMaxFrames));

    // A short stack: as many parts as the platform's walk has frames.
    CONTEXT context;
    // Both walks below start from this one context, so the comparison relies on ShowCallstack
    // leaving it unchanged.
    RtlCaptureContext(&context);
    CCallStackHashWalker walker(kOwnModule);
    walker.ShowCallstack(nullptr, &context);
    SymInitialize(nullptr, nullptr, FALSE);
    STACKFRAME64 frame{};
    std::size_t frames = 0;
    while (StackWalk64(IMAGE_FILE_MACHINE_AMD64, nullptr, nullptr, &frame, &context, nullptr, nullptr, nullptr, nullptr))
        ++frames;
    SymCleanup(nullptr);
    EXPECT_EQ(Count(std::u16string(walker.StackText()), u"Module: "), frames);
}

// Notes the order of entry types and the text lines of the base walker.
class RecordingWalker : public StackWalker {
public:
    std::vector<CallstackEntryType> types;
    std::vector<std::string> output;

protected:
    void OnCallstackEntry(CallstackEntryType type, CallstackEntry& entry) override {
        types.push_back(type);
        // The base method must still run, since it turns the entry into the text that OnOutput
        // receives.
        StackWalker::OnCallstackEntry(type, entry);
    }
    void OnOutput(LPCSTR text) override { output.emplace_back(text); }
};

TEST(CallStackHashWalkerTest, TheBaseWalkerReportsModulesAndFrames) {
    RecordingWalker walker;
    walker.ShowCallstack();
    ASSERT_GE(walker.types.size(), 2u);
    EXPECT_EQ(walker.types.front(), StackWalker::firstEntry);
    EXPECT_EQ(walker.types.back(), StackWalker::lastEntry);
    // Adding to i avoids an unsigned subtraction. With two entries there is nothing between first
    // and last and the loop does not run.
    for (std::size_t i = 1; i + 1 < walker.types.size(); ++i) EXPECT_EQ(walker.types[i], StackWalker::nextEntry);
    ASSERT_FALSE(walker.output.empty());
    EXPECT_EQ(walker.output[0].rfind("SymInit: Symbol-SearchPath: '", 0), 0u) << walker.output[0];
    bool sawModule = false, sawFrame = false;
    for (const auto& line : walker.output) {
        // Once true, the flag stays true, so one matching line anywhere in the output is enough.
        sawModule = sawModule || line.find("foundation_hash_walker_test (") != std::string::npos;
        sawFrame = sawFrame || line.find("(filename not available): ") != std::string::npos;
    }
    EXPECT_TRUE(sawModule);
    EXPECT_TRUE(sawFrame);
}

// The base walker serves as the contrast: its first line contains the server entry, which shows
// that the search would find one in the crash walker's line.
TEST(CallStackHashWalkerTest, TheCrashPathWalkerNamesNoSymbolServer) {
    RecordingWalker full;
    full.ShowCallstack();
    // The base walker asks for the server; its search path holds it.
    EXPECT_NE(full.output[0].find("SRV*"), std::string::npos) << full.output[0];

    class CrashPathWalker : public CCallStackHashWalker {
    public:
        using CCallStackHashWalker::CCallStackHashWalker;
        std::string init;

    protected:
        void OnOutput(LPCSTR text) override {
            // Keeps the first line alone, the one with the search path, and ignores the module and
            // frame lines that follow.
            if (init.empty()) init = text;
        }
    } crash(kOwnModule);
    crash.ShowCallstack();
    EXPECT_EQ(crash.init.find("SRV*"), std::string::npos) << crash.init;
}

}  // namespace
