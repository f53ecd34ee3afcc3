// The task mapper: a menu item to an operation. Transactions run through the
// financial engine with the key check, card read and network handle they
// need; the administrative items are short calls into their modules.
#include "shell/taskmapper.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "comm/dongle.h"
#include "core/battery.h"
#include "core/convert.h"
#include "core/debug.h"
#include "core/system.h"
#include "core/thread_manager.h"
#include "devices/cash.h"
#include "devices/magstripe.h"
#include "financial/settle.h"
#include "financial/shift.h"
#include "financial/transaction_type.h"
#include "receipt/receipt.h"
#include "receipt/report.h"
#include "receipt/value_texts.h"
#include "security/keys.h"
#include "services/shahr_ticket.h"
#include "shell/action.h"
#include "shell/fmenu.h"
#include "shell/menu.h"
#include "settings/account_choice.h"
#include "storage/config.h"
#include "settings/config_task.h"
#include "storage/configuration.h"
#include "storage/i18n.h"
#include "storage/presets.h"
#include "storage/virtual_files.h"
#include "tms/tms.h"
#include "ui/dialogs.h"
#include "ui/entry.h"
#include "ui/select.h"
#include "ui/widget.h"

namespace {

// Each menu operation here takes its calls from one table, runs one task and shows the outcome.
// Transactions go through a common path: check the keys, obtain a network handle, read a card if
// the type needs one, run the engine, close the handle, and refresh the menus when the answer asks
// for it. The table in g_state is shared by all operations; null entries stand for the real
// functions, and a set shown entry receives messages instead of the screen. A handle passed in by
// the caller is left open, while one opened here is closed here with a flag that tells whether the
// user cancelled.
constexpr uint32_t kTypeLogon = 131;
constexpr uint32_t kTypeChmLogon = 4158;
constexpr uint32_t kTypeMiddlewareLogon = 114;
constexpr uint32_t kTypePasswordReset = 129;
constexpr uint32_t kTypeCouponPurchase = 41;
constexpr uint32_t kTypeUlmirV2Menu = 193;
constexpr uint32_t kTypeUlmirMenuPage = 4159;
constexpr uint32_t kDestinationChannelManager = 3;
constexpr uint32_t kDestinationUlmir2 = 8;
constexpr uint32_t kSwipeTimeoutMs = 30000;
constexpr uint32_t kShiftEntryMs = 30000;
constexpr uint32_t kBatteryScreenMs = 10000;
constexpr uint32_t kTmsMenuCall = 5;
constexpr size_t kItemIdCopy = 128;
constexpr uint32_t kMerchantDialogMs = 20000;
constexpr uint32_t kMerchantAmountMs = 30000;
constexpr uint32_t kMenuNameMax = 20;
constexpr uint16_t kMenuAmountDigits = 9;
constexpr uint16_t kSelectFont = 5;
constexpr size_t kIbanDigits = 24;

// Holds just the replacements that were set; a null entry means the real function, filled in by
// zel_taskmapper_calls().
struct TaskmapperState {
  TaskmapperCalls calls{};
};
TaskmapperState g_state;

// Gives the card reader the one-argument form that the call table expects.
ResultCode real_read_card(MagCardData* card) {
  return zel_card_manager_read(card, nullptr, nullptr, "");
}

const char* text_of(const char* key, char (&buffer)[ZEL_I18N_TEXT_SIZE]) {
  return zel_i18n_gettext(key, buffer);
}

// A handle of the task's own when the caller gave none.
struct TaskHandle {
  // Keeps a reference to the call table, not a copy, so the table must outlive this object; the
  // callers declare it as a local before the handle. If no handle can be opened, owned stays false
  // and there is nothing to close.
  explicit TaskHandle(NetworkHandle* given, uint32_t destination, const TaskmapperCalls& calls)
      : calls_(calls), handle(given) {
    if (handle == nullptr) {
      handle = calls_.get_handle(destination);
      owned = handle != nullptr;
    }
  }
  // Closes only a handle opened here, and only once. After an explicit close with the cancel flag,
  // the destructor's close(0) does nothing, so the flag given first is the one that counts.
  void close(uint8_t cancel) {
    if (owned) calls_.close_handle(handle, cancel);
    owned = false;
  }
  ~TaskHandle() { close(0); }
  TaskHandle(const TaskHandle&) = delete;
  TaskHandle& operator=(const TaskHandle&) = delete;

