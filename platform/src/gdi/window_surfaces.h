// The surfaces the drawing area keeps in window records.
#pragma once

#include <memory>

#include "win/detail/window_picture.h"
#include "win/detail/window_records.h"

namespace qv::gdi {

// With KernelLock held: the window's surface, made or resized to its
// rectangle first (new pixels take the class background). Null for a window
// without size.
std::shared_ptr<qv::detail::WindowSurface> SurfaceOfLocked(qv::ui::detail::WindowRecord& record);

}  // namespace qv::gdi
