// The terminal-management client: when to call the management server, and
// one call from the connection to the server's finish.
#include "tms/tms.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "comm/network.h"
#include "core/datetime.h"
#include "core/datetime_codec.h"
#include "core/debug.h"
#include "core/system.h"
#include "core/thread_manager.h"
#include "devices/keypad.h"
#include "shell/init.h"
#include "storage/config.h"
#include "tms/ipinfo.h"
#include "tms/manager.h"
#include "tms/protocol.h"

namespace {

// Section and key names shared by the rules and the call itself; a name changed here must also
// change in the functions at the end, which spell "tms" out.
constexpr const char* kTms = "tms";
constexpr const char* kConfiguration = "configuration";
// Retry delay in seconds. A failed exchange doubles it up to the maximum: 600, 1200, 2400, 4800,
// then 7200 from there on.
constexpr int32_t kDelayStart = 600;
constexpr int32_t kDelayMax = 7200;
constexpr uint32_t kScheduleWindow = 1800;
// Serves two rules: the least gap in seconds between the last call and a scheduled one, and the
// length of the daily slot in check_periodic.
constexpr uint32_t kSlotWindow = 300;
// The parser promises room for this many bytes at its write position, so a larger pass could run
// past the buffer.
constexpr uint32_t kPassMax = ZEL_TMS_HELD_MAX;
// These three come from the parser and are not failures in themselves, but being non-zero, each
// one ends the send and receive loop in zel_tms_main when it gets that far.
constexpr ResultCode kFinished = 0x7E01;
constexpr ResultCode kRestart = 0x7E02;
constexpr ResultCode kMoreData = 0x7E00;
constexpr uint32_t kTmsTransaction = 255;

// A missing or unreadable setting gives the fallback, so callers cannot tell it from a stored
// value that equals the fallback.
int32_t number(const char* section, const char* key, int32_t fallback) {
  int32_t value = fallback;
  if (zel_config_get_number(section, key, &value) != ZEL_OK) return fallback;
  return value;
}

uint32_t seconds(const DateTimeRecord& datetime) {
  return static_cast<uint32_t>(zel_datetime_getTimeInSeconds(datetime));
}

// Compares the date alone; the time of day is left to the caller.
int compare_dates(const DateTimeRecord& a, const DateTimeRecord& b) {
  if (a.year != b.year) return a.year < b.year ? -1 : 1;
  if (a.month != b.month) return a.month < b.month ? -1 : 1;
  if (a.day != b.day) return a.day < b.day ? -1 : 1;
  return 0;
}

// One clock reading in two forms, so that all rules of a check judge the same moment. `secs` must
// be the seconds of `when`.
struct Now {
  DateTimeRecord when{};
  uint32_t secs = 0;
};

// "last connect"; false when there was none yet (long past). One in the
// future, left by a clock set back, becomes now (and is stored so), so that
// no rule waits until the clock catches up.
bool last_connect(const Now& now, DateTimeRecord* last) {
  if (zel_config_get_datetime(kTms, "last connect", last) != ZEL_OK) return false;
  if (seconds(*last) > now.secs) {
    *last = now.when;
    zel_config_set_datetime(kTms, "last connect", now.when);
  }
  // After true, `last` is not later than now, so the callers can measure forward from it.
  return true;
}

// The terminal's own time of day for the daily rules, from the last eight
// characters of its serial number (all of them when it is shorter).
void daily_slot(uint8_t* hour, uint8_t* minute, uint8_t* second) {
  // Zeroed first, so that a serial number that is not filled in reads as empty and gives the slot
  // 00:00:00.
  char serial[64] = {};
  zel_sys_getSN(serial, sizeof serial);
  const size_t length = strnlen(serial, sizeof serial);
  const char* tail = serial + (length > 8 ? length - 8 : 0);
  uint32_t n = 0;
  // Stops at the first character that is not a digit. Eight digits stay below 100,000,000 and fit
  // 32 bits. A tail of "00012345" gives n = 12345: second 12345 % 60 = 45, minute 123 % 60 = 3,
  // hour 12300 % 24 = 12, so the slot is 12:03:45.
  for (; *tail >= '0' && *tail <= '9'; ++tail) n = n * 10 + static_cast<uint32_t>(*tail - '0');
  *second = static_cast<uint8_t>(n % 60);
  *minute = static_cast<uint8_t>((n / 100) % 60);
  *hour = static_cast<uint8_t>(((n / 100) * 100) % 24);
}

// Keeps the date and replaces its time of day with the terminal's slot.
DateTimeRecord at_slot(DateTimeRecord date) {
  daily_slot(&date.hour, &date.minute, &date.second);
  return date;
}

DateTimeRecord days_later(DateTimeRecord date, int32_t days) {
  // The date function takes a 16-bit count, so a long span goes in steps: 70000 days are added as
  // 65535 and then 4465. A negative span adds nothing.
  for (int32_t left = std::max(days, 0); left > 0;) {
    const int32_t step = std::min(left, 65535);
    zel_datetime_addDayToGregorianDate(static_cast<uint16_t>(step), &date);
    left -= step;
  }
  return date;
}

uint32_t day_number(const DateTimeRecord& date) {
  uint32_t days = 0;
  zel_DateTime_get_day_difference_from_1970(date, &days);
  return days;
}

// Due from the scheduled second until 1800 seconds later, provided the last call is more than 300
// seconds old. A schedule at 10:00:00 can thus start a call up to 10:30:00; at 10:30:01 the entry
// is dropped.
bool check_schedule(const Now& now) {
  DateTimeRecord schedule{};
  if (zel_config_get_datetime(kTms, "schedule", &schedule) != ZEL_OK) return false;
  const uint32_t at = seconds(schedule);
  if (now.secs < at) return false;
  if (now.secs > at + kScheduleWindow) {
    // Removing the expired entry also affects later answers: due_call then reports a periodic call
    // as 5 instead of 7, and zel_tms_update_needed no longer sees a schedule.
    zel_config_remove_config(kTms, "schedule");
    return false;
  }
  DateTimeRecord last{};
  if (!last_connect(now, &last)) return true;
  // zel_tms_main stamps "last connect", so a schedule still stored does not start another call at
  // the very next check.
  return now.secs > seconds(last) + kSlotWindow;
}

// Due once `tcmd` days have passed since the last call and the daily slot of that day is reached.
// With a last call on the 1st and 7 days, that is the 8th at the slot, and the rule stays due
// until a call moves "last connect".
bool check_command(const Now& now) {
  if (number(kConfiguration, "tcen", 0) == 0) return false;
  // With an update pending, check_retry and its growing delay decide instead.
  if (number(kTms, "need update", 0) == 1) return false;
  DateTimeRecord last{};
  if (!last_connect(now, &last)) return true;
  // The server may set the interval to 0 or below: the rule is off then,
  // not due right after every call.
  const int32_t wanted = number(kConfiguration, "tcmd", 7);
  if (wanted <= 0) return false;
  const uint32_t a = day_number(last);
  const uint32_t b = day_number(now.when);
  // The smaller is taken from the larger, so the unsigned subtraction cannot wrap.
  const uint32_t days = a > b ? a - b : b - a;
  if (days < static_cast<uint32_t>(wanted)) return false;
  return now.secs >= seconds(at_slot(days_later(last, wanted)));
}

// A non-zero "connect" asks for a call at once, without any delay. Otherwise a pending update
// waits for the stored delay after the last call.
bool check_retry(const Now& now) {
  if (number(kTms, "connect", 0) != 0) return true;
  if (number(kTms, "need update", 0) == 0) return false;
  DateTimeRecord last{};
  if (!last_connect(now, &last)) return true;
  const int32_t delay = number(kTms, "delay time", kDelayStart);
  // Strictly later than the delay; a negative stored delay counts as 0.
  return now.secs > seconds(last) + static_cast<uint32_t>(std::max(delay, 0));
}

// On the due date itself the call waits for the daily slot and its 300 seconds; once that date is
// past, any time will do. With a last call on the 1st and a period of 3, the 4th offers the slot
// alone and the 5th the whole day.
bool check_periodic(const Now& now) {
  const int32_t period = number(kConfiguration, "tcp", 0);
  if (period == 0) return false;
  DateTimeRecord last{};
  if (!last_connect(now, &last)) return true;
  const DateTimeRecord due = days_later(last, period);
  const int order = compare_dates(now.when, due);
  if (order < 0) return false;
  if (order > 0) return true;
  const uint32_t slot = seconds(at_slot(now.when));
  return now.secs >= slot && now.secs <= slot + kSlotWindow;
}

void set_now(const char* key) {
  DateTimeRecord now{};
  // If the clock cannot be read, the key keeps its former value.
  if (zel_sys_get_datetime(&now) == ZEL_OK) zel_config_set_datetime(kTms, key, now);
}

// Read and pass sizes for the link's speed. A size the server set to 0 or
// below would make passes that read nothing for ever: the class default.
void sizes_for_speed(uint32_t speed, uint32_t* read_size, uint32_t* pass_size) {
  struct SpeedClass {
    const char* read_key;
    const char* pass_key;
    int32_t read_default;
    int32_t pass_default;
  };
  static constexpr SpeedClass kClasses[] = {{"fbuffer", "fsave", 65536, 204800},
                                            {"nbuffer", "nsave", 10240, 51200},
                                            {"sbuffer", "ssave", 1024, 1024}};
  // Speed 0 takes the first class, 1 the second, and 2 or more the last.
  const SpeedClass& c = kClasses[std::min<uint32_t>(speed, 2)];
  // The fallback 0 sends a missing setting down the same path as an unusable one, to the class
  // default.
  int32_t read = number(kConfiguration, c.read_key, 0);
  int32_t pass = number(kConfiguration, c.pass_key, 0);
  if (read <= 0) {
    ZEL_LOG(ZEL_LOG_WARNING, "Buffer size %d unusable, using %d", read, c.read_default);
    read = c.read_default;
  }
  if (pass <= 0) {
    ZEL_LOG(ZEL_LOG_WARNING, "Save size %d unusable, using %d", pass, c.pass_default);
    pass = c.pass_default;
  }
  if (static_cast<uint32_t>(pass) > kPassMax) {
    ZEL_LOG(ZEL_LOG_WARNING, "Save size should be less than %d", static_cast<int>(kPassMax));
    pass = static_cast<int32_t>(kPassMax);
  }
  // A single read must not bring more than the pass may hold: a read size of 65536 with a save
  // size of 20000 becomes 20000. This comes after the cap, so the read size respects the cap too.
  read = std::min(read, pass);
  ZEL_LOG(ZEL_LOG_INFO, "Setting buffer size: %d, save size: %d", read, pass);
  *read_size = static_cast<uint32_t>(read);
  *pass_size = static_cast<uint32_t>(pass);
}

// The handle's state decides first: a connection that stands counts whatever the wait returned.
// Next comes a cancel from either side, then the wait's code, then the handle's. ZEL_FAILURE
// closes the chain, so that a handle without a connection cannot yield ZEL_OK.
ResultCode connect_result(const NetworkHandle* handle, ResultCode waited) {
  if (handle->state == ZEL_CONNECT_CONNECTED) return ZEL_OK;
  if (waited == ZEL_CANCELLED || handle->result == ZEL_CANCELLED) return ZEL_CANCELLED;
  return waited != ZEL_OK ? waited : (handle->result != ZEL_OK ? handle->result : ZEL_FAILURE);
}

bool same_second(const DateTimeRecord& a, const DateTimeRecord& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second;
}

uint32_t due_call(const DateTimeRecord& when);

}  // namespace