  const TaskmapperCalls& calls_;
  NetworkHandle* handle;
  bool owned = false;
};

// Passes a failed result through unchanged, as it does when the answer names no menu pages;
// otherwise the result of the refresh takes its place.
ResultCode refresh_after(ResultCode result, const TransactionRecord& record) {
  if (result != ZEL_OK || record.menu_page_count <= 0) return result;
  return zel_taskmapper_refresh_ulmir_menus(record.menu_page_count);
}

bool type_in(uint32_t type, std::initializer_list<uint32_t> types) {
  for (uint32_t t : types) {
    if (t == type) return true;
  }
  return false;
}

// The credit-purchase product of an item id, "ulmir-<decimal>" or
// "ulmir2-<text>", into the request. 2 for a first-version id whose number
// is not a decimal of 32 bits: sending it would buy product 0.
ResultCode put_ulmir_product(const char* id, const char* title, TransactionRequest* request) {
  char copy[kItemIdCopy + 1] = {};
  // At most 128 characters are copied into 129 zeroed bytes, so the copy is terminated even when
  // the id is longer.
  memcpy(copy, id, strnlen(id, kItemIdCopy));
  char* dash = strchr(copy, '-');
  // An id without a dash names no credit product; the request stays as it is and the sale goes on.
  if (dash == nullptr) return ZEL_OK;
  *dash = '\0';
  char* second = dash + 1;
  // Only the part between the first and second dash counts: "ulmir-12-3" becomes "ulmir" and "12",
  // and product 12 is requested.
  if (char* end = strchr(second, '-'); end != nullptr) *end = '\0';
  if (strcmp(copy, "ulmir") == 0) {
    // strtoull would accept leading spaces and a plus sign, so the first character must be a
    // digit; this also refuses an empty number.
    if (second[0] < '0' || second[0] > '9') return ZEL_FAILURE;
    errno = 0;
    char* end = nullptr;
    const unsigned long long number = strtoull(second, &end, 10);
    // Three refusals: a value too large for strtoull, trailing characters as in "12a", and a
    // number above 32 bits such as 4294967296, which the cast below would turn into 0.
    if (errno != 0 || *end != '\0' || number > UINT32_MAX) return ZEL_FAILURE;
    request->cm_item = static_cast<uint32_t>(number);
    zel_str_copy(request->cm_text, sizeof request->cm_text, title);
  } else if (strcmp(copy, "ulmir2") == 0) {
    zel_str_copy(request->ulmir_menu_id, sizeof request->ulmir_menu_id, second);
    zel_str_copy(request->ulmir_text, sizeof request->ulmir_text, title);
  }
  return ZEL_OK;
}

// True when a stand-in took the message instead of the screen.
bool stood_in(const char* key, ResultCode code = ZEL_OK) {
  if (g_state.calls.shown == nullptr) return false;
  g_state.calls.shown(key, code);
  return true;
}

}  // namespace

void zel_taskmapper_set_calls(const TaskmapperCalls* calls) {
  // The table is copied, so the caller's own may go away afterwards; null brings back all the real
  // functions.
  g_state.calls = calls != nullptr ? *calls : TaskmapperCalls{};
}

TaskmapperCalls zel_taskmapper_calls() {
  // Defaults are filled into a copy, so g_state keeps its nulls. shown is the one entry used here
  // that gets no default: its null is what sends messages to the screen.
  TaskmapperCalls c = g_state.calls;
  if (c.financial == nullptr) c.financial = zel_financial;
  if (c.special == nullptr) c.special = zel_financial_special;
  if (c.parted == nullptr) c.parted = zel_financial_do_parted_transaction;
  if (c.extract_chm_info == nullptr) c.extract_chm_info = zel_financial_extract_chm_info;
  if (c.settle_owed == nullptr) {
    c.settle_owed = zel_financial_settle_owed;
  }
  if (c.get_handle == nullptr) c.get_handle = zel_network_get_handle;
  if (c.close_handle == nullptr) c.close_handle = zel_network_close;
  if (c.read_card == nullptr) c.read_card = real_read_card;
  if (c.swipe_card == nullptr) c.swipe_card = zel_widget_swipe_card;
  if (c.indicate == nullptr) c.indicate = zel_widget_state_actions;
  if (c.menu_loop == nullptr) c.menu_loop = zel_menu_handle_to_tasks;
  if (c.get_text == nullptr) c.get_text = zel_widget_get_text_multi_language;
  if (c.choose_account == nullptr) c.choose_account = zel_config_multipay_shaba_select;
  if (c.ussd == nullptr) c.ussd = zel_network_ussd_handle;
  if (c.confirm == nullptr) c.confirm = zel_widget_confirm;
  return c;
}

