// Buttons: push buttons with their pressed, default, focused and disabled
// looks, check boxes, radio buttons, group boxes, and owner-drawn buttons
// that the parent paints through WM_DRAWITEM.
#include "control_paint.h"
#include "win/menu.h"
#include "window_table.h"

namespace qv::ui::detail {
namespace {

// Paints a button from a snapshot: LookOf gathers style, check, pushed, focus and enabled state
// before painting begins, and PaintButton then picks a painter by the button's kind. The painters
// draw on a ControlPaint that has already begun painting and fetched the parent's colours; an
// owner-drawn button hands its DC to the parent instead. Push buttons, check boxes and radio
// buttons share DrawCaption, while a group box measures its caption first because the frame
// depends on its height.
constexpr int kBoxSize = 13;
constexpr int kCaptionGap = 4;

struct ButtonLook {
    DWORD kind = 0;
    int check = 0;
    bool pushed = false;
    bool focused = false;
    bool enabled = true;
};

ButtonLook LookOf(HWND window) {
    ButtonLook look;
    // The mask drops the other style flags, so the kind can be compared with == and used in a
    // switch.
    look.kind = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)) & BS_TYPEMASK;
    WithControlState(window, [&](WindowRecord& r) {
        look.check = r.control.check;
        look.pushed = r.control.pushed;
    });
    look.focused = GetFocus() == window;
    look.enabled = IsWindowEnabled(window) != FALSE;
    return look;
}

// Moves each side inwards: {0, 0, 75, 23} by 1 becomes {1, 1, 74, 22}.
RECT Shrunk(RECT r, int by) { return RECT{r.left + by, r.top + by, r.right - by, r.bottom - by}; }

void DrawFocusFrame(HDC dc, const RECT& r) {
    HPEN dots = CreatePen(PS_DOT, 1, GetSysColor(COLOR_WINDOWTEXT));
    const HGDIOBJ previous = SelectObject(dc, dots);
    MoveToEx(dc, r.left, r.top, nullptr);
    // The right and bottom of a RECT lie just outside it, so the last column and row inside are
    // one less.
    LineTo(dc, r.right - 1, r.top);
    LineTo(dc, r.right - 1, r.bottom - 1);
    LineTo(dc, r.left, r.bottom - 1);
    LineTo(dc, r.left, r.top);
    // The pen has to leave the DC before it is deleted.
    SelectObject(dc, previous);
    DeleteObject(dots);
}

void DrawCaption(const ControlPaint& paint, const ButtonLook& look, const RECT& box, TextAlign horizontal) {
    // This comes after ControlPaint has asked the parent, so grey replaces whatever text colour
    // the parent chose.
    if (!look.enabled) SetTextColor(paint.dc(), GetSysColor(COLOR_GRAYTEXT));
    TextPlacement placement;
    placement.horizontal = horizontal;
    placement.vertical = TextAlign::Centre;
    placement.wrap = false;
    DrawControlText(paint.dc(), paint.window(), qv::ui::WindowText(paint.window()), box, placement);
}

void PaintPushButton(const ControlPaint& paint, const ButtonLook& look) {
    HDC dc = paint.dc();
    paint.FillBackground(paint.client());
    RECT face = paint.client();
    if (look.kind == BS_DEFPUSHBUTTON) {
        // The whole client takes the frame colour and the face then shrinks by one, which leaves a
        // one-pixel border around a default button.
        FillWith(dc, face, GetSysColor(COLOR_WINDOWFRAME));
        face = Shrunk(face, 1);
    }
    FillWith(dc, face, GetSysColor(COLOR_BTNFACE));
    // BF_ADJUST shrinks the face to the inside of the edge, so the caption and the focus frame
    // below stay clear of it.
    DrawEdge(dc, &face, look.pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_ADJUST);
    // While pressed, the caption moves one pixel right and down without changing size.
    const int sink = look.pushed ? 1 : 0;
    const RECT caption{face.left + sink, face.top + sink, face.right + sink, face.bottom + sink};
    // The caption lies on the button face, not on the parent's colour.
    SetBkMode(dc, TRANSPARENT);
    DrawCaption(paint, look, caption, TextAlign::Centre);
    if (look.focused) DrawFocusFrame(dc, Shrunk(face, 1));
}

