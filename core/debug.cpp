// The debug log: builds lines in the system's line format and writes them to
// the current output. It never fails loudly: every error is returned and
// otherwise swallowed.
#include "core/debug.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/file.h"
#include "core/system.h"
#include "core/thread.h"

std::atomic<int16_t> gLogLevel{ZEL_LOG_INFO};
int16_t savedGLogLevel = 0;

namespace {

constexpr uint32_t kLockTimeoutMs = 100;
constexpr uint8_t kAppendMode = 18;
constexpr const char* kLogFileName = "debug.log";
constexpr const char* kOlderLogFileName = "debug.log.1";
// The log file is started afresh past this size; one older file is kept.
constexpr uint32_t kLogFileLimit = 1024 * 1024;

// One source line writes a burst of at most this many lines (a listing at
// start-up passes whole), then this many a second; the rest are counted and
// the count written once their second is over, so that a loop of warnings
// cannot rotate every earlier line out of the log.
constexpr uint32_t kRepeatBurst = 100;
constexpr uint32_t kRepeatsPerSecond = 20;
constexpr uint32_t kTicksPerSecond = 100;
constexpr size_t kRepeatSlots = 32;

constexpr size_t kRepeatFileSize = 48;

// A copy of the file name: the caller's text need not outlive the call.
struct RepeatSlot {
  char file[kRepeatFileSize] = {};
  int32_t line = 0;
  uint32_t second = 0;      // of the last line of this source line
  uint32_t tokens = 0;      // lines it may still write
  uint32_t refilled = 0;    // tick up to which its tokens were given
  uint32_t held = 0;
};

struct DebugState {
  // Read without a lock on every line; atomic only to keep the read defined.
  std::atomic<uint32_t> output{ZEL_LOG_OFF};
  ZelMutex mutex = PTHREAD_MUTEX_INITIALIZER;
  // Guards the log file handle and its size: pieces written without the log
  // mutex, the output switch and the rotation all reach the same handle.
  std::mutex file_mutex;
  ZelFile file = nullptr;
  uint32_t file_size = 0;
  // The log file's descriptor, for the crash handler (which takes no lock).
  std::atomic<int> file_descriptor{-1};
  // The source lines written lately, by the second they were counted in.
  std::mutex repeat_mutex;
  RepeatSlot repeats[kRepeatSlots];
  // The service port of mode ZEL_LOG_USB, set once at start-up.
  std::atomic<const DebugPort*> port{nullptr};
};

DebugState& state() {
  static DebugState instance;
  return instance;
}

const char* level_tag(int16_t level) {
  switch (level) {
    case ZEL_LOG_CRITICAL: return "[CRIT] ";
    case ZEL_LOG_WARNING: return "[WARN] ";
    case ZEL_LOG_INFO: return "[INFO] ";
    default: return "[UNKO] ";
  }
}

// Appends to a bounded line buffer; a piece that does not fit is cut.
void append(char* line, size_t& used, const char* format, ...) __attribute__((format(printf, 3, 4)));
void append(char* line, size_t& used, const char* format, ...) {
  if (used >= ZEL_LOG_LINE_SIZE - 1) return;
  va_list args;
  va_start(args, format);
  const int written = vsnprintf(line + used, ZEL_LOG_LINE_SIZE - used, format, args);
  va_end(args);
  if (written > 0) {
    used += static_cast<size_t>(written);
    if (used > ZEL_LOG_LINE_SIZE - 1) used = ZEL_LOG_LINE_SIZE - 1;
  }
}

// File mutex held by the callers of these three.
ResultCode open_log_file(DebugState& s) {
  const ResultCode result = zel_file_open(kLogFileName, 255, &s.file, kAppendMode);
  if (result != ZEL_OK) {
    s.file = nullptr;
    return result;
  }
  uint32_t size = 0;
  zel_file_getSize(kLogFileName, &size);
  s.file_size = size;
  s.file_descriptor = fileno(s.file);
  return ZEL_OK;
}

ResultCode close_log_file(DebugState& s) {
  if (s.file == nullptr) return ZEL_OK;
  s.file_descriptor = -1;
  const ResultCode result = zel_file_close(s.file);
  s.file = nullptr;
  s.file_size = 0;
  return result;
}

// Moves a full log file aside (replacing the older one) and starts a new one.
void rotate_when_full(DebugState& s) {
  if (s.file == nullptr || s.file_size < kLogFileLimit) return;
  close_log_file(s);
  zel_file_rename(kLogFileName, kOlderLogFileName);
  open_log_file(s);
}

bool same_source(const RepeatSlot& slot, const char* file, int32_t line) {
  return slot.line == line && std::strncmp(slot.file, file, kRepeatFileSize - 1) == 0;
}

bool slot_free(const RepeatSlot& slot) { return slot.line == 0; }

struct HeldReport {
  char file[kRepeatFileSize];
  int32_t line;
  uint32_t count;
};

void hand_out(const RepeatSlot& slot, HeldReport* reports, size_t* report_count) {
  HeldReport& report = reports[(*report_count)++];
  std::memcpy(report.file, slot.file, kRepeatFileSize);
  report.line = slot.line;
  report.count = slot.held;
}

// Whether a line of this source line may be written now. The counts of
// lines held back in a second now over are handed out, to be written.
bool admit_line(DebugState& s, const char* file, int32_t line, HeldReport* reports,
                size_t* report_count) {
  *report_count = 0;
  const uint32_t tick = zel_sys_get_tick();
  const uint32_t second = tick / kTicksPerSecond;
  std::lock_guard<std::mutex> lock(s.repeat_mutex);
  RepeatSlot* found = nullptr;
  RepeatSlot* oldest = &s.repeats[0];
  for (RepeatSlot& slot : s.repeats) {
    if (slot.held != 0 && slot.second != second) {
      hand_out(slot, reports, report_count);
      slot.held = 0;
    }
    if (found == nullptr && !slot_free(slot) && same_source(slot, file, line)) found = &slot;
    if (slot_free(slot) || (!slot_free(*oldest) && slot.second < oldest->second)) oldest = &slot;
  }
  if (found == nullptr) {
    found = oldest;
    if (found->held != 0) hand_out(*found, reports, report_count);
    *found = RepeatSlot{};
    std::snprintf(found->file, sizeof found->file, "%s", file);
    found->line = line;
    found->tokens = kRepeatBurst;
    found->refilled = tick;
  }
  found->second = second;
  const uint32_t given = (tick - found->refilled) * kRepeatsPerSecond / kTicksPerSecond;
  if (given > 0) {
    found->tokens = std::min(kRepeatBurst, found->tokens + given);
    found->refilled += given * kTicksPerSecond / kRepeatsPerSecond;
  }
  if (found->tokens > 0) {
    --found->tokens;
    return true;
  }
  ++found->held;
  return false;
}

void write_held_reports(const HeldReport* reports, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    char text[ZEL_LOG_LINE_SIZE] = {};
    size_t used = 0;
    append(text, used, "%s%-20s|%5d | %lu more lines of this source line not written",
           level_tag(ZEL_LOG_WARNING), reports[i].file, static_cast<int>(reports[i].line),
           static_cast<unsigned long>(reports[i].count));
    zel_debug_println(text);
  }
}

}  // namespace

