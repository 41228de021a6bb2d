#pragma once
// Every message box of the exam data goes through this interface: the GUI
// shows a real box, tests answer from a script. A request carries exactly
// what the box must show; the answer is the button pressed.
#include <optional>
#include <string>

namespace kestrelo {

enum class PromptButtons { Ok, OkCancel, YesNo };

// Values as the system's message boxes number them, so 6 and 7 mean Yes and
// No wherever a caller stores the answer.
enum class PromptAnswer { Ok = 1, Cancel = 2, Yes = 6, No = 7 };

// The stop icon and the error icon are one and the same.
enum class PromptIcon { None, Information, Warning, Error, Question };

struct PromptRequest {
  std::string Text;
  std::string Caption;  // empty: the program's title
  PromptButtons Buttons = PromptButtons::Ok;
  PromptAnswer Default = PromptAnswer::Ok;
  PromptIcon Icon = PromptIcon::None;
  bool SystemModal = false;
  bool Topmost = false;
};

// A question with a question icon that stays on top of every window until
// answered, as the confirmations of commands ask it.
inline PromptRequest Confirmation(std::string text, std::string caption, PromptButtons buttons,
                                  PromptAnswer defaultAnswer) {
  PromptRequest r;
  r.Text = std::move(text);
  r.Caption = std::move(caption);
  r.Buttons = buttons;
  r.Default = defaultAnswer;
  r.Icon = PromptIcon::Question;
  r.SystemModal = true;
  r.Topmost = true;
  return r;
}

// A file dialog: which file to open or where to save.
struct FileRequest {
  bool Save = false;
  std::string Caption;
  std::string Folder;       // where the dialog starts; empty: the current folder
  std::string FileName;     // suggested name
  std::string Filter;       // e.g. "Bitmaps (*.bmp)"
  std::string DefaultExt;   // added to a name typed without one, e.g. "bmp"
  bool ChooseFolder = false;  // a folder is chosen, not a file
};

class Prompt {
 public:
  virtual ~Prompt() = default;
  virtual PromptAnswer Ask(const PromptRequest& request) = 0;
  // The chosen file as UTF-8, or nothing when the user cancelled. Without
  // anybody to ask, nothing is chosen.
  virtual std::optional<std::string> AskFile(const FileRequest&) { return std::nullopt; }

  // A box with only an OK button; its answer carries no choice.
  void Tell(const PromptRequest& request) { Ask(request); }
};

}  // namespace kestrelo
