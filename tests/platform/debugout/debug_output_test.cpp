// OutputDebugString reaches in-process captures and the QV_DEBUG_OUTPUT file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "temp_machine_root.h"
#include "win/debugapi.h"

namespace {

using Lines = std::vector<std::u16string>;

// Narrow and wide texts end up in one list, in call order. The narrow byte E9 arrives as U+00E9,
// an empty text counts as an entry, and null adds nothing, so five calls leave three lines.
TEST(DebugOutput, CaptureCollectsEveryTextUnchanged) {
    qv::debugout::Capture capture;
    OutputDebugStringW(u"Dec 12 16:09:44 1,2 - [INFO ] {GENRL} Main: wide \u00e9\n");
    OutputDebugStringA("narrow \xe9");
    OutputDebugStringW(u"");
    OutputDebugStringW(nullptr);
    OutputDebugStringA(nullptr);
    EXPECT_EQ(capture.Lines(),
              (Lines{u"Dec 12 16:09:44 1,2 - [INFO ] {GENRL} Main: wide \u00e9\n", u"narrow \u00e9", u""}));
    capture.Clear();
    EXPECT_TRUE(capture.Lines().empty());
}

TEST(DebugOutput, EachLiveCaptureSeesTextsFromItsStartOnly) {
    // Held by pointer so that it can end before the second capture does, which scope order alone
    // wouldn't allow. The survivor must go on collecting.
    auto first = std::make_unique<qv::debugout::Capture>();
    OutputDebugStringW(u"one");
    qv::debugout::Capture second;
    OutputDebugStringW(u"two");
    first.reset();
    OutputDebugStringW(u"three");
    EXPECT_EQ(second.Lines(), (Lines{u"two", u"three"}));
}

TEST(DebugOutput, TextsFromManyThreadsAllArrive) {
    qv::debugout::Capture capture;
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < kEach; ++i) OutputDebugStringW(u"line\n");
        });
    // Joining first means that no thread is still adding lines when they are counted.
    for (auto& t : threads) t.join();
    // Threads interleave freely, so only the total is fixed: 4 times 200 is 800.
    EXPECT_EQ(capture.Lines().size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(DebugOutput, FileNamedByTheEnvironmentGetsTheTextsAppended) {
    qv::test::TempMachineRoot root;
    const std::string file = root.path() + "/debug.txt";
    std::ofstream(file) << "before\n";
    ::setenv(qv::debugout::kFileVariable, file.c_str(), 1);
    OutputDebugStringW(u"wide \u20ac\n");
    OutputDebugStringA("narrow\n");
    ::unsetenv(qv::debugout::kFileVariable);
    OutputDebugStringW(u"not written\n");
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    // The earlier content stays, and the wide text is stored as UTF-8: U+20AC becomes the bytes E2
    // 82 AC. The third text is missing because the variable was unset before that call, so
    // changing it takes effect while the program runs.
    EXPECT_EQ(text.str(), "before\nwide \xe2\x82\xac\nnarrow\n");
}

TEST(DebugOutput, NoDebuggerIsAttachedToTests) {
    // The tests do not run under a tracer; a developer debugging them would.
    EXPECT_FALSE(IsDebuggerPresent());
}

}  // namespace