// The log mutex is initialised statically and lives as long as the process:
// other threads may still log while the log is set up again or closed, and
// a mutex made anew or destroyed under them is undefined (a destroyed one
// refused every later line).
ResultCode zel_debug_init() {
  DebugState& s = state();
  s.output = ZEL_LOG_OFF;
  return ZEL_OK;
}

ResultCode zel_debug_close() {
  zel_debug_set_output(ZEL_LOG_OFF);
  return ZEL_OK;
}

void zel_debug_set_level(int16_t level) { gLogLevel = level; }

int16_t zel_debug_get_level() { return gLogLevel; }

ResultCode zel_debug_set_output(uint32_t mode) {
  DebugState& s = state();
  const uint32_t current = s.output;
  if (mode == current) return ZEL_OK;

  // The result is that of the file step when it acted, else of the port step.
  ResultCode result = ZEL_OK;
  if (mode == ZEL_LOG_USB) {
    const DebugPort* port = s.port.load();
    result = port != nullptr ? port->open() : ZEL_FAILURE;
  } else if (current == ZEL_LOG_USB) {
    const DebugPort* port = s.port.load();
    result = port != nullptr ? port->close() : ZEL_OK;
  }
  // Under the log mutex, so that no line is cut by the switch, and the file
  // mutex, so that no unlocked piece writes to a file being closed.
  const bool locked = zel_thread_mutex_lock(&s.mutex, ZEL_WAIT_FOREVER) == ZEL_OK;
  {
    std::lock_guard<std::mutex> file_lock(s.file_mutex);
    if (mode == ZEL_LOG_FILE) {
      close_log_file(s);
      result = open_log_file(s);
    } else if (current == ZEL_LOG_FILE) {
      result = close_log_file(s);
    }
    s.output = mode;
  }
  if (locked) zel_thread_mutex_unlock(&s.mutex);
  return result;
}

