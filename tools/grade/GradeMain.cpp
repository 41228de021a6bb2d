// kestrelo-grade: grades sheet pictures headless, through the same frame
// watch and read thread as the window. Each picture is offered as still
// frames until it is read or given up, so every picture gets one result.
// A video, a picture sequence or a camera is read frame by frame instead, as
// the window reads its camera: every sheet that lies still is recorded.
#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/AnalysisError.h"
#include "analysis/CardTemplate.h"
#include "capture/CameraFrame.h"
#include "capture/FrameWatch.h"
#include "capture/GstFrameSource.h"
#include "common/AtomicFile.h"
#include "common/DecimalText.h"
#include "common/Error.h"
#include "common/ScratchFolder.h"
#include "common/PathText.h"
#include "common/ExitStatus.h"
#include "grading/ReadThread.h"
#include "grading/Announce.h"
#include "grading/AnnounceClock.h"
#include "grading/PinyinList.h"
#include "grading/SoundPlayerGst.h"
#include "imaging/PictureFile.h"
#include "export/OfficeExports.h"
#include "export/RecordExport.h"
#include "export/StatisticsReport.h"
#include "export/pdf/ReportPdf.h"
#include "setup/AnswerKey.h"
#include "setup/ExamTables.h"
#include "setup/Roster.h"
#include "common/TableFile.h"
#include "grading/SessionRestore.h"
#include "grading/SessionStore.h"
#include "grading/SheetArchive.h"
#include "tools/grade/GradePipeline.h"

namespace fs = std::filesystem;
using namespace kestrelo;
using namespace kestrelo::grade;

namespace {


// Boxes have nobody to answer them: their text goes to stderr and the
// default button is taken.
class ConsolePrompt : public Prompt {
 public:
  PromptAnswer Ask(const PromptRequest& r) override {
    std::cerr << "kestrelo-grade: " << r.Text << "\n";
    return r.Default;
  }
};

// Two names of one file that need not exist yet.
bool SamePlace(const fs::path& a, const fs::path& b) {
  std::error_code ea, eb;
  const fs::path ca = fs::weakly_canonical(fs::absolute(a), ea);
  const fs::path cb = fs::weakly_canonical(fs::absolute(b), eb);
  return !ea && !eb && ca == cb;
}

// Gathers what a check would show, for one message.
class CollectingPrompt : public Prompt {
 public:
  PromptAnswer Ask(const PromptRequest& r) override {
    text_ += r.Text;
    return r.Default;
  }
  // The boxes' lines (CR-separated) as indented lines.
  std::string Text() const {
    std::string out = "  ";
    for (char c : text_) out += c == '\r' ? std::string("\n  ") : std::string(1, c);
    while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
    return out;
  }

 private:
  std::string text_;
};


struct Options {
  std::vector<fs::path> Inputs;
  // At most one stream instead of pictures.
  std::string Video, Frames, Camera, GstPipeline;
  std::string Template;
  fs::path Key, Roster, Csv, Json;
  bool Demo = false;
  fs::path Xls, Doc, Stats, Xlsx, Report;
  fs::path Session, Pictures;
  bool AllQuestions = false;
  fs::path ProgramDir;
  int MaxFrames = 40;
  int Jobs = 1;
  bool Announce = false;
  std::string AudioSink;
  bool Timing = false;
  bool Verbose = false;
  double MaxSeconds = 0;  // streams: stop after this long (0: at the end)
  std::optional<TRect> Selection;  // --selection, picture pixels
};

int Usage() {
  std::cerr
      << "usage: kestrelo-grade --template NAME --key FILE.score [--roster FILE.名册]\n"
         "         [--csv FILE] [--json FILE] [--xls FILE] [--doc FILE [--all-questions]]\n"
         "         [--stats FILE] [--xlsx FILE] [--report FILE.pdf] [--demo] [--program-dir DIR] [--max-frames N] [--jobs N]\n"
         "         [--session FILE.db] [--pictures FOLDER]\n"
         "         [--darkness D] [--no-auto-deskew] [--no-perspective] [--auto-judge|--judge-value N]\n"
         "         [--force-single] [--fixed-multi] [--ignore-repeat|--keep-repeats]\n"
         "         [--warn-duplicate] [--right-detail] [--wrong-detail] [--remove-border]\n"
         "         [--remove-specks] [--strips N] [--trust-range V] [--upscale-small]\n"
         "         [--rotate 0|90|180|270] [--flip-h] [--flip-v] [--selection X,Y,W,H]\n"
         "         [--announce [--speak-types] [--pause-ms MS] [--audio-sink ELEMENT]]\n"
         "         [--timing] [--verbose]\n"
         "         PICTURE.bmp|.png|.jpg|FOLDER...\n"
         "       | --video FILE | --frames PATTERN (e.g. shots/%04d.jpg) | --camera /dev/videoN\n"
         "       | --gst-pipeline 'DESCRIPTION' [--max-seconds S]\n"
         "Exit status: 0 all read and written, 1 some sheets or frames not read, 2 usage or\n"
         "bad input, 3 an output not written, 4 demo exam not built, 130 interrupted.\n";
  return kExitBadInput;
}

// "X,Y,W,H": the window's selection in picture pixels (left, top, width,
// height), as the right-and-bottom-inclusive rectangle the frame watch takes.
// Throws Error for anything else, or a selection too small to hold a sheet.
TRect ParseSelection(const std::string& text) {
  const std::string usage =
      "--selection takes X,Y,W,H in picture pixels (whole numbers, W and H at least 2), not \"" +
      text + "\"";
  std::vector<long> v;
  std::size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    const std::size_t comma = text.find(',', at);
    if ((comma == std::string::npos) != (i == 3)) throw Error(usage);
    const std::string part =
        text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    std::size_t used = 0;
    long n = 0;
    try {
      n = std::stol(part, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    if (part.empty() || used != part.size() || part[0] == ' ' || n < -100000 || n > 100000)
      throw Error(usage);
    v.push_back(n);
    at = comma + 1;
  }
  // The window's rubber band never keeps a single row or column either.
  if (v[2] < 2 || v[3] < 2) throw Error(usage + ": the selection is empty");
  return TRect{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[0] + v[2] - 1),
               static_cast<int>(v[1] + v[3] - 1)};
}

// Why a selection takes nothing of a frame ("" when it takes a part of at
// least 2 x 2 pixels once clipped to it).
std::string SelectionMisses(const std::optional<TRect>& selection, const Picture& frame) {
  if (!selection || frame.Empty()) return "";
  const TRect& s = *selection;
  const TRect r = ClipSelection(s, frame.Width(), frame.Height());
  const bool outside =
      s.Right < 0 || s.Bottom < 0 || s.Left >= frame.Width() || s.Top >= frame.Height();
  if (!outside && r.Right > r.Left && r.Bottom > r.Top) return "";
  return "the selection " + std::to_string(s.Left) + "," + std::to_string(s.Top) + "," +
         std::to_string(s.Right - s.Left + 1) + "," + std::to_string(s.Bottom - s.Top + 1) +
         (outside ? " lies outside the " : " leaves less than 2 x 2 pixels of the ") +
         std::to_string(frame.Width()) + " x " + std::to_string(frame.Height()) + " picture";
}

std::atomic<bool> gInterrupted{false};
extern "C" void OnInterrupt(int) { gInterrupted.store(true); }

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
  return v[std::min(i, v.size() - 1)];
}

