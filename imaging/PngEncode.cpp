#include "imaging/PngEncode.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "common/Error.h"

namespace kestrelo {
namespace {

struct WriteState {
  std::string Out;
  std::jmp_buf Jump;
  char Message[160] = {};
};

[[noreturn]] void Fail(png_structp png, png_const_charp message) {
  WriteState& s = *static_cast<WriteState*>(png_get_error_ptr(png));
  std::strncpy(s.Message, message ? message : "unknown", sizeof s.Message - 1);
  std::longjmp(s.Jump, 1);
}

void Warn(png_structp, png_const_charp) {}

void Append(png_structp png, png_bytep data, std::size_t count) {
  static_cast<WriteState*>(png_get_io_ptr(png))->Out.append(reinterpret_cast<const char*>(data),
                                                            count);
}

void Flush(png_structp) {}

// Everything libpng touches lives outside the function that calls setjmp, so
// no local is left undefined by a longjmp.
bool Encode(WriteState& s, png_structp png, png_infop info, const Picture& picture,
            std::vector<png_byte>& row) {
  if (setjmp(s.Jump) != 0) return false;
  png_set_write_fn(png, &s, Append, Flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.Width()),
               static_cast<png_uint_32>(picture.Height()), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  // Sheets are flat areas of few colours: the "sub" filter is as good as any
  // and the cheapest to choose.
  png_set_filter(png, 0, PNG_FILTER_SUB);
  png_write_info(png, info);
  png_set_bgr(png);
  for (int y = 0; y < picture.Height(); ++y) {
    std::memcpy(row.data(), picture.Row(y), picture.Stride());
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::string EncodePng(const Picture& picture) {
  if (picture.Empty()) throw Error("an empty picture cannot be written as PNG");
  WriteState s;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, Fail, Warn);
  if (!png) throw Error("PNG encoder: out of memory");
  png_infop info = png_create_info_struct(png);
  std::vector<png_byte> row(picture.Stride());
  const bool ok = info && Encode(s, png, info, picture, row);
  png_destroy_write_struct(&png, info ? &info : nullptr);
  if (!ok) throw Error(std::string("PNG encoder: ") + (info ? s.Message : "out of memory"));
  return std::move(s.Out);
}

}  // namespace kestrelo
