/*
 * Lets a reviewer correct one recorded sheet's answers and examinee number before accepting it.
 * The constructor copies the record's answer lines, fitted to the key's question count and
 * normalised, and builds the picture, the question list and the two editors. All later changes
 * live in answers_ and number_ until Edit() hands them out. A change of the current question or of
 * its letters, from the list, typing, PgUp/PgDn or a click, ends in SelectQuestion or in
 * RefreshList and Redraw, which rebuild the list and repaint the picture from that state.
 */
#include "app/ReviewDialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include "analysis/ReadSheet.h"
#include "app/PictureViews.h"
#include "app/QtPrompt.h"

namespace kestrelo::app {
namespace {

// Both corners are inclusive, so a rect with Left 10 and Right 19 is 10 pixels wide.
QRect ToQRect(const TRect& r) { return QRect(QPoint(r.Left, r.Top), QPoint(r.Right, r.Bottom)); }

// The picture label hands its clicks on, in picture pixels.
class ClickLabel final : public QLabel {
 public:
  explicit ClickLabel(std::function<void(QPoint)> onClick) : onClick_(std::move(onClick)) {}

 protected:
  // position() is relative to the label, and the pixmap sits unscaled at its top-left corner, so
  // these are picture pixels.
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) onClick_(e->position().toPoint());
  }

 private:
  std::function<void(QPoint)> onClick_;
};

}  // namespace

ReviewDialog::ReviewDialog(const SheetRecord& reading, const Picture& sheet, const CompiledKey& key,
                           QWidget* parent)
    : QDialog(parent), reading_(reading), number_(reading.ExamNo) {
  setObjectName("reviewDialog");
  setWindowTitle(Q("复核答题卡（序号 " + std::to_string(reading.RowNumber) + "）"));
  if (!sheet.Empty()) sheet_ = ToImage(sheet);
  answers_ = AnswerValues(reading.AnswerLines);
  // Answer lines beyond the key's question count are dropped, and missing ones are added empty, so
  // answers_ has one entry per key question.
  answers_.resize(key.AnswerKey.size());
  for (std::string& a : answers_) a = NormalizeLetters(a);
  order_ = ReviewOrder(reading.Checks, static_cast<int>(answers_.size()));

  auto* picture = new ClickLabel([this](QPoint p) { ClickPicture(p); });
  picture_ = picture;
  picture_->setObjectName("reviewPicture");
  picture_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* scroll = new QScrollArea;
  scroll->setWidget(picture_);
  scroll->setWidgetResizable(false);
  scroll->setMinimumSize(560, 420);

  list_ = new QListWidget;
  list_->setObjectName("reviewQuestions");
  // The check against current_ keeps the list's own row change from re-selecting the question
  // already shown; RefreshList blocks this signal while it rebuilds.
  connect(list_, &QListWidget::currentRowChanged, this, [this](int r) {
    if (r >= 0 && r < static_cast<int>(order_.size()) && order_[static_cast<std::size_t>(r)] != current_)
      SelectQuestion(order_[static_cast<std::size_t>(r)]);
  });
  letters_ = new QLineEdit;
  letters_->setObjectName("reviewLetters");
  // textEdited fires only on user typing, so setText in SelectQuestion does not loop back here.
  // The bound check covers a key with no questions, where current_ is 0 but answers_ is empty.
  connect(letters_, &QLineEdit::textEdited, this, [this](const QString& t) {
    if (current_ < static_cast<int>(answers_.size())) {
      answers_[static_cast<std::size_t>(current_)] = NormalizeLetters(U(t));
      RefreshList();
      Redraw();
    }
  });
  numberEdit_ = new QLineEdit(Q(number_));
  numberEdit_->setObjectName("reviewNumber");
  connect(numberEdit_, &QLineEdit::textEdited, this, [this](const QString& t) {
    // Keeps at most the first 10 bytes of the typed text.
    number_ = U(t).substr(0, 10);
  });

  auto* previous = new QPushButton("上一个存疑题 (PgUp)");
  auto* next = new QPushButton("下一个存疑题 (PgDn)");
  connect(previous, &QPushButton::clicked, this, [this] { PreviousDoubtful(); });
  connect(next, &QPushButton::clicked, this, [this] { NextDoubtful(); });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setText("确定复核 (Ctrl+Enter)");
  buttons->button(QDialogButtonBox::Cancel)->setText("取消");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  new QShortcut(QKeySequence(Qt::Key_PageDown), this, [this] { NextDoubtful(); });
  new QShortcut(QKeySequence(Qt::Key_PageUp), this, [this] { PreviousDoubtful(); });
  // Both Return and the keypad Enter accept.
  new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this, [this] { accept(); });
  new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this, [this] { accept(); });

  auto* side = new QVBoxLayout;
  side->addWidget(new QLabel("题目（存疑的在前）："));
  side->addWidget(list_, 1);
  side->addWidget(new QLabel("本题所选字母："));
  side->addWidget(letters_);
  side->addWidget(new QLabel("考号："));
  side->addWidget(numberEdit_);
  auto* nav = new QHBoxLayout;
  nav->addWidget(previous);
  nav->addWidget(next);
  side->addLayout(nav);
  auto* main = new QHBoxLayout;
  main->addWidget(scroll, 1);
  main->addLayout(side);
  auto* all = new QVBoxLayout(this);
  all->addLayout(main, 1);
  all->addWidget(buttons);

  RefreshList();
  // With no questions SelectQuestion returns at once, so nothing is drawn.
  SelectQuestion(order_.empty() ? 0 : order_.front());
}

