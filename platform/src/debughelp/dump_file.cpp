/*
 * Builds the dump by handing out aligned ranges at the end of the file and filling them with
 * positioned writes, so a range can be reserved first and written later. end_ is the cursor; the
 * descriptor's own file position plays no part. A failure clears ok_, which is not set again, so a
 * caller can run a series of appends and test Ok() once at the end.
 */
#include "dump_file.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "safe_text.h"

namespace qv::dbghelp {
namespace {

constexpr std::uint64_t kRvaLimit = 0xFFFFFFFFull;
constexpr std::size_t kPage = 4096;
constexpr std::size_t kStringUnits = 2048;
alignas(kPage) const unsigned char kZeroPage[kPage] = {};

}  // namespace

// Claims a range without writing it. With end_ at 13 and a size of 20, start rounds up to 16 and
// end_ becomes 36; the next range then starts at 40. On refusal end_ stays put, and the returned 0
// has meaning only together with Ok().
minidump::RVA DumpFile::Reserve(std::size_t size) {
    const std::uint64_t start = (end_ + 7) & ~std::uint64_t{7};
    if (start + size > kRvaLimit) {
        ok_ = false;
        return 0;
    }
    end_ = start + size;
    return static_cast<minidump::RVA>(start);
}

bool DumpFile::WriteFully(std::uint64_t offset, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd_, bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // A short write goes on from where it stopped, but zero counts as failure: retrying it
        // could loop forever.
        if (n <= 0) return false;
        bytes += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void DumpFile::WriteZeros(std::uint64_t offset, std::size_t size) {
    while (size > 0) {
        const std::size_t n = size < kPage ? size : kPage;
        if (!WriteFully(offset, kZeroPage, n)) ok_ = false;
        offset += n;
        size -= n;
    }
}

void DumpFile::WriteAt(minidump::RVA rva, const void* data, std::size_t size) {
    if (!WriteFully(rva, data, size)) ok_ = false;
}

minidump::RVA DumpFile::Append(const void* data, std::size_t size) {
    const minidump::RVA rva = Reserve(size);
    if (ok_) WriteAt(rva, data, size);
    return rva;
}

minidump::RVA DumpFile::AppendString(const char* text) {
    struct {
        std::uint32_t length;
        char16_t units[kStringUnits];
    } record;
    // For the text "Hi", units is 2, length is 4 and Append gets 4 + 3 * 2 = 10 bytes. The record
    // lives on the stack because a signal handler must not allocate.
    const std::size_t units = Utf8ToUtf16(text, TextLength(text), record.units, kStringUnits);
    record.length = static_cast<std::uint32_t>(units * sizeof(char16_t));
    // The length counts the text without its terminator, which follows it.
    return Append(&record, sizeof(record.length) + (units + 1) * sizeof(char16_t));
}

namespace {

// The kernel copies the process's memory; the system call is made directly so
// that no sanitizer's wrapper inspects memory the program never handed out.
ssize_t WriteProcessMemory(int fd, const void* source, std::size_t size, std::uint64_t offset) {
    return ::syscall(SYS_pwrite64, fd, source, size, static_cast<off_t>(offset));
}

}  // namespace

minidump::LocationDescriptor DumpFile::AppendMemory(std::uintptr_t address, std::size_t size) {
    const minidump::RVA rva = Reserve(size);
    if (!ok_) return {};
    std::uint64_t offset = rva;
    std::size_t left = size;
    const auto* source = reinterpret_cast<const unsigned char*>(address);
    while (left > 0) {
        const ssize_t n = WriteProcessMemory(fd_, source, left, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) {
            source += n;
            offset += static_cast<std::uint64_t>(n);
            left -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EFAULT) {
            ok_ = false;
            break;
        }
        // An unreadable page: zeros up to the next page boundary.
        const std::size_t toBoundary = kPage - (reinterpret_cast<std::uintptr_t>(source) % kPage);
        const std::size_t skip = toBoundary < left ? toBoundary : left;
        WriteZeros(offset, skip);
        source += skip;
        offset += skip;
        left -= skip;
    }
    return {static_cast<std::uint32_t>(size), rva};
}

}  // namespace qv::dbghelp
