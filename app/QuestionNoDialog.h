#pragma once
// TQuestionNoFrm ("自定义题号"): replaces the printed question-number labels of
// a group of five on the setup dialog's card picture by another group's or
// by a true/false label. It changes only the shown picture (for printing or
// copying), never the template or the reading.
#include <QDialog>
#include <QImage>
#include <filesystem>
#include <functional>
#include <string>

#include "analysis/QuestionNumbers.h"
#include "common/Prompt.h"
#include "imaging/Picture.h"

class QListWidget;

namespace kestrelo::app {

class TQuestionNoFrm final : public QDialog {
 public:
  TQuestionNoFrm(const std::filesystem::path& programFolder, const std::string& cardName,
                 int questionCount, Prompt& prompt, QWidget* parent = nullptr);

  // The picture the setup dialog shows; without it the card's own picture,
  // cleaned for display, is used.
  void SetCardPicture(const QImage& picture);
  QImage CardPicture() const;
  // Called with the new picture after every preview, label and reset.
  std::function<void(const QImage&)> OnPictureChanged;

  QListWidget* SourceList() const { return lstSrc_; }
  QListWidget* DestinationList() const { return lstDest_; }
  // "设置" and "重置".
  void ApplyLabel();
  void ResetPicture();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Preview();
  void EnsurePicture();
  void Changed();

  QuestionNumberEditor editor_;
  Prompt& prompt_;
  std::string cardName_;
  Picture card_;
  bool hasCard_ = false;
  QListWidget* lstSrc_;
  QListWidget* lstDest_;
};

}  // namespace kestrelo::app
