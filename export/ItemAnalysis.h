#pragma once
// Item analysis of a graded exam: how each question worked (which options
// drew the examinees, how hard it was, whether it told strong examinees from
// weak ones) and how the exam as a whole measured. Built from the results
// table and the key the sheets were graded with; the question cells hold the
// letters read and their mark ("AB(多) "), and each question's score is taken
// again from the key by that mark, so full, partial and no credit stay apart.
//
// Every figure here feeds the XLSX workbook and the PDF report; the BIFF
// statistics report ("成绩分析.xls") keeps its own older figures.
#include <limits>
#include <string>
#include <vector>

#include "common/DataTable.h"
#include "setup/AnswerKey.h"

namespace kestrelo {

inline constexpr double kNoFigure = std::numeric_limits<double>::quiet_NaN();

// One column of a question's option distribution.
struct OptionCount {
  std::string Label;  // "A".., "空白" (nothing marked), "多涂" (several marked)
  long long Count = 0;
  double Share = 0;  // of all examinees
  bool IsKey = false;
};

struct ItemFigures {
  int Question = 0;  // from 1
  std::string Type;
  std::string Key;
  bool IsMulti = false;
  double MaxScore = 0;
  long long Full = 0;     // marked "(√)"
  long long Partial = 0;  // "(多)" or "(漏)" with a score above 0
  long long Wrong = 0;    // everything else, blanks included
  double FullShare = 0;
  double MeanScore = 0;
  // The mean score as a share of the question's full score; for a question
  // without partial credit this is the share right.
  double Difficulty = kNoFigure;
  // Upper minus lower 27 % group, in shares of the full score.
  double Discrimination = kNoFigure;
  // Correlation of the question's score with the rest of the exam.
  double PointBiserial = kNoFigure;
  std::vector<OptionCount> Options;
  bool TooEasy = false;                 // difficulty above 0.9
  bool TooHard = false;                 // difficulty below 0.3
  bool NegativeDiscrimination = false;  // below 0
  bool DistractorOverKey = false;       // a wrong option drew more than the key
  bool Flagged() const { return TooEasy || TooHard || NegativeDiscrimination || DistractorOverKey; }
};

struct ExamFigures {
  long long Count = 0;
  double MaxPossible = 0;  // sum of the questions' full scores
  double Mean = 0;
  double StdDev = 0;  // population standard deviation (divides by the count)
  double Median = 0;
  double Highest = 0;
  double Lowest = 0;
  // KR-20 when every question scores all or nothing, else Cronbach's alpha
  // (KR-20 is alpha for such questions); no figure for fewer than two
  // questions or when every examinee has the same total.
  double Reliability = kNoFigure;
  bool PartialCredit = false;  // which of the two the reliability is
  double Sem = kNoFigure;      // standard error of measurement, in points
};

// A band of totals by share of the exam's maximum: [Low, High) in points,
// the last band including the maximum.
struct ScoreBandCount {
  double Low = 0;
  double High = 0;
  long long Count = 0;
  double Share = 0;
};

struct TypeAverage {
  std::string Name;
  double MaxScore = 0;
  double Mean = 0;
};

struct ItemAnalysis {
  ExamFigures Exam;
  std::vector<ItemFigures> Items;  // the key's questions, unused ones left out
  std::vector<ScoreBandCount> Bands;  // ten bands of 10 % of the maximum
  std::vector<TypeAverage> Types;     // one per run of the key
  std::vector<double> Totals;         // each examinee's total, in table order
};

// The analysis of every row of dsDB. Throws Error naming the question when a
// question column of the key is missing from the table.
ItemAnalysis AnalyseItems(const DataTable& dsDB, const CompiledKey& key);

// The letters read and the mark of one question cell: "AB(多) " gives "AB"
// and "多"; a cell without a mark gives its trimmed text and an empty mark.
struct QuestionCell {
  std::string Letters;
  std::string Mark;
};
QuestionCell ParseQuestionCell(std::string_view cell);

}  // namespace kestrelo