void PaintCheckBox(const ControlPaint& paint, const ButtonLook& look) {
    HDC dc = paint.dc();
    const RECT& client = paint.client();
    paint.FillBackground(client);
    // Centres the box: a client 20 high gives (20 - 13) / 2 = 3, so the box covers rows 3 to 15.
    const int top = (client.bottom - kBoxSize) / 2;
    RECT box{0, top, kBoxSize, top + kBoxSize};
    // BF_ADJUST leaves the inside of the two-pixel edge in box, 9 by 9 of the 13 by 13. The fill
    // and the mark below are placed relative to that inside.
    DrawEdge(dc, &box, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    const bool shaded = !look.enabled || look.pushed;
    FillWith(dc, box, GetSysColor(shaded ? COLOR_3DFACE : COLOR_WINDOW));
    if (look.check == BST_CHECKED) {
        // A tick in two thick strokes.
        HPEN ink = CreatePen(PS_SOLID, 2, GetSysColor(look.enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
        const HGDIOBJ previous = SelectObject(dc, ink);
        MoveToEx(dc, box.left + 2, box.top + 4, nullptr);
        LineTo(dc, box.left + 4, box.bottom - 3);
        LineTo(dc, box.right - 1, box.top);
        SelectObject(dc, previous);
        DeleteObject(ink);
    } else if (look.check == BST_INDETERMINATE) {
        FillWith(dc, Shrunk(box, 2), GetSysColor(COLOR_3DSHADOW));
    }
    DrawCaption(paint, look, RECT{kBoxSize + kCaptionGap, client.top, client.right, client.bottom}, TextAlign::Near);
}

void PaintRadioButton(const ControlPaint& paint, const ButtonLook& look) {
    HDC dc = paint.dc();
    const RECT& client = paint.client();
    paint.FillBackground(client);
    // A radius of 13 / 2 = 6 makes a disc of 6 + 1 + 6 = 13 pixels, as wide as a check box.
    const int radius = kBoxSize / 2, centreY = client.bottom / 2;
    FillDisc(dc, radius, centreY, radius, GetSysColor(COLOR_3DSHADOW));
    const bool shaded = !look.enabled || look.pushed;
    // One pixel smaller than the disc beneath, so a ring of the shadow colour remains as the
    // outline.
    FillDisc(dc, radius, centreY, radius - 1, GetSysColor(shaded ? COLOR_3DFACE : COLOR_WINDOW));
    if (look.check == BST_CHECKED)
        FillDisc(dc, radius, centreY, radius / 2, GetSysColor(look.enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    DrawCaption(paint, look, RECT{kBoxSize + kCaptionGap, client.top, client.right, client.bottom}, TextAlign::Near);
}

void PaintGroupBox(const ControlPaint& paint, const ButtonLook& look) {
    HDC dc = paint.dc();
    const RECT& client = paint.client();
    paint.FillBackground(client);
    const std::u16string caption = qv::ui::WindowText(paint.window());
    const SIZE text = MeasureControlText(dc, paint.window(), caption, true);
    // The top line runs through the middle of the caption: a text height of 13 starts the frame 6
    // pixels down. An empty caption measures 0, so the frame then begins at the client's top.
    RECT frame{client.left, client.top + text.cy / 2, client.right, client.bottom};
    DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
    if (caption.empty()) return;
    // The caption interrupts the top line.
    const RECT cell{8, 0, 8 + text.cx + 4, text.cy};
    paint.FillBackground(cell);
    if (!look.enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    TextPlacement placement;
    placement.wrap = false;
    DrawControlText(dc, paint.window(), caption, RECT{cell.left + 2, 0, client.right, text.cy}, placement);
}

void PaintOwnerDrawn(HWND window, const ButtonLook& look) {
    // With 0 as the colour message the parent is not asked for a brush, and no background is
    // filled before it draws.
    const ControlPaint paint(window, 0);
    const HWND parent = GetParent(window);
    if (!paint.dc() || !parent) return;
    DRAWITEMSTRUCT item;
    item.CtlType = ODT_BUTTON;
    item.CtlID = static_cast<UINT>(GetDlgCtrlID(window));
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = (look.pushed ? ODS_SELECTED : 0) | (look.focused ? ODS_FOCUS : 0) |
                     (look.enabled ? 0 : ODS_DISABLED);
    item.hwndItem = window;
    item.hDC = paint.dc();
    item.rcItem = paint.client();
    // SendMessageW returns after the parent has handled the message, so the item on this stack and
    // its DC stay valid while the parent draws.
    SendMessageW(parent, WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
}

}  // namespace

void PaintButton(HWND window) {
    const ButtonLook look = LookOf(window);
    switch (look.kind) {
    case BS_OWNERDRAW:
        PaintOwnerDrawn(window, look);
        return;
    case BS_PUSHBUTTON:
    case BS_DEFPUSHBUTTON: {
        // Built inside the case because the colour message differs by kind. Its destructor ends
        // the painting on return, so the ControlPaint further down is not constructed for the same
        // paint.
        const ControlPaint paint(window, WM_CTLCOLORBTN);
        if (paint.dc()) PaintPushButton(paint, look);
        return;
    }
    default:
        break;
    }
    // Check boxes, radio buttons and group boxes take the static colours.
    const ControlPaint paint(window, WM_CTLCOLORSTATIC);
    if (!paint.dc()) return;
    switch (look.kind) {
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
        PaintRadioButton(paint, look);
        break;
    case BS_GROUPBOX:
        PaintGroupBox(paint, look);
        break;
    // Whatever kind has not been picked out above is drawn as a check box, the automatic and
    // three-state ones included.
    default:
        PaintCheckBox(paint, look);
        break;
    }
}

}  // namespace qv::ui::detail
