// Probe tables over composed window pictures: each case names a point of the
// window and the colour expected there, within a tolerance per channel.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "png_pictures.h"

namespace qv::test {

struct PictureProbe {
    int x, y;  // in the window; the picture has `margin` round it
    COLORREF expected;
};

// Composes each case's picture and checks its probe. `compose(c, png)`
// returns false when no picture came, which fails that case.
template <typename Case, std::size_t N, typename Compose>
void CheckPictureProbes(const Case (&cases)[N], int margin, Compose compose) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> png;
        if (!compose(c, png)) {
            ADD_FAILURE() << "no picture";
            continue;
        }
        const COLORREF got = PngPixel(png, c.probe.x + margin, c.probe.y + margin);
        EXPECT_NEAR(GetRValue(got), GetRValue(c.probe.expected), c.tolerance);
        EXPECT_NEAR(GetGValue(got), GetGValue(c.probe.expected), c.tolerance);
        EXPECT_NEAR(GetBValue(got), GetBValue(c.probe.expected), c.tolerance);
    }
}

}  // namespace qv::test
