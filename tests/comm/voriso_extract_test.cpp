/*
 * Builds payment-switch answers byte by byte and checks what zel_packet_extract puts into a
 * TransactionRecord. Answer writes a message from field numbers and values, the fixture's extract
 * runs it into record_, and the tests compare members, result codes and log text. The meaning of a
 * field depends on the answer's type byte, so many cases differ only in that byte. The e-voucher
 * list and the transaction report are also given straight to their own functions, which shows
 * result codes and limits for the list alone. A record keeps its values between extracts, so cases
 * that must not see each other assign a fresh one first.
 */
#include "comm/voriso_extract.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/debug.h"
#include "support/text_support.h"
#include "support/zel_test.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }
// Takes the length from the caller, so zero bytes inside the value are kept.
std::string text_of(const uint8_t* bytes, size_t n) { return std::string(bytes, bytes + n); }

// A payment-switch answer written field by field, with the wire layout
// spelled out here rather than taken from the packer: fixed sizes, or a
// one-byte (kind 5) or two-byte (kind 6) length.
class Answer {
 public:
  // The type byte is stored as field 0, which puts it first in the message; it has no bitmap bit
  // and no length.
  explicit Answer(uint8_t type) { fields_[0] = {type}; }
  Answer& with(uint32_t field, const Bytes& value) {
    fields_[field] = value;
    return *this;
  }
  Answer& with(uint32_t field, const std::string& value) { return with(field, bytes_of(value)); }
  // Writes the type byte, a five-byte bitmap for fields up to 40, then the values in rising field
  // order, which the map gives however the test added them.
  Bytes wire() const {
    Bytes out = fields_.at(0);
    uint8_t bitmap[5] = {};
    for (const auto& [field, value] : fields_) {
      // The top bit of the first byte stands for field 1. Field 2 gives byte 0, 0x80 >> 1 = 0x40;
      // field 20 gives byte 19 / 8 = 2, 0x80 >> 3 = 0x10; field 40 gives the last bit of byte 4.
      if (field > 1) bitmap[(field - 1) / 8] |= static_cast<uint8_t>(0x80 >> ((field - 1) % 8));
    }
    out.insert(out.end(), bitmap, bitmap + 5);
    for (const auto& [field, value] : fields_) {
      if (field == 0) continue;
      if (two_byte_length(field)) {
        // High byte first: a value of 3000 bytes is announced as 0B B8.
        out.push_back(static_cast<uint8_t>(value.size() >> 8));
        out.push_back(static_cast<uint8_t>(value.size()));
      } else if (!fixed(field)) {
        // One byte can announce at most 255, so a longer value in such a field would be given a
        // wrong length.
        out.push_back(static_cast<uint8_t>(value.size()));
      }
      out.insert(out.end(), value.begin(), value.end());
    }
    return out;
  }

 private:
  static bool two_byte_length(uint32_t f) { return f == 23 || (f >= 37 && f <= 39); }
  // These fields go out without a length, and their size is not checked here. A test must give
  // exactly the bytes the reader expects, or every field after them is read from the wrong place.
  static bool fixed(uint32_t f) {
    for (uint32_t v : {2, 3, 5, 6, 8, 10, 12, 13, 14, 15, 16, 17, 19, 20, 24, 25, 26, 40}) {
      if (f == v) return true;
    }
    return false;
  }
  // Ordered by field number, as the wire needs; giving the same field twice keeps the later value.
  std::map<uint32_t, Bytes> fields_;
};

class VorisoExtract : public ZelLogTest {
 protected:
  void SetUp() override {
    ZelLogTest::SetUp();
    record_ = std::make_unique<TransactionRecord>();
  }
  void TearDown() override {
    if (const char* tz = saved_tz_.empty() ? nullptr : saved_tz_.c_str()) setenv("TZ", tz, 1);
    else unsetenv("TZ");
    tzset();
    ZelLogTest::TearDown();
  }
  ResultCode extract(const Answer& answer) { return extract(answer.wire()); }
  // The record is not cleared first, so what an earlier extract left stays visible to the next.
  ResultCode extract(const Bytes& wire) {
    return zel_packet_extract(record_.get(), wire.data(), static_cast<uint32_t>(wire.size()));
  }
  void use_zone(const char* zone) {
    if (saved_tz_.empty() && std::getenv("TZ") != nullptr) saved_tz_ = std::getenv("TZ");
    setenv("TZ", zone, 1);
    // Makes the C library take up the changed variable before times are converted.
    tzset();
  }
  // Kept on the heap because the record is large; its ticket text alone has room for 16383
  // characters.
  std::unique_ptr<TransactionRecord> record_;
  std::string saved_tz_;
};

