#include "analysis/ReadSheet.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "analysis/Orientation.h"
#include "analysis/PaperRectDevide.h"
#include "common/Rounding.h"
#include "imaging/FramePrep.h"
#include "imaging/ProjectiveMap.h"
#include "imaging/PictureOps.h"

namespace kestrelo {

namespace {

std::string_view TrimBlanks(std::string_view s) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool GreyMatches(const TIntDynaArrArr& grey, const Picture& picture) {
  return static_cast<int>(grey.size()) == picture.Height() &&
         std::all_of(grey.begin(), grey.end(), [&](const TIntDynaArr& row) {
           return static_cast<int>(row.size()) == picture.Width();
         });
}

TRect ClipTo(const TRect& r, const TRect& bounds) {
  return TRect{std::max(r.Left, bounds.Left), std::max(r.Top, bounds.Top),
               std::min(r.Right, bounds.Right), std::min(r.Bottom, bounds.Bottom)};
}

std::string AnswerIdOf(std::string_view line) {
  const std::size_t eq = line.find('=');
  return std::string(eq == std::string_view::npos ? line : line.substr(0, eq));
}

}  // namespace

TPoint DeskewedPoint(TPoint p, int frameWidth, int frameHeight, int skew) {
  // The turn shows source pixel (cx + dx·c − dy·s, cy + dx·s + dy·c) at
  // (cx + dx, cy + dy); this is its inverse.
  const int cx = frameWidth / 2;
  const int cy = frameHeight / 2;
  const double a = skew * 0.017453292519943295;
  const double s = std::sin(a);
  const double c = std::cos(a);
  const double ux = p.X - cx;
  const double uy = p.Y - cy;
  return TPoint{RoundEven(ux * c + uy * s) + cx, RoundEven(-ux * s + uy * c) + cy};
}

namespace {

// The sheet made upright: its black-and-white picture (moved into the
// result's Sheet), its grey plane, the corner marks where they now lie and
// the rectangle they bound.
struct Straightened {
  TIntDynaArrArr Grey;
  std::array<TPoint, 4> Corners;  // top-left, top-right, bottom-left, bottom-right
  TRect Marker;
};

// Whether the corner marks form a rectangle, up to the finder's pixel or
// two: such a sheet lies flat under a camera straight above it and turning
// straightens it exactly, as it always has. Beyond these the camera looks at
// a slant (3 % keystone bends the corners by about a degree) and turning
// would leave the grid sheared.
constexpr double kRectangleAngle = 0.75;  // degrees off square, at any corner
constexpr double kRectangleSides = 0.015;  // relative difference of opposite sides

bool NearlyRectangle(const std::array<TPoint, 4>& c) {
  const auto len = [](TPoint a, TPoint b) { return std::hypot(b.X - a.X, b.Y - a.Y); };
  const auto angle = [](TPoint a, TPoint b, TPoint d) {
    const double ux = a.X - b.X, uy = a.Y - b.Y, vx = d.X - b.X, vy = d.Y - b.Y;
    const double n = std::hypot(ux, uy) * std::hypot(vx, vy);
    return n <= 0 ? 0 : std::acos(std::clamp((ux * vx + uy * vy) / n, -1.0, 1.0)) * 57.29577951308232;
  };
  const auto differ = [](double a, double b) { return std::abs(a - b) > kRectangleSides * std::max(a, b); };
  if (differ(len(c[0], c[1]), len(c[2], c[3])) || differ(len(c[0], c[2]), len(c[1], c[3]))) return false;
  const double corners[] = {angle(c[2], c[0], c[1]), angle(c[0], c[1], c[3]), angle(c[1], c[3], c[2]),
                            angle(c[3], c[2], c[0])};
  return std::all_of(std::begin(corners), std::end(corners),
                     [](double a) { return std::abs(a - 90) <= kRectangleAngle; });
}

// Paper around the frame on the mapped sheet: the division wants the frame
// lines inside the picture.
constexpr int kMappedMargin = 6;

// Maps the quadrilateral of the corner marks to an upright rectangle of
// about the same size (the mean of each pair of opposite sides), centred
// where the quadrilateral lies, on a picture the frame's size (or larger
// when the rectangle needs it), so a sheet seen straight from above comes out
// as it went in. The grey plane is resampled bilinearly, the frame's
// black-and-white picture (binarised and cleaned by the frame watch) by the
// nearest pixel.
bool MapUpright(const ReadHandOff& h, ReadSheetResult& out, Straightened& st) {
  const auto f = [](TPoint p) { return PointF{static_cast<double>(p.X), static_cast<double>(p.Y)}; };
  const Projective map({f(h.TopLeft), f(h.TopRight), f(h.BottomLeft), f(h.BottomRight)});
  const auto len = [](TPoint a, TPoint b) { return std::hypot(b.X - a.X, b.Y - a.Y); };
  UprightPlace place;
  place.Width = RoundEven((len(h.TopLeft, h.TopRight) + len(h.BottomLeft, h.BottomRight)) / 2) + 1;
  place.Height = RoundEven((len(h.TopLeft, h.BottomLeft) + len(h.TopRight, h.BottomRight)) / 2) + 1;
  if (!map.Usable() || place.Width < 24 || place.Height < 24) {
    out.Reason = "the corner marks do not enclose a sheet";
    return false;
  }
  place.PictureWidth = std::max(h.Frame.Width(), place.Width + 2 * kMappedMargin);
  place.PictureHeight = std::max(h.Frame.Height(), place.Height + 2 * kMappedMargin);
  const double cx = (h.TopLeft.X + h.TopRight.X + h.BottomLeft.X + h.BottomRight.X) / 4.0;
  const double cy = (h.TopLeft.Y + h.TopRight.Y + h.BottomLeft.Y + h.BottomRight.Y) / 4.0;
  place.Left = std::clamp(RoundEven(cx - (place.Width - 1) / 2.0), kMappedMargin,
                          place.PictureWidth - place.Width - kMappedMargin);
  place.Top = std::clamp(RoundEven(cy - (place.Height - 1) / 2.0), kMappedMargin,
                         place.PictureHeight - place.Height - kMappedMargin);
  out.Sheet = WarpNearest(h.Frame, map, place);
  st.Grey = WarpGrey(h.Grey, map, place, 255);
  const int l = place.Left, t = place.Top, r = l + place.Width - 1, b = t + place.Height - 1;
  st.Corners = {TPoint{l, t}, TPoint{r, t}, TPoint{l, b}, TPoint{r, b}};
  st.Marker = TRect{l, t, r, b};
  return true;
}

// Reads a sheet that lies turned by 180 degrees the right way round and
// refuses one that shows itself mirrored. False (with the status and reason
// set) when the sheet must not be read.
bool Orient(ReadSheetResult& out, Straightened& st) {
  const OrientationCues cues = FindOrientation(out.Sheet, st.Corners, out.Template);
  const std::string seen = "labels " + std::to_string(cues.LabelsAsPrinted) + " as printed, " +
                           std::to_string(cues.LabelsMirrored) + " mirrored; frame ink above " +
                           std::to_string(cues.InkAboveTop) + ", below " +
                           std::to_string(cues.InkBelowBottom);
  switch (cues.Way) {
    case SheetWay::Upright:
      return true;
    case SheetWay::Turned: {
      const TRect m = st.Marker;
      TurnHalf(out.Sheet, st.Grey, st.Corners);
      const int w = out.Sheet.Width(), h = out.Sheet.Height();
      st.Marker = TRect{w - 1 - m.Right, h - 1 - m.Bottom, w - 1 - m.Left, h - 1 - m.Top};
      return true;
    }
    case SheetWay::Mirrored:
      out.Status = kSheetMirrored;
      out.Reason = "the sheet is mirrored (" + seen + ")";
      return false;
    case SheetWay::Unclear:
      break;
  }
  out.Status = kSheetWayUnclear;
  out.Reason = "the sheet is not upright and its cues disagree (" + seen + ")";
  return false;
}

// Straightens the handed-over frame into out.Sheet. False (with out.Reason
// set and the frame kept in out.Sheet) when the frame cannot be used.
bool Straighten(ReadHandOff& handOff, const Tcfg& cfg, ReadSheetResult& out, Straightened& st) {
  Picture& frame = handOff.Frame;
  if (frame.Empty()) {
    out.Reason = "the handed-over frame is empty";
    return false;
  }
  if (!GreyMatches(handOff.Grey, frame)) {
    out.Reason = "the grey plane does not match the handed-over frame";
    out.Sheet = std::move(frame);
    return false;
  }

  st.Corners = {handOff.TopLeft, handOff.TopRight, handOff.BottomLeft, handOff.BottomRight};
  st.Marker = handOff.Bounds;
  if (cfg.FAutoDeskew() && cfg.FPerspective() && !NearlyRectangle(st.Corners)) {
    if (std::abs(handOff.Skew) > kMaxSkew) {
      out.Reason = "the skew " + std::to_string(handOff.Skew) + " was not measured";
      out.Sheet = std::move(frame);
      return false;
    }
    if (!MapUpright(handOff, out, st)) {
      out.Sheet = std::move(frame);
      return false;
    }
    frame = Picture();
  } else if (handOff.Skew != 0 && cfg.FAutoDeskew()) {
    // The frame watch hands over only sheets it measured within this.
    if (std::abs(handOff.Skew) > kMaxSkew) {
      out.Reason = "the skew " + std::to_string(handOff.Skew) + " was not measured";
      out.Sheet = std::move(frame);
      return false;
    }
    RotateAboutCentre(frame, out.Sheet, handOff.Grey, st.Grey, handOff.Skew);
    // The corners are used on the straightened sheet (its sides are erased,
    // the shown part is widened to them), so they go where the turn put them.
    // The marks' bounding box of the tilted frame has no such counterpart:
    // turned, it would take in a margin that grows with the skew; the
    // corners alone bound the straightened sheet.
    const int w = frame.Width();
    const int h = frame.Height();
    for (TPoint& p : st.Corners) p = DeskewedPoint(p, w, h, handOff.Skew);
    const TPoint& c0 = st.Corners[0];
    st.Marker = TRect{c0.X, c0.Y, c0.X, c0.Y};
    for (const TPoint& p : st.Corners) {
      st.Marker = TRect{std::min(st.Marker.Left, p.X), std::min(st.Marker.Top, p.Y),
                        std::max(st.Marker.Right, p.X), std::max(st.Marker.Bottom, p.Y)};
    }
    frame = Picture();
  } else {
    out.Sheet = std::move(frame);
    st.Grey = std::move(handOff.Grey);
  }
  return Orient(out, st);
}

// One step of the "颜色浓度" value, the same as the user's own steps.
constexpr int kDarknessStep = 10;

// A still sheet's frame line goes from ink to paper within a pixel or two;
// even out of focus by 1.6 px its steepest step is a quarter of the
// contrast. A sheet that moves while the picture is taken smears its lines
// over its travel, the steepest step falling to one over the travel in
// pixels: below this, it moved by 5 px or more.
constexpr double kSmearedEdge = 0.22;

bool SecondTryHelps(const std::string& status) {
  return status == kAnalysisUnclear || status == kAnalysisFailed || status == kGridMismatch ||
         status == kMarksUnclear;
}

// The grey levels of the straightened sheet as they were before the analysis
// wrote its row lines into them: a marked pixel takes the level of the
// nearest unmarked one above or below it (the row lines run through the blank
// bands between boxes, so that is paper like the pixel was), paper white when
// there is none.
std::vector<std::uint8_t> GreyLevels(const TIntDynaArrArr& grey, int w, int h) {
  constexpr int kFirstMarker = 256;
  std::vector<std::uint8_t> levels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 255);
  // A pixel outside its row counts as a marker: never read, never taken.
  const auto at = [&](int x, int y) {
    const TIntDynaArr& row = grey[static_cast<std::size_t>(y)];
    return x < static_cast<int>(row.size()) ? row[static_cast<std::size_t>(x)] : kFirstMarker;
  };
  h = std::min(h, static_cast<int>(grey.size()));
  for (int y = 0; y < h; ++y) {
    std::uint8_t* dst = levels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    for (int x = 0; x < w; ++x) {
      int v = at(x, y);
      // Row lines are one pixel high and never touch: the next row is free.
      for (int d = 1; v >= kFirstMarker && d <= 2; ++d) {
        if (y - d >= 0 && at(x, y - d) < kFirstMarker) v = at(x, y - d);
        else if (y + d < h && at(x, y + d) < kFirstMarker) v = at(x, y + d);
      }
      dst[x] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
    }
  }
  return levels;
}

// The frame watch's binarisation and cleaning, on the straightened levels
// (a grey picture gives back its own levels as its grey).
void Rebinarise(const std::vector<std::uint8_t>& levels, int w, int h,
                const FrameCleaning& cleaning, Picture& sheet, TIntDynaArrArr& grey) {
  sheet = Picture(w, h);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* src =
        levels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    std::uint8_t* p = sheet.Row(y);
    for (int x = 0; x < w; ++x, p += 3) p[0] = p[1] = p[2] = src[x];
  }
  TIntBmp work;
  PrepareFrame(work, sheet, cleaning);
  grey = std::move(work.Grey);
}

