// Food-subsidy item lists and field-54 additional amounts. The item text
// comes from the cash register and the field-54 data from the host, so both
// are read with the bounded buffer parser and every copy is checked against
// the record's field widths.
#include "financial/subsidy.h"

#include <cstring>

#include "core/amount.h"
#include "core/convert.h"
#include "core/debug.h"
#include "core/parser.h"

namespace {

// Turns the goods groups of a purchase into the request's item list, and a host's additional
// amounts into the record's slots. On the request side, an optional item text is first split into
// the caller's arrays, then each entry is packed as BCD and, if the request has no amount, added
// to the total. On the answer side, each fixed-size entry is read, stripped of its sign letter,
// checked for digits and only then stored by type. Both directions stop at the first error and
// keep what was already written, so callers must check the result before using the data.
constexpr uint32_t kItemTextField = 20;  // characters of one item
constexpr uint8_t kOpenGroupCode = 5;    // group digit "6"
constexpr uint8_t kOpenGroupStored = 0x99;
constexpr uint8_t kOpenAmountMode = 2;
constexpr char kOpenAmount[] = "99999999";
constexpr uint16_t kAmountBytes = sizeof(SubsidyItem{}.amount);

void log_amount_too_long() { ZEL_LOG(ZEL_LOG_WARNING, "Amount length is greater than 4"); }

// Reads the items of the text into the two arrays; *count receives how many.
ResultCode read_item_text(const char* text, TransactionRequest* request,
                          char (*amounts)[ZEL_SUBSIDY_AMOUNT_SIZE], uint8_t* codes, size_t slots,
                          uint32_t* count) {
  // For "1 50000,6 20000" the first item gives code 0 and "50000"; the second gives code 5, stored
  // as 0x99 with amount mode 2, and "20000".
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  const uint32_t total = static_cast<uint32_t>(std::strlen(text));
  uint32_t offset = 0;
  uint32_t items = 0;
  while (offset < total) {
    char field[kItemTextField + 1] = {};
    uint32_t length = 0;
    const ResultCode read =
        zel_parser_read_seperated_end(bytes, &offset, total, ',', field, &length, kItemTextField);
    if (read != ZEL_OK) return read;
    // Tested after a further item is read but before anything is written at its index, so a list
    // that exactly fills the arrays passes and one more item fails.
    if (items == ZEL_SUBSIDY_ITEMS || items == slots) return ZEL_FAILURE;
    // The length test also protects the subtraction of 2 below, which would wrap for a shorter
    // field.
    if (length < 2 || field[1] != ' ') return ZEL_FAILURE;
    uint8_t code = static_cast<uint8_t>(field[0] - '1');
    if (code == kOpenGroupCode) {
      code = kOpenGroupStored;
      request->food_amount_mode = kOpenAmountMode;
    }
    const char* amount = field + 2;
    const size_t amount_length = length - 2;
    // An item may carry up to 18 characters of amount, but an array entry holds 15 and the
    // terminator. The tighter limit of the BCD field is applied later by store_amount.
    if (amount_length >= ZEL_SUBSIDY_AMOUNT_SIZE) {
      log_amount_too_long();
      return ZEL_FAILURE;
    }
    codes[items] = code;
    // The extra byte is the terminator; the field was zeroed and has one spare byte, so it is
    // present even at full length.
    std::memcpy(amounts[items], amount, amount_length + 1);
    ZEL_LOG(ZEL_LOG_INFO, "kala code[%d] = %d", static_cast<int>(items), code);
    ZEL_LOG(ZEL_LOG_INFO, "kala amounts[%d] = %s", static_cast<int>(items), amounts[items]);
    ++items;
  }
  *count = items;
  ZEL_LOG(ZEL_LOG_INFO, "kala count = %d", static_cast<int>(items));
  return ZEL_OK;
}

// Packs the amount text right-aligned into the slot's four BCD bytes.
ResultCode store_amount(const char* amount, SubsidyItem* slot) {
  // The bounded length makes an unterminated text count as 16, which is refused before it is
  // packed.
  const size_t digits = strnlen(amount, ZEL_SUBSIDY_AMOUNT_SIZE);
  uint8_t packed[ZEL_SUBSIDY_AMOUNT_SIZE / 2 + 1] = {};
  uint16_t packed_count = 0;
  if (digits < ZEL_SUBSIDY_AMOUNT_SIZE) {
    zel_str_ASCII2BCD(amount, static_cast<uint16_t>(digits), packed, &packed_count);
  }
  if (digits >= ZEL_SUBSIDY_AMOUNT_SIZE || packed_count > kAmountBytes) {
    log_amount_too_long();
    return ZEL_FAILURE;
  }
  std::memset(slot->amount, 0, kAmountBytes);
  // Leading bytes stay zero: "200000" packs to 20 00 00 and is stored as 00 20 00 00. Ten digits
  // need five bytes and are refused above.
  std::memcpy(slot->amount + (kAmountBytes - packed_count), packed, packed_count);
  return ZEL_OK;
}

// The position in the type table is also the slot index in the record, so reordering that table
// moves the stored amounts. The answer -1 means the type has no slot.
int slot_of_type(uint32_t amount_type) {
  for (uint32_t i = 0; i < ZEL_ADDITIONAL_AMOUNT_SLOTS; ++i) {
    if (ZEL_ADDITIONAL_AMOUNT_TYPES[i] == amount_type) return static_cast<int>(i);
  }
  return -1;
}

bool all_digits(const char* text, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // A terminator is not a digit either, so a text shorter than count is rejected.
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

}  // namespace

ResultCode zel_parser_build_amniat_ghazaei_data(TransactionRequest* request,
                                                char (*amounts)[ZEL_SUBSIDY_AMOUNT_SIZE],
                                                uint8_t* codes, size_t slots, uint32_t count,
                                                const char* item_text) {
  if (request == nullptr || amounts == nullptr || codes == nullptr) return ZEL_BAD_ARGUMENT;
  if (item_text != nullptr) {
    // The count read from the text replaces the one the caller passed.
    const ResultCode read = read_item_text(item_text, request, amounts, codes, slots, &count);
    if (read != ZEL_OK) return read;
  }
  if (count > ZEL_SUBSIDY_ITEMS || count > slots) {
    ZEL_LOG(ZEL_LOG_WARNING, "kala count %d is more than %d", static_cast<int>(count),
            static_cast<int>(ZEL_SUBSIDY_ITEMS));
    return ZEL_FAILURE;
  }

  // The single-group purchase of the open-amount group.
  if (count == 1 && request->food_items[0].code == kOpenGroupCode) {
    // When the caller passes the request's own amount as the array, this also changes amounts[0],
    // so the loop below packs 99999999 into the item.
    std::memcpy(request->amount, kOpenAmount, sizeof kOpenAmount);
    request->food_items[0].code = kOpenGroupStored;
    codes[0] = kOpenGroupStored;
    request->food_amount_mode = kOpenAmountMode;
  }

  // Decided once before the loop, because the first addition fills the amount and a later test
  // would stop the sum. It must also follow the open-amount case, whose 99999999 is not to be
  // added to. Items of 50000 and 20000 with an empty amount add up to 70000.
  const bool sum_into_amount = request->amount[0] == '\0';
  request->food_item_count = count;
  ZEL_LOG(ZEL_LOG_INFO, "kala count = %d", static_cast<int>(count));
  for (uint32_t i = 0; i < count; ++i) {
    SubsidyItem& slot = request->food_items[i];
    slot.code = codes[i];
    // An item without an amount keeps its code in the list; its slot's amount is left as it was
    // and adds nothing to the sum.
    if (amounts[i][0] == '\0') continue;
    const ResultCode stored = store_amount(amounts[i], &slot);
    if (stored != ZEL_OK) return stored;
    if (sum_into_amount) {
      const ResultCode added =
          zel_str_add_number(request->amount, amounts[i], request->amount, sizeof request->amount);
      if (added != ZEL_OK) return added;
    }
  }
  return ZEL_OK;
}

ResultCode zel_parser_parse_amount_data(const uint8_t* data, int16_t length,
                                        TransactionRecord* record) {
  if (record == nullptr || (data == nullptr && length > 0)) return ZEL_BAD_ARGUMENT;
  // A trailing partial entry is ignored: 45 bytes give two entries and a total of 40. Zero or
  // negative lengths give none and answer ZEL_OK.
  const uint32_t entries = length > 0 ? static_cast<uint32_t>(length) / ZEL_ADDITIONAL_AMOUNT_ENTRY : 0;
  const uint32_t total = entries * ZEL_ADDITIONAL_AMOUNT_ENTRY;
  uint32_t offset = 0;
  for (uint32_t e = 0; e < entries; ++e) {
    AdditionalAmount entry{};
    // The reads follow the entry's layout of 2, 2, 3 and 13 bytes, and the shared offset carries
    // each on from the last, so their order matters.
    ResultCode result = zel_parser_read_buffer(data, &offset, total, entry.account_type, 2, 1);
    if (result == ZEL_OK) {
      result = zel_parser_read_number_fixed(data, &offset, total, 2, &entry.amount_type, 10);
    }
    if (result == ZEL_OK) {
      result = zel_parser_read_buffer(data, &offset, total, entry.currency_code, 3, 1);
    }
    if (result == ZEL_OK) result = zel_parser_read_buffer(data, &offset, total, entry.amount, 13, 1);
    if (result != ZEL_OK) return result;

    entry.sign = zel_parser_subsidy_get_amount_sign(entry.amount);
    // A sign letter takes one of the 13 characters: "C000000050000" leaves 12 digits and sign 2,
    // while an unsigned amount must have all 13. The test comes before the slot lookup, so a bad
    // amount of a skipped type also ends the parsing.
    if (!all_digits(entry.amount, entry.sign != 0 ? 12 : 13)) return ZEL_GENERIC_FAILURE;
    const int slot = slot_of_type(entry.amount_type);
    if (slot >= 0) record->additional_amounts[slot] = entry;
  }
  return ZEL_OK;
}

uint32_t zel_parser_subsidy_get_amount_sign(char* amount) {
  if (amount == nullptr) return 0;
  zel_str_toUpperCase(amount);
  uint32_t sign = 0;
  if (amount[0] == 'C') {
    sign = 2;
  } else if (amount[0] == 'D') {
    sign = 1;
  } else {
    return 0;
  }
  // Moves the rest of the text one place left. The old length covers the remaining characters plus
  // the terminator.
  std::memmove(amount, amount + 1, std::strlen(amount));
  return sign;
}
