// Text pasted into the roster, at any clicked column: each line becomes a row
// or the paste is refused with an Error, and the roster stays a table whose
// lookups can be built.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/Error.h"
#include "common/Prompt.h"
#include "fuzz/SilentPrompt.h"
#include "setup/ExamTables.h"
#include "setup/Roster.h"


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrelo;
  if (size < 1) return 0;
  // The first byte chooses the clicked column (-1 to 4) and whether the
  // roster already holds rows.
  const int column = data[0] % 6 - 1;
  const bool filled = data[0] & 0x80;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  fuzz::SilentPrompt prompt;
  DataTable roster = MakeRosterTable();
  try {
    if (filled) PasteRoster(roster, std::string("1\t01\t张三\r\n1\t02\t李四"), 1, prompt);
    PasteRoster(roster, text, column, prompt);
  } catch (const Error&) {
  }
  CutToLastTwo(roster);
  NameValueList names, rows;
  BuildRosterLookups(roster, names, rows);
  (void)DuplicateRosterNumbers(roster);
  return 0;
}
