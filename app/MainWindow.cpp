/*
 * Builds the main reading window and runs reading with camera or demo pictures. TfrmMain owns the
 * settings (cfg_), the shared reading state (state_), the results table, the session, its reading
 * threads and the frame watch; these take state_ and cfg_ by reference. Timers on the GUI thread
 * drive the work: a 150 ms tick fills the preview and hands a frame to the frame watch when
 * state_.FrameHandshake asks for one, a 5 ms tick starts the watch, device polling reopens
 * cameras, and a 100 ms tick keeps the ready lamp current. Worker threads reach the widgets only
 * through the ui_ dispatcher, which a queued call wakes on the event loop. ShutDownNow must run
 * before the destructor frees the widgets; it stops the timers and waits for the watch and the
 * reading threads.
 */
#include "app/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <fstream>
#include <sstream>

#include "analysis/CardTemplate.h"
#include "app/Dialogs.h"
#include "app/PaperSetDialog.h"
#include "app/PictureViews.h"
#include "app/QtPrompt.h"
#include "app/ResultsModel.h"
#include "common/AtomicFile.h"
#include "common/Error.h"
#include "common/PathText.h"
#include "grading/ApplySetup.h"
#include "export/OfficeExports.h"
#include "export/RecordExport.h"
#include "export/pdf/ReportPdf.h"
#include "export/StatisticsReport.h"
#include "grading/SoundPlayerGst.h"
#include "imaging/PictureFile.h"
#include "settings/IniCfg.h"
#include "setup/AnswerKey.h"
#include "setup/Roster.h"

namespace fs = std::filesystem;

