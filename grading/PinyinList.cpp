/*
 * Loads the pronunciation dictionary and the surname table into two maps, each keyed by UTF-8
 * text. LoadPinyinList restores a scrambled dictionary first, then decodes each file line by line
 * from GBK, and ParseEntries builds the maps. The lookup methods return views into the stored
 * strings; these stay valid only while the list lives and its map is not replaced.
 */
#include "grading/PinyinList.h"

#include <algorithm>
#include <system_error>

#include "common/AtomicFile.h"
#include "common/Error.h"
#include "common/GbkText.h"
#include "settings/RestoreScrambledFile.h"

namespace kestrelo {
namespace {

// Calls f on every line without its line ending.
template <typename F>
void ForEachLine(std::string_view text, F&& f) {
  // A last line without a newline is still passed on, a final newline adds no empty line, and
  // empty lines in between are passed as empty; "a\r\nb\n" gives "a" and "b".
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    f(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

using Entries = std::unordered_map<std::string, std::string>;

// Lines "name=value"; the first entry of a name counts.
Entries ParseEntries(std::string_view utf8) {
  Entries entries;
  ForEachLine(utf8, [&](std::string_view line) {
    const std::size_t eq = line.find('=');
    // Lines with no "=" or with an empty name are dropped; the value may be empty.
    if (eq == std::string_view::npos || eq == 0) return;
    entries.try_emplace(std::string(line.substr(0, eq)), line.substr(eq + 1));
  });
  return entries;
}

// GBK lines to UTF-8, one damaged line costing only its own entry.
std::string DecodeLines(std::string_view bytes, std::size_t& skipped) {
  std::string utf8;
  // GBK's two-byte characters take three bytes in UTF-8, hence this estimate; it only sizes the
  // buffer.
  utf8.reserve(bytes.size() * 3 / 2);
  ForEachLine(bytes, [&](std::string_view line) {
    try {
      utf8 += GbkToUtf8(line);
      // The newline is added only for a line that decoded, so a bad line vanishes entirely and the
      // lines after it keep their own entries.
      utf8 += '\n';
    } catch (const Error&) {
      ++skipped;
    }
  });
  return utf8;
}

std::size_t Utf8Chars(std::string_view s) {
  std::size_t n = 0;
  // Counts the bytes that are not continuation bytes, which is one per character in well-formed
  // UTF-8.
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

TPinyinList TPinyinList::FromText(std::string_view utf8) {
  TPinyinList list;
  list.values_ = ParseEntries(utf8);
  return list;
}

void TPinyinList::SetSurnames(std::string_view utf8) { surnames_ = ParseEntries(utf8); }

std::optional<std::vector<std::string_view>> TPinyinList::SurnameSyllables(
    std::string_view surname) const {
  const auto it = surnames_.find(std::string(surname));
  if (it == surnames_.end()) return std::nullopt;
  std::vector<std::string_view> syllables;
  std::string_view rest = it->second;
  // Splits on runs of spaces and drops leading and trailing ones: "yu4  chi2 " gives two
  // syllables.
  while (!rest.empty()) {
    const std::size_t b = rest.find_first_not_of(' ');
    if (b == std::string_view::npos) break;
    rest.remove_prefix(b);
    const std::size_t e = std::min(rest.find(' '), rest.size());
    syllables.push_back(rest.substr(0, e));
    rest.remove_prefix(e);
  }
  // A reading that does not fit its surname is no reading.
  if (syllables.size() != Utf8Chars(surname)) return std::nullopt;
  return syllables;
}

std::optional<std::string_view> TPinyinList::Value(std::string_view name) const {
  const auto it = values_.find(std::string(name));
  if (it == values_.end()) return std::nullopt;
  return std::string_view(it->second);
}

std::optional<std::string_view> TPinyinList::Syllable(std::string_view name) const {
  std::optional<std::string_view> value = Value(name);
  // When the value has no blank, find gives npos and substr keeps the whole value.
  if (value) *value = value->substr(0, value->find(' '));
  return value;
}

TPinyinList LoadPinyinList(const std::filesystem::path& programFolder, PinyinLoadReport* report) {
  PinyinLoadReport local;
  // The local report lets the code below always write through r; the reset keeps a reused report
  // from carrying earlier values.
  PinyinLoadReport& r = report ? *report : local;
  r = PinyinLoadReport{};

  const std::filesystem::path path = programFolder / kPinyinListFile;
  std::error_code ec;
  // With the error_code overload, a failing check counts as a missing file instead of throwing.
  // Returning here leaves SurnamesFound false even when a surname table exists.
  if (!std::filesystem::exists(path, ec)) return {};
  r.Found = true;
  std::string surnames;
  const std::filesystem::path surnamePath = programFolder / kSurnameListFile;
  if (std::filesystem::exists(surnamePath, ec)) {
    r.SurnamesFound = true;
    // Lines skipped in the surname table are added to the same counter as the dictionary's.
    surnames = DecodeLines(ReadWholeFile(surnamePath), r.SkippedLines);
  }

  try {
    // Only a FileError is caught; any other failure of the restoration leaves this function.
    r.Restored = RestoreScrambledFile(path);
  } catch (const FileError& e) {
    // A read-only installation still speaks names: the restoration below
    // works on the bytes in memory.
    r.Warning = e.what();
  }
  std::string bytes = ReadWholeFile(path);
  RestoreBytes(bytes);  // only does something when the file could not be rewritten

  TPinyinList list = TPinyinList::FromText(DecodeLines(bytes, r.SkippedLines));
  // Set after FromText, which builds a fresh list with no surnames.
  list.SetSurnames(surnames);
  return list;
}

}  // namespace kestrelo
