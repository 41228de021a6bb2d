#pragma once
// TfrmAdd ("题型设置"): assigns question types and scores to the card's
// questions in consecutive ranges. Opened modally from the setup dialog; it
// changes the exam's type ranges and key directly, and the caller refreshes
// its grids after exec(). It cannot be closed while questions lack a type.
#include <QDialog>

#include "common/Prompt.h"
#include "setup/ExamTables.h"
#include "setup/TypeRanges.h"

class QComboBox;
class QLineEdit;
class QSpinBox;

namespace kestrelo::app {

class TfrmAdd final : public QDialog {
 public:
  TfrmAdd(ExamTables& exam, Prompt& prompt, QWidget* parent = nullptr);

  // Selects a type as the setup dialog does for a fresh key (no count or
  // score rules run).
  void PresetType(int index);

  QComboBox* SelectType() const { return selectType_; }
  QSpinBox* QuestionCount() const { return questionCount_; }
  QLineEdit* Score() const { return score_; }
  QLineEdit* SelOver() const { return selOver_; }
  QLineEdit* SelScare() const { return selScare_; }
  // The buttons' actions, for the setup dialog's tests.
  void Add();
  void ClearTypes();

  void done(int result) override;

 private:
  void FormToEditor();
  void EditorToForm();

  TypeRangeEditor editor_;
  QComboBox* selectType_;
  QSpinBox* questionCount_;
  QLineEdit* score_;
  QLineEdit* selOver_;
  QLineEdit* selScare_;
  bool showing_ = false;  // set while the form is filled from the editor
};

}  // namespace kestrelo::app
