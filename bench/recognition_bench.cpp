// The recognition benchmark: a fixed, seeded set of synthetic camera frames
// (tools/synth) of several cards of both families under every condition,
// read as the program reads them (frame preparation, corner search, ReadSheet)
// and graded against the intended key. Prints one row per condition.
//
//   kestrelo-bench-recognition [--seeds N] [--conditions a,b,...] [--cards A,B,...]
//                              [--darkness D] [--remove-border] [--remove-specks]
//                              [--failures FOLDER] [--examples K] [--coverage LO,HI]
//                              [--jobs N] [--strips N] [--trust-range V]
//
// Default: 12 seeds x 6 cards x 18 conditions, less the two cards without an
// examinee number under "part-number" = 1272 frames. Each frame's truth says
// whether the sheet must be read or refused (an incomplete examinee number, a
// mirrored sheet, a blank card); an upside-down sheet must be read the right
// way round. Per frame one outcome counts:
//   recorded    read as a success ("成功");
//   for review  read, but flagged for review (ReadSheetResult::NeedsReview):
//               the teacher sees it, so it is never a silent error;
//   refused     not located, or not read.
// "recorded with any error" counts recorded sheets with a wrong examinee
// number or a wrong unambiguous answer, and recorded sheets that had to be
// refused: the silent misreads, the column that matters most. "wrong no."
// counts recorded sheets whose number is not the pupil's (among them an
// incomplete number read as a shorter one, and the empty number of a blank
// card of a card with a number). Numbers, questions and scores
// right are counted over the read (recorded or for review) sheets that had to
// be read. Questions whose marks were made ambiguous on purpose are counted
// apart ("ambig."): any reading with or without the ambiguous letter counts
// as right there.
//
// The groups of the summary rows and goal lines:
//   clean + mild   clean, and every frame at severity below one half of the
//                  conditions whose severity sets how strongly the picture is
//                  disturbed (all but multi-marks, part-number, upside-down,
//                  mirrored and blank, whose pictures are as clean as
//                  "clean": they count in "all" only);
//   desk-in-view   desk and edges (desk slivers and triangles, a desk edge or
//                  a hand beside the card);
//   tilted         perspective and keystone (a camera not straight above).
//
// --failures writes every frame read wrongly, refused wrongly or flagged for
// review, with its truth and the reading's coloured sheet picture, to FOLDER.
// --jobs N draws and reads on N threads (default: one per core); the table
// does not depend on it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "analysis/AnalysisError.h"
#include "common/AtomicFile.h"
#include "common/Error.h"
#include "grading/Scoring.h"
#include "imaging/BmpFile.h"
#include "tools/synth/BuildTree.h"
#include "tools/synth/FrameReading.h"
#include "tools/synth/SheetSynth.h"

namespace fs = std::filesystem;
using namespace kestrelo;
using namespace kestrelo::synth;

namespace {

const std::vector<std::string> kCards = {"A类-标准45题卡(荐)", "A类-标准30题卡",
                                         "A类-无考号60题卡",   "B类-标准80题卡",
                                         "B类-标准40题卡",     "B类-无考号100题卡"};

struct Tally {
  int Frames = 0;
  int ToRefuse = 0;  // frames whose sheet must be refused
  int Located = 0;
  int Recorded = 0;  // read as a success, not flagged
  int Review = 0;    // read, flagged for review
  int RecordedWithError = 0;
  int WrongNumbers = 0;  // recorded with a number that is not the pupil's
  int RefusedRight = 0;  // refused where refusal was right
  int ReadRecorded = 0;  // recorded, of the frames to be read
  int ReadReview = 0;    // for review, of the frames to be read
  // Over the read sheets (recorded or for review) that had to be read:
  int Numbered = 0;  // of cards with an examinee number
  int NumbersRight = 0;
  long Questions = 0;  // unambiguous questions
  long QuestionsRight = 0;
  long Ambiguous = 0;
  int Scored = 0;
  int ScoresRight = 0;
  std::vector<std::string> Examples;

  int Refused() const { return Frames - Recorded - Review; }
  int ToRead() const { return Frames - ToRefuse; }