int zel_debug_crash_descriptor() {
  DebugState& s = state();
  switch (s.output.load()) {
    case ZEL_LOG_OFF:
    case ZEL_LOG_USB:
      return STDERR_FILENO;
    case ZEL_LOG_FILE: {
      const int descriptor = s.file_descriptor.load();
      return descriptor >= 0 ? descriptor : STDERR_FILENO;
    }
    default:
      return STDOUT_FILENO;
  }
}

uint32_t zel_debug_get_output() { return state().output; }

void zel_debug_silent(uint8_t on) {
  if ((on == 1 && gLogLevel != 0) || (on == 0 && gLogLevel == 0)) {
    const int16_t kept = gLogLevel.exchange(savedGLogLevel);
    savedGLogLevel = kept;
  }
}

ResultCode zel_debug_printf(int16_t level, const char* file, const char* function, int32_t line,
                            uint8_t flags, const char* format, ...) {
  if (state().output == ZEL_LOG_OFF) return ZEL_OK;
  if (level > gLogLevel) return ZEL_OK;
  // Counted by the source line it shows: a line that shows none (a dump's
  // rows, bounded by what they dump) is not.
  if (file != nullptr && line > 0 && (flags & ZEL_LOG_LINE) != 0) {
    HeldReport reports[kRepeatSlots + 1];
    size_t report_count = 0;
    const bool admitted = admit_line(state(), file, line, reports, &report_count);
    write_held_reports(reports, report_count);
    if (!admitted) return ZEL_OK;
  }

  char text[ZEL_LOG_LINE_SIZE] = {};
  size_t used = 0;
  if (flags & ZEL_LOG_TAG) append(text, used, "%s", level_tag(level));
  const bool with_file = flags & ZEL_LOG_FILE_NAME;
  const bool with_line = flags & ZEL_LOG_LINE;
  if (with_file && with_line) {
    append(text, used, "%-20s|%5d | ", file, static_cast<int>(line));
  } else if (with_file) {
    append(text, used, "%-20s|", file);
  } else if (with_line) {
    append(text, used, "%5d | ", static_cast<int>(line));
  }
  if (flags & ZEL_LOG_FUNCTION) append(text, used, "%s | ", function);
  if (used < ZEL_LOG_LINE_SIZE - 1) {
    va_list args;
    va_start(args, format);
    vsnprintf(text + used, ZEL_LOG_LINE_SIZE - used, format, args);
    va_end(args);
  }
  return zel_debug_println(text);
}

