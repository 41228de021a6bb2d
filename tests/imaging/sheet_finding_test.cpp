// Finding the sheet with the corner marks checked against the printed frame
// and the retries that take desk at the picture's edge away; the projective
// map and the resampling that straighten a sheet seen at a slant.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "imaging/FindAngle.h"
#include "imaging/FramePrep.h"
#include "imaging/ProjectiveMap.h"
#include "tests/imaging/PictureText.h"
#include "tools/testsupport/SyntheticFrame.h"

namespace kestrelo {
namespace {

struct Found {
  SheetLocation Plain;
  SheetLocation Checked;
};

// The plain search and FindSheet on the same frame.
Found FindBoth(const Picture& frame, const FrameCleaning& cleaning = {}) {
  Found f;
  {
    Picture copy = frame.Clone();
    TIntBmp work;
    TFindAngle finder;
    PrepareFrame(work, copy, cleaning);
    f.Plain = LocateSheet(work, finder);
  }
  Picture copy = frame.Clone();
  TIntBmp work;
  TFindAngle finder;
  PrepareFrame(work, copy, cleaning);
  f.Checked = FindSheet(work, finder, cleaning);
  return f;
}

double Distance(TPoint p, testsupport::PointF q) { return std::hypot(p.X - q.X, p.Y - q.Y); }

// The largest distance of a found corner from the drawn one.
double CornerError(const SheetLocation& loc, const testsupport::FrameScene& scene) {
  const testsupport::SceneCorners c = testsupport::ExpectedCorners(scene);
  return std::max({Distance(loc.TopLeft, c.TopLeft), Distance(loc.TopRight, c.TopRight),
                   Distance(loc.BottomLeft, c.BottomLeft), Distance(loc.BottomRight, c.BottomRight)});
}

TEST(FindSheet, WhatThePlainSearchGetsRightStaysAsItWas) {
  for (double angle : {0.0, -12.5, 4.0, 10.0}) {
    for (bool disturbed : {false, true}) {
      testsupport::FrameScene scene;
      scene.Angle = angle;
      scene.PageMargin = 2000;
      scene.LightFall = disturbed ? 0.45 : 0;
      scene.Blob = disturbed;
      scene.Finger = disturbed;
      scene.FingerX = angle <= 0 ? 0.75 : 0.25;  // between the frame's corners
      scene.Seed = 3;
      const Found f = FindBoth(testsupport::DrawFrameScene(scene));
      SCOPED_TRACE("angle " + std::to_string(angle) + (disturbed ? " with blob and finger" : ""));
      ASSERT_TRUE(f.Plain.Accepted);
      ASSERT_LE(CornerError(f.Plain, scene), 6);
      ASSERT_TRUE(f.Checked.Accepted) << f.Checked.Check;
      EXPECT_EQ(f.Checked.Attempt, 0);
      EXPECT_EQ(f.Checked.TopLeft, f.Plain.TopLeft);
      EXPECT_EQ(f.Checked.TopRight, f.Plain.TopRight);
      EXPECT_EQ(f.Checked.BottomLeft, f.Plain.BottomLeft);
      EXPECT_EQ(f.Checked.BottomRight, f.Plain.BottomRight);
      EXPECT_EQ(f.Checked.Skew, f.Plain.Skew);
    }
  }
}

// Desk the camera catches at the selection's edge: painted into a clean
// frame, or seen past the corners of a turned sheet.
TEST(FindSheet, DeskAtThePictureEdgeThatFoolsThePlainSearchIsRetriedAway) {
  const TColorTriple desk{60, 60, 60};
  struct Case {
    const char* Name;
    double Angle;
    double PageMargin;
    void (*Paint)(Picture&, TColorTriple);
    int Attempt;  // the try that finds the frame
  };
  const auto none = [](Picture&, TColorTriple) {};
  const Case cases[] = {
      {"two-pixel sliver along the left edge", 0, 2000,
       [](Picture& p, TColorTriple c) { test::FillRect(p, 0, 0, 1, p.Height() - 1, c); }, 1},
      {"three-pixel sliver along the top edge", 0, 2000,
       [](Picture& p, TColorTriple c) { test::FillRect(p, 0, 0, p.Width() - 1, 2, c); }, 1},
      {"thin desk wedge in the top-left corner", 0, 2000,
       [](Picture& p, TColorTriple c) {
         for (int x = 0; x < 260; ++x) test::FillRect(p, x, 0, x, 24 - x * 24 / 260, c);
       },
       1},
      {"sliver running into a wide desk corner", 0, 2000,
       [](Picture& p, TColorTriple c) {
         test::FillRect(p, 0, 0, 1, p.Height() - 1, c);
         for (int x = 0; x < 330; ++x) test::FillRect(p, x, p.Height() - 40 + x * 40 / 330, x, p.Height() - 1, c);
       },
       2},
      // The desk binarises into speckle that reaches a third of the way in.
      {"desk triangles past a sheet turned by 8 degrees", 8, 45, none, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    testsupport::FrameScene scene;
    scene.Angle = c.Angle;
    scene.PageMargin = c.PageMargin;
    scene.FrameWidth = 560;
    scene.FrameHeight = 420;
    Picture frame = testsupport::DrawFrameScene(scene);
    c.Paint(frame, desk);
    const Found f = FindBoth(frame);
    // The plain search takes the desk for corner marks.
    EXPECT_TRUE(!f.Plain.Accepted || CornerError(f.Plain, scene) > 20);
    ASSERT_TRUE(f.Checked.Accepted) << f.Checked.Check;
    EXPECT_EQ(f.Checked.Attempt, c.Attempt);
    EXPECT_LE(CornerError(f.Checked, scene), 6);
  }
}

// With the border cleaning on, the desk's edge band goes but the page's
// shadowed edge stays inside as a line, and the top-left scan meets it
// before the frame: that mark's block is left out and the scan goes on.
TEST(FindSheet, InkTheCornerScanMeetsBeforeTheFrameIsLeftOut) {
  testsupport::FrameScene scene;
  scene.Angle = 6;
  scene.Noise = 6;
  scene.LightFall = 0.3;
  scene.Finger = true;
  scene.Blob = true;
  const Found f = FindBoth(testsupport::DrawFrameScene(scene), FrameCleaning{30, true, true});
  EXPECT_TRUE(f.Plain.Accepted);
  EXPECT_GT(CornerError(f.Plain, scene), 20);
  ASSERT_TRUE(f.Checked.Accepted) << f.Checked.Check;
  EXPECT_EQ(f.Checked.Attempt, 3);
  EXPECT_LE(CornerError(f.Checked, scene), 6);
}

TEST(CheckPrintedFrame, TakesTheFrameAndRefusesMarksOffIt) {
  testsupport::FrameScene scene;
  scene.Angle = 8;
  scene.PageMargin = 2000;
  Picture frame = testsupport::DrawFrameScene(scene);
  TIntBmp work;
  PrepareFrame(work, frame, {});
  const Picture prepared = frame.Clone();
  TFindAngle finder;
  const SheetLocation found = LocateSheet(work, finder);
  ASSERT_TRUE(found.Accepted);
  TIntBmp binary;
  Picture copy = prepared.Clone();
  binary.LoadBitmap(copy);
  EXPECT_EQ(CheckPrintedFrame(binary, found), "");

  struct Case {
    const char* Name;
    void (*Move)(SheetLocation&);
  };
  const Case cases[] = {
      {"a mark 30 pixels out on the paper", [](SheetLocation& l) { l.TopLeft.X -= 30; }},
      {"a mark 30 pixels in from the corner", [](SheetLocation& l) { l.BottomRight.Y -= 30; }},
      {"two marks at the picture's left edge",
       [](SheetLocation& l) {
         l.TopLeft.X = 1;
         l.BottomLeft.X = 1;
       }},
      {"marks of a skewed figure", [](SheetLocation& l) { l.TopRight.Y += 150; }},
      {"three marks", [](SheetLocation& l) { l.CornerCount = 3; }},
  };
  for (const Case& c : cases) {
    SheetLocation l = found;
    c.Move(l);
    EXPECT_NE(CheckPrintedFrame(binary, l), "") << c.Name;
  }
}

TEST(Projective, MapsTheSquareOntoTheFigureLineForLine) {
  const std::array<PointF, 4> figures[] = {
      {PointF{10, 20}, PointF{110, 20}, PointF{10, 90}, PointF{110, 90}},   // upright rectangle
      {PointF{30, 10}, PointF{130, 30}, PointF{10, 90}, PointF{110, 110}},  // parallelogram
      {PointF{12, 8}, PointF{95, 14}, PointF{3, 77}, PointF{108, 70}},      // keystone and shear
  };
  for (const auto& q : figures) {
    const Projective map(q);
    ASSERT_TRUE(map.Usable());
    const PointF unit[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
      const PointF p = map(unit[i].X, unit[i].Y);
      EXPECT_NEAR(p.X, q[i].X, 1e-9);
      EXPECT_NEAR(p.Y, q[i].Y, 1e-9);
    }
    // The square's centre goes where the figure's diagonals cross, and the
    // middle of an edge stays on that edge.
    const PointF a = q[0], b = q[3], c = q[1], d = q[2];
    const double t = ((c.X - a.X) * (d.Y - c.Y) - (c.Y - a.Y) * (d.X - c.X)) /
                     ((b.X - a.X) * (d.Y - c.Y) - (b.Y - a.Y) * (d.X - c.X));
    const PointF centre = map(0.5, 0.5);
    EXPECT_NEAR(centre.X, a.X + t * (b.X - a.X), 1e-9);
    EXPECT_NEAR(centre.Y, a.Y + t * (b.Y - a.Y), 1e-9);
    const PointF top = map(0.5, 0);
    EXPECT_NEAR((top.X - q[0].X) * (q[1].Y - q[0].Y) - (top.Y - q[0].Y) * (q[1].X - q[0].X), 0, 1e-6);
  }
  // Corners given crosswise fold the square: no map.
  EXPECT_FALSE(Projective({PointF{0, 0}, PointF{100, 0}, PointF{100, 80}, PointF{0, 80}}).Usable());
  EXPECT_FALSE(Projective({PointF{5, 5}, PointF{5, 5}, PointF{5, 5}, PointF{5, 5}}).Usable());
}

TEST(WarpGrey, SamplesTheGreyPlaneThroughTheMapAndFillsTheRest) {
  // Bilinear sampling reproduces a plane that rises linearly exactly.
  TIntDynaArrArr grey(30, TIntDynaArr(40));
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) grey[y][x] = x + 3 * y;
  }
  // The right-hand corners lie beyond the plane: those samples take the fill.
  const Projective map({PointF{4.5, 2.25}, PointF{46, 5}, PointF{2, 27}, PointF{44.5, 25.5}});
  UprightPlace place;
  place.Width = 12;
  place.Height = 9;
  place.Left = 2;
  place.Top = 2;
  place.PictureWidth = 16;
  place.PictureHeight = 13;
  const TIntDynaArrArr out = WarpGrey(grey, map, place, -7);
  ASSERT_EQ(out.size(), 13u);
  ASSERT_EQ(out[0].size(), 16u);
  int inside = 0, outside = 0;
  for (int j = 0; j < 13; ++j) {
    for (int i = 0; i < 16; ++i) {
      // The margin shows what lies just outside the figure.
      const PointF s = map((i - 2) / 11.0, (j - 2) / 8.0);
      if (s.X < 0 || s.Y < 0 || s.X > 39 || s.Y > 29) {
        EXPECT_EQ(out[j][i], -7) << i << "," << j;
        ++outside;
      } else {
        EXPECT_EQ(out[j][i], std::lround(s.X + 3 * s.Y)) << i << "," << j;
        ++inside;
      }
    }
  }
  EXPECT_GT(inside, 50);
  EXPECT_GT(outside, 3);
}

}  // namespace
}  // namespace kestrelo
