// The contactless card programme's step of a transaction. It runs on the
// main thread inside the data entry and owns every record of the card
// dialogue for the length of one call.
#include "emv/quenlor.h"

#include <cstring>
#include <string>

#include "core/datetime.h"
#include "core/debug.h"
#include "core/system.h"
#include "devices/contactless.h"
#include "emv/emv_high.h"
#include "emv/emv_manager.h"
#include "storage/i18n.h"
#include "ui/dialogs.h"

namespace {

constexpr uint32_t kPurchase = 8857;
constexpr uint32_t kBalance = 8858;

// Asks the reader at its own pace until it answers 0 or the timer runs out;
// the end of a wait nobody answered is logged once, with the tries.
ResultCode wait_for(ResultCode (*poll)(), const char* what) {
  TickTimer timer = 0;
  zel_datetime_setTimer(&timer, ZEL_QUENLOR_WAIT_MS);
  ResultCode result = ZEL_FAILURE;
  uint32_t tries = 0;
  while (zel_datetime_checkTimer(timer) != 3) {
    ++tries;
    if (poll() == ZEL_OK) {
      result = ZEL_OK;
      break;
    }
    zel_sys_delay(ZEL_CONTACTLESS_POLL_MS);
  }
  zel_datetime_cancelTimer(&timer);
  if (result != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "no %s within %u ms (%u tries)", what,
            static_cast<unsigned>(ZEL_QUENLOR_WAIT_MS), static_cast<unsigned>(tries));
  }
  return result;
}

// The amount text as rial; false for anything but digits that fit.
bool amount_of(const char* text, uint32_t* amount) {
  if (text == nullptr || *text == '\0') return false;
  uint64_t value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + uint64_t(*c - '0');
    if (value > UINT32_MAX) return false;
  }
  *amount = uint32_t(value);
  return true;
}

void prompt(uint32_t type) {
  const char* title_key = type == kPurchase  ? ZEL_TEXT_KEY("kharid contactless")
                          : type == kBalance ? ZEL_TEXT_KEY("moshahede mojoodi contactless")
                                             : nullptr;
  if (title_key == nullptr) return;
  char title[ZEL_I18N_TEXT_SIZE];
  char text[ZEL_I18N_TEXT_SIZE];
  zel_widget_message_with_alarm(zel_i18n_gettext(title_key, title),
                                zel_i18n_gettext(ZEL_TEXT_KEY("mobile ra nazdik konid"), text));
}

}  // namespace

ResultCode zel_quenlor_init(uint32_t type, const char* amount, EmvTransactionParams* params) {
  if (params == nullptr) return ZEL_FAILURE;
  ResultCode result = zel_contactless_open();
  if (result != ZEL_OK) return result;
  prompt(type);
  if (wait_for(zel_contactless_activate_card, "card") != ZEL_OK) return ZEL_FAILURE;
  if (wait_for(zel_contactless_ready_to_exchange, "card ready") != ZEL_OK) return ZEL_FAILURE;
  params->other_amount = 0;
  params->amount = 0;
  if (type == kPurchase) {
    params->kind = EMV_TRANSACTION_PURCHASE;
    if (!amount_of(amount, &params->amount)) return ZEL_FAILURE;
  } else if (type == kBalance) {
    params->kind = EMV_TRANSACTION_BALANCE;
  }
  return ZEL_OK;
}

namespace {

// The card leaves the field and the reader closes; the closing message says
// so, and first, when the dialogue failed, that the card was not read, so
// that the transaction does not end without a word.
void close_reader(bool card_read) {
  zel_contactless_deactivate_card();
  char away[ZEL_I18N_TEXT_SIZE];
  zel_i18n_gettext(ZEL_TEXT_KEY("mobile ra dor konid"), away);
  if (card_read) {
    zel_widget_message_with_alarm("", away);
  } else {
    char failed[ZEL_I18N_TEXT_SIZE];
    zel_i18n_gettext(ZEL_TEXT_KEY("kart khande nashod"), failed);
    const std::string text = std::string(failed) + "\n" + away;
    zel_widget_message_with_alarm("", text.c_str());
  }
  zel_contactless_close();
}

}  // namespace

ResultCode zel_quenlor_finalize() {
  close_reader(true);
  return ZEL_OK;
}

ResultCode zel_quenlor_init_finantial(uint32_t type, const char* amount, QuenlorCardData* card) {
  if (card == nullptr) return ZEL_FAILURE;
  EmvTransactionParams params{};
  EmvIoBuffer io{};
  EmvTerminalContext terminal{};
  EmvCardContext card_context{};
  EmvIssuerContext issuer{};
  ResultCode result = zel_quenlor_init(type, amount, &params);
  if (result == ZEL_OK) result = emv_app_init(&io, &terminal, &card_context, &issuer);
  if (result == ZEL_OK) result = emv_app_start(&params, &io, &terminal, &card_context, &issuer);
  if (result == ZEL_OK) result = emv_app_select(&io, &terminal, &card_context, &issuer);
  if (result == ZEL_OK) result = emv_get_app_data(&io, &terminal, &card_context, &issuer);
  if (result == ZEL_OK) result = emv_app_crypto(&io, &terminal, &card_context, &issuer);
  if (result == ZEL_OK)
    result = emv_fill_pre_issuer_data(&terminal, &card_context, &issuer, card, &params);
  if (result == ZEL_OK) result = emv_app_pack_quenlor_data(&terminal, &card_context, &issuer, card);
  if (result == ZEL_OK) card->card_result = QUENLOR_CARD_RESULT_SUCCESS;
  close_reader(result == ZEL_OK);
  emv_app_free_lists(&terminal, &card_context, &issuer);
  return result;
}
