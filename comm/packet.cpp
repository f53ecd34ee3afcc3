// The payment switch's packet driver (VORISO flavour of ISO 8583): which
// request member goes into which field, the frame around the packed message,
// sending it, receiving and checking the answer, and matching the answer to
// its request.
#include "comm/packet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "comm/iso8583.h"
#include "comm/iso8583_fields.h"
#include "comm/modem.h"
#include "comm/network.h"
#include "core/convert.h"
#include "core/datetime_codec.h"
#include "core/debug.h"
#include "core/thread_manager.h"
#include "financial/transaction_type.h"
#include "security/keys.h"
#include "security/mac.h"
#include "storage/config.h"

namespace {

// The two-byte length in a plain or NII frame announces at most 65535 bytes, so zel_packet_receive
// reads such a body without comparing its length with this size. Only the dial-up size, a 32-bit
// number, is compared. Lowering this below 65535 would make the first case overrun the body
// buffer.
constexpr uint32_t kBufferSize = 262144;
// Must hold the longest header read into it, the 9 bytes of the NII form.
constexpr uint32_t kHeaderBufferSize = 10;
// Only the first 4 bytes of the computed MAC travel in the message, and only these are compared in
// an answer.
constexpr uint32_t kMacBytes = 4;
constexpr uint32_t kTpduBytes = 5;
constexpr uint32_t kDialUpType = 3;
// Five TPDU bytes and the two-byte message length. The NII form puts a two-byte outer length
// before the same seven, which makes 9, and the plain form has the message length alone.
constexpr uint32_t kDialUpHeader = 7;
constexpr uint32_t kNiiHeader = 9;
constexpr uint32_t kPlainHeader = 2;
// Request date-times count seconds from 2014-01-01 00:00:00 UTC.
constexpr int64_t kRequestEpoch = 1388534400;
constexpr uint8_t kTrack2Separator = 0xAA;
constexpr uint8_t kTrack2Pad = 0x0B;
constexpr uint8_t kConfirmationAnswer = 21;
// Accepted as the answer's type for every request except the confirmations, which take 21 only.
constexpr uint8_t kAnyTypeAnswer = 51;
constexpr uint32_t kLogonType = 131;
constexpr HostResponseCode kLogonMacFailed = 12;

// Message type by transaction type; the type less 1 for the plain types.
struct MtiRow {
  uint32_t type;
  uint8_t mti;
};
// For these types the request goes out as type - 1 and the answer comes back as the type itself:
// 57 is sent as 56 and answered with 57. They are all odd and below 256, so both values fit the
// one-byte field.
constexpr uint32_t kMinusOneTypes[] = {17,  19,  25,  33,  35,  37,  39,  41,  43,  45,  47,
                                       51,  55,  57,  61,  65,  67,  69,  75,  77,  79,  83,
                                       91,  125, 129, 131, 133, 135, 153, 161, 165, 167, 169,
                                       193, 195, 199, 201, 209, 217, 231, 233};
// The byte sent must leave room for the answer's, which is one higher: 8857 goes out as 32 and is
// answered with 33. A type must not stand here and in kMinusOneTypes as well, because that table
// is searched first and would win.
constexpr MtiRow kMtiRows[] = {
    {58, 20},    {281, 20},   {289, 20},   {291, 20},   {293, 20},  {295, 20},
    {299, 20},   {301, 20},   {303, 20},   {317, 20},   {12698, 20}, {39322, 20},
    {114, 130},  {294, 60},   {296, 82},   {8857, 32},  {8858, 38}, {8859, 64},
    {10649, 40}, {12697, 48}, {12699, 124}, {32153, 124}, {14745, 56}, {39321, 152},
};

// Requests answered with message type 21.
constexpr uint32_t kConfirmationTypes[] = {58, 281, 289, 291, 293, 295, 301, 303, 317, 12698, 39322};
// Requests whose answer may carry another type.
constexpr uint32_t kAnyAnswerTypes[] = {17, 19, 91, 114, 294, 296, 8857, 8858};
// Reversals and confirmations: the answer's sequence number is not compared.
constexpr uint32_t kUnsequencedTypes[] = {58,  65,  67,  69,  77,  79,  83,   125,   231,   233,   281,   289,
                                          291, 293, 295, 296, 301, 303, 317, 8859, 12698, 12699, 32153, 39322};
// Confirmations never carry the last successful sequence number.
constexpr uint32_t kNoLastSequenceTypes[] = {58, 289, 12698, 39322};

template <size_t N>
bool one_of(uint32_t type, const uint32_t (&types)[N]) {
  return std::find(types, types + N, type) != types + N;
}

bool one_of(uint32_t type, std::initializer_list<uint32_t> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

// The exchange buffers; the caller runs one exchange of this flavour at a
// time, so they have no lock.
struct PacketState {
  uint8_t send[kBufferSize];
  uint8_t header[kHeaderBufferSize];
  uint8_t body[kBufferSize];
};
// Half a megabyte, kept in static storage rather than on a task's stack. Each exchange overwrites
// what the one before it left here.
PacketState g_packet{};

// One request being filled: the message and whether every set succeeded,
// so that a value the field cannot take fails the fill instead of going out
// without it.
class Fill {
 public:
  // The object owns the message from here until the destructor frees it. Copying is deleted
  // because two copies would free the same message twice.
  Fill() { ZEL_ISO8583_MSG_Init(nullptr, 0, &message_); }
  ~Fill() { ZEL_ISO8583_MSG_Free(&message_); }
  Fill(const Fill&) = delete;
  Fill& operator=(const Fill&) = delete;

  // The other setters end here, so a value refused by the message layer marks the whole fill as
  // failed, whichever form it was given in.
  void bytes(uint32_t field, const uint8_t* data, uint32_t length) {
    if (ZEL_ISO8583_MSG_SetField_Bin(field, data, length, &message_) != ZEL_ISO8583_OK) fail(field);
  }
  void text(uint32_t field, const std::string& value) {
    bytes(field, reinterpret_cast<const uint8_t*>(value.data()), static_cast<uint32_t>(value.size()));
  }
  // The low `width` bytes of the value, most significant first.
  void big_endian(uint32_t field, uint32_t value, uint32_t width) {
    uint8_t out[4];
    for (uint32_t i = 0; i < width; ++i) out[i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
    bytes(field, out, width);
  }
  // Decimal digits two to a byte; an odd count gets a leading zero nibble.
  void bcd(uint32_t field, const char* digits) {
    const size_t count = strnlen(digits, 2 * 256);
    if (!all_digits(digits, count)) {
      fail(field);
      return;
    }
    uint8_t out[256];
    uint16_t length = 0;
    zel_str_ASCII2BCD(digits, static_cast<uint16_t>(count), out, &length);
    bytes(field, out, length);
  }
  // A time of 1388620800 is 86400 seconds after the epoch and goes out as 00 01 51 80. The
  // difference is cut to 32 bits, so a date before 2014 would wrap to a very large number.
  void seconds(uint32_t field, const DateTimeRecord& when) {
    const int64_t unix_time = zel_datetime_getTimeInSeconds(when);
    big_endian(field, static_cast<uint32_t>(unix_time - kRequestEpoch), 4);
  }
  // Nothing sets ok_ back to true, so a failed value fails the request even when a later source
  // fills the same field properly. Only the first failing field is logged.
  void fail(uint32_t field) {
    if (ok_) ZEL_LOG(ZEL_LOG_WARNING, "Field %u cannot take its value", static_cast<unsigned>(field));
    ok_ = false;
  }
  // An empty text counts as all digits, so callers that need at least one must test for that
  // themselves.
  static bool all_digits(const char* text, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
  }

  bool ok() const { return ok_; }
  ZEL_ISO8583_MESSAGE* message() { return &message_; }

 private:
  ZEL_ISO8583_MESSAGE message_;
  bool ok_ = true;
};

bool present(const char* text) { return text[0] != '\0'; }

uint32_t number(const char* text) { return zel_str_Atoi(text, 10); }

std::string decimal(uint32_t value) { return std::to_string(value); }

int32_t config_number(const char* key, int32_t fallback) {
  int32_t value = fallback;
  // The fallback is put back on failure, so the result does not depend on what the failed read may
  // have left in value.
  if (zel_config_get_number("configuration", key, &value) != ZEL_OK) value = fallback;
  return value;
}

// The operator's configured code for the e-voucher (37) and top-up (61)
// types; 0 for an operator the switch does not know.
uint32_t operator_code(uint32_t type, uint32_t code) {
  struct Row {
    uint32_t code;
    const char* key;
    int32_t fallback;
  };
  static constexpr Row kVoucher[] = {{9920, "ecrightel", 9920}, {9935, "ecmtn", 9935}, {9912, "ecmci", 9912}};
  static constexpr Row kTopUp[] = {{9921, "tecrightel", 9921}, {9937, "tecmtn", 9937}, {9914, "tecmci", 9914}};
  // Every type other than 37 gets the top-up rows, so the caller must ask only for 37 and 61. The
  // loop below relies on both tables having exactly three rows.
  const Row* rows = type == 37 ? kVoucher : kTopUp;
  for (size_t i = 0; i < 3; ++i) {
    if (rows[i].code == code) return static_cast<uint32_t>(config_number(rows[i].key, rows[i].fallback));
  }
  return 0;
}

// The 16 hexadecimal characters of a PIN block as 8 bytes; false for any
// other text.
bool pin_block_bytes(const char* text, uint8_t out[8]) {
  // Looking at up to 17 characters tells a text of exactly 16 from a longer one without reading
  // further.
  if (strnlen(text, 17) != 16) return false;
  for (size_t i = 0; i < 16; ++i) {
    const char c = text[i];
    uint8_t nibble = 0;
    if (c >= '0' && c <= '9') {
      nibble = static_cast<uint8_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      nibble = static_cast<uint8_t>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      nibble = static_cast<uint8_t>(c - 'a' + 10);
    } else {
      return false;
    }
    // The even character sets the whole byte and the odd one adds its low half, so out needs no
    // clearing: '1' gives 0x10, then 'A' makes it 0x1A. After a bad character out is partly
    // written and must not be used.
    out[i / 2] = static_cast<uint8_t>(i % 2 == 0 ? nibble << 4 : out[i / 2] | nibble);
  }
  return true;
}

// A byte count the record keeps beside its data, within the member.
uint32_t bounded(int64_t length, size_t room) {
  // The 64-bit parameter lets signed and unsigned 32-bit counts arrive unchanged. A negative count
  // becomes 0, which the callers treat as no data, and a count of 300 with room for 200 becomes
  // 200.
  if (length <= 0) return 0;
  return static_cast<uint32_t>(std::min<int64_t>(length, static_cast<int64_t>(room)));
}

// Fields 5, 13, 14, 15 and 40 are set for every request; an empty or zero member leaves most
// others out. The order of the statements matters, since a later set of a field replaces an
// earlier one. A nonzero split_in_38 moves the multipay data from field 27 to field 38.
void fill_fields(const TransactionRequest* r, int32_t split_in_38, Fill* f) {
  const uint32_t type = r->type;
  if (type != 0) {
    const uint8_t mti = zel_packet_voriso_get_mti(type);
    f->bytes(0, &mti, 1);
  }
  if (r->sequence > 0) f->big_endian(2, r->sequence, 2);
  if (r->date_time.year != 0) f->seconds(3, r->date_time);
  // These two types take track 2 from the card data, where it is already in bytes. When that is
  // empty field 4 stays out; r->track2 is not used instead.
  if (type == 8857 || type == 8858) {
    const QuenlorCardData& card = r->quenlor_card;
    const uint32_t length = bounded(card.track2_equivalent_length, sizeof card.track2_equivalent);
    if (length > 0) f->bytes(4, card.track2_equivalent, length);
  } else if (present(r->track2)) {
    uint8_t track[128];
    uint16_t length = 0;
    if (zel_packet_voriso_pack_track2(r->track2, track, sizeof track, &length) == ZEL_OK) {
      f->bytes(4, track, length);
    } else {
      f->fail(4);
    }
  }
  f->big_endian(5, number(r->terminal_code), 4);
  if (present(r->pin_block)) {
    uint8_t block[8];
    if (pin_block_bytes(r->pin_block, block)) {
      f->bytes(6, block, sizeof block);
    } else {
      f->fail(6);
    }
  }
  if (present(r->serial_number)) {
    const size_t count = strnlen(r->serial_number, sizeof r->serial_number);
    if (Fill::all_digits(r->serial_number, count)) {
      f->bcd(7, r->serial_number);
    } else {
      ZEL_LOG(ZEL_LOG_INFO, "SERIAL STRING: %s", r->serial_number);
      // A serial number with other characters is sent as text behind an FF byte. The BCD form
      // cannot start with FF because its nibbles go no higher than 9, so the first byte tells the
      // two forms apart. The extra byte in the buffer is for this marker.
      uint8_t out[1 + sizeof r->serial_number] = {0xFF};
      std::memcpy(out + 1, r->serial_number, count);
      f->bytes(7, out, static_cast<uint32_t>(count + 1));
    }
  }
  // Read as signed, so a value with the top bit set, such as 0xFFFFFFFF, means that there is none,
  // while 0 is a real sequence number and is sent.
  if (static_cast<int32_t>(r->last_success_sequence) >= 0 && !one_of(type, kNoLastSequenceTypes)) {
    f->big_endian(8, r->last_success_sequence, 2);
  }
  // A refund takes its amount only from refund_amount; r->amount is ignored for it even when set.
  if (type == 91) {
    if (present(r->refund_amount)) f->bcd(9, r->refund_amount);
  } else if (present(r->amount)) {
    f->bcd(9, r->amount);
  }
  if (one_of(type, {57, 153, 12697}) && number(r->previous_reference) != 0) {
    // Twelve digits, right-aligned in the fixed 6 bytes.
    const size_t count = strnlen(r->previous_reference, sizeof r->previous_reference);
    if (count > 12 || !Fill::all_digits(r->previous_reference, count)) {
      f->fail(12);
    } else {
      // Without the zeros in front, "12345" would make only three bytes; padded to 000000012345 it
      // fills the field as 00 00 00 01 23 45.
      const std::string digits = std::string(12 - count, '0') + r->previous_reference;
      f->bcd(12, digits.c_str());
    }
  }
  f->big_endian(13, number(r->merchant_code), 4);
  f->big_endian(14, 364, 2);
  f->big_endian(15, r->app_version, 2);
  if (present(r->company_id)) {
    const uint32_t code = number(r->company_id);
    // Only the voucher and top-up types have their code translated through the configuration; an
    // unlisted operator then goes out as four zero bytes. Other types send the company number as
    // it is.
    f->big_endian(16, type == 37 || type == 61 ? operator_code(type, code) : code, 4);
  }
  if (r->reversal_marker[0] != '\0') f->bytes(20, reinterpret_cast<const uint8_t*>(r->reversal_marker), 1);
  // Fields 24 and 25 name the earlier transaction. A refund sets both from its own members without
  // testing them; other types set each one only when the reversed transaction's value is there.
  if (type == 91) {
    f->big_endian(24, number(r->refund_tracking_number), 2);
    f->seconds(25, r->refund_date_time);
  } else {
    if (r->reversed_sequence > 0) f->big_endian(24, r->reversed_sequence, 2);
    if (r->reversed_date_time.year != 0) f->seconds(25, r->reversed_date_time);
  }
  if (r->balance_marker[0] != '\0') f->bytes(26, reinterpret_cast<const uint8_t*>(r->balance_marker), 1);

  // Field 27: the last source that applies is the one sent.
  const uint32_t split_length = bounded(r->multipay_data_length, sizeof r->multipay_data);
  if (present(r->reset_code)) f->big_endian(27, number(r->reset_code), 2);
  if (r->item_count > 1) {
    // The last two decimal digits go into one BCD byte: 25 items give 0x25, and so would 125,
    // because the hundreds are dropped. A count of 1 is not sent.
    const uint8_t count = static_cast<uint8_t>(((r->item_count / 10) % 10) << 4 | (r->item_count % 10));
    f->bytes(27, &count, 1);
  }
  if (present(r->bill_id)) f->bcd(27, r->bill_id);
  if (present(r->mobile_number) && type != 35) f->bcd(27, r->mobile_number);
  if (r->card_mode != 0) f->text(27, decimal(r->card_mode));
  if (split_length > 0 && split_in_38 == 0) f->bytes(27, r->multipay_data, split_length);
  if (type == 47) f->bytes(27, &r->food_amount_mode, 1);
  // The first ticket value is BCD, so 150 goes out as 01 50, while the second one goes into field
  // 28 as text. The temporary string lives until bcd returns, so its pointer stays valid for the
  // call.
  if (type == 51) f->bcd(27, decimal(r->ticket_values[0]).c_str());

  if (present(r->unit_amount)) f->big_endian(28, number(r->unit_amount), 4);
  if (present(r->bill_payment_id)) f->bcd(28, r->bill_payment_id);
  if (present(r->national_code)) f->bcd(28, r->national_code);
  if (present(r->oil_number)) f->text(28, std::string(r->oil_number, strnlen(r->oil_number, sizeof r->oil_number)));
  if (r->food_item_count != 0) {
    const uint32_t count = std::min(r->food_item_count, ZEL_SUBSIDY_ITEMS);
    ZEL_LOG(ZEL_LOG_INFO, "count = %d", static_cast<int>(count));
    // The items go out exactly as they lie in memory, so the layout of SubsidyItem is part of the
    // message: reordering, resizing or padding its members changes what the host receives. The
    // count was capped first so that the read stays within the array.
    f->bytes(28, reinterpret_cast<const uint8_t*>(r->food_items), count * sizeof(SubsidyItem));
  }
  if (type == 51) f->text(28, decimal(r->ticket_values[1]));

  if (present(r->birth_certificate_number)) f->bcd(29, r->birth_certificate_number);
  if (r->oil_word != 0) f->text(29, decimal(r->oil_word));
  if (r->oil_company_type != 0) {
    const uint8_t low = static_cast<uint8_t>(r->oil_company_type);
    f->bytes(29, &low, 1);
  }
  if (r->fuel_litres != 0) f->text(30, decimal(r->fuel_litres));
  // The invoice number's place depends on the type: BCD in field 30 for 294, text in field 34 for
  // 33, 10649 and 12697, and text in field 39 for 55 and 57. For 294 it replaces any litres set
  // just above.
  if (type == 294 && present(r->invoice_number)) f->bcd(30, r->invoice_number);
  if (type == 8857 || type == 8858 || type == 8859) {
    ZEL_LOG(ZEL_LOG_INFO, "request with type");
    uint8_t code[6] = {'0', '7', '1', ','};
    // The two entry code bytes are copied after the comma as they are, with no terminator; the
    // field is exactly six bytes long.
    std::memcpy(code + 4, r->quenlor_card.entry_code, 2);
    f->bytes(31, code, sizeof code);
  }
  if (present(r->extra_info)) f->text(33, std::string(r->extra_info, strnlen(r->extra_info, sizeof r->extra_info)));
  if (one_of(type, {33, 10649, 12697}) && present(r->invoice_number)) {
    f->text(34, std::string(r->invoice_number, strnlen(r->invoice_number, sizeof r->invoice_number)));
  }
  if (one_of(type, {57, 153}) && present(r->coupon_amount)) {
    f->text(34, std::string(r->coupon_amount, strnlen(r->coupon_amount, sizeof r->coupon_amount)));
  }
  if (one_of(type, {57, 153}) && present(r->coupon_discount)) {
    f->text(35, std::string(r->coupon_discount, strnlen(r->coupon_discount, sizeof r->coupon_discount)));
  }
  if (r->dukpt != 0) f->bytes(36, r->ksn, sizeof r->ksn);
  if (present(r->extra_id)) f->text(37, std::string(r->extra_id, strnlen(r->extra_id, sizeof r->extra_id)));

  const uint32_t middleware_length = bounded(r->chm_request_length, sizeof r->chm_request);
  // Field 38 has one source, by priority: the card's issuer data, then the split data, then the
  // middleware request of types 41 and 55, then the refund's terminal and kind. Split data sent
  // here therefore displaces the middleware request, which field 39 does not carry for those two
  // types either.
  if (type == 8857 || type == 8858) {
    const QuenlorCardData& card = r->quenlor_card;
    const uint32_t length = bounded(card.issuer_data_length, sizeof card.issuer_data);
    if (length > 0) f->bytes(38, card.issuer_data, length);
  } else if (split_length > 0 && split_in_38 != 0) {
    f->bytes(38, r->multipay_data, split_length);
  } else if (type == 41 || type == 55) {
    if (middleware_length > 0) f->bytes(38, r->chm_request, middleware_length);
  } else if (type == 91) {
    const std::string terminal(r->refund_terminal_code,
                               strnlen(r->refund_terminal_code, sizeof r->refund_terminal_code));
    f->text(38, terminal + "," + decimal(r->refund_kind));
  }
  if (type == 51) f->bcd(38, decimal(r->ticket_code).c_str());

  // Types 41 and 55 have their middleware request in field 38, and 57 and 153 send it in neither
  // field. Leaving all four out here also frees field 39 for the invoice number of 55 and 57.
  if (middleware_length >= 1 && !one_of(type, {41, 55, 57, 153})) {
    f->bytes(39, r->chm_request, middleware_length);
  } else if ((type == 55 || type == 57) && present(r->invoice_number)) {
    f->text(39, std::string(r->invoice_number, strnlen(r->invoice_number, sizeof r->invoice_number)));
  }
  const uint8_t zeros[kMacBytes] = {};
  // Reserves the room for the MAC, so the packed length already counts it. zel_packet_fill writes
  // over the last four packed bytes, so this field must remain the last one in the message.
  f->bytes(40, zeros, kMacBytes);
}

void log_hex(const char* title, const void* bytes, uint32_t length) {
  // The level is tested here so that no dump is made when informational logging is off.
  if (zel_debug_get_level() >= ZEL_LOG_INFO) zel_debug_printHEX(title, bytes, length);
}

}  // namespace

uint8_t zel_packet_voriso_get_mti(uint32_t type) {
  if (one_of(type, kMinusOneTypes)) return static_cast<uint8_t>(type - 1);
  for (const MtiRow& row : kMtiRows) {
    if (row.type == type) return row.mti;
  }
  return 0;
}

uint8_t zel_packet_voriso_answer_mti(uint32_t type) {
  if (one_of(type, kConfirmationTypes)) return kConfirmationAnswer;
  const uint8_t mti = zel_packet_voriso_get_mti(type);
  // Keeps 0 for a type in neither table, instead of turning it into 1, so that zel_packet_validate
  // can tell that no answer type is known and compare with the request type itself.
  return mti == 0 ? 0 : static_cast<uint8_t>(mti + 1);
}

// Skips the first character, whatever it is, and drops the last two. ";12345=678?9" gives 01 23 45
// for the part before the '=', then AA, then 678 in two bytes with B as the spare nibble. *length
// stays 0 on failure once the pointers have passed their test.
ResultCode zel_packet_voriso_pack_track2(const char* track2, uint8_t* output, uint16_t size,
                                         uint16_t* length) {
  if (track2 == nullptr || output == nullptr || length == nullptr) return ZEL_FAILURE;
  *length = 0;
  const size_t total = strnlen(track2, 256);
  const char* separator = total > 1 ? static_cast<const char*>(std::memchr(track2 + 1, '=', total - 1)) : nullptr;
  if (separator == nullptr) return ZEL_FAILURE;
  const size_t pan_count = static_cast<size_t>(separator - (track2 + 1));
  const size_t after = total - pan_count - 2;
  // The subtraction of 2 below is unsigned, so fewer than two characters here would wrap to a huge
  // count.
  if (after < 2) return ZEL_FAILURE;
  const size_t rest_count = after - 2;
  if (!Fill::all_digits(track2 + 1, pan_count) || !Fill::all_digits(separator + 1, rest_count)) {
    return ZEL_FAILURE;
  }
  // Worked out before anything is written, because the conversions are not told the output's size.
  // Odd counts round up: 16 digits before the separator and 21 after it need 8 + 1 + 11 = 20
  // bytes.
  const size_t needed = (pan_count + 1) / 2 + 1 + (rest_count + 1) / 2;
  if (needed > size) return ZEL_FAILURE;
  uint16_t pan_bytes = 0;
  zel_str_ASCII2BCD(track2 + 1, static_cast<uint16_t>(pan_count), output, &pan_bytes);
  // Both nibbles are above 9, so this byte cannot be confused with the digits before it.
  output[pan_bytes] = kTrack2Separator;
  uint16_t rest_bytes = 0;
  zel_str_ASCII2BCD_withSpecefiedPaddingHexNibble(separator + 1, static_cast<uint16_t>(rest_count),
                                                  output + pan_bytes + 1, &rest_bytes, kTrack2Pad);
  *length = static_cast<uint16_t>(pan_bytes + 1 + rest_bytes);
  return ZEL_OK;
}

ResultCode zel_packet_fill(const TransactionRequest* request, uint8_t* buffer, uint32_t size,
                           uint32_t* length, NetworkHandle*) {
  // Cleared before any test, so a caller that looks only at the length sees 0 after every failure,
  // even when the buffer already holds an unsigned message.
  if (length != nullptr) *length = 0;
  if (request == nullptr || buffer == nullptr || length == nullptr) return ZEL_FAILURE;
  ZEL_ISO8583_FIELD_TABLE handler;
  ZEL_ISO8583_DEFS_voriso_GetHandler(&handler);
  Fill fill;
  fill_fields(request, config_number("voriso2e", 0), &fill);
  if (!fill.ok()) return ZEL_FAILURE;
  ZEL_ISO8583_MSG_Dump(0, &handler, fill.message());
  uint32_t packed = 0;
  const uint32_t result = ZEL_ISO8583_MSG_Pack(&handler, fill.message(), buffer, size, &packed);
  if (result != ZEL_ISO8583_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "Request does not pack: %u", static_cast<unsigned>(result));
    return static_cast<ResultCode>(result);
  }
  // The MAC covers a 16-bit span, and the frame's length is 2 bytes.
  if (packed < kMacBytes || packed - kMacBytes > UINT16_MAX) {
    ZEL_LOG(ZEL_LOG_WARNING, "Request of %u bytes is too long to sign", static_cast<unsigned>(packed));
    return ZEL_FAILURE;
  }
  uint8_t mac[ZEL_MAC_SIZE];
  // The MAC covers everything but its own four bytes: for 120 packed bytes it spans the first 116
  // and is then written to positions 116 to 119. Changing the buffer after this would make the MAC
  // wrong.
  const ResultCode signed_ = zel_enc_MAC_under(request->key_type, buffer,
                                               static_cast<uint16_t>(packed - kMacBytes), mac,
                                               nullptr, 1, nullptr);
  if (signed_ != ZEL_OK) {
    // Unsigned (a zero MAC), it would only be refused; nothing leaves.
    ZEL_LOG(ZEL_LOG_WARNING, "MAC of the request refused: %d", signed_);
    return ZEL_FAILURE;
  }
  std::memcpy(buffer + packed - kMacBytes, mac, kMacBytes);
  *length = packed;
  return ZEL_OK;
}

uint32_t zel_packet_voriso_header_length(uint32_t connection_type, uint32_t nii) {
  // Dial-up is decided first, so its header is 7 bytes whether or not there is an NII.
  if (connection_type == kDialUpType) return kDialUpHeader;
  return nii != 0 ? kNiiHeader : kPlainHeader;
}

// Must write exactly as many bytes as zel_packet_voriso_header_length reports, since the message
// already lies behind that room. With length 300 and NII 123 the bytes are 01 33 60 01 23 00 00 01
// 2C, where 0133 is 300 + 7. Dial-up leaves out the first two, and the plain form is 01 2C alone.
void zel_packet_voriso_add_header(uint8_t* frame, uint32_t length, uint32_t nii,
                                  uint32_t connection_type) {
  uint8_t* at = frame;
  if (connection_type == kDialUpType || nii != 0) {
    if (connection_type != kDialUpType) {
      const uint32_t outer = length + kTpduBytes + 2;
      *at++ = static_cast<uint8_t>(outer >> 8);
      *at++ = static_cast<uint8_t>(outer);
    }
    const uint32_t high = (nii / 100) % 100;
    const uint32_t low = nii % 100;
    *at++ = 0x60;
    *at++ = static_cast<uint8_t>((high / 10) << 4 | (high % 10));
    *at++ = static_cast<uint8_t>((low / 10) << 4 | (low % 10));
    *at++ = 0x00;
    *at++ = 0x00;
  }
  *at++ = static_cast<uint8_t>(length >> 8);
  *at = static_cast<uint8_t>(length);
}

ResultCode zel_packet_check(const uint8_t* message, uint16_t length) {
  // Uses the key type in force at the moment of the call. zel_packet_receive passes the record's
  // own key type instead, so a change of the current type during an exchange does not affect its
  // check.
  return zel_packet_check_under(g_enc_current_key_type.load(), message, length);
}

ResultCode zel_packet_check_under(int32_t key_type, const uint8_t* message, uint16_t length) {
  ZEL_LOG(ZEL_LOG_INFO, "checking MAC...");
  if (message == nullptr || length < kMacBytes) {
    ZEL_LOG(ZEL_LOG_INFO, "check MAC is FAILED");
    return ZEL_FAILURE;
  }
  uint8_t mac[ZEL_MAC_SIZE];
  const ResultCode computed = zel_enc_MAC_under(
      key_type, message, static_cast<uint16_t>(length - kMacBytes), mac, nullptr, 1, nullptr);
  if (computed != ZEL_OK) {
    // A MAC that cannot be made is zeros, which a forged answer could carry.
    ZEL_LOG(ZEL_LOG_WARNING, "MAC of the answer cannot be computed: %d", computed);
    ZEL_LOG(ZEL_LOG_INFO, "check MAC is FAILED");
    return ZEL_FAILURE;
  }
  if (std::memcmp(mac, message + length - kMacBytes, kMacBytes) == 0) {
    ZEL_LOG(ZEL_LOG_INFO, "check MAC is PASSED");
    return ZEL_OK;
  }
  ZEL_LOG(ZEL_LOG_INFO, "check MAC is FAILED");
  return ZEL_FAILURE;
}

ResultCode zel_packet_send(NetworkHandle* handle, const TransactionRequest* request) {
  if (handle == nullptr || request == nullptr) return ZEL_FAILURE;
  std::memset(g_packet.send, 0, sizeof g_packet.send);
  const uint32_t nii = zel_network_get_nii(handle);
  const uint32_t header = zel_packet_voriso_header_length(request->network_type, nii);
  uint32_t length = 0;
  const ResultCode filled =
      zel_packet_fill(request, g_packet.send + header, kBufferSize - header, &length, handle);
  // The outer length of the NII form counts the TPDU and the inner length.
  const uint32_t announced = header == kNiiHeader ? length + kTpduBytes + 2 : length;
  // With the 7 extra bytes counted in the outer length, an NII message can be at most 65528 bytes
  // long; the other forms allow 65535.
  if (filled != ZEL_OK || length == 0 || announced > UINT16_MAX) {
    ZEL_LOG(ZEL_LOG_WARNING, "Request not sent: fill %d, %u bytes", filled, static_cast<unsigned>(length));
    return ZEL_FAILURE;
  }
  zel_packet_voriso_add_header(g_packet.send, length, nii, request->network_type);
  ZEL_LOG(ZEL_LOG_INFO, "Send message Size: %d", static_cast<int>(header + length));
  // The message itself was dumped by the packer with its secrets masked.
  log_hex("Send message is: ", g_packet.send, header);
  // Asked only after packing and signing, just before the bytes leave. A cancelled connect keeps
  // its own result so that the caller can tell it from a failed one; every other failure becomes
  // ZEL_NOT_CONNECTED.
  const ResultCode connected = zel_network_connect_successful(handle);
  if (connected == ZEL_CANCELLED) return ZEL_CANCELLED;
  if (connected != ZEL_OK) return ZEL_NOT_CONNECTED;
  return zel_network_send(handle, g_packet.send, header + length, 0);
}

ResultCode zel_packet_receive(NetworkHandle* handle, TransactionRecord* response) {
  if (handle == nullptr || response == nullptr) return ZEL_FAILURE;
  std::memset(g_packet.body, 0, sizeof g_packet.body);
  uint32_t length = 0;
  // The record must carry the same network type as the request, since it decides how the frame is
  // read. A dial-up frame comes in one read whose size the modem tells first; the other forms are
  // read as a header and then a body.
  if (response->network_type == kDialUpType) {
    zel_thread_manager_set_state(7);
    uint32_t size = 0;
    const ResultCode sized = zel_modem_hdlc_receive_size(handle->connection, &size);
    ZEL_LOG(ZEL_LOG_INFO, "Receive size is: %u, ret: %d", static_cast<unsigned>(size), sized);
    if (sized != ZEL_OK) return sized;
    if (size < kDialUpHeader || size > kBufferSize) {
      ZEL_LOG(ZEL_LOG_WARNING, "Dial-up frame of %u bytes refused", static_cast<unsigned>(size));
      return ZEL_RECEIVE_FAILED;
    }
    uint32_t got = size;
    const ResultCode received = zel_network_receive(handle, g_packet.body, &got, 0);
    if (received != ZEL_OK) return received;
    if (got < kDialUpHeader || got > size) return ZEL_RECEIVE_FAILED;
    length = got - kDialUpHeader;
    // The header is dropped without being examined, so that the message starts at the buffer's
    // beginning as in the other path. The two ranges overlap, which memmove allows and memcpy does
    // not.
    std::memmove(g_packet.body, g_packet.body + kDialUpHeader, length);
  } else {
    std::memset(g_packet.header, 0, sizeof g_packet.header);
    const uint32_t header = zel_network_get_nii(handle) != 0 ? kNiiHeader : kPlainHeader;
    uint32_t got = header;
    ResultCode received = ZEL_OK;
    if (handle->comm_type == ZEL_COMM_DONGLE && header > ZEL_DONGLE_LONGEST_PREFIX) {
      // The NII form's header is longer than a prefix the network reads the
      // dongle's answer header before: that one is read here first, or it
      // would be taken for the message's.
      uint32_t payload = 0;
      // A wanted length of 0 stays within the 8 bytes up to which this step reads the dongle's
      // header; passing the real 9 would make it skip that header.
      received = zel_network_pre_receive(handle, &payload);
      if (received == ZEL_OK && handle->receive == nullptr) received = ZEL_GENERIC_FAILURE;
      if (received == ZEL_OK) {
        received = handle->receive(handle->connection, g_packet.header, &got,
                                   handle->receive_timeout, 0);
      }
    } else {
      received = zel_network_receive(handle, g_packet.header, &got, 0);
    }
    if (received != ZEL_OK) return received;
    if (got < header) {
      ZEL_LOG(ZEL_LOG_WARNING, "Can not read header bytes readedLen: %d", static_cast<int>(got));
      return ZEL_RECEIVE_FAILED;
    }
    log_hex("Message is: ", g_packet.header, header);
    // Both header forms end with the message length, so counting back from the end works for
    // either. The NII form's outer length is not compared with it.
    const uint32_t announced = uint32_t{g_packet.header[header - 2]} << 8 | g_packet.header[header - 1];
    if (announced == 0) {
      ZEL_LOG(ZEL_LOG_WARNING, "Header announces no message");
      return ZEL_RECEIVE_FAILED;
    }
    uint32_t body = announced;
    const ResultCode read = zel_network_receive(handle, g_packet.body, &body, 0);
    if (read != ZEL_OK) return read;
    // A body that came short keeps its real length, so the MAC check and the unpacking see only
    // bytes that were received.
    length = std::min(body, announced);
  }
  ZEL_LOG(ZEL_LOG_INFO, "Message size: %lu", static_cast<unsigned long>(length));
  // For financial types the MAC is checked before zel_packet_extract runs, so an answer that fails
  // puts none of its fields into the record; only the response code set below changes.
  if (zel_financial_is_financial_transaction(response->type)) {
    // The MAC's span is 16 bits; a longer answer cannot be one of ours.
    if (length < kMacBytes || length > UINT16_MAX) {
      ZEL_LOG(ZEL_LOG_WARNING, "Answer of %u bytes cannot carry its MAC", static_cast<unsigned>(length));
      return ZEL_RECEIVE_FAILED;
    }
    if (zel_packet_check_under(response->key_type, g_packet.body,
                               static_cast<uint16_t>(length)) != ZEL_OK) {
      // A failed logon gets a code of its own, because the logon-needed code would ask for the
      // very step that has just failed.
      response->response_code = response->type == kLogonType ? kLogonMacFailed : ZEL_RESPONSE_LOGON_NEEDED;
      ZEL_LOG(ZEL_LOG_WARNING, "Received validation Failed");
      return ZEL_MAC_CHECK_FAILED;
    }
  }
  if (zel_packet_extract(response, g_packet.body, length) != ZEL_OK) return ZEL_UNPACK_FAILED;
  return ZEL_OK;
}

ResultCode zel_packet_validate(const TransactionRequest* request,
                               const TransactionRecord* response) {
  if (request == nullptr || response == nullptr) return ZEL_FAILURE;
  // The record keeps at most the 10 bytes of field 39 it has room for and
  // refuses a longer field, so the comparison stays within it.
  if (request->dukpt != 0 &&
      std::memcmp(response->answer_ksn, request->ksn, sizeof request->ksn) != 0) {
    return ZEL_FAILURE;
  }
  const uint32_t type = request->type;
  // The answer's type byte is the one that belongs to the message type
  // sent; for the types up to 255 that is the type itself.
  const uint8_t belonging = zel_packet_voriso_answer_mti(type);
  // Type 8859 is sent as 64, so 65 is expected here; type 57 expects 57. A type without a message
  // type is compared with its own number.
  const uint32_t expected = belonging != 0 ? belonging : type;
  if (one_of(type, kConfirmationTypes)) {
    if (response->type != kConfirmationAnswer) return ZEL_FAILURE;
  } else if (response->type != expected && !one_of(type, kAnyAnswerTypes) &&
             response->type != kAnyTypeAnswer) {
    ZEL_LOG(ZEL_LOG_WARNING, "Request is %02X and response is %02X", static_cast<unsigned>(type),
            static_cast<unsigned>(response->type));
    return ZEL_FAILURE;
  }
  // Reached only after the key serial number and type tests, so these types skip nothing but the
  // sequence comparison.
  if (one_of(type, kUnsequencedTypes)) return ZEL_OK;
  return response->sequence == request->sequence ? ZEL_OK : ZEL_FAILURE;
}
