/*
 * Runs device jobs on a worker thread and checks what reaches the GUI thread and when. A test
 * hands Start a job and, where needed, a done callback. It then blocks in WaitForFinish, which
 * serves the job's GUI calls itself, or turns the event loop until done has run. Results travel
 * through locals captured by reference, so these must outlive the job, and they are read after the
 * wait, which puts the two threads' accesses in order.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

#include "mainwindow/device_worker.h"
#include "screens_test_support.h"

namespace fitting::screens {
namespace {

class DeviceWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnsureApp(); }
  DeviceWorker worker;
  // Taken while the fixture is constructed, on the thread that later runs the test body, so
  // comparing with it tells the GUI thread from the worker.
  const std::thread::id gui = std::this_thread::get_id();
};

TEST_F(DeviceWorkerTest, JobRunsOffTheGuiThreadAndItsUiCallsOnIt) {
  std::thread::id jobThread, callThread, doneThread;
  bool busyInDone = true;
  ASSERT_TRUE(worker.Start(
      [&] {
        jobThread = std::this_thread::get_id();
        EXPECT_TRUE(worker.OnWorkerThread());
        const int answer = worker.OnGuiResult<int>([&] {
          callThread = std::this_thread::get_id();
          return 42;
        });
        EXPECT_EQ(answer, 42);
      },
      [&](std::exception_ptr error) {
        EXPECT_FALSE(error);
        doneThread = std::this_thread::get_id();
        busyInDone = worker.Busy();
      }));
  EXPECT_TRUE(worker.Busy());
  // The refusal does not depend on timing: the job cannot get past OnGuiResult until this thread
  // serves the call inside WaitForFinish, so the first job is surely still in progress.
  EXPECT_FALSE(worker.Start([] { ADD_FAILURE() << "a second job ran"; })) << "one job at a time";
  EXPECT_TRUE(worker.WaitForFinish());
  EXPECT_NE(jobThread, gui);
  EXPECT_EQ(callThread, gui);
  EXPECT_EQ(doneThread, gui);
  EXPECT_FALSE(busyInDone) << "done may start the next job";
  EXPECT_FALSE(worker.Busy());
  // A call from the GUI thread itself runs at once.
  int direct = 0;
  worker.OnGui([&] { ++direct; });
  EXPECT_EQ(direct, 1);
}

TEST_F(DeviceWorkerTest, ErrorsReachDoneAndUiCallErrorsReachTheJob) {
  std::vector<std::string> seen;
  // A null exception_ptr means the job ended without an error and is recorded as "none"; otherwise
  // rethrowing is how the message is reached.
  auto record = [&](std::exception_ptr error) {
    try {
      if (error) std::rethrow_exception(error);
      seen.push_back("none");
    } catch (const std::exception& e) {
      seen.push_back(e.what());
    }
  };
  worker.Start([] { throw std::runtime_error("box gone"); }, record);
  worker.WaitForFinish();
  worker.Start(
      [&] {
        try {
          worker.OnGui([] { throw std::runtime_error("from the window"); });
        } catch (const std::runtime_error& e) {
          seen.push_back(std::string("job caught ") + e.what());
        }
      },
      record);
  worker.WaitForFinish();
  EXPECT_EQ(seen, (std::vector<std::string>{"box gone", "job caught from the window", "none"}));
}

TEST_F(DeviceWorkerTest, WaitingRunsOnlyTheJobsUiCalls) {
  bool otherEvent = false;
  // A zero timer is due at the next turn of the event loop, so a wait that pumped ordinary events
  // would set the flag.
  QTimer::singleShot(0, [&] { otherEvent = true; });
  int calls = 0;
  worker.Start([&] {
    for (int i = 0; i < 3; ++i) worker.OnGui([&] { ++calls; });
  });
  worker.WaitForFinish();
  EXPECT_EQ(calls, 3);
  EXPECT_FALSE(otherEvent) << "no handler of the event loop ran inside the device job";
  QApplication::processEvents();
  EXPECT_TRUE(otherEvent);
  // The calls' queued wake-ups find nothing left to run.
  EXPECT_EQ(calls, 3);
}

TEST_F(DeviceWorkerTest, EventLoopGoesOnWhileTheJobRuns) {
  // The latch holds the job open, so the checks on Busy and ended below cannot race with its end.
  std::latch release(1);
  std::atomic<bool> ended = false;
  bool doneRan = false;
  worker.Start(
      [&] {
        release.wait();
        ended = true;
      },
      [&](std::exception_ptr) { doneRan = true; });
  int ticks = 0;
  QTimer::singleShot(0, [&] { ++ticks; });
  QApplication::processEvents();
  EXPECT_EQ(ticks, 1);
  EXPECT_TRUE(worker.Busy());
  EXPECT_FALSE(ended);
  release.count_down();
  while (!doneRan) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  EXPECT_TRUE(ended);
  EXPECT_FALSE(worker.Busy());
}

TEST_F(DeviceWorkerTest, WaitingInsideTheJobsOwnUiCallRefuses) {
  bool refused = false;
  // The job waits for this GUI call, so a wait for the job from inside it would deadlock;
  // WaitForFinish has to return false at once.
  worker.Start([&] { worker.OnGui([&] { refused = !worker.WaitForFinish(); }); });
  worker.WaitForFinish();
  EXPECT_TRUE(refused);
}

// What the engine's pause does depends on the thread it runs on.
struct CountingPauser : ui::IPauser {
  std::vector<int> pauses;
  int processed = 0;
  void Pause(int ms) override { pauses.push_back(ms); }
  void ProcessMessages() override { ++processed; }
};

TEST_F(DeviceWorkerTest, APauseSleepsTheWorkerAndWaitsOnTheGuiThreadOtherwise) {
  CountingPauser gui;
  WorkerSinks sinks(worker);
  sinks.pauser = &gui;
  std::vector<int> slept;
  // Replacing the sleep records the 2500 ms instead of spending them.
  worker.sleep = [&](int ms) { slept.push_back(ms); };
  worker.Start([&] {
    sinks.Pause(2500);
    sinks.ProcessMessages();
  });
  worker.WaitForFinish();
  EXPECT_EQ(slept, std::vector<int>{2500});
  EXPECT_TRUE(gui.pauses.empty());
  EXPECT_EQ(gui.processed, 0);
  sinks.Pause(1000);
  sinks.ProcessMessages();
  EXPECT_EQ(gui.pauses, std::vector<int>{1000});
  EXPECT_EQ(gui.processed, 1);
}

}  // namespace
}  // namespace fitting::screens
