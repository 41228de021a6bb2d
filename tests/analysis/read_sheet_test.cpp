// Reading a handed-over sheet: camera-like frames of a drawn card and of the
// filled sample card go through the frame watch's preparation and corner
// search and then ReadSheet; plus the hand-offs it must refuse.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analysis/CardTemplate.h"
#include "analysis/ReadSheet.h"
#include "common/AtomicFile.h"
#include "imaging/BmpFile.h"
#include "imaging/PictureOps.h"
#include "tests/analysis/PhotographCard.h"
#include "tests/analysis/SyntheticCard.h"

namespace kestrelo {
namespace {

namespace fs = std::filesystem;

TAnswer Key(std::string answer, bool multi = false) {
  TAnswer a;
  a.Answer = std::move(answer);
  a.IsMulti = multi;
  return a;
}

// --- a drawn card -------------------------------------------------------------------

// 12 rows of 10 columns of boxes; question c+1 runs down column c, letters A-L.
test::CardPlan BigCard() {
  // One mark per question, question 10 (multiple choice) with two.
  test::CardPlan s = test::TenQuestionCard();
  s.Filled.push_back({8, 9});
  return s;
}

const std::vector<std::string> kBigCardLines{"1=A", "2=D", "3=L", "4=F", "5=B",
                                             "6=H", "7=C", "8=J", "9=E", "10=GI"};

std::vector<TAnswer> BigCardKey() {
  std::vector<TAnswer> key(10, Key("A"));
  key[9] = Key("GI", true);
  return key;
}

TEST(ReadSheet, ReadsPhotographedDrawnCardsStraightAndTurned) {
  const test::CardPlan plan = BigCard();
  const test::Card card = test::DrawCard(plan);
  const std::string text = CardTemplate::FromText(test::CardTemplateText(plan)).ToText();
  // The frame covers about two thirds of the camera frame's width.
  constexpr double kScale = 1.2;
  const double frameW = kScale * (card.Sheet.Width() - 2 * plan.Margin);
  const double frameH = kScale * (card.Sheet.Height() - 2 * plan.Margin);
  for (double angle : {0.0, 6.0, -9.0, 12.0}) {
    SCOPED_TRACE("angle " + std::to_string(angle));
    Tcfg cfg;
    test::Located l = test::Locate(test::Photograph(card.Sheet, kScale, angle, 11), text, cfg);
    ASSERT_TRUE(l.Location.Accepted) << l.Location.Message;
    const ReadSheetResult r = ReadSheet(std::move(l.HandOff), BigCardKey(), cfg);
    ASSERT_TRUE(r.Ok()) << r.Status << ": " << r.Reason;
    EXPECT_EQ(r.AnswerLines, kBigCardLines);
    EXPECT_EQ(r.ExamNo, "");
    EXPECT_EQ(r.Cells.size(), 12u);
    // The part to show hugs the printed frame on the straightened sheet
    // whatever the skew (the skew is measured in whole degrees: a degree
    // left over adds some 9 pixels).
    EXPECT_NEAR(r.SheetRect.Right - r.SheetRect.Left + 1, frameW, 12);
    EXPECT_NEAR(r.SheetRect.Bottom - r.SheetRect.Top + 1, frameH, 12);
    EXPECT_LT(r.LightestMarked.DarkCount, 10000);
    EXPECT_GT(r.LightestMarked.DarkCount, r.DarkestUnmarked.DarkCount);
  }
}

// --- the self-check before a sheet counts as read -----------------------------------

struct SelfCheckCase {
  const char* Name;
  std::function<void(test::CardPlan&)> Plan;               // changes to the card
  std::function<void(test::Card&, test::CardPlan&)> Draw;  // changes to its picture
  std::function<Picture(Picture)> Camera;                  // changes to the frame
  int Darkness = 30;
};

ReadSheetResult ReadCase(const SelfCheckCase& c) {
  test::CardPlan plan = BigCard();
  if (c.Plan) c.Plan(plan);
  test::Card card = test::DrawCard(plan);
  if (c.Draw) c.Draw(card, plan);
  Picture frame = test::Photograph(card.Sheet, 1.2, 0, 11);
  if (c.Camera) frame = c.Camera(std::move(frame));
  Tcfg cfg;
  test::Located l =
      test::Locate(std::move(frame), CardTemplate::FromText(test::CardTemplateText(plan)).ToText(),
                   cfg, c.Darkness);
  EXPECT_TRUE(l.Location.Accepted) << l.Location.Message;
  return ReadSheet(std::move(l.HandOff), BigCardKey(), cfg);
}

// Question 3's box (row 6, column 2) filled over a band of its middle: about
// 40 % ink, where the mark test decides.
void ThirdFilled(test::Card& card, test::CardPlan&) {
  const TRect b = card.Box[6][2];
  const int mid = (b.Left + b.Right) / 2;
  test::FillBox(card.Sheet, {mid - 2, b.Top, mid + 1, b.Bottom}, kBlack);
}

TEST(ReadSheet, EveryQuestionIsReadWithMarginOrNamed) {
  {
    const ReadSheetResult r = ReadCase({"clear marks", {}, {}, {}});
    ASSERT_TRUE(r.Ok()) << r.Status << ": " << r.Reason;
    EXPECT_FALSE(r.NeedsReview);
    ASSERT_EQ(r.Checks.size(), 10u);
    for (const QuestionCheck& q : r.Checks) {
      EXPECT_FALSE(q.Doubtful);
      EXPECT_GE(q.Margin, kDoubtMargin);
    }
    EXPECT_EQ(r.DarknessUsed, 30);
  }
  {
    // The lone mark of question 3 could go either way: read, but for review.
    const ReadSheetResult r = ReadCase({"a box a third filled", {}, ThirdFilled, {}});
    ASSERT_TRUE(r.Ok()) << r.Status << ": " << r.Reason;
    EXPECT_TRUE(r.NeedsReview);
    ASSERT_EQ(r.Checks.size(), 10u);
    for (std::size_t i = 0; i < r.Checks.size(); ++i) EXPECT_EQ(r.Checks[i].Doubtful, i == 2) << i;
    EXPECT_LT(r.Checks[2].Margin, kDoubtMargin);
  }
}

TEST(ReadSheet, SheetsThatCannotBeReadWithConfidenceAreRefusedWithTheirReason) {
  const auto heavy = [](test::CardPlan& p) { p.Outline = 2; };
  const struct {
    SelfCheckCase Case;
    std::string Status;
  } cases[] = {
      {{"blank card", [](test::CardPlan& p) { p.Filled.clear(); }, {}, {}}, kBlankCard},
      // Outlines that photograph at 36-40 % ink: at darkness 20 the empty
      // boxes passed the mark test and the sheet was read with them. Neither
      // the hand-off's darkness nor a second try reads it with margin.
      {{"heavy outlines, darkness 20", heavy, {}, {}, 20}, kMarksUnclear},
      {{"heavy outlines, darkness 30", heavy, {}, {}, 30}, kMarksUnclear},
      {{"heavy outlines, darkness 40", heavy, {}, {}, 40}, kMarksUnclear},
      // A sheet moving sideways by 8 px: its lines are gone at any darkness,
      // and the darkness is not what to change.
      {{"moving sheet", {}, {}, [](Picture f) { return test::Smear(f, 8); }}, kFrameMoving},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case.Name);
    const ReadSheetResult r = ReadCase(c.Case);
    EXPECT_EQ(r.Status, c.Status) << r.Reason;
    EXPECT_FALSE(r.Reason.empty());
    EXPECT_TRUE(r.AnswerLines.empty());
    EXPECT_TRUE(r.ExamNo.empty());
    EXPECT_EQ(r.DarknessUsed, c.Case.Darkness);
  }
}

TEST(ReadSheet, ASheetRefusedAtItsDarknessIsReadAtTheNextWithMargin) {
  // Box outlines printed 2 px wide in light grey: binarised away at darkness
  // 30, kept at 40 (and thin enough there to leave empty boxes clearly empty).
  const auto wide = [](test::CardPlan& p) { p.Outline = 2; };
  const auto light = [](test::Card& card, test::CardPlan& p) {
    test::LightenOutlines(card, p, 190);
  };
  for (int darkness : {30, 40}) {
    SCOPED_TRACE(darkness);
    const ReadSheetResult r = ReadCase({"light outlines", wide, light, {}, darkness});
    ASSERT_TRUE(r.Ok()) << r.Status << ": " << r.Reason;
    EXPECT_EQ(r.AnswerLines, kBigCardLines);
    EXPECT_FALSE(r.NeedsReview);
    EXPECT_EQ(r.DarknessUsed, 40);
  }
}

// A camera not straight above the sheet: the top edge some 8 % shorter than
// the bottom one and the sides leaning unequally (shear), corners up to 4
// degrees off square. Turning alone leaves the grid slanted under the rows;
// the projective map of the four corners makes it upright again.
TEST(ReadSheet, ASheetSeenAtASlantIsMappedUprightByItsCorners) {
  const test::CardPlan plan = BigCard();
  const test::Card card = test::DrawCard(plan);
  const std::string text = CardTemplate::FromText(test::CardTemplateText(plan)).ToText();
  const double w = card.Sheet.Width(), h = card.Sheet.Height();
  const std::array<PointF, 4> view{PointF{-0.17 * w, -0.12 * h}, PointF{1.13 * w, -0.16 * h},
                                   PointF{-0.08 * w, 1.08 * h}, PointF{1.06 * w, 1.12 * h}};
  const Picture frame = test::PhotographAtSlant(card.Sheet, view, 5);
  Tcfg cfg;
  test::Located on = test::Locate(frame.Clone(), text, cfg);
  ASSERT_TRUE(on.Location.Accepted) << on.Location.Message << " " << on.Location.Check;
  const ReadHandOff offHandOff = test::CopyHandOff(on.HandOff);
  const ReadSheetResult r = ReadSheet(std::move(on.HandOff), BigCardKey(), cfg);
  ASSERT_TRUE(r.Ok()) << r.Status << ": " << r.Reason;
  EXPECT_EQ(r.AnswerLines, kBigCardLines);
  // The frame's corners became a rectangle's: the grid's row lines run level.
  ASSERT_EQ(r.Cells.size(), 12u);
  EXPECT_LE(std::abs(r.Cells[0][0].Rect.Top - r.Cells[0][9].Rect.Top), 2);
  EXPECT_LE(std::abs(r.Cells[11][0].Rect.Bottom - r.Cells[11][9].Rect.Bottom), 2);

  cfg.SetFPerspective(false);
  const ReadSheetResult turned = ReadSheet(test::CopyHandOff(offHandOff), BigCardKey(), cfg);
  // Off: the frame turned as before; its slanted rows do not read.
  EXPECT_FALSE(turned.Ok() && turned.AnswerLines == kBigCardLines)
      << turned.Status << " " << turned.Reason;
}

TEST(ReadSheet, WithoutAutomaticDeskewTheFrameIsReadAsItIs) {
  const test::CardPlan plan = BigCard();
  const test::Card card = test::DrawCard(plan);
  Tcfg cfg;
  cfg.SetFAutoDeskew(false);
  test::Located l =
      test::Locate(test::Photograph(card.Sheet, 1.2, 0.5, 3),
                   CardTemplate::FromText(test::CardTemplateText(plan)).ToText(), cfg);
  ASSERT_TRUE(l.Location.Accepted) << l.Location.Message;
  l.HandOff.Skew = 3;
  const ReadSheetResult r = ReadSheet(std::move(l.HandOff), BigCardKey(), cfg);
  ASSERT_TRUE(r.Ok()) << r.Status << ": " << r.Reason;
  EXPECT_EQ(r.Sheet.Width(), 800);
  EXPECT_EQ(r.Sheet.Height(), 600);
  EXPECT_EQ(r.AnswerLines, kBigCardLines);
}

TEST(ReadSheet, RefusedHandOffsAreFailedSheets) {
  const test::CardPlan plan = BigCard();
  const std::string text = CardTemplate::FromText(test::CardTemplateText(plan)).ToText();
  Tcfg cfg;
  struct Case {
    const char* Name;
    ReadHandOff HandOff;
  };
  std::vector<Case> cases;
  {
    ReadHandOff h;
    h.TemplateText = text;
    cases.push_back({"empty frame", std::move(h)});
  }
  {
    ReadHandOff h;
    h.Frame = Picture(200, 100);
    h.Grey.assign(99, TIntDynaArr(200, 255));
    h.TemplateText = text;
    cases.push_back({"grey plane of another size", std::move(h)});
  }
  {
    ReadHandOff h;
    h.Frame = Picture(200, 100);
    h.Grey.assign(100, TIntDynaArr(200, 255));
    h.TemplateText = text;
    h.Skew = 1000;
    cases.push_back({"skew not measured", std::move(h)});
  }
  {
    ReadHandOff h;
    h.Frame = Picture(200, 100);
    h.Grey.assign(100, TIntDynaArr(200, 255));
    h.TemplateText = text;
    cases.push_back({"blank frame: no lines to divide by", std::move(h)});
  }
  for (Case& c : cases) {
    const ReadSheetResult r = ReadSheet(std::move(c.HandOff), {}, cfg);
    EXPECT_EQ(r.Status, kAnalysisFailed) << c.Name;
    EXPECT_FALSE(r.Reason.empty()) << c.Name;
    EXPECT_TRUE(r.AnswerLines.empty()) << c.Name;
  }

  ReadHandOff bad;
  bad.Frame = Picture(200, 100);
  bad.Grey.assign(100, TIntDynaArr(200, 255));
  bad.TemplateText = R"({"DevidePaper":{}})";
  EXPECT_THROW(ReadSheet(std::move(bad), {}, cfg), TemplateError);
}

TEST(ReadSheet, DeskewedPointFollowsTheTurn) {
  // A point right of the centre of a 800 x 600 frame, turned 90 degrees
  // back, lies above the centre.
  EXPECT_EQ(DeskewedPoint({500, 300}, 800, 600, 90), (TPoint{400, 200}));
  EXPECT_EQ(DeskewedPoint({123, 45}, 800, 600, 0), (TPoint{123, 45}));
}

TEST(AnswerValues, TextAfterTheFirstEqualsSign) {
  EXPECT_EQ(AnswerValues({"1=AC", "2= ", "3=", "x=y=z", "none"}),
            (std::vector<std::string>{"AC", " ", "", "y=z", "none"}));
}

TEST(OutlineMultiGroups, OneFramePerRunAndPrintedGroup) {
  // Twenty questions of one cell each down a column of 20 x 20 cells; 11-20
  // multiple choice, 5 questions per group: frames 11-15 and 16-20.
  std::string q;
  for (int i = 1; i <= 20; ++i) {
    q +=
        std::string(q.empty() ? "" : ",") + R"({"Id":")" + std::to_string(i) +
        R"(","PaperRects_ID":1,"StartPosLine":)" + std::to_string(i) +
        R"(,"StartPosColum":1,"GridNum":1,"Orient":"LeftRight","BackValue":"A","BackAnswerNum":0})";
  }
  const CardTemplate tmpl = CardTemplate::FromText(
      R"({"DevidePaper":{"LinesThreadCount":2,"ColumsThreadCount":2,"LineCount":20,"ColumCount":1,
      "ClearRects":[],"PaperRects":{"PaperRect1":{"Left":0,"Top":0,"Right":1,"Bottom":1,"LineCount":20,
      "ColumCount":1,"FirstCellLine":1,"FirstCellColum":1}}},"SplitConfig":{"TestNoAreaBlank":-1},
      "TestNo":[],"Verifys":[],"Questions":[)" +
      q + "]}");
  std::vector<std::vector<TCellInfo>> cells(20, std::vector<TCellInfo>(1));
  for (int i = 0; i < 20; ++i) cells[i][0].Rect = TRect{0, 20 * i, 19, 20 * i + 19};
  std::vector<TAnswer> key(20, Key("A"));
  for (int i = 10; i < 20; ++i) key[i].IsMulti = true;
  Picture sheet(20, 400);
  OutlineMultiGroups(sheet, tmpl, cells, key);
  const auto blue = [&](int x, int y) {
    const std::uint8_t* p = sheet.Pixel(x, y);
    return p[0] == 255 && p[1] == 0 && p[2] == 0;
  };
  // Frames are drawn 2 pixels inside their rectangle, 3 thick.
  EXPECT_TRUE(blue(10, 202));  // top of 11-15
  EXPECT_TRUE(blue(10, 297));  // bottom of 11-15
  EXPECT_TRUE(blue(10, 302));  // top of 16-20
  EXPECT_TRUE(blue(10, 397));  // bottom of 16-20
  EXPECT_FALSE(blue(10, 250));
  EXPECT_FALSE(blue(10, 150));
  for (int y = 0; y < 200; ++y) EXPECT_FALSE(blue(2, y)) << y;
}

