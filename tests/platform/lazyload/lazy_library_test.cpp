/*
 * Checks that a function of a shared library is found on first use, kept in its slot and returned
 * again on later calls, also when eight threads ask at once, and that a missing library or
 * function ends the process with a message naming it. Each test builds its own tables and empty
 * slots over libm, so no lookup carries over from another. Results are compared with addresses
 * taken straight from the dynamic loader.
 */
#include "lazy_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

// One set over libm, as the generator would write it, each test its own.
struct MathSet {
    static constexpr char kLibraries[] = "libm.so.6\0";
    static constexpr std::uint32_t kLibraryNameAt[] = {0};
    static constexpr char kFunctions[] = "cos\0sqrt\0qv_no_such_function\0";
    // Byte offsets into the names: cos and its terminator take 4 bytes, so sqrt starts at 4, and
    // its 5 bytes put the third name at 9.
    static constexpr std::uint32_t kFunctionNameAt[] = {0, 4, 9};
    static constexpr std::uint8_t kFunctionLibrary[] = {0, 0, 0};
    qv::lazy::LibrarySlot libraries[1];
    void* slots[3] = {};
    qv::lazy::LibrarySet set{kLibraries, kLibraryNameAt, libraries, 1, kFunctions, kFunctionNameAt,
                             kFunctionLibrary, slots};
};

void* Real(const char* function) {
    // RTLD_NOLOAD only finds a library that is already loaded, so this gives null if nothing has
    // brought libm in. The tests resolve first and compare afterwards.
    void* libm = ::dlopen("libm.so.6", RTLD_NOW | RTLD_NOLOAD);
    void* address = libm ? ::dlsym(libm, function) : nullptr;
    if (libm) ::dlclose(libm);
    return address;
}

TEST(LazyLibrary, AFunctionIsLookedUpOnceAndItsSlotFilled) {
    MathSet math;
    EXPECT_FALSE(qv::lazy::AnyLoaded(math.libraries, 1));
    void* cosine = qv::lazy::Resolve(math.set, 0);
    EXPECT_TRUE(qv::lazy::AnyLoaded(math.libraries, 1));
    EXPECT_EQ(cosine, Real("cos"));
    EXPECT_EQ(math.slots[0], cosine);
    EXPECT_EQ(math.slots[1], nullptr) << "only the function called is looked up";
    EXPECT_EQ(qv::lazy::Resolve(math.set, 1), Real("sqrt"));
    EXPECT_EQ(qv::lazy::Resolve(math.set, 0), cosine);
}

TEST(LazyLibrary, ThreadsCallingFirstAtOnceAllGetTheFunction) {
    MathSet math;
    constexpr int kThreads = 8;
    std::array<void*, kThreads> seen{};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] { seen[i] = qv::lazy::Resolve(math.set, static_cast<std::uint32_t>(i % 2)); });
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(seen[i], Real(i % 2 ? "sqrt" : "cos")) << i;
}

TEST(LazyLibraryDeathTest, AMissingLibraryOrFunctionEndsTheProcessNamingIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    MathSet math;
    EXPECT_DEATH(qv::lazy::Resolve(math.set, 2), "cannot find qv_no_such_function in libm.so.6");
    static constexpr char kMissing[] = "libqv-missing.so.0\0";
    // Only the library name changes. Function 0 still belongs to library 0, so the load is what
    // fails.
    math.set.libraryNames = kMissing;
    EXPECT_DEATH(qv::lazy::Resolve(math.set, 0), "cannot load libqv-missing.so.0: .*No such file");
}

}  // namespace
