/*
 * Converts an exam's tables to and from the byte form a stored session keeps, rebuilds a session's
 * results table from its stored field names and rows, and puts a whole session back into the
 * program. RestoreSession reads the exam tables and the results table first, so a read failure
 * throws before exam or tables change. It then copies them in, reapplies the setup, installs the
 * results table and refills the roster lookups.
 */
#include "grading/SessionRestore.h"

#include <optional>

#include "common/Error.h"
#include "common/TableFile.h"
#include "grading/ResultRecords.h"

namespace kestrelo {

SessionSetup MakeSessionSetup(const ExamTables& exam, const std::string& templateText) {
  SessionSetup s;
  s.CardName = exam.CardName;
  s.CardQuestionCount = exam.CardQuestionCount;
  s.TemplateText = templateText;
  s.KeyTable = TableBytes(exam.AnswerCD);
  s.RangeTable = TableBytes(exam.ClientDataSet1);
  s.RosterTable = TableBytes(exam.NameLstCD);
  return s;
}

ExamTables SessionExam(const SessionSetup& setup, const std::string& storeName) {
  ExamTables exam;
  exam.CardName = setup.CardName;
  exam.CardQuestionCount = setup.CardQuestionCount;
  // Each table is read back with a label naming the store and the table, which goes into any
  // error.
  exam.AnswerCD = TableFromBytes(setup.KeyTable, exam.AnswerCD, storeName + " (key)");
  exam.ClientDataSet1 =
      TableFromBytes(setup.RangeTable, exam.ClientDataSet1, storeName + " (type ranges)");
  exam.NameLstCD = TableFromBytes(setup.RosterTable, exam.NameLstCD, storeName + " (roster)");
  return exam;
}

DataTable SessionResultsTable(const StoredSession& session, Prompt& prompt) {
  const std::vector<std::string>& fields = session.Fields;
  // Fewer fields than the fixed head fields means the session holds no results layout at all.
  if (fields.size() < static_cast<std::size_t>(kResultHeadFields))
    throw Error("the stored session has no results fields");
  // The question fields "1".."N" end the table; the type fields lie between.
  std::size_t questions = 0;
  const std::size_t rest = fields.size() - kResultHeadFields;
  // Tries the longest tail first, so the largest run "1".."n" at the end wins. With the head
  // fields followed by "T", "1", "2", "3", n = 4 fails on "T" and n = 3 matches, giving 3
  // questions and types {"T"}. With no match, every field after the head is a type and there are
  // no questions.
  for (std::size_t n = rest; n > 0; --n) {
    bool match = true;
    for (std::size_t i = 0; i < n && match; ++i)
      match = fields[fields.size() - n + i] == std::to_string(i + 1);
    if (match) {
      questions = n;
      break;
    }
  }
  const std::vector<std::string> types(fields.begin() + kResultHeadFields,
                                       fields.end() - static_cast<std::ptrdiff_t>(questions));
  DataTable t = MakeResultsTable();
  BuildResultsTable(t, types, static_cast<int>(questions), prompt);
  std::vector<std::vector<Value>> rows;
  for (const SheetRecord& r : session.Rows) {
    // Every row must have one cell per field, or its values could not line up with the rebuilt
    // table's fields.
    if (r.Cells.size() != fields.size())
      throw Error("row " + std::to_string(r.RowNumber) + " of the stored session has " +
                  std::to_string(r.Cells.size()) + " cells for " + std::to_string(fields.size()) +
                  " fields");
    rows.push_back(r.Cells);
  }
  // The next row number comes from the session, so rows written after the restore continue its
  // numbering.
  t.LoadRows(std::move(rows), session.NextRowNumber);
  return t;
}

void RestoreSession(const StoredSession& session, const std::string& storeName, ExamTables& exam,
                    ReadingTables tables, const ProgramFolder& folder, Prompt& prompt) {
  // Both reads can throw; they come before any assignment so that a failure leaves exam and tables
  // as they were.
  ExamTables restored = SessionExam(session.Setup, storeName);
  DataTable results = SessionResultsTable(session, prompt);

  exam.AnswerCD = std::move(restored.AnswerCD);
  exam.ClientDataSet1 = std::move(restored.ClientDataSet1);
  exam.NameLstCD = std::move(restored.NameLstCD);
  exam.CardName = restored.CardName;
  exam.CardQuestionCount = restored.CardQuestionCount;
  // The recent configuration may fail to be written; the session is back
  // all the same, and the failure is passed on afterwards.
  std::optional<Error> recentFailed;
  try {
    // Only an Error from ApplySetup is held back; the results table and roster rows are still put
    // in place before it is rethrown.
    ApplySetup(exam, tables, folder, prompt);
  } catch (const Error& e) {
    recentFailed = e;
  }
  tables.dsDB = std::move(results);
  // The numbers already recorded are replaced, not appended, by a later
  // reading, as before the restart.
  std::int64_t lastId = 0;
  // Rows are the latest reading of each row number; the one with the highest Id was recorded last,
  // and its row becomes LastWrittenRow.
  for (const SheetRecord& r : session.Rows) {
    if (!r.ExamNo.empty())
      tables.Recording.RosterRows.SetValue(r.ExamNo, std::to_string(r.RowNumber));
    if (r.Id > lastId) {
      lastId = r.Id;
      tables.Recording.LastWrittenRow = std::to_string(r.RowNumber);
    }
  }
  if (recentFailed) throw *recentFailed;
}

}  // namespace kestrelo
