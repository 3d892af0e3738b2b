// Font families, fonts and string formats.
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>

#include "text_engine.h"
#include "win/utf.h"

namespace {

// Maps family names to fonts that fontconfig has installed, and turns font sizes into pixels.
// Making a FontFamily only notes the name; the costly search runs once, on the first question
// about its status or resolved name, and is kept in a shared Lookup. Font adds its own deferred
// step in Chosen, which may swap a missing family for the generic sans-serif one. Searches need
// the library to be started, which is checked both when a family is made and when it is looked up.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts are needed because tolower is undefined for negative values, which
               // UTF-8 bytes can be as plain char.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Families the system names whose installed metric twins draw them.
struct Twin {
    const char* name;
    const char* installed;
};
constexpr Twin kMetricTwins[] = {
    {"Arial", "Liberation Sans"},
    {"Helvetica", "Liberation Sans"},
    {"Times New Roman", "Liberation Serif"},
    {"Courier New", "Liberation Mono"},
};

bool Installed(const std::string& family) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    // Listing returns only fonts that really have this family, whereas FcFontMatch would offer the
    // nearest one and make every name seem installed.
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    bool found = fonts && fonts->nfont > 0;
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

// The family fontconfig picks for a generic name ("sans-serif").
std::string GenericFamily(const char* generic) {
    // The generic name itself is the answer if any step below fails.
    std::string result = generic;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(generic));
    if (!pattern) return result;
    // FcFontMatch expects both substitutions to have been made on the pattern first.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult outcome = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &outcome);
    FcChar8* family = nullptr;
    // The string belongs to the match, so it is copied before the match is destroyed.
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch) result = reinterpret_cast<char*>(family);
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return result;
}

// Empty when the family is neither installed nor has a twin.
std::string Resolve(const std::string& name) {
    // Twins come first: "arial" gives "Liberation Sans" where that is installed, even if Arial is
    // too. Without the twin, the name itself is tried.
    for (const Twin& t : kMetricTwins)
        if (SameName(name, t.name) && Installed(t.installed)) return t.installed;
    if (!name.empty() && Installed(name)) return name;
    return {};
}

Gdiplus::FontFamily MakeGeneric(const char16_t* name) { return Gdiplus::FontFamily(name); }

}  // namespace

