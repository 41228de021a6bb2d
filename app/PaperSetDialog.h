#pragma once
// The exam setup dialog TfrmPaperSet ("设置"): the card, the question types
// and the key, and the roster, on three pages. Accepting a complete setup
// rebuilds the reading side (results table, compiled key, roster lookups) and
// keeps it as the recent configuration.
#include <QDialog>
#include <functional>
#include <string>

#include "common/ProgramFolder.h"
#include "common/Prompt.h"
#include "grading/ApplySetup.h"
#include "imaging/Picture.h"
#include "setup/ExamTables.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;
class QGroupBox;

namespace kestrelo::app {

class TableModel;
class TImportAnswerFrm;

class TfrmPaperSet final : public QDialog {
 public:
  TfrmPaperSet(ExamTables& exam, ReadingTables reading, const ProgramFolder& program,
               Prompt& prompt, QWidget* parent = nullptr);

  // The main window's part: loading a card's template, and what follows an
  // accepted setup (the results grid is rebuilt).
  std::function<bool(const std::string& card)> LoadTemplate;
  std::function<std::string()> TemplateText;
  std::function<void()> Applied;
  // The smaller dialogs (set up by the constructor; tests may replace them).
  std::function<void(int presetType)> OpenTypeRanges;
  std::function<void(int expectedCount, const std::string& type, int beginNo)> OpenImportAnswers;
  std::function<void(const std::string& card, int questionCount)> OpenQuestionNumbers;

  // "Set", "Print" or anything else; cleared when the dialog closes.
  std::string OpenMode;
  // Which pages (0, 1, 2) are shown, whether the group boxes are enabled,
  // which page comes first.
  void Prepare(const std::vector<int>& pages, bool groupBoxes, int first);

  void ChooseCard(const std::string& caption);
  void ChooseFilledSample();
  void ApplySetup();
  // The closing rules; true when the dialog may close.
  bool CloseRequested();
  void NextPage();
  void RefreshGrids();
  void ResetTypes();
  void RandomAnswers();
  void CopyCard(bool filledSample);
  void SaveAnswers();
  void LoadAnswers();
  void LoadRecentSetup();
  void PasteRoster();
  int CurrentPage() const;
  QTableView* KeyGrid() const { return answerGrid_; }
  QTableView* RosterGrid() const { return rosterGrid_; }
  QString PtCount() const;
  QString PtScore() const;
  const QImage& CardImage() const { return cardImage_; }

 protected:
  void showEvent(QShowEvent*) override;
  void closeEvent(QCloseEvent*) override;
  void reject() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* BuildCardPage();
  QWidget* BuildKeyPage();
  QWidget* BuildRosterPage();
  void PageChanged(int index);
  void UpdateTotals();
  void ShowCardPicture(const std::filesystem::path& file, bool clean);
  void ShowCardImage();
  void Tell(const std::string& text, PromptIcon icon);

  ExamTables& exam_;
  ReadingTables reading_;
  ProgramFolder program_;
  Prompt& prompt_;
  int pageGuard_ = 0;
  int clickedRosterColumn_ = 0;

  QTabWidget* pages_ = nullptr;
  QTreeWidget* cards_ = nullptr;
  QLabel* image1_ = nullptr;
  QImage cardImage_;
  QScrollArea* imageScroll_ = nullptr;
  QLineEdit* itemCount_ = nullptr;
  QGroupBox* rzGroupBox6_ = nullptr;
  QGroupBox* typeStatus_ = nullptr;
  QGroupBox* explanation_ = nullptr;
  QLabel* ptCount_ = nullptr;
  QLabel* ptScore_ = nullptr;
  QTableView* rangeGrid_ = nullptr;
  QTableView* answerGrid_ = nullptr;
  QTableView* rosterGrid_ = nullptr;
  TableModel* rangeModel_ = nullptr;
  TableModel* answerModel_ = nullptr;
  TableModel* rosterModel_ = nullptr;
  QPushButton* btn3_ = nullptr;      // "下一步" / "完成"
  QPushButton* bitBtn1_ = nullptr;   // "复制(打印)答题卡"
  QPushButton* bitBtn3_ = nullptr;   // "自定义题号"
  QPushButton* randomBtn_ = nullptr; // "随机填写答案"
  TImportAnswerFrm* import_ = nullptr;
};

}  // namespace kestrelo::app