void zel_taskmapper_show_key(const char* title, const char* key, uint8_t kind) {
  if (stood_in(key)) return;
  char text[ZEL_I18N_TEXT_SIZE];
  zel_widget_message(title, text_of(key, text), kind);
}

void zel_taskmapper_show_phrase(uint32_t type, const char* key, uint8_t kind) {
  if (stood_in(key)) return;
  zel_widget_show_financial_phrase(type, key, kind);
}

void zel_taskmapper_show_error(ResultCode code) {
  if (stood_in(nullptr, code)) return;
  zel_widget_error_message(code);
}

ResultCode zel_taskmapper_transaction(uint32_t type, uintptr_t option, uint32_t destination,
                                      NetworkHandle* handle) {
  const TaskmapperCalls calls = zel_taskmapper_calls();
  uint8_t cancel = 0;
  ResultCode result = ZEL_OK;
  // The three logon types skip the key check, so they can run on a terminal that has no keys yet.
  // Any other type ends here when the check fails or finds no keys, before a handle is opened or a
  // card is asked for.
  if (!type_in(type, {kTypeLogon, kTypeChmLogon, kTypeMiddlewareLogon})) {
    const KmsKeySet set =
        destination == kDestinationChannelManager ? ZEL_KEY_SET_MIDDLEWARE : ZEL_KEY_SET_SWITCH;
    uint8_t present = 0;
    const ResultCode checked = zel_enc_check_keys(set, &present);
    if (checked != ZEL_OK) {
      zel_taskmapper_show_error(checked);
      return ZEL_FAILURE;
    }
    if (!present) {
      zel_taskmapper_show_key("", ZEL_TEXT_KEY("lotfan rahandazi avalie ra anjam dahid"),
                              ZEL_MESSAGE_SUCCESS);
      return ZEL_FAILURE;
    }
  }
  // Opened before the card is read; when the read fails, the handle is still closed below with the
  // right flag.
  TaskHandle own(handle, destination, calls);
  MagCardData card{};
  // The coupon purchase is left out even if its type is listed as needing a card; like other types
  // without a read, it passes an empty card to the engine.
  if (zel_transaction_needs_card(type) && type != kTypeCouponPurchase) {
    zel_config_beep();
    result = calls.read_card(&card);
    if (result == ZEL_OK) calls.indicate(ZEL_STATE_CARD_TAKEN);
  }
  // Tested before the engine runs, so only a time-out of the card read counts as a cancel. A
  // time-out of the exchange itself closes the handle with 0.
  if (result == ZEL_TIMEOUT) cancel = 1;
  auto record = std::make_unique<TransactionRecord>();
  if (result == ZEL_OK) {
    result = calls.financial(type, 0, option, &card, own.handle, nullptr, record.get());
  }
  if (result == ZEL_CANCELLED) cancel = 1;
  // Closed before the refresh below, which opens a handle of its own for each page.
  own.close(cancel);
  ZEL_LOG(ZEL_LOG_INFO, "type %" PRIu32 " result %d", type, result);
  // Here an approved answer with a page count triggers the refresh, and the refresh's result is
  // then what the caller gets. The dynamic menu does the reverse and refreshes after a refusal.
  if (destination == kDestinationChannelManager && record->response_code == ZEL_RESPONSE_APPROVED) {
    result = refresh_after(result, *record);
  }
  return result;
}

