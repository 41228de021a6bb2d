#pragma once
// Which way up a straightened sheet lies, told by what the card set prints
// asymmetrically: the question-number labels stand left of their option
// boxes (a left-right cue), and the frame's bottom corners are bevelled, so
// that the corner search meets the bottom line on its inner edge and the rest
// of that line shows just outside the marks (a top-bottom cue).
#include <array>
#include <string>

#include "analysis/CardTemplate.h"
#include "imaging/IntBmp.h"
#include "imaging/Picture.h"

namespace kestrelo {

enum class SheetWay {
  Upright,  // as printed, or no cue says otherwise
  Turned,   // turned by 180 degrees
  Mirrored,  // seen from the back or through a transparency
  Unclear,   // the cues disagree with every way a sheet can lie
};

struct OrientationCues {
  // Share of the template's label cells that look like labels where the
  // labels belong, and where they would be on a sheet mirrored left-right
  // (-1: the template has no label cells).
  double LabelsAsPrinted = -1;
  double LabelsMirrored = -1;
  // Share of the top and the bottom side that show frame ink just outside
  // the marks.
  double InkAboveTop = 0;
  double InkBelowBottom = 0;
  SheetWay Way = SheetWay::Upright;
};

// `sheet`: the straightened black-and-white sheet; corners: top-left,
// top-right, bottom-left, bottom-right of the frame on it.
OrientationCues FindOrientation(const Picture& sheet, const std::array<TPoint, 4>& corners,
                                const CardTemplate& tmpl);

// Turns the sheet, its grey plane and its corner points by 180 degrees (the
// corners keep their roles: the new top-left is the old bottom-right).
void TurnHalf(Picture& sheet, TIntDynaArrArr& grey, std::array<TPoint, 4>& corners);

}  // namespace kestrelo
