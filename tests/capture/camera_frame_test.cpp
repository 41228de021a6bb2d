#include "capture/CameraFrame.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrelo {
namespace {

// Every pixel carries its own position, so a cut or a turn can be traced.
Picture Positions(int w, int h) {
  Picture p(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* px = p.Pixel(x, y);
      px[0] = static_cast<std::uint8_t>(x % 256);
      px[1] = static_cast<std::uint8_t>(y % 256);
      px[2] = static_cast<std::uint8_t>(x / 256 * 16 + y / 256);
    }
  }
  return p;
}

std::pair<int, int> SourceOf(const Picture& p, int x, int y) {
  const std::uint8_t* px = p.Pixel(x, y);
  return {px[2] / 16 * 256 + px[0], px[2] % 16 * 256 + px[1]};
}

TEST(CameraFrame, WideCameraFramesAreCutToTheirCentreAndSmallOnesSwitchOnResampling) {
  const struct {
    int W, H;
    bool FromCamera;
    int OutW, OutH, X0, Y0;
    bool Upscale;
  } cases[] = {
      {1280, 720, true, 800, 600, 240, 60, false},
      {1281, 721, true, 800, 600, 240, 60, false},  // halves rounded toward zero
      {800, 600, true, 800, 600, 0, 0, false},      // exactly 800 wide: not cut
      {1024, 576, true, 800, 576, 112, 0, false},   // not 600 rows high: every row kept
      {1280, 720, false, 1280, 720, 0, 0, false},   // a stored picture is never cut
      {481, 360, true, 481, 360, 0, 0, false},
      {480, 360, true, 480, 360, 0, 0, true},
      {320, 240, false, 320, 240, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + (c.FromCamera ? " camera" : " picture"));
    Tcfg cfg;
    cfg.SetFRotate(false);
    Picture frame = Positions(c.W, c.H);
    PrepareCameraFrame(frame, cfg, CameraMounting{}, c.FromCamera);
    ASSERT_EQ(frame.Width(), c.OutW);
    ASSERT_EQ(frame.Height(), c.OutH);
    EXPECT_EQ(SourceOf(frame, 0, 0), std::make_pair(c.X0, c.Y0));
    EXPECT_EQ(SourceOf(frame, c.OutW - 1, c.OutH - 1), std::make_pair(c.X0 + c.OutW - 1, c.Y0 + c.OutH - 1));
    EXPECT_EQ(cfg.FUpscaleSmall(), c.Upscale);
  }
}

TEST(CameraFrame, ResamplingOnceSwitchedOnStaysOn) {
  Tcfg cfg;
  Picture small = Positions(320, 240);
  Picture large = Positions(1280, 720);
  PrepareCameraFrame(small, cfg, CameraMounting{}, true);
  PrepareCameraFrame(large, cfg, CameraMounting{}, true);
  EXPECT_TRUE(cfg.FUpscaleSmall());
}

TEST(CameraFrame, MirrorsComeBeforeTheTurn) {
  // a b c        mirrored: c b a    then turned a quarter clockwise:  f c
  // d e f                  f e d                                      e b
  //                                                                   d a
  Tcfg cfg;
  cfg.SetFFlipHorizontal(true);
  cfg.SetFRotate(true);
  Picture frame = Positions(3, 2);
  PrepareCameraFrame(frame, cfg, CameraMounting{90}, true);
  ASSERT_EQ(frame.Width(), 2);
  ASSERT_EQ(frame.Height(), 3);
  EXPECT_EQ(SourceOf(frame, 0, 0), std::make_pair(2, 1));  // f
  EXPECT_EQ(SourceOf(frame, 1, 0), std::make_pair(2, 0));  // c
  EXPECT_EQ(SourceOf(frame, 0, 2), std::make_pair(0, 1));  // d
  EXPECT_EQ(SourceOf(frame, 1, 2), std::make_pair(0, 0));  // a

  // With the turn switched off the angle is left alone.
  Tcfg still;
  still.SetFRotate(false);
  Picture upright = Positions(3, 2);
  PrepareCameraFrame(upright, still, CameraMounting{90}, true);
  EXPECT_EQ(upright.Width(), 3);
  EXPECT_EQ(SourceOf(upright, 0, 0), std::make_pair(0, 0));
}

}  // namespace
}  // namespace kestrelo
