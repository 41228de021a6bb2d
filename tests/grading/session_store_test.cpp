/*
 * Exercises the session store and the code around it: recording rows and pictures, reopening,
 * restoring an exam and results table, refusing foreign or damaged files, corrections made with
 * ApplyReview, and marked sheet pictures. The Exam fixture builds a three-question exam with one
 * roster entry and writes rows through DecideTargetRow and WriteResult, as the read thread does.
 * It then returns the current row as a SheetRecord carrying fixed checks, darkness and cell map,
 * so a round trip through the store can be compared field by field. Each store lives in a
 * temporary folder.
 */
#include "grading/SessionStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "common/AtomicFile.h"
#include "common/Error.h"
#include "common/TableFile.h"
#include "export/OfficeExports.h"
#include "grading/Review.h"
#include "grading/SessionRestore.h"
#include "grading/SheetArchive.h"
#include "imaging/PictureFile.h"
#include "setup/AnswerKey.h"
#include "setup/Roster.h"
#include "common/PathText.h"
#include <array>
#include "tests/common/ScriptedPrompt.h"
#include "tests/common/TempFolder.h"

namespace kestrelo {
namespace {

namespace fs = std::filesystem;

// A 60×40 picture whose first channel runs shade+x along each row. With shade 90 that goes up to
// 149, so different shades give pictures that compare unequal after a PNG round trip.
Picture Sheet(std::uint8_t shade) {
  Picture p(60, 40);
  for (int y = 0; y < p.Height(); ++y)
    for (int x = 0; x < p.Width(); ++x) p.Pixel(x, y)[0] = static_cast<std::uint8_t>(shade + x);
  return p;
}

// Question 1 has A, B and C cells on y 2..6, question 2 has A and B on y 12..16, and there is one
// column of two digit cells. MarkSheet's colour checks probe one pixel left of these rectangles.
SheetCellMap Map() {
  SheetCellMap m;
  m.Questions = {{{TRect{2, 2, 8, 6}, "A"}, {TRect{12, 2, 18, 6}, "B"}, {TRect{22, 2, 28, 6}, "C"}},
                 {{TRect{2, 12, 8, 16}, "A"}, {TRect{12, 12, 18, 16}, "B"}}};
  m.Digits = {{{TRect{40, 2, 44, 6}, "0"}, {TRect{40, 10, 44, 14}, "1"}}};
  return m;
}

// An exam of three questions (A, B, C) and a roster of one.
struct Exam {
  Exam() {
    // Items 1 and 2 are single-choice with A and B, item 3 is multiple-choice with CD, and each is
    // worth 2. That is why a row with everything right scores 6.
    ResetKey(exam, 3);
    const char* answers[] = {"A", "B", "CD"};
    for (int q = 1; q <= 3; ++q) {
      exam.AnswerCD.MoveTo(q);
      exam.AnswerCD.Edit();
      exam.AnswerCD.SetString("Answer", answers[q - 1]);
      exam.AnswerCD.SetString("SType", q < 3 ? "单选题" : "多选题");
      exam.AnswerCD.SetFloat("RightScore", 2);
      exam.AnswerCD.Post();
    }
    exam.NameLstCD.Append();
    exam.NameLstCD.SetString("TestNo", "0815");
    exam.NameLstCD.SetString("Name", "张三");
    exam.NameLstCD.Post();
    exam.CardName = "三题卡";
    exam.CardQuestionCount = 3;
    BuildResultsTable(dsDB, {"单选题", "多选题"}, 3, prompt);
    // Fills the roster lookups from the one roster row, so number 0815 resolves to its name when a
    // row is written.
    BuildRosterLookups(exam.NameLstCD, recording.RosterNames, recording.RosterRows);
  }

  // Writes a row as the read thread does and returns it as the store gets it.
  SheetRecord Write(const std::string& number, const std::vector<std::string>& letters) {
    // In this table, column 0 is the status, 1 the number and 2 the name from the roster; answers
    // start at column 6.
    TRecArray cells = MakeCells(dsDB);
    cells.Set(0, "成功");
    cells.Set(1, number);
    cells.Set(2, recording.RosterNames.Value(number));
    for (std::size_t q = 0; q < letters.size(); ++q) cells.Set(6 + q, letters[q]);
    WriteResultInput in;
    in.ExamineeNumber = number;
    in.Cells = &cells;
    // DecideTargetRow chooses between replacing the row already held for this number and appending
    // a new one; WriteResult must then report Written.
    in.TargetRow = DecideTargetRow(recording, dsDB, number);
    EXPECT_EQ(WriteResult(dsDB, recording, in, false, prompt), WriteAnswer::Written);
    SheetRecord r = CurrentRowRecord(dsDB);
    for (std::size_t q = 0; q < letters.size(); ++q)
      r.AnswerLines.push_back(std::to_string(q + 1) + "=" + letters[q]);
    // Margins 0.8, 0.05 and -0.1, with the last two doubtful, plus NeedsReview and darkness 42,
    // are fixed values that the reload assertions compare.
    r.Checks = {{0.8, false}, {0.05, true}, {-0.1, true}};
    r.NeedsReview = true;
    r.DarknessUsed = 42;
    r.CellMap = Map();
    return r;
  }

