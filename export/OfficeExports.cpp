/*
 * Exports the results table as CSV text and as an XLSX workbook, both written to the target file
 * atomically. The CSV holds a UTF-8 byte order mark, a row of field names and one CRLF-ended line
 * per record, each field passed through CsvField. The workbook path first runs AnalyseItems, then
 * builds four sheets in a TempWorkbook: results, statistics, item analysis and histogram. All four
 * share one set of formats made by MakeFormats. Finish closes the workbook and returns its bytes,
 * so it must come after every sheet is written.
 */
#include "export/OfficeExports.h"

#include <stdlib.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "common/AtomicFile.h"
#include "common/DecimalText.h"
#include "common/Error.h"
#include "common/ScratchFolder.h"
#include "export/ItemAnalysis.h"

namespace kestrelo {
namespace {

// Field of the examinee number: the CSV export always sorts by it, the workbook sorts only when
// the table has it, and the results sheet keeps it as text.
constexpr const char* kExamineeField = "考号";
constexpr const char* kWrongSign = "×";

// A text that a spreadsheet program would take for a formula ("=...", a
// name from a roster) gets a leading apostrophe, so that opening the file
// never runs it; numbers, negative ones included, stay as they are.
std::string CsvField(std::string s) {
  // Only texts that begin with one of these characters and are not a decimal number get the
  // apostrophe: "-3.5" stays as it is, "=SUM(A1)" becomes "'=SUM(A1)".
  if (!s.empty() && std::string_view("=+-@\t\r").find(s.front()) != std::string_view::npos &&
      !ParseDecimalNumber(s)) {
    s.insert(s.begin(), '\'');
  }
  // The apostrophe is added before quoting, so it ends up inside the quotes; each inner quote is
  // doubled, so a"b,c becomes "a""b,c".
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

// Removes spaces only, not tabs, at both ends; the results sheet uses it to find the question
// column named "1".
std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  return s;
}

// The workbook is built in a private temporary folder (the library writes
// only to a file) and its bytes read back, so the caller writes the target
// atomically like every other output.
class TempWorkbook {
 public:
  TempWorkbook() {
    const std::string file = (folder_.Path() / "book.xlsx").string();
    const std::string tmpdir = folder_.Path().string();
    lxw_workbook_options options{};
    // Points at the local string's buffer; the library's temporary files go into the same scratch
    // folder as the workbook.
    options.tmpdir = const_cast<char*>(tmpdir.c_str());
    book_ = workbook_new_opt(file.c_str(), &options);
    // A null workbook means the library could not start it; nothing is left to close.
    if (book_ == nullptr) throw Error("cannot start the workbook");
  }
  // book_ is non-null only when Finish has not run, so the workbook is never closed twice, also
  // when a sheet writer throws.
  ~TempWorkbook() {
    if (book_ != nullptr) {
      // Closing is the only way to free it; the file goes with the folder.
      workbook_close(book_);
    }
  }
  TempWorkbook(const TempWorkbook&) = delete;
  TempWorkbook& operator=(const TempWorkbook&) = delete;

  lxw_workbook* Book() { return book_; }

  std::string Finish() {
    // Closing is what writes book.xlsx; book_ is cleared before the error check so the destructor
    // does not close it again.
    const lxw_error err = workbook_close(book_);
    book_ = nullptr;
    if (err != LXW_NO_ERROR) throw Error(std::string("cannot make the workbook: ") + lxw_strerror(err));
    return ReadWholeFile(folder_.Path() / "book.xlsx");
  }

