// Builds the voice data of the program folder from Debian's Unihan readings
// and espeak-ng's recordings:
//   kestrelo-voice dictionary READINGS.txt DICTIONARY SYLLABLES.txt
//       every GBK character with a Mandarin reading as "character=syllable"
//       (GBK, stored scrambled) and the distinct syllables, one a line
//   kestrelo-voice surnames SURNAMES.txt TABLE SYLLABLES.txt
//       the surname readings (UTF-8 "surname=syllable ..." lines) checked and
//       written as GBK "surname=syllable ..." lines; their syllables are added
//       to the syllable list, so each gets its recording
//   kestrelo-voice trim LIST
//       each line "RAW.wav<TAB>OUT": silence cut off both ends, peak set just
//       below full scale, ends faded against clicks, a short gap after the word
//   kestrelo-voice ding OUT.wav
//       the short chime played before each announcement
//   kestrelo-voice ready OUT.wav
//       the soft two-tone chime played when the next sheet may be laid
// Exit status 0 done, 2 bad input.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/AtomicFile.h"
#include "common/Error.h"
#include "common/GbkText.h"
#include "grading/SoundPlayerWav.h"
#include "settings/RestoreScrambledFile.h"

namespace kestrelo {
namespace {

// ---- Pinyin with tone marks to numbered pinyin ----------------------------

struct ToneVowel {
  char32_t marked;
  char plain;  // 'v' stands for ü, as in the usual ASCII spelling
  int tone;
};

constexpr ToneVowel kToneVowels[] = {
    {U'ā', 'a', 1}, {U'á', 'a', 2}, {U'ǎ', 'a', 3}, {U'à', 'a', 4}, {U'ē', 'e', 1}, {U'é', 'e', 2},
    {U'ě', 'e', 3}, {U'è', 'e', 4}, {U'ī', 'i', 1}, {U'í', 'i', 2}, {U'ǐ', 'i', 3}, {U'ì', 'i', 4},
    {U'ō', 'o', 1}, {U'ó', 'o', 2}, {U'ǒ', 'o', 3}, {U'ò', 'o', 4}, {U'ū', 'u', 1}, {U'ú', 'u', 2},
    {U'ǔ', 'u', 3}, {U'ù', 'u', 4}, {U'ǖ', 'v', 1}, {U'ǘ', 'v', 2}, {U'ǚ', 'v', 3}, {U'ǜ', 'v', 4},
    {U'ü', 'v', 0}, {U'ḿ', 'm', 2}, {U'ń', 'n', 2}, {U'ň', 'n', 3}, {U'ǹ', 'n', 4},
};

std::u32string DecodeUtf8(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (int k = 1; k < n && i + static_cast<std::size_t>(k) < s.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
    }
    out.push_back(cp);
    i += static_cast<std::size_t>(n);
  }
  return out;
}

// "zhāng" gives "zhang1", "lǜ" "lv4", a syllable without mark tone 5.
// Empty when the reading holds a letter this spelling cannot write.
std::string NumberTones(std::string_view reading) {
  std::string plain;
  int tone = 5;
  for (const char32_t c : DecodeUtf8(reading)) {
    if (c >= U'a' && c <= U'z') {
      plain.push_back(static_cast<char>(c));
      continue;
    }
    bool known = false;
    for (const ToneVowel& v : kToneVowels) {
      if (v.marked != c) continue;
      plain.push_back(v.plain);
      if (v.tone != 0) tone = v.tone;
      known = true;
      break;
    }
    if (!known) return {};
  }
  if (plain.empty()) return {};
  return plain + std::to_string(tone);
}

// ---- dictionary -----------------------------------------------------------

// Code point of the first kMandarin reading of each character.
std::map<char32_t, std::string> ReadMandarin(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileError(path, "cannot open");
  std::map<char32_t, std::string> readings;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || !line.starts_with("U+")) continue;
    const std::size_t t1 = line.find('\t');
    const std::size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
    if (t2 == std::string::npos || line.compare(t1 + 1, t2 - t1 - 1, "kMandarin") != 0) continue;
    const char32_t cp = static_cast<char32_t>(std::stoul(line.substr(2, t1 - 2), nullptr, 16));
    std::string value = line.substr(t2 + 1);
    if (!value.empty() && value.back() == '\r') value.pop_back();
    readings[cp] = value.substr(0, value.find(' '));
  }
  if (readings.empty()) throw FileError(path, "holds no kMandarin readings");
  return readings;
}

