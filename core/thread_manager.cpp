// The thread manager: four rings of poll-step tasks served by one worker
// thread, most urgent queue first, and the wait of the main thread behind the
// wait screen. The manager mutex guards the rings, the running marks, the
// state word, the current transaction type, the error text and the result
// code; it is never held while a step, a finish function or a widget runs.
#include "core/thread_manager.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/debug.h"
#include "core/system.h"
#include "core/thread.h"
#include "storage/i18n.h"

namespace {

std::atomic<const ThreadManagerCalls*> g_calls{nullptr};

const ThreadManagerCalls* calls() { return g_calls.load(); }

void show_wait(const char* title, const char* text) {
  const ThreadManagerCalls* shown = calls();
  if (shown != nullptr && shown->wait_message != nullptr) shown->wait_message(title, text);
}

void clear_wait() {
  const ThreadManagerCalls* shown = calls();
  if (shown != nullptr && shown->clear_wait_message != nullptr) shown->clear_wait_message();
}

constexpr uint32_t kIdleSleepMs = 100;
constexpr size_t kErrorSize = 256;

struct TaskQueue {
  ThreadManagerTask slots[ZEL_TM_SLOTS];
  uint32_t head;
  uint32_t tail;
  uint8_t running;
};

struct ManagerState {
  ZelMutex mutex = PTHREAD_MUTEX_INITIALIZER;
  TaskQueue queues[ZEL_TM_QUEUES] = {};
  uint32_t state_word = 0;
  uint32_t current_type = 0;
  char error_text[kErrorSize] = {};
  ResultCode result = ZEL_OK;
  // Single words written without the mutex: the cap only by the worker, the
  // running flag only by init and destroy.
  std::atomic<uint32_t> cap{ZEL_TM_QUEUES};
  std::atomic<bool> running{false};
  ZelThreadKey key{};
  bool key_created = false;
  ZelThread worker{};
  bool worker_started = false;
};

ManagerState& manager() {
  static ManagerState instance;
  return instance;
}

class ManagerLock {
 public:
  ManagerLock() { zel_thread_mutex_lock(&manager().mutex, ZEL_WAIT_FOREVER); }
  ~ManagerLock() { zel_thread_mutex_unlock(&manager().mutex); }
  ManagerLock(const ManagerLock&) = delete;
  ManagerLock& operator=(const ManagerLock&) = delete;
};

// The cancelled flag and the mode of a queued slot are written by the
// removers while the worker reads them; both are accessed atomically.
uint8_t cancelled_of(ThreadManagerTask* task) {
  return std::atomic_ref<uint8_t>(task->cancelled).load();
}

uint32_t mode_of(ThreadManagerTask* task) { return std::atomic_ref<uint32_t>(task->mode).load(); }

bool is_empty(const TaskQueue& queue) { return queue.head == queue.tail; }

// Mutex held by the callers of the ring operations.
ThreadManagerTask* zel_thread_manager_peek(TaskQueue& queue) {
  return is_empty(queue) ? nullptr : &queue.slots[queue.head];
}

ThreadManagerTask* zel_thread_manager_push(TaskQueue& queue) {
  const uint32_t next = (queue.tail + 1) % ZEL_TM_SLOTS;
  if (next == queue.head) return nullptr;
  ThreadManagerTask* slot = &queue.slots[queue.tail];
  queue.tail = next;
  return slot;
}

void zel_thread_manager_pop(TaskQueue& queue) {
  if (!is_empty(queue)) queue.head = (queue.head + 1) % ZEL_TM_SLOTS;
}

ThreadManagerTask* zel_thread_manager_find_ready(uint32_t limit) {
  ManagerState& m = manager();
  const uint32_t cap = m.cap.load();
  const uint32_t end = limit < cap ? limit : cap;
  ManagerLock lock;
  for (uint32_t i = 0; i < end; ++i) {
    if (ThreadManagerTask* task = zel_thread_manager_peek(m.queues[i])) return task;
  }
  return nullptr;
}

void zel_thread_manager_finish(ThreadManagerTask* task) {
  ManagerState& m = manager();
  if (task->finish != nullptr) task->finish(task->argument);
  uint32_t mode;
  {
    // Taken under the mutex, so that a removal made meanwhile is not undone
    // by queueing the task again.
    ManagerLock lock;
    const ThreadManagerTask ended = *task;
    mode = ended.mode;
    TaskQueue& queue = m.queues[ended.queue];
    if (zel_thread_manager_peek(queue) == task) {
      zel_thread_manager_pop(queue);
      // A cancelled task leaves its queue whatever its mode: it would
      // otherwise come back, end without a step and come back again.
      if (mode == ZEL_TM_PERIODIC && ended.cancelled == 0) {
        // The slot just freed takes it back in the same critical section, so
        // a full queue cannot lose it; say so loudly should that ever fail.
        if (ThreadManagerTask* again = zel_thread_manager_push(queue)) {
          *again = ended;
        } else {
          ZEL_LOG(ZEL_LOG_CRITICAL, "periodic task of queue %d could not be queued again",
                  static_cast<int>(ended.queue));
        }
      }
    }
  }
  if (mode == ZEL_TM_RESTORE_CAP) m.cap = ZEL_TM_QUEUES;
}

// A periodic task (the network's own housekeeping) never keeps a waiter
// waiting, so its queue is not marked running while it steps.
void zel_thread_manager_set_running(uint32_t queue, bool periodic) {
  ManagerState& m = manager();
  ManagerLock lock;
  m.queues[queue].running = periodic ? 0 : 1;
  for (uint32_t i = 0; i < queue; ++i) m.queues[i].running = 0;
}

void clear_running_marks() {
  ManagerState& m = manager();
  ManagerLock lock;
  for (TaskQueue& queue : m.queues) queue.running = 0;
}

void* zel_thread_manager_worker(void*) {
  ManagerState& m = manager();
  static int marker = 1;
  zel_thread_storage_set(m.key, &marker);
  ThreadManagerTask* current = nullptr;
  while (m.running) {
    if (current != nullptr) {
      // Only strictly more urgent queues displace the task in progress.
      if (ThreadManagerTask* urgent = zel_thread_manager_find_ready(current->queue)) {
        zel_thread_manager_finish(current);
        current = urgent;
      }
    }
    if (current == nullptr) {
      current = zel_thread_manager_find_ready(ZEL_TM_QUEUES);
      if (current == nullptr) {
        clear_running_marks();
        zel_sys_delay(kIdleSleepMs);
        continue;
      }
    }
    zel_thread_manager_set_running(current->queue, mode_of(current) == ZEL_TM_PERIODIC);
    if (mode_of(current) == ZEL_TM_NARROW_CAP) m.cap = current->queue + 1;
    if (!cancelled_of(current) && current->step(current->argument) == 0) continue;
    zel_thread_manager_finish(current);
    current = nullptr;
  }
  return nullptr;
}

// Mutex held by the caller.
bool zel_thread_manager_is_busy(uint32_t last_queue) {
  ManagerState& m = manager();
  for (uint32_t i = 0; i <= last_queue && i < ZEL_TM_QUEUES; ++i) {
    TaskQueue& queue = m.queues[i];
    if (queue.running) return true;
    for (uint32_t slot = queue.head; slot != queue.tail; slot = (slot + 1) % ZEL_TM_SLOTS) {
      ThreadManagerTask* task = &queue.slots[slot];
      if (mode_of(task) != ZEL_TM_PERIODIC && !cancelled_of(task)) return true;
    }
  }
  return false;
}

// The title of the wait screen and the error box: the current transaction's
// phrase. Answers false when the transaction shows neither.
bool transaction_title(char* title, size_t size) {
  ManagerState& m = manager();
  ManagerLock lock;
  const ThreadManagerCalls* shown = calls();
  return shown != nullptr && shown->title != nullptr && shown->title(m.current_type, title, size);
}

struct StateText {
  uint32_t state;
  const char* key;
};

constexpr StateText kStateTexts[] = {
    {1, ZEL_TEXT_KEY("dar hale jost o jooye anten")}, {2, ZEL_TEXT_KEY("search sim1")},
    {3, ZEL_TEXT_KEY("search sim2")},                 {4, ZEL_TEXT_KEY("dar hale rah andazi shabake")},
    {5, ZEL_TEXT_KEY("dar hale bargharari ertebat")}, {6, ZEL_TEXT_KEY("dar hale ersal etelaat")},
    {7, ZEL_TEXT_KEY("dar hale daryaft etelaat")},    {8, ZEL_TEXT_KEY("dar hale etesal be wifi")},
    {9, ZEL_TEXT_KEY("lotfan montazer bemanid")},
};

void zel_thread_manager_show_state(uint32_t state) {
  for (const StateText& entry : kStateTexts) {
    if (entry.state != state) continue;
    char title[ZEL_I18N_TEXT_SIZE];
    if (!transaction_title(title, sizeof title)) return;
    char text[ZEL_I18N_TEXT_SIZE];
    show_wait(title, zel_i18n_gettext(entry.key, text));
    return;
  }
  clear_wait();
}

}  // namespace

