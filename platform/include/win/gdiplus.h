// The GDI+ subset the system draws with: graphics on a DC or an image, PNG
// bitmaps from streams, fonts with the family fallback, string formats, text
// measured and drawn by one engine, solid brushes and pens.
//
// Threads: one object is used by one thread at a time; the text engine is
// shared and serialised inside the layer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "win/gdi.h"
#include "win/global_memory.h"

namespace qv::gdiplus {
struct ImagePixels;  // the pixels of an image (defined by the layer)
}  // namespace qv::gdiplus

namespace Gdiplus {

using REAL = float;
using ARGB = std::uint32_t;
using PixelFormat = INT;
using LANGID = WORD;

enum Status {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
    PropertyNotFound = 19,
    PropertyNotSupported = 20,
};

// --- Start-up ------------------------------------------------------------------

using DebugEventProc = void (*)(int level, char* message);
struct GdiplusStartupInput {
    UINT GdiplusVersion = 1;
    DebugEventProc DebugEventCallback = nullptr;
    BOOL SuppressBackgroundThread = FALSE;
    BOOL SuppressExternalCodecs = FALSE;
};
struct GdiplusStartupOutput {
    void* NotificationHook = nullptr;
    void* NotificationUnhook = nullptr;
};

// Start-ups nest; objects made while none is active report
// GdiplusNotInitialized. The last shutdown releases the text engine's fonts.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
void GdiplusShutdown(ULONG_PTR token);

// --- Values --------------------------------------------------------------------

class Color {
public:
    Color() = default;
    Color(BYTE r, BYTE g, BYTE b) : argb_(MakeARGB(255, r, g, b)) {}
    Color(BYTE a, BYTE r, BYTE g, BYTE b) : argb_(MakeARGB(a, r, g, b)) {}
    explicit Color(ARGB argb) : argb_(argb) {}
    static ARGB MakeARGB(BYTE a, BYTE r, BYTE g, BYTE b) {
        return (static_cast<ARGB>(a) << 24) | (static_cast<ARGB>(r) << 16) | (static_cast<ARGB>(g) << 8) | b;
    }
    BYTE GetA() const { return static_cast<BYTE>(argb_ >> 24); }
    BYTE GetR() const { return static_cast<BYTE>(argb_ >> 16); }
    BYTE GetG() const { return static_cast<BYTE>(argb_ >> 8); }
    BYTE GetB() const { return static_cast<BYTE>(argb_); }
    ARGB GetValue() const { return argb_; }
    void SetValue(ARGB argb) { argb_ = argb; }
    void SetFromCOLORREF(COLORREF c) { argb_ = MakeARGB(255, GetRValue(c), GetGValue(c), GetBValue(c)); }
    COLORREF ToCOLORREF() const { return RGB(GetR(), GetG(), GetB()); }

private:
    ARGB argb_ = 0xFF000000;
};

struct PointF {
    PointF() = default;
    PointF(REAL x, REAL y) : X(x), Y(y) {}
    REAL X = 0;
    REAL Y = 0;
};
struct Point {
    Point() = default;
    Point(INT x, INT y) : X(x), Y(y) {}
    INT X = 0;
    INT Y = 0;
};
struct SizeF {
    SizeF() = default;
    SizeF(REAL w, REAL h) : Width(w), Height(h) {}
    REAL Width = 0;
    REAL Height = 0;
};
struct RectF {
    RectF() = default;
    RectF(REAL x, REAL y, REAL w, REAL h) : X(x), Y(y), Width(w), Height(h) {}
    REAL GetLeft() const { return X; }
    REAL GetTop() const { return Y; }
    REAL GetRight() const { return X + Width; }
    REAL GetBottom() const { return Y + Height; }
    REAL X = 0;
    REAL Y = 0;
    REAL Width = 0;
    REAL Height = 0;
};
struct Rect {
    Rect() = default;
    Rect(INT x, INT y, INT w, INT h) : X(x), Y(y), Width(w), Height(h) {}
    INT X = 0;
    INT Y = 0;
    INT Width = 0;
    INT Height = 0;
};

enum Unit { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2, UnitPoint = 3, UnitInch = 4, UnitDocument = 5, UnitMillimeter = 6 };
enum FontStyle {
    FontStyleRegular = 0,
    FontStyleBold = 1,
    FontStyleItalic = 2,
    FontStyleBoldItalic = 3,
    FontStyleUnderline = 4,
    FontStyleStrikeout = 8,
};
enum StringAlignment { StringAlignmentNear = 0, StringAlignmentCenter = 1, StringAlignmentFar = 2 };
enum StringTrimming {
    StringTrimmingNone = 0,
    StringTrimmingCharacter = 1,
    StringTrimmingWord = 2,
    StringTrimmingEllipsisCharacter = 3,
    StringTrimmingEllipsisWord = 4,
    StringTrimmingEllipsisPath = 5,
};
enum HotkeyPrefix { HotkeyPrefixNone = 0, HotkeyPrefixShow = 1, HotkeyPrefixHide = 2 };
enum StringFormatFlags {
    StringFormatFlagsDirectionRightToLeft = 0x0001,
    StringFormatFlagsDirectionVertical = 0x0002,
    StringFormatFlagsNoFitBlackBox = 0x0004,
    StringFormatFlagsDisplayFormatControl = 0x0020,
    StringFormatFlagsNoFontFallback = 0x0400,
    StringFormatFlagsMeasureTrailingSpaces = 0x0800,
    StringFormatFlagsNoWrap = 0x1000,
    StringFormatFlagsLineLimit = 0x2000,
    StringFormatFlagsNoClip = 0x4000,
};
enum TextRenderingHint {
    TextRenderingHintSystemDefault = 0,
    TextRenderingHintSingleBitPerPixelGridFit = 1,
    TextRenderingHintSingleBitPerPixel = 2,
    TextRenderingHintAntiAliasGridFit = 3,
    TextRenderingHintAntiAlias = 4,
    TextRenderingHintClearTypeGridFit = 5,
};
enum SmoothingMode {
    SmoothingModeDefault = 0,
    SmoothingModeHighSpeed = 1,
    SmoothingModeHighQuality = 2,
    SmoothingModeNone = 3,
    SmoothingModeAntiAlias = 4,
};

constexpr PixelFormat PixelFormat24bppRGB = 0x00021808;
constexpr PixelFormat PixelFormat32bppRGB = 0x00022009;
constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;
constexpr PixelFormat PixelFormat32bppPARGB = 0x000E200B;

// --- Fonts ---------------------------------------------------------------------

class FontCollection;  // only the installed fonts are used; never defined

constexpr int LF_FACESIZE = 32;

// A family found among the installed fonts, or by its metric twin ("Arial" is
// Liberation Sans). An unknown name gives FontFamilyNotFound. The installed
// fonts are searched when the family is first asked about, not when it is
// made: starting the font search costs a program's start-up many milliseconds.
// Copies share that one search.
class FontFamily {
public:
    FontFamily() = default;
    explicit FontFamily(const WCHAR* name, const FontCollection* collection = nullptr);
    static const FontFamily* GenericSansSerif();
    static const FontFamily* GenericSerif();
    static const FontFamily* GenericMonospace();
    // The name it was made with (at most 31 units and a terminator).
    Status GetFamilyName(WCHAR name[LF_FACESIZE], LANGID language = 0) const;
    BOOL IsAvailable() const { return GetLastStatus() == Ok; }
    Status GetLastStatus() const;
    // The installed family that draws it (UTF-8), for the layer.
    const std::string& Resolved() const;

private:
    struct Lookup;
    const Lookup& Looked() const;

