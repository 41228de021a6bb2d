#include "export/ItemAnalysis.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

#include "common/Error.h"

namespace kestrelo {
namespace {

constexpr const char* kBlankLabel = "空白";
constexpr const char* kSeveralLabel = "多涂";
constexpr int kBands = 10;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

double Mean(const std::vector<double>& v) {
  if (v.empty()) return kNoFigure;
  return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

// Population variance: the examinees are the whole group described, not a
// sample of a larger one, and KR-20 and alpha are defined with it.
double Variance(const std::vector<double>& v) {
  if (v.empty()) return kNoFigure;
  const double m = Mean(v);
  double s = 0;
  for (double x : v) s += (x - m) * (x - m);
  return s / static_cast<double>(v.size());
}

// Pearson correlation; no figure when either side does not vary.
double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const double ma = Mean(a), mb = Mean(b);
  double sab = 0, saa = 0, sbb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
  }
  if (saa <= 1e-12 || sbb <= 1e-12) return kNoFigure;
  return sab / std::sqrt(saa * sbb);
}

double Median(std::vector<double> v) {
  if (v.empty()) return kNoFigure;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A question's full score: the most any mark can earn (a key may give more
// for an extra letter than for the answer).
double FullScore(const TAnswer& a) {
  return std::max({static_cast<double>(a.RightScore), static_cast<double>(a.SelOverScore),
                   static_cast<double>(a.SelScareScore), 0.0});
}

}  // namespace

QuestionCell ParseQuestionCell(std::string_view cell) {
  QuestionCell c;
  const std::size_t open = cell.find('(');
  if (open == std::string_view::npos) {
    c.Letters = std::string(Trim(cell));
    return c;
  }
  c.Letters = std::string(Trim(cell.substr(0, open)));
  const std::size_t close = cell.find(')', open);
  c.Mark = std::string(cell.substr(open + 1, close == std::string_view::npos
                                                 ? std::string_view::npos
                                                 : close - open - 1));
  return c;
}

ItemAnalysis AnalyseItems(const DataTable& dsDB, const CompiledKey& key) {
  ItemAnalysis out;
  const int rows = dsDB.Active() ? dsDB.RecordCount() : 0;
  const std::size_t n = static_cast<std::size_t>(rows);

  // Each analysed question: its column and every examinee's score and letters.
  struct Column {
    const TAnswer* Answer;
    int Field;
    std::vector<double> Scores;
    std::vector<std::string> Letters;
    std::vector<char> Right;  // marked "(√)"
  };
  std::vector<Column> columns;
  for (std::size_t i = 0; i < key.AnswerKey.size(); ++i) {
    const TAnswer& a = key.AnswerKey[i];
    if (a.IsUnused) continue;
    const std::string name = std::to_string(i + 1);
    const int f = dsDB.FieldIndex(name);
    if (f < 0) throw Error("the results table has no column for question " + name);
    columns.push_back(
        {&a, f, std::vector<double>(n, 0), std::vector<std::string>(n), std::vector<char>(n, 0)});
  }

  out.Totals.assign(n, 0);
  for (Column& c : columns) {
    for (int r = 1; r <= rows; ++r) {
      const Value v = dsDB.ValueAt(r, c.Field);
      const QuestionCell cell = ParseQuestionCell(v.IsNull() ? std::string() : v.AsString());
      double score = 0;
      if (cell.Mark == "√") score = c.Answer->RightScore;
      else if (cell.Mark == "多") score = c.Answer->SelOverScore;
      else if (cell.Mark == "漏") score = c.Answer->SelScareScore;
      const std::size_t k = static_cast<std::size_t>(r - 1);
      c.Scores[k] = score;
      c.Letters[k] = cell.Letters;
      c.Right[k] = cell.Mark == "√";
      out.Totals[k] += score;
    }
  }

  // The exam.
  ExamFigures& e = out.Exam;
  e.Count = rows;
  for (const Column& c : columns) {
    const TAnswer& a = *c.Answer;
    e.MaxPossible += FullScore(a);
    if (a.SelOverScore != 0 || a.SelScareScore != 0) e.PartialCredit = true;
  }
  if (rows > 0) {
    e.Mean = Mean(out.Totals);
    e.StdDev = std::sqrt(Variance(out.Totals));
    e.Median = Median(out.Totals);
    e.Highest = *std::max_element(out.Totals.begin(), out.Totals.end());
    e.Lowest = *std::min_element(out.Totals.begin(), out.Totals.end());
  }
  // alpha = k / (k - 1) * (1 - sum of item variances / variance of totals);
  // with all-or-nothing questions this is KR-20 = k / (k - 1) * (1 - sum p q / var).
  const double totalVariance = rows > 0 ? Variance(out.Totals) : 0;
  if (columns.size() >= 2 && totalVariance > 1e-12) {
    double itemVariances = 0;
    for (const Column& c : columns) itemVariances += Variance(c.Scores);
    const double k = static_cast<double>(columns.size());
    e.Reliability = k / (k - 1) * (1 - itemVariances / totalVariance);
    // SEM = SD * sqrt(1 - reliability). A reliability below 0 says the totals
    // measure nothing: the error is then taken as the whole spread, no more.
    e.Sem = e.StdDev * std::sqrt(1 - std::clamp(e.Reliability, 0.0, 1.0));
  }

  // The 27 % groups: examinees ordered by total, highest first, ties in
  // table order; each group holds round(0.27 n) of them, at least one.
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return out.Totals[a] > out.Totals[b]; });
  const std::size_t group =
      std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(0.27 * static_cast<double>(n) + 0.5)));

  for (const Column& c : columns) {
    const TAnswer& a = *c.Answer;
    ItemFigures it;
    it.Question = a.Item;
    it.Type = a.SType;
    it.Key = a.Answer;
    it.IsMulti = a.IsMulti;
    it.MaxScore = FullScore(a);
    for (std::size_t k = 0; k < n; ++k) {
      const double s = c.Scores[k];
      if (c.Right[k]) ++it.Full;
      else if (s > 0) ++it.Partial;
      else ++it.Wrong;
    }
    if (rows > 0) {
      it.FullShare = static_cast<double>(it.Full) / rows;
      it.MeanScore = Mean(c.Scores);
      // Difficulty p = mean score / full score (the share right when there is
      // no partial credit).
      if (it.MaxScore > 0) it.Difficulty = it.MeanScore / it.MaxScore;
    }
    // Discrimination D = (mean score of the upper group - mean of the lower
    // group) / full score.
    if (n >= 2 && it.MaxScore > 0) {
      double upper = 0, lower = 0;
      for (std::size_t g = 0; g < group; ++g) {
        upper += c.Scores[order[g]];
        lower += c.Scores[order[n - 1 - g]];
      }
      it.Discrimination = (upper - lower) / static_cast<double>(group) / it.MaxScore;
    }
    // Point-biserial: Pearson r of the question's score with the rest score
    // (total minus this question), so the question does not correlate with
    // itself.
    if (n >= 2) {
      std::vector<double> rest(n);
      for (std::size_t k = 0; k < n; ++k) rest[k] = out.Totals[k] - c.Scores[k];
      it.PointBiserial = Correlation(c.Scores, rest);
    }

    // Options: A to D always, and any further letter the key or a sheet holds.
    // A single-choice answer of one letter counts for it, one of several for
    // "多涂"; on a multiple-choice question each letter marked counts for its
    // option, so the shares may add up to more than one.
    char last = 'D';
    for (char ch : a.Answer) if (ch >= 'A' && ch <= 'Z') last = std::max(last, ch);
    for (const std::string& l : c.Letters)
      for (char ch : l) if (ch >= 'A' && ch <= 'Z') last = std::max(last, ch);
    for (char ch = 'A'; ch <= last; ++ch) {
      OptionCount o;
      o.Label = std::string(1, ch);
      o.IsKey = a.Answer.find(ch) != std::string::npos;
      it.Options.push_back(o);
    }
    OptionCount blank{kBlankLabel, 0, 0, false};
    OptionCount several{kSeveralLabel, 0, 0, false};
    for (const std::string& l : c.Letters) {
      std::string letters;
      for (char ch : l) if (ch >= 'A' && ch <= 'Z') letters += ch;
      if (letters.empty()) {
        ++blank.Count;
        continue;
      }
      if (letters.size() > 1) ++several.Count;
      if (letters.size() == 1 || a.IsMulti) {
        for (char ch : letters) ++it.Options[static_cast<std::size_t>(ch - 'A')].Count;
      }
    }
    it.Options.push_back(blank);
    it.Options.push_back(several);
    for (OptionCount& o : it.Options) o.Share = rows > 0 ? static_cast<double>(o.Count) / rows : 0;

    if (!std::isnan(it.Difficulty)) {
      it.TooEasy = it.Difficulty > 0.9;
      it.TooHard = it.Difficulty < 0.3;
    }
    it.NegativeDiscrimination = !std::isnan(it.Discrimination) && it.Discrimination < 0;
    // A wrong option outdrawing the key: more examinees than the least chosen
    // key letter (the only one, for a single-choice question).
    long long keyCount = -1;
    for (const OptionCount& o : it.Options)
      if (o.IsKey) keyCount = keyCount < 0 ? o.Count : std::min(keyCount, o.Count);
    if (keyCount >= 0) {
      for (const OptionCount& o : it.Options) {
        if (!o.IsKey && o.Label.size() == 1 && o.Count > keyCount) it.DistractorOverKey = true;
      }
    }
    out.Items.push_back(std::move(it));
  }

  // Bands of 10 % of the maximum, edges in points; a total below 0 counts in
  // the lowest band, one at or above the maximum in the highest.
  for (int b = 0; b < kBands; ++b) {
    ScoreBandCount band;
    band.Low = e.MaxPossible * b / kBands;
    band.High = e.MaxPossible * (b + 1) / kBands;
    out.Bands.push_back(band);
  }
  for (double t : out.Totals) {
    int b = e.MaxPossible > 0 ? static_cast<int>(std::floor(t / e.MaxPossible * kBands + 1e-9)) : 0;
    b = std::clamp(b, 0, kBands - 1);
    ++out.Bands[static_cast<std::size_t>(b)].Count;
  }
  for (ScoreBandCount& b : out.Bands) b.Share = rows > 0 ? static_cast<double>(b.Count) / rows : 0;

  // Type averages, from the same question scores.
  for (std::size_t ri = 0; ri < key.KeyTypeRuns.size(); ++ri) {
    const TTypeRec& run = key.KeyTypeRuns[ri];
    TypeAverage t;
    t.Name = run.Name;
    std::vector<double> sums(n, 0);
    for (const Column& c : columns) {
      if (c.Answer->TypeIndex != static_cast<std::int32_t>(ri)) continue;
      t.MaxScore += FullScore(*c.Answer);
      for (std::size_t k = 0; k < n; ++k) sums[k] += c.Scores[k];
    }
    t.Mean = rows > 0 ? Mean(sums) : 0;
    out.Types.push_back(t);
  }
  return out;
}

}  // namespace kestrelo
