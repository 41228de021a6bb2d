/*
 * Keeps the answer key table (AnswerCD) and the type-range table (ClientDataSet1) in step, and
 * turns them into the form that grading reads. CompileKey walks AnswerCD in row order, normalising
 * each answer and grouping consecutive rows with the same cut type name into runs.
 * TypeRangesMatchKey and CheckSetup compare those same runs against the names from TypeRangeNames,
 * so both sides must cut names to kTypeNameBytes. ResetKey and SetQuestionCount resize the key to
 * a card's question count. The save/load pair writes and reads both tables as a ".score" and
 * ".score.x" file pair.
 */
#include "setup/AnswerKey.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "common/Error.h"
#include "common/GbkText.h"
#include "common/Rounding.h"
#include "common/TableFile.h"

namespace kestrelo {
namespace {

// Shared by CompileKey, KeyRunNames and TypeRangesMatchKey; if one of them cut to another length,
// range names and key runs would stop matching.
constexpr std::size_t kTypeNameBytes = 30;

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Every byte up to and including space counts as blank, so tabs and line ends are trimmed as well.
// Bytes of multi-byte characters are 0x80 or above and are never trimmed.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

PromptRequest ErrorBox(std::string text) {
  PromptRequest r;
  r.Text = std::move(text);
  r.Icon = PromptIcon::Error;
  return r;
}

// Type names of the key rows in question order, as the compiled key holds them.
std::vector<std::string> KeyRunNames(const DataTable& answerCD) {
  std::vector<std::string> runs;
  std::string last;
  // A run starts whenever the cut type differs from the previous row's, so types A,A,B,A give the
  // runs A,B,A. Because last starts empty, leading rows with an empty type start no run.
  for (int r = 1; r <= answerCD.RecordCount(); ++r) {
    const std::string type = CutToGbkBytes(answerCD.ValueAt(r, "SType").AsString(), kTypeNameBytes);
    if (type != last) {
      runs.push_back(type);
      last = type;
    }
  }
  return runs;
}

// Empty text does not count as all digits.
bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "1e+308" rather than the stored text of a float field.
std::string Shown(const Value& v) { return v.IsNull() ? "empty" : v.AsString(); }

}  // namespace

std::vector<KeyProblem> KeyProblems(const DataTable& answerCD, const DataTable& ranges,
                                    const std::vector<std::string>* cardLetters) {
  std::vector<KeyProblem> out;
  static const char* const kHeadFields[] = {"序号", "状态", "考号", "姓名", "得分"};
  const std::vector<std::string> names = TypeRangeNames(ranges);
  for (int r = 1; r <= ranges.RecordCount(); ++r) {
    const Value type = ranges.ValueAt(r, "sType");
    // names holds one entry per range row, so r-1 stays in bounds. Each name already carries its
    // Sequence suffix: a range "单" with Sequence 2 is checked as "单2".
    const std::string& name = names[static_cast<std::size_t>(r - 1)];
    // The blank test uses the raw sType, while the collision test below uses the name with the
    // Sequence suffix.
    if (type.IsNull() || Trimmed(type.AsString()).empty()) {
      out.push_back({true, r, "the question type has no name"});
    } else if (AllDigits(name) ||
               std::find(std::begin(kHeadFields), std::end(kHeadFields), name) !=
                   std::end(kHeadFields)) {
      out.push_back({true, r, "the question type \"" + name + "\" would name a column of the results that is taken"});
    }
  }
  for (int r = 1; r <= answerCD.RecordCount(); ++r) {
    const Value item = answerCD.ValueAt(r, "Item");
    if (!item.IsInteger() || item.AsInteger() != r) {
      out.push_back({false, r, "the question number is " + Shown(item) + ", not " + std::to_string(r)});
    }
    const std::string type = answerCD.ValueAt(r, "SType").AsString();
    const std::string answer = answerCD.ValueAt(r, "Answer").AsString();
    std::string letters;
    // Collects distinct ASCII letters in order of first appearance; an answer made only of digits,
    // marks or non-ASCII text leaves letters empty.
    for (char c : answer) {
      const char u = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
      if (u >= 'A' && u <= 'Z' && letters.find(u) == std::string::npos) letters += u;
    }
    if (letters.empty()) {
      out.push_back({false, r, "the answer \"" + answer + "\" holds no letter A to Z"});
    } else if (cardLetters && static_cast<std::size_t>(r) <= cardLetters->size() &&
               !Contains(type, kUnusedType)) {
      const std::string& offered = (*cardLetters)[static_cast<std::size_t>(r - 1)];
      for (char c : letters) {
        if (offered.find(c) == std::string::npos) {
          out.push_back({false, r, "the answer \"" + answer + "\" holds " + std::string(1, c) +
                                       ", which the card does not offer (" + offered + ")"});
          break;
        }
      }
    }
    // Only an empty RightScore is reported; empty partial scores are skipped. Every present score
    // must be finite and within ±kMaxQuestionScore, so -20000 fails through fabs.
    for (const char* field : {"RightScore", "SelOverScore", "SelScareScore"}) {
      const Value v = answerCD.ValueAt(r, field);
      if (v.IsNull()) {
        if (std::string_view(field) == "RightScore") out.push_back({false, r, "the score is empty"});
        continue;
      }
      const double d = v.AsFloat();
      if (!std::isfinite(d) || std::fabs(d) > kMaxQuestionScore) {
        out.push_back({false, r, std::string(field) + " " + Shown(v) + " is out of range (at most " +
                                     std::to_string(static_cast<int>(kMaxQuestionScore)) + ")"});
      }
    }
  }
  return out;
}

std::string NormalizeAnswer(std::string_view text, Prompt& prompt) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  std::string letters;
  for (char c = 'A'; c <= 'Z'; ++c) {
    if (upper.find(c) != std::string::npos) letters += c;
  }
  // The warning looks at the letters found, but the "X" exemption compares the whole upper-cased
  // text, so "x" alone passes quietly while "X " or "x," warns.
  const bool suspicious =
      std::any_of(letters.begin(), letters.end(), [](char c) { return c >= 'F'; });
  if (suspicious && upper != "X") {
    PromptRequest r;
    r.Text = upper + "\r\n\r\n可能存在不正确的答案！";
    r.Caption = "警告";
    r.Icon = PromptIcon::Warning;
    r.Topmost = true;
    prompt.Tell(r);
  }
  return letters;
}

