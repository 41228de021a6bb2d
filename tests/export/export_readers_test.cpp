// The exports of a graded exam, written by kestrelo-export and read back by
// independent readers: python3-xlrd for the spreadsheets, unrtf for the
// document (through tests/export/read_export.py).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/AtomicFile.h"
#include "common/DecimalText.h"
#include "common/TableFile.h"
#include "export/StatisticsReport.h"
#include "grading/ResultRecords.h"
#include "grading/Scoring.h"
#include "tests/common/TempFolder.h"
#include "tests/setup/ExamFixture.h"

namespace kestrelo {
namespace {

struct Outcome {
  int Status = -1;
  std::string Output;
};

Outcome Shell(const std::string& command) {
  Outcome run;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buf[4096];
  std::size_t n = 0;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) run.Output.append(buf, n);
  const int status = pclose(pipe);
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// unrtf shows a run of blanks as one; the exact bytes are checked elsewhere.
std::string CollapseBlanks(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

std::string Quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// Reads an exported file; skips the test when the reader is not installed.
#define READ_EXPORT(out, kind, file)                                                           \
  Outcome out =                                                                                \
      Shell("/usr/bin/python3 " KESTRELO_SOURCE_DIR "/tests/export/read_export.py " kind " " + \
            Quoted(file));                                                                     \
  if (out.Status == 3) GTEST_SKIP() << out.Output;                                             \
  ASSERT_EQ(out.Status, 0) << out.Output

class ExportReaders : public ::testing::Test {
 protected:
  void SetUp() override {
    exam = MakeExam(6, "A类-标准6题卡");
    AddRanges(exam, {{"判断题", 2, 5}, {"单选题", 2, 5}, {"多选题", 2, 10, 0, 5}});
    SetAnswers(exam, {"A", "B", "C", "D", "AB", "ACD"});
    key = CompileKey(exam.AnswerCD, prompt);
    dsDB = MakeResultsTable();
    BuildResultsTable(dsDB, TypeRangeNames(exam.ClientDataSet1), exam.CardQuestionCount, prompt);
    state.RosterNames.Add("0815", "张三");
    state.RosterNames.Add("0003", "李四");
    state.RosterNames.Add("0120", "王五");
    Record("0815", {"A", "B", "C", "D", "AB", "ACD"});
    Record("0003", {"A", "A", "C", " ", "A", "ACD"});
    Record("0120", {"B", "B", "C", "D", "ABC", "AC"});

    SaveTableFile(exam.AnswerCD, dir / "k.score");
    SaveTableFile(exam.ClientDataSet1, dir / "k.score.x");
    SaveTableFile(dsDB, dir / "results.table");
  }

  // Grades one sheet and records it as reading does.
  void Record(const std::string& number, const std::vector<std::string>& answers) {
    TRecArray cells = MakeCells(dsDB);
    const SheetGrade grade = GradeSheet(answers, key, GradeOptions{}, cells);
    cells.Set(0, "成功");
    cells.Set(1, number);
    cells.Set(2, state.RosterNames.Value(number));
    cells.Set(3, ScoreText(grade.Total));
    for (std::size_t j = 0; j < grade.TypeList.size(); ++j) {
      cells.Set(4 + j, ScoreText(grade.TypeList[j].Total));
    }
    WriteResultInput input;
    input.TargetRow = DecideTargetRow(state, dsDB, number);
    input.ExamineeNumber = number;
    input.Cells = &cells;
    WriteResult(dsDB, state, input, false, prompt);
  }

  Outcome Export(const std::string& options) {
    // The PDF report starts Qt's font libraries, whose caches live to the end.
    return Shell("LSAN_OPTIONS=suppressions=" KESTRELO_SOURCE_DIR "/tests/lsan.supp " +
                 std::string(KESTRELO_PROGRAM_DIR) + "/kestrelo-export " +
                 Quoted(dir / "results.table") + " " + Quoted(dir / "k.score") + " " + options);
  }

  TempFolder dir;
  ScriptedPrompt prompt;
  ExamTables exam;
  CompiledKey key;
  DataTable dsDB;
  RecordingState state;
};

TEST_F(ExportReaders, ResultsSpreadsheetDecodesToTheResultsInNumberOrder) {
  const Outcome run = Export("--xls " + Quoted(dir / "a.xls"));
  ASSERT_EQ(run.Status, 0) << run.Output;
  READ_EXPORT(back, "xls", dir / "a.xls");

  const std::vector<std::vector<std::string>> rows{
      {"序号", "状态", "考号", "姓名", "得分", "判断题", "单选题", "多选题", "1", "2", "3", "4",
       "5", "6"},
      {"2.0", "成功", "0003", "李四", "25", "5", "5", "15", "A(√) ", "A(×) ", "C(√) ", " (×) ",
       "A(漏) ", "ACD(√) "},
      {"3.0", "成功", "0120", "王五", "20", "5", "10", "5", "B(×) ", "B(√) ", "C(√) ", "D(√) ",
       "ABC(多) ", "AC(漏) "},
      {"1.0", "成功", "0815", "张三", "40", "10", "10", "20", "A(√) ", "B(√) ", "C(√) ", "D(√) ",
       "AB(√) ", "ACD(√) "},
  };
  std::string expected = "encoding\tcp936\nsize\t4\t14\n";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const bool number = r > 0 && c == 0;  // "序号" is the one number column
      expected += std::to_string(r) + "\t" + std::to_string(c) + "\t" +
                  (number ? "number" : "text") + "\t" + rows[r][c] + "\n";
    }
  }
  EXPECT_EQ(back.Output, expected);
}

TEST_F(ExportReaders, DocumentDecodesToTheTextInItsFont) {
  for (const bool all : {false, true}) {
    const auto file = dir / (all ? "all.doc" : "wrong.doc");
    const Outcome run = Export("--doc " + Quoted(file) + (all ? " --all-questions" : ""));
    ASSERT_EQ(run.Status, 0) << run.Output;
    READ_EXPORT(back, "rtf", file);
    const std::string wrongOnly =
        "阅卷记录\n"
        "考号:0003 姓名:李四 得分:25 判断题:5 单选题:5 多选题:15 2.A(×)  4. (×)  \n"
        "考号:0120 姓名:王五 得分:20 判断题:5 单选题:10 多选题:5 1.B(×)  \n"
        "考号:0815 姓名:张三 得分:40 判断题:10 单选题:10 多选题:20 \n";
    const std::string allQuestions =
        "阅卷记录\n"
        "考号:0003 姓名:李四 得分:25 判断题:5 单选题:5 多选题:15 "
        "1.A(√)  2.A(×)  3.C(√)  4. (×)  5.A(漏)  6.ACD(√)  \n"
        "考号:0120 姓名:王五 得分:20 判断题:5 单选题:10 多选题:5 "
        "1.B(×)  2.B(√)  3.C(√)  4.D(√)  5.ABC(多)  6.AC(漏)  \n"
        "考号:0815 姓名:张三 得分:40 判断题:10 单选题:10 多选题:20 "
        "1.A(√)  2.B(√)  3.C(√)  4.D(√)  5.AB(√)  6.ACD(√)  \n";
    EXPECT_EQ(back.Output,
              "font\t宋体\nsize\t9\ntext\n" + CollapseBlanks(all ? allQuestions : wrongOnly));
  }
}

TEST_F(ExportReaders, StatisticsDecodeToTheReportAsTextCells) {
  const Outcome run = Export("--stats " + Quoted(dir / "s.xls"));
  ASSERT_EQ(run.Status, 0) << run.Output;
  READ_EXPORT(back, "xls", dir / "s.xls");

  const DataTable report = BuildStaticDB(dsDB, key.KeyTypeRuns, 6);
  std::string expected =
      "encoding\tcp936\nsize\t" + std::to_string(report.RecordCount() + 1) + "\t101\n";
  for (int r = 0; r <= report.RecordCount(); ++r) {
    for (int c = 0; c < report.FieldCount(); ++c) {
      const std::string text = r == 0 ? report.Field(c).Name : report.ValueAt(r, c).AsString();
      expected += std::to_string(r) + "\t" + std::to_string(c) + "\ttext\t" + text + "\n";
    }
  }
  EXPECT_EQ(back.Output, expected);
  // Spot checks of what the report says about this exam.
  EXPECT_NE(back.Output.find("4\t1\ttext\t28.3\n"), std::string::npos);
  EXPECT_NE(back.Output.find("4\t2\ttext\t6.7\n"), std::string::npos);  // 判断题
  EXPECT_NE(
      back.Output.find("13\t1\ttext\t题1\n13\t2\ttext\t3\n13\t3\ttext\t2\n13\t4\ttext\t66.7%\n"),
      std::string::npos);
}

// The workbook as a spreadsheet program sees it: numbers as numbers, texts
// (Chinese, numbers with a leading 0) as texts, wrong answers tinted, the
// print set-up, the figures of the analysis and the chart.
TEST_F(ExportReaders, WorkbookReadsBackWithItsSheetsFiguresAndSetUp) {
  const Outcome run = Export("--xlsx " + Quoted(dir / "a.xlsx"));
  ASSERT_EQ(run.Status, 0) << run.Output;
  READ_EXPORT(back, "xlsx", dir / "a.xlsx");
  const std::string& out = back.Output;
  for (const char* line : {
           // Set-up: frozen header and number/name, filter, landscape A4 one page wide.
           "sheet\t阅卷记录\tfreeze=E2\tfilter=A1:N4\torientation=landscape\tpaper=9\t"
           "fitwidth=1\tfitheight=0\tfit=True\trows=$1:$1\tcols=$C:$D\n",
           "sheet\t成绩统计\t",
           "sheet\t试题分析\tfreeze=B2\t",
           "sheet\t分数分布\t",
           // Results in number order; the score a number, the number a text.
           "阅卷记录\tC2\ts\t'0003'\t\n",
           "阅卷记录\tD2\ts\t'李四'\t\n",
           "阅卷记录\tE2\tn\t25\t\n",
           "阅卷记录\tA2\tn\t2\t\n",
           "阅卷记录\tJ2\ts\t'A(×) '\tFFFFC7CE\n",
           "阅卷记录\tM2\ts\t'A(漏) '\tFFFFEB9C\n",
           "阅卷记录\tI2\ts\t'A(√) '\t\n",
           // The exam: 3 examinees of 40 points, totals 25, 20 and 40.
           "成绩统计\tA3\tn\t3\t\n",
           "成绩统计\tB3\tn\t40\t\n",
           "成绩统计\tE3\tn\t25\t\n",
           // Question 5 (multiple choice): one full, one partial, one wrong.
           "成绩统计\tA30\tn\t5\t\n成绩统计\tB30\ts\t'多选题'\t\n成绩统计\tC30\ts\t'AB'\t\n"
           "成绩统计\tD30\tn\t10\t\n成绩统计\tE30\tn\t1\t\n成绩统计\tF30\tn\t1\t\n"
           "成绩统计\tG30\tn\t1\t\n",
           // Bands by share of 40 points: 20 in 50-60 %, 40 in the top band.
           "成绩统计\tA22\ts\t'90%–100%（含满分）'\t\n成绩统计\tB22\tn\t36\t\n"
           "成绩统计\tC22\tn\t40\t\n成绩统计\tD22\tn\t1\t\n",
           // Question 3: everybody right, flagged too easy and tinted.
           "试题分析\tA4\tn\t3\tFFFFEB9C\n",
           "试题分析\tD4\tn\t1\tFFFFEB9C\n",
           "试题分析\tK1\ts\t'空白人数'\tFFD9E1F2\n",
           "'过易'\tFFFFEB9C\n",
           "分数分布\tB11\tn\t1\t\n",
           "chart\txl/charts/chart1.xml\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(out.find("\t#NUM"), std::string::npos) << out;
  if (HasFailure()) ADD_FAILURE() << out;
}

TEST_F(ExportReaders, CsvAndReportReadBack) {
  const Outcome run =
      Export("--csv " + Quoted(dir / "a.csv") + " --report " + Quoted(dir / "r.pdf"));
  ASSERT_EQ(run.Status, 0) << run.Output;
  {
    READ_EXPORT(back, "csv", dir / "a.csv");
    EXPECT_EQ(back.Output,
              "bom\tTrue\n"
              "序号\t状态\t考号\t姓名\t得分\t判断题\t单选题\t多选题\t1\t2\t3\t4\t5\t6\n"
              "2\t成功\t0003\t李四\t25\t5\t5\t15\tA(√) \tA(×) \tC(√) \t (×) \tA(漏) \tACD(√) \n"
              "3\t成功\t0120\t王五\t20\t5\t10\t5\tB(×) \tB(√) \tC(√) \tD(√) \tABC(多) \tAC(漏) \n"
              "1\t成功\t0815\t张三\t40\t10\t10\t20\tA(√) \tB(√) \tC(√) \tD(√) \tAB(√) \tACD(√) \n");
  }
  READ_EXPORT(pdf, "pdf", dir / "r.pdf");
  const std::string& out = pdf.Output;
  EXPECT_NE(out.find("Pages:           1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("(A4)"), std::string::npos) << out;
  for (const char* text : {"成绩分析报告", "试题分析", "28.33", "测量标准误", "区分度"}) {
    EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
  }
  // The picture: bars of the histogram, highlighted rows, text.
  const auto count = [&](const std::string& name) {
    const std::size_t at = out.find(name + "=");
    return at == std::string::npos ? -1 : std::stol(out.substr(at + name.size() + 1));
  };
  EXPECT_GT(count("yellow"), 50) << out;
  EXPECT_GT(count("blue"), 200) << out;
  EXPECT_GT(count("dark"), 500) << out;
}

TEST_F(ExportReaders, ResultsThatDoNotFitTheKeyAreRefusedByName) {
  // The key file is no results table.
  const Outcome run =
      Shell(std::string(KESTRELO_PROGRAM_DIR) + "/kestrelo-export " + Quoted(dir / "k.score") +
            " " + Quoted(dir / "k.score") + " --xls " + Quoted(dir / "a.xls"));
  EXPECT_EQ(run.Status, 2) << run.Output;
  EXPECT_NE(run.Output.find("k.score"), std::string::npos) << run.Output;
  EXPECT_FALSE(std::filesystem::exists(dir / "a.xls"));
}

TEST_F(ExportReaders, OutputsAreAllOrNothingAndNeverReplaceInputs) {
  const std::string resultsBytes = ReadWholeFile(dir / "results.table");
  const std::string all = "--xls " + Quoted(dir / "a.xls") + " --doc " + Quoted(dir / "a.doc") +
                          " --stats " + Quoted(dir / "s.xls");
  // An output that is an input, or two outputs on one file.
  for (const std::string& clash :
       {"--xls " + Quoted(dir / "results.table"), "--stats " + Quoted(dir / "k.score.x"),
        "--xls " + Quoted(dir / "a.xls") + " --stats " + Quoted(dir / "." / "a.xls")}) {
    SCOPED_TRACE(clash);
    const Outcome run = Export(clash);
    EXPECT_EQ(run.Status, 2) << run.Output;
    EXPECT_EQ(ReadWholeFile(dir / "results.table"), resultsBytes);
    EXPECT_FALSE(std::filesystem::exists(dir / "a.xls"));
  }

  // A row the statistics cannot count: nothing is written, not even the
  // spreadsheet and the document, which could be.
  DataTable bad = dsDB;
  bad.MoveTo(2);
  bad.Edit();
  bad.SetString("得分", "abc");
  bad.Post();
  SaveTableFile(bad, dir / "results.table");
  const Outcome badRow = Export(all);
  EXPECT_EQ(badRow.Status, 2) << badRow.Output;
  EXPECT_NE(badRow.Output.find("results.table: cannot make the statistics"), std::string::npos)
      << badRow.Output;
  for (const char* name : {"a.xls", "a.doc", "s.xls"})
    EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
  SaveTableFile(dsDB, dir / "results.table");

  // A type range whose name the results cannot take, named by file and row.
  DataTable ranges = exam.ClientDataSet1;
  ranges.MoveTo(2);
  ranges.Edit();
  ranges.SetString("sType", "5");
  ranges.Post();
  SaveTableFile(ranges, dir / "k.score.x");
  const Outcome badType = Export(all);
  EXPECT_EQ(badType.Status, 2) << badType.Output;
  EXPECT_NE(badType.Output.find("k.score.x: row 2: the question type \"5\""), std::string::npos)
      << badType.Output;
  SaveTableFile(exam.ClientDataSet1, dir / "k.score.x");

  // One output that cannot be written costs none of the others.
  std::filesystem::create_directory(dir / "a.xls");
  const Outcome oneFails = Export(all);
  EXPECT_EQ(oneFails.Status, 3) << oneFails.Output;
  EXPECT_NE(oneFails.Output.find("a.xls: is a folder"), std::string::npos) << oneFails.Output;
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "a.doc"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "s.xls"));
}

}  // namespace
}  // namespace kestrelo
