// The settings dispatcher: the settings table names each item's editor and
// follow-up; this runs them.
#include "settings/config_task.h"

#include <string>

#include "comm/network.h"
#include "devices/barcode.h"
#include "financial/shift.h"
#include "security/pinpad.h"
#include "settings/account_choice.h"
#include "settings/admin_editors.h"
#include "storage/config.h"
#include "storage/i18n.h"
#include "settings/settings_editor.h"
#include "settings/settings_table.h"
#include "settings/switch_editors.h"
#include "settings/value_editors.h"
#include "settings/preset_choice.h"
#include "storage/presets.h"
#include "core/system.h"
#include "core/debug.h"
#include "ui/dialogs.h"

namespace {

// Databases a factory reset deletes, in this order.
constexpr const char* kResetFiles[] = {"config.db", "shift.db", "report.db", "profiling.db",
                                       "dynamic-menu.db"};

using E = SettingsEditor;
using F = SettingsFollowUp;

// Turns a settings item number into work: the item's table row selects an editor, and only an
// editor that answers ZEL_OK is followed by the reload or start-up the row names. Those
// follow-ups, the message box and the medium switch are reached through a replaceable set of
// function pointers held in one static object, with unset pointers filled in by the real functions
// on each request. The factory reset stands apart from the table: it deletes the databases and
// working keys and restarts the device whatever the outcome.
struct TaskState {
  SettingsCalls calls{};
};

// A function-local static, created on first use, so the calls can be replaced or read without
// depending on start-up order between source files.
TaskState& state() {
  static TaskState instance;
  return instance;
}

// The two media a combined communication type offers besides automatic.
struct MediumPair {
  int32_t communication_type;
  MediumOption first;
  MediumOption second;
};
// The numbers are medium values handed on to the switch. For example, a stored "ct" of 12 offers
// medium 4 as "gprs" and medium 7 as "wifi". A new combined type needs an entry here and also in
// combined_type in settings/identity.cpp.
constexpr MediumPair kMediumPairs[] = {
    {6, {1, ZEL_TEXT_KEY("shabake")}, {3, ZEL_TEXT_KEY("telephone")}},
    {10, {1, ZEL_TEXT_KEY("shabake")}, {7, ZEL_TEXT_KEY("wifi")}},
    {12, {4, ZEL_TEXT_KEY("gprs")}, {7, ZEL_TEXT_KEY("wifi")}},
    {11, {7, ZEL_TEXT_KEY("wifi")}, {3, ZEL_TEXT_KEY("telephone")}},
};

// Finds the pair for the stored communication type. A type that is not combined has no pair, so it
// ends in a generic failure with no list shown.
ResultCode medium_switch() {
  int32_t type = 0;
  zel_config_get_number("configuration", "ct", &type);
  for (const MediumPair& pair : kMediumPairs) {
    if (pair.communication_type == type) {
      return zel_config_task_calls().manual_switch(static_cast<uint32_t>(type), pair.first,
                                                   pair.second);
    }
  }
  return ZEL_GENERIC_FAILURE;
}

// Passes each editor just the row fields it takes. The switch has no default label, and a value
// outside the listed kinds falls through to the failure at the end.
ResultCode run_editor(const SettingsRow& row) {
  switch (row.editor) {
    case E::kNone:
      // A row without an editor counts as done, which lets its follow-up run on its own.
      return ZEL_OK;
    case E::kTerminalCode:
      return zel_config_task_get_terminal_code(row.key, row.navigation);
    case E::kMerchantCode:
      return zel_config_task_get_merchant_code(row.key, row.navigation);
    case E::kAddress:
      return zel_config_task_get_ip(row.key);
    case E::kPort:
      return zel_config_task_get_port(row.key, row.navigation);
    case E::kNii:
      return zel_config_task_get_nii_port(row.key);
    case E::kPhoneNumber:
      return zel_config_task_get_phone_number(row.key);
    case E::kPrefix:
      return zel_config_task_get_prephone_number(row.key);
    case E::kIdleTime:
      return zel_config_task_get_idle_time(row.navigation);
    case E::kProductId:
      return zel_config_get_ulmir_product_id();
    case E::kNumber:
      return zel_config_task_get_number(row.section, row.key, row.label_key, row.navigation);
    case E::kOnOff:
      return zel_config_task_get_enable(row.section, row.key, row.label_key, row.navigation);
    case E::kChoice:
    case E::kShortChoice:
    case E::kValueChoice:
      return zel_settings_choose(row, nullptr, row.navigation);
    case E::kCreditVersion:
      return zel_config_select_ulmir_status();
    case E::kInvoiceFormula:
      return zel_config_task_change_invoice_number_status();
    case E::kCompanyId:
      return zel_config_get_company_id();
    case E::kReceiptTemplate:
      return zel_config_task_get_receipt_type();
    case E::kTerminalPassword:
      return zel_config_task_change_terminal_password();
    case E::kRollMeter:
      return zel_config_task_get_roll_masrafi();
    case E::kRollReset:
      return zel_config_task_reset_roll_masrafi();
    case E::kMediumSwitch:
      return medium_switch();
    case E::kCall:
      // The row's own function receives the item number, so one function can serve several rows.
      return row.call != nullptr ? row.call(row.item) : ZEL_GENERIC_FAILURE;
  }
  return ZEL_GENERIC_FAILURE;
}

// The pin pad is activated when it is switched on and not by-passed.
ResultCode pinpad_activation(const SettingsCalls& calls) {
  int32_t enabled = 0;
  int32_t bypassed = 0;
  ResultCode result = ZEL_OK;
  // Both settings must be readable before activation is written; if either read fails, the write
  // is skipped and the result stays ZEL_OK.
  if (zel_config_get_number("configuration", "pinpade", &enabled) == ZEL_OK &&
      zel_config_get_number("configuration", "pinpadabp", &bypassed) == ZEL_OK && enabled != 0 &&
      bypassed == 0) {
    result = zel_config_set_number("financial", "pinactivate", 1);
  }
  // The reload also runs when no activation was needed, since switching the pin pad off or
  // by-passing it has to take effect too. A refused write skips it.
  if (result == ZEL_OK) calls.pinpad_reload();
  return result;
}

// Only ZEL_OK goes on to the follow-up, so a cancel, a time-out or an unchanged value reloads
// nothing.
ResultCode follow_up(const SettingsRow& row, ResultCode result) {
  if (result != ZEL_OK) return result;
  const SettingsCalls calls = zel_config_task_calls();
  switch (row.follow_up) {
    case F::kNone:
      return result;
    case F::kPinpadActivation:
      return pinpad_activation(calls);
    case F::kPinActivate: {
      // The mark is written before the reload, and its result replaces the editor's.
      const ResultCode written = zel_config_set_number("financial", "pinactivate", 1);
      if (written == ZEL_OK) calls.pinpad_reload();
      return written;
    }
    case F::kPinpadReload:
      calls.pinpad_reload();
      return result;
    case F::kNetworkReload:
      calls.network_reload();
      return result;
    case F::kShiftInit:
      // Here the start-up's own result is returned, whereas the reloads above leave the editor's
      // result in place.
      return calls.shift_init();
    case F::kBarcodeReload:
      calls.barcode_reload();
      return result;
  }
  return result;
}

}  // namespace

