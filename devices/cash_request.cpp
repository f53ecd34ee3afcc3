// Parsers of cash-register request bodies. The body comes from the register
// and is outside input: every field is read through the bounded buffer
// parser, and a refused body leaves nothing half-read in the fields.
#include "devices/cash_request.h"

#include <cstring>

#include "core/debug.h"
#include "core/parser.h"

namespace {

// The byte that ends a field in the morvanid body. The saman and parsian parsers do not use it,
// since their amounts carry a length instead.
constexpr uint8_t kSeparator = 0x1C;
constexpr uint32_t kRequestCodeSize = 4;
// These limits count characters without the NUL, so each is one less than its array: 8 for
// password[9], 500 for multi_account[501]. read_last_text gets no buffer size, which makes the
// limit the only bound on its write. Raise one only together with its field; kInvoiceMax covers
// both invoice and bank_invoice.
constexpr uint32_t kPasswordMax = 8;
constexpr uint32_t kExtraTextMax = 30;
constexpr uint32_t kTimeoutMax = 4;
constexpr uint32_t kMultiAccountMax = 500;
constexpr uint32_t kInvoiceMax = 64;
constexpr uint32_t kOrganisationMax = 15;
constexpr uint32_t kFoodSecurityMax = 55;
constexpr uint32_t kAmountMax = 15;

// Saman record: fixed head, tags and the gap allowed before the second part.
constexpr uint8_t kSamanHead[] = {0x00, 0x00, 0x00, 0x01, 0x72};
// Offsets from the start of the body. Bytes 5 and 7, between the head and these tags, are not
// checked.
constexpr uint32_t kSamanFirstTag = 6;        // 0xB1
constexpr uint32_t kSamanFirstLengthTag = 8;  // 0x81
constexpr uint32_t kSamanFirstLength = 9;
constexpr uint8_t kSamanTagB1 = 0xB1;
constexpr uint8_t kSamanTagB2 = 0xB2;
constexpr uint8_t kSamanTagA1 = 0xA1;
constexpr uint8_t kSamanTag81 = 0x81;
constexpr uint32_t kSamanGapMax = 100;

constexpr uint32_t kParsianLengthDigits = 3;

// Caps the length at the data area, so a wrong length in the message cannot take a parser past the
// array.
uint32_t body_length(const CashMessage* request) {
  return request->length < ZEL_CASH_DATA_SIZE ? request->length : ZEL_CASH_DATA_SIZE;
}

// A text of at most `maximum` characters ended by the separator or by the
// body's end; `out` holds maximum + 1 bytes.
ResultCode read_last_text(const uint8_t* body, uint32_t* offset, uint32_t total, char* out,
                          uint32_t maximum) {
  uint32_t length = 0;
  return zel_parser_read_seperated_end(body, offset, total, kSeparator, out, &length, maximum);
}

// Takes the whole array size, NUL included, where read_last_text takes the character limit.
// Callers pass sizeof the field here and a k...Max constant there.
ResultCode read_text(const uint8_t* body, uint32_t* offset, uint32_t total, char* out,
                     size_t size) {
  uint32_t length = 0;
  return zel_parser_read_seperated(body, offset, total, kSeparator, out, size, &length);
}

ResultCode read_number(const uint8_t* body, uint32_t* offset, uint32_t total, uint32_t* out) {
  return zel_parser_read_number_seperated(body, offset, total, kSeparator, out, 10);
}

// Both ends are included: 0x81, 0x82 and 0x83 carry a notification text, 0x84 does not.
bool is_notification(uint32_t sub_type) {
  return sub_type >= ZEL_CASH_SUB_NOTIFICATION_FIRST && sub_type <= ZEL_CASH_SUB_NOTIFICATION_LAST;
}

// Walks the body in wire order with one offset that each read moves on, so the reads cannot be
// reordered or skipped. An early ZEL_OK leaves the later fields as they were, which is empty only
// because parse_cleanly zeroed them first; call it through that function.
ResultCode parse_morvanid(const CashMessage* request, CashRequestFields* f) {
  const uint8_t* body = request->data;
  const uint32_t total = body_length(request);
  uint32_t offset = 0;
  if (zel_parser_read_buffer(body, &offset, total, f->request_code, kRequestCodeSize, 0) != ZEL_OK) {
    return ZEL_FAILURE;
  }
  // request_code fills its four bytes with no terminator, so the log needs a copy with room for a
  // NUL.
  char code[kRequestCodeSize + 1] = {};
  std::memcpy(code, f->request_code, kRequestCodeSize);
  ZEL_LOG(ZEL_LOG_INFO, "request: %s", code);

  if (read_number(body, &offset, total, &f->operator_code) != ZEL_OK) return ZEL_FAILURE;
  ZEL_LOG(ZEL_LOG_INFO, "evoucher: %d", static_cast<int>(f->operator_code));
  if (read_text(body, &offset, total, f->amount, sizeof f->amount) != ZEL_OK) return ZEL_FAILURE;
  ZEL_LOG(ZEL_LOG_INFO, "amount: %s", f->amount);
  if (read_text(body, &offset, total, f->bill_id, sizeof f->bill_id) != ZEL_OK) return ZEL_FAILURE;
  ZEL_LOG(ZEL_LOG_INFO, "bill id: %s", f->bill_id);
  if (read_text(body, &offset, total, f->bill_payment_id, sizeof f->bill_payment_id) != ZEL_OK) {
    return ZEL_FAILURE;
  }
  ZEL_LOG(ZEL_LOG_INFO, "bill payment: %s", f->bill_payment_id);
  uint32_t sequence = 0;
  if (read_number(body, &offset, total, &sequence) != ZEL_OK) return ZEL_FAILURE;
  // Keeps the low 16 bits: 65,537 would be stored as 1.
  f->sequence = static_cast<uint16_t>(sequence);
  ZEL_LOG(ZEL_LOG_INFO, "sequence: %hu", f->sequence);

  // From here on the body may end after any text field.
  if (read_last_text(body, &offset, total, f->password, kPasswordMax) != ZEL_OK) return ZEL_FAILURE;
  // A body that stops after the password is a complete request, whatever its sub_type, and the
  // optional fields stay empty.
  if (offset >= total) return ZEL_OK;
  // The extra text, credit item and notification sit between the password and the time-out. Each
  // must be read for its own sub_type, or its text would be taken for the time-out and every later
  // field would shift by one.
  if (request->sub_type == ZEL_CASH_SUB_EXTRA_TEXT) {
    if (read_last_text(body, &offset, total, f->extra_text, kExtraTextMax) != ZEL_OK) {
      return ZEL_FAILURE;
    }
    if (offset >= total) return ZEL_OK;
  }
  if (request->sub_type == ZEL_CASH_SUB_CREDIT_ITEM) {
    if (read_text(body, &offset, total, f->credit_item, sizeof f->credit_item) != ZEL_OK ||
        read_number(body, &offset, total, &f->item_count) != ZEL_OK ||
        read_number(body, &offset, total, &f->item_action) != ZEL_OK) {
      return ZEL_FAILURE;
    }
  }
  if (is_notification(request->sub_type)) {
    if (read_text(body, &offset, total, f->notification, sizeof f->notification) != ZEL_OK) {
      return ZEL_FAILURE;
    }
  }

  // The time-out is read and kept only for the parse.
  char timeout[kTimeoutMax + 1] = {};
  if (read_last_text(body, &offset, total, timeout, kTimeoutMax) != ZEL_OK) return ZEL_FAILURE;
  ZEL_LOG(ZEL_LOG_INFO, "timeout: %s", timeout);
  if (offset >= total) return ZEL_OK;
  if (read_last_text(body, &offset, total, f->multi_account, kMultiAccountMax) != ZEL_OK) {
    return ZEL_FAILURE;
  }
  ZEL_LOG(ZEL_LOG_INFO, "multipay: %s", f->multi_account);
  if (offset >= total) return ZEL_OK;
  if (read_last_text(body, &offset, total, f->invoice, kInvoiceMax) != ZEL_OK) return ZEL_FAILURE;
  ZEL_LOG(ZEL_LOG_INFO, "invoice: %s", f->invoice);
  if (offset >= total) return ZEL_OK;
  if (read_last_text(body, &offset, total, f->bank_invoice, kInvoiceMax) != ZEL_OK) {
    return ZEL_FAILURE;
  }
  ZEL_LOG(ZEL_LOG_INFO, "mellat invoice %s", f->bank_invoice);
  if (offset >= total) return ZEL_OK;
  if (read_last_text(body, &offset, total, f->organisation_id, kOrganisationMax) != ZEL_OK) {
    return ZEL_FAILURE;
  }
  ZEL_LOG(ZEL_LOG_INFO, "oraganization id = %s", f->organisation_id);
  if (offset >= total) return ZEL_OK;
  // The last field is read without a separator, as nothing follows it.
  if (zel_parser_read_end_max_length(body, &offset, total, f->food_security, kFoodSecurityMax, 1) !=
      ZEL_OK) {
    return ZEL_FAILURE;
  }
  ZEL_LOG(ZEL_LOG_INFO, "amniat ghazai data = %s", f->food_security);
  return ZEL_OK;
}

// Index of the first `byte` in [from, limit), or `limit` when absent.
uint32_t find_byte(const uint8_t* body, uint32_t from, uint32_t limit, uint8_t byte) {
  while (from < limit && body[from] != byte) ++from;
  return from;
}

ResultCode parse_saman(const CashMessage* request, CashRequestFields* f) {
  const uint8_t* body = request->data;
  const uint32_t total = body_length(request);
  // At least ten bytes are needed, so that the fixed tags and the length at offset 9 can be read
  // without further checks.
  if (total <= kSamanFirstLength) return ZEL_FAILURE;
  if (std::memcmp(body, kSamanHead, sizeof kSamanHead) != 0 ||
      body[kSamanFirstTag] != kSamanTagB1 || body[kSamanFirstLengthTag] != kSamanTag81) {
    return ZEL_FAILURE;
  }
  const uint32_t first_length = body[kSamanFirstLength];
  const uint32_t first = kSamanFirstLength + 1;
  // Each amount must end before the body's last byte.
  if (first_length > kAmountMax || first + first_length >= total) return ZEL_FAILURE;

  // With a first length of 6 the amount fills bytes 10 to 15 and the gap starts at 16. The search
  // then covers bytes 16 to 116, or less in a shorter body, so at most 100 bytes may precede the
  // tag.
  const uint32_t gap_start = first + first_length;
  const uint32_t gap_limit = gap_start + kSamanGapMax + 1 < total ? gap_start + kSamanGapMax + 1 : total;
  // Only the first 0xB2 counts: if the tags behind it do not match, the body is refused and the
  // search does not resume.
  const uint32_t tag = find_byte(body, gap_start, gap_limit, kSamanTagB2);
  if (tag >= gap_limit) return ZEL_FAILURE;
  const uint32_t second_length_at = tag + 5;
  // The length byte is the furthest of the three, so its bounds check, made first, also covers the
  // reads at tag + 2 and tag + 4. For a tag at 16 the length is at 21 and the second amount starts
  // at 22.
  if (second_length_at >= total || body[tag + 2] != kSamanTagA1 || body[tag + 4] != kSamanTag81) {
    return ZEL_FAILURE;
  }
  const uint32_t second_length = body[second_length_at];
  const uint32_t second = second_length_at + 1;
  if (second_length > kAmountMax || second + second_length >= total) return ZEL_FAILURE;
  // The lengths are compared first, so that one length holds for both amounts in the memcmp. A
  // record whose two amounts differ is refused instead of one being chosen.
  if (second_length != first_length ||
      std::memcmp(body + first, body + second, first_length) != 0) {
    return ZEL_FAILURE;
  }
  // At most 15 characters get here, which leaves the last byte of amount[16] for the NUL.
  std::memcpy(f->amount, body + first, first_length);
  f->amount[first_length] = '\0';
  return ZEL_OK;
}

ResultCode parse_parsian(const CashMessage* request, CashRequestFields* f) {
  const uint8_t* body = request->data;
  const uint32_t total = body_length(request);
  // Finds the first "AM". The tests use marker + 1 and not total - 1, which would wrap around for
  // an empty body; bodies of no or one byte end as not found.
  uint32_t marker = 0;
  while (marker + 1 < total && !(body[marker] == 'A' && body[marker + 1] == 'M')) ++marker;
  if (marker + 1 >= total) {
    ZEL_LOG(ZEL_LOG_WARNING, "Parsian Protocol amount not found!!");
    return ZEL_FAILURE;
  }
  uint32_t offset = marker + 2;
  uint32_t length = 0;
  // The three digits can say up to 999, so the length is held to 15 before it sizes the copy. In
  // "AM006150000" the digits 006 give a length of 6 and the amount "150000".
  if (zel_parser_read_number_fixed(body, &offset, total, kParsianLengthDigits, &length, 10) != ZEL_OK ||
      length > kAmountMax) {
    return ZEL_FAILURE;
  }
  return zel_parser_read_buffer(body, &offset, total, f->amount, length, 1);
}

using BodyParser = ResultCode (*)(const CashMessage*, CashRequestFields*);

// Clears the fields before the parse, so that nothing of an earlier request remains, and again
// after a refusal, so that a password or amount read before the bad field is not left behind. Any
// parser failure becomes ZEL_FAILURE.
ResultCode parse_cleanly(BodyParser parser, const CashMessage* request, CashRequestFields* fields) {
  std::memset(fields, 0, sizeof *fields);
  const ResultCode result = parser(request, fields);
  if (result != ZEL_OK) {
    std::memset(fields, 0, sizeof *fields);
    return ZEL_FAILURE;
  }
  return ZEL_OK;
}

}  // namespace

