// Edits: a sunken field with the text, or password characters in its place.
#include "control_paint.h"
#include "window_table.h"

namespace qv::ui::detail {
namespace {

constexpr int kMarginX = 2;
constexpr int kMarginY = 1;

// What the field shows: the password character for every character typed.
std::u16string ShownText(HWND window) {
    std::u16string text = qv::ui::WindowText(window);
    WCHAR mask = 0;
    WithControlState(window, [&](WindowRecord& r) { mask = r.control.passwordChar; });
    if (mask) text.assign(text.size(), mask);
    return text;
}

// Without a caret the insertion point is the end, so a long line shows its
// end: the longest tail that fits, found by halving (a field may hold 32K).
std::u16string_view VisibleTail(HDC dc, HWND window, std::u16string_view text, LONG width) {
    auto fits = [&](std::size_t length) {
        return MeasureControlText(dc, window, text.substr(text.size() - length), false).cx <= width;
    };
    if (fits(text.size())) return text;
    std::size_t fitting = 0, tooLong = text.size();
    while (tooLong - fitting > 1) {
        const std::size_t middle = fitting + (tooLong - fitting) / 2;
        if (fits(middle))
            fitting = middle;
        else
            tooLong = middle;
    }
    return text.substr(text.size() - fitting);
}

}  // namespace

void PaintEdit(HWND window) {
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    const bool enabled = IsWindowEnabled(window) != FALSE;
    // Read-only and disabled fields take the static colours, as on Windows.
    const ControlPaint paint(window, (style & ES_READONLY) || !enabled ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
    HDC dc = paint.dc();
    if (!dc) return;
    paint.FillBackground(paint.client());
    RECT field = paint.client();
    if ((style & WS_BORDER) || (exStyle & WS_EX_CLIENTEDGE)) DrawEdge(dc, &field, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    field = RECT{field.left + kMarginX, field.top + kMarginY, field.right - kMarginX, field.bottom - kMarginY};
    if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    const std::u16string text = ShownText(window);
    const bool multiline = (style & ES_MULTILINE) != 0;
    TextPlacement placement;
    placement.showPrefix = false;
    placement.wrap = multiline;
    placement.vertical = multiline ? TextAlign::Near : TextAlign::Centre;
    const std::u16string_view shown = multiline ? std::u16string_view(text)
                                                : VisibleTail(dc, window, text, field.right - field.left);
    DrawControlText(dc, window, shown, field, placement);
}

}  // namespace qv::ui::detail
