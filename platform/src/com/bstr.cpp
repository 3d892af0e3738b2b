#include <cstdlib>
#include <cstring>

#include "win/oleauto.h"
#include "win/utf.h"

// Layout: [32-bit byte count][bytes][zero unit]; a BSTR points at the bytes.
namespace {

constexpr std::size_t kPrefix = sizeof(std::uint32_t);
// Larger texts would overflow the 32-bit byte count with their terminator.
constexpr UINT kLargestByteCount = 0x7FFFFFF0u;

BSTR AllocateBytes(const void* data, UINT bytes) {
    if (bytes > kLargestByteCount) return nullptr;
    auto* block = static_cast<BYTE*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
    if (block == nullptr) return nullptr;
    const std::uint32_t count = bytes;
    std::memcpy(block, &count, kPrefix);
    if (data != nullptr) std::memcpy(block + kPrefix, data, bytes);
    else std::memset(block + kPrefix, 0, bytes);
    // Zero unit after the text, and the odd byte of an odd count too.
    std::memset(block + kPrefix + bytes, 0, sizeof(OLECHAR));
    return reinterpret_cast<BSTR>(block + kPrefix);
}

BYTE* BlockOf(BSTR text) { return reinterpret_cast<BYTE*>(text) - kPrefix; }

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
    if (text == nullptr) return nullptr;
    const std::size_t length = qv::WideLength(text);
    if (length > kLargestByteCount / sizeof(OLECHAR)) return nullptr;
    return AllocateBytes(text, static_cast<UINT>(length * sizeof(OLECHAR)));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    if (length > kLargestByteCount / sizeof(OLECHAR)) return nullptr;
    return AllocateBytes(text, length * static_cast<UINT>(sizeof(OLECHAR)));
}

BSTR SysAllocStringByteLen(LPCSTR data, UINT bytes) { return AllocateBytes(data, bytes); }

void SysFreeString(BSTR text) {
    if (text != nullptr) std::free(BlockOf(text));
}

UINT SysStringByteLen(BSTR text) {
    if (text == nullptr) return 0;
    std::uint32_t count = 0;
    std::memcpy(&count, BlockOf(text), kPrefix);
    return count;
}

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }
