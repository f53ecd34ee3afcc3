// Start-up of the terminal application: the steps in their order, each
// failure only logged; and the logon check and the release of resources that
// later code calls.
#include "shell/init.h"

#include <execinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "comm/network.h"
#include "comm/ussd.h"
#include "comm/ssl.h"
#include "core/debug.h"
#include "core/file.h"
#include "core/paths.h"
#include "core/system.h"
#include "core/thread.h"
#include "core/thread_manager.h"
#include "devices/barcode.h"
#include "devices/cash.h"
#include "devices/display.h"
#include "devices/font.h"
#include "devices/logo.h"
#include "devices/printer.h"
#include "financial/multipay.h"
#include "financial/settle.h"
#include "financial/shift.h"
#include "financial/transaction.h"
#include "receipt/receipt.h"
#include "receipt/report.h"
#include "receipt/template.h"
#include "security/keys.h"
#include "security/pinpad.h"
#include "shell/action.h"
#include "shell/lower_calls.h"
#include "shell/menu.h"
#include "shell/taskmapper.h"
#include "storage/config.h"
#include "storage/configuration.h"
#include "storage/database.h"
#include "storage/i18n.h"
#include "storage/pos_config.h"
#include "settings/preset_choice.h"
#include "storage/presets.h"
#include "storage/profiling.h"
#include "tms/tms.h"
#include "ui/widget.h"

// Brings the terminal up in layers: the calls handed to lower modules and the log first, then the
// display, the configuration and the stores behind it, then network and menus, and at the end the
// rows still owed to a host. zel_init_all_POS runs the whole chain, while zel_init_all_PinPad ends
// after the file-backed modules. The saved signal actions are shared between zel_init_signals,
// which fills them, and signal_handler, which reads them during a crash.
// zel_init_check_logon_and_do and zel_init_get_sim_info need the configuration already open.
struct sigaction g_default_action_sigsegv;
struct sigaction g_default_action_sigpipe;
struct sigaction g_default_action_sighup;
uint8_t g_initial_disable_thread_kms = 0;

namespace {

// Size of the handler's stack array; a deeper call stack is cut at 100 frames.
constexpr int kBacktraceFrames = 100;
constexpr uint32_t kDestinationChannelManager = 3;

// The format needs exactly one %d. The result goes no further than the log, so the caller carries
// on after a failure.
void log_failure(const char* format, ResultCode result) {
  if (result != ZEL_OK) ZEL_LOG(ZEL_LOG_CRITICAL, format, result);
}

// Writes a text to the log's output without locks or allocation.
void write_safely(int fd, const char* text) {
  const size_t length = std::strlen(text);
  // A failed or short write is dropped: inside a crash handler there is nowhere left to report it.
  if (write(fd, text, length) < 0) return;
}

// Calls only a plain one-argument handler. A saved SA_SIGINFO handler expects three arguments, and
// SIG_DFL and SIG_IGN are markers, not functions, so calling one would crash again.
void call_saved_handler(const struct sigaction& saved, int signal_number) {
  if ((saved.sa_flags & SA_SIGINFO) == 0 && saved.sa_handler != SIG_DFL &&
      saved.sa_handler != SIG_IGN && saved.sa_handler != nullptr) {
    saved.sa_handler(signal_number);
  }
}

}  // namespace

void signal_handler(int signal_number) {
  // Only async-signal-safe calls here: the crash may have happened inside
  // the log or the allocator.
  void* frames[kBacktraceFrames];
  const int count = backtrace(frames, kBacktraceFrames);
  const int fd = zel_debug_crash_descriptor();
  if (count > 0) {
    write_safely(fd, "[INFO] main.c              |      | signal_handler | backtrace:\n\r");
    backtrace_symbols_fd(frames, count, fd);
  } else {
    write_safely(fd, "[INFO] main.c              |      | signal_handler | BACKTRACKING FAILED ...!\n\r");
  }
  if (signal_number == SIGSEGV) call_saved_handler(g_default_action_sigsegv, signal_number);
  if (signal_number == SIGHUP) call_saved_handler(g_default_action_sighup, signal_number);
  // _exit skips atexit handlers, static destructors and stdio flushing, which could hang on state
  // the crash left half changed. Returning after a SIGSEGV would run the faulting instruction
  // again.
  _exit(1);
}

