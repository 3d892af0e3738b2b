#include <fontconfig/fontconfig.h>

#include <atomic>
#include <mutex>

#include "text_engine.h"

namespace qv::gdiplus {
namespace {

std::mutex gEngineMutex;
std::mutex gStartupMutex;
int gStartups = 0;
std::atomic<bool> gStarted{false};
std::atomic<qv::TextEngine> gEngine{qv::TextEngine::Pango};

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
    *token = static_cast<ULONG_PTR>(++qv::gdiplus::gStartups);
    qv::gdiplus::gStarted = true;
    return Ok;
}

void GdiplusShutdown(ULONG_PTR token) {
    std::lock_guard lock(qv::gdiplus::gStartupMutex);
    if (token == 0 || qv::gdiplus::gStartups == 0) return;
    if (--qv::gdiplus::gStartups > 0) return;
    qv::gdiplus::gStarted = false;
    // Text is only measured and drawn between start-up and shutdown, so the
    // last shutdown can let go of every font: Pango's font map, Cairo's font
    // caches, then fontconfig's configuration (which otherwise stays loaded
    // for the life of the process). No drawing may run on another thread now.
    auto engine = qv::gdiplus::EngineLock();
    qv::gdiplus::PangoMetrics().Release();
    cairo_debug_reset_static_data();
    FcFini();
}

}  // namespace Gdiplus