  void Add(const Tally& o) {
    Frames += o.Frames;
    ToRefuse += o.ToRefuse;
    Located += o.Located;
    Recorded += o.Recorded;
    Review += o.Review;
    RecordedWithError += o.RecordedWithError;
    WrongNumbers += o.WrongNumbers;
    RefusedRight += o.RefusedRight;
    ReadRecorded += o.ReadRecorded;
    ReadReview += o.ReadReview;
    Numbered += o.Numbered;
    NumbersRight += o.NumbersRight;
    Questions += o.Questions;
    QuestionsRight += o.QuestionsRight;
    Ambiguous += o.Ambiguous;
    Scored += o.Scored;
    ScoresRight += o.ScoresRight;
  }
};

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t c = s.find(',', at);
    out.push_back(s.substr(at, c == std::string::npos ? std::string::npos : c - at));
    if (c == std::string::npos) return out;
    at = c + 1;
  }
}

[[noreturn]] void Usage(const std::string& why) {
  std::string names;
  for (Condition c : AllConditions())
    names += std::string(names.empty() ? "" : ",") + ConditionName(c);
  std::fprintf(stderr,
               "kestrelo-bench-recognition: %s\n"
               "usage: kestrelo-bench-recognition [--seeds N] [--conditions a,b] [--cards A,B] "
               "[--darkness D] [--jobs N]\n"
               "       [--remove-border] [--remove-specks] [--strips N] [--trust-range V]\n"
               "       [--failures FOLDER] [--examples K] [--coverage LO,HI]\n"
               "conditions: %s\n",
               why.c_str(), names.c_str());
  std::exit(2);
}

int ToInt(const std::string& s, const char* what, int lo, int hi) {
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end != '\0' || v < lo || v > hi) Usage(std::string(what) + ": out of range");
  return static_cast<int>(v);
}

std::string Percent(long a, long b) {
  if (b == 0) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f %%",
                100.0 * static_cast<double>(a) / static_cast<double>(b));
  return buf;
}

std::string Share(long a, long b) {
  return std::to_string(a) + "/" + std::to_string(b) + " (" + Percent(a, b) + ")";
}

void PrintHead() {
  std::printf(
      "| condition     | expect | frames | rec. w/ error | recorded | review | refused | located "
      "| wrong no. | numbers | questions right          | ambig. | scores  |\n");
  std::printf(
      "|---------------|--------|--------|---------------|----------|--------|---------|---------"
      "|-----------|---------|--------------------------|--------|---------|\n");
}

void PrintRow(const char* name, const Tally& t) {
  char numbers[32], questions[48], scores[32];
  std::snprintf(numbers, sizeof numbers, "%d/%d", t.NumbersRight, t.Numbered);
  std::snprintf(questions, sizeof questions, "%ld/%ld (%s)", t.QuestionsRight, t.Questions,
                Percent(t.QuestionsRight, t.Questions).c_str());
  std::snprintf(scores, sizeof scores, "%d/%d", t.ScoresRight, t.Scored);
  const char* expect = t.ToRefuse == 0 ? "read" : t.ToRefuse == t.Frames ? "refuse" : "both";
  std::printf(
      "| %-13s | %-6s | %6d | %13d | %8d | %6d | %7d | %7d | %9d | %7s | %-24s | %6ld | %7s |\n",
      name, expect, t.Frames, t.RecordedWithError, t.Recorded, t.Review, t.Refused(), t.Located,
      t.WrongNumbers, numbers, questions, t.Ambiguous, scores);
}

