/*
 * Enforces the rules of the question-type range dialog over the exam tables. Add appends one row
 * to ClientDataSet1 for a run of consecutive questions, then writes the type label and scores into
 * the matching AnswerCD rows, then refills Form for the next type in rotation. Total sums the
 * ranges' counts, and both Add's fullness check and CanClose rely on it. Every refusal or error is
 * shown through the shared Prompt. The remembered score is a reference held by the caller, so a
 * typed score carries over from one range to the next.
 */
#include "setup/TypeRanges.h"

#include <exception>

#include "common/DecimalText.h"
#include "setup/AnswerKey.h"

namespace kestrelo {
namespace {

PromptRequest Warning(std::string text) {
  PromptRequest r;
  r.Text = std::move(text);
  r.Icon = PromptIcon::Warning;
  return r;
}

}  // namespace

const std::vector<std::string>& TypeChoices() {
  static const std::vector<std::string> types{"判断题", "单选题", "多选题", kUnusedType};
  return types;
}

// Spaces and underscores are dropped first, a trailing dot is removed and a leading dot gets a
// "0", so " 5._" parses as "5" and ".5" as "0.5". Empty or bare "." counts as 0, and any other
// text is left to ParseDecimalNumber, whose empty result is passed back.
std::optional<double> ParseScoreText(const std::string& text) {
  std::string s;
  for (char c : text) {
    if (c != ' ' && c != '_') s += c;
  }
  if (s.empty() || s == ".") return 0.0;
  if (s.back() == '.') s.pop_back();
  if (!s.empty() && s.front() == '.') s.insert(s.begin(), '0');
  return ParseDecimalNumber(s);
}

// Only references are kept, so the exam tables, the prompt and the remembered score must outlive
// the editor.
TypeRangeEditor::TypeRangeEditor(ExamTables& exam, Prompt& prompt, std::string& rememberedScore)
    : exam_(exam), prompt_(prompt), remembered_(rememberedScore) {}

int TypeRangeEditor::Total() const {
  const DataTable& ranges = exam_.ClientDataSet1;
  int total = 0;
  for (int r = 1; r <= ranges.RecordCount(); ++r) {
    total += static_cast<int>(ranges.ValueAt(r, "sCount").AsInteger());
  }
  return total;
}

AddRangeResult TypeRangeEditor::Add() {
  DataTable& ranges = exam_.ClientDataSet1;
  DataTable& key = exam_.AnswerCD;
  if (!ranges.Active()) ranges.CreateDataSet();
  // Any pending edit is cancelled so that the Append below starts from browse state.
  if (ranges.State() != TableState::Browse) ranges.Cancel();
  const std::vector<std::string>& types = TypeChoices();
  // An index outside the choices falls back to the first type instead of indexing past the list.
  if (Form.TypeIndex < 0 || Form.TypeIndex >= static_cast<int>(types.size())) Form.TypeIndex = 0;
  const std::string& type = types[static_cast<std::size_t>(Form.TypeIndex)];

  const int used = Total();
  // Counts the earlier ranges of this type. The count becomes the row's Sequence and, when it is
  // nonzero, a suffix on the key label, so a second 单选题 range labels its key rows "单选题1".
  int sameType = 0;
  for (int r = 1; r <= ranges.RecordCount(); ++r) {
    if (ranges.ValueAt(r, "sType").AsString() == type) ++sameType;
  }
  const int cardCount = exam_.CardQuestionCount;
  if (used >= cardCount) {
    prompt_.Tell(Warning("设置的题数已满" + std::to_string(used) + "！请点击关闭。"));
    return AddRangeResult::Full;
  }
  // Example: with 50 questions on the card and 45 used, asking for 10 cuts the count to 5, shows
  // the warning and still adds. Only when exactly 1 question is left does Add return without
  // storing anything.
  if (Form.QuestionCount < 1) Form.QuestionCount = 1;
  if (Form.QuestionCount + used > cardCount) {
    Form.QuestionCount = cardCount - used;
    prompt_.Tell(
        Warning("设置的题数已超出范围！\r\n题数只能设置为" + std::to_string(Form.QuestionCount)));
    if (Form.QuestionCount == 1) return AddRangeResult::CountCorrected;
  }

  // The unused type is forced to a zero score, which is why the zero-score refusal applies only to
  // scored types.
  if (type == kUnusedType) Form.Score = "0.0";
  const std::optional<double> score = ParseScoreText(Form.Score);
  const std::optional<double> over = ParseScoreText(Form.SelOver);
  const std::optional<double> scare = ParseScoreText(Form.SelScare);
  if (type != kUnusedType && (!score || *score == 0)) {
    prompt_.Tell(Warning("分值不能设置为0！"));
    return AddRangeResult::ZeroScore;
  }
  // The two option scores are checked only after the main score, and a non-number in either
  // refuses the whole range.
  if (!score || !over || !scare) {
    PromptRequest r = Warning("分值不正确！");
    prompt_.Tell(r);
    return AddRangeResult::Failed;
  }

  // The key rows change only when the range row is stored, so the key's type
  // runs and the ranges stay one to one.
  try {
    ranges.Append();
    ranges.SetString("sType", type);
    ranges.SetFloat("sScore", *score);
    ranges.SetFloat("SelOverScore", *over);
    ranges.SetFloat("SelScareScore", *scare);
    ranges.SetInteger("sCount", Form.QuestionCount);
    ranges.SetInteger("Sequence", sameType);
    // With 20 questions already used and a count of 15, the range covers 21 to 35.
    ranges.SetInteger("BeginNo", used + 1);
    ranges.SetInteger("EndNo", used + Form.QuestionCount);
    ranges.SetString("SetAnswer", kSetAnswerLink);
    ranges.Post();
  } catch (const std::exception& e) {
    // The half-built row is cancelled so no partial range remains and the table is back in browse
    // state.
    if (ranges.State() != TableState::Browse) ranges.Cancel();
    PromptRequest r;
    r.Text = e.what();
    r.Icon = PromptIcon::Error;
    prompt_.Tell(r);
    return AddRangeResult::Failed;
  }

  const std::string keyType = type + (sameType != 0 ? std::to_string(sameType) : std::string());
  if (!key.Active()) key.CreateDataSet();
  if (key.State() != TableState::Browse) key.Cancel();
  // The loop also stops at the key's row count, so a key shorter than the range is typed only as
  // far as it reaches.
  for (int q = used + 1; q <= used + Form.QuestionCount && q <= key.RecordCount(); ++q) {
    key.MoveTo(q);
    key.Edit();
    key.SetString("SType", keyType);
    key.SetFloat("RightScore", *score);
    key.SetFloat("SelOverScore", *over);
    key.SetFloat("SelScareScore", *scare);
    key.Post();
  }

  // Ready for the next range.
  Form.TypeIndex = (Form.TypeIndex + 1) % static_cast<int>(types.size());
  // A real score is remembered. A "0.0" score, as the unused type forces, is replaced by the
  // remembered one. The three named types then overwrite count and score with their defaults, so
  // the remembered score stays in Form only when the next type is the last choice.
  if (Form.Score != "0.0") {
    remembered_ = Form.Score;
  } else {
    Form.Score = remembered_;
  }
  Form.SelOver = "0.0";
  Form.SelScare = "0.0";
  const std::string& next = types[static_cast<std::size_t>(Form.TypeIndex)];
  if (next == "判断题") {
    Form.QuestionCount = 10;
    Form.Score = "5.0";
  } else if (next == "单选题") {
    Form.QuestionCount = 20;
    Form.Score = "5.0";
  } else if (next == "多选题") {
    Form.QuestionCount = 15;
    Form.Score = "5.0";
  }
  return AddRangeResult::Added;
}

// An index outside the choices is ignored. 多选题 sets nothing here, so it keeps the count and score
// already in Form.
void TypeRangeEditor::TypeChanged(int index) {
  const std::vector<std::string>& types = TypeChoices();
  if (index < 0 || index >= static_cast<int>(types.size())) return;
  Form.TypeIndex = index;
  const std::string& type = types[static_cast<std::size_t>(index)];
  if (type == kUnusedType) Form.Score = "0.0";
  if (type == "判断题") Form.QuestionCount = 10;
  if (type == "单选题") Form.QuestionCount = 20;
}

bool TypeRangeEditor::ClearTypes() {
  // Cancel is the default answer, and anything but Ok leaves both tables untouched.
  const PromptRequest r = Confirmation("该操作会清空题型、分值，但答案会保留\r\n要继续吗？", "Comfirm",
                                       PromptButtons::OkCancel, PromptAnswer::Cancel);
  if (prompt_.Ask(r) != PromptAnswer::Ok) return false;
  ResetKey(exam_, exam_.CardQuestionCount);
  return true;
}

bool TypeRangeEditor::CanClose() {
  const int total = Total();
  // The comparison is >= rather than ==, so a total above the card's count still lets the dialog
  // close.
  if (total >= exam_.CardQuestionCount) return true;
  PromptRequest r;
  r.Text = "尚有" + std::to_string(exam_.CardQuestionCount - total) + "题目未设置题型！";
  prompt_.Tell(r);
  return false;
}

}  // namespace kestrelo
