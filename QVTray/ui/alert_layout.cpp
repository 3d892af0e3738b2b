// The layout half of CQVAlertDialog: the template's rows as two ordered lists
// of items, measured to size the window, the controls placed, the texts,
// separators and countdown painted.
#include <algorithm>
#include <cmath>
#include <string>

#include "logging/qv_log.h"
#include "ui/alert_dialog.h"
#include "ui/text_button.h"

namespace {

constexpr int kLeftMargin = 35;
constexpr int kGap = 10;
constexpr int kStartWidth = 501;
constexpr int kStartWidthMessageBox = 375;

int Ceil(float value) { return static_cast<int>(std::ceil(value)); }

// The caller's graphics, or one on a memory DC of its own for the measure.
class MeasuringGraphics {
public:
    explicit MeasuringGraphics(Gdiplus::Graphics* given) : graphics_(given) {
        if (graphics_ == nullptr) {
            memory_ = ::CreateCompatibleDC(nullptr);
            own_ = std::make_unique<Gdiplus::Graphics>(memory_);
            graphics_ = own_.get();
        }
        graphics_->SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
    }
    ~MeasuringGraphics() {
        own_.reset();
        if (memory_ != nullptr) ::DeleteDC(memory_);
    }
    Gdiplus::Graphics* operator->() const { return graphics_; }
    Gdiplus::Graphics* get() const { return graphics_; }

private:
    Gdiplus::Graphics* graphics_;
    HDC memory_ = nullptr;
    std::unique_ptr<Gdiplus::Graphics> own_;
};

}  // namespace

// The area taken by the header image and its margins: an image of 48 by 48 gives 68 by 83, no
// image gives 20 by 35. The layout compares a row's y with cy to tell whether the row lies beside
// the image or below it.
SIZE CQVAlertDialog::HeaderArea() const {
    if (m_header == nullptr) return {20, 35};
    return {static_cast<LONG>(m_header->GetWidth()) + 20, static_cast<LONG>(m_header->GetHeight()) + 35};
}

// Turns the template's items into the two lists that measuring, placing and drawing walk. m_items
// owns the items and the lists hold plain pointers to them, which stay valid when the unique_ptr
// moves into the vector. Without an alert or a template the old lists are left as they are.
void CQVAlertDialog::BuildItemLists() {
    if (!m_haveAlert || m_template == nullptr) return;
    m_main.clear();
    m_details.clear();
    std::vector<CQVAlertLayoutItem*>* target = &m_main;
    const std::vector<std::u16string> strings = [&] {
        std::vector<std::u16string> all;
        for (POSITION at = m_alert.alertData.GetHeadPosition(); at != nullptr;) {
            all.emplace_back(m_alert.alertData.GetNext(at).GetString());
        }
        return all;
    }();
    // One cursor runs through the captions in template order, not row order. With the strings a, b
    // and c, a first caption "%s in %s" becomes "a in b" and a following "%s" becomes "c".
    std::size_t cursor = 0;
    for (POSITION at = m_template->items.GetHeadPosition(); at != nullptr;) {
        auto owned = std::make_unique<CQVAlertLayoutItem>(m_template->items.GetNext(at));
        CQVAlertLayoutItem* item = owned.get();
        // The highest row is taken across both lists. PlaceControls pushes that row down towards
        // the lower edge of a short dialog.
        m_highestRow = std::max<int>(m_highestRow, item->row);
        item->caption = qv::tray::FillCaption(item->caption.GetString(), strings, &cursor).c_str();
        std::u16string caption = item->caption.GetString();
        switch (item->itemType) {
        case 7:
            // The first type 7 item is filed before the target changes, so it marks in the main
            // list where the details go. Template items after it land in the details list,
            // whatever their row number.
            qv::tray::InsertByRow(*target, item);
            m_items.push_back(std::move(owned));
            target = &m_details;
            continue;
        case 8:
            if (!caption.empty()) m_toggleCaption = caption.substr(0, 50);
            break;
        case 1:
            item->caption = caption.substr(0, 30).c_str();
            item->height = 33;
            break;
        case 10: {
            item->caption = caption.substr(0, 50).c_str();
            item->height = 17;
            // Fifty click messages lie between the check boxes' and the countdown's.
            if (m_checkboxes.size() >= static_cast<std::size_t>(kMaxCheckboxes)) break;
            auto box = std::make_unique<CQVBitmapButton>(m_hWnd, ResourceModule());
            // The size is read before the new entry is added, so the message is kFirstCheckbox
            // plus the box's own index in m_checkboxes: the third box gets kFirstCheckbox + 2.
            box->SetClickMessage(kFirstCheckbox + static_cast<UINT>(m_checkboxes.size()));
            if (m_hWnd != nullptr) box->LoadBitmapsAndSize(false, item->bCheckedByDefault ? 1093 : 1094, 0, 0, 0);
            item->control = box.get();
            m_checkboxes.emplace_back(item->bCheckedByDefault, item);
            m_controls.push_back(std::move(box));
            break;
        }
        default: break;
        }
        qv::tray::InsertByRow(*target, item);
        m_items.push_back(std::move(owned));
    }
}