// Reads the old actions before installing new ones, and should run once: a second call would save
// signal_handler as its own predecessor, and the handler would then call itself.
void zel_init_signals() {
  sigaction(SIGSEGV, nullptr, &g_default_action_sigsegv);
  sigaction(SIGPIPE, nullptr, &g_default_action_sigpipe);
  sigaction(SIGHUP, nullptr, &g_default_action_sighup);
  struct sigaction action{};
  action.sa_handler = signal_handler;
  sigemptyset(&action.sa_mask);
  // Without SA_SIGINFO the one-argument sa_handler is used; without SA_NODEFER the signal stays
  // blocked while its own handler runs.
  action.sa_flags = 0;
  sigaction(SIGSEGV, &action, nullptr);
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

// Answers only what zel_sys_initial gave; a failed access point default is logged and dropped.
// zel_init_all_PinPad stops on this answer, zel_init_all_POS merely logs it.
ResultCode zel_init_basic() {
  zel_init_lower_calls();
  log_failure("set default ap: %d", zel_sys_setDefaultAP());
  const ResultCode initial = zel_sys_initial();
  log_failure("sys initial: %d", initial);
  zel_debug_init();
  zel_init_log_override();
  zel_widget_initialize();
  return initial;
}

void zel_init_configLogLevel() {
  int32_t level = 600;
  // A failed read sets level 0, not the 600 the variable starts with.
  if (zel_config_get_number("configuration", "logl", &level) != ZEL_OK) level = 0;
  zel_debug_set_level(static_cast<int16_t>(level));
}

// An unset or empty variable leaves the output alone. Text without leading digits parses as 0, and
// "5" selects output 5.
void zel_init_log_override() {
  const char* text = std::getenv("ZEL_LOG_OUTPUT");
  if (text != nullptr && text[0] != '\0') {
    zel_debug_set_output(static_cast<uint32_t>(std::strtoul(text, nullptr, 10)));
  }
}

// Opens the modules that live on stored data. The configuration comes before the log level and the
// language, since both are read from it. No single result is looked at, so the answer is ZEL_OK in
// every case.
ResultCode zel_init_files() {
  zel_font_initial_default_font();
  zel_font_set_default_font(5);
  zel_logo_init();
  zel_config_initialize();
  zel_init_log_override();
  zel_init_configLogLevel();
  zel_i18n_open();
  char language[16] = "FA";
  zel_config_get_text("configuration", "lng", language, sizeof language);
  zel_i18n_set_current_language(language);
  zel_report_open();
  zel_pinpad_init();
  zel_template_init();
  zel_receipt_init();
  zel_shift_open();
  zel_tms_init();
  zel_cash_init();
  zel_barcode_init();
  zel_profiling_open();
  zel_config_migration();
  return ZEL_OK;
}

// Acts only when firstBoot is exactly 1. The logon keys are removed before the choice is offered,
// so they are gone even when no preset is picked; the configuration changes only on ZEL_OK.
void zel_init_configuration() {
  if (firstBoot != 1) return;
  zel_config_remove_logon_keys();
  AccessPointPreset preset{};
  if (zel_config_select_type(&preset) == ZEL_OK) zel_config_change(preset);
}

void* zel_init_clear_kms_flag(void* argument) {
  g_initial_disable_thread_kms = 0;
  return argument;
}

// zel_network_initialize only begins the network work; the menus and zel_enc_Initialize run before
// zel_network_wait_init_done waits for its end.
ResultCode zel_init_post_graphic() {
  zel_thread_manager_init();
  zel_network_initialize();
  zel_ssl_init();
  zel_menu_init();
  zel_enc_Initialize();
  zel_network_wait_init_done();
  ZelThread thread;
  // Joined at once, so the flag is already 0 on the next line; if the thread cannot start, the
  // flag keeps its value.
  if (zel_thread_run(&thread, zel_init_clear_kms_flag, nullptr) == ZEL_OK) zel_thread_join(thread);
  int32_t tms_on_boot = 0;
  zel_config_get_number("configuration", "tmsonboot", &tms_on_boot);
  zel_network_wait_dual_connection_check();
  if (firstBoot == 1 || tms_on_boot == 1) {
    zel_action_tms(5);
    zel_receipt_show_config();
  }
  // An idle time of 0 leaves the standby timeout as it was.
  if (pos_config.idle_time_ms != 0) zel_sys_set_standby_timeout(pos_config.idle_time_ms);
  zel_init_logFiles();
  zel_shift_init();
  zel_multipay_init_accounts();
  return ZEL_OK;
}

ResultCode zel_init_common() {
  // Every row that owes a reversal or confirmation, not only the newest,
  // is settled now, oldest first.
  uint32_t owed = 0;
  size_t owed_count = 0;
  // One slot is enough: only whether the count is zero matters below, and the sequence itself is
  // not used. The question is asked before the two print steps run.
  zel_report_owed_sequences(&owed, 1, &owed_count);
  zel_receipt_print_remaining_evouchers();
  zel_receipt_print_unprinted();
  if (owed_count != 0) {
    zel_config_remove_config("local", "settle-counter");
    zel_financial_settle_owed_at_start();
  }
  return ZEL_OK;
}

// Goes through every step whatever the earlier ones answered. Its own result is that of
// zel_init_common, so a failed database or file step shows only in the log.
ResultCode zel_init_all_POS() {
  zel_sys_set_release_step(zel_init_free_all_resources);
  log_failure("init DB: %d", zel_database_initialize());
  log_failure("init basic: %d", zel_init_basic());
  zel_dis_init();
  zel_dis_initial_background();
  zel_widget_splash();
  log_failure("init files: %d", zel_init_files());
  zel_print_open();
  int32_t consumed = 0;
  if (zel_config_get_number("configuration", "cnsmroll", &consumed) == ZEL_OK) {
    zel_printer_set_consumed_roll(static_cast<uint32_t>(consumed));
  }
  // The preset is settled before zel_init_post_graphic starts the network and may run the first
  // management call.
  zel_init_configuration();
  char text[ZEL_I18N_TEXT_SIZE];
  zel_widget_wait_message("", zel_i18n_gettext("lotfan montazer bemanid", text));
  zel_init_post_graphic();
  const ResultCode common = zel_init_common();
  log_failure("init configuration: %d", common);
  return common;
}

// Stops at a failed basic step, unlike the full start-up, and leaves out the database, printer,
// network and menu steps.
ResultCode zel_init_all_PinPad() {
  const ResultCode basic = zel_init_basic();
  if (basic != ZEL_OK) return basic;
  zel_dis_init();
  zel_dis_initial_background();
  zel_widget_splash();
  const ResultCode files = zel_init_files();
  zel_config_set_number("financial", "pinactivate", 0);
  return files;
}

ResultCode zel_init_logFiles() {
  DirListing listing;
  const std::string dir = zel_path_data_dir();
  const ResultCode opened = zel_file_dir_open(&listing, dir.c_str());
  if (opened != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "fileDir Error: 0x%x", static_cast<unsigned>(opened));
    return opened;
  }
  ZEL_LOG(ZEL_LOG_INFO, "Logging all available files :");
  char name[ZEL_DIR_NAME_SIZE];
  uint32_t size = 0;
  // Any answer but ZEL_MORE ends the listing; the directory is then closed and ZEL_OK returned, so
  // only a failed open reaches the caller.
  while (zel_file_dir_next(&listing, name, sizeof name, &size) == ZEL_MORE) {
    zel_debug_printf(ZEL_LOG_INFO, ZEL_SOURCE_NAME, __func__, __LINE__, 0,
                     "FileName: %s, Size: %lu", name, static_cast<unsigned long>(size));
  }
  zel_file_dir_close(&listing);
  return ZEL_OK;
}