    std::u16string name_;
    std::shared_ptr<Lookup> lookup_;  // null when no search is to be made
    Status status_ = InvalidParameter;  // when there is no search
};

class Graphics;

// A family that cannot be found falls back to the generic sans-serif family,
// decided (like the family's search) on first use.
class Font {
public:
    Font(const WCHAR* familyName, REAL emSize, INT style = FontStyleRegular, Unit unit = UnitPoint,
         const FontCollection* collection = nullptr);
    Font(const FontFamily* family, REAL emSize, INT style = FontStyleRegular, Unit unit = UnitPoint);
    Font* Clone() const { return new Font(*this); }
    REAL GetSize() const { return size_; }
    INT GetStyle() const { return style_; }
    Unit GetUnit() const { return unit_; }
    Status GetFamily(FontFamily* family) const;
    // Line spacing in pixels at the graphics' (or the given) resolution.
    REAL GetHeight(const Graphics* graphics) const;
    REAL GetHeight(REAL dpi) const;
    BOOL IsAvailable() const { return GetLastStatus() == Ok; }
    Status GetLastStatus() const;
    // Size of the em in pixels at `dpi`.
    REAL EmPixels(REAL dpi) const;

private:
    struct Choice;
    const FontFamily& Chosen() const;

    std::shared_ptr<Choice> choice_;  // shared by clones
    REAL size_ = 0;
    INT style_ = FontStyleRegular;
    Unit unit_ = UnitPoint;
    Status status_ = Ok;  // what is known without the family
};

class StringFormat {
public:
    explicit StringFormat(INT flags = 0, LANGID language = 0) : flags_(flags) {}
    explicit StringFormat(const StringFormat* format);
    StringFormat* Clone() const { return new StringFormat(this); }
    // Leading and trailing padding of 1/6 em, wrapping, no trimming of lines.
    static const StringFormat* GenericDefault();
    // No padding; whole lines only; no clipping.
    static const StringFormat* GenericTypographic();

