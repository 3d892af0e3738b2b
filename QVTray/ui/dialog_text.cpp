/*
 * Loads dialog strings from a resource module and puts a value into them by plain text search.
 */
#include "ui/dialog_text.h"

#include "win/resource.h"

namespace qv::tray {

std::u16string LoadResourceText(HMODULE module, UINT id) {
    if (module == nullptr) return {};
    WCHAR buffer[1024] = {};
    // A text longer than 1023 characters is cut, since the buffer also holds the terminator.
    const int length = ::LoadStringW(module, id, buffer, static_cast<int>(std::size(buffer)));
    return length > 0 ? std::u16string(buffer, static_cast<std::size_t>(length)) : std::u16string();
}

std::u16string FillFirstPlaceholder(std::u16string_view text, std::u16string_view value) {
    std::u16string result(text);
    const std::size_t at = result.find(u"%s");
    if (at != std::u16string::npos) result.replace(at, 2, value);
    return result;
}

}  // namespace qv::tray
