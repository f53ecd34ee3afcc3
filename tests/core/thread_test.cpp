/*
 * Checks the threading wrapper: how errno values become its own result codes, how a timed mutex
 * behaves when it is free, held, released in time or destroyed while locked, and how threads run,
 * join and keep their own storage. A mutex case that needs a second owner builds a Holder, whose
 * thread keeps the lock until release(), often called from a delayed releaser thread. The time
 * limits leave slack on both sides of the expected wait.
 */
#include "core/thread.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

long elapsed_ms(Clock::time_point since) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Holds a mutex on another thread until release() is called.
class Holder {
 public:
  // Returns only once the new thread owns the mutex, so the test's next lock call is sure to meet
  // a held one.
  explicit Holder(ZelMutex* mutex) {
    std::promise<void> locked;
    auto locked_future = locked.get_future();
    thread_ = std::thread([this, mutex, &locked] {
      zel_thread_mutex_lock(mutex, ZEL_WAIT_FOREVER);
      locked.set_value();
      release_.get_future().wait();
      zel_thread_mutex_unlock(mutex);
    });
    locked_future.wait();
  }
  // Call it exactly once: a promise accepts one value, and a second set_value throws.
  void release() { release_.set_value(); }
  // Waits for the unlock, so without an earlier release() this join would never end.
  ~Holder() { thread_.join(); }

 private:
  std::promise<void> release_;
  std::thread thread_;
};

TEST(ThreadErrorCode, MapsOperatingSystemErrors) {
  // EAGAIN has no code of its own and comes back unchanged.
  const struct {
    int error;
    ResultCode code;
  } cases[] = {
      {0, 0},      {EPERM, 701},     {EBUSY, 702}, {EINVAL, 257},
      {EDEADLK, 700}, {ETIMEDOUT, 10}, {ENOMEM, 12}, {EAGAIN, EAGAIN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zel_thread_error_code(c.error), c.code) << "errno " << c.error;
  }
}

TEST(TimedMutex, FreeMutexIsTakenAtOnceWithTimeoutZero) {
  ZelMutex mutex;
  zel_thread_mutex_create(&mutex);
  EXPECT_EQ(zel_thread_mutex_lock(&mutex, 0), 0);
  EXPECT_EQ(zel_thread_mutex_unlock(&mutex), 0);
  EXPECT_EQ(zel_thread_mutex_destroy(&mutex), 0);
}

TEST(TimedMutex, HeldMutexTimesOutWithTen) {
  ZelMutex mutex;
  zel_thread_mutex_create(&mutex);
  {
    Holder holder(&mutex);
    EXPECT_EQ(zel_thread_mutex_lock(&mutex, 0), 10);
    const auto start = Clock::now();
    EXPECT_EQ(zel_thread_mutex_lock(&mutex, 100), 10);
    const long waited = elapsed_ms(start);
    // Slightly under 100, because elapsed_ms cuts to whole milliseconds and timers are not exact.
    EXPECT_GE(waited, 95);
    EXPECT_LT(waited, 1000);
    holder.release();
  }
  zel_thread_mutex_destroy(&mutex);
}

TEST(TimedMutex, HeldMutexIsTakenWhenReleasedWithinTimeout) {
  ZelMutex mutex;
  zel_thread_mutex_create(&mutex);
  {
    Holder holder(&mutex);
    std::thread releaser([&holder] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      holder.release();
    });
    const auto start = Clock::now();
    EXPECT_EQ(zel_thread_mutex_lock(&mutex, 2000), 0);
    // The release comes after about 50 ms, so a lock that slept out its 2000 ms would fail here.
    EXPECT_LT(elapsed_ms(start), 1500);
    zel_thread_mutex_unlock(&mutex);
    // The releaser uses holder by reference and must end before the scope destroys it.
    releaser.join();
  }
  zel_thread_mutex_destroy(&mutex);
}

TEST(TimedMutex, WaitForeverWaitsForTheHolder) {
  ZelMutex mutex;
  zel_thread_mutex_create(&mutex);
  {
    Holder holder(&mutex);
    std::thread releaser([&holder] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      holder.release();
    });
    const auto start = Clock::now();
    EXPECT_EQ(zel_thread_mutex_lock(&mutex, ZEL_WAIT_FOREVER), 0);
    // Under 300, since the releaser may begin its sleep before start is taken.
    EXPECT_GE(elapsed_ms(start), 250);
    zel_thread_mutex_unlock(&mutex);
    releaser.join();
  }
  zel_thread_mutex_destroy(&mutex);
}

TEST(TimedMutex, DestroyingALockedMutexAnswersBusy) {
#ifdef __SANITIZE_THREAD__
  // GTEST_SKIP returns from the test, so nothing below runs under ThreadSanitizer.
  GTEST_SKIP() << "the misuse this checks the answer to is itself a ThreadSanitizer report";
#endif
  ZelMutex mutex;
  zel_thread_mutex_create(&mutex);
  ASSERT_EQ(zel_thread_mutex_lock(&mutex, 0), 0);
  // 702 is the code for EBUSY; the refused destroy leaves the mutex usable, so unlock and a second
  // destroy succeed.
  EXPECT_EQ(zel_thread_mutex_destroy(&mutex), 702);
  zel_thread_mutex_unlock(&mutex);
  EXPECT_EQ(zel_thread_mutex_destroy(&mutex), 0);
}

void* store_and_read(void* argument) {
  auto* key = static_cast<ZelThreadKey*>(argument);
  // Static, so the stored pointer stays valid after the thread ends.
  static int mine = 7;
  if (zel_thread_storage_get(*key) != nullptr) return nullptr;
  zel_thread_storage_set(*key, &mine);
  return zel_thread_storage_get(*key);
}

TEST(Threads, RunJoinAndThreadStorageArePerThread) {
  ZelThreadKey key;
  ASSERT_EQ(zel_thread_storage_create(&key), 0);
  int main_value = 1;
  EXPECT_EQ(zel_thread_storage_set(key, &main_value), 0);

  ZelThread thread;
  ASSERT_EQ(zel_thread_run(&thread, store_and_read, &key), 0);
  EXPECT_EQ(zel_thread_join(thread), 0);
  // The other thread stored its own pointer under the same key, yet this thread's value is
  // untouched.
  EXPECT_EQ(zel_thread_storage_get(key), &main_value);
  EXPECT_EQ(zel_thread_storage_destroy(key), 0);
}

void* sleep_a_while(void*) {
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return nullptr;
}

TEST(Threads, JoinTimeoutAnswersAtOnceWithoutWaiting) {
  ZelThread thread;
  ASSERT_EQ(zel_thread_run(&thread, sleep_a_while, nullptr), 0);
  const auto start = Clock::now();
  // Answers 0 while the thread still sleeps its 300 ms, and leaves it joinable for the real join
  // below.
  EXPECT_EQ(zel_thread_join_timeout(thread, 5000), 0);
  EXPECT_LT(elapsed_ms(start), 100);
  EXPECT_EQ(zel_thread_join(thread), 0);
}

}  // namespace