// Puts a frame as the window would before the frame watch takes it; true for
// a camera frame.
using FramePrep = std::function<void(Picture&, bool)>;

// What one recorded or refused sheet becomes in the output.
struct SheetLine {
  nlohmann::json Json;
  std::string Line;
  bool Recorded = false;
};

SheetLine Describe(const TimedOutcome& t) {
  const ReadOutcome& r = t.Outcome;
  SheetLine s;
  s.Json["examNo"] = r.ExamNo;
  s.Json["name"] = r.Name;
  s.Json["score"] = std::stod(ScoreText(r.Total));
  nlohmann::json totals = nlohmann::json::object();
  for (const TTypeRec& tr : r.TypeTotals) totals[tr.Name] = std::stod(ScoreText(tr.Total));
  s.Json["typeTotals"] = totals;
  s.Json["answers"] = r.Answers;
  s.Json["latencyMs"] = std::round(t.LatencyMs * 100) / 100;
  nlohmann::json checks = nlohmann::json::array();
  for (const QuestionCheck& c : r.Checks)
    checks.push_back({{"margin", std::round(c.Margin * 1000) / 1000}, {"doubtful", c.Doubtful}});
  s.Json["checks"] = std::move(checks);
  s.Json["darkness"] = r.DarknessUsed;
  if (r.Recorded) {
    s.Recorded = true;
    s.Json["status"] = r.NeedsReview ? "recorded for review" : "recorded";
    s.Line = "考号 " + r.ExamNo + "  " + r.Name + "  " + ScoreText(r.Total) + " 分";
    for (const TTypeRec& tr : r.TypeTotals) s.Line += "  " + tr.Name + " " + ScoreText(tr.Total);
    if (r.NeedsReview) s.Line += "  " + r.Slots.ErrorText;
  } else {
    const bool declined = r.Status == kAnalysisSuccess &&
                          (r.Slots.ErrorText.empty() || r.NeedsReview) &&
                          r.Slots.RepeatNote.empty() && !r.Dropped;
    const std::string why = !r.Slots.ErrorText.empty()  ? r.Slots.ErrorText
                            : !r.Slots.RepeatNote.empty() ? r.Slots.RepeatNote
                            : declined ? "examinee " + r.ExamNo + " was recorded before; kept"
                            : !r.Reason.empty()           ? r.Reason
                                                          : r.Status;
    s.Json["status"] = why;
    s.Line = "not recorded: " + why;
  }
  return s;
}

std::vector<fs::path> Pictures(const std::vector<fs::path>& inputs) {
  std::vector<fs::path> out;
  for (const fs::path& in : inputs) {
    if (fs::is_directory(in)) {
      std::vector<fs::path> found;
      for (const auto& e : fs::directory_iterator(in)) {
        if (e.is_regular_file() && IsPictureFileName(e.path())) found.push_back(e.path());
      }
      // A wrong folder must not pass for a run in which nothing was to be read.
      if (found.empty()) throw FileError(PathUtf8(in), "holds no pictures (.bmp, .png, .jpg, .jpeg)");
      std::sort(found.begin(), found.end());
      out.insert(out.end(), found.begin(), found.end());
    } else if (fs::exists(in)) {
      out.push_back(in);
    } else {
      throw FileError(PathUtf8(in), "no such picture or folder");
    }
  }
  return out;
}

