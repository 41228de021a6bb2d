/*
 * Builds the main window's smaller dialogs from Qt layouts: the video settings, a camera dialog
 * made from the driver's controls, the debug window and the about window. The settings and camera
 * dialogs keep no copy of their values. Each flip box writes into the shared Tcfg as it is
 * clicked, and each camera control writes to the device as it changes, so closing needs no save
 * step. The debug window gets its pictures through two functions its owner fills in after
 * construction. It saves them through the Prompt it was given.
 */
#include "app/Dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/PictureViews.h"
#include "app/QtPrompt.h"
#include "common/Error.h"

namespace kestrelo::app {

namespace {

// How the camera should look at the sheet: drawn, not shipped.
QPixmap OrientationPicture() {
  // Two matching sheet outlines joined by an arrow. The left one is captioned as the sheet laid
  // down, the right one as it appears in the analysis window, so the user sees that both should
  // point the same way.
  QPixmap pm(300, 140);
  pm.fill(Qt::white);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 2));
  p.drawRect(20, 20, 90, 110);
  p.drawLine(30, 40, 100, 40);
  // y runs 55, 67, 79, 91, 103, 115: six short answer rows, all inside the outline that ends at y
  // 130.
  for (int y = 55; y < 120; y += 12) p.drawLine(30, y, 80, y);
  p.drawText(QRect(0, 0, 130, 18), Qt::AlignCenter, "放下的答题卡");
  // The shaft runs from x 130 to 170; the next two lines form its head at (170, 75).
  p.drawLine(130, 75, 170, 75);
  p.drawLine(160, 68, 170, 75);
  p.drawLine(160, 82, 170, 75);
  p.drawRect(190, 20, 90, 110);
  p.drawText(QRect(170, 0, 130, 18), Qt::AlignCenter, "分析窗口中");
  p.drawLine(200, 40, 270, 40);
  for (int y = 55; y < 120; y += 12) p.drawLine(200, y, 250, y);
  return pm;
}

}  // namespace

// The boxes start from the flips already in cfg. The dialog does not track rotation: each press of
// "调节视频" calls rotateStep, and the caller keeps the angle.
TVideoSetFrm::TVideoSetFrm(Tcfg& cfg, std::function<void()> rotateStep, QWidget* parent)
    : QDialog(parent), cfg_(cfg) {
  setWindowTitle("视频设置");
  auto* v = new QVBoxLayout(this);
  auto* picture = new QLabel;
  picture->setPixmap(OrientationPicture());
  v->addWidget(picture);
  v->addWidget(new QLabel("调整后，右侧分析窗口中的答题卡应正向显示。"));
  vertical_ = new QCheckBox("垂直翻转");
  horizontal_ = new QCheckBox("水平翻转");
  vertical_->setChecked(cfg_.FFlipVertical());
  horizontal_->setChecked(cfg_.FFlipHorizontal());
  // clicked is not emitted by the setChecked calls above, so opening the dialog writes nothing.
  // Either box stores both flags, so cfg matches the pair of boxes whichever one was clicked.
  connect(vertical_, &QCheckBox::clicked, this, [this] { StoreFlips(); });
  connect(horizontal_, &QCheckBox::clicked, this, [this] { StoreFlips(); });
  auto* row = new QHBoxLayout;
  row->addWidget(vertical_);
  row->addWidget(horizontal_);
  auto* rotate = new QPushButton("调节视频");
  connect(rotate, &QPushButton::clicked, this, [rotateStep] { rotateStep(); });
  auto* close = new QPushButton("关闭");
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  row->addStretch(1);
  row->addWidget(rotate);
  row->addWidget(close);
  v->addLayout(row);
  // The size is fixed to the laid-out hint, so the window cannot be resized.
  setFixedSize(sizeHint());
}

void TVideoSetFrm::StoreFlips() {
  cfg_.SetFFlipHorizontal(horizontal_->isChecked());
  cfg_.SetFFlipVertical(vertical_->isChecked());
}