// A startup begins again with the shortest retry delay. "need update" is not touched here, so a
// pending update is still retried.
ResultCode zel_tms_init() {
  zel_config_set_number(kTms, "delay time", kDelayStart);
  zel_tms_manager_remove_fw_files();
  zel_tms_manager_remove_application_file();
  return ZEL_OK;
}

uint32_t zel_tms_check() {
  // Asked at every idle pass, the answer changes only with the clock's
  // second or a setting: it is worked out again only then (the date
  // arithmetic reads the time zone file at every call).
  static std::mutex lock;
  static struct {
    bool valid = false;
    DateTimeRecord when{};
    uint64_t generation = 0;
    char serial[64] = {};  // the daily slot's source
    uint32_t kind = 0;
  } memo;
  DateTimeRecord when{};
  // Without a clock no rule can be judged, so no call is due and the memo stays as it was.
  if (zel_sys_get_datetime(&when) != ZEL_OK) return 0;
  // Read before the rules run: a setting changed while they work leaves an older generation in the
  // memo, which forces a fresh look.
  const uint64_t generation = zel_config_generation();
  char serial[sizeof memo.serial] = {};
  zel_sys_getSN(serial, sizeof serial);
  // Held through due_call, so a second caller waits and can then use the answer just worked out.
  std::lock_guard<std::mutex> guard(lock);
  if (memo.valid && memo.generation == generation && same_second(memo.when, when) &&
      std::strcmp(memo.serial, serial) == 0) {
    return memo.kind;
  }
  const uint32_t kind = due_call(when);
  // What the check itself wrote moves the generation: the next pass looks
  // again, on the settings as they now are.
  memo.valid = true;
  memo.when = when;
  memo.generation = generation;
  std::memcpy(memo.serial, serial, sizeof serial);
  memo.kind = kind;
  return kind;
}

