/*
 * Rebuilds the reading side for an accepted exam: results columns (only when type ranges exist),
 * the key, and the roster lookups. It also clears the last written rows, and saves the recent
 * configuration last.
 */
#include "grading/ApplySetup.h"

#include "setup/RecentFiles.h"
#include "setup/Roster.h"

namespace kestrelo {

void ApplySetup(ExamTables& exam, ReadingTables t, const ProgramFolder& folder, Prompt& prompt) {
  if (exam.ClientDataSet1.Active() && exam.ClientDataSet1.RecordCount() > 0) {
    BuildResultsTable(t.dsDB, TypeRangeNames(exam.ClientDataSet1),
                      exam.AnswerCD.RecordCount(), prompt);
  }
  if (exam.NameLstCD.Active()) exam.NameLstCD.SetActiveIndex("TestNo");
  t.Key = CompileKey(exam.AnswerCD, prompt);
  BuildRosterLookups(exam.NameLstCD, t.Recording.RosterNames, t.Recording.RosterRows);
  t.Recording.LastWrittenRow.clear();
  SaveRecent(exam, folder);
}

}  // namespace kestrelo
