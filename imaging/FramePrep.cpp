#include "imaging/FramePrep.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/BorderBlobs.h"
#include "imaging/DotBlockRemoval.h"

namespace kestrelo {

float DarknessFactor(int darkness) { return static_cast<float>(darkness * 0.01 + 0.5); }

void PrepareFrame(TIntBmp& work, Picture& frame, const FrameCleaning& cleaning) {
  work.LoadBitmap(frame);
  work.BinariseBlocks(12, DarknessFactor(cleaning.Darkness));
  if (cleaning.RemoveBorder) RemoveBorderBlobs(work);
  RemoveSpecks(work, cleaning.RemoveSpecks);
}

namespace {

// The message is chosen first and stored once: overwriting one literal
// with another draws a false -Wrestrict from GCC 12 at -O3.
const char* Locate(SheetLocation& loc, TFindAngle& finder) {
  loc.CornerCount = finder.FindCorners();
  loc.TopLeft = finder.TopLeft;
  loc.TopRight = finder.TopRight;
  loc.BottomLeft = finder.BottomLeft;
  loc.BottomRight = finder.BottomRight;
  loc.Bounds = finder.Bounds;
  if (loc.CornerCount < 4) return kNoAnswerArea;
  if (std::abs(finder.TopRight.Y - finder.TopLeft.Y) >
      std::abs(finder.BottomRight.Y - finder.BottomLeft.Y)) {
    loc.Skew = finder.RefineAngle(finder.TopLeft, finder.TopRight, finder.TopEdgeAngle());
  } else {
    loc.Skew = finder.RefineAngle(finder.BottomLeft, finder.BottomRight, finder.BottomEdgeAngle());
  }
  if (std::abs(loc.Skew) > kMaxSkew) return kSheetNotStraight;
  loc.Accepted = true;
  return " ";
}

}  // namespace

SheetLocation LocateSheet(TIntBmp& work, TFindAngle& finder) {
  SheetLocation loc;
  finder.SetBmp(work);
  loc.Message = Locate(loc, finder);
  return loc;
}

namespace {

// Corners of a camera-tilted frame stay within this of a right angle: 12 %
// keystone with 3 degrees of shear bends them by about 8 degrees, while a
// mark taken from a desk edge or a sliver bends its corner much further.
constexpr double kCornerAngleTolerance = 12;
// Opposite sides differ by the keystone (up to about 12 %); a side running
// to a wrong mark differs by far more.
constexpr double kMinOppositeSideRatio = 0.8;
// The corner point lies on the frame line's outer edge; the line is 3-5
// pixels thick and a tilted side strays a pixel or two from the straight
// line between its corners, so ink is looked for this far on either side.
constexpr int kInkReach = 5;
// Share of a side that must show frame ink: a hand or a glare may hide a
// little of it, a side that runs across blank paper to a wrong mark cannot
// reach it.
constexpr double kMinSideInk = 0.85;
// The stretch next to each mark (this share of the side) must show ink on
// its own: a mark a few dozen pixels off the frame leaves the rest of the
// side inked but this stretch blank or nearly so. A defocused frame line may
// break up over a quarter of it next to a bevelled corner.
constexpr double kNearShare = 0.125;
constexpr double kMinNearInk = 0.6;
// Desk slivers along a picture edge are 1-3 pixels wide; one pixel more for
// the blur that spreads them.
constexpr int kIgnoredEdge = 4;

struct Pt {
  double X, Y;
};

double Length(Pt a, Pt b) { return std::hypot(b.X - a.X, b.Y - a.Y); }

// Angle at b between the rays to a and c, degrees.
double AngleAt(Pt a, Pt b, Pt c) {
  const double ux = a.X - b.X, uy = a.Y - b.Y, vx = c.X - b.X, vy = c.Y - b.Y;
  const double n = std::hypot(ux, uy) * std::hypot(vx, vy);
  if (n <= 0) return 0;
  return std::acos(std::clamp((ux * vx + uy * vy) / n, -1.0, 1.0)) * 180 / 3.141592653589793;
}

// Share of the samples along a -> b, from fraction `from` to `to` of the
// way, that find ink within kInkReach pixels across the line.
template <typename Black>
double InkShare(const Black& black, Pt a, Pt b, double from, double to) {
  const double len = Length(a, b);
  const double nx = -(b.Y - a.Y) / len, ny = (b.X - a.X) / len;
  const int first = static_cast<int>(std::floor(from * len));
  const int last = static_cast<int>(std::ceil(to * len));
  int hits = 0, total = 0;
  for (int i = first; i <= last; ++i) {
    const double t = std::min(1.0, i / len);
    const double x = a.X + t * (b.X - a.X), y = a.Y + t * (b.Y - a.Y);
    ++total;
    for (int k = -kInkReach; k <= kInkReach; ++k) {
      if (black(static_cast<int>(std::lround(x + k * nx)), static_cast<int>(std::lround(y + k * ny)))) {
        ++hits;
        break;
      }
    }
  }
  return total == 0 ? 0 : static_cast<double>(hits) / total;
}

template <typename Black>
std::string CheckFrame(const Black& black, const SheetLocation& loc) {
  if (loc.CornerCount < 4) return "fewer than four corner marks";
  const Pt tl{double(loc.TopLeft.X), double(loc.TopLeft.Y)};
  const Pt tr{double(loc.TopRight.X), double(loc.TopRight.Y)};
  const Pt bl{double(loc.BottomLeft.X), double(loc.BottomLeft.Y)};
  const Pt br{double(loc.BottomRight.X), double(loc.BottomRight.Y)};
  const double top = Length(tl, tr), bottom = Length(bl, br);
  const double left = Length(tl, bl), right = Length(tr, br);
  // A tenth of the picture's smaller side would hold no card anyway.
  if (std::min({top, bottom, left, right}) < 20) return "the marks lie too close together";
  if (std::min(top, bottom) < kMinOppositeSideRatio * std::max(top, bottom) ||
      std::min(left, right) < kMinOppositeSideRatio * std::max(left, right)) {
    return "opposite sides differ in length";
  }
  const double angles[] = {AngleAt(bl, tl, tr), AngleAt(tl, tr, br), AngleAt(tr, br, bl),
                           AngleAt(br, bl, tl)};
  for (double a : angles) {
    if (std::abs(a - 90) > kCornerAngleTolerance) return "a corner is not near a right angle";
  }
  // The sides as seen from each of their marks.
  const std::pair<Pt, Pt> sides[] = {{tl, tr}, {bl, br}, {tl, bl}, {tr, br}};
  for (const auto& [a, b] : sides) {
    if (InkShare(black, a, b, 0, 1) < kMinSideInk) return "a side of the marks carries no frame line";
    if (InkShare(black, a, b, 0, kNearShare) < kMinNearInk ||
        InkShare(black, b, a, 0, kNearShare) < kMinNearInk) {
      return "no frame line runs from a mark";
    }
  }
  return "";
}

// The prepared frame's colour plane, kept before the corner search paints it.
class PlaneCopy {
 public:
  explicit PlaneCopy(const TIntBmp& bmp) : w_(bmp.Width), h_(bmp.Height) {
    const std::size_t row = static_cast<std::size_t>(w_) * 3;
    bytes_.resize(row * static_cast<std::size_t>(h_));
    for (int y = 0; y < h_; ++y) std::memcpy(bytes_.data() + row * y, bmp.Rows[y], row);
  }
  void RestoreTo(TIntBmp& bmp) const {
    const std::size_t row = static_cast<std::size_t>(w_) * 3;
    for (int y = 0; y < h_; ++y) std::memcpy(bmp.Rows[y], bytes_.data() + row * y, row);
  }
  bool Black(int x, int y) const {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return false;
    const std::uint8_t* p = bytes_.data() + (static_cast<std::size_t>(y) * w_ + x) * 3;
    return p[0] == 0 && p[1] == 0 && p[2] == 0;
  }