namespace kestrelo::app {

// Entries starting with "//" become bold, uncheckable headings; the rest are check boxes. Options
// are found by their text, so each text must be unique. SaveOptionList writes one line per entry
// in this order, and the list's minimum height is sized for these 17 entries.
const char* const kOptionItems[17] = {
    "//阅卷设置",     "播报考生编号",     "播报姓名",         "播报得分",
    "播报各题型分值", "自动纠偏",         "单选题强制单选",   "多选题答案个数固定",
    "忽略连续雷同卷", "考号重复时提示",   "//显示得分细节",   "显示正确答题细节",
    "显示错误答题细节", "//其他",          "自动去除杂点",     "自动除边",
    "透视校正"};

namespace {

constexpr const char* kDefaultMsg2 = "答题卡应尽量放平放正，不要有皱叠痕迹、变形";
constexpr const char* kStopQuestion = "要停止阅卷吗？";
constexpr const char* kNoCameraText = "好像没有摄像头！";
// Read as a picture from the program folder despite its name. When it is missing or unreadable,
// DrawnStartPicture is shown instead.
constexpr const char* kStartPicture = "Screen.dll";
constexpr const char* kNoDevice = "无视频设备";
constexpr const char* kUnreadSheet = "有答题卡未读取，请重新放置";


// rfind from position 0 only tests the prefix: "//其他" gives true, "自动纠偏" false.
bool StartsWithHeading(const std::string& s) { return s.rfind("//", 0) == 0; }

// A spin edit that is changed by its arrows only: typing is refused and the
// focus goes back to the window.
QSpinBox* ArrowSpin(int lo, int hi, int step, int value) {
  auto* s = new QSpinBox;
  s->setRange(lo, hi);
  s->setSingleStep(step);
  s->setValue(value);
  if (auto* edit = s->findChild<QLineEdit*>()) edit->setReadOnly(true);
  s->setFocusPolicy(Qt::NoFocus);
  s->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  return s;
}

// A group of the navigation bar: a header that opens and closes its items.
QWidget* NavGroup(const QString& caption, QWidget* content, bool open) {
  // The content's visibility follows the header's checked state, and the arrow shows it. The
  // initial state is set before connecting. Using content as the connection's context drops the
  // handler when the content is deleted.
  auto* box = new QWidget;
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(0, 0, 0, 4);
  v->setSpacing(0);
  auto* header = new QToolButton;
  header->setText(caption);
  header->setCheckable(true);
  header->setChecked(open);
  header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  header->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
  header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  header->setStyleSheet(
      "QToolButton{font-weight:bold;text-align:left;padding:4px;background:#dde6f2;"
      "border:1px solid #b8c6da;}");
  content->setVisible(open);
  QObject::connect(header, &QToolButton::toggled, content, [header, content](bool on) {
    content->setVisible(on);
    header->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
  });
  v->addWidget(header);
  v->addWidget(content);
  return box;
}

QPushButton* NavItem(const QString& caption) {
  auto* b = new QPushButton(caption);
  b->setFlat(true);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet("QPushButton{text-align:left;padding:3px 8px;}"
                   "QPushButton:hover{color:#0050b0;text-decoration:underline;}");
  return b;
}

// The start picture when none is delivered: the program's name on grey.
QImage DrawnStartPicture() {
  // 800x600 RGB, grey, with the name centred in 48-pixel text.
  QImage img(800, 600, QImage::Format_RGB888);
  img.fill(QColor(70, 78, 92));
  QPainter p(&img);
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setPixelSize(48);
  p.setFont(f);
  p.drawText(img.rect(), Qt::AlignCenter, "Kestrelo");
  return img;
}

}  // namespace

TfrmMain::TfrmMain(AppOptions options, Prompt& prompt, std::unique_ptr<VideoDeviceSource> devices)
    : options_(std::move(options)),
      program_(options_.ProgramFolder),
      prompt_(prompt),
      dsDB_(MakeResultsTable()),
      deviceSource_(std::move(devices)) {
  setWindowTitle(Q(kProgramCaption));
  // Worker threads wait in the dispatcher; the event loop runs their calls.
  ui_.SetWakeUp([this] {
    QMetaObject::invokeMethod(this, [this] { ui_.ProcessPending(); }, Qt::QueuedConnection);
  });
  // A caller may pass its own device source; otherwise one is built from the options' camera
  // pipeline.
  if (!deviceSource_) deviceSource_ = std::make_unique<GstVideoDevices>(options_.CameraPipeline);

  // Sound: a missing sound system leaves reading silent, never stopped.
  if (options_.AudioSink != "none") {
    try {
      player_ = std::make_unique<TGstSoundPlayer>(options_.AudioSink);
      pinyin_ = LoadPinyinList(program_.Root());
      announcer_ = std::make_unique<TAnnouncer>(cfg_, program_.Root(), pinyin_, *player_, clock_);
    } catch (const std::exception& e) {
      player_.reset();
      announcer_.reset();
      std::fprintf(stderr, "kestrelo: announcements are off: %s\n", e.what());
    }
  }
  // The session takes the tables and state by reference, and the threads and frame watch take the
  // session and state. These members must therefore outlive threads_ and watch_, which ShutDownNow
  // ends first.
  session_ = std::make_unique<ReadSession>(state_, cfg_, ui_, *this, prompt_, key_, dsDB_,
                                           recording_);
  session_->Announcer = announcer_.get();
  OpenSessionStore();
  threads_ = std::make_unique<TReadThreads>(*session_);
  watch_ = std::make_unique<FrameWatch>(state_, cfg_, ui_, *this, clock_, program_.Root());

  sinceStart_.start();
  // The widgets must exist before paperSet_'s Applied handler can refresh model_ and size grid_,
  // and before videoImg_ gets the start picture below.
  BuildWindow();
  // The setup dialog lives as long as the window and owns the exam's tables.
  paperSet_ = new TfrmPaperSet(exam_, ReadingTables{dsDB_, key_, recording_}, program_, prompt_,
                               this);
  // The setup dialog loads templates and reads templateText_ through these callbacks. After a
  // setup is applied, a new store session starts and the grid is rebuilt.
  paperSet_->LoadTemplate = [this](const std::string& card) { return LoadTemplate(card); };
  paperSet_->TemplateText = [this] { return templateText_; };
  paperSet_->Applied = [this] {
    BeginStoreSession();
    model_->Refresh();
    SizeGridColumns();
  };

  // Window creation.
  mounting_.RotationAngle = 180;
  // Step 2 matches the 180° above, so the first "调节视频" press moves on to step 3, 270°.
  rotationStep_ = 2;
  previewDragging_ = false;
  state_.DisplayHold = false;
  const fs::path start = program_.Root() / kStartPicture;
  QImage startPicture;
  if (fs::exists(start)) {
    // Any read failure is ignored, which leaves startPicture null and selects the drawn picture.
    try {
      startPicture = ToImage(ReadPicture(start));
    } catch (const std::exception&) {
    }
  }
  videoImg_->SetImage(startPicture.isNull() ? DrawnStartPicture() : startPicture);

  // Frames every 150 ms, the watchdog every 5 ms, device polling every 500 ms, the lamp every 100
  // ms. The 3000 ms delayed scan is not started here; showEvent and PollDevices start it.
  getVideoTimer_.setInterval(150);
  connect(&getVideoTimer_, &QTimer::timeout, this, [this] { FrameTimerTick(); });
  tmr1_.setInterval(5);
  connect(&tmr1_, &QTimer::timeout, this, [this] { WatchdogTick(); });
  timerdDelay_.setInterval(3000);
  timerdDelay_.setSingleShot(false);
  connect(&timerdDelay_, &QTimer::timeout, this, [this] { DelayedScanTick(); });
  devicePoll_.setInterval(500);
  connect(&devicePoll_, &QTimer::timeout, this, [this] { PollDevices(); });
  lampTimer_.setInterval(100);
  connect(&lampTimer_, &QTimer::timeout, this, [this] { UpdateReadyLamp(); });
  getVideoTimer_.start();
  tmr1_.start();
  devicePoll_.start();
  lampTimer_.start();
}

TfrmMain::~TfrmMain() {
  // ShutDownNow returns at once when it has already run, so a close followed by destruction stops
  // things only once.
  if (!shutDown_) ShutDownNow();
  // The controls are children and would outlive the tables and settings they
  // show: they go first, while everything they read is still there.
  hide();
  delete takeCentralWidget();
  delete model_;
  delete debugWindow_;
  delete paperSet_;
  // No further wake-ups are posted to a window that is going away.
  ui_.SetWakeUp(nullptr);
}

// ---------------------------------------------------------------- layout

void TfrmMain::BuildWindow() {
  BuildToolbar();
  auto* central = new QWidget;
  auto* h = new QHBoxLayout(central);
  h->setContentsMargins(4, 4, 4, 4);
  h->setSpacing(6);

  auto* navScroll = new QScrollArea;
  navScroll->setWidget(BuildNavigation());
  navScroll->setWidgetResizable(true);
  // Fixed side columns leave all extra width to the middle column, which has stretch 1.
  navScroll->setFixedWidth(268);
  navScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  h->addWidget(navScroll);

  // The middle: analysis view over the results.
  auto* middle = new QSplitter(Qt::Vertical);
  auto* viewBox = new QGroupBox("答题卡分析(请用“视频设置”调整摆放方向，使这里的答题卡正向显示)");
  auto* vv = new QVBoxLayout(viewBox);
  vv->setContentsMargins(4, 4, 4, 4);
  videoImg_ = new PictureView;
  videoImg_->setObjectName("VideoImg");
  // A click opens the link file, but OpenLinkFile does nothing while the frame timer runs.
  videoImg_->OnClick = [this] { OpenLinkFile(); };
  vv->addWidget(videoImg_, 1);
  auto* msgs = new QHBoxLayout;
  pnlMsg1_ = new QLabel(" ");
  pnlMsg1_->setObjectName("pnlMsg1");
  pnlMsg2_ = new QLabel(Q(kDefaultMsg2));
  pnlMsg2_->setObjectName("pnlMsg2");
  readyLamp_ = new QLabel;
  readyLamp_->setObjectName("readyLamp");
  readyLamp_->setAlignment(Qt::AlignCenter);
  readyLamp_->setMinimumWidth(150);
  for (QLabel* l : {pnlMsg1_, pnlMsg2_, readyLamp_}) {
    l->setFrameShape(QFrame::StyledPanel);
    l->setMinimumHeight(26);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  }
  // With an Ignored horizontal policy, long messages are cut off instead of widening the window.
  pnlMsg1_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  pnlMsg2_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  msgs->addWidget(pnlMsg1_, 2);
  msgs->addWidget(pnlMsg2_, 3);
  msgs->addWidget(readyLamp_, 0);
  vv->addLayout(msgs);
  middle->addWidget(viewBox);

  pageControl_ = new QTabWidget;
  pageControl_->setObjectName("PageControl");
  grid_ = new QTableView;
  grid_->setObjectName("dsDBGrid");
  // The model reads dsDB_ directly; after the table changes, Refresh must be called for the grid
  // to show it.
  model_ = new ResultsModel(dsDB_, this);
  grid_->setModel(model_);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  connect(grid_, &QTableView::doubleClicked, this,
          [this](const QModelIndex& index) { OpenReview(index.row() + 1); });
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setAlternatingRowColors(true);
  grid_->verticalHeader()->setDefaultSectionSize(22);
  grid_->horizontalHeader()->setDefaultSectionSize(56);
  grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  pageControl_->addTab(grid_, "阅卷记录");
  memo1_ = new QPlainTextEdit;
  memo1_->setObjectName("Memo1");
  memo1_->setReadOnly(true);
  pageControl_->addTab(memo1_, "阅卷细节");
  middle->addWidget(pageControl_);
  middle->setStretchFactor(0, 3);
  middle->setStretchFactor(1, 2);
  h->addWidget(middle, 1);

  auto* settingsScroll = new QScrollArea;
  settingsScroll->setWidget(BuildSettingsColumn());
  settingsScroll->setWidgetResizable(true);
  settingsScroll->setFixedWidth(236);
  settingsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  h->addWidget(settingsScroll);
  setCentralWidget(central);
  model_->Refresh();
  UpdateReadyLamp();
}

void TfrmMain::BuildToolbar() {
  QToolBar* bar = addToolBar("main");
  bar->setObjectName("toolbar");
  bar->setMovable(false);
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  bar->setStyleSheet("QToolButton{padding:5px 9px;font-size:14px;}");
  bar->addAction("视频设置", this, [this] { ShowVideoSettings(true); });
  bar->addAction("1、选择答题卡", this, [this] { OpenSetup(SetupMode::Card); });
  bar->addAction("2、设置标准答案", this, [this] { OpenSetup(SetupMode::Key); });
  rzToolButton6_ = bar->addAction("3、开始阅卷", this, [this] { ReadPaperClick(); });
  rzToolButton6_->setObjectName("RzToolButton6");
  QAction* demo = bar->addAction("阅卷演示", this, [this] { DemoClick(); });
  demo->setObjectName("RzToolButton4");
  rzToolButton7_ = bar->addAction("演示视频", this, [this] { ToggleDebugWindow(); });
  // A relative path, so it is resolved against the process's working directory, not
  // program_.Root().
  rzToolButton7_->setVisible(fs::exists("debug.ini"));
  rzToolButton9_ = bar->addAction("暂停阅卷", this, [this] { PauseClick(); });
  rzToolButton9_->setObjectName("RzToolButton9");
  // Hidden until StartReading shows it.
  rzToolButton9_->setVisible(false);
  // This entry opens the help file, then the about window.
  bar->addAction("关于", this, [this] {
    ShowHelp();
    ShowAbout();
  });
  bar->addAction("退出", this, [this] { close(); });
  auto* spacer = new QWidget;
  // The expanding spacer pushes the Kestrelo action and the label to the right end.
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  bar->addWidget(spacer);
  QAction* about = bar->addAction("Kestrelo", this, [this] { ShowAbout(); });
  about->setToolTip("关于 Kestrelo");
  auto* logo = new QLabel("  阅卷  ");
  logo->setStyleSheet("color:#2a5db0;font-weight:bold;font-size:16px;");
  bar->addWidget(logo);
}

QWidget* TfrmMain::BuildNavigation() {
  auto* nav = new QWidget;
  auto* v = new QVBoxLayout(nav);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(2);

  auto* video = new QWidget;
  auto* vl = new QVBoxLayout(video);
  vl->setContentsMargins(4, 4, 4, 4);
  imageEn1_ = new PreviewView;
  imageEn1_->setObjectName("ImageEn1");
  imageEn1_->setFixedSize(244, 183);
  // While the user drags a selection on the preview, FrameTimerTick skips and DisplayHold is set,
  // so the picture stays still; release clears both.
  imageEn1_->OnPress = [this] {
    previewDragging_ = true;
    state_.DisplayHold = true;
    pnlMsg2_->setText("暂停");
  };
  imageEn1_->OnRelease = [this] {
    previewDragging_ = false;
    state_.DisplayHold = false;
    pnlMsg2_->setText("");
  };
  vl->addWidget(imageEn1_);
  auto* devRow = new QHBoxLayout;
  deviceLst_ = new QComboBox;
  deviceLst_->setObjectName("DeviceLst");
  // SelectDevice takes any item containing this text as a request to search again.
  deviceLst_->addItem(kNoDevice);
  deviceLst_->setToolTip("插入摄像头时会自动查找");
  connect(deviceLst_, QOverload<int>::of(&QComboBox::activated), this,
          [this](int i) { SelectDevice(i); });
  auto* btn1 = new QPushButton("查找");
  btn1->setToolTip("查找视频设备");
  connect(btn1, &QPushButton::clicked, this, [this] { RefreshDevices(); });
  auto* btn2 = new QPushButton("设置");
  connect(btn2, &QPushButton::clicked, this, [this] { ShowVideoSettings(false); });
  devRow->addWidget(deviceLst_, 1);
  devRow->addWidget(btn1);
  devRow->addWidget(btn2);
  vl->addLayout(devRow);
  v->addWidget(NavGroup("视频(用鼠标拉框选择)", video, true));

  auto* ops = new QWidget;
  auto* ol = new QVBoxLayout(ops);
  ol->setContentsMargins(4, 2, 4, 2);
  ol->setSpacing(0);
  // Generic over the handler type. It returns the button so navRead_ can keep the reading entry,
  // whose caption Start/StopReading change.
  auto add = [&](QVBoxLayout* l, const QString& caption, auto fn) {
    QPushButton* b = NavItem(caption);
    connect(b, &QPushButton::clicked, this, fn);
    l->addWidget(b);
    return b;
  };
  add(ol, "   摄像头设置", [this] { ShowCameraSettings(); });
  add(ol, "1、选择答题卡", [this] { OpenSetup(SetupMode::Card); });
  add(ol, "2、设置标准答案", [this] { OpenSetup(SetupMode::Key); });
  add(ol, "3、设置考生名册(可选)", [this] { OpenSetup(SetupMode::Roster); });
  navRead_ = add(ol, "   开始阅卷", [this] { ReadPaperClick(); });
  navRead_->setObjectName("navRead");
  v->addWidget(NavGroup("阅卷操作", ops, true));

  auto* other = new QWidget;
  auto* xl = new QVBoxLayout(other);
  xl->setContentsMargins(4, 2, 4, 2);
  xl->setSpacing(0);
  add(xl, "打印(复制)答题卡", [this] { OpenSetup(SetupMode::Print); });
  add(xl, "导出阅卷记录至Word", [this] { ExportResults(ExportKind::Document); });
  add(xl, "导出阅卷记录至Excel", [this] { ExportResults(ExportKind::Spreadsheet); });
  add(xl, "输出成绩分析Excel", [this] { ExportResults(ExportKind::Statistics); });
  add(xl, "成绩与试题分析(xlsx)", [this] { ExportResults(ExportKind::Workbook); });
  add(xl, "导出阅卷记录(csv)", [this] { ExportResults(ExportKind::Csv); });
  add(xl, "成绩报告(PDF)", [this] { ExportResults(ExportKind::Report); });
  add(xl, "导出答题卡图片", [this] { ExportSheetPictures(); });
  add(xl, "复核待复核答题卡", [this] { ReviewWaitingSheet(); });
  v->addWidget(NavGroup("其他操作", other, true));

  auto* help = new QWidget;
  auto* hl = new QVBoxLayout(help);
  hl->setContentsMargins(4, 2, 4, 2);
  hl->setSpacing(0);
  add(hl, "使用帮助", [this] { ShowHelp(); });
  add(hl, "访问公司网站", [] {});
  add(hl, "关于", [] {});
  // The help group is the only one that starts closed.
  v->addWidget(NavGroup("帮助中心", help, false));
  v->addStretch(1);
  return nav;
}

QWidget* TfrmMain::BuildSettingsColumn() {
  auto* col = new QWidget;
  auto* v = new QVBoxLayout(col);
  v->setContentsMargins(4, 4, 4, 4);

  rzCheckList1_ = new QListWidget;
  rzCheckList1_->setObjectName("RzCheckList1");
  for (const char* text : kOptionItems) {
    auto* item = new QListWidgetItem(Q(text));
    if (StartsWithHeading(text)) {
      item->setFlags(Qt::ItemIsEnabled);
      QFont f = item->font();
      f.setBold(true);
      item->setFont(f);
      item->setForeground(QColor(40, 70, 130));
    } else {
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
      item->setCheckState(Qt::Unchecked);
    }
    rzCheckList1_->addItem(item);
  }
  // These five start ticked and the rest unticked. SetOptionChecked blocks itemChanged, so
  // RzCheckList1Change does not run for them.
  for (const char* ticked : {"自动纠偏", "单选题强制单选", "显示正确答题细节", "显示错误答题细节", "透视校正"}) {
    SetOptionChecked(ticked, true);
  }
  // 17 rows at 19 pixels each plus 6 for the frame.
  rzCheckList1_->setMinimumHeight(17 * 19 + 6);
  // Any tick change re-reads every option into cfg_.
  connect(rzCheckList1_, &QListWidget::itemChanged, this, [this] { RzCheckList1Change(); });
  v->addWidget(rzCheckList1_);

  auto* form = new QFormLayout;
  form->setLabelAlignment(Qt::AlignRight);
  autoJudge_ = new QCheckBox;
  autoJudge_->setChecked(true);
  // 1..1000 in steps of 5, starting at 75. It is disabled while automatic judging is on; the
  // toggled handler enables it when that is turned off.
  judgeValue_ = ArrowSpin(1, 1000, 5, 75);
  judgeValue_->setEnabled(false);
  connect(autoJudge_, &QCheckBox::toggled, this, [this](bool on) {
    cfg_.SetFAutoJudge(on);
    judgeValue_->setEnabled(!on);
  });
  // Not connected to cfg_: the value is read on demand through Darkness().
  edtBlackDegree_ = ArrowSpin(0, 50, 1, 30);
  rzSpinEdit1_ = ArrowSpin(0, 5, 1, 2);
  // Seconds become milliseconds: 2 gives 2000. The starting values are set before connecting, so
  // they do not reach cfg_ here.
  connect(rzSpinEdit1_, QOverload<int>::of(&QSpinBox::valueChanged), this,
          [this](int s) { cfg_.SetFPauseMs(s * 1000); });
  rzSpinEdit2_ = ArrowSpin(10, 50, 1, 20);
  connect(rzSpinEdit2_, QOverload<int>::of(&QSpinBox::valueChanged), this,
          [this](int s) { cfg_.SetFTrustRange(s); });
  rzSpinEdit3_ = ArrowSpin(2, 4, 1, 3);
  connect(rzSpinEdit3_, QOverload<int>::of(&QSpinBox::valueChanged), this,
          [this](int s) { cfg_.SetFDeformCorrect(s); });
  form->addRow("选项自动判断：", autoJudge_);
  form->addRow("选项判断值：", judgeValue_);
  form->addRow("颜色浓度：", edtBlackDegree_);
  form->addRow("阅卷停顿(秒)：", rzSpinEdit1_);
  form->addRow("信任区间：", rzSpinEdit2_);
  form->addRow("变形纠正：", rzSpinEdit3_);
  v->addLayout(form);
  // Verification is always on; its control stays out of sight.
  enableVerify_ = new QCheckBox("校验答题卡：");
  enableVerify_->setChecked(true);
  enableVerify_->setVisible(false);
  v->addWidget(enableVerify_);

  auto* samples = new QHBoxLayout;
  // The lambda writes the new view and label through the references into the members that
  // ShowSamples fills later.
  auto sample = [&](const QString& caption, PictureView*& view, QLabel*& label) {
    auto* box = new QGroupBox(caption);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(3, 3, 3, 3);
    view = new PictureView;
    view->SetStretch(true);
    view->setFixedSize(90, 60);
    label = new QLabel("0");
    label->setAlignment(Qt::AlignCenter);
    l->addWidget(view, 0, Qt::AlignHCenter);
    l->addWidget(label);
    samples->addWidget(box);
  };
  sample("已选最小", imgSel_, lblSel_);
  sample("未选最大", imgNotSel_, lblNotSel_);
  v->addLayout(samples);
  v->addStretch(1);
  return col;
}

// ---------------------------------------------------------------- settings column

bool TfrmMain::IsOptionChecked(const std::string& text) const {
  // A linear search by text. An unknown text gives false, and headings are never checked, so they
  // also give false.
  const QString t = Q(text);
  for (int i = 0; i < rzCheckList1_->count(); ++i) {
    if (rzCheckList1_->item(i)->text() == t) return rzCheckList1_->item(i)->checkState() == Qt::Checked;
  }
  return false;
}

void TfrmMain::SetOptionChecked(const std::string& text, bool checked) {
  const QString t = Q(text);
  for (int i = 0; i < rzCheckList1_->count(); ++i) {
    QListWidgetItem* item = rzCheckList1_->item(i);
    if (item->text() != t) continue;
    // Setting a tick from code does not fire the change event.
    const QSignalBlocker block(rzCheckList1_);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    // The view is told to repaint so the new tick shows at once.
    rzCheckList1_->viewport()->update();
    return;
  }
}

// All fourteen options are written on every change, whichever one changed.
void TfrmMain::RzCheckList1Change() {
  cfg_.SetFRemoveSpecks(IsOptionChecked("自动去除杂点"));
  cfg_.SetFForceSingleChoice(IsOptionChecked("单选题强制单选"));
  cfg_.SetFSpeakNumber(IsOptionChecked("播报考生编号"));
  cfg_.SetFAutoDeskew(IsOptionChecked("自动纠偏"));
  cfg_.SetFSpeakScore(IsOptionChecked("播报得分"));
  cfg_.SetFIgnoreRepeatSheet(IsOptionChecked("忽略连续雷同卷"));
  cfg_.SetFShowRightDetail(IsOptionChecked("显示正确答题细节"));
  cfg_.SetFShowWrongDetail(IsOptionChecked("显示错误答题细节"));
  cfg_.SetFSpeakName(IsOptionChecked("播报姓名"));
  cfg_.SetFWarnDuplicate(IsOptionChecked("考号重复时提示"));
  cfg_.SetFSpeakTypeScores(IsOptionChecked("播报各题型分值"));
  cfg_.SetFFixedMultiCount(IsOptionChecked("多选题答案个数固定"));
  cfg_.SetFRemoveBorder(IsOptionChecked("自动除边"));
  cfg_.SetFPerspective(IsOptionChecked("透视校正"));
}

void TfrmMain::SaveOptionList() {
  std::string text;
  // One line per row, headings included (they are always False): 17 CRLF-ended lines in
  // kOptionItems order.
  for (int i = 0; i < rzCheckList1_->count(); ++i) {
    text += rzCheckList1_->item(i)->checkState() == Qt::Checked ? "True\r\n" : "False\r\n";
  }
  WriteFileAtomically(program_.Root() / "Option.ini", text);
}

int TfrmMain::Darkness() { return edtBlackDegree_->value(); }
int TfrmMain::JudgeValue() { return judgeValue_->value(); }

// ---------------------------------------------------------------- reading workflow

QString TfrmMain::Message1() const { return pnlMsg1_->text(); }
QString TfrmMain::Message2() const { return pnlMsg2_->text(); }
QString TfrmMain::ReadButtonCaption() const { return rzToolButton6_->text(); }
QString TfrmMain::PauseButtonCaption() const { return rzToolButton9_->text(); }
bool TfrmMain::PauseButtonVisible() const { return rzToolButton9_->isVisible(); }
QString TfrmMain::ReadingNavCaption() const { return navRead_->text(); }

void TfrmMain::Tell(const std::string& text, const std::string& caption, PromptIcon icon) {
  PromptRequest r;
  r.Text = text;
  r.Caption = caption;
  r.Icon = icon;
  r.SystemModal = true;
  r.Topmost = true;
  prompt_.Tell(r);
}

PromptAnswer TfrmMain::AskYesNo(const std::string& text) {
  PromptRequest r;
  r.Text = text;
  r.Caption = "Confirm";
  r.Buttons = PromptButtons::YesNo;
  r.Default = PromptAnswer::Yes;
  r.Icon = PromptIcon::Question;
  return prompt_.Ask(r);
}

void TfrmMain::ReadPaperClick() {
  pageControl_->setCurrentIndex(0);
  if (state_.Reading.load()) {
    // Any answer but No stops, including a closed box, and the click ends there either way.
    if (AskYesNo(kStopQuestion) != PromptAnswer::No) StopReading();
    return;
  }
  // With no camera found, the click does nothing.
  if (devices_.empty()) return;
  if (!CheckSetup(exam_, templateText_, false, prompt_)) {
    PromptRequest r;
    r.Text = "请选择“主菜单/选择答题卡”并设置“主菜单/设置标准答案”！";
    prompt_.Tell(r);
    return;
  }
  demoMode_ = false;
  // Real reading forces the duplicate warning on; DemoClick turns it off.
  cfg_.SetFWarnDuplicate(true);
  SetOptionChecked("考号重复时提示", true);
  StartReading(false);
}

void TfrmMain::StartReading(bool demo) {
  // Real reading needs a selection on the preview. The demo sets its own selection before calling
  // here.
  if (!demo && !imageEn1_->Selection()) {
    Tell("阅卷之前，\r\n\r\n必须先用鼠标在左侧视频窗口上拉框，\r\n\r\n选择阅卷区域。", "提示",
         PromptIcon::Error);
    return;
  }
  // Per-run state is reset: the last sheet's signature is cleared so the first sheet is not taken
  // as a repeat, and the unread message and the announcing lamp are cleared.
  session_->LastSheetSignature.clear();
  state_.UnreadSheets = 0;
  unreadShownUntil_ = 0;
  announcing_ = false;
  state_.DisplayHold = false;
  state_.Reading = true;
  navRead_->setText("   停止阅卷");
  rzToolButton6_->setText("停止阅卷");
  rzToolButton9_->setText("暂停阅卷");
  rzToolButton9_->setVisible(true);
  state_.Paused = false;
  getVideoTimer_.start();
  tmr1_.start();
  UpdateReadyLamp();
}

void TfrmMain::StopReading() {
  // The timers keep running, so the preview stays live after reading stops.
  state_.Reading = false;
  navRead_->setText("   开始阅卷");
  rzToolButton6_->setText("开始阅卷");
  pnlMsg2_->setText(Q(kDefaultMsg2));
  rzToolButton9_->setVisible(false);
  UpdateReadyLamp();
}

void TfrmMain::PauseClick() {
  // The caption is the state: it reads "暂停阅卷" while running and "继续阅卷" while paused.
  if (rzToolButton9_->text() != "暂停阅卷") {
    rzToolButton9_->setText("暂停阅卷");
    state_.Paused = false;
  } else {
    rzToolButton9_->setText("继续阅卷");
    state_.Paused = true;
  }
  UpdateReadyLamp();
}

bool TfrmMain::ConfirmStopReading() {
  // When nothing is being read, StopReading still runs; it only resets the captions and the
  // message, and true is returned.
  if (state_.Reading.load() &&
      AskYesNo("此操作必须先停止阅卷才能进行，要停止阅卷吗？") == PromptAnswer::No) {
    return false;
  }
  StopReading();
  return true;
}

bool TfrmMain::LoadTemplate(const std::string& name) {
  // For example, "B类-标准80题卡" names PaperTemplate/B类-标准80题卡.Config. A missing file returns false
  // and leaves templateText_ as it was.
  const fs::path file = program_.Root() / "PaperTemplate" / Utf8Path(name + ".Config");
  if (!fs::exists(file)) return false;
  templateText_ = CardTemplate::Load(file).ToText();
  return true;
}

QString TfrmMain::ReadyLampText() const { return readyLamp_->text(); }

// The lamp beside the messages tells the teacher when to lay the next sheet.
void TfrmMain::UpdateReadyLamp() {
  QString text, style;
  // Checked in order of priority: not reading, paused, unread sheet, announcing, ready.
  if (!state_.Reading.load()) {
    text = "未在阅卷";
    style = "background:#e4e4e4;color:#555;";
  } else if (state_.Paused.load()) {
    text = "已暂停";
    style = "background:#f3e1a4;color:#5a4500;";
  } else if (sinceStart_.elapsed() < unreadShownUntil_) {
    text = Q(kUnreadSheetMessage);
    style = "background:#e05a4f;color:white;font-weight:bold;";
  } else if (announcing_) {
    text = "正在阅卷，请稍候…";
    style = "background:#f6c36b;color:#4a2a00;font-weight:bold;";
  } else {
    text = "请放下一张答题卡";
    style = "background:#8fd48f;color:#073b07;font-weight:bold;";
  }
  // The style sheet is set only when the text changes, so the 100 ms timer costs nothing while the
  // state holds.
  if (readyLamp_->text() != text) {
    readyLamp_->setText(text);
    readyLamp_->setStyleSheet(style);
  }
}

// ---------------------------------------------------------------- timers

void TfrmMain::FrameTimerTick() {
  if (previewDragging_ || holdFrames_) return;
  // A prompt raised inside a tick can run a nested event loop that fires this timer again; the
  // flag makes that inner tick return at once. Clear resets the flag on every way out, exceptions
  // included.
  if (tickBusy_) return;
  tickBusy_ = true;
  struct Clear {
    bool& b;
    ~Clear() { b = false; }
  } clear{tickBusy_};

  bool have = false;
  bool fromCamera = false;
  // Demo pictures are used only while a demo reading runs; otherwise the camera is used if one
  // exists. With neither, the preview keeps its last picture, but the handshake below is still
  // checked.
  if (state_.Reading.load() && demoMode_) {
    have = NextDemoPicture();
    if (!have) return;
  } else if (!devices_.empty()) {
    if (!GrabCameraFrame(cameraFrame_) || cameraFrame_.Empty()) return;
    have = true;
    fromCamera = true;
  }
  if (have) {
    if (fromCamera) {
      // Only camera frames get the mounting's flips and turn.
      PrepareCameraFrame(cameraFrame_, cfg_, mounting_, true);
    } else if (cameraFrame_.Width() <= kSmallFrameWidth) {
      // Demo pictures are stored upright: the camera's mounting (mirrors,
      // turn) is set for the camera and does not apply to them.
      cfg_.SetFUpscaleSmall(true);
    }
    // The preview gets its own copy, since cameraFrame_ is reused on the next tick.
    imageEn1_->SetPicture(cameraFrame_.Clone());
  }
  // The acquire load pairs with the frame watch's store of kFrameWanted, so a frame goes out only
  // when the watch has asked for one.
  if (state_.FrameHandshake.load(std::memory_order_acquire) == kFrameWanted) {
    watch_->GrabFrame(&imageEn1_->CurrentPicture(), imageEn1_->Selection());
  }
}

void TfrmMain::WatchdogTick() {
  try {
    // Once a picture exists and tmr1Tag_ is 0, each tick calls StartFrameWatch. ShutDownNow sets
    // tmr1Tag_ to 10 so the watch is not restarted. Exceptions are swallowed so the timer keeps
    // running.
    if (imageEn1_->HasPicture() && tmr1Tag_ == 0) watch_->StartFrameWatch();
  } catch (...) {
  }
}

void TfrmMain::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // Only the first show starts the delayed device scan (after 2 s) and queues OfferRestore; the
  // queued call runs once the window is on screen.
  if (shownOnce_) return;
  shownOnce_ = true;
  timerdDelay_.start(2000);
  QTimer::singleShot(0, this, [this] { OfferRestore(); });
}

