#pragma once
// The main window's smaller windows: the video settings (TVideoSetFrm), the
// camera's driver controls, the debug window (TXDebug) and the about window.
#include <QDialog>
#include <functional>

#include "capture/LiveCamera.h"
#include "common/Prompt.h"
#include "settings/Cfg.h"

class QCheckBox;
class QLabel;

namespace kestrelo::app {

class PictureView;

class TVideoSetFrm final : public QDialog {
 public:
  TVideoSetFrm(Tcfg& cfg, std::function<void()> rotateStep, QWidget* parent = nullptr);
  QCheckBox* VerticalFlip() const { return vertical_; }
  QCheckBox* HorizontalFlip() const { return horizontal_; }

 private:
  void StoreFlips();
  Tcfg& cfg_;
  QCheckBox* vertical_;
  QCheckBox* horizontal_;
};

// The controls a camera's driver offers, changed live.
class CameraSettingsDialog final : public QDialog {
 public:
  // Throws Error when the device's controls cannot be read.
  CameraSettingsDialog(const VideoDevice& device, QWidget* parent = nullptr);
};

class TXDebug final : public QDialog {
 public:
  TXDebug(Tcfg& cfg, Prompt& prompt, QWidget* parent = nullptr);
  void ShowWorkPictures(const QImage& rows, const QImage& columns);
  std::function<QImage()> TakePicture1;  // the preview's selected part or the camera frame
  std::function<QImage()> TakePicture2;  // the analysis view

 private:
  void Save(const QImage& picture);
  Prompt& prompt_;
  QLabel* rows_;
  QLabel* columns_;
  PictureView* source_;
};

class AboutDialog final : public QDialog {
 public:
  explicit AboutDialog(QWidget* parent = nullptr);
};

}  // namespace kestrelo::app
