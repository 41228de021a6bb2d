/*
 * Turns a reading into what the session store keeps, and stored readings back into marked
 * pictures. AddReading crops the sheet to the analysis view's rectangle and maps every question's
 * option cells and every examinee-number digit's cells onto that cropped picture, shifting each
 * cell rectangle by the crop's origin; it passes the same rectangle to both so the cells line up
 * with the picture's pixels. WriteSheetPictures later decodes each row's stored PNG, frames its
 * cells with MarkSheet against the key and the row's answers, and writes one file per row under a
 * name unique within the folder.
 */
#include "grading/SheetArchive.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "common/AtomicFile.h"
#include "common/Error.h"
#include "common/PathText.h"
#include "imaging/PictureFile.h"
#include "imaging/PngEncode.h"
#include "setup/AnswerKey.h"

namespace kestrelo {
namespace {

namespace fs = std::filesystem;

// Field order follows the picture's byte order: Frame writes B to px[0], G to px[1] and R to
// px[2].
struct Bgr {
  std::uint8_t B, G, R;
};
constexpr Bgr kRight{40, 170, 20};
constexpr Bgr kWrong{30, 30, 230};
constexpr Bgr kMissed{0, 140, 255};

// Grows r by the thickness and paints only the outer band, so the frame lies just outside the cell
// and leaves the pupil's mark visible; e.g. a cell with Left 10 and thickness 3 gets columns 7..9.
// Clipping at the picture's edge can make the band cover the cell itself.
void Frame(Picture& p, TRect r, int thickness, Bgr c) {
  r.Left = std::max(r.Left - thickness, 0);
  r.Top = std::max(r.Top - thickness, 0);
  r.Right = std::min(r.Right + thickness, p.Width() - 1);
  r.Bottom = std::min(r.Bottom + thickness, p.Height() - 1);
  if (r.Left > r.Right || r.Top > r.Bottom) return;
  const auto put = [&](int x, int y) {
    std::uint8_t* px = p.Pixel(x, y);
    px[0] = c.B;
    px[1] = c.G;
    px[2] = c.R;
  };
  for (int y = r.Top; y <= r.Bottom; ++y) {
    const bool edgeRow = y < r.Top + thickness || y > r.Bottom - thickness;
    for (int x = r.Left; x <= r.Right; ++x) {
      if (edgeRow || x < r.Left + thickness || x > r.Right - thickness) put(x, y);
    }
  }
}

// Every block gets a group, even an empty one, so group q stays question (or digit) q. Cells
// outside the reading's grid are skipped, but the letter comes from the cell's position k, so a
// skipped cell does not shift the letters of the others.
std::vector<std::vector<StoredCell>> BlockCells(const CardTemplate& tmpl,
                                                const std::vector<TemplateBlock>& blocks,
                                                const std::vector<std::vector<TCellInfo>>& cells,
                                                const TRect& crop) {
  std::vector<std::vector<StoredCell>> out;
  for (const TemplateBlock& block : blocks) {
    std::vector<StoredCell>& group = out.emplace_back();
    const std::vector<GridCellRef> refs = tmpl.BlockCells(block);
    for (std::size_t k = 0; k < refs.size(); ++k) {
      const GridCellRef ref = refs[k];
      if (ref.Line < 0 || ref.Line >= static_cast<int>(cells.size())) continue;
      const auto& row = cells[static_cast<std::size_t>(ref.Line)];
      if (ref.Colum < 0 || ref.Colum >= static_cast<int>(row.size())) continue;
      TRect r = row[static_cast<std::size_t>(ref.Colum)].Rect;
      r.Left -= crop.Left;
      r.Right -= crop.Left;
      r.Top -= crop.Top;
      r.Bottom -= crop.Top;
      group.push_back(StoredCell{r, tmpl.Letter(block, static_cast<int>(k))});
    }
  }
  return out;
}

}  // namespace

Picture CropPicture(const Picture& sheet, const TRect& rect) {
  // Right and bottom are clamped from left and top, so the result is at least one pixel wide and
  // high; e.g. Left -5, Right 50 on a 40-pixel-wide sheet gives columns 0..39.
  const int left = std::clamp(rect.Left, 0, std::max(sheet.Width() - 1, 0));
  const int top = std::clamp(rect.Top, 0, std::max(sheet.Height() - 1, 0));
  const int right = std::clamp(rect.Right, left, std::max(sheet.Width() - 1, 0));
  const int bottom = std::clamp(rect.Bottom, top, std::max(sheet.Height() - 1, 0));
  if (sheet.Empty()) return Picture();
  Picture out(right - left + 1, bottom - top + 1);
  for (int y = 0; y < out.Height(); ++y)
    std::copy_n(sheet.Pixel(left, top + y), out.Stride(), out.Row(y));
  return out;
}

SheetCellMap MapSheetCells(const CardTemplate& tmpl,
                           const std::vector<std::vector<TCellInfo>>& cells, const TRect& crop) {
  SheetCellMap map;
  map.Questions = BlockCells(tmpl, tmpl.Questions, cells, crop);
  map.Digits = BlockCells(tmpl, tmpl.TestNo, cells, crop);
  return map;
}

Picture MarkSheet(const Picture& sheet, const SheetCellMap& map,
                  const std::vector<std::string>& answers, const std::vector<TAnswer>& key) {
  Picture out = sheet.Clone();
  for (std::size_t q = 0; q < map.Questions.size(); ++q) {
    // Questions the key marks unused get no frames at all.
    if (q < key.size() && key[q].IsUnused) continue;
    const std::string& read = q < answers.size() ? answers[q] : std::string();
    const std::string keyed = q < key.size() ? key[q].Answer : std::string();
    for (const StoredCell& cell : map.Questions[q]) {
      if (cell.Letter.empty()) continue;
      // Letters are matched by substring, so a read answer "AC" takes both A and C, and a key "AC"
      // makes both right.
      const bool taken = read.find(cell.Letter) != std::string::npos;
      const bool right = keyed.find(cell.Letter) != std::string::npos;
      // Chosen and in the key: green, 3 px; chosen and not in the key: red, 3 px; in the key but
      // not chosen: orange, 2 px.
      if (taken) {
        Frame(out, cell.Rect, 3, right ? kRight : kWrong);
      } else if (right) {
        Frame(out, cell.Rect, 2, kMissed);
      }
    }
  }
  return out;
}

std::string SheetFileName(const std::string& examNo, const std::string& name) {
  std::string text = (examNo.empty() ? std::string("未知考号") : examNo) + "_" + name;
  std::string safe;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Bytes are checked one at a time and only control bytes and the listed characters are
    // replaced; bytes from 0x80 up pass, so UTF-8 names stay whole. E.g. "12/3" and "张" give
    // "12_3_张.png".
    const bool bad = c < 0x20 || c == 0x7f || std::string_view("/\\:*?\"<>|").find(ch) !=
                                                  std::string_view::npos;
    safe += bad ? '_' : ch;
  }
  // No hidden files and no names the shell reads as options.
  if (!safe.empty() && (safe.front() == '.' || safe.front() == '-')) safe.front() = '_';
  return safe + ".png";
}