bool zel_thread_manager_is_foreign() {
  ManagerState& m = manager();
  return !m.key_created || zel_thread_storage_get(m.key) == nullptr;
}

void zel_thread_manager_set_calls(const ThreadManagerCalls* calls) { g_calls = calls; }

// The manager's mutex is initialised statically and never destroyed: the
// main thread and other modules take it before init and after destroy (a
// reset, a state word set at shut-down), and a mutex made anew or destroyed
// under them is undefined.
ResultCode zel_thread_manager_init() {
  ManagerState& m = manager();
  {
    ManagerLock lock;
    m.state_word = 0;
  }
  if (!m.key_created) {
    zel_thread_storage_create(&m.key);
    m.key_created = true;
  }
  m.running = true;
  const ResultCode started = zel_thread_run(&m.worker, zel_thread_manager_worker, nullptr);
  m.worker_started = started == ZEL_OK;
  if (!m.worker_started) m.running = false;
  return started;
}

ResultCode zel_thread_manager_destroy() {
  ManagerState& m = manager();
  m.running = false;
  if (m.worker_started) {
    zel_thread_join(m.worker);
    m.worker_started = false;
  }
  if (m.key_created) {
    zel_thread_storage_destroy(m.key);
    m.key_created = false;
  }
  return ZEL_OK;
}

