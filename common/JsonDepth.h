#pragma once
// The JSON library nests its values by recursion (in copying, comparing,
// writing), so a text nested deeper than any real file runs out of stack.
// Its depth is measured on the bytes, before anything is parsed.
#include <cstddef>
#include <string_view>

namespace kestrelo {

// Far more than a card template or the debug switches ever use.
inline constexpr std::size_t kMaxJsonDepth = 64;

// The deepest nesting of arrays and objects in the text; brackets inside
// strings do not count. Stops counting once past `limit`.
inline std::size_t JsonNestingDepth(std::string_view text, std::size_t limit = kMaxJsonDepth) {
  std::size_t depth = 0, deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest && (deepest = depth) > limit) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace kestrelo
