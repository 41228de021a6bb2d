/*
 * Tests the record exports of a results table: the plain-text record from ResultsDocText, its RTF
 * form, the XLS and DOC files, and the prompts that ask about all questions and offer to open a
 * saved file. ThreeResults supplies three examinees stored out of number order. Both file exports
 * are expected to sort the passed table in place by 考号 before writing, while an empty table only
 * raises a message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/AtomicFile.h"
#include "export/RecordExport.h"
#include "export/XLSFile.h"
#include "grading/ResultRecords.h"
#include "tests/common/ScriptedPrompt.h"
#include "tests/common/TempFolder.h"

namespace kestrelo {
namespace {

// Fields after "序号" in order: 状态, 考号, 姓名, 得分, the types, the questions.
void AddResult(DataTable& dsDB, const std::vector<std::string>& cells) {
  // Cells go to field indexes 1, 2, … so field 0, 序号, is left to the table; the list must follow
  // the field order noted above.
  dsDB.Append();
  for (std::size_t i = 0; i < cells.size(); ++i) {
    dsDB.Set(static_cast<int>(i) + 1, Value::Text(cells[i]));
  }
  dsDB.Post();
}

// Three examinees recorded out of number order, two types, four questions.
DataTable ThreeResults() {
  ScriptedPrompt prompt;
  DataTable dsDB = MakeResultsTable();
  BuildResultsTable(dsDB, {"判断题", "单选题"}, 4, prompt);
  AddResult(dsDB,
            {"成功", "0815", "张三", "85", "10", "75", "A(√) ", "B(×) ", "AB(多) ", "C(漏) "});
  AddResult(dsDB, {"成功", "0003", "李四", "100", "20", "80", "A(√) ", "C(√) ", "D(√) ", "B(√) "});
  AddResult(dsDB, {"成功", "0120", "王五", "0", "0", "0", " (×) ", "B(×) ", "B(×) ", "A(×) "});
  return dsDB;
}

// Record numbers start at 1, so this reads records 1 through RecordCount.
std::vector<std::string> NumbersInOrder(const DataTable& dsDB) {
  std::vector<std::string> out;
  for (int r = 1; r <= dsDB.RecordCount(); ++r) out.push_back(dsDB.ValueAt(r, "考号").AsString());
  return out;
}

const std::vector<std::string> kSorted{"0003", "0120", "0815"};

TEST(ResultsDocText, ListsHeaderItemsWithColonsAndQuestionsWithDots) {
  DataTable dsDB = ThreeResults();
  dsDB.SortBy("考号");
  // Header fields appear as name:value plus a space, questions as number.value; each stored answer
  // already ends in a space, which gives the double blank between questions.
  EXPECT_EQ(ResultsDocText(dsDB, true),
            "阅卷记录\r\n"
            "考号:0003 姓名:李四 得分:100 判断题:20 单选题:80 "
            "1.A(√)  2.C(√)  3.D(√)  4.B(√)  \r\n"
            "考号:0120 姓名:王五 得分:0 判断题:0 单选题:0 "
            "1. (×)  2.B(×)  3.B(×)  4.A(×)  \r\n"
            "考号:0815 姓名:张三 得分:85 判断题:10 单选题:75 "
            "1.A(√)  2.B(×)  3.AB(多)  4.C(漏)  \r\n");
  // Only wrong answers: correct, extra and missed marks are all left out, and
  // an examinee without wrong answers keeps only the header items.
  EXPECT_EQ(ResultsDocText(dsDB, false),
            "阅卷记录\r\n"
            "考号:0003 姓名:李四 得分:100 判断题:20 单选题:80 \r\n"
            "考号:0120 姓名:王五 得分:0 判断题:0 单选题:0 "
            "1. (×)  2.B(×)  3.B(×)  4.A(×)  \r\n"
            "考号:0815 姓名:张三 得分:85 判断题:10 单选题:75 2.B(×)  \r\n");
}

TEST(ResultsDocText, WithoutQuestionColumnsEveryColumnFromTheNumberIsAQuestion) {
  ScriptedPrompt prompt;
  DataTable dsDB = MakeResultsTable();
  BuildResultsTable(dsDB, {"判断题"}, 0, prompt);
  AddResult(dsDB, {"成功", "0815", "张三", "85", "10"});
  AddResult(dsDB, {"成功", "0816", "李四", "B(×) ", "0"});
  EXPECT_EQ(ResultsDocText(dsDB, true),
            "阅卷记录\r\n考号.0815 姓名.张三 得分.85 判断题.10 \r\n"
            "考号.0816 姓名.李四 得分.B(×)  判断题.0 \r\n");
  // From 考号 on every column is printed with a dot; in wrong-only mode the first row keeps no item,
  // leaving an empty line, and the second keeps only 得分.B(×)  because its score cell holds that
  // answer.
  EXPECT_EQ(ResultsDocText(dsDB, false), "阅卷记录\r\n\r\n得分.B(×)  \r\n");
}

TEST(RecordExports, SortByExamineeNumberAndKeepThatOrder) {
  TempFolder dir;
  ScriptedPrompt prompt;
  DataTable xlsTable = ThreeResults();
  // The XLS and DOC exports reorder the table given to them, so each export gets its own fresh
  // copy of ThreeResults.
  ASSERT_TRUE(ExportResultsXls(xlsTable, dir / "a.xls", prompt));
  EXPECT_EQ(NumbersInOrder(xlsTable), kSorted);
  EXPECT_EQ(ReadWholeFile(dir / "a.xls"), DataSetBytes(xlsTable));

  DataTable docTable = ThreeResults();
  ASSERT_TRUE(ExportResultsDoc(docTable, dir / "a.doc", false, prompt));
  EXPECT_EQ(NumbersInOrder(docTable), kSorted);
  EXPECT_EQ(ReadWholeFile(dir / "a.doc"), ResultsRtfDocument(docTable, false));
  // A successful export here raises no prompt.
  EXPECT_TRUE(prompt.Asked.empty());
}

// Each item is glued whole (a reader may not break a line inside it); take
// the glue away and the document is the plain text's, word for word.
TEST(RecordExports, DocumentKeepsEachItemWholeOnItsLine) {
  const DataTable t = ThreeResults();
  // false keeps only wrong answers, true keeps every question.
  for (const bool all : {false, true}) {
    std::string rtf = ResultsRtfDocument(t, all);
    EXPECT_NE(rtf.find("\\paperw11906\\paperh16838"), std::string::npos);
    for (const auto& [glue, plain] : {std::pair<std::string, std::string>{"{\\u8288?}", ""},
                                      {"\\~", " "}}) {
      for (std::size_t at; (at = rtf.find(glue)) != std::string::npos;) rtf.replace(at, glue.size(), plain);
    }
    EXPECT_EQ(rtf, RtfDocument(ResultsDocText(t, all)));
  }
  // A blank answer's item: its inner blank does not break, its last one does.
  const std::string blank = ResultsRtfDocument(t, true);
  EXPECT_NE(blank.find(".{\\u8288?}\\~{\\u8288?}("), std::string::npos) << blank;
}

TEST(RecordExports, WithoutResultsTellTheUserAndWriteNothing) {
  TempFolder dir;
  ScriptedPrompt prompt;
  DataTable dsDB = MakeResultsTable();
  EXPECT_FALSE(ExportResultsXls(dsDB, dir / "a.xls", prompt));
  EXPECT_FALSE(ExportResultsDoc(dsDB, dir / "a.doc", true, prompt));
  ASSERT_EQ(prompt.Asked.size(), 2u);
  EXPECT_EQ(prompt.Asked[0].Text, "没有成绩数据！");
  EXPECT_EQ(prompt.Asked[0].Buttons, PromptButtons::Ok);
  EXPECT_FALSE(std::filesystem::exists(dir / "a.xls"));
  EXPECT_FALSE(std::filesystem::exists(dir / "a.doc"));
}

// The text is wrapped in a fixed header with code page 936 and a font table; CRLF becomes \par, a
// tab \tab, braces and backslashes are escaped, and each byte of a Chinese character is written as
// a \'xx escape.
TEST(RtfDocument, EscapesSpecialCharactersAndEveryGbkByte) {
  // 乗 is 81 5c in GBK: its trail byte is a backslash and must not act as one.
  EXPECT_EQ(RtfDocument("a{b}\\c\r\n乗\tx"),
            "{\\rtf1\\ansi\\ansicpg936\\deff0\\deflang1033\\deflangfe2052"
            "{\\fonttbl{\\f0\\fnil\\fcharset134 \xcb\xce\xcc\xe5;}}\r\n"
            "\\paperw11906\\paperh16838\\margl1134\\margr1134\\margt1134\\margb1134\r\n"
            "\\viewkind4\\uc1\\pard\\lang2052\\f0\\fs18 a\\{b\\}\\\\c\\par\r\n"
            "\\'81\\'5c\\tab x}\r\n");
}

TEST(ExportQuestions, AskAllQuestionsAndOfferToOpen) {
  ScriptedPrompt ask({PromptAnswer::No, PromptAnswer::Yes});
  // ScriptedPrompt hands out its answers in order: No makes AskAllQuestions return false, Yes
  // makes it return true.
  EXPECT_FALSE(AskAllQuestions(ask));
  EXPECT_TRUE(AskAllQuestions(ask));
  const PromptRequest& q = ask.Asked[0];
  EXPECT_EQ(q.Text, "默认仅输出回答错误的题目信息，\r\n\r\n是否要输出答案正确的题目信息？");
  EXPECT_EQ(q.Caption, "提示");
  EXPECT_EQ(q.Buttons, PromptButtons::YesNo);
  EXPECT_EQ(q.Icon, PromptIcon::Question);
  EXPECT_TRUE(q.SystemModal && q.Topmost);

  struct OpenCase {
    const char* File;
    const char* Extension;
    PromptAnswer Answer;
    const char* Opened;  // nullptr: nothing opened
  };
  // In these cases the extension is added only to a name without one; a name with any extension,
  // in any case and even .bak, is kept, and Cancel opens nothing.
  const OpenCase cases[] = {
      {"/r/阅卷记录.xls", ".xls", PromptAnswer::Ok, "/r/阅卷记录.xls"},
      {"/r/A.XLS", ".xls", PromptAnswer::Ok, "/r/A.XLS"},
      {"/r/a", ".doc", PromptAnswer::Ok, "/r/a.doc"},
      {"/r/a.doc.bak", ".doc", PromptAnswer::Ok, "/r/a.doc.bak"},
      {"/r/a.xls", ".xls", PromptAnswer::Cancel, nullptr},
  };
  for (const OpenCase& c : cases) {
    ScriptedPrompt prompt({c.Answer});
    const auto opened = OfferToOpen(c.File, c.Extension, prompt);
    EXPECT_EQ(opened ? opened->string() : "(nothing)", c.Opened ? c.Opened : "(nothing)") << c.File;
    // Each call asks exactly once, whatever the answer.
    ASSERT_EQ(prompt.Asked.size(), 1u);
    EXPECT_EQ(prompt.Asked[0].Text, "保存成功\r\n是否打开文件？");
    EXPECT_EQ(prompt.Asked[0].Caption, "Confirm");
    EXPECT_EQ(prompt.Asked[0].Buttons, PromptButtons::OkCancel);
  }
}

}  // namespace
}  // namespace kestrelo
