/*
 * Carries out one sheet reading on a worker thread. ExecuteReading analyses the sheet, filters out
 * failures, held displays, count mismatches and repeated sheets, and hands the rest to Record.
 * Record grades the sheet, writes its row, stores it and announces it. Every use of the display
 * and the results table goes through OnUi, which waits for the UI thread. When the UI refuses a
 * call, Stopped unwinds the reading to the end of ExecuteReading. TReadThreads starts one thread
 * per hand-off, counts the live ones in ReadThreadsAlive, and joins those that have finished.
 */
#include "grading/ReadThread.h"

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <utility>

#include "common/DecimalText.h"
#include "common/GbkText.h"
#include "grading/Scoring.h"
#include "grading/SheetArchive.h"

namespace kestrelo {
namespace {

// A call the UI thread refused: the session is shutting down.
struct Stopped {};

template <class F>
void OnUi(ReadSession& s, F&& fn) {
  // Stopped does not derive from std::exception, so the std::exception handlers below do not
  // swallow it; only ExecuteReading's outer handler ends it.
  if (!s.Ui.Invoke(std::function<void()>(std::forward<F>(fn)))) throw Stopped{};
}

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  // A string of blanks only gives an empty string.
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Sets DisplayHold for the recording and clears it however the recording ends.
class HoldDisplay {
 public:
  // While this is set, ExecuteReading drops any other sheet that is read, so the recording and its
  // announcement are not overlapped.
  explicit HoldDisplay(ReadingState& s) : s_(s) { s_.DisplayHold = true; }
  ~HoldDisplay() { s_.DisplayHold = false; }
  HoldDisplay(const HoldDisplay&) = delete;
  HoldDisplay& operator=(const HoldDisplay&) = delete;