// day_of_week counts from Sunday as 0, so Wednesday is 3 and Saturday 6.
void expect_datetime(const DateTimeRecord& d, uint16_t year, uint8_t month, uint8_t day, uint8_t hour,
                     uint8_t minute, uint8_t second, uint8_t day_of_week) {
  EXPECT_EQ(d.year, year);
  EXPECT_EQ(d.month, month);
  EXPECT_EQ(d.day, day);
  EXPECT_EQ(d.hour, hour);
  EXPECT_EQ(d.minute, minute);
  EXPECT_EQ(d.second, second);
  EXPECT_EQ(d.day_of_week, day_of_week);
}

TEST_F(VorisoExtract, PurchaseAnswerFieldsInEveryZone) {
  // Times are sent as seconds and must come out the same in any zone. Read as local time in
  // Tehran, 3:30 ahead of UTC in January, the response time below would be 03:30:10 and not
  // 00:00:10.
  for (const char* zone : {"UTC", "Asia/Tehran"}) {
    SCOPED_TRACE(zone);
    use_zone(zone);
    *record_ = TransactionRecord{};
    // Fields 5 and 13 are binary numbers: 0x03DB is 987 and 0xFA is 250. Fields 9 and 12 carry two
    // decimal digits a byte. The amount loses its leading zeros, giving "150000", while the
    // reference number keeps all twelve digits.
    const Answer answer = Answer(33)
                              .with(2, Bytes{0x00, 0x0C})
                              .with(3, Bytes{0x00, 0x00, 0x00, 0x0A})
                              .with(5, Bytes{0x00, 0x00, 0x03, 0xDB})
                              .with(9, Bytes{0x00, 0x15, 0x00, 0x00})
                              .with(12, Bytes{0x00, 0x00, 0x00, 0x00, 0x01, 0x23})
                              .with(13, Bytes{0x00, 0x00, 0x00, 0xFA})
                              .with(17, Bytes{0x0B, 0x3E, 0x0C, 0xFF})
                              .with(19, Bytes{0x05})
                              .with(20, Bytes{0x37})
                              .with(21, std::string("cardholder"))
                              .with(35, std::string("TUID-1"))
                              .with(40, Bytes{1, 2, 3, 4});
    ASSERT_EQ(extract(answer), ZEL_OK);
    const TransactionRecord& r = *record_;
    EXPECT_EQ(r.type, 33u);
    EXPECT_EQ(r.sequence, 12u);
    // Field 3 counts seconds from the start of 2014, so 0x0A is ten seconds into that day, a
    // Wednesday.
    expect_datetime(r.response_time, 2014, 1, 1, 0, 0, 10, 3);
    EXPECT_STREQ(r.terminal_code, "987");
    EXPECT_STREQ(r.amount, "150000");
    EXPECT_STREQ(r.reference_number, "000000000123");
    EXPECT_STREQ(r.merchant_code, "250");
    // 0x0B3E0CFF = 188616959 s after 2014-01-01: 2019-12-24 01:18:55 UTC, a Tuesday.
    expect_datetime(r.date_time, 2019, 12, 24, 1, 18, 55, 2);
    EXPECT_EQ(r.clock_sync, 1);
    EXPECT_EQ(r.answer_flags, 5);
    EXPECT_EQ(r.response_code, 0x37u);
    EXPECT_EQ(text_of(r.cardholder_footer, r.cardholder_footer_length), "cardholder");
    EXPECT_EQ(r.cardholder_footer_present, 1);
    EXPECT_EQ(r.merchant_footer_present, 0);
    EXPECT_STREQ(r.terminal_unique_id, "TUID-1");
  }
}

