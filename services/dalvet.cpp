// The invoice list.
#include "services/dalvet.h"

#include <cstdio>
#include <cstring>

#include "core/datetime_codec.h"
#include "core/debug.h"
#include "financial/chm.h"
#include "financial/transaction.h"

namespace {

// Invoices asked for at a time when a start date is given.
constexpr int32_t kPageSize = 5;

// The request's start date read as local calendar time, in invoice seconds.
int32_t timestamp_of(const DateTimeRecord& date) {
  // The date is read as local time to Unix seconds and then moved to the invoice epoch, so both
  // steps are needed. `date_of` undoes them in the opposite order.
  return zel_financial_chm_time_from_unix(zel_datetime_getTimeInSeconds(date));
}

// An invoice time back through local time, as the request's dates go out.
DateTimeRecord date_of(int32_t timestamp) {
  DateTimeRecord date{};
  zel_datetime_local_from_seconds(zel_financial_chm_time_to_unix(timestamp), &date);
  return date;
}

// Whether a transaction's numbers and reference fit the record whole.
bool fits(const dalvet::Transaction& invoice, const TransactionRecord& record) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits, so 32 bytes hold any total
  // uncut and its true length can be measured.
  char digits[32];
  std::snprintf(digits, sizeof digits, "%llu",
                static_cast<unsigned long long>(invoice.totalAmount()));
  // Strictly less, because the terminating zero needs a byte too: a 12-digit total needs an amount
  // field of at least 13 bytes.
  return std::strlen(digits) < sizeof record.amount &&
         zel_financial_chm_text_length(invoice.referenceNumber()) < sizeof(
             TransactionRequest::invoice_reference);
}

// Writes one invoice over a record that already holds a copy of the base record, so fields not set
// here keep the base's values. The total must have passed `fits` first, since `snprintf` would
// silently cut a longer one.
void fill(const dalvet::Transaction& invoice, TransactionRecord* out) {
  std::snprintf(out->amount, sizeof out->amount, "%llu",
                static_cast<unsigned long long>(invoice.totalAmount()));
  zel_financial_chm_copy_text(invoice.referenceNumber(), out->reference_number,
                              sizeof out->reference_number);
  // Only a paid value of exactly 1 becomes response code 0; any other value becomes 1.
  out->response_code = invoice.payed() == 1 ? 0 : 1;
  out->date_time = date_of(invoice.paymentDateTimestamp());
  out->clock_sync = 1;
  zel_financial_chm_copy_text(invoice.customerPhoneNumber(), out->mobile_number,
                              sizeof out->mobile_number);
  const auto* pairs = invoice.additionalInfo();
  // An absent vector reads as null in FlatBuffers and counts as no details.
  uint32_t count = pairs != nullptr ? pairs->size() : 0;
  if (count > ZEL_INFO_PAIRS) {
    ZEL_LOG(ZEL_LOG_WARNING, "Invoice: %u details past %u dropped",
            static_cast<unsigned>(count - ZEL_INFO_PAIRS), static_cast<unsigned>(ZEL_INFO_PAIRS));
    count = ZEL_INFO_PAIRS;
  }
  // Set even when it is 0, so a pair count copied from the base record does not survive.
  out->invoice_info_count = static_cast<int32_t>(count);
  for (uint32_t i = 0; i < count; ++i) {
    InvoiceInfoPair& pair = out->invoice_info[i];
    const utility::KeyValueString* entry = pairs->Get(i);
    zel_financial_chm_copy_text(entry != nullptr ? entry->Key() : nullptr, pair.key,
                                sizeof pair.key);
    zel_financial_chm_copy_text(entry != nullptr ? entry->Value() : nullptr, pair.value,
                                sizeof pair.value);
  }
}

}  // namespace

ResultCode zel_dalvet_create_request(TransactionRequest* request) {
  if (request == nullptr) return ZEL_BAD_ARGUMENT;
  // The year alone decides: with year 0 the month and day are ignored, and both the start time and
  // the page size go out as 0.
  const bool dated = request->invoice_from_date.year != 0;
  const int32_t from = dated ? timestamp_of(request->invoice_from_date) : 0;
  const int32_t size = dated ? kPageSize : 0;
  const ResultCode result = zel_financial_chm_build_request(
      ChmPos::Body::dalvet_InvoiceRequest,
      [&](flatbuffers::FlatBufferBuilder& builder) {
        // FlatBuffers needs the string finished before the table that refers to it is started.
        // `strnlen` keeps the read inside the array when no zero ends it.
        const auto reference = builder.CreateString(
            request->invoice_reference,
            strnlen(request->invoice_reference, sizeof request->invoice_reference));
        return dalvet::CreateInvoiceRequest(builder, from, reference, size).Union();
      },
      request->chm_request, sizeof request->chm_request, &request->chm_request_length);
  if (result != ZEL_OK) ZEL_LOG(ZEL_LOG_WARNING, "Cannot copy dalvet flattbuffer");
  return result;
}

ResultCode zel_dalvet_parse_response(const dalvet::InvoiceResponse* body,
                                     const TransactionRecord* record, TransactionRecord* list,
                                     uint32_t capacity, uint32_t* count) {
  if (body == nullptr || record == nullptr || list == nullptr || count == nullptr) {
    return ZEL_FAILURE;
  }
  const auto* invoices = body->transactions();
  uint32_t total = invoices != nullptr ? invoices->size() : 0;
  if (total > capacity) {
    ZEL_LOG(ZEL_LOG_WARNING, "Invoice list: %u transactions past %u dropped",
            static_cast<unsigned>(total - capacity), static_cast<unsigned>(capacity));
    total = capacity;
  }
  // Every kept invoice is checked before the first write, so a refusal leaves `list` and `*count`
  // as they were. Invoices past `capacity` are already cut off and cannot cause one.
  for (uint32_t i = 0; i < total; ++i) {
    const dalvet::Transaction* invoice = invoices->Get(i);
    if (invoice == nullptr || !fits(*invoice, *record)) {
      ZEL_LOG(ZEL_LOG_WARNING, "Invoice answer refused: transaction %u does not fit",
              static_cast<unsigned>(i));
      return ZEL_FAILURE;
    }
  }
  for (uint32_t i = 0; i < total; ++i) {
    // The copy comes first because `fill` replaces only the invoice's own fields.
    list[i] = *record;
    fill(*invoices->Get(i), &list[i]);
  }
  *count = total;
  return ZEL_OK;
}
