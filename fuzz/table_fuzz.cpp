// The bytes of a table file, read as each kind of table the program loads
// (key, type ranges, roster, results): each read either gives a table that
// saves and reads back to the same rows, or is refused with an Error. What
// the tools do next with a key, ranges and roster must not fail otherwise.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/Error.h"
#include "common/Prompt.h"
#include "common/TableFile.h"
#include "grading/ResultRecords.h"
#include "setup/AnswerKey.h"
#include "fuzz/SilentPrompt.h"
#include "setup/ExamTables.h"
#include "setup/Roster.h"

namespace {

using kestrelo::fuzz::SilentPrompt;

kestrelo::DataTable Results() {
  SilentPrompt prompt;
  kestrelo::DataTable t = kestrelo::MakeResultsTable();
  kestrelo::BuildResultsTable(t, {"判断题", "单选题"}, 5, prompt);
  return t;
}

void SameRows(const kestrelo::DataTable& a, const kestrelo::DataTable& b) {
  if (a.RecordCount() != b.RecordCount()) std::abort();
  for (int r = 1; r <= a.RecordCount(); ++r)
    for (int f = 0; f < a.FieldCount(); ++f)
      if (!a.Field(f).Calculated && a.ValueAt(r, f).AsString() != b.ValueAt(r, f).AsString())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrelo;
  static const DataTable kinds[] = {MakeAnswerTable(), MakeTypeRangeTable(), MakeRosterTable(),
                                    Results()};
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  SilentPrompt prompt;
  for (const DataTable& expected : kinds) {
    try {
      DataTable t = TableFromBytes(bytes, expected, "fuzz.table");
      SameRows(t, TableFromBytes(TableBytes(t), expected, "again"));
      if (t.Name() == "AnswerCD") {
        ExamTables exam;
        exam.CardQuestionCount = t.RecordCount();
        exam.AnswerCD = t;
        exam.ClientDataSet1 = MakeTypeRangeTable();
        (void)KeyProblems(exam.AnswerCD, exam.ClientDataSet1, nullptr);
        (void)CheckSetup(exam, "{\"template\": 1}", false, prompt);
        (void)CompileKey(t, prompt);
      } else if (t.Name() == "ClientDataSet1") {
        (void)TypeRangeNames(t);
        (void)KeyProblems(MakeAnswerTable(), t, nullptr);
      } else if (t.Name() == "NameLstCD") {
        NameValueList names, rows;
        BuildRosterLookups(t, names, rows);
        (void)DuplicateRosterNumbers(t);
      }
    } catch (const Error&) {
    }
  }
  return 0;
}
