// Kills a child that records sheets into a session store with SIGKILL at
// random moments, again and again: every row the child reported as recorded
// must be in the store afterwards, whole, and the store must open.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <set>
#include <thread>

#include "grading/SessionStore.h"
#include "imaging/PictureFile.h"
#include "tests/common/TempFolder.h"

namespace kestrelo {
namespace {

struct ChildRun {
  std::set<int> Reported;  // rows the child said were recorded
};

// Starts the child, lets it record for `ms`, kills it and collects what it said.
ChildRun RecordThenKill(const std::filesystem::path& store, int ms) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execl(KESTRELO_SESSION_KILL_CHILD, KESTRELO_SESSION_KILL_CHILD, store.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ChildRun run;
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended on its own: " << text;
  int row = 0;
  for (std::size_t at = 0; (at = text.find("recorded ", at)) != std::string::npos; at += 9) {
    // Only whole lines count: the kill may cut the last one.
    const std::size_t end = text.find('\n', at);
    if (end != std::string::npos && std::sscanf(text.c_str() + at, "recorded %d", &row) == 1)
      run.Reported.insert(row);
  }
  return run;
}

TEST(SessionStoreKill, NothingRecordedIsLostAndNothingIsHalfWritten) {
  TempFolder dir;
  const std::filesystem::path file = dir / "sessions.db";
  std::mt19937 random(20261213);
  const int kills = 50;
  int reported = 0, lost = 0, pictures = 0, withoutPicture = 0;
  for (int k = 0; k < kills; ++k) {
    const ChildRun run = RecordThenKill(file, std::uniform_int_distribution(5, 150)(random));
    reported += static_cast<int>(run.Reported.size());
    // Opening checks the file; a damaged one would be refused here.
    SessionStore store(file);
    const std::optional<SessionInfo> last = store.LastSession();
    if (run.Reported.empty()) continue;
    ASSERT_TRUE(last) << "kill " << k;
    const StoredSession s = store.Load(last->Id);
    std::set<std::int64_t> rows;
    for (const SheetRecord& r : s.Rows) {
      rows.insert(r.RowNumber);
      ASSERT_EQ(r.Cells.size(), 26u);
      EXPECT_EQ(r.ExamNo, std::to_string(1000 + r.RowNumber));
      EXPECT_EQ(r.AnswerLines.size(), 20u);
      if (const auto png = store.RowPicturePng(last->Id, r.RowNumber)) {
        const Picture p = DecodePng(std::span(reinterpret_cast<const std::uint8_t*>(png->data()), png->size()));
        EXPECT_EQ(p.Width(), 800);
        ++pictures;
      } else {
        ++withoutPicture;
      }
    }
    for (int n : run.Reported) lost += rows.contains(n) ? 0 : 1;
    EXPECT_GE(static_cast<int>(rows.size()), static_cast<int>(run.Reported.size()));
  }
  std::printf("[ figures  ] kills %d, rows reported %d, rows lost %d; pictures whole %d, "
              "rows whose picture the kill cut off %d\n",
              kills, reported, lost, pictures, withoutPicture);
  EXPECT_EQ(lost, 0);
  EXPECT_GT(reported, kills) << "the child must have recorded rows before most kills";
}

}  // namespace
}  // namespace kestrelo
