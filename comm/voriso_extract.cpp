// The extract operation of the payment switch's packet functions: which
// answer field goes to which member of the record, for which transaction
// types, and the readers of the e-voucher list and the transaction report.
#include "comm/voriso_extract.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "comm/iso8583.h"
#include "comm/iso8583_fields.h"
#include "comm/packet.h"
#include "core/convert.h"
#include "core/datetime_codec.h"
#include "core/debug.h"
#include "core/general.h"

namespace {

// Answer date-times count seconds from 2014-01-01 00:00:00 UTC.
constexpr int64_t kAnswerEpoch = 1388534400;
// Ends the count at the head of fields 37 and 38 and parts the serials of field 37. The PINs of
// field 38 are parted by their lengths instead.
constexpr uint8_t kFs = 0x1C;
// Taken as the room of one serial row and one PIN row when they are cleared and filled, so the
// record's rows must hold at least this many bytes.
constexpr uint32_t kVoucherBytes = 33;

// The types whose fields 27 to 32 carry the merchant block.
constexpr uint32_t kMerchantTypes[] = {33, 39, 131, 8857, 8858, 12697, 39321};
// The same without 8858, for fields 29 to 32.
constexpr uint32_t kMerchantExtraTypes[] = {33, 39, 131, 8857, 12697, 39321};
constexpr uint32_t kMiddlewareTypes[] = {41, 55, 193, 195, 199, 201, 209, 217};
constexpr uint32_t kAmountDataTypes[] = {39, 10649, 12697, 39321};
// Types above 255 with answer rows of their own.
constexpr uint32_t kOwnRowTypes[] = {10649, 12697, 14745, 39321};

template <size_t N>
bool one_of(uint32_t type, const uint32_t (&types)[N]) {
  return std::find(types, types + N, type) != types + N;
}

bool one_of(uint32_t type, std::initializer_list<uint32_t> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

// The bytes of one present field.
struct Field {
  // Null marks an absent field. A present field may still have length 0, so readers of data[0]
  // check the length as well.
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  bool present() const { return data != nullptr; }
  const char* text() const { return reinterpret_cast<const char*>(data); }
};

// The getter's result is not looked at: an absent field shows as the null data set here, which
// present() tests.
Field field_of(const ZEL_ISO8583_MESSAGE* message, uint32_t number) {
  Field field;
  ZEL_ISO8583_MSG_GetField_Bin(number, message, &field.data, &field.length);
  return field;
}

// Big-endian, from at most the first four bytes: 01 02 gives 258, an empty field gives 0, and a
// fifth byte is ignored.
uint32_t be_number(const Field& field) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < field.length && i < 4; ++i) value = (value << 8) | field.data[i];
  return value;
}

// The sum is made in 64 bits, since a large 32-bit count plus the epoch does not fit in 32. A
// field value of 86400 gives 1388620800, which is 2014-01-02 00:00:00 UTC.
void answer_datetime(const Field& field, DateTimeRecord* out) {
  zel_datetime_from_epoch(int64_t{be_number(field)} + kAnswerEpoch, out);
}

void decimal_text(uint32_t value, char* out, size_t size) {
  zel_str_Itoa(value, out, size, 10, 0);
}

// Texts are cut to their room, NUL included.
void copy_text(uint32_t number, const uint8_t* bytes, uint32_t length, char* out, size_t size) {
  // Equality counts as too long because the NUL needs a byte: 10 bytes for a room of 10 are cut to
  // 9. The size must be at least 1, or size - 1 would wrap.
  if (length >= size) {
    ZEL_LOG(ZEL_LOG_WARNING, "Field %u of %u bytes cut to %u", static_cast<unsigned>(number),
            static_cast<unsigned>(length), static_cast<unsigned>(size - 1));
    length = static_cast<uint32_t>(size - 1);
  }
  std::memcpy(out, bytes, length);
  out[length] = '\0';
}

void copy_text(uint32_t number, const Field& field, char* out, size_t size) {
  copy_text(number, field.data, field.length, out, size);
}

