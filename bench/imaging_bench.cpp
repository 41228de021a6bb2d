// Frame preparation on an 800 x 600 camera frame holding a turned sheet, step
// by step and as a whole, and on a frame that needs every retry of the sheet
// search. The frame timer gives 150 ms per frame; the whole
// preparation should stay within a few milliseconds.
#include <benchmark/benchmark.h>

#include <cstring>

#include "imaging/BorderBlobs.h"
#include "imaging/DotBlockRemoval.h"
#include "imaging/FindAngle.h"
#include "imaging/FramePrep.h"
#include "tools/testsupport/SyntheticFrame.h"

namespace {

using namespace kestrelo;

const Picture& SheetFrame() {
  static const Picture frame = [] {
    testsupport::FrameScene scene;
    scene.Angle = 6;
    scene.Noise = 6;
    scene.LightFall = 0.3;
    scene.Finger = true;
    scene.Blob = true;
    return testsupport::DrawFrameScene(scene);
  }();
  return frame;
}

// The frame binarised as the frame watch does it, before any cleaning.
const Picture& BinarisedFrame() {
  static const Picture frame = [] {
    Picture p = SheetFrame().Clone();
    TIntBmp bmp;
    bmp.LoadBitmap(p);
    bmp.BinariseBlocks(12, DarknessFactor(30));
    return p;
  }();
  return frame;
}

void Restore(Picture& work, const Picture& from) {
  std::memcpy(work.Data(), from.Data(), from.Stride() * static_cast<std::size_t>(from.Height()));
}

void BM_BinariseBlocks(benchmark::State& state) {
  Picture work = SheetFrame().Clone();
  TIntBmp bmp;
  for (auto _ : state) {
    state.PauseTiming();
    Restore(work, SheetFrame());
    state.ResumeTiming();
    bmp.LoadBitmap(work);
    bmp.BinariseBlocks(12, DarknessFactor(30));
  }
}
BENCHMARK(BM_BinariseBlocks)->Unit(benchmark::kMillisecond);

// Times one step on a fresh copy of the binarised frame per iteration.
template <typename Step>
void OnBinarisedFrame(benchmark::State& state, Step step) {
  Picture work = BinarisedFrame().Clone();
  TIntBmp bmp;
  bmp.LoadBitmap(work);
  for (auto _ : state) {
    state.PauseTiming();
    Restore(work, BinarisedFrame());
    state.ResumeTiming();
    step(bmp);
  }
}

void BM_RemoveSpecks(benchmark::State& state) {
  OnBinarisedFrame(state, [](TIntBmp& bmp) { RemoveSpecks(bmp, true); });
}
BENCHMARK(BM_RemoveSpecks)->Unit(benchmark::kMillisecond);

void BM_RemoveBorderBlobs(benchmark::State& state) {
  OnBinarisedFrame(state, [](TIntBmp& bmp) { RemoveBorderBlobs(bmp); });
}
BENCHMARK(BM_RemoveBorderBlobs)->Unit(benchmark::kMillisecond);

void BM_FindCorners(benchmark::State& state) {
  TFindAngle finder;
  OnBinarisedFrame(state, [&](TIntBmp& bmp) {
    const SheetLocation loc = LocateSheet(bmp, finder);
    benchmark::DoNotOptimize(loc.Skew);
  });
}
BENCHMARK(BM_FindCorners)->Unit(benchmark::kMillisecond);

// Times frame preparation and the sheet search on `frame` (restored before
// every run); `attempt`: the try of FindSheet that must find the sheet, -1
// for any.
void TimePreparation(benchmark::State& state, const Picture& frame, const FrameCleaning& cleaning,
                     int attempt, const char* why) {
  Picture work = frame.Clone();
  TIntBmp bmp;
  TFindAngle finder;
  for (auto _ : state) {
    state.PauseTiming();
    Restore(work, frame);
    state.ResumeTiming();
    PrepareFrame(bmp, work, cleaning);
    const SheetLocation loc = FindSheet(bmp, finder, cleaning);
    if (!loc.Accepted || (attempt >= 0 && loc.Attempt != attempt)) state.SkipWithError(why);
  }
}

// Load, binarise, remove border blobs and specks, find the corners and the
// skew. The page's shadowed edge fools the plain search here: every try of
// FindSheet runs, up to leaving out a mark's block.
void BM_WholePreparation(benchmark::State& state) {
  TimePreparation(state, SheetFrame(), FrameCleaning{30, true, true}, -1,
                  "the benchmark frame must be accepted");
}
BENCHMARK(BM_WholePreparation)->Unit(benchmark::kMillisecond);

// The program's defaults on a sheet the plain corner search finds: the
// first try is accepted, the frame check is all FindSheet adds.
void BM_PreparationFirstTry(benchmark::State& state) {
  static const Picture frame = [] {
    testsupport::FrameScene scene;
    scene.Angle = 6;
    scene.Noise = 6;
    scene.LightFall = 0.3;
    scene.PageMargin = 2000;
    return testsupport::DrawFrameScene(scene);
  }();
  TimePreparation(state, frame, FrameCleaning{30, false, false}, 0, "the frame must pass at once");
}
BENCHMARK(BM_PreparationFirstTry)->Unit(benchmark::kMillisecond);

// The program's defaults (no cleaning asked for) on a frame whose desk
// corners fool the plain corner search: every try of FindSheet runs, the
// costliest frame preparation there is.
const Picture& DeskFrame() {
  static const Picture frame = [] {
    testsupport::FrameScene scene;
    scene.Angle = 8;
    scene.PageMargin = 45;
    scene.FrameWidth = 560;
    scene.FrameHeight = 420;
    return testsupport::DrawFrameScene(scene);
  }();
  return frame;
}

void BM_PreparationWithEveryRetry(benchmark::State& state) {
  TimePreparation(state, DeskFrame(), FrameCleaning{30, false, false}, 2,
                  "the desk frame must need the last try");
}
BENCHMARK(BM_PreparationWithEveryRetry)->Unit(benchmark::kMillisecond);

}  // namespace
