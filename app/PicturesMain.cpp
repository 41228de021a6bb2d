// kestrelo-pictures: draws the analysis view's start picture ("Screen.dll")
// and the stand-by picture shown while no camera is found ("screen.DLL"),
// both 800 x 600 BMP files in the program folder.
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "imaging/BmpFile.h"

namespace {

// Converts to BGR byte order, then copies p.Stride() bytes from each scan line into the matching
// Picture row, one row at a time.
kestrelo::Picture ToPicture(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_BGR888);
  kestrelo::Picture p(rgb.width(), rgb.height());
  for (int y = 0; y < rgb.height(); ++y) std::memcpy(p.Row(y), rgb.constScanLine(y), p.Stride());
  return p;
}

QFont Font(const QString& family, int px, bool bold = false) {
  QFont f(family);
  f.setPixelSize(px);
  f.setBold(bold);
  return f;
}

// A sheet with its corner frame, as the camera should see it.
void DrawSheet(QPainter& p, const QRect& r) {
  // Draws an off-white page, a dark frame 12 pixels in from the edge, and a grid of 16x8 boxes
  // every 26 pixels across and 16 pixels down. The grid stops about 30 pixels short of the right
  // and bottom edges.
  p.fillRect(r, QColor(250, 250, 246));
  p.setPen(QPen(QColor(30, 30, 30), 3));
  p.drawRect(r.adjusted(12, 12, -12, -12));
  p.setPen(QPen(QColor(60, 60, 60), 2));
  for (int y = r.top() + 40; y < r.bottom() - 30; y += 16) {
    for (int x = r.left() + 30; x < r.right() - 30; x += 26) p.drawRect(x, y, 16, 8);
  }
}

QImage StartPicture(const QString& family) {
  QImage img(800, 600, QImage::Format_RGB32);
  img.fill(QColor(38, 52, 74));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // The sheet sits on the right, while the title and the numbered steps fill a left column
  // starting at x 60.
  DrawSheet(p, QRect(470, 120, 250, 340));
  p.setPen(Qt::white);
  p.setFont(Font(family, 52, true));
  p.drawText(QRect(60, 110, 400, 80), Qt::AlignLeft | Qt::AlignVCenter, "Kestrelo 阅卷");
  p.setFont(Font(family, 22));
  const char* steps[] = {"1、选择答题卡，设置标准答案", "2、在左侧视频窗口上拉框选择阅卷区域",
                         "3、开始阅卷，逐张放下答题卡", "没有摄像头？试试“阅卷演示”"};
  // The steps start at y 230 and are 48 pixels apart, so the fourth line's 40-pixel box ends at y
  // 414.
  int y = 230;
  for (const char* s : steps) {
    p.drawText(QRect(60, y, 400, 40), Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(s));
    y += 48;
  }
  return img;
}

QImage StandByPicture(const QString& family) {
  QImage img(800, 600, QImage::Format_RGB32);
  img.fill(QColor(90, 96, 104));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(200, 200, 200), 4, Qt::DashLine));
  p.drawRoundedRect(QRect(250, 110, 300, 250), 18, 18);
  p.setPen(QColor(235, 235, 235));
  p.setFont(Font(family, 34, true));
  p.drawText(QRect(0, 390, 800, 60), Qt::AlignCenter, "没有找到摄像头");
  p.setFont(Font(family, 20));
  p.drawText(QRect(0, 450, 800, 40), Qt::AlignCenter, "插入摄像头后会自动查找，也可按“查找”");
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument, the output folder, is accepted; any other count exits with code 2.
  if (argc != 2) {
    std::cerr << "usage: kestrelo-pictures PROGRAM-FOLDER\n";
    return 2;
  }
  QGuiApplication app(argc, argv);
  // If the font file cannot be added, the family list is empty and the generic sans family is used
  // instead.
  const int id = QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc");
  const QStringList families = QFontDatabase::applicationFontFamilies(id);
  const QString family = families.isEmpty() ? QString("sans") : families.front();
  // An exception from writing either file ends the program with exit code 1, and the first file
  // may already have been written by then.
  try {
    const std::filesystem::path folder = argv[1];
    kestrelo::WriteBmp(ToPicture(StartPicture(family)), folder / "Screen.dll");
    kestrelo::WriteBmp(ToPicture(StandByPicture(family)), folder / "screen.DLL");
  } catch (const std::exception& e) {
    std::cerr << "kestrelo-pictures: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
