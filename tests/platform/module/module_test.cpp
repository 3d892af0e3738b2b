// Module handles and module paths of the running test program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "win/module.h"
#include "win/utf.h"

namespace {

// The string is built from the returned length, so a failed call, which returns 0, gives an empty
// string. A path of 4096 units or more would come back cut.
std::u16string ModulePath(HMODULE module) {
    WCHAR buffer[4096];
    const DWORD n = GetModuleFileNameW(module, buffer, 4096);
    return std::u16string(buffer, n);
}

// Needed only for its address, which lies in the program's own code.
int FunctionOfThisProgram() { return 42; }

TEST(ModulePath, ExecutableIsTheRunningProgram) {
    const std::u16string path = ModulePath(nullptr);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path[0], u'/');
    // Tied to the name of the built test program, so renaming that target means changing this
    // line.
    EXPECT_EQ(std::filesystem::path(qv::ToUtf8(path)).filename(), "platform_module_test");
    // Compares the files themselves and not the text of the paths, so links on the way do not
    // matter.
    EXPECT_TRUE(std::filesystem::equivalent(qv::ToUtf8(path), "/proc/self/exe"));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
}

// The terminator needs room too. For a path of 20 units, size 20 gives 19 units and a zero, size
// 21 the whole path, and both return 20. Only the last error tells the cut path from the full one.
TEST(ModulePath, SmallBufferIsFilledAndTruncated) {
    const std::u16string full = ModulePath(nullptr);
    const DWORD length = static_cast<DWORD>(full.size());
    for (DWORD size : {DWORD{1}, DWORD{5}, length, length + 1, length + 10}) {
        // The filler shows whether the call wrote past the size it was given.
        std::u16string buffer(length + 10, u'#');
        SetLastError(0);
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), size);
        if (size > length) {
            EXPECT_EQ(n, length) << size;
            EXPECT_EQ(buffer.substr(0, length + 1), full + u'\0') << size;
            EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
        } else {
            EXPECT_EQ(n, size) << size;
            EXPECT_EQ(buffer.substr(0, size), full.substr(0, size - 1) + u'\0') << size;
            EXPECT_EQ(buffer[size], u'#') << size;
            EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER) << size;
        }
    }
    EXPECT_EQ(GetModuleFileNameW(nullptr, nullptr, 0), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

// The null handle, the program's handle and an address in its code must all lead to the same
// module, while an address in the C library leads to another.
TEST(ModulePath, HandlesNameLoadedModules) {
    HMODULE self = GetModuleHandleW(nullptr);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(ModulePath(self), ModulePath(nullptr));

    HMODULE fromAddress = nullptr;
    // With this flag the name parameter is an address in disguise, hence the cast.
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                   reinterpret_cast<LPCWSTR>(&FunctionOfThisProgram), &fromAddress));
    EXPECT_EQ(fromAddress, self);

    // A shared object: the C library, found by an address inside it.
    HMODULE libc = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&::getpid),
                                   &libc));
    EXPECT_NE(libc, self);
    const std::string libcPath = qv::ToUtf8(ModulePath(libc));
    EXPECT_EQ(std::filesystem::path(libcPath).filename(), "libc.so.6");
    // A module is found by its file name, whatever the case of the letters, and by its full path.
    EXPECT_EQ(GetModuleHandleW(u"LIBC.so.6"), libc);
    EXPECT_EQ(GetModuleHandleW(qv::ToUtf16(libcPath).c_str()), libc);
}

TEST(ModulePath, UnknownModulesAreNotFound) {
    EXPECT_EQ(GetModuleHandleW(u"no-such-module.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    // A stack address lies in no loaded module, so it fails both as an address to look up and as a
    // module handle.
    int onTheStack = 0;
    HMODULE none = nullptr;
    EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&onTheStack),
                                    &none));
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    WCHAR buffer[64];
    EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(&onTheStack), buffer, 64), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

}  // namespace
