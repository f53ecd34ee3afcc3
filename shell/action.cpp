// The idle event loop: timers in the order sleep, dim, mobile-data reload,
// dongle reload (at most one served a pass), then one poll of the event
// sources in their order, and the idle key table.
#include "shell/action.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "comm/network.h"
#include "core/battery.h"
#include "core/debug.h"
#include "core/system.h"
#include "core/thread_manager.h"
#include "devices/barcode.h"
#include "shell/barcode_bill.h"
#include "devices/cash.h"
#include "shell/cash_handlers.h"
#include "devices/display.h"
#include "devices/keypad.h"
#include "devices/magstripe.h"
#include "devices/printer.h"
#include "receipt/report.h"
#include "financial/exchange.h"
#include "financial/settle.h"
#include "financial/shift.h"
#include "shell/banking.h"
#include "shell/menu.h"
#include "shell/notification.h"
#include "shell/taskmapper.h"
#include "storage/config.h"
#include "storage/configuration.h"
#include "storage/i18n.h"
#include "security/access_codes.h"
#include "storage/permission.h"
#include "storage/pos_config.h"
#include "storage/virtual_files.h"
#include "tms/tms.h"
#include "ui/dialogs.h"
#include "ui/idle.h"
#include "ui/widget.h"

namespace {

constexpr uint32_t kMenuTimeoutMs = 60000;
constexpr uint32_t kBacklightMs = 30000;
constexpr uint32_t kCashBusyReplyMs = 3000;
constexpr uint32_t kIdleSleepMs = 10;
// How often (10 ms ticks) an idle pass asks whether the journal needs a trim.
constexpr uint32_t kTrimLookTicks = 100;
constexpr uint32_t kMainMenu = 82;
constexpr uint32_t kShortcutMenu = 213;
constexpr uint32_t kDeveloperMenu = 221;
constexpr uint32_t kContactlessMenu = 225;
constexpr uint32_t kSubsidyTicket = 41;
constexpr uint32_t kReportSubtype = 12;
constexpr uint32_t kNetworkMobile = 4;
constexpr uint32_t kNetworkDongle = 51;
constexpr uint8_t kPowerBattery = 0;

// The value starts as the fallback, so a read that writes nothing answers it; the read's own
// result is not looked at.
int32_t config_number(const char* section, const char* key, int32_t fallback) {
  int32_t value = fallback;
  zel_config_get_number(section, key, &value);
  return value;
}

// A loop may bring its own clock. arm and expired both go through here, so deadlines and checks
// use the same one.
uint32_t now(const ActionLoop* loop) { return loop->tick != nullptr ? loop->tick() : zel_sys_get_tick(); }

void arm(const ActionLoop* loop, TickTimer* timer, uint32_t milliseconds) {
  *timer = zel_datetime_deadline_from(now(loop), milliseconds);
}

// ZEL_MORE is the answer that means the deadline has passed. The loop switches a timer off by
// setting it to 0.
bool expired(const ActionLoop* loop, TickTimer timer) {
  return zel_datetime_check_timer_at(timer, now(loop)) == ZEL_MORE;
}

// The settings every poll asks, read again only after a change of the store.
struct PollSettings {
  int32_t touch = 1;
  int32_t cash_protocol = 0;
  int32_t shift_mode = 0;
  int32_t subsidy_ticket = 0;
};

// An idle pass comes about every 10 ms, too often to read four settings from the store. The copy
// is thread-local, so threads do not share it and need no lock for it.
const PollSettings& poll_settings() {
  thread_local ConfigMemo memo;
  thread_local PollSettings settings;
  if (memo.stale()) {
    settings.touch = config_number("configuration", "touchen", 1);
    settings.cash_protocol = config_number("configuration", "pcpose", 0);
    settings.shift_mode = config_number("configuration", "shst", 0);
    settings.subsidy_ticket = config_number("configuration", "subsidytkt$en", 0);
  }
  return settings;
}

ResultCode show_phrase(uint32_t type, const char* key) {
  return zel_widget_show_financial_phrase(type, key, ZEL_MESSAGE_ERROR);
}

// Prepares the idle screen after an event, a dimming or a redraw request. Only refresh re-reads
// power, network and adverts and arms their timers; the other two flags reach just the dim timer
// or the screen. It also drops pending keys and card data, so running it on each pass would lose
// input.
void set_up(ActionLoop* loop) {
  if (loop->refresh) {
    // Starts at a value other than kPowerBattery, so a power source that was not reported is not
    // taken for the battery.
    uint8_t source = 3;
    zel_sys_getPowerSource(&source);
    loop->sleep_timer = 0;
    // While adverts run their timer is left expired, so that they carry on after a refresh.
    if (!loop->advert_mode) loop->advert_timer = 0;
    const bool on_battery = pos_config.portable_device && source == kPowerBattery;
    if (on_battery && pos_config.idle_time_ms != 0) {
      // Sleep is held back while one of these three settings is on, although the timer is armed
      // all the same.
      const bool quiet = config_number("configuration", "dtst", 0) == 0 &&
                         config_number("configuration", "pcpose", 0) == 0 &&
                         config_number("local", "brstatus", 0) == 0;
      loop->sleep_allowed = quiet ? 1 : 0;
      arm(loop, &loop->sleep_timer, pos_config.idle_time_ms);
    } else {
      // Reached on mains power, and also on battery when the idle time is 0. The network timers
      // are armed here, so an armed sleep timer and a newly armed reload do not come from the same
      // set-up.
      const uint32_t type = zel_network_get_type();
      if (type == kNetworkMobile) arm(loop, &loop->mobile_timer, ZEL_MOBILE_RELOAD_MS);
      if (type == kNetworkDongle) arm(loop, &loop->dongle_timer, ZEL_DONGLE_RELOAD_MS);
    }
    loop->advert_delay_s = config_number("configuration", "advdi", 60);
    if (!loop->advert_mode && !pos_config.portable_device) {
      // Seconds to milliseconds: the default 60 arms the timer for 60000 ms.
      arm(loop, &loop->advert_timer, static_cast<uint32_t>(loop->advert_delay_s) * 1000u);
    }
    loop->adverts_enabled = config_number("configuration", "advde", 0);
    // Makes the line below arm the dim timer in this same call, so an event also restarts the time
    // until dimming.
    loop->rearm_dim = 1;
  }
  if (loop->rearm_dim) arm(loop, &loop->dim_timer, ZEL_DIM_MS);
  zel_widget_load_main_background(loop->advert_mode);
  // Worked out at set-up and kept until the next one; a change of these settings takes effect once
  // a flag brings the loop back here.
  loop->banking_allowed = zel_config_is_banking_enable() ? zel_action_pcpos_allow_transaction() : 0;
  zel_mag_clear();
  zel_kb_ClearBuffer();
  loop->refresh = 0;
  loop->rearm_dim = 0;
  loop->redraw = 0;
}

// The thread manager's wait takes a step without a result, so this wrapper drops the one of
// zel_action_sleep_poll.
void sleep_poll_step() { zel_action_sleep_poll(); }

// The sleep runs as a task of its own while this thread waits for it, polling the 'C' key.
// Afterwards the brightness is put back and refresh is raised, which arms the timers afresh on the
// next pass.
void go_to_sleep(ActionLoop* loop) {
  zel_kb_ClearBuffer();
  loop->sleep_timer = 0;
  zel_thread_manager_add_task_ex(1, "zel_action_sleep", zel_action_sleep_task, nullptr, nullptr, 0);
  zel_widget_load_main_background(0);
  char text[ZEL_I18N_TEXT_SIZE];
  zel_widget_wait_message("", zel_i18n_gettext("dar hale sleep", text));
  zel_thread_manager_wait_ex(1, nullptr, sleep_poll_step, 0);
  zel_widget_clear_wait_message();
  zel_dis_setLCDBrightness(100);
  loop->refresh = 1;
}

ResultCode open_menu(uint32_t menu) {
  return zel_menu_handle_to_tasks(menu, nullptr, nullptr, kMenuTimeoutMs);
}

// Enter at the idle screen shows the battery state for some seconds. While
// the loop reads cards, a card swiped over that message ends it and is
// served as a swipe at the idle screen; the loop's next set-up, which drops
// pending card input, would lose it otherwise.
ResultCode battery_state(uint8_t banking_allowed) {
  // Without card reading there is no swipe to catch, so the plain message of the 'E' key is
  // enough.
  if (!banking_allowed) return zel_action_key_pressed('E');
  MagCardData card{};
  uint8_t swiped = 0;
  zel_taskmapper_display_config_or_card(&card, &swiped);
  if (swiped == 0) return ZEL_OK;
  ZEL_LOG(ZEL_LOG_INFO, "card swiped over the battery message");
  return zel_action_swipe(&card);
}

// A key at the idle screen, with what the loop knows of the card reader.
ResultCode idle_key(uint8_t key, uint8_t banking_allowed) {
  return key == 'E' ? battery_state(banking_allowed) : zel_action_key_pressed(key);
}

}  // namespace

