// The sheet synthesiser: the same order draws the same frame; the truth says
// what was drawn; every condition keeps the printed frame inside the picture
// and its corners within the corner search's reach; bad material is refused
// with the file named; and the acceptance rule for ambiguous marks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/AtomicFile.h"
#include "common/Error.h"
#include "tests/common/TempFolder.h"
#include "tools/synth/BuildTree.h"
#include "tools/synth/Jpeg.h"
#include "tools/synth/SheetSynth.h"

namespace kestrelo::synth {
namespace {

namespace fs = std::filesystem;

// Card names used both for Synth().Card and for SheetOrder.Card.
constexpr const char* kCardA = "A类-标准45题卡(荐)";
constexpr const char* kCardB = "B类-无考号100题卡";

// One synthesiser shared by every test, built from the build tree's sources on first call; a
// function-local static is initialised once.
SheetSynth& Synth() {
  static SheetSynth synth(BuildTreeSources());
  return synth;
}

TEST(SheetSynth, SameOrderSameFrameOtherSeedOtherFrame) {
  SheetOrder order;
  order.Card = kCardA;
  order.Cond = Condition::Messy;
  order.Seed = 7;
  const SynthSheet a = Synth().Make(order);
  const SynthSheet b = Synth().Make(order);
  EXPECT_EQ(a.Frame.Width(), 800);
  EXPECT_EQ(a.Frame.Height(), 600);
  // An equal order, seed included, gives an equal 800 x 600 frame and equal truth.
  EXPECT_TRUE(a.Frame == b.Frame);
  EXPECT_EQ(TruthJson(a.Truth), TruthJson(b.Truth));
  // Changing only the seed changes the frame and also the random answers, since this order gives
  // none of its own.
  order.Seed = 8;
  const SynthSheet c = Synth().Make(order);
  EXPECT_FALSE(a.Frame == c.Frame);
  EXPECT_NE(a.Truth.Answers, c.Truth.Answers);
}

TEST(SheetSynth, TruthRecordsTheGivenAnswersAndEveryIntendedMark) {
  const SynthCard& card = Synth().Card(kCardA);
  SheetAnswers given;
  given.ExamNumber = "20231";
  given.Answers.assign(card.Questions.size(), "B");
  // Question 1 is left blank and question 45 asks for three letters.
  given.Answers[0] = "";
  given.Answers[44] = "ACD";
  SheetOrder order;
  order.Card = kCardA;
  order.ExamNumber = given.ExamNumber;
  order.Answers = given.Answers;
  order.Seed = 3;
  const GroundTruth t = Synth().Make(order).Truth;
  EXPECT_EQ(t.ExamNumber, "20231");
  EXPECT_EQ(t.Answers, given.Answers);
  // Clean sheets have no ambiguous marks: one intended mark per letter and digit.
  std::string marked, digits(5, '?');
  for (const TruthMark& m : t.Marks) {
    EXPECT_TRUE(m.Intended);
    EXPECT_FALSE(m.Ambiguous);
    // Marks with Position above 0 belong to the examinee number, 1-based, and carry the digit as
    // their letter.
    if (m.Position > 0) digits[static_cast<std::size_t>(m.Position - 1)] = m.Letter[0];
    if (m.Question == 45) marked += m.Letter;
  }
  EXPECT_EQ(digits, "20231");
  EXPECT_EQ(marked, "ACD");
  // 5 digit marks, one "B" for each of the 43 questions other than 1 and 45, and 3 marks for
  // "ACD": 51 marks.
  EXPECT_EQ(t.Marks.size(), 5u + 43u + 3u);
}

TEST(SheetSynth, MessySheetsMarkTheirAmbiguousLettersInTheTruth) {
  int ambiguous = 0;
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    SheetOrder order;
    order.Card = kCardB;
    order.Cond = Condition::Messy;
    order.Seed = seed;
    const GroundTruth t = Synth().Make(order).Truth;
    for (const TruthMark& m : t.Marks) {
      if (!m.Ambiguous) continue;
      ++ambiguous;
      // Ambiguous marks always belong to a question, and t.Ambiguous, indexed by question - 1,
      // lists the letters that may be read either way.
      ASSERT_GT(m.Question, 0);
      EXPECT_NE(t.Ambiguous[static_cast<std::size_t>(m.Question - 1)].find(m.Letter),
                std::string::npos);
    }
  }
  // Four messy seeds of card B give at least four ambiguous marks in all.
  EXPECT_GE(ambiguous, 4);
}

// The frame fits and its corners are within reach for every condition, on a
// card as wide as the set has and on one of the narrowest, across coverages.
TEST(SheetSynth, EveryConditionKeepsTheFrameWithinReach) {
  for (const char* name : {kCardA, kCardB}) {
    const SynthCard& card = Synth().Card(name);
    for (Condition c : AllConditions()) {
      // 2 cards x every condition x 25 seeds; only the planned scene is checked, no sheet is made.
      for (std::uint32_t seed = 1; seed <= 25; ++seed) {
        SheetOrder order;
        order.Card = name;
        order.Cond = c;
        order.Seed = seed;
        const SheetPlan plan = PlanSheet(card, order);
        SCOPED_TRACE(std::string(name) + " " + ConditionName(c) + " seed " + std::to_string(seed));
        // The frame's corners, placed by the scene, must fit it with the margin 8 passed to
        // FrameFits.
        EXPECT_TRUE(FrameFits(CornersInFrame(card, plan.Scene), plan.Scene, 8));
        EXPECT_GE(plan.Scene.Coverage, order.CoverageLo);
        EXPECT_LE(plan.Scene.Coverage, order.CoverageHi);
        // A turned sheet that was not reduced has an angle of at least 4 either way.
        if (c == Condition::Turned && !plan.Reduced) {
          EXPECT_GE(std::abs(plan.Scene.Angle), 4.0);
        }
        if (c == Condition::Edges) {
          // An edge sheet either has a cut side or shows a hand.
          EXPECT_TRUE(plan.Place.EdgeSide >= 0 || plan.Scene.Hand >= 0);
        }
      }
    }
  }
}

// Upside down, the card's top-left corner lies at the picture's bottom
// right; mirrored, at its top right (or, turned besides, bottom left). Desk
// shows in the picture but never reaches the printed frame.
TEST(SheetSynth, TurnedMirroredAndDeskSheetsAreDrawnThatWay) {
  for (const char* name : {kCardA, kCardB}) {
    const SynthCard& card = Synth().Card(name);
    for (std::uint32_t seed = 1; seed <= 25; ++seed) {
      SCOPED_TRACE(std::string(name) + " seed " + std::to_string(seed));
      SheetOrder order;
      order.Card = name;
      order.Seed = seed;
      order.Cond = Condition::UpsideDown;
      FrameCorners k = CornersInFrame(card, PlanSheet(card, order).Scene);
      // Upside down, the card's first corner lies right of and below k[3].
      EXPECT_GT(k[0].X, k[3].X);
      EXPECT_GT(k[0].Y, k[3].Y);

      order.Cond = Condition::Mirrored;
      const CameraScene mirrored = PlanSheet(card, order).Scene;
      k = CornersInFrame(card, mirrored);
      // Mirrored without a half turn, the first corner lies right of k[1]; with one, it lies below
      // k[2].
      EXPECT_EQ(k[0].X > k[1].X, !mirrored.HalfTurn);
      EXPECT_EQ(k[0].Y > k[2].Y, mirrored.HalfTurn);

      order.Cond = Condition::Desk;
      const CameraScene desk = PlanSheet(card, order).Scene;
      ASSERT_FALSE(desk.PaperSides.empty());
      // A point is on the paper when, for each side, a*x + b*y + c with the side's three
      // coefficients is at least the margin.
      const auto paper = [&](double x, double y, double margin) {
        for (const auto& side : desk.PaperSides) {
          if (side[0] * x + side[1] * y + side[2] < margin) return false;
        }
        return true;
      };
      // Every frame corner lies at least 4 inside the paper.
      for (const FramePoint& p : CornersInFrame(card, desk)) EXPECT_TRUE(paper(p.X, p.Y, 4));
      int deskPixels = 0;
      for (int y = 0; y < desk.Height; ++y) {
        // Only the picture's border is scanned: every pixel of the top and bottom rows, and on
        // other rows x = 0 and x = Width - 1 by stepping Width - 1; pixel centres are at +0.5.
        for (int x = 0; x < desk.Width; x += (y == 0 || y == desk.Height - 1) ? 1 : desk.Width - 1)
          deskPixels += !paper(x + 0.5, y + 0.5, 0);
      }
      // At least one border pixel lies off the paper, so desk shows.
      EXPECT_GT(deskPixels, 0);
    }
  }
}

// Sheets the reading must refuse say so in their truth, and what the truth
// leaves out is not drawn.
TEST(SheetSynth, SheetsToRefuseLeaveOutWhatTheirTruthLeavesOut) {
  SheetOrder order;
  order.Card = kCardA;
  order.Seed = 5;
  order.Cond = Condition::PartNumber;
  GroundTruth t = Synth().Make(order).Truth;
  EXPECT_EQ(t.MustRefuse, "examinee number incomplete");
  ASSERT_EQ(t.ExamNumber.size(), 5u);
  int blanks = 0;
  // Positions without a digit hold a space in ExamNumber, and no mark may be drawn there; one or
  // two positions are blanked.
  for (std::size_t p = 0; p < 5; ++p) {
    if (t.ExamNumber[p] != ' ') continue;
    ++blanks;
    for (const TruthMark& m : t.Marks) EXPECT_NE(m.Position, static_cast<int>(p) + 1);
  }
  EXPECT_GE(blanks, 1);
  EXPECT_LE(blanks, 2);

  order.Cond = Condition::Blank;
  t = Synth().Make(order).Truth;
  EXPECT_EQ(t.MustRefuse, "blank card");
  // A blank card carries no marks.
  EXPECT_TRUE(t.Marks.empty());

  order.Cond = Condition::UpsideDown;
  // Upside-down sheets must still be read, so nothing is to be refused.
  EXPECT_EQ(Synth().Make(order).Truth.MustRefuse, "");

  order.Cond = Condition::MultiMarks;
  t = Synth().Make(order).Truth;
  // From question index Answers.size() / 2 on, each answer holds two or three letters.
  EXPECT_EQ(t.FirstMulti, t.Answers.size() / 2);
  for (std::size_t q = t.FirstMulti; q < t.Answers.size(); ++q) {
    EXPECT_GE(t.Answers[q].size(), 2u);
    EXPECT_LE(t.Answers[q].size(), 3u);
  }
}

TEST(SheetSynth, AmbiguousLettersMayBeReadEitherWay) {
  GroundTruth t;
  t.Answers = {"B", "AC", "", "D"};
  t.Ambiguous = {"", "C", "A", "D"};
  struct Case {
    std::size_t Q;
    const char* Read;
    bool Accepted;
  };
  // Question indexes are 0-based. Ambiguous letters may be read or missed, and reading order does
  // not count ("CA" for "AC"), but every other letter must match. For question 1 "A" passes since
  // only C is ambiguous, while "C" alone misses A. An index past the answers, 9, is refused.
  for (const Case& c :
       {Case{0, "B", true}, Case{0, "", false}, Case{0, "BC", false}, Case{1, "AC", true},
        Case{1, "CA", true}, Case{1, "A", true}, Case{1, "C", false}, Case{1, "ACD", false},
        Case{2, "", true}, Case{2, "A", true}, Case{2, "B", false}, Case{3, "", true},
        Case{3, "D", true}, Case{3, "A D", false}, Case{9, "", false}}) {
    EXPECT_EQ(AnswerAccepted(t, c.Q, c.Read), c.Accepted) << c.Q << " " << c.Read;
  }
}

TEST(SheetSynth, AnswersThatDoNotFitTheCardAreRefused) {
  const SynthCard& card = Synth().Card(kCardA);
  SheetAnswers a;
  a.ExamNumber = "12345";
  a.Answers.assign(card.Questions.size(), "A");
  EXPECT_NO_THROW(CheckAnswers(card, a));
  struct Case {
    const char* Number;
    std::size_t Count;
    const char* Answer;
  };
  // Refused, in turn: a four-digit number, a number with a letter, one answer fewer than the
  // card's 45, and a letter the card does not offer.
  for (const Case& c : {Case{"1234", 45, "A"}, Case{"1234X", 45, "A"}, Case{"12345", 44, "A"},
                        Case{"12345", 45, "E"}}) {
    SheetAnswers bad;
    bad.ExamNumber = c.Number;
    bad.Answers.assign(c.Count, c.Answer);
    EXPECT_THROW(CheckAnswers(card, bad), Error) << c.Number << " " << c.Count << " " << c.Answer;
  }
  SheetAnswers numbered;
  numbered.ExamNumber = "1";
  numbered.Answers.assign(Synth().Card(kCardB).Questions.size(), "A");
  // Card B has no examinee number, so any given number is refused.
  EXPECT_THROW(CheckAnswers(Synth().Card(kCardB), numbered), Error);
}

TEST(SheetSynth, BadCardMaterialNamesTheFile) {
  const SynthSources real = BuildTreeSources();
  TempFolder tmp;
  const std::string name = kCardA;
  // Only the geometry file is copied; templates still come from the build tree.
  fs::copy_file(real.Geometry / Utf8Path(name + ".json"), tmp / Utf8Path(name + ".json"));
  const std::string good = ReadWholeFile(tmp / Utf8Path(name + ".json"));
  struct Case {
    std::string Text;
    const char* Says;
  };
  // The frame moved far to the right of the picture.
  std::string moved = good;
  // Finds the first value after "frame":[ (9 characters) and replaces it up to the next comma with
  // 9000, far right of the picture.
  const std::size_t at = moved.find("\"frame\":[") + 9;
  moved.replace(at, moved.find(',', at) - at, "9000");
  for (const Case& c :
       {Case{"{\"family\":", "not valid JSON"}, Case{"{}", "not a card geometry record"},
        Case{moved, "outside the card picture"}}) {
    WriteFileAtomically(tmp / Utf8Path(name + ".json"), c.Text);
    try {
      // Each broken file must throw FileError naming both the file and the problem.
      LoadSynthCard(real.Templates, tmp.Path(), name);
      // Reached only when loading did not throw.
      ADD_FAILURE() << c.Says;
    } catch (const FileError& e) {
      EXPECT_NE(std::string(e.what()).find(name + ".json"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.Says), std::string::npos) << e.what();
    }
  }
  // An unknown card name is also a FileError.
  EXPECT_THROW(LoadSynthCard(real.Templates, tmp.Path(), "no such card"), FileError);
}

TEST(SheetSynth, CompressionKeepsFlatAreasAndSoftensEdges) {
  Picture p(64, 48);
  p.Fill(120, 130, 140);
  for (int y = 0; y < 48; ++y) {
    // The right part from x = 30 is dark grey 20 on the light left part, giving one vertical edge
    // at x = 30.
    for (int x = 30; x < 64; ++x) p.Pixel(x, y)[0] = p.Pixel(x, y)[1] = p.Pixel(x, y)[2] = 20;
  }
  Picture q = p.Clone();
  CompressLikeJpeg(q, 50, 3, 5);
  int worstFlat = 0;
  bool changed = false;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      for (int k = 0; k < 3; ++k) {
        const int d = std::abs(q.Pixel(x, y)[k] - p.Pixel(x, y)[k]);
        // Flat areas are measured at least 10 pixels from the edge; a change above 2 anywhere
        // counts as softening.
        if (x < 20 || x > 40) worstFlat = std::max(worstFlat, d);
        changed = changed || d > 2;
      }
    }
  }
  EXPECT_LE(worstFlat, 3);  // colour rounding through YCbCr only
  EXPECT_TRUE(changed);     // the edge rings
}

}  // namespace
}  // namespace kestrelo::synth
