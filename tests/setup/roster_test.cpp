/*
 * Tests the roster editing functions on a DataTable built by MakeRosterTable: pasting clipboard
 * text, cutting test numbers, building name and row lookups, finding duplicate numbers, and saving
 * and loading roster files. The helpers RosterOf and Rows convert between a vector of Person and
 * such a table, so each test can state a whole roster as one literal and compare it in one step.
 * PasteRoster and CutToLastTwo work on the table's current record and active index, so several
 * tests call MoveTo or SetActiveIndex before them.
 */
#include "setup/Roster.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Error.h"
#include "common/TableFile.h"
#include "setup/ExamTables.h"
#include "tests/common/ScriptedPrompt.h"
#include "tests/common/TempFolder.h"

namespace kestrelo {
namespace {

// Clicked-column positions passed to PasteRoster: the class column is 1 and the number column is
// 2, and a paste fills from that column rightwards.
constexpr int kClassColumn = 1;
constexpr int kNumberColumn = 2;

// One roster record as three strings; the defaulted == compares all three, so EXPECT_EQ on vectors
// of Person compares whole rosters in order.
struct Person {
  std::string classId, number, name;
  bool operator==(const Person&) const = default;
};

// Reads records 1 to RecordCount in the order of the active index; a null ClassID comes back as ""
// from AsString, as the first paste test shows.
std::vector<Person> Rows(const DataTable& roster) {
  std::vector<Person> out;
  for (int r = 1; r <= roster.RecordCount(); ++r) {
    out.push_back({roster.ValueAt(r, "ClassID").AsString(), roster.ValueAt(r, "TestNo").AsString(),
                   roster.ValueAt(r, "Name").AsString()});
  }
  return out;
}

// Appends and posts one record per person, in order, onto an empty roster table, so row r holds
// people[r - 1].
DataTable RosterOf(const std::vector<Person>& people) {
  DataTable t = MakeRosterTable();
  for (const Person& p : people) {
    t.Append();
    t.SetString("ClassID", p.classId);
    t.SetString("TestNo", p.number);
    t.SetString("Name", p.name);
    t.Post();
  }
  return t;
}

// Cells are split at tabs and empty cells are dropped. Leading spaces are trimmed but trailing
// ones kept ("  张三 " gives "张三 "). Quotes let a cell hold a tab, a doubled quote inside quotes
// gives one quote, an empty quoted cell is dropped, a quote never closed leaves its text, and a
// space inside a cell stays.
TEST(PasteRoster, SplitsCellsAtTabsDroppingEmptyOnes) {
  struct Case {
    const char* line;
    std::vector<std::string> cells;
  };
  const Case cases[] = {
      {"0815\t张三", {"0815", "张三"}},
      {"0815\t\t张三", {"0815", "张三"}},
      {"  0815\t  张三 ", {"0815", "张三 "}},
      {"\"a\tb\"\tc", {"a\tb", "c"}},
      {"\"say \"\"hi\"\"\"\tx", {"say \"hi\"", "x"}},
      {"\"\"\t\"open", {"open"}},
      {"\t\t", {}},
      {"", {}},
      {"张 三", {"张 三"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitPastedLine(c.line), c.cells) << c.line;
}

TEST(PasteRoster, FillsFromTheClickedColumnAndAppendsAsNeeded) {
  DataTable roster = MakeRosterTable();
  ScriptedPrompt prompt;
  // Both \r\n and \n end a line, and blank lines are skipped. From the number column each line
  // fills number then name: "多余" on line two has no column left and is dropped, and the empty cell
  // on line three is skipped, so 王五 lands in Name.
  ASSERT_TRUE(PasteRoster(roster, "\r\n0815\t张三\r\n0816\t李四\t多余\n0817\t\t王五\r\n\r\n",
                          kNumberColumn, prompt));
  EXPECT_EQ(Rows(roster), (std::vector<Person>{
                              {"", "0815", "张三"}, {"", "0816", "李四"}, {"", "0817", "王五"}}));
  // A paste that starts right of ClassID leaves it null rather than writing an empty string.
  EXPECT_TRUE(roster.ValueAt(1, "ClassID").IsNull());
  // IDs follow the append order, so the third pasted row gets ID 3.
  EXPECT_EQ(roster.ValueAt(3, "ID").AsInteger(), 3);

  // From row 2 on: rows 2 and 3 are overwritten, the fourth line appends.
  roster.MoveTo(2);
  // From the class column each line fills class, number and name. With row 2 current, rows 2 and 3
  // are overwritten, the third line appends row 4, and row 1 is left alone.
  ASSERT_TRUE(PasteRoster(roster, "1班\tA2\n1班\tA3\n2班\tA4\tN4", kClassColumn, prompt));
  EXPECT_EQ(Rows(roster), (std::vector<Person>{{"", "0815", "张三"},
                                               {"1班", "A2", "李四"},
                                               {"1班", "A3", "王五"},
                                               {"2班", "A4", "N4"}}));

  // Nothing clicked, or the number column: the first text field.
  roster.MoveTo(4);
  // Column 0 puts the single cell into ClassID of the current record, row 4.
  ASSERT_TRUE(PasteRoster(roster, "3班", 0, prompt));
  EXPECT_EQ(roster.ValueAt(4, "ClassID").AsString(), "3班");
  // No successful paste showed a message.
  EXPECT_TRUE(prompt.Asked.empty());
}

TEST(PasteRoster, NoTextOnTheClipboardChangesNothing) {
  DataTable roster = RosterOf({{"", "1", "a"}});
  ScriptedPrompt prompt;
  // With no clipboard text the paste returns false, shows "无效数据！" exactly once and leaves the
  // roster as it was.
  EXPECT_FALSE(PasteRoster(roster, std::nullopt, kNumberColumn, prompt));
  ASSERT_EQ(prompt.Asked.size(), 1u);
  EXPECT_EQ(prompt.Asked[0].Text, "无效数据！");
  EXPECT_EQ(Rows(roster), (std::vector<Person>{{"", "1", "a"}}));
}

// Numbers are trimmed, then the last two characters are kept, counted as characters rather than
// UTF-8 bytes ("张三丰" gives "三丰"). Shorter and empty numbers stay as they are.
TEST(Roster, CutToLastTwoKeepsTheLastTwoCharacters) {
  struct Case {
    const char* number;
    const char* cut;
  };
  const Case cases[] = {{"0815", "15"},     {"7", "7"}, {" 0815 ", "15"},
                        {"张三丰", "三丰"}, {"", ""},   {"12", "12"}};
  std::vector<Person> people;
  for (const Case& c : cases) people.push_back({"", c.number, "n"});
  DataTable roster = RosterOf(people);
  // With TestNo active, each edit moves the record within the index; CutToLastTwo must still reach
  // every record exactly once.
  roster.SetActiveIndex("TestNo");  // editing numbers reorders this index
  CutToLastTwo(roster);
  // Back to the ID order so that row i + 1 is cases[i] again.
  roster.SetActiveIndex("ID");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(roster.ValueAt(static_cast<int>(i) + 1, "TestNo").AsString(), cases[i].cut)
        << cases[i].number;
  }
}

TEST(Roster, LookupsAreTrimmedAndTheFirstOfADuplicateWins) {
  DataTable roster =
      RosterOf({{"", " 0815 ", " 张三 "}, {"", "0003", "李四"}, {"", "0815", "王五"}});
  roster.SetActiveIndex("TestNo");
  NameValueList names, rows;
  // A stale entry shows that BuildRosterLookups empties the rows list before filling it.
  rows.Add("stale", "9");
  BuildRosterLookups(roster, names, rows);
  // In the order of the active index (" 0815 " sorts first), trimmed.
  using Lines = std::vector<std::pair<std::string, std::string>>;
  // names keeps every record, duplicates included, trimmed. The order follows the TestNo index,
  // where the leading space makes " 0815 " sort before "0003".
  EXPECT_EQ(names.Lines(), (Lines{{"0815", "张三"}, {"0003", "李四"}, {"0815", "王五"}}));
  // Value returns the first matching line, so the earlier 张三 wins over 王五; an unknown number gives
  // "".
  EXPECT_EQ(names.Value("0815"), "张三");
  EXPECT_EQ(names.Value("9999"), "");
  // Every number starts in rows with the value "-1".
  EXPECT_EQ(rows.Value("0815"), "-1");
  EXPECT_FALSE(rows.Find("stale").has_value());

  rows.SetValue("0815", "4");
  rows.SetValue("1234", "5");
  EXPECT_EQ(rows.Value("0815"), "4");
  // SetValue changes the first existing "0815" line in place and appends "1234", so the count goes
  // from 3 to 4.
  EXPECT_EQ(rows.Count(), 4u);
}

TEST(Roster, DuplicateNumbersAreListedWithTheirRows) {
  const DataTable roster = RosterOf(
      {{"", " 0815 ", "张三"}, {"", "0003", "李四"}, {"", "0815", "王五"}, {"", "", "赵六"},
       {"", "", "钱七"}, {"", "0815", "孙八"}});
  using Found = std::vector<std::pair<std::string, std::vector<int>>>;
  // Only numbers held by more than one record are listed, each with its 1-based rows. " 0815 "
  // matches "0815" after trimming, and the two empty numbers are not listed.
  EXPECT_EQ(DuplicateRosterNumbers(roster), (Found{{"0815", {1, 3, 6}}}));
}

TEST(Roster, FilesGetTheirExtensionAndRoundTrip) {
  TempFolder dir;
  DataTable roster = RosterOf({{"1班", "0815", "张三"}, {"", "0816", "李四"}});
  roster.MoveTo(1);
  // Deleting row 1 leaves only 李四, whose ID stays 2.
  roster.Delete();
  // A name without an extension gets ".名册" appended; the returned path is the file actually
  // written.
  const std::filesystem::path file = SaveRoster(roster, dir / "三年级");
  EXPECT_EQ(file, dir / "三年级.名册");
  // A name that already has an extension is kept as given.
  EXPECT_EQ(SaveRoster(roster, dir / "x.tbl"), dir / "x.tbl");

  DataTable loaded = MakeRosterTable();
  LoadRoster(loaded, file);
  EXPECT_EQ(Rows(loaded), (std::vector<Person>{{"", "0816", "李四"}}));
  // Loading keeps the IDs stored in the file instead of renumbering from 1.
  EXPECT_EQ(loaded.ValueAt(1, "ID").AsInteger(), 2);
  loaded.Append();
  loaded.Post();
  // The next appended record takes the number after the highest loaded ID, 2 + 1 = 3.
  EXPECT_EQ(loaded.AsInteger("ID"), 3);  // numbering goes on after the file's rows

  DataTable key = MakeAnswerTable();
  // A roster file does not load into an answer table: the file's layout is checked against the
  // target table and FileError is thrown.
  EXPECT_THROW(LoadTableFile(key, file), FileError);
}

}  // namespace
}  // namespace kestrelo
