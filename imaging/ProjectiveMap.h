#pragma once
// The projective map of a rectangle onto a four-sided figure (a sheet seen by
// a camera that is not straight above it), and the grey plane resampled
// through it into an upright rectangle.
#include <array>

#include "imaging/IntBmp.h"
#include "imaging/Picture.h"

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
  // The numerators and the denominator of the map are linear in u: their
  // values at (u, v) and their steps for u + du, so a row is walked with
  // additions and one division per point.
  struct Walk {
    double X, Y, W, StepX, StepY, StepW;
  };
  Walk Along(double u, double v, double du) const;
  // False when the corners do not span a convex figure (no usable map).
  bool Usable() const { return usable_; }

 private:
  double a_ = 0, b_ = 0, c_ = 0, d_ = 0, e_ = 0, f_ = 0, g_ = 0, h_ = 0;
  bool usable_ = false;
};

// Where the upright rectangle lies on the resampled picture: the figure's
// corners land on (Left, Top), (Left + Width - 1, Top), (Left, Top + Height
// - 1) and (Left + Width - 1, Top + Height - 1) of a PictureWidth x
// PictureHeight picture; the rest shows what lies around the figure.
struct UprightPlace {
  int Width = 0;
  int Height = 0;
  int Left = 0;
  int Top = 0;
  int PictureWidth = 0;
  int PictureHeight = 0;
};

// The grey plane (rows of equal length) resampled bilinearly through the
// map; places outside the grey plane take `fill`.
TIntDynaArrArr WarpGrey(const TIntDynaArrArr& grey, const Projective& map, const UprightPlace& place,
                        int fill);

// A picture resampled through the map, each output pixel taking the source
// pixel nearest to where it falls (white outside the picture). Used for the
// black-and-white frame: a bilinear sample of a box outline one pixel wide
// lands between ink and paper and would fall to paper when binarised again,
// while the nearest pixel keeps the frame's own verdict.
Picture WarpNearest(const Picture& picture, const Projective& map, const UprightPlace& place);

}  // namespace kestrelo
