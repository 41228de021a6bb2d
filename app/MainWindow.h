#pragma once
// The main window TfrmMain: the reading workflow (stopped, reading, paused),
// the frame timer that carries camera or demo frames into the preview and on
// to the frame watch, the watchdog of the frame watch, the camera devices,
// demo reading, the settings column and the shutdown.
#include <QLabel>
#include <QListWidget>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capture/CameraFrame.h"
#include "capture/FrameWatch.h"
#include "capture/LiveCamera.h"
#include "capture/ReadingState.h"
#include "capture/UiDispatcher.h"
#include "common/ProgramFolder.h"
#include "common/Prompt.h"
#include "grading/Announce.h"
#include "grading/AnnounceClock.h"
#include "grading/PinyinList.h"
#include "grading/ReadThread.h"
#include "grading/ResultRecords.h"
#include "grading/SessionStore.h"
#include "settings/Cfg.h"
#include "setup/ExamTables.h"

class QAction;
class QDialog;
class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;
class QToolButton;

namespace kestrelo {
class TSoundPlayer;
}

namespace kestrelo::app {

class PictureView;
class PreviewView;
class ResultsModel;
class TfrmPaperSet;
class TXDebug;

struct AppOptions {
  std::filesystem::path ProgramFolder;
  // A GStreamer source description shown as a camera ("--camera-pipeline").
  std::string CameraPipeline;
  // Where announcements are played: empty for the desktop's default output,
  // "none" for silence, else a GStreamer sink description.
  std::string AudioSink;
  // The session store every recorded row goes to; empty: rows are kept in
  // the window only.
  std::filesystem::path SessionFile;
};

// The sixteen items of the option check list, in order.
extern const char* const kOptionItems[17];

class TfrmMain final : public QMainWindow, public FrameWatchWindow, public ReadDisplay {
 public:
  TfrmMain(AppOptions options, Prompt& prompt,
           std::unique_ptr<VideoDeviceSource> devices = nullptr);
  ~TfrmMain() override;

  // --- Reading workflow.
  void ReadPaperClick();
  void StartReading(bool demo);
  void StopReading();
  void PauseClick();
  // The guard of every command that must not run while reading; false when
  // the user wants reading to go on.
  bool ConfirmStopReading();
  bool LoadTemplate(const std::string& name);
  void DemoClick();
  enum class SetupMode { Card, Key, Roster, Print };
  // The four ways of opening the setup dialog: the guards and the results
  // question, then the pages; false when the dialog is not to be shown.
  bool PrepareSetup(SetupMode mode);
  void OpenSetup(SetupMode mode);
  TfrmPaperSet& PaperSet() { return *paperSet_; }
  enum class ExportKind { Document, Spreadsheet, Statistics, Workbook, Csv, Report };
  // "导出阅卷记录至Word" / "导出阅卷记录至Excel" / "输出成绩分析Excel", and the
  // workbook with the item analysis, the CSV and the one-page report.
  void ExportResults(ExportKind kind);
  // "导出答题卡图片": every recorded sheet, marked, into a chosen folder.
  void ExportSheetPictures();
  // At start: offers to restore the last session when it holds rows that
  // were not exported.
  void OfferRestore();
  SessionStore* Store() { return store_.get(); }
  // Opens the review of the results row at this visible position (from 1);
  // a double click on the grid does. The dialog is run by `runDialog`
  // (QDialog::exec when none), which the tests replace.
  void OpenReview(int recNo);
  std::function<int(QDialog&)> RunReviewDialog;
  // "复核待复核答题卡": the review of the first row waiting for it.
  void ReviewWaitingSheet();

  // --- Timers (public so the tests can tick them by hand).
  void FrameTimerTick();
  void WatchdogTick();
  void DelayedScanTick();
  void PollDevices();
  QTimer& FrameTimer() { return getVideoTimer_; }
  QTimer& Watchdog() { return tmr1_; }
  QTimer& DelayedScan() { return timerdDelay_; }

