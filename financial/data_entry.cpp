// The data entry of a transaction, dispatched by type, and the prompts it
// shares with the menu ask functions.
#include "financial/data_entry.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/amount.h"
#include "core/bill.h"
#include "core/convert.h"
#include "core/datetime.h"
#include "core/datetime_codec.h"
#include "core/debug.h"
#include "core/parser.h"
#include "core/system.h"
#include "emv/quenlor.h"
#include "financial/identifier_check.h"
#include "financial/multipay.h"
#include "financial/transaction_type.h"
#include "storage/config.h"
#include "storage/i18n.h"
#include "ui/dialogs.h"
#include "ui/entry.h"
#include "ui/masked_entry.h"
#include "ui/select.h"

namespace {

constexpr uint32_t kEntryMs = 30000;
constexpr uint32_t kIdentifierMs = 60000;
constexpr uint32_t kResetCodeMs = 10000;
constexpr uint32_t kFuelMs = 20000;
// The count prompt itself accepts up to 999; this lower limit is applied afterwards, with its own
// message.
constexpr uint32_t kVoucherMax = 50;
constexpr const char* kTopUpDefaultAmount = "20000";
constexpr const char* kFirstOperator = "9914";
constexpr const char* kFirstOperatorMinimum = "50000";
constexpr size_t kIdentifierMax = 35;
constexpr size_t kFormulaBody = 15;
constexpr size_t kMobileLength = 11;
constexpr size_t kConfigText = 64;
// One weight for each body digit of the formula-99 check, from the first digit to the last. They
// add up to 120, so the largest weighted sum is 9 x 120 = 1080.
constexpr uint8_t kFormulaWeights[kFormulaBody] = {15, 14, 13, 12, 11, 10, 9, 1,
                                                   2,  3,  4,  5,  6,  7,  8};

// Reads a number from the "configuration" section. On failure it returns `fallback` itself and not
// `value`, so the result does not depend on what a failed read left there.
int32_t config_number(const char* key, int32_t fallback) {
  int32_t value = fallback;
  if (zel_config_get_number("configuration", key, &value) != ZEL_OK) return fallback;
  return value;
}

std::string config_text(const char* key, const char* fallback) {
  char value[kConfigText] = {};
  if (zel_config_get_text("configuration", key, value, sizeof value) != ZEL_OK) return fallback;
  return value;
}

// A number 0 counts as no parameter, so a menu entry may pass either form.
bool is_none(const AskParam& param) {
  return param.kind == AskParamKind::kNone ||
         (param.kind == AskParamKind::kNumber && param.number == 0);
}
bool is_number(const AskParam& param, uint32_t number) {
  // Asking for 0 goes through is_none, so a parameter of kind kNone matches it as well.
  return number == 0 ? is_none(param)
                     : param.kind == AskParamKind::kNumber && param.number == number;
}
// An empty text still counts as text; callers that need content test the first character
// themselves.
bool is_text(const AskParam& param) {
  return param.kind == AskParamKind::kText && param.text != nullptr;
}

// A request text field written from a decimal number; false when its digits
// do not fit.
template <size_t N>
bool write_decimal(char (&field)[N], uint64_t value) {
  char digits[24] = {};
  std::snprintf(digits, sizeof digits, "%" PRIu64, value);
  // A 64-bit value has at most 20 digits, so `digits` always holds it whole. The test is >=
  // because the field needs a byte for the terminator: a field of 4 takes 999 and refuses 1000,
  // keeping its old content.
  if (std::strlen(digits) >= N) return false;
  zel_str_copy(field, N, digits);
  return true;
}

void error_message(const char* key) { zel_widget_message("", zel_i18n_text(key).c_str(), ZEL_MESSAGE_ERROR); }
void plain_message(const char* key) { zel_widget_message("", zel_i18n_text(key).c_str(), ZEL_MESSAGE_PLAIN); }

// The amount step: asked when none was given, else written from the argument.
ResultCode amount_step(TransactionRequest* request, uint64_t amount, int32_t multiple) {
  if (amount == 0) {
    return zel_transaction_ask_amount(request->type, request->amount, sizeof request->amount,
                                      multiple);
  }
  return write_decimal(request->amount, amount) ? ZEL_OK : ZEL_FAILURE;
}

bool is_mobile_number(const std::string& text) {
  if (text.size() != kMobileLength || text.compare(0, 2, "09") != 0) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Fills the settlement data from the parameter. Without a parameter, data already in the request
// is kept, and only an empty block gets the main account. A text is taken as the account list and
// split over `request->amount`, so the amount step must come first. A nonzero number or an empty
// text changes nothing and succeeds.
ResultCode split_settlement(TransactionRequest* request, const AskParam& param) {
  ResultCode result = ZEL_OK;
  if (is_none(param)) {
    if (request->multipay_data_length != 0) return ZEL_OK;
    result = zel_multipay_set_main_shaba(request->multipay_data, sizeof request->multipay_data,
                                         &request->multipay_data_length);
  } else if (is_text(param) && param.text[0] != '\0') {
    // The length is bounded before the copy, so at most ZEL_MULTIPAY_SIZE bytes of the menu's text
    // are looked at.
    const std::string list_text(param.text, strnlen(param.text, ZEL_MULTIPAY_SIZE));
    std::vector<MultipayAccount> accounts(ZEL_MULTIPAY_SET_MAX);
    result = zel_multipay_fill(request->amount, list_text.c_str(), accounts.data(),
                               static_cast<uint32_t>(accounts.size()), request->multipay_data,
                               sizeof request->multipay_data, &request->multipay_data_length);
  }
  if (result == ZEL_OK) return ZEL_OK;
  // The result codes differ only in the message shown; the caller gets ZEL_FAILURE for each of
  // them.
  switch (result) {
    case 2: error_message(ZEL_TEXT_KEY("hesab tarif nashode ast")); break;
    case 3: error_message(ZEL_TEXT_KEY("khata dar dadehay chand hesabi")); break;
    case 1: error_message(ZEL_TEXT_KEY("khata dar format etelaat chand hesabi")); break;
    default: error_message(ZEL_TEXT_KEY("khata dakheli")); break;
  }
  return ZEL_FAILURE;
}

// Asks the identifier until the "uine" check accepts it.
ResultCode identifier_loop(TransactionRequest* request, int32_t mode) {
  for (;;) {
    // The prompt function leaves the field alone on an empty entry, so without this clearing a
    // rejected identifier from the previous round would be checked again. It also means that an
    // empty entry reaches the check as an empty identifier.
    std::memset(request->invoice_number, 0, sizeof request->invoice_number);
    const ResultCode result = zel_financial_ask_invoice_number(request);
    if (result != ZEL_OK) return result;
    bool valid = true;
    // Mode 2 checks formula 99, mode 3 the national code and mode 4 the purchase identifier
    // together with the amount. With another mode `valid` stays true, so the first entry is
    // accepted unchecked.
    if (mode == 2) {
      // The company identifier is written before the check and stays in the request whatever the
      // check says.
      if (config_number("f99enableci", 0) != 0) {
        zel_str_copy(request->company_id, sizeof request->company_id,
                     config_text("f99companyid", "5023268").c_str());
      }
      valid = zel_financial_check_formula_99(request) == ZEL_OK;
    } else if (mode == 3) {
      valid = zel_str_is_valid_code_melli(request->invoice_number);
    } else if (mode == 4) {
      uint32_t status = 0;
      valid = zel_financial_validate_purchase_id(request->invoice_number, request->amount,
                                                 &status) == ZEL_OK;
    }
    if (valid) return ZEL_OK;
    plain_message(ZEL_TEXT_KEY("shenase eshtebah ast"));
  }
}

// Runs amount, limit, settlement and identifier in that order: the limit and the settlement read
// the amount that the first step writes. The first step to fail ends the entry with its result.
ResultCode purchase_family(uint64_t amount, const AskParam& param, TransactionRequest* request) {
  ResultCode result = amount_step(request, amount, 0);
  if (result != ZEL_OK) return result;
  // A parameter of 1 marks the purchase that is held to the "maxbrokerage" limit. A comparison
  // result of 1 is refused, meaning the amount is above the limit; with the default of 15000, an
  // amount of 15000 passes and 15001 does not. The same parameter also turns off the configured
  // identifier check below.
  if (is_number(param, 1)) {
    const std::string limit = config_text("maxbrokerage", "15000");
    if (zel_str_NumberStrCmp(request->amount, limit.c_str()) == 1) {
      zel_widget_show_financial_phrase(request->type,
                                       ZEL_TEXT_KEY("tarakonesh bish az hadde mojaz kargozar"),
                                       ZEL_MESSAGE_ERROR);
      return ZEL_FAILURE;
    }
  }
  if (request->type == 33 && config_number("mae", 0) != 0) {
    result = split_settlement(request, param);
    if (result != ZEL_OK) return result;
  }
  // The field doubles as an instruction from the caller. "n" means no identifier and clears the
  // company too; "i" asks once, without the configured check, and allows an empty entry. Another
  // nonempty value is kept as a ready identifier. Only an empty field leads to the checked loop,
  // and only when "uine" is nonzero.
  const std::string given(request->invoice_number,
                          strnlen(request->invoice_number, sizeof request->invoice_number));
  const int32_t mode = config_number("uine", 0);
  if (given == "n") {
    std::memset(request->invoice_number, 0, sizeof request->invoice_number);
    std::memset(request->company_id, 0, sizeof request->company_id);
  } else if (given == "i") {
    std::memset(request->invoice_number, 0, sizeof request->invoice_number);
    return zel_financial_ask_invoice_number(request);
  } else if (given.empty() && mode != 0 && !is_number(param, 1)) {
    return identifier_loop(request, mode);
  }
  return ZEL_OK;
}

ResultCode choose_operator(TransactionRequest* request) {
  return zel_widget_select_simcard_operator(request->mobile_number, request->company_id,
                                            sizeof request->company_id);
}

// Two paths, by whether the menu passed a text. Without one, the number is asked unless the
// request has it, and the amount is asked when it is 0. With one, the text is the mobile number
// and a missing amount becomes the default. Both end with the operator choice, which needs the
// mobile number.
ResultCode mobile_top_up(uint64_t amount, const AskParam& param, TransactionRequest* request) {
  ResultCode result = ZEL_OK;
  if (!is_text(param)) {
    if (request->mobile_number[0] == '\0') {
      result = zel_financial_ask_mobile_number(request->type, request->mobile_number,
                                               sizeof request->mobile_number);
      if (result != ZEL_OK) return result;
    }
    result = amount_step(request, amount, 1000);
    if (result != ZEL_OK) return result;
    result = choose_operator(request);
    if (result != ZEL_OK) return result;
    // The operator is known only after the choice, so this minimum cannot be tested in the amount
    // step. For operator 9914 an amount of 40000 is refused and 50000 passes; type 294 is exempt.
    if (request->type != 294 && std::strcmp(request->company_id, kFirstOperator) == 0 &&
        zel_str_NumberStrCmp(request->amount, kFirstOperatorMinimum) == 2) {
      zel_widget_show_financial_phrase(request->type,
                                       ZEL_TEXT_KEY("mablagh charge kamtar az hade mojaz ast"),
                                       ZEL_MESSAGE_ERROR);
      return ZEL_FAILURE;
    }
    return ZEL_OK;
  }
  if (request->mobile_number[0] == '\0') {
    // The menu's number is outside input: one that is not a mobile number is
    // refused as a typed one is, and asked.
    const std::string given(param.text, strnlen(param.text, sizeof request->mobile_number));
    if (is_mobile_number(given)) {
      zel_str_copy(request->mobile_number, sizeof request->mobile_number, given.c_str());
    } else {
      // An empty text goes straight to the prompt; the error is shown only for a number that was
      // given and is wrong.
      if (!given.empty()) {
        zel_widget_show_financial_phrase(request->type, ZEL_TEXT_KEY("shomare mobile namotabar"),
                                         ZEL_MESSAGE_ERROR);
      }
      result = zel_financial_ask_mobile_number(request->type, request->mobile_number,
                                               sizeof request->mobile_number);
    }
  }
  // The amount is written even when the number prompt failed. `result` still carries that failure,
  // so the operator is not asked and the caller sees it.
  if (amount != 0) {
    if (!write_decimal(request->amount, amount)) return ZEL_FAILURE;
  } else {
    zel_str_copy(request->amount, sizeof request->amount, kTopUpDefaultAmount);
  }
  if (result == ZEL_OK) result = choose_operator(request);
  return result;
}

// Settles the count, then derives the total. With a count of 3 and an amount of 20000, `amount`
// becomes 60000 and `unit_amount` 20000. With a count of 1 the two would be equal, so the unit
// amount is not marked present.
ResultCode top_up_voucher(uint64_t amount, const AskParam& param, TransactionRequest* request) {
  ResultCode result = ZEL_OK;
  if (config_number("geve", 1) == 0) {
    request->item_count = 1;
  } else {
    for (;;) {
      // Reset to "1" on each round, so a refused count is not offered again. Four bytes hold the
      // three digits of 999 and the terminator.
      char count[4] = "1";
      result = zel_widget_get_count("", zel_i18n_text(ZEL_TEXT_KEY("tedad charge colon")).c_str(), count,
                                    sizeof count, 999, kEntryMs);
      // Accepting the offered count unchanged is a valid answer, and `count` still holds "1" then.
      if (result == ZEL_UNCHANGED) result = ZEL_OK;
      if (result != ZEL_OK) break;
      const uint32_t chosen = static_cast<uint32_t>(std::strtoul(count, nullptr, 10));
      if (chosen > kVoucherMax) {
        error_message(ZEL_TEXT_KEY("tedad charge bish az hade mojaz ast"));
        continue;
      }
      // A count of 0 asks again without a message.
      if (chosen == 0) continue;
      // The cast to 8 bits loses nothing, because counts above kVoucherMax were sent back above.
      request->item_count = static_cast<uint8_t>(chosen);
      break;
    }
  }
  if (!write_decimal(request->amount, static_cast<uint64_t>(request->item_count) * amount)) {
    return ZEL_FAILURE;
  }
  if (request->item_count > 1) {
    if (!write_decimal(request->unit_amount, amount)) return ZEL_FAILURE;
    request->unit_amount_present = 1;
  }
  // A company set by the caller wins; otherwise the numeric parameter becomes the company, or "0"
  // when the parameter is no number.
  if (request->company_id[0] == '\0') {
    write_decimal(request->company_id, param.kind == AskParamKind::kNumber ? param.number : 0);
  }
  return result;
}

// Needs "cre" to be nonzero, else it shows that the service is off and fails. The mobile number is
// asked in each enabled case; the national code and the birth certificate number follow only when
// "mce" is exactly 1.
ResultCode club_registration(TransactionRequest* request) {
  if (config_number("cre", 0) == 0) {
    plain_message(ZEL_TEXT_KEY("service bashgah moshtarian gheire faal ast"));
    return ZEL_FAILURE;
  }
  ResultCode result = zel_financial_ask_mobile_number(request->type, request->mobile_number,
                                                      sizeof request->mobile_number);
  if (result != ZEL_OK || config_number("mce", 0) != 1) return result;
  const InputLimits none{0, 0, 0, nullptr, nullptr};
  result = zel_widget_get_number_ex("", zel_i18n_text(ZEL_TEXT_KEY("code melli")).c_str(), 1,
                                    request->national_code, sizeof request->national_code, 8, 10,
                                    &none, 0, 1, 0, kEntryMs);
  // Leaving the field unchanged counts as an answer, here and for the certificate number; other
  // results end the registration.
  if (result == ZEL_UNCHANGED) result = ZEL_OK;
  if (result != ZEL_OK) return result;
  result = zel_widget_get_number_ex("", zel_i18n_text(ZEL_TEXT_KEY("shenasname")).c_str(), 1,
                                    request->birth_certificate_number,
                                    sizeof request->birth_certificate_number, 1, 10, &none, 0, 1, 0,
                                    kEntryMs);
  return result == ZEL_UNCHANGED ? ZEL_OK : result;
}

// Collects the amount, tracking number, date, time, terminal and kind of the refund. Each answer
// is written to the request as it comes, so a cancelled entry leaves the earlier ones behind and
// the request must not be sent then.
ResultCode refund(TransactionRequest* request) {
  const std::string title = zel_i18n_text(ZEL_TEXT_KEY("esterdad kharid"));
  ResultCode result = zel_widget_get_amount(title.c_str(), zel_i18n_text("mablagh colon").c_str(),
                                            zel_i18n_text("rial").c_str(), request->refund_amount,
                                            sizeof request->refund_amount, 11, kEntryMs);
  if (result != ZEL_OK) return result;
  result = zel_widget_get_number(title.c_str(), zel_i18n_text(ZEL_TEXT_KEY("shomare peygiri")).c_str(),
                                 request->refund_tracking_number,
                                 sizeof request->refund_tracking_number, 1, 13, 1, kEntryMs);
  if (result == ZEL_OK) {
    // The date is entered in the Jalali calendar, starting from today's date, and stored as
    // Gregorian. Without a current time there is nothing to start from, so the entry ends.
    DateTimeRecord today{};
    result = zel_datetime_GetJalaliDateTime(&today);
    if (result != ZEL_OK) {
      ZEL_LOG(ZEL_LOG_WARNING, "can not get current time | ret is %d ", result);
      return result;
    }
    result = zel_widget_get_date_ex(title.c_str(), zel_i18n_text(ZEL_TEXT_KEY("tarikh kharid")).c_str(),
                                    &today, 0, 1, kEntryMs);
    if (result != ZEL_OK) return result;
    DateTimeRecord gregorian{};
    zel_datetime_ConvertJalaliToGregorian(today, &gregorian);
    // Only the date members are copied. The time prompt that follows works on the same record and
    // supplies the time of day.
    request->refund_date_time.year = gregorian.year;
    request->refund_date_time.month = gregorian.month;
    request->refund_date_time.day = gregorian.day;
    request->refund_date_time.day_of_week = gregorian.day_of_week;
    result = zel_widget_get_time_ex(title.c_str(), zel_i18n_text(ZEL_TEXT_KEY("zaman kharid")).c_str(),
                                    &request->refund_date_time, 0, nullptr, kEntryMs);
    if (result == ZEL_OK) {
      // The terminal's own code is put in first as the proposed answer, for a refund at the device
      // that made the purchase.
      zel_str_copy(request->refund_terminal_code, sizeof request->refund_terminal_code,
                   request->terminal_code);
      result = zel_widget_get_number(
          title.c_str(), zel_i18n_text(ZEL_TEXT_KEY("shomare terminal dastgah kharid")).c_str(),
          request->refund_terminal_code, sizeof request->refund_terminal_code, 4, 11, 1, kEntryMs);
    }
  }
  // ZEL_UNCHANGED passes, so keeping the proposed terminal code does not end the refund.
  if (result != ZEL_OK && result != ZEL_UNCHANGED) return result;
  const std::string immediate = zel_i18n_text(ZEL_TEXT_KEY("esterdad ani"));
  const std::string delayed = zel_i18n_text(ZEL_TEXT_KEY("esterdad ba takhir"));
  // The array borrows the characters of the two strings above, so these must stay alive until the
  // selection returns. The null pointer ends the list.
  const char* const items[] = {immediate.c_str(), delayed.c_str(), nullptr};
  int32_t index = 0;
  result = zel_widget_select(zel_i18n_text(ZEL_TEXT_KEY("noe esterdad ra entekhab konid")).c_str(), items,
                             &index, 1, 1, kEntryMs);
  // The kind is stored from 1, not 0: the first item, immediate, gives 1 and the second, delayed,
  // gives 2.
  if (result == ZEL_OK) request->refund_kind = index == 0 ? 1 : 2;
  return result;
}

// Without a parameter it asks for one invoice's reference, and an empty one is a failure. With the
// number 1 it computes the start time of a list without asking. Other parameters leave the request
// unchanged and succeed.
ResultCode invoice_list(const AskParam& param, TransactionRequest* request) {
  if (is_none(param)) {
    const ResultCode result = zel_widget_get_number(
        "", zel_i18n_text(ZEL_TEXT_KEY("shomare marja colon")).c_str(), request->invoice_reference,
        sizeof request->invoice_reference, 8, 13, 0, kEntryMs);
    return result != ZEL_OK || request->invoice_reference[0] == '\0' ? ZEL_FAILURE : ZEL_OK;
  }
  if (!is_number(param, 1)) return ZEL_OK;
  const int32_t minutes = config_number("srmmd", 20);
  DateTimeRecord last{};
  // If the stored time cannot be read, the record is zeroed again, so a partly filled one is not
  // used as the last request time.
  if (zel_config_get_datetime("local", "slrt", &last) != ZEL_OK) last = DateTimeRecord{};
  DateTimeRecord now{};
  zel_sys_get_datetime(&now);
  request->invoice_from_date =
      zel_financial_invoice_list_start(now, last, minutes < 0 ? 0 : static_cast<uint32_t>(minutes));
  return ZEL_OK;
}

ResultCode subsidy_ticket(uint64_t amount, TransactionRequest* request) {
  ResultCode result = ZEL_OK;
  // The caller's amount is used only while the field is empty. Text already in the field leads to
  // the prompt even when an amount was given.
  if (amount == 0 || request->amount[0] != '\0') {
    result = zel_transaction_ask_amount(request->type, request->amount, sizeof request->amount, 0);
  } else if (!write_decimal(request->amount, amount)) {
    result = ZEL_FAILURE;
  }
  if (result != ZEL_OK) return result;
  // An identifier that is already present is kept and not asked again. The entry is optional:
  // leaving it empty still succeeds.
  if (config_number("subsidytkt$en", 0) != 0 && request->invoice_number[0] == '\0') {
    std::memset(request->invoice_number, 0, sizeof request->invoice_number);
    return zel_financial_ask_invoice_number(request);
  }
  return ZEL_OK;
}

// Type 8857 gets its amount here, while type 8858 goes on with what the request already holds. The
// card step receives the amount, so it comes second. A failure of either step is reported as
// ZEL_CANCELLED, whatever its own code was.
ResultCode contactless(uint64_t amount, TransactionRequest* request) {
  if (request->type == 8857 && amount_step(request, amount, 0) != ZEL_OK) return ZEL_CANCELLED;
  if (zel_quenlor_init_finantial(request->type, request->amount, &request->quenlor_card) != ZEL_OK) {
    return ZEL_CANCELLED;
  }
  return ZEL_OK;
}

}  // namespace

// Picks the entry steps by `request->type`. `handle` is used only by the bill entry and `card`
// only by the kalabarg entry. A type that is not listed needs no entry and answers ZEL_OK.
ResultCode zel_financial_ask_info(uint64_t amount, AskParam param, TransactionRequest* request,
                                  MagCardData* card, NetworkHandle* handle) {
  if (request == nullptr) return ZEL_BAD_ARGUMENT;
  switch (request->type) {
    case 33:
    case 4144:
    case 39321:
      return purchase_family(amount, param, request);
    case 45:
      return amount_step(request, amount, 0);
    case 61:
    case 294:
    case 4153:
      return mobile_top_up(amount, param, request);
    case 37:
    case 4150:
      return top_up_voucher(amount, param, request);
    case 25:
      return club_registration(request);
    case 91:
      return refund(request);
    case 129:
    case 4157:
      return zel_widget_get_password("", zel_i18n_text(ZEL_TEXT_KEY("code bazneshani ramz colon")).c_str(),
                                     request->reset_code, sizeof request->reset_code, 4, 4,
                                     kResetCodeMs);
    case 14745: {
      // The litres are asked without a parameter or with a number from 1 to 3; otherwise this type
      // needs no entry.
      if (!(is_none(param) || (param.kind == AskParamKind::kNumber && param.number <= 3))) {
        return ZEL_OK;
      }
      char litres[8] = {};
      const ResultCode result = zel_widget_get_number(
          "", zel_i18n_text(ZEL_TEXT_KEY("meghdare litre darkhasti")).c_str(), litres, sizeof litres, 1,
          4, 0, kFuelMs);
      // At most four digits are entered, so the value stays below 10000 and the conversion cannot
      // overflow.
      if (result == ZEL_OK) request->fuel_litres = static_cast<uint32_t>(std::strtoul(litres, nullptr, 10));
      return result;
    }
    case 217:
      return invoice_list(param, request);
    case 10649:
    case 12697:
      return subsidy_ticket(amount, request);
    case 8857:
    case 8858:
      return contactless(amount, request);
    case 35:
    case 4147:
      return zel_financial_ask_bill_info(request, handle);
    case 209:
      return zel_financial_ask_electricity_bill_info(request);
    case 41:
    case 55:
      return zel_financial_ask_kalabarg_info(amount, request, card);
    case 47:
      return zel_financial_ask_food_info(param, request);
    default:
      return ZEL_OK;
  }
}

// Repeats the prompt until the number is valid or the prompt itself ends with another result, such
// as a cancel. The prompt enforces 11 characters; the check after it adds the leading "09". `type`
// serves only the error display.
ResultCode zel_financial_ask_mobile_number(uint32_t type, char* mobile, size_t size) {
  if (mobile == nullptr || size == 0) return ZEL_BAD_ARGUMENT;
  const std::string prompt = zel_i18n_text(ZEL_TEXT_KEY("shomare telephone hamrah colon"));
  for (;;) {
    const ResultCode result =
        zel_widget_get_number("", prompt.c_str(), mobile, size, 11, 11, 0, kEntryMs);
    if (result != ZEL_OK) return result;
    if (is_mobile_number(std::string(mobile, strnlen(mobile, size)))) return ZEL_OK;
    zel_widget_show_financial_phrase(type, ZEL_TEXT_KEY("shomare mobile namotabar"),
                                     ZEL_MESSAGE_ERROR);
  }
}

// The entry goes into a local buffer first, so a cancelled or empty entry leaves `invoice_number`
// as it was. Callers that must tell an empty entry from an old value clear the field beforehand,
// as identifier_loop does.
ResultCode zel_financial_ask_invoice_number(TransactionRequest* request) {
  if (request == nullptr) return ZEL_BAD_ARGUMENT;
  char identifier[kIdentifierMax + 1] = {};
  const ResultCode result =
      zel_widget_get_number("", zel_i18n_text(ZEL_TEXT_KEY("shenase kharid colon")).c_str(), identifier,
                            sizeof identifier, 0, kIdentifierMax, 0, kIdentifierMs);
  if (result != ZEL_OK) return result;
  if (identifier[0] != '\0') {
    zel_str_copy(request->invoice_number, sizeof request->invoice_number, identifier);
  }
  return ZEL_OK;
}

// The last two characters are the check digits and the rest is the body, padded with zeros to 15.
// The check is the weighted digit sum modulo 99. For the body 000000000000012 the sum is 1 x 7 + 2
// x 8 = 23, so the identifier 00000000000001223 is accepted.
ResultCode zel_financial_check_formula_99(const TransactionRequest* request) {
  if (request == nullptr) return ZEL_FAILURE;
  const std::string id(request->invoice_number,
                       strnlen(request->invoice_number, sizeof request->invoice_number));
  // Two check digits and at least one body digit are needed; this also keeps the substr positions
  // below from going under zero.
  if (id.size() < 3) return ZEL_FAILURE;
  const std::string given = id.substr(id.size() - 2);
  uint8_t body[kFormulaBody + 1] = {};
  uint32_t offset = 0;
  if (zel_parser_write_string_padded(body, &offset, kFormulaBody,
                                     id.substr(0, id.size() - 2).c_str(), '0',
                                     kFormulaBody) != ZEL_OK) {
    return ZEL_FAILURE;
  }
  uint32_t sum = 0;
  for (size_t i = 0; i < kFormulaBody; ++i) {
    if (body[i] < '0' || body[i] > '9') return ZEL_FAILURE;
    sum += static_cast<uint32_t>(body[i] - '0') * kFormulaWeights[i];
  }
  char check[8] = {};
  // A remainder below 10 keeps its leading zero, so 5 compares as "05". The comparison is textual,
  // so check characters that are no digits fail without a test of their own.
  std::snprintf(check, sizeof check, "%02u", sum % 99);
  return given == check ? ZEL_OK : ZEL_FAILURE;
}

// Starts from the last request when it lies less than `minutes` from now and the comparison does
// not answer 2. Otherwise the list starts exactly `minutes` before now: with 20 minutes at 12:00
// that is 11:40.
DateTimeRecord zel_financial_invoice_list_start(DateTimeRecord now, DateTimeRecord last,
                                                uint32_t minutes) {
  if (zel_datetime_get_minute_distance(now, last) < minutes &&
      zel_datetime_CompareDateTime(last, now) != 2) {
    return last;
  }
  DateTimeRecord start{};
  // The minutes are widened before the multiplication, so a large setting does not wrap in 32
  // bits. Going through epoch seconds carries the subtraction over hour, day and month borders.
  zel_datetime_from_epoch(zel_DateTime_ctos_mktime(now) - static_cast<int64_t>(minutes) * 60,
                          &start);
  return start;
}