// Bytes that do not fit are refused whole: the destination stays empty.
template <typename Count>
void copy_bytes(uint32_t number, const uint8_t* bytes, uint32_t length, uint8_t* out, size_t size,
                Count* count) {
  // No NUL is added here, so a value may fill its room exactly: 33 bytes go into a room of 33, and
  // 34 are refused.
  if (length > size) {
    ZEL_LOG(ZEL_LOG_WARNING, "Field %u of %u bytes refused: room for %u",
            static_cast<unsigned>(number), static_cast<unsigned>(length),
            static_cast<unsigned>(size));
    // Clearing both the bytes and the count keeps a value from an earlier answer from being taken
    // for this one.
    std::memset(out, 0, size);
    if (count != nullptr) *count = 0;
    return;
  }
  std::memcpy(out, bytes, length);
  if (count != nullptr) *count = static_cast<Count>(length);
}

template <typename Count>
void copy_bytes(uint32_t number, const Field& field, uint8_t* out, size_t size, Count* count) {
  copy_bytes(number, field.data, field.length, out, size, count);
}

// BCD digits into a text of out's size (leading zeros dropped or kept).
void bcd_text(uint32_t number, const Field& field, char* out, size_t size, bool drop_zeros) {
  // 256 BCD bytes give 512 digits, and one byte is left for the NUL. A longer field is converted
  // from its first 256 bytes.
  char digits[2 * 256 + 1];
  const uint32_t bytes = std::min<uint32_t>(field.length, 256);
  const uint16_t count = zel_str_BCD2ASCII(field.data, static_cast<uint16_t>(bytes), digits,
                                           sizeof digits - 1, drop_zeros ? 1 : 0);
  // The digits pass through copy_text, so a number longer than its member loses its last digits,
  // with a warning, and still ends in a NUL.
  copy_text(number, reinterpret_cast<const uint8_t*>(digits), count, out, size);
}

// The decimal value of a text field.
uint32_t decimal_value(const Field& field) { return zel_str_Atoi(field.text(), 10); }

// The type is the one row_type chose, not r->type, which already holds the answer byte when this
// runs.
void extract_field27(TransactionRecord* r, uint32_t type, const Field& f) {
  if (one_of(type, kMerchantTypes)) {
    copy_bytes(27, f, r->merchant_name, sizeof r->merchant_name, &r->merchant_name_length);
    // The flag tells that the field came, not that it fitted: a name refused for its length leaves
    // length 0 with the flag set.
    r->merchant_info_present = 1;
  } else if (type == 37) {
    // A single voucher goes into the first row, its serial from here and its PIN from field 28. A
    // voucher list in fields 37 and 38 is read later and replaces both.
    r->serial_count = 1;
    copy_bytes(27, f, r->evoucher_serials[0], kVoucherBytes, &r->evoucher_serial_lengths[0]);
  } else if (type == 35 || type == 45) {
    copy_text(27, f, r->company_name, sizeof r->company_name);
  } else if (type == 47) {
    // The count type is spelled out because it cannot be deduced from a null pointer. No length is
    // kept for this member.
    copy_bytes<uint32_t>(27, f, reinterpret_cast<uint8_t*>(r->food_items), sizeof r->food_items,
                         nullptr);
  } else if (type == 25 || type == 14745) {
    const uint32_t value = decimal_value(f);
    if (type == 25) r->club_number = value;
    else r->oil_value = value;
  } else if (type == 133 || type == 135) {
    copy_bytes(27, f, r->service_request_data, sizeof r->service_request_data,
               &r->service_request_length);
  }
}

void extract_field28(TransactionRecord* r, uint32_t type, const Field& f) {
  if (type == 37) {
    r->serial_count = 1;
    copy_bytes(28, f, r->evoucher_pins[0], kVoucherBytes, &r->evoucher_pin_lengths[0]);
  } else if (one_of(type, kMerchantTypes)) {
    copy_bytes(28, f, r->merchant_phone, sizeof r->merchant_phone, &r->merchant_phone_length);
    r->merchant_info_present = 1;
  } else if (type == 14745) {
    copy_text(28, f, r->oil_number, sizeof r->oil_number);
  }
}

