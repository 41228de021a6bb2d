/*
 * Tests answer import. ParseAnswerText splits pasted text into one answer per question for a given
 * question type. ImportAnswers shows the parsed list through a prompt and writes the answers into
 * consecutive rows of exam.AnswerCD only when the count matches the range and the user confirms.
 * ScriptedPrompt records each prompt and replays scripted replies, so the tests check both the
 * text shown and the rows changed. SampleLines supplies sample answer sheets by sample number and
 * type.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/AnswerImport.h"
#include "tests/common/ScriptedPrompt.h"
#include "tests/setup/ExamFixture.h"

namespace kestrelo {
namespace {

using Answers = std::vector<std::string>;

// Every line ends with a newline, the last included, as if the lines were read from a file.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

TEST(AnswerImport, TheSamplesParseAsTheirTypesExpect) {
  const struct {
    int sample;
    const char* type;
    bool tf;
    Answers expected;
  } cases[] = {
      {1, "单选题", true, {"C", "D", "C", "A", "D", "B", "B", "D", "B", "D"}},
      {1, "判断题", true, {"A", "B", "A", "B", "A", "B", "B", "A", "B", "B"}},
      {1, "判断题", false, {"A", "B", "B", "A", "B", "B"}},
      // "AB D" is two answers.
      {1, "多选题", true, {"BD", "CD", "BC", "AB", "D", "ABCD", "CD", "AC", "ABCD", "ABC", "AC"}},
      {2, "多选题", true, {"BD", "CD", "BC", "ABD", "ABCD", "CD", "AC", "ABCD", "ABC", "AC"}},
      {2, "单选题", true, {"C", "D", "A", "B", "D", "B", "A", "C", "B", "D"}},
  };
  // The same sample under 判断题 gives ten answers with the flag on and six with it off, so the flag
  // changes which characters count as answers.
  for (const auto& c : cases) {
    EXPECT_EQ(ParseAnswerText(Joined(SampleLines(c.sample, c.type)), c.type, c.tf), c.expected)
        << c.sample << c.type << c.tf;
  }
  // The wide blanks of the samples are ideographic spaces.
  EXPECT_EQ(SampleLines(1, "单选题")[1],
            "1、C\xE3\x80\x80 \xE3\x80\x80"
            "2、D\xE3\x80\x80 3、C 4、A  ");
  // T and F are letters of true/false ranges only.
  EXPECT_EQ(ParseAnswerText("TFA", "单选题", true), (Answers{"A"}));
  // Lower case is upper-cased, and the space separates the two multiple-choice answers.
  EXPECT_EQ(ParseAnswerText("bd ac", "多选题", true), (Answers{"BD", "AC"}));
  // A type with no sample gives no lines at all.
  EXPECT_EQ(SampleLines(1, "未用题目").size(), 0u);
  // Characters whose GBK form holds the bytes "A", "a" or "C" are not answers.
  EXPECT_TRUE(ParseAnswerText("丄乤丆", "单选题", true).empty());
}

TEST(AnswerImport, ConfirmedAnswersGoToTheRangesQuestions) {
  ExamTables exam = MakeExam(30);
  ScriptedPrompt prompt;
  // Start 11 with count 3 fills questions 11 to 13. "3、D" follows "CA" with no gap and still
  // splits off.
  EXPECT_EQ(ImportAnswers(exam, 11, 3, "多选题", "1、bd 2、CA3、D", true, prompt),
            ImportResult::Written);
  ASSERT_EQ(prompt.Asked.size(), 1u);
  // The list keeps the typed order ("CA"), while the stored answer below is sorted to "AC". Lines
  // end in CRLF.
  EXPECT_EQ(prompt.Asked[0].Text,
            "1=BD\r\n2=CA\r\n3=D\r\n\r\n\r\n共3条答案，\r\n确定使用此答案吗？");
  EXPECT_EQ(prompt.Asked[0].Caption, "提示");
  EXPECT_EQ(prompt.Asked[0].Buttons, PromptButtons::OkCancel);
  EXPECT_EQ(prompt.Asked[0].Icon, PromptIcon::Information);
  // Rows 10 and 14 stay empty, so nothing outside the range is touched.
  EXPECT_EQ(exam.AnswerCD.ValueAt(10, "Answer").AsString(), "");
  EXPECT_EQ(exam.AnswerCD.ValueAt(11, "Answer").AsString(), "BD");
  EXPECT_EQ(exam.AnswerCD.ValueAt(12, "Answer").AsString(), "AC");
  EXPECT_EQ(exam.AnswerCD.ValueAt(13, "Answer").AsString(), "D");
  EXPECT_EQ(exam.AnswerCD.ValueAt(14, "Answer").AsString(), "");

  ScriptedPrompt cancel({PromptAnswer::Cancel});
  // Cancel returns Cancelled before anything is written.
  EXPECT_EQ(ImportAnswers(exam, 1, 2, "单选题", "A B", true, cancel), ImportResult::Cancelled);
  EXPECT_EQ(exam.AnswerCD.ValueAt(1, "Answer").AsString(), "");
}

TEST(AnswerImport, AWrongCountShowsTheListAndWritesNothing) {
  ExamTables exam = MakeExam(30);
  ScriptedPrompt prompt;
  // T reads as A and F as B, giving four answers against a range of ten; the message states the
  // correct number.
  EXPECT_EQ(ImportAnswers(exam, 1, 10, "判断题", "TFTA", true, prompt), ImportResult::WrongCount);
  ASSERT_EQ(prompt.Asked.size(), 1u);
  EXPECT_EQ(prompt.Asked[0].Text,
            "1=A\r\n2=B\r\n3=A\r\n4=A\r\n\r\n共4条答案，\r\n******答案数量不对！正确数量 10");
  for (int q = 1; q <= 30; ++q) EXPECT_EQ(exam.AnswerCD.ValueAt(q, "Answer").AsString(), "");
}

}  // namespace
}  // namespace kestrelo