ActionStep zel_action_pass(ActionLoop* loop) {
  if (loop->refresh || loop->rearm_dim || loop->redraw) set_up(loop);

  // An expired timer ends the pass at once, so a lower one and the event poll wait for a later
  // pass. Sleep stands first because it makes the other timers pointless.
  if (pos_config.idle_time_ms != 0 && loop->sleep_allowed && expired(loop, loop->sleep_timer)) {
    go_to_sleep(loop);
    return ActionStep::Slept;
  }
  if (expired(loop, loop->dim_timer)) {
    if (pos_config.portable_device) zel_dis_setLCDBrightness(4);
    loop->dim_timer = 0;
    // Asks the next set-up to arm the dim timer alone. refresh stays down, so the sleep and reload
    // timers keep running.
    loop->rearm_dim = 1;
    return ActionStep::Dimmed;
  }
  if (expired(loop, loop->mobile_timer)) {
    loop->mobile_timer = 0;
    zel_network_reload();
    // A refresh arms the reload timer again, which is what makes the reload periodic.
    loop->refresh = 1;
    return ActionStep::MobileReload;
  }
  if (expired(loop, loop->dongle_timer)) {
    loop->dongle_timer = 0;
    zel_network_reload();
    loop->refresh = 1;
    return ActionStep::DongleReload;
  }

  // The result is not needed here: refresh tells whether an event was served, redraw whether the
  // screen alone needs loading.
  zel_action_poll_event(loop->banking_allowed, &loop->refresh, &loop->redraw);
  if (loop->refresh) {
    // An event ends the adverts; the set-up that follows then arms their delay from the start.
    loop->advert_mode = 0;
    return ActionStep::Event;
  }
  if (expired(loop, loop->advert_timer) && loop->adverts_enabled != 0 &&
      !pos_config.portable_device) {
    // The advert timer stays expired, so while adverts run each quiet pass updates them.
    loop->advert_mode = 1;
    if (zel_widget_update_advert() == 1) loop->refresh = 1;
  }
  // Keeps an idle pass from spinning; this pause also sets the pace of the event poll and of
  // journal trimming.
  zel_sys_delay(kIdleSleepMs);
  return ActionStep::Idle;
}