namespace {

// The first rule that holds names the call, so the order is a priority. check_schedule also has to
// come before the periodic branch, because it removes an expired entry whose presence would turn 5
// into 7.
uint32_t due_call(const DateTimeRecord& when) {
  Now now;
  now.when = when;
  now.secs = seconds(when);
  if (check_schedule(now)) return 6;
  if (check_command(now)) return 1;
  if (check_retry(now)) return 5;
  if (check_periodic(now)) {
    DateTimeRecord schedule{};
    return zel_config_get_datetime(kTms, "schedule", &schedule) == ZEL_OK ? 7 : 5;
  }
  return 0;
}

}  // namespace

void zel_tms_wait_connect() {
  if (zel_kb_checkKey('C') == 1) {
    zel_thread_manager_add_task_ex(0, "zel_thread_manager_noop", zel_thread_manager_noop, nullptr,
                                   nullptr, ZEL_TM_ONE_SHOT);
    zel_thread_manager_skip_last(1);
  } else {
    // The pause keeps the connection wait from polling in a tight loop.
    zel_sys_delay(100);
  }
}

ResultCode zel_tms_send(NetworkHandle* handle, uint16_t type, const uint8_t* message_id) {
  ZelTmsRequest* request = nullptr;
  ResultCode result = zel_tms_protocol_init_request(&request);
  if (result != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot init request: %d", result);
    return result;
  }
  char terminal_code[64] = {};
  // A terminal without a code still calls, with an empty string in its place.
  if (zel_config_get_text(kConfiguration, "tc", terminal_code, sizeof terminal_code) != ZEL_OK) {
    terminal_code[0] = '\0';
  }
  result = zel_tms_protocol_fill(request, type, message_id, terminal_code);
  if (result == ZEL_OK) {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    result = zel_tms_protocol_get_request_data(request, &data, &length);
    if (result == ZEL_OK) {
      // Stale input goes before the request, never after: what waits
      // once it is out may be its answer.
      zel_network_flush(handle);
      result = zel_network_send(handle, data, length, 0);
    }
  }
  // Released after the send, since `data` was obtained from this request; a failed fill passes
  // here as well.
  zel_tms_protocol_clear_request(&request);
  return result;
}