// Measures without a wrap width. On a missing font or a failed measurement it returns false and
// leaves width and height untouched, so callers set both to 0 beforehand. Bounds are rounded up,
// as rounding down could clip the text.
bool CQVAlertDialog::MeasureTextLine(Gdiplus::Graphics* graphics, const Gdiplus::Font* font,
                                     const std::u16string& text, int& width, int& height) const {
    if (font == nullptr) return false;
    const MeasuringGraphics on(graphics);
    Gdiplus::RectF bounds;
    if (on->MeasureString(text.c_str(), -1, font, Gdiplus::PointF(0, 0), &m_format, &bounds) != Gdiplus::Ok) {
        return false;
    }
    width = Ceil(bounds.Width);
    height = Ceil(bounds.Height);
    return true;
}

// Finds a width at which the text needs no more than lineLimit lines, starting from startWidth and
// widening in steps of 20. The result is false when the text ends up wider than widest; width and
// height are filled in then too, but not when the font is null.
bool CQVAlertDialog::MeasureWrappedText(Gdiplus::Graphics* graphics, const Gdiplus::Font* font,
                                        const std::u16string& text, int startWidth, int startHeight, int widest,
                                        int lineLimit, int& width, int& height) const {
    if (font == nullptr) return false;
    const MeasuringGraphics on(graphics);
    float boxWidth = static_cast<float>(startWidth);
    Gdiplus::RectF bounds;
    INT lines = 0;
    auto measure = [&] {
        const Gdiplus::RectF box(0, 0, boxWidth, static_cast<float>(startHeight));
        on->MeasureString(text.c_str(), -1, font, box, &m_format, &bounds, nullptr, &lines);
    };
    measure();
    // The bound is tested before the step, so the last box may exceed widest. From 300 with widest
    // 340 the tries are 300, 320, 340 and 360, and then the loop ends.
    while (lines > lineLimit && boxWidth <= static_cast<float>(widest)) {
        boxWidth += 20;
        measure();
    }
    float boundWidth = bounds.Width, boundHeight = bounds.Height;
    if (lines > lineLimit) {
        // The box is past widest already at this point, so the larger boundWidth makes the return
        // value false. The height is set to lineLimit lines of a sample with tall and deep
        // letters: 2 lines of 19 give 38, plus the 1 added below.
        int lineWidth = 0, lineHeight = 0;
        MeasureTextLine(on.get(), font, u"jQTRlA", lineWidth, lineHeight);
        boundWidth = boxWidth + 20;
        boundHeight = static_cast<float>(lineLimit * lineHeight);
    }
    width = Ceil(boundWidth) + 10;
    height = Ceil(boundHeight) + 1;
    return boundWidth <= static_cast<float>(widest);
}

// Adds up the row's buttons that have a control, with 10 for the gap after each: widths 80 and 100
// give 200. MeasureItem moves the text's start by this sum, which reserves room for buttons that
// share the row.
int CQVAlertDialog::RowButtonWidth(const std::vector<CQVAlertLayoutItem*>& list, int row) const {
    int width = 0;
    for (const CQVAlertLayoutItem* item : list) {
        if (item->row == row && item->IsButton() && item->control != nullptr) width += item->control->GetSize().cx + 10;
    }
    return width;
}

