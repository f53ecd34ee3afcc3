// The thread manager's worker and queues.
#include "core/thread_manager.h"

#include "core/pending.h"

ResultCode zel_thread_manager_wait_ex(uint32_t, ResultCode*, ThreadManagerPoll, uint8_t) {
  ZEL_PENDING();
}
