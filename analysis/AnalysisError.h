#pragma once
// Result texts of the sheet analysis and the error that turns a sheet the
// analysis cannot handle into one of them instead of a stop of reading.
#include "common/Error.h"

namespace kestrelo {

inline constexpr const char* kAnalysisSuccess = "Success";
inline constexpr const char* kAnalysisFailed = "分析失败";
inline constexpr const char* kAnalysisUnclear = "分析失败，可能标记不清晰，请调节浓度";
// Some digit positions of the examinee number are marked and others not: the
// short number would be recorded as (or over) another examinee's.
inline constexpr const char* kTestNoIncomplete = "考号填涂不完整，请检查考号";
// A digit of the examinee number could go either way: a guessed number
// would put the score on another examinee.
inline constexpr const char* kTestNoUnclear = "考号填涂不清晰，请检查考号";
// The rows and columns found do not form the card's lattice: read, the marks
// would be taken from neighbouring boxes.
inline constexpr const char* kGridMismatch = "分析失败，答题卡格线与模板不符";
// Too many questions could go either way to ask the teacher to check them.
inline constexpr const char* kMarksUnclear = "分析失败，多题标记不清晰，请调节浓度";
// The frame's printed lines are smeared: the sheet or the camera moved, or
// a hand passed; the darkness is not the cause.
inline constexpr const char* kFrameMoving = "画面模糊，答题卡可能在移动，请放稳后重读";
// Neither the examinee number nor any question carries a mark: an empty card
// is no pupil with 0 points.
inline constexpr const char* kBlankCard = "答题卡未填涂";
// The printed card shows itself mirrored (photographed through the back or
// a transparency): its boxes would be read in the wrong places.
inline constexpr const char* kSheetMirrored = "答题卡是反面或镜像，请正面朝上放置";
// Some printed cue says the sheet is not upright, but the others cannot tell
// turned from mirrored: neither reading can be trusted.
inline constexpr const char* kSheetWayUnclear = "无法判断答题卡的方向，请正面朝上放正";

// A sheet that cannot be analysed against its template (an index outside the
// lines found, a grid that cannot be divided). Reported as kAnalysisFailed.
class AnalysisError : public Error {
 public:
  using Error::Error;
};

}  // namespace kestrelo
