// kestrelo-exam: prepares an exam without the window.
//
//   kestrelo-exam key --card NAME --range TYPE:COUNT:SCORE[:OVER[:SCARE]]
//                 [--answers FILE|TEXT] [--range ...] --out NAME.score
//   kestrelo-exam roster --in FILE.csv|FILE.tsv|- --out NAME.名册
//
// The key is built as the setup dialog builds it: ranges of types in order,
// each range's answers picked out of free text by the import rules, checked
// as the dialog checks before it closes, and saved as the ".score" /
// ".score.x" pair. The roster goes through the same paste rules as cells
// copied from a spreadsheet.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "analysis/CardTemplate.h"
#include "common/AtomicFile.h"
#include "common/DecimalText.h"
#include "common/Error.h"
#include "common/PathText.h"
#include "common/GbkText.h"
#include "setup/AnswerImport.h"
#include "setup/AnswerKey.h"
#include "setup/ExamTables.h"
#include "setup/Roster.h"
#include "setup/TypeRanges.h"

namespace fs = std::filesystem;
using namespace kestrelo;

namespace {


// Message boxes become lines on stderr. Questions get the answer given at
// construction (overwriting a file is a question).
class ConsolePrompt : public Prompt {
 public:
  // yes comes from --force, so it decides every OK/Cancel and Yes/No question, such as overwriting
  // a file.
  explicit ConsolePrompt(bool yes) : yes_(yes) {}
  PromptAnswer Ask(const PromptRequest& r) override {
    // Normalises the box text for a terminal: CRs become newlines, runs of newlines collapse to
    // one, and trailing ones are dropped. For example, "A\r\rB\r" prints as "A" and "B" on two
    // lines.
    std::string text = r.Text;
    std::replace(text.begin(), text.end(), '\r', '\n');
    text.erase(std::unique(text.begin(), text.end(),
                           [](char a, char b) { return a == '\n' && b == '\n'; }),
               text.end());
    while (!text.empty() && text.back() == '\n') text.pop_back();
    std::cerr << "kestrelo-exam: " << text << "\n";
    switch (r.Buttons) {
      case PromptButtons::Ok:
        return PromptAnswer::Ok;
      case PromptButtons::OkCancel:
        return yes_ ? PromptAnswer::Ok : PromptAnswer::Cancel;
      case PromptButtons::YesNo:
        return yes_ ? PromptAnswer::Yes : PromptAnswer::No;
    }
    // Reached only for a button set not listed above; the request's own default is then taken.
    return r.Default;
  }

