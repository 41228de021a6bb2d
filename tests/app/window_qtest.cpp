// The main window driven as a user would, with every message box answered
// from a script: the reading states, the guards, the frame timer, the option
// list, the device list, demo reading and camera reading through a stand-in
// camera, and the shutdown in the middle of a reading.
#include <QImage>
#include <QListWidget>
#include <QSpinBox>
#include <QCheckBox>
#include <QTableView>
#include <QtTest>
#include <fstream>
#include <sstream>

#include "app/MainWindow.h"
#include "app/ImportAnswerDialog.h"
#include "app/PaperSetDialog.h"
#include "app/TypeRangeDialog.h"
#include "setup/AnswerImport.h"
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QComboBox>
#include "app/PictureViews.h"
#include "app/ReviewDialog.h"
#include <QLabel>
#include "imaging/BmpFile.h"
#include "imaging/PictureFile.h"
#include "tests/common/ScriptedPrompt.h"
#include "tests/common/TempFolder.h"

namespace fs = std::filesystem;
using namespace kestrelo;
using namespace kestrelo::app;

namespace {

const fs::path kProgram = KESTRELO_PROGRAM_DIR;

// The device list as the tests want it; a change is reported once.
class FakeDevices final : public VideoDeviceSource {
 public:
  std::vector<VideoDevice> List;
  bool Changed = false;
  int Scans = 0;
  std::vector<VideoDevice> Enumerate() override {
    ++Scans;
    return List;
  }
  bool PollChanged() override { return std::exchange(Changed, false); }
};

VideoDevice StandIn(const std::string& description) {
  return {"stand-in camera", description, "", true};
}

// A program folder of its own, sharing the built data: what the window
// writes (Option.ini, Recent/) stays in the test's folder.
struct Program {
  TempFolder Folder;
  explicit Program(bool withPictures = true) {
    for (const char* part : {"PaperTemplate", "Score", "名册", "wav", "DZ.dll", "screen.DLL"}) {
      fs::create_directory_symlink(kProgram / part, Folder / part);
    }
    if (withPictures) {
      fs::create_directory_symlink(kProgram / "TestPaper", Folder / "TestPaper");
    } else {
      fs::create_directory(Folder / "TestPaper");
    }
  }
  const fs::path& Path() const { return Folder.Path(); }
};

// Silent unless a sink is given; a sink brings the announcer and with it the
// pause after each sheet.
std::unique_ptr<TfrmMain> MakeWindow(const fs::path& program, ScriptedPrompt& prompt,
                                     FakeDevices*& devices, const std::string& sink = "none") {
  auto fake = std::make_unique<FakeDevices>();
  devices = fake.get();
  AppOptions o;
  o.ProgramFolder = program;
  o.AudioSink = sink;
  auto w = std::make_unique<TfrmMain>(o, prompt, std::move(fake));
  w->PauseEdit()->setValue(0);
  return w;
}

int CountAsked(const ScriptedPrompt& p, const std::string& text) {
  int n = 0;
  for (const PromptRequest& r : p.Asked) n += r.Text == text;
  return n;
}

// Demo sheets as PNG files named 0.png, 1.png, ... for a multifilesrc camera.
fs::path WriteSheetsAsPng(const fs::path& folder, int count) {
  for (int i = 0; i < count; ++i) {
    const Picture p = ReadBmp(kProgram / "TestPaper" / (std::to_string(i + 1) + ".bmp"));
    if (!ToImage(p).save(QString::fromStdString((folder / (std::to_string(i) + ".png")).string())))
      throw std::runtime_error("cannot write a sheet picture");
  }
  return folder / "%d.png";
}

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  void readingStatesAndPause() {
    Program program;
    ScriptedPrompt prompt;
    FakeDevices* devices;
    auto w = MakeWindow(program.Path(), prompt, devices);
    QCOMPARE(w->ReadButtonCaption(), QString("3、开始阅卷"));
    QVERIFY(!w->PauseButtonVisible());

    w->StartReading(true);
    QVERIFY(w->State().Reading.load());
    QCOMPARE(w->ReadButtonCaption(), QString("停止阅卷"));
    QCOMPARE(w->ReadingNavCaption(), QString("   停止阅卷"));
    QCOMPARE(w->PauseButtonCaption(), QString("暂停阅卷"));
    w->PauseClick();
    QVERIFY(w->State().Paused.load());
    QCOMPARE(w->PauseButtonCaption(), QString("继续阅卷"));
    w->PauseClick();
    QVERIFY(!w->State().Paused.load());

    // Stopping while paused, then starting again, reads unpaused.
    w->PauseClick();
    w->StopReading();
    QVERIFY(!w->State().Reading.load());
    QCOMPARE(w->ReadButtonCaption(), QString("开始阅卷"));
    QCOMPARE(w->Message2(), QString("答题卡应尽量放平放正，不要有皱叠痕迹、变形"));
    w->StartReading(true);
    QVERIFY(!w->State().Paused.load());
    QCOMPARE(w->PauseButtonCaption(), QString("暂停阅卷"));

    // The start/stop command while reading asks; No keeps reading.
    prompt.Script(PromptAnswer::No);
    w->ReadPaperClick();
    QVERIFY(w->State().Reading.load());
    QCOMPARE(prompt.Asked.back().Text, std::string("要停止阅卷吗？"));
    prompt.Script(PromptAnswer::Yes);
    w->ReadPaperClick();
    QVERIFY(!w->State().Reading.load());

    // The guard of the commands: No keeps reading and drops the command.
    w->StartReading(true);
    prompt.Script(PromptAnswer::No);
    QVERIFY(!w->ConfirmStopReading());
    QVERIFY(w->State().Reading.load());
    prompt.Script(PromptAnswer::Yes);
    QVERIFY(w->ConfirmStopReading());
    QVERIFY(!w->State().Reading.load());
    QCOMPARE(prompt.Asked.back().Text, std::string("此操作必须先停止阅卷才能进行，要停止阅卷吗？"));
  }

