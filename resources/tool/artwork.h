// The stand-in product artwork, one painter per family of the resource
// table. Each draws a row's picture, w x h pixels, on a clear surface; the
// caller applies the row's colour key afterwards.
#pragma once

#include <cairo.h>

#include <functional>
#include <string>

#include "resource_table.h"

namespace qv::standin {

struct ArtworkContext {
    cairo_t* cr = nullptr;
    const StandInResource* row = nullptr;
    double width = 0;
    double height = 0;
    // The product's name as the banner and the logo write it.
    std::string wordmark;
    // Writes text centred in a box in the current source, as large as fits
    // up to a pixel size, bold or not.
    std::function<void(const std::string& text, double x, double y, double width, double height, double maxPixels,
                       bool bold)>
        write;
};

// Emblems: the notification-area icons, the program icon, alert pictures.
void PaintStateIcon(const ArtworkContext& art);
void PaintBusyFrame(const ArtworkContext& art);
void PaintProductShield(const ArtworkContext& art);
void PaintHeaderEmblem(const ArtworkContext& art);
void PaintBalloonBadge(const ArtworkContext& art);
void PaintInstallPicture(const ArtworkContext& art);

// Controls: caption-button faces and their pieces, close buttons, check
// boxes and the details toggle.
void PaintCaptionFace(const ArtworkContext& art);
void PaintCaptionPiece(const ArtworkContext& art);
void PaintCloseButton(const ArtworkContext& art);
void PaintCheckBox(const ArtworkContext& art);
void PaintDetailsToggle(const ArtworkContext& art);

// Surfaces: window backgrounds, frames, the banner and logo, rules and the
// long-operation progress band.
void PaintWindowBackground(const ArtworkContext& art);
void PaintBanner(const ArtworkContext& art);
void PaintLogo(const ArtworkContext& art);
void PaintAlertFramePiece(const ArtworkContext& art);
void PaintFrameAccent(const ArtworkContext& art);
void PaintSignInFramePiece(const ArtworkContext& art);
void PaintSignInBackground(const ArtworkContext& art);
void PaintBalloonBackground(const ArtworkContext& art);
void PaintDivider(const ArtworkContext& art);
void PaintRule(const ArtworkContext& art);
void PaintProgressBand(const ArtworkContext& art);

}  // namespace qv::standin
