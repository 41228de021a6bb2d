#pragma once
// The one-page report of an exam for printing: the exam's figures, the score
// histogram and the item table with the questions worth a second look
// highlighted. Drawn with Qt's PDF writer on A4.
//
// Drawing text needs a QGuiApplication. The window has one; a program
// without one (the command-line tools) gets an offscreen one for the time of
// the call.
//
// The window runs the command as the other exports: stop reading;
// HasResults; the save dialog with kReportPdfDialog; ExportReportPdf;
// OfferToOpen.
#include <filesystem>
#include <string>

#include "common/DataTable.h"
#include "common/Prompt.h"
#include "export/RecordExport.h"
#include "setup/AnswerKey.h"

namespace kestrelo {

inline constexpr SaveDialogSetup kReportPdfDialog{"成绩报告.pdf", "pdf", "*.pdf|*.pdf|*.*|*.*"};

// The report's bytes. Throws Error when the table does not fit the key.
std::string ReportPdfBytes(const DataTable& dsDB, const CompiledKey& key);

// Writes the report atomically. False, after telling the user, when there
// are no results; throws Error (nothing written) as ReportPdfBytes.
bool ExportReportPdf(const DataTable& dsDB, const CompiledKey& key,
                     const std::filesystem::path& file, Prompt& prompt);

}  // namespace kestrelo
