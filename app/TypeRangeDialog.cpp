/*
 * Wraps a TypeRangeEditor in a form for assigning question types and scores. The editor's Form is
 * the state. FormToEditor copies the widgets into it before every editor call, and EditorToForm
 * copies it back afterwards, so the editor's rules can change any field. showing_ keeps that
 * back-copy from firing the type handler. Closing, by any button or Esc, passes through done,
 * which asks the editor first.
 */
#include "app/TypeRangeDialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/QtPrompt.h"

namespace kestrelo::app {
namespace {

// The last score other than "0.0" used for a range, for the program's run.
std::string& RememberedScore() {
  // Lives for the whole run, so a score carries over to the next time the dialog is opened.
  static std::string score = "5.0";
  return score;
}

QLineEdit* ScoreEdit(QWidget* parent) {
  auto* e = new QLineEdit(parent);
  // Requires one digit, a point and one digit, as in "5.0".
  e->setInputMask("9.9");
  e->setMaximumWidth(60);
  return e;
}

}  // namespace

TfrmAdd::TfrmAdd(ExamTables& exam, Prompt& prompt, QWidget* parent)
    : QDialog(parent), editor_(exam, prompt, RememberedScore()) {
  setWindowTitle("题型设置");
  selectType_ = new QComboBox(this);
  for (const std::string& t : TypeChoices()) selectType_->addItem(Q(t));
  questionCount_ = new QSpinBox(this);
  // The range covers every quick-menu preset.
  questionCount_->setRange(1, 200);
  auto* quick = new QToolButton(this);
  quick->setText("选择题数");
  quick->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(quick);
  for (int n : {5, 10, 15, 20, 25, 30, 50, 60, 80, 100}) {
    menu->addAction(QString::number(n), this, [this, n] { questionCount_->setValue(n); });
  }
  quick->setMenu(menu);
  score_ = ScoreEdit(this);
  selOver_ = ScoreEdit(this);
  selScare_ = ScoreEdit(this);

  auto* countRow = new QHBoxLayout;
  countRow->addWidget(questionCount_);
  countRow->addWidget(quick);
  auto* form = new QFormLayout;
  form->addRow("题型", selectType_);
  form->addRow("题数", countRow);
  form->addRow("分值", score_);
  form->addRow("多选得分", selOver_);
  form->addRow("漏选得分", selScare_);

  auto* add = new QPushButton("添加", this);
  auto* clear = new QPushButton("清空所有题型", this);
  auto* close = new QPushButton("关闭", this);
  add->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(add);
  buttons->addWidget(clear);
  buttons->addStretch();
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);

  // Filled before the handler is connected; later fills are guarded by showing_.
  EditorToForm();
  connect(selectType_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int i) {
    if (showing_) return;
    // Saves the other fields first so TypeChanged works on what was typed, not on stale values.
    FormToEditor();
    editor_.TypeChanged(i);
    EditorToForm();
  });
  connect(add, &QPushButton::clicked, this, [this] { Add(); });
  connect(clear, &QPushButton::clicked, this, [this] { ClearTypes(); });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

void TfrmAdd::PresetType(int index) {
  if (index < 0 || index >= selectType_->count()) return;
  // Sets the index without calling TypeChanged. The showing_ guard then stops the combo box signal
  // from running the type rules.
  editor_.Form.TypeIndex = index;
  EditorToForm();
}

void TfrmAdd::FormToEditor() {
  TypeRangeForm& f = editor_.Form;
  f.TypeIndex = selectType_->currentIndex();
  f.QuestionCount = questionCount_->value();
  f.Score = U(score_->text());
  f.SelOver = U(selOver_->text());
  f.SelScare = U(selScare_->text());
}

void TfrmAdd::EditorToForm() {
  showing_ = true;
  const TypeRangeForm& f = editor_.Form;
  selectType_->setCurrentIndex(f.TypeIndex);
  questionCount_->setValue(f.QuestionCount);
  score_->setText(Q(f.Score));
  selOver_->setText(Q(f.SelOver));
  selScare_->setText(Q(f.SelScare));
  showing_ = false;
}

void TfrmAdd::Add() {
  FormToEditor();
  editor_.Add();
  EditorToForm();
}

// Leaves the form as it is.
void TfrmAdd::ClearTypes() { editor_.ClearTypes(); }

// Accept, reject and Esc all end here, so a veto from CanClose keeps the dialog open.
void TfrmAdd::done(int result) {
  if (!editor_.CanClose()) return;
  QDialog::done(result);
}

}  // namespace kestrelo::app