// How sharp the frame lines are: the steepest grey step across them (median
// over samples across the top and bottom lines, and over samples across the
// left and right ones) relative to the ink-to-paper contrast of the sharper
// direction. The smaller direction counts: a sheet moved sideways smears only
// the lines across its travel, and a smear wider than a line also lightens
// it, so its own contrast would hide the smear. -1 when too few samples
// cross ink.
double EdgeSharpness(const std::vector<std::uint8_t>& levels, int w, int h,
                     const std::array<TPoint, 4>& corners) {
  constexpr int kReach = 10;        // pixels either side of the line
  constexpr int kMinContrast = 40;  // grey levels between ink and paper
  const auto level = [&](int x, int y) {
    return static_cast<int>(levels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                                   static_cast<std::size_t>(x)]);
  };
  const auto median = [](std::vector<int>& v) {
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
  };
  // Pairs of corners (top-left 0, top-right 1, bottom-left 2, bottom-right 3).
  const int across[2][2][2] = {{{0, 1}, {2, 3}}, {{0, 2}, {1, 3}}};
  int steps[2] = {-1, -1};
  int contrast = 0;
  for (int dir = 0; dir < 2; ++dir) {
    std::vector<int> step, range;
    for (const auto& e : across[dir]) {
      const TPoint a = corners[static_cast<std::size_t>(e[0])];
      const TPoint b = corners[static_cast<std::size_t>(e[1])];
      for (int k = 2; k <= 8; ++k) {
        const int cx = a.X + (b.X - a.X) * k / 10;
        const int cy = a.Y + (b.Y - a.Y) * k / 10;
        int lo = 255, hi = 0, steepest = 0, prev = -1;
        for (int t = -kReach; t <= kReach; ++t) {
          const int x = dir == 0 ? cx : cx + t;
          const int y = dir == 0 ? cy + t : cy;
          if (x < 0 || y < 0 || x >= w || y >= h) continue;
          const int v = level(x, y);
          lo = std::min(lo, v);
          hi = std::max(hi, v);
          if (prev >= 0) steepest = std::max(steepest, std::abs(v - prev));
          prev = v;
        }
        if (hi - lo < kMinContrast) continue;
        step.push_back(steepest);
        range.push_back(hi - lo);
      }
    }
    if (step.size() < 5) continue;
    steps[dir] = median(step);
    contrast = std::max(contrast, median(range));
  }
  if (steps[0] < 0 && steps[1] < 0) return -1;
  const int steepest = steps[0] < 0   ? steps[1]
                       : steps[1] < 0 ? steps[0]
                                      : std::min(steps[0], steps[1]);
  return static_cast<double>(steepest) / contrast;
}