// The largest answer date-time, which passes a 32-bit time_t.
TEST_F(VorisoExtract, AnswerDateTimesPastTwentyThirtyEight) {
  ASSERT_EQ(extract(Answer(33).with(17, Bytes{0xFF, 0xFF, 0xFF, 0xFF})), ZEL_OK);
  // 4294967295 + 1388534400 s after 1970: 2150-02-07 06:28:15 UTC, a Saturday.
  expect_datetime(record_->date_time, 2150, 2, 7, 6, 28, 15, 6);
}

// The same field number lands in different members by type. Field 27 is the merchant name for 39,
// the company name for 35, the club number for 25 and the service request for 133. Each block
// starts from a fresh record, so a value seen there came from its own answer.
TEST_F(VorisoExtract, FieldsByTransactionType) {
  {
    *record_ = TransactionRecord{};
    ASSERT_EQ(extract(Answer(39).with(18, Bytes{0x00, 0x00, 0x98, 0x76}).with(27, std::string("shop"))
                          .with(28, std::string("021")).with(32, std::string("hello"))
                          .with(37, Bytes(40, 0x41))),
              ZEL_OK);
    EXPECT_STREQ(record_->amount, "9876");
    EXPECT_EQ(text_of(record_->merchant_name, record_->merchant_name_length), "shop");
    EXPECT_EQ(text_of(record_->merchant_phone, record_->merchant_phone_length), "021");
    EXPECT_EQ(text_of(record_->terminal_message, record_->terminal_message_length), "hello");
    EXPECT_EQ(record_->merchant_info_present, 1);
    EXPECT_EQ(record_->additional_amounts_length, 40);
  }
  {
    *record_ = TransactionRecord{};
    // Field 18 is sent here as well, but it is no amount for this type: the amount stays empty,
    // where type 39 above filled it.
    ASSERT_EQ(extract(Answer(35).with(27, std::string("Water company")).with(18, Bytes{0x12})), ZEL_OK);
    EXPECT_STREQ(record_->company_name, "Water company");
    EXPECT_STREQ(record_->amount, "");
    EXPECT_EQ(record_->merchant_info_present, 0);
  }
  {
    *record_ = TransactionRecord{};
    ASSERT_EQ(extract(Answer(25).with(27, std::string("4711"))), ZEL_OK);
    // The field holds the digits as text and the record holds the number.
    EXPECT_EQ(record_->club_number, 4711u);
  }
  {
    *record_ = TransactionRecord{};
    ASSERT_EQ(extract(Answer(153).with(37, std::string("INV-77"))), ZEL_OK);
    EXPECT_STREQ(record_->invoice_number, "INV-77");
  }
  {
    *record_ = TransactionRecord{};
    // 3000 bytes need the two-byte length; the check of byte 2999 shows that the end of the value
    // arrived too.
    ASSERT_EQ(extract(Answer(41).with(37, Bytes(3000, 0x7A))), ZEL_OK);
    EXPECT_EQ(record_->chm_answer_length, 3000);
    EXPECT_EQ(record_->chm_answer[2999], 0x7A);
  }
  {
    *record_ = TransactionRecord{};
    ASSERT_EQ(extract(Answer(51).with(38, std::string("TICKET-9"))), ZEL_OK);
    EXPECT_STREQ(record_->ticket_text, "TICKET-9");
    // One field fills two places for this type: the eight characters are kept both as the ticket
    // text and as issuer data.
    EXPECT_EQ(record_->quenlor_card.issuer_data_length, 8);
  }
  {
    *record_ = TransactionRecord{};
    ASSERT_EQ(extract(Answer(133).with(27, Bytes{1, 2, 3})), ZEL_OK);
    EXPECT_EQ(record_->service_request_length, 3);
  }
}

// Field 37 of a purchase is a split list only when longer than 24 bytes.
TEST_F(VorisoExtract, SplitListFromFieldThirtySevenAboveTwentyFourBytes) {
  // The shorter value goes first, while the list length is still 0. Both extracts use the same
  // record, so in the other order the 25 could still be standing there.
  ASSERT_EQ(extract(Answer(33).with(37, Bytes(24, 0x31))), ZEL_OK);
  EXPECT_EQ(record_->account_list_length, 0);
  ASSERT_EQ(extract(Answer(33).with(37, Bytes(25, 0x31))), ZEL_OK);
  EXPECT_EQ(record_->account_list_length, 25);
}

