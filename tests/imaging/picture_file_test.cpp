/*
 * Builds PNG and JPEG files in memory with libpng and libjpeg themselves, then checks that the
 * picture decoders turn them into BGR pictures of the right size and colours, or refuse them with
 * a FileError naming the file and the fault. PNG fixtures flow from a PngPlan through EncodePng,
 * and JPEG fixtures from raw samples through EncodeJpeg. Damaged variants are made in two ways: a
 * PNG is split into chunks, one chunk is edited and the file is rejoined with fresh CRCs, or JPEG
 * bytes are patched at offsets found through JpegSegment. Results are compared as 0xRRGGBB lists
 * via Pixels, against a plain decode, or against DecodePicture when the decoder must be chosen by
 * content rather than by name.
 */
#include "imaging/PictureFile.h"

#include <gtest/gtest.h>

// clang-format off
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <jpeglib.h>
// clang-format on
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/Error.h"
#include "imaging/BmpFile.h"
#include "imaging/Picture.h"
#include "tests/common/TempFolder.h"

namespace kestrelo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ------------------------------------------------------------ PNG fixtures

// A PNG as a writer would store it: samples per pixel in the colour type's
// own channels (palette indices for palette pictures), at the bit depth.
struct PngPlan {
  // Width and height are in pixels; samples must hold width * height * channels entries, since
  // EncodePng reads them with at() and throws on a short list.
  int width = 1;
  int height = 1;
  int colorType = PNG_COLOR_TYPE_RGB;
  int bitDepth = 8;
  std::vector<std::uint16_t> samples;  // rows top to bottom
  std::vector<png_color> palette;
  std::vector<png_byte> paletteAlpha;     // tRNS of a palette picture
  std::optional<png_color_16> colourKey;  // tRNS of a grey or RGB picture
  bool interlaced = false;
};

// Samples per pixel a plan must supply: grey and palette pictures take one each, so the default
// branch covers both.
int ChannelsOf(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    default:
      return 1;
  }
}

// libpng write callback: appends each block it emits to the Bytes vector that EncodePng registers
// as the io pointer, so the output builds up in file order.
void AppendPng(png_structp png, png_bytep data, std::size_t size) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

