// Stock objects: shared, never deleted, never counted as live.
#pragma once

#include "gdi_object.h"

namespace qv::gdi {

// The 1 x 1 monochrome bitmap every new memory DC starts with.
HGDIOBJ StockBitmap();

}  // namespace qv::gdi
