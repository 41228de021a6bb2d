#pragma once
// TImportAnswerFrm ("导入答案"): fills the answers of one type range from free
// text (pasted from an exam paper's answer section). It stays on top and is
// not modal; after a confirmed or cancelled import it hides.
#include <QDialog>
#include <functional>
#include <string>

#include "common/Prompt.h"
#include "setup/ExamTables.h"

class QCheckBox;
class QGroupBox;
class QPlainTextEdit;

namespace kestrelo::app {

class TImportAnswerFrm final : public QDialog {
 public:
  TImportAnswerFrm(ExamTables& exam, Prompt& prompt, QWidget* parent = nullptr);

  // The range to fill: its count, its type (the text group's caption) and
  // its first question. Clears the text.
  void Prepare(int expectedCount, const std::string& type, int beginNo);
  // Shows the dialog (not modal) with the text focused.
  void ShowImport();

  // "导入上述答案".
  void ImportAnswers();
  // "示例1" (1) and "示例2" (2).
  void ShowSample(int sample);

  QPlainTextEdit* Memo() const { return memo_; }
  QCheckBox* TrueFalseToAB() const { return tf2ab_; }

  // Called after answers were written, so the caller can refresh its grid.
  std::function<void()> OnImported;

 private:
  ExamTables& exam_;
  Prompt& prompt_;
  int expected_ = 0;
  int beginNo_ = 1;
  std::string type_;
  QGroupBox* group_;
  QPlainTextEdit* memo_;
  QCheckBox* tf2ab_;
};

}  // namespace kestrelo::app
