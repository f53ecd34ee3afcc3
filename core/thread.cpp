// Threads, timed mutexes and thread-local storage over POSIX threads.
// Nothing is logged here: the log itself locks through this module.
#include "core/thread.h"

#include <cerrno>
#include <ctime>

// The wrappers in this module pass on what a pthread call returns through this switch, so callers
// compare project codes rather than errno numbers. An unlisted number keeps its own value, so a
// caller can also meet a plain errno. Storage set and get stay outside this mapping and answer
// what pthread gives. A mutex must be initialised before it is locked, and a key created before a
// value is set or read under it.
ResultCode zel_thread_error_code(int error_number) {
  switch (error_number) {
    case 0: return ZEL_OK;
    case EPERM: return ZEL_THREAD_NOT_PERMITTED;
    case EBUSY: return ZEL_THREAD_BUSY;
    case EINVAL: return ZEL_GENERIC_FAILURE;
    case EDEADLK: return ZEL_THREAD_DEADLOCK;
    case ETIMEDOUT: return ZEL_TIMEOUT;
    default: return static_cast<ResultCode>(error_number);
  }
}

ResultCode zel_thread_run(ZelThread* thread, ZelThreadFunction function, void* argument) {
  // Null attributes give a joinable thread, so its resources are held until it is joined or
  // detached.
  return zel_thread_error_code(pthread_create(thread, nullptr, function, argument));
}

ResultCode zel_thread_join(ZelThread thread) {
  return zel_thread_error_code(pthread_join(thread, nullptr));
}

ResultCode zel_thread_join_timeout(ZelThread, uint32_t) { return ZEL_OK; }

ResultCode zel_thread_detach(ZelThread thread) {
  return zel_thread_error_code(pthread_detach(thread));
}

ResultCode zel_thread_set_cancelable(uint8_t) { return ZEL_OK; }

ResultCode zel_thread_cancel(ZelThread) { return ZEL_OK; }

ResultCode zel_thread_mutex_create(ZelMutex* mutex) {
  pthread_mutex_init(mutex, nullptr);
  return ZEL_OK;
}

ResultCode zel_thread_mutex_destroy(ZelMutex* mutex) {
  return zel_thread_error_code(pthread_mutex_destroy(mutex));
}

ResultCode zel_thread_mutex_lock(ZelMutex* mutex, uint32_t timeout_ms) {
  if (timeout_ms == ZEL_WAIT_FOREVER) {
    return zel_thread_error_code(pthread_mutex_lock(mutex));
  }
  // The deadline is absolute on the real-time clock, as timedlock wants it.
  timespec deadline{};
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += static_cast<time_t>(timeout_ms / 1000);
  deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
  // Both parts are below one second, so a single carry is enough. 2500 ms added to 600000000 ns
  // gives 2 s and 1100000000 ns, which becomes 3 s and 100000000 ns; timedlock rejects a larger
  // nanosecond field with EINVAL.
  if (deadline.tv_nsec > 999999999L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  return zel_thread_error_code(pthread_mutex_timedlock(mutex, &deadline));
}

ResultCode zel_thread_mutex_unlock(ZelMutex* mutex) {
  return zel_thread_error_code(pthread_mutex_unlock(mutex));
}

ResultCode zel_thread_storage_create(ZelThreadKey* key) {
  // With no destructor, a stored value is not freed when its thread ends.
  return zel_thread_error_code(pthread_key_create(key, nullptr));
}

ResultCode zel_thread_storage_destroy(ZelThreadKey key) {
  return zel_thread_error_code(pthread_key_delete(key));
}

void* zel_thread_storage_get(ZelThreadKey key) { return pthread_getspecific(key); }

int zel_thread_storage_set(ZelThreadKey key, const void* value) {
  return pthread_setspecific(key, value);
}