// Field 33 goes to key slot 2 and field 34 to both 3 and 4. Slots 0 and 1 stay empty; their
// lengths are unsigned, so a sum of 0 means that each is 0.
TEST_F(VorisoExtract, LogonAnswerFillsTheWorkingKeys) {
  const Bytes mac(8, 0x11);
  const Bytes pin(8, 0x22);
  ASSERT_EQ(extract(Answer(131).with(33, mac).with(34, pin)), ZEL_OK);
  const WorkingKey* keys = record_->working_keys;
  EXPECT_EQ(Bytes(keys[2].key, keys[2].key + keys[2].length), mac);
  EXPECT_EQ(Bytes(keys[3].key, keys[3].key + keys[3].length), pin);
  EXPECT_EQ(Bytes(keys[4].key, keys[4].key + keys[4].length), pin);
  EXPECT_EQ(keys[0].length + keys[1].length, 0u);
}

// Bytes that do not fit are refused whole; texts are cut to their room.
TEST_F(VorisoExtract, ValuesAtTheirRoomAndOnePast) {
  // Each row gives a destination, its room and a way to measure what was kept. Where the record
  // has no length to ask for, as with answer_ksn, the row looks for the fill byte 0x39 at the
  // value's last position and counts the value as whole if it is there.
  const struct {
    uint8_t type;
    uint32_t field;
    size_t room;
    std::function<size_t(const TransactionRecord&)> kept;
    bool cut;  // a text: one past its room is cut, not refused
  } cases[] = {
      {131, 33, 16, [](const TransactionRecord& r) { return r.working_keys[2].length; }, false},
      {131, 34, 16, [](const TransactionRecord& r) { return r.working_keys[4].length; }, false},
      {33, 38, 256, [](const TransactionRecord& r) { return size_t(r.quenlor_card.issuer_data_length); }, false},
      {39, 37, 160, [](const TransactionRecord& r) { return size_t(r.additional_amounts_length); }, false},
      {33, 39, 10, [](const TransactionRecord& r) { return size_t(r.answer_ksn[9] == 0x39 ? 10 : 0); }, false},
      {33, 37, 8802, [](const TransactionRecord& r) { return size_t(r.account_list_length); }, false},
      {135, 27, 65, [](const TransactionRecord& r) { return size_t(r.service_request_length); }, false},
      {47, 27, 40, [](const TransactionRecord& r) { return size_t(r.food_items[4].spare[2] == 0x39 ? 40 : 0); }, false},
      {33, 35, 19, [](const TransactionRecord& r) { return strlen(r.terminal_unique_id); }, true},
      {51, 38, 16383, [](const TransactionRecord& r) { return strlen(r.ticket_text); }, true},
      {57, 37, 64, [](const TransactionRecord& r) { return strlen(r.invoice_number); }, true},
      {45, 27, 82, [](const TransactionRecord& r) { return strlen(r.company_name); }, true},
  };
  for (const auto& c : cases) {
    for (size_t n : {c.room, c.room + 1}) {
      SCOPED_TRACE("field " + std::to_string(c.field) + " of " + std::to_string(n));
      *record_ = TransactionRecord{};
      const Bytes value(n, 0x39);
      const std::string log = zel_test_logged([&] { ASSERT_EQ(extract(Answer(c.type).with(c.field, value)), ZEL_OK); });
      // At the room itself everything is kept. One past it a text keeps its first part, so 65
      // characters of invoice number leave 64, while 257 bytes of issuer data leave 0.
      const size_t expected = n <= c.room ? n : (c.cut ? c.room : 0);
      EXPECT_EQ(c.kept(*record_), expected);
      // Both kinds of overflow have to be logged with the field number, although the extract
      // itself still answers ZEL_OK.
      if (n > c.room) {
        EXPECT_NE(log.find("Field " + std::to_string(c.field) + " of "), std::string::npos);
      }
    }
  }
  // Digits are cut as texts: 16 digits into the amount's 15.
  *record_ = TransactionRecord{};
  ASSERT_EQ(extract(Answer(33).with(9, Bytes(8, 0x99))), ZEL_OK);
  EXPECT_STREQ(record_->amount, std::string(15, '9').c_str());
}