// ---------------------------------------------------------------- camera

QStringList TfrmMain::DeviceLabels() const {
  QStringList out;
  for (int i = 0; i < deviceLst_->count(); ++i) out << deviceLst_->itemText(i);
  return out;
}

void TfrmMain::RefreshDevices() {
  // The device count also goes into the shared state for the other threads. Any open camera is
  // stopped before the first device is opened in its place.
  devices_ = deviceSource_->Enumerate();
  state_.VideoDeviceCount = static_cast<int>(devices_.size());
  deviceLst_->clear();
  if (!devices_.empty()) {
    if (camera_) camera_->Stop();
    // Labels come from VideoDeviceLabels, which is given only the count; each device's own name is
    // set as the item's tooltip.
    for (const std::string& label : VideoDeviceLabels(static_cast<int>(devices_.size()))) {
      deviceLst_->addItem(Q(label));
    }
    deviceLst_->setCurrentIndex(0);
    for (int i = 0; i < deviceLst_->count(); ++i) {
      deviceLst_->setItemData(i, Q(devices_[static_cast<std::size_t>(i)].Name), Qt::ToolTipRole);
    }
    camera_ = std::make_unique<LiveCamera>(devices_.front());
    cameraLost_ = false;
    if (camera_->Start()) {
      getVideoTimer_.start();
      videoImg_->unsetCursor();
      tmr1_.start();
    } else {
      SetMessage1(camera_->Failure());
    }
  } else {
    // With no device, the camera is released and the placeholder is the only entry.
    camera_.reset();
    deviceLst_->addItem(kNoDevice);
    deviceLst_->setCurrentIndex(0);
  }
}

