#pragma once
// The pronunciation dictionary: one line "character=syllable" per character,
// optionally followed by a blank and text that is ignored. The file is GBK on
// disk and may be stored scrambled; in memory the names are UTF-8, so a
// character of a name is looked up as it stands.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrelo {

// Under the program folder.
inline constexpr const char* kPinyinListFile = "DZ.dll/47432789826.dlt";
// The surname readings, lines "surname=syllable ..." with one syllable per
// character of the surname (one or two), GBK on disk. Many surnames are read
// otherwise than their character usually is (曾 zeng1, not ceng2).
inline constexpr const char* kSurnameListFile = "DZ.dll/surnames.txt";

class TPinyinList {
 public:
  // Lines of UTF-8 text, LF or CR LF. A line without "=" is no entry; when a
  // name occurs twice its first entry counts.
  static TPinyinList FromText(std::string_view utf8);

  // The whole value of the entry, or nothing when the name has none.
  std::optional<std::string_view> Value(std::string_view name) const;
  // The value up to its first blank: the syllable file's name.
  std::optional<std::string_view> Syllable(std::string_view name) const;

  // Surname readings in the same line form, the value one syllable per
  // character of the surname. Replaces any earlier ones.
  void SetSurnames(std::string_view utf8);
  // The syllables of a surname, one per character; nothing when the table
  // does not hold it (or holds a reading of the wrong length).
  std::optional<std::vector<std::string_view>> SurnameSyllables(std::string_view surname) const;
  std::size_t SurnameCount() const { return surnames_.size(); }

  std::size_t Size() const { return values_.size(); }
  bool Empty() const { return values_.empty(); }

 private:
  std::unordered_map<std::string, std::string> values_;
  std::unordered_map<std::string, std::string> surnames_;
};

struct PinyinLoadReport {
  bool Found = false;            // the file exists
  bool SurnamesFound = false;    // the surname table exists
  bool Restored = false;         // it was scrambled and is now plain on disk
  std::size_t SkippedLines = 0;  // lines that are not GBK text
  std::string Warning;           // why a scrambled file could not be rewritten
};

// Loads the dictionary of the program folder, restoring a scrambled file in
// place first, and the surname table beside it. A missing file gives an
// empty list (names are then not spoken); a missing surname table leaves
// every character its usual reading. When the restored form cannot be
// written back the file is restored in memory only and the report says why.
// Throws FileError when the file exists but cannot be read.
TPinyinList LoadPinyinList(const std::filesystem::path& programFolder,
                           PinyinLoadReport* report = nullptr);

}  // namespace kestrelo