ResultCode zel_tms_receive(NetworkHandle* handle, uint32_t read_size, uint32_t pass_size,
                           uint8_t* message_id) {
  uint8_t header[4] = {};
  // Holds the room on entry and the number of bytes received on return, here and for `want` below.
  uint32_t got = sizeof header;
  const ResultCode head = zel_network_receive(handle, header, &got, 0);
  // A short header counts as a failure even when the receive reports success, for the length would
  // be wrong.
  if (head != ZEL_OK || got != sizeof header) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot receive header: %d, %lu", head,
            static_cast<unsigned long>(got));
    return ZEL_RECEIVE_FAILED;
  }
  // Big-endian: 00 00 12 34 gives 4660 bytes to follow.
  uint32_t remaining = (static_cast<uint32_t>(header[0]) << 24) |
                       (static_cast<uint32_t>(header[1]) << 16) |
                       (static_cast<uint32_t>(header[2]) << 8) | header[3];
  ZEL_LOG(ZEL_LOG_INFO, "response length: %u", remaining);
  ZelTmsResponse* response = nullptr;
  ResultCode status = zel_tms_protocol_init_response(remaining, &response);
  if (status != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot init response: %d", status);
    return status;
  }
  // A read size of 0 would ask for nothing and keep the inner loop from advancing.
  if (read_size == 0) read_size = 1;
  pass_size = std::clamp<uint32_t>(pass_size, 1, kPassMax);
  // A response of length 0 skips the loop and returns ZEL_OK, upon which zel_tms_main sends the
  // next request. The parser's count of empty responses bounds this.
  while (remaining > 0) {
    uint8_t* write = nullptr;
    // Asked anew for each pass, because the bytes the parser still holds decide where the next
    // ones go.
    status = zel_tms_protocol_get_response_data(response, &write);
    if (status != ZEL_OK) break;
    uint32_t pass = 0;
    ResultCode received = ZEL_OK;
    while (pass < pass_size && pass < remaining) {
      // With reads of 10240, passes of 51200 and 15000 bytes left, the reads ask for 10240 and
      // then 4760, after which the parser runs.
      uint32_t want = std::min({read_size, pass_size - pass, remaining - pass});
      received = zel_network_receive(handle, write + pass, &want, 0);
      pass += want;   // a failed receive still counts what arrived
      if (received != ZEL_OK) {
        ZEL_LOG(ZEL_LOG_WARNING, "Cannot receive data: %d", received);
        break;
      }
    }
    if (received != ZEL_OK) {
      // What arrived still goes to the parser: a file's bytes are kept for
      // the next call to resume from.
      if (pass > 0) zel_tms_protocol_extract(response, pass, message_id);
      // The network's failure is what the caller gets, whatever the parser made of the partial
      // pass.
      status = received;
      break;
    }
    status = zel_tms_protocol_extract(response, pass, message_id);
    ZEL_LOG(ZEL_LOG_INFO, "Extract: 0x%x, read: %u, length: %u", static_cast<unsigned>(status),
            pass, remaining);
    // More data needed is normal between passes. If it is still the status after the last byte, it
    // is returned and zel_tms_main treats the call as failed.
    if ((status != ZEL_OK && status != kMoreData) || pass >= remaining) break;
    remaining -= pass;
  }
  if (handle->comm_type == ZEL_COMM_DONGLE) zel_sys_delay(2000);
  zel_tms_protocol_clear_response(&response);
  return status;
}

