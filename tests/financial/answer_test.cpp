// Host answer application and the field check before it: what each type
// carries into the configuration and the record, and the answers refused
// field by field.
#include "financial/answer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "core/system.h"
#include "financial/multipay.h"
#include "platform/sim.h"
#include "security/keys.h"
#include "storage/config.h"
#include "settings/identity.h"
#include "support/zel_test.h"

namespace {

// Gives each test a configuration with working keys and no codes, a request and a record. Tests
// shape the record with the helpers, call apply() and read back the stored values or the changed
// record.
class Answer : public ZelConfigTest {
 protected:
  void SetUp() override {
    ZelConfigTest::SetUp();
    // Logon answers carry working keys, so the key store has to be usable before one is applied:
    // the software keys are put into the data directory first, then the default key is injected.
    ASSERT_EQ(zel_test_software_keys(data_dir_, "SRLXQ98"), 0);
    ASSERT_EQ(zel_enc_InjectDefaultKey(2), 0);
    // "0" stands for a code not yet stored. A logon compares the merchant code with what is
    // stored, and this value lets it through.
    for (const char* key : {"tc", "mc", "tculmir", "mculmir", "tui"}) {
      ASSERT_EQ(zel_config_set_text("configuration", key, "0"), 0);
    }
    // Multi-account mode is off unless a test turns it on, so account lists are ignored by
    // default.
    ASSERT_EQ(zel_config_set_number("configuration", "mae", 0), 0);
    // The flags are global and not part of the configuration, so they are cleared here and again
    // in the teardown to keep one test's logon out of the next.
    g_configuration_reset_flags = 0;
    request_ = std::make_unique<TransactionRequest>();
    record_ = std::make_unique<TransactionRecord>();
  }
  void TearDown() override {
    zel_enc_reset_state();
    g_configuration_reset_flags = 0;
    ZelConfigTest::TearDown();
  }

  // An approved answer of the type, as validation leaves it.
  void answer_of(uint32_t type) {
    // Sets only these fields and leaves the rest of the record as it was. Footers, keys or
    // merchant data added earlier in a test are still there after a second call, and a test that
    // needs a blank record has to make a new one.
    request_->type = type;
    record_->type = type;
    record_->sequence = 42;
    record_->response_code = 0;
    record_->date_time = zel_test_datetime(2026, 12, 26, 10, 30, 15);
    std::strcpy(record_->terminal_code, "11223344");
    std::strcpy(record_->merchant_code, "556677889900");
    std::strcpy(record_->terminal_unique_id, "UID-7");
  }
  void keys(uint32_t mac, uint32_t pin, uint32_t data) {
    // The first two slots stay empty; slots 2, 3 and 4 take the MAC, PIN and data key. Each slot
    // is filled with its own byte, 0x32 for the MAC key, so keys stored in the wrong place would
    // not look alike.
    const uint32_t lengths[] = {0, 0, mac, pin, data};
    for (uint32_t i = 0; i < ZEL_WORKING_KEYS; ++i) {
      record_->working_keys[i].length = lengths[i];
      std::memset(record_->working_keys[i].key, 0x30 + static_cast<int>(i), 16);
    }
  }
  void footers() {
    record_->cardholder_footer_present = 1;
    // Nine bytes: the control byte, six letters, the NUL and the mark after it. Code that treated
    // the footer as a C string would store seven of them.
    std::memcpy(record_->cardholder_footer, "\x01thanks\x00!", 9);   // bytes, a NUL inside
    record_->cardholder_footer_length = 9;
    record_->merchant_footer_present = 1;
    std::memcpy(record_->merchant_footer, "m-foot", 6);
    record_->merchant_footer_length = 6;
  }
  void merchant_data() {
    // Fills more than one type uses: which of name, phone, message and accounts is stored depends
    // on the answer's type and the configuration, and the tests check for both presence and
    // absence.
    record_->merchant_info_present = 1;
    std::memcpy(record_->merchant_name, "SHOP", 4);
    record_->merchant_name_length = 4;
    std::memcpy(record_->merchant_phone, "0211234", 7);
    record_->merchant_phone_length = 7;
    std::memcpy(record_->terminal_message, "hello", 5);
    record_->terminal_message_length = 5;
    const char* accounts = "IR120170000000111111111111,IR340170000000222222222222";
    std::strcpy(reinterpret_cast<char*>(record_->account_list), accounts);
    record_->account_list_length = static_cast<int32_t>(std::strlen(accounts));
  }
  ResultCode apply() { return zel_financial_use_response(request_.get(), record_.get()); }