// The e-voucher list of fields 37 and 38.
Bytes voucher37(uint8_t bcd_count, const std::vector<std::string>& serials) {
  // The count is one byte in BCD, and a 0x1C stands before each serial: 0x02 with "A" and "B"
  // gives 02 1C 41 1C 42.
  Bytes out = {bcd_count};
  for (const std::string& serial : serials) {
    out.push_back(0x1C);
    out.insert(out.end(), serial.begin(), serial.end());
  }
  return out;
}

// Here the count is text with a single 0x1C after it, and each PIN follows its two-digit length:
// "2" with "1234" and "567890" gives 2, 1C, 041234, 06567890.
Bytes voucher38(const std::string& count, const std::vector<std::string>& pins) {
  Bytes out = bytes_of(count);
  out.push_back(0x1C);
  for (const std::string& pin : pins) {
    // Padded to two digits because the reader takes a fixed two; a PIN of 100 or more would not
    // fit this layout.
    const std::string length = (pin.size() < 10 ? "0" : "") + std::to_string(pin.size());
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), pin.begin(), pin.end());
  }
  return out;
}

TEST_F(VorisoExtract, EVoucherListReplacesTheSingleVoucherWhenCountsAgree) {
  // Fields 27 and 28 alone would give one voucher, S0 with P0. The list has to overwrite entry 0
  // as well as add entry 1, or the first pair would still be the single one.
  ASSERT_EQ(extract(Answer(37).with(27, std::string("S0")).with(28, std::string("P0"))
                        .with(37, voucher37(0x02, {"SERIAL-A", "SERIAL-B"}))
                        .with(38, voucher38("2", {"1234", "567890"}))),
            ZEL_OK);
  const TransactionRecord& r = *record_;
  ASSERT_EQ(r.serial_count, 2);
  EXPECT_EQ(text_of(r.evoucher_serials[0], r.evoucher_serial_lengths[0]), "SERIAL-A");
  EXPECT_EQ(text_of(r.evoucher_serials[1], r.evoucher_serial_lengths[1]), "SERIAL-B");
  EXPECT_EQ(text_of(r.evoucher_pins[0], r.evoucher_pin_lengths[0]), "1234");
  EXPECT_EQ(text_of(r.evoucher_pins[1], r.evoucher_pin_lengths[1]), "567890");
}

// The PINs are DES ciphertext: zero bytes among them are PIN bytes like any
// other, and the PIN after them is still read.
TEST_F(VorisoExtract, EVoucherPinsWithZeroBytesAreReadWhole) {
  // The count of 8 is needed: built from the literal alone, the string would end at its first zero
  // byte and be empty.
  const std::string first("\x00\x9A\x00\x11\x22\x00\x33\x44", 8);
  const std::string second("\x5E\x00\x00\x00\x01\x02\x03\x00", 8);
  ASSERT_EQ(extract(Answer(37).with(37, voucher37(0x02, {"SERIAL-A", "SERIAL-B"}))
                        .with(38, voucher38("2", {first, second}))),
            ZEL_OK);
  const TransactionRecord& r = *record_;
  ASSERT_EQ(r.serial_count, 2);
  EXPECT_EQ(text_of(r.evoucher_pins[0], r.evoucher_pin_lengths[0]), first);
  EXPECT_EQ(text_of(r.evoucher_pins[1], r.evoucher_pin_lengths[1]), second);
  EXPECT_EQ(text_of(r.evoucher_serials[1], r.evoucher_serial_lengths[1]), "SERIAL-B");
}