void TfrmMain::SelectDevice(int position) {
  // Choosing the placeholder, or an index outside devices_, searches again instead of opening a
  // device.
  if (deviceLst_->currentText().contains(kNoDevice) || position < 0 ||
      position >= static_cast<int>(devices_.size())) {
    RefreshDevices();
    return;
  }
  if (camera_) camera_->Stop();
  camera_ = std::make_unique<LiveCamera>(devices_[static_cast<std::size_t>(position)]);
  cameraLost_ = false;
  if (camera_->Start()) {
    getVideoTimer_.start();
    tmr1_.start();
    videoImg_->unsetCursor();
  } else {
    SetMessage1(camera_->Failure());
  }
}

bool TfrmMain::GrabCameraFrame(Picture& into) {
  if (!camera_) return false;
  if (camera_->Grab(into)) return true;
  // A failed grab with an empty Failure means no frame yet, not a lost camera, and is not
  // reported.
  if (!camera_->Failure().empty() && !cameraLost_) {
    // Reported once; the device monitor finds the camera again when it is back.
    cameraLost_ = true;
    SetMessage1("摄像头已断开：" + camera_->Failure() + "；重新插入后会自动查找");
  }
  return false;
}

void TfrmMain::DelayedScanTick() {
  // While a camera works, the scan does nothing and keeps its timer running. Otherwise it searches
  // once and stops; the interval is set back to 3000 after showEvent's 2000 start.
  if (!devices_.empty() && !cameraLost_) return;
  RefreshDevices();
  timerdDelay_.stop();
  timerdDelay_.setInterval(3000);
}

