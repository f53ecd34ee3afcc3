// Common dialogs: each prepares its texts (looked up by key) and calls a
// widget of the toolkit. The module mutex guards only the main page's reload
// flag; the LED and tone patterns run on detached threads of their own.
#include "ui/dialogs.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/battery.h"
#include "core/convert.h"
#include "core/datetime.h"
#include "core/debug.h"
#include "core/system.h"
#include "core/secret.h"
#include "core/thread.h"
#include "devices/barcode.h"
#include "devices/display.h"
#include "financial/settle.h"
#include "financial/transaction_type.h"
#include "services/kalabarg.h"
#include "shell/menu.h"
#include "storage/config.h"
#include "storage/configuration.h"
#include "storage/i18n.h"
#include "security/access_codes.h"
#include "storage/permission.h"
#include "ui/entry.h"
#include "ui/select.h"
#include "ui/widget.h"

namespace {

// Wraps the toolkit's widgets into complete conversations and hands back a result code, with the
// answer written through a pointer. The message variants end in zel_widget_message_timeout, and a
// wrong password is reported through *allowed, not through the result. Light and sound take a
// separate path: zel_widget_state_actions counts a pattern, starts its thread and returns, and the
// process's end waits for that count to drop. The idle loop polls zel_widget_should_reload, which
// compares the settle and battery states with those seen last and then reads the flag set through
// zel_widget_set_reload_main_page.
constexpr uint32_t kMessageMs = 3000;
constexpr uint32_t kCancelledMs = 1500;
constexpr uint32_t kPasswordMs = 10000;
constexpr uint32_t kSelectMs = 20000;
constexpr uint32_t kBrightnessMs = 30000;
constexpr uint16_t kFontSlot = 5;
// One less than the 64 pointers of the list in zel_widget_select_old_api, whose last entry has to
// stay null as the end mark.
constexpr uint32_t kOldApiItems = 63;

// The last two fields remember what the idle loop saw on its previous call. They start at 0, so a
// condition that already holds at the first call counts as a change.
struct DialogState {
  ZelMutex mutex = PTHREAD_MUTEX_INITIALIZER;
  uint8_t reload = 0;
  uint8_t battery_critical = 0;   // main thread only
  uint8_t settle_shown = 0;       // main thread only
};

// Built on first use, so a call from another file's static initialisation still finds a ready
// mutex.
DialogState& state() {
  static DialogState instance;
  return instance;
}

struct CodeText {
  ResultCode code;
  const char* key;
};

// Searched from the top by zel_widget_error_message; a code without a row shows no box. Different
// codes may share a text, as 10, 73 and 175 do.
constexpr CodeText kCodeTexts[] = {
    {4, ZEL_TEXT_KEY("anjam tarakonesh laghv shod")},
    {10, ZEL_TEXT_KEY("khata dar bargharari ertebat")},
    {73, ZEL_TEXT_KEY("khata dar bargharari ertebat")},
    {75, ZEL_TEXT_KEY("khata dar ersal etelaat")},
    {76, ZEL_TEXT_KEY("khata dar daryaft etelaat")},
    {161, ZEL_TEXT_KEY("ghalebe payam nadorost ast")},
    {171, ZEL_TEXT_KEY("khata peykarbandi")},
    {172, ZEL_TEXT_KEY("khata dar ersal etelaat")},
    {173, ZEL_TEXT_KEY("khata dar daryaft etelaat")},
    {175, ZEL_TEXT_KEY("khata dar bargharari ertebat")},
    {180, ZEL_TEXT_KEY("khata peykarbandi")},
    {203, ZEL_TEXT_KEY("khata dar neveshtane kelidha")},
    {221, ZEL_TEXT_KEY("khata dar bargharari ertebat ba pinpad")},
    {222, ZEL_TEXT_KEY("khata dar ramznegari pinpad")},
    {223, ZEL_TEXT_KEY("anjam tarakonesh laghv shod")},
    {257, ZEL_TEXT_KEY("khata dar anjam tarakonesh")},
};

// An access level that asks a password: its prompt, the longest password
// and its check.
struct PermissionLevel {
  uint8_t level;
  const char* prompt;
  // The shortest entry is fixed at 4 in zel_widget_check_permission, so a 4 here means exactly
  // four digits and the 6 of level 1 means four to six.
  uint16_t max_len;
  // Gets the entered digits as NUL-terminated text; ZEL_OK accepts them, and ZEL_TOO_MANY_TRIES
  // selects the blocked message.
  ResultCode (*check)(const char* password);
};

// Levels 0 and 4 are answered before this table is searched. Level 5 has no row and ends in
// ZEL_GENERIC_FAILURE.
constexpr PermissionLevel kPermissionLevels[] = {
    {1, ZEL_TEXT_KEY("ramz sarparast colon"), 6, zel_permission_checkSupervisorPassword},
    {2, ZEL_TEXT_KEY("ramz tosee dahande colon"), 4, zel_permission_checkDeveloperPassword},
    {3, ZEL_TEXT_KEY("ramz terminal colon"), 4, zel_permission_checkTerminalPassword},
    {6, ZEL_TEXT_KEY("ramz kargozari"), 4, zel_permission_checkBrokeragePassword},
    {7, ZEL_TEXT_KEY("ramz pinpad"), 4, zel_permission_checkPinpadPassword},
};

struct Operator {
  const char* key;
  const char* code;
};

// The order is fixed by operator_for, which returns an index into this table: 0, 1 or 2. A row
// moved here needs the same move there.
constexpr Operator kOperators[] = {
    {ZEL_TEXT_KEY("irancell"), "9937"},
    {ZEL_TEXT_KEY("hamrahe avval"), "9914"},
    {ZEL_TEXT_KEY("rightel"), "9921"},
};

// The title is shown as given, while the body is a key that is looked up first. Passing a key as
// title would put the key itself on screen.
ResultCode show_key(const char* title, const char* key, MessageKind kind) {
  char text[ZEL_I18N_TEXT_SIZE];
  return zel_widget_message(title, zel_i18n_gettext(key, text), kind);
}

// Tones are given in ms; the system sounds in 10 ms units.
void tone(uint16_t frequency, uint16_t duration_ms) {
  // The division drops the remainder: 180 ms becomes 18 units, and anything under 10 ms becomes 0.
  zel_sys_sound(frequency, static_cast<uint16_t>(duration_ms / 10));
}

// A setting that the read leaves unwritten counts as 0, which selects the last tone variant in
// play_pattern.
int32_t local_number(const char* key) {
  int32_t value = 0;
  zel_config_get_number("local", key, &value);
  return value;
}

void leds_off() {
  zel_sys_LEDSet(3, 0);
  zel_sys_LEDSet(1, 0);
  zel_sys_LEDSet(2, 0);
}

// Blocks for as long as the pattern lasts, so it belongs on pattern_thread and not on a caller's
// thread. It only lights LEDs; putting them out is left to the thread function.
void play_pattern(uint8_t pattern) {
  switch (pattern) {
    case ZEL_STATE_FAILURE: {
      zel_sys_LEDSet(3, 1);
      const int32_t kind = local_number("aerrort");
      if (kind == 1) tone(250, 50);
      else if (kind == 2) tone(1000, 180);
      else tone(400, 50);
      // Holds the red-pattern LED for half a second, since the thread clears all three as soon as
      // this function returns.
      zel_sys_delay(500);
      break;
    }
    case ZEL_STATE_SUCCESS: {
      zel_sys_LEDSet(1, 1);
      const int32_t kind = local_number("aokt");
      if (kind == 1) {
        tone(600, 10);
        zel_sys_delay(200);
        tone(600, 20);
        zel_sys_delay(200);
      } else if (kind == 2) {
        // Three short tones 400 ms apart, then a longer one: 3 x 400 + 200 = 1400 ms of pauses.
        for (int i = 0; i < 3; ++i) {
          tone(1400, 30);
          zel_sys_delay(400);
        }
        tone(1400, 70);
        zel_sys_delay(200);
      } else {
        tone(1300, 10);
        zel_sys_delay(200);
        tone(1300, 20);
        zel_sys_delay(200);
      }
      break;
    }
    case ZEL_STATE_WAIT_CARD:
      zel_sys_LEDSet(2, 1);
      tone(1100, 30);
      break;
    case ZEL_STATE_WARNING:
      zel_sys_LEDSet(3, 1);
      tone(600, 100);
      // The longest pause of the patterns. A longer one also needs a larger kPatternEndPolls, or
      // the process could end while it plays.
      zel_sys_delay(2000);
      break;
    case ZEL_STATE_CARD_TAKEN:
      zel_sys_beep();
      zel_sys_delay(200);
      zel_sys_beep();
      zel_sys_delay(200);
      zel_sys_beep();
      zel_sys_beep();
      break;
    default:
      break;
  }
}

// Pattern threads run detached; the process's end waits for them (up to the
// longest pattern), as one still playing would reach the device layer's state
// after its destruction.
std::atomic<int> g_patterns_playing{0};
constexpr int kPatternEndPolls = 300;   // 3 s in 10 ms steps

// Returns at once when nothing plays and gives up after the last poll, so a stuck pattern cannot
// hold up the exit for good.
void wait_for_patterns() {
  for (int i = 0; i < kPatternEndPolls && g_patterns_playing.load() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The pattern number travels inside the pointer value itself, so there is no argument memory to
// own or free.
void* pattern_thread(void* argument) {
  const uint8_t pattern = static_cast<uint8_t>(reinterpret_cast<uintptr_t>(argument));
  leds_off();
  play_pattern(pattern);
  leds_off();
  // Comes last on purpose: once the count reaches 0 the exit may go on and tear down the device
  // layer that leds_off uses.
  g_patterns_playing.fetch_sub(1);
  return nullptr;
}

}  // namespace

void zel_widget_wait_for_patterns() { wait_for_patterns(); }

namespace {

// Maps a phone prefix to an index in kOperators: "0912..." and "0990..." give 1, "0921..." gives
// 2. A null, short or unknown number gives 0, so the list still opens with an item preselected.
uint8_t operator_for(const char* phone) {
  if (phone == nullptr || std::strlen(phone) < 3) return 0;
  if (std::strncmp(phone, "091", 3) == 0 || std::strncmp(phone, "099", 3) == 0) return 1;
  if (std::strncmp(phone, "092", 3) == 0) return 2;
  return 0;
}

}  // namespace

ResultCode zel_widget_initialize_common() {
  return zel_thread_mutex_create(&state().mutex);
}

// Drops the outcome of the timed box. Functions that end in a message therefore return ZEL_OK,
// even when the message reports an error.
ResultCode zel_widget_message(const char* title, const char* text, MessageKind kind) {
  zel_widget_message_timeout(title, text, kind, kMessageMs);
  return ZEL_OK;
}

// The pattern starts first, on its own thread, so that light and tone accompany the box instead of
// following it.
ResultCode zel_widget_message_with_alarm(const char* title, const char* text) {
  zel_widget_state_actions(ZEL_STATE_FAILURE);
  return zel_widget_message(title, text, ZEL_MESSAGE_ERROR);
}

ResultCode zel_widget_show_financial_phrase(uint32_t type, const char* key, MessageKind kind) {
  char title[ZEL_I18N_TEXT_SIZE];
  zel_i18n_gettext(zel_financial_get_type_phrase(type), title);
  return show_key(title, key, kind);
}

ResultCode zel_widget_confirm(const char* title, const char* text, uint8_t* answer,
                              uint32_t timeout_ms) {
  return zel_widget_confirm_ex(title, text, answer, 1, timeout_ms);
}

// The result says nothing about whether a text was found: an unlisted code also returns ZEL_OK,
// with nothing shown.
ResultCode zel_widget_error_message(ResultCode code) {
  for (const CodeText& entry : kCodeTexts) {
    if (entry.code == code) return show_key("", entry.key, ZEL_MESSAGE_ERROR);
  }
  return ZEL_OK;
}

ResultCode zel_widget_cancelled_message() {
  char text[ZEL_I18N_TEXT_SIZE];
  zel_widget_message_timeout("", zel_i18n_gettext(ZEL_TEXT_KEY("anjam tarakonesh laghv shod"), text),
                             ZEL_MESSAGE_ERROR, kCancelledMs);
  return ZEL_OK;
}

// ZEL_OK means only that the question was dealt with; a wrong password also returns it, so callers
// have to test *allowed. A cancel or time-out comes back as the entry's own code and leaves
// *allowed as it was.
ResultCode zel_widget_check_permission(uint8_t level, uint8_t* allowed) {
  if (level == 0) {
    *allowed = 1;
    return ZEL_OK;
  }
  // Leaves *allowed untouched, so the caller's starting value decides and has to be set before the
  // call.
  if (level == 4) return ZEL_OK;
  if (level == 3 && zel_permission_checkTerminalPasswordIsDisable() == 1) {
    *allowed = 1;
    return ZEL_OK;
  }
  const PermissionLevel* asked = nullptr;
  for (const PermissionLevel& entry : kPermissionLevels) {
    if (entry.level == level) asked = &entry;
  }
  if (asked == nullptr) return ZEL_GENERIC_FAILURE;
  if (level == 1) zel_permission_setSupervisorPassword();

  char prompt[ZEL_I18N_TEXT_SIZE];
  zel_i18n_gettext(asked->prompt, prompt);
  char password[20] = {};
  // Wiped on every way out, the early one included.
  const SecretWipe wipe(password, sizeof password);
  const ResultCode entered =
      zel_widget_get_password("", prompt, password, sizeof password, 4, asked->max_len, kPasswordMs);
  if (entered != ZEL_OK) return entered;
  const ResultCode checked = asked->check(password);
  if (checked == ZEL_OK) {
    *allowed = 1;
    return show_key("", "ramz taeid shod", ZEL_MESSAGE_SUCCESS);
  }
  *allowed = 0;
  // A failed pinpad password also switches "pinactivate" off and shows the text of the check's
  // code, if it has one, ahead of the general message below.
  if (level == 7) {
    zel_config_set_number("financial", "pinactivate", 0);
    zel_widget_error_message(checked);
  }
  if (checked == ZEL_TOO_MANY_TRIES) {
    return show_key("", "ramz terminal masdood shode ast", ZEL_MESSAGE_ERROR);
  }
  return show_key("", "ramz na motabar ast", ZEL_MESSAGE_ERROR);
}

// The one flag serves as both list_keys and empty_enter. With 1, the list keys end the entry and
// Enter on an empty entry keeps the old value with ZEL_UNCHANGED; with 0, the list keys are
// ignored and an empty entry has to pass the minimum length.
ResultCode zel_widget_get_number(const char* title, const char* text, char* buffer, size_t size,
                                 uint16_t min_len, uint16_t max_len, uint8_t flag,
                                 uint32_t timeout_ms) {
  // Kind 0 makes zel_widget_validate accept any text.
  const InputLimits none{0, 0, 0, nullptr, nullptr};
  const uint8_t font = max_len <= 21 ? 1 : 3;
  return zel_widget_get_number_ex(title, text, font, buffer, size, min_len, max_len, &none, flag,
                                  flag, 1, timeout_ms);
}

ResultCode zel_widget_get_amount(const char* title, const char* text, const char* text_below,
                                 char* amount, size_t size, uint16_t max_digits,
                                 uint32_t timeout_ms) {
  return zel_widget_get_amount_ex(title, text, text_below, amount, size, max_digits, timeout_ms, 0);
}

ResultCode zel_widget_show_normal_number(const char* first, const char* second, uint8_t ignored) {
  return zel_widget_show_normal_number_doubled(first, 0, second, ignored, nullptr);
}

// The starting item comes from `initial`; *chosen is only written. It is written after a cancel or
// failure too, so the result has to be checked before it is used.
ResultCode zel_widget_select_old_api(const char* title, uint8_t* chosen, const char (*items)[64],
                                     uint32_t count, uint8_t initial, uint8_t flag,
                                     uint32_t timeout_ms) {
  // The 64-byte slots need not end in a NUL: the list gets terminated copies.
  char copies[kOldApiItems][64];
  const char* list[kOldApiItems + 1] = {};
  // With a count of 70, the items from index 63 on are not offered.
  const uint32_t offered = count < kOldApiItems ? count : kOldApiItems;
  for (uint32_t i = 0; i < offered; ++i) {
    std::memcpy(copies[i], items[i], sizeof copies[i]);
    copies[i][63] = '\0';
    list[i] = copies[i];
  }
  int32_t index = initial;
  const ResultCode result = zel_widget_select(title, list, &index, flag, kFontSlot, timeout_ms);
  *chosen = static_cast<uint8_t>(index);
  return result;
}

ResultCode zel_widget_list_menu(const void*, uint32_t* menu_id, uint32_t timeout_ms, void*) {
  return zel_widget_list_menu_ex(menu_id, 0, timeout_ms);
}

// Goes down one level per round: zel_widget_show_menu puts the chosen id in *menu_id, and a
// submenu's id becomes the menu of the next round. Each level gets the full timeout_ms again.
ResultCode zel_widget_list_menu_ex(uint32_t* menu_id, uint8_t list_keys, uint32_t timeout_ms) {
  // The answer when the very first id has no menu.
  ResultCode result = ZEL_FAILURE;
  for (;;) {
    MenuRecord* menu = zel_menu_get_menu(*menu_id);
    if (menu == nullptr) return result;
    result = zel_widget_show_menu(menu, menu_id, menu->id, list_keys, 1, timeout_ms);
    if (result != ZEL_OK) return result;
    const MenuRecord* next = zel_menu_get_menu(*menu_id);
    // An id without a record of its own counts as a leaf, so the caller receives it with the
    // result of the choice.
    if (next == nullptr || next->function_type != ZEL_MENU_SUBMENU) return result;
  }
}

ResultCode zel_widget_select_simcard_operator(const char* phone, char* code, size_t size) {
  char texts[3][ZEL_I18N_TEXT_SIZE];
  // Three items and a null pointer that ends the list.
  char* items[4] = {};
  for (int i = 0; i < 3; ++i) items[i] = zel_i18n_gettext(kOperators[i].key, texts[i]);
  char title[ZEL_I18N_TEXT_SIZE];
  zel_i18n_gettext("simcard operator", title);
  int32_t index = operator_for(phone);
  const ResultCode result = zel_widget_select(title, items, &index, 0, kFontSlot, kSelectMs);
  if (result != ZEL_OK) return result;
  // Keeps an index outside the table from reaching kOperators; `code` stays unwritten, as it does
  // after a cancel.
  if (index < 0 || index > 2) return ZEL_FAILURE;
  snprintf(code, size, "%s", kOperators[index].code);
  return ZEL_OK;
}

// The new value is stored and applied only after a confirmed entry. A cancel or time-out ends
// silently, other failures show a message, and the entry's result is returned in each case.
ResultCode zel_widget_get_brightness() {
  int32_t value = 100;
  zel_config_get_number("configuration", "back_light", &value);
  char label[ZEL_I18N_TEXT_SIZE];
  zel_i18n_gettext("roshanae dastgah", label);
  const ResultCode result = zel_widget_slider("", label, &value, 4, 100, kBrightnessMs);
  if (result == ZEL_OK) {
    zel_config_set_number("configuration", "back_light", value);
    zel_dis_setLCDBrightness(static_cast<uint8_t>(value));
    show_key("", "tanzim roshanae dastgah movafagh", ZEL_MESSAGE_SUCCESS);
  } else if (result != ZEL_CANCELLED && result != ZEL_TIMEOUT) {
    show_key("", "roshanae dastgah namotabar", ZEL_MESSAGE_ERROR);
  }
  return result;
}

// *chosen is both the preselected item and the answer: 0 shows the report, 1 prints it. It is
// written back whatever the result is.
ResultCode zel_widget_select_show_or_print_info(uint8_t* chosen, const char* title) {
  char show[ZEL_I18N_TEXT_SIZE];
  char print[ZEL_I18N_TEXT_SIZE];
  char* items[3] = {zel_i18n_gettext("show report", show), zel_i18n_gettext("print report", print),
                    nullptr};
  int32_t index = *chosen;
  const ResultCode result = zel_widget_select(title, items, &index, 0, kFontSlot, kSelectMs);
  *chosen = static_cast<uint8_t>(index);
  return result;
}

// Both limits are themselves allowed. With a range of 1 to 5, "7" fetches the upper text and "0"
// the lower one; `message` is left alone when the value passes.
ResultCode zel_widget_validate(const char* text, const InputLimits* limits, char* message,
                               size_t size) {
  if (limits == nullptr || limits->kind != 1 || text == nullptr) return ZEL_OK;
  // strtoll stops at the largest 64-bit value on overflow, so a number of 49 digits still lies
  // above the 32-bit maximum and is refused.
  const int64_t value = std::strtoll(text, nullptr, 10);
  if (value > limits->maximum) {
    zel_i18n_gettext(limits->above_key, message, size);
    return ZEL_FAILURE;
  }
  if (value < limits->minimum) {
    zel_i18n_gettext(limits->below_key, message, size);
    return ZEL_FAILURE;
  }
  return ZEL_OK;
}

ResultCode zel_widget_show_dynamic_kalabarg_menu(void* table, int32_t* chosen, char* code) {
  if (table == nullptr || chosen == nullptr || code == nullptr) return ZEL_FAILURE;
  return zel_kalabarg_handle_menu(table, chosen, code);
}

// A key that has no meaning here starts the outer loop again with a fresh timer, so the time-out
// counts from the last such key and not from the call.
ResultCode zel_widget_get_key_and_barcode_by_timeout(uint8_t* choice, uint8_t beep, uint8_t yes_key,
                                                     uint8_t no_key, char* scan, size_t scan_size,
                                                     uint8_t scan_enabled, uint32_t timeout_ms) {
  const bool beeping = zel_config_soundIsOn() == 1 && beep;
  zel_widget_clear_key();
  for (;;) {
    TickTimer timer = 0;
    zel_datetime_setTimer(&timer, timeout_ms);
    zel_widget_clear_key();
    uint8_t key = 0;
    bool got_key = false;
    // ZEL_MORE is the timer's sign that the time is up.
    while (zel_datetime_checkTimer(timer) != ZEL_MORE) {
      // While beeping, each round lasts at least 400 ms, and keys are looked at only once per
      // round.
      if (beeping) {
        zel_sys_beep();
        zel_sys_delay(400);
      }
      if (zel_widget_key_event(&key) == ZEL_OK) {
        got_key = true;
        break;
      }
      int32_t scanner = 0;
      // Read in each round, so a changed setting takes effect during the wait.
      zel_config_get_number("configuration", "kbcl", &scanner);
      if (scan_enabled && scanner == 1 && zel_barcode_is_active() == 1 &&
          zel_barcode_is_ready() == 1 &&
          zel_barcode_handle_kalabarg(300, scan, scan_size, nullptr, 10, 26) == ZEL_OK) {
        *choice = 'b';
        return ZEL_OK;
      }
      zel_sys_delay(10);
    }
    if (!got_key) return ZEL_TIMEOUT;
    if (key == yes_key) {
      *choice = 1;
      return ZEL_OK;
    }
    if (key == no_key) {
      *choice = 0;
      return ZEL_OK;
    }
    // The key's own character code is the answer. '0' is 48, so it cannot be confused with the 0
    // of the no key.
    if (key == 'U' || key == 'D' || (scan_enabled && (key == 'c' || key == '0'))) {
      *choice = key;
      return ZEL_OK;
    }
  }
}

ResultCode zel_widget_state_actions(uint8_t pattern) {
  // Registers the exit wait once, at the first pattern. Exit handlers run in reverse order, so
  // static objects built before this point are destroyed only after the wait.
  static const bool waits_at_exit = std::atexit(wait_for_patterns) == 0;
  (void)waits_at_exit;
  // Counted before the thread exists; otherwise an exit in between would see 0 and not wait for
  // it.
  g_patterns_playing.fetch_add(1);
  ZelThread thread;
  const ResultCode started =
      zel_thread_run(&thread, pattern_thread, reinterpret_cast<void*>(static_cast<uintptr_t>(pattern)));
  if (started != ZEL_OK) {
    g_patterns_playing.fetch_sub(1);
    return started;
  }
  return zel_thread_detach(thread);
}

ResultCode zel_widget_refresh_icons() { return zel_widget_set_reload_main_page(1); }

ResultCode zel_widget_set_reload_main_page(uint8_t flag) {
  DialogState& s = state();
  zel_thread_mutex_lock(&s.mutex, ZEL_WAIT_FOREVER);
  s.reload = flag;
  zel_thread_mutex_unlock(&s.mutex);
  return ZEL_OK;
}

// Returns at the first difference found, so a battery change that coincides with a settle change
// is reported by the next call. Reading does not clear the flag: it keeps asking for a redraw
// until zel_widget_set_reload_main_page(0).
uint8_t zel_widget_should_reload() {
  DialogState& s = state();
  const uint8_t settle = zel_financial_settle_show_needed() ? 1 : 0;
  if (settle != s.settle_shown) {
    s.settle_shown = settle;
    return 1;
  }
  const uint8_t critical = zel_bat_is_critical();
  if (critical != s.battery_critical) {
    s.battery_critical = critical;
    return 1;
  }
  zel_thread_mutex_lock(&s.mutex, ZEL_WAIT_FOREVER);
  const uint8_t reload = s.reload;
  zel_thread_mutex_unlock(&s.mutex);
  return reload;
}
