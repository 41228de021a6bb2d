#pragma once
// A stored session back in the program: the exam it was graded against and
// its results table, exactly as they were when its last row was recorded.
#include <string>

#include "common/ProgramFolder.h"
#include "common/Prompt.h"
#include "grading/ApplySetup.h"
#include "grading/SessionStore.h"
#include "setup/ExamTables.h"

namespace kestrelo {

// The exam as a session keeps it.
SessionSetup MakeSessionSetup(const ExamTables& exam, const std::string& templateText);

// The exam tables of a stored setup; throws Error naming the store when a
// table does not read back.
ExamTables SessionExam(const SessionSetup& setup, const std::string& storeName);

// The results table of a stored session, with its rows. Throws Error.
DataTable SessionResultsTable(const StoredSession& session, Prompt& prompt);

// Restores the session: the exam tables and the card name, the compiled key,
// the roster lookups (with the recorded rows entered), the recent
// configuration and the results table with every row. Everything is read
// before anything changes; throws Error and leaves all as it was when the
// session does not read back.
void RestoreSession(const StoredSession& session, const std::string& storeName, ExamTables& exam,
                    ReadingTables tables, const ProgramFolder& folder, Prompt& prompt);

}  // namespace kestrelo