void TfrmMain::PollDevices() {
  if (!deviceSource_->PollChanged()) return;
  // A camera plugged in (or back in) is opened about 2 s later.
  if (devices_.empty() || cameraLost_) timerdDelay_.start(2000);
}

void TfrmMain::ShowCameraSettings() {
  if (devices_.empty() || !camera_) {
    Tell(kNoCameraText, "警告", PromptIcon::Error);
    return;
  }
  try {
    // Building the dialog reads the driver's controls, which can throw; that becomes the warning
    // below.
    CameraSettingsDialog dialog(camera_->Device(), this);
    dialog.exec();
  } catch (const std::exception&) {
    Tell("设置错误,请重试！", "警告", PromptIcon::Error);
  }
}

void TfrmMain::ShowVideoSettings(bool checkDevices) {
  if (checkDevices && devices_.empty()) {
    Tell(kNoCameraText, "警告", PromptIcon::Error);
    return;
  }
  TVideoSetFrm dialog(cfg_, [this] { RotateStep(); }, this);
  dialog.exec();
}

void TfrmMain::RotateStep() {
  // The step cycles 1, 2, 3, 4 and gives 90°, 180°, 270°, 0°. A value outside 1..3 becomes 0
  // first, so 4 moves on to 1. SetFRotate(true) marks the turn as in use.
  if (rotationStep_ > 3 || rotationStep_ <= 0) rotationStep_ = 0;
  ++rotationStep_;
  mounting_.RotationAngle = rotationStep_ * 90 % 360;
  cfg_.SetFRotate(true);
}

