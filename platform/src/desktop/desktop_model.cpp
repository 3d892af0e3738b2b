/*
 * Holds the one set of desktop settings of the process behind a mutex and gives it out by value.
 * Changes go through Apply, which swaps the whole set and then tells the taskbar hook, if there is
 * one. Callers' settings must pass IsSound first, so a refused set leaves the old one in place and
 * the hook uncalled.
 */
#include <mutex>

#include "win/desktop.h"

namespace qv::desktop {
namespace {

struct Model {
    std::mutex lock;
    DesktopSettings settings;
    TaskbarMovedHook hook = nullptr;
};

Model& TheModel() {
    static Model model;
    return model;
}

// Right and bottom are exclusive, so a rectangle from x = 5 to x = 5 is empty, and so is an
// inverted one.
bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

bool Contains(const RECT& outer, const RECT& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

bool IsSound(const DesktopSettings& s) {
    if (s.screenWidth <= 0 || s.screenHeight <= 0 || s.dpiX <= 0 || s.dpiY <= 0) return false;
    if (s.iconWidth <= 0 || s.iconHeight <= 0 || s.smallIconWidth <= 0 || s.smallIconHeight <= 0) return false;
    if (s.menuHeight <= 0 || s.captionHeight <= 0 || s.cleanBoot < 0 || s.cleanBoot > 2) return false;
    const RECT screen{0, 0, s.screenWidth, s.screenHeight};
    if (IsEmpty(s.workArea) || !Contains(screen, s.workArea)) return false;
    // An empty taskbar stands for a hidden one; its notification area must
    // still lie inside it when there is one.
    if (!IsEmpty(s.notificationArea) && !Contains(s.taskbar, s.notificationArea)) return false;
    return true;
}

void Apply(const DesktopSettings& settings) {
    TaskbarMovedHook hook = nullptr;
    {
        std::lock_guard guard(TheModel().lock);
        TheModel().settings = settings;
        // Copied under the same lock as the store, so the call below does not read a field another
        // thread may be changing.
        hook = TheModel().hook;
    }
    // Outside the lock: the hook moves windows, which may read the model.
    if (hook) hook(settings.taskbar, settings.notificationArea);
}

}  // namespace

DesktopSettings Settings() {
    std::lock_guard guard(TheModel().lock);
    return TheModel().settings;
}

bool SetSettings(const DesktopSettings& settings) {
    if (!IsSound(settings)) return false;
    Apply(settings);
    return true;
}

// The defaults skip IsSound but still reach the hook.
void ResetSettings() { Apply(DesktopSettings{}); }

int DpiX() { return Settings().dpiX; }
int DpiY() { return Settings().dpiY; }

void SetTaskbarMovedHook(TaskbarMovedHook hook) {
    std::lock_guard guard(TheModel().lock);
    TheModel().hook = hook;
}

}  // namespace qv::desktop
