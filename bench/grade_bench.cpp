// Throughput of kestrelo-grade, the command a user runs: the recognition
// benchmark's frames of the nine conditions every sheet is to be read under
// (12 seeds x 6 cards x 9 conditions) are written once to
// a folder per card with a key for that card, then kestrelo-grade reads each
// folder and the wall time of the runs gives sheets per second; the command's
// own timing gives the hand-off-to-row latency. The answers it recorded are
// checked against the sheets' ground truth.
//
//   kestrelo-bench-grade [--set FOLDER] [--jobs N] [--seeds N] [--grade PATH]
//                        [--cards A,B,...] [--runs R]
//
// The set is kept in FOLDER (default: grade-set beside this program) and
// reused while the cards are drawn as before; delete it to draw it again.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "common/AtomicFile.h"
#include "common/Error.h"
#include "common/Prompt.h"
#include "imaging/BmpFile.h"
#include "setup/AnswerKey.h"
#include "tools/synth/BuildTree.h"
#include "tools/synth/DemoData.h"
#include "tools/synth/SheetSynth.h"

namespace fs = std::filesystem;
using namespace kestrelo;
using namespace kestrelo::synth;

namespace {

// Default card list when --cards is not given; each name is used both as the card's folder under
// the set and as the --template value passed to kestrelo-grade.
const std::vector<std::string> kCards = {"A类-标准45题卡(荐)", "A类-标准30题卡",
                                         "A类-无考号60题卡",   "B类-标准80题卡",
                                         "B类-标准40题卡",     "B类-无考号100题卡"};

// Answers every prompt with its default, so SaveKeyFiles can run without anyone at the terminal.
class YesPrompt : public Prompt {
 public:
  PromptAnswer Ask(const PromptRequest& r) override { return r.Default; }
};

// Splits on commas with getline: "A,,B" gives three parts including an empty one, "A,B," gives
// two, and an empty string gives none.
std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string part; std::getline(in, part, ',');) out.push_back(part);
  return out;
}

// Exits with status 2 for bad usage, which keeps it apart from the status 1 that main returns when
// a run fails.
[[noreturn]] void Usage(const std::string& why) {
  std::fprintf(stderr,
               "kestrelo-bench-grade: %s\n"
               "usage: kestrelo-bench-grade [--set FOLDER] [--jobs N] [--seeds N] [--grade PATH] "
               "[--cards A,B] [--runs R]\n",
               why.c_str());
  std::exit(2);
}

// Takes the vector by value so sorting leaves the caller's copy alone. An empty vector gives 0,
// and an even count averages the middle two: {3,1,4,2} sorts to 1,2,3,4 and gives 2.5.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The key the teacher would set for the card: the first sheet's intended
// answers (a blank filled in), single choice up to where its multiple-choice
// questions begin.
fs::path WriteKey(const fs::path& folder, const std::string& card, const GroundTruth& truth) {
  DemoDescription d;
  d.Card = card;
  const std::size_t n = truth.Answers.size();
  // FirstMulti is clamped to n so the subtraction cannot wrap. With n=45 and FirstMulti=30, 15
  // questions are multiple choice and 30 single; with FirstMulti >= n no multiple-choice type is
  // added.
  const int multi = static_cast<int>(n - std::min(truth.FirstMulti, n));
  d.Types.push_back({"单选题", static_cast<int>(n) - multi, 1, 0, 0});
  if (multi > 0) d.Types.push_back({"多选题", multi, 2, 0, 1});
  for (std::size_t q = 0; q < n; ++q) {
    const std::string& a = truth.Answers[q];
    // A blank intended answer becomes "A" for a single-choice question or "AB" for a
    // multiple-choice one, so every key entry is filled.
    d.Key.push_back(!a.empty() ? a : q < truth.FirstMulti ? "A" : "AB");
  }
  ExamTables exam = DemoExam(d);
  YesPrompt prompt;
  // The grading loop and the missing-key pass both look for this exact file name in the card's
  // folder.
  const fs::path key = folder / Utf8Path("Bench_" + card + ".score");
  // An empty result from SaveKeyFiles is taken as failure and aborts the whole benchmark through
  // main's catch.
  if (SaveKeyFiles(exam, key, prompt).empty()) throw kestrelo::Error("cannot write the key " + key.string());
  return key;
}

struct Truth {
  std::string Number;
  GroundTruth Answers;  // Answers and Ambiguous only
};

