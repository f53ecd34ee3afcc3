// The electricity-bill branch inquiry.
#include "services/electricity_bill.h"

#include <cstring>

#include "core/debug.h"
#include "financial/chm.h"
#include "financial/transaction.h"

// Sends the phone number and bill id as they stand in the request, so both must be set beforehand.
// The bytes and their length go to `chm_request` and `chm_request_length`, and a failed build is
// logged and returned.
ResultCode zel_electricity_bill_create_request(TransactionRequest* request) {
  if (request == nullptr) return ZEL_BAD_ARGUMENT;
  const ResultCode result = zel_financial_chm_build_request(
      ChmPos::Body::bill_GetBranchRequest,
      [&](flatbuffers::FlatBufferBuilder& builder) {
        // Both strings are made before the table, as FlatBuffers does not allow one to be created
        // while a table is open.
        const auto phone = builder.CreateString(
            request->mobile_number, strnlen(request->mobile_number, sizeof request->mobile_number));
        const auto bill =
            builder.CreateString(request->bill_id, strnlen(request->bill_id, sizeof request->bill_id));
        return bill::CreateGetBranchRequest(builder, phone, bill).Union();
      },
      request->chm_request, sizeof request->chm_request, &request->chm_request_length);
  if (result != ZEL_OK) ZEL_LOG(ZEL_LOG_WARNING, "Cannot copy bill flattbuffer");
  return result;
}

ResultCode zel_electricity_bill_parse_response(const bill::GetBranchResponse* body,
                                               TransactionRecord*, TransactionRequest* request) {
  if (body == nullptr || request == nullptr) return ZEL_FAILURE;
  // A cut id would pay another bill: such an answer is refused whole.
  if (zel_financial_chm_text_length(body->billId()) >= sizeof request->bill_id ||
      zel_financial_chm_text_length(body->paymentId()) >= sizeof request->bill_payment_id) {
    // An id as long as its array is refused too, as the ending zero would not fit: a 20-byte array
    // takes 19 characters. Nothing has been written yet, so the request keeps its old ids.
    ZEL_LOG(ZEL_LOG_WARNING, "Bill branch answer refused: an id is too long");
    return ZEL_FAILURE;
  }
  // Replaces the id the inquiry was sent with, so building the inquiry again from this request
  // would send the answered id.
  zel_financial_chm_copy_text(body->billId(), request->bill_id, sizeof request->bill_id);
  zel_financial_chm_copy_text(body->paymentId(), request->bill_payment_id,
                              sizeof request->bill_payment_id);
  const auto* pairs = body->additionalInfo();
  uint32_t count = pairs != nullptr ? pairs->size() : 0;
  if (count > ZEL_INFO_PAIRS) {
    ZEL_LOG(ZEL_LOG_WARNING, "Bill branch answer: %u details past %u dropped",
            static_cast<unsigned>(count - ZEL_INFO_PAIRS), static_cast<unsigned>(ZEL_INFO_PAIRS));
    count = ZEL_INFO_PAIRS;
  }
  // Written for an answer without details as well, so the pairs of an earlier answer are no longer
  // counted.
  request->bill_additional_info_count = static_cast<int32_t>(count);
  for (uint32_t i = 0; i < count; ++i) {
    BillInfoPair& pair = request->bill_additional_info[i];
    // A null entry still uses up its place, which keeps the stored pairs at the same index as in
    // the answer.
    const utility::KeyValueString* entry = pairs->Get(i);
    zel_financial_chm_copy_text(entry != nullptr ? entry->Key() : nullptr, pair.key,
                                sizeof pair.key);
    zel_financial_chm_copy_text(entry != nullptr ? entry->Value() : nullptr, pair.value,
                                sizeof pair.value);
  }
  return ZEL_OK;
}