// Questions whose decision has no margin are named for review. When more
// than a quarter of the used questions are doubtful the whole reading is off
// (darkness, focus), not a pupil's light mark: the sheet is refused, and a
// second darkness may read it. A card with nothing marked is refused too.
void JudgeChecks(const std::vector<std::optional<double>>& margins, ReadSheetResult& out) {
  out.Checks.assign(out.AnswerLines.size(), QuestionCheck{});
  std::vector<std::size_t> doubtful;
  std::size_t used = 0;
  for (std::size_t i = 0; i < out.Checks.size() && i < margins.size(); ++i) {
    if (!margins[i]) continue;
    ++used;
    out.Checks[i].Margin = *margins[i];
    out.Checks[i].Doubtful = *margins[i] < kDoubtMargin;
    if (out.Checks[i].Doubtful) doubtful.push_back(i);
  }
  const bool anyMark =
      !out.ExamNo.empty() ||
      std::any_of(out.AnswerLines.begin(), out.AnswerLines.end(),
                  [](const std::string& l) { return !TrimBlanks(AnswerValue(l)).empty(); });
  std::string named;
  for (std::size_t i : doubtful) {
    named += (named.empty() ? "" : ", ") + AnswerIdOf(out.AnswerLines[i]);
  }
  const auto refuse = [&](const char* status, std::string reason) {
    out.Status = status;
    out.Reason = std::move(reason);
    out.ExamNo.clear();
    out.AnswerLines.clear();
    out.Checks.clear();
  };
  if (!anyMark) {
    refuse(kBlankCard, doubtful.empty() ? "no mark on the examinee number or any question"
                                        : "no mark taken; questions without margin: " + named);
  } else if (4 * doubtful.size() > used) {
    refuse(kMarksUnclear, std::to_string(doubtful.size()) + " of " + std::to_string(used) +
                              " questions read without margin: " + named);
  } else {
    out.NeedsReview = !doubtful.empty();
  }
}

