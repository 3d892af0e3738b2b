/*
 * Turns a string, a box and a format into positioned lines, their bounds and the amount of text
 * that fitted. LayOut drives the work: Prepare strips hot-key marks and carriage returns, Breaker
 * cuts the result into spans, and the box height decides how many of them are shown. Those are
 * then trimmed, measured and aligned. Spans index the prepared text, so the final count goes back
 * through Prepare's source map to reach the caller's text. Widths and heights come from the
 * TextMetrics passed in, and no lock is taken here, so the caller must hold EngineLock for the
 * whole call.
 */
#include "text_layout.h"

#include <algorithm>
#include <cmath>

namespace qv::gdiplus {
namespace {

using namespace Gdiplus;

constexpr char16_t kEllipsis = u'\u2026';

// Text after hot-key processing, with the index of the unit to underline and
// a map from each kept unit back to the caller's text.
struct Prepared {
    std::u16string text;
    // Has one entry more than text, so an offset at the very end can be mapped too.
    std::vector<int> source;  // source index of each unit, plus the end
    int underline = -1;
};

// "&File" becomes "File" with source {1, 2, 3, 4, 5} and, when prefixes are shown, underline 0.
// "a&&b" becomes "a&b" with source {0, 2, 3, 4}.
Prepared Prepare(std::u16string_view text, HotkeyPrefix prefix) {
    Prepared p;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == u'\r') continue;
        // A lone mark at the end of the text has nothing to act on and stays as an ordinary
        // character. Only the first hot key is underlined; later marks are just removed.
        if (prefix != HotkeyPrefixNone && c == u'&' && i + 1 < text.size()) {
            ++i;
            if (text[i] != u'&' && prefix == HotkeyPrefixShow && p.underline < 0)
                p.underline = static_cast<int>(p.text.size());
            c = text[i];
        }
        p.text.push_back(c);
        p.source.push_back(static_cast<int>(i));
    }
    p.source.push_back(static_cast<int>(text.size()));
    return p;
}

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t'; }

std::size_t TrimmedEnd(std::u16string_view s, std::size_t begin, std::size_t end) {
    while (end > begin && IsSpace(s[end - 1])) --end;
    return end;
}

// Offsets into the prepared text. consumed differs from end only where a newline follows, which it
// steps over.
struct Span {
    std::size_t begin;
    std::size_t end;      // end of the text shown (trailing spaces included)
    std::size_t consumed;  // where the next line starts
};

// Keeps references to the metrics and font and a view of the text, so all three must outlive it.
class Breaker {
public:
    Breaker(TextMetrics& m, const FontSpec& f, std::u16string_view t, bool trailing)
        : metrics_(m), font_(f), text_(t), measureTrailing_(trailing) {}

    // Unless trailing spaces are to be measured, they count for nothing, so a word is not pushed
    // to the next line by the spaces after it.
    double Width(std::size_t begin, std::size_t end) const {
        if (!measureTrailing_) end = TrimmedEnd(text_, begin, end);
        return end > begin ? metrics_.Width(font_, text_.substr(begin, end - begin)) : 0.0;
    }

    // Lines of one paragraph [begin, end), wrapped to `avail` (<= 0: none).
    void Paragraph(std::size_t begin, std::size_t end, double avail, std::vector<Span>& out) const {
        // An empty paragraph has width 0 and leaves here with one empty span, which is how blank
        // lines keep their height.
        if (avail <= 0 || Width(begin, end) <= avail) {
            out.push_back({begin, end, end});
            return;
        }
        std::size_t lineStart = begin;
        while (lineStart < end) {
            std::size_t lineEnd = lineStart;
            std::size_t pos = lineStart;
            // Adds a word and its spaces at a time, measuring from the line's start each time
            // instead of summing words. At 10 pixels a unit and 55 available, "one two six" breaks
            // into "one ", "two " and "six", since "one two" needs 70.
            while (pos < end) {
                std::size_t wordEnd = pos;
                while (wordEnd < end && !IsSpace(text_[wordEnd])) ++wordEnd;
                while (wordEnd < end && IsSpace(text_[wordEnd])) ++wordEnd;
                if (Width(lineStart, wordEnd) > avail) break;
                lineEnd = pos = wordEnd;
            }
            // Not even the first word fits, so it is split between units. FitCharacters returns at
            // least one unit, without which this loop would never advance.
            if (lineEnd == lineStart) lineEnd = FitCharacters(lineStart, end, avail);
            out.push_back({lineStart, lineEnd, lineEnd});
            lineStart = lineEnd;
        }
    }

