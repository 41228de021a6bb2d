/*
 * Draws a one-page A4 PDF report of an exam into memory: a title, a row of exam figures, a score
 * histogram and a table of per-question figures with flagged rows shaded. ReportPdfBytes runs the
 * item analysis, makes sure a QGuiApplication exists, points a 600 dpi PDF writer at a buffer and
 * scales the painter so that every coordinate is in tenths of a millimetre. The Draw functions
 * share a running y: each one draws below the previous one and advances y. The item table fills
 * whatever height is left above the legend at the page foot.
 */
#include "export/pdf/ReportPdf.h"

#include <QBuffer>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "common/AtomicFile.h"
#include "common/DecimalText.h"
#include "common/Error.h"
#include "export/ItemAnalysis.h"

namespace kestrelo {
namespace {

// Drawing units are tenths of a millimetre: fonts take whole pixel sizes,
// and a tenth is fine enough for them.
constexpr int kPageWidth = 2100, kPageHeight = 2970, kMargin = 120;
constexpr const char* kFontFile = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QString Fixed(double v, int decimals) {
  // NaN shows as a dash; otherwise 0.456 with 2 decimals gives "0.46".
  if (std::isnan(v)) return QStringLiteral("—");
  return QString::number(v, 'f', decimals);
}

// Rounded to one decimal first: 87.25 becomes 872.5, which rounds to 873, so GeneralDecimalText
// gets 87.3.
QString Points(double v) { return Q(GeneralDecimalText(std::round(v * 10) / 10)); }

// The family that draws Chinese: the bundled font of the cards when it is
// installed, else whatever the system offers.
QString FontFamily() {
  // This is a static cache, so the font file is added at most once per process, on the first call.
  // Every later call returns the cached family, whether it was loaded from the file or is the
  // fallback name.
  static QString family;
  if (family.isEmpty()) {
    const int id = QFontDatabase::addApplicationFont(QString::fromUtf8(kFontFile));
    const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    family = families.isEmpty() ? QStringLiteral("WenQuanYi Micro Hei") : families.front();
  }
  return family;
}

QFont Font(int size, bool bold = false) {
  QFont f(FontFamily());
  // Sizes are in drawing units (tenths of a millimetre under the painter's scale), and anything
  // below 1 is raised to 1. With hinting off, glyph shapes do not depend on the output device.
  f.setPixelSize(std::max(size, 1));
  f.setBold(bold);
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

// A program without a QGuiApplication (the tools) gets an offscreen one for
// the call: fonts cannot be used without it.
class GuiScope {
 public:
  GuiScope() {
    // An existing application, such as the window's, is used as it is and nothing is created.
    if (QGuiApplication::instance() != nullptr) return;
    // A platform that is already set is kept; only an unset one becomes offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QGuiApplication>(argc_, argv_);
  }

 private:
  // These are declared before app_, so they are destroyed after it; a QGuiApplication keeps
  // references to argc and argv for its whole lifetime.
  int argc_ = 1;
  char name_[16] = "kestrelo";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QGuiApplication> app_;
};

const QColor kFlagFill(255, 235, 156);
const QColor kHeadFill(217, 225, 242);
const QColor kBar(68, 114, 196);

void DrawFigures(QPainter& p, const ItemAnalysis& a, int& y) {
  const ExamFigures& e = a.Exam;
  const QString labels[] = {"人数", "满分", "平均分", "标准差", "中位数", "最高分", "最低分",
                            e.PartialCredit ? "信度 α" : "信度 KR-20", "测量标准误"};
  const QString values[] = {QString::number(e.Count), Points(e.MaxPossible), Fixed(e.Mean, 2),
                            Fixed(e.StdDev, 2), Points(e.Median), Points(e.Highest),
                            Points(e.Lowest), Fixed(e.Reliability, 2), Fixed(e.Sem, 2)};
  // Nine equal columns, each (2100 - 240) / 9 = 206 units wide; the value cell is 10 units taller
  // than the label cell.
  const int n = 9, w = (kPageWidth - 2 * kMargin) / n, h = 60;
  for (int i = 0; i < n; ++i) {
    const QRect head(kMargin + i * w, y, w, h), cell(kMargin + i * w, y + h, w, h + 10);
    p.fillRect(head, kHeadFill);
    p.setPen(Qt::black);
    p.drawRect(head);
    p.drawRect(cell);
    p.setFont(Font(30));
    p.drawText(head, Qt::AlignCenter, labels[i]);
    p.setFont(Font(38, true));
    p.drawText(cell, Qt::AlignCenter, values[i]);
  }
  // Moves past both rows, 60 + 70 units, and leaves a 30-unit gap.
  y += 2 * h + 40;
}

void DrawHistogram(QPainter& p, const ItemAnalysis& a, int& y) {
  const int height = 520, left = kMargin + 100, right = kPageWidth - kMargin;
  p.setFont(Font(34, true));
  p.drawText(QRect(kMargin, y, kPageWidth - 2 * kMargin, 50), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("成绩分布（按满分的 10% 分段，单位：分）"));
  y += 60;
  const int top = y, bottom = y + height - 80;
  // Starting at 1 keeps an all-empty histogram's scale above zero for the division below.
  long long most = 1;
  for (const ScoreBandCount& b : a.Bands) most = std::max(most, b.Count);
  // Whole counts on the axis: the top is four equal whole steps.
  most = (most + 3) / 4 * 4;
  p.setPen(QPen(Qt::black, 3));
  p.drawLine(left, bottom, right, bottom);
  p.drawLine(left, top, left, bottom);
  p.setFont(Font(26));
  // Four grid steps on the count axis.
  for (int g = 0; g <= 4; ++g) {
    const long long count = most * g / 4;
    // The plot height is 520 - 80 - 40 = 400 units; the 40 kept above the top grid line leaves
    // room for the count over the tallest bar. Step 2 lies 200 units above the axis.
    const int gy = bottom - static_cast<int>(std::lround((bottom - top - 40) * g / 4.0));
    p.setPen(QPen(QColor(200, 200, 200), 2));
    if (g > 0) p.drawLine(left, gy, right, gy);
    p.setPen(Qt::black);
    p.drawText(QRect(kMargin, gy - 20, 90, 40), Qt::AlignRight | Qt::AlignVCenter,
               QString::number(count));
  }
  const int n = static_cast<int>(a.Bands.size());
  // With 10 bands, the slot is (1980 - 220) / 10 = 176 units; each bar is 132 wide and starts 22
  // units in, so it stands centred in its slot.
  const int slot = (right - left) / std::max(n, 1);
  for (int i = 0; i < n; ++i) {
    const ScoreBandCount& b = a.Bands[static_cast<std::size_t>(i)];
    // Heights follow the rounded top: a count of 13 out of 16 gives 325 of the 400 units.
    const int bh = static_cast<int>(std::lround(static_cast<double>(b.Count) / static_cast<double>(most) * (bottom - top - 40)));
    const QRect bar(left + i * slot + slot / 8, bottom - bh, slot * 3 / 4, bh);
    p.fillRect(bar, kBar);
    p.setPen(Qt::black);
    // An empty band gets no count label, only its range below the axis.
    if (b.Count > 0)
      p.drawText(QRect(bar.left(), bar.top() - 40, bar.width(), 40), Qt::AlignCenter, QString::number(b.Count));
    p.drawText(QRect(left + i * slot, bottom + 5, slot, 70), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
               Points(b.Low) + "–" + Points(b.High));
  }
  y += height + 20;
}

QString FlagCodes(const ItemFigures& it) {
  QString s;
  if (it.TooEasy) s += QStringLiteral("易 ");
  if (it.TooHard) s += QStringLiteral("难 ");
  if (it.NegativeDiscrimination) s += QStringLiteral("负 ");
  if (it.DistractorOverKey) {
    // The option that drew more than the key.
    const OptionCount* top = nullptr;
    // Only single-character labels compete, and a tie keeps the earlier option. With no candidate,
    // only 误 is shown.
    for (const OptionCount& o : it.Options)
      if (!o.IsKey && o.Label.size() == 1 && (top == nullptr || o.Count > top->Count)) top = &o;
    s += QStringLiteral("误") + (top ? Q(top->Label) : QString());
  }
  // Trimming drops the blank left after the last code.
  return s.trimmed();
}

void DrawItemTable(QPainter& p, const ItemAnalysis& a, int y) {
  p.setFont(Font(34, true));
  p.setPen(Qt::black);
  p.drawText(QRect(kMargin, y, kPageWidth - 2 * kMargin, 50), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("试题分析（黄色：值得复查的题目）"));
  y += 60;
  const int legendHeight = 80;
  // The height between the title and the legend that is kept at the page foot.
  const int available = kPageHeight - kMargin - legendHeight - y;
  const int count = static_cast<int>(a.Items.size());
  // As many side-by-side blocks as the rows need to stay readable.
  int blocks = 1;
  while (blocks < 4 && (count + blocks - 1) / blocks + 1 > available / 36) ++blocks;
  // The loop above adds blocks while a block's rows plus its header would get less than 36 units
  // (3.6 mm) each, up to 4 blocks. Example: with y at 1050, available is 1720 and 1720 / 36 = 47,
  // so 60 items need 2 blocks of 30 rows each.
  const int rows = std::max(1, (count + blocks - 1) / blocks);
  // The header takes one of the rows + 1 shares, and a row is never more than 55 units high: 1720
  // / 31 gives 55.
  const int rowHeight = std::min(55, available / (rows + 1));
  const int gap = 30;
  const int blockWidth = (kPageWidth - 2 * kMargin - gap * (blocks - 1)) / blocks;
  const QString heads[] = {"题号", "答案", "难度", "区分度", "点二列", "全对", "部分", "错", "提示"};
  // The relative widths sum to 9.2. Each column width is truncated, so a block's right edge can
  // fall a few units short of blockWidth.
  const double weights[] = {0.9, 1.1, 1, 1.1, 1.1, 0.9, 0.9, 0.8, 1.4};
  double weightSum = 0;
  for (double w : weights) weightSum += w;
  // 60% of the row height, at least 12 units: 55-unit rows get a size of 33.
  const int fontSize = std::max(12, rowHeight * 6 / 10);
  for (int b = 0; b < blocks; ++b) {
    const int x0 = kMargin + b * (blockWidth + gap);
    std::vector<int> xs{x0};
    for (double w : weights) xs.push_back(xs.back() + static_cast<int>(blockWidth * w / weightSum));
    // Draws one row at ry: the header row gets the header fill, flagged item rows get the flag
    // fill, and every row is underlined in grey.
    const auto row = [&](int ry, const QString (&cells)[9], bool head, bool flag) {
      const QRect whole(x0, ry, xs.back() - x0, rowHeight);
      if (head) p.fillRect(whole, kHeadFill);
      else if (flag) p.fillRect(whole, kFlagFill);
      p.setPen(QPen(QColor(150, 150, 150), 1));
      p.drawLine(x0, ry + rowHeight, xs.back(), ry + rowHeight);
      p.setPen(Qt::black);
      p.setFont(Font(fontSize, head));
      for (int c = 0; c < 9; ++c) {
        p.drawText(QRect(xs[static_cast<std::size_t>(c)], ry, xs[static_cast<std::size_t>(c) + 1] - xs[static_cast<std::size_t>(c)], rowHeight),
                   Qt::AlignCenter, cells[c]);
      }
    };
    row(y, heads, true, false);
    for (int r = 0; r < rows; ++r) {
      // Items run down one block and then on to the next: with 30 rows, block 1 starts at item 30.
      // Every block repeats the header.
      const int i = b * rows + r;
      if (i >= count) break;
      const ItemFigures& it = a.Items[static_cast<std::size_t>(i)];
      const QString cells[9] = {QString::number(it.Question), Q(it.Key), Fixed(it.Difficulty, 2),
                                Fixed(it.Discrimination, 2), Fixed(it.PointBiserial, 2),
                                QString::number(it.Full), QString::number(it.Partial),
                                QString::number(it.Wrong), FlagCodes(it)};
      row(y + (r + 1) * rowHeight, cells, false, it.Flagged());
    }
  }
  p.setFont(Font(26));
  // The legend sits at a fixed place at the page foot, whatever height the table used.
  p.drawText(QRect(kMargin, kPageHeight - kMargin - legendHeight, kPageWidth - 2 * kMargin, legendHeight),
             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
             QStringLiteral("难度：平均得分占满分的比例。区分度：前 27% 与后 27% 考生的得分率之差。"
                            "提示：易＝难度>0.9，难＝难度<0.3，负＝区分度为负，误X＝错误选项 X 多于答案。"));
}

}  // namespace

std::string ReportPdfBytes(const DataTable& dsDB, const CompiledKey& key) {
  // The analysis runs before any application or writer is created.
  const ItemAnalysis a = AnalyseItems(dsDB, key);
  // This must stay alive while any font is in use; an application that it creates ends when the
  // call returns.
  GuiScope gui;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageOrientation(QPageLayout::Portrait);
    // The page has no margins because the drawing applies kMargin itself.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    writer.setResolution(600);
    writer.setTitle(QStringLiteral("成绩分析报告"));
    writer.setCreator(QStringLiteral("kestrelo"));
    QPainter p;
    if (!p.begin(&writer)) throw Error("cannot start the PDF report");
    p.setRenderHint(QPainter::Antialiasing);
    // At 600 dpi a tenth of a millimetre is 600 / 254 device dots, so every coordinate below is in
    // tenths of a millimetre.
    p.scale(600 / 254.0, 600 / 254.0);
    int y = kMargin;
    p.setFont(Font(60, true));
    p.drawText(QRect(kMargin, y, kPageWidth - 2 * kMargin, 90), Qt::AlignCenter,
               QStringLiteral("成绩分析报告"));
    y += 110;
    DrawFigures(p, a, y);
    DrawHistogram(p, a, y);
    DrawItemTable(p, a, y);
    p.end();
  }
  // A painter that produced nothing is reported as an Error instead of leaving an empty file to be
  // written.
  if (bytes.isEmpty()) throw Error("the PDF report came out empty");
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

bool ExportReportPdf(const DataTable& dsDB, const CompiledKey& key,
                     const std::filesystem::path& file, Prompt& prompt) {
  if (!HasResults(dsDB, prompt)) return false;
  // The bytes are complete before the write starts, so an Error leaves the file as it was.
  WriteFileAtomically(file, ReportPdfBytes(dsDB, key));
  return true;
}

}  // namespace kestrelo
