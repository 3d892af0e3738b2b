/*
 * Converts in two passes, one to measure and one to fill, and falls back from the installer's code
 * page to the thread's, and from there to an empty string.
 */
#include "installer_text.h"

#include "win/stringconv.h"

namespace qv::installhelper {

namespace {

// The size with the terminator, or 0 when the code page cannot convert the text.
int MeasuredLength(UINT codePage, DWORD flags, LPCSTR text) {
    return MultiByteToWideChar(codePage, flags, text, -1, nullptr, 0);
}

std::u16string Converted(UINT codePage, DWORD flags, LPCSTR text, int length) {
    std::u16string wide(static_cast<std::size_t>(length), u'\0');
    const int written = MultiByteToWideChar(codePage, flags, text, -1, wide.data(), length);
    if (written <= 0) return {};
    // The length -1 makes the count include the terminator: "abc" gives 4, and 3 characters are
    // kept.
    wide.resize(static_cast<std::size_t>(written - 1));
    return wide;
}

}  // namespace

std::u16string FromThreadAnsi(LPCSTR text) {
    if (text == nullptr) return {};
    const int length = MeasuredLength(CP_THREAD_ACP, 0, text);
    return length > 0 ? Converted(CP_THREAD_ACP, 0, text, length) : std::u16string();
}

std::u16string FromInstallerCodePage(LPCSTR text, UINT codePage) {
    if (text == nullptr) return {};
    DWORD flags = MB_PRECOMPOSED;
    int length = MeasuredLength(codePage, flags, text);
    // The error code must be read before another call can replace it. The flags that measured
    // successfully are then used for the conversion too.
    if (length <= 0 && GetLastError() == ERROR_INVALID_FLAGS) {
        flags = 0;
        length = MeasuredLength(codePage, flags, text);
    }
    if (length <= 0) return FromThreadAnsi(text);
    return Converted(codePage, flags, text, length);
}

}  // namespace qv::installhelper
