// kestrelo-locate: finds the sheet on one frame the way the frame watch does
// and tells whether the frame would be handed on for reading.
#include <charconv>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <algorithm>
#include <cstdlib>

#include "common/Error.h"
#include "common/ExitStatus.h"
#include "imaging/BmpFile.h"
#include "imaging/FramePrep.h"

namespace {

constexpr const char* kUsage =
    "usage: kestrelo-locate FRAME.bmp [--darkness D] [--remove-specks] [--remove-border]\n"
    "                       [--out ANNOTATED.bmp]\n"
    "Exit status: 0 the sheet is found and straight enough, 1 it is not, 2 bad input.\n";

struct Options {
  std::string frame;
  std::string out;
  kestrelo::FrameCleaning cleaning;
};

// Returns nullopt after printing a reason for any bad argument. The first argument without a
// leading dash is the frame and any further one is refused. A --darkness or --out given last, with
// no value, falls through to the unexpected-argument error.
std::optional<Options> Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--remove-specks") {
      o.cleaning.RemoveSpecks = true;
    } else if (a == "--remove-border") {
      o.cleaning.RemoveBorder = true;
    } else if (a == "--darkness" && i + 1 < argc) {
      const std::string_view v = argv[++i];
      int d = 0;
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
      // The whole value must parse and lie in 0..50: '30x' stops at 'x' and '-5' parses but is
      // below 0, so both are refused.
      if (ec != std::errc() || end != v.data() + v.size() || d < 0 || d > 50) {
        std::cerr << "kestrelo-locate: --darkness takes a whole number from 0 to 50, not '" << v
                  << "'\n";
        return std::nullopt;
      }
      o.cleaning.Darkness = d;
    } else if (a == "--out" && i + 1 < argc) {
      o.out = argv[++i];
    } else if (a == "-h" || a == "--help") {
      std::cout << kUsage;
      // Ends the run at once with status 0; arguments after it are not looked at.
      std::exit(0);
    } else if (!a.starts_with("-") && o.frame.empty()) {
      o.frame = a;
    } else {
      std::cerr << "kestrelo-locate: unexpected argument '" << a << "'\n" << kUsage;
      return std::nullopt;
    }
  }
  if (o.frame.empty()) {
    std::cerr << kUsage;
    return std::nullopt;
  }
  return o;
}

// A red cross over a found corner point.
void Mark(kestrelo::TIntBmp& bmp, kestrelo::TPoint p) {
  // Draws two 13-pixel arms centred on p and clips each pixel to the picture; SetPixel takes the
  // row before the column.
  const kestrelo::TColorTriple red{0, 0, 255};
  for (int k = -6; k <= 6; ++k) {
    for (const auto& [x, y] : {std::pair{p.X + k, p.Y}, std::pair{p.X, p.Y + k}}) {
      if (x >= 0 && x < bmp.Width && y >= 0 && y < bmp.Height) bmp.SetPixel(y, x, red);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kestrelo;
  const std::optional<Options> opt = Parse(argc, argv);
  // Status 2 marks bad input, as the usage text states, whether the fault is in the arguments, an
  // unreadable file or an empty picture.
  if (!opt) return 2;

  Picture frame;
  try {
    frame = ReadBmp(opt->frame);
  } catch (const Error& e) {
    std::cerr << "kestrelo-locate: " << e.what() << "\n";
    return 2;
  }
  if (frame.Empty()) {
    std::cerr << "kestrelo-locate: " << opt->frame << ": the picture is empty\n";
    return 2;
  }

  TIntBmp work;
  TFindAngle finder;
  // FindSheet reads the prepared working copy, so PrepareFrame must fill it first with the same
  // cleaning options.
  PrepareFrame(work, frame, opt->cleaning);
  const SheetLocation loc = FindSheet(work, finder, opt->cleaning);

  const auto pt = [](TPoint p) { return "(" + std::to_string(p.X) + ", " + std::to_string(p.Y) + ")"; };
  std::cout << "frame:        " << opt->frame << " (" << frame.Width() << " x " << frame.Height()
            << ")\n";
  std::cout << "corners:      " << loc.CornerCount << "\n";
  std::cout << "top-left:     " << pt(loc.TopLeft) << "\n";
  std::cout << "top-right:    " << pt(loc.TopRight) << "\n";
  std::cout << "bottom-left:  " << pt(loc.BottomLeft) << "\n";
  std::cout << "bottom-right: " << pt(loc.BottomRight) << "\n";
  // Bounds and skew are printed only when all four corners were found.
  if (loc.CornerCount == 4) {
    std::cout << "bounds:       (" << loc.Bounds.Left << ", " << loc.Bounds.Top << ", "
              << loc.Bounds.Right << ", " << loc.Bounds.Bottom << ")\n";
    std::cout << "skew:         " << loc.Skew << " degrees\n";
  }
  std::cout << "accepted:     " << (loc.Accepted ? "yes" : "no") << "\n";
  // The printed label for each value of loc.Attempt from 0 to 3.
  static const char* const kTries[] = {"as prepared", "after border cleaning", "outer pixels ignored",
                                       "a mark's block left out"};
  std::cout << "found:        " << kTries[loc.Attempt] << "\n";
  if (!loc.Accepted) std::cout << "message:      " << loc.Message << "\n";
  if (!loc.Check.empty()) std::cout << "check:        " << loc.Check << "\n";

  if (!opt->out.empty()) {
    // The outline is drawn only for four plausible corners. Each band takes the outer of its two
    // corners; for example, the left band sits at the smaller of TopLeft.X and BottomLeft.X.
    if (loc.CornerCount == 4 && PlausibleRectangle(loc)) {
      const TRect all = work.BoundsRect;
      work.DrawVBand(all, std::min(loc.TopLeft.X, loc.BottomLeft.X), 3, clGray);
      work.DrawHBand(all, std::min(loc.TopLeft.Y, loc.TopRight.Y), 3, clGray);
      work.DrawVBand(all, std::max(loc.TopRight.X, loc.BottomRight.X), 3, clGray);
      work.DrawHBand(all, std::max(loc.BottomLeft.Y, loc.BottomRight.Y), 3, clGray);
    }
    for (const TPoint p : {loc.TopLeft, loc.TopRight, loc.BottomLeft, loc.BottomRight}) {
      // A corner still equal to the default point is left unmarked.
      if (p != TPoint{}) Mark(work, p);
    }
    try {
      WriteBmp(frame, opt->out);
    } catch (const Error& e) {
      std::cerr << "kestrelo-locate: " << e.what() << "\n";
      // A failed write reports its error and exits with kExitWriteFailed instead of the located
      // result.
      return kExitWriteFailed;
    }
  }
  // 0 when the sheet was accepted and 1 when it was not, as the usage text states.
  return loc.Accepted ? 0 : 1;
}