// ---------------------------------------------------------------- demo reading

void TfrmMain::DemoClick() {
  std::string card = "B类-标准80题卡";
  std::string count = "80";
  {
    // key=value lines with CR stripped. Other keys are ignored, and empty values keep the
    // defaults. A missing demo.ini leaves the defaults, since getline then fails at once.
    std::ifstream ini(program_.Root() / "demo.ini");
    std::string line;
    while (std::getline(ini, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
      if (key == "题卡" && !value.empty()) card = value;
      if (key == "题数" && !value.empty()) count = value;
    }
  }
  if (state_.Reading.load()) {
    if (AskYesNo(kStopQuestion) != PromptAnswer::No) StopReading();
    return;
  }
  // Frames stop feeding the preview while the two boxes and the loading below run.
  getVideoTimer_.stop();
  tmr1_.stop();
  videoImg_->unsetCursor();
  demoMode_ = true;
  cfg_.SetFWarnDuplicate(false);
  SetOptionChecked("考号重复时提示", false);
  PromptRequest info;
  info.Caption = "阅卷演示";
  info.Icon = PromptIcon::Information;
  info.Topmost = true;
  info.Text =
      "小提示：\r\n\r\n    演示阅卷是用实际答题卡的拍摄的截图进行阅卷\r\n\r\n与真实阅卷情况一致！"
      "\r\n\r\n\r\n    ***阅卷后会暂停,用语音播报学号、姓名、得分\r\n\r\n请打开音箱收听！(可修改设置)\r\n";
  prompt_.Tell(info);
  info.Text =
      "操作步骤(自动完成)：\r\n\r\n第一步、主菜单/视频设置，使答题卡以正常阅读方向摆放\r\n\r\n"
      "第二步、主菜单/选择答题卡\r\n\r\n第三步、主菜单/设置标准答案及题型\r\n\r\n"
      "第四步、设置考试名册(可选)－载入预设的考生名册\r\n\r\n"
      "第五步、在视频窗口上用鼠标选择阅卷区域，开始阅卷\r\n\r\n";
  prompt_.Tell(info);

  // Everything is read before anything changes: a missing file leaves the
  // exam as it was and the program stopped, with one message.
  const auto resume = [this] {
    demoMode_ = false;
    getVideoTimer_.start();
    tmr1_.start();
  };
  try {
    const fs::path roster = program_.Roster() / "Demo.名册";
    if (!fs::exists(roster)) throw FileError(roster.string(), "the demo roster is missing");
    // The roster is first loaded into a scratch table, so an unreadable roster throws before
    // exam_.NameLstCD is filled.
    DataTable names = MakeRosterTable();
    LoadRoster(names, roster);

    LoadTemplate(card);
    exam_.CardName = card;
    int n = 0;
    try {
      // stoi reads a leading number: "80x" gives 80, while "abc" throws and is reported as not a
      // number.
      n = std::stoi(count);
    } catch (const std::exception&) {
      throw Error("demo.ini: 题数 \"" + count + "\" is not a number");
    }
    exam_.CardQuestionCount = n;
    const fs::path key = program_.Score() / Utf8Path("Demo_" + card + ".score");
    // A missing key file is allowed; a key file that is present but cannot be loaded is an error.
    if (fs::exists(key) && !LoadKeyFiles(exam_, key, prompt_)) {
      throw FileError(key.string(), "the demo key cannot be loaded");
    }
    LoadRoster(exam_.NameLstCD, roster);
    // The same steps as paperSet_'s Applied handler: apply the setup, start a store session,
    // rebuild the grid.
    ApplySetup(exam_, ReadingTables{dsDB_, key_, recording_}, program_, prompt_);
    BeginStoreSession();
    model_->Refresh();
    SizeGridColumns();
  } catch (const std::exception& e) {
    resume();
    Tell(std::string("阅卷演示无法开始：") + e.what(), "阅卷演示", PromptIcon::Error);
    return;
  }
  const Picture& p = imageEn1_->CurrentPicture();
  // The whole preview picture minus 5 pixels on each side: a 640x480 picture gives (5, 5, 635,
  // 475).
  imageEn1_->SetSelection(TRect{5, 5, p.Width() - 5, p.Height() - 5});
  demoMissingReported_ = 0;
  StartReading(true);
}

bool TfrmMain::NextDemoPicture() {
  // At least 1. For example, with count 3, number 2 missing and 3.bmp present, the loop moves to 3
  // and reads 3.bmp.
  const int count = std::max(1, Inicfg().FTestBmpCount());
  const auto path = [this] {
    return program_.Root() / "TestPaper" / (std::to_string(state_.DemoPictureNo.load()) + ".bmp");
  };
  // At most one full round through the numbers: a folder without any of the
  // pictures stops the demo instead of searching for ever.
  // The frame watch moves the number on from its own thread: the picture
  // read is the one found, not whatever the number says by then.
  fs::path file = path();
  // Up to count moves, so every number from 1 to count is tried before the demo stops.
  for (int tried = 0; !fs::exists(file); ++tried) {
    if (tried >= count) {
      StopDemo("演示答题卡图片缺失：TestPaper 文件夹中找不到 1.bmp～" + std::to_string(count) +
               ".bmp，演示已停止。");
      return false;
    }
    int next = state_.DemoPictureNo.load() + 1;
    if (next > count) next = 1;
    state_.DemoPictureNo = next;
    file = path();
  }
  cameraFrame_ = ReadPicture(file);
  // The on-screen selection is set 5 pixels inside the control on each side.
  imageEn1_->SelectControlRect(QRect(5, 5, imageEn1_->width() - 10, imageEn1_->height() - 10));
  return true;
}

void TfrmMain::StopDemo(const std::string& why) {
  StopReading();
  Tell(why, "阅卷演示", PromptIcon::Warning);
}

// ---------------------------------------------------------------- frame watch and reading

void TfrmMain::SetMessage1(const std::string& text) { pnlMsg1_->setText(Q(text)); }
void TfrmMain::SetMessage2(const std::string& text) { pnlMsg2_->setText(Q(text)); }

void TfrmMain::ShowAnalysisFrame(const Picture& frame) { videoImg_->SetImage(ToImage(frame)); }

void TfrmMain::LaunchReading(ReadHandOff handOff) {
  threads_->Launch(std::move(handOff));
  UpdateReadyLamp();
}

void TfrmMain::ReportUnreadSheet(int total) {
  // Kept in sight for a while: the frame watch clears the message panel on
  // its next cycle.
  unreadShownUntil_ = sinceStart_.elapsed() + 6000;
  SetMessage1(std::string(kUnreadSheetMessage) + "（本次共 " + std::to_string(total) + " 张）");
  memo1_->appendPlainText(Q(std::string(kUnreadSheetMessage)));
  QApplication::beep();
  UpdateReadyLamp();
}

void TfrmMain::ReportError(const std::string& text) {
  // The error is also written to stderr for the console log.
  SetMessage1(text);
  std::fprintf(stderr, "kestrelo: %s\n", text.c_str());
}

void TfrmMain::ShowStatus(const std::string& text) { pnlMsg2_->setText(Q(text)); }

void TfrmMain::ShowSamples(const Picture& sheet, const TMarginRecord& lightestMarked,
                           const TMarginRecord& darkestUnmarked) {
  imgSel_->SetImage(ToImage(sheet, lightestMarked.Rect));
  imgNotSel_->SetImage(ToImage(sheet, darkestUnmarked.Rect));
  // The labels show each sample's DarkCount, as a number next to its cut-out picture.
  lblSel_->setText(QString::number(lightestMarked.DarkCount));
  lblNotSel_->setText(QString::number(darkestUnmarked.DarkCount));
}

void TfrmMain::ShowSheet(const Picture& sheet, const TRect& sheetRect) {
  videoImg_->SetImage(ToImage(sheet, sheetRect));
}

void TfrmMain::ShowDebugImages(const Picture& rows, const Picture& columns) {
  if (debugWindow_) debugWindow_->ShowWorkPictures(ToImage(rows), ToImage(columns));
}

void TfrmMain::ShowDetail(const std::string& detail) { memo1_->setPlainText(Q(detail)); }

// While held, FrameTimerTick returns before grabbing a frame.
void TfrmMain::HoldFrames(bool hold) { holdFrames_ = hold; }

void TfrmMain::Beep() { QApplication::beep(); }

void TfrmMain::SizeGridColumns() {
  for (int c = 0; c < dsDB_.FieldCount(); ++c) {
    const std::string& name = dsDB_.Field(c).Name;
    // Widths go by field name. Other head fields get 56 and the remaining fields 60.
    const int w = name == "序号" ? 44 : name == "状态" ? 64 : name == "考号" ? 104
                : name == "姓名" ? 72 : c < kResultHeadFields ? 56 : 60;
    grid_->setColumnWidth(c, w);
  }
}

void TfrmMain::RowWritten() {
  ++recorded_;
  // The lamp shows "正在阅卷" until ReadyForNextSheet or ReadDone clears announcing_.
  announcing_ = true;
  UpdateReadyLamp();
  model_->Refresh();
  // The row just written (or replaced) is shown.
  const int row = dsDB_.RecNo();
  // RecNo counts from 1; 0 means no current row, and nothing is selected.
  if (row > 0) {
    grid_->selectRow(row - 1);
    grid_->scrollTo(model_->index(row - 1, 0));
  }
}

void TfrmMain::ReadyForNextSheet() {
  announcing_ = false;
  UpdateReadyLamp();
}

void TfrmMain::ReadDone(const ReadOutcome&) {
  announcing_ = false;
  UpdateReadyLamp();
}

// ---------------------------------------------------------------- commands

void TfrmMain::ExportResults(ExportKind kind) {
  // Reading must stop first, and an empty table ends the command, as HasResults decides.
  if (!ConfirmStopReading()) return;
  if (!HasResults(dsDB_, prompt_)) return;
  bool allQuestions = false;
  if (kind == ExportKind::Document) {
    QApplication::beep();
    allQuestions = AskAllQuestions(prompt_);
  }
  // The statistics are built first: a result that cannot be counted ends the
  // command before the dialog.
  std::optional<DataTable> statistics;
  if (kind == ExportKind::Statistics) {
    statistics = BuildStaticDB(dsDB_, key_.KeyTypeRuns, exam_.AnswerCD.RecordCount());
  }
  // Each kind has its own dialog setup; Statistics takes the last branch.
  const SaveDialogSetup& setup = kind == ExportKind::Document      ? kResultsDocDialog
                                 : kind == ExportKind::Spreadsheet ? kResultsXlsDialog
                                 : kind == ExportKind::Workbook    ? kResultsXlsxDialog
                                 : kind == ExportKind::Csv         ? kResultsCsvDialog
                                 : kind == ExportKind::Report      ? kReportPdfDialog
                                                                   : kStatisticsDialog;
  FileRequest request;
  request.Save = true;
  request.FileName = setup.FileName;
  request.DefaultExt = setup.DefaultExt;
  request.Filter = setup.Filter;
  // The save dialog opens in the user's documents folder.
  request.Folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
  const std::optional<std::string> chosen = prompt_.AskFile(request);
  if (!chosen) return;
  const fs::path file = Utf8Path(*chosen);
  bool written = false;
  try {
    switch (kind) {
      case ExportKind::Document:
        written = ExportResultsDoc(dsDB_, file, allQuestions, prompt_);
        break;
      case ExportKind::Spreadsheet:
        written = ExportResultsXls(dsDB_, file, prompt_);
        break;
      case ExportKind::Statistics:
        written = ExportStatistics(dsDB_, key_.KeyTypeRuns, exam_.AnswerCD.RecordCount(), file,
                                   prompt_);
        break;
      case ExportKind::Workbook:
        written = ExportResultsXlsx(dsDB_, key_, file, prompt_);
        break;
      case ExportKind::Csv:
        written = ExportResultsCsv(dsDB_, file, prompt_);
        break;
      case ExportKind::Report:
        written = ExportReportPdf(dsDB_, key_, file, prompt_);
        break;
    }
  } catch (const std::exception& e) {
    // The file is written whole or not at all: an older one stays intact.
    Tell(std::string("保存失败：") + e.what(), "警告", PromptIcon::Error);
    return;
  }
  // Refreshed even when nothing was written, since an export may already have sorted the table.
  model_->Refresh();  // the exports sort the table by examinee number
  if (!written) return;
  // The store is marked exported only after a successful write.
  if (store_) store_->MarkExported();
  const std::string extension = std::string(".") + setup.DefaultExt;
  if (const auto open = OfferToOpen(file, extension, prompt_)) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(Q(PathUtf8(*open))));
  }
}

