#pragma once
// Answers of one type range taken from free text, typically pasted from an
// exam paper's answer section: the letters are picked out of whatever
// surrounds them, shown for confirmation and written into the key.
#include <string>
#include <string_view>
#include <vector>

#include "common/Prompt.h"
#include "setup/ExamTables.h"

namespace kestrelo {

// One answer per letter A-D (any case). With trueFalseToAB, T is A and F is B.
// Everything else (numbers, punctuation, blanks, other letters) is skipped.
std::vector<std::string> ParseSingleAnswers(std::string_view text, bool trueFalseToAB);

// One answer per run of consecutive letters A-D (any case); any other
// character ends a run.
std::vector<std::string> ParseMultiAnswers(std::string_view text);

// The parser a range's type calls for: a type naming "多" takes runs of
// letters; any other takes single letters, and T/F stand for A/B only when
// the type names "判" and the conversion is on.
bool IsMultiImport(std::string_view typeText);
std::vector<std::string> ParseAnswerText(std::string_view text, std::string_view typeText,
                                         bool trueFalseToAB);

// The list the user confirms: "1=C", ... and the count; with the question
// when the count is right, with the expected count when it is not.
std::string ImportConfirmationText(const std::vector<std::string>& answers, bool multi,
                                   int expectedCount);

// The sample texts of the buttons "示例1" (sample 1) and "示例2" (sample 2)
// for a range's type, line by line; a type naming several kinds gets a block
// for each.
std::vector<std::string> SampleLines(int sample, std::string_view typeText);

enum class ImportResult { Written, Cancelled, WrongCount };

// Parses the text, asks for confirmation and writes the answers into
// questions beginNo .. beginNo + expectedCount - 1 of the key. A wrong count
// writes nothing.
ImportResult ImportAnswers(ExamTables& exam, int beginNo, int expectedCount,
                           std::string_view typeText, std::string_view text, bool trueFalseToAB,
                           Prompt& prompt);

}  // namespace kestrelo