  void cameraReadingNeedsSetupAndSelection() {
    Program program;
    ScriptedPrompt prompt;
    FakeDevices* devices;
    auto w = MakeWindow(program.Path(), prompt, devices);
    // No camera: the start command does nothing.
    w->ReadPaperClick();
    QVERIFY(prompt.Asked.empty());

    devices->List = {StandIn("videotestsrc is-live=true ! video/x-raw,width=640,height=480")};
    w->RefreshDevices();
    w->ReadPaperClick();
    QCOMPARE(prompt.Asked.back().Text,
             std::string("请选择“主菜单/选择答题卡”并设置“主菜单/设置标准答案”！"));
    QVERIFY(!w->State().Reading.load());

    // A ready exam (the demo's), but no selection on the preview.
    w->DemoClick();
    w->StopReading();
    w->Preview().SetSelection(std::nullopt);
    w->ReadPaperClick();
    const PromptRequest& r = prompt.Asked.back();
    QCOMPARE(r.Text, std::string("阅卷之前，\r\n\r\n必须先用鼠标在左侧视频窗口上拉框，\r\n\r\n选择阅卷区域。"));
    QCOMPARE(r.Caption, std::string("提示"));
    QVERIFY(r.Icon == PromptIcon::Error && r.Topmost);
    QVERIFY(!w->State().Reading.load());
    // Camera reading warns about repeated numbers; demo reading does not.
    QVERIFY(w->Settings().FWarnDuplicate());
    QVERIFY(w->IsOptionChecked("考号重复时提示"));
  }

  void frameTimerCutsTurnsAndSkipsWhileDragging() {
    Program program;
    ScriptedPrompt prompt;
    FakeDevices* devices;
    auto w = MakeWindow(program.Path(), prompt, devices);
    devices->List = {StandIn("videotestsrc pattern=smpte ! video/x-raw,width=1280,height=720")};
    w->RefreshDevices();
    QTRY_VERIFY_WITH_TIMEOUT(w->Preview().CurrentPicture().Width() == 800, 5000);
    QCOMPARE(w->Preview().CurrentPicture().Height(), 600);

    // The rotate command: 180 → 270 → 0 → 90 → 180.
    std::vector<int> angles{w->RotationAngle()};
    for (int i = 0; i < 4; ++i) {
      w->RotateStep();
      angles.push_back(w->RotationAngle());
    }
    QCOMPARE(angles, (std::vector<int>{180, 270, 0, 90, 180}));

    // While the mouse is held on the preview nothing changes there.
    w->FrameTimer().stop();
    QTest::mousePress(&w->Preview(), Qt::LeftButton, {}, QPoint(20, 20));
    QVERIFY(w->PreviewDragging());
    QVERIFY(w->State().DisplayHold.load());
    QCOMPARE(w->Message2(), QString("暂停"));
    const QImage before = ToImage(w->Preview().CurrentPicture());
    w->RotateStep();  // 270: the next frame would look different
    w->FrameTimerTick();
    QCOMPARE(ToImage(w->Preview().CurrentPicture()), before);
    QTest::mouseRelease(&w->Preview(), Qt::LeftButton, {}, QPoint(200, 150));
    QVERIFY(!w->PreviewDragging());
    QVERIFY(!w->State().DisplayHold.load());
    QCOMPARE(w->Message2(), QString(""));
    // The selection is kept in picture pixels: a resize leaves it where it was.
    const auto sel = w->Preview().Selection();
    QVERIFY(sel.has_value());
    w->Preview().resize(400, 300);
    QCOMPARE(w->Preview().Selection()->Left, sel->Left);
    w->FrameTimerTick();
    QCOMPARE(w->Preview().CurrentPicture().Width(), 600);  // turned by 270
  }

