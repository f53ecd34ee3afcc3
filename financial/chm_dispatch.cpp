// The middleware request of a transaction type and the reading of the
// middleware answer by its body type.
#include "financial/chm_dispatch.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

#include "core/debug.h"
#include "financial/balance.h"
#include "financial/chm.h"
#include "financial/financial.h"
#include "financial/transaction.h"

namespace {

// The entries are positional, so their order must match FinancialChmServices: four request
// builders, then four readers. The two halves run in different service orders. Kalabarg is first
// among the builders and last among the readers.
constexpr FinancialChmServices kServiceModules{
    zel_kalabarg_inquiry_create_request, zel_ulmir_create_purchase_extra_info,
    zel_electricity_bill_create_request, zel_dalvet_create_request,
    zel_ulmir_handle_request,            zel_electricity_bill_parse_response,
    zel_dalvet_parse_response,           zel_kalabarg_inquiry_parse_response};

struct State {
  FinancialChmServices services = kServiceModules;
};
// One service set is shared by the request and the answer paths. zel_financial_set_chm_services
// copies into it, so the caller's struct need not outlive that call.
State g_state;

// Request builders by transaction type.
struct BuilderEntry {
  uint32_t type;
  // A pointer to member, not a function pointer: the table names the slot, and the function in it
  // is looked up in g_state at each call. A replaced service set therefore takes effect without
  // touching the table.
  ChmRequestBuilder FinancialChmServices::*builder;
};
constexpr BuilderEntry kBuilders[] = {
    {41, &FinancialChmServices::kalabarg_request}, {55, &FinancialChmServices::kalabarg_request},
    {199, &FinancialChmServices::ulmir_request},   {201, &FinancialChmServices::ulmir_request},
    {209, &FinancialChmServices::bill_request},    {217, &FinancialChmServices::dalvet_request},
};

// Answer readers by body type, with the record types whose requests ask
// for that body (none listed: the reader tests the type itself).
enum class Reader { ulmir, bill, dalvet, kalabarg };
struct ReaderEntry {
  ChmPos::Body body_type;
  Reader reader;
  // A body with a single record type lists it twice, because a slot left out would be zero and
  // would match a record of type 0. The ulmir rows stay zero, since extraction branches off before
  // it looks at this array.
  uint32_t types[2];
};
constexpr ReaderEntry kReaders[] = {
    {ChmPos::Body::ulmir_UlmirMenus, Reader::ulmir, {}},
    {ChmPos::Body::ulmir_InquiryMenus, Reader::ulmir, {}},
    {ChmPos::Body::ulmir_PurchaseResponse, Reader::ulmir, {}},
    {ChmPos::Body::bill_GetBranchResponse, Reader::bill, {209, 209}},
    {ChmPos::Body::dalvet_InvoiceResponse, Reader::dalvet, {217, 217}},
    {ChmPos::Body::subsidy_SubsidyOrderItemsResponse, Reader::kalabarg, {41, 55}},
};

// The largest total `amount` holds: 15 digits and the terminating zero.
constexpr uint64_t kMaxAmount = 999999999999999ULL;

// The credit purchase's total: the unit price times the item count. 2 when
// the price is no number, the count is 0 or the total does not fit the field.
ResultCode multiply_amount(TransactionRequest* request) {
  const char* price = request->amount;
  const size_t length = strnlen(price, sizeof request->amount);
  uint64_t unit = 0;
  for (size_t i = 0; i < length; ++i) {
    // The bound is tested before the digit is added: at most 1844674407370955160 times 10 plus 9
    // still fits 64 bits, so the accumulator cannot wrap on a long run of digits.
    if (price[i] < '0' || price[i] > '9' || unit > (UINT64_MAX - 9) / 10) {
      ZEL_LOG(ZEL_LOG_WARNING, "Credit purchase price is no amount");
      return ZEL_FAILURE;
    }
    unit = unit * 10 + static_cast<uint64_t>(price[i] - '0');
  }
  const uint64_t count = static_cast<uint64_t>(request->ulmir_number);
  // No item bought is no purchase: a total of 0 must not be sent.
  if (count == 0) {
    ZEL_LOG(ZEL_LOG_WARNING, "Credit purchase without an item count");
    return ZEL_FAILURE;
  }
  // Dividing the limit avoids a product that could overflow. With a count of 3 the largest unit
  // price is 333333333333333, giving 999999999999999; one more is refused.
  if (unit > kMaxAmount / count) {
    ZEL_LOG(ZEL_LOG_WARNING, "Credit purchase total does not fit: %" PRIu64 " x %" PRIu64, unit,
            count);
    return ZEL_FAILURE;
  }
  // This overwrites the text the price was read from, which is possible because `unit` already
  // holds its value. On the failure paths above, the field keeps the unit price.
  std::snprintf(request->amount, sizeof request->amount, "%llu",
                static_cast<unsigned long long>(unit * count));
  return ZEL_OK;
}

// Reads the invoices into a temporary list and shows them from there. The list lives on the heap
// for the length of this call, so the display has to finish with it before returning.
ResultCode read_invoices(const ChmPos::ChmPosRoot* root, TransactionRecord* record) {
  auto list = std::make_unique<TransactionRecord[]>(ZEL_INVOICE_LIST_SIZE);
  uint32_t count = 0;
  const ResultCode status = g_state.services.dalvet_read(root->body_as_dalvet_InvoiceResponse(),
                                                         record, list.get(),
                                                         ZEL_INVOICE_LIST_SIZE, &count);
  if (status != ZEL_OK) return status;
  // The reader can report more invoices than the list has room for. The count is cut to the list
  // size before it is passed on, otherwise the display would run past the array.
  if (count > ZEL_INVOICE_LIST_SIZE) {
    ZEL_LOG(ZEL_LOG_WARNING, "Invoice list: %u transactions dropped",
            static_cast<unsigned>(count - ZEL_INVOICE_LIST_SIZE));
    count = ZEL_INVOICE_LIST_SIZE;
  }
  return zel_financial_show_last_transaction(list.get(), count);
}

}  // namespace

