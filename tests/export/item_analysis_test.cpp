#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/AtomicFile.h"
#include "common/Error.h"
#include "export/ItemAnalysis.h"
#include "grading/ResultRecords.h"
#include "tests/common/ScriptedPrompt.h"
#include "tests/common/TempFolder.h"

namespace kestrelo {
namespace {

struct Q {
  const char* Answer;
  float Right, Over, Scare;
  int Type;
};

CompiledKey Key(const std::vector<Q>& qs, const std::vector<std::string>& types) {
  CompiledKey k;
  for (std::size_t t = 0; t < types.size(); ++t) {
    TTypeRec r;
    r.Index = static_cast<std::int32_t>(t);
    r.Name = types[t];
    k.KeyTypeRuns.push_back(r);
  }
  for (const Q& q : qs) {
    TAnswer a;
    a.Item = static_cast<std::int32_t>(k.AnswerKey.size() + 1);
    a.TypeIndex = q.Type;
    a.SType = types[static_cast<std::size_t>(q.Type)];
    a.Answer = q.Answer;
    a.IsMulti = a.Answer.size() > 1;
    a.RightScore = q.Right;
    a.SelOverScore = q.Over;
    a.SelScareScore = q.Scare;
    k.AnswerKey.push_back(a);
  }
  return k;
}

// One row per examinee of question cells; the other fields are left empty.
DataTable Results(const CompiledKey& key, const std::vector<std::vector<std::string>>& cells) {
  ScriptedPrompt prompt;
  DataTable dsDB = MakeResultsTable();
  std::vector<std::string> types;
  for (const TTypeRec& r : key.KeyTypeRuns) types.push_back(r.Name);
  BuildResultsTable(dsDB, types, static_cast<int>(key.AnswerKey.size()), prompt);
  int number = 0;
  for (const auto& row : cells) {
    dsDB.Append();
    dsDB.SetString("考号", std::to_string(++number));
    for (std::size_t q = 0; q < row.size(); ++q) dsDB.SetString(std::to_string(q + 1), row[q]);
    dsDB.Post();
  }
  return dsDB;
}

// Worked by hand. Totals 3, 2, 1, 3, 1 (maximum 4): upper group examinee 1,
// lower group examinee 5 (the later of the two with 1 point).
TEST(ItemAnalysis, SmallExamWorkedByHand) {
  const CompiledKey key =
      Key({{"A", 1, 0, 0, 0}, {"B", 1, 0, 0, 0}, {"AC", 2, 0, 1, 1}}, {"单选题", "多选题"});
  const DataTable dsDB = Results(key, {{"A(√) ", "C(×) ", "AC(√) "},
                                       {"A(√) ", "C(×) ", "A(漏) "},
                                       {"B(×) ", "B(√) ", "ABC(多) "},
                                       {"A(√) ", "C(×) ", "AC(√) "},
                                       {" (×) ", "B(√) ", "D(×) "}});
  const ItemAnalysis a = AnalyseItems(dsDB, key);

  EXPECT_EQ(a.Exam.Count, 5);
  EXPECT_DOUBLE_EQ(a.Exam.MaxPossible, 4);
  EXPECT_DOUBLE_EQ(a.Exam.Mean, 2);
  EXPECT_NEAR(a.Exam.StdDev, std::sqrt(0.8), 1e-12);
  EXPECT_DOUBLE_EQ(a.Exam.Median, 2);
  EXPECT_DOUBLE_EQ(a.Exam.Highest, 3);
  EXPECT_DOUBLE_EQ(a.Exam.Lowest, 1);
  EXPECT_TRUE(a.Exam.PartialCredit);
  // alpha = 3/2 (1 - (0.24 + 0.24 + 0.8) / 0.8) = -0.9; the SEM is then the SD.
  EXPECT_NEAR(a.Exam.Reliability, -0.9, 1e-12);
  EXPECT_NEAR(a.Exam.Sem, std::sqrt(0.8), 1e-12);

  ASSERT_EQ(a.Items.size(), 3u);
  const ItemFigures& q1 = a.Items[0];
  EXPECT_DOUBLE_EQ(q1.Difficulty, 0.6);
  EXPECT_DOUBLE_EQ(q1.Discrimination, 1);
  EXPECT_NEAR(q1.PointBiserial, 0.8 / 1.2, 1e-12);
  EXPECT_FALSE(q1.Flagged());
  // A B C D 空白 多涂, the key's A marked.
  std::vector<long long> counts;
  for (const OptionCount& o : q1.Options) counts.push_back(o.Count);
  EXPECT_EQ(counts, (std::vector<long long>{3, 1, 0, 0, 1, 0}));
  EXPECT_TRUE(q1.Options[0].IsKey);
  EXPECT_EQ(q1.Options[4].Label, "空白");
  EXPECT_DOUBLE_EQ(q1.Options[0].Share, 0.6);

  // The strongest examinee missed question 2 and the weakest got it; C drew
  // three examinees, the key B two.
  const ItemFigures& q2 = a.Items[1];
  EXPECT_DOUBLE_EQ(q2.Difficulty, 0.4);
  EXPECT_DOUBLE_EQ(q2.Discrimination, -1);
  EXPECT_TRUE(q2.NegativeDiscrimination);
  EXPECT_TRUE(q2.DistractorOverKey);
  EXPECT_FALSE(q2.TooHard);

  // Partial credit counted apart; "ABC(多)" scores 0 and is wrong.
  const ItemFigures& q3 = a.Items[2];
  EXPECT_EQ(q3.Full, 2);
  EXPECT_EQ(q3.Partial, 1);
  EXPECT_EQ(q3.Wrong, 2);
  EXPECT_DOUBLE_EQ(q3.Difficulty, 0.5);
  EXPECT_DOUBLE_EQ(q3.Discrimination, 1);
  counts.clear();
  for (const OptionCount& o : q3.Options) counts.push_back(o.Count);
  EXPECT_EQ(counts, (std::vector<long long>{4, 1, 3, 1, 0, 3}));
  EXPECT_FALSE(q3.DistractorOverKey);

  // Bands of 0.4 points: 1 in [0.8, 1.2), 2 in [2, 2.4), 3 in [2.8, 3.2).
  ASSERT_EQ(a.Bands.size(), 10u);
  EXPECT_DOUBLE_EQ(a.Bands[2].Low, 0.8);
  EXPECT_EQ(a.Bands[2].Count, 2);
  EXPECT_EQ(a.Bands[5].Count, 1);
  EXPECT_EQ(a.Bands[7].Count, 2);
  ASSERT_EQ(a.Types.size(), 2u);
  EXPECT_DOUBLE_EQ(a.Types[0].Mean, 1);
  EXPECT_DOUBLE_EQ(a.Types[0].MaxScore, 2);
  EXPECT_DOUBLE_EQ(a.Types[1].Mean, 1);
}

TEST(ItemAnalysis, EdgesOfTheBandsFlagsAndEmptyFigures) {
  // Ten one-point questions: a total of 10 is in the top band, 1 in the
  // second, 0 (wrong and missing cells) in the lowest.
  std::vector<Q> qs(10, Q{"A", 1, 0, 0, 0});
  const CompiledKey key = Key(qs, {"单选题"});
  std::vector<std::string> all(10, "A(√) "), none(10, "B(×) "), one(10, "");
  one[0] = "A(√) ";
  const ItemAnalysis a = AnalyseItems(Results(key, {all, none, one, none}), key);
  EXPECT_EQ(a.Bands[9].Count, 1);
  EXPECT_EQ(a.Bands[0].Count, 2);
  EXPECT_EQ(a.Bands[1].Count, 1);
  EXPECT_DOUBLE_EQ(a.Bands[9].High, 10);
  // One right of four is too hard; two of four is neither.
  EXPECT_TRUE(a.Items[1].TooHard);
  EXPECT_FALSE(a.Items[0].Flagged());
  EXPECT_FALSE(a.Exam.PartialCredit);
  // All right but one: too easy at 0.95, not at 0.9 (the edge is not flagged).
  std::vector<std::vector<std::string>> class20(20, std::vector<std::string>(10, "A(√) "));
  class20[0][0] = "C(×) ";
  class20[1][1] = "C(×) ";
  class20[2][1] = "C(×) ";
  const ItemAnalysis easy = AnalyseItems(Results(key, class20), key);
  EXPECT_TRUE(easy.Items[0].TooEasy);
  EXPECT_FALSE(easy.Items[1].TooEasy);

  // One examinee: no spread, so no discrimination, correlation or reliability.
  const ItemAnalysis single = AnalyseItems(Results(key, {all}), key);
  EXPECT_TRUE(std::isnan(single.Items[0].Discrimination));
  EXPECT_TRUE(std::isnan(single.Items[0].PointBiserial));
  EXPECT_TRUE(std::isnan(single.Exam.Reliability));
  EXPECT_TRUE(std::isnan(single.Exam.Sem));

  // No rows: counts of zero, nothing divided by zero.
  const ItemAnalysis empty = AnalyseItems(Results(key, {}), key);
  EXPECT_EQ(empty.Exam.Count, 0);
  EXPECT_DOUBLE_EQ(empty.Items[0].Options[0].Share, 0);

  // A key longer than the table names the question.
  const CompiledKey longer = Key(std::vector<Q>(11, Q{"A", 1, 0, 0, 0}), {"单选题"});
  try {
    AnalyseItems(Results(key, {all}), longer);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("question 11"), std::string::npos) << e.what();
  }
}

TEST(ItemAnalysis, CellsParse) {
  const std::pair<const char*, QuestionCell> cases[] = {
      {"AB(多) ", {"AB", "多"}}, {" (×) ", {"", "×"}}, {"C(√) ", {"C", "√"}},
      {"", {"", ""}},           {"  D ", {"D", ""}},  {"A(漏", {"A", "漏"}}};
  for (const auto& [text, want] : cases) {
    const QuestionCell c = ParseQuestionCell(text);
    EXPECT_EQ(c.Letters, want.Letters) << text;
    EXPECT_EQ(c.Mark, want.Mark) << text;
  }
}

// A class of 41 with abilities spread out, single and multiple choice, blanks,
// several marks and partial credit, against the script's own computation.
TEST(ItemAnalysis, MatchesTheIndependentReference) {
  const std::filesystem::path script =
      std::filesystem::path(KESTRELO_SOURCE_DIR) / "tests/export/item_reference.py";
  if (std::system("/usr/bin/python3 -c '' 2>/dev/null") != 0) GTEST_SKIP() << "no python3";
  std::vector<Q> qs;
  const char* answers[] = {"A", "B", "C", "D", "AB", "B", "ACD", "C", "D", "A", "BD", "B"};
  for (const char* ans : answers) {
    const bool multi = std::string(ans).size() > 1;
    qs.push_back({ans, multi ? 4.0f : 2.0f, 0, multi ? 2.0f : 0, multi ? 1 : 0});
  }
  const CompiledKey key = Key(qs, {"单选题", "多选题"});
  unsigned state = 12345;
  const auto next = [&] {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % 1000;
  };
  std::vector<std::vector<std::string>> cells;
  nlohmann::json in;
  for (int e = 0; e < 41; ++e) {
    std::vector<std::string> row;
    for (std::size_t q = 0; q < qs.size(); ++q) {
      const std::string k = qs[q].Answer;
      const unsigned chance = next();
      const unsigned ability = static_cast<unsigned>(e) * 20 + static_cast<unsigned>(q) * 15;
      std::string cell;
      if (chance < ability) cell = k + "(√) ";
      else if (chance % 7 == 0) cell = " (×) ";
      else if (k.size() > 1 && chance % 3 == 0) cell = k.substr(0, 1) + "(漏) ";
      else if (k.size() > 1 && chance % 3 == 1) cell = k + "E(多) ";
      else if (chance % 11 == 0) cell = "AB(×) ";
      else cell = std::string(1, static_cast<char>('A' + chance % 4)) + (std::string(1, static_cast<char>('A' + chance % 4)) == k ? "(√) " : "(×) ");
      row.push_back(cell);
    }
    cells.push_back(row);
  }
  for (const Q& q : qs) {
    in["key"].push_back({{"answer", q.Answer}, {"right", q.Right}, {"over", q.Over},
                         {"scare", q.Scare}, {"multi", std::string(q.Answer).size() > 1}});
  }
  in["cells"] = cells;
  TempFolder folder;
  WriteFileAtomically(folder / "in.json", in.dump());
  const std::string command = "/usr/bin/python3 '" + script.string() + "' '" +
                              (folder / "in.json").string() + "' '" +
                              (folder / "out.json").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const nlohmann::json ref = nlohmann::json::parse(ReadWholeFile(folder / "out.json"));

  const ItemAnalysis a = AnalyseItems(Results(key, cells), key);
  const nlohmann::json& exam = ref["exam"];
  EXPECT_NEAR(a.Exam.Mean, exam["mean"].get<double>(), 1e-9);
  EXPECT_NEAR(a.Exam.StdDev, exam["sd"].get<double>(), 1e-9);
  EXPECT_NEAR(a.Exam.Median, exam["median"].get<double>(), 1e-9);
  EXPECT_NEAR(a.Exam.Highest, exam["max"].get<double>(), 1e-9);
  EXPECT_NEAR(a.Exam.Lowest, exam["min"].get<double>(), 1e-9);
  EXPECT_NEAR(a.Exam.Reliability, exam["alpha"].get<double>(), 1e-9);
  EXPECT_NEAR(a.Exam.Sem, exam["sem"].get<double>(), 1e-9);
  // The class is meant to be a plausible one: a reliability worth the name.
  EXPECT_GT(a.Exam.Reliability, 0.5);
  ASSERT_EQ(a.Items.size(), ref["items"].size());
  for (std::size_t q = 0; q < a.Items.size(); ++q) {
    SCOPED_TRACE("question " + std::to_string(q + 1));
    const nlohmann::json& r = ref["items"][q];
    const ItemFigures& it = a.Items[q];
    EXPECT_NEAR(it.Difficulty, r["difficulty"].get<double>(), 1e-9);
    EXPECT_NEAR(it.Discrimination, r["discrimination"].get<double>(), 1e-9);
    if (r["pbis"].is_null()) EXPECT_TRUE(std::isnan(it.PointBiserial));
    else EXPECT_NEAR(it.PointBiserial, r["pbis"].get<double>(), 1e-9);
    for (const OptionCount& o : it.Options) {
      EXPECT_EQ(o.Count, r["counts"].value(o.Label, 0)) << o.Label;
    }
  }
}

}  // namespace
}  // namespace kestrelo