SheetRecord CurrentRowRecord(const DataTable& dsDB) {
  SheetRecord r;
  for (int f = 0; f < dsDB.FieldCount(); ++f) {
    r.Fields.push_back(dsDB.Field(f).Name);
    // Calculated fields are stored as an empty Value.
    r.Cells.push_back(dsDB.Field(f).Calculated ? Value() : dsDB.Get(f));
  }
  r.RowNumber = dsDB.AsInteger("序号");
  r.Status = dsDB.AsString("状态");
  r.ExamNo = dsDB.AsString("考号");
  r.Name = dsDB.AsString("姓名");
  return r;
}

void AddReading(RecordedSheet& recorded, const ReadSheetResult& sheet) {
  SheetRecord& r = recorded.Record;
  r.AnswerLines = sheet.AnswerLines;
  r.Checks = sheet.Checks;
  r.NeedsReview = sheet.NeedsReview;
  r.DarknessUsed = sheet.DarknessUsed;
  r.CellMap = MapSheetCells(sheet.Template, sheet.Cells, sheet.SheetRect);
  recorded.Sheet = CropPicture(sheet.Sheet, sheet.SheetRect);
}

std::vector<fs::path> WriteSheetPictures(const SessionStore& store, const StoredSession& session,
                                         const std::vector<TAnswer>& key, const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder))
    throw FileError(folder.string(), "cannot be used as the pictures' folder" +
                                         (ec ? ": " + ec.message() : std::string()));
  std::vector<fs::path> written;
  std::set<std::string> taken;
  for (const SheetRecord& row : session.Rows) {
    const std::optional<std::string> png = store.RowPicturePng(session.Info.Id, row.RowNumber);
    if (!png) continue;
    const Picture sheet = DecodePng(
        std::span(reinterpret_cast<const std::uint8_t*>(png->data()), png->size()),
        store.Path().string() + " row " + std::to_string(row.RowNumber));
    const std::vector<std::string> answers = AnswerValues(row.AnswerLines);
    const std::string base = SheetFileName(row.ExamNo, row.Name);
    // Drops the four bytes of ".png" that SheetFileName always appends.
    const std::string stem = base.substr(0, base.size() - 4);
    std::string file = base;
    // ec is reused here; when exists fails, the name counts as free. "a_b.png" taken becomes "a_b
    // (2).png", then "a_b (3).png".
    for (int n = 2; taken.contains(file) || fs::exists(folder / Utf8Path(file), ec); ++n)
      file = stem + " (" + std::to_string(n) + ").png";
    taken.insert(file);
    const fs::path path = folder / Utf8Path(file);
    WriteFileAtomically(path, EncodePng(MarkSheet(sheet, row.CellMap, answers, key)));
    written.push_back(path);
  }
  return written;
}

}  // namespace kestrelo
