/*
 * Translates Windows file conventions to POSIX ones: UTF-16 paths to byte paths, errno values to
 * Windows error codes, and timespec to FILETIME. A path first loses any `\\?\` prefix, then takes
 * an ASCII route that swaps backslashes as it narrows; a unit above 0x7F sends the whole path
 * through ToUtf8 instead. Failures go through the thread's last error, with false returned so that
 * callers can pass it straight on.
 */
#include "win/detail/posix_file.h"

#include <emmintrin.h>

#include <cerrno>

#include "win/utf.h"

namespace qv::detail {
namespace {

std::string SlashesOnly(std::string path) {
    // Working on bytes is sound after the UTF-8 conversion: the bytes of a multi-byte character
    // are all 0x80 or above, so none can equal a backslash.
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// Sixteen units of an ASCII path to bytes, `\` turned to `/`; false when one
// is above 0x7F.
bool NarrowAsciiBlock(const char16_t* in, char* out) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8));
    const __m128i highBits = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i nonAscii = _mm_and_si128(_mm_or_si128(low, high), highBits);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(nonAscii, _mm_setzero_si128())) != 0xFFFF) return false;
    // The pack saturates signed 16-bit lanes to bytes. With every unit already known to be at most
    // 0x7F, no value changes.
    const __m128i bytes = _mm_packus_epi16(low, high);
    const __m128i backslashes = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
    // '/' - '\\' is 47 - 92 = -45. The mask keeps it where a backslash was found and leaves 0
    // elsewhere, so one addition serves all sixteen bytes.
    const __m128i toSlash = _mm_and_si128(backslashes, _mm_set1_epi8('/' - '\\'));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi8(bytes, toSlash));
    return true;
}

// Every file call passes here, nearly always with an ASCII path: sixteen
// units at a time, the last block overlapping the one before. False at a unit
// above 0x7F (`out` then holds junk).
bool NarrowAsciiPath(std::u16string_view path, char* out) {
    const std::size_t n = path.size();
    if (n >= 16) {
        for (std::size_t i = 0; i + 16 <= n; i += 16)
            if (!NarrowAsciiBlock(path.data() + i, out + i)) return false;
        // For 20 units the loop converts 0 to 15 and this converts 4 to 19. The overlap reads from
        // `path`, not `out`, so it stores the same bytes again.
        return n % 16 == 0 || NarrowAsciiBlock(path.data() + n - 16, out + n - 16);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t unit = path[i];
        if (unit >= 0x80) return false;
        out[i] = unit == u'\\' ? '/' : static_cast<char>(unit);
    }
    return true;
}

std::u16string_view WithoutLongPathPrefix(std::u16string_view path) {
    if (path.size() >= 4 && path[0] == u'\\' && path[1] == u'\\' && path[2] == u'?' && path[3] == u'\\')
        path.remove_prefix(4);
    return path;
}

std::string PosixPathWithoutPrefix(std::u16string_view path) {
    std::string out(path.size(), '\0');
    if (!NarrowAsciiPath(path, out.data())) out = SlashesOnly(qv::ToUtf8(path));
    return out;
}

}  // namespace

std::string PosixPath(std::u16string_view path) {
    return PosixPathWithoutPrefix(WithoutLongPathPrefix(path));
}

bool PosixPathArgument::Set(LPCWSTR path) {
    large_.clear();
    if (!path) return Fail(ERROR_INVALID_PARAMETER);
    const std::u16string_view view = WithoutLongPathPrefix(qv::WideView(path));
    // The strict comparison leaves a byte for the terminator. A short path with a non-ASCII unit
    // spoils small_ and falls through to large_, which is otherwise left empty.
    if (view.size() < sizeof small_ && NarrowAsciiPath(view, small_)) {
        small_[view.size()] = '\0';
        // The prefix is already off, so a bare `\\?\` counts as empty and fails here too.
        return !view.empty() || Fail(ERROR_PATH_NOT_FOUND);
    }
    large_ = PosixPathWithoutPrefix(view);
    return !large_.empty() || Fail(ERROR_PATH_NOT_FOUND);
}

std::string ParentFolder(const std::string& path) {
    // Trailing slashes go first, so "/a/b/" gives "/a" and not "/a/b". "name" gives ".", and both
    // "/a" and "/" give "/".
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const auto slash = trimmed.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return trimmed.substr(0, slash);
}

DWORD FileErrorFromErrno(int error, const std::string& path) {
    switch (error) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT: {
        struct stat st {};
        // Windows tells a missing file from a missing folder, while ENOENT covers both, so the
        // parent is looked up. `error` is a copy, so this stat may overwrite errno without harm.
        const bool parentIsFolder = ::stat(ParentFolder(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        return parentIsFolder ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case ENOTSUP:
        return ERROR_NOT_SUPPORTED;
    default:
        return ERROR_GEN_FAILURE;
    }
}

bool Fail(DWORD error) {
    SetLastError(error);
    return false;
}

bool PathArgument(LPCWSTR path, std::string* posix) {
    if (!path) return Fail(ERROR_INVALID_PARAMETER);
    *posix = PosixPath(qv::WideView(path));
    return !posix->empty() || Fail(ERROR_PATH_NOT_FOUND);
}

bool FailFromErrno(const std::string& path) {
    // Reads errno as it stands, so call it straight after the failed call, before anything else
    // can change errno.
    SetLastError(FileErrorFromErrno(errno, path));
    return false;
}

FILETIME FileTimeFrom(const struct timespec& time) {
    constexpr long long kSecondsFrom1601To1970 = 11644473600LL;
    // Counts 100 ns ticks from 1601, dropping the remainder below 100 ns. The Unix epoch gives
    // 116444736000000000, split into high 0x019DB1DE and low 0xD53E8000.
    const unsigned long long ticks =
        static_cast<unsigned long long>(time.tv_sec + kSecondsFrom1601To1970) * 10000000ULL +
        static_cast<unsigned long long>(time.tv_nsec / 100);
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return ft;
}

}  // namespace qv::detail
