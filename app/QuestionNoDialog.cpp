/*
 * Builds the custom question-number dialog: a list of source numbers and a list of new numbers,
 * both from FillQuestionNoLists, plus set and reset buttons. Selecting in either list previews the
 * replacement on the card picture, 设置 applies it, and 重置 restores the picture from the editor.
 * Each change is sent through OnPictureChanged as a QImage. The card is held as a BGR Picture,
 * taken from SetCardPicture or, when none was given, fetched from the editor's Reset the first
 * time a preview or label needs it. Editor failures arrive as exceptions and are shown as error
 * boxes.
 */
#include "app/QuestionNoDialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <cstring>
#include <exception>

#include "app/PictureViews.h"
#include "app/QtPrompt.h"

namespace kestrelo::app {
namespace {

// Converts to RGB888 and swaps red and blue in each pixel, giving the BGR layout that ToImage
// reads back with Format_BGR888.
Picture FromImage(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  Picture p(rgb.width(), rgb.height());
  for (int y = 0; y < rgb.height(); ++y) {
    const uchar* src = rgb.constScanLine(y);
    std::uint8_t* dst = p.Row(y);
    for (int x = 0; x < rgb.width(); ++x) {
      dst[3 * x] = src[3 * x + 2];
      dst[3 * x + 1] = src[3 * x + 1];
      dst[3 * x + 2] = src[3 * x];
    }
  }
  return p;
}

void ShowError(Prompt& prompt, const std::string& text) {
  PromptRequest r;
  r.Text = text;
  r.Icon = PromptIcon::Error;
  prompt.Tell(r);
}

std::optional<std::string> Selected(const QListWidget* list) {
  const QListWidgetItem* item = list->currentItem();
  // A current item that is not selected counts as no choice, so Preview and ApplyLabel receive
  // nullopt for that list.
  if (item == nullptr || !item->isSelected()) return std::nullopt;
  return U(item->text());
}

}  // namespace

// The editor gets the program folder, the card name and a cache.bmp path in the user cache folder.
// Both lists are filled once here from the question count.
TQuestionNoFrm::TQuestionNoFrm(const std::filesystem::path& programFolder,
                               const std::string& cardName, int questionCount, Prompt& prompt,
                               QWidget* parent)
    : QDialog(parent),
      editor_(programFolder, cardName, UserCacheFolder() / "cache.bmp", prompt),
      prompt_(prompt),
      cardName_(cardName) {
  setWindowTitle("自定义题号");
  setWindowFlag(Qt::WindowStaysOnTopHint);

  const QuestionNoLists lists = FillQuestionNoLists(questionCount);
  auto* grp1 = new QGroupBox("原题号", this);
  lstSrc_ = new QListWidget(grp1);
  for (const std::string& s : lists.Source) lstSrc_->addItem(Q(s));
  (new QVBoxLayout(grp1))->addWidget(lstSrc_);
  auto* groupBox1 = new QGroupBox("新题号", this);
  lstDest_ = new QListWidget(groupBox1);
  for (const std::string& s : lists.Destination) lstDest_->addItem(Q(s));
  (new QVBoxLayout(groupBox1))->addWidget(lstDest_);

  auto* words = new QVBoxLayout;
  words->addStretch();
  for (const char* w : {"替", "换", "为"}) words->addWidget(new QLabel(w, this));
  words->addStretch();

  auto* btn1 = new QPushButton("设置", this);
  auto* btn2 = new QPushButton("重置", this);
  btn1->setDefault(true);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(btn1);
  buttons->addWidget(btn2);
  buttons->addStretch();

  auto* layout = new QHBoxLayout(this);
  layout->addWidget(grp1);
  layout->addLayout(words);
  layout->addWidget(groupBox1);
  layout->addLayout(buttons);
  // The size is fixed, and showEvent uses it to position the dialog.
  setFixedSize(299, 160);

  connect(lstSrc_, &QListWidget::itemSelectionChanged, this, [this] { Preview(); });
  connect(lstDest_, &QListWidget::itemSelectionChanged, this, [this] { Preview(); });
  connect(btn1, &QPushButton::clicked, this, [this] { ApplyLabel(); });
  connect(btn2, &QPushButton::clicked, this, [this] { ResetPicture(); });
  editor_.Start();
}

void TQuestionNoFrm::showEvent(QShowEvent* event) {
  editor_.Start();
  // Centred on the screen, its bottom edge on the setup dialog's, so the
  // card picture above stays in sight.
  if (const QScreen* screen = this->screen()) {
    const QRect desk = screen->availableGeometry();
    // Without a parent, the dialog is centred vertically on the screen. With a parent, the
    // dialog's frame bottom is aligned with the parent window frame's bottom. For example, a
    // parent frame with top 100 and height 700, and an own frame height of 200, gives top 600.
    int top = desk.center().y() - height() / 2;
    if (const QWidget* owner = parentWidget()) {
      const QRect outer = owner->window()->frameGeometry();
      top = outer.top() + outer.height() - frameGeometry().height();
    }
    move(desk.center().x() - width() / 2, top);
  }
  QDialog::showEvent(event);
}

void TQuestionNoFrm::SetCardPicture(const QImage& picture) {
  card_ = FromImage(picture);
  hasCard_ = true;
}

QImage TQuestionNoFrm::CardPicture() const { return hasCard_ ? ToImage(card_) : QImage(); }

void TQuestionNoFrm::EnsurePicture() {
  // A card of neither family has no places; the editor says so.
  if (hasCard_ || CardFamily(cardName_) == 0) return;
  card_ = editor_.Reset();
  hasCard_ = true;
}

void TQuestionNoFrm::Changed() {
  if (OnPictureChanged) OnPictureChanged(ToImage(card_));
}

void TQuestionNoFrm::Preview() {
  const std::optional<std::string> source = Selected(lstSrc_);
  const std::optional<std::string> destination = Selected(lstDest_);
  // Both lists need a selection before anything is previewed; picking only one side does nothing.
  if (!source || !destination) return;
  try {
    EnsurePicture();
  } catch (const std::exception& e) {
    ShowError(prompt_, e.what());
    return;
  }
  // OnPictureChanged fires only when the editor's Preview returns true.
  if (editor_.Preview(card_, source, destination)) Changed();
}

void TQuestionNoFrm::ApplyLabel() {
  const std::optional<std::string> source = Selected(lstSrc_);
  const std::optional<std::string> destination = Selected(lstDest_);
  try {
    // Unlike Preview, Apply is called even when a selection is missing. Only fetching the picture
    // is skipped in that case, and the editor decides the outcome.
    if (source && destination) EnsurePicture();
  } catch (const std::exception& e) {
    ShowError(prompt_, e.what());
    return;
  }
  if (editor_.Apply(card_, source, destination)) Changed();
}

void TQuestionNoFrm::ResetPicture() {
  try {
    // Reset replaces any picture, including one given through SetCardPicture, and marks it as
    // present.
    card_ = editor_.Reset();
    hasCard_ = true;
  } catch (const std::exception& e) {
    ShowError(prompt_, e.what());
    return;
  }
  Changed();
}

}  // namespace kestrelo::app