// Draws one frame of the set, reads it and tallies the reading against its truth.
void ReadOne(SheetSynth& synth, Condition cond, const std::string& card, int s,
             const std::string& templateText, const Tcfg& cfg, int darkness, double coverageLo,
             double coverageHi, const fs::path& failures, Tally& one, std::string& problem,
             double& severity, double& synthSeconds, double& readSeconds) {
  const auto clock = [] { return std::chrono::steady_clock::now(); };
  SheetOrder order;
  order.Card = card;
  order.Cond = cond;
  order.Seed = static_cast<std::uint32_t>(s);
  order.CoverageLo = coverageLo;
  order.CoverageHi = coverageHi;
  const auto t0 = clock();
  SynthSheet sheet = synth.Make(order);
  const auto t1 = clock();
  const GroundTruth& truth = sheet.Truth;
  severity = truth.Severity;
  const CompiledKey key = IntendedKey(truth.Answers, truth.FirstMulti);
  Picture kept = failures.empty() ? Picture() : sheet.Frame.Clone();
  FrameReading r;
  try {
    r = ReadFrame(std::move(sheet.Frame), templateText, key.AnswerKey, cfg, darkness);
  } catch (const std::exception& e) {
    r.Located = true;
    r.Status = "exception";
    r.Reason = e.what();
  }
  readSeconds = std::chrono::duration<double>(clock() - t1).count();
  synthSeconds = std::chrono::duration<double>(t1 - t0).count();

  const bool mustRefuse = !truth.MustRefuse.empty();
  one.Frames = 1;
  one.ToRefuse = mustRefuse ? 1 : 0;
  one.Located = r.Located ? 1 : 0;
  if (!r.Analysed) {
    if (mustRefuse) {
      one.RefusedRight = 1;
    } else if (!r.Located) {
      problem = "not located: " + r.LocateMessage;
    } else {
      problem = "not analysed: " + r.Status + (r.Reason.empty() ? "" : " (" + r.Reason + ")");
    }
  } else {
    const bool recorded = !r.NeedsReview;
    (recorded ? one.Recorded : one.Review) = 1;
    if (!recorded) problem = "for review; ";
    bool wrong = false;
    const bool numberWrong = !truth.ExamNumber.empty() && r.ExamNo != truth.ExamNumber;
    if (numberWrong) {
      wrong = true;
      problem += "number \"" + r.ExamNo + "\" for \"" + truth.ExamNumber + "\"; ";
    }
    if (mustRefuse) {
      wrong = true;
      problem = (recorded ? "recorded" : "for review") + std::string(", to be refused (") +
                truth.MustRefuse + "): " + problem;
    } else {
      (recorded ? one.ReadRecorded : one.ReadReview) = 1;
      if (!truth.ExamNumber.empty()) {
        one.Numbered = 1;
        if (!numberWrong) one.NumbersRight = 1;
      }
      std::vector<std::string> read = r.Answers;
      read.resize(truth.Answers.size());
      int shown = 0;
      for (std::size_t q = 0; q < truth.Answers.size(); ++q) {
        if (!truth.Ambiguous[q].empty()) {
          ++one.Ambiguous;
          continue;
        }
        ++one.Questions;
        if (AnswerAccepted(truth, q, read[q])) {
          ++one.QuestionsRight;
        } else {
          wrong = true;
          if (shown++ < 4) {
            problem += "q" + std::to_string(q + 1) + " read \"" + read[q] + "\" for \"" +
                       truth.Answers[q] + "\"; ";
          }
        }
      }
      // The score as graded from the reading against the score of the intended answers.
      TRecArray cellsRead, cellsMeant;
      std::vector<std::string> readLines, meantLines;
      for (std::size_t q = 0; q < truth.Answers.size(); ++q) {
        readLines.push_back(read[q].empty() ? " " : read[q]);
        meantLines.push_back(truth.Answers[q].empty() ? " " : truth.Answers[q]);
      }
      const SheetGrade gr = GradeSheet(readLines, key, GradeOptions{}, cellsRead);
      const SheetGrade gm = GradeSheet(meantLines, key, GradeOptions{}, cellsMeant);
      one.Scored = 1;
      if (gr.Total == gm.Total) one.ScoresRight = 1;
    }
    if (recorded) {
      if (wrong) one.RecordedWithError = 1;
      if (numberWrong) one.WrongNumbers = 1;
    }
  }
  if (!problem.empty() && !failures.empty()) {
    char head[200];
    std::snprintf(head, sizeof head, "%s seed %d (severity %.2f): ", card.c_str(), s,
                  truth.Severity);
    const std::string base = card + "-" + ConditionName(cond) + "-" + std::to_string(s);
    WriteBmp(kept, failures / Utf8Path(base + ".bmp"));
    WriteFileAtomically(failures / Utf8Path(base + ".json"), TruthJson(truth));
    WriteFileAtomically(failures / Utf8Path(base + ".txt"), head + problem + "\n");
    if (!r.Sheet.Empty()) WriteBmp(r.Sheet, failures / Utf8Path(base + "-read.bmp"));
  }
}

bool Among(Condition c, std::initializer_list<Condition> list) {
  return std::find(list.begin(), list.end(), c) != list.end();
}

