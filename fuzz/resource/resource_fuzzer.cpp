// Resource containers and version data come from files outside the program.
// The first byte picks the form: even, the rest is a whole module file; odd,
// the rest is a version resource that is wrapped in a container here. The
// file goes through the public calls (loaded as data, never run), and every
// answer must lie inside what the calls handed out.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "win/detail/resource_container.h"
#include "win/module.h"
#include "win/resource.h"
#include "win/utf.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// Reads every byte, so that the sanitizer sees a read past the end.
unsigned Touch(const void* data, std::size_t size) {
    unsigned sum = 0;
    const auto* bytes = static_cast<const volatile std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) sum += bytes[i];
    return sum;
}

// One memory file for every input: no disk, nothing left behind.
struct InputFile {
    int fd = -1;
    std::u16string path;
};

const InputFile& Input() {
    static const InputFile input = [] {
        InputFile file;
        file.fd = ::memfd_create("qv-resource-fuzz", 0);
        if (file.fd < 0) __builtin_trap();
        file.path = qv::ToUtf16("/proc/self/fd/" + std::to_string(file.fd));
        return file;
    }();
    return input;
}

void WriteInput(const std::vector<std::uint8_t>& bytes) {
    Check(::ftruncate(Input().fd, 0) == 0);
    Check(::pwrite(Input().fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()));
}

void ReadResources(HMODULE module) {
    const struct {
        LPCWSTR type;
        LPCWSTR name;
    } probes[] = {
        {RT_RCDATA, MAKEINTRESOURCEW(1)}, {RT_RCDATA, MAKEINTRESOURCEW(2)}, {RT_VERSION, MAKEINTRESOURCEW(1)},
        {RT_BITMAP, MAKEINTRESOURCEW(1)}, {RT_GROUP_ICON, MAKEINTRESOURCEW(1)}, {RT_ICON, MAKEINTRESOURCEW(1)},
        {RT_STRING, MAKEINTRESOURCEW(1)}, {u"PNG", u"Logo"}, {u"png", u"LOGO"},
    };
    for (const auto& probe : probes) {
        const HRSRC found = FindResourceW(module, probe.name, probe.type);
        if (!found) continue;
        const DWORD size = SizeofResource(module, found);
        const void* bytes = LockResource(LoadResource(module, found));
        Check(bytes != nullptr || size == 0);
        Touch(bytes, size);
    }
    // The edges of the first string blocks; every lookup walks the module list.
    for (UINT id : {0u, 1u, 2u, 15u, 16u, 17u, 31u, 32u}) {
        WCHAR text[8];
        const int copied = LoadStringW(module, id, text, 8);
        Check(copied >= 0 && copied < 8 && text[copied] == 0);
        LPCWSTR inPlace = nullptr;
        const int length = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&inPlace), 0);
        Check(length >= 0);
        if (length > 0) Touch(inPlace, static_cast<std::size_t>(length) * sizeof(WCHAR));
    }
}

void ReadVersion() {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(Input().path.c_str(), &handle);
    if (size == 0) return;
    std::vector<std::uint8_t> data(size);
    Check(GetFileVersionInfoW(Input().path.c_str(), handle, size, data.data()));
    const std::uint8_t* end = data.data() + data.size();
    for (LPCWSTR query : {u"\\", u"\\StringFileInfo\\040904B0\\CompanyName", u"\\StringFileInfo\\040904b0\\FileVersion",
                          u"\\VarFileInfo\\Translation", u"\\\\StringFileInfo\\", u"VS_VERSION_INFO"}) {
        LPVOID value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(data.data(), query, &value, &length)) continue;
        const auto* at = static_cast<const std::uint8_t*>(value);
        Check(at >= data.data() && at <= end && length <= static_cast<std::size_t>(end - at));
        Touch(at, length);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::vector<std::uint8_t> file(data + 1, data + size);
    if (data[0] & 1) {
        qv::resource::ResourceEntry version{qv::resource::ResourceKey::Number(RT_VERSION_ID),
                                            qv::resource::ResourceKey::Number(1), file};
        file = qv::resource::WriteContainer({version});
    }
    WriteInput(file);
    if (const HMODULE module = LoadLibraryExW(Input().path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {
        ReadResources(module);
        WCHAR name[64];
        Check(GetModuleFileNameW(module, name, 64) > 0);
        Check(FreeLibrary(module));
    }
    ReadVersion();
    return 0;
}