void zel_action_run_until(bool (*stop)()) {
  ActionLoop loop;
  while (stop == nullptr || !stop()) zel_action_pass(&loop);
}

void zel_action_main() {
  zel_action_run_until(nullptr);
}

// Serves the first source that has something and returns. refresh is raised at the start and
// lowered just at the very end, so a new source that returns early gets its set-up without further
// code. ZEL_FAILURE at the end means that no event was served.
ResultCode zel_action_poll_event(uint8_t banking_allowed, uint8_t* refresh, uint8_t* redraw) {
  *refresh = 1;
  *redraw = 0;
  uint8_t key = 0;
  if (zel_widget_idle_key_event(&key) == ZEL_OK) {
    zel_sys_turnOnBacklightByTimeout(kBacklightMs);
    return idle_key(key, banking_allowed);
  }
  // When banking is not allowed the card reader is not asked at all.
  if (banking_allowed) {
    MagCardData card{};
    if (zel_mag_readCard(&card) == ZEL_OK) return zel_action_swipe(&card);
  }
  // A touch opens the menu only while no cash register protocol is set.
  if (poll_settings().touch != 0 && poll_settings().cash_protocol == 0 &&
      zel_dis_get_touched_module(0) == 7) {
    return open_menu(kMainMenu);
  }
  if (zel_financial_settle_needed()) return zel_financial_settle_owed(0, 1);
  if (const uint32_t kind = zel_tms_check(); kind != 0) return zel_action_tms(kind);
  if (poll_settings().shift_mode == 2 && zel_shift_is_newday()) return zel_shift_add();
  if (zel_widget_should_reload()) *redraw = 1;
  if (zel_barcode_is_active() && zel_barcode_is_ready()) {
    if (poll_settings().subsidy_ticket == 0) {
      zel_sys_turnOnBacklightByTimeout(kBacklightMs);
      // A code that is not handled as a bill does not end the poll; it falls through to the
      // background work, and refresh goes down again.
      if (zel_barcode_handle_bill(1000, 10, 26) == ZEL_OK) return ZEL_OK;
    } else {
      // With subsidy tickets on, the scan is thrown away so that the reader does not stay ready
      // with it on later passes.
      zel_barcode_flush_rx_tx();
    }
  }
  zel_notification_do();
  zel_action_do_background_tasks();
  *refresh = 0;
  return ZEL_FAILURE;
}