// at() throws when examNumber, answers or intended is absent. A missing "ambiguous" becomes an
// empty string, which the scoring loop treats as a question to count.
Truth LoadTruth(const fs::path& file) {
  const nlohmann::json j = nlohmann::json::parse(ReadWholeFile(file));
  Truth t;
  t.Number = j.at("examNumber").get<std::string>();
  for (const auto& a : j.at("answers")) {
    t.Answers.Answers.push_back(a.at("intended").get<std::string>());
    t.Answers.Ambiguous.push_back(a.value("ambiguous", std::string()));
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  // Defaults are resolved beside the running executable, following symlinks through
  // /proc/self/exe.
  const fs::path here = fs::canonical("/proc/self/exe").parent_path();
  fs::path set = here / "grade-set";
  fs::path grade = here.parent_path() / "program" / "kestrelo-grade";
  int jobs = 2, seeds = 12, runs = 3;
  std::vector<std::string> cards = kCards;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Consumes the next argument as this option's value, or stops with usage if there is none.
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(a + " needs a value");
      return argv[++i];
    };
    if (a == "--set") set = value();
    else if (a == "--grade") grade = value();
    else if (a == "--jobs") jobs = std::atoi(value().c_str());
    else if (a == "--seeds") seeds = std::atoi(value().c_str());
    else if (a == "--runs") runs = std::atoi(value().c_str());
    else if (a == "--cards") cards = Split(value());
    else Usage("unknown argument: " + a);
  }
  if (jobs < 1 || seeds < 1 || runs < 1) Usage("--jobs, --seeds and --runs must be at least 1");
  if (!fs::exists(grade)) Usage("no kestrelo-grade at " + grade.string());

  try {
    // 1. The set, drawn where it is missing, on every core.
    struct Drawing {
      fs::path Folder;
      std::string Card;
      Condition Cond;
      int Seed;
      std::string Base;
    };
    std::vector<Drawing> missing;
    // Counts every frame of the set, reused or drawn, for the header line.
    int frames = 0;
    for (const std::string& card : cards) {
      const fs::path folder = set / Utf8Path(card);
      // Frames drawn from another layout of the card are drawn again.
      const fs::path templates = BuildTreeSources().Templates;
      // A fingerprint of the card's Config and PaperCard text, stored as a stamp so a changed
      // layout invalidates the frames drawn from the old one.
      const std::string drawnFrom = std::to_string(std::hash<std::string>{}(
                                        ReadWholeFile(templates / Utf8Path(card + ".Config")) +
                                        ReadWholeFile(templates / Utf8Path(card + ".PaperCard")))) +
                                    "\n";
      const fs::path stamp = folder / "drawn-from.txt";
      // A missing or different stamp wipes the folder, so frames, truths and the key are all drawn
      // again.
      if (!fs::exists(stamp) || ReadWholeFile(stamp) != drawnFrom) fs::remove_all(folder);
      fs::create_directories(folder);
      WriteFileAtomically(stamp, drawnFrom);
      for (const Condition cond : ClassicConditions()) {
        for (int s = 1; s <= seeds; ++s) {
          const std::string base = std::string(ConditionName(cond)) + "-" + std::to_string(s);
          ++frames;
          // A frame is reused only when both its picture and its truth file exist; otherwise it is
          // drawn again.
          if (fs::exists(folder / (base + ".bmp")) && fs::exists(folder / (base + ".json")))
            continue;
          missing.push_back(Drawing{folder, card, cond, s, base});
        }
      }
    }
    if (!missing.empty()) {
      std::fprintf(stderr, "drawing %zu frames in %s (once)...\n", missing.size(), set.c_str());
      // Each task receives a SheetSynth and an index into missing; every task writes only its own
      // two files.
      ForEachOnThreads(missing.size(), 0, BuildTreeSources(),
                       [&](SheetSynth& synth, std::size_t i) {
                         const Drawing& d = missing[i];
                         SheetOrder order;
                         order.Card = d.Card;
                         order.Cond = d.Cond;
                         order.Seed = static_cast<std::uint32_t>(d.Seed);
                         SynthSheet sheet = synth.Make(order);
                         WriteBmp(sheet.Frame, d.Folder / (d.Base + ".bmp"));
                         WriteFileAtomically(d.Folder / (d.Base + ".json"), TruthJson(sheet.Truth));
                         // The key is taken from the clean seed-1 sheet, but only when that frame
                         // is drawn in this pass.
                         if (d.Cond == Condition::Clean && d.Seed == 1)
                           WriteKey(d.Folder, d.Card, sheet.Truth);
                       });
    }
    // Covers folders whose frames were all reused but whose key file is gone, drawing one sheet
    // from a default order just to build the key.
    for (const std::string& card : cards) {
      const fs::path folder = set / Utf8Path(card);
      if (!fs::exists(folder / Utf8Path("Bench_" + card + ".score"))) {
        SheetOrder order;
        order.Card = card;
        SheetSynth synth(BuildTreeSources());
        WriteKey(folder, card, synth.Make(order).Truth);
      }
    }

    // 2. kestrelo-grade over each card's folder, `runs` times; the median run counts.
    std::printf(
        "kestrelo-grade over %d frames (%zu cards x 9 conditions x %d seeds), %d "
        "pipeline(s), median of %d runs\n\n",
        frames, cards.size(), seeds, jobs, runs);
    std::printf(
        "| card                   | sheets | recorded | seconds | sheets/s | hand-off to row "
        "(median) | questions right        | wrong numbers |\n");
    std::printf(
        "|------------------------|--------|----------|---------|----------|----------------"
        "----------|------------------------|---------------|\n");
    double totalSeconds = 0;
    int totalSheets = 0, totalRecorded = 0, totalWrongNumbers = 0;
    long totalQuestions = 0, totalRight = 0;
    std::vector<double> allLatencies;
    for (const std::string& card : cards) {
      const fs::path folder = set / Utf8Path(card);
      const fs::path json = folder / "result.json";
      const fs::path key = folder / Utf8Path("Bench_" + card + ".score");
      std::vector<double> seconds;
      for (int r = 0; r < runs; ++r) {
        // Paths and the card name are single-quoted for the shell. Standard output is discarded
        // and standard error is kept in stderr.txt so a failure can report it.
        const std::string cmd =
            "'" + grade.string() + "' --template '" + card + "' --key '" + key.string() +
            "' --jobs " + std::to_string(jobs) + " --max-frames 5 --json '" + json.string() +
            "' '" + folder.string() + "' >/dev/null 2>'" + (folder / "stderr.txt").string() + "'";
        // The wall time includes starting the process and loading the key and template.
        const auto t0 = std::chrono::steady_clock::now();
        const int status = std::system(cmd.c_str());
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        // Exit statuses 0 and 1 are accepted; anything higher, or a run ended by a signal, aborts
        // with the command's stderr.
        if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
          throw kestrelo::Error("kestrelo-grade failed on " + folder.string() + ": " +
                                ReadWholeFile(folder / "stderr.txt"));
        }
      }
      // Only the result.json from the last run is scored; the runs differ only in their timing.
      const nlohmann::json sheets = nlohmann::json::parse(ReadWholeFile(json));
      int recorded = 0, wrongNumbers = 0;
      long questions = 0, right = 0;
      std::vector<double> latencies;
      for (const auto& sheet : sheets) {
        // Sheets that were not recorded count in the sheets column but give no latency and no
        // answers.
        if (sheet.at("status") != "recorded") continue;
        ++recorded;
        latencies.push_back(sheet.at("latencyMs").get<double>());
        // The truth sits beside the frame under the same base name, so "<condition>-3.bmp" becomes
        // "<condition>-3.json".
        fs::path truthFile = Utf8Path(sheet.at("source").get<std::string>());
        truthFile.replace_extension(".json");
        const Truth t = LoadTruth(truthFile);
        if (sheet.at("examNo").get<std::string>() != t.Number) ++wrongNumbers;
        const auto read = sheet.at("answers").get<std::vector<std::string>>();
        for (std::size_t q = 0; q < t.Answers.Answers.size(); ++q) {
          // Ambiguous questions are left out of both the right count and the question count.
          if (!t.Answers.Ambiguous[q].empty()) continue;
          ++questions;
          // When the recorded row has fewer answers than the truth, the missing ones count as
          // wrong.
          right += q < read.size() && AnswerAccepted(t.Answers, q, read[q]);
        }
      }
      const double s = Median(seconds);
      // n counts every sheet entry, so sheets per second is all sheets divided by the median run
      // time.
      const int n = static_cast<int>(sheets.size());
      char q[64];
      std::snprintf(
          q, sizeof q, "%ld/%ld (%.2f %%)", right, questions,
          questions ? 100.0 * static_cast<double>(right) / static_cast<double>(questions) : 0.0);
      // Padded by display width: a Chinese character takes two columns.
      int width = 0;
      // ASCII bytes count one column, UTF-8 lead bytes count two and continuation bytes none; "A类"
      // gives 1 + 2 = 3.
      for (unsigned char ch : card) width += ch < 0x80 ? 1 : (ch & 0xC0) == 0xC0 ? 2 : 0;
      std::printf("| %s%*s | %6d | %8d | %7.2f | %8.1f | %21.2f ms | %-22s | %13d |\n",
                  card.c_str(), std::max(0, 22 - width), "", n, recorded, s, n / s,
                  Median(latencies), q, wrongNumbers);
      // The all row's seconds is the sum of the per-card medians, and its sheets per second is
      // computed from that sum.
      totalSeconds += s;
      totalSheets += n;
      totalRecorded += recorded;
      totalWrongNumbers += wrongNumbers;
      totalQuestions += questions;
      totalRight += right;
      // Latencies are pooled, so the all row shows the median over every recorded sheet, not a
      // median of the cards' medians.
      allLatencies.insert(allLatencies.end(), latencies.begin(), latencies.end());
    }
    char q[64];
    std::snprintf(q, sizeof q, "%ld/%ld (%.2f %%)", totalRight, totalQuestions,
                  totalQuestions ? 100.0 * static_cast<double>(totalRight) /
                                       static_cast<double>(totalQuestions)
                                 : 0.0);
    std::printf("| %-22s | %6d | %8d | %7.2f | %8.1f | %21.2f ms | %-22s | %13d |\n", "all",
                totalSheets, totalRecorded, totalSeconds, totalSheets / totalSeconds,
                Median(allLatencies), q, totalWrongNumbers);
  } catch (const std::exception& e) {
    // Parse errors, failed file reads and failed runs all end here with status 1.
    std::fprintf(stderr, "kestrelo-bench-grade: %s\n", e.what());
    return 1;
  }
  return 0;
}