ResultCode zel_taskmapper_dynamic_menu(uint32_t type, uint32_t amount_low, uint32_t amount_high,
                                       DynamicMenuRow* row, MenuRecord* menu, MagCardData* card,
                                       NetworkHandle* handle) {
  if (row == nullptr || menu == nullptr) return ZEL_BAD_ARGUMENT;
  const TaskmapperCalls calls = zel_taskmapper_calls();
  auto request = std::make_unique<TransactionRequest>();
  auto record = std::make_unique<TransactionRecord>();
  request->type = type;
  zel_str_copy(request->general_text, sizeof request->general_text, menu->title);
  // The amount arrives as two 32-bit halves: high 1 and low 5 make 4294967296 + 5 = 4294967301.
  // The cast must come before the shift, or the high half would be lost.
  const uint64_t amount = (static_cast<uint64_t>(amount_high) << 32) | amount_low;
  const int written = snprintf(request->amount, sizeof request->amount, "%" PRIu64, amount);
  if (written < 0 || static_cast<size_t>(written) >= sizeof request->amount) {
    // A cut amount text would charge another amount.
    zel_taskmapper_show_key("", ZEL_TEXT_KEY("mablagh namotabar ast"), ZEL_MESSAGE_ERROR);
    return ZEL_FAILURE;
  }
  // Only the listed types take data from the row; any other type goes out with just its title and
  // amount.
  switch (type) {
    case 33:
    case 37:
    case 45:
    case 61:
    case 294:
      zel_str_copy(request->company_id, sizeof request->company_id, row->company_id);
      zel_str_copy(request->invoice_number, sizeof request->invoice_number, row->invoice);
      break;
    case 199:
    case 201:
    case 4144:
      // An empty id is allowed and leaves the product fields unset; a malformed one stops the sale
      // before a handle is opened.
      if (row->id[0] != '\0' &&
          put_ulmir_product(row->id, menu->title, request.get()) != ZEL_OK) {
        zel_taskmapper_show_key("", ZEL_TEXT_KEY("dadeha namotabar ast"), ZEL_MESSAGE_ERROR);
        return ZEL_FAILURE;
      }
      break;
    default:
      break;
  }
  // A marked item was chosen for a cash register's amount: one item, and
  // the credit-service count is not asked.
  if (row->mark) request->ulmir_number = 1;

  TaskHandle own(handle, menu->destination, calls);
  MagCardData swiped{};
  // A card the caller has already read is used as it is; only without one is the customer asked to
  // swipe, with the amount in the prompt.
  if (card != nullptr) {
    swiped = *card;
  } else {
    char label[ZEL_I18N_TEXT_SIZE];
    char shown_amount[256] = {};
    zel_receipt_SetAmountValue_ex(request->amount, shown_amount, sizeof shown_amount, 0, 2);
    // Room for the longest label, the longest amount text, the space between them and the closing
    // zero, so the amount cannot be cut off.
    char prompt[ZEL_I18N_TEXT_SIZE + sizeof shown_amount + 2];
    snprintf(prompt, sizeof prompt, "%s %s", text_of(ZEL_TEXT_KEY("mablagh colon"), label),
             shown_amount);
    const ResultCode read = calls.swipe_card(&swiped, prompt, kSwipeTimeoutMs);
    if (read != ZEL_OK) {
      // An explicit close is needed here, since the destructor alone would report a cancelled
      // swipe as a normal end.
      own.close(read == ZEL_CANCELLED ? 1 : 0);
      return read;
    }
  }
  ResultCode result =
      calls.special(own.handle, request.get(), record.get(), &swiped, row->second_receipt,
                    row->ask_function, row->account, menu->destination);
  own.close(result == ZEL_CANCELLED ? 1 : 0);
  // A refused item of the channel manager means its menus are stale.
  if (menu->destination == kDestinationChannelManager &&
      record->response_code != ZEL_RESPONSE_APPROVED) {
    result = refresh_after(result, *record);
  }
  int32_t signal = 0;
  // The cash register is signalled only for an approved sale with a non-zero "dtst" setting. A
  // setting that cannot be read counts as off, and the signal's outcome does not change the
  // result.
  if (result == ZEL_OK && record->response_code == ZEL_RESPONSE_APPROVED &&
      zel_config_get_number("configuration", "dtst", &signal) == ZEL_OK && signal != 0) {
    zel_cash_send_signal(row->id);
  }
  return result;
}

ResultCode zel_taskmapper_get_ulmir_v2_menu(NetworkHandle* handle) {
  const TaskmapperCalls calls = zel_taskmapper_calls();
  zel_thread_manager_set_current_transaction(kTypeUlmirV2Menu);
  MagCardData card{};
  auto record = std::make_unique<TransactionRecord>();
  TaskHandle own(handle, kDestinationUlmir2, calls);
  const ResultCode result =
      calls.financial(kTypeUlmirV2Menu, 0, 0, &card, own.handle, nullptr, record.get());
  own.close(result == ZEL_CANCELLED ? 1 : 0);
  char title[ZEL_I18N_TEXT_SIZE];
  // The title is fetched into its buffer once, as both the success and the refusal box use it.
  text_of(zel_financial_get_type_phrase(kTypeUlmirV2Menu), title);
  // A failed exchange has shown its own error; its cleared answer is no
  // success.
  if (result == ZEL_OK && record->response_code == ZEL_RESPONSE_APPROVED) {
    zel_taskmapper_show_key(title, ZEL_TEXT_KEY("movafagh"), ZEL_MESSAGE_SUCCESS);
  } else if (result == ZEL_OK) {
    // Forces an end onto the host's message, so that one filling the whole field can still be read
    // as a string.
    record->chm_message[sizeof record->chm_message - 1] = '\0';
    if (!stood_in(record->chm_message)) {
      zel_widget_message(title, record->chm_message, ZEL_MESSAGE_ERROR);
    }
  }
  zel_thread_manager_set_current_transaction(0);
  return result;
}

