// kestrelo-export: writes the exports of a saved results table (the record
// spreadsheet, the record document and the statistics report) the way the
// export commands do, with file names from the command line; and the newer
// ones: the results as CSV, the XLSX workbook and the one-page PDF report.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/AtomicFile.h"
#include "common/Error.h"
#include "common/ExitStatus.h"
#include "common/Prompt.h"
#include "common/TableFile.h"
#include "export/OfficeExports.h"
#include "export/RecordExport.h"
#include "export/StatisticsReport.h"
#include "export/XLSFile.h"
#include "export/pdf/ReportPdf.h"
#include "grading/ResultRecords.h"
#include "grading/SessionRestore.h"
#include "grading/SessionStore.h"
#include "setup/AnswerKey.h"
#include "setup/ExamTables.h"

namespace {

constexpr const char* kUsage =
    "usage: kestrelo-export RESULTS KEY.score | --session FILE.db\n"
    "                       [--xls FILE] [--doc FILE [--all-questions]]\n"
    "                       [--stats FILE] [--csv FILE] [--xlsx FILE] [--report FILE]\n"
    "RESULTS is a saved results table, KEY.score the answer key it was graded with\n"
    "(KEY.score.x beside it holds the type ranges). A session store brings both: its\n"
    "latest session is exported, with the teacher's corrections.\n"
    "Exit status: 0 written, 1 no results to export, 2 usage or bad input (nothing is\n"
    "written), 3 an output not written (the others are).\n";

// An empty path means that export was not asked for.
struct Options {
  std::filesystem::path results;
  std::filesystem::path key;
  std::filesystem::path xls;
  std::filesystem::path doc;
  std::filesystem::path stats;
  std::filesystem::path csv;
  std::filesystem::path xlsx;
  std::filesystem::path report;
  std::filesystem::path session;
  bool allQuestions = false;
};

std::optional<Options> Parse(int argc, char** argv) {
  Options o;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // A value option matches only when a value follows it; a bare "--xls" at the end falls through
    // and is reported as unexpected.
    if (a == "--xls" && i + 1 < argc) {
      o.xls = argv[++i];
    } else if (a == "--doc" && i + 1 < argc) {
      o.doc = argv[++i];
    } else if (a == "--stats" && i + 1 < argc) {
      o.stats = argv[++i];
    } else if (a == "--csv" && i + 1 < argc) {
      o.csv = argv[++i];
    } else if (a == "--xlsx" && i + 1 < argc) {
      o.xlsx = argv[++i];
    } else if (a == "--report" && i + 1 < argc) {
      o.report = argv[++i];
    } else if (a == "--session" && i + 1 < argc) {
      o.session = argv[++i];
    } else if (a == "--all-questions") {
      o.allQuestions = true;
    } else if (a == "-h" || a == "--help") {
      std::cout << kUsage;
      // Help prints the usage and exits with 0 at once, ignoring the other arguments.
      std::exit(kestrelo::kExitOk);
    } else if (!a.starts_with("-") && positional < 2) {
      (positional++ == 0 ? o.results : o.key) = std::filesystem::path(a);
    } else {
      std::cerr << "kestrelo-export: unexpected argument '" << a << "'\n" << kUsage;
      return std::nullopt;
    }
  }
  // A session store replaces both positional arguments: with --session there must be none, without
  // it both are needed.
  if (o.session.empty() ? positional < 2 : positional > 0) {
    std::cerr << kUsage;
    return std::nullopt;
  }
  if (o.allQuestions && o.doc.empty()) {
    std::cerr << "kestrelo-export: --all-questions goes with --doc\n";
    return std::nullopt;
  }
  return o;
}

// Messages go to the error stream; questions take their default answer.
class ConsolePrompt : public kestrelo::Prompt {
 public:
  kestrelo::PromptAnswer Ask(const kestrelo::PromptRequest& request) override {
    std::cerr << "kestrelo-export: " << request.Text << "\n";
    return request.Default;
  }
};

}  // namespace

// Two names of one file that need not exist yet.
bool SamePlace(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Compares normalised absolute paths, which works for outputs that do not exist yet; any error
  // in normalising counts as not the same place.
  std::error_code ea, eb;
  const auto ca = std::filesystem::weakly_canonical(std::filesystem::absolute(a), ea);
  const auto cb = std::filesystem::weakly_canonical(std::filesystem::absolute(b), eb);
  return !ea && !eb && ca == cb;
}

