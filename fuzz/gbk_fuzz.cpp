// GBK and UTF-8 conversion on any bytes: valid UTF-8 converts to GBK of the
// length GbkLength gives and cuts to whole characters within the width;
// valid GBK converts to valid UTF-8; anything else is refused with an Error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/Error.h"
#include "common/GbkText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrelo;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (IsValidUtf8(bytes)) {
    const std::string gbk = Utf8ToGbk(bytes);
    if (gbk.size() != GbkLength(bytes)) std::abort();
    for (std::size_t width : {std::size_t{0}, std::size_t{1}, std::size_t{10}, size / 2}) {
      const std::string cut = CutToGbkBytes(bytes, width);
      if (GbkLength(cut) > width || !IsValidUtf8(cut) || bytes.compare(0, cut.size(), cut) != 0)
        std::abort();
    }
    // Back from GBK: whatever GBK holds (the rest became '?') is UTF-8 again.
    if (!IsValidUtf8(GbkToUtf8(gbk))) std::abort();
  } else {
    try {
      Utf8ToGbk(bytes);
      std::abort();
    } catch (const Error&) {
    }
  }
  try {
    if (!IsValidUtf8(GbkToUtf8(bytes))) std::abort();
  } catch (const Error&) {
  }
  return 0;
}
