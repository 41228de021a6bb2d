/*
 * Plays the spoken announcement for a recorded sheet through the sound player, with all timing
 * taken from the clock. Announce walks through number, name, score and type totals as the settings
 * allow. Each part after the number starts with a Pause, and a false return from the clock ends
 * the whole call at once, padding included. Text is split into UTF-8 characters by CharLength and
 * Characters. Each character becomes a file name: a digit sound under wav/, or a syllable found
 * through the pinyin list. Only pieces that pass IsSafeNamePart are used in file names.
 */
#include "grading/Announce.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "common/DecimalText.h"

namespace kestrelo {
namespace {

// Gaps between the parts of an announcement, in milliseconds; each one goes through Pause, so an
// interrupted clock cuts the announcement short at that point.
constexpr std::int32_t kAfterDingMs = 200;
constexpr std::int32_t kBeforeNameMs = 100;
constexpr std::int32_t kBeforeScoreMs = 100;
constexpr std::int32_t kBeforeTypeTotalMs = 200;
// Step of the wait that pads Announce to FPauseMs; the clock's answer is checked after every step,
// so an interruption ends the wait within about this long.
constexpr std::int32_t kPollMs = 100;

// Spoken in place of an empty or blank name.
constexpr const char* kNameless = "无名";

// Bytes of the UTF-8 character at the start of s; 1 for a byte that starts
// no well-formed character, so damaged text still moves on.
std::size_t CharLength(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  // Lead bytes 0x80 to 0xC1 (continuation bytes and overlong leads) and above 0xF4 give 0 and so
  // count as one byte; for example, a lead 0xE5 followed by two continuation bytes gives 3.
  std::size_t n = lead < 0x80                    ? 1
                  : lead >= 0xC2 && lead <= 0xDF ? 2
                  : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                 : 0;
  // A sequence cut off by the end of s, or broken by a byte that is not a continuation byte,
  // counts as one byte, so Characters always advances by at least one byte.
  if (n == 0 || n > s.size()) return 1;
  for (std::size_t i = 1; i < n; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 1;
  }
  return n;
}

// The pieces are views into s, so they stay valid only while the text behind s does; an empty s
// gives an empty vector.
std::vector<std::string_view> Characters(std::string_view s) {
  std::vector<std::string_view> chars;
  while (!s.empty()) {
    const std::size_t n = CharLength(s);
    chars.push_back(s.substr(0, n));
    s.remove_prefix(n);
  }
  return chars;
}

bool IsBlankChar(std::string_view c) {
  // Any single byte up to the space (control characters included) and the ideographic space U+3000
  // count as blank; since IsBlank checks every character, empty text is blank too.
  return (c.size() == 1 && static_cast<unsigned char>(c[0]) <= ' ') || c == "\u3000";
}

bool IsBlank(std::string_view text) {
  for (std::string_view c : Characters(text)) {
    if (!IsBlankChar(c)) return false;
  }
  return true;
}

// A piece of a file name taken from data: it must not lead out of its folder.
bool IsSafeNamePart(std::string_view part) {
  return part.find('/') == std::string_view::npos && part.find('\0') == std::string_view::npos;
}

}  // namespace

TAnnouncer::TAnnouncer(const Tcfg& cfg, std::filesystem::path programFolder,
                       const TPinyinList& pinyin, TSoundPlayer& player, TClock& clock)
    : cfg_(cfg),
      folder_(std::move(programFolder)),
      pinyin_(pinyin),
      player_(player),
      clock_(clock) {}

// The relative path is appended under the program folder.
std::filesystem::path TAnnouncer::File(std::string_view relative) const {
  return folder_ / relative;
}

void TAnnouncer::PlayDing() {
  player_.PlaySound(File(kDingSound));
  Pause(kAfterDingMs);
}

void TAnnouncer::PlayReady() {
  // No stand-in: the default sound would pass for a refusal's beep.
  player_.PlayFile(File(kReadySound));
}

void TAnnouncer::Announce(std::string_view name, std::string_view number, float score,
                          std::span<const float> typeTotals, int decimals) {
  // The start is taken before any sound plays, so FPauseMs includes the time spent speaking. If
  // the sounds take 1500 ms and FPauseMs is 2000, the final loop waits about five 100 ms steps.
  const std::int64_t start = clock_.NowMs();

  // The word after the number plays only when its file exists, while each digit is passed to
  // PlaySound whether or not its file exists.
  if (cfg_.FSpeakNumber() && !IsBlank(number)) {
    SpeakNumber(number, decimals);
    if (player_.Exists(File(kNumberWordSound))) player_.PlaySound(File(kNumberWordSound));
  }
  if (cfg_.FSpeakName()) {
    if (!Pause(kBeforeNameMs)) return;
    SpeakName(name);
  }
  if (cfg_.FSpeakScore()) {
    if (!Pause(kBeforeScoreMs)) return;
    SpeakNumber(ScoreText(score), decimals);
    if (player_.Exists(File(kPointsWordSound))) player_.PlaySound(File(kPointsWordSound));
  }
  if (cfg_.FSpeakTypeScores()) {
    for (const float total : typeTotals) {
      if (!Pause(kBeforeTypeTotalMs)) return;
      SpeakNumber(ScoreText(total), decimals);
    }
  }

  // A minimum of zero or less never enters the loop.
  const std::int64_t minimum = cfg_.FPauseMs();
  while (clock_.NowMs() - start < minimum) {
    if (!Pause(kPollMs)) return;
  }
}

void TAnnouncer::SpeakNumber(std::string_view text, int decimals) {
  const std::size_t dot = text.find('.');
  if (dot != std::string_view::npos) {
    // The fraction is cut to decimals digits: "12.345" with 1 gives "12.3", and with 0 or less it
    // gives "12.", so the point is still spoken.
    text = text.substr(0, dot + 1 + static_cast<std::size_t>(decimals > 0 ? decimals : 0));
  }
  for (std::string_view c : Characters(text)) {
    if (c == ".") {
      player_.PlaySound(File(kDotSound));
    } else if (IsSafeNamePart(c)) {
      player_.PlaySound(File("wav/" + std::string(c) + ".wav"));
    } else {
      player_.PlayDefaultSound();  // as for any character without a sound file
    }
  }
}

std::vector<std::filesystem::path> TAnnouncer::NameSounds(std::string_view name) const {
  // The replacement name skips the surname lookup, because nameless stays true, and its characters
  // go through the ordinary dictionary.
  const bool nameless = IsBlank(name);
  if (nameless) name = kNameless;
  std::vector<std::filesystem::path> sounds;
  const auto add = [&](std::string_view syllable) {
    const std::filesystem::path file =
        File(std::string(kSyllableFolder) + "/" + std::string(syllable) + ".dlt");
    // Every syllable yields exactly one sound: its .dlt file in the syllable folder, or the
    // unknown-syllable sound when the name is unsafe or no such file exists.
    sounds.push_back(
        IsSafeNamePart(syllable) && player_.Exists(file) ? file : File(kUnknownSyllableSound));
  };
  const std::vector<std::string_view> chars = Characters(name);
  const std::size_t count = std::min<std::size_t>(chars.size(), kMaxSpokenNameChars);
  std::size_t k = 0;
  // A compound surname before a single one: 尉迟 is yu4 chi2, while 尉 alone is wei4.
  for (const std::size_t length : {std::size_t{2}, std::size_t{1}}) {
    if (nameless || count < length) continue;
    // The characters are adjacent views into name, so this spans the first one or two characters
    // as a single string.
    const std::string_view surname(
        chars[0].data(), static_cast<std::size_t>(chars[length - 1].data() - chars[0].data()) +
                             chars[length - 1].size());
    if (const auto syllables = pinyin_.SurnameSyllables(surname)) {
      for (const std::string_view s : *syllables) add(s);
      // Reading continues after the surname's characters; when no surname is found, k stays 0 and
      // every character goes through the dictionary.
      k = length;
      break;
    }
  }
  for (; k < count; ++k) {
    const std::optional<std::string_view> syllable = pinyin_.Syllable(chars[k]);
    if (!syllable) continue;  // not in the dictionary: silently skipped
    add(*syllable);
  }
  return sounds;
}

void TAnnouncer::SpeakName(std::string_view name) {
  for (const std::filesystem::path& sound : NameSounds(name)) player_.PlaySound(sound);
}

}  // namespace kestrelo