ResultCode zel_thread_manager_add_task_ex(uint32_t queue, const char* name, ThreadManagerStep step,
                                          ThreadManagerFinish finish, void* argument,
                                          uint32_t mode) {
  ZEL_LOG(ZEL_LOG_INFO, "%s with %d", name != nullptr ? name : "", static_cast<int>(queue));
  if (queue >= ZEL_TM_QUEUES || step == nullptr) return ZEL_FAILURE;
  ManagerState& m = manager();
  {
    ManagerLock lock;
    if (ThreadManagerTask* slot = zel_thread_manager_push(m.queues[queue])) {
      *slot = ThreadManagerTask{step, finish, argument, mode, 0, queue};
      return ZEL_OK;
    }
  }
  ZEL_LOG(ZEL_LOG_WARNING, "Task queue is full!");
  return ZEL_FAILURE;
}

ResultCode zel_thread_manager_wait_ex(uint32_t queue, ResultCode* result, void (*poll)(),
                                      uint8_t show) {
  ManagerState& m = manager();
  if (!zel_thread_manager_is_foreign()) {
    if (result != nullptr) *result = zel_thread_manager_get_result();
    return ZEL_FAILURE;
  }
  if (show) {
    char text[ZEL_I18N_TEXT_SIZE];
    show_wait("", zel_i18n_gettext("lotfan montazer bemanid", text));
  }
  uint32_t shown = 0;
  for (;;) {
    bool busy;
    uint32_t state;
    {
      ManagerLock lock;
      busy = zel_thread_manager_is_busy(queue);
      state = m.state_word;
    }
    if (!busy) break;
    if (state != shown && show) {
      clear_wait();
      zel_thread_manager_show_state(state);
      shown = state;
      continue;
    }
    if (poll != nullptr) {
      poll();
    } else {
      zel_sys_delay(kIdleSleepMs);
    }
  }
  clear_wait();
  char error[kErrorSize];
  {
    ManagerLock lock;
    std::memcpy(error, m.error_text, sizeof error);
  }
  if (error[0] != '\0' && show) zel_thread_manager_show_error(error, ZEL_OK);
  if (result != nullptr) *result = zel_thread_manager_get_result();
  return ZEL_OK;
}

