// The window's side of the session store: opening it, a new session per exam
// set up, the offer to restore at start and the sheet pictures.
#include <QStandardPaths>

#include "app/MainWindow.h"
#include "app/QtPrompt.h"
#include "app/ResultsModel.h"
#include "app/ReviewDialog.h"
#include "grading/Review.h"
#include "imaging/PictureFile.h"
#include "common/PathText.h"
#include "grading/SessionRestore.h"
#include "grading/SheetArchive.h"

namespace kestrelo::app {

// Does nothing when no session file is configured. If the store cannot be built, store_ keeps its
// previous value and the session gets no Sink; each later method here checks store_ before using
// it.
void TfrmMain::OpenSessionStore() {
  if (options_.SessionFile.empty()) return;
  try {
    store_ = std::make_unique<SessionStore>(options_.SessionFile);
    // Sink is a plain pointer into the store owned by store_, so the store must stay alive as long
    // as the session may record into it.
    session_->Sink = store_.get();
  } catch (const std::exception& e) {
    // Reading goes on; only the safety net is missing, and the teacher knows.
    Tell(std::string("阅卷记录库无法打开，本次阅卷的成绩只保存在窗口中，请及时导出。\r\n\r\n") +
             e.what(),
         "警告", PromptIcon::Warning);
  }
}

void TfrmMain::BeginStoreSession() {
  // Without a store this is a no-op; the setup saved with the new session is built from the
  // current exam tables and template text.
  if (store_) store_->BeginSession(MakeSessionSetup(exam_, templateText_));
}

void TfrmMain::OfferRestore() {
  if (!store_) return;
  std::optional<SessionInfo> last;
  try {
    last = store_->LastSession();
  } catch (const std::exception& e) {
    Tell(std::string("阅卷记录库读取失败：") + e.what(), "警告", PromptIcon::Error);
    return;
  }
  // The teacher is asked only when the last session still has unexported sheets; otherwise, or
  // when reading fails, nothing is refreshed.
  if (!last || last->Unexported == 0) return;
  const PromptRequest r = Confirmation(
      "发现上次未导出的阅卷记录（" + std::to_string(last->Unexported) + " 份），是否恢复？",
      "恢复阅卷记录", PromptButtons::YesNo, PromptAnswer::Yes);
  if (prompt_.Ask(r) != PromptAnswer::Yes) return;
  try {
    const StoredSession s = store_->Load(last->Id);
    // If the card cannot be loaded by name, the template text saved with the session is used
    // instead.
    if (!LoadTemplate(s.Setup.CardName)) templateText_ = s.Setup.TemplateText;
    RestoreSession(s, PathUtf8(store_->Path()), exam_, ReadingTables{dsDB_, key_, recording_},
                   program_, prompt_);
    // Runs only when loading and restoring both succeeded; any exception skips it and is shown as
    // a warning.
    store_->ContinueSession(last->Id);
  } catch (const std::exception& e) {
    Tell(std::string("恢复阅卷记录失败：") + e.what(), "警告", PromptIcon::Error);
  }
  // The grid is refreshed whether the restore succeeded or failed, so it shows the tables as they
  // are after the attempt.
  model_->Refresh();
  SizeGridColumns();
}

void TfrmMain::ExportSheetPictures() {
  if (!ConfirmStopReading()) return;
  // A session id of 0 covers both "no store" and "no recorded session yet".
  const std::int64_t session = store_ ? store_->CurrentSession() : 0;
  if (session == 0) {
    Tell("没有可导出的答题卡图片（本次阅卷尚无记录）。", "提示", PromptIcon::Information);
    return;
  }
  FileRequest request;
  request.ChooseFolder = true;
  request.Caption = "导出答题卡图片";
  request.Folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
  const std::optional<std::string> chosen = prompt_.AskFile(request);
  if (!chosen) return;
  try {
    // Waits on the store's picture writing before the session is loaded and its pictures are
    // written to the chosen folder.
    store_->WaitForPictures();
    const auto files = WriteSheetPictures(*store_, store_->Load(session), key_.AnswerKey,
                                          Utf8Path(*chosen));
    Tell("已导出 " + std::to_string(files.size()) + " 张答题卡图片到\r\n" + *chosen, "导出答题卡图片",
         PromptIcon::Information);
  } catch (const std::exception& e) {
    Tell(std::string("导出答题卡图片失败：") + e.what(), "警告", PromptIcon::Error);
  }
}

void TfrmMain::ReviewWaitingSheet() {
  for (int r = 1; r <= dsDB_.RecordCount(); ++r) {
    // Only the first row whose 状态 is the review marker is opened, scanning rows from 1.
    if (dsDB_.ValueAt(r, "状态").AsString() == kCellReview) return OpenReview(r);
  }
  Tell("没有待复核的答题卡。", "复核", PromptIcon::Information);
}

void TfrmMain::OpenReview(int recNo) {
  if (recNo < 1 || recNo > dsDB_.RecordCount()) return;
  const std::int64_t session = store_ ? store_->CurrentSession() : 0;
  if (session == 0) {
    Tell("这份答题卡没有保存阅卷记录，无法复核。", "复核", PromptIcon::Information);
    return;
  }
  // A reading would write into the table while the teacher corrects it.
  if (!ConfirmStopReading()) return;
  // The sheet's 序号 is the key used for both its stored history and its stored picture.
  const std::int64_t row = dsDB_.ValueAt(recNo, "序号").AsInteger();
  try {
    store_->WaitForPictures();
    const std::vector<SheetRecord> history = store_->History(session, row);
    if (history.empty()) {
      Tell("这份答题卡没有保存阅卷记录，无法复核。", "复核", PromptIcon::Information);
      return;
    }
    Picture sheet;
    // When no picture is stored, sheet stays a default Picture and the dialog still opens.
    if (const std::optional<std::string> png = store_->RowPicturePng(session, row)) {
      sheet = DecodePng(std::span(reinterpret_cast<const std::uint8_t*>(png->data()), png->size()),
                        PathUtf8(store_->Path()));
    }
    // The latest stored reading of this row is the one corrected.
    const SheetRecord& reading = history.back();
    ReviewDialog dialog(reading, sheet, key_, this);
    // When RunReviewDialog is set, it runs the dialog in place of exec().
    const int result = RunReviewDialog ? RunReviewDialog(dialog) : dialog.exec();
    if (result != QDialog::Accepted) return;
    const std::optional<SheetRecord> fix =
        ApplyReview(dsDB_, recording_, key_,
                    GradeOptions{cfg_.FShowRightDetail(), cfg_.FShowWrongDetail()}, reading,
                    dialog.Edit(), prompt_);
    // Nothing is recorded when ApplyReview returns no record; otherwise the corrected record is
    // stored with the table's next auto-increment value.
    if (fix) store_->Record(*fix, dsDB_.NextAutoInc());
  } catch (const std::exception& e) {
    Tell(std::string("复核失败：") + e.what(), "警告", PromptIcon::Error);
  }
  // The early returns for an empty history or a cancelled dialog skip this refresh; errors caught
  // above still reach it.
  model_->Refresh();
}

}  // namespace kestrelo::app
