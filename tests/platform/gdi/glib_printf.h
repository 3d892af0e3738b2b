// GLib's headers and the platform's cannot meet in one file (TRUE, FALSE).
#pragma once

#include <string>

// GLib's printf of "%d %s %.1f %.2f" with 42, "x", 2.5 and 0.25.
std::string GlibPrintf42x();
