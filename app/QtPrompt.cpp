/*
 * Implements the Prompt interface with modal Qt dialogs. Ask maps a PromptRequest's icon, buttons
 * and default onto a QMessageBox, gives the standard buttons Chinese labels, and turns the pressed
 * button back into a PromptAnswer. AskFile builds a QFileDialog whose filter is converted from the
 * pipe-separated form. It returns the chosen path as UTF-8, or nothing when the dialog is
 * cancelled.
 */
#include "app/QtPrompt.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace kestrelo::app {

PromptAnswer QtPrompt::Ask(const PromptRequest& r) {
  QMessageBox box(parent_);
  box.setWindowTitle(Q(r.Caption.empty() ? std::string(kProgramCaption) : r.Caption));
  QString text = Q(r.Text);
  // CRLF line breaks become single newlines before the text is displayed.
  text.replace("\r\n", "\n");
  box.setText(text);
  switch (r.Icon) {
    case PromptIcon::Information: box.setIcon(QMessageBox::Information); break;
    case PromptIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case PromptIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case PromptIcon::Question: box.setIcon(QMessageBox::Question); break;
    case PromptIcon::None: box.setIcon(QMessageBox::NoIcon); break;
  }
  // Ok is the default for the one-button case. For the two-button sets, the request's Default
  // selects the second button only when it names that button; any other value selects the first.
  QMessageBox::StandardButton def = QMessageBox::Ok;
  switch (r.Buttons) {
    case PromptButtons::Ok:
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case PromptButtons::OkCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      def = r.Default == PromptAnswer::Cancel ? QMessageBox::Cancel : QMessageBox::Ok;
      break;
    case PromptButtons::YesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      def = r.Default == PromptAnswer::No ? QMessageBox::No : QMessageBox::Yes;
      break;
  }
  box.setDefaultButton(def);
  if (QAbstractButton* b = box.button(QMessageBox::Ok)) b->setText("确定");
  if (QAbstractButton* b = box.button(QMessageBox::Cancel)) b->setText("取消");
  if (QAbstractButton* b = box.button(QMessageBox::Yes)) b->setText("是(&Y)");
  if (QAbstractButton* b = box.button(QMessageBox::No)) b->setText("否(&N)");
  if (r.Topmost) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // SystemModal blocks the whole application; otherwise only the parent window is blocked.
  box.setWindowModality(r.SystemModal ? Qt::ApplicationModal : Qt::WindowModal);
  switch (box.exec()) {
    case QMessageBox::Yes: return PromptAnswer::Yes;
    case QMessageBox::No: return PromptAnswer::No;
    case QMessageBox::Cancel: return PromptAnswer::Cancel;
    case QMessageBox::Ok: return PromptAnswer::Ok;
    // The answer falls back to the negative choice of the button set, or to Ok when there is a
    // single button.
    default:
      // Closed with Escape or the window's close button.
      return r.Buttons == PromptButtons::YesNo ? PromptAnswer::No
             : r.Buttons == PromptButtons::OkCancel ? PromptAnswer::Cancel
                                                    : PromptAnswer::Ok;
  }
}

namespace {

// "desc|pattern|desc|pattern" (as the exports give it) in Qt's form.
QString QtFilter(const std::string& filter) {
  // Example: "Text|*.txt;*.csv|All|*.*" becomes "Text (*.txt *.csv);;All (*.*)". A description
  // equal to its pattern is shown alone, a string with no '|' passes through unchanged, and a
  // trailing unpaired description is dropped.
  const QStringList parts = Q(filter).split('|');
  if (parts.size() < 2) return Q(filter);
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString pattern = parts[i + 1];
    pattern.replace(';', ' ');
    out << (parts[i] == pattern ? pattern : parts[i] + " (" + pattern + ")");
  }
  return out.join(";;");
}

}  // namespace

std::optional<std::string> QtPrompt::AskFile(const FileRequest& r) {
  QFileDialog dialog(parent_, Q(r.Caption), Q(r.Folder), QtFilter(r.Filter));
  dialog.setAcceptMode(r.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(r.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!r.DefaultExt.empty()) dialog.setDefaultSuffix(Q(r.DefaultExt));
  if (!r.FileName.empty()) dialog.selectFile(Q(r.FileName));
  // ChooseFolder overrides the file mode set above, so the dialog returns a directory.
  if (r.ChooseFolder) {
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
  }
  // A rejected dialog or an empty selection gives nullopt; otherwise only the first selected path
  // is returned.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return U(dialog.selectedFiles().front());
}

}  // namespace kestrelo::app