// Puts one item at running and then moves running on: cx grows to the widest row, cy by the
// measured height. The gap between rows is left to the callers. False means that a text did not
// fit or could not be measured; its position is set all the same.
bool CQVAlertDialog::MeasureItem(SIZE& running, int x, CQVAlertLayoutItem& item, int rowButtonWidth) {
    item.x = x;
    item.y = running.cy;
    const int xText = x + rowButtonWidth;
    const int startWidth = running.cx - RightMargin() - xText;
    const int widest = 801 - RightMargin() - xText;
    int w = 0, h = 0;
    bool result = true;
    auto text = [&](const Gdiplus::Font& font, const std::u16string& caption, int limit, int& tw, int& th) {
        const bool fits = MeasureWrappedText(nullptr, &font, caption, startWidth, 434, widest, limit, tw, th);
        // A text that stays too long gets the full permitted width. For types 4 and 5 the sum that
        // updates running.cx then comes to 801.
        if (!fits) tw = widest;
        return fits;
    };
    const std::u16string caption = item.caption.GetString();
    switch (item.itemType) {
    case 1: h = 33; break;
    case 2:
        if (CQVTextButton::SharedFont() != nullptr) {
            result = MeasureTextLine(nullptr, CQVTextButton::SharedFont(), caption, w, h);
        }
        break;
    case 4: result = text(m_titleFont, caption, 2, w, h); break;
    case 5: result = text(m_textFont, caption, 20, w, h); break;
    case 6:
        // Without an expiry the item takes no height. Otherwise one line for the countdown goes
        // under the caption: a caption of 60 and a line of 16 make 76. DrawItems finds the
        // countdown by stepping one line up from the bottom of this box.
        if (m_alert.expires > 0) {
            if (!caption.empty()) result = text(m_textFont, caption, 20, w, h);
            int lw = 0, lh = 0;
            MeasureTextLine(nullptr, &m_textFont, m_countdownFirst, lw, lh);
            w += lw;
            h += lh;
        }
        break;
    case 8:
        result = MeasureTextLine(nullptr, &m_textFont, m_toggleCaption, w, h);
        w += 22;
        h = std::max(h, 22);
        break;
    case 10:
        result = MeasureTextLine(nullptr, &m_textFont, caption, w, h);
        w += 17;
        h = std::max(h, 17);
        break;
    default: break;
    }
    if ((item.itemType >= 3 && item.itemType <= 6) || item.itemType == 8 || item.itemType == 10) {
        item.width = w;
        item.height = h;
    }
    running.cx = std::max<LONG>(running.cx, w + RightMargin() + xText);
    running.cy += h;
    return result;
}

// running comes by value, so the main walk's position is not moved. The size is worked out even
// while the details are hidden, and ComputeDialogSize adds it to the window when they are shown.
void CQVAlertDialog::MeasureDetails(SIZE running, SIZE& details) {
    details = {running.cx, 0};
    SIZE cursor = running;
    bool haveRow = false;
    int lastRow = 0;
    for (CQVAlertLayoutItem* item : m_details) {
        // The list is in row order, so a comparison with the last row is enough to measure one
        // item per row. InsertByRow puts buttons last, so a text in the row is the one measured,
        // with the buttons' width already reserved.
        if (item->itemType == 7 || (haveRow && item->row == lastRow)) continue;
        MeasureItem(cursor, 113, *item, RowButtonWidth(m_details, item->row));
        if (item->itemType == 3) continue;
        cursor.cy += kGap;
        details.cy += item->height + kGap;
        details.cx = std::max(details.cx, cursor.cx);
        lastRow = item->row;
        haveRow = true;
    }
}

