// The stack walk and the symbol handler, on the test's own stack.
#include <gtest/gtest.h>
#include <gnu/libc-version.h>

#include <string>
#include <vector>

#include "win/dbghelp.h"

namespace {

// Ties SymInitialize to SymCleanup through scope, so a failed ASSERT that leaves the test early
// still ends the session. Sessions are counted, as EndsTheSessionAtTheLastCleanup shows, and one
// left open would keep symbols available to later tests.
class SymbolSession {
public:
    // A null path gives no search path of its own; only KeepsTheSearchPathAndOptions passes one.
    // The constructor can't fail the test itself, so the result is kept for ok().
    explicit SymbolSession(const char* path = nullptr) { ok_ = SymInitialize(GetCurrentProcessHandle(), path, TRUE); }
    ~SymbolSession() { SymCleanup(GetCurrentProcessHandle()); }
    bool ok() const { return ok_; }
    // Minus one is the pseudo handle that Windows uses for the current process. The tests pass
    // nullptr to the lookups and still reach the session opened with this value.
    static HANDLE GetCurrentProcessHandle() { return reinterpret_cast<HANDLE>(-1); }

private:
    BOOL ok_ = FALSE;
};

// Returns the name of the function that holds the address, or an empty string if the lookup fails,
// in which case displacementOut keeps its old value. The displacement is the distance in bytes
// from the start of the function.
std::string SymbolName(DWORD64 address, DWORD64* displacementOut = nullptr) {
    // SYMBOL_INFO ends in a name of variable length, so the buffer holds the structure and, right
    // behind it, room for the longest name.
    char storage[sizeof(SYMBOL_INFO) + MAX_SYM_NAME] = {};
    auto* symbol = reinterpret_cast<SYMBOL_INFO*>(storage);
    // Both fields are inputs: the first tells the callee which structure it was given, the second
    // how much room the name has.
    symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
    symbol->MaxNameLen = MAX_SYM_NAME;
    DWORD64 displacement = 0;
    if (!SymFromAddr(nullptr, address, &displacement, symbol)) return {};
    if (displacementOut) *displacementOut = displacement;
    return symbol->Name;
}

// Names found by WalkHere, innermost frame first. It is a global because the frame functions take
// no arguments; a test must clear it before it starts a walk.
std::vector<std::string> gWalked;
// Written after each nested call so that the call isn't the last action of its function. Otherwise
// the compiler could turn it into a jump, the caller's frame would be gone before the walk, and
// its name would be missing. Volatile keeps the writes from being dropped.
volatile int gAfterCall = 0;

// Captures its own registers and walks outwards from there. Like the three functions below it must
// not be inlined, since an inlined function has no frame of its own to find.
__attribute__((noinline)) void WalkHere() {
    CONTEXT context;
    RtlCaptureContext(&context);
    STACKFRAME64 frame{};
    // The zeroed frame marks the start of a walk: the first call reports the captured position
    // itself and each later one moves to the caller. The limit of 32 ends the loop even if the
    // walk never reports its end.
    for (int i = 0; i < 32 && StackWalk64(IMAGE_FILE_MACHINE_AMD64, nullptr, nullptr, &frame, &context, nullptr,
                                           nullptr, nullptr, nullptr);
         ++i)
        gWalked.push_back(SymbolName(frame.AddrPC.Offset));
    gAfterCall = gAfterCall + 1;
}
__attribute__((noinline)) void InnerFrame() {
    WalkHere();
    gAfterCall = gAfterCall + 1;
}
__attribute__((noinline)) void MiddleFrame() {
    InnerFrame();
    gAfterCall = gAfterCall + 1;
}
__attribute__((noinline)) void OuterFrame() {
    MiddleFrame();
    gAfterCall = gAfterCall + 1;
}

// Gives the index of the first name that contains the part, or names.size() if there is none.
// Searching for a part lets a name carry its namespace or parameters around it.
std::size_t IndexOf(const std::vector<std::string>& names, const char* part) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i].find(part) != std::string::npos) return i;
    return names.size();
}