// Written by libpng itself; a writer error aborts, which only a broken plan causes.
Bytes EncodePng(const PngPlan& plan) {
  const int channels = ChannelsOf(plan.colorType);
  const std::size_t perRow = static_cast<std::size_t>(plan.width) * channels;
  std::vector<Bytes> rows(plan.height);
  for (int y = 0; y < plan.height; ++y) {
    Bytes& row = rows[y];
    // Bytes per row round partial bytes up: 3 samples at 2 bits are 6 bits, so (6 + 7) / 8 = 1
    // byte; at 16 bits the same formula gives 2 bytes per sample.
    row.assign((perRow * plan.bitDepth + 7) / 8, 0);
    for (std::size_t i = 0; i < perRow; ++i) {
      const std::uint16_t v = plan.samples.at(y * perRow + i);
      // Sixteen-bit samples are stored big-endian, high byte first, as PNG requires.
      if (plan.bitDepth == 16) {
        row[2 * i] = static_cast<std::uint8_t>(v >> 8);
        row[2 * i + 1] = static_cast<std::uint8_t>(v);
      } else {
        // Sub-byte depths pack from the most significant bit: at 2 bits, sample i = 1 starts at
        // bit 2 and is shifted by 8 - 2 - 2 = 4, landing in bits 5..4 of byte 0.
        const std::size_t bit = i * plan.bitDepth;
        row[bit / 8] |= static_cast<std::uint8_t>(v << (8 - plan.bitDepth - bit % 8));
      }
    }
  }
  // libpng takes an array of row pointers; they point into rows, which stays alive until
  // png_write_image returns.
  std::vector<png_bytep> pointers;
  for (Bytes& row : rows) pointers.push_back(row.data());

  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // No flush callback is given, as the output only builds up in memory.
  png_set_write_fn(png, &out, AppendPng, nullptr);
  png_set_IHDR(png, info, plan.width, plan.height, plan.bitDepth, plan.colorType,
               plan.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Optional chunks are set only when the plan asks for them, so plain pictures carry no PLTE or
  // tRNS.
  if (!plan.palette.empty()) {
    png_set_PLTE(png, info, plan.palette.data(), static_cast<int>(plan.palette.size()));
  }
  if (!plan.paletteAlpha.empty()) {
    png_set_tRNS(png, info, plan.paletteAlpha.data(), static_cast<int>(plan.paletteAlpha.size()),
                 nullptr);
  }
  // A colour key is written to tRNS as the transparent colour rather than as an alpha list.
  if (plan.colourKey) png_set_tRNS(png, info, nullptr, 0, &*plan.colourKey);
  png_write_info(png, info);
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  // Frees both the write and the info structs; by now out holds the complete file through IEND.
  png_destroy_write_struct(&png, &info);
  return out;
}

// Chunks, for faults a writer would not make; joined with fresh CRCs.
struct Chunk {
  std::string type;
  Bytes data;
};

// Reads a big-endian 32-bit value at the given offset, the way PNG stores chunk lengths.
std::uint32_t Be32(const Bytes& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// Writes v big-endian into four bytes that already exist; the caller must have sized b first.
void PutBe32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// Skips the 8-byte signature, then takes each chunk as length, type, data and CRC, which is 12
// bytes plus its data. The CRCs are dropped because JoinPng recomputes them, and the loop ends
// once fewer than 12 bytes remain.
std::vector<Chunk> SplitPng(const Bytes& png) {
  std::vector<Chunk> chunks;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = Be32(png, at);
    chunks.push_back({std::string(png.begin() + at + 4, png.begin() + at + 8),
                      Bytes(png.begin() + at + 8, png.begin() + at + 8 + length)});
    at += 12 + length;
  }
  return chunks;
}

Bytes JoinPng(const std::vector<Chunk>& chunks) {
  // The fixed PNG signature; SplitPng drops it, so every joined file gets it back here.
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const Chunk& c : chunks) {
    const std::size_t at = out.size();
    // Reserves the length and type fields first, appends the data, then fills in the type behind
    // it, so every offset stays relative to at.
    out.resize(at + 8);
    PutBe32(out, at, static_cast<std::uint32_t>(c.data.size()));
    out.insert(out.end(), c.data.begin(), c.data.end());
    std::copy(c.type.begin(), c.type.end(), out.begin() + at + 4);
    // The CRC covers the type and the data but not the length, as PNG defines it.
    uLong crc = crc32(0, out.data() + at + 4, 4);
    // zlib takes a null buffer (an empty vector's) as a request for the start value.
    if (!c.data.empty()) crc = crc32(crc, c.data.data(), static_cast<uInt>(c.data.size()));
    out.resize(out.size() + 4);
    PutBe32(out, out.size() - 4, static_cast<std::uint32_t>(crc));
  }
  return out;
}

// Returns the first chunk of that type. The reference points into the vector, so it stays valid
// only while no chunk is inserted or removed. A missing type throws, which fails the calling test.
Chunk& Find(std::vector<Chunk>& chunks, const std::string& type) {
  for (Chunk& c : chunks) {
    if (c.type == type) return c;
  }
  throw std::runtime_error("no " + type + " chunk");
}

// Pixels as 0xRRGGBB, rows top to bottom.
std::vector<std::uint32_t> Pixels(const Picture& p) {
  // Picture bytes are B, G, R, so px[0] goes to the low byte and px[2] to the high byte, giving
  // 0xRRGGBB.
  std::vector<std::uint32_t> out;
  for (int y = 0; y < p.Height(); ++y) {
    for (int x = 0; x < p.Width(); ++x) {
      const std::uint8_t* px = p.Pixel(x, y);
      out.push_back(px[0] | (px[1] << 8) | (px[2] << 16));
    }
  }
  return out;
}

std::vector<std::uint16_t> NoiseSamples(std::size_t count, int maxValue, unsigned seed) {
  std::vector<std::uint16_t> out(count);
  for (std::uint16_t& v : out) {
    // A linear congruential step on a copy of the seed, so equal arguments always give the same
    // samples. Reducing seed >> 8 modulo maxValue + 1 keeps every sample in 0..maxValue, for
    // example 0..15 for 4-bit palette indices.
    seed = seed * 1103515245u + 12345u;
    v = static_cast<std::uint16_t>((seed >> 8) % (static_cast<unsigned>(maxValue) + 1));
  }
  return out;
}

struct PngCase {
  const char* name;
  PngPlan plan;
  std::vector<std::uint32_t> expected;  // 0xRRGGBB, rows top to bottom
};