CompiledKey CompileKey(DataTable& answerCD, Prompt& prompt) {
  CompiledKey key;
  key.AnswerKey.reserve(static_cast<std::size_t>(answerCD.RecordCount()));
  std::string lastRun;
  // run starts at -1, and lastRun starts empty, so rows with an empty cut type before any run
  // begins get TypeIndex -1.
  std::int32_t run = -1;
  for (int r = 1; r <= answerCD.RecordCount(); ++r) {
    TAnswer a;
    a.Item = static_cast<std::int32_t>(answerCD.ValueAt(r, "Item").AsInteger());
    a.RightScore = static_cast<float>(answerCD.ValueAt(r, "RightScore").AsFloat());
    a.SelOverScore = static_cast<float>(answerCD.ValueAt(r, "SelOverScore").AsFloat());
    a.SelScareScore = static_cast<float>(answerCD.ValueAt(r, "SelScareScore").AsFloat());
    a.Answer = NormalizeAnswer(answerCD.ValueAt(r, "Answer").AsString(), prompt);
    a.SType = CutToGbkBytes(answerCD.ValueAt(r, "SType").AsString(), kTypeNameBytes);
    // A new TTypeRec starts each time the cut type changes. Its scores come from the run's first
    // row only; later rows of the same run with other scores do not change it.
    if (a.SType != lastRun) {
      TTypeRec t;
      t.Index = static_cast<std::int32_t>(key.KeyTypeRuns.size());
      t.Name = a.SType;
      t.RightScore = a.RightScore;
      t.SelOverScore = a.SelOverScore;
      t.SelScareScore = a.SelScareScore;
      key.KeyTypeRuns.push_back(t);
      lastRun = a.SType;
      run = t.Index;
    }
    a.TypeIndex = run;
    // IsMulti looks for "多选" in the cut name, a narrower match than the "多" that the import parser
    // checks for.
    a.IsMulti = Contains(a.SType, "多选");
    a.IsUnused = Contains(a.SType, kUnusedType);
    key.AnswerKey.push_back(std::move(a));
  }
  // The cursor is moved only in browse state; a pending edit or insert is left where it is.
  if (answerCD.RecordCount() > 0 && answerCD.State() == TableState::Browse) answerCD.First();
  return key;
}

