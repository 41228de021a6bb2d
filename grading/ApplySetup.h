#pragma once
// What accepting an exam setup does to the reading side: the results table
// is rebuilt for the exam's type ranges and questions, the key compiled, the
// setup kept as the recent configuration and the roster lookups rebuilt.
#include "common/DataTable.h"
#include "common/ProgramFolder.h"
#include "common/Prompt.h"
#include "grading/ResultRecords.h"
#include "setup/AnswerKey.h"
#include "setup/ExamTables.h"

namespace kestrelo {

// The tables a reading session grades with and writes into.
struct ReadingTables {
  DataTable& dsDB;
  CompiledKey& Key;
  RecordingState& Recording;
};

// Throws Error when the recent configuration cannot be written; the tables
// are rebuilt before that, so reading can go on.
void ApplySetup(ExamTables& exam, ReadingTables tables, const ProgramFolder& folder,
                Prompt& prompt);

}  // namespace kestrelo
