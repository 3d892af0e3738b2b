/*
 * Exercises loading, counting, naming and freeing of modules, for both resource containers and
 * real shared objects. Containers are written into a temporary root and loaded by path, while the
 * shared object is a sample library built beside the tests. A handle moves from load through
 * resource or export lookup to FreeLibrary, and the tests check what still works at each stage.
 * Loads of the same file share one handle and a reference count, so the frees have to balance the
 * loads.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "resource_files.h"
#include "temp_machine_root.h"
#include "win/module.h"
#include "win/resource.h"

namespace {

using qv::resource::ResourceKey;
using qv::test::Bytes;

std::u16string Wide(const std::string& text) { return qv::ToUtf16(text); }

// Gives "(none)" when the module lacks the number, which lets a test check absence and content
// with the same comparison.
std::string ReadRcData(HMODULE module, WORD id) {
    const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), RT_RCDATA);
    if (!found) return "(none)";
    return qv::test::ResourceText(LockResource(LoadResource(module, found)), SizeofResource(module, found));
}

TEST(ModuleLoading, RefusesWhatIsNotAModule) {
    qv::test::TempMachineRoot root;
    const std::string container = root.path() + "/whole.dll";
    qv::test::WriteContainerFile(container,
                                 {{ResourceKey::Number(RT_RCDATA_ID), ResourceKey::Number(1), Bytes("data")}});
    auto truncated = qv::resource::WriteContainer(
        {{ResourceKey::Number(RT_RCDATA_ID), ResourceKey::Number(1), Bytes("data that is cut")}});
    // Thirty bytes reach past the 16-byte header but end inside the first 24-byte entry, which
    // runs to byte 40. The start of the file looks right and the table is incomplete.
    truncated.resize(30);
    qv::test::WriteBytes(root.path() + "/truncated.dll", truncated);
    qv::test::WriteBytes(root.path() + "/text.dll", Bytes("just some text, not a module"));
    qv::test::WriteBytes(root.path() + "/empty.dll", {});

    // A path that leads to no regular file, a directory included, gives ERROR_MOD_NOT_FOUND. A
    // file that exists but holds the wrong content gives ERROR_BAD_EXE_FORMAT, even when it is
    // empty.
    const struct {
        std::u16string name;
        DWORD error;
    } cases[] = {
        {u"", ERROR_INVALID_PARAMETER},
        {Wide(root.path() + "/missing.dll"), ERROR_MOD_NOT_FOUND},
        {Wide(root.path() + "/truncated.dll"), ERROR_BAD_EXE_FORMAT},
        {Wide(root.path() + "/text.dll"), ERROR_BAD_EXE_FORMAT},
        {Wide(root.path() + "/empty.dll"), ERROR_BAD_EXE_FORMAT},
        {Wide(root.path()), ERROR_MOD_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_EQ(LoadLibraryW(c.name.c_str()), nullptr) << qv::ToUtf8(c.name);
        EXPECT_EQ(GetLastError(), c.error) << qv::ToUtf8(c.name);
    }
    // Null is tried outside the table because a std::u16string cannot hold it. It gives the same
    // error as the empty name.
    EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(ModuleLoading, ContainerLoadsAreCountedPerFile) {
    qv::test::TempMachineRoot root;
    const std::string path = root.path() + "/counted.dll";
    qv::test::WriteContainerFile(path, {{ResourceKey::Number(RT_RCDATA_ID), ResourceKey::Number(1), Bytes("one")}});
    // The same file spelled with backslashes, to show that the count belongs to the file and not
    // to the spelling of its path.
    std::u16string backslashed = Wide(path);
    for (auto& unit : backslashed)
        if (unit == u'/') unit = u'\\';

    const HMODULE first = LoadLibraryW(Wide(path).c_str());
    ASSERT_NE(first, nullptr);
    // Gives the handle already held and adds a reference, so two frees are due from here on.
    EXPECT_EQ(LoadLibraryW(backslashed.c_str()), first);
    EXPECT_EQ(ReadRcData(first, 1), "one");
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(ReadRcData(first, 1), "one");  // one reference left
    EXPECT_TRUE(FreeLibrary(first));
    // The second free dropped the last reference, so the handle is no longer known and a third
    // free is refused with an error.
    EXPECT_FALSE(FreeLibrary(first));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FreeLibrary(nullptr));
}

// A staged update renames a new library over the loaded one, and a clean-up
// may delete it: what the program loaded stays as it was until it frees it.
TEST(ModuleLoading, LoadedContainerOutlivesItsFileBeingReplacedOrDeleted) {
    qv::test::TempMachineRoot root;
    const std::string path = root.path() + "/staged.dll";
    qv::test::WriteContainerFile(path, {{ResourceKey::Number(RT_RCDATA_ID), ResourceKey::Number(1), Bytes("old")}});
    const HMODULE loaded = LoadLibraryW(Wide(path).c_str());
    ASSERT_NE(loaded, nullptr);

    // The new content is written beside the old and renamed over it. Writing to the path directly
    // would change the loaded file itself, whereas a rename only points the name at another file.
    qv::test::WriteContainerFile(path + ".new",
                                 {{ResourceKey::Number(RT_RCDATA_ID), ResourceKey::Number(1), Bytes("new and longer")}});
    ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
    EXPECT_EQ(ReadRcData(loaded, 1), "old");
    // Removes the replacement, so no file is left under the path, and the loaded content must
    // still read "old".
    ASSERT_EQ(::unlink(path.c_str()), 0);
    EXPECT_EQ(ReadRcData(loaded, 1), "old");
    EXPECT_TRUE(FreeLibrary(loaded));
}

TEST(ModuleLoading, BareNameIsNeverTakenFromTheCurrentDirectory) {
    qv::test::TempMachineRoot root;
    qv::test::WriteContainerFile(root.path() + "/qv_planted_library.dll",
                                 {{ResourceKey::Number(RT_RCDATA_ID), ResourceKey::Number(1), Bytes("planted")}});
    // The current directory belongs to the whole process, so it is kept here and restored at the
    // end. Otherwise later tests would run inside a temporary directory.
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(root.path().c_str()), 0);
    // Default search, explicit default directories and data-file loading must all ignore the
    // current directory when the name has no directory part.
    const DWORD flags[] = {0, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS, LOAD_LIBRARY_AS_DATAFILE};
    for (const DWORD flag : flags) {
        EXPECT_EQ(LoadLibraryExW(u"qv_planted_library.dll", nullptr, flag), nullptr) << flag;
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND) << flag;
    }
    // An explicit relative path is the caller's choice and is honoured.
    const HMODULE explicitPath = LoadLibraryW(u".\\qv_planted_library.dll");
    EXPECT_NE(explicitPath, nullptr);
    if (explicitPath) FreeLibrary(explicitPath);
    ASSERT_EQ(::chdir(previous), 0);
}

// Two loads are matched by two frees and the third free fails. The GetModuleHandleW call in
// between therefore adds no reference.
TEST(ModuleLoading, SharedObjectRunsAndCarriesItsOwnResources) {
    const std::u16string path = Wide(QV_SAMPLE_LIBRARY);
    const HMODULE module = LoadLibraryW(path.c_str());
    ASSERT_NE(module, nullptr) << GetLastError();
    EXPECT_EQ(GetModuleHandleW(path.c_str()), module);
    using Answer = int (*)();
    // GetProcAddress gives an untyped function pointer, so the cast must match the export's real
    // signature: no arguments, int result.
    const auto answer = reinterpret_cast<Answer>(GetProcAddress(module, "QvSampleAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(ReadRcData(module, 7), "from the shared object");
    EXPECT_EQ(ReadRcData(module, 1), "(none)");  // the test program's own resource is not the library's
    WCHAR text[32] = {};
    EXPECT_EQ(LoadStringW(module, 3, text, 32), 14);
    EXPECT_EQ(std::u16string(text), u"library string");
    // Loading again gives the same handle and a second reference, which is why two frees succeed
    // below.
    EXPECT_EQ(LoadLibraryW(path.c_str()), module);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_FALSE(FreeLibrary(module));
}

// Loading as a data file gives access to the resources but to no exports, so the function that the
// normal load finds is absent here.
TEST(ModuleLoading, SharedObjectAsDataFileIsNotRun) {
    const HMODULE module = LoadLibraryExW(Wide(QV_SAMPLE_LIBRARY).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << GetLastError();
    EXPECT_EQ(ReadRcData(module, 7), "from the shared object");
    EXPECT_EQ(GetProcAddress(module, "QvSampleAnswer"), nullptr);
    EXPECT_TRUE(FreeLibrary(module));
}

// Every kind of loaded module names its file; a freed container names none.
TEST(ModuleLoading, ModuleFileNameIsTheFileLoaded) {
    qv::test::TempMachineRoot root;
    const std::string container = root.path() + "/named.dll";
    qv::test::WriteContainerFile(container, {{ResourceKey::Number(RT_RCDATA_ID), ResourceKey::Number(1), Bytes("x")}});
    // The link sits beside the container, and a module loaded through it must report the file it
    // points to.
    ASSERT_EQ(::symlink(container.c_str(), (root.path() + "/link.dll").c_str()), 0);
    // The temporary root may itself be reached through a link, so the expected names are built
    // from the resolved path. realpath allocates its result with malloc, hence free as the
    // deleter.
    std::unique_ptr<char, decltype(&::free)> resolved(::realpath(root.path().c_str(), nullptr), &::free);
    ASSERT_TRUE(resolved);
    const std::string containerFile = std::string(resolved.get()) + "/named.dll";
    std::unique_ptr<char, decltype(&::free)> library(::realpath(QV_SAMPLE_LIBRARY, nullptr), &::free);
    ASSERT_TRUE(library);

    const struct {
        const char* name;
        std::string path;
        DWORD flags;
        std::string file;
    } cases[] = {
        {"a container", container, 0, containerFile},
        {"a container through a link", root.path() + "/link.dll", 0, containerFile},
        {"a container written with backslashes", root.path() + "\\named.dll", 0, containerFile},
        {"a shared object as a data file", QV_SAMPLE_LIBRARY, LOAD_LIBRARY_AS_DATAFILE, library.get()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HMODULE module = LoadLibraryExW(Wide(c.path).c_str(), nullptr, c.flags);
        ASSERT_NE(module, nullptr) << GetLastError();
        WCHAR buffer[4096];
        // The length leaves out the terminator, so the view covers just the path.
        const DWORD length = GetModuleFileNameW(module, buffer, 4096);
        EXPECT_EQ(qv::ToUtf8(std::u16string_view(buffer, length)), c.file);
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
        // Cut to the buffer as for any module.
        EXPECT_EQ(GetModuleFileNameW(module, buffer, 4), 4u);
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        // A buffer of 4 units holds three units of the path and a terminator, so a path starting
        // with "/tmp" is cut to "/tm". The returned 4 equals the buffer size, which marks the cut.
        EXPECT_EQ(std::u16string(buffer), qv::ToUtf16(c.file.substr(0, 3)));
        EXPECT_TRUE(FreeLibrary(module));
        // The free above dropped the last reference, so the handle names no file any more and the
        // length is 0.
        EXPECT_EQ(GetModuleFileNameW(module, buffer, 4096), 0u);
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    }
}

}  // namespace