    Status SetAlignment(StringAlignment a) { alignment_ = a; return Ok; }
    StringAlignment GetAlignment() const { return alignment_; }
    Status SetLineAlignment(StringAlignment a) { lineAlignment_ = a; return Ok; }
    StringAlignment GetLineAlignment() const { return lineAlignment_; }
    Status SetTrimming(StringTrimming t) { trimming_ = t; return Ok; }
    StringTrimming GetTrimming() const { return trimming_; }
    Status SetHotkeyPrefix(HotkeyPrefix p) { hotkeyPrefix_ = p; return Ok; }
    HotkeyPrefix GetHotkeyPrefix() const { return hotkeyPrefix_; }
    Status SetFormatFlags(INT flags) { flags_ = flags; return Ok; }
    INT GetFormatFlags() const { return flags_; }
    Status GetLastStatus() const { return Ok; }
    bool Typographic() const { return typographic_; }

private:
    INT flags_ = 0;
    StringAlignment alignment_ = StringAlignmentNear;
    StringAlignment lineAlignment_ = StringAlignmentNear;
    StringTrimming trimming_ = StringTrimmingCharacter;
    HotkeyPrefix hotkeyPrefix_ = HotkeyPrefixNone;
    bool typographic_ = false;
};

// --- Brushes and pens ----------------------------------------------------------

class Brush {
public:
    virtual ~Brush() = default;
    Status GetLastStatus() const { return Ok; }
    // The colour the layer paints with.
    virtual Color PaintColor() const = 0;
};

class SolidBrush : public Brush {
public:
    explicit SolidBrush(const Color& colour) : colour_(colour) {}
    Status GetColor(Color* colour) const {
        if (!colour) return InvalidParameter;
        *colour = colour_;
        return Ok;
    }
    Status SetColor(const Color& colour) {
        colour_ = colour;
        return Ok;
    }
    Color PaintColor() const override { return colour_; }

private:
    Color colour_;
};

class Pen {
public:
    explicit Pen(const Color& colour, REAL width = 1.0f) : colour_(colour), width_(width) {}
    explicit Pen(const Brush* brush, REAL width = 1.0f)
        : colour_(brush ? brush->PaintColor() : Color()), width_(width), status_(brush ? Ok : InvalidParameter) {}
    REAL GetWidth() const { return width_; }
    Status SetWidth(REAL width) {
        width_ = width;
        return Ok;
    }
    Status GetColor(Color* colour) const {
        if (!colour) return InvalidParameter;
        *colour = colour_;
        return Ok;
    }
    Status GetLastStatus() const { return status_; }

private:
    Color colour_;
    REAL width_;
    Status status_ = Ok;
};

// --- Images --------------------------------------------------------------------

class Image {
public:
    virtual ~Image();
    // PNG data only.
    static Image* FromStream(IStream* stream, BOOL useEmbeddedColorManagement = FALSE);
    UINT GetWidth() const;
    UINT GetHeight() const;
    Status GetLastStatus() const { return status_; }
    const std::shared_ptr<qv::gdiplus::ImagePixels>& Pixels() const { return pixels_; }

protected:
    Image() = default;
    std::shared_ptr<qv::gdiplus::ImagePixels> pixels_;
    Status status_ = Ok;
};

class Bitmap : public Image {
public:
    explicit Bitmap(IStream* stream, BOOL useEmbeddedColorManagement = FALSE);
    Bitmap(INT width, INT height, PixelFormat format = PixelFormat32bppARGB);
    Bitmap(HBITMAP bitmap, HPALETTE palette);
    static Bitmap* FromStream(IStream* stream, BOOL useEmbeddedColorManagement = FALSE);
    static Bitmap* FromHBITMAP(HBITMAP bitmap, HPALETTE palette);
    Status GetPixel(INT x, INT y, Color* colour) const;
    Status SetPixel(INT x, INT y, const Color& colour);
    // A new 32-bit GDI bitmap of the image laid over `background`.
    Status GetHBITMAP(const Color& background, HBITMAP* bitmap) const;
};

// --- Graphics ------------------------------------------------------------------

class Graphics {
public:
    explicit Graphics(HDC dc);
    explicit Graphics(Image* image);
    static Graphics* FromHDC(HDC dc) { return new Graphics(dc); }
    static Graphics* FromImage(Image* image) { return new Graphics(image); }
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    Status SetTextRenderingHint(TextRenderingHint hint);
    TextRenderingHint GetTextRenderingHint() const { return textHint_; }
    Status SetSmoothingMode(SmoothingMode mode);
    SmoothingMode GetSmoothingMode() const { return smoothing_; }
    REAL GetDpiX() const { return dpiX_; }
    REAL GetDpiY() const { return dpiY_; }
    Status GetLastStatus() const { return status_; }
    void Flush() {}