PngPlan Plan(int width, int height, int colorType, int bitDepth,
             std::vector<std::uint16_t> samples) {
  // Sets only the core fields; palette, transparency and interlacing keep their defaults until the
  // caller adds them.
  PngPlan p;
  p.width = width;
  p.height = height;
  p.colorType = colorType;
  p.bitDepth = bitDepth;
  p.samples = std::move(samples);
  return p;
}

TEST(PictureFilePng, DecodesEveryColourTypeAndDepthToBgr) {
  const std::vector<png_color> two = {{10, 20, 30}, {200, 100, 50}};
  // Index 0 has alpha 0 and decodes to white, and index 1 has alpha 128 over black, giving
  // 0x7F7F7F. Index 2 lies past the two-entry alpha list, so it is opaque and keeps its own colour
  // 0x0A141E.
  PngPlan paletteAlpha = Plan(3, 1, PNG_COLOR_TYPE_PALETTE, 2, {0, 1, 2});
  paletteAlpha.palette = {{0, 0, 0}, {0, 0, 0}, {10, 20, 30}};
  paletteAlpha.paletteAlpha = {0, 128};  // entries past the list are opaque
  PngPlan greyKey = Plan(2, 1, PNG_COLOR_TYPE_GRAY, 8, {0, 50});
  // The key is grey 0, so the first pixel is transparent and comes out white, while 50 stays
  // 0x323232.
  greyKey.colourKey = png_color_16{0, 0, 0, 0, 0};
  PngPlan rgbKey = Plan(2, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6});
  // png_color_16 holds index, red, green, blue and gray, so the key is RGB 1, 2, 3, which matches
  // only the first pixel.
  rgbKey.colourKey = png_color_16{0, 1, 2, 3, 0};
  PngPlan palette = Plan(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {1, 0});
  palette.palette = two;
  // Alpha 128 over white: (v * 128 + 255 * 127) / 255, rounded.
  const std::vector<PngCase> cases = {
      {"grey 1 bit", Plan(3, 1, PNG_COLOR_TYPE_GRAY, 1, {0, 1, 0}), {0x000000, 0xFFFFFF, 0x000000}},
      {"grey 4 bits",
       Plan(3, 1, PNG_COLOR_TYPE_GRAY, 4, {0, 5, 15}),
       {0x000000, 0x555555, 0xFFFFFF}},
      {"grey 8 bits, two rows",
       Plan(2, 2, PNG_COLOR_TYPE_GRAY, 8, {0, 0x80, 0xFF, 7}),
       {0x000000, 0x808080, 0xFFFFFF, 0x070707}},
      // 0x12FF is 18.92 of 255: scaled, not cut to its high byte.
      {"grey 16 bits",
       Plan(3, 1, PNG_COLOR_TYPE_GRAY, 16, {0x0000, 0x12FF, 0xFFFF}),
       {0x000000, 0x131313, 0xFFFFFF}},
      {"grey with colour key", greyKey, {0xFFFFFF, 0x323232}},
      {"grey + alpha 8 bits",
       Plan(4, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {0, 255, 0, 0, 0, 128, 200, 255}),
       {0x000000, 0xFFFFFF, 0x7F7F7F, 0xC8C8C8}},
      {"grey + alpha 16 bits",
       Plan(2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16, {0, 0xFFFF, 0, 0}),
       {0x000000, 0xFFFFFF}},
      {"palette 8 bits", palette, {0xC86432, 0x0A141E}},
      {"palette 2 bits with transparency", paletteAlpha, {0xFFFFFF, 0x7F7F7F, 0x0A141E}},
      {"RGB 8 bits, two rows",
       Plan(2, 2, PNG_COLOR_TYPE_RGB, 8, {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3}),
       {0xFF0000, 0x00FF00, 0x0000FF, 0x010203}},
      {"RGB 16 bits", Plan(1, 1, PNG_COLOR_TYPE_RGB, 16, {0xFFFF, 0, 0x12FF}), {0xFF0013}},
      {"RGB with colour key", rgbKey, {0xFFFFFF, 0x040506}},
      {"RGBA 8 bits",
       Plan(3, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {255, 0, 0, 128, 0, 0, 0, 0, 10, 20, 30, 255}),
       {0xFF7F7F, 0xFFFFFF, 0x0A141E}},
      {"RGBA 16 bits",
       Plan(2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, {0, 0, 0, 0xFFFF, 0, 0, 0, 0}),
       {0x000000, 0xFFFFFF}},
  };
  // Each case round-trips through libpng and the decoder. At 4 bits, 5 is scaled by 255 / 15 to 85
  // = 0x55. At 16 bits, 0x12FF = 4863 becomes 4863 * 255 / 65535 = 18.92, rounded to 0x13. Black
  // at alpha 128 over white gives 255 * 127 / 255 = 127 = 0x7F.
  for (const PngCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Picture p = DecodePng(EncodePng(c.plan), "case.png");
    // ASSERT ends the test on a wrong size, before pixels of a mismatched grid are compared.
    ASSERT_EQ(p.Width(), c.plan.width);
    ASSERT_EQ(p.Height(), c.plan.height);
    EXPECT_EQ(Pixels(p), c.expected);
  }
}