// The rows are a count of 2 serials against 3 PINs, a field 37 with no 0x1C, and a field 38 with
// no 0x1C. The first gives ZEL_FAILURE and the missing separators ZEL_GENERIC_FAILURE; in all
// three the voucher already in the record must stay as it was.
TEST_F(VorisoExtract, EVoucherListThatDisagreesKeepsTheSingleVoucher) {
  const struct {
    Bytes field37;
    Bytes field38;
    ResultCode result;
  } cases[] = {
      {voucher37(0x02, {"A", "B"}), voucher38("3", {"11", "22", "33"}), ZEL_FAILURE},
      {bytes_of("no separator"), voucher38("2", {"11", "22"}), ZEL_GENERIC_FAILURE},
      {voucher37(0x02, {"A", "B"}), bytes_of("2"), ZEL_GENERIC_FAILURE},
  };
  for (const auto& c : cases) {
    *record_ = TransactionRecord{};
    ASSERT_EQ(extract(Answer(37).with(27, std::string("S0")).with(28, std::string("P0"))), ZEL_OK);
    // Called directly, because the test is after the list's own result code.
    EXPECT_EQ(zel_packet_extract_evoucher_info(record_.get(), c.field37.data(),
                                               static_cast<uint32_t>(c.field37.size()), c.field38.data(),
                                               static_cast<uint32_t>(c.field38.size())),
              c.result);
    EXPECT_EQ(record_->serial_count, 1);
    EXPECT_EQ(text_of(record_->evoucher_serials[0], record_->evoucher_serial_lengths[0]), "S0");
    EXPECT_EQ(text_of(record_->evoucher_pins[0], record_->evoucher_pin_lengths[0]), "P0");
  }
}

TEST_F(VorisoExtract, EVoucherCountAndSizesAtTheirLimitsAndOnePast) {
  // The same count is given in three forms: as a number of entries, as BCD (50 is 0x50, not 0x32)
  // and as text. 50 entries are the most that are taken; 51 leave the count of the fresh record at
  // 0.
  for (const auto& [count, bcd, result] :
       {std::tuple<size_t, uint8_t, ResultCode>{50, 0x50, ZEL_OK}, {51, 0x51, ZEL_FAILURE}}) {
    std::vector<std::string> serials(count, "S");
    std::vector<std::string> pins(count, "P");
    *record_ = TransactionRecord{};
    const Bytes f37 = voucher37(bcd, serials);
    const Bytes f38 = voucher38(std::to_string(count), pins);
    EXPECT_EQ(zel_packet_extract_evoucher_info(record_.get(), f37.data(), static_cast<uint32_t>(f37.size()),
                                               f38.data(), static_cast<uint32_t>(f38.size())),
              result);
    EXPECT_EQ(record_->serial_count, result == ZEL_OK ? count : 0u);
  }
  const std::string fits(33, 'x');
  const std::string over(34, 'y');
  *record_ = TransactionRecord{};
  // The long serial stands second and the long PIN first, so the reader must step over a refused
  // PIN by its length and still find the next one. A refused value leaves length 0 in its own
  // place; the count stays 2 and the list is not refused.
  const Bytes f37 = voucher37(0x02, {fits, over});
  const Bytes f38 = voucher38("2", {over, fits});
  const std::string log = zel_test_logged([&] {
    EXPECT_EQ(zel_packet_extract_evoucher_info(record_.get(), f37.data(), static_cast<uint32_t>(f37.size()),
                                               f38.data(), static_cast<uint32_t>(f38.size())),
              ZEL_OK);
  });
  EXPECT_EQ(record_->serial_count, 2);
  EXPECT_EQ(text_of(record_->evoucher_serials[0], record_->evoucher_serial_lengths[0]), fits);
  EXPECT_EQ(record_->evoucher_serial_lengths[1], 0u);
  EXPECT_EQ(record_->evoucher_pin_lengths[0], 0u);
  EXPECT_EQ(text_of(record_->evoucher_pins[1], record_->evoucher_pin_lengths[1]), fits);
  // Refusals name the field and the length, never the bytes.
  EXPECT_NE(log.find("Field 38 of 34 bytes refused"), std::string::npos);
  EXPECT_EQ(log.find("yyyy"), std::string::npos);
}

