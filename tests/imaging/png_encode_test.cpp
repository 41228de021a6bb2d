#include "imaging/PngEncode.h"

#include <gtest/gtest.h>

#include "common/Error.h"
#include "imaging/PictureFile.h"

namespace kestrelo {
namespace {

// A picture of `colours` distinct colours, in runs and scattered.
Picture Coloured(int width, int height, int colours) {
  Picture p(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int c = (x / 3 + y * 7) % colours;
      std::uint8_t* px = p.Pixel(x, y);
      px[0] = static_cast<std::uint8_t>(c);
      px[1] = static_cast<std::uint8_t>(c >> 8);
      px[2] = static_cast<std::uint8_t>(255 - c);
    }
  }
  return p;
}

TEST(PngEncode, EveryPictureReadsBackTheSame) {
  struct Case {
    const char* name;
    Picture picture;
  } cases[] = {
      {"one pixel", Coloured(1, 1, 1)},
      {"paper and ink", Coloured(300, 40, 2)},
      {"256 colours, the most a palette holds", Coloured(800, 3, 256)},
      {"257 colours", Coloured(800, 3, 257)},
      {"many colours", Coloured(97, 61, 5000)},
  };
  for (const Case& c : cases) {
    const std::string png = EncodePng(c.picture);
    const Picture back = DecodePng(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
    EXPECT_TRUE(back == c.picture) << c.name;
  }
  // A sheet of few colours is written with a palette: far smaller than RGB.
  EXPECT_LT(EncodePng(Coloured(300, 40, 2)).size(), EncodePng(Coloured(300, 40, 300)).size() / 2);
  EXPECT_THROW(EncodePng(Picture()), Error);
}

}  // namespace
}  // namespace kestrelo