// Divides the straightened sheet, lays out its grid and reads it.
void AnalyseStraightened(Straightened& st, std::int32_t sequence, const std::vector<TAnswer>& key,
                         const Tcfg& cfg, const ReadSheetOptions& options, ReadSheetResult& out) {
  TIntBmp bmp;
  bmp.LoadBitmap(out.Sheet);
  try {
    TPaperRectDevide division;
    division.Bmp = &bmp;
    division.SetPaperConfig(out.Template);
    division.Devide();

    const TRect& g = division.GridRect;
    const TPoint& tl = st.Corners[0];
    const TPoint& tr = st.Corners[1];
    const TPoint& bl = st.Corners[2];
    const TPoint& br = st.Corners[3];
    const TRect& marker = st.Marker;
    out.SheetRect = ClipTo(TRect{std::min({tl.X, bl.X, g.Left, marker.Left}),
                                 std::min({tl.Y, tr.Y, g.Top, marker.Top}),
                                 std::max({tr.X, br.X, g.Right, marker.Right}),
                                 std::max({bl.Y, br.Y, g.Bottom, marker.Bottom})},
                           bmp.BoundsRect);

    // The analysis works on the grid between the frame lines; the widened
    // rectangle only tells what to show.
    TRectAnalyse analyse(division.GridRect, division.LineCount, division.ColumCount, cfg);
    analyse.PaperDevide = &division;
    analyse.Bmp = &bmp;
    analyse.GreyPlane = &st.Grey;
    analyse.JudgeValue = options.JudgeValue;
    analyse.SheetNo = sequence;
    analyse.DebugFolder = options.DebugFolder;
    for (int i = 0; i < 4; ++i) analyse.Corners[i] = st.Corners[static_cast<std::size_t>(i)];
    analyse.AnswerKey = &key;
    analyse.EnableVerify = options.EnableVerify;
    analyse.DebugCellRect = options.DebugCellRect;

    std::string status;
    std::string examNo;
    analyse.Analyse(out.AnswerLines, examNo, status);
    out.Status = std::string(TrimBlanks(status));
    if (out.Ok()) {
      out.ExamNo = std::string(TrimBlanks(examNo));
      JudgeChecks(analyse.QuestionMargins, out);
    }
    out.VerifyText = analyse.VerifyText;
    out.LightestMarked = analyse.LightestMarked;
    out.DarkestUnmarked = analyse.DarkestUnmarked;
    out.RowDebugPicture = std::move(analyse.ErrPicture);
    out.ColumDebugPicture = std::move(analyse.WrrPicture);
    if (out.Ok()) {
      out.Cells = std::move(analyse.Cells);
    } else if (out.Reason.empty()) {
      out.Reason = analyse.FailReason;
    }
  } catch (const AnalysisError& e) {
    // The division and the cell addressing fail only on sheets whose lines
    // could not be found as the template wants them.
    out.Status = kAnalysisFailed;
    out.Reason = e.what();
    out.AnswerLines.clear();
  }
}

}  // namespace

