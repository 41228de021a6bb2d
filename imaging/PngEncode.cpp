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

// A sheet holds few colours (paper, ink and the reading's marks): up to 256
// are written as a palette, a third of the bytes to compress. Runs of one
// colour are long, so the last colour is tried before the palette is searched.
struct Indexed {
  std::vector<png_color> Palette;
  std::vector<png_byte> Pixels;  // one index per pixel, row after row
};

bool ToPalette(const Picture& picture, Indexed& out) {
  out.Pixels.resize(static_cast<std::size_t>(picture.Width()) *
                    static_cast<std::size_t>(picture.Height()));
  std::uint32_t last = 0xFFFFFFFF;
  png_byte lastIndex = 0;
  std::vector<std::uint32_t> keys;
  std::size_t at = 0;
  for (int y = 0; y < picture.Height(); ++y) {
    const std::uint8_t* p = picture.Row(y);
    for (int x = 0; x < picture.Width(); ++x, p += 3) {
      const std::uint32_t key = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                                (std::uint32_t{p[2]} << 16);
      if (key != last) {
        std::size_t i = 0;
        while (i < keys.size() && keys[i] != key) ++i;
        if (i == keys.size()) {
          if (keys.size() == 256) return false;
          keys.push_back(key);
          out.Palette.push_back(png_color{p[2], p[1], p[0]});
        }
        last = key;
        lastIndex = static_cast<png_byte>(i);
      }
      out.Pixels[at++] = lastIndex;
    }
  }
  return true;
}

// Everything libpng touches lives outside the function that calls setjmp, so
// no local is left undefined by a longjmp.
bool Encode(WriteState& s, png_structp png, png_infop info, const Picture& picture,
            const Indexed* indexed, std::vector<png_byte>& row) {
  if (setjmp(s.Jump) != 0) return false;
  png_set_write_fn(png, &s, Append, Flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.Width()),
               static_cast<png_uint_32>(picture.Height()), 8,
               indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  if (indexed) {
    png_set_PLTE(png, info, indexed->Palette.data(), static_cast<int>(indexed->Palette.size()));
    png_set_filter(png, 0, PNG_FILTER_NONE);
  } else {
    // Flat areas: the "sub" filter is as good as any and the cheapest to choose.
    png_set_filter(png, 0, PNG_FILTER_SUB);
  }
  png_write_info(png, info);
  if (indexed) {
    const std::size_t width = static_cast<std::size_t>(picture.Width());
    for (int y = 0; y < picture.Height(); ++y)
      png_write_row(png, indexed->Pixels.data() + static_cast<std::size_t>(y) * width);
  } else {
    png_set_bgr(png);
    for (int y = 0; y < picture.Height(); ++y) {
      std::memcpy(row.data(), picture.Row(y), picture.Stride());
      png_write_row(png, row.data());
    }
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
  Indexed indexed;
  const bool fewColours = ToPalette(picture, indexed);
  std::vector<png_byte> row(fewColours ? 0 : picture.Stride());
  const bool ok = info && Encode(s, png, info, picture, fewColours ? &indexed : nullptr, row);
  png_destroy_write_struct(&png, info ? &info : nullptr);
  if (!ok) throw Error(std::string("PNG encoder: ") + (info ? s.Message : "out of memory"));
  return std::move(s.Out);
}

}  // namespace kestrelo
