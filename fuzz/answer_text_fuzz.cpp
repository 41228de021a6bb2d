// Answer text pasted into the import dialog, for a range of any type: the
// letters are picked out, the confirmation text is built, and the answers
// are written into a key of that many questions or refused by count.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/Error.h"
#include "common/Prompt.h"
#include "fuzz/SilentPrompt.h"
#include "setup/AnswerImport.h"
#include "setup/AnswerKey.h"
#include "setup/ExamTables.h"


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrelo;
  if (size < 1) return 0;
  // The first byte chooses the range's type, the T/F conversion and the
  // expected count (1 ... 32).
  static const char* const kTypes[] = {"判断题", "单选题", "多选题", "未用题目"};
  const char* type = kTypes[data[0] % 4];
  const bool tf = data[0] & 0x04;
  const int expected = (data[0] >> 3) + 1;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  fuzz::SilentPrompt prompt;
  const std::vector<std::string> answers = ParseAnswerText(text, type, tf);
  (void)ImportConfirmationText(answers, IsMultiImport(type), expected);
  ExamTables exam;
  exam.CardQuestionCount = expected;
  ResetKey(exam, expected);
  try {
    ImportAnswers(exam, 1, expected, type, text, tf, prompt);
  } catch (const Error&) {
  }
  return 0;
}