  // --- Camera.
  void RefreshDevices();
  void SelectDevice(int position);
  bool GrabCameraFrame(Picture& into);
  void ShowCameraSettings();
  void ShowVideoSettings(bool checkDevices);
  void RotateStep();
  QStringList DeviceLabels() const;

  // --- Settings column.
  bool IsOptionChecked(const std::string& text) const;
  void SetOptionChecked(const std::string& text, bool checked);
  void RzCheckList1Change();
  void SaveOptionList();
  QSpinBox* JudgeValueEdit() const { return judgeValue_; }
  QSpinBox* DarknessEdit() const { return edtBlackDegree_; }
  QSpinBox* PauseEdit() const { return rzSpinEdit1_; }
  QCheckBox* AutoJudgeBox() const { return autoJudge_; }
  QListWidget* OptionList() const { return rzCheckList1_; }

  // --- State for the commands, the tests and the benchmark.
  Tcfg& Settings() { return cfg_; }
  ReadingState& State() { return state_; }
  ExamTables& Exam() { return exam_; }
  DataTable& Results() { return dsDB_; }
  PreviewView& Preview() { return *imageEn1_; }
  PictureView& AnalysisView() { return *videoImg_; }
  QTableView& ResultsGrid() { return *grid_; }
  bool DemoMode() const { return demoMode_; }
  int RotationAngle() const { return mounting_.RotationAngle; }
  bool PreviewDragging() const { return previewDragging_; }
  QString Message1() const;
  QString Message2() const;
  QString ReadButtonCaption() const;
  QString PauseButtonCaption() const;
  bool PauseButtonVisible() const;
  QString ReadingNavCaption() const;
  QString ReadyLampText() const;
  const std::string& TemplateJson() const { return templateText_; }
  int ReadsInFlight() const { return state_.ReadThreadsAlive.load(); }
  const ProgramFolder& Program() const { return program_; }
  // The number of sheets recorded since start, and the last outcome.
  int RecordedCount() const { return recorded_; }
  // When the camera frame of the last tick reached the capture (ns), or 0.
  std::int64_t LastFrameArrivalNs() const { return camera_ ? camera_->LastArrivalNs() : 0; }
  // The shutdown without its questions, for the tests; true when the frame
  // watch and every reading ended.
  bool ShutDownNow();

  // FrameWatchWindow
  int Darkness() override;
  void SetMessage1(const std::string& text) override;
  void SetMessage2(const std::string& text) override;
  void ShowAnalysisFrame(const Picture& frame) override;
  std::string TemplateText() override { return templateText_; }
  void LaunchReading(ReadHandOff handOff) override;
  void ReportError(const std::string& text) override;
  void ReportUnreadSheet(int total) override;

  // ReadDisplay
  int JudgeValue() override;
  void ShowStatus(const std::string& text) override;
  void ShowSamples(const Picture& sheet, const TMarginRecord& lightestMarked,
                   const TMarginRecord& darkestUnmarked) override;
  void ShowSheet(const Picture& sheet, const TRect& sheetRect) override;
  void ShowDebugImages(const Picture& rows, const Picture& columns) override;
  void ShowDetail(const std::string& detail) override;
  void HoldFrames(bool hold) override;
  void Beep() override;
  void ReadDone(const ReadOutcome& outcome) override;
  void RowWritten() override;
  void ReadyForNextSheet() override;

 protected:
  void showEvent(QShowEvent*) override;
  void closeEvent(QCloseEvent*) override;