void ResetKey(ExamTables& exam, int n) {
  if (n < 0 || n > kMaxQuestionCount)
    throw Error("question count " + std::to_string(n) + " out of range");
  DataTable& ranges = exam.ClientDataSet1;
  DataTable& key = exam.AnswerCD;
  if (!ranges.Active()) ranges.CreateDataSet();
  if (!key.Active()) key.CreateDataSet();
  // The ranges are emptied whatever n is, while the key rows are rebuilt below.
  ranges.EmptyTable();

  // Questions 1..n keep their rows' other values; the rows are written anew so
  // renumbering never meets the unique question index half-way.
  std::vector<std::vector<Value>> kept;
  // Only the first min(n, rows) rows are copied: going from 60 to 50 questions keeps rows 1-50,
  // and going to 80 keeps all 60 and adds 20 fresh rows.
  const int keep = std::min(n, key.RecordCount());
  for (int r = 1; r <= keep; ++r) {
    std::vector<Value> values;
    for (int f = 0; f < key.FieldCount(); ++f) values.push_back(key.ValueAt(r, f));
    kept.push_back(std::move(values));
  }
  key.EmptyTable();
  for (int q = 1; q <= n; ++q) {
    key.Append();
    if (q <= keep) {
      for (int f = 0; f < key.FieldCount(); ++f) {
        // Calculated and auto-increment fields are not written back. Item, SType and RightScore
        // are overwritten just after, so only the answer and the partial scores survive.
        if (key.Field(f).Calculated || key.Field(f).Type == FieldType::AutoInc) continue;
        key.Set(f, kept[static_cast<std::size_t>(q - 1)][static_cast<std::size_t>(f)]);
      }
    }
    key.SetInteger("Item", q);
    key.SetString("SType", kTypeNotSet);
    key.SetFloat("RightScore", 0);
    key.Post();
  }
  if (key.RecordCount() > 0) key.First();
}

bool SetQuestionCount(ExamTables& exam, int n, Prompt& prompt) {
  if (n < 0 || n > kMaxQuestionCount)
    throw Error("question count " + std::to_string(n) + " out of range");
  // The card count is stored before the user can cancel, so it changes even when the reset is
  // declined.
  exam.CardQuestionCount = n;
  DataTable& key = exam.AnswerCD;
  if (!key.Active()) key.CreateDataSet();
  if (key.State() != TableState::Browse) key.Cancel();
  // Questions beyond the new count go from the end, so every kept question
  // keeps its own answer.
  while (key.RecordCount() > n) {
    key.Last();
    key.Delete();
  }
  // The user is asked only when ranges exist; with none, the reset goes ahead without a dialog.
  if (exam.ClientDataSet1.Active() && exam.ClientDataSet1.RecordCount() > 0) {
    PromptRequest r;
    r.Text = "该操作会清空题型、分值，但答案会保留\r\n要继续吗？";
    r.Caption = "Comfirm";
    r.Buttons = PromptButtons::OkCancel;
    r.Default = PromptAnswer::Cancel;
    r.Icon = PromptIcon::Question;
    r.SystemModal = true;
    r.Topmost = true;
    // Declining leaves the trimmed key and the old ranges, and ResetKey does not run.
    if (prompt.Ask(r) != PromptAnswer::Ok) return false;
  }
  ResetKey(exam, n);
  return true;
}

std::vector<std::string> TypeRangeNames(const DataTable& ranges) {
  std::vector<std::string> names;
  for (int r = 1; r <= ranges.RecordCount(); ++r) {
    std::string name = ranges.ValueAt(r, "sType").AsString();
    const std::int64_t sequence = ranges.ValueAt(r, "Sequence").AsInteger();
    // Sequence 0 adds nothing: "单" with Sequence 2 becomes "单2", and with 0 it stays "单".
    if (sequence != 0) name += std::to_string(sequence);
    names.push_back(std::move(name));
  }
  return names;
}

bool TypeRangesMatchKey(const DataTable& answerCD, const DataTable& ranges) {
  const std::vector<std::string> names = TypeRangeNames(ranges);
  // The set is smaller than the list only when two ranges share a name; that case is refused
  // before any comparison.
  if (std::set<std::string>(names.begin(), names.end()).size() != names.size()) return false;
  std::vector<std::string> cut;
  // Range names are cut the same way the key's types are, so a long range name still matches its
  // run.
  for (const std::string& n : names) cut.push_back(CutToGbkBytes(n, kTypeNameBytes));
  return cut == KeyRunNames(answerCD);
}