// Several pipelines write rows in the pictures' order, whichever reads
// first, so that the rows and their "序号" never depend on timing: a read
// thread waits before writing until every earlier picture is done.
struct WriteOrder {
  explicit WriteOrder(std::size_t pipelines) : Reading(pipelines) {}
  std::atomic<std::size_t> Done{0};                // pictures 0 .. Done-1 are finished
  std::vector<std::atomic<std::size_t>> Reading;   // the picture each pipeline reads
  std::atomic<bool> Open{false};                   // the run ends: nobody waits any more

  void Wait(std::size_t pipeline) const {
    while (Done.load() < Reading[pipeline].load() && !Open.load() && !gInterrupted.load())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

// Offers each picture to a free pipeline until it is handed off (or given
// up), then collects its outcome. Results keep the order of the pictures.
std::vector<SheetLine> GradePictures(std::vector<std::unique_ptr<Pipeline>>& pipelines,
                                     UiDispatcher& ui, const std::vector<fs::path>& pictures,
                                     const FramePrep& prepare,
                                     const std::optional<TRect>& selection, int maxFrames,
                                     bool verbose, WriteOrder& order) {
  struct Job {
    std::size_t Index = 0;
    Picture Frame;
    int Frames = 0;
    int Refused = 0;  // looks in which the frame watch found no sheet
    int HandOffsBefore = 0;
    bool Reading = false;
    Clock::time_point Deadline;
  };
  std::vector<std::optional<Job>> jobs(pipelines.size());
  std::vector<std::optional<SheetLine>> results(pictures.size());
  std::size_t next = 0, printed = 0, done = 0;
  int recorded = 0;

  const auto finish = [&](std::size_t index, SheetLine line) {
    line.Json["source"] = PathUtf8(pictures[index]);
    recorded += line.Recorded;
    results[index] = std::move(line);
    ++done;
    // Lines come out in the pictures' order whatever pipeline finished first.
    for (; printed < results.size() && results[printed]; ++printed) {
      std::printf("%s: %s\n", PathUtf8(pictures[printed]).c_str(), results[printed]->Line.c_str());
    }
    order.Done.store(printed);
    std::fflush(stdout);
    if (verbose || done == pictures.size() || done % 50 == 0) {
      std::fprintf(stderr, "[%zu/%zu] %d recorded, %zu not\n", done, pictures.size(), recorded,
                   done - static_cast<std::size_t>(recorded));
    }
  };

  while (done < pictures.size() && !gInterrupted.load()) {
    for (std::size_t p = 0; p < pipelines.size(); ++p) {
      Pipeline& pipe = *pipelines[p];
      std::optional<Job>& job = jobs[p];
      if (!job && next < pictures.size()) {
        const std::size_t index = next++;
        try {
          job.emplace();
          job->Index = index;
          order.Reading[p].store(index);
          job->Frame = ReadPicture(pictures[index]);
          prepare(job->Frame, false);
          if (const std::string miss = SelectionMisses(selection, job->Frame); !miss.empty())
            throw Error(miss);
          job->HandOffsBefore = pipe.HandOffs();
          job->Deadline = Clock::now() + std::chrono::seconds(60);
          pipe.ClearMessage();
        } catch (const std::exception& e) {
          job.reset();
          SheetLine failed;
          failed.Json["status"] = e.what();
          failed.Line = std::string("not read: ") + e.what();
          finish(index, std::move(failed));
          continue;
        }
      }
      if (!job) continue;
      if (!job->Reading) {
        if (pipe.HandOffs() != job->HandOffsBefore) {
          job->Reading = true;
        } else if (job->Frames >= maxFrames || Clock::now() > job->Deadline) {
          SheetLine failed;
          failed.Json["status"] = "no sheet found";
          failed.Line = "not read: no sheet found" +
                        (pipe.Message().empty() ? "" : " (" + pipe.Message() + ")");
          const std::size_t index = job->Index;
          job.reset();
          finish(index, std::move(failed));
          continue;
        } else if (pipe.WantsFrame()) {
          // A stored picture looks the same every time: once the frame watch
          // has twice found no sheet in it, a further look cannot either
          // (and a huge picture costs seconds a look).
          if (job->Frames > 0 && !pipe.Message().empty()) ++job->Refused;
          if (job->Refused >= 2) {
            SheetLine failed;
            failed.Json["status"] = "no sheet found";
            failed.Line = "not read: no sheet found (" + pipe.Message() + ")";
            const std::size_t index = job->Index;
            job.reset();
            finish(index, std::move(failed));
            continue;
          }
          pipe.ClearMessage();
          pipe.Offer(job->Frame, selection);
          ++job->Frames;
        }
      }
      if (job->Reading && !pipe.Outcomes().empty()) {
        const TimedOutcome t = std::move(pipe.Outcomes().front());
        pipe.Outcomes().pop_front();
        const std::size_t index = job->Index;
        job.reset();
        finish(index, Describe(t));
      } else if (job->Reading && Clock::now() > job->Deadline + std::chrono::seconds(60)) {
        throw Error("the reading of " + PathUtf8(pictures[job->Index]) + " did not finish");
      }
    }
    ui.ProcessFor(std::chrono::milliseconds(1));
  }
  std::vector<SheetLine> out;
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (results[i]) {
      out.push_back(std::move(*results[i]));
    } else {
      SheetLine s;
      s.Json["source"] = PathUtf8(pictures[i]);
      s.Json["status"] = "interrupted";
      s.Line = "not read: interrupted";
      out.push_back(std::move(s));
    }
  }
  return out;
}

// The frame watch's clock. A file's frames follow one another 40 ms apart
// whatever the machine's speed, so the same file gives the same hand-offs;
// a live camera runs on the real clock.
class StreamClock final : public TClock {
 public:
  explicit StreamClock(bool live) : live_(live) {}
  std::int64_t NowMs() override { return live_ ? real_.NowMs() : frameMs_.load(); }
  bool SleepMs(std::int32_t ms) override { return real_.SleepMs(ms); }
  void SetFrame(std::int64_t frame) { frameMs_.store(frame * 40); }

