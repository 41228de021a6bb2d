// The window's side of the session store: opening it, a new session per exam
// set up, the offer to restore at start and the sheet pictures.
#include <QStandardPaths>

#include "app/MainWindow.h"
#include "app/QtPrompt.h"
#include "app/ResultsModel.h"
#include "common/PathText.h"
#include "grading/SessionRestore.h"
#include "grading/SheetArchive.h"

namespace kestrelo::app {

void TfrmMain::OpenSessionStore() {
  if (options_.SessionFile.empty()) return;
  try {
    store_ = std::make_unique<SessionStore>(options_.SessionFile);
    session_->Sink = store_.get();
  } catch (const std::exception& e) {
    // Reading goes on; only the safety net is missing, and the teacher knows.
    Tell(std::string("阅卷记录库无法打开，本次阅卷的成绩只保存在窗口中，请及时导出。\r\n\r\n") +
             e.what(),
         "警告", PromptIcon::Warning);
  }
}

void TfrmMain::BeginStoreSession() {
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
  if (!last || last->Unexported == 0) return;
  const PromptRequest r = Confirmation(
      "发现上次未导出的阅卷记录（" + std::to_string(last->Unexported) + " 份），是否恢复？",
      "恢复阅卷记录", PromptButtons::YesNo, PromptAnswer::Yes);
  if (prompt_.Ask(r) != PromptAnswer::Yes) return;
  try {
    const StoredSession s = store_->Load(last->Id);
    if (!LoadTemplate(s.Setup.CardName)) templateText_ = s.Setup.TemplateText;
    RestoreSession(s, PathUtf8(store_->Path()), exam_, ReadingTables{dsDB_, key_, recording_},
                   program_, prompt_);
    store_->ContinueSession(last->Id);
  } catch (const std::exception& e) {
    Tell(std::string("恢复阅卷记录失败：") + e.what(), "警告", PromptIcon::Error);
  }
  model_->Refresh();
  SizeGridColumns();
}

void TfrmMain::ExportSheetPictures() {
  if (!ConfirmStopReading()) return;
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
    store_->WaitForPictures();
    const auto files = WriteSheetPictures(*store_, store_->Load(session), key_.AnswerKey,
                                          Utf8Path(*chosen));
    Tell("已导出 " + std::to_string(files.size()) + " 张答题卡图片到\r\n" + *chosen, "导出答题卡图片",
         PromptIcon::Information);
  } catch (const std::exception& e) {
    Tell(std::string("导出答题卡图片失败：") + e.what(), "警告", PromptIcon::Error);
  }
}

}  // namespace kestrelo::app