 private:
  void BuildWindow();
  QWidget* BuildNavigation();
  QWidget* BuildSettingsColumn();
  void BuildToolbar();
  void ShowHelp();
  void ShowAbout();
  void OpenLinkFile();
  void ToggleDebugWindow();
  bool NextDemoPicture();
  void StopDemo(const std::string& why);
  bool RunShutdown(bool ask);
  void UpdateReadyLamp();
  void SizeGridColumns();
  void OpenSessionStore();
  // The exam just set up starts a new session in the store.
  void BeginStoreSession();
  void Tell(const std::string& text, const std::string& caption, PromptIcon icon);
  PromptAnswer AskYesNo(const std::string& text);

  AppOptions options_;
  ProgramFolder program_;
  Prompt& prompt_;
  Tcfg cfg_;
  ReadingState state_;
  UiDispatcher ui_;
  SteadyClock clock_;

  // Exam and results.
  ExamTables exam_;
  CompiledKey key_;
  DataTable dsDB_;
  RecordingState recording_;
  std::string templateText_;

  // Sound.
  std::unique_ptr<TSoundPlayer> player_;
  TPinyinList pinyin_;
  std::unique_ptr<TAnnouncer> announcer_;

  // Before the reading session: read threads hand their rows to it.
  std::unique_ptr<SessionStore> store_;
  std::unique_ptr<ReadSession> session_;
  std::unique_ptr<TReadThreads> threads_;
  std::unique_ptr<FrameWatch> watch_;

  // Camera.
  std::unique_ptr<VideoDeviceSource> deviceSource_;
  std::vector<VideoDevice> devices_;
  std::unique_ptr<LiveCamera> camera_;
  bool cameraLost_ = false;

  // Frames.
  Picture cameraFrame_;
  CameraMounting mounting_{180};
  int rotationStep_ = 2;
  bool demoMode_ = false;
  bool previewDragging_ = false;
  bool holdFrames_ = false;
  bool tickBusy_ = false;
  int tmr1Tag_ = 0;
  bool shownOnce_ = false;
  bool aboutShown_ = false;
  bool shutDown_ = false;
  int recorded_ = 0;
  int demoMissingReported_ = 0;
  // A recorded sheet is being announced; the next may be laid once it ends.
  bool announcing_ = false;
  // The unread-sheet warning stays in the lamp until then (steady ms).
  qint64 unreadShownUntil_ = 0;
  QElapsedTimer sinceStart_;

  QTimer getVideoTimer_;
  QTimer tmr1_;
  QTimer timerdDelay_;
  QTimer devicePoll_;
  QTimer lampTimer_;

  // Controls.
  PreviewView* imageEn1_ = nullptr;
  QComboBox* deviceLst_ = nullptr;
  PictureView* videoImg_ = nullptr;
  QLabel* pnlMsg1_ = nullptr;
  QLabel* pnlMsg2_ = nullptr;
  QLabel* readyLamp_ = nullptr;
  QTabWidget* pageControl_ = nullptr;
  QTableView* grid_ = nullptr;
  ResultsModel* model_ = nullptr;
  QPlainTextEdit* memo1_ = nullptr;
  QListWidget* rzCheckList1_ = nullptr;
  QCheckBox* autoJudge_ = nullptr;
  QSpinBox* judgeValue_ = nullptr;
  QSpinBox* edtBlackDegree_ = nullptr;
  QSpinBox* rzSpinEdit1_ = nullptr;
  QSpinBox* rzSpinEdit2_ = nullptr;
  QSpinBox* rzSpinEdit3_ = nullptr;
  QCheckBox* enableVerify_ = nullptr;
  PictureView* imgSel_ = nullptr;
  PictureView* imgNotSel_ = nullptr;
  QLabel* lblSel_ = nullptr;
  QLabel* lblNotSel_ = nullptr;
  QPushButton* navRead_ = nullptr;
  QAction* rzToolButton6_ = nullptr;
  QAction* rzToolButton9_ = nullptr;
  QAction* rzToolButton7_ = nullptr;
  int debugTag_ = 0;
  TXDebug* debugWindow_ = nullptr;
  TfrmPaperSet* paperSet_ = nullptr;
};

}  // namespace kestrelo::app