 private:
  bool yes_;
};

// The import's confirmation: the count was checked before, so it is taken.
class Confirmed : public Prompt {
 public:
  // Every question is answered OK, without printing anything.
  PromptAnswer Ask(const PromptRequest&) override { return PromptAnswer::Ok; }
};

int Usage() {
  std::cerr << "usage: kestrelo-exam key --card NAME --range TYPE:COUNT:SCORE[:OVER[:SCARE]]\n"
               "                        [--answers FILE|TEXT] [--range ...] --out NAME.score\n"
               "                        [--force] [--program-dir DIR]\n"
               "       kestrelo-exam roster --in FILE.csv|FILE.tsv|- --out NAME.名册\n"
               "                        [--first-column number|class] [--header] [--force]\n"
               "TYPE is 判断题, 单选题, 多选题 or 未用题目; --answers fills the range before it\n"
               "(a 未用题目 range without answers gets X).\n";
  // Returns the exit status 2, so callers can end with return Usage().
  return 2;
}

// Marks mistakes in the command or its input; main prints its message and exits with 2.
struct BadInput : Error {
  using Error::Error;
};

// "-" reads all of stdin, anything else reads the named file; a leading UTF-8 byte order mark is
// removed before the UTF-8 check.
std::string ReadInput(const std::string& what) {
  std::string bytes;
  if (what == "-") {
    bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    bytes = ReadWholeFile(Utf8Path(what));
  }
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
  // Spreadsheet programs on Chinese systems save in GBK.
  if (!IsValidUtf8(bytes)) bytes = GbkToUtf8(bytes);
  return bytes;
}

struct RangeArg {
  std::string Type;
  int Count = 0;
  // Scores stay text as given; OVER and SCARE are "0" when left out.
  std::string Score, Over = "0", Scare = "0";
  std::optional<std::string> Answers;
};

// Splits at every colon and keeps empty parts, so "单选题:10:2" gives three parts and "单选题:10::1"
// gives four, the third empty.
RangeArg ParseRange(const std::string& given) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = given.find(':', start);
    parts.push_back(given.substr(start, colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (parts.size() < 3 || parts.size() > 5)
    throw BadInput("--range " + given + ": expected TYPE:COUNT:SCORE[:OVER[:SCARE]]");
  RangeArg r;
  r.Type = parts[0];
  const auto& types = TypeChoices();
  if (std::find(types.begin(), types.end(), r.Type) == types.end())
    throw BadInput("--range " + given + ": the type must be 判断题, 单选题, 多选题 or 未用题目");
  const std::optional<long long> count = ParseDecimalInteger(parts[1]);
  if (!count || *count < 1 || *count > 200)
    throw BadInput("--range " + given + ": the count must be a whole number from 1 to 200");
  r.Count = static_cast<int>(*count);
  r.Score = parts[2];
  if (parts.size() > 3) r.Over = parts[3];
  if (parts.size() > 4) r.Scare = parts[4];
  // All three score texts must parse and lie from 0 to 1000; the range text is repeated in the
  // message.
  for (const std::string* s : {&r.Score, &r.Over, &r.Scare}) {
    const std::optional<double> v = ParseScoreText(*s);
    if (!v || *v < 0 || *v > 1000)
      throw BadInput("--range " + given + ": " + *s + " is not a score");
  }
  return r;
}

// Digits of the card's name, as the window counts a card's questions.
int CountFromName(const std::string& name) {
  // Joins every digit found anywhere in the name: "A1B20" gives 120. The result is 0 when the
  // digits do not parse or fall outside 1..kMaxQuestionCount.
  std::string digits;
  for (char c : name) {
    if (c >= '0' && c <= '9') digits += c;
  }
  const std::optional<long long> n = ParseDecimalInteger(digits);
  return n && *n > 0 && *n <= kMaxQuestionCount ? static_cast<int>(*n) : 0;
}

int MakeKey(const std::vector<std::string>& args) {
  std::string card;
  std::vector<RangeArg> ranges;
  std::string out;
  bool force = false;
  // By default the templates are looked up beside the running executable; --program-dir replaces
  // that folder.
  fs::path program = fs::canonical("/proc/self/exe").parent_path();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the following argument as the option's value and advances i past it; it throws when
    // the option is the last argument.
    const auto next = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw BadInput(a + " needs a value");
      return args[++i];
    };
    if (a == "--card") {
      card = next();
    } else if (a == "--range") {
      ranges.push_back(ParseRange(next()));
    } else if (a == "--answers") {
      const std::string& v = next();
      if (ranges.empty()) throw BadInput("--answers must follow the --range it fills");
      if (ranges.back().Answers) throw BadInput("--answers given twice for one range");
      // A value that is "-" or names an existing file is read as input; any other value is itself
      // the answer text.
      ranges.back().Answers = (v == "-" || fs::is_regular_file(Utf8Path(v))) ? ReadInput(v) : v;
    } else if (a == "--out") {
      out = next();
    } else if (a == "--force") {
      force = true;
    } else if (a == "--program-dir") {
      program = Utf8Path(next());
    } else {
      throw BadInput("unknown option " + a);
    }
  }
  // A missing --card, --range or --out prints the usage and exits with 2 before anything is
  // loaded.
  if (card.empty() || ranges.empty() || out.empty()) return Usage();

