/*
 * Converts 24-bit Pictures into Qt images and provides two widgets. PictureView paints a held
 * QImage, either scaled to fit or stretched, and reports clicks. PreviewView wraps a camera frame
 * without copying it and lets the user drag a rectangle over the frame. The Fit helper centres a
 * picture inside a control while keeping its proportions. PreviewView uses the same placement to
 * map control points back to picture pixels, so its selection is stored in picture coordinates and
 * redrawn at whatever size the control has. The selection follows every mouse move during a drag,
 * and OnPress and OnRelease bracket each drag.
 */
#include "app/PictureViews.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace kestrelo::app {

// Wraps the picture's pixels without copying, declared as BGR byte order, and then copy() detaches
// the result so it outlives p.
QImage ToImage(const Picture& p) {
  if (p.Empty()) return {};
  return QImage(p.Data(), p.Width(), p.Height(), static_cast<qsizetype>(p.Stride()),
                QImage::Format_BGR888)
      .copy();
}

QImage ToImage(const Picture& p, const TRect& r) {
  if (p.Empty()) return {};
  // Each edge is clamped into the picture on its own. For example, on a 100-wide picture Left -5
  // and Right 150 become 0 and 99, giving a copy 100 pixels wide. A rectangle lying wholly past
  // one side collapses onto the edge column or row instead of being rejected.
  const int l = std::clamp(r.Left, 0, p.Width() - 1);
  const int t = std::clamp(r.Top, 0, p.Height() - 1);
  const int rr = std::clamp(r.Right, 0, p.Width() - 1);
  const int b = std::clamp(r.Bottom, 0, p.Height() - 1);
  if (rr < l || b < t) return {};
  return QImage(p.Data(), p.Width(), p.Height(), static_cast<qsizetype>(p.Stride()),
                QImage::Format_BGR888)
      .copy(l, t, rr - l + 1, b - t + 1);
}

namespace {

// Example: a 400x300 picture in a 200x200 area scales to 200x150 and is moved 25 pixels down to
// centre it. An empty picture or an empty area gives back the area itself.
QRect Fit(const QSize& picture, const QRect& area) {
  if (picture.isEmpty() || area.isEmpty()) return area;
  const QSize s = picture.scaled(area.size(), Qt::KeepAspectRatio);
  return QRect(area.x() + (area.width() - s.width()) / 2,
               area.y() + (area.height() - s.height()) / 2, s.width(), s.height());
}

}  // namespace

PictureView::PictureView(QWidget* parent) : QWidget(parent) {
  // paintEvent fills every pixel itself, so Qt does not need to clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(40, 30);
}

void PictureView::SetImage(QImage image) {
  image_ = std::move(image);
  update();
}

void PictureView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Mid));
  if (image_.isNull()) return;
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(stretch_ ? rect() : Fit(image_.size(), rect()), image_);
}

void PictureView::mousePressEvent(QMouseEvent* e) {
  if (OnClick) OnClick();
  QWidget::mousePressEvent(e);
}

PreviewView::PreviewView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(false);
  setCursor(Qt::CrossCursor);
  setMinimumSize(160, 120);
  // Painted black until the first frame arrives.
  picture_ = Picture(4, 3);
  picture_.Fill(0, 0, 0);
  // image_ points into picture_'s buffer, so picture_ must stay alive and unchanged while image_
  // is in use. Each replacement of picture_ rebuilds image_.
  image_ = QImage(picture_.Data(), 4, 3, static_cast<qsizetype>(picture_.Stride()),
                  QImage::Format_BGR888);
}

void PreviewView::SetPicture(Picture picture) {
  picture_ = std::move(picture);
  image_ = picture_.Empty()
               ? QImage()
               : QImage(picture_.Data(), picture_.Width(), picture_.Height(),
                        static_cast<qsizetype>(picture_.Stride()), QImage::Format_BGR888);
  // Applying the selection again clips it to the new frame size, or drops it when it no longer has
  // any extent.
  if (selection_) SetSelection(selection_);
  update();
}