ReadSheetResult ReadSheet(ReadHandOff handOff, const std::vector<TAnswer>& key, const Tcfg& cfg,
                          const ReadSheetOptions& options) {
  ReadSheetResult out;
  out.Status = kAnalysisFailed;
  out.Template = CardTemplate::FromText(handOff.TemplateText, "template");
  Straightened st;
  const int darkness = std::clamp(handOff.Darkness, 0, 50);
  out.DarknessUsed = darkness;
  if (!Straighten(handOff, cfg, out, st)) return out;
  const int w = out.Sheet.Width();
  const int h = out.Sheet.Height();
  AnalyseStraightened(st, handOff.Sequence, key, cfg, options, out);
  if (!SecondTryHelps(out.Status)) return out;
  const std::vector<std::uint8_t> levels = GreyLevels(st.Grey, w, h);

  // The same frame at the neighbouring darkness values: more ink first (a
  // soft frame loses its thin box outlines), then less (a dark frame merges
  // them). Kept only when it reads the whole sheet with margin.
  for (const int d : {darkness + kDarknessStep, darkness - kDarknessStep}) {
    if (d < 0 || d > 50) continue;
    ReadSheetResult retry;
    retry.Template = out.Template;
    retry.DarknessUsed = d;
    Straightened again;
    again.Corners = st.Corners;
    again.Marker = st.Marker;
    Rebinarise(levels, w, h, CleaningFrom(cfg, d), retry.Sheet, again.Grey);
    AnalyseStraightened(again, handOff.Sequence, key, cfg, options, retry);
    if (retry.Ok() && !retry.NeedsReview) return retry;
  }
  const double sharpness = EdgeSharpness(levels, w, h, st.Corners);
  if (sharpness >= 0 && sharpness < kSmearedEdge) {
    out.Reason = "the frame lines are smeared (steepest step " +
                 std::to_string(RoundEven(100 * sharpness)) + " % of their contrast); " +
                 out.Status + ": " + out.Reason;
    out.Status = kFrameMoving;
  }
  return out;
}