TEST(StackWalkTest, WalksFromACapturedContextThroughEveryCaller) {
    SymbolSession session;
    ASSERT_TRUE(session.ok());
    gWalked.clear();
    OuterFrame();
    const std::size_t walk = IndexOf(gWalked, "WalkHere");
    const std::size_t inner = IndexOf(gWalked, "InnerFrame");
    const std::size_t middle = IndexOf(gWalked, "MiddleFrame");
    const std::size_t outer = IndexOf(gWalked, "OuterFrame");
    // A missing name has the index size(), so this check comes first. With outer known to be a
    // real index, the equalities below force the other three to be real as well.
    ASSERT_LT(outer, gWalked.size());
    // The walk begins in the function that captured the context, not in its caller, and no frame
    // of the walker itself shows up.
    EXPECT_EQ(walk, 0u);
    EXPECT_EQ(inner, walk + 1);
    EXPECT_EQ(middle, inner + 1);
    EXPECT_EQ(outer, middle + 1);
}

// Takes two steps by hand and checks that they join: the return address reported for one frame
// must be the program counter of the next.
TEST(StackWalkTest, ReportsTheReturnAddressOfEachFrame) {
    SymbolSession session;
    CONTEXT context;
    RtlCaptureContext(&context);
    STACKFRAME64 frame{};
    ASSERT_TRUE(StackWalk64(IMAGE_FILE_MACHINE_AMD64, nullptr, nullptr, &frame, &context, nullptr, nullptr, nullptr, nullptr));
    const DWORD64 returnAddress = frame.AddrReturn.Offset;
    // The first step describes the captured frame, so its address still equals the Rip in the
    // context.
    EXPECT_EQ(frame.AddrPC.Offset, context.Rip);
    ASSERT_TRUE(StackWalk64(IMAGE_FILE_MACHINE_AMD64, nullptr, nullptr, &frame, &context, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(frame.AddrPC.Offset, returnAddress);
}

TEST(StackWalkTest, RefusesOtherMachines) {
    CONTEXT context;
    RtlCaptureContext(&context);
    STACKFRAME64 frame{};
    // The same arguments succeed elsewhere with the AMD64 constant, so the machine type alone
    // causes the refusal.
    EXPECT_FALSE(StackWalk64(IMAGE_FILE_MACHINE_I386, nullptr, nullptr, &frame, &context, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST(StackWalkTest, FindsASymbolByItsAddress) {
    SymbolSession session;
    // The address of a function is its first byte, which makes the expected displacements exact: 0
    // here, and 1 for the address one byte further on.
    const auto address = reinterpret_cast<DWORD64>(&InnerFrame);
    // Starts at a value the lookup must not give, so the 0 checked below has to have been written
    // by the call.
    DWORD64 displacement = 99;
    EXPECT_NE(SymbolName(address, &displacement).find("InnerFrame"), std::string::npos);
    EXPECT_EQ(displacement, 0u);
    EXPECT_NE(SymbolName(address + 1, &displacement).find("InnerFrame"), std::string::npos);
    EXPECT_EQ(displacement, 1u);

    char storage[sizeof(IMAGEHLP_SYMBOL64) + 8] = {};
    auto* symbol = reinterpret_cast<IMAGEHLP_SYMBOL64*>(storage);
    symbol->SizeOfStruct = sizeof(IMAGEHLP_SYMBOL64);
    // The name is cut to 4 characters, and the call still succeeds. The 8 bytes added to the
    // storage leave room for them and a terminator.
    symbol->MaxNameLength = 4;
    ASSERT_TRUE(SymGetSymFromAddr64(nullptr, address, &displacement, symbol));
    EXPECT_EQ(std::string(symbol->Name).size(), 4u);
    EXPECT_EQ(symbol->Address, address);
}

TEST(StackWalkTest, DescribesModules) {
    SymbolSession session;
    IMAGEHLP_MODULE64 module;
    // A function of the C library that no sanitizer wraps.
    const auto inLibc = reinterpret_cast<DWORD64>(&::gnu_get_libc_version);
    ASSERT_TRUE(SymGetModuleInfo64(nullptr, inLibc, &module));
    EXPECT_STREQ(module.ModuleName, "libc");
    // The base lookup and the load call are given an address inside the module and must both
    // return the base that the module information reports.
    EXPECT_EQ(SymGetModuleBase64(nullptr, inLibc), module.BaseOfImage);
    EXPECT_EQ(SymLoadModule64(nullptr, nullptr, nullptr, nullptr, inLibc, 0), module.BaseOfImage);

    ASSERT_TRUE(SymGetModuleInfo64(nullptr, reinterpret_cast<DWORD64>(&InnerFrame), &module));
    EXPECT_STREQ(module.ModuleName, "platform_stack_walk_test");
    EXPECT_NE(std::string(module.ImageName).find("/platform_stack_walk_test"), std::string::npos);

    // No module is mapped at so low an address, so the lookup fails with an error and the base
    // comes back as 0.
    EXPECT_FALSE(SymGetModuleInfo64(nullptr, 0x10, &module));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(SymGetModuleBase64(nullptr, 0x10), 0u);
    // The address is the one that succeeded above; only the structure size has changed, so the
    // refusal must come from the size check.
    module.SizeOfStruct = 8;
    EXPECT_FALSE(SymGetModuleInfo64(nullptr, reinterpret_cast<DWORD64>(&InnerFrame), &module));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(StackWalkTest, KeepsTheSearchPathAndOptions) {
    SymbolSession session("a;b;c");
    char path[16];
    ASSERT_TRUE(SymGetSearchPath(nullptr, path, sizeof(path)));
    EXPECT_STREQ(path, "a;b;c");
    // The path needs 5 characters and a terminator, 6 bytes in all. Three bytes are refused
    // outright with an error, not filled with a shortened path.
    char tiny[3];
    EXPECT_FALSE(SymGetSearchPath(nullptr, tiny, sizeof(tiny)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // The options outlive the session object, so the old value is put back at the end to keep this
    // test from changing others.
    const DWORD before = SymGetOptions();
    EXPECT_EQ(SymSetOptions(SYMOPT_LOAD_LINES | SYMOPT_UNDNAME), SYMOPT_LOAD_LINES | SYMOPT_UNDNAME);
    EXPECT_EQ(SymGetOptions(), SYMOPT_LOAD_LINES | SYMOPT_UNDNAME);
    SymSetOptions(before);
}

TEST(StackWalkTest, EndsTheSessionAtTheLastCleanup) {
    // Two initializations need two cleanups. After the first cleanup lookups still work, after the
    // second they fail, and a third has no session left to end.
    ASSERT_TRUE(SymInitialize(nullptr, nullptr, FALSE));
    ASSERT_TRUE(SymInitialize(nullptr, nullptr, FALSE));
    EXPECT_TRUE(SymCleanup(nullptr));
    IMAGEHLP_MODULE64 module;
    EXPECT_TRUE(SymGetModuleInfo64(nullptr, reinterpret_cast<DWORD64>(&InnerFrame), &module));
    EXPECT_TRUE(SymCleanup(nullptr));
    EXPECT_FALSE(SymGetModuleInfo64(nullptr, reinterpret_cast<DWORD64>(&InnerFrame), &module));
    EXPECT_FALSE(SymCleanup(nullptr));
}

TEST(StackWalkTest, HasNoLineNumbers) {
    SymbolSession session;
    IMAGEHLP_LINE64 line;
    DWORD displacement = 0;
    // A fixed expectation, even with a session open and a valid code address: callers must cope
    // without line numbers and function table entries.
    EXPECT_FALSE(SymGetLineFromAddr64(nullptr, reinterpret_cast<DWORD64>(&InnerFrame), &displacement, &line));
    EXPECT_EQ(SymFunctionTableAccess64(nullptr, reinterpret_cast<DWORD64>(&InnerFrame)), nullptr);
}

// Covers full and name-only output, a const member, a short buffer and names that can't be
// undecorated, which come back unchanged. A capacity of 8 holds 7 characters and the terminator,
// hence "qv::Wal".
TEST(StackWalkTest, UndecoratesNames) {
    const struct {
        const char* name;
        DWORD flags;
        DWORD capacity;
        const char* expected;
    } cases[] = {
        {"_ZN2qv4Walk3RunEi", UNDNAME_COMPLETE, 64, "qv::Walk::Run(int)"},
        {"_ZN2qv4Walk3RunEi", UNDNAME_NAME_ONLY, 64, "qv::Walk::Run"},
        {"_ZNK2qv4Walk4SizeEv", UNDNAME_NAME_ONLY, 64, "qv::Walk::Size"},
        {"_ZN2qv4Walk3RunEi", UNDNAME_COMPLETE, 8, "qv::Wal"},
        {"main", UNDNAME_COMPLETE, 64, "main"},
        {"_Znot_mangled", UNDNAME_COMPLETE, 64, "_Znot_mangled"},
    };
    for (const auto& c : cases) {
        char output[64];
        const DWORD length = UnDecorateSymbolName(c.name, output, c.capacity, c.flags);
        EXPECT_STREQ(output, c.expected) << c.name;
        // The returned length leaves out the terminator and counts what was written, so it is 7
        // for the shortened name.
        EXPECT_EQ(length, std::string(c.expected).size());
    }
}

TEST(StackWalkTest, ReportsItsVersion) {
    DLLVERSIONINFO info;
    ASSERT_EQ(qv::dbghelp::DllGetVersion(&info), S_OK);
    EXPECT_EQ(info.dwMajorVersion, 6u);
    EXPECT_EQ(info.dwMinorVersion, 6u);
    // Too small for the structure, so it is refused; the same variable was accepted with its
    // initial size above.
    info.cbSize = 4;
    EXPECT_EQ(qv::dbghelp::DllGetVersion(&info), E_INVALIDARG);
    EXPECT_EQ(qv::dbghelp::DllGetVersion(nullptr), E_INVALIDARG);
}

}  // namespace

#include "win/psapi.h"

namespace {

// Lists the loaded modules in two calls, the first to learn the size and the second to fill the
// array, then checks that the one holding this test's code has the right name.
TEST(ProcessModulesTest, ListsTheModulesWithNamesAndExtents) {
    DWORD needed = 0;
    // With no buffer the call still succeeds and reports the needed size in bytes, which is why it
    // is divided by the size of a handle below.
    ASSERT_TRUE(EnumProcessModules(nullptr, nullptr, 0, &needed));
    std::vector<HMODULE> modules(needed / sizeof(HMODULE));
    ASSERT_TRUE(EnumProcessModules(nullptr, modules.data(), static_cast<DWORD>(modules.size() * sizeof(HMODULE)), &needed));
    const auto own = reinterpret_cast<std::uintptr_t>(&InnerFrame);
    bool foundSelf = false;
    for (HMODULE module : modules) {
        MODULEINFO info;
        ASSERT_TRUE(GetModuleInformation(nullptr, module, &info, sizeof(info)));
        char name[256];
        ASSERT_GT(GetModuleBaseNameA(nullptr, module, name, sizeof(name)), 0u);
        const auto base = reinterpret_cast<std::uintptr_t>(info.lpBaseOfDll);
        // The extent is half open: base belongs to the module, base + SizeOfImage no longer does.
        // Modules that don't contain InnerFrame are skipped.
        if (own < base || own >= base + info.SizeOfImage) continue;
        foundSelf = true;
        EXPECT_STREQ(name, "platform_stack_walk_test");
        char path[1024];
        ASSERT_GT(GetModuleFileNameExA(nullptr, module, path, sizeof(path)), 0u);
        EXPECT_EQ(path[0], '/');
    }
    // The name checks run only for a matching module, so without this flag the test would pass if
    // none matched.
    EXPECT_TRUE(foundSelf);
    char name[8];
    EXPECT_EQ(GetModuleBaseNameA(nullptr, reinterpret_cast<HMODULE>(0x10), name, sizeof(name)), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

}  // namespace