// Pages are numbered from 1, each with a fresh request, record and handle. The menus are cleared
// first, so a count of 0 or less leaves them cleared and returns ZEL_OK.
ResultCode zel_taskmapper_refresh_ulmir_menus(int32_t pages) {
  const TaskmapperCalls calls = zel_taskmapper_calls();
  zel_menu_clear_ulmir_menus("ulmir-");
  ResultCode result = ZEL_OK;
  for (int32_t page = 1; page <= pages && result == ZEL_OK; ++page) {
    auto request = std::make_unique<TransactionRequest>();
    auto record = std::make_unique<TransactionRecord>();
    TaskHandle own(nullptr, kDestinationChannelManager, calls);
    request->cm_page = static_cast<uint32_t>(page);
    result = calls.financial(kTypeUlmirMenuPage, 0, 0, nullptr, own.handle, request.get(),
                             record.get());
    own.close(0);
    // A page that was not approved ends the loop even if the exchange itself succeeded. With three
    // pages and a refusal on the second, the third is never asked for and the result is
    // ZEL_FAILURE.
    if (record->response_code != ZEL_RESPONSE_APPROVED) result = ZEL_FAILURE;
  }
  return result;
}

ResultCode zel_taskmapper_logon(uint8_t show_result, uint32_t destination, NetworkHandle* handle) {
  zel_thread_manager_set_current_transaction(kTypeLogon);
  const uint32_t type = destination == kDestinationChannelManager ? kTypeChmLogon : kTypeLogon;
  // Both results start as failures, so a logon that is not attempted can never count as a success
  // below.
  ResultCode middleware = ZEL_FAILURE;
  ResultCode logon = ZEL_FAILURE;
  if (zel_config_have_channel_manager_2_feature() == 1) {
    middleware = zel_taskmapper_transaction(kTypeMiddlewareLogon, 0, destination, handle);
  }
  // The ordinary logon is the fallback: it runs when the feature is off or the middleware logon
  // failed, and is skipped after a middleware success.
  if (middleware != ZEL_OK) logon = zel_taskmapper_transaction(type, 0, destination, handle);
  if (show_result) {
    if (middleware == ZEL_OK || logon == ZEL_OK) {
      zel_taskmapper_show_phrase(kTypeLogon, ZEL_TEXT_KEY("logon movafaghiat amiz"),
                                 ZEL_MESSAGE_SUCCESS);
    } else {
      zel_taskmapper_show_phrase(kTypeLogon, ZEL_TEXT_KEY("khata dar rah andazi avalie"),
                                 ZEL_MESSAGE_ERROR);
    }
  }
  // Reset before the menu fetch below, which sets and clears a transaction number of its own.
  zel_thread_manager_set_current_transaction(0);
  if (middleware == ZEL_OK) {
    zel_config_enable_chm_logon();
    int32_t ulmir = 0;
    // The second-version menu is fetched only after a middleware logon, for a destination other
    // than the channel manager, and with "ulmir" set to 2. Its result is ignored, so a failed
    // fetch does not undo the logon.
    if (type == kTypeLogon && zel_config_get_number("configuration", "ulmir", &ulmir) == ZEL_OK &&
        ulmir == 2) {
      zel_taskmapper_get_ulmir_v2_menu(handle);
    }
    return middleware;
  }
  // Also reached after a successful ordinary logon: the flag follows the middleware logon alone.
  zel_config_disable_chm_logon();
  return logon;
}

ResultCode zel_taskmapper_reset_password() {
  zel_thread_manager_set_current_transaction(kTypePasswordReset);
  const ResultCode result = zel_taskmapper_transaction(kTypePasswordReset, 0, 0, nullptr);
  if (result == ZEL_OK) {
    zel_taskmapper_show_phrase(kTypePasswordReset,
                               ZEL_TEXT_KEY("bazneshani ramz terminal movafagh"),
                               ZEL_MESSAGE_SUCCESS);
  } else if (result != ZEL_TIMEOUT && result != ZEL_CANCELLED) {
    zel_taskmapper_show_phrase(kTypePasswordReset,
                               ZEL_TEXT_KEY("khata dar bazneshani ramz terminal"),
                               ZEL_MESSAGE_ERROR);
  }
  zel_thread_manager_set_current_transaction(0);
  return result;
}