// --- the filled sample card of the card set -----------------------------------------

fs::path U8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

// The card set's filled sample card, its template, key and answer lines.
struct FilledSample {
  CardTemplate Template;
  Picture Card;
  std::string ExamNumber;
  std::vector<TAnswer> Key;
  std::vector<std::string> Lines;
};

std::optional<FilledSample> LoadFilledSample() {
  const fs::path folder = fs::path(KESTRELO_PROGRAM_DIR) / "PaperTemplate";
  const fs::path picture = folder / U8("已填涂测试卡.PaperCard");
  const fs::path sampleFile = fs::path(KESTRELO_SOURCE_DIR) / "data" / "cards" / "sample.json";
  if (!fs::exists(picture) || !fs::exists(sampleFile)) return std::nullopt;
  const nlohmann::json sample =
      nlohmann::json::parse(ReadWholeFile(sampleFile), nullptr, true, true);
  const std::string cardName = sample.at("card").get<std::string>();
  FilledSample f{CardTemplate::Load(folder / U8(cardName + ".Config")), ReadBmp(picture),
                 sample.at("examNumber").get<std::string>(), {}, {}};
  int i = 0;
  for (const auto& a : sample.at("answers")) {
    const std::string letters = a.get<std::string>();
    f.Key.push_back(Key(letters, letters.size() > 1));
    f.Lines.push_back(f.Template.Questions.at(static_cast<std::size_t>(i++)).Id + "=" + letters);
  }
  return f;
}

