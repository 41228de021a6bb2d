#include "analysis/Orientation.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace kestrelo {

namespace {

struct Pt {
  double X, Y;
};

bool Ink(const Picture& sheet, int x, int y) {
  if (x < 0 || y < 0 || x >= sheet.Width() || y >= sheet.Height()) return false;
  const std::uint8_t* p = sheet.Pixel(x, y);
  return p[0] < 10 && p[1] < 10 && p[2] < 10;
}

// The point at (u, v) of the frame, u and v from 0 to 1 across and down.
Pt At(const std::array<TPoint, 4>& c, double u, double v) {
  const auto mix = [](double a, double b, double t) { return a + (b - a) * t; };
  const double topX = mix(c[0].X, c[1].X, u), topY = mix(c[0].Y, c[1].Y, u);
  const double botX = mix(c[2].X, c[3].X, u), botY = mix(c[2].Y, c[3].Y, u);
  return Pt{mix(topX, botX, v), mix(topY, botY, v)};
}

// Share of the middle of side a-b (its ends are left out: the corner pieces
// differ by design) with ink `from` to `to` pixels outside it, `out` giving
// the outward direction (+1 down, -1 up).
double InkOutside(const Picture& sheet, TPoint a, TPoint b, int out) {
  int hits = 0, total = 0;
  const int x0 = a.X + (b.X - a.X) / 5, x1 = b.X - (b.X - a.X) / 5;
  for (int x = x0; x <= x1; ++x) {
    const double t = b.X == a.X ? 0 : static_cast<double>(x - a.X) / (b.X - a.X);
    const int y = static_cast<int>(std::lround(a.Y + t * (b.Y - a.Y)));
    ++total;
    // The bevel keeps 2-4 pixels of the bottom line below the point the
    // corner search finds; 2 and 3 pixels out stay clear of the edge pixel
    // itself on a frame that is found on its outer edge.
    if (Ink(sheet, x, y + 2 * out) || Ink(sheet, x, y + 3 * out)) ++hits;
  }
  return total == 0 ? 0 : static_cast<double>(hits) / total;
}

// Whether the lattice cell around (u, v) looks like a question-number label:
// box-wide bars at its top and bottom, and nothing as wide between them (a
// filled box is wide all down, an empty one is dashed and narrow).
bool LooksLikeLabel(const Picture& sheet, const std::array<TPoint, 4>& c, double u, double v,
                    double pitchX, double pitchY) {
  const Pt centre = At(c, u, v);
  const int left = static_cast<int>(std::lround(centre.X - 0.5 * pitchX));
  const int right = static_cast<int>(std::lround(centre.X + 0.5 * pitchX));
  const int top = static_cast<int>(std::lround(centre.Y - 0.5 * pitchY));
  const int bottom = static_cast<int>(std::lround(centre.Y + 0.5 * pitchY));
  const int wide = static_cast<int>(std::lround(0.45 * pitchX));
  int wideRows = 0;
  for (int y = top; y <= bottom; ++y) {
    int run = 0, longest = 0;
    for (int x = left; x <= right; ++x) {
      run = Ink(sheet, x, y) ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    if (longest >= wide) ++wideRows;
  }
  return wideRows >= 1 && wideRows <= 0.35 * (bottom - top + 1);
}

}  // namespace

OrientationCues FindOrientation(const Picture& sheet, const std::array<TPoint, 4>& corners,
                                const CardTemplate& tmpl) {
  OrientationCues cues;
  cues.InkAboveTop = InkOutside(sheet, corners[0], corners[1], -1);
  cues.InkBelowBottom = InkOutside(sheet, corners[2], corners[3], +1);

  // Label cells: the unreferenced cell left of every question that runs
  // left to right.
  std::set<std::pair<int, int>> used;
  for (const auto* blocks : {&tmpl.TestNo, &tmpl.Questions, &tmpl.Verifys}) {
    for (const TemplateBlock& b : *blocks) {
      for (const GridCellRef& r : tmpl.BlockCells(b)) used.insert({r.Line, r.Colum});
    }
  }
  std::set<std::pair<int, int>> labels;
  for (const TemplateBlock& q : tmpl.Questions) {
    if (q.Orient != "LeftRight") continue;
    const std::vector<GridCellRef> cells = tmpl.BlockCells(q);
    if (cells.empty() || cells.front().Colum == 0) continue;
    const std::pair<int, int> label{cells.front().Line, cells.front().Colum - 1};
    if (!used.count(label)) labels.insert(label);
  }
  const int rows = tmpl.LineCount, cols = tmpl.ColumCount;
  if (!labels.empty() && rows > 0 && cols > 1) {
    const double width = std::hypot(corners[1].X - corners[0].X, corners[1].Y - corners[0].Y);
    const double height = std::hypot(corners[2].X - corners[0].X, corners[2].Y - corners[0].Y);
    const double pitchX = width / cols, pitchY = height / rows;
    int asPrinted = 0, mirrored = 0;
    for (const auto& [r, col] : labels) {
      const double v = (r + 0.5) / rows;
      asPrinted += LooksLikeLabel(sheet, corners, (col + 0.5) / cols, v, pitchX, pitchY) ? 1 : 0;
      mirrored += LooksLikeLabel(sheet, corners, (cols - col - 0.5) / cols, v, pitchX, pitchY) ? 1 : 0;
    }
    cues.LabelsAsPrinted = static_cast<double>(asPrinted) / labels.size();
    cues.LabelsMirrored = static_cast<double>(mirrored) / labels.size();
  }

  // A cue counts when it is clear on one side and clearly weaker on the other.
  const auto says = [](double a, double b) { return a >= 0.5 && a - b >= 0.25; };
  const bool bottomDown = says(cues.InkBelowBottom, cues.InkAboveTop);
  const bool bottomUp = says(cues.InkAboveTop, cues.InkBelowBottom);
  const bool labelsLeft = says(cues.LabelsAsPrinted, cues.LabelsMirrored);
  const bool labelsRight = says(cues.LabelsMirrored, cues.LabelsAsPrinted);
  if (bottomUp && labelsRight) {
    cues.Way = SheetWay::Turned;
  } else if ((bottomUp && labelsLeft) || (bottomDown && labelsRight)) {
    cues.Way = SheetWay::Mirrored;
  } else if (bottomUp || labelsRight) {
    // Turned or mirrored, and the other cue cannot tell which.
    cues.Way = SheetWay::Unclear;
  }
  return cues;
}

void TurnHalf(Picture& sheet, TIntDynaArrArr& grey, std::array<TPoint, 4>& corners) {
  const int w = sheet.Width(), h = sheet.Height();
  for (int y = 0; y < (h + 1) / 2; ++y) {
    const int y2 = h - 1 - y;
    for (int x = 0; x < w; ++x) {
      const int x2 = w - 1 - x;
      if (y == y2 && x >= x2) break;
      std::uint8_t* a = sheet.Pixel(x, y);
      std::uint8_t* b = sheet.Pixel(x2, y2);
      for (int k = 0; k < 3; ++k) std::swap(a[k], b[k]);
    }
  }
  std::reverse(grey.begin(), grey.end());
  for (TIntDynaArr& row : grey) std::reverse(row.begin(), row.end());
  for (TPoint& p : corners) p = TPoint{w - 1 - p.X, h - 1 - p.Y};
  std::swap(corners[0], corners[3]);
  std::swap(corners[1], corners[2]);
}

}  // namespace kestrelo
