/*
 * Plans and draws a pupil's marks on a synthetic card. PlanMarks checks the answers against the
 * card and picks one hand for the whole sheet. It then emits strokes in card picture coordinates,
 * together with TruthMark records saying what each mark is meant to be: intended fills, ambiguous
 * marks on a few questions, rubbed-out residues, and stray dots or scribbles kept away from boxes.
 * Every random choice comes from the caller's Rng, so the same seed reproduces the same plan.
 * DrawStrokes later multiplies the strokes into a linear page image at the card's place on the
 * page.
 */
#include "tools/synth/Marks.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

#include "common/Error.h"

namespace kestrelo::synth {

namespace {

// An empty letter never matches, although find would report an empty string as found at position
// 0.
bool HasLetter(const std::string& answer, const std::string& letter) {
  return !letter.empty() && answer.find(letter) != std::string::npos;
}

// How one box is filled: the covered part of the box as shares of its width
// and height, how far the strokes run over each side, and the stroke.
struct FillShape {
  // X0..Y1 are shares of the box, so 0 and 1 cover all of it; the Over fields are in the box's
  // units and push the strokes past each side.
  double X0 = 0, X1 = 1, Y0 = 0, Y1 = 1;
  double OverLeft = 0, OverRight = 0, OverTop = 0, OverBottom = 0;
  double Width = 5;
  double Spacing = 3.5;
  double Strength = 0.8;
  int Pattern = 0;  // 0 back and forth across, 1 slanting, 2 up and down
};

// The pupil's hand: the same tool, pressure and way of filling on every box.
struct Hand {
  Tool By = Tool::Pencil;
  double Dark = 0.8;
  double Width = 5;
  double Spacing = 3.5;
  int Pattern = 0;
  // Largest sideways run past a box side; Normal allows half of it at top and bottom.
  double Overshoot = 1.5;
};

double Jitter(Rng& rng, double amount) { return rng.Uniform(-amount, amount); }

// Builds one zigzag polyline whose vertices are turn points near opposite sides of the covered
// rectangle; the drawing later thickens it by Width.
InkStroke FillBox(const Box& b, const FillShape& s, Tool by, Rng& rng) {
  InkStroke st;
  st.By = by;
  st.Width = s.Width;
  st.Strength = s.Strength;
  // The covered rectangle is the chosen share of the box widened by the overshoots. For example, a
  // box at X 100 with W 20, X0 0, X1 1, OverLeft 1 and OverRight 2 gives left 99 and right 122.
  const double left = b.X + s.X0 * b.W - s.OverLeft;
  const double right = b.X + s.X1 * b.W + s.OverRight;
  const double top = b.Y + s.Y0 * b.H - s.OverTop;
  const double bottom = b.Y + s.Y1 * b.H + s.OverBottom;
  const double half = s.Width / 2;
  if (s.Pattern == 2) {
    // Up and down, drifting right.
    bool down = true;
    // Turns are inset by part of the half width so the stroke's round ends land near the edges;
    // the 0.01 admits a last pass that falls exactly on the limit.
    for (double x = left + half * 0.8; x <= right - half * 0.6 + 0.01; x += s.Spacing) {
      st.Path.push_back(PointF{x + Jitter(rng, 0.6),
                               (down ? top + half * 0.7 : bottom - half * 0.7) + Jitter(rng, 1.2)});
      down = !down;
    }
  } else {
    // Back and forth, drifting down; slanting strokes lean by a third of the height.
    const double lean = s.Pattern == 1 ? (bottom - top) / 3 : 0;
    // The first pass starts on a random side.
    bool toRight = rng.Chance(0.5);
    for (double y = top + half * 0.8; y <= bottom - half * 0.6 + 0.01; y += s.Spacing) {
      const double x =
          toRight ? right - half * 0.7 + Jitter(rng, 1.5) : left + half * 0.7 + Jitter(rng, 1.5);
      // With a lean, right-hand turns are raised and left-hand turns lowered by half the lean, so
      // each pass slants.
      st.Path.push_back(PointF{x, y + (toRight ? -lean / 2 : lean / 2) + Jitter(rng, 0.6)});
      toRight = !toRight;
    }
  }
  // When the covered height or width is less than one spacing, the loop yields fewer than two
  // points, so the box gets one horizontal line through its middle instead.
  if (st.Path.size() < 2) {
    const double y = (top + bottom) / 2;
    st.Path = {PointF{left + half, y}, PointF{right - half, y}};
  }
  return st;
}

// Makes 25 points around an ellipse. The start angle is random and the sweep is 100..115% of a
// turn, so the ends overlap the way a hand-drawn circle does.
std::vector<PointF> Ellipse(double cx, double cy, double rx, double ry, Rng& rng) {
  std::vector<PointF> p;
  const double start = rng.Uniform(0, 2 * std::numbers::pi);
  const double sweep = 2 * std::numbers::pi * rng.Uniform(1.0, 1.15);
  for (int i = 0; i <= 24; ++i) {
    const double a = start + sweep * i / 24;
    p.push_back(
        PointF{cx + rx * std::cos(a) + Jitter(rng, 0.5), cy + ry * std::sin(a) + Jitter(rng, 0.5)});
  }
  return p;
}

// A mark made the wrong way: tick, cross, circle or dash.
std::vector<InkStroke> WrongWayMark(const Box& b, int kind, const Hand& hand, Rng& rng) {
  // Wrong-way marks use a thinner line than fills, never under 2.
  const double w = std::max(2.0, hand.Width * 0.7);
  auto stroke = [&](std::vector<PointF> path) {
    return InkStroke{std::move(path), w, hand.Dark, hand.By};
  };
  const double x = b.X, y = b.Y, W = b.W, H = b.H;
  // Kind 0 is a tick, 1 a two-stroke cross, 2 a circle, and anything else a dash across the
  // middle.
  switch (kind) {
    case 0:
      return {stroke({PointF{x + 0.15 * W, y + 0.5 * H}, PointF{x + 0.4 * W, y + 0.95 * H},
                      PointF{x + 0.9 * W, y + 0.0 * H}})};
    case 1:
      return {stroke({PointF{x + 0.15 * W, y + 0.05 * H}, PointF{x + 0.85 * W, y + 0.95 * H}}),
              stroke({PointF{x + 0.85 * W, y + 0.05 * H}, PointF{x + 0.15 * W, y + 0.95 * H}})};
    case 2:
      return {stroke(Ellipse(x + W / 2, y + H / 2, 0.42 * W, 0.55 * H, rng))};
    default:
      return {stroke({PointF{x + 0.08 * W, y + 0.5 * H + Jitter(rng, 1)},
                      PointF{x + 0.92 * W, y + 0.5 * H + Jitter(rng, 1)}})};
  }
}

// Shares the card, habits, Rng and the one hand chosen per sheet, and gathers strokes and truth
// marks in Plan, which PlanMarks moves out at the end.
struct Planner {
  const SynthCard& Card;
  const MarkHabits& Habits;
  Rng& R;
  Hand H;
  MarkPlan Plan;

