// The extra questions a downloaded menu item may ask before the data entry:
// a count multiplying the item's price, a national code, a mobile number,
// an amount, a bill. The item names one by its function word.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/bill.h"
#include "core/convert.h"
#include "financial/data_entry.h"
#include "financial/financial.h"
#include "financial/transaction_type.h"
#include "storage/i18n.h"
#include "ui/dialogs.h"
#include "ui/entry.h"

namespace {

// How long each entry below waits, in milliseconds; kCountMax is the largest number that fits the
// three digits the count entries take.
constexpr uint32_t kEntryMs = 30000;
constexpr int32_t kCountMax = 999;
// Amounts travel as at most 15 digits.
constexpr uint64_t kAmountMax = 999999999999999ULL;

// `amount` = amount × count; false (amount untouched, the amount message
// shown) when the product passes what an amount holds.
bool multiply_into(TransactionRequest* request, uint64_t amount, uint64_t count) {
  // Dividing the limit avoids an overflow that multiplying first could hide. With count 3 the
  // limit becomes 333333333333333, so an amount of 333333333333334 is refused before any product
  // is formed. A count of 0 skips the division and stores "0".
  if (count != 0 && amount > kAmountMax / count) {
    zel_widget_show_financial_phrase(request->type,
                                     ZEL_TEXT_KEY("mablagh tarakonesh na motabar ast"),
                                     ZEL_MESSAGE_ERROR);
    return false;
  }
  // Room for 15 digits and the terminator, since the check above has already bounded the product.
  char digits[24] = {};
  std::snprintf(digits, sizeof digits, "%" PRIu64, amount * count);
  zel_str_copy(request->amount, sizeof request->amount, digits);
  return true;
}

// Reads an amount from a field that may fill its array without a terminator. At most 23 bytes are
// copied into a zeroed buffer, so the conversion stops at a null byte even then. An empty field
// reads as no digits.
uint64_t amount_of(const char* text, size_t size) {
  char copy[24] = {};
  std::memcpy(copy, text, strnlen(text, size < sizeof copy - 1 ? size : sizeof copy - 1));
  return zel_str_Atoull(copy, 10);
}

// Offers `preset` as the starting text of the count entry. The entry's result goes back unchanged,
// so the caller decides which results still leave a usable count.
ResultCode ask_count_text(const char* preset, char* count, size_t size, uint8_t flags) {
  zel_str_copy(count, size, preset);
  return zel_widget_get_number("", zel_i18n_text(ZEL_TEXT_KEY("tedad")).c_str(), count, size, 1, 3,
                               flags, kEntryMs);
}

}  // namespace

// Multiplies request->amount in place, so the amount has to be there beforehand and a second call
// multiplies again: 50000 with count 3 becomes 150000, and asking 3 once more makes 450000. A
// cancelled entry or a product over the limit leaves the amount as it was.
ResultCode zel_financial_ask_count(TransactionRequest* request) {
  char count[8] = {};
  const InputLimits limits{1, kCountMax, 1, ZEL_TEXT_KEY("bish az saghf mojaz"),
                           ZEL_TEXT_KEY("kamtar az had mojaz")};
  const ResultCode result =
      zel_widget_get_number_ex("", zel_i18n_text(ZEL_TEXT_KEY("tedad")).c_str(), 1, count,
                               sizeof count, 1, 3, &limits, 0, 0, 1, kEntryMs);
  if (result != ZEL_OK) return result;
  if (!multiply_into(request, amount_of(request->amount, sizeof request->amount),
                     zel_str_Atoi(count, 10))) {
    return ZEL_FAILURE;
  }
  return ZEL_OK;
}

// Repeats until the code passes its check or the entry itself ends with another result. The code
// goes into invoice_number, and that field is written after validation, so leaving the entry keeps
// its former content.
ResultCode zel_financial_ask_code_melli(TransactionRequest* request) {
  for (;;) {
    // Declared inside the loop so that each new try starts from an empty field instead of the
    // refused code.
    char code[16] = {};
    const ResultCode result = zel_widget_get_number(
        "", zel_i18n_text(ZEL_TEXT_KEY("code melli")).c_str(), code, sizeof code, 8, 10, 0, kEntryMs);
    if (result != ZEL_OK) return result;
    if (zel_str_is_valid_code_melli(code)) {
      zel_str_copy(request->invoice_number, sizeof request->invoice_number, code);
      return ZEL_OK;
    }
    zel_widget_show_financial_phrase(0, ZEL_TEXT_KEY("format code meli na motabar"),
                                     ZEL_MESSAGE_ERROR);
  }
}

// The code is stored before the count is asked. When the count then fails, invoice_number keeps
// the new code while the amount is unchanged, so a caller has to drop the request on any result
// but ZEL_OK.
ResultCode zel_financial_ask_code_melli_count(TransactionRequest* request) {
  const ResultCode result = zel_financial_ask_code_melli(request);
  return result != ZEL_OK ? result : zel_financial_ask_count(request);
}

// Unlike zel_financial_ask_mobile, this puts the number into invoice_number and leaves
// mobile_number alone.
ResultCode zel_financial_ask_mobile_invoice(TransactionRequest* request) {
  return zel_financial_ask_mobile_number(request->type, request->invoice_number,
                                         sizeof request->invoice_number);
}