// Walks the main rows, storing x, y and size in the items, and needs BuildItemLists to have filled
// the lists. PlaceControls counts y anew for the controls, while DrawItems paints at the y stored
// here, so heights and gaps must be changed in both walks together.
bool CQVAlertDialog::ComputeDialogSize(int& width, int& height) {
    SIZE running{m_kind == kMessageBox ? kStartWidthMessageBox : kStartWidth, 35};
    const SIZE header = HeaderArea();
    int previousRow = -1;
    int advance = 0;
    SIZE remembered{0, 0};
    for (CQVAlertLayoutItem* item : m_main) {
        const int x = running.cy <= header.cy ? header.cx + 45 : kLeftMargin;
        if (item->itemType == 3) continue;
        const bool besidePrevious = item->row == previousRow;
        if (item->IsButton() && besidePrevious) {
            // A button beside an earlier item of its row goes back to that item's top. A text of
            // 60 at y 35 leaves cy at 105 and advance at 70; the button is measured at 35 and ends
            // at 78, so the remembered 105 is put back further down.
            remembered = running;
            running.cy -= advance;
        }
        if (item->itemType != 7) {
            MeasureItem(running, x, *item, RowButtonWidth(m_main, item->row));
            advance = item->height + kGap;
            running.cy += kGap;
        } else {
            MeasureDetails(running, m_detailsSize);
            if (m_detailsShown) {
                m_detailsSize.cy += kGap;
                running.cx = std::max(running.cx, m_detailsSize.cx);
                running.cy += m_detailsSize.cy + kGap;
                advance = m_detailsSize.cy + kGap;
            }
        }
        if (item->IsButton() && besidePrevious && remembered.cy > running.cy) running.cy = remembered.cy;
        previousRow = item->row;
    }
    running.cx += static_cast<LONG>(static_cast<DWORD>(running.cx - 16) % 5);
    running.cy += static_cast<LONG>(static_cast<DWORD>(running.cy - 169) % 5);
    width = running.cx;
    height = running.cy;
    return true;
}

// Works from the right edge to the left, so the last button of the list ends up rightmost. With a
// client width of 501 and widths 80 and 100, the second goes to x 358 and the first to 268. A
// button without a control leaves no gap, as in RowButtonWidth.
void CQVAlertDialog::PlaceButtonRow(const std::vector<CQVAlertLayoutItem*>& row, int y, int clientWidth) {
    int right = clientWidth - 43;
    for (auto it = row.rbegin(); it != row.rend(); ++it) {
        CQVAlertLayoutItem* item = *it;
        if (item->control == nullptr) continue;
        const int w = item->control->GetSize().cx;
        item->x = right - w;
        item->y = y;
        item->control->MoveTo(item->x, y);
        right = item->x - 10;
    }
}

// Runs after ComputeDialogSize, as it needs the item heights and m_detailsSize. The pass over the
// main list records where the details start, and the pass over the details begins at that point,
// so their order matters.
void CQVAlertDialog::PlaceControls(int clientWidth) {
    const SIZE header = HeaderArea();
    const int lowest = MinimumHeight() - 48;
    auto pass = [&](std::vector<CQVAlertLayoutItem*>& list, POINT start, bool record) {
        int y = start.y;
        int previousRow = -1;
        int lastButtonRow = -1;
        int advance = 0;
        for (CQVAlertLayoutItem* item : list) {
            if (item->IsButton()) {
                // The first button met places its whole row, so the others of the row are skipped.
                // This relies on the row order that InsertByRow keeps.
                if (item->row == lastButtonRow) continue;
                lastButtonRow = item->row;
                const bool sameRow = previousRow == item->row;
                if (sameRow) {
                    y -= advance;
                    advance = std::max(advance, item->height);
                }
                if (item->row == m_highestRow) y = std::max(y, lowest);
                std::vector<CQVAlertLayoutItem*> row;
                for (CQVAlertLayoutItem* other : list) {
                    if (other->row == item->row && other->IsButton()) row.push_back(other);
                }
                PlaceButtonRow(row, y, clientWidth);
                if (sameRow) {
                    y += advance;
                } else {
                    // A row of buttons alone takes its own height, or the
                    // next row would be placed over it.
                    int tallest = 0;
                    for (const CQVAlertLayoutItem* button : row) tallest = std::max(tallest, button->height);
                    advance = tallest + kGap;
                    y += advance;
                    previousRow = item->row;
                }
                continue;
            }
            previousRow = item->row;
            if (item->itemType == 7) {
                if (record) m_detailsPosition = {kLeftMargin, y};
                if (m_detailsShown) y += m_detailsSize.cy;
            } else if (item->itemType == 8) {
                if (item->row == m_highestRow) y = std::max(y, lowest);
                m_togglePosition = {kLeftMargin, y};
            } else if (item->itemType == 10 && item->control != nullptr) {
                auto* box = static_cast<CQVBitmapButton*>(item->control);
                if (box->m_hWnd == nullptr) {
                    // The state comes from m_checkboxes rather than from the template's default,
                    // so a state changed before the box had a window is kept.
                    const bool checked = std::any_of(m_checkboxes.begin(), m_checkboxes.end(),
                                                     [&](const auto& pair) { return pair.second == item && pair.first; });
                    box->SetOwner(m_hWnd);
                    box->LoadBitmapsAndSize(false, checked ? 1093 : 1094, 0, 0, 0);
                }
                box->MoveTo(y <= header.cy ? header.cx + 10 : kLeftMargin, y);
            }
            int added = 0;
            if (item->itemType != 7) {
                added = item->height;
                y += added;
            } else if (m_detailsShown) {
                added = m_detailsSize.cy;
            }
            if (item->itemType != 7 || m_detailsShown) {
                y += kGap;
                advance = added + kGap;
            }
        }
    };
    pass(m_main, POINT{kLeftMargin, 35}, true);
    const bool detailButtons =
        std::any_of(m_details.begin(), m_details.end(), [](const CQVAlertLayoutItem* i) { return i->IsButton(); });
    if (m_detailsShown && detailButtons) pass(m_details, m_detailsPosition, false);
}