int MakeDictionary(const std::string& readingsPath, const std::string& dictPath,
                   const std::string& syllablesPath) {
  const std::map<char32_t, std::string> readings = ReadMandarin(readingsPath);
  std::string dict;
  std::set<std::string> syllables;
  std::size_t entries = 0, unspellable = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      const std::string gbk{static_cast<char>(lead), static_cast<char>(trail)};
      std::string utf8;
      try {
        utf8 = GbkToUtf8(gbk);
      } catch (const Error&) {
        continue;  // an unassigned code
      }
      const std::u32string cps = DecodeUtf8(utf8);
      if (cps.size() != 1) continue;
      const auto it = readings.find(cps[0]);
      if (it == readings.end()) continue;
      const std::string syllable = NumberTones(it->second);
      if (syllable.empty()) {
        ++unspellable;
        continue;
      }
      dict += gbk + "=" + syllable + "\n";
      syllables.insert(syllable);
      ++entries;
    }
  }
  ScrambleBytes(dict);
  WriteFileAtomically(dictPath, dict);
  std::string list;
  for (const std::string& s : syllables) list += s + "\n";
  WriteFileAtomically(syllablesPath, list);
  std::cout << entries << " characters, " << syllables.size() << " syllables";
  if (unspellable) std::cout << ", " << unspellable << " readings not spelt in numbered pinyin";
  std::cout << "\n";
  return 0;
}

// ---- surnames --------------------------------------------------------------

// Numbered pinyin as the dictionary spells it: letters, then a tone 1 to 5.
bool IsNumberedSyllable(std::string_view s) {
  if (s.size() < 2 || s.back() < '1' || s.back() > '5') return false;
  return std::all_of(s.begin(), s.end() - 1, [](char c) { return c >= 'a' && c <= 'z'; });
}

std::vector<std::string> SplitBlanks(std::string_view s) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at < s.size()) {
    const std::size_t b = s.find_first_not_of(" \t", at);
    if (b == std::string_view::npos) break;
    const std::size_t e = std::min(s.find_first_of(" \t", b), s.size());
    parts.emplace_back(s.substr(b, e - b));
    at = e;
  }
  return parts;
}

