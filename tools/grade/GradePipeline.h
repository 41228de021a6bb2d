#pragma once
// One reading pipeline of kestrelo-grade: a frame watch and its read thread,
// with the window's part played headless. Several pipelines may share the UI
// thread (the caller's), the settings, the key and the results table: every
// write to the table runs on the UI thread.
#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "capture/FrameWatch.h"
#include "capture/ReadingState.h"
#include "capture/UiDispatcher.h"
#include "grading/ReadThread.h"

namespace kestrelo::grade {

using Clock = std::chrono::steady_clock;

// What the read thread reported for one hand-off, with the time from the
// hand-off to the end of the run (the row is written by then).
struct TimedOutcome {
  ReadOutcome Outcome;
  double LatencyMs = 0;
  int Frame = 0;  // the number of the frame handed off (SetFrameNumber)
};

struct PipelineShared {
  Tcfg& Cfg;
  UiDispatcher& Ui;
  TClock& WatchClock;
  Prompt& prompt;
  const CompiledKey& Key;
  DataTable& dsDB;
  RecordingState& Recording;
  std::string TemplateText;
  int JudgeValue = 0;
  int Darkness = 30;
  std::filesystem::path Program;
  TAnnouncer* Announcer = nullptr;
  SessionSink* Sink = nullptr;  // the session store, when one is kept
};

class Pipeline : public FrameWatchWindow, public ReadDisplay {
 public:
  explicit Pipeline(const PipelineShared& shared);
  ~Pipeline() override;
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // UI thread. Start sets the reading flags and starts the frame watch.
  void Start();
  // Ends the frame watch, then refuses further synchronous calls and joins
  // the read threads. Call for every pipeline sharing a dispatcher before
  // any of them is destroyed.
  void StopWatch();
  void StopReading();

  // True when the frame watch waits for a frame.
  bool WantsFrame() const { return state_.FrameHandshake.load() == kFrameWanted; }
  // Hands a frame over as the window's frame timer does: its `selection`
  // (picture pixels) cut out and clipped as the window's rubber band is.
  void Offer(const Picture& frame, std::optional<TRect> selection = std::nullopt) {
    watch_->GrabFrame(&frame, selection);
  }
  // Numbers the frames offered from here on, so that an outcome names the
  // frame it was read from, however late it arrives.
  void SetFrameNumber(int frame) { frameNumber_ = frame; }
  // Runs on the read thread just before a row is written (see ReadSession).
  void SetBeforeWrite(std::function<void(std::int32_t)> gate) { session_.BeforeWrite = std::move(gate); }
  int HandOffs() const { return handOffs_; }
  // Sheets that lay still during a reading and were taken away unread.
  int UnreadSheets() const { return state_.UnreadSheets.load(); }
  bool Busy() const { return state_.ReadThreadsAlive.load() > 0; }
  // Outcomes not yet taken, oldest first.
  std::deque<TimedOutcome>& Outcomes() { return outcomes_; }
  // The last message the frame watch showed (why no sheet was found).
  const std::string& Message() const { return message_; }
  void ClearMessage() { message_.clear(); }

  // FrameWatchWindow
  int Darkness() override { return darkness_; }
  void SetMessage1(const std::string& t) override;
  void SetMessage2(const std::string& t) override;
  void ShowAnalysisFrame(const Picture&) override {}
  std::string TemplateText() override { return templateText_; }
  void LaunchReading(ReadHandOff h) override;
  void ReportError(const std::string& t) override;
  void ReportUnreadSheet(int total) override;

  // ReadDisplay
  int JudgeValue() override { return judgeValue_; }
  void ShowStatus(const std::string&) override {}
  void ShowSamples(const Picture&, const TMarginRecord&, const TMarginRecord&) override {}
  void ShowSheet(const Picture&, const TRect&) override {}
  void ShowDebugImages(const Picture&, const Picture&) override {}
  void ShowDetail(const std::string&) override {}
  void HoldFrames(bool) override {}
  void Beep() override {}
  // Headless, the announcer's ready chime is all there is to show.
  void ReadyForNextSheet() override {}
  void ReadDone(const ReadOutcome& o) override;

 private:
  ReadingState state_;
  std::string templateText_;
  int judgeValue_;
  int darkness_;
  ReadSession session_;
  TReadThreads threads_;
  std::unique_ptr<FrameWatch> watch_;
  int handOffs_ = 0;
  std::map<std::int32_t, Clock::time_point> handOffAt_;
  int frameNumber_ = 0;
  std::map<std::int32_t, int> handOffFrame_;
  std::deque<TimedOutcome> outcomes_;
  std::string message_;
};

}  // namespace kestrelo::grade
