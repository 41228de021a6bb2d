#include "imaging/PictureFile.h"

// clang-format off
#include <cstdio>   // jpeglib.h needs FILE declared first
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "common/AtomicFile.h"
#include "common/Error.h"
#include "imaging/BmpFile.h"

// Both libraries report errors by longjmp from deep inside their C code. Every
// call into them therefore runs in a "step": a plain function over a state
// struct, started by Guarded() which holds the setjmp. Steps keep no C++
// object with a destructor alive, so a jump skips nothing that must run; the
// C++ work (checking sizes, allocating the picture) happens between steps.

namespace kestrelo {
namespace {

constexpr std::size_t kMessageSize = 256;

// The header's size, checked before anything is allocated for it.
void CheckHeaderSize(std::uint64_t width, std::uint64_t height, const std::string& name) {
  if (width > Picture::kMaxSide || height > Picture::kMaxSide ||
      width * height > static_cast<std::uint64_t>(Picture::kMaxPixels)) {
    throw FileError(name, "picture size " + std::to_string(width) + " x " + std::to_string(height) +
                              " is too large (at most " + std::to_string(Picture::kMaxSide) +
                              " per side and " + std::to_string(Picture::kMaxPixels) + " pixels)");
  }
  if (width == 0 || height == 0) {
    throw FileError(name, "picture size " + std::to_string(width) + " x " + std::to_string(height) +
                              " is empty");
  }
}

template <typename State>
bool Guarded(State& s, void (*step)(State&)) {
  if (setjmp(s.jump) != 0) return false;
  step(s);
  return true;
}

template <typename State>
[[noreturn]] void Fail(State& s, const char* message) {
  std::snprintf(s.message, kMessageSize, "%s", message);
  std::longjmp(s.jump, 1);
}

std::vector<std::uint8_t*> RowPointers(Picture& picture) {
  std::vector<std::uint8_t*> rows(static_cast<std::size_t>(picture.Height()));
  for (int y = 0; y < picture.Height(); ++y) rows[static_cast<std::size_t>(y)] = picture.Row(y);
  return rows;
}

// ---------------------------------------------------------------- PNG

// How decoded rows reach the picture.
enum class PngRows {
  kBgr,      // straight into the picture
  kBgra,     // composited over white
  kPalette,  // one index a pixel, looked up in the palette
};

struct PngState {
  std::jmp_buf jump;
  char message[kMessageSize];
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
  png_structp png;
  png_infop info;
  png_uint_32 width;
  png_uint_32 height;
  int bitsPerPixel;  // as stored
  PngRows kind;
  int bytesPerPixel;             // of the decoded rows
  int passes;                    // 7 when interlaced
  std::uint8_t palette[256][3];  // BGR, already over white
  int paletteSize;
  std::uint8_t* const* rows;    // where libpng puts the decoded rows
  std::uint8_t* const* output;  // the picture's rows
};

[[noreturn]] void PngFail(png_structp png, png_const_charp message) {
  Fail(*static_cast<PngState*>(png_get_error_ptr(png)), message);
}

// What libpng still only warns about concerns chunks we skip anyway.
void PngWarn(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep out, std::size_t count) {
  PngState& s = *static_cast<PngState*>(png_get_io_ptr(png));
  if (count > s.size - s.at) png_error(png, "the file ends early (truncated)");
  std::memcpy(out, s.data + s.at, count);
  s.at += count;
}

void PngHeaderStep(PngState& s) {
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, PngFail, PngWarn);
  if (s.png == nullptr) Fail(s, "out of memory");
  s.info = png_create_info_struct(s.png);
  if (s.info == nullptr) Fail(s, "out of memory");
  png_set_read_fn(s.png, &s, PngRead);
  // Faults libpng would let pass with a warning (a bad zlib checksum, extra
  // image data) mean wrong pixels here.
  png_set_benign_errors(s.png, 0);
  // Metadata (colour profiles, text, gamma) plays no part in reading marks;
  // skipping it also keeps its harmless faults from refusing a good picture.
  png_set_keep_unknown_chunks(s.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  // Our own size limit, checked right after the header, names the size;
  // libpng's default limit would only say "Invalid IHDR data".
  png_set_user_limits(s.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_read_info(s.png, s.info);
  s.width = png_get_image_width(s.png, s.info);
  s.height = png_get_image_height(s.png, s.info);
  s.bitsPerPixel = png_get_channels(s.png, s.info) * png_get_bit_depth(s.png, s.info);
}

// Alpha over white, rounded: a scanned sheet has no transparency, and white
// keeps transparent areas from reading as ink.
std::uint8_t OverWhite(unsigned value, unsigned alpha) {
  return static_cast<std::uint8_t>((value * alpha + 255u * (255u - alpha) + 127u) / 255u);
}

void PngTransformStep(PngState& s) {
  if (png_get_color_type(s.png, s.info) == PNG_COLOR_TYPE_PALETTE) {
    // libpng's own expansion turns an index beyond the palette into black,
    // which would read as ink, and its check for them is skipped once it
    // expands; so the indices are looked up here.
    png_set_packing(s.png);
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(s.png, s.info, &colours, &count);
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    if (png_get_valid(s.png, s.info, PNG_INFO_tRNS) != 0) {
      png_get_tRNS(s.png, s.info, &alpha, &alphaCount, nullptr);
    }
    s.paletteSize = std::min(count, 256);
    for (int i = 0; i < s.paletteSize; ++i) {
      const unsigned a = i < alphaCount ? alpha[i] : 255u;
      s.palette[i][0] = OverWhite(colours[i].blue, a);
      s.palette[i][1] = OverWhite(colours[i].green, a);
      s.palette[i][2] = OverWhite(colours[i].red, a);
    }
  } else {
    png_set_expand_gray_1_2_4_to_8(s.png);
    png_set_tRNS_to_alpha(s.png);
    png_set_scale_16(s.png);
    png_set_gray_to_rgb(s.png);
    png_set_bgr(s.png);
  }
  s.passes = png_set_interlace_handling(s.png);
  png_read_update_info(s.png, s.info);
  s.bytesPerPixel = png_get_channels(s.png, s.info);
  s.kind = png_get_color_type(s.png, s.info) == PNG_COLOR_TYPE_PALETTE ? PngRows::kPalette
           : s.bytesPerPixel == 4                                      ? PngRows::kBgra
                                                                       : PngRows::kBgr;
  const int expected = s.kind == PngRows::kPalette ? 1 : s.kind == PngRows::kBgra ? 4 : 3;
  if (png_get_bit_depth(s.png, s.info) != 8 || s.bytesPerPixel != expected ||
      png_get_rowbytes(s.png, s.info) != static_cast<std::size_t>(s.width) * s.bytesPerPixel) {
    Fail(s, "unexpected pixel layout after conversion");
  }
}

void PngConvertRow(PngState& s, const std::uint8_t* in, std::uint8_t* out) {
  if (s.kind == PngRows::kBgra) {
    for (png_uint_32 x = 0; x < s.width; ++x, in += 4, out += 3) {
      for (int c = 0; c < 3; ++c) out[c] = OverWhite(in[c], in[3]);
    }
  } else {
    for (png_uint_32 x = 0; x < s.width; ++x, out += 3) {
      const int index = in[x];
      if (index >= s.paletteSize) {
        std::snprintf(s.message, kMessageSize, "pixel index %d is beyond the palette of %d colours",
                      index, s.paletteSize);
        std::longjmp(s.jump, 1);
      }
      std::memcpy(out, s.palette[index], 3);
    }
  }
}

void PngPixelStep(PngState& s) {
  if (s.kind == PngRows::kBgr) {
    png_read_image(s.png, const_cast<png_bytepp>(s.rows));
  } else if (s.passes == 1) {
    // One row buffer suffices; rows[0] is it.
    for (png_uint_32 y = 0; y < s.height; ++y) {
      png_read_row(s.png, s.rows[0], nullptr);
      PngConvertRow(s, s.rows[0], s.output[y]);
    }
  } else {
    // Interlaced passes fill rows piecemeal: all are kept to the last pass.
    png_read_image(s.png, const_cast<png_bytepp>(s.rows));
    for (png_uint_32 y = 0; y < s.height; ++y) PngConvertRow(s, s.rows[y], s.output[y]);
  }
  png_read_end(s.png, nullptr);
}

// ---------------------------------------------------------------- JPEG

// A legitimate progressive file has about ten scans; thousands of tiny scans
// over a large picture would make each one walk every block again.
constexpr int kMaxJpegScans = 100;

struct JpegState {
  std::jmp_buf jump;
  char message[kMessageSize];
  jpeg_decompress_struct info;
  jpeg_error_mgr errors;
  jpeg_progress_mgr progress;
  const std::uint8_t* data;
  std::size_t size;
  std::uint8_t* const* rows;
};

[[noreturn]] void JpegFail(j_common_ptr info) {
  JpegState& s = *static_cast<JpegState*>(info->client_data);
  if (info->err->msg_code == JWRN_JPEG_EOF) Fail(s, "the file ends early (truncated)");
  char text[JMSG_LENGTH_MAX];
  info->err->format_message(info, text);
  Fail(s, text);
}

// libjpeg only warns about damaged data and goes on with guessed pixels (a
// cut file becomes grey at the bottom); for a sheet those are faults. Other
// warnings concern markers that do not change the pixels.
void JpegMessage(j_common_ptr info, int level) {
  if (level >= 0) return;  // trace output
  switch (info->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
      JpegFail(info);
    default:
      ++info->err->num_warnings;
  }
}

void JpegOutput(j_common_ptr) {}

void JpegProgress(j_common_ptr info) {
  const auto* d = reinterpret_cast<j_decompress_ptr>(info);
  if (d->input_scan_number > kMaxJpegScans) {
    JpegState& s = *static_cast<JpegState*>(info->client_data);
    std::snprintf(s.message, kMessageSize, "more than %d scans", kMaxJpegScans);
    std::longjmp(s.jump, 1);
  }
}

void JpegHeaderStep(JpegState& s) {
  jpeg_create_decompress(&s.info);
  s.info.progress = &s.progress;
  jpeg_mem_src(&s.info, s.data, static_cast<unsigned long>(s.size));
  jpeg_read_header(&s.info, TRUE);
}

void JpegStartStep(JpegState& s) {
  s.info.out_color_space = JCS_EXT_BGR;  // grey is widened to BGR too
  jpeg_start_decompress(&s.info);        // a progressive file is read whole here
  if (s.info.output_width != s.info.image_width || s.info.output_height != s.info.image_height ||
      s.info.output_components != 3) {
    Fail(s, "unexpected pixel layout after conversion");
  }
}

void JpegPixelStep(JpegState& s) {
  while (s.info.output_scanline < s.info.output_height) {
    if (jpeg_read_scanlines(&s.info, const_cast<JSAMPARRAY>(s.rows + s.info.output_scanline),
                            s.info.output_height - s.info.output_scanline) == 0) {
      Fail(s, "no more rows");
    }
  }
  jpeg_finish_decompress(&s.info);  // reads on to the end marker
}

std::string JpegColourName(J_COLOR_SPACE space) { return space == JCS_YCCK ? "YCCK" : "CMYK"; }

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool StartsWith(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}  // namespace

Picture DecodePng(std::span<const std::uint8_t> bytes, const std::string& name) {
  PngState s{};
  s.data = bytes.data();
  s.size = bytes.size();
  struct Release {
    PngState& s;
    ~Release() { png_destroy_read_struct(&s.png, &s.info, nullptr); }
  } release{s};
  const auto fault = [&] {
    return FileError(name, std::string("unreadable PNG picture: ") + s.message);
  };

  if (!Guarded(s, PngHeaderStep)) throw fault();
  CheckHeaderSize(s.width, s.height, name);
  // Deflate packs at most 1032 bytes into one, so a file too short for the
  // pixels its header claims is refused before the picture is allocated.
  constexpr std::uint64_t kMaxDeflateRatio = 1032;
  if (std::uint64_t{s.width} * s.height * s.bitsPerPixel / 8 > kMaxDeflateRatio * s.size) {
    throw FileError(name, "unreadable PNG picture: the file is too short for a " +
                              std::to_string(s.width) + " x " + std::to_string(s.height) +
                              " picture (truncated or damaged)");
  }
  if (!Guarded(s, PngTransformStep)) throw fault();

  Picture picture(static_cast<int>(s.width), static_cast<int>(s.height));
  const std::vector<std::uint8_t*> pictureRows = RowPointers(picture);
  std::vector<std::uint8_t> decoded;
  std::vector<std::uint8_t*> decodedRows;
  if (s.kind == PngRows::kBgr) {
    s.rows = pictureRows.data();
  } else {
    const std::size_t count = s.passes == 1 ? 1 : s.height;
    const std::size_t stride = static_cast<std::size_t>(s.width) * s.bytesPerPixel;
    decoded.resize(stride * count);
    for (std::size_t y = 0; y < count; ++y) decodedRows.push_back(decoded.data() + y * stride);
    s.rows = decodedRows.data();
    s.output = pictureRows.data();
  }
  if (!Guarded(s, PngPixelStep)) throw fault();
  return picture;
}

Picture DecodeJpeg(std::span<const std::uint8_t> bytes, const std::string& name) {
  JpegState s{};
  s.data = bytes.data();
  s.size = bytes.size();
  s.info.err = jpeg_std_error(&s.errors);
  s.errors.error_exit = JpegFail;
  s.errors.emit_message = JpegMessage;
  s.errors.output_message = JpegOutput;
  s.info.client_data = &s;  // kept by jpeg_create_decompress
  s.progress.progress_monitor = JpegProgress;
  struct Release {
    JpegState& s;
    ~Release() { jpeg_destroy_decompress(&s.info); }
  } release{s};
  const auto fault = [&] {
    return FileError(name, std::string("unreadable JPEG picture: ") + s.message);
  };

  if (bytes.empty()) throw FileError(name, "unreadable JPEG picture: the file is empty");
  if (!Guarded(s, JpegHeaderStep)) throw fault();
  CheckHeaderSize(s.info.image_width, s.info.image_height, name);
  if (s.info.jpeg_color_space == JCS_CMYK || s.info.jpeg_color_space == JCS_YCCK) {
    throw FileError(name, JpegColourName(s.info.jpeg_color_space) +
                              " JPEG pictures are not supported; save it in RGB or grey");
  }
  if (!Guarded(s, JpegStartStep)) throw fault();

  Picture picture(static_cast<int>(s.info.output_width), static_cast<int>(s.info.output_height));
  const std::vector<std::uint8_t*> rows = RowPointers(picture);
  s.rows = rows.data();
  if (!Guarded(s, JpegPixelStep)) throw fault();
  return picture;
}

Picture DecodePicture(std::span<const std::uint8_t> bytes, const std::string& name) {
  static constexpr std::array<std::uint8_t, 2> kBmp = {'B', 'M'};
  static constexpr std::array<std::uint8_t, 3> kJpeg = {0xFF, 0xD8, 0xFF};
  if (bytes.empty()) throw FileError(name, "the file is empty");
  if (StartsWith(bytes, kBmp)) return DecodeBmp(bytes, name);
  if (StartsWith(bytes, kPngSignature)) return DecodePng(bytes, name);
  if (StartsWith(bytes, kJpeg)) return DecodeJpeg(bytes, name);
  throw FileError(name, "not a BMP, PNG or JPEG picture");
}

Picture ReadPicture(const std::filesystem::path& path) {
  const std::string bytes = ReadWholeFile(path);
  return DecodePicture(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                       path.string());
}

bool IsPictureFileName(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  return ext == ".bmp" || ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}

}  // namespace kestrelo