 private:
  ReadingState& s_;
};

void Record(ReadSession& s, ReadSheetResult& sheet, ReadOutcome& out, int darkness) {
  HoldDisplay hold(s.State);
  const std::string& number = out.ExamNo;
  // An empty number gives an empty name without a roster lookup.
  out.Name = number.empty() ? std::string() : s.Recording.RosterNames.Value(number);

  TRecArray cells;
  OnUi(s, [&] { cells = MakeCells(s.dsDB); });
  const SheetGrade grade =
      GradeSheet(out.Answers, s.Key,
                 GradeOptions{s.Cfg.FShowRightDetail(), s.Cfg.FShowWrongDetail()}, cells);
  out.Total = grade.Total;
  out.TypeTotals = grade.TypeList;
  out.Slots.MultiAsSingleNote = grade.MultiAsSingleNote;
  out.Slots.SingleAsMultiNote = grade.SingleAsMultiNote;

  std::string summary = "考号：" + number + "   姓名：" + out.Name + "   总得分： " +
                        ScoreText(grade.Total) + "  分     \r\n";
  for (const TTypeRec& t : grade.TypeList)
    summary += "  " + t.Name + "： " + ScoreText(t.Total) + "分 ";
  out.Detail = summary;
  if (out.NeedsReview) {
    out.Slots.ErrorText = CutToGbkBytes(ReviewNote(sheet.AnswerLines, sheet.Checks, false), 80);
    out.Detail += ReviewNote(sheet.AnswerLines, sheet.Checks, true) + "\r\n";
  }
  if (out.DarknessUsed != darkness)
    out.Detail += "颜色浓度 " + std::to_string(out.DarknessUsed) + "（自动重读）\r\n";
  out.Detail += "\r\n" + grade.Detail;

  // Columns 0 to 3 are status, number, name and total, then one column per type total from 4 on,
  // in the order of grade.TypeList.
  cells.Set(0, out.NeedsReview ? kCellReview : kCellSuccess);
  cells.Set(1, number);
  cells.Set(2, out.Name);
  cells.Set(3, ScoreText(grade.Total));
  for (std::size_t j = 0; j < grade.TypeList.size(); ++j)
    cells.Set(4 + j, ScoreText(grade.TypeList[j].Total));

  OutlineMultiGroups(sheet.Sheet, sheet.Template, sheet.Cells, s.Key.AnswerKey);

  const std::string status = StatusPanelText(out.Slots);
  OnUi(s, [&] { s.Display.ShowStatus(status); });
  OnUi(s, [&] {
    s.Display.ShowSamples(sheet.Sheet, sheet.LightestMarked, sheet.DarkestUnmarked);
  });
  OnUi(s, [&] { s.Display.ShowSheet(sheet.Sheet, sheet.SheetRect); });
  WriteAnswer answer = WriteAnswer::Declined;
  RecordedSheet recorded;
  // Called on the read thread, before the UI call that writes the row.
  if (s.BeforeWrite) s.BeforeWrite(out.Sequence);
  OnUi(s, [&] {
    // The row is decided when the sheet is written: an append takes the
    // record count of that moment.
    WriteResultInput in;
    in.Detail = out.Detail;
    in.ExamineeNumber = number;
    in.Cells = &cells;
    in.TargetRow = DecideTargetRow(s.Recording, s.dsDB, number);
    WriteResultHooks hooks;
    hooks.ShowDetail = [&](const std::string& d) { s.Display.ShowDetail(d); };
    hooks.HoldFrames = [&](bool h) { s.Display.HoldFrames(h); };
    answer = WriteResult(s.dsDB, s.Recording, in, s.Cfg.FWarnDuplicate(), s.prompt, hooks);
    if (answer == WriteAnswer::Written) s.Display.RowWritten();
    if (answer == WriteAnswer::Written && s.Sink) {
      // Read in the same UI call as the write, so the record and the next row number belong to
      // that very moment.
      recorded.Record = CurrentRowRecord(s.dsDB);
      recorded.NextRowNumber = s.dsDB.NextAutoInc();
    }
  });
  out.Recorded = answer == WriteAnswer::Written;
  if (out.Recorded && s.Sink) {
    // The row stands in the table whatever happens here; a store that fails
    // is told in the status panel, not taken for a failed reading.
    try {
      AddReading(recorded, sheet);
      s.Sink->SheetRecorded(std::move(recorded));
    } catch (const std::exception&) {
      out.Slots.ErrorText = kStoreFailed;
    }
  }
  // The announcement plays synchronously while hold is still alive, so sheets read during it are
  // dropped until Record returns.
  if (out.Recorded && s.Announcer) {
    std::vector<float> totals;
    for (const TTypeRec& t : grade.TypeList) totals.push_back(t.Total);
    s.Announcer->PlayDing();
    s.Announcer->Announce(out.Name, number, grade.Total, totals, 1);
  }
}

}  // namespace

std::string ReviewNote(const std::vector<std::string>& answerLines,
                       const std::vector<QuestionCheck>& checks, bool withMargins) {
  std::string named;
  // Checks and answer lines are paired by index up to the shorter list, and a question is named by
  // the text before "=". A doubtful "3=A" with margin 0.05 gives "3（余量 0.05）" with margins and "3"
  // without.
  for (std::size_t i = 0; i < checks.size() && i < answerLines.size(); ++i) {
    if (!checks[i].Doubtful) continue;
    const std::string& line = answerLines[i];
    named += (named.empty() ? "" : "、") + line.substr(0, line.find('='));
    if (withMargins) {
      char margin[16];
      std::snprintf(margin, sizeof margin, "%.2f", checks[i].Margin);
      named += std::string("（余量 ") + margin + "）";
    }
  }
  if (named.empty()) return {};
  return std::string(kCellReview) + "：第" + named + "题标记不清晰，请核对";
}

std::string StatusPanelText(const ReadStatus& st) {
  // Each stage is cut to a growing GBK byte budget (40, then 120, then 140), so the parts appended
  // later are the first to be cut off.
  std::string t = CutToGbkBytes(st.MultiAsSingleNote + st.SingleAsMultiNote, 40);
  t = CutToGbkBytes(t + st.ErrorText, 120);
  return CutToGbkBytes(t + st.RepeatNote, 140);
}

ReadOutcome ExecuteReading(ReadSession& s, ReadHandOff handOff) {
  ReadOutcome out;
  out.Sequence = handOff.Sequence;
  ReadSheetResult sheet;
  bool tookSheet = false;  // the sheet went into recording
  try {
    ReadSheetOptions options = s.Options;
    // The judge value is fetched from the display at the start of every reading, so a change made
    // between sheets takes effect on the next one.
    OnUi(s, [&] { options.JudgeValue = s.Display.JudgeValue(); });
    bool analysed = false;
    const int darkness = handOff.Darkness;
    try {
      sheet = ReadSheet(std::move(handOff), s.Key.AnswerKey, s.Cfg, options);
      analysed = true;
    } catch (const std::exception& e) {
      // The division or the analysis failed: nothing is recorded, no error text.
      out.Reason = e.what();
    }
    if (analysed) {
      out.Status = Trim(sheet.Status);
      out.Reason = sheet.Reason;
      out.ExamNo = Trim(sheet.ExamNo);
      out.Answers = AnswerValues(sheet.AnswerLines);
      out.Checks = sheet.Checks;
      out.NeedsReview = sheet.NeedsReview;
      out.DarknessUsed = sheet.DarknessUsed;
      bool skip = false;
      // Checked in order: analysis status, a display held by a recording, answer count against the
      // key, then a repeated sheet.
      if (out.Status != kAnalysisSuccess) {
        out.Slots.ErrorText = CutToGbkBytes(out.Status, 80);
      } else if (s.State.DisplayHold.load()) {
        out.Dropped = true;
      } else if (sheet.AnswerLines.size() != s.Key.AnswerKey.size()) {
        out.Slots.ErrorText = CutToGbkBytes(std::string(kCountMismatch) +
                                                std::to_string(sheet.AnswerLines.size()) + " " +
                                                std::to_string(s.Key.AnswerKey.size()),
                                            80);
      } else {
        // The signature is replaced only when it differs. A repeated sheet always gets the repeat
        // note, and it is recorded again unless FIgnoreRepeatSheet is set.
        std::string signature = out.ExamNo;
        for (const std::string& line : sheet.AnswerLines) signature += line + "\r\n";
        if (signature == s.LastSheetSignature) {
          out.Slots.RepeatNote = kRepeatNote;
          skip = s.Cfg.FIgnoreRepeatSheet();
        } else {
          s.LastSheetSignature = std::move(signature);
        }
        // The hold is checked a second time just before recording, since another thread's
        // recording may have started meanwhile.
        if (!skip && s.State.DisplayHold.load()) skip = true;
        out.Dropped = skip;
        if (!skip) {
          tookSheet = true;
          try {
            Record(s, sheet, out, darkness);
          } catch (const Stopped&) {
            throw;
          } catch (const std::exception&) {
            out.Recorded = false;
            out.Slots.ErrorText = kRecordFailed;
            OnUi(s, [&] { s.Display.Beep(); });
          }
        }
      }
    }
    if (s.Cfg.FDebugAnalyse())
      OnUi(s, [&] { s.Display.ShowDebugImages(sheet.RowDebugPicture, sheet.ColumDebugPicture); });
    const std::string status = StatusPanelText(out.Slots);
    OnUi(s, [&] { s.Display.ShowStatus(status); });
    // Advanced for every reading that gets this far, failed or dropped ones included.
    s.State.DemoPictureNo.fetch_add(1);
    if (tookSheet) {
      // The teacher hears, after the announcement and its pause, that the
      // next sheet may be laid; a refused recording has beeped before.
      if (s.Announcer) s.Announcer->PlayReady();
      OnUi(s, [&] { s.Display.ReadyForNextSheet(); });
    }
    OnUi(s, [&] { s.Display.ReadDone(out); });
  } catch (const Stopped&) {
    // The window is closing: end without touching it again.
  }
  return out;
}

// Runs malloc_trim at most once per 100 seconds across all threads; the first call always runs,
// and the mutex guards the static state.
void TrimMemory() {
  using Clock = std::chrono::steady_clock;
  static std::mutex mutex;
  static bool ran = false;
  static Clock::time_point last;
  std::lock_guard lock(mutex);
  const auto now = Clock::now();
  if (ran && now - last < std::chrono::milliseconds(100000)) return;
  ran = true;
  last = now;
  malloc_trim(0);
}

TReadThreads::~TReadThreads() { Stop(); }

void TReadThreads::Launch(ReadHandOff handOff) {
  // Finished workers are joined before each launch, so the list keeps only running ones.
  JoinFinished();
  // Raised before the thread starts, so WaitIdle counts this reading from the moment Launch
  // returns.
  session_.State.ReadThreadsAlive.fetch_add(1);
  auto w = std::make_unique<Worker>();
  Worker* worker = w.get();
  ReadSession* s = &session_;
  // The Worker belongs to workers_ through a unique_ptr and is erased only after its thread is
  // joined, so the captured pointer stays valid for the thread's whole life.
  worker->Thread = std::thread([s, worker, h = std::move(handOff)]() mutable {
    ExecuteReading(*s, std::move(h));
    // Counted off on the UI thread; a refused call means the UI thread is
    // past caring, so the count goes down here.
    if (!s->Ui.Invoke([s] {
          s->State.ReadThreadsAlive.fetch_sub(1);
          TrimMemory();
        }))
      s->State.ReadThreadsAlive.fetch_sub(1);
    // Set last, after the count has gone down; JoinFinished joins only threads flagged this way,
    // and each join still waits for the thread's exit.
    worker->Finished = true;
  });
  workers_.push_back(std::move(w));
}

bool TReadThreads::WaitIdle(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (session_.State.ReadThreadsAlive.load() > 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Invoke waits for the UI thread to run the call, so the loop must keep processing UI calls,
    // or the workers could never finish.
    session_.Ui.ProcessFor(std::chrono::milliseconds(1));
  }
  JoinFinished();
  return true;
}

void TReadThreads::Stop() {
  // Shutdown first, so pending and later Invoke calls are refused and each worker ends through
  // Stopped before it is joined.
  session_.Ui.Shutdown();
  for (auto& w : workers_)
    if (w->Thread.joinable()) w->Thread.join();
  workers_.clear();
}

void TReadThreads::JoinFinished() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if ((*it)->Finished.load()) {
      (*it)->Thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace kestrelo
