/*
 * Checks the CSV and XLSX exports of a results table: the exact CSV text, the sorted order of the
 * written file, and that an empty table or an answer key that does not fit leaves the target as it
 * was. A ScriptedPrompt collects each message shown to the user.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/AtomicFile.h"
#include "common/Error.h"
#include "export/OfficeExports.h"
#include "grading/ResultRecords.h"
#include "tests/common/ScriptedPrompt.h"
#include "tests/common/TempFolder.h"

namespace kestrelo {
namespace {

// Builds a table with one type column and one question column, adding one row per pair with the
// same score "-1.5" and answer "A(√) ", so rows differ only in number and name.
DataTable OneQuestionResults(const std::vector<std::pair<std::string, std::string>>& rows) {
  ScriptedPrompt prompt;
  DataTable dsDB = MakeResultsTable();
  BuildResultsTable(dsDB, {"单选题"}, 1, prompt);
  for (const auto& [number, name] : rows) {
    dsDB.Append();
    dsDB.SetString("考号", number);
    dsDB.SetString("姓名", name);
    dsDB.SetString("得分", "-1.5");
    dsDB.SetString("1", "A(√) ");
    dsDB.Post();
  }
  return dsDB;
}

TEST(ResultsCsv, QuotesAndDefusesFieldsAndSortsByNumberOnExport) {
  const DataTable t = OneQuestionResults(
      {{"02", "=A1"}, {"01", "王,\"小\"\n明"}, {"03", "+x"}, {"04", "@a"}});
  const std::string csv = ResultsCsvText(t);
  // The text opens with a UTF-8 byte order mark and ends each line in CRLF; 序号 counts rows in
  // table order, and the type column stays empty.
  const std::string head = "\xEF\xBB\xBF序号,状态,考号,姓名,得分,单选题,1\r\n";
  // The name with a comma, quotes and a newline is wrapped in quotes with inner quotes doubled,
  // and names starting with =, + or @ get a leading apostrophe.
  EXPECT_EQ(csv, head +
                     "1,,02,'=A1,-1.5,,A(√) \r\n"
                     "2,,01,\"王,\"\"小\"\"\n明\",-1.5,,A(√) \r\n"
                     "3,,03,'+x,-1.5,,A(√) \r\n"
                     "4,,04,'@a,-1.5,,A(√) \r\n");

  TempFolder dir;
  ScriptedPrompt prompt;
  // Unlike ResultsCsvText, the written file is sorted by 考号, so 01 precedes 02.
  ASSERT_TRUE(ExportResultsCsv(t, dir / "a.csv", prompt));
  const std::string sorted = ReadWholeFile(dir / "a.csv");
  EXPECT_LT(sorted.find(",01,"), sorted.find(",02,"));
  // The table keeps its order.
  EXPECT_EQ(t.ValueAt(1, "考号").AsString(), "02");

  // No results: the user is told, nothing is written.
  EXPECT_FALSE(ExportResultsCsv(MakeResultsTable(), dir / "b.csv", prompt));
  EXPECT_FALSE(ExportResultsXlsx(MakeResultsTable(), CompiledKey{}, dir / "b.xlsx", prompt));
  EXPECT_FALSE(std::filesystem::exists(dir / "b.csv"));
  EXPECT_FALSE(std::filesystem::exists(dir / "b.xlsx"));
  // One message per refused export.
  ASSERT_EQ(prompt.Asked.size(), 2u);
  EXPECT_EQ(prompt.Asked[0].Text, "没有成绩数据！");
}

TEST(ResultsXlsx, AKeyTheTableDoesNotFitIsRefusedAndNothingWritten) {
  const DataTable t = OneQuestionResults({{"01", "张三"}});
  CompiledKey key;
  for (int q = 1; q <= 2; ++q) {
    TAnswer a;
    a.Item = q;
    a.Answer = "A";
    a.RightScore = 1;
    key.AnswerKey.push_back(a);
  }
  TempFolder dir;
  WriteFileAtomically(dir / "a.xlsx", "old");
  ScriptedPrompt prompt;
  EXPECT_THROW(ExportResultsXlsx(t, key, dir / "a.xlsx", prompt), Error);
  EXPECT_EQ(ReadWholeFile(dir / "a.xlsx"), "old");
  key.AnswerKey.pop_back();
  ASSERT_TRUE(ExportResultsXlsx(t, key, dir / "a.xlsx", prompt));
  // A zip package, replacing the old file whole.
  EXPECT_EQ(ReadWholeFile(dir / "a.xlsx").rfind("PK\x03\x04", 0), 0u);
}

}  // namespace
}  // namespace kestrelo