  ScriptedPrompt prompt;
  ExamTables exam;
  DataTable dsDB = MakeResultsTable();
  RecordingState recording;
};

TEST(SessionStore, KeepsAWholeSessionAcrossReopening) {
  TempFolder dir;
  const fs::path file = dir / "nested" / "sessions.db";
  Exam e;
  {
    SessionStore store(file);
    store.BeginSession(MakeSessionSetup(e.exam, "{\"template\":1}"));
    // LastSession offers no session until at least one row has been recorded.
    EXPECT_FALSE(store.LastSession()) << "a session without rows is not offered";
    // SheetRecorded takes the row and its picture together, whereas Record followed by
    // StorePicture takes them one at a time. Both routes are used here.
    RecordedSheet first{e.Write("0815", {"A", "C", "CD"}), e.dsDB.NextAutoInc(), Sheet(10)};
    store.SheetRecorded(std::move(first));
    const std::int64_t second = store.Record(e.Write("0901", {"B", "B", "D"}), e.dsDB.NextAutoInc());
    store.StorePicture(second, Sheet(90));
    // The same examinee again: the row is replaced, the first reading stays.
    RecordedSheet again{e.Write("0815", {"A", "B", "CD"}), e.dsDB.NextAutoInc(), Sheet(20)};
    store.SheetRecorded(std::move(again));
    // The correction changes question 3 of row 2 and is stored without a picture.
    SheetRecord fix = e.Write("0901", {"B", "B", "C"});
    fix.Correction = true;
    store.Record(fix, e.dsDB.NextAutoInc());
    // Pictures are written on a worker; waiting first makes PictureError reflect all of them.
    store.WaitForPictures();
    EXPECT_EQ(store.PictureError(), "");
  }

  SessionStore store(file);
  const std::optional<SessionInfo> last = store.LastSession();
  ASSERT_TRUE(last);
  // Replacement and correction do not add rows, so four recordings leave two rows and
  // NextRowNumber 3.
  EXPECT_EQ(last->Rows, 2);
  EXPECT_EQ(last->Unexported, 2);
  const StoredSession s = store.Load(last->Id);
  EXPECT_EQ(s.Setup, MakeSessionSetup(e.exam, "{\"template\":1}"));
  EXPECT_EQ(s.NextRowNumber, 3);
  ASSERT_EQ(s.Rows.size(), 2u);
  for (int r = 0; r < 2; ++r) {
    EXPECT_EQ(s.Rows[static_cast<std::size_t>(r)].Cells, e.dsDB.StoredRow(static_cast<std::size_t>(r)));
  }
  const SheetRecord& row1 = s.Rows[0];
  EXPECT_EQ(row1.RowNumber, 1);
  EXPECT_EQ(row1.ExamNo, "0815");
  EXPECT_EQ(row1.Name, "张三");
  EXPECT_EQ(row1.AnswerLines, (std::vector<std::string>{"1=A", "2=B", "3=CD"}));
  ASSERT_EQ(row1.Checks.size(), 3u);
  EXPECT_DOUBLE_EQ(row1.Checks[2].Margin, -0.1);
  EXPECT_TRUE(row1.Checks[1].Doubtful);
  EXPECT_TRUE(row1.NeedsReview);
  EXPECT_EQ(row1.DarknessUsed, 42);
  EXPECT_EQ(row1.CellMap, Map());
  EXPECT_TRUE(s.Rows[1].Correction);

  const std::vector<SheetRecord> history = store.History(last->Id, 1);
  ASSERT_EQ(history.size(), 2u);
  // History lists a row's readings oldest first: the first 0815 reading had C for question 2, the
  // replacement had B.
  EXPECT_EQ(history[0].AnswerLines[1], "2=C");
  EXPECT_EQ(history[1].AnswerLines[1], "2=B");
  EXPECT_EQ(store.History(last->Id, 2).size(), 2u) << "the original reading is kept beside the fix";

  // A row's picture is its latest reading's; a correction has none of its own.
  for (const auto& [row, shade] : {std::pair{1, 20}, std::pair{2, 90}}) {
    const std::optional<std::string> png = store.RowPicturePng(last->Id, row);
    ASSERT_TRUE(png) << row;
    EXPECT_EQ(DecodePng(std::span(reinterpret_cast<const std::uint8_t*>(png->data()), png->size())),
              Sheet(static_cast<std::uint8_t>(shade)));
  }

  // Continuing a session keeps its Id. MarkExported clears the unexported count, and a row
  // recorded afterwards counts as unexported again.
  store.ContinueSession(last->Id);
  store.MarkExported();
  EXPECT_EQ(store.LastSession()->Unexported, 0);
  store.Record(e.Write("0902", {"A", "A", "A"}), e.dsDB.NextAutoInc());
  EXPECT_EQ(store.LastSession()->Unexported, 1);
  EXPECT_EQ(store.LastSession()->Id, last->Id);
}

TEST(SessionStore, RestoreRebuildsTheExamAndTheResultsTable) {
  TempFolder dir;
  Exam e;
  SessionStore store(dir / "s.db");
  store.BeginSession(MakeSessionSetup(e.exam, ""));
  // The third recording reuses 0815 and replaces row 1, so the restored table must have two rows.
  store.Record(e.Write("0815", {"A", "B", "C"}), e.dsDB.NextAutoInc());
  store.Record(e.Write("0901", {"A", "A", "C"}), e.dsDB.NextAutoInc());
  store.Record(e.Write("0815", {"A", "B", "CD"}), e.dsDB.NextAutoInc());

  ScriptedPrompt prompt;
  ExamTables exam;
  CompiledKey key;
  DataTable dsDB = MakeResultsTable();
  RecordingState recording;
  const ProgramFolder program(dir / "program");
  RestoreSession(store.Load(store.LastSession()->Id), "s.db", exam, {dsDB, key, recording},
                 program, prompt);

  EXPECT_EQ(TableBytes(exam.AnswerCD), TableBytes(e.exam.AnswerCD));
  EXPECT_EQ(TableBytes(exam.NameLstCD), TableBytes(e.exam.NameLstCD));
  EXPECT_EQ(exam.CardName, "三题卡");
  ASSERT_EQ(key.AnswerKey.size(), 3u);
  EXPECT_EQ(key.AnswerKey[2].Answer, "CD");
  ASSERT_EQ(dsDB.RecordCount(), 2);
  for (std::size_t r = 0; r < 2; ++r) EXPECT_EQ(dsDB.StoredRow(r), e.dsDB.StoredRow(r));
  EXPECT_EQ(dsDB.NextAutoInc(), e.dsDB.NextAutoInc());
  EXPECT_EQ(recording.RosterNames.Value("0815"), "张三");
  // A number recorded before the restart is replaced, not appended, by the next reading.
  EXPECT_EQ(DecideTargetRow(recording, dsDB, "0901"), 2);
  // The last write was the 0815 replacement, row 1.
  EXPECT_EQ(recording.LastWrittenRow, "1");
  EXPECT_TRUE(fs::exists(program.Recent() / "recent.score"));
}

// Bytes that are one of the cases' files.
std::string OtherDatabase(const fs::path& at, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open(at.c_str(), &db);
  sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return ReadWholeFile(at);
}

TEST(SessionStore, RefusesAForeignOrDamagedFileAndLeavesItAlone) {
  TempFolder dir;
  const fs::path scratch = dir / "scratch.db";
  std::string ours;
  {
    SessionStore store(scratch);
    Exam e;
    // A store with one row, whose bytes serve as the base for the damaged and newer cases.
    store.Record(e.Write("1", {"A", "B", "C"}), 2);
  }
  ours = ReadWholeFile(scratch);
  std::string damaged = ours;
  // Page 2 on: the tables' b-tree pages.
  for (std::size_t i = 4096; i < std::min<std::size_t>(damaged.size(), 4096 + 64); ++i)
    damaged[i] = '\x5a';
  std::string newer = ours;
  // Offset 63 is the last byte of the big-endian user_version field in the SQLite header (offsets
  // 60 to 63), so the version reads as 9.
  newer[63] = 9;  // user_version
  DataTable someTable = MakeResultsTable();

  struct Case {
    const char* name;
    std::string bytes;
    const char* says;
  } cases[] = {
      {"text", "题号,答案\n1,A\n", "not a Kestrelo session store"},
      {"short", "SQLite format 3", "not a Kestrelo session store"},
      {"other program", OtherDatabase(dir / "o.db", "CREATE TABLE t(x); INSERT INTO t VALUES(1);"),
       "another program"},
      {"table file", TableBytes(someTable), "another program"},
      {"newer", newer, "newer Kestrelo"},
      {"damaged", damaged, "damaged"},
  };
  // Each case must raise FileError naming the file and the expected phrase, leave the bytes
  // exactly as written, and leave no non-empty -wal file beside it.
  for (const Case& c : cases) {
    const fs::path file = dir / (std::string(c.name) + ".db");
    WriteFileAtomically(file, c.bytes);
    try {
      SessionStore store(file);
      ADD_FAILURE() << c.name << " was taken for a store";
    } catch (const FileError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(file.string()), std::string::npos) << what;
      EXPECT_NE(what.find(c.says), std::string::npos) << c.name << ": " << what;
    }
    EXPECT_EQ(ReadWholeFile(file), c.bytes) << c.name;
    EXPECT_FALSE(fs::exists(file.string() + "-wal") && fs::file_size(file.string() + "-wal") > 0)
        << c.name;
  }
  EXPECT_THROW(SessionStore{dir.Path()}, FileError) << "a folder is no store";
}

TEST(Review, DoubtfulQuestionsComeFirst) {
  const std::vector<QuestionCheck> checks = {{0.5, false}, {0.01, true}, {0.4, false}, {-0.2, true}};
  // Doubtful indices 1 and 3 come first, then the rest in order. Index 4 has no check and is
  // appended, giving five entries.
  EXPECT_EQ(ReviewOrder(checks, 5), (std::vector<int>{1, 3, 0, 2, 4}));
  EXPECT_EQ(ReviewOrder({}, 3), (std::vector<int>{0, 1, 2}));
  // The letters are uppercased, sorted and deduplicated, and the space and comma are dropped: "dB
  // a,Bx" becomes ABDX.
  EXPECT_EQ(NormalizeLetters("dB a,Bx"), "ABDX");
}

TEST(Review, ACorrectionRegradesTheRowAndIsStoredBesideTheReading) {
  TempFolder dir;
  Exam e;
  const CompiledKey key = CompileKey(e.exam.AnswerCD, e.prompt);
  SessionStore store(dir / "s.db");
  SheetRecord reading = e.Write("0815", {"A", "C", "CD"});
  reading.Id = store.Record(reading, e.dsDB.NextAutoInc());
  store.Record(e.Write("0901", {"B", "B", "D"}), e.dsDB.NextAutoInc());

  // Question 2 was misread: C becomes B.
  const std::optional<SheetRecord> fix =
      ApplyReview(e.dsDB, e.recording, key, {}, reading, {"0815", {"A", "b", "DC"}}, e.prompt);
  ASSERT_TRUE(fix);
  ASSERT_TRUE(e.dsDB.Locate("序号", Value::Integer(1)));
  EXPECT_EQ(e.dsDB.AsString("状态"), kCellReviewed);
  EXPECT_EQ(e.dsDB.AsString("得分"), "6");
  EXPECT_EQ(e.dsDB.AsString("姓名"), "张三");
  EXPECT_EQ(e.dsDB.AsString("2").substr(0, 1), "B");
  EXPECT_EQ(fix->AnswerLines, (std::vector<std::string>{"1=A", "2=B", "3=CD"}));
  EXPECT_TRUE(fix->Correction);
  store.Record(*fix, e.dsDB.NextAutoInc());

  const StoredSession s = store.Load(store.LastSession()->Id);
  const std::vector<SheetRecord> history = store.History(s.Info.Id, 1);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].AnswerLines[1], "2=C") << "the original reading is kept";
  EXPECT_EQ(history[1].Status, kCellReviewed);
  // The exports of the stored session carry the corrected answer.
  const std::string csv = ResultsCsvText(SessionResultsTable(s, e.prompt));
  // Cuts out the CSV line whose first field is 1, from its leading newline up to the next newline.
  const std::string line = csv.substr(csv.find("\n1,"), csv.find('\n', csv.find("\n1,") + 1) - csv.find("\n1,"));
  EXPECT_NE(line.find(kCellReviewed), std::string::npos) << line;
  EXPECT_NE(line.find(",6,"), std::string::npos) << line;
  EXPECT_NE(line.find(",B"), std::string::npos) << line;
}