bool TfrmMain::PrepareSetup(SetupMode mode) {
  // The setup dialog's mode is set before the stop question, even if the command then ends there.
  if (mode == SetupMode::Card) paperSet_->OpenMode = "Set";
  if (mode == SetupMode::Print) paperSet_->OpenMode = "Print";
  if (!ConfirmStopReading()) return false;
  // Only card and print setups with existing results ask to discard them; the default answer is
  // No.
  if ((mode == SetupMode::Card || mode == SetupMode::Print) && dsDB_.Active() &&
      dsDB_.RecordCount() > 0) {
    const PromptRequest r =
        Confirmation("重新设置会导致现有的阅卷成绩记录全部丢失\r\n真的要重新设置吗？", "Confirm",
                     PromptButtons::YesNo, PromptAnswer::No);
    if (prompt_.Ask(r) != PromptAnswer::Yes) return false;
  }
  switch (mode) {
    case SetupMode::Card: paperSet_->Prepare({0, 1, 2}, true, 0); break;
    case SetupMode::Print: paperSet_->Prepare({0}, false, 0); break;
    case SetupMode::Key: paperSet_->Prepare({1, 2}, false, 1); break;
    case SetupMode::Roster: paperSet_->Prepare({1, 2}, false, 2); break;
  }
  return true;
}