ResultCode zel_thread_manager_wait(uint32_t queue, ResultCode* result, void (*poll)()) {
  return zel_thread_manager_wait_ex(queue, result, poll, 1);
}

uint8_t zel_thread_manager_remove_task(uint32_t queue, ThreadManagerStep step) {
  if (queue >= ZEL_TM_QUEUES) return 0;
  ManagerState& m = manager();
  ManagerLock lock;
  TaskQueue& ring = m.queues[queue];
  uint8_t matched = 0;
  for (uint32_t slot = ring.head; slot != ring.tail; slot = (slot + 1) % ZEL_TM_SLOTS) {
    ThreadManagerTask* task = &ring.slots[slot];
    if (task->step != step) continue;
    std::atomic_ref<uint8_t>(task->cancelled).store(1);
    if (mode_of(task) == ZEL_TM_PERIODIC) std::atomic_ref<uint32_t>(task->mode).store(ZEL_TM_ONE_SHOT);
    matched = 1;
  }
  return matched;
}

ResultCode zel_thread_manager_skip_last(uint32_t queue) {
  if (queue >= ZEL_TM_QUEUES) return ZEL_OK;
  ManagerState& m = manager();
  ManagerLock lock;
  TaskQueue& ring = m.queues[queue];
  if (!is_empty(ring)) {
    const uint32_t last = (ring.tail + ZEL_TM_SLOTS - 1) % ZEL_TM_SLOTS;
    std::atomic_ref<uint8_t>(ring.slots[last].cancelled).store(1);
  }
  return ZEL_OK;
}

void zel_thread_manager_show_error(const char* text, ResultCode code) {
  ManagerState& m = manager();
  if (!zel_thread_manager_is_foreign()) {
    ManagerLock lock;
    if (text != nullptr) snprintf(m.error_text, sizeof m.error_text, "%s", text);
    m.result = code;
    return;
  }
  char title[ZEL_I18N_TEXT_SIZE];
  const bool shows = transaction_title(title, sizeof title);
  char shown[kErrorSize] = {};
  if (text != nullptr) snprintf(shown, sizeof shown, "%s", text);
  {
    ManagerLock lock;
    m.error_text[0] = '\0';
  }
  if (shows && calls() != nullptr && calls()->error_message != nullptr) {
    calls()->error_message(title, shown);
  }
}

void zel_thread_manager_clear_error() {
  ManagerState& m = manager();
  ManagerLock lock;
  m.error_text[0] = '\0';
  m.result = ZEL_OK;
}

void zel_thread_manager_set_state(uint32_t state) {
  ManagerState& m = manager();
  {
    ManagerLock lock;
    m.state_word = state;
  }
  if (calls() != nullptr && calls()->refresh_icons != nullptr) calls()->refresh_icons();
  if (zel_thread_manager_is_foreign()) zel_thread_manager_show_state(state);
}

void zel_thread_manager_set_current_transaction(uint32_t type) {
  ManagerState& m = manager();
  ManagerLock lock;
  m.current_type = type;
}

uint32_t zel_thread_manager_noop(void*) { return 1; }

uint32_t zel_thread_manager_get_current_transaction() {
  ManagerState& m = manager();
  ManagerLock lock;
  return m.current_type;
}

uint32_t zel_thread_manager_get_state() {
  ManagerState& m = manager();
  ManagerLock lock;
  return m.state_word;
}

ResultCode zel_thread_manager_get_result() {
  ManagerState& m = manager();
  ManagerLock lock;
  return m.result;
}

void zel_thread_manager_get_error(char* text, size_t size) {
  if (text == nullptr || size == 0) return;
  ManagerState& m = manager();
  ManagerLock lock;
  snprintf(text, size, "%s", m.error_text);
}

uint32_t zel_thread_manager_get_cap() { return manager().cap.load(); }

void zel_thread_manager_reset_state() {
  ManagerState& m = manager();
  ManagerLock lock;
  for (TaskQueue& queue : m.queues) queue = TaskQueue{};
  m.state_word = 0;
  m.current_type = 0;
  m.error_text[0] = '\0';
  m.result = ZEL_OK;
  m.cap = ZEL_TM_QUEUES;
}