TEST(ReadSheet, ReadsThePhotographedFilledSampleCard) {
  const std::optional<FilledSample> sample = LoadFilledSample();
  if (!sample) GTEST_SKIP() << "the card set is not built; build kestrelo_card_set";
  // Scaled so that the whole card fits the frame; straight and turned.
  const double scale = 560.0 / sample->Card.Height();
  for (double angle : {0.0, 4.0, -7.0}) {
    SCOPED_TRACE("angle " + std::to_string(angle));
    Tcfg cfg;
    test::Located l =
        test::Locate(test::Photograph(sample->Card, scale, angle, 5), sample->Template.ToText(), cfg);
    ASSERT_TRUE(l.Location.Accepted) << l.Location.Message;
    const ReadSheetResult r = ReadSheet(std::move(l.HandOff), sample->Key, cfg);
    ASSERT_TRUE(r.Ok()) << r.Status << ": " << r.Reason;
    EXPECT_EQ(r.ExamNo, sample->ExamNumber);
    EXPECT_EQ(r.AnswerLines, sample->Lines);
  }
}

// A camera mounted facing the teacher sees the sheet upside down; a sheet
// photographed through its back or a transparency shows mirrored. The first
// is read the right way round, the second refused, whichever way it is
// mirrored, never read into the wrong boxes.
TEST(ReadSheet, ATurnedSheetIsReadRoundAndAMirroredOneRefused) {
  const std::optional<FilledSample> sample = LoadFilledSample();
  if (!sample) GTEST_SKIP() << "the card set is not built; build kestrelo_card_set";
  const double scale = 560.0 / sample->Card.Height();
  struct Case {
    const char* Name;
    void (*Change)(Picture&);
    const char* Status;
  };
  const Case cases[] = {
      {"turned by 180 degrees", [](Picture& p) { RotateQuarterTurns(p, 180); }, kAnalysisSuccess},
      {"mirrored left to right", [](Picture& p) { MirrorLeftRight(p); }, kSheetMirrored},
      {"mirrored top to bottom", [](Picture& p) { MirrorTopBottom(p); }, kSheetMirrored},
  };
  for (const Case& c : cases) {
    for (bool perspective : {true, false}) {
      SCOPED_TRACE(std::string(c.Name) + (perspective ? "" : ", turning only"));
      Tcfg cfg;
      cfg.SetFPerspective(perspective);
      Picture frame = test::Photograph(sample->Card, scale, 3, 9);
      c.Change(frame);
      test::Located l = test::Locate(std::move(frame), sample->Template.ToText(), cfg);
      ASSERT_TRUE(l.Location.Accepted) << l.Location.Message;
      const ReadSheetResult r = ReadSheet(std::move(l.HandOff), sample->Key, cfg);
      ASSERT_EQ(r.Status, c.Status) << r.Reason;
      if (r.Ok()) {
        EXPECT_EQ(r.ExamNo, sample->ExamNumber);
        EXPECT_EQ(r.AnswerLines, sample->Lines);
      } else {
        EXPECT_TRUE(r.AnswerLines.empty());
      }
    }
  }
}

}  // namespace
}  // namespace kestrelo
