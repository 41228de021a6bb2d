#pragma once
// The prompt interface shown as real message boxes and file dialogs.
#include <QWidget>

#include "common/Prompt.h"

namespace kestrelo::app {

inline QString Q(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
inline std::string U(const QString& s) { return s.toUtf8().toStdString(); }

// The caption of boxes that name none.
inline constexpr const char* kProgramCaption = "radav";

class QtPrompt final : public Prompt {
 public:
  explicit QtPrompt(QWidget* parent = nullptr) : parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }
  PromptAnswer Ask(const PromptRequest& request) override;
  std::optional<std::string> AskFile(const FileRequest& request) override;

 private:
  QWidget* parent_;
};

}  // namespace kestrelo::app