void extract_field37(TransactionRecord* r, uint32_t type, const Field& f) {
  if (type == 33 || type == 131) {
    // Shares account_list with field 36, which is stored earlier, so a field 37 of more than 24
    // bytes replaces that list and a shorter one leaves it alone. For type 39 the list comes from
    // field 36 alone, as its field 37 goes to the additional amounts.
    if (f.length > 24) copy_bytes(37, f, r->account_list, sizeof r->account_list, &r->account_list_length);
  } else if (one_of(type, kAmountDataTypes)) {
    copy_bytes(37, f, r->additional_amounts_data, sizeof r->additional_amounts_data,
               &r->additional_amounts_length);
  } else if (one_of(type, kMiddlewareTypes)) {
    copy_bytes(37, f, r->chm_answer, sizeof r->chm_answer, &r->chm_answer_length);
  } else if (type == 57 || type == 153) {
    copy_text(37, f, r->invoice_number, sizeof r->invoice_number);
  } else if (type == 19) {
    // The report reader takes a signed 16-bit length. Without the limit a field of 40000 bytes
    // would arrive as -25536 and be refused; with it the first 32767 bytes are read.
    const int16_t length = static_cast<int16_t>(std::min<uint32_t>(f.length, INT16_MAX));
    // A failed report is logged and does not change the result of the extract.
    if (zel_packet_extract_transaction_report(&r->recent_transactions, f.data, length) != ZEL_OK) {
      ZEL_LOG(ZEL_LOG_CRITICAL, "Transaction report extract has failed");
    }
  }
}

void extract_field38(TransactionRecord* r, uint32_t type, const Field& f) {
  if (type == 51) copy_text(38, f, r->ticket_text, sizeof r->ticket_text);
  if (type == 8857 || type == 8858) ZEL_LOG(ZEL_LOG_INFO, "response 38 is emv");
  // Not tied to a type: an answer with field 38 fills the card's issuer data, also when the same
  // bytes were read above as ticket text or before as voucher PINs.
  copy_bytes(38, f, r->quenlor_card.issuer_data, sizeof r->quenlor_card.issuer_data,
             &r->quenlor_card.issuer_data_length);
  // Field 38 carries voucher PINs and card data: its length only.
  ZEL_LOG(ZEL_LOG_INFO, "response 38: %u bytes", static_cast<unsigned>(f.length));
}

// The transaction whose answer rows apply: the types above 255 that have
// rows of their own are answered with a byte that names another type (10649
// with that of 41), so their rows follow the request's type (the record's
// type before the extract) when the byte is the one that belongs to it.
uint32_t row_type(uint32_t requested, uint8_t answer) {
  // Both tests are needed. A request of 10649 answered with 41 keeps its own rows, so field 37
  // goes to additional_amounts_data; by the byte alone it would go to chm_answer. Any other byte
  // falls through and chooses the rows itself.
  if (one_of(requested, kOwnRowTypes) && zel_packet_voriso_answer_mti(requested) == answer) {
    return requested;
  }
  return answer;
}

