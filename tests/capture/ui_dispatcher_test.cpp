/*
 * Checks that UiDispatcher runs calls handed to it from a worker thread on the thread that pumps
 * it, and returns any exception thrown there to the caller. It also checks that the wake-up
 * callback fires once per queued call. Shutdown releases a blocked caller with false and refuses
 * later calls until Restart.
 */
#include "capture/UiDispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace kestrelo {
namespace {

TEST(UiDispatcher, RunsWorkerCallsOnTheUiThreadAndPassesErrorsBack) {
  UiDispatcher ui;
  std::thread::id ranOn;
  std::atomic<bool> done{false};
  bool threw = false;
  std::thread worker([&] {
    EXPECT_TRUE(ui.Invoke([&] { ranOn = std::this_thread::get_id(); }));
    try {
      // The exception is thrown while the UI thread runs the call, yet it surfaces in the worker's
      // Invoke, so the catch belongs here and not around ProcessFor.
      ui.Invoke([] { throw std::runtime_error("from the UI thread"); });
    } catch (const std::runtime_error&) {
      threw = true;
    }
    done = true;
  });
  while (!done) ui.ProcessFor(std::chrono::milliseconds(1));
  worker.join();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_TRUE(threw);
}

// An event loop that sleeps until woken (the window's) learns of every call
// from the worker's side, and runs it when woken.
TEST(UiDispatcher, WakesTheUiThreadForEveryQueuedCall) {
  UiDispatcher ui;
  std::atomic<int> wakes{0};
  ui.SetWakeUp([&] { ++wakes; });
  std::atomic<int> ran{0};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(ui.Invoke([&] { ++ran; }));
    done = true;
  });
  int seen = 0;
  while (!done) {
    // Pumping only once per counted wake mimics a loop that sleeps until woken. If a queued call
    // produced no wake, its Invoke would never return and this loop would never end.
    if (wakes.load() > seen) {
      ++seen;
      ui.ProcessPending();
    }
    std::this_thread::yield();
  }
  worker.join();
  EXPECT_EQ(ran.load(), 3);
  EXPECT_EQ(wakes.load(), 3);
  // Calls the UI thread makes itself run at once and wake nobody.
  EXPECT_TRUE(ui.Invoke([&] { ++ran; }));
  EXPECT_EQ(wakes.load(), 3);
}

TEST(UiDispatcher, ShutdownReleasesAWaitingWorkerWithoutRunningItsCall) {
  UiDispatcher ui;
  std::atomic<bool> ran{false};
  std::atomic<int> result{-1};
  std::thread worker([&] { result = ui.Invoke([&] { ran = true; }) ? 1 : 0; });
  // The 20 ms sleep lets the worker queue its call and start waiting. Nothing on this thread ever
  // processes it, so only Shutdown can release the worker.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ui.Shutdown();
  worker.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_FALSE(ran.load());
  EXPECT_FALSE(ui.Invoke([&] { ran = true; })) << "refused once shut down, even on the UI thread";
  // Restart undoes Shutdown, and the call from this, the UI thread, then runs at once.
  ui.Restart();
  EXPECT_TRUE(ui.Invoke([&] { ran = true; }));
  EXPECT_TRUE(ran.load());
}

}  // namespace
}  // namespace kestrelo