  ConsolePrompt prompt(force);
  const fs::path config = program / "PaperTemplate" / Utf8Path(card + ".Config");
  if (!fs::exists(config)) throw BadInput(card + ": 文件不存在！ (" + PathUtf8(config) + ")");
  const CardTemplate tmpl = CardTemplate::Load(config);
  // A name without a usable count takes the template's count; otherwise the two must agree.
  int questions = CountFromName(card);
  if (questions == 0) questions = static_cast<int>(tmpl.Questions.size());
  if (questions != static_cast<int>(tmpl.Questions.size()))
    throw BadInput(card + ": the name says " + std::to_string(questions) +
                   " questions, the template has " + std::to_string(tmpl.Questions.size()));

  ExamTables exam;
  exam.CardName = card;
  SetQuestionCount(exam, questions, prompt);

  std::string remembered = "5.0";
  TypeRangeEditor editor(exam, prompt, remembered);
  const auto& types = TypeChoices();
  for (const RangeArg& r : ranges) {
    // Total() is the number of questions the ranges added so far cover, so this range starts at
    // question used + 1. For a 40-question card with ranges of 20 and 25, the second check sees 20
    // + 25 > 40 and reports 20 as the count left.
    const int used = editor.Total();
    // The window would shorten a range that runs past the card; here that is
    // a mistake in the command.
    if (used < questions && used + r.Count > questions) {
      throw BadInput("--range " + r.Type + ":" + std::to_string(r.Count) +
                     ": 设置的题数已超出范围！题数只能设置为" + std::to_string(questions - used));
    }
    // The index is the type's position in TypeChoices(); ParseRange has already made sure the type
    // is present.
    editor.Form.TypeIndex =
        static_cast<int>(std::find(types.begin(), types.end(), r.Type) - types.begin());
    editor.Form.QuestionCount = r.Count;
    editor.Form.Score = r.Score;
    editor.Form.SelOver = r.Over;
    editor.Form.SelScare = r.Scare;
    // A range the editor refuses has already been reported through the prompt.
    if (editor.Add() != AddRangeResult::Added) return 2;

    const int begin = used + 1;
    if (!r.Answers) {
      if (r.Type != kUnusedType) continue;  // CheckSetup names the questions left
      // A 未用题目 range without answers gets "X" written into each of its questions, one record at a
      // time.
      for (int q = begin; q < begin + r.Count; ++q) {
        exam.AnswerCD.MoveTo(q);
        exam.AnswerCD.Edit();
        exam.AnswerCD.SetString("Answer", "X");
        exam.AnswerCD.Post();
      }
      continue;
    }
    const std::vector<std::string> answers = ParseAnswerText(*r.Answers, r.Type, true);
    // A count that differs is an error here rather than a question; the import's list of the
    // parsed answers, with CRs turned into spaces, shows what was found.
    if (static_cast<int>(answers.size()) != r.Count) {
      std::string list = ImportConfirmationText(answers, IsMultiImport(r.Type), r.Count);
      std::replace(list.begin(), list.end(), '\r', ' ');
      throw BadInput("answers of " + r.Type + " (questions " + std::to_string(begin) + "-" +
                     std::to_string(begin + r.Count - 1) + "):\n" + list);
    }
    Confirmed confirmed;
    ImportAnswers(exam, begin, r.Count, r.Type, *r.Answers, true, confirmed);
  }
  // The same checks the dialog runs before closing; each reports through the prompt, and a failure
  // exits with 2.
  if (!editor.CanClose()) return 2;
  if (!CheckSetup(exam, tmpl.ToText(), true, prompt)) return 2;

  // An empty path means nothing was written, for instance when overwriting was declined because
  // --force was not given.
  const fs::path written = SaveKeyFiles(exam, Utf8Path(out), prompt);
  if (written.empty()) {
    std::cerr << "kestrelo-exam: nothing written (--force overwrites)\n";
    return 2;
  }
  // Prints both files of the pair: the key and the ".x" type ranges beside it.
  std::cout << PathUtf8(written) << "\n";
  std::cout << PathUtf8(written) << ".x\n";
  return 0;
}