  void optionListAndSettingsControls() {
    Program program;
    ScriptedPrompt prompt;
    FakeDevices* devices;
    auto w = MakeWindow(program.Path(), prompt, devices);
    w->SaveOptionList();
    std::ifstream in(program.Path() / "Option.ini", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    QCOMPARE(QString::fromStdString(text.str()),
             QString("False\r\nFalse\r\nFalse\r\nFalse\r\nFalse\r\nTrue\r\nTrue\r\nFalse\r\n"
                     "False\r\nFalse\r\nFalse\r\nTrue\r\nTrue\r\nFalse\r\nFalse\r\nFalse\r\nTrue\r\n"));

    // Every change re-reads all thirteen items.
    QListWidget* list = w->OptionList();
    const auto tick = [&](const QString& text, bool on) {
      for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->text() == text) list->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
      }
    };
    QVERIFY(w->Settings().FWarnDuplicate());  // the list disagrees until the first change
    tick("自动除边", true);
    tick("播报姓名", true);
    tick("播报姓名", false);
    QVERIFY(w->Settings().FRemoveBorder());
    QVERIFY(!w->Settings().FSpeakName());
    QVERIFY(!w->Settings().FWarnDuplicate());
    QVERIFY(w->Settings().FShowWrongDetail());
    QVERIFY(w->Settings().FPerspective());
    tick("透视校正", false);
    QVERIFY(!w->Settings().FPerspective());
    // Setting a tick from code does not change the settings.
    w->SetOptionChecked("播报得分", true);
    QVERIFY(w->IsOptionChecked("播报得分"));
    QVERIFY(!w->Settings().FSpeakScore());
    QVERIFY(!w->IsOptionChecked("没有这一项"));