ResultCode zel_taskmapper_turn_off() {
  char text[ZEL_I18N_TEXT_SIZE];
  // If the wait message cannot be shown, the terminal stays on and the caller gets a failure.
  if (zel_widget_wait_message("", text_of(ZEL_TEXT_KEY("turning off"), text)) != ZEL_OK) {
    return ZEL_FAILURE;
  }
  zel_sys_poweroff();
  return ZEL_OK;
}

ResultCode zel_taskmapper_report(uint32_t subtype) {
  switch (subtype) {
    case 0:
    case 1: {
      // This mode asks the dates itself; the ones passed are not read.
      DateTimeRecord now{};
      zel_sys_get_datetime(&now);
      return zel_report_PrintTransactionTable(0, static_cast<uint8_t>(subtype), now, now, 0);
    }
    case 2:
    case 3:
    case 10:
    case 11:
    case 12:
    case 14:
    case 15:
    case 19:
    case 20:
    case 21:
    case 22:
    case 24:
    case 25:
      return zel_report_print_or_show(subtype, "");
    case 16:
      return zel_receipt_print_remaining_evouchers();
    case 23:
      zel_receipt_show_config();
      return ZEL_OK;
    // Unknown subtypes do nothing and count as success, so a new report must be added to a case
    // above to have any effect.
    default:
      return ZEL_OK;
  }
}

ResultCode zel_taskmapper_shift(uint32_t operation) {
  switch (operation) {
    case 0:
      return zel_shift_add();
    case 1:
      return zel_shift_show_info();
    case 2:
      return zel_shift_print_currentshiftreport();
    case 3: {
      char title[ZEL_I18N_TEXT_SIZE];
      char label[ZEL_I18N_TEXT_SIZE];
      // Three characters and the closing zero fit here, enough for the shift number typed in.
      char number[4] = {};
      const ResultCode entered = zel_widget_get_number(
          text_of(ZEL_TEXT_KEY("entekhab nobat kari"), title),
          text_of(ZEL_TEXT_KEY("shomare shift"), label), number, sizeof number, 1, 2, 0,
          kShiftEntryMs);
      if (entered != ZEL_OK) return entered;
      const uint32_t shift = static_cast<uint32_t>(strtoul(number, nullptr, 10));
      // strtoul returns 0 for an empty text as well as for "0", and both are refused here. The
      // entry itself succeeded, so the caller still gets ZEL_OK after the message.
      if (shift == 0) {
        zel_taskmapper_show_key("", ZEL_TEXT_KEY("kamtar az had mojaz"), ZEL_MESSAGE_ERROR);
        return entered;
      }
      return zel_shift_print_report(shift);
    }
    default:
      return ZEL_OK;
  }
}

ResultCode zel_taskmapper_config(uint32_t item) {
  // The cash register is restarted only when the setting was changed successfully; after a failed
  // or abandoned entry its connection is left alone.
  const ResultCode result = zel_config_task_get_config(item);
  if (result == ZEL_OK) {
    // A changed cash-register setting takes effect at once.
    zel_cash_close();
    zel_cash_init();
  }
  return result;
}

ResultCode zel_taskmapper_tms() { return zel_action_tms(kTmsMenuCall); }

ResultCode zel_taskmapper_reset_tms() {
  const ResultCode result = zel_tms_reset();
  zel_taskmapper_show_phrase(0, ZEL_TEXT_KEY("bazneshani tms movafagh"), ZEL_MESSAGE_SUCCESS);
  return result;
}

ResultCode zel_taskmapper_set_account_number() {
  const ResultCode result = zel_config_multipay_shaba_switch();
  // Only this code means that there is no account data; it is shown and turned into ZEL_FAILURE.
  // Other results pass through without a message.
  if (result == ZEL_GENERIC_FAILURE) {
    zel_taskmapper_show_phrase(0, ZEL_TEXT_KEY("etelaat mojood nist"), ZEL_MESSAGE_ERROR);
    return ZEL_FAILURE;
  }
  return result;
}

ResultCode zel_taskmapper_multipay_shaba_switch() {
  const ResultCode result = zel_config_multipay_shaba_switch();
  // Same translation as in zel_taskmapper_set_account_number, but shown as a plain message instead
  // of a financial phrase.
  if (result == ZEL_GENERIC_FAILURE) {
    zel_taskmapper_show_key("", ZEL_TEXT_KEY("etelaat mojood nist"), ZEL_MESSAGE_ERROR);
    return ZEL_FAILURE;
  }
  return result;
}