    Status Clear(const Color& colour);
    Status FillRectangle(const Brush* brush, REAL x, REAL y, REAL width, REAL height);
    Status FillRectangle(const Brush* brush, INT x, INT y, INT width, INT height);
    Status FillRectangle(const Brush* brush, const RectF& rect);
    Status FillRectangle(const Brush* brush, const Rect& rect);
    Status DrawRectangle(const Pen* pen, REAL x, REAL y, REAL width, REAL height);
    Status DrawRectangle(const Pen* pen, INT x, INT y, INT width, INT height);
    Status DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2);
    Status DrawLine(const Pen* pen, INT x1, INT y1, INT x2, INT y2);

    // At its own size, or scaled to the given size.
    Status DrawImage(Image* image, INT x, INT y);
    Status DrawImage(Image* image, REAL x, REAL y);
    Status DrawImage(Image* image, INT x, INT y, INT width, INT height);
    Status DrawImage(Image* image, REAL x, REAL y, REAL width, REAL height);
    Status DrawImage(Image* image, const Rect& rect);
    Status DrawImage(Image* image, const RectF& rect);

    // `length` -1: up to the terminator.
    Status DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin, const Brush* brush);
    Status DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                      const StringFormat* format, const Brush* brush);
    Status DrawString(const WCHAR* text, INT length, const Font* font, const RectF& layout,
                      const StringFormat* format, const Brush* brush);
    Status MeasureString(const WCHAR* text, INT length, const Font* font, const RectF& layout,
                         const StringFormat* format, RectF* bounds, INT* codepointsFitted = nullptr,
                         INT* linesFilled = nullptr) const;
    Status MeasureString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                         const StringFormat* format, RectF* bounds) const;
    Status MeasureString(const WCHAR* text, INT length, const Font* font, const PointF& origin, RectF* bounds) const;
    Status MeasureString(const WCHAR* text, INT length, const Font* font, const RectF& layout, RectF* bounds) const;
    Status MeasureString(const WCHAR* text, INT length, const Font* font, const SizeF& area,
                         const StringFormat* format, SizeF* size, INT* codepointsFitted = nullptr,
                         INT* linesFilled = nullptr) const;

    struct Target;  // what it draws on (defined by the layer)

private:
    template <class F>
    Status Stroke(const Pen* pen, F&& path);

    std::unique_ptr<Target> target_;
    TextRenderingHint textHint_ = TextRenderingHintSystemDefault;
    SmoothingMode smoothing_ = SmoothingModeDefault;
    REAL dpiX_ = 96;
    REAL dpiY_ = 96;
    mutable Status status_ = Ok;
};

}  // namespace Gdiplus

namespace qv {

// Text engines: Pango over FreeType (the default), or fixed metrics for exact
// layout tests, where every glyph advances half an em and a line is one em
// high, and drawn glyphs are solid boxes. Returns the engine it replaces.
enum class TextEngine { Pango, FixedMetrics };
TextEngine SetTextEngine(TextEngine engine);

}  // namespace qv
