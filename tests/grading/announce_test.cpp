/*
 * Tests the spoken announcement of a result and the name dictionaries behind it, then checks the
 * voice data the build puts into the program folder. The AnnounceTest fixture builds a folder of
 * placeholder sound files and gives TAnnouncer a TSoundRecorder, which logs each played file, each
 * missing file, each default sound and each pause as a line prefixed by the simulated time in ms.
 * Pauses advance that clock; playing a sound does not. Tests compare those lines to the expected
 * order of digits, name syllables, word sounds, pauses and the polls that stretch an announcement
 * to its minimum time.
 */
#include "grading/Announce.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/AtomicFile.h"
#include "common/GbkText.h"
#include "grading/PinyinList.h"
#include "grading/SoundPlayerRecorder.h"
#include "grading/SoundPlayerWav.h"
#include "settings/RestoreScrambledFile.h"
#include "tests/common/TempFolder.h"

namespace kestrelo {
namespace {

using Lines = std::vector<std::string>;

// A program folder with every fixed sound and the syllables of a few names.
class AnnounceTest : public ::testing::Test {
 protected:
  AnnounceTest() {
    for (int d = 0; d <= 9; ++d) Touch("wav/" + std::to_string(d) + ".wav");
    for (const char* f : {kDingSound, kDotSound, kNumberWordSound, kPointsWordSound,
                          kUnknownSyllableSound, kReadySound})
      Touch(f);
    for (const char* s : {"zhang1", "san1", "wu2", "ming2", "li3", "si4"})
      Touch(std::string("DZ.dll/") + s + ".dlt");
    // All four speak options on, so the default announcement includes every part.
    cfg_.SetFSpeakNumber(true);
    cfg_.SetFSpeakName(true);
    cfg_.SetFSpeakScore(true);
    cfg_.SetFSpeakTypeScores(true);
  }

  void Touch(const std::string& relative) {
    std::filesystem::create_directories((folder_ / relative).parent_path());
    std::ofstream(folder_ / relative) << "RIFF";  // only its presence counts
  }

  TAnnouncer Announcer() {
    return TAnnouncer(cfg_, folder_.Path(), pinyin_, recorder_, recorder_.Clock());
  }

  TempFolder folder_;
  Tcfg cfg_;
  // The text mixes LF and CRLF ends and a value with extra words after the syllable; 王 has an
  // entry but no syllable file, and 坏 maps to a path that would climb out of the folder.
  TPinyinList pinyin_ = TPinyinList::FromText(
      "张=zhang1\n三=san1 extra text\r\n无=wu2\n名=ming2\n李=li3\n四=si4\n王=wang2\n坏=../../x\n");
  // The recorder serves as the player and supplies the simulated clock passed to TAnnouncer.
  TSoundRecorder recorder_{folder_.Path()};
};

TEST_F(AnnounceTest, FullAnnouncementPlaysInOrderWithItsPausesAndPadsToTheMinimumTime) {
  TAnnouncer a = Announcer();
  const float totals[] = {40, 45};
  a.PlayDing();
  a.Announce("张三", "0815", 85, totals, 1);

  // clang-format off
  const Lines expected = {
      "0 wav/ding.wav", "0 pause 200",                                                         // ding
      "200 wav/0.wav", "200 wav/8.wav", "200 wav/1.wav", "200 wav/5.wav", "200 wav/号.wav",   // number
      "200 pause 100", "300 DZ.dll/zhang1.dlt", "300 DZ.dll/san1.dlt",                         // name
      "300 pause 100", "400 wav/8.wav", "400 wav/5.wav", "400 wav/分.wav",                     // score
      "400 pause 200", "600 wav/4.wav", "600 wav/0.wav",                                       // type 1
      "600 pause 200", "800 wav/4.wav", "800 wav/5.wav",                                       // type 2
  };
  // clang-format on
  const Lines lines = recorder_.Lines();
  // Pauses: 200 ms after the ding and before each type score, 100 ms before the name and the
  // score; the number is spoken digit by digit, leading zero included, then 号.
  ASSERT_GE(lines.size(), expected.size());
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(expected.size())),
            expected);
  // Then 100 ms polls until 2000 ms have passed since Announce began at 200.
  Lines polls;
  // The last sound ends at 800, so 100 ms polls run from 800 through 2100; the one at 2100 brings
  // the clock to 2200 = 200 + 2000, the default minimum time, and the loop stops.
  for (int t = 800; t < 2200; t += 100) polls.push_back(std::to_string(t) + " pause 100");
  EXPECT_EQ(Lines(lines.begin() + static_cast<std::ptrdiff_t>(expected.size()), lines.end()),
            polls);
  EXPECT_EQ(recorder_.Clock().NowMs(), 2200);
}

