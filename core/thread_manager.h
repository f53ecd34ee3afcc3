// The thread manager: one background worker that runs queued poll-step tasks
// from four priority queues (0 the most urgent), and the wait by which the
// main thread lets a queue drain behind a wait screen showing the worker's
// state, then shows the error text and takes the result code the worker left.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

inline constexpr uint32_t ZEL_TM_QUEUES = 4;
inline constexpr uint32_t ZEL_TM_SLOTS = 20;   // a ring: at most 19 tasks wait in a queue

// Task modes.
inline constexpr uint32_t ZEL_TM_ONE_SHOT = 0;
inline constexpr uint32_t ZEL_TM_PERIODIC = 1;     // queued again at the tail after it ends
inline constexpr uint32_t ZEL_TM_NARROW_CAP = 2;   // no less urgent queue starts after its first step
inline constexpr uint32_t ZEL_TM_RESTORE_CAP = 3;  // all queues run again when it ends

// A step answers 0 while not finished; the worker calls it again and again.
using ThreadManagerStep = uint32_t (*)(void* argument);
using ThreadManagerFinish = void (*)(void* argument);

struct ThreadManagerTask {
  ThreadManagerStep step;
  ThreadManagerFinish finish;
  void* argument;
  uint32_t mode;
  uint8_t cancelled;
  uint32_t queue;
};

// What the manager shows goes through the application above it, which hands
// these over at start-up; the caller keeps the table alive. A null member
// (or no table) shows nothing.
struct ThreadManagerCalls {
  // The title of the wait screen and of the error box for a transaction
  // type; false when that type shows neither.
  bool (*title)(uint32_t type, char* title, size_t size);
  ResultCode (*wait_message)(const char* title, const char* text);
  ResultCode (*clear_wait_message)();
  ResultCode (*error_message)(const char* title, const char* text);
  ResultCode (*refresh_icons)();
};
void zel_thread_manager_set_calls(const ThreadManagerCalls* calls);

ResultCode zel_thread_manager_init();
ResultCode zel_thread_manager_destroy();
// 0, or 2 when the queue is full (the task is not queued, its finish not called).
ResultCode zel_thread_manager_add_task_ex(uint32_t queue, const char* name, ThreadManagerStep step,
                                          ThreadManagerFinish finish, void* argument,
                                          uint32_t mode);
// Waits until queues 0 to `queue` are idle; `poll` (may be null) runs once a
// pass instead of a 100 ms sleep and must sleep itself. 2 at once on the
// worker thread. The stored result code goes to `result` when given.
ResultCode zel_thread_manager_wait_ex(uint32_t queue, ResultCode* result, void (*poll)(),
                                      uint8_t show);
ResultCode zel_thread_manager_wait(uint32_t queue, ResultCode* result, void (*poll)());
// True on any thread but the worker's: only such a thread may draw or wait
// on the screen.
bool zel_thread_manager_is_foreign();
// Cancels every task of the queue with that step (periodic ones for good);
// 1 when one matched, else 0.
uint8_t zel_thread_manager_remove_task(uint32_t queue, ThreadManagerStep step);
ResultCode zel_thread_manager_skip_last(uint32_t queue);
// On the worker: stores text and code for the waiting thread. Elsewhere:
// shows the text at once.
void zel_thread_manager_show_error(const char* text, ResultCode code);
void zel_thread_manager_clear_error();
void zel_thread_manager_set_state(uint32_t state);
void zel_thread_manager_set_current_transaction(uint32_t type);
// A step that finishes at once: queued on queue 0 to interrupt the worker.
uint32_t zel_thread_manager_noop(void* argument);

// The state word, the stored code and the queue cap, read for tests and the
// status icons.
uint32_t zel_thread_manager_get_state();
ResultCode zel_thread_manager_get_result();
// The stored error text into size bytes.
void zel_thread_manager_get_error(char* text, size_t size);
uint32_t zel_thread_manager_get_cap();
// The transaction type the wait screen is titled with.
uint32_t zel_thread_manager_get_current_transaction();
// Empties the queues and clears the state of a stopped manager, for tests.
void zel_thread_manager_reset_state();