void extract_fields(const ZEL_ISO8583_MESSAGE* m, TransactionRecord* r) {
  Field f = field_of(m, 0);
  // A missing or empty field 0 counts as answer byte 0, which is in none of the type lists.
  const uint8_t answer = f.present() && f.length > 0 ? f.data[0] : 0;
  // Must come before the record's type is overwritten below, since row_type needs the type of the
  // request.
  const uint32_t type = row_type(r->type, answer);
  // The record keeps the byte: validation compares it with the request's.
  r->type = answer;
  // From here on an absent field leaves its member as the caller had it, so values already in the
  // record survive an answer that does not carry them.
  if ((f = field_of(m, 2)).present()) r->sequence = be_number(f);
  if ((f = field_of(m, 3)).present()) answer_datetime(f, &r->response_time);
  if ((f = field_of(m, 5)).present()) decimal_text(be_number(f), r->terminal_code, sizeof r->terminal_code);
  if ((f = field_of(m, 9)).present()) bcd_text(9, f, r->amount, sizeof r->amount, true);
  if ((f = field_of(m, 12)).present()) {
    // Leading zeros stay, unlike in the amount: bytes 00 12 50 give 001250 here and 1250 there.
    bcd_text(12, f, r->reference_number, sizeof r->reference_number, false);
  }
  if ((f = field_of(m, 13)).present()) decimal_text(be_number(f), r->merchant_code, sizeof r->merchant_code);
  if ((f = field_of(m, 17)).present()) {
    answer_datetime(f, &r->date_time);
    // Raised by field 17 alone; the time of field 3 is stored without asking for a clock change.
    r->clock_sync = 1;
  }
  // Comes after field 9 so that for type 39 the amount of field 18 wins when both are present.
  if (type == 39 && (f = field_of(m, 18)).present()) bcd_text(18, f, r->amount, sizeof r->amount, true);
  if ((f = field_of(m, 19)).present() && f.length > 0) r->answer_flags = f.data[0];
  if ((f = field_of(m, 20)).present() && f.length > 0) r->response_code = f.data[0];
  if ((f = field_of(m, 21)).present()) {
    copy_bytes(21, f, r->cardholder_footer, sizeof r->cardholder_footer, &r->cardholder_footer_length);
    r->cardholder_footer_present = 1;
  }
  if ((f = field_of(m, 22)).present()) {
    copy_bytes(22, f, r->merchant_footer, sizeof r->merchant_footer, &r->merchant_footer_length);
    r->merchant_footer_present = 1;
  }
  if ((f = field_of(m, 27)).present()) extract_field27(r, type, f);
  if ((f = field_of(m, 28)).present()) extract_field28(r, type, f);
  if ((f = field_of(m, 29)).present()) {
    // For the merchant types the content of this field is not stored; its presence just raises the
    // flag. Fields 30 and 31 are treated the same way.
    if (one_of(type, kMerchantExtraTypes)) r->merchant_info_present = 1;
    else if (type == 14745) r->carried_number = decimal_value(f);
  }
  if ((f = field_of(m, 30)).present()) {
    if (one_of(type, kMerchantExtraTypes)) r->merchant_info_present = 1;
    else if (type == 14745) copy_text(30, f, r->carried_text, sizeof r->carried_text);
  }
  if (field_of(m, 31).present() && one_of(type, kMerchantExtraTypes)) r->merchant_info_present = 1;
  if ((f = field_of(m, 32)).present() && one_of(type, kMerchantExtraTypes)) {
    copy_bytes(32, f, r->terminal_message, sizeof r->terminal_message, &r->terminal_message_length);
    r->merchant_info_present = 1;
  }
  if (type == 131) {
    WorkingKey* keys = r->working_keys;
    // Field 33 fills key slot 2, and field 34 fills both slot 3 and slot 4. A key too long for its
    // slot leaves that slot zeroed with length 0.
    if ((f = field_of(m, 33)).present()) copy_bytes(33, f, keys[2].key, sizeof keys[2].key, &keys[2].length);
    if ((f = field_of(m, 34)).present()) {
      copy_bytes(34, f, keys[3].key, sizeof keys[3].key, &keys[3].length);
      copy_bytes(34, f, keys[4].key, sizeof keys[4].key, &keys[4].length);
    }
  }
  if ((f = field_of(m, 35)).present()) copy_text(35, f, r->terminal_unique_id, sizeof r->terminal_unique_id);
  if ((f = field_of(m, 36)).present() && one_of(type, {33, 39, 131})) {
    copy_bytes(36, f, r->account_list, sizeof r->account_list, &r->account_list_length);
  }
  // Both fields are fetched before either is used because the voucher list needs the two together.
  // They are handled after fields 27, 28 and 36, whose members they may replace.
  const Field f37 = field_of(m, 37);
  const Field f38 = field_of(m, 38);
  if (f37.present()) extract_field37(r, type, f37);
  if (type == 37 && f37.present() && f38.present()) {
    // The result is not used: a list refused before its count is stored leaves the voucher of
    // fields 27 and 28 in place.
    zel_packet_extract_evoucher_info(r, f37.data, f37.length, f38.data, f38.length);
  }
  if (f38.present()) extract_field38(r, type, f38);
  if ((f = field_of(m, 39)).present()) {
    copy_bytes<uint32_t>(39, f, r->answer_ksn, sizeof r->answer_ksn, nullptr);
  }
}

