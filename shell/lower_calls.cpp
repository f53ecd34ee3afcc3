// What the foundation and the data layer reach of the application goes
// through these tables, so that neither includes anything above it.
#include "shell/lower_calls.h"

#include "comm/dongle.h"
#include "comm/gprs.h"
#include "comm/network.h"
#include "comm/usb.h"
#include "comm/wifi.h"
#include "core/debug.h"
#include "core/status_icons.h"
#include "core/system.h"
#include "core/thread_manager.h"
#include "devices/cash.h"
#include "devices/display.h"
#include "devices/printer.h"
#include "financial/transaction_type.h"
#include "shell/cash_handlers.h"
#include "storage/configuration.h"
#include "storage/i18n.h"
#include "tms/tms.h"
#include "ui/dialogs.h"
#include "ui/widget.h"

namespace {

// Builds one constant table of calls for each of several lower modules, and zel_init_lower_calls
// passes the addresses down; control later comes back up through these pointers. The tables have
// static storage, so an address a module keeps stays valid while the process runs. zel_init_basic
// makes this hand-over its first step.
constexpr DebugPort kServicePort = {
    [] { return zel_usb_Open(); },
    [] { return zel_usb_Close(); },
    [](const uint8_t* data, uint32_t count) { return zel_usb_Write(data, count); },
};

// The current transaction's phrase titles the wait screen and the error box;
// the credit menu shows neither.
bool transaction_title(uint32_t type, char* title, size_t size) {
  // The title is written even for the credit menu; only the answer marks it as not to be shown.
  zel_i18n_gettext(zel_financial_get_type_phrase(type), title, size);
  return type != ZEL_TYPE_CREDIT_MENU;
}

// Entries are matched by position, here and in the other tables. Two members with the same
// signature can be swapped without a compile error, so keep the order of the struct.
constexpr ThreadManagerCalls kManagerScreens = {
    transaction_title,
    zel_widget_wait_message,
    zel_widget_clear_wait_message,
    [](const char* title, const char* text) {
      return zel_widget_message(title, text, ZEL_MESSAGE_ERROR);
    },
    zel_widget_refresh_icons,
};

constexpr StatusIconSources kLinkSources = {
    zel_network_get_type,
    zel_gprs_get_signal,
    zel_gprs_get_network_type,
    zel_network_save_gprs_operator,
    zel_wifi_get_connected_ssid,
    zel_wifi_get_online_quality,
    zel_dongle_get_signal,
    [] { return static_cast<ResultCode>(zel_tms_update_needed()); },
};

constexpr ConfigurationCalls kConfigurationFollowUps = {
    zel_widget_refresh_icons,
    zel_network_reload,
    zel_dis_setLCDBrightness,
};

constexpr CashWaitingReplies kRegisterReplies = {
    zel_cash_handle_status,
    zel_cash_handle_notification,
    zel_cash_handle_busy,
};

}  // namespace

// The power-off step is a bare function; the other five calls take the address of a table.
void zel_init_lower_calls() {
  zel_cash_set_waiting_replies(&kRegisterReplies);
  zel_sys_set_poweroff_step(zel_print_close);
  zel_debug_set_port(&kServicePort);
  zel_thread_manager_set_calls(&kManagerScreens);
  zel_status_icons_set_default_sources(&kLinkSources);
  zel_configuration_set_calls(&kConfigurationFollowUps);
}