TEST_F(AnnounceTest, NumbersAreSpokenCharacterByCharacterWithTheFractionCut) {
  struct Case {
    const char* text;
    int decimals;
    Lines sounds;
  };
  // Extra digits are cut, not rounded: 92.75 with one decimal says 7, not 8, and 85.5 with two
  // keeps its single decimal; 100 has no point and so no dot sound.
  const Case cases[] = {
      {"92.75", 1, {"wav/9.wav", "wav/2.wav", "wav/dot.wav", "wav/7.wav"}},
      {"3.60000014305115", 1, {"wav/3.wav", "wav/dot.wav", "wav/6.wav"}},
      {"85.5", 2, {"wav/8.wav", "wav/5.wav", "wav/dot.wav", "wav/5.wav"}},
      {"100", 1, {"wav/1.wav", "wav/0.wav", "wav/0.wav"}},
      // No sound file for the sign: the default sound stands in.
      {"-2", 1, {"missing wav/-.wav", "default sound", "wav/2.wav"}},
      // A character that would lead out of the folder is never made a path.
      {"1/2", 1, {"wav/1.wav", "default sound", "wav/2.wav"}},
  };
  TAnnouncer a = Announcer();
  for (const Case& c : cases) {
    recorder_.Clear();
    a.SpeakNumber(c.text, c.decimals);
    Lines sounds;
    for (const std::string& line : recorder_.Lines())
      sounds.push_back(line.substr(line.find(' ') + 1));
    EXPECT_EQ(sounds, c.sounds) << c.text;
  }
}

TEST_F(AnnounceTest, ScoreIsSpokenFromItsSinglePrecisionTextWithOneDecimal) {
  cfg_.SetFSpeakNumber(false);
  cfg_.SetFSpeakName(false);
  cfg_.SetFSpeakTypeScores(false);
  cfg_.SetFPauseMs(0);
  TAnnouncer a = Announcer();
  // With the other parts off, only the 100 ms pause before the score and the score remain, and
  // FPauseMs 0 adds no polls.
  a.Announce("", "", 92.75f, {}, 1);
  EXPECT_EQ(recorder_.Lines(), (Lines{"0 pause 100", "100 wav/9.wav", "100 wav/2.wav",
                                      "100 wav/dot.wav", "100 wav/7.wav", "100 wav/分.wav"}));
  recorder_.Clear();
  const float three = 1.2f + 1.2f + 1.2f;  // 3.60000014305115 as text
  // The clock runs on from the first announcement, so this one starts at 100.
  a.Announce("", "", three, {}, 1);
  EXPECT_EQ(recorder_.Lines(), (Lines{"100 pause 100", "200 wav/3.wav", "200 wav/dot.wav",
                                      "200 wav/6.wav", "200 wav/分.wav"}));
}

