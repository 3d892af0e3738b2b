/*
 * Loads the toolbar's hash library on demand and lets it hash a user name and password. FullPath
 * and Exists find the files, and ToolbarHash copies both texts into fixed buffers, loads the
 * libraries, calls the export and unloads them again before returning. Nothing is kept between
 * calls.
 */
#include "core/toolbar_hash.h"

#include <array>
#include <string>

#include "win/file.h"
#include "win/resource.h"

namespace qvtray {

namespace {

using GetUserHashFunction = int (*)(WCHAR* userName, WCHAR* password, WCHAR* hash, int capacity);

constexpr char16_t kProductFolder[] = u"..\\products\\TARN\\";
constexpr char16_t kGenericLibrary[] = u"GenericSB.dll";
constexpr char16_t kHashLibrary[] = u"LPBar.dll";

// `relative` under the current folder as a full path; empty when the current
// folder cannot be read.
std::u16string FullPath(const std::u16string& relative) {
    // Both Windows calls return the needed size when the buffer is too small, so a length of 260
    // or more means failure. From "C:\App\bin" the hash library resolves to
    // "C:\App\products\TARN\LPBar.dll".
    std::array<WCHAR, MAX_PATH> current{};
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(current.size()), current.data());
    if (length == 0 || length >= current.size()) return {};
    std::u16string folder(current.data(), length);
    if (folder.back() != u'\\' && folder.back() != u'/') folder += u'\\';
    std::array<WCHAR, MAX_PATH> full{};
    const DWORD fullLength =
        GetFullPathNameW((folder + relative).c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (fullLength == 0 || fullLength >= full.size()) return {};
    return std::u16string(full.data(), fullLength);
}

// An empty path is how FullPath reports failure, so it counts as a missing file.
bool Exists(const std::u16string& path) {
    return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Copies `text` into a 260-unit buffer; false when it does not fit.
bool CopyToBuffer(const CStringW& text, std::array<WCHAR, kToolbarTextUnits>& buffer) {
    // At most 259 units fit, which leaves the last one as the terminator.
    if (text.GetLength() >= kToolbarTextUnits) return false;
    buffer.fill(0);
    std::copy(text.Str().begin(), text.Str().end(), buffer.begin());
    return true;
}

}  // namespace

// Both files must be in the same folder; one in each does not count.
bool IsToolbarInstalled() {
    const std::u16string folder(kProductFolder);
    if (Exists(FullPath(folder + kGenericLibrary)) && Exists(FullPath(folder + kHashLibrary))) return true;
    return Exists(FullPath(kGenericLibrary)) && Exists(FullPath(kHashLibrary));
}

bool ToolbarHash(const CStringW& userName, const CStringW& password, CStringW& hash) {
    std::array<WCHAR, kToolbarTextUnits> user{}, secret{}, output{};
    if (!CopyToBuffer(userName, user) || !CopyToBuffer(password, secret)) return false;

    const std::u16string folder(kProductFolder);
    HMODULE generic = nullptr;
    HMODULE library = nullptr;
    const std::u16string productGeneric = FullPath(folder + kGenericLibrary);
    const std::u16string productHash = FullPath(folder + kHashLibrary);
    if (Exists(productGeneric)) generic = LoadLibraryW(productGeneric.c_str());
    if (Exists(productHash)) library = LoadLibraryW(productHash.c_str());
    // The current folder is tried only when neither library was loaded from the product folder.
    if (generic == nullptr && library == nullptr) {
        const std::u16string currentGeneric = FullPath(kGenericLibrary);
        const std::u16string currentHash = FullPath(kHashLibrary);
        if (Exists(currentGeneric)) generic = LoadLibraryW(currentGeneric.c_str());
        if (Exists(currentHash)) library = LoadLibraryW(currentHash.c_str());
    }

    bool hashed = false;
    if (library != nullptr) {
        const auto getUserHash = reinterpret_cast<GetUserHashFunction>(GetProcAddress(library, "GetUserHash"));
        // A return of 0 is the success case. `hash` is left untouched when the call fails.
        if (getUserHash != nullptr &&
            getUserHash(user.data(), secret.data(), output.data(), kToolbarTextUnits) == 0) {
            // The library's text is read only within its buffer.
            output.back() = 0;
            hash = CStringW(output.data());
            hashed = !hash.IsEmpty();
        }
        FreeLibrary(library);
    }
    // No function of this library is called here; it just stays loaded until the hash library is
    // released.
    if (generic != nullptr) FreeLibrary(generic);
    return hashed;
}

}  // namespace qvtray
