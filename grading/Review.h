#pragma once
// The teacher's review of a recorded sheet: corrected letters of some
// questions or a corrected examinee number. The row is graded again as the
// read thread grades it and rewritten in place; the correction is kept in the
// session store beside the original reading, which stays as it was.
#include <optional>
#include <string>
#include <vector>

#include "common/DataTable.h"
#include "common/Prompt.h"
#include "grading/ResultRecords.h"
#include "grading/Scoring.h"
#include "grading/SessionStore.h"
#include "setup/AnswerKey.h"

namespace kestrelo {

// The status of a row the teacher has reviewed.
inline constexpr const char* kCellReviewed = "成功（已复核）";

struct ReviewEdit {
  std::string ExamNo;
  std::vector<std::string> Answers;  // the letters per question, "" for none
};

// The questions in the order a reviewer goes through them: the doubtful ones
// first, then the others, each group in question order.
std::vector<int> ReviewOrder(const std::vector<QuestionCheck>& checks, int questionCount);

// The letters as the key holds them: upper case, each once, in order;
// anything but A-Z is dropped.
std::string NormalizeLetters(const std::string& text);

// Grades the edit and rewrites the row of `reading.RowNumber`. Returns the
// correction to store, or nothing when it cannot be applied; then the reason
// has been shown through the prompt and the table is as it was. Refused: a
// number another row of the table already holds, an edit whose question count
// is not the key's, a row that is gone.
std::optional<SheetRecord> ApplyReview(DataTable& dsDB, RecordingState& recording,
                                       const CompiledKey& key, const GradeOptions& options,
                                       const SheetRecord& reading, const ReviewEdit& edit,
                                       Prompt& prompt);

}  // namespace kestrelo
