/*
 * Builds the map from the unit square to a four-sided figure and resamples pictures through it
 * into an upright rectangle. ForEachSample walks the output row by row, turning each column into u
 * and each row into v from an UprightPlace. It steps the map's linear parts with Along and hands
 * each source point to a sampler: bilinear for grey planes, nearest pixel for colour pictures.
 */
#include "imaging/ProjectiveMap.h"


#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kestrelo {

Projective::Projective(const std::array<PointF, 4>& p) {
  // Square to figure, with the square's corners in the order 0 (0,0),
  // 1 (1,0), 3 (1,1), 2 (0,1) around it.
  const PointF& p0 = p[0];
  const PointF& p1 = p[1];
  const PointF& p2 = p[3];
  const PointF& p3 = p[2];
  const double sx = p0.X - p1.X + p2.X - p3.X;
  const double sy = p0.Y - p1.Y + p2.Y - p3.Y;
  // The corners form a parallelogram, so the map is affine: g_ and h_ stay 0 and the denominator
  // is 1 everywhere.
  if (std::abs(sx) < 1e-12 && std::abs(sy) < 1e-12) {
    a_ = p1.X - p0.X;
    b_ = p3.X - p0.X;
    d_ = p1.Y - p0.Y;
    e_ = p3.Y - p0.Y;
  } else {
    const double dx1 = p1.X - p2.X, dx2 = p3.X - p2.X;
    const double dy1 = p1.Y - p2.Y, dy2 = p3.Y - p2.Y;
    const double det = dx1 * dy2 - dx2 * dy1;
    // Corners that give a zero determinant yield no map, and usable_ keeps its false initial
    // value.
    if (std::abs(det) < 1e-12) return;
    g_ = (sx * dy2 - dx2 * sy) / det;
    h_ = (dx1 * sy - sx * dy1) / det;
    a_ = p1.X - p0.X + g_ * p1.X;
    b_ = p3.X - p0.X + h_ * p3.X;
    d_ = p1.Y - p0.Y + g_ * p1.Y;
    e_ = p3.Y - p0.Y + h_ * p3.Y;
  }
  c_ = p0.X;
  f_ = p0.Y;
  // Convex and not folded: the denominator keeps its sign over the square
  // (it is 1 at (0,0)) and the map keeps its orientation at every corner.
  const auto cross = [](PointF o, PointF a, PointF b) {
    return (a.X - o.X) * (b.Y - o.Y) - (a.Y - o.Y) * (b.X - o.X);
  };
  // These are the turns at each corner in the order top left, top right, bottom right, bottom
  // left. One sign at all four means the figure is convex.
  const double turns[] = {cross(p0, p1, p3), cross(p1, p2, p0), cross(p2, p3, p1), cross(p3, p0, p2)};
  bool same = true;
  for (double t : turns) same = same && t * turns[0] > 0;
  // The denominator w is 1+g_ at (1,0), 1+h_ at (0,1) and 1+g_+h_ at (1,1). Since w is linear, it
  // is positive over the whole square when these three are.
  usable_ = same && 1 + g_ > 0 && 1 + h_ > 0 && 1 + g_ + h_ > 0;
}

PointF Projective::operator()(double u, double v) const {
  const double w = g_ * u + h_ * v + 1;
  return PointF{(a_ * u + b_ * v + c_) / w, (d_ * u + e_ * v + f_) / w};
}

namespace {

int Width(const TIntDynaArrArr& g) { return g.empty() ? 0 : static_cast<int>(g[0].size()); }
int Height(const TIntDynaArrArr& g) { return static_cast<int>(g.size()); }

// Bilinear sample at s, or -1 outside the plane.
int Sample(const TIntDynaArrArr& grey, PointF s) {
  const int w = Width(grey), h = Height(grey);
  if (!(s.X >= 0 && s.Y >= 0 && s.X <= w - 1 && s.Y <= h - 1)) return -1;
  // Clamping to w-2 keeps x0+1 inside at the right edge: s.X = w-1 gives x0 = w-2 and fx = 1. This
  // needs at least two columns and two rows.
  const int x0 = std::min(static_cast<int>(s.X), w - 2);
  const int y0 = std::min(static_cast<int>(s.Y), h - 2);
  const double fx = s.X - x0, fy = s.Y - y0;
  const int* ra = grey[static_cast<std::size_t>(y0)].data();
  const int* rb = grey[static_cast<std::size_t>(y0) + 1].data();
  const double v = (1 - fy) * ((1 - fx) * ra[x0] + fx * ra[x0 + 1]) + fy * ((1 - fx) * rb[x0] + fx * rb[x0 + 1]);
  return static_cast<int>(v + 0.5);  // v >= 0
}

// Visits every output pixel with the source point it shows.
template <typename Visit>
void ForEachSample(const Projective& map, const UprightPlace& p, Visit&& visit) {
  // Column Left maps to u=0 and column Left+Width-1 to u=1. With Width=101 and Left=10, du is 0.01
  // and i=0 starts at u=-0.1.
  const double du = 1.0 / (p.Width - 1);
  const double dv = 1.0 / (p.Height - 1);
  for (int j = 0; j < p.PictureHeight; ++j) {
    Projective::Walk w = map.Along(-p.Left * du, (j - p.Top) * dv, du);
    for (int i = 0; i < p.PictureWidth; ++i) {
      visit(i, j, PointF{w.X / w.W, w.Y / w.W});
      w.X += w.StepX;
      w.Y += w.StepY;
      w.W += w.StepW;
    }
  }
}

}  // namespace

Projective::Walk Projective::Along(double u, double v, double du) const {
  return Walk{a_ * u + b_ * v + c_, d_ * u + e_ * v + f_, g_ * u + h_ * v + 1, a_ * du, d_ * du, g_ * du};
}

TIntDynaArrArr WarpGrey(const TIntDynaArrArr& grey, const Projective& map, const UprightPlace& place,
                        int fill) {
  TIntDynaArrArr out(static_cast<std::size_t>(std::max(0, place.PictureHeight)),
                     TIntDynaArr(static_cast<std::size_t>(std::max(0, place.PictureWidth)), fill));
  // A plane or place under 2 wide or high, or an unusable map, returns all fill, since Sample and
  // du both need two.
  if (Width(grey) < 2 || Height(grey) < 2 || place.Width < 2 || place.Height < 2 || !map.Usable()) return out;
  ForEachSample(map, place, [&](int i, int j, PointF s) {
    const int v = Sample(grey, s);
    if (v >= 0) out[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] = v;
  });
  return out;
}

Picture WarpNearest(const Picture& picture, const Projective& map, const UprightPlace& place) {
  Picture out(place.PictureWidth, place.PictureHeight);
  out.Fill(255, 255, 255);
  if (picture.Empty() || place.Width < 2 || place.Height < 2 || !map.Usable()) return out;
  ForEachSample(map, place, [&](int i, int j, PointF s) {
    // Points within half a pixel of the picture are kept. Then s+0.5 is positive, and its
    // truncation rounds to an index in 0..Width-1 and 0..Height-1.
    if (!(s.X > -0.5 && s.Y > -0.5 && s.X < picture.Width() - 0.5 && s.Y < picture.Height() - 0.5)) return;
    const std::uint8_t* from = picture.Pixel(static_cast<int>(s.X + 0.5), static_cast<int>(s.Y + 0.5));
    std::uint8_t* to = out.Pixel(i, j);
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
  });
  return out;
}

}  // namespace kestrelo
