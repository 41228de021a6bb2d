/*
 * Drives ExecuteReading end to end on a photographed synthetic answer card and checks everything a
 * reading leaves behind: the outcome, the results table row, the status panel, sounds and the
 * display hooks. ReadThreadTest builds one ReadSession from its own state, config, display,
 * prompt, key, results table and recording state. A test changes one of those members and calls
 * ExecuteReading again, while TestDisplay records each callback instead of drawing. HandOff and
 * HandOffOf draw the card, photograph it and locate it against the card's template; Blank and the
 * draw callbacks alter the paper so the same path fails, doubts or retries. The last tests cover
 * the status panel text, the thread wrapper and the session store sink.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "analysis/CardTemplate.h"
#include "grading/ReadThread.h"
#include "grading/SoundPlayerRecorder.h"
#include "imaging/PictureFile.h"
#include "tests/analysis/PhotographCard.h"
#include "tests/analysis/SyntheticCard.h"
#include "tests/common/ScriptedPrompt.h"
#include "tests/common/TempFolder.h"

namespace kestrelo {
namespace {

// 12 rows of 10 columns of boxes; question c+1 runs down column c.
test::CardPlan Card() {
  test::CardPlan s;
  s.Rows = 12;
  s.Cols = 10;
  s.PitchX = 40;
  s.PitchY = 28;
  s.BoxW = 28;
  s.BoxH = 18;
  s.Outline = 1;
  s.LineThick = 5;
  s.Margin = 40;
  s.Inset = 10;
  // Pairs are (row, column); the row picks the letter and column c is question c+1. So {3, 1}
  // marks D for question 2, {11, 2} marks L for question 3, and {6, 9} with {8, 9} give question
  // 10 the two marks G and I.
  s.Filled = {{0, 0}, {3, 1}, {11, 2}, {5, 3}, {1, 4}, {7, 5},
              {2, 6}, {9, 7}, {4, 8},  {6, 9}, {8, 9}};
  return s;
}

// Read: A D L F B H C J E GI. The key gets questions 1-3 and 10 right.
CompiledKey Key(std::size_t count = 10) {
  // Items 4 to 9 expect A, but the card shows F B H C J E for them, so only items 1, 2, 3 and 10
  // score: 4 × RightScore 2 = 8, the Total the first test expects. With count 11, i % 10 wraps,
  // and item 11 gets "A" again, giving a key one item longer than the card.
  const char* letters[] = {"A", "D", "L", "A", "A", "A", "A", "A", "A", "GI"};
  CompiledKey k;
  for (std::size_t i = 0; i < count; ++i) {
    TAnswer a;
    a.Item = static_cast<int>(i + 1);
    a.TypeIndex = 0;
    a.RightScore = 2;
    a.Answer = letters[i % 10];
    // Only the tenth item is multiple-choice, matching the two marks drawn in column 9.
    a.IsMulti = i == 9;
    k.AnswerKey.push_back(a);
  }
  // The single type run carries the same name as the one type BuildResultsTable is given, and the
  // same right score.
  TTypeRec run;
  run.Name = "选择";
  run.RightScore = 2;
  k.KeyTypeRuns.push_back(run);
  return k;
}

// Records calls instead of showing anything. ReadyForNextSheet also snapshots the recorder's lines
// and the status count, so a test can prove the hook ran after the last sound and the last status.
class TestDisplay : public ReadDisplay {
 public:
  int JudgeValue() override { return 0; }
  void ShowStatus(const std::string& t) override { statuses.push_back(t); }
  void ShowSamples(const Picture&, const TMarginRecord&, const TMarginRecord&) override {}
  void ShowSheet(const Picture&, const TRect&) override { ++sheets; }
  void ShowDebugImages(const Picture&, const Picture&) override {}
  void ShowDetail(const std::string&) override {
    // Makes the recording step throw, which is how the tests reach the kRecordFailed path.
    if (failDetail) throw std::runtime_error("the memo is gone");
  }
  void HoldFrames(bool) override {}
  void Beep() override { ++beeps; }
  void ReadyForNextSheet() override {
    ++readies;
    // recorder is set only by the sound test; elsewhere soundsAtReady stays empty.
    if (recorder) soundsAtReady = recorder->Lines();
    statusesAtReady = statuses.size();
  }
  void ReadDone(const ReadOutcome& o) override { outcomes.push_back(o); }

  std::vector<std::string> statuses;
  std::vector<ReadOutcome> outcomes;
  int sheets = 0, beeps = 0, readies = 0;
  bool failDetail = false;
  const TSoundRecorder* recorder = nullptr;
  std::vector<std::string> soundsAtReady;
  std::size_t statusesAtReady = 0;
};

class ReadThreadTest : public ::testing::Test {
 public:
  // session is declared last, so every member it is built from is already constructed when its
  // initializer runs.
  ReadThreadTest()
      : key(Key()),
        dsDB(MakeResultsTable()),
        session{state, cfg, ui, display, prompt, key, dsDB, recording} {
    // With DisplayHold false, a reading is not treated as arriving while another sheet is being
    // recorded, and so it is not dropped.
    state.DisplayHold = false;
    // Builds the result columns for 10 questions of the one type, matching the card and Key().
    BuildResultsTable(dsDB, {"选择"}, 10, prompt);
  }

  // Paper with nothing on it, in the frame and in the grey plane the
  // reading resamples.
  static void Blank(ReadHandOff& h) {
    // The frame is replaced by a new picture of the same size and every byte of each row (3 per
    // pixel) is set to 255. The grey plane is whitened too, because the reading resamples it
    // rather than the frame.
    h.Frame = Picture(h.Frame.Width(), h.Frame.Height());
    for (int y = 0; y < h.Frame.Height(); ++y) std::fill_n(h.Frame.Row(y), 3 * h.Frame.Width(), 255);
    for (TIntDynaArr& row : h.Grey) std::fill(row.begin(), row.end(), 255);
  }

  ReadHandOff HandOff(double angle = 3) {
    // The card and its template text are static, so they are drawn once and shared by every test.
    // Each call only takes a new photograph at scale 1.2 and the given angle; the repeat tests
    // pass -2 to get a different picture of the same sheet.
    static const test::Card card = test::DrawCard(Card());
    static const std::string text =
        CardTemplate::FromText(test::CardTemplateText(Card())).ToText();
    test::Located l = test::Locate(test::Photograph(card.Sheet, 1.2, angle, 11), text, cfg);
    // EXPECT rather than ASSERT, because gtest's ASSERT cannot return from a function with a
    // value.
    EXPECT_TRUE(l.Location.Accepted) << l.Location.Message;
    return std::move(l.HandOff);
  }

  ReadingState state;
  Tcfg cfg;
  UiDispatcher ui;
  TestDisplay display;
  ScriptedPrompt prompt;
  CompiledKey key;
  DataTable dsDB;
  RecordingState recording;
  ReadSession session;
};

TEST_F(ReadThreadTest, RecordsGradesAndShowsAReadSheet) {
  const ReadOutcome o = ExecuteReading(session, HandOff());
  ASSERT_EQ(o.Status, kAnalysisSuccess) << o.Reason;
  EXPECT_TRUE(o.Recorded);
  EXPECT_EQ(o.Answers, (std::vector<std::string>{"A", "D", "L", "F", "B", "H", "C", "J", "E",
                                                 "GI"}));
  EXPECT_FLOAT_EQ(o.Total, 8);
  EXPECT_EQ(dsDB.RecordCount(), 1);
  EXPECT_EQ(display.sheets, 1);
  ASSERT_EQ(display.outcomes.size(), 1u);
  // rfind at position 0 checks that the detail text begins with the examinee-number label.
  EXPECT_EQ(o.Detail.rfind("考号：", 0), 0u);
  // The detail shows the total of 8 that comes from the four right items.
  EXPECT_NE(o.Detail.find("总得分： 8  分"), std::string::npos);
  EXPECT_FALSE(state.DisplayHold.load());
  EXPECT_EQ(state.DemoPictureNo.load(), 2);
}

TEST_F(ReadThreadTest, FailedReadingsRecordNothingAndSayWhy) {
  struct Case {
    const char* name;
    std::function<ReadHandOff(ReadThreadTest&)> handOff;
    std::size_t keyLength;
    std::string error;  // the status panel's text
  };
  // An all-white frame ends as kAnalysisFailed, and a key of 11 items for a 10-question card
  // reports kCountMismatch followed by both counts. A template that is not valid JSON leaves the
  // status panel empty.
  const std::vector<Case> cases{
      {"unreadable frame",
       [](ReadThreadTest& t) {
         ReadHandOff h = t.HandOff();
         Blank(h);
         return h;
       },
       10, kAnalysisFailed},
      {"key of another length", [](ReadThreadTest& t) { return t.HandOff(); }, 11,
       std::string(kCountMismatch) + "10 11"},
      {"malformed template",
       [](ReadThreadTest& t) {
         ReadHandOff h = t.HandOff();
         h.TemplateText = "{not json";
         return h;
       },
       10, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reassigning the fixture's key is how each case gets its key length for the session's
    // reading.
    key = Key(c.keyLength);
    display.statuses.clear();
    const ReadOutcome o = ExecuteReading(session, c.handOff(*this));
    EXPECT_FALSE(o.Recorded);
    // The count stays 0 across all cases, because none of the readings records anything.
    EXPECT_EQ(dsDB.RecordCount(), 0);
    ASSERT_FALSE(display.statuses.empty());
    EXPECT_EQ(display.statuses.back(), c.error);
  }
}

TEST_F(ReadThreadTest, RepeatedSheetsAndHeldDisplay) {
  for (bool ignore : {true, false}) {
    SCOPED_TRACE(ignore ? "repeats ignored" : "repeats recorded");
    cfg.SetFIgnoreRepeatSheet(ignore);
    // The signature, table and recording state are reset so that each pass starts with no rows,
    // and its first reading is not taken as a repeat of the previous pass.
    session.LastSheetSignature.clear();
    BuildResultsTable(dsDB, {"选择"}, 10, prompt);
    recording = RecordingState{};
    ASSERT_TRUE(ExecuteReading(session, HandOff()).Recorded);
    // The second photograph is taken at another angle but shows the same sheet, so it must still
    // be recognised as a repeat.
    const ReadOutcome again = ExecuteReading(session, HandOff(-2));
    EXPECT_EQ(again.Slots.RepeatNote, kRepeatNote);
    EXPECT_NE(display.statuses.back().find(kRepeatNote), std::string::npos);
    EXPECT_EQ(again.Recorded, !ignore);
    // This card has no examinee number, and a sheet without one always
    // takes a new row.
    EXPECT_EQ(dsDB.RecordCount(), ignore ? 1 : 2);
  }
  // A reading that finds another sheet being recorded is dropped silently.
  state.DisplayHold = true;
  // DisplayHold set by hand stands for another sheet still being recorded.
  const ReadOutcome held = ExecuteReading(session, HandOff());
  EXPECT_TRUE(held.Dropped);
  EXPECT_FALSE(held.Recorded);
  // A dropped reading sets the status panel to an empty string.
  EXPECT_EQ(display.statuses.back(), "");
  EXPECT_TRUE(state.DisplayHold.load());  // left alone
}

TEST_F(ReadThreadTest, AnErrorWhileRecordingBeepsAndReleasesTheDisplay) {
  // A ShowDetail that throws makes recording fail: the expected results are no row, kRecordFailed
  // in both the slots and the panel, one beep, and the hold released.
  display.failDetail = true;
  const ReadOutcome o = ExecuteReading(session, HandOff());
  EXPECT_FALSE(o.Recorded);
  EXPECT_EQ(o.Slots.ErrorText, kRecordFailed);
  EXPECT_EQ(display.statuses.back(), kRecordFailed);
  EXPECT_EQ(display.beeps, 1);
  EXPECT_FALSE(state.DisplayHold.load());
}

// After a reading that took the sheet: row, ding, announcement, the minimum
// time, then the ready chime and the window's hook, each once. Readings that
// did not take the sheet (it lies on and is read again) stay quiet.
TEST_F(ReadThreadTest, TheEndOfAReadingThatTookTheSheetIsHeardAndShown) {
  // Each sound file holds just "RIFF" in a temporary program folder, so the announcer finds them.
  // The recorder logs "time path" lines on its own clock instead of playing anything.
  TempFolder program;
  for (const char* f : {kDingSound, kReadySound, kPointsWordSound, "wav/8.wav"}) {
    std::filesystem::create_directories((program / f).parent_path());
    std::ofstream(program / f) << "RIFF";
  }
  TSoundRecorder recorder(program.Path());
  TPinyinList pinyin;
  cfg.SetFSpeakScore(true);
  cfg.SetFPauseMs(3000);
  // The announcer runs on the recorder's clock, so the pauses are measured in simulated
  // milliseconds and the test does not wait for them.
  TAnnouncer announcer(cfg, program.Path(), pinyin, recorder, recorder.Clock());
  session.Announcer = &announcer;
  display.recorder = &recorder;

  ASSERT_TRUE(ExecuteReading(session, HandOff()).Recorded);
  EXPECT_EQ(display.readies, 1);
  const std::vector<std::string> sounds = recorder.Lines();
  ASSERT_GE(sounds.size(), 4u);
  EXPECT_EQ(sounds.front(), "0 wav/ding.wav");
  // With the pause set to 3000, the ready chime is expected at 3200 on the recorder's clock.
  EXPECT_EQ(sounds.back(), "3200 wav/ready.wav") << "after the minimum time from the ding's end";
  EXPECT_EQ(display.soundsAtReady, sounds) << "the hook comes after the chime";
  EXPECT_EQ(display.statusesAtReady, display.statuses.size()) << "and after the last status";
  EXPECT_EQ(display.outcomes.size(), 1u);

  // Not taken: an unreadable sheet, a repeat that is skipped, a dropped reading.
  struct Case {
    const char* name;
    std::function<ReadHandOff()> handOff;
    std::function<void()> before;
  };
  // The cases run in order and their settings build up: the repeat case leaves ignore-repeats on,
  // and the dropped case runs with it still on.
  const Case notTaken[] = {
      {"unreadable",
       [&] {
         ReadHandOff h = HandOff();
         Blank(h);
         return h;
       },
       [] {}},
      {"repeat skipped", [&] { return HandOff(); }, [&] { cfg.SetFIgnoreRepeatSheet(true); }},
      {"dropped", [&] { return HandOff(); }, [&] { state.DisplayHold = true; }},
  };
  // After each case, readies must still be 1 and the recorder empty: none of these readings took
  // the sheet.
  for (const Case& c : notTaken) {
    SCOPED_TRACE(c.name);
    recorder.Clear();
    c.before();
    ExecuteReading(session, c.handOff());
    EXPECT_EQ(display.readies, 1);
    EXPECT_TRUE(recorder.Lines().empty());
  }
  // The hold is released by hand because a dropped reading leaves it alone.
  state.DisplayHold = false;

  // A refused recording beeps, is not announced, and still says "next".
  recorder.Clear();
  // Ignore-repeats is still on, so the signature is cleared to keep this reading from being
  // skipped as a repeat before it can fail.
  session.LastSheetSignature.clear();
  display.failDetail = true;
  EXPECT_FALSE(ExecuteReading(session, HandOff()).Recorded);
  EXPECT_EQ(display.beeps, 1);
  EXPECT_EQ(display.readies, 2);
  // The failed recording plays only the ready chime, still at 3200, and no ding or announcement.
  EXPECT_EQ(recorder.Lines(), (std::vector<std::string>{"3200 wav/ready.wav"}));
}

// A straight frame of the test card, changed on paper.
ReadHandOff HandOffOf(const std::function<void(test::Card&, test::CardPlan&)>& draw,
                      const Tcfg& cfg, int outline = 1) {
  // Unlike HandOff, each call draws a fresh card from a changed plan, and the photograph is
  // straight (angle 0). The template text is built from the same plan, so a changed outline width
  // reaches the template as well.
  test::CardPlan plan = Card();
  plan.Outline = outline;
  test::Card card = test::DrawCard(plan);
  draw(card, plan);
  test::Located l =
      test::Locate(test::Photograph(card.Sheet, 1.2, 0, 11),
                   CardTemplate::FromText(test::CardTemplateText(plan)).ToText(), cfg);
  EXPECT_TRUE(l.Location.Accepted) << l.Location.Message;
  return std::move(l.HandOff);
}

TEST_F(ReadThreadTest, ADoubtfulQuestionIsRecordedForReviewNotAsRead) {
  // Question 3's mark covers a band of its box only, about 40 % ink.
  const ReadOutcome o = ExecuteReading(
      session, HandOffOf(
                   [](test::Card& c, test::CardPlan&) {
                     // This draws a solid black strip from mid-2 to mid+1 across the full height
                     // of box [6][2]; the assertions expect only question 3 (Checks index 2) to
                     // come out doubtful.
                     const TRect b = c.Box[6][2];
                     const int mid = (b.Left + b.Right) / 2;
                     test::FillBox(c.Sheet, {mid - 2, b.Top, mid + 1, b.Bottom}, kBlack);
                   },
                   cfg));
  ASSERT_EQ(o.Status, kAnalysisSuccess) << o.Reason;
  EXPECT_TRUE(o.Recorded);
  EXPECT_TRUE(o.NeedsReview);
  ASSERT_EQ(o.Checks.size(), 10u);
  EXPECT_TRUE(o.Checks[2].Doubtful);
  ASSERT_EQ(dsDB.RecordCount(), 1);
  // A doubtful question marks the whole row with kCellReview in its status column, while the row
  // is still recorded.
  EXPECT_EQ(dsDB.ValueAt(1, dsDB.FieldIndex("状态")).AsString(), kCellReview);
  // The answer cells keep the text the exports and statistics read.
  EXPECT_EQ(dsDB.ValueAt(1, dsDB.FieldIndex("1")).AsString(), "A(√) ");
  // The detail and the status panel both name the doubtful question after the kCellReview marker.
  const std::string named = std::string(kCellReview) + "：第3";
  EXPECT_NE(o.Detail.find(named), std::string::npos) << o.Detail;
  EXPECT_NE(o.Detail.find("余量"), std::string::npos);
  ASSERT_FALSE(display.statuses.empty());
  EXPECT_NE(display.statuses.back().find(named), std::string::npos);

  // The same card read with margin is a plain success.
  session.LastSheetSignature.clear();
  const ReadOutcome clear = ExecuteReading(session, HandOff());
  EXPECT_FALSE(clear.NeedsReview);
  EXPECT_EQ(dsDB.ValueAt(2, dsDB.FieldIndex("状态")).AsString(), kCellSuccess);
}

TEST_F(ReadThreadTest, ASecondTryAtAnotherDarknessIsRecordedAndSaid) {
  // Light grey outlines are lost at darkness 30 and kept at 40.
  const ReadOutcome o = ExecuteReading(
      session, HandOffOf([](test::Card& c, test::CardPlan& p) { test::LightenOutlines(c, p, 190); },
                         cfg, 2));
  ASSERT_EQ(o.Status, kAnalysisSuccess) << o.Reason;
  EXPECT_TRUE(o.Recorded);
  EXPECT_EQ(o.DarknessUsed, 40);
  EXPECT_FALSE(o.NeedsReview);
  EXPECT_NE(o.Detail.find("颜色浓度 40"), std::string::npos) << o.Detail;
  EXPECT_EQ(dsDB.ValueAt(1, dsDB.FieldIndex("状态")).AsString(), kCellSuccess);
}

TEST_F(ReadThreadTest, ABlankCardIsNoPupilWithNoPoints) {
  const ReadOutcome o = ExecuteReading(
      session, HandOffOf(
                   [](test::Card& c, test::CardPlan& p) {
                     // Each filled box is painted white and its four one-pixel edges are redrawn
                     // in black. The card keeps empty outlined boxes only, which must end as
                     // kBlankCard with no row.
                     for (const auto& [r, col] : p.Filled) {
                       const TRect b =
                           c.Box[static_cast<std::size_t>(r)][static_cast<std::size_t>(col)];
                       test::FillBox(c.Sheet, b, kWhite);
                       test::FillBox(c.Sheet, {b.Left, b.Top, b.Right, b.Top}, kBlack);
                       test::FillBox(c.Sheet, {b.Left, b.Bottom, b.Right, b.Bottom}, kBlack);
                       test::FillBox(c.Sheet, {b.Left, b.Top, b.Left, b.Bottom}, kBlack);
                       test::FillBox(c.Sheet, {b.Right, b.Top, b.Right, b.Bottom}, kBlack);
                     }
                   },
                   cfg));
  EXPECT_EQ(o.Status, kBlankCard) << o.Reason;
  EXPECT_FALSE(o.Recorded);
  EXPECT_EQ(dsDB.RecordCount(), 0);
  ASSERT_FALSE(display.statuses.empty());
  EXPECT_EQ(display.statuses.back(), kBlankCard);
}

TEST(StatusPanelText, EachPartIsCutToItsWidth) {
  ReadStatus s{"多选题 单选！", "单选题 多选！", std::string(200, 'e'), kRepeatNote};
  // The parts are joined in order with no separator: the two messages, the error text, then the
  // repeat note.
  const std::string t = StatusPanelText(s);
  EXPECT_EQ(t.rfind("多选题 单选！单选题 多选！eee", 0), 0u);
  // The 200-character error text is cut, so the panel without the note comes to 120 GBK units.
  EXPECT_EQ(GbkLength(t), 120 + GbkLength(kRepeatNote));  // the error text stops at 120
  // Empty parts add nothing, so only the error text and the note remain.
  EXPECT_EQ(StatusPanelText({"", "", "x", kRepeatNote}), std::string("x") + kRepeatNote);
}

TEST_F(ReadThreadTest, ThreadsRunOneAtATimeAndShutDownWhileWaitingOnTheUi) {
  TReadThreads threads(session);
  threads.Launch(HandOff());
  // ReadThreadsAlive is already 1 straight after Launch returns, before the thread has finished.
  EXPECT_EQ(state.ReadThreadsAlive.load(), 1);
  ASSERT_TRUE(threads.WaitIdle(20000));
  EXPECT_EQ(dsDB.RecordCount(), 1);
  EXPECT_EQ(display.outcomes.size(), 1u);

  // The thread now waits for the UI thread, which never serves it.
  session.LastSheetSignature.clear();
  // The signature is cleared so that this launch is a new sheet. That sheet then needs the UI
  // thread, which this test never serves.
  threads.Launch(HandOff());
  const auto start = std::chrono::steady_clock::now();
  threads.Stop();
  // Stop must end the waiting thread well within 20 seconds, leave no thread counted alive,
  // deliver no second outcome and release the display hold.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(state.ReadThreadsAlive.load(), 0);
  EXPECT_EQ(display.outcomes.size(), 1u);  // the stopped run touched nothing more
  EXPECT_FALSE(state.DisplayHold.load());
}

}  // namespace
}  // namespace kestrelo

namespace kestrelo {
namespace {

class FailingSink : public SessionSink {
 public:
  // Throws for every sheet, so any use of this sink stands for a store that cannot take the row.
  void SheetRecorded(RecordedSheet) override { throw Error("disk full"); }
};

TEST_F(ReadThreadTest, EveryWrittenRowReachesTheSessionStoreBeforeTheAnnouncement) {
  TempFolder dir;
  SessionStore store(dir / "s.db");
  session.Sink = &store;
  const ReadOutcome o = ExecuteReading(session, HandOff());
  ASSERT_TRUE(o.Recorded) << o.Reason;
  // The picture is written on the store's worker, so the test waits for it before loading.
  store.WaitForPictures();
  const StoredSession s = store.Load(store.LastSession()->Id);
  ASSERT_EQ(s.Rows.size(), 1u);
  EXPECT_EQ(s.Rows[0].Cells, dsDB.StoredRow(0));
  EXPECT_EQ(AnswerValues(s.Rows[0].AnswerLines), o.Answers);
  ASSERT_EQ(s.Rows[0].CellMap.Questions.size(), 10u);
  // Question 1 was read as A: its first cell lies on the stored picture.
  const std::optional<std::string> png = store.RowPicturePng(s.Info.Id, 1);
  ASSERT_TRUE(png);
  const Picture sheet =
      DecodePng(std::span(reinterpret_cast<const std::uint8_t*>(png->data()), png->size()));
  const StoredCell& a = s.Rows[0].CellMap.Questions[0].at(0);
  EXPECT_EQ(a.Letter, "A");
  EXPECT_GE(a.Rect.Left, 0);
  EXPECT_LT(a.Rect.Right, sheet.Width());
  EXPECT_LT(a.Rect.Bottom, sheet.Height());
  // The map lands on the picture: question 1's A box is filled, its B box empty.
  const auto centreIsPaper = [&](const StoredCell& c) {
    // A cell counts as paper when all three channels of its centre pixel exceed 200. A filled mark
    // fails the check, which shows the stored rectangles line up with the stored picture.
    const std::uint8_t* p = sheet.Pixel((c.Rect.Left + c.Rect.Right) / 2, (c.Rect.Top + c.Rect.Bottom) / 2);
    return p[0] > 200 && p[1] > 200 && p[2] > 200;
  };
  EXPECT_FALSE(centreIsPaper(a));
  EXPECT_TRUE(centreIsPaper(s.Rows[0].CellMap.Questions[0].at(1)));
  // Index 3 of question 2 is its D cell, the letter read for it.
  EXPECT_FALSE(centreIsPaper(s.Rows[0].CellMap.Questions[1].at(3))) << "question 2 read D";

  // A store that fails leaves the row in the table and says so.
  FailingSink failing;
  session.Sink = &failing;
  // The signature is not cleared here, and the angle differs from the earlier call; the row is
  // still expected in the table, and the panel reports kStoreFailed.
  const ReadOutcome again = ExecuteReading(session, HandOff(-2));
  EXPECT_TRUE(again.Recorded);
  EXPECT_EQ(again.Slots.ErrorText, kStoreFailed);
  EXPECT_NE(display.statuses.back().find(kStoreFailed), std::string::npos);
}

}  // namespace
}  // namespace kestrelo