    QVERIFY(!w->JudgeValueEdit()->isEnabled());
    w->AutoJudgeBox()->setChecked(false);
    QVERIFY(w->JudgeValueEdit()->isEnabled());
    QVERIFY(!w->Settings().FAutoJudge());
    w->AutoJudgeBox()->setChecked(true);
    QVERIFY(!w->JudgeValueEdit()->isEnabled());
    w->PauseEdit()->setValue(5);
    QCOMPARE(w->Settings().FPauseMs(), 5000);
    w->PauseEdit()->setValue(0);
    QCOMPARE(w->Settings().FPauseMs(), 0);
    QCOMPARE(w->DarknessEdit()->focusPolicy(), Qt::NoFocus);
  }

  void deviceListAndHotplug() {
    Program program;
    ScriptedPrompt prompt;
    FakeDevices* devices;
    auto w = MakeWindow(program.Path(), prompt, devices);
    w->RefreshDevices();
    QCOMPARE(w->DeviceLabels(), QStringList{"无视频设备"});
    // Choosing "无视频设备" scans again.
    const int scans = devices->Scans;
    w->SelectDevice(0);
    QCOMPARE(devices->Scans, scans + 1);

    // A camera plugged in: the monitor's report arms the 2 s scan.
    const std::string test = "videotestsrc is-live=true ! video/x-raw,width=320,height=240";
    devices->List = {StandIn(test), StandIn(test), StandIn(test)};
    devices->Changed = true;
    w->PollDevices();
    QVERIFY(w->DelayedScan().isActive());
    QCOMPARE(w->DelayedScan().interval(), 2000);
    w->DelayedScanTick();
    QCOMPARE(w->DeviceLabels(), (QStringList{"摄像头3/3", "摄像头2/3", "摄像头1/3"}));
    QVERIFY(!w->DelayedScan().isActive());
    // Small camera frames switch on the resampling for the rest of the run.
    QTRY_VERIFY_WITH_TIMEOUT(w->Settings().FUpscaleSmall(), 5000);

    // With a camera found, further reports change nothing.
    devices->Changed = true;
    w->PollDevices();
    QVERIFY(!w->DelayedScan().isActive());
  }

  void unpluggedCameraIsReportedOnceAndFoundAgain() {
    Program program;
    ScriptedPrompt prompt;
    FakeDevices* devices;
    auto w = MakeWindow(program.Path(), prompt, devices);
    // A live source that stops after a few frames, as an unplugged camera does.
    devices->List = {StandIn("videotestsrc is-live=true num-buffers=5 ! "
                             "video/x-raw,width=320,height=240,framerate=10/1")};
    w->RefreshDevices();
    QTRY_VERIFY_WITH_TIMEOUT(w->Message1().startsWith("摄像头已断开"), 10000);
    w->SetMessage1(" ");
    QTest::qWait(500);  // ticks go on, quietly
    QCOMPARE(w->Message1(), QString(" "));
    QVERIFY(prompt.Asked.empty());
    // Plugged back: the monitor's report arms the scan, which opens it again.
    devices->Changed = true;
    w->PollDevices();
    QVERIFY(w->DelayedScan().isActive());
    const int scans = devices->Scans;
    w->DelayedScanTick();
    QCOMPARE(devices->Scans, scans + 1);
  }

  void demoReadsFiveSheetsIntoTheGrid() {
    Program program;
    ScriptedPrompt prompt;
    FakeDevices* devices;
    auto w = MakeWindow(program.Path(), prompt, devices);
    w->resize(1366, 768);
    w->show();
    w->DemoClick();
    QCOMPARE(prompt.Asked.size(), std::size_t{2});
    QCOMPARE(prompt.Asked[0].Caption, std::string("阅卷演示"));
    QVERIFY(prompt.Asked[1].Text.starts_with("操作步骤(自动完成)："));
    QVERIFY(w->DemoMode());
    QVERIFY(w->State().Reading.load());
    QVERIFY(!w->Settings().FWarnDuplicate());
    QTRY_VERIFY_WITH_TIMEOUT(w->ResultsGrid().model()->rowCount() == 5, 60000);
    // Every examinee once, with the names from the demo roster.
    QStringList numbers;
    for (int r = 0; r < 5; ++r) numbers << w->ResultsGrid().model()->index(r, 2).data().toString();
    numbers.sort();
    QCOMPARE(numbers, (QStringList{"2025080101", "2025080102", "2025080103", "2025080215",
                                   "2025080227"}));
    QCOMPARE(w->Results().FieldCount(), w->ResultsGrid().model()->columnCount());
    // The lamp says when to lay the next sheet, and warns of a sheet that
    // was taken away unread.
    QTRY_COMPARE_WITH_TIMEOUT(w->ReadyLampText(), QString("请放下一张答题卡"), 60000);
    w->ReportUnreadSheet(1);
    QCOMPARE(w->ReadyLampText(), QString("有答题卡未读取，请重新放置"));

    // The demo button while reading offers to stop and does nothing else.
    prompt.Script(PromptAnswer::Yes);
    w->DemoClick();
    QVERIFY(!w->State().Reading.load());
    QCOMPARE(prompt.Asked.back().Text, std::string("要停止阅卷吗？"));
  }

  void demoWithoutPicturesOrRosterStopsCleanly() {
    {
      Program program(false);
      ScriptedPrompt prompt;
      FakeDevices* devices;
      auto w = MakeWindow(program.Path(), prompt, devices);
      w->DemoClick();
      QVERIFY(w->State().Reading.load());
      w->FrameTimerTick();
      QVERIFY(!w->State().Reading.load());
      QVERIFY(prompt.Asked.back().Text.starts_with("演示答题卡图片缺失"));
    }
    {
      Program program;
      fs::remove(program.Folder / "名册");
      fs::create_directory(program.Folder / "名册");
      ScriptedPrompt prompt;
      FakeDevices* devices;
      auto w = MakeWindow(program.Path(), prompt, devices);
      w->DemoClick();
      QVERIFY(!w->State().Reading.load());
      QVERIFY(!w->DemoMode());
      QVERIFY(w->FrameTimer().isActive() && w->Watchdog().isActive());
      QCOMPARE(CountAsked(prompt, prompt.Asked.back().Text), 1);
      QVERIFY(prompt.Asked.back().Text.find("Demo.名册") != std::string::npos);
      QVERIFY(w->TemplateJson().empty());  // the exam is as it was
    }
  }

  void standInCameraReadsSheets() {
    Program program;
    TempFolder sheets;
    const fs::path pattern = WriteSheetsAsPng(sheets.Path(), 2);
    ScriptedPrompt prompt;
    FakeDevices* devices;
    auto w = MakeWindow(program.Path(), prompt, devices);
    w->DemoClick();  // the demo's exam
    w->StopReading();
    QTRY_VERIFY_WITH_TIMEOUT(w->ReadsInFlight() == 0, 20000);
    w->Exam();
    const int before = w->Results().RecordCount();
    devices->List = {StandIn("multifilesrc location=\"" + pattern.string() +
                             "\" loop=true caps=image/png,framerate=1/1 ! pngdec")};
    w->RefreshDevices();
    // The pictures are upright: the camera is mounted without a turn.
    w->RotateStep();
    w->RotateStep();
    QCOMPARE(w->RotationAngle(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(w->Preview().CurrentPicture().Width() > 100, 5000);
    const Picture& p = w->Preview().CurrentPicture();
    w->Preview().SetSelection(TRect{2, 2, p.Width() - 3, p.Height() - 3});
    w->ReadPaperClick();
    QVERIFY(w->State().Reading.load());
    QVERIFY(!w->DemoMode());
    QTRY_VERIFY_WITH_TIMEOUT(w->RecordedCount() >= 1, 30000);
    QVERIFY(w->Results().RecordCount() >= 1);
    (void)before;
  }

  void setupOpeningModesAndTheCardPage() {
    Program program;
    ScriptedPrompt prompt;
    FakeDevices* devices;
    auto w = MakeWindow(program.Path(), prompt, devices);
    TfrmPaperSet& set = w->PaperSet();
    // "2、设置标准答案" while reading: the guard asks first, then the key page.
    w->StartReading(true);
    prompt.Script(PromptAnswer::Yes);
    QVERIFY(w->PrepareSetup(TfrmMain::SetupMode::Key));
    QVERIFY(!w->State().Reading.load());
    QCOMPARE(set.CurrentPage(), 1);

    set.ChooseCard("B类-标准100题卡");
    QCOMPARE(w->Exam().CardQuestionCount, 100);
    QCOMPARE(w->Exam().AnswerCD.RecordCount(), 100);
    QCOMPARE(w->Exam().AnswerCD.ValueAt(100, "SType").AsString(), std::string("未设置"));
    QVERIFY(!w->TemplateJson().empty());
    QVERIFY(!set.CardImage().isNull());
    // The card picture is shown black and white.
    const QImage card = set.CardImage();
    for (int y = 0; y < card.height(); y += 37) {
      const QRgb c = card.pixel(card.width() / 2, y);
      QVERIFY(qRed(c) == qGreen(c) && (qRed(c) == 0 || qRed(c) == 255));
    }
    set.ChooseCard("没有这张卡");
    QCOMPARE(prompt.Asked.back().Text, std::string("文件不存在！"));

    // Fast entry: a letter on the answer column is written and the cursor moves down.
    set.ChooseCard("A类-标准30题卡");
    QTableView* grid = set.KeyGrid();
    grid->setCurrentIndex(grid->model()->index(0, 2));
    QTest::keyClick(grid, Qt::Key_B);
    QTest::keyClick(grid, Qt::Key_D);
    QCOMPARE(w->Exam().AnswerCD.ValueAt(1, "Answer").AsString(), std::string("B"));
    QCOMPARE(w->Exam().AnswerCD.ValueAt(2, "Answer").AsString(), std::string("D"));
    QCOMPARE(grid->currentIndex().row(), 2);

    // Closing an incomplete setup says why, then asks; Print mode never
    // validates or applies.
    prompt.Script(PromptAnswer::Ok);
    prompt.Script(PromptAnswer::No);
    QVERIFY(!set.CloseRequested());
    QCOMPARE(prompt.Asked.back().Text, std::string("尚未设置成功，是否要关闭设置窗口？"));
    set.OpenMode = "Print";
    const std::size_t asked = prompt.Asked.size();
    QVERIFY(set.CloseRequested());
    QCOMPARE(prompt.Asked.size(), asked);

    // With results present, choosing a card asks before they are lost; No keeps them.
    w->DemoClick();
    QTRY_VERIFY_WITH_TIMEOUT(w->Results().RecordCount() >= 1, 30000);
    const int rows = w->Results().RecordCount();
    prompt.Script(PromptAnswer::Yes);  // stop reading
    prompt.Script(PromptAnswer::No);   // keep the results
    QVERIFY(!w->PrepareSetup(TfrmMain::SetupMode::Card));
    QCOMPARE(prompt.Asked.back().Text,
             std::string("重新设置会导致现有的阅卷成绩记录全部丢失\r\n真的要重新设置吗？"));
    QVERIFY(prompt.Asked.back().Default == PromptAnswer::No);
    QTRY_VERIFY_WITH_TIMEOUT(w->ReadsInFlight() == 0, 20000);
    QVERIFY(w->Results().RecordCount() >= rows);
    QCOMPARE(set.OpenMode, std::string("Set"));  // set even when the command is dropped

    // The demo's exam is complete: closing applies it and rebuilds the results.
    QVERIFY(set.CloseRequested());
    QCOMPARE(w->Results().RecordCount(), 0);
    QVERIFY(fs::exists(program.Folder / "Recent" / "recent.paper"));
  }

  void exportsFromTheWindow() {
    Program program;
    TempFolder out;
    ScriptedPrompt prompt;
    FakeDevices* devices;
    auto w = MakeWindow(program.Path(), prompt, devices);
    // Nothing to export yet.
    w->ExportResults(TfrmMain::ExportKind::Spreadsheet);
    QCOMPARE(prompt.Asked.back().Text, std::string("没有成绩数据！"));
    w->DemoClick();
    QTRY_VERIFY_WITH_TIMEOUT(w->Results().RecordCount() == 5, 60000);
    const std::string xls = (out / "阅卷记录.xls").string(), doc = (out / "阅卷记录.doc").string(),
                      stats = (out / "成绩分析.xls").string();
    prompt.Files = {xls, doc, stats};
    prompt.Script(PromptAnswer::Yes);     // stop reading
    prompt.Script(PromptAnswer::Cancel);  // do not open it
    w->ExportResults(TfrmMain::ExportKind::Spreadsheet);
    QVERIFY(!w->State().Reading.load());
    QCOMPARE(prompt.FilesAsked.back().FileName, std::string("阅卷记录.xls"));
    prompt.Script(PromptAnswer::Yes);     // every question in the document
    prompt.Script(PromptAnswer::Cancel);
    w->ExportResults(TfrmMain::ExportKind::Document);
    prompt.Script(PromptAnswer::Cancel);
    w->ExportResults(TfrmMain::ExportKind::Statistics);
    const std::string xlsx = (out / "成绩分析.xlsx").string(), csv = (out / "阅卷记录.csv").string(),
                      pdf = (out / "成绩报告.pdf").string();
    prompt.Files = {xlsx, csv, pdf};
    for (auto kind : {TfrmMain::ExportKind::Workbook, TfrmMain::ExportKind::Csv,
                      TfrmMain::ExportKind::Report}) {
      prompt.Script(PromptAnswer::Cancel);
      w->ExportResults(kind);
    }
    for (const std::string& f : {xls, doc, stats, xlsx, csv, pdf}) {
      QVERIFY2(fs::file_size(f) > 100, f.c_str());
    }
    // A write that fails tells why, and the window goes on.
    prompt.Files = {(out / "no such folder" / "阅卷记录.xls").string()};
    w->ExportResults(TfrmMain::ExportKind::Spreadsheet);
    QVERIFY(prompt.Asked.back().Text.starts_with("保存失败："));
    QVERIFY(prompt.Asked.back().Icon == PromptIcon::Error);
  }

  // A new exam from nothing, in the window: card, types, key from the sample
  // texts, a pasted roster; a sheet of that card read through the camera into
  // a correct row; the three exports decoded by independent readers.
  void wholeExamInTheWindow() {
    Program program;
    TempFolder work;
    ScriptedPrompt prompt;
    FakeDevices* devices;
    auto w = MakeWindow(program.Path(), prompt, devices);
    QVERIFY(w->PrepareSetup(TfrmMain::SetupMode::Card));
    TfrmPaperSet& set = w->PaperSet();
    set.ChooseCard("A类-标准45题卡(荐)");
    QCOMPARE(w->Exam().CardQuestionCount, 45);

    struct Range { int Type, Count; const char* Over; const char* Scare; };
    for (const Range& r : {Range{0, 10, "0", "0"}, Range{1, 20, "0", "0"}, Range{2, 15, "0", "1"}}) {
      TfrmAdd add(w->Exam(), prompt);
      add.PresetType(r.Type);
      add.SelectType()->setCurrentIndex(r.Type);
      add.QuestionCount()->setValue(r.Count);
      add.Score()->setText("2");
      add.SelOver()->setText(r.Over);
      add.SelScare()->setText(r.Scare);
      add.Add();
    }
    set.RefreshGrids();
    QCOMPARE(set.PtCount(), QString("45"));
    QCOMPARE(set.PtScore(), QString("90"));

    const auto join = [](const std::vector<std::string>& lines) {
      std::string text;
      for (const std::string& l : lines) text += l + "\n";
      return text;
    };
    TImportAnswerFrm import(w->Exam(), prompt);
    const auto fill = [&](int count, const char* type, int begin, const std::string& text) {
      import.Prepare(count, type, begin);
      import.Memo()->setPlainText(QString::fromStdString(text));
      import.TrueFalseToAB()->setChecked(true);
      import.ImportAnswers();
    };
    fill(10, "判断题", 1, join(SampleLines(1, "判断题")));
    fill(20, "单选题", 11, join(SampleLines(1, "单选题")) + join(SampleLines(2, "单选题")));
    fill(15, "多选题", 31, join(SampleLines(2, "多选题")) + "AB CD BC ABD AC");
    std::string keyLetters;
    for (int q = 1; q <= 45; ++q) {
      const std::string a = w->Exam().AnswerCD.ValueAt(q, "Answer").AsString();
      QVERIFY2(!a.empty(), (std::to_string(q) + " " + prompt.Asked.back().Text).c_str());
      keyLetters += (q > 1 ? "," : "") + a;
    }
    QCOMPARE(w->Exam().AnswerCD.ValueAt(1, "Answer").AsString(), std::string("A"));   // T
    QCOMPARE(w->Exam().AnswerCD.ValueAt(31, "Answer").AsString(), std::string("BD"));

    QApplication::clipboard()->setText("八(3)班\t80915\t张三\n八(3)班\t80916\t李四\n");
    set.PasteRoster();
    QCOMPARE(w->Exam().NameLstCD.RecordCount(), 2);
    set.OpenMode = "Set";
    QVERIFY(set.CloseRequested());  // complete: applied
    QCOMPARE(w->Results().FieldCount(), 5 + 3 + 45);

    // The sheet: the key but question 3 wrong and question 31 short of a letter.
    std::vector<std::string> answers;
    std::stringstream split(keyLetters);
    for (std::string a; std::getline(split, a, ',');) answers.push_back(a);
    answers[2] = answers[2] == "A" ? "B" : "A";
    answers[30] = "B";
    std::string sheetAnswers;
    for (std::size_t i = 0; i < answers.size(); ++i) sheetAnswers += (i ? "," : "") + answers[i];
    const fs::path bmp = work / "sheet.bmp";
    const std::string draw = std::string("'") + KESTRELO_SYNTH + "' --card 'A类-标准45题卡(荐)' --number 80915 "
                             "--answers '" + sheetAnswers + "' --out '" + bmp.string() + "' >/dev/null";
    QCOMPARE(std::system(draw.c_str()), 0);
    QVERIFY(ToImage(ReadBmp(bmp)).save(QString::fromStdString((work / "0.png").string())));
    devices->List = {StandIn("multifilesrc location=\"" + (work / "%d.png").string() +
                             "\" loop=true caps=image/png,framerate=2/1 ! pngdec")};
    w->RefreshDevices();
    w->RotateStep();
    w->RotateStep();
    QTRY_VERIFY_WITH_TIMEOUT(w->Preview().CurrentPicture().Width() > 100, 5000);
    const Picture& p = w->Preview().CurrentPicture();
    w->Preview().SetSelection(TRect{2, 2, p.Width() - 3, p.Height() - 3});
    w->ReadPaperClick();
    QTRY_VERIFY_WITH_TIMEOUT(w->Results().RecordCount() == 1, 30000);
    DataTable& db = w->Results();
    QCOMPARE(db.ValueAt(1, "考号").AsString(), std::string("80915"));
    QCOMPARE(db.ValueAt(1, "姓名").AsString(), std::string("张三"));
    QCOMPARE(db.ValueAt(1, "得分").AsString(), std::string("87"));

    const std::string xls = (work / "r.xls").string(), doc = (work / "r.doc").string(),
                      stats = (work / "s.xls").string();
    prompt.Files = {xls, doc, stats};
    for (int i = 0; i < 3; ++i) prompt.Script(PromptAnswer::Yes);  // stop; all questions
    w->ExportResults(TfrmMain::ExportKind::Spreadsheet);
    w->ExportResults(TfrmMain::ExportKind::Document);
    w->ExportResults(TfrmMain::ExportKind::Statistics);
    const auto decoded = [&](const char* kind, const std::string& file) {
      const fs::path out = work / "decoded.txt";
      const std::string cmd = std::string("/usr/bin/python3 '") + KESTRELO_SOURCE_DIR +
                              "/tests/export/read_export.py' " + kind + " '" + file + "' > '" +
                              out.string() + "'";
      if (std::system(cmd.c_str()) != 0) return std::string();
      std::ifstream in(out);
      std::stringstream text;
      text << in.rdbuf();
      return text.str();
    };
    const std::string x = decoded("xls", xls), d = decoded("rtf", doc), st = decoded("xls", stats);
    for (const char* expected : {"80915", "张三", "87"}) {
      QVERIFY2(x.find(expected) != std::string::npos, expected);
      QVERIFY2(d.find(expected) != std::string::npos, expected);
    }
    QVERIFY(st.find("判断题") != std::string::npos);
  }

  // A session read, the program ended, started again: the rows come back
  // exactly, their sheets can be written out, and once exported the session
  // is not offered again.
  void sessionIsRestoredAtStartAndItsSheetsWrittenOut() {
    Program program;
    TempFolder data;
    const auto open = [&](ScriptedPrompt& prompt) {
      AppOptions o;
      o.ProgramFolder = program.Path();
      o.AudioSink = "none";
      o.SessionFile = data / "sessions.db";
      auto w = std::make_unique<TfrmMain>(o, prompt, std::make_unique<FakeDevices>());
      w->PauseEdit()->setValue(0);
      return w;
    };
    std::vector<std::vector<Value>> rows;
    std::int64_t next = 0;
    {
      ScriptedPrompt prompt;
      auto w = open(prompt);
      w->OfferRestore();
      QVERIFY(prompt.Asked.empty());
      w->DemoClick();
      QTRY_VERIFY_WITH_TIMEOUT(w->Results().RecordCount() == 5, 60000);
      QVERIFY(w->ShutDownNow());
      for (int r = 0; r < w->Results().RecordCount(); ++r)
        rows.push_back(w->Results().StoredRow(static_cast<std::size_t>(r)));
      next = w->Results().NextAutoInc();
    }
    ScriptedPrompt prompt;
    auto w = open(prompt);
    prompt.Script(PromptAnswer::Yes);
    w->OfferRestore();
    QCOMPARE(prompt.Asked.size(), std::size_t{1});
    QCOMPARE(prompt.Asked[0].Text, std::string("发现上次未导出的阅卷记录（5 份），是否恢复？"));
    QCOMPARE(w->Results().RecordCount(), 5);
    for (std::size_t r = 0; r < rows.size(); ++r) QVERIFY(w->Results().StoredRow(r) == rows[r]);
    QCOMPARE(w->Results().NextAutoInc(), next);
    QCOMPARE(w->ResultsGrid().model()->rowCount(), 5);
    QVERIFY(!w->TemplateJson().empty());

    TempFolder out;
    prompt.Files = {(out / "sheets").string()};
    w->ExportSheetPictures();
    QVERIFY(prompt.FilesAsked.back().ChooseFolder);
    QVERIFY2(prompt.Asked.back().Text.starts_with("已导出 5 张答题卡图片"), prompt.Asked.back().Text.c_str());
    int pictures = 0;
    for (const auto& f : fs::directory_iterator(out / "sheets")) {
      QVERIFY(f.path().filename().string().starts_with("20250"));
      QVERIFY(ReadPicture(f.path()).Width() > 100);
      ++pictures;
    }
    QCOMPARE(pictures, 5);

    // One correction in the review dialog: question 1 typed, a cell of
    // question 2 clicked, accepted with Ctrl+Enter.
    const int recNo = 1;
    const std::int64_t row = w->Results().ValueAt(recNo, "序号").AsInteger();
    // A slow run may read a demo sheet twice (the replaced row keeps its
    // history), so the correction is counted from what is there before it.
    const std::size_t readings = w->Store()->History(w->Store()->CurrentSession(), row).size();
    const SheetRecord reading = w->Store()->History(w->Store()->CurrentSession(), row).back();
    const std::string q2Before = AnswerValues(reading.AnswerLines).at(1);
    const StoredCell& cellA = reading.CellMap.Questions.at(1).at(0);
    const std::string q2After = NormalizeLetters(
        q2Before.find(cellA.Letter) == std::string::npos ? q2Before + cellA.Letter
                                                         : std::string(q2Before).erase(q2Before.find(cellA.Letter), 1));
    int clickedQuestion = -1;
    w->RunReviewDialog = [&](QDialog& d) -> int {
      auto& review = static_cast<ReviewDialog&>(d);
      d.show();
      if (!QTest::qWaitForWindowActive(&d)) return -1;
      review.SelectQuestion(0);
      auto* letters = d.findChild<QLineEdit*>("reviewLetters");
      letters->clear();
      QTest::keyClicks(letters, "db");
      auto* picture = d.findChild<QLabel*>("reviewPicture");
      const QPoint centre((cellA.Rect.Left + cellA.Rect.Right) / 2, (cellA.Rect.Top + cellA.Rect.Bottom) / 2);
      QTest::mouseClick(picture, Qt::LeftButton, {}, centre);
      clickedQuestion = review.CurrentQuestion();
      QTest::keyClick(&d, Qt::Key_Return, Qt::ControlModifier);
      return d.result();
    };
    w->OpenReview(recNo);
    QCOMPARE(clickedQuestion, 1);
    QVERIFY2(prompt.Asked.back().Text.find("复核") == std::string::npos, prompt.Asked.back().Text.c_str());
    QCOMPARE(w->Results().ValueAt(recNo, "状态").AsString(), std::string("成功（已复核）"));
    QVERIFY(w->Results().ValueAt(recNo, "1").AsString().starts_with("BD"));
    QVERIFY(w->Results().ValueAt(recNo, "2").AsString().starts_with(q2After == "" ? " " : q2After));
    QCOMPARE(w->Store()->History(w->Store()->CurrentSession(), row).size(), readings + 1);

    prompt.Files = {(out / "r.csv").string()};
    prompt.Script(PromptAnswer::Cancel);  // do not open it
    w->ExportResults(TfrmMain::ExportKind::Csv);
    QVERIFY(fs::exists(out / "r.csv"));
    {
      std::ifstream csv(out / "r.csv");
      std::stringstream text;
      text << csv.rdbuf();
      QVERIFY(text.str().find("成功（已复核）") != std::string::npos);
    }
    w.reset();
    ScriptedPrompt later;
    auto again = open(later);
    again->OfferRestore();
    QVERIFY(later.Asked.empty());
  }

  void shutdownInTheMiddleOfReadingKeepsTheRow() {
    Program program;
    ScriptedPrompt prompt;
    FakeDevices* devices;
    auto w = MakeWindow(program.Path(), prompt, devices, "fakesink sync=true");
    w->PauseEdit()->setValue(3);  // a reading waits 3 s after its row
    w->DemoClick();
    QTRY_VERIFY_WITH_TIMEOUT(w->RecordedCount() >= 1, 30000);
    QVERIFY(w->ReadsInFlight() > 0);
    const int rows = w->Results().RecordCount();
    QElapsedTimer t;
    t.start();
    QVERIFY(w->ShutDownNow());
    QVERIFY(t.elapsed() < 10000);
    QCOMPARE(w->ReadsInFlight(), 0);
    QVERIFY(w->Results().RecordCount() >= rows);
    QVERIFY(!w->State().FrameWatchRunning.load());
  }
};

QTEST_MAIN(WindowTest)
#include "window_qtest.moc"
