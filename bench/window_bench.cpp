// The window's own costs, measured in a real window (run it under xvfb-run):
// 1. one frame-timer tick with a 1280 x 720 camera frame: grab, cut to the
//    centred 800 x 600, mirror and turn, preview copy and, when the frame
//    watch waits, the hand-off of the selected part;
// 2. the time from a still sheet reaching the stand-in camera's stream to its
//    row in the results grid (frame-timer wait, frame watch, reading).
// Prints medians; the goals are 5 ms and 400 ms on the project's machine.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QSpinBox>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "app/MainWindow.h"
#include "app/PictureViews.h"
#include "imaging/BmpFile.h"

namespace fs = std::filesystem;
using namespace kestrelo;
using namespace kestrelo::app;

namespace {

const fs::path kProgram = KESTRELO_PROGRAM_DIR;

class Defaults final : public Prompt {
 public:
  PromptAnswer Ask(const PromptRequest& r) override { return r.Default; }
};

class OneDevice final : public VideoDeviceSource {
 public:
  explicit OneDevice(std::string d) : d_(std::move(d)) {}
  std::vector<VideoDevice> Enumerate() override { return {{"stand-in", d_, "", true}}; }
  bool PollChanged() override { return false; }

 private:
  std::string d_;
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}
std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 1);
}

std::unique_ptr<TfrmMain> ReadyWindow(const std::string& camera) {
  AppOptions o;
  o.ProgramFolder = kProgram;
  o.AudioSink = "none";
  static Defaults prompt;
  auto w = std::make_unique<TfrmMain>(o, prompt, std::make_unique<OneDevice>(camera));
  w->resize(1366, 768);
  w->show();
  w->PauseEdit()->setValue(0);
  w->DemoClick();  // the demo's exam
  w->StopReading();
  while (w->ReadsInFlight() > 0) Pump(10);
  w->RefreshDevices();
  w->RotateStep();
  w->RotateStep();  // upright pictures: no turn
  Pump(500);
  const Picture& p = w->Preview().CurrentPicture();
  w->Preview().SetSelection(TRect{2, 2, p.Width() - 3, p.Height() - 3});
  w->ReadPaperClick();
  return w;
}

void TickCost() {
  auto w = ReadyWindow(
      "videotestsrc is-live=true pattern=ball ! video/x-raw,width=1280,height=720,framerate=30/1");
  w->FrameTimer().stop();
  std::vector<double> all, handOff;
  for (int i = 0; i < 300; ++i) {
    Pump(40);  // a new camera frame, and the frame watch waiting
    const bool wants = w->State().FrameHandshake.load() == kFrameWanted;
    const auto t0 = NowNs();
    w->FrameTimerTick();
    const double ms = static_cast<double>(NowNs() - t0) / 1e6;
    all.push_back(ms);
    if (wants) handOff.push_back(ms);
  }
  std::printf("frame-timer tick, 1280x720 camera frame: median %.2f ms, 90th percentile %.2f ms "
              "(%zu ticks); with the hand-off: median %.2f ms (%zu ticks)\n",
              Median(all), Percentile(all, 0.9), all.size(), Median(handOff), handOff.size());
  std::fflush(stdout);
  w->ShutDownNow();
}

void SheetToRow() {
  // A desk, then a sheet, then the desk again ...: each picture lies 1.7 s,
  // which is no multiple of the frame timer, so the sheets land at every
  // point of its 150 ms cycle.
  const fs::path folder = fs::temp_directory_path() / "kestrelo-bench-window";
  fs::create_directories(folder);
  QImage desk(900, 700, QImage::Format_RGB888);
  desk.fill(QColor(96, 84, 70));
  int n = 0;
  for (int round = 0; round < 3; ++round) {
    for (int s = 1; s <= 5; ++s) {
      desk.save(QString::fromStdString((folder / (std::to_string(n++) + ".png")).string()));
      ToImage(ReadBmp(kProgram / "TestPaper" / (std::to_string(s) + ".bmp")))
          .save(QString::fromStdString((folder / (std::to_string(n++) + ".png")).string()));
    }
  }
  auto w = ReadyWindow("multifilesrc location=\"" + (folder / "%d.png").string() +
                       "\" caps=image/png,framerate=10/17 ! pngdec");
  // The five sheets come three times: their rows are replaced without asking.
  w->Settings().SetFWarnDuplicate(false);
  std::vector<double> latencies;
  bool sheetShown = false;
  std::int64_t appeared = 0;
  int shown = 0;
  int recordedBefore = w->RecordedCount();
  QElapsedTimer total;
  total.start();
  while (total.elapsed() < 70000 && latencies.size() < 15) {
    QApplication::processEvents(QEventLoop::AllEvents, 1);
    // A sheet is lighter than the desk in the middle of the preview.
    const Picture& p = w->Preview().CurrentPicture();
    if (p.Width() < 100 || p.Height() < 100) continue;
    long sum = 0;
    for (int y = p.Height() / 2 - 20; y < p.Height() / 2 + 20; ++y)
      for (int x = p.Width() / 2 - 20; x < p.Width() / 2 + 20; ++x) sum += p.Pixel(x, y)[1];
    const bool sheet = sum / 1600 > 140;
    if (sheet && !sheetShown) {
      ++shown;
      appeared = w->LastFrameArrivalNs();
      recordedBefore = w->RecordedCount();
    }
    sheetShown = sheet;
    if (appeared && w->RecordedCount() > recordedBefore) {
      latencies.push_back(static_cast<double>(NowNs() - appeared) / 1e6);
      appeared = 0;
    }
  }
  std::printf("still sheet in the camera stream to its row: median %.0f ms, max %.0f ms "
              "(%zu of %d sheets laid recorded)\n",
              Median(latencies), latencies.empty() ? 0.0 : *std::max_element(latencies.begin(), latencies.end()),
              latencies.size(), shown);
  w->ShutDownNow();
  fs::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  TickCost();
  SheetToRow();
  return 0;
}
