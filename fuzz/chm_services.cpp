// The middleware answer readers behind the verifier: the first input byte
// chooses the transaction type, the rest is the received message, copied
// to a block of exactly its size at an 8-aligned address as the records
// hold it. A message the verifier passes goes through the dispatch to the
// service's reader (the invoice list straight to its reader, which the
// dispatch would show and print); every text and count the readers write
// must stay inside its field.
// max_len: 70000 (a whole 65,536-byte record buffer, and lengths past it)
#include <cstdint>
#include <cstring>
#include <memory>

#include "financial/balance.h"
#include "financial/chm.h"
#include "financial/chm_dispatch.h"
#include "financial/financial.h"
#include "financial/transaction.h"
#include "fuzz_support.h"
#include "services/dalvet.h"
#include "shell/menu.h"
#include "storage/config.h"

namespace {

constexpr uint32_t kTypes[] = {41, 55, 193, 195, 199, 201, 209, 217};

bool terminated(const char* text, size_t size) { return strnlen(text, size) < size; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::data_home();
  fuzz::quiet_log();
  fuzz::log_on(false);
  if (zel_config_open() != ZEL_OK) std::abort();
  if (zel_menu_init() != ZEL_OK) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size - 1 > ZEL_MIDDLEWARE_SIZE) return 0;
  const uint32_t type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
  fuzz::Block<uint8_t> message(data + 1, size - 1);
  const int verified =
      zel_financial_verify_chm_root(message.data(), static_cast<int64_t>(size - 1));
  if (verified != ZEL_CHM_VERIFY_OK) return 0;

  auto request = std::make_unique<TransactionRequest>();
  auto record = std::make_unique<TransactionRecord>();
  request->type = type;
  record->type = type;
  std::memcpy(record->chm_answer, message.data(), size - 1);
  record->chm_answer_length = static_cast<int32_t>(size - 1);

  if (type == 217) {
    const ChmPos::ChmPosRoot* root = zel_financial_chm_root(record->chm_answer);
    const auto* body = root->body_as_dalvet_InvoiceResponse();
    if (body == nullptr) return 0;
    auto list = std::make_unique<TransactionRecord[]>(ZEL_INVOICE_LIST_SIZE);
    uint32_t count = 0;
    if (zel_dalvet_parse_response(body, record.get(), list.get(), ZEL_INVOICE_LIST_SIZE,
                                  &count) != ZEL_OK) {
      return 0;
    }
    FUZZ_CHECK(count <= ZEL_INVOICE_LIST_SIZE);
    for (uint32_t i = 0; i < count; ++i) {
      const TransactionRecord& r = list[i];
      FUZZ_CHECK(terminated(r.amount, sizeof r.amount));
      FUZZ_CHECK(terminated(r.reference_number, sizeof r.reference_number));
      FUZZ_CHECK(terminated(r.mobile_number, sizeof r.mobile_number));
      FUZZ_CHECK(r.invoice_info_count >= 0 &&
                 r.invoice_info_count <= static_cast<int32_t>(ZEL_INFO_PAIRS));
      for (int32_t j = 0; j < r.invoice_info_count; ++j) {
        FUZZ_CHECK(terminated(r.invoice_info[j].key, sizeof r.invoice_info[j].key));
        FUZZ_CHECK(terminated(r.invoice_info[j].value, sizeof r.invoice_info[j].value));
      }
    }
    return 0;
  }

  const ResultCode result = zel_financial_extract_chm_info(record.get(), request.get());
  FUZZ_CHECK(terminated(record->chm_message, sizeof record->chm_message));
  if (result != ZEL_OK) return 0;
  FUZZ_CHECK(terminated(record->ulmir_discount_amount, sizeof record->ulmir_discount_amount));
  FUZZ_CHECK(terminated(record->ulmir_merchant_amount, sizeof record->ulmir_merchant_amount));
  for (const AdditionalAmount& amount : record->additional_amounts) {
    FUZZ_CHECK(terminated(amount.amount, sizeof amount.amount));
  }
  uint16_t items = 0;
  std::memcpy(&items, record->coupon_items, sizeof items);
  FUZZ_CHECK(items <= ZEL_KALABARG_MAX_GOODS);
  for (uint16_t i = 0; i < items; ++i) {
    const auto* item = reinterpret_cast<const char*>(record->coupon_items + 2 + i * 256);
    FUZZ_CHECK(terminated(item, 128) && terminated(item + 128, 128));
  }
  FUZZ_CHECK(terminated(request->bill_id, sizeof request->bill_id));
  FUZZ_CHECK(terminated(request->bill_payment_id, sizeof request->bill_payment_id));
  FUZZ_CHECK(request->bill_additional_info_count >= 0 &&
             request->bill_additional_info_count <= static_cast<int32_t>(ZEL_INFO_PAIRS));
  for (int32_t j = 0; j < request->bill_additional_info_count; ++j) {
    FUZZ_CHECK(terminated(request->bill_additional_info[j].key,
                          sizeof request->bill_additional_info[j].key));
    FUZZ_CHECK(terminated(request->bill_additional_info[j].value,
                          sizeof request->bill_additional_info[j].value));
  }
  return 0;
}