 private:
  // Declared before book_, so the folder exists when the constructor builds the path and is
  // destroyed only after the destructor has closed the workbook.
  ScratchFolder folder_{"kestrelo-xlsx"};
  lxw_workbook* book_ = nullptr;
};

// Formats created in and owned by the workbook; they stay valid until it is closed and are shared
// by every sheet.
struct Formats {
  lxw_format* Header;
  lxw_format* Title;
  lxw_format* Wrong;
  lxw_format* Partial;
  lxw_format* Percent;
  lxw_format* Decimal;
  lxw_format* KeyOption;
  lxw_format* FlagText;
  lxw_format* FlagPercent;
  lxw_format* FlagDecimal;
};

// Colours are RGB values; the three Flag formats share the Partial fill, so a flagged row keeps
// one colour across text, decimal and percent cells.
Formats MakeFormats(lxw_workbook* wb) {
  Formats f{};
  f.Header = workbook_add_format(wb);
  format_set_bold(f.Header);
  format_set_bg_color(f.Header, 0xD9E1F2);
  format_set_border(f.Header, LXW_BORDER_THIN);
  f.Title = workbook_add_format(wb);
  format_set_bold(f.Title);
  format_set_font_size(f.Title, 13);
  f.Wrong = workbook_add_format(wb);
  format_set_bg_color(f.Wrong, 0xFFC7CE);
  format_set_font_color(f.Wrong, 0x9C0006);
  f.Partial = workbook_add_format(wb);
  format_set_bg_color(f.Partial, 0xFFEB9C);
  f.Percent = workbook_add_format(wb);
  format_set_num_format(f.Percent, "0.0%");
  f.Decimal = workbook_add_format(wb);
  format_set_num_format(f.Decimal, "0.00");
  f.KeyOption = workbook_add_format(wb);
  format_set_bold(f.KeyOption);
  format_set_bg_color(f.KeyOption, 0xC6EFCE);
  format_set_num_format(f.KeyOption, "0.0%");
  f.FlagText = workbook_add_format(wb);
  format_set_bg_color(f.FlagText, 0xFFEB9C);
  f.FlagPercent = workbook_add_format(wb);
  format_set_bg_color(f.FlagPercent, 0xFFEB9C);
  format_set_num_format(f.FlagPercent, "0.0%");
  f.FlagDecimal = workbook_add_format(wb);
  format_set_bg_color(f.FlagDecimal, 0xFFEB9C);
  format_set_num_format(f.FlagDecimal, "0.00");
  return f;
}

// A figure, or an empty cell when there is none (a NaN would be an error cell).
void Number(lxw_worksheet* ws, int row, int col, double v, lxw_format* fmt) {
  if (std::isnan(v)) {
    worksheet_write_blank(ws, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(col), fmt);
  } else {
    worksheet_write_number(ws, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(col), v, fmt);
  }
}

void Text(lxw_worksheet* ws, int row, int col, const std::string& s, lxw_format* fmt = nullptr) {
  worksheet_write_string(ws, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(col), s.c_str(),
                         fmt);
}

// Landscape A4, one page wide, the title row on every page.
void PageSetup(lxw_worksheet* ws, int titleRow, bool fitWidth = true) {
  worksheet_set_landscape(ws);
  worksheet_set_paper(ws, 9);
  if (fitWidth) {
    // One page wide, with 0 letting the height run to any number of pages.
    worksheet_fit_to_pages(ws, 1, 0);
  } else {
    // Small but readable: a few pages across, not a dozen.
    worksheet_set_print_scale(ws, 60);
  }
  worksheet_repeat_rows(ws, static_cast<lxw_row_t>(titleRow), static_cast<lxw_row_t>(titleRow));
}

constexpr int kXlsxFitColumns = 40;

void WriteResultsSheet(lxw_workbook* wb, const Formats& f, const DataTable& t) {
  lxw_worksheet* ws = workbook_add_worksheet(wb, kXlsxResultsSheet);
  const int cols = t.FieldCount();
  // When no field is named "1", firstQuestion equals cols and no column is treated as a question
  // cell.
  int firstQuestion = cols;
  for (int c = 0; c < cols; ++c) {
    if (Trimmed(t.Field(c).Name) == "1") {
      firstQuestion = c;
      break;
    }
  }
  // These indexes are negative when the field is absent; the freeze and repeat steps below allow
  // for that.
  const int number = t.FieldIndex(kExamineeField);
  const int name = t.FieldIndex("姓名");
  const int status = t.FieldIndex("状态");
  for (int c = 0; c < cols; ++c) Text(ws, 0, c, t.Field(c).Name, f.Header);
  // Record r goes to sheet row r, because records count from 1 and row 0 holds the field names.
  for (int r = 1; r <= t.RecordCount(); ++r) {
    for (int c = 0; c < cols; ++c) {
      const Value v = t.ValueAt(r, c);
      if (v.IsNull()) continue;
      if (v.IsInteger() || v.IsFloat()) {
        Number(ws, r, c, v.AsFloat(), nullptr);
        continue;
      }
      const std::string s = v.AsString();
      // Examinee numbers, names and status stay text (a number may start
      // with 0); scores and type totals are numbers.
      if (c < firstQuestion && c != number && c != name && c != status) {
        // A score kept as text, such as "87.5", is written as the number 87.5; text that does not
        // parse stays text.
        if (const std::optional<double> d = ParseDecimalNumber(s)) {
          Number(ws, r, c, *d, nullptr);
          continue;
        }
      }
      lxw_format* fmt = nullptr;
      if (c >= firstQuestion) {
        const QuestionCell q = ParseQuestionCell(s);
        // Any cell holding the wrong sign is red; otherwise a "多" or "漏" mark gives yellow, and a
        // "√" cell gets no format.
        if (s.find(kWrongSign) != std::string::npos) fmt = f.Wrong;
        else if (q.Mark == "多" || q.Mark == "漏") fmt = f.Partial;
      }
      Text(ws, r, c, s, fmt);
    }
  }
  worksheet_set_column(ws, 0, 0, 6, nullptr);
  if (firstQuestion > 1) worksheet_set_column(ws, 1, static_cast<lxw_col_t>(firstQuestion - 1), 11, nullptr);
  if (firstQuestion < cols)
    worksheet_set_column(ws, static_cast<lxw_col_t>(firstQuestion), static_cast<lxw_col_t>(cols - 1), 8, nullptr);
  // Number and name stay in sight while scrolling and on every printed page.
  const int keep = std::max(number, name);
  // The freeze reaches through whichever of number and name lies further right; with both absent
  // keep is -1, so only the header row is frozen.
  worksheet_freeze_panes(ws, 1, static_cast<lxw_col_t>(std::max(keep + 1, 0)));
  if (cols > 0) {
    // The filter covers the header row and every record row.
    worksheet_autofilter(ws, 0, 0, static_cast<lxw_row_t>(t.RecordCount()), static_cast<lxw_col_t>(cols - 1));
  }
  // Up to about 40 columns one page wide stays readable; an exam of 80
  // questions squeezed so prints too small to read: it goes across pages,
  // each with the number and name columns.
  PageSetup(ws, 0, cols <= kXlsxFitColumns);
  if (number >= 0 && name >= 0) {
    // Repeats every column from the leftmost to the rightmost of the two, including any column
    // between them.
    worksheet_repeat_columns(ws, static_cast<lxw_col_t>(std::min(number, name)),
                             static_cast<lxw_col_t>(std::max(number, name)));
  }
}

// Rounds to two decimals before formatting, so 33.333 prints as "33.33".
std::string PointsText(double v) { return GeneralDecimalText(std::round(v * 100) / 100); }

void WriteStatisticsSheet(lxw_workbook* wb, const Formats& f, const ItemAnalysis& a) {
  lxw_worksheet* ws = workbook_add_worksheet(wb, kXlsxStatisticsSheet);
  const ExamFigures& e = a.Exam;
  // r is the next free row; the four blocks follow one another with a blank row between them.
  int r = 0;
  Text(ws, r++, 0, "考试概况", f.Title);
  // Only the heading changes with PartialCredit; the figure itself comes from the same alpha
  // formula either way.
  const char* heads[] = {"人数", "满分", "平均分", "标准差", "中位数", "最高分", "最低分",
                         e.PartialCredit ? "信度(Cronbach α)" : "信度(KR-20)", "测量标准误"};
  for (int c = 0; c < 9; ++c) Text(ws, r, c, heads[c], f.Header);
  ++r;
  const double figures[] = {static_cast<double>(e.Count), e.MaxPossible, e.Mean, e.StdDev, e.Median,
                            e.Highest, e.Lowest, e.Reliability, e.Sem};
  // Count and full score are written unformatted, the rest with two decimals; a missing
  // reliability or SEM becomes a blank cell through Number.
  for (int c = 0; c < 9; ++c) Number(ws, r, c, figures[c], c < 2 ? nullptr : f.Decimal);
  r += 2;

  Text(ws, r++, 0, "各题型平均分", f.Title);
  const char* typeHeads[] = {"题型", "满分", "平均分", "得分率"};
  for (int c = 0; c < 4; ++c) Text(ws, r, c, typeHeads[c], f.Header);
  ++r;
  for (const TypeAverage& t : a.Types) {
    Text(ws, r, 0, t.Name);
    Number(ws, r, 1, t.MaxScore, nullptr);
    Number(ws, r, 2, t.Mean, f.Decimal);
    // Score rate of the type: mean over its full score, blank when that full score is 0.
    Number(ws, r, 3, t.MaxScore > 0 ? t.Mean / t.MaxScore : kNoFigure, f.Percent);
    ++r;
  }
  ++r;

  Text(ws, r++, 0, "分数段（按满分的百分比）", f.Title);
  const char* bandHeads[] = {"分数段", "起(分)", "止(分)", "人数", "比例"};
  for (int c = 0; c < 5; ++c) Text(ws, r, c, bandHeads[c], f.Header);
  ++r;
  for (std::size_t b = 0; b < a.Bands.size(); ++b) {
    const ScoreBandCount& band = a.Bands[b];
    const bool last = b + 1 == a.Bands.size();
    // The label follows from the index: b = 9 gives "90%–100%（含满分）", since the last band also
    // counts totals at or above the maximum.
    Text(ws, r, 0, std::to_string(b * 10) + "%–" + std::to_string((b + 1) * 10) + "%" +
                       (last ? "（含满分）" : ""));
    Number(ws, r, 1, band.Low, f.Decimal);
    Number(ws, r, 2, band.High, f.Decimal);
    Number(ws, r, 3, static_cast<double>(band.Count), nullptr);
    Number(ws, r, 4, band.Share, f.Percent);
    ++r;
  }
  ++r;

  Text(ws, r++, 0, "各题得分情况", f.Title);
  // The item table's header row, not the sheet title, is repeated on each printed page.
  const int headRow = r;
  const char* itemHeads[] = {"题号", "题型", "答案", "满分", "全对人数", "部分得分人数",
                             "错误人数", "全对比例", "平均得分", "得分率"};
  for (int c = 0; c < 10; ++c) Text(ws, r, c, itemHeads[c], f.Header);
  ++r;
  for (const ItemFigures& it : a.Items) {
    Number(ws, r, 0, it.Question, nullptr);
    Text(ws, r, 1, it.Type);
    Text(ws, r, 2, it.Key);
    Number(ws, r, 3, it.MaxScore, nullptr);
    Number(ws, r, 4, static_cast<double>(it.Full), nullptr);
    Number(ws, r, 5, static_cast<double>(it.Partial), nullptr);
    Number(ws, r, 6, static_cast<double>(it.Wrong), nullptr);
    Number(ws, r, 7, it.FullShare, f.Percent);
    Number(ws, r, 8, it.MeanScore, f.Decimal);
    Number(ws, r, 9, it.Difficulty, f.Percent);
    ++r;
  }
  worksheet_set_column(ws, 0, 0, 22, nullptr);
  worksheet_set_column(ws, 1, 9, 12, nullptr);
  PageSetup(ws, headRow);
}

std::string FlagText(const ItemFigures& it) {
  std::string s;
  // Joins the flags with a full-width semicolon; the text is empty when no flag is set.
  const auto add = [&](const char* what) { s += (s.empty() ? "" : "；") + std::string(what); };
  if (it.TooEasy) add("过易");
  if (it.TooHard) add("过难");
  if (it.NegativeDiscrimination) add("区分度为负");
  if (it.DistractorOverKey) add("错误选项多于答案");
  return s;
}

void WriteItemSheet(lxw_workbook* wb, const Formats& f, const ItemAnalysis& a) {
  lxw_worksheet* ws = workbook_add_worksheet(wb, kXlsxItemSheet);
  // Option columns: the widest question's letters, then 空白 and 多涂.
  std::vector<std::string> labels;
  for (const ItemFigures& it : a.Items) {
    // Each question's options are the letters from A onward plus 空白 and 多涂, so the question with
    // the most options carries every letter any other uses. For example, one with A–F has 8
    // options and replaces an A–D list of 6; with equal counts the first such question wins.
    if (it.Options.size() > labels.size() + 2) {
      labels.clear();
      for (const OptionCount& o : it.Options) labels.push_back(o.Label);
    }
  }
  // Used only when there are no items.
  if (labels.empty()) labels = {"A", "B", "C", "D", "空白", "多涂"};
  std::vector<std::string> heads = {"题号", "题型", "答案", "难度", "区分度", "点二列相关"};
  for (const std::string& l : labels) heads.push_back(l + "人数");
  for (const std::string& l : labels) heads.push_back(l + "比例");
  heads.push_back("提示");
  for (std::size_t c = 0; c < heads.size(); ++c) Text(ws, 0, static_cast<int>(c), heads[c], f.Header);
  // Layout: 6 fixed columns, then n count columns, then n share columns, then the hint column at 6
  // + 2n.
  const int n = static_cast<int>(labels.size());
  int r = 1;
  for (const ItemFigures& it : a.Items) {
    const bool flag = it.Flagged();
    lxw_format* plain = flag ? f.FlagText : nullptr;
    lxw_format* dec = flag ? f.FlagDecimal : f.Decimal;
    lxw_format* pct = flag ? f.FlagPercent : f.Percent;
    Number(ws, r, 0, it.Question, plain);
    Text(ws, r, 1, it.Type, plain);
    Text(ws, r, 2, it.Key, plain);
    Number(ws, r, 3, it.Difficulty, dec);
    Number(ws, r, 4, it.Discrimination, dec);
    Number(ws, r, 5, it.PointBiserial, dec);
    for (int k = 0; k < n; ++k) {
      const std::string& label = labels[static_cast<std::size_t>(k)];
      const auto o = std::find_if(it.Options.begin(), it.Options.end(),
                                  [&](const OptionCount& x) { return x.Label == label; });
      // A label missing from this question's options gets a count and share of 0.
      const long long count = o == it.Options.end() ? 0 : o->Count;
      const double share = o == it.Options.end() ? 0 : o->Share;
      const bool key = o != it.Options.end() && o->IsKey;
      Number(ws, r, 6 + k, static_cast<double>(count), key ? f.KeyOption : plain);
      Number(ws, r, 6 + n + k, share, key ? f.KeyOption : pct);
    }
    Text(ws, r, 6 + 2 * n, FlagText(it), plain);
    ++r;
  }
  worksheet_set_column(ws, 0, 2, 8, nullptr);
  worksheet_set_column(ws, 3, 5, 10, nullptr);
  worksheet_set_column(ws, 6, static_cast<lxw_col_t>(5 + 2 * n), 7, nullptr);
  worksheet_set_column(ws, static_cast<lxw_col_t>(6 + 2 * n), static_cast<lxw_col_t>(6 + 2 * n), 28, nullptr);
  // Keeps the header row and the question number column in view.
  worksheet_freeze_panes(ws, 1, 1);
  // The filter is set only when at least one item row was written.
  if (r > 1) worksheet_autofilter(ws, 0, 0, static_cast<lxw_row_t>(r - 1), static_cast<lxw_col_t>(6 + 2 * n));
  PageSetup(ws, 0);
  worksheet_repeat_columns(ws, 0, 0);
}

void WriteHistogramSheet(lxw_workbook* wb, const Formats& f, const ItemAnalysis& a) {
  lxw_worksheet* ws = workbook_add_worksheet(wb, kXlsxHistogramSheet);
  Text(ws, 0, 0, "分数段(分)", f.Header);
  Text(ws, 0, 1, "人数", f.Header);
  for (std::size_t b = 0; b < a.Bands.size(); ++b) {
    const ScoreBandCount& band = a.Bands[b];
    const int r = static_cast<int>(b) + 1;
    Text(ws, r, 0, PointsText(band.Low) + "–" + PointsText(band.High));
    Number(ws, r, 1, static_cast<double>(band.Count), nullptr);
  }
  worksheet_set_column(ws, 0, 0, 14, nullptr);
  lxw_chart* chart = workbook_add_chart(wb, LXW_CHART_COLUMN);
  lxw_chart_series* series = chart_add_series(chart, nullptr, nullptr);
  // Bands fill sheet rows 1 to Bands.size(), so that is the chart's last data row; the series
  // refers to the cells by sheet name, which must match the sheet added above.
  const auto last = static_cast<lxw_row_t>(a.Bands.size());
  chart_series_set_categories(series, kXlsxHistogramSheet, 1, 0, last, 0);
  chart_series_set_values(series, kXlsxHistogramSheet, 1, 1, last, 1);
  chart_title_set_name(chart, "成绩分布");
  chart_axis_set_name(chart->x_axis, "分数段(分)");
  chart_axis_set_name(chart->y_axis, "人数");
  chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
  lxw_chart_options placement{};
  placement.x_scale = 1.6;
  placement.y_scale = 1.4;
  // Anchored at row 0, column 3, to the right of the two data columns, and scaled to 1.6 × 1.4.
  worksheet_insert_chart_opt(ws, 0, 3, chart, &placement);
  PageSetup(ws, 0);
}

}  // namespace

std::string ResultsCsvText(const DataTable& dsDB) {
  // UTF-8 byte order mark, so a spreadsheet program reads the Chinese field names as UTF-8.
  std::string out = "\xEF\xBB\xBF";
  for (int f = 0; f < dsDB.FieldCount(); ++f) out += (f ? "," : "") + CsvField(dsDB.Field(f).Name);
  out += "\r\n";
  // An inactive table gives the header line only.
  const int rows = dsDB.Active() ? dsDB.RecordCount() : 0;
  for (int r = 1; r <= rows; ++r) {
    for (int f = 0; f < dsDB.FieldCount(); ++f) {
      const Value v = dsDB.ValueAt(r, f);
      out += (f ? "," : "") + CsvField(v.IsNull() ? std::string() : v.AsString());
    }
    out += "\r\n";
  }
  return out;
}

bool ExportResultsCsv(const DataTable& dsDB, const std::filesystem::path& file, Prompt& prompt) {
  if (!HasResults(dsDB, prompt)) return false;
  // Sorts a copy, so dsDB keeps its order.
  DataTable sorted = dsDB;
  sorted.SortBy(kExamineeField);
  WriteFileAtomically(file, ResultsCsvText(sorted));
  return true;
}

std::string ResultsXlsxBytes(const DataTable& dsDB, const CompiledKey& key) {
  // Runs on the unsorted table, so Totals follow dsDB's order. It also runs before the workbook
  // exists, so a missing question column throws before the scratch folder is made.
  const ItemAnalysis analysis = AnalyseItems(dsDB, key);
  DataTable sorted = dsDB;
  if (sorted.HasField(kExamineeField)) sorted.SortBy(kExamineeField);
  TempWorkbook book;
  const Formats f = MakeFormats(book.Book());
  WriteResultsSheet(book.Book(), f, sorted);
  WriteStatisticsSheet(book.Book(), f, analysis);
  WriteItemSheet(book.Book(), f, analysis);
  WriteHistogramSheet(book.Book(), f, analysis);
  // Must be the last step; if a sheet writer throws before it, the destructor closes the workbook
  // and the folder is removed with it.
  return book.Finish();
}

bool ExportResultsXlsx(const DataTable& dsDB, const CompiledKey& key,
                       const std::filesystem::path& file, Prompt& prompt) {
  if (!HasResults(dsDB, prompt)) return false;
  WriteFileAtomically(file, ResultsXlsxBytes(dsDB, key));
  return true;
}

}  // namespace kestrelo
