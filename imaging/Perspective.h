#pragma once
// The projective map of a rectangle onto a four-sided figure (a sheet seen by
// a camera that is not straight above it), and the grey plane resampled
// through it into an upright rectangle.
#include <array>

#include "imaging/IntBmp.h"

namespace kestrelo {

struct PointF {
  double X = 0;
  double Y = 0;
};

// Maps (u, v) of the unit square to the figure: (0,0) -> corners[0] (top
// left), (1,0) -> corners[1] (top right), (0,1) -> corners[2] (bottom left),
// (1,1) -> corners[3] (bottom right), straight lines to straight lines.
class Projective {
 public:
  explicit Projective(const std::array<PointF, 4>& corners);
  PointF operator()(double u, double v) const;
  // False when the corners do not span a convex figure (no usable map).
  bool Usable() const { return usable_; }

 private:
  double a_ = 0, b_ = 0, c_ = 0, d_ = 0, e_ = 0, f_ = 0, g_ = 0, h_ = 0;
  bool usable_ = false;
};

// The figure's content as an upright width x height grey plane: the corner
// points land on (margin, margin), (margin + width - 1, margin), ... and the
// plane is width + 2 margin wide and height + 2 margin high. Samples are
// bilinear from `grey` (height rows of width values); the margin and any
// place outside the figure or the grey plane take `fill`.
TIntDynaArrArr WarpGrey(const TIntDynaArrArr& grey, const Projective& map, int width, int height,
                        int margin, int fill);

}  // namespace kestrelo