void CQVAlertDialog::ShowDetailsControls() {
    for (CQVAlertLayoutItem* item : m_details) {
        if (item->control != nullptr && item->control->m_hWnd != nullptr) {
            item->control->ShowWindow(m_detailsShown ? SW_SHOW : SW_HIDE);
        }
    }
}

// With save set, the box and its pixels in m_drawingDc are kept for RedrawCountdown before the
// text is drawn. Once the time is up, or when the label is empty, nothing is drawn and nothing
// saved.
void CQVAlertDialog::DrawCountdownLine(Gdiplus::Graphics& graphics, const Gdiplus::RectF& box, bool save) {
    const LONGLONG left = m_alert.expires - NowSeconds();
    if (m_countdownFirst.empty() || left <= 0) return;
    if (save) {
        m_countdownBox = RECT{static_cast<LONG>(box.X), static_cast<LONG>(box.Y),
                              static_cast<LONG>(box.X + box.Width), static_cast<LONG>(box.Y + box.Height)};
        RECT client{};
        GetClientRect(&client);
        // A box that is empty or reaches outside the client area is not copied. m_countdownPixels
        // then stays null, and RedrawCountdown does nothing.
        const bool inside = m_countdownBox.left >= 0 && m_countdownBox.top >= 0 &&
                            m_countdownBox.right <= client.right && m_countdownBox.bottom <= client.bottom &&
                            m_countdownBox.right > m_countdownBox.left && m_countdownBox.bottom > m_countdownBox.top;
        if (m_countdownPixels != nullptr) ::DeleteObject(m_countdownPixels);
        m_countdownPixels = nullptr;
        if (inside && m_drawingDc != nullptr) {
            const int w = m_countdownBox.right - m_countdownBox.left, h = m_countdownBox.bottom - m_countdownBox.top;
            HDC copy = ::CreateCompatibleDC(m_drawingDc);
            m_countdownPixels = ::CreateCompatibleBitmap(m_drawingDc, w, h);
            // A bitmap can be selected into one DC at a time, so it is taken out again after the
            // copy; otherwise RedrawCountdown could not select it.
            HGDIOBJ old = ::SelectObject(copy, m_countdownPixels);
            ::BitBlt(copy, 0, 0, w, h, m_drawingDc, m_countdownBox.left, m_countdownBox.top, SRCCOPY);
            ::SelectObject(copy, old);
            ::DeleteDC(copy);
        }
    }
    const std::u16string line = m_countdownFirst + u": " + qv::ToUtf16(std::to_string(left)) + u" " + m_countdownSecond;
    graphics.DrawString(line.c_str(), -1, &m_textFont, box, &m_format, &m_red);
}