// Interlaced rows arrive in seven passes; the result must match the plain
// file, for pictures with and without alpha (which take different paths).
TEST(PictureFilePng, InterlacedMatchesPlain) {
  struct Kind {
    const char* name;
    int colorType;
    int bitDepth;
  };
  const std::vector<Kind> kinds = {
      {"grey 1 bit", PNG_COLOR_TYPE_GRAY, 1},         {"grey 8 bits", PNG_COLOR_TYPE_GRAY, 8},
      {"palette 4 bits", PNG_COLOR_TYPE_PALETTE, 4},  {"RGB 16 bits", PNG_COLOR_TYPE_RGB, 16},
      {"grey + alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8}, {"RGBA 8 bits", PNG_COLOR_TYPE_RGB_ALPHA, 8},
  };
  // 13 x 11 is not a multiple of 8 in either direction, so the last Adam7 blocks are partial.
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    const int width = 13, height = 11;
    const bool palette = k.colorType == PNG_COLOR_TYPE_PALETTE;
    // Samples span the full range of the bit depth, but palette indices stop at 15 to stay within
    // the 16 palette entries built below; seed 7 makes every run the same.
    PngPlan plan =
        Plan(width, height, k.colorType, k.bitDepth,
             NoiseSamples(static_cast<std::size_t>(width) * height * ChannelsOf(k.colorType),
                          palette ? 15 : (1 << k.bitDepth) - 1, 7));
    if (palette) {
      for (int i = 0; i < 16; ++i) {
        plan.palette.push_back({static_cast<png_byte>(i * 16), static_cast<png_byte>(255 - i),
                                static_cast<png_byte>(i * 3)});
      }
    }
    // Both decodes use the same plan and samples and differ only in the interlace flag.
    const Picture plain = DecodePng(EncodePng(plan), "plain.png");
    plan.interlaced = true;
    const Bytes interlaced = EncodePng(plan);
    // Byte 28 is the IHDR interlace method: 8 signature bytes and 8 bytes of chunk length and type
    // come first, then width, height, depth, colour type, compression and filter fill 12 more. A
    // value of 1 means Adam7.
    ASSERT_EQ(interlaced[8 + 8 + 12], 1) << "fixture is not interlaced";
    EXPECT_EQ(DecodePng(interlaced, "interlaced.png"), plain);
  }
}

// ----------------------------------------------------------- JPEG fixtures

// Written by libjpeg itself from interleaved samples.
Bytes EncodeJpeg(int width, int height, int components, J_COLOR_SPACE space, const Bytes& samples,
                 bool progressive, const std::vector<jpeg_scan_info>& scans = {}) {
  jpeg_compress_struct c{};
  jpeg_error_mgr errors{};
  // The standard error manager is used, so a libjpeg error ends the process; only a broken call
  // could raise one here.
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  // jpeg_mem_dest allocates buffer itself and sets size when compression finishes; the bytes are
  // copied out and the buffer is released with std::free before the struct is destroyed.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = components;
  c.in_color_space = space;
  // The defaults depend on in_color_space, so the fields above must be set before
  // jpeg_set_defaults.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  // A custom scan script replaces any from jpeg_simple_progression; it points into the caller's
  // vector, which lives until this function returns.
  if (!scans.empty()) {
    c.scan_info = scans.data();
    c.num_scans = static_cast<int>(scans.size());
  }
  jpeg_start_compress(&c, TRUE);
  // One row per call; each row starts at next_scanline * width * components in the interleaved
  // samples. The const_cast is there because libjpeg takes non-const rows.
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + static_cast<std::size_t>(c.next_scanline) *
                                                             width * components);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  jpeg_destroy_compress(&c);
  return out;
}