TEST_F(AnnounceTest, NamesAreSpokenThroughTheDictionary) {
  struct Case {
    const char* name;
    Lines sounds;
  };
  // An empty or all-blank name, ideographic space U+3000 included, is spoken as 无名; the eighth
  // character is never spoken, so 张 is dropped in the last case but kept as the fourth in Ann张.
  const Case cases[] = {
      {"张三", {"DZ.dll/zhang1.dlt", "DZ.dll/san1.dlt"}},
      // Only the first seven characters; 王 has no syllable file.
      {"张三李四王张三李四",
       {"DZ.dll/zhang1.dlt", "DZ.dll/san1.dlt", "DZ.dll/li3.dlt", "DZ.dll/si4.dlt", "wav/错.wav",
        "DZ.dll/zhang1.dlt", "DZ.dll/san1.dlt"}},
      {"", {"DZ.dll/wu2.dlt", "DZ.dll/ming2.dlt"}},
      {"  \u3000", {"DZ.dll/wu2.dlt", "DZ.dll/ming2.dlt"}},
      // Characters outside the dictionary are skipped but still count.
      {"Ann张", {"DZ.dll/zhang1.dlt"}},
      {"坏", {"wav/错.wav"}},  // its syllable would lead out of the folder
      {"1234567张", {}},
  };
  TAnnouncer a = Announcer();
  for (const Case& c : cases) {
    Lines sounds;
    for (const auto& f : a.NameSounds(c.name))
      sounds.push_back(f.lexically_relative(folder_.Path()).generic_string());
    EXPECT_EQ(sounds, c.sounds) << c.name;
  }
  recorder_.Clear();
  a.SpeakName("");
  // SpeakName plays the syllables back to back with no pause and no time passing.
  EXPECT_EQ(recorder_.Lines(), (Lines{"0 DZ.dll/wu2.dlt", "0 DZ.dll/ming2.dlt"}));
}

TEST_F(AnnounceTest, SurnamesAreSpokenWithTheirSurnameReadings) {
  pinyin_ = TPinyinList::FromText(
      "曾=ceng2\n单=dan1\n张=zhang1\n小=xiao3\n明=ming2\n尉=wei4\n"
      "迟=chi2\n欧=ou1\n阳=yang2\n无=wu2\n名=ming2\n");
  pinyin_.SetSurnames(
      "曾=zeng1\n单=shan4\n尉=wei4\n尉迟=yu4 chi2\n欧阳=ou1 yang2\n"
      "明=ming2 ming2\n无=mo2\n");
  // Only these and the fixture's syllables exist; yang2 is left out so a surname reading can hit a
  // missing file.
  for (const char* s : {"ceng2", "zeng1", "dan1", "shan4", "xiao3", "wei4", "chi2", "yu4", "ou1"})
    Touch(std::string("DZ.dll/") + s + ".dlt");
  struct Case {
    const char* name;
    Lines syllables;
  };
  // A surname reading applies only at the start of a name, 尉迟 is matched before 尉, and a reading
  // whose syllable count differs from its character count, like 明's two, is not used; 尉迟 counts as
  // two of the seven characters.
  const Case cases[] = {
      {"曾小明", {"zeng1", "xiao3", "ming2"}},
      {"单明", {"shan4", "ming2"}},
      {"张单", {"zhang1", "dan1"}},  // not the surname: the usual reading
      {"小曾", {"xiao3", "ceng2"}},
      {"尉迟明", {"yu4", "chi2", "ming2"}},  // the compound surname first
      {"尉明", {"wei4", "ming2"}},
      {"欧阳小明", {"ou1", "错", "xiao3", "ming2"}},  // yang2 was never recorded
      {"明小", {"ming2", "xiao3"}},                   // a reading of the wrong length is ignored
      {"", {"wu2", "ming2"}},                         // "无名" stands for no name, not a surname
      {"尉迟小明小明小明", {"yu4", "chi2", "xiao3", "ming2", "xiao3", "ming2", "xiao3"}},
  };
  TAnnouncer a = Announcer();
  for (const Case& c : cases) {
    Lines syllables;
    for (const auto& f : a.NameSounds(c.name)) syllables.push_back(f.stem().string());
    EXPECT_EQ(syllables, c.syllables) << c.name;
  }
}

TEST_F(AnnounceTest, WithEveryOptionOffTheMinimumTimeIsStillWaitedAfterTheDing) {
  cfg_.SetFSpeakNumber(false);
  cfg_.SetFSpeakName(false);
  cfg_.SetFSpeakScore(false);
  cfg_.SetFSpeakTypeScores(false);
  cfg_.SetFPauseMs(10000);
  TAnnouncer a = Announcer();
  a.PlayDing();
  a.Announce("张三", "0815", 85, {}, 1);
  const Lines lines = recorder_.Lines();
  // After the ding and its 200 ms pause, 100 polls of 100 ms fill the 10000 ms minimum: the last
  // starts at 10100, the clock ends at 10200.
  ASSERT_EQ(lines.size(), 2u + 100u);
  EXPECT_EQ(lines[0], "0 wav/ding.wav");
  EXPECT_EQ(lines.back(), "10100 pause 100");
  EXPECT_EQ(recorder_.Clock().NowMs(), 10200);
}

