/*
 * Builds Windows attributes for a POSIX path from its mode, its name, its link status and a
 * decimal number kept in an extended attribute, and writes them back. Queries turn the path
 * argument into a POSIX path, call statx once and pass the result to AttributesOf. Setting splits
 * the work: read-only becomes permission bits, while the kStoredAttributes bits go to
 * StoreAttributes. The order of those two steps depends on whether the file is becoming writable
 * or read-only.
 */
#include "attributes.h"

#include <fcntl.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdlib>

#include "win/detail/posix_file.h"
#include "win/utf.h"

namespace qv::files {
namespace {

constexpr const char* kAttributeName = "user.qv.attributes";

FILETIME FromStatx(const struct statx_timestamp& t) {
    struct timespec ts {};
    ts.tv_sec = t.tv_sec;
    ts.tv_nsec = t.tv_nsec;
    return qv::detail::FileTimeFrom(ts);
}

// Gives 0 both when nothing is stored and when the read fails, so a file system without extended
// attributes looks like a file with no stored bits. The zeroed buffer keeps one byte back as
// terminator, since getxattr adds none. The mask drops bits that do not belong here.
DWORD StoredAttributes(const std::string& path) {
    char text[16] = {};
    const ssize_t n = ::getxattr(path.c_str(), kAttributeName, text, sizeof text - 1);
    if (n <= 0) return 0;
    return static_cast<DWORD>(std::strtoul(text, nullptr, 10)) & kStoredAttributes;
}

}  // namespace

bool QueryFileInfo(const std::string& path, FileInfo* info) {
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
    info->mode = sx.stx_mode;
    info->size = sx.stx_size;
    info->lastAccess = FromStatx(sx.stx_atime);
    info->lastWrite = FromStatx(sx.stx_mtime);
    // The kernel sets STATX_BTIME in the returned mask only if it filled in the birth time, so the
    // mask must be tested before stx_btime is used.
    info->creation = (sx.stx_mask & STATX_BTIME) ? FromStatx(sx.stx_btime) : info->lastWrite;
    return true;
}

// "/a/b/" gives "b" and "/" gives "", because the loop keeps a lone slash and the substr then
// starts past it. The result points into the caller's string and must not outlive it.
std::string_view LastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.find_last_of('/');
    if (slash == std::string_view::npos) return path;
    return path.substr(slash + 1);
}

DWORD AttributesOf(const std::string& path, const FileInfo& info, std::string_view name) {
    DWORD attributes = StoredAttributes(path);
    if (S_ISDIR(info.mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (IsReadOnly(info.mode)) attributes |= FILE_ATTRIBUTE_READONLY;
    // "." and ".." are folder entries rather than hidden files. An empty name switches this rule
    // off, which CopyFile relies on.
    if (name.size() > 1 && name[0] == '.' && name != "..") attributes |= FILE_ATTRIBUTE_HIDDEN;
    // A symbolic link stands for a reparse point, so that tree walks can
    // refuse to follow it (a link to a parent folder would never end).
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    // NORMAL is reported only when no other bit is set.
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

bool StoreAttributes(const std::string& path, DWORD attributes) {
    attributes &= kStoredAttributes;
    // With nothing to change, nothing is written, so clearing bits that were never stored succeeds
    // even where extended attributes are unsupported. For example, 0x21 (archive and read-only) is
    // masked to 0x20 and stored as the text "32".
    if (attributes == StoredAttributes(path)) return true;
    if (attributes == 0) {
        // ENODATA means the attribute went away after it was read above, which is the state asked
        // for.
        if (::removexattr(path.c_str(), kAttributeName) == 0 || errno == ENODATA) return true;
        return qv::detail::FailFromErrno(path);
    }
    const std::string text = std::to_string(attributes);
    if (::setxattr(path.c_str(), kAttributeName, text.data(), text.size(), 0) == 0) return true;
    return qv::detail::FailFromErrno(path);
}

}  // namespace qv::files

namespace {

// The path argument and what stat says of it; false with the last error set.
bool QueryPath(LPCWSTR fileName, std::string* path, qv::files::FileInfo* info) {
    if (!qv::detail::PathArgument(fileName, path)) return false;
    return qv::files::QueryFileInfo(*path, info) || qv::detail::FailFromErrno(*path);
}

}  // namespace

using qv::files::FileInfo;

DWORD GetFileAttributesW(LPCWSTR fileName) {
    std::string path;
    FileInfo info;
    if (!QueryPath(fileName, &path, &info)) return INVALID_FILE_ATTRIBUTES;
    return qv::files::AttributesOf(path, info, qv::files::LastComponent(path));
}

BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS infoLevel, LPVOID information) {
    if (!information || infoLevel != GetFileExInfoStandard) return qv::detail::Fail(ERROR_INVALID_PARAMETER);
    std::string path;
    FileInfo info;
    if (!QueryPath(fileName, &path, &info)) return FALSE;
    auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information);
    qv::files::FillFileData(*data, qv::files::AttributesOf(path, info, qv::files::LastComponent(path)), info);
    return TRUE;
}

BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes) {
    std::string path;
    FileInfo info;
    if (!QueryPath(fileName, &path, &info)) return FALSE;
    // Folders take only the stored bits; the read-only flag does not touch their permissions.
    if (S_ISDIR(info.mode)) return qv::files::StoreAttributes(path, attributes);
    const mode_t permissions = info.mode & 07777;
    const bool readOnly = attributes & FILE_ATTRIBUTE_READONLY;
    // Read-only clears all three write bits, 0664 becoming 0444. Clearing it gives write back to
    // the owner alone, so 0444 becomes 0644 and not 0664.
    const mode_t wanted = readOnly ? (permissions & ~mode_t(0222)) : (permissions | S_IWUSR);
    // user.* extended attributes need write permission: store them while the
    // file is still (or already) writable.
    if (readOnly) {
        if (!qv::files::StoreAttributes(path, attributes)) return FALSE;
        if (wanted != permissions && ::chmod(path.c_str(), wanted) != 0) return qv::detail::FailFromErrno(path);
        return TRUE;
    }
    if (wanted != permissions && ::chmod(path.c_str(), wanted) != 0) return qv::detail::FailFromErrno(path);
    return qv::files::StoreAttributes(path, attributes);
}