void zel_financial_set_chm_services(const FinancialChmServices* services) {
  g_state.services = services != nullptr ? *services : kServiceModules;
}

// Finds the builder by type and runs it. A type without a builder is no error: it answers ZEL_OK
// and the request stays untouched. Call it once per purchase, because a second call on types 199
// and 201 would take the total for the unit price and multiply again.
ResultCode zel_financial_prepare_chm_info(TransactionRequest* request) {
  if (request == nullptr) return ZEL_BAD_ARGUMENT;
  const auto* entry = std::find_if(std::begin(kBuilders), std::end(kBuilders),
                                   [&](const BuilderEntry& e) { return e.type == request->type; });
  if (entry == std::end(kBuilders)) return ZEL_OK;
  const ResultCode built = (g_state.services.*(entry->builder))(request);
  // The builder has to run before this step, while `amount` is still the unit price. A failed
  // total takes precedence over the builder's own result, which is returned otherwise.
  if (request->type == 199 || request->type == 201) {
    // The message keeps the unit price; the packet's amount is the total.
    const ResultCode total = multiply_amount(request);
    if (total != ZEL_OK) return total;
  }
  return built;
}

// Works in stages: verify the bytes, save the text, check the response code, then choose a reader
// by body type. The ulmir reader is handed the record type to judge; for the others the type must
// be listed in the table and the body present.
ResultCode zel_financial_extract_chm_info(TransactionRecord* record, TransactionRequest* request) {
  if (record == nullptr) return ZEL_BAD_ARGUMENT;
  const int verified = zel_financial_verify_chm_root(record->chm_answer, record->chm_answer_length);
  if (verified != ZEL_CHM_VERIFY_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "flatbuffer extraction failed: %s",
            zel_financial_chm_verify_error_text(verified));
    return ZEL_GENERIC_FAILURE;
  }
  const ChmPos::ChmPosRoot* root = zel_financial_chm_root(record->chm_answer);
  const ChmPos::Body body_type = root->body_type();
  // The text is saved before the response code is tested, so a declined transaction still has its
  // message. An absent text leaves `chm_message` as it was.
  if (root->message() != nullptr) {
    zel_financial_chm_copy_text(root->message(), record->chm_message, sizeof record->chm_message);
  }
  if (record->response_code != ZEL_RESPONSE_APPROVED) return ZEL_FAILURE;

  const auto* entry = std::find_if(std::begin(kReaders), std::end(kReaders),
                                   [&](const ReaderEntry& e) { return e.body_type == body_type; });
  if (entry == std::end(kReaders)) return ZEL_GENERIC_FAILURE;
  if (entry->reader == Reader::ulmir) {
    return g_state.services.ulmir_read(record->type, static_cast<uint8_t>(body_type), root->body(),
                                       record);
  }
  if (std::find(std::begin(entry->types), std::end(entry->types), record->type) ==
      std::end(entry->types)) {
    ZEL_LOG(ZEL_LOG_WARNING, "Middleware body %u is no answer to type %u",
            static_cast<unsigned>(body_type), static_cast<unsigned>(record->type));
    return ZEL_GENERIC_FAILURE;
  }
  if (root->body() == nullptr) return ZEL_GENERIC_FAILURE;
  switch (entry->reader) {
    case Reader::bill:
    case Reader::kalabarg:
      // Only these two readers take the request, so a null request is refused here and not at the
      // top; the invoice and ulmir answers can be read without one.
      if (request == nullptr) {
        ZEL_LOG(ZEL_LOG_WARNING, "Middleware body %u read without its request",
                static_cast<unsigned>(body_type));
        return ZEL_GENERIC_FAILURE;
      }
      return entry->reader == Reader::bill
                 ? g_state.services.bill_read(root->body_as_bill_GetBranchResponse(), record,
                                              request)
                 : g_state.services.kalabarg_read(
                       root->body_as_subsidy_SubsidyOrderItemsResponse(), record, request);
    case Reader::dalvet:
      return read_invoices(root, record);
    // Already handled above the switch; the case keeps the switch complete over the enum.
    case Reader::ulmir:
      break;
  }
  return ZEL_GENERIC_FAILURE;
}