// Four flat 16 x 16 quadrants (whole blocks, so the colours survive
// compression closely), with a grey ramp through the lower half.
Bytes QuadrantSamples(bool grey) {
  const std::uint8_t colours[4][3] = {{200, 30, 40}, {40, 180, 60}, {30, 50, 200}, {250, 250, 250}};
  Bytes out;
  // Grey output takes the first component of each top quadrant (200 and 40) and a ramp x * 8 (0 to
  // 248) across the lower half; colour output copies each quadrant's RGB triple.
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // The quadrant index is (y / 16) * 2 + x / 16, so the top left is 0 and the bottom right is
      // 3.
      const std::uint8_t* c = colours[(y / 16) * 2 + x / 16];
      if (grey) {
        out.push_back(static_cast<std::uint8_t>(y < 16 ? c[0] : x * 8));
      } else {
        out.insert(out.end(), c, c + 3);
      }
    }
  }
  return out;
}

Bytes ColourJpeg(bool progressive = false) {
  return EncodeJpeg(32, 32, 3, JCS_RGB, QuadrantSamples(false), progressive);
}

TEST(PictureFileJpeg, DecodesBaselineAndProgressiveCloseToTheSource) {
  for (bool grey : {false, true}) {
    for (bool progressive : {false, true}) {
      SCOPED_TRACE(std::string(grey ? "grey" : "colour") +
                   (progressive ? " progressive" : " baseline"));
      const Bytes source = QuadrantSamples(grey);
      const int components = grey ? 1 : 3;
      const Picture p = DecodeJpeg(
          EncodeJpeg(32, 32, components, grey ? JCS_GRAYSCALE : JCS_RGB, source, progressive),
          "case.jpg");
      ASSERT_EQ(p.Width(), 32);
      ASSERT_EQ(p.Height(), 32);
      // worst is the largest per-channel difference over all checked pixels; at quality 95 it must
      // stay within 6.
      int worst = 0;
      for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
          // Away from the quadrant edges, where chroma is smoothed across.
          if (!grey && (x % 16 < 2 || x % 16 > 13 || y % 16 < 2 || y % 16 > 13)) continue;
          const std::uint8_t* px = p.Pixel(x, y);
          const std::uint8_t* want = &source[(static_cast<std::size_t>(y) * 32 + x) * components];
          for (int c = 0; c < 3; ++c) {
            // Picture is BGR; the source RGB or grey.
            const int expected = grey ? want[0] : want[2 - c];
            worst = std::max(worst, std::abs(px[c] - expected));
          }
        }
      }
      EXPECT_LE(worst, 6);
    }
  }
}

// Offset of the first marker segment of the given type, walking the segments
// from the start of image; npos when the scan data starts first.
std::size_t JpegSegment(const Bytes& jpeg, std::uint8_t marker) {
  // Starts after the 2-byte SOI and stops at the first byte that is not 0xFF. Each segment length
  // counts its own two bytes but not the marker, hence 2 + length. The scan start marker 0xDA is
  // returned when asked for, and otherwise ends the walk.
  for (std::size_t at = 2; at + 4 <= jpeg.size() && jpeg[at] == 0xFF;) {
    if (jpeg[at + 1] == marker) return at;
    if (jpeg[at + 1] == 0xDA) break;
    at += 2 + ((jpeg[at + 2] << 8) | jpeg[at + 3]);
  }
  return std::string::npos;
}

// ---------------------------------------------------------- refusals

Bytes Cut(Bytes b, std::size_t size) {
  b.resize(size);
  return b;
}

Bytes NoisePng(bool interlaced = false) {
  // Noise samples with seed 3 give the same 16 x 16 RGB file on every run.
  PngPlan plan = Plan(16, 16, PNG_COLOR_TYPE_RGB, 8, NoiseSamples(16 * 16 * 3, 255, 3));
  plan.interlaced = interlaced;
  return EncodePng(plan);
}

// Overwrites IHDR's first two fields, width and height. JoinPng recomputes the CRC, so only the
// size is wrong while the image data still describes 16 x 16.
Bytes PngSized(std::uint32_t width, std::uint32_t height) {
  std::vector<Chunk> chunks = SplitPng(NoisePng());
  PutBe32(Find(chunks, "IHDR").data, 0, width);
  PutBe32(Find(chunks, "IHDR").data, 4, height);
  return JoinPng(chunks);
}

