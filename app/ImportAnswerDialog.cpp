/*
 * Takes pasted or typed answers for one range of questions and hands the text to
 * kestrelo::ImportAnswers, which writes into the ExamTables. Prepare sets the range's count, type
 * and first question, and clears the text; ShowSample and ImportAnswers read what it set. The
 * import's result decides what happens to the window. A wrong count keeps it open with the text as
 * typed, a write runs OnImported and accepts it, and any other result rejects it.
 */
#include "app/ImportAnswerDialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>
#include <exception>

#include "app/QtPrompt.h"
#include "setup/AnswerImport.h"

namespace kestrelo::app {

TImportAnswerFrm::TImportAnswerFrm(ExamTables& exam, Prompt& prompt, QWidget* parent)
    : QDialog(parent), exam_(exam), prompt_(prompt) {
  setWindowTitle("导入答案");
  // Topmost and not modal, so the user can copy from another window while this one stays in view.
  setWindowFlag(Qt::WindowStaysOnTopHint);
  setModal(false);

  auto* note =
      new QLabel("粘帖或输入答案，系统自动采集处理。\n一般无需考虑格式问题，请参考示例。 ", this);
  auto* tools = new QToolBar(this);
  tools->addAction("清空", this, [this] { memo_->clear(); });
  tools->addAction("粘帖", this, [this] { memo_->paste(); });
  tools->addAction("示例1", this, [this] { ShowSample(1); });
  tools->addAction("示例2", this, [this] { ShowSample(2); });

  group_ = new QGroupBox(this);
  memo_ = new QPlainTextEdit(group_);
  auto* groupLayout = new QVBoxLayout(group_);
  groupLayout->addWidget(memo_);

  tf2ab_ = new QCheckBox("判断题 T或F自动转换A、B", this);
  // On by default; the box is read only at the moment of the import.
  tf2ab_->setChecked(true);
  auto* import = new QPushButton("导入上述答案", this);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(tf2ab_);
  bottom->addStretch();
  bottom->addWidget(import);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(note);
  layout->addWidget(tools);
  layout->addWidget(group_, 1);
  layout->addLayout(bottom);
  resize(420, 380);

  connect(import, &QPushButton::clicked, this, [this] { ImportAnswers(); });
}

// The text is cleared so answers typed for an earlier range never carry into this one.
void TImportAnswerFrm::Prepare(int expectedCount, const std::string& type, int beginNo) {
  expected_ = expectedCount;
  type_ = type;
  beginNo_ = beginNo;
  group_->setTitle(Q(type));
  memo_->clear();
}

void TImportAnswerFrm::ShowImport() {
  show();
  raise();
  activateWindow();
  memo_->setFocus();
}

// The sample lines depend on type_ as well as the number, so Prepare must have run first.
void TImportAnswerFrm::ShowSample(int sample) {
  memo_->clear();
  for (const std::string& line : SampleLines(sample, type_)) memo_->appendPlainText(Q(line));
}

void TImportAnswerFrm::ImportAnswers() {
  try {
    const ImportResult r = kestrelo::ImportAnswers(
        exam_, beginNo_, expected_, type_, U(memo_->toPlainText()), tf2ab_->isChecked(), prompt_);
    // On a wrong count the dialog stays open with the text untouched, so it can be corrected.
    if (r == ImportResult::WrongCount) return;
    if (r == ImportResult::Written) {
      if (OnImported) OnImported();
      accept();
    } else {
      reject();
    }
  } catch (const std::exception& e) {
    PromptRequest box;
    box.Text = e.what();
    box.Icon = PromptIcon::Error;
    prompt_.Tell(box);
  }
}

}  // namespace kestrelo::app
