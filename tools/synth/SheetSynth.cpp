/*
 * Turns a sheet order (card, condition, seed) into a synthetic photographed answer sheet together
 * with the ground truth a reader is scored against. PlanSheet draws the camera scene, desk
 * surface, marking habits and page placement, then perturbs whatever the order's condition calls
 * for. SheetSynth::Make draws and adjusts the answers, plans marks and page, shoots the frame and
 * records everything in a GroundTruth. Every aspect draws from its own fork of the order's
 * generator, so drawing more for one aspect never shifts another. TruthJson writes that truth out,
 * AnswerAccepted judges one reading against it, and ForEachOnThreads spreads sheet indices over
 * threads that each own a SheetSynth.
 */
#include "tools/synth/SheetSynth.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "common/Error.h"

namespace kestrelo::synth {

namespace {

// Pairs a condition with the name used by ConditionName, ConditionFromName and the truth JSON.
struct ConditionInfo {
  Condition C;
  const char* Name;
};
// AllConditions returns this order, and ClassicConditions takes its first nine entries (clean
// through edges), so inserting an entry before "edges" changes the classic set.
constexpr ConditionInfo kConditions[] = {
    {Condition::Clean, "clean"},
    {Condition::Turned, "turned"},
    {Condition::Perspective, "perspective"},
    {Condition::Blurred, "blurred"},
    {Condition::Noisy, "noisy"},
    {Condition::Light, "light"},
    {Condition::LightPencil, "light-pencil"},
    {Condition::Messy, "messy"},
    {Condition::Edges, "edges"},
    {Condition::Desk, "desk"},
    {Condition::Keystone, "keystone"},
    {Condition::Defocus, "defocus"},
    {Condition::CornerLight, "corner-light"},
    {Condition::MultiMarks, "multi-marks"},
    {Condition::PartNumber, "part-number"},
    {Condition::UpsideDown, "upside-down"},
    {Condition::Mirrored, "mirrored"},
    {Condition::Blank, "blank"},
};

// Byte-wise xor then multiply, so a card name hashes to the same value on every run and platform.
std::uint64_t NameHash(std::string_view s) {
  std::uint64_t h = 1469598103934665603ull;
  for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

// One generator per order: the card, the condition and the seed all count.
Rng OrderRng(const SheetOrder& order) {
  // The seed is mixed first; the card name's hash and the condition, shifted into the top byte,
  // are xored in, so one seed gives different sheets per card and per condition.
  return Rng(Rng::Mix(order.Seed) ^ NameHash(order.Card) ^
             (static_cast<std::uint64_t>(order.Cond) << 56));
}

// Distance from the frame to the picture's edge on each side (left, top, right, bottom).
std::array<double, 4> Clearance(const FrameCorners& k, const CameraScene& s) {
  // Extremes start far out so the first corner replaces them; the result is the corners' bounding
  // box.
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
  for (const FramePoint& p : k) {
    x0 = std::min(x0, p.X);
    y0 = std::min(y0, p.Y);
    x1 = std::max(x1, p.X);
    y1 = std::max(y1, p.Y);
  }
  // A side comes out negative when the frame crosses that picture edge.
  return {x0, y0, s.Width - x1, s.Height - y1};
}

// A coverage within [lo, hi] at which the frame fits; false when none does.
bool FitCoverage(const SynthCard& card, CameraScene& s, double lo, double hi, Rng& rng) {
  // Tries 201 evenly spaced coverages from lo to hi inclusive, keeping every one at which
  // FrameFits (with 8 as its margin argument) accepts the corners. On failure no random number is
  // drawn and s.Coverage is left at hi.
  std::vector<double> fits;
  for (int i = 0; i <= 200; ++i) {
    const double c = lo + (hi - lo) * i / 200.0;
    s.Coverage = c;
    if (FrameFits(CornersInFrame(card, s), s, 8)) fits.push_back(c);
  }
  if (fits.empty()) return false;
  // Picking uniformly among the fitting values rather than the first keeps coverage spread over
  // the range; with lo 0.6 and hi 0.9 the candidates are 0.0015 apart.
  s.Coverage = fits[static_cast<std::size_t>(rng.Int(0, static_cast<int>(fits.size()) - 1))];
  return true;
}

// The paper ending `depth0` pixels inside the picture's edge `side` (0 left,
// 1 top, 2 right, 3 bottom) at the edge's start and `depth1` at its end: a
// slanting sliver of desk.
std::array<double, 3> SliverSide(int side, double depth0, double depth1, const CameraScene& s) {
  // Returns {a, b, c} with a*x + b*y + c zero on the paper's edge and positive on the paper side,
  // the convention PaperAround also uses. For the left side with depth0 1, depth1 3 and height
  // 1000, the edge runs x = 1 + 0.002*y. The coefficients are not normalised, but with slopes of a
  // few thousandths the value stays close to a pixel distance.
  const double slopeY = (depth1 - depth0) / s.Height, slopeX = (depth1 - depth0) / s.Width;
  switch (side) {
    case 0:
      return {1, -slopeY, -depth0};
    case 1:
      return {-slopeX, 1, -depth0};
    case 2:
      return {-1, -slopeY, s.Width - depth0};
    default:
      return {-slopeX, -1, s.Height - depth0};
  }
}

// The paper's edges `margin` pixels outside the frame's top, right, bottom
// and left edges, as half-planes facing inwards; and, per picture corner, by
// how much more the paper would have to reach out to cover it (the desk
// shows there when positive).
std::vector<std::array<double, 3>> PaperAround(const FrameCorners& k, const CameraScene& s,
                                               const std::array<double, 4>& margin,
                                               std::array<double, 4>* cornerDepth) {
  // Walks round the frame so edge i runs from ring[i] to ring[i+1]: top, right, bottom, left, the
  // same order as margin and as the caller's margins.
  const FramePoint ring[4] = {k[0], k[1], k[3], k[2]};
  // The frame's centre serves only to point each normal inwards.
  double mx = 0, my = 0;
  for (const FramePoint& p : ring) {
    mx += p.X / 4;
    my += p.Y / 4;
  }
  std::vector<std::array<double, 3>> sides;
  for (std::size_t i = 0; i < 4; ++i) {
    const FramePoint& a = ring[i];
    const FramePoint& b = ring[(i + 1) % 4];
    // Perpendicular to the edge. The flip below makes the normal face the centre whatever the
    // corners' winding.
    double nx = a.Y - b.Y, ny = b.X - a.X;
    const double len = std::hypot(nx, ny);
    nx /= len;
    ny /= len;
    if (nx * (mx - a.X) + ny * (my - a.Y) < 0) {
      nx = -nx;
      ny = -ny;
    }
    // At the frame edge the value equals margin, so the zero line sits margin pixels outside the
    // frame.
    sides.push_back({nx, ny, -(nx * a.X + ny * a.Y) + margin[i]});
  }
  if (cornerDepth != nullptr) {
    // Picture corners in the order (0,0), (W,0), (0,H), (W,H).
    const double px[4] = {0, static_cast<double>(s.Width), 0, static_cast<double>(s.Width)};
    const double py[4] = {0, 0, static_cast<double>(s.Height), static_cast<double>(s.Height)};
    for (std::size_t c = 0; c < 4; ++c) {
      // A corner is on the paper only when every side's value is non-negative, so its depth is the
      // largest shortfall over all sides; a positive result means the desk shows at that corner.
      double depth = -1e9;
      for (const auto& side : sides)
        depth = std::max(depth, -(side[0] * px[c] + side[1] * py[c] + side[2]));
      (*cornerDepth)[c] = depth;
    }
  }
  return sides;
}

}  // namespace

// Built once from kConditions on first use; a local static's initialisation runs once even with
// several threads calling.
const std::vector<Condition>& AllConditions() {
  static const std::vector<Condition> all = [] {
    std::vector<Condition> v;
    for (const ConditionInfo& c : kConditions) v.push_back(c.C);
    return v;
  }();
  return all;
}

const std::vector<Condition>& ClassicConditions() {
  // The first nine entries of kConditions.
  static const std::vector<Condition> classic(AllConditions().begin(), AllConditions().begin() + 9);
  return classic;
}

// "?" for a value missing from the table.
const char* ConditionName(Condition c) {
  for (const ConditionInfo& i : kConditions) {
    if (i.C == c) return i.Name;
  }
  return "?";
}

// Exact, case-sensitive match against the table's names.
std::optional<Condition> ConditionFromName(std::string_view name) {
  for (const ConditionInfo& i : kConditions) {
    if (name == i.Name) return i.C;
  }
  return std::nullopt;
}

SheetPlan PlanSheet(const SynthCard& card, const SheetOrder& order) {
  // A "scene" fork of the order's generator; Make forks answers, marks and page from the same
  // base, so the scene's draws shift none of them.
  Rng rng = OrderRng(order).Fork("scene");
  SheetPlan p;
  CameraScene& s = p.Scene;
  // One severity drives every condition's strength through lerp, e.g. turned at sev 0.5 gives
  // lerp(4, 15) = 9.5 degrees. Some ranges run backwards, e.g. JPEG quality falls from 75 to 50.
  // The base draws below happen in a fixed order for every condition, so adding a draw there
  // changes every later value for a given seed.
  const double sev = rng.Uniform();
  p.Severity = sev;
  const auto lerp = [sev](double a, double b) { return a + (b - a) * sev; };

  // What every frame has.
  s.Angle = rng.Uniform(-2, 2);
  s.TiltX = rng.Uniform(-0.02, 0.02);
  s.TiltY = rng.Uniform(-0.02, 0.02);
  s.ShiftX = rng.Uniform(-0.04, 0.04) * s.Width;
  s.ShiftY = rng.Uniform(-0.04, 0.04) * s.Height;
  s.Defocus = rng.Uniform(0.45, 0.75);
  s.Level = rng.Uniform(0.70, 0.85);
  s.Gradient = rng.Uniform(0, 0.12);
  s.GradientAngle = rng.Uniform(0, 360);
  s.Vignette = rng.Uniform(0.05, 0.15);
  s.Noise = rng.Uniform(1.5, 3);
  for (double& g : s.WhiteBalance) g = rng.Uniform(0.96, 1.04);
  s.JpegQuality = rng.Int(80, 92);
  s.JpegShiftX = rng.Int(0, 7);
  s.JpegShiftY = rng.Int(0, 7);
  s.NoiseSeed = rng.Next();
  // Wood, dark laminate or light grey.
  static const Desk kDesks[] = {Desk{{0.22f, 0.14f, 0.08f}, 0, 0.25},
                                Desk{{0.12f, 0.12f, 0.13f}, 0, 0.05},
                                Desk{{0.42f, 0.40f, 0.36f}, 0, 0.08}};
  // One of the three desks, then its grain turned anywhere in 0-180 degrees.
  p.Surface = kDesks[rng.Int(0, 2)];
  p.Surface.GrainAngle = rng.Uniform(0, 180);
  MarkHabits& h = p.Habits;

  bool wantDesk = false;
  bool wantHand = false;
  // Stays -1 for every condition but Desk, which skips both desk blocks at the end.
  int deskShape = -1;  // Desk: 0 slivers, 1 corner triangles, 2 both
  switch (order.Cond) {
    case Condition::Clean:
    case Condition::MultiMarks:
    case Condition::PartNumber:
    case Condition::Blank:
      break;
    case Condition::Turned:
      // Turned either way by 4 to 15 degrees, growing with severity.
      s.Angle = rng.Sign() * lerp(4, 15);
      break;
    case Condition::Perspective: {
      const double k = lerp(0.04, 0.12);
      // which 0 tilts strongly only about X, 1 only about Y, and 2 about both; the weak axis keeps
      // a small tilt in ±0.02.
      const int which = rng.Int(0, 2);
      s.TiltX = which != 1 ? rng.Sign() * k : rng.Uniform(-0.02, 0.02);
      s.TiltY = which != 0 ? rng.Sign() * k : rng.Uniform(-0.02, 0.02);
      s.Angle = rng.Uniform(-3, 3);
      break;
    }
    case Condition::Blurred:
      s.Defocus = lerp(1.0, 1.8);
      s.MotionLength = lerp(0.8, 3.0);
      s.MotionAngle = rng.Uniform(0, 180);
      break;
    case Condition::Noisy:
      s.Noise = lerp(5, 11);
      // Quality falls with severity: sev 0.3 gives 67.5, rounded to 68.
      s.JpegQuality = static_cast<int>(std::lround(lerp(75, 50)));
      break;
    case Condition::Light:
      // Half of these sheets are dim throughout, the other half lit unevenly with a soft shadow
      // edge.
      if (rng.Chance(0.5)) {
        // A dim room: the camera's gain lifts the noise with the picture.
        s.Level = lerp(0.5, 0.28);
        s.Noise *= lerp(1.5, 2.5);
      } else {
        s.Gradient = lerp(0.2, 0.45);
        s.Shadow = lerp(0.2, 0.5);
        s.ShadowSoftness = rng.Uniform(20, 80);
        s.ShadowEdgeX = s.Width * rng.Uniform(0.2, 0.8);
        s.ShadowEdgeY = s.Height * rng.Uniform(0.2, 0.8);
        s.ShadowEdgeAngle = rng.Uniform(0, 360);
      }
      break;
    case Condition::LightPencil: {
      h.PenShare = 0;
      // Pencil only, filled boxes taking 0.62 of the light at sev 0 down to 0.45 at sev 1, within
      // ±0.02: sev 0.4 gives 0.532 to 0.572.
      const double dark = lerp(0.62, 0.45);
      h.DarkLo = dark - 0.02;
      h.DarkHi = dark + 0.02;
      break;
    }
    case Condition::Messy:
      h.PartialShare = lerp(0.1, 0.3);
      h.OverflowShare = lerp(0.15, 0.35);
      h.ErasedMin = 1;
      h.ErasedMax = 3;
      h.StrayMin = 1;
      h.StrayMax = 3;
      h.AmbiguousMin = 1;
      h.AmbiguousMax = 2;
      break;
    case Condition::Edges:
      // The Chance call is always made and a hand is forced when no desk was chosen, so every
      // sheet has at least one intrusion at its edges; a hand appears with probability 0.6 + 0.4 *
      // 0.4 = 0.76.
      wantDesk = rng.Chance(0.6);
      wantHand = rng.Chance(0.6) || !wantDesk;
      break;
    case Condition::Desk:
      // 0 only slivers, 1 only corner triangles, 2 both; shapes 1 and 2 also turn the sheet 1.5 to
      // 8 degrees.
      deskShape = rng.Int(0, 2);
      // Triangles come from a sheet lying turned in a square selection.
      if (deskShape != 0) s.Angle = rng.Sign() * lerp(1.5, 8);
      break;
    case Condition::Keystone: {
      // Keystone along either axis or both, and every corner moved on its
      // own: about 1-3 degrees off square at the corners.
      const double k = lerp(0.02, 0.08);
      s.TiltX = rng.Uniform(-k, k);
      s.TiltY = rng.Uniform(-k, k);
      (rng.Chance(0.5) ? s.TiltX : s.TiltY) = rng.Sign() * k;
      const double shear = lerp(0.01, 0.05);
      // Each corner moves independently on both axes, within ±shear.
      for (auto& corner : s.CornerShift) {
        corner[0] = rng.Uniform(-shear, shear);
        corner[1] = rng.Uniform(-shear, shear);
      }
      s.Angle = rng.Uniform(-3, 3);
      break;
    }
    case Condition::Defocus:
      s.Defocus = lerp(0.9, 1.6);
      break;
    case Condition::CornerLight:
      // Corner index as TruthJson names it: top-left, top-right, bottom-left, bottom-right. The
      // dimming reaches 60-100% of the picture's diagonal.
      s.DimCorner = rng.Int(0, 3);
      s.DimLevel = lerp(0.7, 0.45);
      s.DimReach = std::hypot(s.Width, s.Height) * rng.Uniform(0.6, 1.0);
      break;
    case Condition::UpsideDown:
      s.HalfTurn = true;
      break;
    case Condition::Mirrored:
      // Left and right swapped; with a half turn besides, top and bottom.
      s.Mirrored = true;
      // Mirrored sheets get a half turn in half the cases.
      s.HalfTurn = rng.Chance(0.5);
      break;
  }

  // Fit the frame into the picture and the corner search's reach. A desk or
  // a hand at the edges needs room there: the lower half of the range.
  const double lo = std::clamp(std::min(order.CoverageLo, order.CoverageHi), 0.2, 1.0);
  // The bounds are ordered, then clamped to [0.2, 1], so reversed input still works.
  double hi = std::clamp(std::max(order.CoverageLo, order.CoverageHi), 0.2, 1.0);
  // Edges keeps the lower half of the range, e.g. 0.5-0.9 becomes 0.5-0.7, leaving room for a desk
  // or hand.
  if (order.Cond == Condition::Edges) hi = (lo + hi) / 2;
  bool fitted = FitCoverage(card, s, lo, hi, rng);
  // Up to 30 retries, each scaling angle and tilts by 0.85 and shifts by 0.7; after all 30 the
  // angle is about 0.8% of its start. Corner shifts are not reduced. Reduced goes into the truth.
  for (int attempt = 0; !fitted && attempt < 30; ++attempt) {
    p.Reduced = true;
    s.Angle *= 0.85;
    s.TiltX *= 0.85;
    s.TiltY *= 0.85;
    s.ShiftX *= 0.7;
    s.ShiftY *= 0.7;
    fitted = FitCoverage(card, s, lo, hi, rng);
  }
  // Without any fit the midpoint is used and the frame may not fit the picture.
  if (!fitted) s.Coverage = (lo + hi) / 2;

  // Picture pixels per card pixel: coverage 0.8 of a 1600-pixel-wide picture over a 1000-pixel
  // frame gives 1.28.
  const double scale = s.Coverage * s.Width / card.Frame.W;
  // Measured after the final coverage, so every later placement uses the clearance the picture
  // really has.
  const std::array<double, 4> room = Clearance(CornersInFrame(card, s), s);
  if (wantDesk) {
    // The paper ends between the frame and the picture's edge on one side.
    const int first = rng.Int(0, 3);
    // Tries the sides starting from a random one and stops at the first that has room; the loop
    // runs only while EdgeSide is negative.
    for (int i = 0; i < 4 && p.Place.EdgeSide < 0; ++i) {
      const int side = (first + i) % 4;
      // In card pixels. At the top the gap stays above the frame's top plus 12, so the header
      // stays on the paper. The upper bound turns 80% of the picture clearance into card pixels:
      // room 200 at scale 1.28 gives 125.
      const double least = side == 1 ? card.Frame.Y + 12.0 : 48.0;  // the header stays on the paper
      const double most = room[static_cast<std::size_t>(side)] * 0.8 / scale;
      // A side needs a span wider than 10 card pixels to be used.
      if (most <= least + 10) continue;
      p.Place.EdgeSide = side;
      p.Place.EdgeGap = rng.Uniform(least, most);
    }
    // If no side had room for a desk edge, a hand shows instead.
    if (p.Place.EdgeSide < 0) wantHand = true;
  }
  if (wantHand) {
    // 16 mm at 200 dpi is about 126 card pixels, so about 161 picture pixels at scale 1.28.
    s.FingerWidth = 16 * 200 / 25.4 * scale;  // a finger 16 mm wide at the card's 200 dpi
    const int first = rng.Int(0, 3);
    int roomiest = first;
    // roomiest covers only the sides tried before a success, but it is used only when none
    // succeeds, so all four were seen by then.
    for (int i = 0; i < 4 && s.Hand < 0; ++i) {
      const int side = (first + i) % 4;
      const double most = room[static_cast<std::size_t>(side)] - 10;
      if (most > room[static_cast<std::size_t>(roomiest)] - 10) roomiest = side;
      if (most < s.FingerWidth) continue;
      s.Hand = side;
      // Depth ranges from the larger of one finger width and 40% of the room, up to the room
      // itself.
      s.HandDepth = rng.Uniform(std::max(s.FingerWidth, most * 0.4), most);
    }
    if (s.Hand < 0) {
      // Only fingertips fit, short of the frame.
      s.Hand = roomiest;
      // At least 4 pixels deep, even where the clearance is smaller.
      s.HandDepth = std::max(4.0, room[static_cast<std::size_t>(roomiest)] - 8);
    }
    // Where along its side the hand sits, at 20-80% of the edge.
    s.HandAlong = rng.Uniform(0.2, 0.8);
  }
  if (deskShape == 1 || deskShape == 2) {
    // The paper holds the whole printed card (its header above the frame
    // too) and reaches at least 4 mm beyond the frame, the same further
    // amount on every side; the picture corners beyond its edges show the
    // desk: at least one, often more. Where the paper covers every corner
    // anyway, slivers stand in.
    const double mm = 200 / 25.4 * scale;
    // Least margins in picture pixels, ordered top, right, bottom, left like PaperAround's edges.
    // Each is the printed card's extent beyond the frame on that side, but never less than 4 mm
    // (about 31.5 card pixels times scale).
    const std::array<double, 4> least = {
        std::max(4 * mm, card.Frame.Y * scale),
        std::max(4 * mm, (card.Print.Width() - card.Frame.Right()) * scale),
        std::max(4 * mm, (card.Print.Height() - card.Frame.Bottom()) * scale),
        std::max(4 * mm, card.Frame.X * scale)};
    const FrameCorners corners = CornersInFrame(card, s);
    std::array<double, 4> depth{};
    PaperAround(corners, s, least, &depth);
    // Depths sorted deepest first, and 90% of one chosen at random bounds the extra margin; a
    // negative pick gives no extra. Adding extra to every side lowers each corner's depth by
    // exactly extra. With depths {50, 20, -5, -30} and the second picked, extra is at most 18;
    // extra 18 leaves {32, 2, -23, -48}, so two corners show desk.
    std::sort(depth.begin(), depth.end(), std::greater<>());
    const double most = 0.9 * depth[static_cast<std::size_t>(rng.Int(0, 3))];
    const double extra = rng.Uniform(0, std::max(0.0, most));
    if (depth[0] > 1) {
      std::array<double, 4> margin = least;
      // Capping at depth[0] - 1 keeps the deepest corner at least 1 pixel off the paper.
      for (double& m : margin) m += std::min(extra, depth[0] - 1);
      s.PaperSides = PaperAround(corners, s, margin, nullptr);
    } else {
      // The paper covers every corner even at the least margins, so this falls into the sliver
      // block below.
      deskShape = 0;
    }
  }
  if (deskShape == 0 || deskShape == 2) {
    // The selection reaches 1-3 px past the paper's edge at one or two sides.
    const int first = rng.Int(0, 3);
    // The second side lies 1-3 steps round from the first, so it is never the same side; both are
    // drawn even when count is 1.
    const int sides[2] = {first, (first + rng.Int(1, 3)) % 4};
    const int count = rng.Int(1, 2);
    for (int i = 0; i < count; ++i) {
      // With shape 2 these are added after the triangles' four sides.
      s.PaperSides.push_back(SliverSide(sides[i], rng.Uniform(1, 3), rng.Uniform(1, 3), s));
    }
  }
  return p;
}

// Font and page texts load once per synth; cards load when first asked for.
SheetSynth::SheetSynth(SynthSources sources)
    : sources_(std::move(sources)),
      font_(std::make_unique<GlyphFont>(sources_.Font)),
      texts_(LoadPageTexts(sources_.Data / "page-text.txt", sources_.Data / "titles.txt")) {}

SheetSynth::~SheetSynth() = default;

// Each card has its own allocation, so references handed out stay valid as more cards are added.
// The cache has no lock; ForEachOnThreads gives each thread its own SheetSynth.
const SynthCard& SheetSynth::Card(const std::string& name) {
  auto it = cards_.find(name);
  if (it == cards_.end()) {
    it = cards_
             .emplace(name, std::make_unique<SynthCard>(
                                LoadSynthCard(sources_.Templates, sources_.Geometry, name)))
             .first;
  }
  return *it->second;
}

SynthSheet SheetSynth::Make(const SheetOrder& order) {
  const SynthCard& card = Card(order.Card);
  const SheetPlan plan = PlanSheet(card, order);
  // Forks of one base, so answers, marks, page, multi and number draws never shift one another.
  const Rng base = OrderRng(order);
  Rng answerRng = base.Fork("answers");
  Rng markRng = base.Fork("marks");
  Rng pageRng = base.Fork("page");
  // An explicit value in the order wins; MultiMarks starts multiple choice at half the questions
  // (40 give 20), and other conditions use the last fifth.
  const std::size_t firstMulti = order.FirstMulti.value_or(
      order.Cond == Condition::MultiMarks ? card.Questions.size() / 2 : DefaultFirstMulti(card));
  SheetAnswers answers = RandomAnswers(card, answerRng, firstMulti);
  std::string mustRefuse;
  switch (order.Cond) {
    case Condition::MultiMarks: {
      // Every multiple-choice question carries two or three marks.
      Rng multiRng = base.Fork("multi");
      for (std::size_t q = firstMulti; q < card.Questions.size(); ++q) {
        const std::vector<Choice>& opts = card.Questions[q];
        // Two or three marks, never more than the question has options; with no options the loop
        // below never runs.
        const int count = std::min(multiRng.Int(2, 3), static_cast<int>(opts.size()));
        std::vector<bool> take(opts.size(), false);
        // Redraws until count distinct options are taken; this ends because count never exceeds
        // the options.
        for (int taken = 0; taken < count;) {
          const auto k =
              static_cast<std::size_t>(multiRng.Int(0, static_cast<int>(opts.size()) - 1));
          if (!take[k]) {
            take[k] = true;
            ++taken;
          }
        }
        answers.Answers[q].clear();
        // Letters are joined in the card's option order, not in draw order.
        for (std::size_t k = 0; k < opts.size(); ++k) {
          if (take[k]) answers.Answers[q] += opts[k].Letter;
        }
      }
      break;
    }
    case Condition::PartNumber:
      if (!answers.ExamNumber.empty()) {
        // One or two positions anywhere in the number left unmarked.
        Rng numberRng = base.Fork("number");
        const int n = static_cast<int>(answers.ExamNumber.size());
        // One or two positions, never more than the number has. Already-blanked positions are
        // redrawn, so exactly that many are cleared.
        for (int left = std::min(n, numberRng.Int(1, 2)); left > 0;) {
          char& digit = answers.ExamNumber[static_cast<std::size_t>(numberRng.Int(0, n - 1))];
          if (digit != ' ') {
            digit = ' ';
            --left;
          }
        }
        mustRefuse = "examinee number incomplete";
      }
      break;
    case Condition::Mirrored:
      mustRefuse = "mirrored sheet";
      break;
    case Condition::Blank:
      // Keeps the number's length, with every position unmarked.
      answers.ExamNumber.assign(answers.ExamNumber.size(), ' ');
      for (std::string& a : answers.Answers) a.clear();
      mustRefuse = "blank card";
      break;
    default:
      break;
  }
  // Explicit answers from the order replace the condition's edits, but mustRefuse set above is
  // kept.
  if (order.ExamNumber) answers.ExamNumber = *order.ExamNumber;
  if (order.Answers) answers.Answers = *order.Answers;
  const MarkPlan marks = PlanMarks(card, answers, plan.Habits, markRng);
  const PageLayout page = PlanPage(card, texts_, *font_, pageRng, plan.Place);

  SynthSheet out;
  // The frame combines the page layout, the marks, the desk and the camera scene.
  out.Frame = Shoot(card, page, marks, plan.Surface, *font_, plan.Scene);
  GroundTruth& t = out.Truth;
  t.Card = card.Name;
  t.Family = card.Family;
  t.Cond = order.Cond;
  t.Seed = order.Seed;
  t.Severity = plan.Severity;
  t.ExamNumber = answers.ExamNumber;
  t.Answers = answers.Answers;
  t.FirstMulti = firstMulti;
  // One string per question, collecting the letters of its ambiguous marks; number-position and
  // stray marks (question 0) are skipped.
  t.Ambiguous.assign(answers.Answers.size(), std::string());
  for (const TruthMark& m : marks.Marks) {
    if (m.Ambiguous && m.Question > 0)
      t.Ambiguous[static_cast<std::size_t>(m.Question - 1)] += m.Letter;
  }
  t.By = marks.By;
  t.Marks = marks.Marks;
  t.Scene = plan.Scene;
  t.Corners = CornersInFrame(card, plan.Scene);
  t.DeskSide = plan.Place.EdgeSide;
  t.Reduced = plan.Reduced;
  t.MustRefuse = mustRefuse;
  return out;
}

// Field order follows insertion because of ordered_json.
std::string TruthJson(const GroundTruth& t) {
  using Json = nlohmann::ordered_json;
  // Indexed by Tool's order: Pencil, BluePen, BlackPen.
  static const char* const kTools[] = {"pencil", "blue pen", "black pen"};
  static const char* const kSides[] = {"left", "top", "right", "bottom"};
  Json j;
  j["card"] = t.Card;
  j["family"] = t.Family;
  j["condition"] = ConditionName(t.Cond);
  j["seed"] = t.Seed;
  j["severity"] = t.Severity;
  j["examNumber"] = t.ExamNumber;
  // "read", or "refused: " followed by the reason.
  j["expected"] = t.MustRefuse.empty() ? "read" : "refused: " + t.MustRefuse;
  Json answers = Json::array();
  for (std::size_t q = 0; q < t.Answers.size(); ++q) {
    Json a;
    a["question"] = q + 1;
    a["intended"] = t.Answers[q];
    // Relies on Ambiguous being as long as Answers, as Make builds it.
    if (!t.Ambiguous[q].empty()) a["ambiguous"] = t.Ambiguous[q];
    answers.push_back(a);
  }
  j["answers"] = answers;
  j["multipleChoiceFrom"] = t.FirstMulti + 1;
  j["tool"] = kTools[static_cast<int>(t.By)];
  Json marks = Json::array();
  for (const TruthMark& m : t.Marks) {
    Json o;
    // Question, position and letter are left out when zero or empty.
    if (m.Question > 0) o["question"] = m.Question;
    if (m.Position > 0) o["position"] = m.Position;
    if (!m.Letter.empty()) o["letter"] = m.Letter;
    o["kind"] = m.Kind;
    o["intended"] = m.Intended;
    o["ambiguous"] = m.Ambiguous;
    marks.push_back(o);
  }
  j["marks"] = marks;
  const CameraScene& s = t.Scene;
  Json c;
  c["coverage"] = s.Coverage;
  c["angle"] = s.Angle;
  c["tilt"] = {s.TiltX, s.TiltY};
  c["shift"] = {s.ShiftX, s.ShiftY};
  c["defocus"] = s.Defocus;
  c["motion"] = {s.MotionLength, s.MotionAngle};
  c["level"] = s.Level;
  c["gradient"] = s.Gradient;
  c["vignette"] = s.Vignette;
  c["shadow"] = s.Shadow;
  c["noise"] = s.Noise;
  c["jpegQuality"] = s.JpegQuality;
  // Side names indexed 0 left, 1 top, 2 right, 3 bottom, as the planner numbers sides.
  if (s.Hand >= 0) c["hand"] = kSides[s.Hand];
  if (t.DeskSide >= 0) c["deskBeyond"] = kSides[t.DeskSide];
  c["reduced"] = t.Reduced;
  // Written only when some corner shift differs from all zeros.
  if (s.CornerShift != decltype(s.CornerShift){}) {
    Json shift = Json::array();
    for (const auto& k : s.CornerShift) shift.push_back({k[0], k[1]});
    c["cornerShift"] = shift;
  }
  if (s.HalfTurn) c["halfTurn"] = true;
  if (s.Mirrored) c["mirrored"] = true;
  if (s.DimCorner >= 0) {
    static const char* const kCorners[] = {"top-left", "top-right", "bottom-left", "bottom-right"};
    c["dimCorner"] = kCorners[s.DimCorner];
    c["dimLevel"] = s.DimLevel;
  }
  if (!s.PaperSides.empty()) {
    Json sides = Json::array();
    for (const auto& side : s.PaperSides) sides.push_back({side[0], side[1], side[2]});
    c["paperSides"] = sides;
  }
  j["camera"] = c;
  Json corners = Json::array();
  for (const FramePoint& p : t.Corners) corners.push_back({p.X, p.Y});
  j["frameCorners"] = corners;
  // Two-space indentation with a trailing newline.
  return j.dump(2) + "\n";
}

// Spaces in the reading are ignored and repeated letters count once. Every intended letter must be
// read unless it is ambiguous, and every read letter must be intended or ambiguous. With intended
// "AB" and ambiguous "C", "AB" and "ABC" pass while "A" and "ABD" fail. A question index past the
// end fails.
bool AnswerAccepted(const GroundTruth& truth, std::size_t q, std::string_view read) {
  if (q >= truth.Answers.size()) return false;
  std::set<char> r, meant, either;
  for (char c : read) {
    if (c != ' ') r.insert(c);
  }
  for (char c : truth.Answers[q]) meant.insert(c);
  for (char c : truth.Ambiguous[q]) either.insert(c);
  for (char c : meant) {
    if (either.count(c) == 0 && r.count(c) == 0) return false;
  }
  for (char c : r) {
    if (meant.count(c) == 0 && either.count(c) == 0) return false;
  }
  return true;
}

void ForEachOnThreads(std::size_t count, unsigned threads, const SynthSources& sources,
                      const std::function<void(SheetSynth&, std::size_t)>& work) {
  // Zero threads means the hardware's count, at least one; no more threads than items, but at
  // least one.
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(count, 1)));
  std::atomic<std::size_t> next{0};
  std::mutex errorLock;
  std::exception_ptr firstError;
  // The synth is built inside the try, so a failure while loading sources is caught like a failure
  // in work.
  const auto run = [&] {
    try {
      SheetSynth synth(sources);
      // The atomic counter hands out each index exactly once, in no fixed order across threads.
      for (std::size_t i; (i = next.fetch_add(1)) < count;) work(synth, i);
    } catch (...) {
      const std::lock_guard<std::mutex> hold(errorLock);
      if (!firstError) firstError = std::current_exception();
      // After the first failure the counter jumps to count, so other threads stop after their
      // current item.
      next = count;
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(run);
  // The calling thread works too, so threads - 1 extra threads are started.
  run();
  for (std::thread& t : pool) t.join();
  // Rethrown only after every thread has joined; later errors are dropped.
  if (firstError) std::rethrow_exception(firstError);
}

}  // namespace kestrelo::synth
