// The announcement's pace: how long the spoken part of one sheet's
// announcement takes with the voice data of a program folder, for a few
// typical sheets, with and without the type scores. From the ding to the
// last word: each sound as long as its WAV file, plus the fixed waits. The
// minimum time per sheet is left out (it comes on top, as the user sets it);
// the ready chime after it is shown on its own.
//   kestrelo-bench-announce [--program-dir DIR] [--sink 'GSTREAMER SINK']
// With --sink every sound is also played through GStreamer into that sink
// (e.g. "fakesink sync=true", or "autoaudiosink" to listen) and the wall-clock
// time is shown beside, which adds what each played file costs the player.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/AtomicFile.h"
#include "grading/Announce.h"
#include "grading/AnnounceClock.h"
#include "grading/PinyinList.h"
#include "grading/SoundPlayerGst.h"
#include "grading/SoundPlayerWav.h"
#include "settings/Cfg.h"

namespace {

using namespace kestrelo;
namespace fs = std::filesystem;

// Plays nothing: each sound moves the clock on by its file's length.
class LengthPlayer final : public TSoundPlayer {
 public:
  FakeClock& Clock() { return clock_; }

  PlayResult PlayFile(const fs::path& file) override {
    if (!Exists(file)) return {PlayOutcome::Missing, file.string() + ": missing"};
    clock_.Advance(LengthMs(file));
    return {};
  }
  void PlayDefaultSound() override { clock_.Advance(150); }  // the player's beep

  static std::int64_t LengthMs(const fs::path& file) {
    const TWavSound w = DecodeWav(ReadWholeFile(file), file.string());
    return static_cast<std::int64_t>(w.Samples.size()) * 1000 / (w.SampleRate * w.Channels);
  }

 private:
  FakeClock clock_;
};

struct Sheet {
  const char* Number;
  const char* Name;
  float Score;
  std::vector<float> TypeTotals;
};

// Eight-digit examinee numbers, three-character names, scores with and
// without a half point; three question types.
// clang-format off
const Sheet kSheets[] = {
    {"20260815", "曾小明", 85.5f, {40, 30.5f, 15}},
    {"20261203", "欧阳红", 92, {45, 32, 15}},
    {"20260427", "李建国", 100, {50, 35, 15}},
    {"20269938", "王芳芳", 67.5f, {30, 22.5f, 15}},
    {"20260116", "单田芳", 78, {36, 27, 15}},
};
// clang-format on

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The ding and the announcement of one sheet, timed on `clock`.
double SpokenMs(TAnnouncer& a, TClock& clock, const Sheet& s, bool types) {
  const std::vector<float> none;
  const std::int64_t start = clock.NowMs();
  a.PlayDing();
  a.Announce(s.Name, s.Number, s.Score, types ? s.TypeTotals : none, 1);
  return static_cast<double>(clock.NowMs() - start);
}

int Run(int argc, char** argv) {
  fs::path program = KESTRELO_PROGRAM_DIR;
  std::string sink;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--program-dir" && i + 1 < argc) {
      program = argv[++i];
    } else if (a == "--sink" && i + 1 < argc) {
      sink = argv[++i];
    } else {
      std::fprintf(stderr, "usage: kestrelo-bench-announce [--program-dir DIR] [--sink SINK]\n");
      return 2;
    }
  }

  Tcfg cfg;
  cfg.SetFSpeakNumber(true);
  cfg.SetFSpeakName(true);
  cfg.SetFSpeakScore(true);
  cfg.SetFPauseMs(0);
  PinyinLoadReport report;
  const TPinyinList pinyin = LoadPinyinList(program, &report);
  if (!report.Found) std::fprintf(stderr, "no name dictionary in %s\n", program.c_str());

  LengthPlayer lengths;
  TAnnouncer byLength(cfg, program, pinyin, lengths, lengths.Clock());
  std::unique_ptr<TGstSoundPlayer> player;
  SteadyClock steady;
  std::unique_ptr<TAnnouncer> played;
  if (!sink.empty()) {
    player = std::make_unique<TGstSoundPlayer>(sink);
    played = std::make_unique<TAnnouncer>(cfg, program, pinyin, *player, steady);
  }
  const auto wallMs = [&](const Sheet& s, bool types) {
    cfg.SetFSpeakTypeScores(types);
    const auto start = std::chrono::steady_clock::now();
    played->PlayDing();
    played->Announce(s.Name, s.Number, s.Score, types ? s.TypeTotals : std::vector<float>{}, 1);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
  };

  std::printf("voice data: %s%s\n", program.c_str(),
              report.SurnamesFound ? "" : " (no surname table)");
  std::printf("%-10s %-10s %6s | %12s %12s", "number", "name", "score", "spoken ms", "+types ms");
  if (played) std::printf(" | %12s %12s", "played ms", "+types ms");
  std::printf("\n");
  std::vector<double> plain, withTypes, playedPlain, playedTypes;
  for (const Sheet& s : kSheets) {
    cfg.SetFSpeakTypeScores(false);
    plain.push_back(SpokenMs(byLength, lengths.Clock(), s, false));
    cfg.SetFSpeakTypeScores(true);
    withTypes.push_back(SpokenMs(byLength, lengths.Clock(), s, true));
    std::printf("%-10s %-10s %6.1f | %12.0f %12.0f", s.Number, s.Name, s.Score, plain.back(),
                withTypes.back());
    if (played) {
      playedPlain.push_back(wallMs(s, false));
      playedTypes.push_back(wallMs(s, true));
      std::printf(" | %12.0f %12.0f", playedPlain.back(), playedTypes.back());
    }
    std::printf("\n");
  }
  std::printf("%-10s %-10s %6s | %12.0f %12.0f", "median", "", "", Median(plain),
              Median(withTypes));
  if (played) std::printf(" | %12.0f %12.0f", Median(playedPlain), Median(playedTypes));
  std::printf("\n");
  const fs::path ready = program / kReadySound;
  if (fs::exists(ready)) {
    std::printf("then the minimum time per sheet, then the ready chime: %lld ms\n",
                static_cast<long long>(LengthPlayer::LengthMs(ready)));
  } else {
    std::printf("then the minimum time per sheet (no ready chime in this voice data)\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestrelo-bench-announce: %s\n", e.what());
    return 2;
  }
}
