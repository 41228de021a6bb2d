#pragma once
// The window's picture controls: the small camera preview with its
// rubber-band selection (ImageEn1) and plain picture views (the analysis
// view VideoImg, the two sample pictures).
#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>

#include "imaging/IntBmp.h"
#include "imaging/Picture.h"

namespace kestrelo::app {

// A deep copy of a 24-bit picture as a Qt image.
QImage ToImage(const Picture& picture);
// A region of a picture (inclusive rectangle, clipped) as a Qt image.
QImage ToImage(const Picture& picture, const TRect& region);

// Shows a picture scaled to fit, keeping its proportions.
class PictureView : public QWidget {
 public:
  explicit PictureView(QWidget* parent = nullptr);
  void SetImage(QImage image);
  const QImage& Image() const { return image_; }
  // Fill the whole control instead of keeping the proportions.
  void SetStretch(bool stretch) { stretch_ = stretch; }
  QSize sizeHint() const override { return {320, 240}; }
  std::function<void()> OnClick;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;

 private:
  QImage image_;
  bool stretch_ = false;
};

// The camera preview. The selection lives in picture pixels, so it stays on
// the same part of the desk when the control is resized.
class PreviewView : public QWidget {
 public:
  explicit PreviewView(QWidget* parent = nullptr);

  // Takes the frame over; a selection outside the new size is clipped.
  void SetPicture(Picture picture);
  const Picture& CurrentPicture() const { return picture_; }
  bool HasPicture() const { return !picture_.Empty(); }

  std::optional<TRect> Selection() const { return selection_; }
  void SetSelection(std::optional<TRect> r);
  // A rectangle in control pixels, taken as the part of the picture under it.
  void SelectControlRect(const QRect& control);

  // Where the picture is drawn inside the control.
  QRect PictureArea() const;
  QPoint ToPicture(const QPoint& control) const;

  std::function<void()> OnPress;
  std::function<void()> OnRelease;  // also when the mouse leaves the control

  QSize sizeHint() const override { return {240, 180}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  void EndDrag();

  Picture picture_;
  QImage image_;  // shares picture_'s pixels
  std::optional<TRect> selection_;
  bool dragging_ = false;
  QPoint dragFrom_;
};

}  // namespace kestrelo::app
