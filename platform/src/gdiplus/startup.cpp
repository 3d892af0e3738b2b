#include <fontconfig/fontconfig.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "../gdi/drawing_loaded.h"
#include "text_engine.h"

namespace qv::gdiplus {
namespace {

std::mutex gEngineMutex;
std::mutex gStartupMutex;
int gStartups = 0;
std::atomic<bool> gStarted{false};
// QV_TEXT_ENGINE=fixed starts a process on the fixed-metrics engine: the
// thread sanitizer cannot see how Pango's own font thread hands its results
// over (GLib futex locks), so tsan runs measure text without Pango.
qv::TextEngine InitialEngine() {
    const char* chosen = std::getenv("QV_TEXT_ENGINE");
    return chosen && std::strcmp(chosen, "fixed") == 0 ? qv::TextEngine::FixedMetrics : qv::TextEngine::Pango;
}

std::atomic<qv::TextEngine> gEngine{InitialEngine()};

// Fonts stay open in fontconfig's configuration and Cairo's caches for the
// life of the process; they are let go at its exit, when no drawing runs, so
// leak checks see none. fontconfig keeps parts of its configuration behind
// offsets no leak checker follows: the configuration is replaced by an empty
// one, which frees it. Its font caches stay: Pango may still be sorting
// fonts on a thread of its own, which a full FcFini would pull from under it.
void ReleaseFontsAtExit() {
    // Nothing to let go of, and opening the libraries here would only slow the exit.
    if (!qv_drawing_loaded()) return;
    auto engine = EngineLock();
    PangoMetrics().Release();
    cairo_debug_reset_static_data();
    FcConfig* empty = FcConfigCreate();
    if (empty && FcConfigSetCurrent(empty)) FcConfigDestroy(empty);
}

}  // namespace

TextMetrics& Engine() { return gEngine == qv::TextEngine::Pango ? PangoMetrics() : FixedMetrics(); }

std::unique_lock<std::mutex> EngineLock() { return std::unique_lock(gEngineMutex); }

bool Started() { return gStarted; }

}  // namespace qv::gdiplus

qv::TextEngine qv::SetTextEngine(TextEngine engine) { return qv::gdiplus::gEngine.exchange(engine); }

namespace Gdiplus {

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output) {
    if (!token || !input) return InvalidParameter;
    if (input->GdiplusVersion != 1) return UnsupportedGdiplusVersion;
    if (input->SuppressBackgroundThread && !output) return InvalidParameter;
    if (output) *output = GdiplusStartupOutput{};
    std::lock_guard lock(qv::gdiplus::gStartupMutex);
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(qv::gdiplus::ReleaseFontsAtExit); });
    *token = static_cast<ULONG_PTR>(++qv::gdiplus::gStartups);
    qv::gdiplus::gStarted = true;
    return Ok;
}

void GdiplusShutdown(ULONG_PTR token) {
    std::lock_guard lock(qv::gdiplus::gStartupMutex);
    if (token == 0 || qv::gdiplus::gStartups == 0) return;
    if (--qv::gdiplus::gStartups > 0) return;
    qv::gdiplus::gStarted = false;
    auto engine = qv::gdiplus::EngineLock();
    qv::gdiplus::PangoMetrics().Release();
}

}  // namespace Gdiplus