ResultCode zel_taskmapper_not_implemented() {
  zel_config_beep();
  zel_taskmapper_show_key("", ZEL_TEXT_KEY("piadesazi nashode ast"), ZEL_MESSAGE_ERROR);
  return ZEL_OK;
}

ResultCode zel_taskmapper_display_config() {
  return zel_taskmapper_display_config_or_card(nullptr, nullptr);
}

// Composes one battery line, either the charging text or the percentage, and lets the customer
// swipe a card while it is displayed. The result is ZEL_OK in all cases, so a caller learns of a
// swipe only through *swiped.
ResultCode zel_taskmapper_display_config_or_card(MagCardData* card, uint8_t* swiped) {
  if (swiped != nullptr) *swiped = 0;
  char text[512] = {};
  if (zel_bat_battery_exists()) {
    char part[ZEL_I18N_TEXT_SIZE];
    if (zel_bat_battery_is_charging()) {
      zel_str_copy(text, sizeof text, text_of(ZEL_TEXT_KEY("dar hale charge battery"), part));
    } else {
      uint8_t percent = 0;
      zel_bat_get_battery_capacity(&percent);
      char unit[ZEL_I18N_TEXT_SIZE];
      snprintf(text, sizeof text, "%s %d %s", text_of(ZEL_TEXT_KEY("sharzhe batri"), part),
               static_cast<int>(percent), text_of(ZEL_TEXT_KEY("darsad"), unit));
    }
  }
  // The text stays empty when there is no battery, and then neither a message nor a card read
  // takes place.
  if (text[0] != '\0') {
    if (!stood_in(text)) zel_widget_message_or_card("", text, kBatteryScreenMs, card, swiped);
  }
  return ZEL_OK;
}

ResultCode zel_taskmapper_dongle(uint32_t operation) {
  using DongleOperation = ResultCode (*)();
  // The position in this table is the operation number the menu passes: 0 is the first entry and 5
  // the last. Reordering the entries would change what existing menu items do.
  static constexpr DongleOperation kOperations[] = {
      zel_dongle_tms,           zel_dongle_restart,          zel_dongle_sleep,
      zel_dongle_get_net_config, zel_dongle_show_device_status, zel_dongle_show_net_status,
  };
  if (operation >= std::size(kOperations)) return ZEL_GENERIC_FAILURE;
  return kOperations[operation]();
}

ResultCode zel_taskmapper_shahr(uint32_t city, uint32_t count, MagCardData* card,
                                NetworkHandle* handle) {
  return zel_shahr_ticket_buy_qr(handle, city, count, card);
}

// A gate for contactless operations: ZEL_OK lets them go on, ZEL_FAILURE means the reason has been
// shown. The battery is tested first, so with both problems present only the battery warning
// appears.
ResultCode zel_taskmapper_afc_general_access() {
  char text[ZEL_I18N_TEXT_SIZE];
  const char* key = nullptr;
  if (zel_bat_is_critical()) {
    key = ZEL_TEXT_KEY("battery zaeef ast charger ra vasl konid");
  } else if (!zel_config_is_contactless_enable()) {
    key = ZEL_TEXT_KEY("card khan tamasi gheir faal ast");
  } else {
    return ZEL_OK;
  }
  if (!stood_in(key)) zel_widget_message_with_alarm("", text_of(key, text));
  return ZEL_FAILURE;
}

