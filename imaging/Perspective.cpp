/*
 * Builds the projective map from the unit square to a four-cornered figure and resamples a grey
 * plane through it into an upright rectangle. The constructor solves the eight coefficients from
 * the corners and marks the map usable only for a convex, unfolded figure. WarpGrey evaluates the
 * map at each output sample and interpolates bilinearly, leaving `fill` wherever the map is
 * unusable or lands outside the source.
 */
#include "imaging/Perspective.h"

#include <cmath>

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
  // When sx and sy both vanish the figure is a parallelogram, so g_ and h_ stay 0 and the map is
  // affine.
  if (std::abs(sx) < 1e-12 && std::abs(sy) < 1e-12) {
    a_ = p1.X - p0.X;
    b_ = p3.X - p0.X;
    d_ = p1.Y - p0.Y;
    e_ = p3.Y - p0.Y;
  } else {
    const double dx1 = p1.X - p2.X, dx2 = p3.X - p2.X;
    const double dy1 = p1.Y - p2.Y, dy2 = p3.Y - p2.Y;
    const double det = dx1 * dy2 - dx2 * dy1;
    // Collinear corners give a zero determinant; returning here leaves usable_ at its default
    // false.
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
  const double turns[] = {cross(p0, p1, p3), cross(p1, p2, p0), cross(p2, p3, p1), cross(p3, p0, p2)};
  bool same = true;
  for (double t : turns) same = same && t * turns[0] > 0;
  usable_ = same && 1 + g_ > 0 && 1 + h_ > 0 && 1 + g_ + h_ > 0;
}

PointF Projective::operator()(double u, double v) const {
  // At (0,0) w is 1, giving (c_, f_) = p0; at (1,0) w is 1 + g_, and x = (a_ + c_) / (1 + g_)
  // works out to p1.X.
  const double w = g_ * u + h_ * v + 1;
  return PointF{(a_ * u + b_ * v + c_) / w, (d_ * u + e_ * v + f_) / w};
}

TIntDynaArrArr WarpGrey(const TIntDynaArrArr& grey, const Projective& map, int width, int height,
                        int margin, int fill) {
  const int outW = width + 2 * margin;
  const int outH = height + 2 * margin;
  TIntDynaArrArr out(static_cast<std::size_t>(outH), TIntDynaArr(static_cast<std::size_t>(outW), fill));
  const int srcH = static_cast<int>(grey.size());
  const int srcW = srcH == 0 ? 0 : static_cast<int>(grey[0].size());
  if (srcW < 2 || srcH < 2 || width < 2 || height < 2 || !map.Usable()) return out;
  // Steps chosen so the last sample reaches 1: width 5 gives u = 0, 0.25, 0.5, 0.75, 1.
  const double du = 1.0 / (width - 1);
  const double dv = 1.0 / (height - 1);
  for (int j = 0; j < height; ++j) {
    TIntDynaArr& row = out[static_cast<std::size_t>(j + margin)];
    for (int i = 0; i < width; ++i) {
      const PointF s = map(i * du, j * dv);
      if (!(s.X >= 0 && s.Y >= 0 && s.X <= srcW - 1 && s.Y <= srcH - 1)) continue;
      // Clamping keeps x0 + 1 inside the row when s.X sits exactly on the last column; fx is then
      // 1, so that column's value is used.
      const int x0 = std::min(static_cast<int>(s.X), srcW - 2);
      const int y0 = std::min(static_cast<int>(s.Y), srcH - 2);
      const double fx = s.X - x0, fy = s.Y - y0;
      const TIntDynaArr& ra = grey[static_cast<std::size_t>(y0)];
      const TIntDynaArr& rb = grey[static_cast<std::size_t>(y0) + 1];
      const auto at = [](const TIntDynaArr& r, int x) { return static_cast<double>(r[static_cast<std::size_t>(x)]); };
      const double v = (1 - fy) * ((1 - fx) * at(ra, x0) + fx * at(ra, x0 + 1)) +
                       fy * ((1 - fx) * at(rb, x0) + fx * at(rb, x0 + 1));
      row[static_cast<std::size_t>(i + margin)] = static_cast<int>(std::lround(v));
    }
  }
  return out;
}

}  // namespace kestrelo