// A length of two decimal characters; false for any other character.
bool read_two_digits(const uint8_t* bytes, uint32_t* value) {
  // The caller must have made sure that two bytes are left. The result is 0 to 99, "07" giving 7,
  // and *value is untouched on false.
  if (!zel_general_is_all_numeric(bytes, 2)) return false;
  *value = static_cast<uint32_t>(zel_str_zpad_string_to_int(reinterpret_cast<const char*>(bytes), 2));
  return true;
}

// An amount of the report: its digits, other characters skipped.
uint32_t report_amount(const uint8_t* bytes, size_t count) {
  // A decimal point is dropped without scaling, so the 13 characters 0000001250.00 give 125000.
  uint32_t v = 0;
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] >= '0' && bytes[i] <= '9') v = v * 10 + static_cast<uint32_t>(bytes[i] - '0');
  }
  return v;
}

void log_hex(const char* title, const void* bytes, uint32_t length) {
  if (zel_debug_get_level() >= ZEL_LOG_INFO) zel_debug_printHEX(title, bytes, length);
}

// Null when there is no separator. from must not lie past end, or the difference would turn into a
// huge size.
const uint8_t* find_fs(const uint8_t* from, const uint8_t* end) {
  return static_cast<const uint8_t*>(std::memchr(from, kFs, static_cast<size_t>(end - from)));
}

}  // namespace

// On entry response->type must hold the type of the request, which row_type compares with the
// answer byte; on return it holds that byte. Null bytes are accepted with length 0.
ResultCode zel_packet_extract(TransactionRecord* response, const uint8_t* bytes, uint32_t length) {
  if (response == nullptr || (bytes == nullptr && length != 0)) return ZEL_FAILURE;
  ZEL_ISO8583_FIELD_TABLE handler;
  ZEL_ISO8583_DEFS_voriso_GetHandler(&handler);
  ZEL_ISO8583_MESSAGE message;
  ZEL_ISO8583_MSG_Init(nullptr, 0, &message);
  const uint32_t unpacked = ZEL_ISO8583_MSG_Unpack(&handler, bytes, length, &message);
  // Dumped ahead of the check, so an answer that does not unpack is covered too.
  ZEL_ISO8583_MSG_Dump(0, &handler, &message);
  if (unpacked != ZEL_ISO8583_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "Answer of %u bytes does not unpack: %u", static_cast<unsigned>(length),
            static_cast<unsigned>(unpacked));
  }
  // Runs even after a failed unpack: what the message holds still reaches the record, and the
  // caller learns of the failure from the result.
  extract_fields(&message, response);
  // Has to follow extract_fields, whose Field values are pointers and not copies.
  ZEL_ISO8583_MSG_Free(&message);
  return unpacked == ZEL_ISO8583_OK ? ZEL_OK : ZEL_FAILURE;
}