// The change applies to the first IDAT only; fresh CRCs keep the chunk layer valid, so any fault
// lies in the zlib stream.
Bytes PngWithIdat(void (*change)(Bytes&)) {
  std::vector<Chunk> chunks = SplitPng(NoisePng());
  change(Find(chunks, "IDAT").data);
  return JoinPng(chunks);
}

// The zlib checksum, damaged, in an IDAT chunk of its own: all rows are
// complete before it is read, where libpng would only warn about it.
Bytes PngBadChecksumAfterTheRows() {
  std::vector<Chunk> chunks = SplitPng(NoisePng());
  auto idat =
      std::find_if(chunks.begin(), chunks.end(), [](const Chunk& c) { return c.type == "IDAT"; });
  // A zlib stream ends in its 4-byte Adler-32. It is copied out before the chunk is shortened, one
  // bit is flipped, and it is placed in a new IDAT right after the original.
  Bytes checksum(idat->data.end() - 4, idat->data.end());
  idat->data.resize(idat->data.size() - 4);
  checksum.back() ^= 0x01;
  chunks.insert(idat + 1, Chunk{"IDAT", checksum});
  return JoinPng(chunks);
}

Bytes PaletteIndexBeyondPalette() {
  PngPlan plan = Plan(4, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2, 3});
  plan.palette = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
  std::vector<Chunk> chunks = SplitPng(EncodePng(plan));
  // The palette is built with four entries so that libpng writes a consistent file before PLTE is
  // cut.
  Find(chunks, "PLTE").data.resize(2 * 3);  // indices 2 and 3 now point past it
  return JoinPng(chunks);
}

Bytes JpegSized(std::uint16_t width, std::uint16_t height) {
  Bytes jpeg = ColourJpeg();
  // 0xC0 is a baseline SOF. After the marker (2 bytes) and the length (2) comes the precision
  // byte, then height and width, big-endian, at offsets 5 to 8.
  const std::size_t sof = JpegSegment(jpeg, 0xC0);
  jpeg[sof + 5] = static_cast<std::uint8_t>(height >> 8);
  jpeg[sof + 6] = static_cast<std::uint8_t>(height);
  jpeg[sof + 7] = static_cast<std::uint8_t>(width >> 8);
  jpeg[sof + 8] = static_cast<std::uint8_t>(width);
  return jpeg;
}

// Half-way through the (first) scan's entropy-coded data.
std::size_t MidScan(const Bytes& jpeg) {
  const std::size_t sos = JpegSegment(jpeg, 0xDA);
  // The scan data starts after the SOS segment. Halving the distance from there to the file end,
  // less the 2-byte EOI, gives the middle.
  const std::size_t scan = sos + 2 + ((jpeg[sos + 2] << 8) | jpeg[sos + 3]);
  return scan + (jpeg.size() - 2 - scan) / 2;
}

// The scan stops half-way and the end marker follows at once.
Bytes JpegScanCutShort() {
  Bytes jpeg = ColourJpeg();
  jpeg.resize(MidScan(jpeg));
  jpeg.push_back(0xFF);
  jpeg.push_back(0xD9);
  return jpeg;
}

// Valid, but with 127 scans: each coefficient on its own, in two halves.
Bytes JpegWithManyScans() {
  // Each entry is components in scan, component index, Ss, Se, Ah and Al. One DC scan comes first,
  // then each AC coefficient 1..63 at Al 1, then each refined at Ah 1, giving 1 + 63 + 63 = 127
  // scans.
  std::vector<jpeg_scan_info> scans = {{1, {0}, 0, 0, 0, 0}};
  for (int k = 1; k < 64; ++k) scans.push_back({1, {0}, k, k, 0, 1});
  for (int k = 1; k < 64; ++k) scans.push_back({1, {0}, k, k, 1, 0});
  return EncodeJpeg(32, 32, 1, JCS_GRAYSCALE, QuadrantSamples(true), false, scans);
}

