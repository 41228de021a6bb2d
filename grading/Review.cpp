/*
 * Regrades a reviewed sheet and rewrites its results row in place, with two helpers a review
 * dialog uses to order questions and clean typed letters. ApplyReview checks the edit's question
 * count and examinee number, grades the cleaned letters, writes the row through WriteResult and
 * marks its status reviewed. It then moves the roster's number-to-row entry and returns a
 * SheetRecord built from the rewritten row for storing.
 */
#include "grading/Review.h"

#include <algorithm>

#include "common/DecimalText.h"
#include "grading/SheetArchive.h"

namespace kestrelo {
namespace {

// Every refusal in this file goes through here, as a warning under the review caption.
void Refuse(Prompt& prompt, const std::string& text) {
  PromptRequest r;
  r.Text = text;
  r.Caption = "复核";
  r.Icon = PromptIcon::Warning;
  prompt.Tell(r);
}

// The row that holds this number, other than `row`; 0 when none.
std::int64_t OtherRowOf(const DataTable& dsDB, const std::string& number, std::int64_t row) {
  // Scans rows 1 to RecordCount; when several other rows hold the number, the first one found is
  // named.
  for (int r = 1; r <= dsDB.RecordCount(); ++r) {
    const std::int64_t n = dsDB.ValueAt(r, "序号").AsInteger();
    if (n != row && dsDB.ValueAt(r, "考号").AsString() == number) return n;
  }
  return 0;
}

}  // namespace

std::vector<int> ReviewOrder(const std::vector<QuestionCheck>& checks, int questionCount) {
  std::vector<int> order;
  // Questions past the end of checks count as not doubtful. With questions 0 and 2 of 4 doubtful,
  // the order is 0, 2, 1, 3.
  const auto doubtful = [&](int q) {
    return q < static_cast<int>(checks.size()) && checks[static_cast<std::size_t>(q)].Doubtful;
  };
  for (int q = 0; q < questionCount; ++q)
    if (doubtful(q)) order.push_back(q);
  for (int q = 0; q < questionCount; ++q)
    if (!doubtful(q)) order.push_back(q);
  return order;
}

std::string NormalizeLetters(const std::string& text) {
  std::string out;
  // Walks the alphabet rather than the text, so the result is sorted and has no repeats whatever
  // was typed: "ba b" gives "AB".
  for (char c = 'A'; c <= 'Z'; ++c) {
    const char lower = static_cast<char>(c - 'A' + 'a');
    if (text.find(c) != std::string::npos || text.find(lower) != std::string::npos) out += c;
  }
  return out;
}

std::optional<SheetRecord> ApplyReview(DataTable& dsDB, RecordingState& recording,
                                       const CompiledKey& key, const GradeOptions& options,
                                       const SheetRecord& reading, const ReviewEdit& edit,
                                       Prompt& prompt) {
  // Compared first, so an edit of the wrong length never reaches the table.
  if (edit.Answers.size() != key.AnswerKey.size()) {
    Refuse(prompt, "复核的题目数量（" + std::to_string(edit.Answers.size()) +
                       "）与标准答案的题目数量（" + std::to_string(key.AnswerKey.size()) +
                       "）不符。");
    return std::nullopt;
  }
  const std::int64_t row = reading.RowNumber;
  const std::string number = edit.ExamNo;
  if (!number.empty()) {
    // An empty number skips this check; this row keeping its own number is allowed.
    if (const std::int64_t other = OtherRowOf(dsDB, number, row); other != 0) {
      Refuse(prompt, "考号 " + number + " 已有成绩（序号 " + std::to_string(other) +
                         "），请先核对那一份答题卡。");
      return std::nullopt;
    }
  }
  if (!dsDB.Locate("序号", Value::Integer(row))) {
    Refuse(prompt, "这一行成绩已不在成绩表中。");
    return std::nullopt;
  }
  // Read while the cursor is on this row and before WriteResult runs, so the roster entry of a
  // corrected-away number can be freed below.
  const std::string oldNumber = dsDB.AsString("考号");

  std::vector<std::string> answers;
  for (const std::string& a : edit.Answers) {
    const std::string letters = NormalizeLetters(a);
    // An answer with no letters is graded and stored as a single space.
    answers.push_back(letters.empty() ? std::string(" ") : letters);
  }
  TRecArray cells = MakeCells(dsDB);
  const SheetGrade grade = GradeSheet(answers, key, options, cells);
  // Without a number the name stays empty too; otherwise it is looked up in the roster by number.
  const std::string name = number.empty() ? std::string() : recording.RosterNames.Value(number);
  cells.Set(1, number);
  cells.Set(2, name);
  cells.Set(3, ScoreText(grade.Total));
  for (std::size_t j = 0; j < grade.TypeList.size(); ++j)
    cells.Set(4 + j, ScoreText(grade.TypeList[j].Total));

  WriteResultInput in;
  in.TargetRow = static_cast<int>(row);
  in.ExamineeNumber = number;
  in.Cells = &cells;
  // Any answer from WriteResult other than Written returns nothing here.
  if (WriteResult(dsDB, recording, in, false, prompt) != WriteAnswer::Written) return std::nullopt;
  // A cell holds 10 bytes; the status field is wider and takes the whole text.
  dsDB.Locate("序号", Value::Integer(row));
  dsDB.Edit();
  dsDB.SetString("状态", kCellReviewed);
  dsDB.Post();
  // The number now names this row; a number corrected away is free again.
  if (oldNumber != number && !oldNumber.empty() &&
      recording.RosterRows.Value(oldNumber) == std::to_string(row))
    recording.RosterRows.SetValue(oldNumber, "-1");
  // The old number is reset to "-1" only if it still pointed at this row, and the new number
  // always points here.
  if (!number.empty()) recording.RosterRows.SetValue(number, std::to_string(row));

  // The record reflects the rewritten row; the checks, darkness and cell map are carried over from
  // the original reading.
  SheetRecord fix = CurrentRowRecord(dsDB);
  fix.Correction = true;
  fix.Checks = reading.Checks;
  fix.DarknessUsed = reading.DarknessUsed;
  fix.CellMap = reading.CellMap;
  for (std::size_t q = 0; q < answers.size(); ++q) {
    // Each line keeps the id before '=' of the original line: "12=AB" corrected to "C" becomes
    // "12=C". A question with no original line takes its 1-based position as id.
    const std::string id = q < reading.AnswerLines.size()
                               ? reading.AnswerLines[q].substr(0, reading.AnswerLines[q].find('='))
                               : std::to_string(q + 1);
    fix.AnswerLines.push_back(id + "=" + answers[q]);
  }
  return fix;
}

}  // namespace kestrelo
