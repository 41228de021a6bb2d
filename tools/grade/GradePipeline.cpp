/*
 * Acts as a headless window for one reading pipeline: it owns the reading state, a read session
 * with its threads, and a frame watch that calls back into it. Frames enter through Offer, the
 * watch hands sheets off through LaunchReading, and ReadDone pairs each outcome with the hand-off
 * time and frame number stored under the same sequence number before queuing it in Outcomes.
 * StopWatch must end the watch before StopReading joins the read threads.
 */
#include "tools/grade/GradePipeline.h"

#include <iostream>

namespace kestrelo::grade {

Pipeline::Pipeline(const PipelineShared& s)
    : templateText_(s.TemplateText),
      judgeValue_(s.JudgeValue),
      darkness_(s.Darkness),
      session_(state_, s.Cfg, s.Ui, *this, s.prompt, s.Key, s.dsDB, s.Recording),
      threads_(session_) {
  session_.Announcer = s.Announcer;
  session_.Sink = s.Sink;
  watch_ = std::make_unique<FrameWatch>(state_, s.Cfg, s.Ui, *this, s.WatchClock, s.Program);
}

Pipeline::~Pipeline() {
  // The watch is stopped first so that no hand-off can launch a reading after the read threads are
  // joined.
  StopWatch();
  StopReading();
}

void Pipeline::Start() {
  state_.DisplayHold = false;
  state_.VideoDeviceCount = 1;
  state_.Reading = true;
  watch_->StartFrameWatch();
}

void Pipeline::StopWatch() {
  // A second call, as the destructor makes after an explicit one, does nothing.
  if (!watch_) return;
  watch_->StopFrameWatch();
  watch_->WaitStopped(5000);
  watch_.reset();
  // The run ends with the total, so it is not lost among the reading lines.
  if (const int unread = UnreadSheets(); unread > 0) {
    std::cerr << "kestrelo-grade: " << unread
              << " sheet(s) lay still during a reading and were taken away unread\n";
  }
}

void Pipeline::StopReading() { threads_.Stop(); }

void Pipeline::SetMessage1(const std::string& t) {
  if (!t.empty() && t != " ") message_ = t;
}

void Pipeline::SetMessage2(const std::string& t) {
  if (!t.empty() && t != " ") message_ = t;
}

void Pipeline::LaunchReading(ReadHandOff h) {
  ++handOffs_;
  handOffAt_[h.Sequence] = Clock::now();
  handOffFrame_[h.Sequence] = frameNumber_;
  threads_.Launch(std::move(h));
}

void Pipeline::ReportError(const std::string& t) { std::cerr << "kestrelo-grade: " << t << "\n"; }

void Pipeline::ReportUnreadSheet(int total) {
  std::cerr << "kestrelo-grade: " << kUnreadSheetMessage << " (" << total
            << " so far: a sheet lay still during a reading and was taken away unread)\n";
}

void Pipeline::ReadDone(const ReadOutcome& o) {
  // An outcome whose sequence has no recorded hand-off keeps Frame and LatencyMs at 0.
  TimedOutcome t{o, 0, 0};
  if (const auto f = handOffFrame_.find(o.Sequence); f != handOffFrame_.end()) {
    t.Frame = f->second;
    handOffFrame_.erase(f);
  }
  const auto at = handOffAt_.find(o.Sequence);
  if (at != handOffAt_.end()) {
    t.LatencyMs = std::chrono::duration<double, std::milli>(Clock::now() - at->second).count();
    handOffAt_.erase(at);
  }
  outcomes_.push_back(std::move(t));
}

}  // namespace kestrelo::grade