Bytes CmykJpeg() {
  // Four samples per pixel, all 0x40; only the colour space matters for this refusal.
  Bytes samples(16 * 16 * 4, 0x40);
  return EncodeJpeg(16, 16, 4, JCS_CMYK, samples, false);
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct RefusalCase {
  const char* name;
  Bytes bytes;
  const char* fault;  // must appear in the message
};

TEST(PictureFile, RefusesDamagedFilesNamingTheFault) {
  const Bytes png = NoisePng();
  const Bytes jpeg = ColourJpeg();
  const Bytes progressive = ColourJpeg(true);
  Bytes badCrc = png;
  // The last 12 bytes are the empty IEND chunk, so the byte before them ends the preceding chunk's
  // CRC.
  badCrc[badCrc.size() - 12 - 1] ^= 0x01;  // last byte of the IDAT chunk's CRC
  const std::vector<RefusalCase> cases = {
      {"empty file", {}, "the file is empty"},
      {"unknown signature", Text("GIF89a\x01\x00\x01\x00"), "not a BMP, PNG or JPEG picture"},
      {"PNG signature only", Cut(png, 8), "unreadable PNG picture: the file ends early"},
      {"PNG cut inside the image data", Cut(png, png.size() / 2),
       "unreadable PNG picture: the file ends early"},
      {"PNG without its end chunk", Cut(png, png.size() - 12),
       "unreadable PNG picture: the file ends early"},
      {"PNG image data CRC", badCrc, "unreadable PNG picture: IDAT: CRC error"},
      // CRCs recomputed, so only the compressed stream itself tells.
      {"PNG zlib checksum", PngWithIdat([](Bytes& d) { d.back() ^= 0x01; }),
       "unreadable PNG picture: IDAT: incorrect data check"},
      {"PNG zlib checksum after the rows", PngBadChecksumAfterTheRows(),
       "unreadable PNG picture: IDAT: incorrect data check"},
      {"PNG compressed data garbled", PngWithIdat([](Bytes& d) { d[2] ^= 0xFF; }),
       "unreadable PNG picture: IDAT: "},
      {"PNG compressed data short", PngWithIdat([](Bytes& d) { d.resize(d.size() / 2); }),
       "unreadable PNG picture: "},
      {"PNG palette index beyond the palette", PaletteIndexBeyondPalette(),
       "unreadable PNG picture: pixel index 2 is beyond the palette of 2 colours"},
      {"PNG too wide", PngSized(30001, 1),
       "picture size 30001 x 1 is too large (at most 30000 per side and 100000000 pixels)"},
      {"PNG too many pixels", PngSized(20000, 20000), "picture size 20000 x 20000 is too large"},
      {"PNG largest header size", PngSized(0x7FFFFFFF, 0x7FFFFFFF),
       "picture size 2147483647 x 2147483647 is too large"},
      {"PNG width 0", PngSized(0, 1), "unreadable PNG picture: "},
      {"PNG huge picture, tiny file", PngSized(30000, 3333),
       "unreadable PNG picture: the file is too short for a 30000 x 3333 picture"},
      {"JPEG start marker only", Cut(jpeg, 3), "unreadable JPEG picture: "},
      {"JPEG cut inside the scan", Cut(jpeg, MidScan(jpeg)),
       "unreadable JPEG picture: the file ends early (truncated)"},
      {"JPEG without its end marker", Cut(jpeg, jpeg.size() - 2),
       "unreadable JPEG picture: the file ends early (truncated)"},
      {"progressive JPEG cut", Cut(progressive, progressive.size() * 3 / 4),
       "unreadable JPEG picture: the file ends early (truncated)"},
      {"JPEG scan cut short", JpegScanCutShort(),
       "unreadable JPEG picture: Corrupt JPEG data: premature end of data segment"},
      {"JPEG too wide", JpegSized(40000, 8), "picture size 40000 x 8 is too large"},
      {"JPEG too many pixels", JpegSized(20000, 20000), "picture size 20000 x 20000 is too large"},
      {"JPEG CMYK", CmykJpeg(), "CMYK JPEG pictures are not supported"},
      {"JPEG with 127 scans", JpegWithManyScans(), "unreadable JPEG picture: more than 100 scans"},
  };
  // Each case must throw a FileError that carries the given path, with a message that starts with
  // it and contains the fault text; any other exception escapes and fails the test. 20000 x 20000
  // is 400000000 pixels, over the 100000000 limit. 30000 x 3333 is 99990000, within it, so that
  // case reaches the file length check instead.
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      DecodePicture(c.bytes, "sheet.pic");
      ADD_FAILURE() << "accepted";
    } catch (const FileError& e) {
      EXPECT_EQ(e.path(), "sheet.pic");
      const std::string what = e.what();
      EXPECT_TRUE(what.starts_with("sheet.pic: ")) << what;
      EXPECT_NE(what.find(c.fault), std::string::npos) << what;
    }
  }
}