// One CSV line as cells: commas separate, double quotes enclose.
std::vector<std::string> CsvCells(const std::string& line) {
  // Starts with one empty cell, so an empty line yields one empty cell. A quote outside quotes
  // opens quoting, and a doubled quote inside gives one quote: a,"b,""c""" gives a and b,"c".
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        cells.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cells.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      cells.emplace_back();
    } else {
      cells.back() += c;
    }
  }
  return cells;
}

// Splits at LF and drops every CR; empty lines in between are kept, and a last line without LF is
// kept only when it is not empty.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

int MakeRoster(const std::vector<std::string>& args) {
  std::string in, out, first = "number";
  bool header = false, force = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const auto next = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw BadInput(a + " needs a value");
      return args[++i];
    };
    if (a == "--in")
      in = next();
    else if (a == "--out")
      out = next();
    else if (a == "--first-column")
      first = next();
    else if (a == "--header")
      header = true;
    else if (a == "--force")
      force = true;
    else
      throw BadInput("unknown option " + a);
  }
  if (in.empty() || out.empty()) return Usage();
  if (first != "number" && first != "class") throw BadInput("--first-column takes number or class");

  std::vector<std::string> lines = Lines(ReadInput(in));
  // --header drops the first line even when it is blank.
  if (header && !lines.empty()) lines.erase(lines.begin());
  // Only a .csv or .CSV name is split as CSV; anything else, including "-" for stdin, is passed on
  // as tab-separated text.
  const bool csv =
      in.size() > 4 && (in.substr(in.size() - 4) == ".csv" || in.substr(in.size() - 4) == ".CSV");
  // As spreadsheet cells on the clipboard: one line per row, cells at tabs.
  std::string pasted;
  for (const std::string& line : lines) {
    // Lines holding only spaces, tabs and commas are skipped, so blank spreadsheet rows do not
    // become examinees.
    if (line.find_first_not_of(" \t,") == std::string::npos) continue;
    if (csv) {
      std::string row;
      for (const std::string& cell : CsvCells(line)) {
        std::string c = cell;
        // Tabs inside a CSV cell become spaces, because a tab is what separates cells in the
        // pasted text.
        std::replace(c.begin(), c.end(), '\t', ' ');
        row += (row.empty() ? "" : "\t") + c;
      }
      pasted += row + "\n";
    } else {
      pasted += line + "\n";
    }
  }
  if (pasted.empty()) throw BadInput(in + ": no rows");

  ConsolePrompt prompt(force);
  DataTable roster = MakeRosterTable();
  // The column where the paste begins, as if that column had been clicked in the roster grid.
  const int clicked = roster.FieldIndex(first == "class" ? "ClassID" : "TestNo");
  if (!PasteRoster(roster, pasted, clicked, prompt)) return 2;

  std::string missing;
  // Records are counted from 1; every row without an examinee number or a name is listed together
  // in one error.
  for (int r = 1; r <= roster.RecordCount(); ++r) {
    if (roster.ValueAt(r, "TestNo").AsString().empty() ||
        roster.ValueAt(r, "Name").AsString().empty())
      missing += " " + std::to_string(r);
  }
  if (!missing.empty()) throw BadInput(in + ": rows without number or name:" + missing);

  const fs::path file = RosterFileName(Utf8Path(out));
  // Refuses to overwrite an existing roster without --force; nothing is saved in that case.
  if (fs::exists(file) && !force) {
    throw BadInput(PathUtf8(file) + ": 文件已存在 (--force overwrites)");
  }
  SaveRoster(roster, file);
  std::cout << PathUtf8(file) << ": " << roster.RecordCount() << " examinees\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  // Everything after the command word goes to the subcommand; an unknown command prints the usage.
  const std::vector<std::string> args(argv + 2, argv + argc);
  try {
    if (command == "key") return MakeKey(args);
    if (command == "roster") return MakeRoster(args);
    return Usage();
  } catch (const std::exception& e) {
    std::cerr << "kestrelo-exam: " << e.what() << "\n";
    return 2;
  }
}