  // Gives the hand's fill with per-box variation: width and spacing within ±10%, and strength
  // within ±0.04 clamped to 0.05..0.97.
  FillShape Normal() {
    FillShape s;
    s.Width = H.Width * R.Uniform(0.9, 1.1);
    s.Spacing = H.Spacing * R.Uniform(0.9, 1.1);
    s.Strength = std::clamp(H.Dark + Jitter(R, 0.04), 0.05, 0.97);
    s.Pattern = H.Pattern;
    s.OverLeft = R.Uniform(0, H.Overshoot);
    s.OverRight = R.Uniform(0, H.Overshoot);
    s.OverTop = R.Uniform(0, H.Overshoot * 0.5);
    s.OverBottom = R.Uniform(0, H.Overshoot * 0.5);
    return s;
  }

  // An intended mark in a box, shaped by the habits; returns its kind.
  std::string Intended(const Box& b) {
    FillShape s = Normal();
    // A pencil lighter than 0.7 is recorded as light, anything else as full; the branches below
    // may relabel the mark.
    std::string kind = H.Dark < 0.7 && H.By == Tool::Pencil ? "light" : "full";
    // Overflow is only tried when no partial fill was chosen, so its real share is (1 -
    // PartialShare) * OverflowShare.
    if (R.Chance(Habits.PartialShare)) {
      kind = "partial";
      switch (R.Int(0, 2)) {
        case 0:  // one end left out
          if (R.Chance(0.5))
            s.X1 = R.Uniform(0.6, 0.8);
          else
            s.X0 = R.Uniform(0.2, 0.4);
          break;
        case 1:  // a thick band through the middle
          s.Y0 = R.Uniform(0.12, 0.22);
          s.Y1 = R.Uniform(0.78, 0.88);
          s.OverTop = s.OverBottom = 0;
          break;
        default:  // kept well inside the outline
          s.X0 = R.Uniform(0.08, 0.14);
          s.X1 = R.Uniform(0.86, 0.92);
          s.Y0 = R.Uniform(0.1, 0.18);
          s.Y1 = R.Uniform(0.82, 0.9);
          s.OverLeft = s.OverRight = s.OverTop = s.OverBottom = 0;
          break;
      }
    } else if (R.Chance(Habits.OverflowShare)) {
      kind = "overflow";
      // The band is the gap to the neighbouring box (pitch minus box size), at least 2. For
      // example, ColumnPitch 30 and W 22 give 8, so an overflow runs 1.6..4 past a side.
      const double bandX = std::max(2, Card.ColumnPitch - b.W);
      const double bandY = std::max(2, Card.RowPitch - b.H);
      s.OverLeft = R.Chance(0.6) ? R.Uniform(0.2, 0.5) * bandX : s.OverLeft;
      s.OverRight = R.Chance(0.6) ? R.Uniform(0.2, 0.5) * bandX : s.OverRight;
      s.OverTop = R.Chance(0.4) ? R.Uniform(0.2, 0.45) * bandY : s.OverTop;
      s.OverBottom = R.Chance(0.4) ? R.Uniform(0.2, 0.45) * bandY : s.OverBottom;
    }
    Plan.Strokes.push_back(FillBox(b, s, H.By, R));
    // Some pupils go over a box twice.
    if (R.Chance(0.15)) {
      FillShape again = s;
      again.Pattern = (s.Pattern + 1) % 3;
      again.Strength = s.Strength * 0.5;
      Plan.Strokes.push_back(FillBox(b, again, H.By, R));
    }
    return kind;
  }