int main(int argc, char** argv) {
  using namespace kestrelo;
  const std::optional<Options> opt = Parse(argc, argv);
  if (!opt) return kExitBadInput;

  std::filesystem::path rangesFile = opt->key;
  rangesFile += ".x";
  // No output may overwrite what is read, nor another output.
  const std::pair<const char*, const std::filesystem::path*> outputs[] = {
      {"--xls", &opt->xls},   {"--doc", &opt->doc},   {"--stats", &opt->stats},
      {"--csv", &opt->csv},   {"--xlsx", &opt->xlsx}, {"--report", &opt->report}};
  // Every output is checked against every input and every earlier output, so a clash exits with
  // bad input before anything is read.
  for (std::size_t i = 0; i < std::size(outputs); ++i) {
    const std::filesystem::path& out = *outputs[i].second;
    if (out.empty()) continue;
    for (const std::filesystem::path& in : {opt->results, opt->key, rangesFile, opt->session}) {
      if (!in.empty() && IsSameFile(out, in)) {
        std::cerr << "kestrelo-export: " << out.string() << ": " << outputs[i].first
                  << " would overwrite the input " << in.string() << "\n";
        return kExitBadInput;
      }
    }
    for (std::size_t j = 0; j < i; ++j) {
      const std::filesystem::path& other = *outputs[j].second;
      if (!other.empty() && (IsSameFile(out, other) || SamePlace(out, other))) {
        std::cerr << "kestrelo-export: " << out.string() << ": given to both "
                  << outputs[j].first << " and " << outputs[i].first << "\n";
        return kExitBadInput;
      }
    }
  }

  ConsolePrompt prompt;
  // Every output is made before any is written: a row that cannot be
  // exported leaves all of them as they were.
  std::vector<std::pair<std::filesystem::path, std::string>> files;
  try {
    std::optional<StoredSession> session;
    if (!opt->session.empty()) {
      if (!std::filesystem::exists(opt->session))
        throw FileError(opt->session.string(), "no such session store");
      const SessionStore store(opt->session);
      // Only the latest session is exported; a missing store or one without sessions is an error.
      const std::optional<SessionInfo> last = store.LastSession();
      if (!last) throw FileError(opt->session.string(), "holds no recorded sheets");
      session = store.Load(last->Id);
    }
    ExamTables exam;
    if (session) exam = SessionExam(session->Setup, opt->session.string());
    // The key and its type ranges come from the session or from the two files. With a session they
    // are moved out of exam, which is not used for them afterwards.
    DataTable answerCD =
        session ? std::move(exam.AnswerCD) : ReadTableFile(opt->key, MakeAnswerTable());
    const DataTable ranges = session ? std::move(exam.ClientDataSet1)
                                     : ReadTableFile(rangesFile, MakeTypeRangeTable());
    // Problems are printed with the file they belong to. No card letters are given here, so
    // letters are not checked against a card.
    const std::vector<KeyProblem> problems = KeyProblems(answerCD, ranges, nullptr);
    if (!problems.empty()) {
      for (const KeyProblem& p : problems) {
        std::cerr << "kestrelo-export: " << (p.InRanges ? rangesFile : opt->key).string()
                  << ": row " << p.Row << ": " << p.What << "\n";
      }
      return kExitBadInput;
    }
    if (answerCD.RecordCount() > kMaxQuestionCount) {
      throw FileError(opt->key.string(), "holds " + std::to_string(answerCD.RecordCount()) +
                                             " questions; a card has at most " +
                                             std::to_string(kMaxQuestionCount));
    }
    const CompiledKey key = CompileKey(answerCD, prompt);

    // Without a session, the empty table gets its columns from the ranges and is then filled from
    // the results file. FileErrors pass through unchanged; any other Error is renamed after the
    // ranges file.
    DataTable dsDB = MakeResultsTable();
    if (session) {
      dsDB = SessionResultsTable(*session, prompt);
    } else try {
      BuildResultsTable(dsDB, TypeRangeNames(ranges), answerCD.RecordCount(), prompt);
    } catch (const FileError&) {
      throw;
    } catch (const Error& e) {
      throw FileError(rangesFile.string(), e.what());
    }
    if (!session) dsDB = ReadTableFile(opt->results, dsDB);

    // No results means exit status 1, and no file is written.
    if (!HasResults(dsDB, prompt)) return kExitNotAllRead;
    // Builds one output's bytes into files. FileErrors pass through; other Errors are named after
    // the results table, and since writing waits until after this block, nothing is written.
    const auto make = [&](const std::filesystem::path& file, const char* what,
                          const std::function<std::string()>& bytes) {
      if (file.empty()) return;
      try {
        files.emplace_back(file, bytes());
      } catch (const FileError&) {
        throw;
      } catch (const Error& e) {
        throw FileError(opt->results.string(),
                        std::string("cannot make ") + what + ": " + e.what());
      }
    };
    // The spreadsheet, document and CSV use the copy sorted by examinee number; the statistics,
    // workbook and report are built from the table in its own order.
    DataTable sorted = dsDB;
    sorted.SortBy("考号");  // the record exports list examinees by number
    make(opt->xls, "the results spreadsheet", [&] { return DataSetBytes(sorted); });
    make(opt->doc, "the results document",
         [&] { return ResultsRtfDocument(sorted, opt->allQuestions); });
    make(opt->stats, "the statistics", [&] {
      return DataSetBytes(BuildStaticDB(dsDB, key.KeyTypeRuns, answerCD.RecordCount()));
    });
    make(opt->csv, "the results CSV", [&] { return ResultsCsvText(sorted); });
    make(opt->xlsx, "the workbook", [&] { return ResultsXlsxBytes(dsDB, key); });
    make(opt->report, "the report", [&] { return ReportPdfBytes(dsDB, key); });
  } catch (const Error& e) {
    std::cerr << "kestrelo-export: " << e.what() << "; nothing was written\n";
    return kExitBadInput;
  }

  // Each output on its own: one that cannot be written costs none of the others.
  bool writeFailed = false;
  // Each file is written atomically. A failure is printed and the loop goes on, and any failure
  // makes the exit status kExitWriteFailed.
  for (const auto& [file, bytes] : files) {
    try {
      WriteFileAtomically(file, bytes);
    } catch (const Error& e) {
      std::cerr << "kestrelo-export: " << e.what() << "\n";
      writeFailed = true;
    }
  }
  return writeFailed ? kExitWriteFailed : kExitOk;
}