// The surname table: one reading per character of each surname, so a name's
// first characters are spoken as a surname and not by their usual reading.
int MakeSurnames(const std::string& sourcePath, const std::string& tablePath,
                 const std::string& syllablesPath) {
  std::ifstream in(sourcePath, std::ios::binary);
  if (!in) throw FileError(sourcePath, "cannot open");
  std::string table;
  std::set<std::string> seen, added;
  std::set<std::string> syllables;
  {
    std::ifstream list(syllablesPath, std::ios::binary);
    if (!list) throw FileError(syllablesPath, "cannot open");
    for (std::string s; std::getline(list, s);)
      if (!s.empty()) syllables.insert(s);
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    if (SplitBlanks(line).empty()) continue;
    const auto bad = [&](const std::string& why) {
      return FileError(sourcePath, "line " + std::to_string(number) + ": " + why);
    };
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) throw bad("no \"=\"");
    const std::vector<std::string> key = SplitBlanks(line.substr(0, eq));
    const std::vector<std::string> readings = SplitBlanks(line.substr(eq + 1));
    if (key.size() != 1) throw bad("one surname before \"=\"");
    const std::string& surname = key[0];
    const std::size_t chars = DecodeUtf8(surname).size();
    if (chars < 1 || chars > 2) throw bad("a surname has one or two characters");
    if (readings.size() != chars) throw bad("one syllable per character of " + surname);
    for (const std::string& r : readings)
      if (!IsNumberedSyllable(r)) throw bad("\"" + r + "\" is not numbered pinyin");
    if (!seen.insert(surname).second) throw bad(surname + " is listed twice");
    std::string gbk;
    try {
      gbk = Utf8ToGbk(surname);
    } catch (const Error&) {
      throw bad("not UTF-8 text");
    }
    if (GbkToUtf8(gbk) != surname) throw bad(surname + " cannot be written in GBK");
    table += gbk + "=";
    for (std::size_t i = 0; i < readings.size(); ++i) {
      table += (i ? " " : "") + readings[i];
      if (syllables.insert(readings[i]).second) added.insert(readings[i]);
    }
    table += "\n";
  }
  if (seen.empty()) throw FileError(sourcePath, "holds no surnames");
  WriteFileAtomically(tablePath, table);
  std::string list;
  for (const std::string& s : syllables) list += s + "\n";
  WriteFileAtomically(syllablesPath, list);
  std::cout << seen.size() << " surnames, " << added.size() << " syllables added\n";
  return 0;
}

// ---- sounds ---------------------------------------------------------------

constexpr double kPeak = 0.89 * 32767;  // about -1 dBFS: loud, never clipping
constexpr int kSilenceLevel = 300;      // below this a sample counts as silence
// The recordings end in long silence; words played one after another need
// only a short gap to stay distinct. The fades keep the cut ends from clicking.
constexpr double kLeadMs = 2, kFadeInMs = 3, kFadeOutMs = 8, kGapMs = 30;

void Trim(TWavSound& sound, const std::string& name) {
  std::vector<std::int16_t>& s = sound.Samples;
  const std::size_t ch = static_cast<std::size_t>(sound.Channels);
  std::size_t first = s.size(), last = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (std::abs(static_cast<int>(s[i])) > kSilenceLevel) {
      first = std::min(first, i);
      last = i;
    }
  }
  if (first >= s.size()) throw FileError(name, "holds only silence");
  const auto frames = [&](double ms) {
    return static_cast<std::size_t>(ms * sound.SampleRate / 1000) * ch;
  };
  const std::size_t begin =
      first / ch * ch >= frames(kLeadMs) ? first / ch * ch - frames(kLeadMs) : 0;
  const std::size_t end = (last / ch + 1) * ch;
  std::vector<std::int16_t> cut(s.begin() + static_cast<std::ptrdiff_t>(begin),
                                s.begin() + static_cast<std::ptrdiff_t>(end));

  int peak = 1;
  for (const std::int16_t v : cut) peak = std::max(peak, std::abs(static_cast<int>(v)));
  const double gain = kPeak / peak;
  const std::size_t n = cut.size();
  const std::size_t fadeIn = std::min(n / 2, std::max<std::size_t>(frames(kFadeInMs), ch));
  const std::size_t fadeOut = std::min(n / 2, std::max<std::size_t>(frames(kFadeOutMs), ch));
  for (std::size_t i = 0; i < n; ++i) {
    double g = gain;
    const std::size_t frame = i / ch * ch, fromEnd = (n - ch) - frame;
    if (frame < fadeIn) g *= static_cast<double>(frame) / fadeIn;
    if (fromEnd < fadeOut) g *= static_cast<double>(fromEnd) / fadeOut;
    cut[i] = static_cast<std::int16_t>(std::lround(std::clamp(cut[i] * g, -32767.0, 32767.0)));
  }
  cut.resize(n + frames(kGapMs), 0);
  s = std::move(cut);
}

