// The setup's smaller dialogs driven as a user would, every message box
// answered from a script: the type ranges, the answer import and the custom
// question numbers on the card picture.
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QtTest>
#include <filesystem>

#include "app/ImportAnswerDialog.h"
#include "app/QuestionNoDialog.h"
#include "app/TypeRangeDialog.h"
#include "setup/AnswerKey.h"
#include "tests/common/ScriptedPrompt.h"
#include "tests/common/TempFolder.h"

namespace fs = std::filesystem;
using namespace kestrelo;
using namespace kestrelo::app;

namespace {

const fs::path kProgram = KESTRELO_PROGRAM_DIR;

// Builds exam tables for the named 45-question card with the given question count; the local
// ScriptedPrompt answers anything SetQuestionCount asks and is dropped afterwards.
ExamTables Exam(int questions) {
  ExamTables exam;
  ScriptedPrompt prompt;
  exam.CardName = "A类-标准45题卡(荐)";
  SetQuestionCount(exam, questions, prompt);
  return exam;
}

// Counts only pixels that are exactly pure red, so shaded or blended edges of a mark do not count.
int RedPixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == qRgb(255, 0, 0);
  }
  return n;
}

}  // namespace

class SetupDialogsTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs once before every slot, so each dialog built in this class writes its cache under cache_.
  void initTestCase() {
    // The question-number cache goes to the test's own folder.
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(cache_.Path().string()));
  }

  // Ten 判断题 then twenty 单选题 leave 45 − 10 − 20 = 15 questions untyped, so accept() is refused, the
  // dialog stays open and the message names the 15.
  void rangeDialogFillsTheKeyAndOnlyThenCloses() {
    ExamTables exam = Exam(45);
    ScriptedPrompt prompt;
    TfrmAdd dialog(exam, prompt);
    QCOMPARE(dialog.windowTitle(), QString("题型设置"));
    dialog.PresetType(0);
    dialog.show();
    dialog.Add();  // 判断题 ×10
    QCOMPARE(dialog.SelectType()->currentText(), QString("单选题"));
    QCOMPARE(dialog.QuestionCount()->value(), 20);
    // After the first Add the type box has moved on to 单选题 with the count preset to 20.
    dialog.Add();  // 单选题 ×20

    dialog.accept();
    QVERIFY(dialog.isVisible());
    QCOMPARE(prompt.Asked.back().Text, std::string("尚有15题目未设置题型！"));

    // The user's type change: unused questions score nothing.
    dialog.SelectType()->setCurrentIndex(3);
    QCOMPARE(dialog.Score()->text(), QString("0.0"));
    dialog.SelectType()->setCurrentIndex(2);
    // The score is still 0.0 here, so this Add is refused and nothing is written.
    dialog.Add();
    QCOMPARE(prompt.Asked.back().Text, std::string("分值不能设置为0！"));
    dialog.Score()->setText("3.5");
    dialog.QuestionCount()->setValue(15);
    dialog.Add();
    // Three ranges exist now, and question 45, the last of the fifteen 多选题, carries the new type
    // and score.
    QCOMPARE(exam.ClientDataSet1.RecordCount(), 3);
    QCOMPARE(exam.AnswerCD.ValueAt(45, "SType").AsString(), std::string("多选题"));
    QCOMPARE(exam.AnswerCD.ValueAt(45, "RightScore").AsFloat(), 3.5);
    dialog.accept();
    QVERIFY(!dialog.isVisible());
  }

  void importWritesTheSampleIntoTheRange() {
    ExamTables exam = Exam(45);
    ScriptedPrompt prompt;
    TImportAnswerFrm dialog(exam, prompt);
    QCOMPARE(dialog.windowTitle(), QString("导入答案"));
    int imported = 0;
    dialog.OnImported = [&] { ++imported; };
    // Ten 单选题 answers starting at question 11 fill questions 11 to 20.
    dialog.Prepare(10, "单选题", 11);
    dialog.ShowImport();
    dialog.ShowSample(1);
    QVERIFY(dialog.Memo()->toPlainText().contains(QString::fromUtf8("C\u3000 \u30002")));
    dialog.Memo()->appendPlainText("A");  // eleven answers: refused, still open
    dialog.ImportAnswers();
    QVERIFY(dialog.isVisible());
    QCOMPARE(exam.AnswerCD.ValueAt(11, "Answer").AsString(), std::string());
    // Showing the sample again replaces the memo with the ten-answer text, so this import is
    // accepted.
    dialog.ShowSample(1);
    dialog.ImportAnswers();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(imported, 1);
    const char* expected[] = {"C", "D", "C", "A", "D", "B", "B", "D", "B", "D"};
    for (int i = 0; i < 10; ++i) {
      QCOMPARE(exam.AnswerCD.ValueAt(11 + i, "Answer").AsString(), std::string(expected[i]));
    }
    // Question 10 lies just before the range and stays empty.
    QCOMPARE(exam.AnswerCD.ValueAt(10, "Answer").AsString(), std::string());
  }

  void questionNumbersPreviewAndApplyOnTheCardPicture() {
    if (!fs::exists(kProgram / "PaperTemplate")) QSKIP("the card set is not built");
    for (const char* card : {"A类-标准45题卡(荐)", "B类-标准80题卡"}) {
      ScriptedPrompt prompt;
      // The card name's first character picks the count: 45 for the A card, 80 for the B card.
      const int count = card[0] == 'A' ? 45 : 80;
      TQuestionNoFrm dialog(kProgram, card, count, prompt);
      QCOMPARE(dialog.windowTitle(), QString("自定义题号"));
      // The source list has one entry per five questions: 45 gives 9 and 80 gives 16.
      QCOMPARE(dialog.SourceList()->count(), count / 5);
      QCOMPARE(dialog.DestinationList()->count(), count == 80 ? 17 : 16);
      QImage shown;
      dialog.OnPictureChanged = [&](const QImage& p) { shown = p; };
      dialog.show();
      dialog.SourceList()->setCurrentRow(1);       // 6到10
      dialog.DestinationList()->setCurrentRow(0);  // 判断题
      QVERIFY(!shown.isNull());
      QVERIFY(RedPixels(shown) > 0);
      // Applying the label removes every red highlight pixel from the shown picture.
      dialog.ApplyLabel();
      QCOMPARE(RedPixels(shown), 0);
      const QImage applied = shown;
      // ResetPicture sends a new picture, different from the applied one.
      dialog.ResetPicture();
      QVERIFY(shown != applied);
      QVERIFY(prompt.Asked.empty());
    }

    ScriptedPrompt prompt;
    // With nothing selected, ApplyLabel answers "未选择！"; selecting a row in both lists then answers
    // "错误！".
    TQuestionNoFrm neither(kProgram, "C类-定制卡", 45, prompt);
    neither.ApplyLabel();
    QCOMPARE(prompt.Asked.back().Text, std::string("未选择！"));
    neither.SourceList()->setCurrentRow(0);
    neither.DestinationList()->setCurrentRow(0);
    QCOMPARE(prompt.Asked.back().Text, std::string("错误！"));
  }

 private:
  // Lives as long as the test object, so the cache path set in initTestCase stays valid for every
  // slot.
  TempFolder cache_;
};

QTEST_MAIN(SetupDialogsTest)
#include "setup_dialogs_qtest.moc"