ResultCode zel_debug_println(const char* text) {
  DebugState& s = state();
  const ResultCode locked = zel_thread_mutex_lock(&s.mutex, kLockTimeoutMs);
  if (locked != ZEL_OK) return locked;
  if (s.output == ZEL_LOG_FILE) {
    // Between lines, so that a line is never split over two files.
    std::lock_guard<std::mutex> file_lock(s.file_mutex);
    rotate_when_full(s);
  }
  ResultCode result = zel_debug_print(text);
  if (result == ZEL_OK) result = zel_debug_print("\n\r");
  zel_thread_mutex_unlock(&s.mutex);
  return result;
}

ResultCode zel_debug_print(const char* text) {
  DebugState& s = state();
  switch (s.output.load()) {
    case ZEL_LOG_OFF:
      return ZEL_OK;
    case ZEL_LOG_USB: {
      const DebugPort* port = s.port.load();
      if (port == nullptr) return ZEL_FAILURE;
      return port->write(reinterpret_cast<const uint8_t*>(text),
                         static_cast<uint32_t>(std::strlen(text)));
    }
    case ZEL_LOG_FILE: {
      std::lock_guard<std::mutex> file_lock(s.file_mutex);
      if (s.file == nullptr) return ZEL_FILE_WRITE_FAILED;
      const auto length = static_cast<uint32_t>(std::strlen(text));
      const ResultCode result = zel_file_write(s.file, text, length);
      // Flushed at once so that a crash loses no line.
      fflush(s.file);
      if (result == ZEL_OK) s.file_size += length;
      return result;
    }
    default:
      printf("%s", text);
      fflush(stdout);
      return ZEL_OK;
  }
}

ResultCode zel_debug_printlnHEX(const char* text, uint16_t value) {
  ResultCode result = zel_debug_print(text);
  if (result != ZEL_OK) return result;
  char hex[8];
  snprintf(hex, sizeof hex, "%02x", value);
  return zel_debug_print(hex);
}

ResultCode zel_debug_printHEX(const char* caption, const void* data, uint32_t length) {
  // A dump is information: it follows the threshold as an information line.
  if (state().output == ZEL_LOG_OFF || ZEL_LOG_INFO > gLogLevel) return ZEL_OK;
  ResultCode result = zel_debug_print(caption);
  if (result != ZEL_OK) return result;
  result = zel_debug_Dump_Hex(data, length);
  const ResultCode end = zel_debug_println("");
  return result != ZEL_OK ? result : end;
}

ResultCode zel_debug_Dump_Hex(const void* data, uint32_t length) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  ResultCode result = zel_debug_println(" ");
  for (uint32_t row = 0; row < length; row += 16) {
    char text[96];
    size_t used = 0;
    used += static_cast<size_t>(snprintf(text + used, sizeof text - used, "%08lx ",
                                         static_cast<unsigned long>(row)));
    for (uint32_t i = row; i < row + 16; ++i) {
      if (i < length) {
        used += static_cast<size_t>(snprintf(text + used, sizeof text - used, "%02x ", bytes[i]));
      } else {
        used += static_cast<size_t>(snprintf(text + used, sizeof text - used, "   "));
      }
    }
    for (uint32_t i = row; i < row + 16; ++i) {
      char c = ' ';
      if (i < length) c = (bytes[i] >= 0x21 && bytes[i] <= 0x7E) ? static_cast<char>(bytes[i]) : '.';
      text[used++] = c;
    }
    text[used] = '\0';
    result = zel_debug_println(text);
  }
  return result;
}

void zel_debug_set_port(const DebugPort* port) { state().port = port; }

void zel_debug_reset_state() {
  DebugState& s = state();
  {
    std::lock_guard<std::mutex> file_lock(s.file_mutex);
    close_log_file(s);
  }
  s.output = ZEL_LOG_OFF;
  gLogLevel = ZEL_LOG_INFO;
  savedGLogLevel = 0;
  std::lock_guard<std::mutex> lock(s.repeat_mutex);
  for (RepeatSlot& slot : s.repeats) slot = RepeatSlot{};
}
