// What the session store adds to one recorded sheet (prints medians):
//   row      the read thread's part before the announcement: the row taken
//            from the results table, the sheet cut out and its cells mapped,
//            and the row's transaction;
//   picture  the store worker's part, after the announcement has started: the
//            PNG encoding and its transaction.
// The store is written where the first argument says (default: a file in the
// current folder, removed afterwards): give a folder on the disk the users'
// data folder lives on, not a memory file system.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "analysis/CardTemplate.h"
#include "analysis/ReadSheet.h"
#include "grading/ResultRecords.h"
#include "grading/SessionStore.h"
#include "grading/SheetArchive.h"
#include "imaging/PngEncode.h"
#include "settings/Cfg.h"
#include "tests/analysis/PhotographCard.h"
#include "tests/analysis/SyntheticCard.h"

namespace {

using namespace kestrelo;
using Clock = std::chrono::steady_clock;

class NoPrompt : public Prompt {
 public:
  PromptAnswer Ask(const PromptRequest& r) override { return r.Default; }
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path file =
      argc > 1 ? std::filesystem::path(argv[1]) / "kestrelo-session-bench.db"
               : std::filesystem::path("kestrelo-session-bench.db");
  const test::CardPlan plan = test::TenQuestionCard();
  const test::Card card = test::DrawCard(plan);
  Tcfg cfg;
  test::Located located =
      test::Locate(test::Photograph(card.Sheet, 1.2, 3, 1),
                   CardTemplate::FromText(test::CardTemplateText(plan)).ToText(), cfg);
  const ReadSheetResult sheet = ReadSheet(std::move(located.HandOff), std::vector<TAnswer>(10), cfg);
  if (!sheet.Ok()) {
    std::fprintf(stderr, "the drawn sheet was not read: %s\n", sheet.Reason.c_str());
    return 1;
  }

  NoPrompt prompt;
  DataTable dsDB = MakeResultsTable();
  BuildResultsTable(dsDB, {"选择"}, 10, prompt);
  RecordingState recording;
  std::vector<double> row, picture;
  std::size_t pngBytes = 0;
  {
    std::filesystem::remove(file);
    SessionStore store(file);
    store.BeginSession(SessionSetup{"drawn", 10, "{}", "k", "r", "n"});
    for (int n = 0; n < 300; ++n) {
      TRecArray cells = MakeCells(dsDB);
      cells.Set(0, "成功");
      cells.Set(1, std::to_string(n));
      WriteResultInput in;
      in.ExamineeNumber = std::to_string(n);
      in.Cells = &cells;
      in.TargetRow = DecideTargetRow(recording, dsDB, in.ExamineeNumber);
      WriteResult(dsDB, recording, in, false, prompt);

      const auto t0 = Clock::now();
      RecordedSheet recorded{CurrentRowRecord(dsDB), dsDB.NextAutoInc(), Picture()};
      AddReading(recorded, sheet);
      const std::int64_t id = store.Record(std::move(recorded.Record), recorded.NextRowNumber);
      const auto t1 = Clock::now();
      store.StorePicture(id, recorded.Sheet);
      const auto t2 = Clock::now();
      row.push_back(Ms(t1 - t0));
      picture.push_back(Ms(t2 - t1));
      if (n == 0) pngBytes = EncodePng(recorded.Sheet).size();
    }
  }
  std::filesystem::remove(file);
  std::filesystem::remove(file.string() + "-wal");
  std::filesystem::remove(file.string() + "-shm");
  std::printf("sheet %dx%d, PNG %zu bytes, %zu sheets\n", sheet.SheetRect.Right - sheet.SheetRect.Left + 1,
              sheet.SheetRect.Bottom - sheet.SheetRect.Top + 1, pngBytes, row.size());

  std::vector<double> both;
  for (std::size_t i = 0; i < row.size(); ++i) both.push_back(row[i] + picture[i]);
  std::printf("row (before the announcement)   median %.3f ms\n", Median(row));
  std::printf("picture (store worker)          median %.3f ms\n", Median(picture));
  std::printf("both                            median %.3f ms\n", Median(both));
  return 0;
}