// Works on the globals the frame reader fills, so a complete frame must have been read first. The
// values are copied into the caller's fields and outlast the next frame.
ResultCode zel_cash_parse_request(CashRequestFields* fields) {
  switch (g_cash_protocol) {
    case ZEL_CASH_MORVANID:
      return zel_cash_parse_protocol_morvanid(&g_cash_request, fields);
    case ZEL_CASH_SAMAN:
      return zel_cash_parse_protocol_saman(&g_cash_request, fields);
    case ZEL_CASH_PARSIAN:
      return zel_cash_parse_protocol_parsian(&g_cash_request, fields);
    default:
      return ZEL_FAILURE;
  }
}

// The three entry points take the message as an argument and ignore g_cash_protocol, so a body can
// be parsed without an open link.
ResultCode zel_cash_parse_protocol_morvanid(const CashMessage* request, CashRequestFields* fields) {
  return parse_cleanly(parse_morvanid, request, fields);
}

ResultCode zel_cash_parse_protocol_saman(const CashMessage* request, CashRequestFields* fields) {
  return parse_cleanly(parse_saman, request, fields);
}

ResultCode zel_cash_parse_protocol_parsian(const CashMessage* request, CashRequestFields* fields) {
  return parse_cleanly(parse_parsian, request, fields);
}
