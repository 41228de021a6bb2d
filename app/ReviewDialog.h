#pragma once
// The review of one recorded sheet: its stored picture with every question's
// cells outlined (doubtful ones in orange, the current one in blue), the
// questions listed doubtful first, and the letters of a question or the
// examinee number corrected by clicking cells or typing. PgDown / PgUp go to
// the next / previous doubtful question, Ctrl+Enter accepts.
#include <QDialog>
#include <QImage>
#include <vector>

#include "grading/Review.h"
#include "grading/SessionStore.h"
#include "imaging/Picture.h"
#include "setup/AnswerKey.h"

class QLabel;
class QLineEdit;
class QListWidget;

namespace kestrelo::app {

class ReviewDialog final : public QDialog {
 public:
  // `sheet` may be empty (a row whose picture was never stored): then only
  // typing corrects.
  ReviewDialog(const SheetRecord& reading, const Picture& sheet, const CompiledKey& key,
               QWidget* parent = nullptr);

  // The answers and number as they stand now.
  ReviewEdit Edit() const;
  int CurrentQuestion() const { return current_; }
  void SelectQuestion(int question);
  void NextDoubtful();
  void PreviousDoubtful();
  // A click on the picture at this point (picture pixels): toggles the
  // option cell there, or sets the digit of the number.
  void ClickPicture(QPoint at);

 private:
  void Redraw();
  void RefreshList();
  bool Doubtful(int question) const;

  SheetRecord reading_;
  QImage sheet_;
  std::vector<std::string> answers_;
  std::string number_;
  std::vector<int> order_;
  int current_ = 0;
  QLabel* picture_ = nullptr;
  QListWidget* list_ = nullptr;
  QLineEdit* letters_ = nullptr;
  QLineEdit* numberEdit_ = nullptr;
};

}  // namespace kestrelo::app