  // What stays of a mark rubbed out: a grey trace over the box and a faint smudge around.
  void Residue(const Box& b, double strength) {
    FillShape s = Normal();
    s.Strength = strength;
    Plan.Strokes.push_back(FillBox(b, s, H.By, R));
    FillShape smudge;
    smudge.Width = H.Width * 2;
    smudge.Spacing = H.Width * 1.5;
    smudge.Strength = strength * 0.35;
    smudge.OverLeft = smudge.OverRight = R.Uniform(1, 4);
    smudge.OverTop = smudge.OverBottom = R.Uniform(0, 2);
    smudge.Pattern = 1;
    Plan.Strokes.push_back(FillBox(b, smudge, H.By, R));
  }

  // True when the rectangle keeps 3 units from every box and avoids a band of FrameLine + 4 on
  // both sides of the frame outline. The rectangle must then lie wholly outside the widened frame
  // or wholly inside the narrowed one.
  bool ClearOfBoxes(double x0, double y0, double x1, double y1) const {
    for (const Box& b : Card.AllBoxes) {
      if (x1 >= b.X - 3 && x0 <= b.Right() + 3 && y1 >= b.Y - 3 && y0 <= b.Bottom() + 3)
        return false;
    }
    // Away from the frame line too: ink touching it is another matter.
    const Box& f = Card.Frame;
    const double m = Card.FrameLine + 4;
    const bool nearOuter =
        x1 >= f.X - m && x0 <= f.Right() + m && y1 >= f.Y - m && y0 <= f.Bottom() + m;
    const bool insideInner =
        x0 >= f.X + m && x1 <= f.Right() - m && y0 >= f.Y + m && y1 <= f.Bottom() - m;
    return !nearOuter || insideInner;
  }

