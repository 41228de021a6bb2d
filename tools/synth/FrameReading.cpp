/*
 * Runs a camera frame through the program's own reading steps. Cleaning settings come from the
 * configuration and darkness, the frame is prepared into a grey work bitmap, the sheet search
 * locates it, and ReadSheet runs on a hand-off built from the located corners. When the search
 * refuses the frame, ReadFrame returns early with only Skew and the message set. IntendedKey
 * builds a gradable key from plain answer strings, grouping consecutive questions into type runs.
 */
#include "tools/synth/FrameReading.h"

#include <algorithm>

#include "analysis/AnalysisError.h"
#include "analysis/ReadSheet.h"
#include "imaging/FindAngle.h"
#include "imaging/FramePrep.h"
#include "imaging/IntBmp.h"

namespace kestrelo::synth {

FrameReading ReadFrame(Picture frame, const std::string& templateText,
                       const std::vector<TAnswer>& key, const Tcfg& cfg, int darkness) {
  FrameReading out;
  TIntBmp work;
  const FrameCleaning cleaning = CleaningFrom(cfg, darkness);
  PrepareFrame(work, frame, cleaning);
  TFindAngle finder(cfg);
  const SheetLocation loc = FindSheet(work, finder, cleaning);
  out.Skew = loc.Skew;
  if (!loc.Accepted) {
    out.LocateMessage = loc.Message;
    return out;
  }
  out.Located = true;
  ReadHandOff h;
  h.Frame = frame.Clone();
  h.Grey = work.Grey;
  h.TemplateText = templateText;
  h.Skew = loc.Skew;
  h.Darkness = darkness;
  h.TopLeft = loc.TopLeft;
  h.TopRight = loc.TopRight;
  h.BottomLeft = loc.BottomLeft;
  h.BottomRight = loc.BottomRight;
  h.Bounds = loc.Bounds;
  ReadSheetResult r = ReadSheet(std::move(h), key, cfg);
  out.Status = r.Status;
  out.Reason = r.Reason;
  out.Analysed = r.Ok();
  out.NeedsReview = r.NeedsReview;
  if (out.Analysed) {
    out.ExamNo = r.ExamNo;
    // Each answer value loses its spaces, so Answers holds only the letters taken per question.
    for (std::string_view v : AnswerValues(r.AnswerLines)) {
      std::string letters(v);
      letters.erase(std::remove(letters.begin(), letters.end(), ' '), letters.end());
      out.Answers.push_back(letters);
    }
  }
  // The sheet picture is moved out whether or not the read succeeded, so a located but failed read
  // still carries it.
  out.Sheet = std::move(r.Sheet);
  return out;
}

CompiledKey IntendedKey(const std::vector<std::string>& intended, std::size_t firstMulti) {
  CompiledKey k;
  for (std::size_t q = 0; q < intended.size(); ++q) {
    const bool multi = q >= firstMulti;
    // A new run starts at the first question and where multi flips. Since multi only turns on
    // once, at most two runs result: with five questions and firstMulti 3, questions 1..3 are 单选题
    // (index 0) and 4..5 are 多选题 (index 1).
    if (k.KeyTypeRuns.empty() || (k.KeyTypeRuns.back().Name == "多选题") != multi) {
      TTypeRec run;
      run.Index = static_cast<std::int32_t>(k.KeyTypeRuns.size());
      run.Name = multi ? "多选题" : "单选题";
      run.RightScore = 1;
      run.SelScareScore = multi ? 0.5f : 0;
      k.KeyTypeRuns.push_back(run);
    }
    TAnswer a;
    a.Item = static_cast<std::int32_t>(q + 1);
    a.TypeIndex = k.KeyTypeRuns.back().Index;
    a.SType = k.KeyTypeRuns.back().Name;
    a.RightScore = 1;
    a.SelScareScore = k.KeyTypeRuns.back().SelScareScore;
    a.Answer = intended[q].empty() ? "A" : intended[q];
    a.IsMulti = multi;
    k.AnswerKey.push_back(a);
  }
  return k;
}

}  // namespace kestrelo::synth