void TfrmMain::OpenSetup(SetupMode mode) {
  if (PrepareSetup(mode)) paperSet_->exec();
}

void TfrmMain::ShowHelp() {
  QDesktopServices::openUrl(QUrl::fromLocalFile(Q(PathUtf8(program_.Root() / "help.mht"))));
}

void TfrmMain::ShowAbout() {
  AboutDialog about(this);
  about.exec();
}

void TfrmMain::OpenLinkFile() {
  // Works only while the frame timer is stopped. Each line of FixPz.dll beginning "url=" is
  // opened; an unreadable file throws FileError.
  if (getVideoTimer_.isActive()) return;
  std::ifstream in(program_.Root() / "FixPz.dll");
  if (!in) throw FileError((program_.Root() / "FixPz.dll").string(), "cannot be read");
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("url=", 0) != 0) continue;
    // A relative address names a file in the program folder.
    const QUrl url(Q(line.substr(4)));
    QDesktopServices::openUrl(url.isRelative()
                                  ? QUrl::fromLocalFile(Q(PathUtf8(program_.Root() / Utf8Path(line.substr(4)))))
                                  : url);
  }
}

void TfrmMain::ToggleDebugWindow() {
  // The tag flips between 0 and 100, and the window is shown only when it becomes 100. The window
  // is created once, parented to this, and deleted in the destructor.
  debugTag_ = debugTag_ == 100 ? 0 : 100;
  if (debugTag_ != 100) return;
  if (!debugWindow_) {
    debugWindow_ = new TXDebug(cfg_, prompt_, this);
    // This takes the preview's selected part; without a selection, a fresh camera frame; failing
    // that, the whole preview picture.
    debugWindow_->TakePicture1 = [this] {
      const Picture& p = imageEn1_->CurrentPicture();
      if (auto s = imageEn1_->Selection()) return ToImage(p, *s);
      Picture frame;
      if (GrabCameraFrame(frame)) return ToImage(frame);
      return ToImage(p);
    };
    debugWindow_->TakePicture2 = [this] { return videoImg_->Image(); };
  }
  debugWindow_->show();
  debugWindow_->raise();
}

// ---------------------------------------------------------------- shutdown

bool TfrmMain::ShutDownNow() {
  // Later calls return true without waiting again.
  if (shutDown_) return true;
  shutDown_ = true;
  StopReading();
  // A non-zero tag stops WatchdogTick from starting the watch again once it is stopped.
  tmr1Tag_ = 10;
  getVideoTimer_.stop();
  devicePoll_.stop();
  timerdDelay_.stop();
  watch_->StopFrameWatch();
  // false if the watch has not stopped within 1 s or the reading threads are still busy after 15
  // s; the teardown goes on either way.
  bool ended = watch_->WaitStopped(1000);
  // A reading under way still writes its row: its synchronous calls run
  // here until it ends (a question it asks is answered first).
  ended &= threads_->WaitIdle(15000);
  threads_->Stop();
  watch_.reset();
  tmr1_.stop();
  lampTimer_.stop();
  if (camera_) camera_->Stop();
  return ended;
}

bool TfrmMain::RunShutdown(bool ask) {
  try {
    // Saved first. A failure is shown but does not block the exit.
    SaveOptionList();
  } catch (const std::exception& e) {
    PromptRequest r;
    r.Text = e.what();
    prompt_.Tell(r);
  }
  // While reading, ReadPaperClick asks the stop question first.
  if (state_.Reading.load()) ReadPaperClick();
  if (ask) {
    const PromptRequest r = Confirmation("你确定要退出程序吗？", "mtConfirmation",
                                         PromptButtons::OkCancel, PromptAnswer::Ok);
    // Cancel returns false, and the window stays open.
    if (prompt_.Ask(r) == PromptAnswer::Cancel) return false;
  }
  ShutDownNow();
  return true;
}

void TfrmMain::closeEvent(QCloseEvent* e) {
  if (shutDown_) {
    e->accept();
    return;
  }
  // The about window comes with the first close request; the shutdown (with
  // its questions) follows on the same request, so nothing is left running.
  if (!aboutShown_) {
    aboutShown_ = true;
    // A non-empty KESTRELO_NO_ABOUT_ON_CLOSE skips the about window.
    if (qEnvironmentVariableIsEmpty("KESTRELO_NO_ABOUT_ON_CLOSE")) ShowAbout();
  }
  if (RunShutdown(true)) {
    e->accept();
  } else {
    e->ignore();
  }
}

}  // namespace kestrelo::app