  // Tries up to 60 random spots and uses the first that stays on the card and clears the boxes and
  // frame line; when none fits, the sheet simply gets one stray fewer.
  void Stray() {
    for (int attempt = 0; attempt < 60; ++attempt) {
      const double x = R.Uniform(10, Card.Print.Width() - 10);
      const double y = R.Uniform(10, Card.Print.Height() - 10);
      const bool dot = R.Chance(0.5);
      std::vector<PointF> path;
      if (dot) {
        path = {PointF{x, y}, PointF{x + R.Uniform(0.3, 1.5), y + Jitter(R, 1)}};
      } else {
        double px = x, py = y;
        path.push_back(PointF{px, py});
        for (int i = R.Int(2, 5); i > 0; --i) {
          px += Jitter(R, 12);
          py += Jitter(R, 7);
          path.push_back(PointF{px, py});
        }
      }
      // The bounds grow by the full stroke width on each side, not the half width the ink covers,
      // which leaves extra room.
      double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
      const double width = dot ? R.Uniform(3.5, 6) : H.Width * 0.6;
      for (const PointF& p : path) {
        x0 = std::min(x0, p.X - width);
        y0 = std::min(y0, p.Y - width);
        x1 = std::max(x1, p.X + width);
        y1 = std::max(y1, p.Y + width);
      }
      if (x0 < 0 || y0 < 0 || x1 >= Card.Print.Width() || y1 >= Card.Print.Height()) continue;
      if (!ClearOfBoxes(x0, y0, x1, y1)) continue;
      Plan.Strokes.push_back(InkStroke{path, width, H.Dark * R.Uniform(0.7, 1.0), H.By});
      // Strays belong to no question or position, are never meant, and are not flagged ambiguous.
      Plan.Marks.push_back(TruthMark{0, 0, "", dot ? "dot" : "scribble", false, false});
      return;
    }
  }
};

}  // namespace

// Picks one random digit per examinee number position, then answers each question from a single
// draw r. Below 0.04 the question is left blank. A single-choice question otherwise gets one
// letter. From firstMulti on, r below 0.15 gives 1 letter, below 0.6 gives 2, below 0.92 gives 3
// and the rest 4, capped at the option count.
SheetAnswers RandomAnswers(const SynthCard& card, Rng& rng, std::size_t firstMulti) {
  SheetAnswers a;
  for (const std::vector<Choice>& pos : card.ExamPositions) {
    a.ExamNumber +=
        pos[static_cast<std::size_t>(rng.Int(0, static_cast<int>(pos.size()) - 1))].Letter;
  }
  for (std::size_t i = 0; i < card.Questions.size(); ++i) {
    const std::vector<Choice>& q = card.Questions[i];
    const double r = rng.Uniform();
    int count = 1;
    if (r < 0.04) {
      count = 0;
    } else if (i >= firstMulti) {
      count = r < 0.15 ? 1 : r < 0.6 ? 2 : r < 0.92 ? 3 : 4;
    }
    count = std::min(count, static_cast<int>(q.size()));
    std::vector<int> picked;
    // Redraws until the letters are distinct; sorting keeps them in card order, so picks 3 then 0
    // give option 0's letter before option 3's.
    while (static_cast<int>(picked.size()) < count) {
      const int k = rng.Int(0, static_cast<int>(q.size()) - 1);
      if (std::find(picked.begin(), picked.end(), k) == picked.end()) picked.push_back(k);
    }
    std::sort(picked.begin(), picked.end());
    std::string answer;
    for (int k : picked) answer += q[static_cast<std::size_t>(k)].Letter;
    a.Answers.push_back(answer);
  }
  return a;
}

// The last fifth of the questions, rounded down, is multiple choice. For example, 23 questions
// give 23 - 4 = 19, so questions 20..23 (counted from 1) are multi.
std::size_t DefaultFirstMulti(const SynthCard& card) {
  return card.Questions.size() - card.Questions.size() / 5;
}

// Throws Error at the first mismatch. The examinee number needs one character per position, each
// non-space digit must be a box letter of its position, and each answer character must be an
// option letter of its question. Letters are compared one character at a time.
void CheckAnswers(const SynthCard& card, const SheetAnswers& answers) {
  if (card.ExamPositions.empty() && !answers.ExamNumber.empty()) {
    throw Error(card.Name + " has no examinee number");
  }
  if (!card.ExamPositions.empty()) {
    if (answers.ExamNumber.size() != card.ExamPositions.size()) {
      throw Error("the examinee number must have " + std::to_string(card.ExamPositions.size()) +
                  " digits on " + card.Name);
    }
    for (std::size_t p = 0; p < card.ExamPositions.size(); ++p) {
      if (answers.ExamNumber[p] == ' ') continue;  // left unmarked
      const std::string digit(1, answers.ExamNumber[p]);
      const auto& pos = card.ExamPositions[p];
      if (std::none_of(pos.begin(), pos.end(),
                       [&](const Choice& c) { return c.Letter == digit; })) {
        throw Error("examinee number position " + std::to_string(p + 1) + ": no box for " + digit);
      }
    }
  }
  if (answers.Answers.size() != card.Questions.size()) {
    throw Error(card.Name + " has " + std::to_string(card.Questions.size()) + " questions, " +
                std::to_string(answers.Answers.size()) + " answers given");
  }
  for (std::size_t q = 0; q < answers.Answers.size(); ++q) {
    for (char c : answers.Answers[q]) {
      const std::string l(1, c);
      const auto& opts = card.Questions[q];
      if (std::none_of(opts.begin(), opts.end(), [&](const Choice& o) { return o.Letter == l; })) {
        throw Error("answer " + std::to_string(q + 1) + ": no option " + l);
      }
    }
  }
}

MarkPlan PlanMarks(const SynthCard& card, const SheetAnswers& answers, const MarkHabits& habits,
                   Rng& rng) {
  // Checking first guarantees the indexing below: one ExamNumber character per position and one
  // answer string per question.
  CheckAnswers(card, answers);
  Planner p{card, habits, rng, Hand{}, MarkPlan{}};
  Hand& h = p.H;
  // Pens are thin (2.2..3.2), dark (0.82..0.92) and blue 70% of the time. Pencils are 4..6 wide,
  // with the habits' darkness range. Spacing is below the width in both cases, so passes overlap.
  if (rng.Chance(habits.PenShare)) {
    h.By = rng.Chance(0.7) ? Tool::BluePen : Tool::BlackPen;
    h.Dark = rng.Uniform(0.82, 0.92);
    h.Width = rng.Uniform(2.2, 3.2);
    h.Spacing = h.Width * rng.Uniform(0.6, 0.85);
  } else {
    h.By = Tool::Pencil;
    h.Dark = rng.Uniform(habits.DarkLo, habits.DarkHi);
    h.Width = rng.Uniform(4.0, 6.0);
    h.Spacing = h.Width * rng.Uniform(0.55, 0.8);
  }
  // Pattern 0 comes with 70%, else 1 with 65% of the rest (about 19.5% overall), else 2 (about
  // 10.5%).
  h.Pattern = rng.Chance(0.7) ? 0 : rng.Chance(0.65) ? 1 : 2;
  h.Overshoot = rng.Uniform(0.5, 3.0);
  p.Plan.By = h.By;

  // Ambiguous marks first choose their questions, so that the intended
  // marks there are drawn their way.
  struct Odd {
    int Question;
    int Kind;  // 0 wrong-way mark, 1 faint fill, 2 heavy residue, 3 scribble across
    std::string Letter;
  };
  std::vector<Odd> odd;
  std::set<int> taken;
  const int nq = static_cast<int>(card.Questions.size());
  // A question drawn twice is skipped. A drawn kind with no fitting box adds nothing, though the
  // question stays taken, so there may be fewer odd questions than draws.
  const int ambiguous = nq == 0 ? 0 : rng.Int(habits.AmbiguousMin, habits.AmbiguousMax);
  for (int i = 0; i < ambiguous; ++i) {
    const int q = rng.Int(0, nq - 1);
    if (!taken.insert(q).second) continue;
    const auto& opts = card.Questions[static_cast<std::size_t>(q)];
    const std::string& answer = answers.Answers[static_cast<std::size_t>(q)];
    std::vector<std::string> marked, empty;
    for (const Choice& c : opts) (HasLetter(answer, c.Letter) ? marked : empty).push_back(c.Letter);
    const int kind = rng.Int(0, 3);
    // Kinds 0 and 1 spoil a letter the pupil meant, while kinds 2 and 3 go in a box left empty.
    if (kind <= 1 && !marked.empty()) {
      odd.push_back(
          Odd{q, kind,
              marked[static_cast<std::size_t>(rng.Int(0, static_cast<int>(marked.size()) - 1))]});
    } else if (kind >= 2 && !empty.empty()) {
      odd.push_back(
          Odd{q, kind,
              empty[static_cast<std::size_t>(rng.Int(0, static_cast<int>(empty.size()) - 1))]});
    }
  }
  // Since taken removes repeats, each question has at most one odd mark.
  auto oddAt = [&](int q, const std::string& letter) -> const Odd* {
    for (const Odd& o : odd) {
      if (o.Question == q && o.Letter == letter) return &o;
    }
    return nullptr;
  };

  // The box whose letter equals the position's digit gets an intended fill; a space matches no
  // box, so that position stays blank.
  for (std::size_t pos = 0; pos < card.ExamPositions.size(); ++pos) {
    for (const Choice& c : card.ExamPositions[pos]) {
      if (c.Letter != std::string(1, answers.ExamNumber[pos])) continue;
      const std::string kind = p.Intended(c.Where);
      p.Plan.Marks.push_back(TruthMark{0, static_cast<int>(pos) + 1, c.Letter, kind, true, false});
    }
  }
  for (int q = 0; q < nq; ++q) {
    for (const Choice& c : card.Questions[static_cast<std::size_t>(q)]) {
      const Odd* o = oddAt(q, c.Letter);
      const bool meant = HasLetter(answers.Answers[static_cast<std::size_t>(q)], c.Letter);
      // Boxes with no odd mark are filled when meant and left alone otherwise.
      if (o == nullptr) {
        if (meant) {
          const std::string kind = p.Intended(c.Where);
          p.Plan.Marks.push_back(TruthMark{q + 1, 0, c.Letter, kind, true, false});
        }
        continue;
      }
      std::string kind;
      switch (o->Kind) {
        case 0: {
          // The index selects the same kind in WrongWayMark and kWays.
          const int way = rng.Int(0, 3);
          static const char* const kWays[] = {"tick", "cross", "circle", "dash"};
          kind = kWays[way];
          for (InkStroke& s : WrongWayMark(c.Where, way, h, rng))
            p.Plan.Strokes.push_back(std::move(s));
          break;
        }
        case 1: {
          kind = "faint";
          FillShape s = p.Normal();
          s.Strength = rng.Uniform(0.22, 0.35);
          p.Plan.Strokes.push_back(FillBox(c.Where, s, h.By, rng));
          break;
        }
        case 2:
          kind = "residue";
          p.Residue(c.Where, rng.Uniform(0.3, 0.45));
          break;
        default: {
          kind = "scribble";
          const Box& b = c.Where;
          std::vector<PointF> path;
          // Five random points inside the box: anywhere vertically, with 5% margins sideways.
          for (int i = 0; i < 5; ++i) {
            path.push_back(
                PointF{b.X + b.W * rng.Uniform(0.05, 0.95), b.Y + b.H * rng.Uniform(0.0, 1.0)});
          }
          p.Plan.Strokes.push_back(InkStroke{path, h.Width * 0.6, h.Dark, h.By});
          break;
        }
      }
      // meant comes out true for kinds 0 and 1 and false for 2 and 3, because of how their letters
      // were chosen.
      p.Plan.Marks.push_back(TruthMark{q + 1, 0, c.Letter, kind, meant, true});
    }
  }

  // Changed minds: a box marked, rubbed out, another one marked.
  const int erased = rng.Int(habits.ErasedMin, habits.ErasedMax);
  // Questions already holding an odd or erased mark are skipped, but examinee number positions are
  // not tracked and may collect several residues. A skipped draw still uses up one of the erased
  // count.
  for (int i = 0; i < erased; ++i) {
    const bool inNumber = !card.ExamPositions.empty() && rng.Chance(0.25);
    const auto& groups = inNumber ? card.ExamPositions : card.Questions;
    if (groups.empty()) continue;
    const int g = rng.Int(0, static_cast<int>(groups.size()) - 1);
    if (!inNumber && taken.count(g) != 0) continue;
    const std::string meant = inNumber
                                  ? std::string(1, answers.ExamNumber[static_cast<std::size_t>(g)])
                                  : answers.Answers[static_cast<std::size_t>(g)];
    std::vector<const Choice*> empty;
    for (const Choice& c : groups[static_cast<std::size_t>(g)]) {
      // Only boxes the pupil did not mean take a residue; the meant box is filled elsewhere, which
      // forms the changed mind.
      if (!HasLetter(meant, c.Letter)) empty.push_back(&c);
    }
    if (empty.empty()) continue;
    const Choice& c =
        *empty[static_cast<std::size_t>(rng.Int(0, static_cast<int>(empty.size()) - 1))];
    // This residue (0.08..0.18) is much fainter than an ambiguous residue (0.3..0.45).
    p.Residue(c.Where, rng.Uniform(0.08, 0.18));
    p.Plan.Marks.push_back(
        TruthMark{inNumber ? 0 : g + 1, inNumber ? g + 1 : 0, c.Letter, "erased", false, false});
    if (!inNumber) taken.insert(g);
  }

  const int strays = rng.Int(habits.StrayMin, habits.StrayMax);
  // Each call may place nothing, so the count is an upper bound.
  for (int i = 0; i < strays; ++i) p.Stray();
  return std::move(p.Plan);
}

// Darkens a linear page image in place. Each stroke's bounding box, grown by half its width plus 1
// and clipped to the page, is scanned, and each covered pixel channel is multiplied by 1 - a *
// absorb. Stroke points are card coordinates, cardX and cardY place the card, and page.OriginX and
// page.OriginY give the page's own offset.
void DrawStrokes(LinearImage& page, const std::vector<InkStroke>& strokes, int cardX, int cardY,
                 std::uint64_t textureSeed) {
  // Paper tooth (fine) and hand pressure (coarse) for pencil.
  const ValueNoise tooth(textureSeed, 1.3);
  // The pressure noise gets a different seed from the tooth noise, so the two are not the same
  // field.
  const ValueNoise pressure(textureSeed ^ 0x5A5Aull, 9.0);
  for (const InkStroke& s : strokes) {
    if (s.Path.empty()) continue;
    // Shares of each channel the ink takes: the blue pen takes far less of the third channel than
    // of the first, while pencil and black pen take almost equal shares.
    float absorb[3] = {1.0f, 1.0f, 1.0f};
    switch (s.By) {
      case Tool::Pencil:
        absorb[0] = 1.0f;
        absorb[1] = 1.0f;
        absorb[2] = 0.97f;
        break;
      case Tool::BluePen:
        absorb[0] = 0.92f;
        absorb[1] = 0.78f;
        absorb[2] = 0.32f;
        break;
      case Tool::BlackPen:
        absorb[0] = absorb[1] = absorb[2] = 0.97f;
        break;
    }
    double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
    for (const PointF& p : s.Path) {
      x0 = std::min(x0, p.X);
      y0 = std::min(y0, p.Y);
      x1 = std::max(x1, p.X);
      y1 = std::max(y1, p.Y);
    }
    const double r = s.Width / 2 + 1;
    const int px0 = std::max(0, static_cast<int>(std::floor(x0 - r)) + cardX - page.OriginX);
    const int py0 = std::max(0, static_cast<int>(std::floor(y0 - r)) + cardY - page.OriginY);
    const int px1 =
        std::min(page.Width - 1, static_cast<int>(std::ceil(x1 + r)) + cardX - page.OriginX);
    const int py1 =
        std::min(page.Height - 1, static_cast<int>(std::ceil(y1 + r)) + cardY - page.OriginY);
    for (int py = py0; py <= py1; ++py) {
      for (int px = px0; px <= px1; ++px) {
        // Card picture coordinates of the pixel centre.
        const double u = px + page.OriginX - cardX + 0.5;
        const double v = py + page.OriginY - cardY + 0.5;
        double d2 = 1e18;
        // A one-point path is treated as one segment from the point to itself, giving the plain
        // distance to that point.
        const std::size_t segments = std::max<std::size_t>(1, s.Path.size() - 1);
        for (std::size_t i = 0; i < segments; ++i) {
          const PointF& a = s.Path[i];
          const PointF& b = s.Path[std::min(i + 1, s.Path.size() - 1)];
          const double dx = b.X - a.X, dy = b.Y - a.Y;
          const double len2 = dx * dx + dy * dy;
          // The pixel centre is projected onto the segment and clamped to its ends to find the
          // nearest point; d2 keeps the smallest squared distance over all segments.
          double t = len2 > 0 ? ((u - a.X) * dx + (v - a.Y) * dy) / len2 : 0;
          t = std::clamp(t, 0.0, 1.0);
          const double ex = a.X + t * dx - u, ey = a.Y + t * dy - v;
          d2 = std::min(d2, ex * ex + ey * ey);
        }
        // Coverage ramps across one unit at the edge. For example, Width 5 gives full cover up to
        // distance 2 from the path, half at 2.5 and none from 3.
        const double cover = std::clamp(s.Width / 2 + 0.5 - std::sqrt(d2), 0.0, 1.0);
        if (cover <= 0) continue;
        // Both textures average 1, so a fill takes about its Strength of the light.
        double texture = 1;
        double most = 0.97;
        if (s.By == Tool::Pencil) {
          const double t = tooth.At(u, v);
          // Smoothstep of the tooth, scaled from 0.6..1.0 by 1/0.8, times a pressure factor of
          // 0.88 plus 0.24 times the pressure noise.
          texture = (0.6 + 0.4 * t * t * (3 - 2 * t)) / 0.8 * (0.88 + 0.24 * pressure.At(u, v));
          most = 0.92;  // graphite shines: never quite black
        } else {
          texture = 0.965 + 0.07 * tooth.At(u, v);
        }
        // Capping at most leaves some light even under a full pass, while overlapping strokes
        // multiply and so keep darkening.
        const float a = static_cast<float>(std::min(most, s.Strength * cover * texture));
        float* p = page.Px(px, py);
        for (int k = 0; k < 3; ++k) p[k] *= 1.0f - a * absorb[k];
      }
    }
  }
}

}  // namespace kestrelo::synth