TEST(Review, TheExamineeNumberIsCorrectedOnlyToAFreeNumber) {
  Exam e;
  const CompiledKey key = CompileKey(e.exam.AnswerCD, e.prompt);
  const SheetRecord first = e.Write("0815", {"A", "B", "C"});
  e.Write("0901", {"A", "B", "C"});
  const std::vector<Value> before = e.dsDB.StoredRow(0);
  // 0901 already has a row, so moving the first row to it is refused through the prompt, and the
  // row stays unchanged.
  EXPECT_FALSE(ApplyReview(e.dsDB, e.recording, key, {}, first, {"0901", {"A", "B", "C"}}, e.prompt));
  EXPECT_NE(e.prompt.Asked.back().Text.find("已有成绩"), std::string::npos);
  EXPECT_EQ(e.dsDB.StoredRow(0), before);
  // A correction with fewer answers than the exam's three questions is refused.
  EXPECT_FALSE(ApplyReview(e.dsDB, e.recording, key, {}, first, {"0815", {"A"}}, e.prompt));

  ASSERT_TRUE(ApplyReview(e.dsDB, e.recording, key, {}, first, {"0902", {"A", "B", "C"}}, e.prompt));
  EXPECT_EQ(e.dsDB.ValueAt(1, "考号").AsString(), "0902");
  // The next reading of 0902 replaces the row; one of 0815 is a new row.
  EXPECT_EQ(DecideTargetRow(e.recording, e.dsDB, "0902"), 1);
  // After the row moved to 0902, that number replaces row 1, and -1 for 0815 means its next
  // reading appends.
  EXPECT_EQ(DecideTargetRow(e.recording, e.dsDB, "0815"), -1);
}