std::string_view AnswerValue(std::string_view line) {
  const std::size_t eq = line.find('=');
  return eq == std::string_view::npos ? line : line.substr(eq + 1);
}

std::vector<std::string> AnswerValues(const std::vector<std::string>& lines) {
  std::vector<std::string> values;
  values.reserve(lines.size());
  for (const std::string& line : lines) values.emplace_back(AnswerValue(line));
  return values;
}

void OutlineMultiGroups(Picture& sheet, const CardTemplate& tmpl,
                        const std::vector<std::vector<TCellInfo>>& cells,
                        const std::vector<TAnswer>& key) {
  const auto cellRect = [&](GridCellRef ref) -> std::optional<TRect> {
    if (ref.Line < 0 || ref.Line >= static_cast<int>(cells.size())) return std::nullopt;
    const auto& row = cells[static_cast<std::size_t>(ref.Line)];
    if (ref.Colum < 0 || ref.Colum >= static_cast<int>(row.size())) return std::nullopt;
    return row[static_cast<std::size_t>(ref.Colum)].Rect;
  };
  // From the first cell's top-left to the last cell's bottom-right, along
  // the block's own direction.
  const auto questionRect = [&](std::size_t i) -> std::optional<TRect> {
    const std::vector<GridCellRef> refs = tmpl.BlockCells(tmpl.Questions[i]);
    if (refs.empty()) return std::nullopt;
    const std::optional<TRect> first = cellRect(refs.front());
    const std::optional<TRect> last = cellRect(refs.back());
    if (!first || !last) return std::nullopt;
    return TRect{first->Left, first->Top, last->Right, last->Bottom};
  };

  TIntBmp bmp;
  bmp.LoadBitmap(sheet);
  const TColorTriple blue = ColorToTriple(clBlue);
  const auto draw = [&](const std::optional<TRect>& start, const std::optional<TRect>& end) {
    if (start && end)
      bmp.PaintBorder(TRect{start->Left, start->Top, end->Right, end->Bottom}, 3, true, blue);
  };

  const std::size_t n = tmpl.Questions.size();
  const int perLine = std::max(1, tmpl.LineQuestionCount);
  bool open = false;
  std::optional<TRect> frame;
  for (std::size_t i = 0; i < n; ++i) {
    const bool multi = i < key.size() && key[i].IsMulti;
    if (!open && multi) {
      open = true;
      frame = questionRect(i);
    }
    if (open && multi && (static_cast<int>(i) + 1) % perLine == 0) {
      open = false;
      draw(frame, questionRect(i));
    }
    if (open && !multi) {
      open = false;
      draw(frame, questionRect(i - 1));
    }
    if (open && i + 1 == n) {
      open = false;
      draw(frame, questionRect(i));
    }
  }
}

}  // namespace kestrelo
