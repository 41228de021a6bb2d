#pragma once
// A card picture as a webcam shows it and as the frame watch hands it over:
// scaled, turned, in the grey levels of paper and pencil with sensor noise,
// then binarised, its corners found and packed into a hand-off. Shared by the
// reading tests and the reading benchmark.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>

#include "capture/FrameWatch.h"
#include "imaging/FindAngle.h"
#include "imaging/FramePrep.h"
#include "imaging/IntBmp.h"
#include "imaging/ProjectiveMap.h"
#include "imaging/Picture.h"
#include "settings/Cfg.h"

namespace kestrelo::test {

// An 800 x 600 frame whose point (x, y) sees the card picture at
// `cardPoint(x, y)`, in the grey levels of paper and pencil with a little
// sensor noise. Paper continues beyond the card picture.
template <typename CardPoint>
Picture Render(const Picture& card, CardPoint cardPoint, std::uint32_t seed) {
  constexpr int kW = 800;
  constexpr int kH = 600;
  constexpr int kSub = 3;  // samples per pixel and direction
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 3.0);
  Picture out(kW, kH);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      double sum = 0;
      for (int j = 0; j < kSub; ++j) {
        for (int i = 0; i < kSub; ++i) {
          const PointF c = cardPoint(x + (i + 0.5) / kSub, y + (j + 0.5) / kSub);
          const int u = static_cast<int>(std::floor(c.X));
          const int v = static_cast<int>(std::floor(c.Y));
          double g = 255;
          if (u >= 0 && v >= 0 && u < card.Width() && v < card.Height()) {
            const std::uint8_t* p = card.Pixel(u, v);
            g = (28 * p[0] + 151 * p[1] + 77 * p[2]) / 256.0;
          }
          sum += g;
        }
      }
      const double level = 40 + (205 - 40) * sum / (kSub * kSub) / 255 + noise(rng);
      const auto b =
          static_cast<std::uint8_t>(std::clamp(static_cast<int>(std::lround(level)), 0, 255));
      std::uint8_t* p = out.Pixel(x, y);
      p[0] = p[1] = p[2] = b;
    }
  }
  return out;
}

// The card picture turned by `angle` degrees (clockwise on screen) and scaled
// about its centre, centred in an 800 x 600 frame.
inline Picture Photograph(const Picture& card, double scale, double angle, std::uint32_t seed) {
  const double a = angle * std::numbers::pi / 180;
  const double c = std::cos(a);
  const double s = std::sin(a);
  const double cu = card.Width() / 2.0;
  const double cv = card.Height() / 2.0;
  return Render(
      card,
      [&](double x, double y) {
        const double dx = x - 400;
        const double dy = y - 300;
        return PointF{cu + (dx * c + dy * s) / scale, cv + (-dx * s + dy * c) / scale};
      },
      seed);
}

// The card as a camera that is not straight above it shows it: the 800 x 600
// frame's corners (top-left, top-right, bottom-left, bottom-right) see these
// points of the card picture, and lines stay straight in between.
inline Picture PhotographAtSlant(const Picture& card, const std::array<PointF, 4>& view,
                                 std::uint32_t seed) {
  const Projective map(view);
  return Render(card, [&](double x, double y) { return map(x / 800, y / 600); }, seed);
}

// The frame as a camera takes a sheet moving sideways: every pixel the mean
// of the `travel` pixels it passed over.
inline Picture Smear(const Picture& frame, int travel) {
  Picture out = frame.Clone();
  for (int y = 0; y < frame.Height(); ++y) {
    for (int x = 0; x < frame.Width(); ++x) {
      int sum = 0, n = 0;
      for (int k = 0; k < travel && x - k >= 0; ++k, ++n) sum += frame.Pixel(x - k, y)[0];
      std::uint8_t* p = out.Pixel(x, y);
      p[0] = p[1] = p[2] = static_cast<std::uint8_t>(sum / n);
    }
  }
  return out;
}

// What the frame watch does with a frame before it hands it over.
struct Located {
  SheetLocation Location;
  ReadHandOff HandOff;
};

inline Located Locate(Picture frame, const std::string& templateText, const Tcfg& cfg,
                      int darkness = 30) {
  Located l;
  TIntBmp work;
  const FrameCleaning cleaning = CleaningFrom(cfg, darkness);
  PrepareFrame(work, frame, cleaning);
  TFindAngle finder(cfg);
  l.Location = FindSheet(work, finder, cleaning);
  l.HandOff.Frame = frame.Clone();
  l.HandOff.Grey = work.Grey;
  l.HandOff.TemplateText = templateText;
  l.HandOff.Skew = l.Location.Skew;
  l.HandOff.Darkness = darkness;
  l.HandOff.Sequence = 7;
  l.HandOff.TopLeft = l.Location.TopLeft;
  l.HandOff.TopRight = l.Location.TopRight;
  l.HandOff.BottomLeft = l.Location.BottomLeft;
  l.HandOff.BottomRight = l.Location.BottomRight;
  l.HandOff.Bounds = l.Location.Bounds;
  return l;
}

inline ReadHandOff CopyHandOff(const ReadHandOff& h) {
  ReadHandOff c;
  c.Frame = h.Frame.Clone();
  c.Grey = h.Grey;
  c.TemplateText = h.TemplateText;
  c.Skew = h.Skew;
  c.Darkness = h.Darkness;
  c.Sequence = h.Sequence;
  c.TopLeft = h.TopLeft;
  c.TopRight = h.TopRight;
  c.BottomLeft = h.BottomLeft;
  c.BottomRight = h.BottomRight;
  c.Bounds = h.Bounds;
  return c;
}

}  // namespace kestrelo::test