TEST(SheetArchive, MarksRightWrongAndMissedChoices) {
  const Picture blank(60, 40);
  std::vector<TAnswer> key(2);
  key[0].Answer = "AC";
  key[1].Answer = "B";
  // Question 1: A right, B wrong, C missed. Question 2: nothing read, B missed.
  const Picture marked = MarkSheet(blank, Map(), {"AB", ""}, key);
  struct Case {
    int x, y;
    std::uint8_t b, g, r;
  } cases[] = {{2 - 1, 4, 40, 170, 20},   // A's frame: green
               {12 - 1, 4, 30, 30, 230},  // B's frame: red
               {22 - 1, 4, 0, 140, 255},  // C's frame: the key's answer, orange
               {12 - 1, 14, 0, 140, 255}, {2 - 1, 14, 255, 255, 255},
               {5, 4, 255, 255, 255}};    // inside a cell: untouched
  for (const Case& c : cases) {
    const std::uint8_t* p = marked.Pixel(c.x, c.y);
    EXPECT_EQ((std::array{p[0], p[1], p[2]}), (std::array{c.b, c.g, c.r})) << c.x << "," << c.y;
  }
}

TEST(SheetArchive, FileNamesAreSafeAndNeverOverwritten) {
  EXPECT_EQ(SheetFileName("0815", "张三"), "0815_张三.png");
  EXPECT_EQ(SheetFileName("", "李四"), "未知考号_李四.png");
  // Path separators, dots that could climb folders, a leading minus, and characters such as ':',
  // '*', '?' or a newline become '_'. An empty number gets a fixed word.
  EXPECT_EQ(SheetFileName("../x", "a/b:c*?"), "_._x_a_b_c__.png");
  EXPECT_EQ(SheetFileName("-1", "\n"), "_1__.png");

  TempFolder dir;
  Exam e;
  SessionStore store(dir / "s.db");
  for (const char* number : {"0815", "0901", "0902"}) {
    const SheetRecord r = e.Write(number, {"A", "B", "C"});
    store.StorePicture(store.Record(r, e.dsDB.NextAutoInc()), Sheet(5));
  }
  // Two pupils of one name and number (a misread number), and a file already there.
  StoredSession s = store.Load(store.LastSession()->Id);
  // Rows 2 and 3 now share number 0901 and an empty name, so the second gets " (2)". The existing
  // 0815 file is kept, so row 1's file also gets " (2)".
  s.Rows[2].ExamNo = "0901";
  s.Rows[2].Name = "";
  s.Rows[1].Name = "";
  const fs::path out = dir / "pictures";
  fs::create_directories(out);
  WriteFileAtomically(out / "0815_张三.png", "mine");
  const std::vector<fs::path> files =
      WriteSheetPictures(store, s, CompileKey(e.exam.AnswerCD, e.prompt).AnswerKey, out);
  std::vector<std::string> names;
  for (const fs::path& f : files) names.push_back(PathUtf8(f.filename()));
  EXPECT_EQ(names, (std::vector<std::string>{"0815_张三 (2).png", "0901_.png", "0901_ (2).png"}));
  EXPECT_EQ(ReadWholeFile(out / "0815_张三.png"), "mine");
  EXPECT_EQ(ReadPicture(files[1]).Width(), 60);
}

}  // namespace
}  // namespace kestrelo
