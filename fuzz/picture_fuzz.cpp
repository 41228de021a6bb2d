// Any byte string is either decoded, whatever its signature, or refused with
// an Error; whatever decodes is a non-empty picture within the size limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "common/Error.h"
#include "imaging/PictureFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const kestrelo::Picture picture = kestrelo::DecodePicture(std::span(data, size), "fuzz.pic");
    if (picture.Empty() || picture.Width() > kestrelo::Picture::kMaxSide ||
        picture.Height() > kestrelo::Picture::kMaxSide ||
        static_cast<std::int64_t>(picture.Width()) * picture.Height() >
            kestrelo::Picture::kMaxPixels) {
      std::abort();
    }
  } catch (const kestrelo::Error&) {
  }
  return 0;
}
