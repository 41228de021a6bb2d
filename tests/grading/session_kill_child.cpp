// The child of the SIGKILL test: records sheets into a session store as fast
// as it can, as the read thread does (the results table row first, then the
// store, the picture on the store's worker), and says "recorded N" on stdout
// once the store has taken row N. The test kills it at random moments.
#include <chrono>
#include <cstdio>
#include <thread>
#include <string>

#include "grading/ResultRecords.h"
#include "grading/SessionStore.h"
#include "grading/SheetArchive.h"

namespace {

class NoPrompt : public kestrelo::Prompt {
 public:
  kestrelo::PromptAnswer Ask(const kestrelo::PromptRequest& r) override { return r.Default; }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace kestrelo;
  if (argc != 2) {
    std::fprintf(stderr, "usage: session-kill-child STORE\n");
    return 2;
  }
  try {
    SessionStore store(argv[1]);
    store.BeginSession(SessionSetup{"卡", 20, "{}", "k", "r", "n"});
    NoPrompt prompt;
    DataTable dsDB = MakeResultsTable();
    BuildResultsTable(dsDB, {"选择"}, 20, prompt);
    RecordingState recording;
    for (int n = 1;; ++n) {
      const std::string number = std::to_string(1000 + n);
      TRecArray cells = MakeCells(dsDB);
      cells.Set(0, "成功");
      cells.Set(1, number);
      for (std::size_t q = 0; q < 20; ++q) cells.Set(5 + q, std::string(1, static_cast<char>('A' + (n + q) % 4)));
      WriteResultInput in;
      in.ExamineeNumber = number;
      in.Cells = &cells;
      in.TargetRow = DecideTargetRow(recording, dsDB, number);
      WriteResult(dsDB, recording, in, false, prompt);
      RecordedSheet sheet{CurrentRowRecord(dsDB), dsDB.NextAutoInc(), Picture(800, 600)};
      for (int y = 100; y < 140; ++y) sheet.Sheet.Pixel(n % 700, y)[1] = 0;
      sheet.Record.AnswerLines.assign(20, "1=A");
      store.SheetRecorded(std::move(sheet));
      std::printf("recorded %d\n", n);
      std::fflush(stdout);
      // No sheet is read faster than this.
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "session-kill-child: %s\n", e.what());
    return 1;
  }
}
