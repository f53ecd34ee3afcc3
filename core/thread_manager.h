// The thread manager: the worker thread that runs queued poll-step tasks
// from four priority queues while the main thread waits behind the wait
// screen.
#pragma once

#include <cstdint>

#include "core/result.h"

// Runs on the waiting thread once per pass of a wait, in place of its pause.
using ThreadManagerPoll = ResultCode (*)();

// Waits until queues 0 to `queue` are idle, showing the wait screen when
// `show` is set. 0 after a wait, 2 at once on the worker thread; the stored
// result code is copied to `result` when it is given.
ResultCode zel_thread_manager_wait_ex(uint32_t queue, ResultCode* result, ThreadManagerPoll poll,
                                      uint8_t show);