    // The longest prefix that fits, at least one unit.
    std::size_t FitCharacters(std::size_t begin, std::size_t end, double avail) const {
        std::size_t fit = begin + 1;
        while (fit < end && Width(begin, fit + 1) <= avail) ++fit;
        return fit;
    }

    // The longest run of whole words that fits; none when the first is too wide.
    std::size_t FitWords(std::size_t begin, std::size_t end, double avail) const {
        // Spaces are taken together with the word after them, the reverse of Paragraph, so a fit
        // normally ends right after a word and a mark can follow it directly.
        std::size_t fit = begin;
        std::size_t pos = begin;
        while (pos < end) {
            while (pos < end && IsSpace(text_[pos])) ++pos;
            while (pos < end && !IsSpace(text_[pos])) ++pos;
            if (Width(begin, pos) > avail) break;
            fit = pos;
        }
        return fit;
    }

    // Trims a line that does not fit (or ends early) as the format asks.
    std::u16string Trim(const Span& s, double avail, StringTrimming trimming, bool cut) const {
        std::u16string_view whole = text_.substr(s.begin, s.end - s.begin);
        // Two separate reasons to trim: the line is too wide, or it is the last one shown while
        // more text follows (cut). A cut line that fits still gets an ellipsis if the format has
        // one; with any other trimming it stays whole.
        bool tooWide = avail > 0 && Width(s.begin, s.end) > avail;
        if (!tooWide && !cut) return std::u16string(whole);
        bool ellipsis = trimming == StringTrimmingEllipsisCharacter || trimming == StringTrimmingEllipsisWord ||
                        trimming == StringTrimmingEllipsisPath;
        if (trimming == StringTrimmingNone || (!tooWide && !ellipsis)) return std::u16string(whole);
        std::u16string mark = ellipsis ? std::u16string(1, kEllipsis) : std::u16string();
        // The mark's width is set aside first. At 10 pixels a unit and 55 available, room is 45,
        // so "one two" becomes "one…", 40 wide.
        double room = avail > 0 ? avail - (mark.empty() ? 0 : metrics_.Width(font_, mark)) : 1e9;
        std::size_t end = s.end;
        if (avail > 0 && Width(s.begin, s.end) > room) {
            bool words = trimming == StringTrimmingWord || trimming == StringTrimmingEllipsisWord;
            end = words ? FitWords(s.begin, s.end, room) : s.begin;
            // Reached for character trimming, and for word trimming when no whole word fits.
            // Unlike FitCharacters this may keep no units, leaving just the mark.
            if (end == s.begin) {
                end = s.begin;
                while (end < s.end && Width(s.begin, end + 1) <= room) ++end;
            }
        }
        return std::u16string(text_.substr(s.begin, TrimmedEnd(text_, s.begin, end) - s.begin)) + mark;
    }

private:
    TextMetrics& metrics_;
    const FontSpec& font_;
    std::u16string_view text_;
    bool measureTrailing_;
};

// An extent of 0 means there is no box, and start is then the point to align on. Centring a size
// of 40 from 10 gives 40 in an extent of 100, and -10 without one.
double Aligned(StringAlignment a, double start, double extent, double size, double padding) {
    switch (a) {
    case StringAlignmentCenter: return extent > 0 ? start + (extent - size) / 2 : start - size / 2;
    case StringAlignmentFar: return extent > 0 ? start + extent - padding - size : start - padding - size;
    default: return start + padding;
    }
}

}  // namespace