bool CheckSetup(const ExamTables& exam, std::string_view templateText, bool show, Prompt& prompt) {
  std::string problem;
  // Fewer than 10 bytes after trimming counts as no card chosen.
  if (Trimmed(templateText).size() < 10) problem += "答题卡尚未选择！\r";
  const DataTable& key = exam.AnswerCD;
  if (key.RecordCount() != exam.CardQuestionCount) problem += "标准答案尚未设置好！\r";
  // These two problems end the check before any row is examined.
  if (!problem.empty()) {
    if (show) {
      PromptRequest r;
      r.Text = problem;
      prompt.Tell(r);
    }
    return false;
  }

  std::string noAnswer, noType, noScore;
  for (int r = 1; r <= key.RecordCount(); ++r) {
    const std::string number = std::to_string(r) + ",";
    const std::string type = key.ValueAt(r, "SType").AsString();
    if (Trimmed(key.ValueAt(r, "Answer").AsString()).empty()) noAnswer += number;
    if (Trimmed(type).empty() || type == kTypeNotSet) noType += number;
    // A score that RoundEven64 rounds to 0 counts as unset, except on unused-type rows.
    if (RoundEven64(key.ValueAt(r, "RightScore").AsFloat()) == 0 && !Contains(type, kUnusedType)) {
      noScore += number;
    }
  }
  std::string message;
  const auto paragraph = [&](const char* title, const std::string& list) {
    if (list.empty()) return;
    // Each list is cut to its first 20 bytes, which may split a number; the ellipsis is added
    // whether or not anything was cut.
    message += std::string(title) + "\r    " + list.substr(0, 20) + " …!\r";
  };
  paragraph("下列题目答案未设置：", noAnswer);
  paragraph("下列题目题型未设置：", noType);
  paragraph("下列题目分值未设置：", noScore);
  if (message.empty()) {
    // Answers without a letter and scores no sheet can add up.
    std::string invalid;
    int last = 0;
    // Range problems are left out and only key rows are listed. Comparing p.Row with last
    // collapses a row's several problems into one number, since KeyProblems reports each row's
    // problems together and rows in ascending order.
    for (const KeyProblem& p : KeyProblems(key, exam.ClientDataSet1, nullptr)) {
      if (!p.InRanges && p.Row != last) invalid += std::to_string(last = p.Row) + ",";
    }
    paragraph("下列题目答案或分值无效：", invalid);
  }
  // Run matching is checked only when every row has passed the checks above.
  if (message.empty() && !TypeRangesMatchKey(key, exam.ClientDataSet1)) {
    message = "题型设置与各题的题型不一致，请点击“清空重设”后重新设置题型！\r";
  }
  if (message.empty()) return true;
  if (show) {
    PromptRequest r;
    r.Text = message;
    r.Caption = "提示";
    r.Icon = PromptIcon::Error;
    r.SystemModal = true;
    r.Topmost = true;
    prompt.Tell(r);
  }
  return false;
}

std::filesystem::path SaveKeyFiles(const ExamTables& exam, const std::filesystem::path& chosen,
                                   Prompt& prompt) {
  // Only the file's own name is cut; an "_" in a folder name must not move
  // the files elsewhere.
  std::string name = chosen.filename().string();
  // With no "_", find returns npos and the whole name is kept.
  name = name.substr(0, name.find('_'));
  // Removal repeats because cutting one ".score" can join the text into another: "a.sc.scoreore"
  // becomes "a.score", then "a". The match ignores ASCII case.
  for (;;) {
    std::string lower = name;
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const std::size_t at = lower.find(".score");
    if (at == std::string::npos) break;
    name.erase(at, 6);
  }
  // For example, chosen "keys/math_old.score" with card "C1" gives "keys/math_C1.score" and
  // "keys/math_C1.score.x".
  const std::filesystem::path base = chosen.parent_path() / (name + "_" + exam.CardName);
  std::filesystem::path keyFile = base;
  keyFile += ".score";
  std::filesystem::path rangeFile = base;
  rangeFile += ".score.x";

  std::error_code ec;
  // exists returns false when ec is set, so an error while checking is treated as no file, and no
  // question is asked.
  if (std::filesystem::exists(keyFile, ec)) {
    PromptRequest r;
    r.Text = "文件已存在\r\n要覆盖吗？";
    r.Caption = "Comfirm";
    r.Buttons = PromptButtons::YesNo;
    r.Default = PromptAnswer::Yes;
    r.Icon = PromptIcon::Question;
    r.SystemModal = true;
    r.Topmost = true;
    if (prompt.Ask(r) != PromptAnswer::Yes) return {};
  }
  SaveTableFile(exam.AnswerCD, keyFile);
  SaveTableFile(exam.ClientDataSet1, rangeFile);
  return keyFile;
}

bool LoadKeyFiles(ExamTables& exam, const std::filesystem::path& chosen, Prompt& prompt) {
  std::filesystem::path rangeFile = chosen;
  // The range file is the chosen path plus ".x", so loading "k.score" reads "k.score.x".
  rangeFile += ".x";
  try {
    DataTable key = ReadTableFile(chosen, exam.AnswerCD);
    if (key.RecordCount() != exam.CardQuestionCount) {
      prompt.Tell(ErrorBox("与当前所选答题卡题数不符！无法载入。"));
      return false;
    }
    DataTable ranges = ReadTableFile(rangeFile, exam.ClientDataSet1);
    exam.AnswerCD = std::move(key);
    exam.ClientDataSet1 = std::move(ranges);
  } catch (const FileError& e) {
    prompt.Tell(ErrorBox(e.what()));
    return false;
  }
  return true;
}

}  // namespace kestrelo