namespace Gdiplus {

struct FontFamily::Lookup {
    std::once_flag once;
    std::string resolved;
    Status status = FontFamilyNotFound;
};

FontFamily::FontFamily(const WCHAR* name, const FontCollection*) {
    if (!name) return;
    name_ = name;
    // Fonts are looked up only between start-up and shutdown, which frees them.
    if (!qv::gdiplus::Started()) {
        status_ = GdiplusNotInitialized;
        return;
    }
    lookup_ = std::make_shared<Lookup>();
}

// Needs a lookup_, so callers test it first. call_once lets threads ask at the same time, and
// whatever the first call finds is final for this Lookup.
const FontFamily::Lookup& FontFamily::Looked() const {
    std::call_once(lookup_->once, [this] {
        Lookup& found = *lookup_;
        // The library may have been shut down since the constructor looked.
        if (!qv::gdiplus::Started()) {
            found.status = GdiplusNotInitialized;
            return;
        }
        static const struct {
            const char16_t* name;
            const char* generic;
        } generics[] = {{u"Microsoft Sans Serif", "sans-serif"}, {u"Times New Roman", "serif"}, {u"Courier New", "monospace"}};
        // The generic choice is the last resort: "Courier New" becomes fontconfig's "monospace"
        // family only when neither Liberation Mono nor Courier New is installed. This comparison
        // is exact, unlike the one for twins.
        found.resolved = Resolve(qv::ToUtf8(name_));
        if (found.resolved.empty()) {
            for (const auto& g : generics)
                if (name_ == g.name) found.resolved = GenericFamily(g.generic);
        }
        found.status = found.resolved.empty() ? FontFamilyNotFound : Ok;
    });
    return *lookup_;
}

Status FontFamily::GetLastStatus() const { return lookup_ ? Looked().status : status_; }

const std::string& FontFamily::Resolved() const {
    // Gives the returned reference something lasting to point to when there is no lookup.
    static const std::string none;
    return lookup_ ? Looked().resolved : none;
}

namespace {

// A generic family, resolved on first use after start-up.
const FontFamily* Generic(FontFamily& slot, const char16_t* name) {
    // One mutex guards all the generic slots. A slot that is not available is made again at the
    // next call, so asking before start-up does not spoil it for later.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (!slot.IsAvailable()) slot = MakeGeneric(name);
    return &slot;
}

}  // namespace

const FontFamily* FontFamily::GenericSansSerif() {
    static FontFamily family;
    return Generic(family, u"Microsoft Sans Serif");
}

const FontFamily* FontFamily::GenericSerif() {
    static FontFamily family;
    return Generic(family, u"Times New Roman");
}

const FontFamily* FontFamily::GenericMonospace() {
    static FontFamily family;
    return Generic(family, u"Courier New");
}

// Gives the name that was asked for, not the resolved one, cut to 31 units and a closing zero. The
// name is written even when the returned status is an error.
Status FontFamily::GetFamilyName(WCHAR name[LF_FACESIZE], LANGID) const {
    if (!name) return InvalidParameter;
    std::size_t n = std::min<std::size_t>(name_.size(), LF_FACESIZE - 1);
    std::copy_n(name_.begin(), n, name);
    name[n] = 0;
    return GetLastStatus();
}

// Holds the family behind a pointer so that the const method Chosen can replace it once.
struct Font::Choice {
    std::once_flag once;
    FontFamily family;
    bool fallsBack = false;  // to the generic sans-serif family when not found
};

Font::Font(const WCHAR* familyName, REAL emSize, INT style, Unit unit, const FontCollection* collection)
    : choice_(std::make_shared<Choice>()), size_(emSize), style_(style), unit_(unit) {
    choice_->family = FontFamily(familyName, collection);
    if (!qv::gdiplus::Started()) {
        status_ = GdiplusNotInitialized;
        return;
    }
    // Only a font made from a name may fall back; one made from a FontFamily object keeps that
    // family.
    choice_->fallsBack = true;
    // Written as a negation so that a NaN size is refused as well.
    if (!(emSize > 0) || unit == UnitDisplay) status_ = InvalidParameter;
}

Font::Font(const FontFamily* family, REAL emSize, INT style, Unit unit)
    : choice_(std::make_shared<Choice>()), size_(emSize), style_(style), unit_(unit) {
    if (family) choice_->family = *family;
    if (!qv::gdiplus::Started()) status_ = GdiplusNotInitialized;
    else if (!family || !(emSize > 0) || unit == UnitDisplay) status_ = InvalidParameter;
}

const FontFamily& Font::Chosen() const {
    std::call_once(choice_->once, [this] {
        Choice& choice = *choice_;
        // Done on first use and not in the constructor, so that making a font costs no search.
        if (choice.fallsBack && !choice.family.IsAvailable()) choice.family = *FontFamily::GenericSansSerif();
    });
    return choice_->family;
}

Status Font::GetLastStatus() const {
    // The font's own error wins, and returning it here avoids a needless family search.
    if (status_ != Ok) return status_;
    return Chosen().IsAvailable() ? Ok : InvalidParameter;
}

Status Font::GetFamily(FontFamily* family) const {
    if (!family) return InvalidParameter;
    *family = Chosen();
    return Ok;
}

// Converts through inches: 12 points at 96 dpi are 12 * 96 / 72 = 16 pixels, and 300 document
// units make one inch.
REAL Font::EmPixels(REAL dpi) const {
    switch (unit_) {
    case UnitPoint: return size_ * dpi / 72.0f;
    case UnitInch: return size_ * dpi;
    case UnitDocument: return size_ * dpi / 300.0f;
    case UnitMillimeter: return size_ * dpi / 25.4f;
    default: return size_;  // world and pixel units are pixels here
    }
}

REAL Font::GetHeight(REAL dpi) const {
    // The family is resolved before the engine lock is taken, so a font search does not hold up
    // other users of the engine.
    qv::gdiplus::FontSpec spec{Chosen().Resolved(), EmPixels(dpi), style_};
    auto lock = qv::gdiplus::EngineLock();
    return static_cast<REAL>(qv::gdiplus::Engine().LineHeight(spec));
}

REAL Font::GetHeight(const Graphics* graphics) const { return GetHeight(graphics ? graphics->GetDpiY() : 96.0f); }

StringFormat::StringFormat(const StringFormat* format) {
    if (format) *this = *format;
}

const StringFormat* StringFormat::GenericDefault() {
    static const StringFormat format;
    return &format;
}

const StringFormat* StringFormat::GenericTypographic() {
    static const StringFormat format = [] {
        StringFormat f(StringFormatFlagsLineLimit | StringFormatFlagsNoClip);
        f.trimming_ = StringTrimmingNone;
        f.typographic_ = true;
        return f;
    }();
    return &format;
}

}  // namespace Gdiplus