  static std::string text(const char* section, const char* key) {
    // A key that is not stored leaves this marker in place, so it can be told from a key stored
    // with an empty value.
    char value[512] = "<absent>";
    zel_config_get_text(section, key, value, sizeof value);
    return value;
  }
  static std::string block(const char* key) {
    uint8_t bytes[512] = {};
    uint32_t length = 0;
    if (zel_config_get_binary("local", key, bytes, sizeof bytes, &length) != 0) return "<absent>";
    // Built with the stored length, so a NUL inside the block survives the comparison.
    return std::string(reinterpret_cast<char*>(bytes), length);
  }
  // Every key and value of a section.
  static std::map<std::string, std::string> section(const char* name) {
    std::map<std::string, std::string> rows;
    DbStatement cursor = nullptr;
    if (zel_config_get_all_start(name, &cursor) != 0) return rows;
    char key[128];
    char value[512];
    // 3 means that a row was read; any other result ends the loop. A section that cannot be opened
    // gives an empty map, the same as one without rows.
    while (zel_config_get_all_next(cursor, key, sizeof key, value, sizeof value) == 3) {
      rows[key] = value;
    }
    zel_config_get_all_end(cursor);
    return rows;
  }

  std::unique_ptr<TransactionRequest> request_;
  std::unique_ptr<TransactionRecord> record_;
};

TEST_F(Answer, LogonWithEightByteKeysStoresKeysCodesAndFooters) {
  answer_of(131);
  keys(8, 8, 8);
  footers();
  merchant_data();
  record_->clock_sync = 1;
  // A snapshot is enough here: the test needs to know that the stored keys changed, not what they
  // look like in storage.
  const auto keys_before = section("keymanagement");
  EXPECT_EQ(apply(), 0);
  EXPECT_NE(section("keymanagement"), keys_before);
  EXPECT_EQ(text("configuration", "tc"), "11223344");
  EXPECT_EQ(text("configuration", "mc"), "556677889900");
  // Storing new codes marks the identity as changed. The flag was cleared in the setup, so it
  // comes from this answer.
  EXPECT_EQ(g_configuration_reset_flags, ZEL_RESET_IDENTITY);
  EXPECT_EQ(block("chfooter"), std::string("\x01thanks\x00!", 9));
  EXPECT_EQ(block("mfooter"), "m-foot");
  EXPECT_EQ(block("mn"), "SHOP");
  EXPECT_EQ(block("mp"), "0211234");
  EXPECT_EQ(block("tmsg"), "hello");
  EXPECT_EQ(text("configuration", "tui"), "UID-7");
  EXPECT_EQ(text("financial", "lst succ seq num"), "42");
  // clock_sync makes the answer set the clock, once, and with the answer's own time of 10:30:15.
  ASSERT_EQ(sim_clock_settings().size(), 1u);
  EXPECT_EQ(sim_clock_settings()[0].tm_hour, 10);
}

// One logon that must fail, given by its type, its three key lengths, the merchant code stored
// beforehand and the expected result.
struct RefusedLogon {
  const char* what;
  uint32_t type;
  uint32_t mac, pin, data;
  const char* stored_mc;
  ResultCode result;
};

// The key length has to fit the type, 8 bytes for 131 and 16 for 4158, and otherwise the result is
// 2. A stored merchant code other than "0" has to match the answer's, and a mismatch has its own
// result, 111. All this is checked first, so a refused logon leaves keys, codes and footers as
// they were.
TEST_F(Answer, LogonsRefusedBeforeAnythingIsWritten) {
  const RefusedLogon cases[] = {
      {"16-byte MAC key on 131", 131, 16, 8, 8, "0", 2},
      {"8-byte keys on 4158", 4158, 8, 8, 0, "0", 2},
      {"stored merchant code differs", 131, 8, 8, 8, "999", 111},
  };
  for (const RefusedLogon& c : cases) {
    SCOPED_TRACE(c.what);
    answer_of(c.type);
    keys(c.mac, c.pin, c.data);
    footers();
    // Stored before the snapshots are taken, so that they already hold it and any later difference
    // is the work of the answer.
    ASSERT_EQ(zel_config_set_text("configuration", "mc", c.stored_mc), 0);
    const auto keys_before = section("keymanagement");
    const auto configuration_before = section("configuration");
    EXPECT_EQ(apply(), c.result);
    EXPECT_EQ(section("keymanagement"), keys_before);
    EXPECT_EQ(section("configuration"), configuration_before);
    EXPECT_EQ(block("chfooter"), "<absent>");
  }
}

TEST_F(Answer, OtherLogonsAndThePasswordReset) {
  // The second host's logon stores no codes.
  answer_of(114);
  // The same key lengths as for 131 are accepted, but tc and mc keep the "0" from the setup.
  keys(8, 8, 8);
  EXPECT_EQ(apply(), 0);
  EXPECT_EQ(text("configuration", "tc"), "0");
  EXPECT_EQ(text("configuration", "mc"), "0");

  // The middleware logon: 16-byte keys, its own codes, the phone apart, no name.
  answer_of(4158);
  keys(16, 16, 0);
  merchant_data();
  EXPECT_EQ(apply(), 0);
  EXPECT_EQ(text("configuration", "tculmir"), "11223344");
  EXPECT_EQ(text("configuration", "mculmir"), "556677889900");
  // The phone goes under a key of its own, so this logon cannot replace the one that the main
  // host's answer stores under mp.
  EXPECT_EQ(block("mpulmir"), "0211234");
  EXPECT_EQ(block("mp"), "<absent>");
  EXPECT_EQ(block("mn"), "<absent>");
  // A channel-manager logon that carries no codes (as the host answers:
  // the record keeps the request's own "0") passes the check and keeps the
  // stored codes.
  answer_of(4158);
  keys(16, 16, 0);
  std::strcpy(request_->terminal_code, "0");
  std::strcpy(request_->merchant_code, "0");
  std::strcpy(record_->terminal_code, "0");
  std::strcpy(record_->merchant_code, "0");
  // A code of "0" passes the check here because the request carries the same. The stored codes
  // then have to survive: writing the "0" would wipe what the logon before had stored.
  EXPECT_EQ(zel_financial_check_response(request_.get(), record_.get(), nullptr, 0), 0);
  EXPECT_EQ(apply(), 0);
  EXPECT_EQ(text("configuration", "tculmir"), "11223344");
  EXPECT_EQ(text("configuration", "mculmir"), "556677889900");

  // DUKPT: no key lengths checked, the codes still stored.
  answer_of(131);
  keys(0, 0, 0);
  // With DUKPT the answer brings no working keys, so lengths of zero are no error, where without
  // it they would not fit the 8 bytes of 131. The flag stays set in the request for the rest of
  // this test.
  request_->dukpt = 1;
  EXPECT_EQ(apply(), 0);
  EXPECT_EQ(text("configuration", "tc"), "11223344");

  // A logon without a date, a declined one.
  answer_of(131);
  // A year of 0 stands for an answer without a date. The logon is refused although its codes are
  // good.
  record_->date_time.year = 0;
  EXPECT_EQ(apply(), 2);
  answer_of(131);
  record_->response_code = 55;
  footers();
  EXPECT_EQ(apply(), 2);

  // A declined password reset still sets the clock and stores footers.
  answer_of(129);
  record_->response_code = 12;
  record_->clock_sync = 1;
  // Removed first, so that the footer found below can only have come from the declined answer.
  ASSERT_EQ(zel_config_remove_config("local", "chfooter"), 0);
  footers();
  // Earlier steps may have set the clock, so the test counts from here and expects exactly one
  // more.
  const size_t clocks = sim_clock_settings().size();
  EXPECT_EQ(apply(), 0);
  EXPECT_EQ(sim_clock_settings().size(), clocks + 1);
  EXPECT_EQ(block("chfooter"), std::string("\x01thanks\x00!", 9));
  // An approved one resets the password and applies nothing else.
  answer_of(129);
  // A known value is stored so that the reset shows as a change. The footers are still in the
  // record and clock_sync is set, yet the count of clock settings stays where the declined answer
  // left it: the approved reset ends early.
  ASSERT_EQ(zel_config_set_text("local", "tpass", "1111"), 0);
  record_->clock_sync = 1;
  EXPECT_EQ(apply(), 0);
  EXPECT_EQ(text("local", "tpass"), "8642");
  EXPECT_EQ(sim_clock_settings().size(), clocks + 1);
}

// The answer is approved and carries a clock flag and footers, so the lack of any effect is due to
// its type. Even the last successful sequence number, which a logon stores, is not written.
TEST_F(Answer, ConfirmationAppliesNothingNotEvenTheClock) {
  answer_of(289);
  record_->clock_sync = 1;
  footers();
  EXPECT_EQ(apply(), 0);
  EXPECT_TRUE(sim_clock_settings().empty());
  EXPECT_EQ(block("chfooter"), "<absent>");
  EXPECT_EQ(text("financial", "lst succ seq num"), "<absent>");
}

TEST_F(Answer, PurchaseFamilyAmounts) {
  answer_of(33);
  std::strcpy(request_->amount, "1000000");
  request_->date_time = zel_test_datetime(2026, 12, 25, 9, 8, 7);
  std::strcpy(record_->amount, "950000");
  // The two amounts change places: what the host approved, 950000, moves to real_amount, and
  // amount takes the 1000000 that was asked for. The date is joined from both sides, the day 26
  // from the answer and the time 09:08:07 from the request.
  EXPECT_EQ(apply(), 0);
  EXPECT_STREQ(record_->real_amount, "950000");
  EXPECT_STREQ(record_->amount, "1000000");
  EXPECT_EQ(record_->date_time.day, 26);
  EXPECT_EQ(record_->date_time.hour, 9);
  EXPECT_EQ(record_->date_time.second, 7);
  EXPECT_EQ(record_->response_time.minute, 8);
  // response_time holds a time of day only, so its date part stays zero.
  EXPECT_EQ(record_->response_time.year, 0);

  answer_of(12697);
  std::strcpy(request_->amount, "500000");
  std::strcpy(record_->amount, "300000");
  // The balance is what the answer left unpaid: 500000 asked less 300000 approved is 200000, put
  // into its own slot with sign 2.
  EXPECT_EQ(apply(), 0);
  const AdditionalAmount& balance = record_->additional_amounts[ZEL_SLOT_SUBSIDY_AMOUNT_BALANCE];
  EXPECT_STREQ(balance.amount, "200000");
  EXPECT_EQ(balance.sign, 2u);

  answer_of(39);
  // Two entries of 20 characters: account type, amount type, currency 364, the sign letter and
  // twelve digits of amount. C is stored as sign 2 and D as 1. The type digits choose the slot, so
  // the 44 entry lands in the subsidy discount slot and not in the second place.
  const char* entries = "0001364C000000012345" "0044364D000000000777";
  std::memcpy(record_->additional_amounts_data, entries, 40);
  record_->additional_amounts_length = 40;
  EXPECT_EQ(apply(), 0);
  EXPECT_STREQ(record_->additional_amounts[0].amount, "000000012345");
  EXPECT_EQ(record_->additional_amounts[0].sign, 2u);
  EXPECT_EQ(record_->additional_amounts[ZEL_SLOT_SUBSIDY_DISCOUNT_BALANCE].sign, 1u);
}

TEST_F(Answer, VouchersTopUpFoodAndBill) {
  std::strcpy(request_->amount, "300000");
  std::strcpy(request_->unit_amount, "100000");
  // More than one voucher makes a group, and the amount of each is then the request's unit amount.
  // A single voucher takes the whole amount of 300000 instead, even though a unit amount is
  // present.
  for (uint8_t count : {3, 1}) {
    answer_of(37);
    record_->serial_count = count;
    EXPECT_EQ(apply(), 0);
    EXPECT_EQ(record_->evoucher_group, count > 1 ? 1 : 0);
    EXPECT_STREQ(record_->single_evoucher_amount, count > 1 ? "100000" : "300000");
  }

  answer_of(61);
  // The first four and last four digits are kept and the three between them replaced, so the full
  // number does not reach the record.
  std::strcpy(request_->mobile_number, "09125556789");
  EXPECT_EQ(apply(), 0);
  EXPECT_STREQ(record_->mobile_number, "0912xxx6789");

  answer_of(47);
  // The food items are known only from the request and are copied from there. The second item is
  // checked, so copying just the first would not be enough.
  request_->food_item_count = 2;
  request_->food_items[1].code = 4;
  // In this mode the record keeps no amount: the 1000 set below is emptied when the answer is
  // applied.
  request_->food_amount_mode = 2;
  std::strcpy(record_->amount, "1000");
  EXPECT_EQ(apply(), 0);
  EXPECT_EQ(record_->food_item_count, 2u);
  EXPECT_EQ(record_->food_items[1].code, 4);
  EXPECT_STREQ(record_->amount, "");

  answer_of(35);
  // Without a company name the bill is accepted but not stored. With one, it goes under a key cut
  // from its number, the four digits before the last: 1234567890123 gives 9012.
  std::strcpy(record_->bill_id, "1234567890123");
  EXPECT_EQ(apply(), 0);
  EXPECT_TRUE(section("bill").empty());
  std::strcpy(record_->company_name, "ABC");
  EXPECT_EQ(apply(), 0);
  EXPECT_EQ(section("bill").size(), 1u);
  EXPECT_EQ(section("bill").count("9012"), 1u);
}

// The list in the answer is ignored while the mode is off, and nothing is written to its section.
// Phone and message are stored for a purchase too, but the name is not.
TEST_F(Answer, AccountsOnlyWithMultiAccountMode) {
  answer_of(33);
  merchant_data();
  EXPECT_EQ(apply(), 0);
  EXPECT_EQ(block("mp"), "0211234");
  EXPECT_EQ(block("tmsg"), "hello");
  EXPECT_EQ(block("mn"), "<absent>");
  EXPECT_TRUE(section("multipayment").empty());
}

// A valid answer of the type, one change that spoils it, and the name of the field that must be
// reported. A null name marks a change that is still within the limits.
struct BadField {
  const char* what;
  uint32_t type;
  void (*spoil)(TransactionRecord&);
  const char* field;
};

// Most rows sit just past a limit: 257 footer bytes, 51 vouchers, 17 bytes of key or serial, 161
// of additional amounts. The 15-digit amount is the accepted neighbour of the 16-digit one, which
// leaves no room for the terminating NUL.
TEST_F(Answer, CheckNamesTheFirstRefusedField) {
  const BadField cases[] = {
      {"letter in the terminal code", 131,
       [](TransactionRecord& r) { std::strcpy(r.terminal_code, "1122A344"); }, "terminal_code"},
      {"merchant code all zeros", 137,
       [](TransactionRecord& r) { std::strcpy(r.merchant_code, "0000"); }, "merchant_code"},
      {"terminal code of 20 digits", 131,
       [](TransactionRecord& r) { std::memset(r.terminal_code, '1', sizeof r.terminal_code); },
       "terminal_code"},
      {"key of 17 bytes", 131, [](TransactionRecord& r) { r.working_keys[2].length = 17; },
       "working_keys"},
      {"footer of 257 bytes", 33,
       [](TransactionRecord& r) {
         r.merchant_footer_present = 1;
         r.merchant_footer_length = 257;
       },
       "merchant_footer"},
      {"51 vouchers", 37, [](TransactionRecord& r) { r.serial_count = 51; }, "evouchers"},
      {"voucher serial of 17 bytes", 37,
       [](TransactionRecord& r) {
         r.serial_count = 2;
         r.evoucher_serial_lengths[1] = 17;
       },
       "evouchers"},
      {"letter in an amount entry", 39,
       [](TransactionRecord& r) {
         // The entry has its full 20 characters and is wrong only in the X among the amount
         // digits, so the length cannot be the reason for the refusal.
         std::memcpy(r.additional_amounts_data, "0001364C00000001X345", 20);
         r.additional_amounts_length = 20;
       },
       "additional_amounts"},
      {"additional amounts of 161 bytes", 39321,
       [](TransactionRecord& r) { r.additional_amounts_length = 161; }, "additional_amounts"},
      {"amount of 15 digits", 33,
       [](TransactionRecord& r) { std::memset(r.amount, '1', 15); }, nullptr},
      {"amount of 16 digits", 33,
       [](TransactionRecord& r) { std::memset(r.amount, '1', sizeof r.amount); }, "amount"},
      {"letter in the amount", 12697, [](TransactionRecord& r) { std::strcpy(r.amount, "12a"); },
       "amount"},
      {"month 13", 33,
       [](TransactionRecord& r) {
         // clock_sync is set together with the bad month, since a purchase is to be refused here
         // for a date that would set the clock. The logon row below needs no such flag.
         r.clock_sync = 1;
         r.date_time.month = 13;
       },
       "date_time"},
      {"30 February", 131, [](TransactionRecord& r) { r.date_time = zel_test_datetime(2026, 2, 30); },
       "date_time"},
      {"control character in tui", 33, [](TransactionRecord& r) { r.terminal_unique_id[1] = '\n'; },
       "terminal_unique_id"},
      {"middleware answer too long", 199,
       [](TransactionRecord& r) { r.chm_answer_length = 65537; }, "chm_answer"},
      {"masked card of 41 characters", 8857,
       [](TransactionRecord& r) {
         // For a purchase of type 8857 the limit is 40 characters. Type 8858 uses the same field,
         // and its row spoils it with 257 bytes.
         std::memset(r.quenlor_card.issuer_data, '5', 41);
         r.quenlor_card.issuer_data_length = 41;
       },
       "quenlor_card"},
      {"field 38 of 257 bytes", 8858,
       [](TransactionRecord& r) { r.quenlor_card.issuer_data_length = 257; }, "quenlor_card"},
      {"company name unterminated", 35,
       [](TransactionRecord& r) { std::memset(r.company_name, 'N', sizeof r.company_name); },
       "company_name"},
      {"merchant phone of 300 bytes", 33,
       [](TransactionRecord& r) {
         r.merchant_info_present = 1;
         r.merchant_phone_length = 300;
       },
       "merchant_phone"},
  };
  for (const BadField& c : cases) {
    SCOPED_TRACE(c.what);
    // A new record for each row, because some changes fill a text to its end without a NUL or
    // raise a length that answer_of() would not put right.
    record_ = std::make_unique<TransactionRecord>();
    answer_of(c.type);
    std::strcpy(record_->amount, "1000");
    char field[48] = "unset";
    // The answer has to pass before it is spoiled. The refusal afterwards is then caused by that
    // one change and not by the way the record was built.
    ASSERT_EQ(zel_financial_check_response(request_.get(), record_.get(), field, sizeof field), 0);
    c.spoil(*record_);
    const ResultCode result =
        zel_financial_check_response(request_.get(), record_.get(), field, sizeof field);
    if (c.field == nullptr) {
      EXPECT_EQ(result, 0);   // 15 digits are an amount
      continue;
    }
    // All bad fields share the result 190, so the name is the only thing that tells them apart.
    EXPECT_EQ(result, 190);
    EXPECT_STREQ(field, c.field);
  }
}

// The split-settlement list is optional: an approved answer stands whatever
// it holds, blanks after its commas or an account that is not digits. (The
// set is the one already stored, so that no main-account question comes.)
TEST_F(Answer, AccountListNeverRefusesTheAnswer) {
  ASSERT_EQ(zel_config_set_number("configuration", "mae", 1), 0);
  // The accounts are stored without their IR prefix, which is how they must be written here to
  // count as the set that the first two answers carry.
  ASSERT_EQ(zel_config_set_text("multipayment", "120170000000111111111111", ""), 0);
  ASSERT_EQ(zel_config_set_text("multipayment", "340170000000222222222222", ""), 0);
  for (const char* list : {"IR120170000000111111111111, IR340170000000222222222222",
                           "IR120170000000111111111111 ,\tIR340170000000222222222222 ",
                           "IR12017000000011111111111X"}) {
    SCOPED_TRACE(list);
    answer_of(33);
    merchant_data();
    // merchant_data() has already written two accounts. The third list is shorter than that text,
    // and clearing the buffer keeps the old remainder out of it.
    std::memset(record_->account_list, 0, sizeof record_->account_list);
    std::strcpy(reinterpret_cast<char*>(record_->account_list), list);
    record_->account_list_length = static_cast<int32_t>(std::strlen(list));
    EXPECT_EQ(zel_financial_check_response(request_.get(), record_.get(), nullptr, 0), 0);
    EXPECT_EQ(apply(), 0);
    // Applying the list must not turn the approval into an error code in the record either.
    EXPECT_EQ(record_->response_code, 0u);
  }
  // The content is forgiven but the length is not: one byte more than the buffer holds would have
  // the reader of the list run past its end, so the check refuses it with 190.
  record_->account_list_length = ZEL_MULTIPAY_SIZE + 1;
  EXPECT_EQ(zel_financial_check_response(request_.get(), record_.get(), nullptr, 0), 190)
      << "a length past its buffer is no list";
}

}  // namespace
