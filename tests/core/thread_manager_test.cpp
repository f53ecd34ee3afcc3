/*
 * Exercises the task manager: a worker thread takes tasks from numbered queues, where a lower
 * number is more urgent, and calls a task's step until it returns non-zero. The tests pass
 * pointers to counters on their own stack, queue tasks before or after starting the worker, and
 * read the counters once a wait, a poll or a pause is over. Tasks that could still run when a test
 * ends must be stopped first, since the worker would otherwise use counters that are gone. The
 * manager's state is shared by the whole process, so the fixture resets it around each test.
 */
#include "core/thread_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/debug.h"
#include "support/zel_test.h"

namespace {

using namespace std::chrono_literals;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

class ThreadManager : public ZelLogTest {
 protected:
  void SetUp() override {
    ZelLogTest::SetUp();
    zel_thread_manager_reset_state();
  }
  void TearDown() override {
    // The worker has to be gone before the state it uses is reset. Tests that only queue tasks
    // never start it, hence the flag.
    if (started_) zel_thread_manager_destroy();
    zel_thread_manager_reset_state();
    ZelLogTest::TearDown();
  }
  void start() {
    // A failed assertion leaves only this helper, with the flag still false, so the teardown does
    // not destroy a manager that did not start.
    ASSERT_EQ(zel_thread_manager_init(), 0);
    started_ = true;
  }
  // Stops the worker while the test's own tasks are still alive.
  void stop() {
    zel_thread_manager_destroy();
    // Keeps the teardown from destroying the manager a second time.
    started_ = false;
  }
  bool started_ = false;
};

// A task whose steps and end the test can watch.
struct Probe {
  std::atomic<int> steps{0};
  std::atomic<int> finished{0};
  std::atomic<int> steps_until_done{1};   // 0: never done
};

// Returns 0 to be called again and 1 when done: with steps_until_done at 5, the first four calls
// return 0 and the fifth returns 1. An endless task sleeps for 1 ms per step so that it does not
// keep a processor busy.
uint32_t probe_step(void* argument) {
  auto* probe = static_cast<Probe*>(argument);
  const int step = ++probe->steps;
  if (probe->steps_until_done == 0) {
    std::this_thread::sleep_for(1ms);
    return 0;
  }
  return step >= probe->steps_until_done ? 1 : 0;
}

// Counts how often a task was ended, which includes tasks that were displaced or cancelled before
// they were done.
void probe_finish(void* argument) { ++static_cast<Probe*>(argument)->finished; }

// Polls every 10 ms for about 3 seconds and returns as soon as the condition holds; the last call
// covers a change during the final sleep.
template <typename Predicate>
bool eventually(Predicate predicate) {
  for (int i = 0; i < 300; ++i) {
    if (predicate()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return predicate();
}

// After a destroy the manager's lock still works: the state word set and
// read afterwards (at shut-down, or by a later init) is guarded, not refused.
TEST_F(ThreadManager, LockStillGuardsAfterADestroy) {
  start();
  stop();
  zel_thread_manager_set_state(7);
  EXPECT_EQ(zel_thread_manager_get_state(), 7u);
  // A new init after a destroy must succeed too.
  start();
  stop();
}

TEST_F(ThreadManager, QueueHoldsNineteenTasks) {
  Probe probe;
  // The log goes to standard output here so that the capture can see it; this must be set before
  // the first task is added.
  zel_debug_set_output(ZEL_LOG_STDOUT);
  CaptureStdout();
  // The worker is not started, so nothing leaves the queue: 19 tasks are accepted and the
  // twentieth gets 2. The refused task is not ended either, which is why the finish count stays 0.
  for (int i = 0; i < 19; ++i) {
    EXPECT_EQ(zel_thread_manager_add_task_ex(2, "probe", probe_step, probe_finish, &probe, 0), 0);
  }
  EXPECT_EQ(zel_thread_manager_add_task_ex(2, "probe", probe_step, probe_finish, &probe, 0), 2);
  const std::string log = GetCapturedStdout();
  EXPECT_NE(log.find("probe with 2"), std::string::npos);
  EXPECT_NE(log.find("[WARN] "), std::string::npos);
  EXPECT_NE(log.find("Task queue is full!"), std::string::npos);
  EXPECT_EQ(probe.finished, 0);
  // Queue 3 is the last valid one, so 4 is refused whatever the other queues hold.
  EXPECT_EQ(zel_thread_manager_add_task_ex(4, "bad queue", probe_step, nullptr, &probe, 0), 2);
}

TEST_F(ThreadManager, RunsQueuedTasksAndWaits) {
  start();
  Probe probe;
  probe.steps_until_done = 5;
  ASSERT_EQ(zel_thread_manager_add_task_ex(1, "probe", probe_step, probe_finish, &probe, 0), 0);
  // The odd starting value shows that the wait really stores a result, here 0.
  ResultCode result = 99;
  EXPECT_EQ(zel_thread_manager_wait_ex(1, &result, nullptr, 0), 0);
  EXPECT_EQ(probe.steps, 5);
  EXPECT_EQ(probe.finished, 1);
  EXPECT_EQ(result, 0);
}

TEST_F(ThreadManager, MoreUrgentTaskDisplacesTheOneInProgress) {
  start();
  Probe endless;
  endless.steps_until_done = 0;
  ASSERT_EQ(zel_thread_manager_add_task_ex(2, "endless", probe_step, probe_finish, &endless, 0), 0);
  // The endless task must be running before the urgent one arrives; otherwise the urgent one would
  // simply be taken first and nothing would be displaced.
  ASSERT_TRUE(eventually([&] { return endless.steps > 3; }));
  Probe urgent;
  ASSERT_EQ(zel_thread_manager_add_task_ex(0, "urgent", probe_step, probe_finish, &urgent, 0), 0);
  // The wait on queue 2 returns although its task never completes, because being displaced ends it
  // and calls its finish function.
  EXPECT_EQ(zel_thread_manager_wait_ex(2, nullptr, nullptr, 0), 0);
  EXPECT_EQ(endless.finished, 1);
  EXPECT_EQ(urgent.steps, 1);
  EXPECT_EQ(urgent.finished, 1);
  const int steps = endless.steps;
  // At about 1 ms per step, a resumed task would have moved the counter well within this pause.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(endless.steps, steps) << "a displaced task is never resumed";
  stop();
}

TEST_F(ThreadManager, PeriodicTaskComesBackAndKeepsNoWaiter) {
  start();
  Probe periodic;
  ASSERT_EQ(zel_thread_manager_add_task_ex(3, "housekeeping", probe_step, probe_finish, &periodic,
                                           ZEL_TM_PERIODIC),
            0);
  ASSERT_TRUE(eventually([&] { return periodic.steps >= 3; }));
  // Each pass is one step followed by one finish, and the third finish may still be pending when
  // the third step is seen, so only two are certain.
  EXPECT_GE(periodic.finished, 2);
  const auto start_wait = std::chrono::steady_clock::now();
  // A periodic task is always due again, so a wait that counted it would never end; the bound of 2
  // seconds shows that it is left out.
  EXPECT_EQ(zel_thread_manager_wait_ex(3, nullptr, nullptr, 0), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start_wait, 2s);
  EXPECT_EQ(zel_thread_manager_remove_task(3, probe_step), 1);
  // Lets a pass that was already under way end before the counter is sampled.
  std::this_thread::sleep_for(300ms);
  const int steps = periodic.steps;
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(periodic.steps, steps) << "a removed periodic task stops for good";
  EXPECT_EQ(zel_thread_manager_remove_task(3, probe_step), 0);
  stop();
}

TEST_F(ThreadManager, PeriodicTaskKeepsItsPlaceInAFullQueue) {
  Probe periodic;
  Probe stuck[18];
  for (Probe& probe : stuck) probe.steps_until_done = 0;
  ASSERT_EQ(zel_thread_manager_add_task_ex(3, "housekeeping", probe_step, probe_finish, &periodic,
                                           ZEL_TM_PERIODIC),
            0);
  for (Probe& probe : stuck) {
    // The stuck tasks use a step function of their own, so the removal by probe_step below can
    // match only the periodic task. With the periodic one they make 19, a full queue.
    ASSERT_EQ(zel_thread_manager_add_task_ex(3, "stuck", [](void* a) -> uint32_t {
      std::this_thread::sleep_for(1ms);
      return probe_step(a);
    }, nullptr, &probe, 0), 0);
  }
  start();
  // Once the next task has started, the periodic one has finished its pass and been put back.
  ASSERT_TRUE(eventually([&] { return periodic.finished == 1 && stuck[0].steps > 0; }));
  Probe extra;
  EXPECT_EQ(zel_thread_manager_add_task_ex(3, "extra", probe_step, nullptr, &extra, 0), 2)
      << "the periodic task took its slot back: the queue is still full";
  EXPECT_EQ(zel_thread_manager_remove_task(3, probe_step), 1) << "and it is still queued";
  stop();
}

TEST_F(ThreadManager, NarrowedCapHoldsLessUrgentQueuesUntilRestored) {
  start();
  Probe connect, later, close;
  ASSERT_EQ(zel_thread_manager_add_task_ex(1, "connect", probe_step, nullptr, &connect,
                                           ZEL_TM_NARROW_CAP),
            0);
  EXPECT_EQ(zel_thread_manager_wait_ex(1, nullptr, nullptr, 0), 0);
  // With the cap at 2 only queues 0 and 1 are served, so the task in queue 3 must wait while the
  // closing task in queue 1 can still run and lift the cap to 4.
  EXPECT_EQ(zel_thread_manager_get_cap(), 2u);
  ASSERT_EQ(zel_thread_manager_add_task_ex(3, "later", probe_step, nullptr, &later, 0), 0);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(later.steps, 0);
  ASSERT_EQ(zel_thread_manager_add_task_ex(1, "close", probe_step, nullptr, &close,
                                           ZEL_TM_RESTORE_CAP),
            0);
  EXPECT_EQ(zel_thread_manager_wait_ex(3, nullptr, nullptr, 0), 0);
  EXPECT_EQ(zel_thread_manager_get_cap(), 4u);
  EXPECT_EQ(later.steps, 1);
}

TEST_F(ThreadManager, CancelledTasksEndWithoutTheirStep) {
  Probe first, last;
  // Cancelling in an empty queue succeeds and leaves no mark behind: the first task added
  // afterwards still runs.
  ASSERT_EQ(zel_thread_manager_skip_last(1), 0);
  ASSERT_EQ(zel_thread_manager_add_task_ex(1, "first", probe_step, probe_finish, &first, 0), 0);
  ASSERT_EQ(zel_thread_manager_add_task_ex(1, "last", probe_step, probe_finish, &last, 0), 0);
  ASSERT_EQ(zel_thread_manager_skip_last(1), 0);
  start();
  EXPECT_EQ(zel_thread_manager_wait_ex(1, nullptr, nullptr, 0), 0);
  EXPECT_EQ(first.steps, 1);
  EXPECT_EQ(last.steps, 0);
  // The finish function is called even without a step, so a task can rely on it to release its
  // argument.
  EXPECT_EQ(last.finished, 1);
}

TEST_F(ThreadManager, SkippedPeriodicTaskLeavesItsQueue) {
  Probe periodic;
  ASSERT_EQ(zel_thread_manager_add_task_ex(3, "housekeeping", probe_step, probe_finish, &periodic,
                                           ZEL_TM_PERIODIC),
            0);
  ASSERT_EQ(zel_thread_manager_skip_last(3), 0);
  start();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(periodic.steps, 0);
  EXPECT_EQ(periodic.finished, 1) << "ended once, not queued again";
  EXPECT_EQ(zel_thread_manager_remove_task(3, probe_step), 0) << "no longer queued";
  stop();
}

struct Nested {
  // -1 marks a step that has not run, since 0 would look like a successful wait.
  std::atomic<int> answer{-1};
  std::atomic<int> stored{-1};
};

// Runs on the worker and waits for the very queue it was taken from. The wait returns 2 at once
// instead of blocking for ever, and still stores the current result, the 173 set by the error just
// before.
uint32_t waiting_step(void* argument) {
  auto* nested = static_cast<Nested*>(argument);
  zel_thread_manager_show_error("host down", 173);
  ResultCode result = 0;
  nested->answer = zel_thread_manager_wait(1, &result, nullptr);
  nested->stored = result;
  return 1;
}

TEST_F(ThreadManager, WorkerNeverWaitsForItselfAndLeavesItsResult) {
  start();
  Nested nested;
  ASSERT_EQ(zel_thread_manager_add_task_ex(1, "nested", waiting_step, nullptr, &nested, 0), 0);
  ResultCode result = 0;
  EXPECT_EQ(zel_thread_manager_wait_ex(1, &result, nullptr, 0), 0);
  EXPECT_EQ(nested.answer, 2);
  EXPECT_EQ(nested.stored, 173);
  // The outer wait returns 0 because the task ended; the task's error comes through the result,
  // which stays until it is cleared.
  EXPECT_EQ(result, 173);
  zel_thread_manager_clear_error();
  EXPECT_EQ(zel_thread_manager_get_result(), 0);
}

// The poll callback takes no argument, so its count has to be global; it is reset before use. The
// sleep inside paces the waiting loop.
std::atomic<int> g_polls{0};
void count_poll() {
  ++g_polls;
  std::this_thread::sleep_for(5ms);
}

TEST_F(ThreadManager, PollRunsInPlaceOfTheSleepAndStateIsKept) {
  start();
  Probe slow;
  // 40 steps of at least 2 ms keep the task busy for 80 ms or more, long enough for the wait to
  // poll.
  slow.steps_until_done = 40;
  g_polls = 0;
  ASSERT_EQ(zel_thread_manager_add_task_ex(1, "slow", [](void* a) -> uint32_t {
    std::this_thread::sleep_for(2ms);
    return probe_step(a);
  }, nullptr, &slow, 0), 0);
  EXPECT_EQ(zel_thread_manager_wait_ex(1, nullptr, count_poll, 0), 0);
  EXPECT_GT(g_polls, 0);
  zel_thread_manager_set_state(6);
  EXPECT_EQ(zel_thread_manager_get_state(), 6u);
  zel_thread_manager_set_state(0);
}

}  // namespace
