#pragma once
// File names as the program holds them: UTF-8 text in std::string, turned
// into paths and back without the locale's say.
#include <filesystem>
#include <string>

namespace kestrelo {

inline std::filesystem::path Utf8Path(const std::string& s) {
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

inline std::string PathUtf8(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

}  // namespace kestrelo