ResultCode zel_init_check_logon_and_do(uint32_t destination, NetworkHandle* handle) {
  int32_t needed = 0;
  // A set flag decides alone: the key check below is then skipped.
  bool logon = zel_config_get_number("financial", "logon needed", &needed) == ZEL_OK && needed == 1;
  if (!logon) {
    const uint16_t key_set =
        destination == kDestinationChannelManager ? ZEL_KEY_SET_MIDDLEWARE : ZEL_KEY_SET_SWITCH;
    // Starts as present, so a check that leaves it unwritten does not cause a logon.
    uint8_t present = 1;
    const ResultCode checked = zel_enc_check_keys(key_set, &present);
    if (checked == ZEL_PINPAD_221) return checked;
    // Any other failure of the check also means no logon, and the caller gets ZEL_OK.
    logon = checked == ZEL_OK && !present;
  }
  if (!logon) return ZEL_OK;
  const ResultCode result = zel_taskmapper_logon(0, destination, handle);
  // Rows left owed while the keys were wrong go now, under the new ones.
  if (result == ZEL_OK && handle != nullptr) zel_financial_settle_on_handle(handle, destination);
  return result;
}

ResultCode zel_init_get_sim_info() {
  constexpr size_t kSimText = 128;
  constexpr size_t kSimNumberMax = 19;
  char imei[kSimText] = {};
  char imsi[kSimText] = {};
  char iccid[kSimText] = {};
  if (zel_ussd_get_imei(imei, sizeof imei) == ZEL_OK) {
    zel_config_set_text("configuration", "imei", imei);
  }
  if (zel_ussd_get_imsi(imsi, sizeof imsi) == ZEL_OK) {
    zel_config_set_text("configuration", "imsi", imsi);
  }
  const ResultCode read = zel_ussd_get_serial_number(iccid, sizeof iccid);
  if (read == ZEL_OK) {
    char stored[kSimText] = {};
    // Compared before the new ICCID overwrites the stored one. Nothing stored counts as a change:
    // no entry gives 1, the same card gives 0.
    const bool known = zel_config_get_text("configuration", "iccid", stored, sizeof stored) == ZEL_OK;
    // Another SIM: the roaming check runs again.
    zel_config_set_number("local", "iccidchange", !known || std::strcmp(stored, iccid) != 0 ? 1 : 0);
    zel_config_set_text("configuration", "iccid", iccid);
  }
  char number[kSimText] = {};
  if (zel_network_ussd_get_sim_number(number, sizeof number) == ZEL_OK) {
    // Cuts a longer answer to 19 characters; a shorter one already ends earlier and is unchanged.
    number[kSimNumberMax] = '\0';
    zel_config_set_text("configuration", "simnum", number);
  }
  return read;
}

// Threads end first, so that none still uses a module being closed; the log closes last, after the
// other closers have run.
ResultCode zel_init_free_all_resources() {
  ZEL_LOG(ZEL_LOG_INFO, "releasing resources ...");
  zel_thread_manager_destroy();
  zel_cash_close();
  zel_template_destroy();
  zel_pinpad_close();
  zel_config_close();
  zel_i18n_close();
  zel_report_close();
  zel_shift_close_database();
  return zel_debug_close();
}