TEST_F(AnnounceTest, MissingWordFilesAreSkippedAndMissingSoundsFallBackToTheDefault) {
  TAnnouncer ready = Announcer();
  ready.PlayReady();
  EXPECT_EQ(recorder_.Lines(), (Lines{"0 wav/ready.wav"}));
  recorder_.Clear();
  // A missing ready chime has no stand-in: the default sound would pass for a refusal's beep.
  for (const char* f : {kNumberWordSound, kPointsWordSound, kDingSound, "wav/7.wav", kReadySound}) {
    std::filesystem::remove(folder_ / f);
  }
  cfg_.SetFSpeakName(false);
  cfg_.SetFSpeakTypeScores(false);
  cfg_.SetFPauseMs(0);
  TAnnouncer a = Announcer();
  a.PlayDing();
  a.Announce("", "07", 7, {}, 1);
  a.PlayReady();
  // 07 is spoken 0 then 7, then the score 7, each 7 falling back to the default sound; the removed
  // 号 and 分 leave no line, and the missing ready chime logs a miss with no default sound.
  EXPECT_EQ(recorder_.Lines(),
            (Lines{"0 missing wav/ding.wav", "0 default sound", "0 pause 200", "200 wav/0.wav",
                   "200 missing wav/7.wav", "200 default sound", "200 pause 100",
                   "300 missing wav/7.wav", "300 default sound", "300 missing wav/ready.wav"}));
}