ResultCode zel_action_key_pressed(uint8_t key) {
  switch (key) {
    case '0':
      return open_menu(kShortcutMenu);
    case '3': {
      if (config_number("configuration", "subsidytkt$en", 0) == 0) return ZEL_OK;
      // The checks run before the transaction is started: setting, battery, permission, printer.
      // The first that fails ends the key.
      if (zel_bat_is_critical()) {
        show_phrase(kSubsidyTicket, ZEL_TEXT_KEY("battery zaeef ast charger ra vasl konid"));
        return -1;
      }
      int32_t permission = 0;
      // A permission that cannot be read counts as none.
      if (zel_config_get_number("configuration", "tp", &permission) != ZEL_OK || permission == 0) {
        // The key is one phrase; it stays on one line so the language check finds it.
        show_phrase(kSubsidyTicket, ZEL_TEXT_KEY("mojavez tarakonesh na motabar ast baraye daryaft mojavez dastgah ra be rooz resani namaeid"));
        return ZEL_FAILURE;
      }
      if (zel_print_checkStatus_and_alarm(1) != ZEL_OK) return ZEL_FAILURE;
      return zel_taskmapper_transaction(kSubsidyTicket, 0, 0, nullptr);
    }
    case '4':
      return zel_config_changeSoundStatus();
    case '5':
      // The default is 1, so the menu opens unless the setting was turned off.
      return config_number("configuration", "emvcl", 1) != 0 ? open_menu(kContactlessMenu) : ZEL_OK;
    case '6':
      return zel_action_show_payment_qr();
    case '9': {
      char title[256] = {};
      zel_report_get_subtype_title(kReportSubtype, title, sizeof title);
      zel_report_print_or_show(kReportSubtype, title);
      return ZEL_OK;
    }
    case 'D':
      // The exit key works only while debug output is on; otherwise it does nothing.
      if (zel_debug_get_output() == ZEL_LOG_OFF) return ZEL_OK;
      // Threads go first, so that none still uses the register, settings or texts closed after
      // them.
      zel_thread_manager_destroy();
      zel_cash_close();
      zel_config_close();
      zel_i18n_close();
      ZEL_LOG(ZEL_LOG_INFO, "Exit the app successfully");
      // _exit does not write out stdio buffers, so the last log lines have to be flushed here.
      fflush(nullptr);
      _exit(0);
    case 'E':
      zel_taskmapper_display_config();
      return ZEL_OK;
    case 'U':
      // A refused access code answers ZEL_OK as well, so the caller cannot tell it from a closed
      // menu.
      return zel_permission_checkDeveloperMenuAccessCode() == ZEL_OK ? open_menu(kDeveloperMenu)
                                                                      : ZEL_OK;
    case 'Z':
      return open_menu(kMainMenu);
    case 127:
      if (zel_bat_is_critical()) {
        // The register hears at once that nothing will be done for it.
        zel_cash_handle_busy(kCashBusyReplyMs);
        show_phrase(0, ZEL_TEXT_KEY("battery zaeef ast charger ra vasl konid"));
        return -1;
      }
      return zel_cash_handle_action(30000);
    default:
      return ZEL_OK;
  }
}