// A cut file must never come back as a picture with a made-up rest, and no
// corruption may crash or read astray (the sanitizer builds check the latter).
TEST(PictureFile, EveryCutIsRefusedAndNoCorruptionCrashes) {
  const std::vector<std::pair<const char*, Bytes>> files = {
      {"PNG", NoisePng()},
      {"interlaced PNG", NoisePng(true)},
      {"baseline JPEG", ColourJpeg()},
      {"progressive JPEG", ColourJpeg(true)},
  };
  for (const auto& [name, file] : files) {
    SCOPED_TRACE(name);
    // The whole file must decode, so a refusal below comes from the cut and not from some other
    // fault.
    ASSERT_NO_THROW(DecodePicture(file, "whole"));
    // Every proper prefix, from empty to one byte short, must be refused, so each file is decoded
    // once per length.
    for (std::size_t n = 0; n < file.size(); ++n) {
      EXPECT_THROW(DecodePicture(std::span(file.data(), n), "cut"), FileError) << "cut at " << n;
    }
    // Every third byte is set in turn to three values. A FileError refusal is accepted; any other
    // exception or a crash fails the test.
    for (std::size_t i = 0; i < file.size(); i += 3) {
      for (std::uint8_t v : {0x00, 0x80, 0xFF}) {
        Bytes bad = file;
        bad[i] = v;
        try {
          DecodePicture(bad, "corrupt");
        } catch (const FileError&) {
        }
      }
    }
  }
}

// ------------------------------------------------- dispatch and file names

TEST(PictureFile, ChoosesTheDecoderByContentNotName) {
  TempFolder dir;
  Picture bmpSource(3, 2);
  bmpSource.Fill(10, 20, 30);
  const Bytes png = NoisePng();
  const std::vector<std::pair<std::string, Bytes>> files = {
      {"png-named.bmp", png},
      {"jpeg-named.png", ColourJpeg()},
      {"bmp-named.jpg", EncodeBmp(bmpSource)},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    // The temporary stream closes at the end of the statement, so the file is complete before
    // ReadPicture opens it.
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    EXPECT_EQ(ReadPicture(dir / name), DecodePicture(bytes, name));
  }
  // The content must also select the right decoder: the .bmp-named file decodes as the PNG, and
  // the .jpg-named one as the BMP source.
  EXPECT_EQ(ReadPicture(dir / "png-named.bmp"), DecodePng(png));
  EXPECT_EQ(ReadPicture(dir / "bmp-named.jpg"), bmpSource);

  // Errors name the file, whether it is missing or damaged.
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, Bytes>>{
           {"missing.png", {}}, {"cut.png", Cut(png, 40)}, {"junk.jpg", Text("JFIF")}}) {
    SCOPED_TRACE(name);
    const auto path = dir / name;
    // missing.png is never written, so ReadPicture must report the absent file as a FileError as
    // well.
    if (name != "missing.png") {
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    }
    try {
      ReadPicture(path);
      ADD_FAILURE() << "accepted";
    } catch (const FileError& e) {
      // Both the stored path and the message prefix must be the full path string, not the bare
      // name.
      EXPECT_EQ(e.path(), path.string());
      EXPECT_TRUE(std::string(e.what()).starts_with(path.string() + ": ")) << e.what();
    }
  }
}

TEST(PictureFile, PictureFileNamesByExtensionInAnyCase) {
  // Only the final extension counts, compared without case. "dir.png/e.Bmp" passes, while
  // "b.png.txt" and a bare "png" fail, and "c.jpe" is not one of the accepted jpg or jpeg forms.
  for (const char* name : {"a.bmp", "b.PNG", "c.jpg", "d.JpEg", "dir.png/e.Bmp"}) {
    EXPECT_TRUE(IsPictureFileName(name)) << name;
  }
  for (const char* name : {"a.gif", "b.png.txt", "png", "c.jpe", "d.tiff", "e"}) {
    EXPECT_FALSE(IsPictureFileName(name)) << name;
  }
}

}  // namespace
}  // namespace kestrelo