TEST_F(AnnounceTest, AnInterruptedClockEndsTheAnnouncementAtOnce) {
  SteadyClock clock;
  // Interrupted before use, the clock cuts the first pause short, so even a 60000 ms minimum is
  // not waited out.
  clock.Interrupt();
  cfg_.SetFPauseMs(60000);
  TAnnouncer a(cfg_, folder_.Path(), pinyin_, recorder_, clock);
  const auto start = std::chrono::steady_clock::now();
  a.Announce("张三", "0815", 85, {}, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(recorder_.Lines().back(), "0 wav/号.wav");  // stopped at the first pause
}

TEST(PinyinList, ScrambledGbkDictionaryIsRestoredInPlaceAndLoaded) {
  TempFolder folder;
  const std::filesystem::path file = folder / kPinyinListFile;
  std::filesystem::create_directories(file.parent_path());
  // Of these six lines, mixing CRLF and LF and repeating 张, three become entries and the report
  // counts one as skipped.
  const std::string plain = Utf8ToGbk("张=zhang1\r\n三=san1 note\r\n张=wrong4\r\n") +
                            "\xFF\xFF=bad\n" + Utf8ToGbk("no entry here\n名=ming2");
  std::string stored = plain;
  // Stored scrambled; loading must put the plain bytes back into the same file.
  ScrambleBytes(stored);
  WriteFileAtomically(file, stored);

  PinyinLoadReport report;
  const TPinyinList list = LoadPinyinList(folder.Path(), &report);
  EXPECT_TRUE(report.Found);
  EXPECT_TRUE(report.Restored);
  EXPECT_EQ(report.SkippedLines, 1u);
  EXPECT_EQ(ReadWholeFile(file), plain);
  EXPECT_EQ(list.Size(), 3u);
  EXPECT_EQ(list.Syllable("张"), "zhang1");  // the first entry of a name counts
  // Value gives the whole text after '=', Syllable only its first word.
  EXPECT_EQ(list.Value("三"), "san1 note");
  EXPECT_EQ(list.Syllable("三"), "san1");
  EXPECT_EQ(list.Syllable("名"), "ming2");
  EXPECT_FALSE(list.Value("李"));

  EXPECT_FALSE(report.SurnamesFound);
  EXPECT_FALSE(list.SurnameSyllables("张"));

  // The surname table beside it is plain GBK.
  WriteFileAtomically(folder / kSurnameListFile, Utf8ToGbk("曾=zeng1\r\n尉迟=yu4 chi2\n"));
  const TPinyinList withSurnames = LoadPinyinList(folder.Path(), &report);
  EXPECT_TRUE(report.SurnamesFound);
  EXPECT_EQ(withSurnames.SurnameCount(), 2u);
  EXPECT_EQ(withSurnames.SurnameSyllables("尉迟"), (std::vector<std::string_view>{"yu4", "chi2"}));

  // The next start finds the plain file and leaves it alone.
  const TPinyinList again = LoadPinyinList(folder.Path(), &report);
  EXPECT_FALSE(report.Restored);
  EXPECT_EQ(again.Syllable("张"), "zhang1");
  EXPECT_EQ(ReadWholeFile(file), plain);
}

TEST(PinyinList, MissingDictionaryLeavesTheListEmpty) {
  TempFolder folder;
  PinyinLoadReport report;
  EXPECT_TRUE(LoadPinyinList(folder.Path(), &report).Empty());
  EXPECT_FALSE(report.Found);
}

// Each built voice file is its sound and no more: a word starts within a
// few ms and stops at most its short gap after, and every file starts and
// ends silent, so words played back to back neither drag nor click.
TEST(VoiceData, EveryVoiceFileIsTrimmedToItsSoundWithSilentEnds) {
  const std::filesystem::path program = KESTRELO_PROGRAM_DIR;
  constexpr int kSound = 328;  // 1 % of full scale
  std::size_t files = 0;
  for (const char* folder : {"wav", kSyllableFolder}) {
    for (const auto& entry : std::filesystem::directory_iterator(program / folder)) {
      const std::string ext = entry.path().extension().string();
      // Every .wav counts, but a .dlt only when its name starts with a letter; the dictionary file
      // is skipped by its path.
      if (ext != ".wav" && !(ext == ".dlt" && std::isalpha(entry.path().filename().string()[0])))
        continue;
      if (entry.path() == program / kPinyinListFile) continue;
      const std::string name = entry.path().lexically_relative(program).string();
      const TWavSound w = DecodeWav(ReadWholeFile(entry.path()), name);
      const std::vector<std::int16_t>& s = w.Samples;
      const auto loud = [&](std::int16_t v) { return std::abs(static_cast<int>(v)) > kSound; };
      const auto first = std::find_if(s.begin(), s.end(), loud);
      ASSERT_NE(first, s.end()) << name;
      const auto last = std::find_if(s.rbegin(), s.rend(), loud);
      // Samples are counted across all channels, so one lasts 1000 / (rate × channels) ms; at
      // 16000 Hz mono that is 1/16 ms, and the 5 ms limit allows 80 leading quiet samples.
      const double msPerSample = 1000.0 / (w.SampleRate * w.Channels);
      EXPECT_LE((first - s.begin()) * msPerSample, 5) << name << ": silence before the word";
      EXPECT_LE((last - s.rbegin()) * msPerSample, 40) << name << ": silence after the word";
      EXPECT_LE(std::abs(static_cast<int>(s.front())), kSound) << name << " starts with a click";
      EXPECT_LE(std::abs(static_cast<int>(s.back())), kSound) << name << " ends with a click";
      ++files;
    }
  }
  EXPECT_GT(files, 1000u);
}

// The shipped surname table gives surnames their surname reading, and every
// syllable it names is recorded.
TEST(VoiceData, SurnamesSpeakTheirSurnameReadings) {
  const std::filesystem::path program = KESTRELO_PROGRAM_DIR;
  TempFolder copy;
  // Copies are loaded because loading can rewrite the dictionary in place.
  std::filesystem::create_directories((copy / kPinyinListFile).parent_path());
  for (const char* f : {kPinyinListFile, kSurnameListFile})
    std::filesystem::copy_file(program / f, copy / f);
  PinyinLoadReport report;
  const TPinyinList list = LoadPinyinList(copy.Path(), &report);
  ASSERT_TRUE(report.SurnamesFound);
  EXPECT_EQ(report.SkippedLines, 0u);
  EXPECT_GT(list.SurnameCount(), 100u);

  Tcfg cfg;
  TSoundRecorder player(program);
  const TAnnouncer a(cfg, program, list, player, player.Clock());
  const auto syllables = [&](const char* name) {
    Lines out;
    for (const auto& f : a.NameSounds(name)) out.push_back(f.lexically_relative(program).string());
    return out;
  };
  EXPECT_EQ(syllables("曾小明"),
            (Lines{"DZ.dll/zeng1.dlt", "DZ.dll/xiao3.dlt", "DZ.dll/ming2.dlt"}));
  EXPECT_EQ(syllables("单田芳"),
            (Lines{"DZ.dll/shan4.dlt", "DZ.dll/tian2.dlt", "DZ.dll/fang1.dlt"}));
  EXPECT_EQ(syllables("张单"), (Lines{"DZ.dll/zhang1.dlt", "DZ.dll/dan1.dlt"}));
  EXPECT_EQ(syllables("万俟明"), (Lines{"DZ.dll/mo4.dlt", "DZ.dll/qi2.dlt", "DZ.dll/ming2.dlt"}));

  const std::string table = GbkToUtf8(ReadWholeFile(copy / kSurnameListFile));
  std::size_t at = 0;
  // Splits the table on LF and each line's readings after '=' on single spaces, requiring a
  // recording for each; a line without '=' makes find return npos, and npos + 1 wraps to 0, so the
  // whole line is taken as readings.
  while (at < table.size()) {
    std::size_t end = table.find('\n', at);
    if (end == std::string::npos) end = table.size();
    const std::string line = table.substr(at, end - at);
    at = end + 1;
    std::string readings = line.substr(line.find('=') + 1);
    for (std::size_t b = 0; b < readings.size();) {
      const std::size_t e = std::min(readings.find(' ', b), readings.size());
      const std::string syllable = readings.substr(b, e - b);
      EXPECT_TRUE(std::filesystem::is_regular_file(program / kSyllableFolder / (syllable + ".dlt")))
          << line;
      b = e + 1;
    }
  }
}

// The build records the voice data into the program folder.
TEST(VoiceData, ProgramFolderHoldsTheSoundsAndADictionaryForEveryGbkName) {
  const std::filesystem::path program = KESTRELO_PROGRAM_DIR;
  for (const char* f : {"wav/0.wav", "wav/9.wav", kDingSound, kDotSound, kNumberWordSound,
                        kPointsWordSound, kUnknownSyllableSound, kReadySound}) {
    // Each fixed sound must decode and hold over 1000 samples, so a placeholder file fails here.
    const TWavSound sound = DecodeWav(ReadWholeFile(program / f), f);
    EXPECT_GT(sound.Samples.size(), 1000u) << f;
  }

  // A copy: loading restores the file in place, and the program owns that.
  TempFolder copy;
  std::filesystem::create_directories((copy / kPinyinListFile).parent_path());
  std::filesystem::copy_file(program / kPinyinListFile, copy / kPinyinListFile);
  PinyinLoadReport report;
  const TPinyinList list = LoadPinyinList(copy.Path(), &report);
  EXPECT_EQ(report.SkippedLines, 0u);
  EXPECT_GT(list.Size(), 20000u);
  const std::pair<const char*, const char*> readings[] = {
      {"张", "zhang1"}, {"三", "san1"}, {"无", "wu2"}, {"名", "ming2"},
      {"绿", "lv4"},    {"女", "nv3"},  {"吕", "lv3"}};
  for (const auto& [c, syllable] : readings) EXPECT_EQ(list.Syllable(c), syllable) << c;

  // Every syllable of the dictionary has its recording.
  const std::string text = GbkToUtf8(ReadWholeFile(copy / kPinyinListFile));
  std::size_t lines = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    // Here the whole text after '=' is one syllable, unlike the surname table's space-separated
    // readings.
    const std::string syllable = line.substr(line.find('=') + 1);
    ASSERT_TRUE(std::filesystem::is_regular_file(program / kSyllableFolder / (syllable + ".dlt")))
        << line;
    ++lines;
  }
  // Equal counts mean each line of the file became exactly one entry.
  EXPECT_EQ(lines, list.Size());
}

}  // namespace
}  // namespace kestrelo