// Field 37 is a BCD count, a separator, then serials parted by separators; field 38 is a count in
// decimal characters, a separator, then PINs that each follow a two-digit length. For two vouchers
// field 37 starts 02 1C and field 38 starts "2" 1C. The counts are compared and checked against
// the room before the record is touched, so a refused list changes nothing in it.
ResultCode zel_packet_extract_evoucher_info(TransactionRecord* response, const uint8_t* field37,
                                            uint32_t length37, const uint8_t* field38,
                                            uint32_t length38) {
  if (response == nullptr || (field37 == nullptr && length37 != 0) ||
      (field38 == nullptr && length38 != 0)) {
    return ZEL_GENERIC_FAILURE;
  }
  const uint8_t* end37 = field37 + length37;
  const uint8_t* fs37 = field37 == nullptr ? nullptr : find_fs(field37, end37);
  if (fs37 == nullptr) return ZEL_GENERIC_FAILURE;
  char digits[34];
  // 17 bytes hold up to 34 digits, enough to recognise a count that is too long. The conversion is
  // given 33 places so that the last byte stays free for the NUL.
  const uint16_t count_bytes = static_cast<uint16_t>(std::min<ptrdiff_t>(fs37 - field37, 17));
  const uint16_t written = zel_str_BCD2ASCII(field37, count_bytes, digits, 33, 1);
  digits[written] = '\0';
  // A count of more than two digits is replaced by one above the room, so the list is refused
  // whether or not field 38 agrees, and no long number has to be converted.
  const uint32_t count = written > 2 ? ZEL_EVOUCHERS + 1 : zel_str_Atoi(digits, 10);
  ZEL_LOG(ZEL_LOG_INFO, "evoucher count = %d", static_cast<int>(count));

  // Field 38 is read by its length: the PINs are ciphertext, where a zero
  // byte is as common as any other.
  const uint8_t* end38 = field38 + length38;
  const uint8_t* fs38 = field38 == nullptr ? nullptr : find_fs(field38, end38);
  if (fs38 == nullptr) return ZEL_GENERIC_FAILURE;
  const size_t count38_length = static_cast<size_t>(fs38 - field38);
  // The copy gives the count the NUL that the conversion needs, and its known length lets the
  // digit check see a zero byte inside it.
  const std::string count38(reinterpret_cast<const char*>(field38), count38_length);
  const bool decimal = count38_length > 0 && count38.find_first_not_of("0123456789") == std::string::npos;
  // Compared as numbers, so "02" in field 38 matches a BCD 02. An empty count is refused as not
  // decimal.
  if (!decimal || zel_str_Atoi(count38.c_str(), 10) != count) {
    ZEL_LOG(ZEL_LOG_WARNING, "Voucher counts differ");
    return ZEL_FAILURE;
  }
  if (count > ZEL_EVOUCHERS) {
    ZEL_LOG(ZEL_LOG_WARNING, "%u vouchers: room for %u", static_cast<unsigned>(count),
            static_cast<unsigned>(ZEL_EVOUCHERS));
    return ZEL_FAILURE;
  }

  response->serial_count = static_cast<uint8_t>(count);
  const uint8_t* serial = fs37 + 1;
  const uint8_t* pin = fs38 + 1;
  // Each row is cleared first, so a voucher whose serial or PIN is missing stays in the count with
  // length 0 for that part.
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* serial_out = response->evoucher_serials[i];
    uint8_t* pin_out = response->evoucher_pins[i];
    std::memset(serial_out, 0, kVoucherBytes);
    std::memset(pin_out, 0, kVoucherBytes);
    response->evoucher_serial_lengths[i] = 0;
    response->evoucher_pin_lengths[i] = 0;

    const uint8_t* serial_end = serial < end37 ? find_fs(serial, end37) : nullptr;
    // The last serial has no separator after it and runs to the end of the field. Two separators
    // in a row give an empty serial: A1 1C 1C B2 is A1, nothing, B2.
    if (serial_end == nullptr) serial_end = end37;
    if (serial < end37) {
      copy_bytes(37, serial, static_cast<uint32_t>(serial_end - serial), serial_out, kVoucherBytes,
                 &response->evoucher_serial_lengths[i]);
    }
    // Steps over the separator, but stays on the end once there, so that further rounds find no
    // serial.
    serial = serial_end < end37 ? serial_end + 1 : end37;

    uint32_t pin_length = 0;
    // The order matters: two bytes must be there before the length is read, and the length must be
    // known before it is held against the rest. A length of "16" with 10 bytes left fails.
    if (end38 - pin < 2 || !read_two_digits(pin, &pin_length) ||
        static_cast<uint32_t>(end38 - pin - 2) < pin_length) {
      if (pin < end38) {
        ZEL_LOG(ZEL_LOG_WARNING, "Voucher PIN %u cut short", static_cast<unsigned>(i + 1));
      }
      // The next PIN can be found only through the length of this one, so the remaining PINs stay
      // empty. The serials go on, as theirs was already advanced.
      pin = end38;
      continue;
    }
    copy_bytes(38, pin + 2, pin_length, pin_out, kVoucherBytes, &response->evoucher_pin_lengths[i]);
    // Advances by the stated length even when the PIN was refused as too long: one of 40 bytes is
    // left empty and the next is still found 42 bytes on.
    pin += 2 + pin_length;
  }
  return ZEL_OK;
}