 private:
  int w_, h_;
  std::vector<std::uint8_t> bytes_;
};

// Erases, as the border cleaning does, every dark region that reaches into
// the picture's outer `band` pixels, however far it runs inward: desk seen
// past a turned sheet's corner, binarised into speckle that reaches a third
// of the way in, and slivers joined to it. The printed frame lies inside the
// paper and does not reach the picture's edge.
void EraseEdgeRegions(TIntBmp& bmp, int band) {
  TDotBlock block;
  const auto take = [&](int row, int col) {
    if (bmp.IsColor(row, col, kBlack)) bmp.FloodFill(bmp.BoundsRect, col, row, kBlack, kYellow, block);
  };
  for (int y = 0; y < bmp.Height; ++y) {
    const bool wholeRow = y < band || y >= bmp.Height - band;
    for (int x = 0; x < bmp.Width; ++x) {
      if (!wholeRow && x == band) x = std::max(band, bmp.Width - band);
      take(y, x);
    }
  }
}

}  // namespace

std::string CheckPrintedFrame(const TIntBmp& binary, const SheetLocation& loc) {
  const auto black = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < binary.Width && y < binary.Height && binary.IsColor(y, x, kBlack);
  };
  return CheckFrame(black, loc);
}

SheetLocation FindSheet(TIntBmp& work, TFindAngle& finder, const FrameCleaning& cleaning) {
  const PlaneCopy prepared(work);
  const auto tryOnce = [&](int attempt, const PlaneCopy& plane) {
    SheetLocation loc = LocateSheet(work, finder);
    loc.Attempt = attempt;
    if (loc.Accepted) {
      loc.Check = CheckFrame([&](int x, int y) { return plane.Black(x, y); }, loc);
      if (!loc.Check.empty()) {
        loc.Accepted = false;
        loc.Message = kNoAnswerArea;
      }
    } else {
      loc.Check = loc.Message;
    }
    return loc;
  };

  SheetLocation loc = tryOnce(0, prepared);
  if (loc.Accepted) return loc;
  if (!cleaning.RemoveBorder) {
    prepared.RestoreTo(work);
    RemoveBorderBlobs(work);
    const PlaneCopy cleaned(work);
    loc = tryOnce(1, cleaned);
    if (loc.Accepted) return loc;
  }
  // Binarised afresh from the grey levels: the border cleaning may have
  // erased the part of a desk region that touched the edge and left the rest
  // (the page's shadowed edge) standing inside, cut off from the edge.
  for (int y = 0; y < work.Height; ++y) {
    const int* grey = work.Grey[static_cast<std::size_t>(y)].data();
    std::uint8_t* p = work.Rows[static_cast<std::size_t>(y)];
    for (int x = 0; x < work.Width; ++x) p[3 * x] = p[3 * x + 1] = p[3 * x + 2] = static_cast<std::uint8_t>(grey[x]);
  }
  work.BinariseBlocks(12, DarknessFactor(cleaning.Darkness));
  RemoveSpecks(work, cleaning.RemoveSpecks);
  EraseEdgeRegions(work, kIgnoredEdge);
  const PlaneCopy trimmed(work);
  loc = tryOnce(2, trimmed);
  if (loc.Accepted || loc.CornerCount < 4) return loc;

  // Ink between a picture corner and the frame that the diagonal scan meets
  // first (the shadowed edge of the page, binarised into a line) is taken for
  // that corner's mark. Leave out one mark's block at a time and let its scan
  // go on to the frame.
  const SheetLocation refused = loc;
  const TPoint marks[4] = {refused.TopLeft, refused.TopRight, refused.BottomLeft, refused.BottomRight};
  for (int i = 0; i < 4; ++i) {
    trimmed.RestoreTo(work);
    // The mark lies one column inside the block's pixel that the scan met.
    const int x = marks[i].X + (i % 2 == 0 ? -1 : 1);
    const int y = marks[i].Y;
    if (x < 0 || x >= work.Width || !work.IsColor(y, x, kBlack)) continue;
    TDotBlock block;
    work.FloodFill(work.BoundsRect, x, y, kBlack, kDealtBlack, block);
    const PlaneCopy without(work);
    SheetLocation retry = tryOnce(3, without);
    if (retry.Accepted) return retry;
  }
  return refused;
}

bool PlausibleRectangle(const SheetLocation& l) {
  return std::abs(l.TopLeft.X - l.BottomLeft.X) < 300 && std::abs(l.TopLeft.Y - l.TopRight.Y) < 300 &&
         std::abs(l.TopRight.X - l.BottomRight.X) < 300 &&
         std::abs(l.BottomLeft.Y - l.BottomRight.Y) < 300;
}

}  // namespace kestrelo
