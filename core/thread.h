// Threads, mutexes and thread-local storage over POSIX threads, every
// operation answering a ResultCode. Mutex locks take a time-out in
// milliseconds where ZEL_WAIT_FOREVER (all bits set, i.e. -1) waits for ever.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "core/result.h"

using ZelThread = pthread_t;
using ZelMutex = pthread_mutex_t;
using ZelThreadKey = pthread_key_t;
using ZelThreadFunction = void* (*)(void*);

inline constexpr uint32_t ZEL_WAIT_FOREVER = 0xFFFFFFFFu;

// Operating-system error number to ResultCode: EPERM 701, EBUSY 702,
// EINVAL 257, EDEADLK 700, ETIMEDOUT 10, 0 stays 0, anything else is itself.
ResultCode zel_thread_error_code(int error_number);

ResultCode zel_thread_run(ZelThread* thread, ZelThreadFunction function, void* argument);
ResultCode zel_thread_join(ZelThread thread);
// Not provided: answers 0 at once without waiting.
ResultCode zel_thread_join_timeout(ZelThread thread, uint32_t milliseconds);
ResultCode zel_thread_detach(ZelThread thread);
ResultCode zel_thread_set_cancelable(uint8_t flag);   // not provided: 0
ResultCode zel_thread_cancel(ZelThread thread);       // not provided: 0

ResultCode zel_thread_mutex_create(ZelMutex* mutex);
ResultCode zel_thread_mutex_destroy(ZelMutex* mutex);
// ZEL_WAIT_FOREVER waits until the mutex is free; any other value waits at
// most that many milliseconds (0 tries once) and then answers 10. Mutexes are
// not recursive: a thread must not lock one it already holds.
ResultCode zel_thread_mutex_lock(ZelMutex* mutex, uint32_t timeout_ms);
ResultCode zel_thread_mutex_unlock(ZelMutex* mutex);

ResultCode zel_thread_storage_create(ZelThreadKey* key);
ResultCode zel_thread_storage_destroy(ZelThreadKey key);
void* zel_thread_storage_get(ZelThreadKey key);
// Answers the operating system's own result, unmapped (0 on success).
int zel_thread_storage_set(ZelThreadKey key, const void* value);
