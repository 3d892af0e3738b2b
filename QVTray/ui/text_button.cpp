#include "ui/text_button.h"

#include <atomic>

#include "core/tray_utilities.h"

namespace {
std::atomic<Gdiplus::Font*> g_sharedFont{nullptr};
}

void CQVTextButton::CreateSharedFont() {
    if (g_sharedFont.load() != nullptr) return;
    auto* font = new Gdiplus::Font(u"Arial", CQVTrayUtilities::ScaleFontSize(8.0f), Gdiplus::FontStyleRegular,
                                   Gdiplus::UnitPoint);
    Gdiplus::Font* none = nullptr;
    if (!g_sharedFont.compare_exchange_strong(none, font)) delete font;
}

void CQVTextButton::DeleteSharedFont() { delete g_sharedFont.exchange(nullptr); }

Gdiplus::Font* CQVTextButton::SharedFont() { return g_sharedFont.load(); }