// Each entry is a 14-character date-time, a two-digit detail length, the detail, two amounts of 13
// characters and a 6-character reference. With 20 bytes of detail an entry takes 14 + 2 + 20 + 32
// = 68 bytes. An empty report succeeds.
ResultCode zel_packet_extract_transaction_report(RecentTransactions* report, const uint8_t* bytes,
                                                 int16_t length) {
  if (report == nullptr || bytes == nullptr || length < 0) return ZEL_FAILURE;
  log_hex("Transaction report data is: ", bytes, static_cast<uint32_t>(length));
  *report = RecentTransactions{};
  const uint8_t* at = bytes;
  const uint8_t* const end = bytes + length;
  uint16_t read = 0;
  // Entries beyond the table's room are left unread, and the report still succeeds.
  while (at < end && read < ZEL_RECENT_TRANSACTIONS) {
    RecentTransactionEntry& entry = report->entries[read];
    if (end - at < 14) return ZEL_FAILURE;
    const ResultCode decoded =
        zel_datetime_decode_ascii_fullyear(&entry.date_time, reinterpret_cast<const char*>(at), 14);
    if (decoded != ZEL_OK) return decoded;
    at += 14;
    uint32_t detail = 0;
    // The limit of 33 bounds the copy into the description below, which has no check of its own.
    if (end - at < 2 || !read_two_digits(at, &detail) || detail > 33) return ZEL_FAILURE;
    at += 2;
    if (static_cast<uint32_t>(end - at) < detail) return ZEL_FAILURE;
    std::memcpy(entry.description, at, detail);
    entry.description_length = static_cast<int16_t>(detail);
    at += detail;
    // Checks both amounts and the reference at once, so the fixed offsets 0, 13 and 26 below stay
    // inside the input.
    if (end - at < 13 + 13 + 6) return ZEL_FAILURE;
    entry.amount = report_amount(at, 13);
    entry.remaining = report_amount(at + 13, 13);
    // The six characters bring no NUL. The log below prints them as text, so it relies on a zero
    // byte after them, left from the reset of the report.
    std::memcpy(entry.reference, at + 26, 6);
    at += 32;
    ZEL_LOG(ZEL_LOG_INFO,
            "We recieved transaction with: amount=%u,remain amount =%u,reference number=%s",
            static_cast<unsigned>(entry.amount), static_cast<unsigned>(entry.remaining),
            entry.reference);
    ZEL_LOG(ZEL_LOG_INFO, "Transaction date is : %d/%d/%d %d:%d:%d", entry.date_time.year,
            entry.date_time.month, entry.date_time.day, entry.date_time.hour,
            entry.date_time.minute, entry.date_time.second);
    log_hex("Transaction detail is: ", entry.description, detail);
    ++read;
  }
  // Stored once the whole walk has succeeded: after an early return, entries already decoded
  // remain in the table but are not counted.
  report->count = read;
  return ZEL_OK;
}
