#pragma once
// The exports that today's spreadsheet programs open as they are: the results
// as CSV (UTF-8 with a byte-order mark, so that a spreadsheet program does not
// take the Chinese text for the local code page) and one XLSX workbook with
// the results, the statistics, the item analysis and a score histogram.
//
// The window runs a command as the other exports: stop reading; HasResults;
// the save dialog with the settings below; ExportResultsCsv or
// ExportResultsXlsx; OfferToOpen.
#include <filesystem>
#include <string>

#include "common/DataTable.h"
#include "common/Prompt.h"
#include "export/RecordExport.h"
#include "setup/AnswerKey.h"

namespace kestrelo {

inline constexpr SaveDialogSetup kResultsCsvDialog{"阅卷记录.csv", "csv", "*.csv|*.csv|*.*|*.*"};
inline constexpr SaveDialogSetup kResultsXlsxDialog{"成绩分析.xlsx", "xlsx",
                                                    "*.xlsx|*.xlsx|*.*|*.*"};

// The sheet names of the workbook, in order.
inline constexpr const char* kXlsxResultsSheet = "阅卷记录";
inline constexpr const char* kXlsxStatisticsSheet = "成绩统计";
inline constexpr const char* kXlsxItemSheet = "试题分析";
inline constexpr const char* kXlsxHistogramSheet = "分数分布";

// Every field of the table in its current order, the field names first; a
// byte-order mark, fields quoted when they hold a comma, a quote or a line
// break, lines ending in CR LF. A text starting like a formula ("=", "+",
// "-", "@") that is no number gets a leading "'".
std::string ResultsCsvText(const DataTable& dsDB);

// Writes the CSV in examinee-number order ("考号"; the table itself is left
// as it is). False, after telling the user, when there are no results.
bool ExportResultsCsv(const DataTable& dsDB, const std::filesystem::path& file, Prompt& prompt);

// The workbook's bytes: the results in examinee-number order, the statistics,
// the item analysis and the histogram. Throws Error when the table does not
// fit the key (a question column missing) or the workbook cannot be made.
std::string ResultsXlsxBytes(const DataTable& dsDB, const CompiledKey& key);

// Writes the workbook. False, after telling the user, when there are no
// results; throws Error (nothing written) as ResultsXlsxBytes.
bool ExportResultsXlsx(const DataTable& dsDB, const CompiledKey& key,
                       const std::filesystem::path& file, Prompt& prompt);

}  // namespace kestrelo