 private:
  bool live_;
  SteadyClock real_;
  std::atomic<std::int64_t> frameMs_{0};
};

// Feeds the stream's frames to the pipeline as a camera would. A file's
// every frame is looked at, in order, each once the frame watch and the
// read thread are done with the one before; a live camera's frames are
// dropped while the frame watch is busy. Every recorded sheet becomes a line
// of `out`, kept when the stream breaks. Returns why the stream broke (a
// gap, a cut-short file, a camera that stopped), or "" when it ended well.
std::string GradeStream(Pipeline& pipe, UiDispatcher& ui, GstFrameSource& source,
                        StreamClock& clock, const FramePrep& prepare,
                        const std::optional<TRect>& selection, double maxSeconds, bool verbose,
                        std::vector<SheetLine>& out, std::string& selectionMiss) {
  const bool live = source.Live();
  std::string broken;
  const auto started = Clock::now();
  const auto timeUp = [&] {
    return gInterrupted.load() ||
           (maxSeconds > 0 &&
            std::chrono::duration<double>(Clock::now() - started).count() > maxSeconds);
  };
  int recorded = 0, frames = 0;
  const auto collect = [&] {
    while (!pipe.Outcomes().empty()) {
      const TimedOutcome t = std::move(pipe.Outcomes().front());
      pipe.Outcomes().pop_front();
      // Repeats of the sheet still lying there are dropped quietly.
      if (t.Outcome.Dropped) continue;
      SheetLine line = Describe(t);
      line.Json["source"] = source.SourceName();
      line.Json["frame"] = t.Frame;
      if (!line.Recorded && !verbose) continue;
      recorded += line.Recorded;
      std::printf("%s#%d: %s\n", source.SourceName().c_str(), t.Frame, line.Line.c_str());
      std::fflush(stdout);
      if (line.Recorded) {
        std::fprintf(stderr, "[frame %d] %d recorded\n", t.Frame, recorded);
        out.push_back(std::move(line));
      }
    }
  };
  while (!timeUp()) {
    std::optional<Picture> frame;
    try {
      frame = source.Next(10000);
    } catch (const std::exception& e) {
      broken = e.what();
      break;
    }
    if (!frame) break;
    ++frames;
    if (live) {
      // A camera goes on without the frame watch.
      if (!pipe.WantsFrame()) {
        ui.ProcessFor(std::chrono::milliseconds(1));
        collect();
      }
    } else {
      while ((!pipe.WantsFrame() || pipe.Busy()) && !timeUp()) {
        ui.ProcessFor(std::chrono::milliseconds(1));
        collect();
      }
      clock.SetFrame(frames);
    }
    if (pipe.WantsFrame()) {
      prepare(*frame, true);
      // The stream's frames all have one size: a selection beside the first
      // misses them all.
      selectionMiss = SelectionMisses(selection, *frame);
      if (!selectionMiss.empty()) break;
      pipe.SetFrameNumber(frames);
      pipe.Offer(*frame, selection);
    }
    ui.ProcessPending();
    collect();
  }
  // The last hand-off still finishes.
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while ((pipe.Busy() || !pipe.Outcomes().empty()) && Clock::now() < deadline) {
    ui.ProcessFor(std::chrono::milliseconds(1));
    collect();
  }
  std::fprintf(stderr, "%d frames, %d sheets recorded\n", frames, recorded);
  return broken;
}

}  // namespace