ResultCode zel_financial_ask_mobile_invoice_count(TransactionRequest* request) {
  const ResultCode result = zel_financial_ask_mobile_invoice(request);
  return result != ZEL_OK ? result : zel_financial_ask_count(request);
}

ResultCode zel_financial_ask_ulmir_count(TransactionRequest* request) {
  char count[8] = {};
  const ResultCode result = ask_count_text("1", count, sizeof count, 1);
  // Result 7 is let through as well and goes on with whatever the buffer holds; an empty buffer
  // then counts as 1.
  if (result != ZEL_OK && result != 7) return result;
  const uint32_t number = count[0] == '\0' ? 1 : zel_str_Atoi(count, 10);
  if (!multiply_into(request, amount_of(request->amount, sizeof request->amount), number)) {
    return ZEL_FAILURE;
  }
  // Set after the multiplication has succeeded, so a refused product leaves both cm_number entries
  // untouched.
  request->cm_number[0] = number;
  request->cm_number[1] = 1;
  return ZEL_OK;
}

// Asks for whichever part is missing. Without an amount it asks for one and takes ulmir_number as
// 1 unless it is already set; with an amount it asks for the count, unless ulmir_number is set.
// The amount is not multiplied here: 50000 with count 3 stays 50000 and ulmir_number becomes 3.
ResultCode zel_financial_ask_ulmir2_count(TransactionRequest* request) {
  if (amount_of(request->amount, sizeof request->amount) == 0) {
    // Clears leftovers such as "0" so that the amount entry starts from an empty field.
    std::memset(request->amount, 0, sizeof request->amount);
    const ResultCode result =
        zel_transaction_ask_amount(request->type, request->amount, sizeof request->amount, 0);
    if (result != ZEL_OK) return result;
    if (request->ulmir_number == 0) request->ulmir_number = 1;
  } else if (request->ulmir_number == 0) {
    char count[8] = "1";
    const ResultCode result = zel_widget_get_count(
        "", zel_i18n_text(ZEL_TEXT_KEY("tedad")).c_str(), count, sizeof count, kCountMax, kEntryMs);
    if (result != ZEL_OK && result != 7) return result;
    request->ulmir_number = count[0] == '\0' ? 1 : zel_str_Atoi(count, 10);
  }
  return ZEL_OK;
}

// Both answers are collected in local buffers, and request->amount is written once at the end, by
// multiply_into. Entering 20000 and then 4 stores 80000; leaving either entry keeps the request's
// old amount.
ResultCode zel_financial_ask_amount_count(TransactionRequest* request) {
  char amount[16] = {};
  ResultCode result = zel_transaction_ask_amount(request->type, amount, sizeof amount, 0);
  if (result != ZEL_OK) return result;
  char count[8] = "1";
  result = zel_widget_get_count("", zel_i18n_text(ZEL_TEXT_KEY("tedad")).c_str(), count,
                                sizeof count, kCountMax, kEntryMs);
  if (result == 7) result = ZEL_OK;
  if (result != ZEL_OK) return result;
  const uint32_t number = count[0] == '\0' ? 1 : zel_str_Atoi(count, 10);
  return multiply_into(request, amount_of(amount, sizeof amount), number) ? ZEL_OK : ZEL_FAILURE;
}

ResultCode zel_financial_ask_mobile(TransactionRequest* request) {
  return zel_financial_ask_mobile_number(request->type, request->mobile_number,
                                         sizeof request->mobile_number);
}

ResultCode zel_financial_ask_mobile_count(TransactionRequest* request) {
  const ResultCode result = zel_financial_ask_mobile(request);
  return result != ZEL_OK ? result : zel_financial_ask_count(request);
}

// Adapts the bill entry, which takes a second argument, to the one-argument form the table below
// needs.
ResultCode zel_financial_ask_billid_billpay(TransactionRequest* request) {
  return zel_financial_ask_bill_info(request, nullptr);
}

namespace {

struct NamedAskFunction {
  const char* name;
  FinancialAskFunction function;
};

// Maps the function words of menu items to the functions above. Whole words are compared, so
// "count" does not match "count-x" and the order of the rows does not matter. A new row needs a
// function that takes just the request.
constexpr NamedAskFunction kAskFunctions[] = {
    {"count", zel_financial_ask_count},
    {"code-melli", zel_financial_ask_code_melli},
    {"code-melli-count", zel_financial_ask_code_melli_count},
    {"mobile-invoice", zel_financial_ask_mobile_invoice},
    {"mobile-invoice-count", zel_financial_ask_mobile_invoice_count},
    {"ulmir-count", zel_financial_ask_ulmir_count},
    {"ulmir2-count", zel_financial_ask_ulmir2_count},
    {"amount-count", zel_financial_ask_amount_count},
    {"mobile-count", zel_financial_ask_mobile_count},
    {"mobile", zel_financial_ask_mobile},
    {"billid-billpay", zel_financial_ask_billid_billpay},
};

}  // namespace

// Ignores case, so "Code-Melli" finds "code-melli". A null or unknown word gives null, which the
// caller has to test before calling the result.
FinancialAskFunction zel_financial_get_function(const char* name) {
  if (name == nullptr) return nullptr;
  for (const NamedAskFunction& entry : kAskFunctions) {
    if (strcasecmp(entry.name, name) == 0) return entry.function;
  }
  return nullptr;
}
