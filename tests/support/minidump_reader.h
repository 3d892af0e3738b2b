// Opens minidumps for tests: an independent reader (Debian's lldb) and a
// small parser of the header and stream directory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::test {

// Whether Debian's lldb is installed.
bool LldbAvailable();

// The output of `lldb --batch -c <dump> -o "thread list" -o "image list"`, or
// nothing when lldb is not installed.
std::optional<std::string> DescribeDumpWithLldb(const std::string& dumpPath);

struct DumpStream {
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    std::uint32_t rva = 0;
};

struct DumpFileView {
    std::string bytes;
    std::uint32_t signature = 0;
    std::uint64_t flags = 0;
    std::vector<DumpStream> streams;

    const DumpStream* Find(std::uint32_t type) const;
    template <class T>
    T At(std::uint64_t offset) const {
        T value{};
        if (offset + sizeof(T) <= bytes.size()) __builtin_memcpy(&value, bytes.data() + offset, sizeof(T));
        return value;
    }
    // A MINIDUMP_STRING at `rva`, as UTF-8 (units above 0x7F become '?').
    std::string StringAt(std::uint32_t rva) const;
};

// Reads the file; nothing when it is shorter than a header.
std::optional<DumpFileView> ReadDumpFile(const std::string& path);

}  // namespace qv::test