// An empty DevicePath gets only the note. Otherwise ReadCameraControls supplies one row per
// control, and the header says the constructor throws Error when they cannot be read, in which
// case no dialog is shown.
CameraSettingsDialog::CameraSettingsDialog(const VideoDevice& device, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle("摄像头设置 - " + Q(device.Name));
  auto* v = new QVBoxLayout(this);
  if (device.DevicePath.empty()) {
    v->addWidget(new QLabel("这个摄像头没有可调节的设置。"));
  } else {
    const std::vector<CameraControl> controls = ReadCameraControls(device.DevicePath);
    auto* form = new QFormLayout;
    // A local copy that each handler captures by value. The handlers outlive the constructor, and
    // device is only a reference.
    const std::string path = device.DevicePath;
    for (const CameraControl& c : controls) {
      QWidget* w = nullptr;
      if (c.Type == CameraControl::Kind::Boolean) {
        auto* box = new QCheckBox;
        box->setChecked(c.Value != 0);
        // The check state is set before connecting, so only the user's toggles reach the device,
        // as 1 or 0.
        connect(box, &QCheckBox::toggled, this, [path, id = c.Id](bool on) {
          WriteCameraControl(path, id, on ? 1 : 0);
        });
        w = box;
      } else if (c.Type == CameraControl::Kind::Menu) {
        auto* combo = new QComboBox;
        // Each item carries its driver value as data. findData gives -1 when the current value
        // matches no item, which leaves the combo without a selection.
        for (const auto& [value, name] : c.MenuItems) combo->addItem(Q(name), value);
        combo->setCurrentIndex(combo->findData(c.Value));
        // activated fires only on a user choice. The value written is the item's data, not its
        // index: with items (0, a) and (2, b), picking b writes 2.
        connect(combo, QOverload<int>::of(&QComboBox::activated), this, [path, id = c.Id, combo](int i) {
          WriteCameraControl(path, id, combo->itemData(i).toInt());
        });
        w = combo;
      } else {
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setRange(c.Minimum, c.Maximum);
        slider->setSingleStep(c.Step);
        slider->setValue(c.Value);
        auto* value = new QLabel(QString::number(c.Value));
        // A minimum width keeps the slider from shifting as the number gains digits.
        value->setMinimumWidth(48);
        // valueChanged fires for each position passed while dragging, so every intermediate value
        // is written to the device at once. The value was set before connecting, so opening the
        // dialog writes nothing.
        connect(slider, &QSlider::valueChanged, this, [path, id = c.Id, value](int x) {
          value->setText(QString::number(x));
          WriteCameraControl(path, id, x);
        });
        h->addWidget(slider, 1);
        h->addWidget(value);
        w = row;
      }
      // Read-only controls are still listed, showing their value, but cannot be changed.
      w->setEnabled(!c.ReadOnly);
      form->addRow(Q(c.Name), w);
    }
    // A device with no controls gets the same note as one without a path; the empty form is still
    // added below it.
    if (controls.empty()) v->addWidget(new QLabel("这个摄像头没有可调节的设置。"));
    v->addLayout(form);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  buttons->button(QDialogButtonBox::Close)->setText("关闭");
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  v->addWidget(buttons);
  resize(420, sizeHint().height());
}

// The window stays above others. The two tick boxes write straight into cfg, captured by
// reference, so the Tcfg must outlive this dialog.
TXDebug::TXDebug(Tcfg& cfg, Prompt& prompt, QWidget* parent) : QDialog(parent), prompt_(prompt) {
  setWindowTitle("XDebug");
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  auto* v = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  auto* findAngle = new QCheckBox("FindAngle");
  findAngle->setChecked(cfg.FDebugFindAngle());
  connect(findAngle, &QCheckBox::clicked, this, [&cfg](bool on) { cfg.SetFDebugFindAngle(on); });
  auto* analyse = new QCheckBox("Analyse");
  analyse->setChecked(cfg.FDebugAnalyse());
  connect(analyse, &QCheckBox::clicked, this, [&cfg](bool on) { cfg.SetFDebugAnalyse(on); });
  bar->addWidget(findAngle);
  bar->addWidget(analyse);
  bar->addWidget(new QCheckBox("chkDrawW"));
  bar->addWidget(new QCheckBox("chkDrawE"));
  auto* shot1 = new QPushButton("拍照1");
  // TakePicture1 and TakePicture2 are filled in by the owner after construction. While one is
  // empty, its button does nothing.
  connect(shot1, &QPushButton::clicked, this, [this] {
    if (TakePicture1) Save(TakePicture1());
  });
  auto* shot2 = new QPushButton("拍照2");
  connect(shot2, &QPushButton::clicked, this, [this] {
    if (TakePicture2) Save(TakePicture2());
  });
  bar->addWidget(shot1);
  bar->addWidget(shot2);
  bar->addStretch(1);
  v->addLayout(bar);
  auto* pages = new QTabWidget;
  // Creates a fresh label, stores it through the reference into the member, and wraps it in a
  // scroll area. The area is not resizable, so the label keeps the picture's natural size and
  // scroll bars appear for larger pictures.
  auto scrolled = [](QLabel*& label) {
    auto* area = new QScrollArea;
    label = new QLabel;
    area->setWidget(label);
    area->setWidgetResizable(false);
    return area;
  };
  pages->addTab(scrolled(rows_), "imgRows");
  pages->addTab(scrolled(columns_), "imgCols");
  source_ = new PictureView;
  source_->SetStretch(true);
  pages->addTab(source_, "imgSrc");
  v->addWidget(pages, 1);
  resize(640, 480);
}

void TXDebug::ShowWorkPictures(const QImage& rows, const QImage& columns) {
  // adjustSize grows each label to its new pixmap, so the scroll area can scroll over the whole
  // picture.
  rows_->setPixmap(QPixmap::fromImage(rows));
  rows_->adjustSize();
  columns_->setPixmap(QPixmap::fromImage(columns));
  columns_->adjustSize();
  source_->SetImage(rows);
}

// The file is asked for before the picture is checked. Cancelling does nothing. A null picture, or
// a BMP save that fails, gives one system-modal, topmost error box.
void TXDebug::Save(const QImage& picture) {
  FileRequest r;
  r.Save = true;
  r.DefaultExt = "bmp";
  r.Filter = "Bitmaps (*.bmp)";
  const std::optional<std::string> file = prompt_.AskFile(r);
  if (!file) return;
  if (picture.isNull() || !picture.save(Q(*file), "BMP")) {
    PromptRequest e;
    e.Text = "拍照错误！";
    e.Caption = "警告";
    e.Icon = PromptIcon::Error;
    e.SystemModal = true;
    e.Topmost = true;
    prompt_.Tell(e);
  }
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("关于 Kestrelo");
  auto* v = new QVBoxLayout(this);
  auto* text = new QTextBrowser;
  text->setOpenExternalLinks(true);
  // KESTRELO_VERSION is pasted between the literals at compile time, so it must be defined as a
  // string literal. setOpenExternalLinks above lets any links open outside the program.
  text->setHtml(
      "<h2>Kestrelo 阅卷</h2>"
      "<p>版本 " KESTRELO_VERSION "</p>"
      "<p>用普通摄像头批阅选择题答题卡：放下答题卡，程序自动识别考号和填涂，"
      "对照标准答案评分、记录并语音播报。</p>"
      "<h3>使用的程序库及其许可</h3><ul>"
      "<li>Qt 6 — LGPL 3</li>"
      "<li>GStreamer 1.22 — LGPL 2.1</li>"
      "<li>libpng — libpng 许可</li>"
      "<li>libjpeg-turbo — IJG 及 BSD 许可</li>"
      "<li>nlohmann-json — MIT</li>"
      "<li>SQLite — 公有领域</li>"
      "<li>eSpeak NG（生成语音数据）— GPL 3</li>"
      "<li>文泉驿微米黑字体 — Apache 2.0 / GPL 3</li>"
      "</ul>");
  v->addWidget(text);
  auto* ok = new QPushButton("确定");
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  v->addWidget(ok, 0, Qt::AlignRight);
  resize(440, 380);
}

}  // namespace kestrelo::app
