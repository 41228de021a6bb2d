/*
 * Draws the cards laid out in CardLayout onto a QPainter: header, examinee-position captions,
 * bevelled frame, every lattice cell and then any pencil marks, all in picture pixels. PaintCard
 * is the shared path. RenderCardPicture paints into an RGB image, sets the anchor pixels red and
 * copies the image into a Picture. RenderCardPdf paints the same geometry onto an A4 page, and
 * RenderLabelPicture draws the five question-number labels of one group. The font family names are
 * process-wide state set by LoadCardFont and LoadLetterFont, which must run before painting;
 * otherwise an Error is thrown.
 */
#include "tools/cards/CardPainter.h"

#include <QBuffer>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <algorithm>

#include "common/Error.h"

namespace kestrelo::cards {

namespace {

// Set by LoadCardFont; PaintCard and RenderLabelPicture throw while it is still empty.
QString g_fontFamily;
// Set by LoadLetterFont; PaintLetter needs it only when the style asks for thin letters.
QString g_letterFontFamily;

QString Q(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// Sizes are in pixels, not points, so text scales with the picture. Hinting is turned off so glyph
// outlines are not fitted to the pixel grid.
QFont CardFont(int pixelSize, bool bold) {
  QFont f(g_fontFamily);
  f.setPixelSize(pixelSize);
  f.setBold(bold);
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

QColor Grey(int g) { return QColor(g, g, g); }

// Empty or negative extents are skipped, so computed widths or heights that collapse to zero draw
// nothing.
void Fill(QPainter& p, int x, int y, int w, int h, const QColor& c) {
  if (w > 0 && h > 0) p.fillRect(QRect(x, y, w, h), c);
}

// Dashes of length d every 2d along [from, to), the first starting at from + phase.
template <typename F>
void Dashes(int from, int to, int d, int phase, F draw) {
  // Example: from 10, to 35, d 8. Phase 0 gives dashes at 10 and 26, each 8 long. Phase 8 gives 18
  // (8 long) and 34, which is clipped to 1 pixel by `to`.
  for (int a = from + phase; a < to; a += 2 * d) draw(a, std::min(a + d, to) - a);
}

// t: outline thickness, d: dash length.
void PaintBoxOutline(QPainter& p, int t, int d, const PixRect& b, OutlineStyle style) {
  // Outlines are built from filled rectangles rather than pen strokes, so their thickness is exact
  // in pixels.
  const QColor ink = Qt::black;
  const bool dashTopBottom = style != OutlineStyle::Solid;
  const bool dashSides = style == OutlineStyle::DashedAll;
  // The bottom dashes start one dash later than the top ones. For a box 30 wide with d 8, the top
  // inks columns 0-7 and 16-23 and the bottom inks 8-15 and 24-29, so every column carries some
  // ink.
  if (dashTopBottom) {
    Dashes(b.X, b.Right(), d, 0, [&](int x, int w) { Fill(p, x, b.Y, w, t, ink); });
    Dashes(b.X, b.Right(), d, d, [&](int x, int w) { Fill(p, x, b.Bottom() - t, w, t, ink); });
  } else {
    Fill(p, b.X, b.Y, b.W, t, ink);
    Fill(p, b.X, b.Bottom() - t, b.W, t, ink);
  }
  // The sides are offset the same way along the rows, so every row of the box keeps ink on the
  // left or on the right.
  if (dashSides) {
    Dashes(b.Y, b.Bottom(), d, 0, [&](int y, int h) { Fill(p, b.X, y, t, h, ink); });
    Dashes(b.Y, b.Bottom(), d, d, [&](int y, int h) { Fill(p, b.Right() - t, y, t, h, ink); });
  } else {
    // Solid sides span the full height and overlap the top and bottom bars at the corners.
    Fill(p, b.X, b.Y, t, b.H, ink);
    Fill(p, b.Right() - t, b.Y, t, b.H, ink);
  }
}

void CentredText(QPainter& p, const QRect& r, const QString& text, const QFont& font, const QColor& c) {
  p.setFont(font);
  p.setPen(c);
  p.drawText(r, Qt::AlignCenter, text);
}

QRect ToQRect(const PixRect& r) { return QRect(r.X, r.Y, r.W, r.H); }

// The default size is three quarters of the box height in integer pixels: BoxHeight 21 gives 15.
void PaintLetter(QPainter& p, const CardStyle& s, const PixRect& b, const std::string& text) {
  const int size = s.LetterSize > 0 ? s.LetterSize : s.BoxHeight * 3 / 4;
  QFont font = CardFont(size, false);
  // The card font is centred by its line box through Qt::AlignCenter.
  if (!s.ThinLetters) {
    CentredText(p, ToQRect(b), Q(text), font, Grey(s.LetterGrey));
    return;
  }
  if (g_letterFontFamily.isEmpty()) throw Error("LoadLetterFont must run before thin letters are drawn");
  font.setFamily(g_letterFontFamily);
  // drawText(QPointF) places the baseline origin. Subtracting the ink box centre from the box
  // centre puts the glyph's visible ink, not its line box, in the middle of the box.
  font.setWeight(QFont::ExtraLight);
  // The glyph's own outline centred in the box, clear of its top and bottom
  // edges: centring the font's line box sets letters on the bottom dash.
  const QString t = Q(text);
  const QRectF ink = QFontMetricsF(font).tightBoundingRect(t);
  const double cx = b.X + b.W / 2.0;
  const double cy = b.Y + b.H / 2.0;
  p.setFont(font);
  p.setPen(Grey(s.LetterGrey));
  p.drawText(QPointF(cx - ink.center().x(), cy - ink.center().y()), t);
}

// A label: its text on a grey tab between two bars. `tab` is the label
// picture's part (the text is centred in it); the tab and bars extend to
// `outer`, which holds `tab` and is as wide as the card's option boxes.
void PaintLabel(QPainter& p, const CardStyle& s, const PixRect& tab, const PixRect& outer, const std::string& text) {
  // The tab fill spans the whole outer extent, with black bars only at its top and bottom and no
  // side bars; the text is centred in `tab` alone.
  const int t = s.LabelOutline;
  Fill(p, outer.X, outer.Y, outer.W, outer.H, Grey(s.LabelFillGrey));
  Fill(p, outer.X, outer.Y, outer.W, t, Qt::black);
  Fill(p, outer.X, outer.Bottom() - t, outer.W, t, Qt::black);
  // text.size() counts UTF-8 bytes: "判" is 3 bytes and keeps the larger size, while "A对" is 4
  // bytes and gets the smaller one. With BoxHeight 21 these are 15 and 12 pixels.
  const int size = text.size() > 3 ? s.BoxHeight * 3 / 5 : s.BoxHeight * 3 / 4;
  CentredText(p, ToQRect(tab), Q(text), CardFont(size, true), Qt::black);
}

// A pencil mark drawn by hand: the whole box blackened.
void PaintPencil(QPainter& p, const CardStyle& s, const PixRect& b) {
  // Grown by one pixel on each side, so the mark also covers the outline's outer edge.
  p.fillRect(QRect(b.X - 1, b.Y - 1, b.W + 2, b.H + 2), Grey(s.PencilGrey));
}

// Antialiasing is enabled only inside this save/restore pair; all other fills on the card stay
// hard-edged.
void PaintWrongMark(QPainter& p, const CardStyle& s, const Card& c, const PixRect& b, CellKind kind) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  QPen pen(Grey(s.PencilGrey));
  // Three quarters of the outline, but at least 2 pixels: Outline 4 gives 3.
  pen.setWidthF(std::max(2.0, c.Outline * 0.75));
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // Inset by the outline plus 2 pixels left and right and 1 pixel top and bottom. A 30 x 21 box
  // with Outline 4 leaves an 18 x 11 area for the stroke.
  const QRectF r(b.X + c.Outline + 2, b.Y + c.Outline + 1, b.W - 2 * c.Outline - 4, b.H - 2 * c.Outline - 2);
  switch (kind) {
    case CellKind::ExampleTick: {
      QPainterPath path;
      path.moveTo(r.left() + r.width() * 0.25, r.top() + r.height() * 0.55);
      path.lineTo(r.left() + r.width() * 0.45, r.bottom());
      path.lineTo(r.right() - r.width() * 0.2, r.top());
      p.drawPath(path);
      break;
    }
    case CellKind::ExampleCross:
      p.drawLine(QPointF(r.left() + r.width() * 0.3, r.top()), QPointF(r.right() - r.width() * 0.3, r.bottom()));
      p.drawLine(QPointF(r.right() - r.width() * 0.3, r.top()), QPointF(r.left() + r.width() * 0.3, r.bottom()));
      break;
    case CellKind::ExampleCircle:
      // 1.2 times the inner height wide, centred horizontally, so the circle is a slightly flat
      // ellipse filling the full inner height.
      p.drawEllipse(QRectF(r.center().x() - r.height() * 0.6, r.top(), r.height() * 1.2, r.height()));
      break;
    case CellKind::ExampleDash:
      p.drawLine(QPointF(r.left() + r.width() * 0.2, r.center().y()), QPointF(r.right() - r.width() * 0.2, r.center().y()));
      break;
    default:
      break;
  }
  p.restore();
}

// Every cell of the card, and the header examples, goes through here, so a label, an example and
// an option box look the same wherever they appear.
void PaintCell(QPainter& p, const CardStyle& s, const Card& card, const CardCell& c) {
  switch (c.Kind) {
    case CellKind::Label: {
      // The option-box extent of the label's cell, around the label box.
      const int w = std::max(card.BoxWidth, c.Box.W);
      // Centres the wider extent on the label box. With BoxWidth 40 and a 36-wide label box, outer
      // starts 2 pixels further left and is 40 wide.
      const PixRect outer{c.Box.X - (w - c.Box.W) / 2, c.Box.Y, w, c.Box.H};
      PaintLabel(p, s, c.Box, outer, c.Text);
      return;
    }
    // The correct example gets no letter: the pencil fill covers the whole box.
    case CellKind::ExampleFilled:
      PaintBoxOutline(p, card.Outline, card.Dash, c.Box, s.Outline_Style);
      PaintPencil(p, s, c.Box);
      return;
    default:
      PaintBoxOutline(p, card.Outline, card.Dash, c.Box, s.Outline_Style);
      PaintLetter(p, s, c.Box, c.Text);
      // Every example kind except ExampleFilled reaches this point and gets its letter plus a
      // wrong-way mark; Option and Digit cells get only the letter.
      if (c.Kind != CellKind::Option && c.Kind != CellKind::Digit) PaintWrongMark(p, s, card, c.Box, c.Kind);
      return;
  }
}

// A dotted write-in line: short separate dots, so that no long line-like
// ink outside the frame can be taken for a corner of the answer area.
void DottedLine(QPainter& p, int x, int y, int length) {
  // Only whole dots are drawn: 4 x 2 pixels every 10. A length of 200 gives 20 dots, the last
  // starting at x + 190.
  for (int a = x; a + 4 <= x + length; a += 10) Fill(p, a, y, 4, 2, Qt::black);
}

int TextWidth(const QString& text, const QFont& font) {
  QFontMetrics m(font);
  return m.horizontalAdvance(text);
}

void PaintHeader(QPainter& p, const CardStyle& s, const Card& c, const CardFilling* filling) {
  const double k = HeaderScale(c);
  // Every header measure passes through px. With k 0.8, px(44) is 35.2, rounded to 35.
  auto px = [k](double v) { return static_cast<int>(std::lround(v * k)); };
  const int left = c.Frame.X;
  const int right = c.Frame.Right();
  // Title and card name.
  CentredText(p, QRect(left, px(16), c.Frame.W, px(60)), QStringLiteral("答  题  卡"), CardFont(px(44), true),
              Qt::black);
  p.setFont(CardFont(px(22), false));
  p.setPen(Grey(70));
  p.drawText(QRect(left, px(30), c.Frame.W, px(40)), Qt::AlignLeft | Qt::AlignVCenter, Q(c.Name));

  // Name, class and examinee-number fields.
  const QFont field = CardFont(px(28), false);
  const int fieldTop = px(96);
  const int fieldH = px(40);
  int x = left;
  // Each caption is drawn at the running x, and x then advances by its width plus a gap; the next
  // field starts from there.
  auto caption = [&](const QString& text) {
    p.setFont(field);
    p.setPen(Qt::black);
    const int w = TextWidth(text, field);
    p.drawText(QRect(x, fieldTop, w + 4, fieldH), Qt::AlignLeft | Qt::AlignVCenter, text);
    x += w + px(12);
  };
  caption(QStringLiteral("姓名"));
  // The student's name is written in pencil grey over the dotted line, only when a filling
  // supplies one.
  if (filling != nullptr && !filling->StudentName.empty()) {
    CentredText(p, QRect(x, fieldTop - px(4), px(200), fieldH), Q(filling->StudentName), CardFont(px(30), false),
                Grey(s.PencilGrey));
  }
  DottedLine(p, x, fieldTop + fieldH - px(4), px(200));
  x += px(240);
  caption(QStringLiteral("班级"));
  DottedLine(p, x, fieldTop + fieldH - px(4), px(150));
  x += px(190);
  if (c.ExamNumber) {
    caption(QStringLiteral("考号"));
    // One write-in box per position, well apart so that the boxes stay
    // separate blocks at camera scale.
    for (int i = 0; i < c.ExamDigits; ++i) {
      // Boxes are 30 wide on a 44 pitch (before scaling), with 2-pixel solid edges.
      const PixRect b{x + i * px(44), fieldTop + px(2), px(30), px(36)};
      Fill(p, b.X, b.Y, b.W, 2, Qt::black);
      Fill(p, b.X, b.Bottom() - 2, b.W, 2, Qt::black);
      Fill(p, b.X, b.Y, 2, b.H, Qt::black);
      Fill(p, b.Right() - 2, b.Y, 2, b.H, Qt::black);
      // The i-th byte of the filling's number goes in box i; boxes beyond the number's length stay
      // empty.
      if (filling != nullptr && i < static_cast<int>(filling->ExamNumber.size())) {
        CentredText(p, ToQRect(b), Q(filling->ExamNumber.substr(static_cast<std::size_t>(i), 1)),
                    CardFont(px(26), false), Grey(s.PencilGrey));
      }
    }
  }

  // Filling example (when the lattice has no room for it) and the note.
  const int noteTop = px(150);
  const int noteH = px(32);
  const QFont note = CardFont(px(22), false);
  x = left;
  auto text = [&](const QString& t) {
    p.setFont(note);
    p.setPen(Qt::black);
    const int w = TextWidth(t, note);
    p.drawText(QRect(x, noteTop, w + 4, noteH), Qt::AlignLeft | Qt::AlignVCenter, t);
    x += w + px(10);
  };
  if (!c.ExampleInLattice) {
    auto example = [&](CellKind kind) {
      // Drawn at the card's unscaled box size and vertically centred in the note row, so the
      // examples match the lattice boxes.
      const PixRect b{x, noteTop + (noteH - c.BoxHeight) / 2, c.BoxWidth, c.BoxHeight};
      PaintCell(p, s, c, CardCell{0, 0, kind, "B", b});
      x += c.BoxWidth + px(12);
    };
    text(QStringLiteral("填涂示例  正确"));
    example(CellKind::ExampleFilled);
    x += px(14);
    text(QStringLiteral("错误"));
    example(CellKind::ExampleTick);
    example(CellKind::ExampleCross);
    example(CellKind::ExampleCircle);
    example(CellKind::ExampleDash);
    x += px(24);
  }
  const QString hint = QStringLiteral("请用2B铅笔将选项框涂满、涂黑，修改时用橡皮擦干净");
  p.setFont(note);
  p.setPen(Qt::black);
  const int hintWidth = TextWidth(hint, note);
  // If the hint does not fit after the examples, it restarts at the frame's left edge in a smaller
  // font.
  if (x + hintWidth > right) x = left, p.setFont(CardFont(px(20), false));
  // Right-aligned in the space left, so the hint always ends at the frame's right edge.
  p.drawText(QRect(x, noteTop, right - x, noteH), Qt::AlignRight | Qt::AlignVCenter, hint);
}

// The examinee-number positions, named beside the frame at their rows as a
// pupil counts them ("第6位" beside the first row of the right-hand set), and
// a heading above the frame over each set of rows. Both stay outside the
// frame: nothing but boxes may stand in the lattice.
void PaintPositionNumbers(QPainter& p, const Card& c) {
  // Cards without an examinee number get neither position captions nor headings.
  if (c.ExamRowOfPosition.empty()) return;
  // The position captions use a fixed 22-pixel size, not the header scale.
  const QFont font = CardFont(22, false);
  p.setFont(font);
  p.setPen(Qt::black);
  // Clear of the frame line, so that the binarised text never joins it.
  const int gap = 10;
  for (std::size_t i = 0; i < c.ExamRowOfPosition.size(); ++i) {
    // The caption is centred vertically over one full row pitch from the lattice row's top.
    const int rowTop = c.LatticeOrigin.Y + c.ExamRowOfPosition[i] * c.RowPitch;
    const QString text = QStringLiteral("第%1位").arg(static_cast<int>(i) + 1);
    if (c.ExamPositionLeft[i]) {
      // Left captions fill the space from the picture's left edge up to the gap and are
      // right-aligned, so they sit against the frame.
      p.drawText(QRect(0, rowTop, c.Frame.X - gap, c.RowPitch), Qt::AlignRight | Qt::AlignVCenter, text);
    } else {
      p.drawText(QRect(c.Frame.Right() + gap, rowTop, c.PictureWidth - c.Frame.Right() - gap, c.RowPitch),
                 Qt::AlignLeft | Qt::AlignVCenter, text);
    }
  }

  const double k = HeaderScale(c);
  auto px = [k](double v) { return static_cast<int>(std::lround(v * k)); };
  const QFont heading = CardFont(px(24), true);
  const int headingTop = c.Frame.Y - px(36);
  // Positions per set. With 10 positions in 2 sets, perSet is 5. The max keeps the division away
  // from zero when there are no sets.
  const int perSet = static_cast<int>(c.ExamRowOfPosition.size() / std::max<std::size_t>(1, c.ExamSets.size()));
  for (std::size_t set = 0; set < c.ExamSets.size(); ++set) {
    const PixRect& b = c.ExamSets[set];
    const int first = static_cast<int>(set) * perSet + 1;
    // With several sets, each heading names its range: the second of two five-position sets reads
    // 第6～10位.
    const QString text = c.ExamSets.size() == 1
                             ? QStringLiteral("考号填涂区（每行涂一位）")
                             : QStringLiteral("考号 第%1～%2位（每行涂一位）").arg(first).arg(first + perSet - 1);
    CentredText(p, QRect(b.X, headingTop, b.W, px(30)), text, heading, Qt::black);
  }
}

void PaintFrame(QPainter& p, const Card& c) {
  const PixRect& f = c.Frame;
  const int t = c.FrameLine;
  // The four bars lie inside the Frame rectangle, each FrameLine thick.
  Fill(p, f.X, f.Y, f.W, t, Qt::black);
  Fill(p, f.X, f.Bottom() - t, f.W, t, Qt::black);
  Fill(p, f.X, f.Y, t, f.H, Qt::black);
  Fill(p, f.Right() - t, f.Y, t, f.H, Qt::black);
  // The bevels must be painted after the bars, because they cut them away in white.
  for (const PixRect& cut : FrameBevels(c)) Fill(p, cut.X, cut.Y, cut.W, cut.H, Qt::white);
}

Picture FromImage(const QImage& src) {
  // After conversion each scanline holds 3 bytes per pixel. Copying row by row leaves out any
  // scanline padding.
  const QImage img = src.convertToFormat(QImage::Format_RGB888);
  Picture pic(img.width(), img.height());
  for (int y = 0; y < img.height(); ++y) {
    const uchar* in = img.constScanLine(y);
    std::uint8_t* out = pic.Row(y);
    for (int x = 0; x < img.width(); ++x) {
      // The first and third byte of each pixel are swapped on the way into the Picture.
      out[3 * x] = in[3 * x + 2];
      out[3 * x + 1] = in[3 * x + 1];
      out[3 * x + 2] = in[3 * x];
    }
  }
  return pic;
}

}  // namespace

void LoadCardFont(const std::filesystem::path& fontFile) {
  // Existence is checked first, so a missing file gets its own message. addApplicationFont returns
  // a negative id when loading fails.
  if (!std::filesystem::exists(fontFile)) {
    throw FileError(fontFile.string(), "the card font is missing (Debian package fonts-wqy-microhei)");
  }
  const int id = QFontDatabase::addApplicationFont(QString::fromStdString(fontFile.string()));
  const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
  if (families.isEmpty()) throw FileError(fontFile.string(), "the card font cannot be loaded");
  // Only the first family that the file registers is used.
  g_fontFamily = families.front();
}

void LoadLetterFont(const std::filesystem::path& fontFile) {
  if (!std::filesystem::exists(fontFile)) {
    throw FileError(fontFile.string(), "the letter font is missing (Debian package fonts-dejavu-extra)");
  }
  const int id = QFontDatabase::addApplicationFont(QString::fromStdString(fontFile.string()));
  const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
  if (families.isEmpty()) throw FileError(fontFile.string(), "the letter font cannot be loaded");
  g_letterFontFamily = families.front();
}

void PaintCard(QPainter& p, const CardStyle& s, const Card& c, const CardFilling* filling) {
  // Order matters: header, position captions, frame, cells, then marks, so the pencil covers
  // letters and outlines. Fills stay hard-edged while text is antialiased.
  if (g_fontFamily.isEmpty()) throw Error("LoadCardFont must run before a card is drawn");
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  PaintHeader(p, s, c, filling);
  PaintPositionNumbers(p, c);
  PaintFrame(p, c);
  for (const CardCell& cell : c.Cells) PaintCell(p, s, c, cell);
  if (filling != nullptr) {
    for (const CardFilling::Cell& m : filling->Marks) {
      // A linear search matches each mark by lattice row and column; the first matching cell is
      // used.
      const auto it = std::find_if(c.Cells.begin(), c.Cells.end(),
                                   [&](const CardCell& cell) { return cell.Row == m.Row && cell.Col == m.Col; });
      if (it == c.Cells.end()) throw Error(c.Name + ": a pencil mark outside the printed boxes");
      PaintPencil(p, s, it->Box);
    }
  }
  p.restore();
}

Picture RenderCardPicture(const CardStyle& s, const Card& c, const CardFilling* filling) {
  // The painter's scope closes before the anchors are set and the pixels read, so painting is
  // complete and nothing can cover the red pixels.
  QImage img(c.PictureWidth, c.PictureHeight, QImage::Format_RGB888);
  img.fill(Qt::white);
  {
    QPainter p(&img);
    PaintCard(p, s, c, filling);
  }
  for (const PixPoint& a : AnchorPixels(c)) img.setPixel(a.X, a.Y, qRgb(255, 0, 0));
  return FromImage(img);
}

Picture RenderLabelPicture(const CardStyle& s, int rowPitch, int first, int fromAnchorColumn) {
  if (g_fontFamily.isEmpty()) throw Error("LoadCardFont must run before a label is drawn");
  // Used when `first` is 0; otherwise the five labels read first to first + 4.
  static const char* const kTrueFalse[5] = {"判", "断", "题", "A对", "B错"};
  // Five labels on the row pitch, with a 1-pixel top row. Pitch 35 and BoxHeight 21 give 1 + 140 +
  // 21 = 162.
  const int h = 1 + 4 * rowPitch + s.BoxHeight;
  QImage img(s.LabelWidth, h, QImage::Format_RGB888);
  img.fill(Qt::white);
  {
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    for (int i = 0; i < 5; ++i) {
      const PixRect b{0, 1 + i * rowPitch, s.LabelWidth, s.BoxHeight};
      // The tab and outer extent are the same rectangle here, so each label fills the picture's
      // whole width.
      PaintLabel(p, s, b, b, first == 0 ? std::string(kTrueFalse[i]) : std::to_string(first + i));
    }
  }
  // Crops from the anchor column to the right edge: LabelWidth 36 and column 10 leave 26 columns.
  return FromImage(img.copy(fromAnchorColumn, 0, s.LabelWidth - fromAnchorColumn, h));
}

std::string RenderCardPdf(const CardStyle& s, const Card& c, const CardFilling* filling) {
  QByteArray bytes;
  {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The writer and painter go out of scope before the bytes are read, which ends the PDF in the
    // buffer.
    QPdfWriter pdf(&buffer);
    pdf.setResolution(s.Dpi);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    pdf.setTitle(Q(c.Name));
    pdf.setCreator(QStringLiteral("kestrelo-cards"));
    QPainter p(&pdf);
    // Centred across the page, 12 mm from its top, at the picture's scale;
    // a card wider than the page less 5 mm at either side (what printers
    // leave blank) is made smaller to fit. The reading does not depend on
    // the printed size, only on how much of the camera picture the card fills.
    const int pageWidth = pdf.width();
    const int top = s.Dpi * 12 / 254;
    const int printable = pageWidth - 2 * (s.Dpi * 5 / 254);
    // The scale is capped at 1, so a card is shrunk to fit the printable width but never enlarged.
    const double scale = std::min(1.0, static_cast<double>(printable) / c.PictureWidth);
    p.translate((pageWidth - c.PictureWidth * scale) / 2, top);
    p.scale(scale, scale);
    PaintCard(p, s, c, filling);
  }
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace kestrelo::cards
