/*
 * Mirrors, turns and resamples 24-bit pictures of three-byte pixels, and finds ruled lines on an
 * integer bitmap. RotateAboutCentre turns a picture and its grey matrix together, taking the
 * nearest source pixel, with white where nothing maps. LocateLineRow drives the line tools.
 * FindLargestBlock fills each near-black patch of a band with kDealtBlack and keeps the largest;
 * an end point and LineAngle then fix its slope. The row returned is the one crossed by the least
 * remaining ink.
 */
#include "imaging/PictureOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "common/Error.h"
#include "common/Rounding.h"

namespace kestrelo {

int BytesPerPixel(const Picture&) { return Picture::kBytesPerPixel; }

void MirrorLeftRight(Picture& picture) {
  const int w = picture.Width();
  for (int y = 0; y < picture.Height(); ++y) {
    std::uint8_t* row = picture.Row(y);
    // Pixel i swaps with pixel w-1-i only up to the middle, so no pair is swapped back: with w=5,
    // 0 swaps with 4 and 1 with 3.
    for (int i = 0; i <= (w - 1) / 2; ++i) {
      std::swap_ranges(row + 3 * i, row + 3 * i + 3, row + 3 * (w - 1 - i));
    }
  }
}

void MirrorTopBottom(Picture& picture) {
  const int h = picture.Height();
  const std::size_t stride = picture.Stride();
  for (int r = 0; r <= (h - 1) / 2; ++r) {
    // The centre row of an odd height stays in place: with h=5, row 0 swaps with 4 and row 1 with
    // 3, then the loop stops.
    if (r == h - 1 - r) break;
    std::swap_ranges(picture.Row(r), picture.Row(r) + stride, picture.Row(h - 1 - r));
  }
}

void RotateQuarterTurns(Picture& picture, int angle) {
  // Multiples of 90 are brought into 0..359, so -90 becomes 270 and 450 becomes 90; an angle such
  // as 45 throws.
  const int a = ((angle % 360) + 360) % 360;
  if (a == 0) return;
  if (a != 90 && a != 180 && a != 270) {
    throw Error("a picture turns by quarter turns only, not by " + std::to_string(angle));
  }
  const int w = picture.Width();
  const int h = picture.Height();
  const int w2 = a == 180 ? w : h;
  const int h2 = a == 180 ? h : w;
  Picture dst(w2, h2);
  for (int r = 0; r < h; ++r) {
    const std::uint8_t* src = picture.Row(r);
    for (int c = 0; c < w; ++c) {
      std::uint8_t* d;
      // Pixel takes x then y, and rows run down the picture. A turn of 90 sends the source top
      // left to the top right (clockwise), 180 sends it to the bottom right and 270 to the bottom
      // left.
      if (a == 90) {
        d = dst.Pixel(w2 - 1 - r, c);
      } else if (a == 180) {
        d = dst.Pixel(w - 1 - c, h - 1 - r);
      } else {
        d = dst.Pixel(r, w - 1 - c);
      }
      std::memcpy(d, src + 3 * c, 3);
    }
  }
  picture = std::move(dst);
}

void RotateAboutCentre(const Picture& src, Picture& dst, TIntDynaArrArr& greyIn,
                       TIntDynaArrArr& greyOut, double angle) {
  const int sw = src.Width();
  const int sh = src.Height();
  const int cx = sw / 2;
  const int cy = sh / 2;
  const double a = angle * 0.017453292519943295;
  const double s = std::sin(a);
  const double c = std::cos(a);

  int dw, dh;
  // The output is the bounding box of the turned picture, and the sign of s*c picks which pair of
  // sums gives its sides. Example: 100x50 at 90 degrees gives s=1 and c near 0, so the output is
  // 50x100.
  if (s * c >= 0) {
    dw = RoundEven(std::fabs(sh * s + sw * c));
    dh = RoundEven(std::fabs(sh * c + sw * s));
  } else {
    dw = RoundEven(std::fabs(sw * c - sh * s));
    dh = RoundEven(std::fabs(sw * s - sh * c));
  }
  dst.Resize(dw, dh);
  greyOut.assign(static_cast<std::size_t>(dh), TIntDynaArr(static_cast<std::size_t>(dw), 255));

  // A grey matrix that does not match the picture is treated as white
  // rather than read out of bounds.
  const bool greyOk = static_cast<int>(greyIn.size()) == sh &&
                      std::all_of(greyIn.begin(), greyIn.end(),
                                  [&](const TIntDynaArr& r) { return static_cast<int>(r.size()) == sw; });

  // The products of a column's offset are the same for every row: computed
  // once, they give exactly the values the per-pixel expression would.
  std::vector<double> colCos(static_cast<std::size_t>(dw)), colSin(static_cast<std::size_t>(dw));
  for (int x = 0; x < dw; ++x) {
    const double dx = x - cx;
    colCos[static_cast<std::size_t>(x)] = dx * c;
    colSin[static_cast<std::size_t>(x)] = dx * s;
  }
  for (int y = 0; y < dh; ++y) {
    std::uint8_t* drow = dst.Row(y);
    int* grow = greyOut[static_cast<std::size_t>(y)].data();
    const double dy = y - cy;
    const double rowSin = dy * s;
    const double rowCos = dy * c;
    for (int x = 0; x < dw; ++x) {
      const int sx = RoundEven(colCos[static_cast<std::size_t>(x)] - rowSin) + cx;
      const int sy = RoundEven(colSin[static_cast<std::size_t>(x)] + rowCos) + cy;
      std::uint8_t* d = drow + 3 * x;
      if (sx >= 0 && sx <= sw - 1 && sy >= 0 && sy <= sh - 1) {
        const std::uint8_t* p = src.Pixel(sx, sy);
        d[0] = p[0];
        d[1] = p[1];
        d[2] = p[2];
        // Grey is read at the same source pixel, so greyOut stays aligned with dst. Outside the
        // source, both are white.
        grow[x] = greyOk ? greyIn[static_cast<std::size_t>(sy)][static_cast<std::size_t>(sx)] : 255;
      } else {
        d[0] = d[1] = d[2] = 255;
        grow[x] = 255;
      }
    }
  }
  // On return, the caller's greyIn is empty.
  TIntDynaArrArr().swap(greyIn);
}

void FindLargestBlock(TIntBmp& bmp, const TRect& scan, const TRect& limit, TColorTriple match,
                      TColorTriple fill, TDotBlock& best) {
  best = TDotBlock{};
  int bestCount = 0;
  int k = 0;
  TDotBlock block;
  for (int y = scan.Top; y <= scan.Bottom; ++y) {
    for (int x = scan.Left; x <= scan.Right; ++x) {
      if (!bmp.IsColor(y, x, match)) continue;
      bmp.FloodFillBuf(bmp.PointBufs[k], limit, x, y, match, fill, block);
      if (block.Count > bestCount) {
        bestCount = block.Count;
        best = block;
        // best may point into the buffer just filled, so later fills switch to the other PointBufs
        // entry. Only a strictly larger block replaces best, so the first of equal blocks wins,
        // and no match leaves best empty.
        k = 1 - k;
      }
    }
  }
}

void LineLeftEnd(const TIntBmp&, const TDotBlock& block, TPoint& p) {
  int best = 9999999;
  for (const TFindPoint& q : block.PointSpan()) {
    if (q.X < best) {
      best = q.X;
      p = TPoint{q.X, q.Y};
    }
  }
}

void LineRightEnd(const TIntBmp& bmp, const TDotBlock& block, TPoint& p) {
  int best = -1;
  TPoint found{};
  for (const TFindPoint& q : block.PointSpan()) {
    if (q.X > best) {
      best = q.X;
      found = TPoint{q.X, q.Y};
    }
  }
  // Down the column over the line's thickness, to sit on its lower middle.
  int k = 0;
  while (bmp.IsColor(found.Y + k, found.X, kDealtBlack)) ++k;
  // found.Y + k - k/2 takes half the run, rounded up: a run of 5 dealt pixels gives found.Y + 3,
  // and a run of 4 gives found.Y + 2.
  p = TPoint{found.X, found.Y + k - k / 2};
}

int LineAngle(const TIntBmp& bmp, const TDotBlock& block, TPoint p, TColorTriple colour) {
  int result = 0;
  int bestCount = 0;
  // Whole degrees from -3 to 3 are tried, counting pixels of colour on the line through p across
  // the block's columns. Only a strictly higher count wins, so ties keep the smaller angle and no
  // hit at all gives 0.
  for (int t = -3; t <= 3; ++t) {
    const double tn = std::tan(t * std::numbers::pi / 180.0);
    int count = 0;
    for (int x = block.Left; x <= block.Right; ++x) {
      const int yl = RoundEven((x - p.X) * tn + p.Y);
      if (bmp.IsColor(yl, x, colour)) ++count;
    }
    if (count > bestCount) {
      bestCount = count;
      result = t;
    }
  }
  return result;
}

int LocateLineRow(TIntBmp& bmp, int row, int half, const TRect& r, bool fromLeft) {
  const TRect band{r.Left, row - half, r.Right, row + half};
  TDotBlock block;
  FindLargestBlock(bmp, band, band, kNearBlack, kDealtBlack, block);
  // No line was found in the band, so row comes back unchanged.
  if (block.Count == 0) return row;

  TPoint a{}, b{};
  if (fromLeft) {
    LineLeftEnd(bmp, block, a);
    const int t = LineAngle(bmp, block, a, kDealtBlack);
    b.X = block.Right;
    b.Y = RoundEven(std::tan(t * std::numbers::pi / 180.0) * (b.X - a.X) + a.Y);
  } else {
    LineRightEnd(bmp, block, b);
    const int t = LineAngle(bmp, block, b, kDealtBlack);
    a.X = block.Left;
    a.Y = RoundEven(std::tan(t * std::numbers::pi / 180.0) * (a.X - b.X) + b.Y);
  }
  const TPoint m{(a.X + b.X) / 2, (a.Y + b.Y) / 2};

  // The line's own pixels are dealt with by now: what is counted is other ink
  // crossing each candidate row.
  const auto inkAcross = [&](int y) {
    int n = 0;
    for (int x = a.X; x <= b.X; ++x) {
      if (bmp.IsColor(y, x, kBlack)) ++n;
    }
    return n;
  };
  const int one = inkAcross(a.Y);
  const int two = inkAcross(m.Y);
  const int three = inkAcross(b.Y);
  // The row with strictly the least ink wins, and any tie keeps the middle: counts 2, 5, 7 give
  // a.Y, while 4, 4, 6 give m.Y.
  int result = m.Y;
  if (one < two && one < three) result = a.Y;
  if (three < one && three < two) result = b.Y;
  return result;
}

}  // namespace kestrelo
