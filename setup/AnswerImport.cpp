/*
 * Turns pasted answer text into one answer string per question and writes those answers into the
 * key table. ImportAnswers picks a parser through ParseAnswerText from the range's type text and
 * builds the confirmation list with ImportConfirmationText. It asks once through the prompt, and
 * only after that does it walk the AnswerCD rows from beginNo onward, passing each answer through
 * NormalizeAnswer before posting it. SampleLines stands apart: it only builds example text for a
 * type, and the import path never reads it.
 */
#include "setup/AnswerImport.h"

#include "common/Error.h"
#include "setup/AnswerKey.h"

namespace kestrelo {
namespace {

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// ASCII-only upper-casing: every other byte passes through unchanged, including UTF-8 lead and
// continuation bytes, so the A-D tests below treat those bytes as non-letters.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// Text is UTF-8: every byte of a multi-byte character is 0x80 or above, so a
// walk over bytes never takes part of a Chinese character for a letter.
std::vector<std::string> ParseSingleAnswers(std::string_view text, bool trueFalseToAB) {
  std::vector<std::string> answers;
  // Worked example: "1、C 2、d 3、T" with conversion on gives {"C","D","A"}. The digits, blanks and
  // the bytes of 、 are all skipped, so question numbers in the text never become answers.
  for (char raw : text) {
    const char c = Upper(raw);
    if (c >= 'A' && c <= 'D') {
      answers.emplace_back(1, c);
    } else if (trueFalseToAB && c == 'T') {
      answers.emplace_back("A");
    } else if (trueFalseToAB && c == 'F') {
      answers.emplace_back("B");
    }
  }
  return answers;
}

std::vector<std::string> ParseMultiAnswers(std::string_view text) {
  std::vector<std::string> answers;
  std::string run;
  for (char raw : text) {
    const char c = Upper(raw);
    if (c >= 'A' && c <= 'D') {
      run += c;
    } else if (!run.empty()) {
      answers.push_back(std::move(run));
      run.clear();
    }
  }
  // The text may end inside a run; without this step the last answer would be lost.
  if (!run.empty()) answers.push_back(std::move(run));
  return answers;
}

// The match may fall anywhere in the type text.
bool IsMultiImport(std::string_view typeText) { return Contains(typeText, "多"); }

std::vector<std::string> ParseAnswerText(std::string_view text, std::string_view typeText,
                                         bool trueFalseToAB) {
  if (IsMultiImport(typeText)) return ParseMultiAnswers(text);
  // T/F conversion needs both the flag and "判" in the type, so a plain single-choice type never
  // turns T or F into an answer.
  return ParseSingleAnswers(text, trueFalseToAB && Contains(typeText, "判"));
}

std::string ImportConfirmationText(const std::vector<std::string>& answers, bool multi,
                                   int expectedCount) {
  std::string message;
  // Numbers are 1-based positions in the parsed list, not question numbers, so the list starts at
  // 1 even when beginNo is larger.
  for (std::size_t i = 0; i < answers.size(); ++i) {
    message += std::to_string(i + 1) + "=" + answers[i] + "\r\n";
  }
  // The only layout difference for multi is one extra line break before the count.
  message += multi ? "\r\n\r\n共" : "\r\n共";
  message += std::to_string(answers.size()) + "条答案，";
  if (static_cast<int>(answers.size()) == expectedCount) {
    message += "\r\n确定使用此答案吗？";
  } else {
    message += "\r\n******答案数量不对！正确数量 " + std::to_string(expectedCount);
  }
  return message;
}

std::vector<std::string> SampleLines(int sample, std::string_view typeText) {
  // The wide blanks are ideographic spaces, as answer sections often have.
  std::vector<std::string> lines;
  // Appends each literal of a block as one line, so blocks come out in the order of the checks
  // below: multi, then single, then true/false.
  const auto add = [&](std::initializer_list<const char*> block) {
    for (const char* line : block) lines.emplace_back(line);
  };
  // Sample 1 has numbered answers and sample 2 bare letters; any other sample value returns an
  // empty list.
  if (sample == 1) {
    if (Contains(typeText, "多")) {
      add({" 多项选择题", "1、BD   2、CD   3、BC 4、AB D  ", "5、ABCD   6、CD7、AC   8、ABCD ",
           " 9、ABC 10、AC "});
    }
    if (Contains(typeText, "单")) {
      add({" 单项选择题", "1、C\u3000 \u30002、D\u3000 3、C 4、A  ",
           "5、D\u30006、B 7、B\u30008、D\u3000 9、B\u3000", " 10、D "});
    }
    if (Contains(typeText, "判")) {
      add({" 判断题", "1、T\u3000 \u30002、F\u3000 3、T 4、F  ",
           "5、A\u30006、B 7、B\u30008、A\u3000 9、B\u3000", " 10、B "});
    }
  } else if (sample == 2) {
    if (Contains(typeText, "多")) {
      add({" 多项选择题", " BD 、CD 、BC 、ABD  ", " ABCD    CD  AC  、ABCD ", "  ABC  AC "});
    }
    if (Contains(typeText, "单")) add({" 单项选择题", "CDABD BACBD "});
    if (Contains(typeText, "判")) add({" 判断题", "TFFFTFFABAAB  "});
  }
  return lines;
}

ImportResult ImportAnswers(ExamTables& exam, int beginNo, int expectedCount,
                           std::string_view typeText, std::string_view text, bool trueFalseToAB,
                           Prompt& prompt) {
  const bool multi = IsMultiImport(typeText);
  const std::vector<std::string> answers = ParseAnswerText(text, typeText, trueFalseToAB);
  PromptRequest r;
  r.Text = ImportConfirmationText(answers, multi, expectedCount);
  r.Caption = "提示";
  r.Buttons = PromptButtons::OkCancel;
  r.Default = PromptAnswer::Ok;
  r.Icon = PromptIcon::Information;
  r.Topmost = true;
  // The count is taken before asking, and the dialog is shown either way; with a wrong count the
  // result is WrongCount whatever button was pressed.
  const bool rightCount = static_cast<int>(answers.size()) == expectedCount;
  const PromptAnswer pressed = prompt.Ask(r);
  if (!rightCount) return ImportResult::WrongCount;
  if (pressed != PromptAnswer::Ok) return ImportResult::Cancelled;

  DataTable& key = exam.AnswerCD;
  // All rows beginNo..beginNo+expectedCount-1 must exist; for example, beginNo 41 with 10 answers
  // needs at least 50 rows. This is checked only after the user pressed OK.
  if (beginNo < 1 || beginNo + expectedCount - 1 > key.RecordCount()) {
    throw Error("questions " + std::to_string(beginNo) + " to " +
                std::to_string(beginNo + expectedCount - 1) + " are not in the key of " +
                std::to_string(key.RecordCount()) + " questions");
  }
  // A pending insert or edit is discarded so that each Edit below starts from browse state.
  if (key.State() != TableState::Browse) key.Cancel();
  for (int i = 0; i < expectedCount; ++i) {
    key.MoveTo(beginNo + i);
    key.Edit();
    // i stays in range because rightCount ensured answers.size() == expectedCount. NormalizeAnswer
    // may show one warning per answer that holds letters from F on.
    key.SetString("Answer", NormalizeAnswer(answers[static_cast<std::size_t>(i)], prompt));
    key.Post();
  }
  return ImportResult::Written;
}

}  // namespace kestrelo