void CQVAlertDialog::RedrawCountdown() {
    // Only pixels that were saved are put back: without them the box would
    // be painted over garbage.
    if (m_countdownPixels == nullptr) return;
    const int w = m_countdownBox.right - m_countdownBox.left, h = m_countdownBox.bottom - m_countdownBox.top;
    HDC dc = GetDC();
    HDC saved = ::CreateCompatibleDC(dc);
    HGDIOBJ oldSaved = ::SelectObject(saved, m_countdownPixels);
    HDC scratch = ::CreateCompatibleDC(dc);
    HBITMAP canvas = ::CreateCompatibleBitmap(dc, w, h);
    HGDIOBJ oldScratch = ::SelectObject(scratch, canvas);
    ::BitBlt(scratch, 0, 0, w, h, saved, 0, 0, SRCCOPY);
    {
        // The inner scope ends the GDI+ object before the copy to the window, so its drawing has
        // reached the bitmap by then.
        Gdiplus::Graphics graphics(scratch);
        graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
        // save is false because this box counts from the canvas's corner and would overwrite the
        // stored window position. When the time is up nothing is drawn, and the copy that follows
        // wipes the old text.
        DrawCountdownLine(graphics, Gdiplus::RectF(0, 0, static_cast<float>(w), static_cast<float>(h)), false);
    }
    ::BitBlt(dc, m_countdownBox.left, m_countdownBox.top, w, h, scratch, 0, 0, SRCCOPY);
    ::SelectObject(scratch, oldScratch);
    ::DeleteObject(canvas);
    ::DeleteDC(scratch);
    ::SelectObject(saved, oldSaved);
    ::DeleteDC(saved);
    ReleaseDC(dc);
}

// Paints at the y positions stored in the items. topLevel limits the recursion: the main list
// draws the details, and a type 7 item inside the details draws nothing.
void CQVAlertDialog::DrawItems(Gdiplus::Graphics& graphics, const std::vector<CQVAlertLayoutItem*>& list,
                               POINT start, bool topLevel) {
    RECT client{};
    GetClientRect(&client);
    const SIZE header = HeaderArea();
    const int limit = client.right - RightMargin();
    for (CQVAlertLayoutItem* item : list) {
        const int x = item->y > header.cy ? kLeftMargin : start.x;
        const int y = item->y;
        const int width = std::min(item->width, limit - x);
        const std::u16string caption = item->caption.GetString();
        const Gdiplus::RectF box(static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                                 static_cast<float>(item->height));
        switch (item->itemType) {
        case 4:
            if (!caption.empty()) {
                // Black as in a message box: the frame's inside is light, where white is not read.
                graphics.DrawString(caption.c_str(), -1, &m_titleFont, box, &m_format, &m_black);
            }
            break;
        case 5:
            if (!caption.empty()) graphics.DrawString(caption.c_str(), -1, &m_textFont, box, &m_format, &m_black);
            break;
        case 6: {
            if (m_alert.expires <= 0) break;
            int lw = 0, lh = 0;
            MeasureTextLine(&graphics, &m_textFont, m_countdownFirst, lw, lh);
            if (!caption.empty()) {
                graphics.DrawString(caption.c_str(), -1, &m_textFont, box, &m_format, &m_black);
                DrawCountdownLine(graphics,
                                  Gdiplus::RectF(box.X, box.Y + box.Height - static_cast<float>(lh), box.Width,
                                                 static_cast<float>(lh)),
                                  true);
            } else {
                // The stored width covers just the label, so the line is given the room up to the
                // right margin for the number and the closing words.
                DrawCountdownLine(graphics,
                                  Gdiplus::RectF(box.X, box.Y, static_cast<float>(client.right - x - RightMargin()),
                                                 static_cast<float>(lh)),
                                  true);
            }
            break;
        }
        case 7:
            if (topLevel && m_detailsShown) DrawItems(graphics, m_details, m_detailsPosition, false);
            break;
        case 8:
            if (!m_toggleCaption.empty() && m_toggle != nullptr) {
                int tw = 0, th = 0;
                MeasureTextLine(&graphics, &m_textFont, m_toggleCaption, tw, th);
                // Kept for ToggleCaptionHit, so clicks are tested against the caption as last
                // painted.
                m_toggleCaptionSize = {tw, th};
                RECT at{};
                m_toggle->GetWindowRect(&at);
                POINT origin{at.left, at.top};
                ScreenToClient(&origin);
                graphics.DrawString(m_toggleCaption.c_str(), -1, &m_textFont,
                                    Gdiplus::PointF(static_cast<float>(origin.x + 22),
                                                    static_cast<float>(origin.y + (22 - th) / 2)),
                                    &m_format, &m_black);
            }
            break;
        case 9: {
            // A tile without width would never advance.
            const SIZE tile = DividerSize();
            if (tile.cx <= 0 || m_drawingDc == nullptr) break;
            const int end = client.right - 8 - RightMargin();
            DrawDivider(m_drawingDc, x, y, std::max(0, end - x));
            break;
        }
        case 10:
            if (!caption.empty()) {
                int cw = 0, ch = 0;
                MeasureTextLine(&graphics, &m_textFont, caption, cw, ch);
                // Half of 17 - ch centres the caption on the 17 pixel box: a text 13 high starts 2
                // below y, one 21 high starts 2 above it.
                graphics.DrawString(caption.c_str(), -1, &m_textFont,
                                    Gdiplus::RectF(static_cast<float>(x + 27), static_cast<float>(y + (17 - ch) / 2),
                                                   static_cast<float>(cw), static_cast<float>(ch)),
                                    &m_format, &m_black);
            }
            break;
        default: break;
        }
    }
}

