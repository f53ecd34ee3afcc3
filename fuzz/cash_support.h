// What the cash-register targets share: the fuzz input as the frame reader's
// byte source, the body parse of a request with the bytes behind its data
// made unreadable, and the checks on the parsed fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "devices/cash.h"
#include "devices/cash_request.h"
#include "fuzz_support.h"

namespace fuzz {

// The input handed out in order, fewer bytes than asked once it runs out
// (as a serial line gives at its time-out); a flush drops all the rest.
struct InputStream {
  const uint8_t* data;
  size_t size;
  size_t position;
};

inline ResultCode read_input(void* context, uint8_t* buffer, uint32_t wanted, uint32_t,
                             uint32_t* got) {
  auto* input = static_cast<InputStream*>(context);
  const size_t left = input->size - input->position;
  const size_t count = wanted < left ? wanted : left;
  if (count > 0) std::memcpy(buffer, input->data + input->position, count);
  input->position += count;
  *got = static_cast<uint32_t>(count);
  return ZEL_OK;
}

inline void flush_input(void* context) {
  auto* input = static_cast<InputStream*>(context);
  input->position = input->size;
}

template <size_t N>
void check_text(const char (&text)[N]) {
  FUZZ_CHECK(strnlen(text, N) < N);
}

// Every text of the record ends inside its field.
inline void check_fields(const CashRequestFields& f) {
  check_text(f.amount);
  check_text(f.bill_id);
  check_text(f.bill_payment_id);
  check_text(f.password);
  check_text(f.extra_text);
  check_text(f.multi_account);
  check_text(f.invoice);
  check_text(f.bank_invoice);
  check_text(f.organisation_id);
  check_text(f.food_security);
  check_text(f.credit_item);
  check_text(f.notification);
}

// Parses the request's body with the parser given; the data field past the
// body's length and its NUL is unreadable meanwhile. A refused body leaves
// the record cleared.
template <typename Parser>
void parse_body(Parser parser, const CashMessage& request) {
  const uint32_t length = request.length;
  FUZZ_CHECK(length <= ZEL_CASH_DATA_SIZE);
  FUZZ_CHECK(request.data[length] == 0);
  const uint8_t* tail = request.data + length + 1;
  const size_t tail_size = sizeof request.data - (length + 1);
  forbid(tail, tail_size);
  CashRequestFields fields;
  std::memset(&fields, 0x5A, sizeof fields);
  const ResultCode result = parser(&request, &fields);
  allow(tail, tail_size);
  check_fields(fields);
  if (result != ZEL_OK) {
    static const CashRequestFields kCleared{};
    FUZZ_CHECK(std::memcmp(&fields, &kCleared, sizeof fields) == 0);
  }
}

// One purchase request whose body is the fuzz input, through the parser.
template <typename Parser>
int parse_purchase_body(Parser parser, const uint8_t* data, size_t size) {
  if (size > ZEL_CASH_DATA_SIZE) return 0;
  auto request = std::make_unique<CashMessage>();
  request->type = ZEL_CASH_TRANSACTION;
  request->sub_type = ZEL_CASH_PURCHASE;
  request->length = static_cast<uint32_t>(size);
  if (size > 0) std::memcpy(request->data, data, size);
  parse_body(parser, *request);
  return 0;
}

// Reads frame after frame of the framing from the input into g_cash_request,
// as the link does, and parses the body of each one accepted.
inline void read_frames(uint32_t protocol, const uint8_t* data, size_t size) {
  constexpr int kFramesMax = 64;
  g_cash_protocol = protocol;
  InputStream input{data, size, 0};
  const CashByteSource source{read_input, flush_input, &input};
  for (int frame = 0; frame < kFramesMax && input.position < input.size; ++frame) {
    std::memset(&g_cash_request, 0, sizeof g_cash_request);
    if (zel_cash_read_frame(protocol, &source, 0) != ZEL_OK) continue;
    parse_body([](const CashMessage*, CashRequestFields* fields) {
      return zel_cash_parse_request(fields);
    }, g_cash_request);
  }
}

}  // namespace fuzz