ResultCode zel_config_task_get_config(uint32_t item) {
  const SettingsRow* row = zel_settings_row_for_item(item);
  if (row == nullptr) return ZEL_GENERIC_FAILURE;
  // The editor finishes before follow_up is entered, so a reload works with the values the editor
  // has just stored.
  return follow_up(*row, run_editor(*row));
}

// Copies the struct, so the caller's object need not outlive this call; null members are kept and
// resolved when the calls are read.
void zel_config_task_set_calls(const SettingsCalls* calls) {
  state().calls = calls != nullptr ? *calls : SettingsCalls{};
}

// Works on a copy: the defaults are filled in there and the stored set keeps its nulls, so a test
// may replace a single member and still get the real functions for the others.
SettingsCalls zel_config_task_calls() {
  SettingsCalls calls = state().calls;
  if (calls.pinpad_reload == nullptr) calls.pinpad_reload = zel_pinpad_reload;
  if (calls.barcode_reload == nullptr) calls.barcode_reload = zel_barcode_reload;
  if (calls.network_reload == nullptr) calls.network_reload = zel_network_reload;
  if (calls.shift_init == nullptr) calls.shift_init = zel_shift_init;
  if (calls.message == nullptr) calls.message = zel_widget_message;
  if (calls.manual_switch == nullptr) calls.manual_switch = zel_config_manual_switch;
  return calls;
}

ResultCode zel_config_reset_configuration() {
  zel_network_reset_hw();
  // Everything that can go, goes: a file that refuses is logged and the rest
  // are still deleted, so a failure leaves as little old state as possible.
  ResultCode first_failure = ZEL_OK;
  for (const char* name : kResetFiles) {
    // Holds the first failure among this database and its three side files, which makes one log
    // line per database rather than one per file.
    ResultCode deleted = zel_config_delete_file(name);
    // A log or journal left beside a deleted database would be played into
    // the new one of the same name at the next start.
    for (const char* side : {"-wal", "-shm", "-journal"}) {
      const std::string side_name = std::string(name) + side;
      const ResultCode side_deleted = zel_config_delete_file(side_name.c_str());
      // The side file is deleted either way; its result counts only while nothing has failed for
      // this database.
      if (deleted == ZEL_OK) deleted = side_deleted;
    }
    if (deleted == ZEL_OK) continue;
    ZEL_LOG(ZEL_LOG_CRITICAL, "Factory reset cannot delete %s: %d", name, deleted);
    if (first_failure == ZEL_OK) first_failure = deleted;
  }
  // Runs after a failed deletion too, so the working keys are removed even when a database stays
  // behind.
  zel_config_remove_logon_keys();
  char text[ZEL_I18N_TEXT_SIZE];
  if (first_failure == ZEL_OK) {
    zel_widget_message("", zel_i18n_gettext("peykarbandi movafaghiat amiz", text),
                       ZEL_MESSAGE_SUCCESS);
  } else {
    ZEL_LOG(ZEL_LOG_CRITICAL, "Factory reset incomplete (%d), restarting", first_failure);
    zel_widget_message("", zel_i18n_gettext("taghyir e peykarbandi namovaffagh bud", text),
                       ZEL_MESSAGE_ERROR);
  }
  // Restarts on success and on failure alike, after the outcome has been shown.
  zel_sys_restart();
  return first_failure;
}