int TrimList(const std::string& listPath) {
  std::ifstream in(listPath, std::ios::binary);
  if (!in) throw FileError(listPath, "cannot open");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) throw FileError(listPath, "line without a tab: " + line);
    const std::string raw = line.substr(0, tab), out = line.substr(tab + 1);
    TWavSound sound = DecodeWav(ReadWholeFile(raw), raw);
    Trim(sound, raw);
    WriteFileAtomically(out, EncodeWav(sound));
  }
  return 0;
}

// Sums decaying partials: a struck bell or a soft chime. Each note starts
// at `at` seconds; the sound is scaled to `level` of full scale.
struct Partial {
  double freq, amp;
};
struct Note {
  double at, attack, decay;
  std::vector<Partial> partials;
};

TWavSound Synthesise(const std::vector<Note>& notes, double seconds, double release, double level) {
  TWavSound sound;
  sound.SampleRate = 22050;
  const std::size_t n = static_cast<std::size_t>(seconds * sound.SampleRate);
  std::vector<double> wave(n);
  double peak = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / sound.SampleRate;
    double v = 0;
    for (const Note& note : notes) {
      const double u = t - note.at;
      if (u < 0) continue;
      double nv = 0;
      for (const Partial& p : note.partials)
        nv += p.amp * std::sin(2 * std::numbers::pi * p.freq * u);
      v += nv * std::min(1.0, u / note.attack) * std::exp(-u / note.decay);
    }
    v *= std::min(1.0, (seconds - t) / release);
    wave[i] = v;
    peak = std::max(peak, std::abs(v));
  }
  for (double v : wave)
    sound.Samples.push_back(static_cast<std::int16_t>(std::lround(v / peak * level * 32767)));
  return sound;
}

// A small bell: a struck partial series with a quick attack and a decay,
// short enough not to hold up the announcement after it.
int MakeDing(const std::string& out) {
  const Note bell{0, 0.004, 0.07, {{1318.5, 1.0}, {2637.0, 0.35}, {3955.5, 0.12}, {1975.5, 0.25}}};
  WriteFileAtomically(out, EncodeWav(Synthesise({bell}, 0.2, 0.01, 0.7)));
  return 0;
}

// The next sheet may be laid: two soft rising tones, lower, rounder and
// quieter than the bell, so that neither it nor the refusal beep is mistaken
// for the other.
int MakeReady(const std::string& out) {
  const Note low{0, 0.012, 0.09, {{784.0, 1.0}, {1568.0, 0.15}}};       // G5
  const Note high{0.14, 0.012, 0.11, {{1046.5, 1.0}, {2093.0, 0.15}}};  // C6
  WriteFileAtomically(out, EncodeWav(Synthesise({low, high}, 0.42, 0.02, 0.45)));
  return 0;
}

int Usage() {
  std::cerr << "usage: kestrelo-voice dictionary READINGS.txt DICTIONARY SYLLABLES.txt\n"
               "       kestrelo-voice surnames SURNAMES.txt TABLE SYLLABLES.txt\n"
               "       kestrelo-voice trim LIST\n"
               "       kestrelo-voice ding OUT.wav\n"
               "       kestrelo-voice ready OUT.wav\n";
  return 2;
}

int Run(const std::vector<std::string>& a) {
  if (a.size() == 4 && a[0] == "dictionary") return MakeDictionary(a[1], a[2], a[3]);
  if (a.size() == 2 && a[0] == "trim") return TrimList(a[1]);
  if (a.size() == 4 && a[0] == "surnames") return MakeSurnames(a[1], a[2], a[3]);
  if (a.size() == 2 && a[0] == "ding") return MakeDing(a[1]);
  if (a.size() == 2 && a[0] == "ready") return MakeReady(a[1]);
  return Usage();
}

}  // namespace
}  // namespace kestrelo

int main(int argc, char** argv) {
  try {
    return kestrelo::Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::cerr << "kestrelo-voice: " << e.what() << "\n";
    return 2;
  }
}
