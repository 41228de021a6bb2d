#pragma once
// What the frame timer does to a camera frame before the preview and the
// frame watch see it: a wide frame is cut to its centred 800 × 600 part, a
// small one switches on the resampling for the rest of the run, and the
// frame is mirrored and turned as the camera is mounted.
#include "imaging/IntBmp.h"
#include "imaging/Picture.h"
#include "settings/Cfg.h"

namespace kestrelo {

// How the camera looks at the desk. The window starts with a half turn
// (cameras are usually clamped facing the teacher); a file or a command-line
// camera starts upright.
struct CameraMounting {
  int RotationAngle = 0;  // 0, 90, 180 or 270, applied while Tcfg::FRotate is set
};

// Frames this wide or narrower switch on Tcfg::FUpscaleSmall.
constexpr int kSmallFrameWidth = 480;

// The centred 800 × 600 part of a frame wider than 800 pixels; a frame less
// than 600 rows high keeps all its rows (nothing outside the frame is taken).
void CutToCentre(Picture& frame);

// The user's selection (picture pixels, right and bottom inclusive) clipped
// to a width x height frame, as the preview clips its rubber band: each edge
// is moved inside the frame. What is left may be a single row or column.
TRect ClipSelection(TRect selection, int width, int height);

// The frame timer's steps for one frame: the cut when `fromCamera` (stored
// sheet pictures are not cut), the small-frame rule, then the mirrors and the
// turn that the settings ask for.
void PrepareCameraFrame(Picture& frame, Tcfg& cfg, const CameraMounting& mounting,
                        bool fromCamera);

}  // namespace kestrelo