TextLayout LayOut(TextMetrics& metrics, const FontSpec& font, std::u16string_view text, const RectF& box,
                  const StringFormat& format) {
    TextLayout result;
    Prepared p = Prepare(text, format.GetHotkeyPrefix());
    const INT flags = format.GetFormatFlags();
    // A sixth of the em on each side, so 2 pixels for a 12 pixel font; typographic formats get
    // none.
    const double padding = format.Typographic() ? 0.0 : font.emPixels / 6.0;
    const double lineHeight = metrics.LineHeight(font);
    const double boxWidth = box.Width > 0 ? box.Width : 0;
    const double boxHeight = box.Height > 0 ? box.Height : 0;
    // Kept at 1 or more for a very narrow box, because 0 would tell Breaker that there is no width
    // limit.
    const double avail = boxWidth > 0 ? std::max(boxWidth - 2 * padding, 1.0) : 0;
    Breaker breaker(metrics, font, p.text, (flags & StringFormatFlagsMeasureTrailingSpaces) != 0);
    bool wrap = avail > 0 && !(flags & StringFormatFlagsNoWrap);

    std::vector<Span> spans;
    std::size_t start = 0;
    // The <= lets a text that ends in a newline produce one more, empty line: "a\n" gives two
    // spans.
    while (start <= p.text.size()) {
        std::size_t nl = p.text.find(u'\n', start);
        std::size_t end = nl == std::u16string::npos ? p.text.size() : nl;
        breaker.Paragraph(start, end, wrap ? avail : 0, spans);
        if (nl == std::u16string::npos) break;
        spans[spans.size() - 1].consumed = end + 1;
        start = end + 1;
    }
    // The loop makes one empty span even for an empty text, which must have no lines.
    if (p.text.empty()) spans.clear();

    std::size_t visible = spans.size();
    if (boxHeight > 0 && lineHeight > 0) {
        // A box 50 high with lines of 20 fits 2.5 lines: 2 under the line limit, 3 otherwise. The
        // 1e-6 keeps rounding noise around a whole number from losing or adding a line.
        double fit = boxHeight / lineHeight;
        // Whole lines only under the line limit; otherwise a partly visible last line counts.
        std::size_t limit = (flags & StringFormatFlagsLineLimit) ? static_cast<std::size_t>(std::floor(fit + 1e-6))
                                                                 : static_cast<std::size_t>(std::ceil(fit - 1e-6));
        visible = std::min(visible, limit);
    }
    bool cut = visible < spans.size();

    double widest = 0;
    for (std::size_t i = 0; i < visible; ++i) {
        LayoutLine line;
        line.text = breaker.Trim(spans[i], avail, format.GetTrimming(), cut && i + 1 == visible);
        std::size_t shown = spans[i].begin + line.text.size();
        if (p.underline >= static_cast<int>(spans[i].begin) && p.underline < static_cast<int>(std::min(shown, spans[i].end)))
            line.underline = p.underline - static_cast<int>(spans[i].begin);
        std::u16string_view measured = line.text;
        if (!(flags & StringFormatFlagsMeasureTrailingSpaces))
            measured = measured.substr(0, TrimmedEnd(measured, 0, measured.size()));
        // Measured after trimming, so the ellipsis is included and alignment works on what is
        // really shown.
        line.width = measured.empty() ? 0.0 : metrics.Width(font, measured);
        widest = std::max(widest, line.width);
        result.lines.push_back(std::move(line));
    }

    double textHeight = lineHeight * static_cast<double>(visible);
    double top = Aligned(format.GetLineAlignment(), box.Y, boxHeight, textHeight, 0);
    // Starts far to the right so that the first line replaces it. The bounds then begin at the
    // leftmost line, less its padding.
    double left = box.X + 1e9;
    for (std::size_t i = 0; i < result.lines.size(); ++i) {
        LayoutLine& line = result.lines[i];
        line.x = Aligned(format.GetAlignment(), box.X, boxWidth, line.width, padding);
        line.y = top + lineHeight * static_cast<double>(i);
        left = std::min(left, line.x - padding);
    }
    if (result.lines.empty()) left = box.X;
    double height = textHeight;
    if (boxHeight > 0 && height > boxHeight) height = boxHeight;
    double width = result.lines.empty() ? 0.0 : widest + 2 * padding;
    if (boxWidth > 0 && width > boxWidth) width = boxWidth;
    result.bounds = RectF(static_cast<REAL>(left), static_cast<REAL>(top), static_cast<REAL>(width),
                          static_cast<REAL>(height));
    result.linesFilled = static_cast<int>(visible);
    // Counts UTF-16 units of the caller's text, removed ones included. For "a\r\nb" with one line
    // visible, consumed is 2 and maps to 3, the position of "b".
    result.codepointsFitted = visible == 0 ? 0 : p.source[std::min(spans[visible - 1].consumed, p.text.size())];
    return result;
}

}  // namespace qv::gdiplus
