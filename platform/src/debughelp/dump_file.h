// The dump file being written: appends at the end, writes at known offsets,
// copies process memory without touching it (the kernel reads it, so an
// unreadable page gives an error instead of a fault). Async-signal-safe.
#pragma once

#include <cstddef>
#include <cstdint>

#include "minidump_format.h"

namespace qv::dbghelp {

class DumpFile {
public:
    explicit DumpFile(int fd) : fd_(fd) {}

    // Reserves `size` bytes at the end (8-byte aligned) and returns their RVA.
    minidump::RVA Reserve(std::size_t size);
    minidump::RVA Append(const void* data, std::size_t size);
    void WriteAt(minidump::RVA rva, const void* data, std::size_t size);
    // A MINIDUMP_STRING from UTF-8 text.
    minidump::RVA AppendString(const char* text);
    // Copies [address, address + size) of this process; pages the kernel
    // cannot read come out as zeros.
    minidump::LocationDescriptor AppendMemory(std::uintptr_t address, std::size_t size);

    template <class T>
    minidump::LocationDescriptor AppendRecord(const T& record) {
        return {static_cast<std::uint32_t>(sizeof(T)), Append(&record, sizeof(T))};
    }

    std::uint64_t Size() const { return end_; }
    // False once a write failed or the file passed 4 GiB (RVAs are 32-bit).
    bool Ok() const { return ok_; }

private:
    bool WriteFully(std::uint64_t offset, const void* data, std::size_t size);
    void WriteZeros(std::uint64_t offset, std::size_t size);

    int fd_;
    std::uint64_t end_ = 0;
    bool ok_ = true;
};

}  // namespace qv::dbghelp