// Returns the index in m_checkboxes, or -1 for no hit. Right and lower edges are exclusive: y 100
// with height 17 takes 100 to 116. The left edge follows the formula PlaceControls uses, and the
// two must stay alike. Boxes in the details list are passed over.
int CQVAlertDialog::HitTestCheckbox(POINT point) const {
    RECT client{};
    GetClientRect(&client);
    const SIZE header = HeaderArea();
    for (std::size_t i = 0; i < m_checkboxes.size(); ++i) {
        const CQVAlertLayoutItem* item = m_checkboxes[i].second;
        if (std::find(m_main.begin(), m_main.end(), item) == m_main.end()) continue;
        const int x = item->y <= header.cy ? header.cx + 10 : kLeftMargin;
        const int right = std::min(x + item->width, static_cast<int>(client.right) - RightMargin());
        if (point.x >= x && point.x < right && point.y >= item->y && point.y < item->y + item->height) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool CQVAlertDialog::ToggleCaptionHit(LPARAM clientPoint) const {
    if (m_toggle == nullptr) return false;
    const int px = GET_X_LPARAM(clientPoint), py = GET_Y_LPARAM(clientPoint);
    const int x = m_togglePosition.x, y = m_togglePosition.y;
    return px >= x && px < x + m_toggleCaptionSize.cx + 27 && py >= y && py < y + m_toggleCaptionSize.cy;
}

// Each action id serves as a bit mask: checked boxes with the ids 1 and 4 give 5, and no checked
// box gives 0.
DWORD CQVAlertDialog::GetCheckboxBits() const {
    DWORD bits = 0;
    for (const auto& [checked, item] : m_checkboxes) {
        if (checked) bits |= static_cast<DWORD>(item->actionId);
    }
    return bits;
}

// For a templated alert the first type 3 item decides and overrides the alert's own default.
// Without such an item the result is the alert's defaultActionId. With no alert or no template it
// is 0.
INT CQVAlertDialog::GetDefaultActionId() const {
    if (!m_haveAlert || m_template == nullptr) return 0;
    if (IsTemplated() && !m_template->items.IsEmpty()) {
        for (POSITION at = m_template->items.GetHeadPosition(); at != nullptr;) {
            const auto& item = m_template->items.GetNext(at);
            if (item.itemType == 3) return item.actionId;
        }
        for (POSITION at = m_template->items.GetHeadPosition(); at != nullptr;) {
            const auto& item = m_template->items.GetNext(at);
            if ((item.itemType == 1 || item.itemType == 2) && item.actionId == m_alert.defaultActionId) {
                return item.actionId;
            }
        }
    }
    return m_alert.defaultActionId;
}

// Maps a click message back to its item, main list first. Check boxes carry click messages too,
// but IsButton leaves them out, so they are not matched here.
const CQVAlertLayoutItem* CQVAlertDialog::FindButtonItem(UINT message) const {
    for (const auto* list : {&m_main, &m_details}) {
        for (const CQVAlertLayoutItem* item : *list) {
            if (item->IsButton() && item->control != nullptr && item->control->GetClickMessage() == message) return item;
        }
    }
    return nullptr;
}
