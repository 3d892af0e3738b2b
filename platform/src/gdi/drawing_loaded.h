// Whether the process has opened any drawing library yet: they are opened on
// the first call into them (cmake/lazy_stubs.py), so clean-up that would only
// let go of their state asks first instead of loading them to do nothing.
#pragma once

extern "C" bool qv_drawing_loaded();