// Asks in turn for the name, the amount, whether to ask for a count and, if enabled, the account.
// Each step runs only when the one before succeeded, so a cancel at any point skips the rest, adds
// no menu and ends in the error box.
ResultCode zel_taskmapper_add_dynamic_menu() {
  const TaskmapperCalls calls = zel_taskmapper_calls();
  char text[ZEL_I18N_TEXT_SIZE];
  char name[64] = {};
  ResultCode result = calls.get_text(text_of(ZEL_TEXT_KEY("name menu"), text), name, sizeof name,
                                     kMenuNameMax, kMerchantDialogMs);
  char amount[40] = {};
  if (result == ZEL_OK) {
    char label[ZEL_I18N_TEXT_SIZE];
    char unit[ZEL_I18N_TEXT_SIZE];
    result = zel_widget_get_amount("", text_of(ZEL_TEXT_KEY("mablagh colon"), label),
                                   text_of(ZEL_TEXT_KEY("rial"), unit), amount, sizeof amount,
                                   kMenuAmountDigits, kMerchantAmountMs);
  }
  int32_t ask_count = 0;
  if (result == ZEL_OK) {
    char off[ZEL_I18N_TEXT_SIZE];
    char on[ZEL_I18N_TEXT_SIZE];
    // The order matters: the selected index lands in ask_count, so 0 is off and 1 is on. The null
    // ends the list.
    const char* choices[] = {text_of(ZEL_TEXT_KEY("gheire faal"), off),
                             text_of(ZEL_TEXT_KEY("faal"), on), nullptr};
    result = zel_widget_select(text_of(ZEL_TEXT_KEY("porsidan teadad"), text), choices,
                               &ask_count, 0, kSelectFont, kMerchantDialogMs);
  }
  char account_text[40] = {};
  int32_t multi_account = 0;
  // When "mae" cannot be read or is 0, the account step is skipped without failing, and the menu
  // is added with an empty account text.
  if (result == ZEL_OK &&
      zel_config_get_number("configuration", "mae", &multi_account) == ZEL_OK &&
      multi_account != 0) {
    char account[25] = {};
    result = calls.choose_account(account, sizeof account);
    // The whole amount goes to the one account chosen.
    if (result == ZEL_OK && strlen(account) == kIbanDigits) {
      // The longest case fits in the 40 bytes: 24 for the account, 9 for the amount, 3 for "100",
      // two spaces and the closing zero make 39.
      const int written =
          snprintf(account_text, sizeof account_text, "%s %s %s", account, amount, "100");
      // A text that did not fit is emptied rather than stored cut short.
      if (written < 0 || static_cast<size_t>(written) >= sizeof account_text) account_text[0] = 0;
    }
  }
  if (result == ZEL_OK) {
    // Nine digits give at most 999999999, which fits in an int32_t.
    result = zel_menu_add_dynamic_menu(name, static_cast<int32_t>(zel_str_Atoi(amount, 10)),
                                       ask_count == 1 ? 1 : 0, account_text);
  }
  // Failures show as errors, not with the success box.
  if (result == ZEL_OK) {
    zel_taskmapper_show_key("", ZEL_TEXT_KEY("menu ezafe shod"), ZEL_MESSAGE_SUCCESS);
  } else {
    zel_taskmapper_show_key("", ZEL_TEXT_KEY("amaliat na movafagh"), ZEL_MESSAGE_ERROR);
  }
  return result;
}

ResultCode zel_taskmapper_delete_dynamic_menu() {
  // One slot more than the largest number of menus leaves room for the null that ends the list.
  // The array is static, so its contents are shared between calls and filled anew each time.
  static const char* titles[ZEL_MENU_DYNAMIC_MAX + 1];
  zel_menu_list_dynamic_menu(titles, std::size(titles));
  // A null in the first slot means there are no menus; this is reported as plain information and
  // returns ZEL_OK.
  if (titles[0] == nullptr) {
    zel_taskmapper_show_key("", ZEL_TEXT_KEY("hich menui vojood nadarad"), ZEL_MESSAGE_PLAIN);
    return ZEL_OK;
  }
  const TaskmapperCalls calls = zel_taskmapper_calls();
  char text[ZEL_I18N_TEXT_SIZE];
  int32_t position = 0;
  ResultCode result = zel_widget_select(text_of(ZEL_TEXT_KEY("hazf"), text), titles, &position,
                                        0, kSelectFont, kMerchantDialogMs);
  if (result == ZEL_OK) {
    uint8_t answer = 0;
    const ResultCode asked =
        calls.confirm(titles[position], text_of(ZEL_TEXT_KEY("menu hazf shavad question"), text),
                      &answer, kMerchantDialogMs);
    // The index chosen in the list is also the index deleted, so the listing and the deletion must
    // number the menus alike. Any answer but a clear yes becomes ZEL_FAILURE, so declining the
    // question also ends in the error box.
    result = asked == ZEL_OK && answer == 1 ? zel_menu_delete_dynamic_menu(position) : ZEL_FAILURE;
  }
  if (result == ZEL_OK) {
    zel_taskmapper_show_key("", ZEL_TEXT_KEY("menu hazf shod"), ZEL_MESSAGE_SUCCESS);
  } else {
    zel_taskmapper_show_key("", ZEL_TEXT_KEY("amaliat na movafagh"), ZEL_MESSAGE_ERROR);
  }
  return result;
}