int main(int argc, char** argv) {
  // Every sheet allocates and frees the same few picture-sized buffers: kept
  // in the heap they are reused at once instead of being mapped afresh and
  // faulted in page by page (this halves the reading time).
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  Options o;
  Tcfg cfg;
  cfg.SetFPauseMs(0);
  // Nobody is there to answer: a repeated examinee number replaces its row
  // unless --warn-duplicate keeps the first result.
  cfg.SetFWarnDuplicate(false);
  int judgeValue = 0;
  int darkness = 30;
  CameraMounting mounting;
  std::optional<bool> ignoreRepeat;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      const auto next = [&]() -> std::string {
        if (i + 1 >= argc) throw Error(a + " needs a value");
        return argv[++i];
      };
      const auto number = [&](int lo, int hi) {
        const std::string v = next();
        std::size_t used = 0;
        int n = 0;
        try {
          n = std::stoi(v, &used);
        } catch (const std::exception&) {
          used = 0;
        }
        if (used != v.size() || n < lo || n > hi)
          throw Error(a + " takes a whole number from " + std::to_string(lo) + " to " +
                      std::to_string(hi) + ", not \"" + v + "\"");
        return n;
      };
      if (a == "--template") o.Template = next();
      else if (a == "--key") o.Key = Utf8Path(next());
      else if (a == "--roster") o.Roster = Utf8Path(next());
      else if (a == "--csv") o.Csv = Utf8Path(next());
      else if (a == "--json") o.Json = Utf8Path(next());
      else if (a == "--xls") o.Xls = Utf8Path(next());
      else if (a == "--doc") o.Doc = Utf8Path(next());
      else if (a == "--all-questions") o.AllQuestions = true;
      else if (a == "--stats") o.Stats = Utf8Path(next());
      else if (a == "--xlsx") o.Xlsx = Utf8Path(next());
      else if (a == "--report") o.Report = Utf8Path(next());
      else if (a == "--session") o.Session = Utf8Path(next());
      else if (a == "--pictures") o.Pictures = Utf8Path(next());
      else if (a == "--demo") o.Demo = true;
      else if (a == "--program-dir") o.ProgramDir = Utf8Path(next());
      else if (a == "--max-frames") o.MaxFrames = number(1, 100000);
      else if (a == "--jobs") o.Jobs = number(0, 64);
      else if (a == "--darkness") darkness = number(0, 50);
      else if (a == "--no-auto-deskew") cfg.SetFAutoDeskew(false);
      else if (a == "--no-perspective") cfg.SetFPerspective(false);
      else if (a == "--auto-judge") cfg.SetFAutoJudge(true);
      else if (a == "--judge-value") { cfg.SetFAutoJudge(false); judgeValue = number(0, 100000); }
      else if (a == "--force-single") cfg.SetFForceSingleChoice(true);
      else if (a == "--fixed-multi") cfg.SetFFixedMultiCount(true);
      else if (a == "--ignore-repeat") ignoreRepeat = true;
      else if (a == "--keep-repeats") ignoreRepeat = false;
      else if (a == "--warn-duplicate") cfg.SetFWarnDuplicate(true);
      else if (a == "--right-detail") cfg.SetFShowRightDetail(true);
      else if (a == "--wrong-detail") cfg.SetFShowWrongDetail(true);
      else if (a == "--remove-border") cfg.SetFRemoveBorder(true);
      else if (a == "--remove-specks") cfg.SetFRemoveSpecks(true);
      else if (a == "--strips") cfg.SetFDeformCorrect(number(2, 4));
      else if (a == "--trust-range") cfg.SetFTrustRange(number(10, 50));
      else if (a == "--upscale-small") cfg.SetFUpscaleSmall(true);
      else if (a == "--rotate") {
        mounting.RotationAngle = number(0, 270);
        if (mounting.RotationAngle % 90 != 0) throw Error("--rotate takes 0, 90, 180 or 270");
      }
      else if (a == "--flip-h") cfg.SetFFlipHorizontal(true);
      else if (a == "--flip-v") cfg.SetFFlipVertical(true);
      else if (a == "--selection") o.Selection = ParseSelection(next());
      else if (a == "--announce") o.Announce = true;
      else if (a == "--speak-types") cfg.SetFSpeakTypeScores(true);
      else if (a == "--pause-ms") cfg.SetFPauseMs(number(0, 60000));
      else if (a == "--audio-sink") o.AudioSink = next();
      else if (a == "--timing") o.Timing = true;
      else if (a == "--verbose") o.Verbose = true;
      else if (a == "--video") o.Video = next();
      else if (a == "--frames") o.Frames = next();
      else if (a == "--camera") o.Camera = next();
      else if (a == "--gst-pipeline") o.GstPipeline = next();
      else if (a == "--max-seconds") o.MaxSeconds = number(1, 86400);
      else if (a == "--help" || a == "-h") return Usage();
      else if (!a.empty() && a[0] == '-') throw Error("unknown option " + a);
      else o.Inputs.push_back(Utf8Path(a));
    }
  } catch (const std::exception& e) {
    std::cerr << "kestrelo-grade: " << e.what() << "\n";
    return Usage();
  }
  const int streams = !o.Video.empty() + !o.Frames.empty() + !o.Camera.empty() +
                      !o.GstPipeline.empty();
  if (streams > 1 || (streams == 1 && !o.Inputs.empty())) {
    std::cerr << "kestrelo-grade: give pictures or one of --video, --frames, --camera, "
                 "--gst-pipeline, not several\n";
    return Usage();
  }
  const bool stream = streams == 1;
  if (o.Jobs == 0) o.Jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (o.Announce && o.Jobs > 1) {
    std::cerr << "kestrelo-grade: announcements speak one sheet at a time: leave out --jobs\n";
    return kExitBadInput;
  }
  // A sheet lying under a camera is read again and again: only its first
  // reading is recorded unless asked otherwise.
  cfg.SetFIgnoreRepeatSheet(ignoreRepeat.value_or(stream));
  if (o.Announce) {
    cfg.SetFSpeakNumber(true);
    cfg.SetFSpeakName(true);
    cfg.SetFSpeakScore(true);
  }
  const fs::path program = o.ProgramDir.empty()
                               ? fs::canonical("/proc/self/exe").parent_path()
                               : o.ProgramDir;
  if (o.Demo) {
    // The bundled demo exam: its sheets, its key (named after its card) and roster.
    const auto first = [&](const char* folder, const std::string& ext) -> fs::path {
      const fs::path dir = program / Utf8Path(folder);
      std::vector<fs::path> found;
      if (fs::is_directory(dir))
        for (const auto& e : fs::directory_iterator(dir))
          if (PathUtf8(e.path().filename()).ends_with(ext)) found.push_back(e.path());
      if (found.empty()) return {};
      std::sort(found.begin(), found.end());
      return found.front();
    };
    const fs::path key = first("Score", ".score");
    const fs::path roster = first("名册", ".名册");
    if (!fs::is_directory(program / "TestPaper") || key.empty() || roster.empty()) {
      std::cerr << "kestrelo-grade: the demo exam is not built in " << PathUtf8(program)
                << " (TestPaper/, Score/*.score and 名册/*.名册 are needed)\n";
      return kExitNoDemoData;
    }
    const std::string stem = PathUtf8(key.stem());
    o.Key = key;
    o.Roster = roster;
    o.Template = stem.substr(stem.find('_') == std::string::npos ? 0 : stem.find('_') + 1);
    o.Inputs = {program / "TestPaper"};
  }
  if (o.Template.empty() || o.Key.empty() || (o.Inputs.empty() && !stream)) return Usage();

  ConsolePrompt prompt;
  std::string templateText;
  fs::path templateFile;
  std::vector<std::string> cardLetters;
  ExamTables exam;
  DataTable roster = MakeRosterTable();
  RecordingState recording;
  CompiledKey key;
  fs::path rangesFile = o.Key;
  rangesFile += ".x";
  DataTable dsDB = MakeResultsTable();
  try {
    templateFile = Utf8Path(o.Template);
    if (!fs::exists(templateFile))
      templateFile = program / "PaperTemplate" / Utf8Path(o.Template + ".Config");
    if (!fs::exists(templateFile)) throw FileError(o.Template, "no such template");
    const CardTemplate tmpl = CardTemplate::Load(templateFile);
    templateText = tmpl.ToText();
    for (const TemplateBlock& q : tmpl.Questions) cardLetters.push_back(q.BackValue);
    // The key must fit the card it is read with.
    exam.CardQuestionCount = static_cast<int>(tmpl.Questions.size());
    exam.CardName = tmpl.Name();
    if (!fs::exists(o.Key)) throw FileError(PathUtf8(o.Key), "no such key file");
    if (!LoadKeyFiles(exam, o.Key, prompt)) throw FileError(PathUtf8(o.Key), "the key cannot be loaded");
    // What the window's setup check refuses is refused here too, and what
    // it cannot see (a letter the card lacks, a score no sheet can add up,
    // a type named like a column of the results) as well.
    const std::vector<KeyProblem> problems =
        KeyProblems(exam.AnswerCD, exam.ClientDataSet1, &cardLetters);
    if (!problems.empty()) {
      constexpr std::size_t kShown = 20;
      for (std::size_t i = 0; i < problems.size() && i < kShown; ++i) {
        const KeyProblem& p = problems[i];
        std::cerr << "kestrelo-grade: " << PathUtf8(p.InRanges ? rangesFile : o.Key) << ": row "
                  << p.Row << ": " << p.What << "\n";
      }
      if (problems.size() > kShown)
        std::cerr << "kestrelo-grade: ... and " << problems.size() - kShown << " more\n";
      return kExitBadInput;
    }
    CollectingPrompt check;
    if (!CheckSetup(exam, templateText, true, check)) {
      throw FileError(PathUtf8(o.Key), "the key is not ready for grading:\n" + check.Text());
    }
    key = CompileKey(exam.AnswerCD, prompt);
    if (key.AnswerKey.empty()) throw FileError(PathUtf8(o.Key), "the key holds no questions");
    if (!o.Roster.empty()) {
      if (!fs::exists(o.Roster)) throw FileError(PathUtf8(o.Roster), "no such roster file");
      LoadRoster(roster, o.Roster);
      // The first row of a repeated number names the examinee, as in the window.
      for (const auto& [number, rows] : DuplicateRosterNumbers(roster)) {
        std::string list;
        for (int r : rows) list += (list.empty() ? "" : ", ") + std::to_string(r);
        std::cerr << "kestrelo-grade: " << PathUtf8(o.Roster) << ": warning: examinee number "
                  << number << " is on rows " << list << "; row " << rows.front()
                  << " is used\n";
      }
      BuildRosterLookups(roster, recording.RosterNames, recording.RosterRows);
    }
    BuildResultsTable(dsDB, TypeRangeNames(exam.ClientDataSet1),
                      static_cast<int>(key.AnswerKey.size()), prompt);
  } catch (const std::exception& e) {
    std::cerr << "kestrelo-grade: " << e.what() << "\n";
    return kExitBadInput;
  }
  if (!ResultsTableMatchesKey(dsDB, key)) {
    std::cerr << "kestrelo-grade: " << PathUtf8(o.Key)
              << ": the key's question types do not match its type ranges\n";
    return kExitBadInput;
  }

  std::vector<fs::path> pictures;
  if (!stream) {
    try {
      pictures = Pictures(o.Inputs);
    } catch (const std::exception& e) {
      std::cerr << "kestrelo-grade: " << e.what() << "\n";
      return kExitBadInput;
    }
  }

  // No output may overwrite what the run reads, nor another output.
  {
    std::vector<fs::path> inputs = {templateFile, o.Key, rangesFile};
    if (!o.Roster.empty()) inputs.push_back(o.Roster);
    if (!o.Video.empty()) inputs.push_back(Utf8Path(o.Video));
    inputs.insert(inputs.end(), pictures.begin(), pictures.end());
    const std::pair<const char*, const fs::path*> outputs[] = {
        {"--csv", &o.Csv}, {"--json", &o.Json}, {"--xls", &o.Xls}, {"--doc", &o.Doc},
        {"--stats", &o.Stats}, {"--xlsx", &o.Xlsx}, {"--report", &o.Report}};
    for (std::size_t i = 0; i < std::size(outputs); ++i) {
      const fs::path& out = *outputs[i].second;
      if (out.empty()) continue;
      for (const fs::path& in : inputs) {
        if (IsSameFile(out, in)) {
          std::cerr << "kestrelo-grade: " << PathUtf8(out) << ": " << outputs[i].first
                    << " would overwrite the input " << PathUtf8(in) << "\n";
          return kExitBadInput;
        }
      }
      for (std::size_t j = 0; j < i; ++j) {
        const fs::path& other = *outputs[j].second;
        if (!other.empty() && (IsSameFile(out, other) ||
                               SamePlace(out, other))) {
          std::cerr << "kestrelo-grade: " << PathUtf8(out) << ": given to both " << outputs[j].first
                    << " and " << outputs[i].first << "\n";
          return kExitBadInput;
        }
      }
    }
  }

  // Every recorded row goes to the session store at once. Without --session,
  // the sheet pictures are gathered in a store of their own that ends with
  // the run. A batch run's session stays unexported: the window offers it
  // for review at its next start with that store.
  std::optional<ScratchFolder> scratch;
  std::unique_ptr<SessionStore> store;
  try {
    fs::path storeFile = o.Session;
    if (storeFile.empty() && !o.Pictures.empty()) storeFile = scratch.emplace("kestrelo-grade").Path() / "pictures.db";
    if (!storeFile.empty()) {
      store = std::make_unique<SessionStore>(storeFile);
      SessionSetup setup = MakeSessionSetup(exam, templateText);
      setup.RosterTable = TableBytes(roster);
      store->BeginSession(std::move(setup));
    }
  } catch (const std::exception& e) {
    std::cerr << "kestrelo-grade: " << e.what() << "\n";
    return kExitBadInput;
  }

  // A stream that cannot start is bad input: earlier result files stay.
  std::unique_ptr<GstFrameSource> source;
  if (stream) {
    try {
      const FrameOrigin origin =
          !o.Video.empty()    ? FrameOrigin::VideoFile(Utf8Path(o.Video))
          : !o.Frames.empty() ? FrameOrigin::PictureSequence(o.Frames)
          : !o.Camera.empty() ? FrameOrigin::Camera(o.Camera)
                              : FrameOrigin::Pipeline(o.GstPipeline);
      source = std::make_unique<GstFrameSource>(origin);
    } catch (const std::exception& e) {
      std::cerr << "kestrelo-grade: " << e.what() << "\n";
      return kExitBadInput;
    }
  }

  // Sounds: the player is checked before any sheet is read, so a missing
  // sound system is reported once and reading goes on silently.
  std::unique_ptr<TGstSoundPlayer> player;
  std::unique_ptr<TAnnouncer> announcer;
  TPinyinList pinyin;
  SteadyClock announceClock;
  if (o.Announce) {
    try {
      player = std::make_unique<TGstSoundPlayer>(o.AudioSink);
      PinyinLoadReport report;
      pinyin = LoadPinyinList(program, &report);
      if (!report.Found) std::cerr << "kestrelo-grade: no name dictionary in " << PathUtf8(program) << "; names are not spoken\n";
      announcer = std::make_unique<TAnnouncer>(cfg, program, pinyin, *player, announceClock);
    } catch (const std::exception& e) {
      std::cerr << "kestrelo-grade: announcements are off: " << e.what() << "\n";
    }
  }

  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  UiDispatcher ui;
  SteadyClock clock;
  StreamClock streamClock(source && source->Live());
  // As the window's frame timer treats what it takes: stream frames are
  // camera frames (a wide one is cut to its centre), stored pictures are not.
  const FramePrep prepare = [&](Picture& frame, bool fromCamera) {
    PrepareCameraFrame(frame, cfg, mounting, fromCamera);
  };
  PipelineShared shared{cfg, ui, stream ? static_cast<TClock&>(streamClock) : clock, prompt, key,
                        dsDB, recording, templateText, judgeValue, darkness, program,
                        announcer.get(), store.get()};
  std::vector<SheetLine> lines;
  std::vector<double> latencies;
  bool runFailed = false;
  std::string streamBroken, selectionMiss;
  const auto began = Clock::now();
  const int count =
      stream ? 1 : std::max(1, std::min<int>(o.Jobs, static_cast<int>(pictures.size())));
  // Outlives the pipelines: their read threads may wait in it until joined.
  WriteOrder order(static_cast<std::size_t>(count));
  {
    std::vector<std::unique_ptr<Pipeline>> pipelines;
    for (int i = 0; i < count; ++i) {
      pipelines.push_back(std::make_unique<Pipeline>(shared));
      if (count > 1) {
        pipelines.back()->SetBeforeWrite(
            [&order, i](std::int32_t) { order.Wait(static_cast<std::size_t>(i)); });
      }
    }
    for (auto& p : pipelines) p->Start();
    try {
      if (stream) {
        streamBroken = GradeStream(*pipelines.front(), ui, *source, streamClock, prepare,
                                   o.Selection, o.MaxSeconds, o.Verbose, lines,
                                   selectionMiss);
        if (!streamBroken.empty()) {
          std::cerr << "kestrelo-grade: " << streamBroken << "\n"
                    << "kestrelo-grade: the stream broke off; the sheets recorded before are "
                       "written\n";
        }
      } else {
        lines = GradePictures(pipelines, ui, pictures, prepare, o.Selection, o.MaxFrames,
                              o.Verbose, order);
      }
    } catch (const std::exception& e) {
      std::cerr << "kestrelo-grade: " << e.what() << "\n";
      runFailed = true;
    }
    order.Open.store(true);
    for (auto& p : pipelines) p->StopWatch();
    for (auto& p : pipelines) p->StopReading();
  }
  source.reset();
  if (!selectionMiss.empty()) {
    std::cerr << "kestrelo-grade: " << selectionMiss << "\n";
    return kExitBadInput;
  }
  // A run that fails before anything is recorded leaves earlier result files
  // as they are; what was recorded before a failure is still written.
  if ((runFailed || !streamBroken.empty()) && dsDB.RecordCount() == 0) return kExitNotAllRead;
  const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
  nlohmann::json sheets = nlohmann::json::array();
  int failed = 0;
  for (SheetLine& l : lines) {
    if (l.Json.contains("latencyMs") && l.Recorded) latencies.push_back(l.Json["latencyMs"].get<double>());
    failed += !l.Recorded;
    sheets.push_back(std::move(l.Json));
  }
  if (o.Timing) {
    const std::size_t n = stream ? lines.size() : pictures.size();
    std::fprintf(stderr,
                 "timing: %zu sheets in %.3f s = %.1f sheets/s with %d pipeline(s); hand-off to "
                 "row: median %.2f ms, 90th percentile %.2f ms\n",
                 n, seconds, seconds > 0 ? static_cast<double>(n) / seconds : 0.0,
                 stream ? 1 : o.Jobs, Median(latencies), Percentile(latencies, 0.9));
  }
  // Each output on its own: one that cannot be written costs none of the others.
  bool writeFailed = false, exported = true;
  const auto output = [&](const fs::path& file, const std::function<bool()>& write) {
    if (file.empty()) return;
    try {
      exported &= write();
    } catch (const std::exception& e) {
      std::cerr << "kestrelo-grade: " << e.what() << "\n";
      writeFailed = true;
    }
  };
  output(o.Csv, [&] {
    WriteFileAtomically(o.Csv, ResultsCsvText(dsDB));
    return true;
  });
  output(o.Json, [&] {
    // File names come from the disk as they are: a name that is no UTF-8 (a
    // GBK name from another system) is written with U+FFFD for its bad bytes.
    WriteFileAtomically(o.Json,
                        sheets.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
    return true;
  });
  // The exports sort the results by examinee number, so they come last.
  output(o.Xls, [&] { return ExportResultsXls(dsDB, o.Xls, prompt); });
  output(o.Doc, [&] { return ExportResultsDoc(dsDB, o.Doc, o.AllQuestions, prompt); });
  output(o.Stats, [&] {
    return ExportStatistics(dsDB, key.KeyTypeRuns, exam.AnswerCD.RecordCount(), o.Stats, prompt);
  });
  output(o.Xlsx, [&] { return ExportResultsXlsx(dsDB, key, o.Xlsx, prompt); });
  output(o.Report, [&] { return ExportReportPdf(dsDB, key, o.Report, prompt); });
  if (store) {
    store->WaitForPictures();
    if (const std::string e = store->PictureError(); !e.empty()) {
      std::cerr << "kestrelo-grade: a sheet picture was not stored: " << e << "\n";
      writeFailed = true;
    }
  }
  output(o.Pictures, [&] {
    if (store->CurrentSession() == 0) return true;  // nothing recorded
    const auto files = WriteSheetPictures(*store, store->Load(store->CurrentSession()),
                                          key.AnswerKey, o.Pictures);
    if (o.Verbose) std::cerr << "kestrelo-grade: " << files.size() << " sheet picture(s) written\n";
    return true;
  });
  if (writeFailed) return kExitWriteFailed;
  if (gInterrupted.load()) return kExitInterrupted;
  return failed == 0 && exported && !runFailed && streamBroken.empty() ? kExitOk : kExitNotAllRead;
}