void PreviewView::SetSelection(std::optional<TRect> r) {
  if (r && !picture_.Empty()) {
    r->Left = std::clamp(r->Left, 0, picture_.Width() - 1);
    r->Right = std::clamp(r->Right, 0, picture_.Width() - 1);
    r->Top = std::clamp(r->Top, 0, picture_.Height() - 1);
    r->Bottom = std::clamp(r->Bottom, 0, picture_.Height() - 1);
    // After clamping, a selection without positive width or height is discarded, so a stored
    // selection always spans at least two pixels each way.
    if (r->Right <= r->Left || r->Bottom <= r->Top) r.reset();
  }
  selection_ = r;
  update();
}

QRect PreviewView::PictureArea() const {
  return Fit(QSize(picture_.Width(), picture_.Height()), rect());
}

QPoint PreviewView::ToPicture(const QPoint& c) const {
  const QRect a = PictureArea();
  if (a.isEmpty() || picture_.Empty()) return {};
  // Scales the offset inside the drawn area by the ratio of picture size to area size. For
  // example, a 640-wide frame drawn 320 wide maps a point 100 control pixels past the area's left
  // edge to picture x 200. Points outside the area are clamped to the nearest edge pixel.
  const int x = static_cast<int>((c.x() - a.x()) * static_cast<double>(picture_.Width()) / a.width());
  const int y = static_cast<int>((c.y() - a.y()) * static_cast<double>(picture_.Height()) / a.height());
  return {std::clamp(x, 0, picture_.Width() - 1), std::clamp(y, 0, picture_.Height() - 1)};
}

void PreviewView::SelectControlRect(const QRect& control) {
  const QPoint a = ToPicture(control.topLeft());
  const QPoint b = ToPicture(control.bottomRight());
  SetSelection(TRect{std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()),
                     std::max(a.y(), b.y())});
}

void PreviewView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  if (image_.isNull()) return;
  const QRect area = PictureArea();
  p.drawImage(area, image_);
  if (!selection_) return;
  const double sx = static_cast<double>(area.width()) / picture_.Width();
  const double sy = static_cast<double>(area.height()) / picture_.Height();
  // Converts the inclusive picture rectangle to control coordinates. The +1 covers the last pixel,
  // and the -1 adjustment below keeps the 1-pixel pen inside it.
  const QRectF r(area.x() + selection_->Left * sx, area.y() + selection_->Top * sy,
                 (selection_->Right - selection_->Left + 1) * sx,
                 (selection_->Bottom - selection_->Top + 1) * sy);
  p.setPen(QPen(QColor(255, 64, 64), 1, Qt::DashLine));
  p.drawRect(r.adjusted(0, 0, -1, -1));
}

void PreviewView::mousePressEvent(QMouseEvent* e) {
  dragging_ = true;
  dragFrom_ = e->position().toPoint();
  if (OnPress) OnPress();
}

void PreviewView::mouseMoveEvent(QMouseEvent* e) {
  if (!dragging_) return;
  // The selection follows the mouse during the drag. It is normalised, so dragging up or to the
  // left still gives a proper rectangle.
  SelectControlRect(QRect(dragFrom_, e->position().toPoint()).normalized());
}

void PreviewView::mouseReleaseEvent(QMouseEvent* e) {
  if (dragging_) {
    const QRect r = QRect(dragFrom_, e->position().toPoint()).normalized();
    // A click without a drag keeps the selection there was.
    if (r.width() > 3 && r.height() > 3) SelectControlRect(r);
  }
  EndDrag();
}

void PreviewView::leaveEvent(QEvent*) { EndDrag(); }

void PreviewView::EndDrag() {
  const bool was = dragging_;
  dragging_ = false;
  // OnRelease fires once per drag, whether the drag ends by a release or by leaving the control,
  // and it is skipped when no drag was under way.
  if (OnRelease && was) OnRelease();
}

}  // namespace kestrelo::app
