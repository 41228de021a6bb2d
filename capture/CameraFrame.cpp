/*
 * Prepares camera frames: centre-cropping wide frames, clipping selections to a frame, and
 * applying the small-frame rule, mirrors and rotation in a fixed order.
 */
#include "capture/CameraFrame.h"

#include <algorithm>
#include <cstring>

#include "imaging/PictureOps.h"

namespace kestrelo {

void CutToCentre(Picture& frame) {
  constexpr int kWidth = 800;
  constexpr int kHeight = 600;
  if (frame.Width() <= kWidth) return;
  const int x0 = (frame.Width() - kWidth) / 2;
  const int height = std::min(kHeight, frame.Height());
  // A 1280 × 720 frame gives x0 = 240 and y0 = 60.
  const int y0 = (frame.Height() - height) / 2;
  Picture cut(kWidth, height);
  for (int y = 0; y < height; ++y) {
    // Each row copies one cut row's worth of bytes, starting x0 pixels into the source row.
    std::memcpy(cut.Row(y), frame.Row(y0 + y) + static_cast<std::size_t>(x0) * Picture::kBytesPerPixel,
                cut.Stride());
  }
  frame = std::move(cut);
}

TRect ClipSelection(TRect r, int width, int height) {
  r.Left = std::clamp(r.Left, 0, width - 1);
  r.Right = std::clamp(r.Right, 0, width - 1);
  r.Top = std::clamp(r.Top, 0, height - 1);
  r.Bottom = std::clamp(r.Bottom, 0, height - 1);
  return r;
}

void PrepareCameraFrame(Picture& frame, Tcfg& cfg, const CameraMounting& mounting,
                        bool fromCamera) {
  if (frame.Empty()) return;
  // Cutting first means a cut frame is 800 wide and never counts as small.
  if (fromCamera) CutToCentre(frame);
  // Never switched off again: the camera keeps its size.
  if (frame.Width() <= kSmallFrameWidth) cfg.SetFUpscaleSmall(true);
  if (cfg.FFlipHorizontal()) MirrorLeftRight(frame);
  if (cfg.FFlipVertical()) MirrorTopBottom(frame);
  if (cfg.FRotate()) RotateQuarterTurns(frame, mounting.RotationAngle);
}

}  // namespace kestrelo