// Whether a condition's severity sets how strongly the picture is disturbed
// (see the head of the file for the groups).
bool SeverityDisturbs(Condition c) {
  return !Among(c, {Condition::MultiMarks, Condition::PartNumber, Condition::UpsideDown,
                    Condition::Mirrored, Condition::Blank});
}

}  // namespace

int main(int argc, char** argv) {
  int seeds = 12;
  int darkness = 30;
  int examples = 3;
  std::vector<Condition> conditions = AllConditions();
  std::vector<std::string> cards = kCards;
  Tcfg cfg;
  fs::path failures;
  double coverageLo = 0.60, coverageHi = 0.85;
  unsigned threadCount = 0;  // one per core
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(a + " needs a value");
      return argv[++i];
    };
    if (a == "--seeds") {
      seeds = ToInt(value(), "--seeds", 1, 100000);
    } else if (a == "--conditions") {
      conditions.clear();
      for (const std::string& n : Split(value())) {
        const auto c = ConditionFromName(n);
        if (!c) Usage("no such condition: " + n);
        conditions.push_back(*c);
      }
    } else if (a == "--cards") {
      cards = Split(value());
    } else if (a == "--darkness") {
      darkness = ToInt(value(), "--darkness", 0, 50);
    } else if (a == "--remove-border") {
      cfg.SetFRemoveBorder(true);
    } else if (a == "--strips") {
      cfg.SetFDeformCorrect(ToInt(value(), "--strips", 2, 4));
    } else if (a == "--trust-range") {
      cfg.SetFTrustRange(ToInt(value(), "--trust-range", 10, 50));
    } else if (a == "--remove-specks") {
      cfg.SetFRemoveSpecks(true);
    } else if (a == "--failures") {
      failures = value();
    } else if (a == "--examples") {
      examples = ToInt(value(), "--examples", 0, 1000);
    } else if (a == "--jobs") {
      threadCount = static_cast<unsigned>(ToInt(value(), "--jobs", 1, 256));
    } else if (a == "--coverage") {
      const std::vector<std::string> c = Split(value());
      if (c.size() != 2) Usage("--coverage takes LO,HI");
      coverageLo = ToInt(c[0], "--coverage", 20, 100) / 100.0;
      coverageHi = ToInt(c[1], "--coverage", 20, 100) / 100.0;
    } else {
      Usage("unknown argument: " + a);
    }
  }

  try {
    std::map<std::string, std::string> templates;
    std::map<std::string, bool> numbered;
    {
      SheetSynth probe(BuildTreeSources());
      for (const std::string& c : cards) {
        templates[c] = ReadWholeFile(BuildTreeSources().Templates / Utf8Path(c + ".Config"));
        numbered[c] = !probe.Card(c).ExamPositions.empty();
      }
    }
    if (!failures.empty()) fs::create_directories(failures);

    // Every frame is drawn and read on its own, so the set is spread over the
    // cores; the tallies are added up afterwards in the set's fixed order.
    struct Job {
      Condition Cond;
      std::string Card;
      int Seed;
      Tally One;
      std::string Problem;  // empty when the outcome was right
      double Severity = 0;
      double SynthSeconds = 0, ReadSeconds = 0;
    };
    std::vector<Job> jobs;
    for (Condition cond : conditions) {
      for (const std::string& card : cards) {
        // An examinee number can only be left incomplete where there is one.
        if (cond == Condition::PartNumber && !numbered.at(card)) continue;
        for (int s = 1; s <= seeds; ++s) jobs.push_back(Job{cond, card, s, {}, {}, 0, 0, 0});
      }
    }
    ForEachOnThreads(jobs.size(), threadCount, BuildTreeSources(),
                     [&](SheetSynth& synth, std::size_t i) {
                       Job& job = jobs[i];
                       ReadOne(synth, job.Cond, job.Card, job.Seed, templates.at(job.Card), cfg,
                               darkness, coverageLo, coverageHi, failures, job.One, job.Problem,
                               job.Severity, job.SynthSeconds, job.ReadSeconds);
                     });

    std::map<Condition, Tally> byCondition;
    std::map<std::string, Tally> byCard;
    Tally mild, deskInView, tilted, all;
    double synthSeconds = 0, readSeconds = 0;
    for (const Job& job : jobs) {
      Tally& t = byCondition[job.Cond];
      if (!job.Problem.empty() && static_cast<int>(t.Examples.size()) < examples) {
        char head[200];
        std::snprintf(head, sizeof head, "%s seed %d (severity %.2f): ", job.Card.c_str(), job.Seed,
                      job.Severity);
        t.Examples.push_back(head + job.Problem);
      }
      t.Add(job.One);
      byCard[job.Card].Add(job.One);
      all.Add(job.One);
      if (job.Cond == Condition::Clean || (SeverityDisturbs(job.Cond) && job.Severity < 0.5))
        mild.Add(job.One);
      if (Among(job.Cond, {Condition::Desk, Condition::Edges})) deskInView.Add(job.One);
      if (Among(job.Cond, {Condition::Perspective, Condition::Keystone})) tilted.Add(job.One);
      synthSeconds += job.SynthSeconds;
      readSeconds += job.ReadSeconds;
    }

    std::printf(
        "Recognition benchmark: %d seeds x %zu cards x %zu conditions = %zu frames, darkness %d, "
        "%d strips, trust range %d%s%s, coverage %.0f-%.0f %%\n\n",
        seeds, cards.size(), conditions.size(), jobs.size(), darkness, cfg.FDeformCorrect(),
        cfg.FTrustRange(), cfg.FRemoveBorder() ? ", border removal" : "",
        cfg.FRemoveSpecks() ? ", speck removal" : "", coverageLo * 100, coverageHi * 100);
    PrintHead();
    for (Condition c : conditions) PrintRow(ConditionName(c), byCondition[c]);
    PrintRow("clean + mild", mild);
    PrintRow("desk-in-view", deskInView);
    PrintRow("tilted", tilted);
    PrintRow("all", all);

    Tally cleanDesk = deskInView;
    if (byCondition.count(Condition::Clean) != 0) cleanDesk.Add(byCondition[Condition::Clean]);
    // Recorded shares count only the frames whose sheet had to be read; a
    // sheet recorded where refusal was right is an error, counted apart.
    std::printf(
        "\nGoals (recorded: read as a success; of the frames whose sheet had to be read):\n");
    const auto recorded = [](const char* what, const Tally& t) {
      std::printf("  %-40s %s, %d more for review\n", what,
                  Share(t.ReadRecorded, t.ToRead()).c_str(), t.ReadReview);
    };
    recorded("Recorded, all frames:", all);
    recorded("Recorded, clean + desk-in-view:", cleanDesk);
    recorded("Recorded, tilted:", tilted);
    const auto withError = [](const char* what, const Tally& t) {
      std::printf("  %-40s %d of %d recorded sheets (%s)\n", what, t.RecordedWithError, t.Recorded,
                  Percent(t.RecordedWithError, t.Recorded).c_str());
    };
    withError("Recorded with any error, clean + mild:", mild);
    withError("Recorded with any error, all:", all);
    std::printf("  %-40s %s\n",
                "Refused where refusal is right:", Share(all.RefusedRight, all.ToRefuse).c_str());
    std::printf("  %-40s %d\n", "Wrong examinee numbers accepted:", all.WrongNumbers);

    std::printf("\nBy card, over all conditions:\n");
    for (const std::string& c : cards) {
      const Tally& t = byCard[c];
      // Padded by display width: a Chinese character takes two columns.
      int width = 0;
      for (unsigned char ch : c) width += ch < 0x80 ? 1 : (ch & 0xC0) == 0xC0 ? 2 : 0;
      std::printf(
          "  %s%*s recorded %3d/%3d, for review %d, questions right %s, recorded with "
          "error %d\n",
          c.c_str(), std::max(0, 24 - width), "", t.Recorded, t.Frames, t.Review,
          Percent(t.QuestionsRight, t.Questions).c_str(), t.RecordedWithError);
    }
    std::printf("\nTime per frame: %.0f ms drawing, %.0f ms reading.\n",
                1000 * synthSeconds / std::max(1, all.Frames),
                1000 * readSeconds / std::max(1, all.Frames));
    bool any = false;
    for (Condition c : conditions) {
      for (const std::string& e : byCondition[c].Examples) {
        if (!any) std::printf("\nExamples of failures:\n");
        any = true;
        std::printf("  [%s] %s\n", ConditionName(c), e.c_str());
      }
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestrelo-bench-recognition: %s\n", e.what());
    return 2;
  }
}
