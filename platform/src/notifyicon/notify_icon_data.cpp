#include "notify_icon_data.h"

#include <cstring>

namespace qv::shell::detail {
namespace {

// The largest layout that fits in `size`; layouts only grow at the end.
std::size_t KnownLayout(DWORD size) {
    constexpr std::size_t layouts[] = {sizeof(NOTIFYICONDATAW), NOTIFYICONDATAW_V3_SIZE,
                                       NOTIFYICONDATAW_V2_SIZE, NOTIFYICONDATAW_V1_SIZE};
    for (std::size_t layout : layouts)
        if (size >= layout) return layout;
    return 0;
}

}  // namespace

std::optional<NOTIFYICONDATAW> ReadNotifyIconData(const NOTIFYICONDATAW& data) {
    const DWORD size = data.cbSize;
    const std::size_t known = KnownLayout(size);
    if (known == 0) return std::nullopt;
    NOTIFYICONDATAW copy;
    std::memcpy(static_cast<void*>(&copy), &data, known);
    // The first layout has a 64-unit tip and nothing after it.
    if (known == NOTIFYICONDATAW_V1_SIZE) copy.uFlags &= NIF_MESSAGE | NIF_ICON | NIF_TIP;
    return copy;
}

std::u16string TextOfBuffer(const WCHAR* buffer, std::size_t capacity) {
    std::size_t length = 0;
    while (length + 1 < capacity && buffer[length] != u'\0') ++length;
    return std::u16string(buffer, length);
}

}  // namespace qv::shell::detail