// The answer's log shows no voucher PIN, track or key.
TEST_F(VorisoExtract, ExtractionLogsNoVoucherPin) {
  const std::string log = zel_test_logged([&] {
    extract(Answer(37).with(27, std::string("S0")).with(28, std::string("SECRET"))
                .with(37, voucher37(0x01, {"SERIAL"})).with(38, voucher38("1", {"PIN-VALUE"})));
  });
  EXPECT_NE(log.find("ISO8583 MSG DUMP"), std::string::npos);
  // Field 28 is dumped with its length, 6, and stars in place of its content.
  EXPECT_NE(log.find("[028] [06] **"), std::string::npos);
  // 13 bytes are the count "1", the 0x1C, the length "09" and the nine characters of the PIN.
  EXPECT_NE(log.find("response 38: 13 bytes"), std::string::npos);
  // The last two are the hex forms of "SEC" and "PIN", in case the bytes were dumped as numbers.
  // The third byte is needed: the serial "SERIAL", which is no secret here, also begins with 53
  // 45.
  for (const char* secret : {"SECRET", "PIN-VALUE", "53 45 43", "50 49 4e"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
}

TEST_F(VorisoExtract, AnswerThatDoesNotUnpackAnswersTwoKeepingWhatWasRead) {
  Bytes wire = Answer(33).with(2, Bytes{0x00, 0x0C}).with(20, Bytes{0x00}).wire();
  // One byte more than the bitmap accounts for makes the unpacking fail, yet the type and the
  // sequence read before it are kept. A caller must go by the result and not by filled members.
  wire.push_back(0xAB);
  EXPECT_EQ(extract(wire), ZEL_FAILURE);
  EXPECT_EQ(record_->type, 33u);
  EXPECT_EQ(record_->sequence, 12u);

  *record_ = TransactionRecord{};
  // Set beforehand to show that an empty answer clears the type, though its result is ZEL_OK.
  record_->type = 33;
  EXPECT_EQ(extract(Bytes{}), ZEL_OK);
  EXPECT_EQ(record_->type, 0u);
}

// The recent-transactions report of a type-19 answer.
std::string report_entry(int n, const std::string& detail = "shop") {
  // An entry is a 14-digit date and time, a two-digit length, the description, two amounts of 13
  // digits and a 6-character reference. For n = 3 that is 20240315123003, 04, shop, 0000000003000,
  // 0000000049997, R00003, 52 bytes in all.
  char amount[14];
  char remaining[14];
  snprintf(amount, sizeof amount, "%013d", 1000 * n);
  snprintf(remaining, sizeof remaining, "%013d", 50000 - n);
  const std::string length = (detail.size() < 10 ? "0" : "") + std::to_string(detail.size());
  char reference[7];
  snprintf(reference, sizeof reference, "R%05d", n);
  return "2024031512300" + std::to_string(n % 10) + length + detail + amount + remaining + reference;
}

TEST_F(VorisoExtract, TransactionReportReadsAtMostTenEntries) {
  std::string data;
  // Eleven entries are sent, one more than the report takes. The last is dropped and the answer
  // still succeeds.
  for (int i = 1; i <= 11; ++i) data += report_entry(i);
  ASSERT_EQ(extract(Answer(19).with(37, data)), ZEL_OK);
  const RecentTransactions& report = record_->recent_transactions;
  ASSERT_EQ(report.count, 10);
  const RecentTransactionEntry& third = report.entries[2];
  // That day was a Friday, but the entry carries no weekday and the member stays 0.
  expect_datetime(third.date_time, 2024, 3, 15, 12, 30, 3, 0);
  EXPECT_EQ(third.amount, 3000u);
  EXPECT_EQ(third.remaining, 49997u);
  EXPECT_EQ(std::string(third.description, third.description_length), "shop");
  EXPECT_STREQ(third.reference, "R00003");
  EXPECT_STREQ(report.entries[9].reference, "R00010");
}

TEST_F(VorisoExtract, TransactionReportFaultsLeaveTheCountAtZero) {
  const std::string good = report_entry(1);
  // A good first entry is followed by a second one with a description at its limit of 33, with one
  // of 34, without its last byte, cut inside the date, and cut inside the length. A fault in the
  // second entry also takes back the first, so the count is 0 and not 1.
  const struct {
    std::string data;
    ResultCode result;
  } cases[] = {
      {good + report_entry(2, std::string(33, 'd')), ZEL_OK},
      {good + report_entry(2, std::string(34, 'd')), ZEL_FAILURE},
      {good + good.substr(0, good.size() - 1), ZEL_FAILURE},
      {good + good.substr(0, 13), ZEL_FAILURE},
      {good + good.substr(0, 15), ZEL_FAILURE},
  };
  for (const auto& c : cases) {
    RecentTransactions report;
    // A value that fits neither outcome, so both the 2 and the 0 must have been written by the
    // call.
    report.count = 7;
    EXPECT_EQ(zel_packet_extract_transaction_report(
                  &report, reinterpret_cast<const uint8_t*>(c.data.data()), static_cast<int16_t>(c.data.size())),
              c.result);
    EXPECT_EQ(report.count, c.result == ZEL_OK ? 2 : 0);
  }
  RecentTransactions report;
  // The length is a signed 16-bit number, so a negative one can be passed; it is refused like a
  // null report.
  EXPECT_EQ(zel_packet_extract_transaction_report(&report, reinterpret_cast<const uint8_t*>(good.data()), -1),
            ZEL_FAILURE);
  EXPECT_EQ(zel_packet_extract_transaction_report(nullptr, reinterpret_cast<const uint8_t*>(good.data()), 1),
            ZEL_FAILURE);

  // A failed report does not fail the answer.
  const std::string log = zel_test_logged([&] {
    EXPECT_EQ(extract(Answer(19).with(37, good + report_entry(2, std::string(34, 'd'))).with(20, Bytes{0})), ZEL_OK);
  });
  EXPECT_NE(log.find("Transaction report extract has failed"), std::string::npos);
  EXPECT_EQ(record_->recent_transactions.count, 0);
}

}  // namespace

namespace {

// The types above 255 are answered with a byte that names another type
// (10649 with 41, the goods-coupon purchase): their own rows apply when the
// record holds the request's type and the byte is the one that belongs to
// it; the record then keeps the byte for the validation.
TEST_F(VorisoExtract, AnswersOfTypesAbove255AreReadByTheRequestsRows) {
  // Two groups of 20 characters, 40 bytes in all, which is the length looked for below in
  // whichever member took the field.
  const std::string amounts = "0043364C000000037500" "0044364C000001000000";
  // Where the request's own rows apply, the answer byte is the upper byte of the requested type:
  // 10649 is 0x2999, and 0x29 is 41. A request of 41 or 0 leaves the byte's own meaning, and 33
  // does not belong to 10649, so that answer fills neither member.
  const struct {
    uint32_t requested;
    uint8_t answer;
    bool amount_data;  // else the middleware answer
  } cases[] = {
      {10649, 41, true}, {39321, 153, true}, {12697, 49, true},
      {41, 41, false},   {0, 41, false},     {10649, 33, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.requested) + " answered " + std::to_string(c.answer));
    *record_ = TransactionRecord{};
    // Must be set before the extract, which reads the requested type from the record and then
    // replaces it with the answer's byte.
    record_->type = c.requested;
    ASSERT_EQ(extract(Answer(c.answer).with(20, Bytes{0x00}).with(37, amounts)), ZEL_OK);
    EXPECT_EQ(record_->type, c.answer);
    const bool middleware = c.answer == 41 && !c.amount_data;
    EXPECT_EQ(record_->additional_amounts_length, c.amount_data ? 40 : 0);
    EXPECT_EQ(record_->chm_answer_length, middleware ? 40 : 0);
  }
}

// The fuel type's rows: field 27 is its value, not a merchant name.
TEST_F(VorisoExtract, FuelAnswerIsReadByTheFuelRows) {
  // 14745 is 0x3999 and its upper byte 0x39 is the 57 answered below. Field 27 is sent as the text
  // "42" and kept as a number, while field 28 stays text.
  record_->type = 14745;
  ASSERT_EQ(extract(Answer(57).with(27, std::string("42")).with(28, std::string("N-7"))), ZEL_OK);
  EXPECT_EQ(record_->type, 57u);
  EXPECT_EQ(record_->oil_value, 42u);
  EXPECT_STREQ(record_->oil_number, "N-7");
}

}  // namespace
