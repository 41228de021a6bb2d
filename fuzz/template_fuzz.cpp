// A card template text is either read into a template whose own text reads
// back to the same template, or refused with an Error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "analysis/CardTemplate.h"
#include "common/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const kestrelo::CardTemplate t = kestrelo::CardTemplate::FromText(text, "fuzz.Config");
    const kestrelo::CardTemplate again = kestrelo::CardTemplate::FromText(t.ToText(), "again");
    if (again.ToText() != t.ToText() || again.Questions.size() != t.Questions.size()) std::abort();
    for (const kestrelo::TemplateBlock& b : t.Questions) (void)t.BlockCells(b);
  } catch (const kestrelo::Error&) {
  }
  return 0;
}