// Checks may be shorter than answers_; questions without a check count as not doubtful.
bool ReviewDialog::Doubtful(int q) const {
  return q >= 0 && q < static_cast<int>(reading_.Checks.size()) &&
         reading_.Checks[static_cast<std::size_t>(q)].Doubtful;
}

ReviewEdit ReviewDialog::Edit() const { return ReviewEdit{number_, answers_}; }

// The list is rebuilt from order_, so row r always stands for question order_[r]. Signals stay
// blocked so that clear() and setCurrentRow do not re-enter SelectQuestion.
void ReviewDialog::RefreshList() {
  const QSignalBlocker block(list_);
  list_->clear();
  for (int q : order_) {
    const std::string& a = answers_[static_cast<std::size_t>(q)];
    list_->addItem(Q("第 " + std::to_string(q + 1) + " 题：" + (a.empty() ? "（未选）" : a) +
                     (Doubtful(q) ? "  存疑" : "")));
    if (Doubtful(q)) list_->item(list_->count() - 1)->setForeground(QColor(200, 90, 0));
  }
  const auto at = std::find(order_.begin(), order_.end(), current_);
  if (at != order_.end()) list_->setCurrentRow(static_cast<int>(at - order_.begin()));
}

void ReviewDialog::SelectQuestion(int q) {
  if (q < 0 || q >= static_cast<int>(answers_.size())) return;
  current_ = q;
  letters_->setText(Q(answers_[static_cast<std::size_t>(q)]));
  RefreshList();
  Redraw();
}

void ReviewDialog::NextDoubtful() {
  const int n = static_cast<int>(answers_.size());
  for (int step = 1; step <= n; ++step) {
    // Wraps round and tests the current question last. For example, with 5 questions and current 3
    // it tests 4, 0, 1, 2, 3. If none is doubtful, nothing changes.
    const int q = (current_ + step) % n;
    if (Doubtful(q)) return SelectQuestion(q);
  }
}

void ReviewDialog::PreviousDoubtful() {
  const int n = static_cast<int>(answers_.size());
  for (int step = 1; step <= n; ++step) {
    // C++ keeps the sign in %, hence the +n. For example, current 0 and step 1 give (-1 + 5) % 5 =
    // 4.
    const int q = ((current_ - step) % n + n) % n;
    if (Doubtful(q)) return SelectQuestion(q);
  }
}

void ReviewDialog::ClickPicture(QPoint at) {
  const auto& questions = reading_.CellMap.Questions;
  // Option cells win over digit cells. A cell with no letter is skipped, so the click may still
  // hit a later cell.
  for (std::size_t q = 0; q < questions.size() && q < answers_.size(); ++q) {
    for (const StoredCell& cell : questions[q]) {
      if (!ToQRect(cell.Rect).contains(at) || cell.Letter.empty()) continue;
      std::string& a = answers_[q];
      const auto where = a.find(cell.Letter);
      // Toggles the letter: with "AC", clicking B appends it and clicking C removes it.
      a = NormalizeLetters(where == std::string::npos ? a + cell.Letter
                                                      : a.substr(0, where) + a.substr(where + 1));
      SelectQuestion(static_cast<int>(q));
      return;
    }
  }
  const auto& digits = reading_.CellMap.Digits;
  for (std::size_t d = 0; d < digits.size(); ++d) {
    for (const StoredCell& cell : digits[d]) {
      if (!ToQRect(cell.Rect).contains(at)) continue;
      // Pads with '0' to the digit column count so the replace at position d stays in range. For
      // example, "123" with 5 columns becomes "12300", and a 7 in column 4 gives "12370".
      if (number_.size() < digits.size()) number_.resize(digits.size(), '0');
      number_.replace(d, 1, cell.Letter.substr(0, 1));
      numberEdit_->setText(Q(number_));
      Redraw();
      return;
    }
  }
}

void ReviewDialog::Redraw() {
  if (sheet_.isNull()) {
    picture_->setText("（这份答题卡没有存下图片，请直接输入更正）");
    picture_->adjustSize();
    return;
  }
  // Draws on a copy so sheet_ keeps no marks from earlier redraws.
  QImage shown = sheet_.copy();
  QPainter p(&shown);
  const auto& questions = reading_.CellMap.Questions;
  for (std::size_t q = 0; q < questions.size(); ++q) {
    const bool current = static_cast<int>(q) == current_;
    // Blue for the current question and orange for a doubtful one, both 2 px wide; any other
    // question gets a 1 px grey frame.
    const QColor frame = current ? QColor(20, 90, 230) : Doubtful(static_cast<int>(q))
                                                             ? QColor(255, 140, 0)
                                                             : QColor(150, 150, 150);
    p.setPen(QPen(frame, current || Doubtful(static_cast<int>(q)) ? 2 : 1));
    const std::string& a = q < answers_.size() ? answers_[q] : std::string();
    for (const StoredCell& cell : questions[q]) {
      const QRect r = ToQRect(cell.Rect);
      if (!cell.Letter.empty() && a.find(cell.Letter) != std::string::npos)
        p.fillRect(r, QColor(20, 90, 230, 90));
      p.drawRect(r);
    }
  }
  // The painter must end before the image is turned into a pixmap.
  p.end();
  picture_->setPixmap(QPixmap::fromImage(shown));
  // The scroll area does not resize its widget, so the label must grow to the image for scrolling
  // and click coordinates to work.
  picture_->adjustSize();
}

}  // namespace kestrelo::app