ResultCode zel_tms_main(uint32_t kind, uint8_t flag) {
  zel_thread_manager_set_current_transaction(kTmsTransaction);
  // Stamped before connecting, so that a call that cannot connect also counts as the last one, and
  // again after the exchange, so that delays run from its end.
  set_now("last connect");
  // Cleared at the start; left at 1, it would make check_retry find the next call due at once.
  zel_config_set_number(kTms, "connect", 0);
  // The flag decides whether a failure is retried: with 0, check_retry does not ask for another
  // call after it.
  zel_config_set_number(kTms, "need update", flag);
  // On GPRS the call first records the SIM, as a USSD task of the worker.
  if (zel_network_get_type() == ZEL_COMM_GPRS) {
    char unused[2] = {};
    zel_network_ussd_handle([](char*, size_t) { return zel_init_get_sim_info(); }, unused,
                            sizeof unused);
  }

  ResultCode result = ZEL_FAILURE;
  NetworkHandle* handle = zel_network_get_handle(ZEL_DEST_TMS);
  if (handle == nullptr) return result;
  ResultCode waited = ZEL_FAILURE;
  zel_thread_manager_wait(handle->queue, &waited, zel_tms_wait_connect);
  result = connect_result(handle, waited);
  if (result != ZEL_OK) {
    zel_network_close(handle, result == ZEL_CANCELLED ? 1 : 0);
    return result;
  }
  if (zel_ipinfo_is_available() == 1) zel_ipinfo_set_info();

  uint32_t read_size = 0;
  uint32_t pass_size = 0;
  sizes_for_speed(zel_network_get_connection_speed(handle), &read_size, &pass_size);
  uint8_t message_id[ZEL_TMS_MESSAGE_ID_SIZE] = {};
  // Each round is one request and one response. The first carries no message id and so opens a new
  // call; later ones return the id just received. Any non-zero result ends the loop, the server's
  // finish included.
  for (bool first = true; result == ZEL_OK; first = false) {
    result = zel_tms_send(handle, static_cast<uint16_t>(kind), first ? nullptr : message_id);
    if (result == ZEL_OK) result = zel_tms_receive(handle, read_size, pass_size, message_id);
  }
  set_now("last connect");

  if (result == kFinished) {
    zel_config_set_number(kTms, "delay time", kDelayStart);
    zel_config_set_number(kTms, "need update", 0);
    zel_tms_manager_post_finish();
    // For the caller a finished call is a success.
    result = ZEL_OK;
  } else if (result == kRestart) {
    zel_network_check_ppp_close();
    zel_sys_restart();
  } else {
    const int32_t delay = number(kTms, "delay time", kDelayStart);
    // Doubled in 64 bits, since a large stored value would overflow 32 before the cap applies.
    const int32_t doubled =
        static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(delay) * 2, kDelayMax));
    zel_config_set_number(kTms, "delay time", doubled);
    ZEL_LOG(ZEL_LOG_INFO, "TMS call failed: %d, next delay %d", result, doubled);
  }
  zel_network_close(handle, 0);
  zel_network_check_ppp_close();
  return result;
}

uint8_t zel_tms_update_needed() {
  int32_t need_update = 0;
  zel_config_get_number("tms", "need update", &need_update);
  if (need_update != 0) return 1;
  DateTimeRecord schedule{};
  // Any date that can be read counts, even one already past.
  if (zel_config_get_datetime("tms", "schedule", &schedule) == ZEL_OK) return 1;
  int32_t stored = 0;
  zel_config_get_number("tms", "schedule", &stored);
  return stored != 0 ? 1 : 0;
}

ResultCode zel_tms_set_update_needed() {
  // Already known: the retry rule and its doubled delay decide the next
  // call, not every host answer that repeats the flag.
  int32_t needed = 0;
  if (zel_config_get_number("tms", "need update", &needed) == ZEL_OK && needed == 1) return ZEL_OK;
  // "connect" is written first: if the second write fails, check_retry still finds a call due.
  for (const char* key : {"connect", "need update"}) {
    int32_t value = 0;
    if (zel_config_get_number("tms", key, &value) == ZEL_OK && value == 1) continue;
    const ResultCode result = zel_config_set_number("tms", key, 1);
    if (result != ZEL_OK) return result;
  }
  return ZEL_OK;
}