// Besides answering, it sets the register's status to 0 whenever a protocol is set, so a call is
// not a mere question. Without a protocol the answer is 1.
uint8_t zel_action_pcpos_allow_transaction() {
  if (config_number("configuration", "pcpose", 0) == 0) return 1;
  zel_cash_set_status(0);
  return static_cast<uint8_t>(config_number("local", "pcpospt", 1));
}

ResultCode zel_action_tms(uint32_t kind) {
  zel_thread_manager_set_current_transaction(255);
  // Kind 1 is started as 5 with a second argument of 0; other kinds pass through as they are, with
  // 1.
  const ResultCode result = kind == 1 ? zel_tms_main(5, 0) : zel_tms_main(kind, 1);
  if (result == ZEL_OK) {
    zel_widget_show_financial_phrase(255, ZEL_TEXT_KEY("beroozresani movafagh"), ZEL_MESSAGE_SUCCESS);
  } else if (result == ZEL_CANCELLED) {
    zel_widget_show_financial_phrase(255, ZEL_TEXT_KEY("amaliat laghv shod"), ZEL_MESSAGE_ERROR);
  } else {
    zel_widget_show_financial_phrase(255, ZEL_TEXT_KEY("beroozresani namovafagh"), ZEL_MESSAGE_ERROR);
  }
  zel_widget_refresh_icons();
  // Undoes the 255 set at the start. A return added above this line would leave it in force.
  zel_thread_manager_set_current_transaction(0);
  return result;
}

void zel_action_do_background_tasks() {
  // A full journal is trimmed a little at each quiet pass, not inside a
  // purchase; whether a trim is due is asked once a second (10 ms passes).
  static uint32_t next_look = 0;
  static bool trimming = false;
  // This is the system tick and not the loop's own clock, whose helper of the same name is hidden
  // here.
  const uint32_t now = zel_sys_get_tick();
  // The signed difference stays right when the tick wraps: with next_look at 50 after the wrap and
  // now 16 before it, the result is -66 and the look waits. While a trim is under way the wait is
  // skipped and each call does a step.
  if (!trimming && static_cast<int32_t>(now - next_look) < 0) return;
  next_look = now + kTrimLookTicks;
  trimming = zel_financial_trim_journal_step() == ZEL_MORE;
}

// Runs as the task that go_to_sleep waits for; it ends when zel_sys_sleep returns.
uint32_t zel_action_sleep_task(void*) {
  zel_sys_sleep();
  return 1;
}

ResultCode zel_action_sleep_poll() {
  // Removes the task with the same number and function that go_to_sleep added, so the two places
  // must change together. Without the key the 100 ms pause keeps the wait from spinning.
  if (zel_kb_checkKey('C')) return zel_thread_manager_remove_task(1, zel_action_sleep_task);
  zel_sys_delay(100);
  return ZEL_OK;
}
