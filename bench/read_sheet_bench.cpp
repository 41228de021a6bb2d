// Reading one handed-over sheet, from the frame watch's hand-off to the
// answer lines: a photographed drawn card straight and turned (the turn adds
// the straightening), and the filled 45-question sample card when the build
// has laid out the card set in the program folder.
#include <benchmark/benchmark.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "analysis/CardTemplate.h"
#include "analysis/ReadSheet.h"
#include "imaging/BmpFile.h"
#include "imaging/PictureOps.h"
#include "settings/Cfg.h"
#include "tests/analysis/PhotographCard.h"
#include "tests/analysis/SyntheticCard.h"

namespace {

using namespace kestrelo;

struct Case {
  std::string Label;
  ReadHandOff HandOff;
  std::vector<TAnswer> Key;
};

// slant: the camera looks at the card at a slant (keystone and shear), so
// the sheet is mapped by its corners rather than turned.
Case DrawnCase(double angle, bool slant = false) {
  const test::CardPlan plan = test::TenQuestionCard();
  const test::Card card = test::DrawCard(plan);
  Tcfg cfg;
  const double w = card.Sheet.Width(), h = card.Sheet.Height();
  const std::array<PointF, 4> view{PointF{-0.17 * w, -0.12 * h}, PointF{1.13 * w, -0.16 * h},
                                   PointF{-0.08 * w, 1.08 * h}, PointF{1.06 * w, 1.12 * h}};
  test::Located l =
      test::Locate(slant ? test::PhotographAtSlant(card.Sheet, view, 1)
                         : test::Photograph(card.Sheet, 1.2, angle, 1),
                   CardTemplate::FromText(test::CardTemplateText(plan)).ToText(), cfg);
  return Case{std::string(slant ? "drawn 12x10 at a slant" : "drawn 12x10") + ", skew " +
                  std::to_string(l.HandOff.Skew),
              std::move(l.HandOff), std::vector<TAnswer>(10)};
}

const std::filesystem::path kCardDir =
    std::filesystem::path(KESTRELO_PROGRAM_DIR) / "PaperTemplate";

std::filesystem::path U8(const std::string& s) {
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

bool SampleBuilt() { return std::filesystem::exists(kCardDir / U8("已填涂测试卡.PaperCard")); }

// upsideDown: the frame turned by 180 degrees, read the right way round.
Case SampleCase(bool upsideDown = false) {
  const CardTemplate tmpl = CardTemplate::Load(kCardDir / U8("A类-标准45题卡(荐).Config"));
  const Picture card = ReadBmp(kCardDir / U8("已填涂测试卡.PaperCard"));
  Tcfg cfg;
  Picture frame = test::Photograph(card, 560.0 / card.Height(), 4, 1);
  if (upsideDown) RotateQuarterTurns(frame, 180);
  test::Located l = test::Locate(std::move(frame), tmpl.ToText(), cfg);
  return Case{std::string(upsideDown ? "filled sample card upside down" : "filled sample card") + ", skew " + std::to_string(l.HandOff.Skew), std::move(l.HandOff),
              std::vector<TAnswer>(tmpl.Questions.size())};
}

void Read(benchmark::State& state, const Case& c) {
  Tcfg cfg;
  for (auto _ : state) {
    state.PauseTiming();
    ReadHandOff h = test::CopyHandOff(c.HandOff);
    state.ResumeTiming();
    const ReadSheetResult r = ReadSheet(std::move(h), c.Key, cfg);
    if (!r.Ok()) {
      state.SkipWithError((r.Status + ": " + r.Reason).c_str());
      break;
    }
    benchmark::DoNotOptimize(r.AnswerLines.data());
  }
  state.SetLabel(c.Label);
}

void Register() {
  std::vector<std::pair<const char*, Case (*)()>> cases{
      {"drawn_straight", [] { return DrawnCase(0); }},
      {"drawn_turned", [] { return DrawnCase(8); }},
      {"drawn_slanted", [] { return DrawnCase(0, true); }}};
  if (SampleBuilt()) {
    cases.push_back({"sample45_turned", [] { return SampleCase(); }});
    cases.push_back({"sample45_upside_down", [] { return SampleCase(true); }});
  }
  for (const auto& [name, make] : cases) {
    // Made when first run, so that a filter skips the photographing too.
    auto made = std::make_shared<std::unique_ptr<Case>>();
    benchmark::RegisterBenchmark((std::string("BM_ReadSheet/") + name).c_str(),
                                 [make, made](benchmark::State& s) {
                                   if (!*made) *made = std::make_unique<Case>(make());
                                   Read(s, **made);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
  }
}
const int registered = (Register(), 0);

}  // namespace
