/*
 * Tests TypeRangeEditor, which records question-type ranges in ClientDataSet1 and writes each
 * range's type and scores into the answer key rows of AnswerCD. RangeDialog bundles an exam with a
 * given question count, a ScriptedPrompt that records every message, and a remembered score string
 * that the editor updates. The tests drive the editor as a dialog would: set the Form fields, then
 * call Add, TypeChanged, ClearTypes or CanClose, and check both the form's next suggestion and the
 * tables.
 */
#include <gtest/gtest.h>

#include <string>

#include "setup/AnswerKey.h"
#include "setup/TypeRanges.h"
#include "tests/common/ScriptedPrompt.h"
#include "tests/setup/ExamFixture.h"

namespace kestrelo {
namespace {

// Reads the type name written into key row q; rows are 1-based, one per question.
std::string KeyType(const ExamTables& exam, int q) {
  return exam.AnswerCD.ValueAt(q, "SType").AsString();
}

// Members are initialised in declaration order, so exam, prompt and remembered exist before editor
// is constructed on them.
struct RangeDialog {
  explicit RangeDialog(int questions)
      : exam(MakeExam(questions)), editor(exam, prompt, remembered) {}
  // Fills the form's type index, count and score, then presses Add; the score defaults to "5.0".
  AddRangeResult Add(int type, int count, const std::string& score = "5.0") {
    editor.Form.TypeIndex = type;
    editor.Form.QuestionCount = count;
    editor.Form.Score = score;
    return editor.Add();
  }
  ExamTables exam;
  ScriptedPrompt prompt;
  std::string remembered = "5.0";
  TypeRangeEditor editor;
};

TEST(TypeRangeEditing, ThreeRangesFillA45QuestionKeyAndThenTheDialogMayClose) {
  RangeDialog d(45);
  SetAllAnswers(d.exam, "B");
  EXPECT_EQ(d.Add(0, 10, "2.0"), AddRangeResult::Added);
  // Ready for the next type with its usual count.
  EXPECT_EQ(d.editor.Form.TypeIndex, 1);
  EXPECT_EQ(d.editor.Form.QuestionCount, 20);
  EXPECT_EQ(d.editor.Form.Score, "5.0");
  EXPECT_EQ(d.remembered, "2.0");
  // SelOver applies to the range being added, questions 11 to 30, and is reset to "0.0" once it is
  // added.
  d.editor.Form.SelOver = "1.0";
  EXPECT_EQ(d.editor.Add(), AddRangeResult::Added);
  EXPECT_EQ(d.editor.Form.SelOver, "0.0");

  // 45 - 10 - 20 = 15 questions are still untyped, so closing is refused with one message.
  EXPECT_FALSE(d.editor.CanClose());
  ASSERT_EQ(d.prompt.Asked.size(), 1u);
  EXPECT_EQ(d.prompt.Asked[0].Text, "尚有15题目未设置题型！");

  // The form already offers the last type with exactly the 15 remaining questions.
  EXPECT_EQ(d.editor.Form.TypeIndex, 2);
  EXPECT_EQ(d.editor.Form.QuestionCount, 15);
  EXPECT_EQ(d.editor.Add(), AddRangeResult::Added);
  EXPECT_TRUE(d.editor.CanClose());
  EXPECT_EQ(d.prompt.Asked.size(), 1u);

  const DataTable& ranges = d.exam.ClientDataSet1;
  ASSERT_EQ(ranges.RecordCount(), 3);
  // Ranges follow one another without gaps: 1-10, 11-30, 31-45.
  const int begins[] = {1, 11, 31}, ends[] = {10, 30, 45};
  for (int r = 1; r <= 3; ++r) {
    EXPECT_EQ(ranges.ValueAt(r, "BeginNo").AsInteger(), begins[r - 1]);
    EXPECT_EQ(ranges.ValueAt(r, "EndNo").AsInteger(), ends[r - 1]);
    EXPECT_EQ(ranges.ValueAt(r, "SetAnswer").AsString(), "设置答案");
  }
  EXPECT_EQ(KeyType(d.exam, 10), "判断题");
  EXPECT_EQ(KeyType(d.exam, 11), "单选题");
  EXPECT_EQ(KeyType(d.exam, 45), "多选题");
  EXPECT_EQ(d.exam.AnswerCD.ValueAt(1, "RightScore").AsFloat(), 2.0);
  EXPECT_EQ(d.exam.AnswerCD.ValueAt(30, "SelOverScore").AsFloat(), 1.0);
  // Setting types and scores leaves the answers already in the key as they were.
  EXPECT_EQ(d.exam.AnswerCD.ValueAt(12, "Answer").AsString(), "B");  // answers untouched
  ScriptedPrompt quiet;
  EXPECT_TRUE(CheckSetup(d.exam, R"({"Questions": [1, 2, 3]})", true, quiet));

  // A full key refuses another range.
  EXPECT_EQ(d.Add(0, 5), AddRangeResult::Full);
  EXPECT_EQ(d.prompt.Asked.back().Text, "设置的题数已满45！请点击关闭。");
  EXPECT_EQ(d.prompt.Asked.back().Icon, PromptIcon::Warning);
  EXPECT_EQ(ranges.RecordCount(), 3);
}

TEST(TypeRangeEditing, ARangeTooLongIsCutToWhatRemainsButOneLeftOnlyCorrectsTheCount) {
  RangeDialog d(45);
  ASSERT_EQ(d.Add(1, 40), AddRangeResult::Added);
  EXPECT_EQ(d.Add(2, 20), AddRangeResult::Added);
  ASSERT_EQ(d.prompt.Asked.size(), 1u);
  // 40 questions of type 1 leave 45 - 40 = 5, so the 20 asked for are cut to 5 and the range is
  // still added.
  EXPECT_EQ(d.prompt.Asked[0].Text, "设置的题数已超出范围！\r\n题数只能设置为5");
  EXPECT_EQ(d.exam.ClientDataSet1.ValueAt(2, "sCount").AsInteger(), 5);
  EXPECT_EQ(KeyType(d.exam, 45), "多选题");

  RangeDialog one(45);
  ASSERT_EQ(one.Add(1, 44), AddRangeResult::Added);
  // With only one question left the range is not added: the form's count is set to 1 and Add must
  // be pressed again.
  EXPECT_EQ(one.Add(2, 20), AddRangeResult::CountCorrected);
  EXPECT_EQ(one.prompt.Asked.back().Text, "设置的题数已超出范围！\r\n题数只能设置为1");
  EXPECT_EQ(one.editor.Form.QuestionCount, 1);
  EXPECT_EQ(one.exam.ClientDataSet1.RecordCount(), 1);
  EXPECT_EQ(one.editor.Add(), AddRangeResult::Added);
  EXPECT_EQ(KeyType(one.exam, 45), "多选题");
}

TEST(TypeRangeEditing, ZeroScoresAreRefusedExceptForUnusedQuestions) {
  // Every score text that reads as zero, including "" and " . ", is refused; no range is added and
  // the key keeps its "未设置" type.
  for (const char* zero : {"0.0", "0.", "", " . ", "0"}) {
    RangeDialog d(30);
    EXPECT_EQ(d.Add(1, 10, zero), AddRangeResult::ZeroScore) << '"' << zero << '"';
    ASSERT_EQ(d.prompt.Asked.size(), 1u);
    EXPECT_EQ(d.prompt.Asked[0].Text, "分值不能设置为0！");
    EXPECT_EQ(d.exam.ClientDataSet1.RecordCount(), 0);
    EXPECT_EQ(KeyType(d.exam, 1), "未设置");
  }
  RangeDialog d(30);
  // Type 3 takes the entered 4.5 but stores 0 both in the range and in every key row it covers.
  EXPECT_EQ(d.Add(3, 10, "4.5"), AddRangeResult::Added);
  EXPECT_EQ(d.exam.ClientDataSet1.ValueAt(1, "sScore").AsFloat(), 0.0);
  EXPECT_EQ(d.exam.AnswerCD.ValueAt(5, "RightScore").AsFloat(), 0.0);
  EXPECT_EQ(KeyType(d.exam, 5), "未用题目");
}

TEST(TypeRangeEditing, ASecondRangeOfOneTypeIsNumberedAndKeepsTheKeyRunsMatchingTheRanges) {
  RangeDialog d(45);
  d.Add(1, 10);
  d.Add(0, 10);
  d.Add(1, 25);
  // The third Add is a second range of type 1 covering questions 21 to 45; it gets Sequence 1, and
  // its key rows are named "单选题1" to tell them apart from the first run.
  EXPECT_EQ(d.exam.ClientDataSet1.ValueAt(3, "Sequence").AsInteger(), 1);
  EXPECT_EQ(KeyType(d.exam, 21), "单选题1");
  EXPECT_EQ(TypeRangeNames(d.exam.ClientDataSet1),
            (std::vector<std::string>{"单选题", "判断题", "单选题1"}));
  // The runs of equal type names in the key line up one to one with the ranges.
  EXPECT_TRUE(TypeRangesMatchKey(d.exam.AnswerCD, d.exam.ClientDataSet1));
}

TEST(TypeRangeEditing, TypeChangesAndClearingFollowTheDialogsRules) {
  RangeDialog d(45);
  d.editor.Form.QuestionCount = 7;
  // Type 3 sets the score to "0.0"; types 1 and 0 set their usual counts, 20 and 10, over whatever
  // count was there.
  d.editor.TypeChanged(3);
  EXPECT_EQ(d.editor.Form.Score, "0.0");
  d.editor.TypeChanged(1);
  EXPECT_EQ(d.editor.Form.QuestionCount, 20);
  d.editor.TypeChanged(0);
  EXPECT_EQ(d.editor.Form.QuestionCount, 10);

  SetAllAnswers(d.exam, "C");
  d.Add(0, 10);
  d.prompt.Script(PromptAnswer::Cancel);
  // Cancel leaves the range table as it was and returns false.
  EXPECT_FALSE(d.editor.ClearTypes());
  EXPECT_EQ(d.exam.ClientDataSet1.RecordCount(), 1);
  const PromptRequest& ask = d.prompt.Asked.back();
  EXPECT_EQ(ask.Text, "该操作会清空题型、分值，但答案会保留\r\n要继续吗？");
  EXPECT_EQ(ask.Caption, "Comfirm");
  // The confirmation defaults to Cancel.
  EXPECT_EQ(ask.Default, PromptAnswer::Cancel);
  d.prompt.Script(PromptAnswer::Ok);
  // On OK all ranges go, the 45 key rows stay with type "未设置", and their answers are kept.
  EXPECT_TRUE(d.editor.ClearTypes());
  EXPECT_EQ(d.exam.ClientDataSet1.RecordCount(), 0);
  EXPECT_EQ(d.exam.AnswerCD.RecordCount(), 45);
  EXPECT_EQ(KeyType(d.exam, 1), "未设置");
  EXPECT_EQ(d.exam.AnswerCD.ValueAt(1, "Answer").AsString(), "C");
}

}  // namespace
}  // namespace kestrelo
