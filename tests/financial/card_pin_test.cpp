// The card step: the card number and its mask from track 2 (and from a
// contactless card's track-2-equivalent data), the types that take no PIN,
// the PIN screen's amount text, the key set and key sounds, and a PIN block
// taken on the simulated PED and deciphered here with OpenSSL.
#include "financial/card_pin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/debug.h"
#include "devices/cash.h"
#include "devices/magstripe.h"
#include "platform/ped.h"
#include "platform/sim.h"
#include "security/crypto_check.h"
#include "security/keys.h"
#include "storage/config.h"
#include "support/ped_script.h"
#include "support/zel_test.h"
#include "ui/ui_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The PED's working PIN key as kept, and as it arrives under the master.
const Bytes kMaster = zel_test_hex("00112233445566778899AABBCCDDEEFF");
// The tests decipher PIN blocks with this clear value, while the PED is handed the enciphered form
// below; a block that deciphers correctly therefore also shows that the PED unwrapped the key.
const Bytes kPinKey = zel_test_hex("89ABCDEF01234567FEDCBA9876543210");
const Bytes kPinKeySent = zel_test_hex("CDA7E1762F318921691C586546C2CBE1");

// Builds card data from a track text. The struct starts zeroed and the copy leaves its last byte
// alone, so track2 ends in NUL. A stated length may disagree with the text, such as 40 for a text
// of 22 characters; -1 takes the text's own length.
MagCardData card_of(const std::string& track2, int stated = -1) {
  MagCardData card{};
  std::memcpy(card.track2, track2.data(), std::min(track2.size(), sizeof card.track2 - 1));
  card.track2_length = static_cast<uint16_t>(stated < 0 ? track2.size() : stated);
  return card;
}

// The ISO 9564 format-0 block of a PIN over a PAN, built here.
std::string format0(const std::string& pin, const std::string& pan) {
  // The length goes in as a decimal number, which fits its single digit for PINs of up to nine
  // digits. "1234" gives 041234, padded with F to 041234FFFFFFFFFF.
  std::string pin_field = "0" + std::to_string(pin.size()) + pin;
  pin_field.resize(16, 'F');
  // Takes the twelve digits before the check digit, so the PAN needs at least 13. From
  // 6037991234567890 they are 799123456789, which makes the field 0000799123456789.
  const std::string pan_field = "0000" + pan.substr(pan.size() - 13, 12);
  const Bytes a = zel_test_hex(pin_field);
  const Bytes b = zel_test_hex(pan_field);
  Bytes x(8);
  // For PIN 1234 and that PAN the XOR gives 04124D6EDCBA9876: the first two bytes meet zeros and
  // stay 04 12, then 34 ^ 79 is 4D and FF ^ 91 is 6E.
  for (size_t i = 0; i < 8; ++i) x[i] = a[i] ^ b[i];
  return zel_test_to_hex(x.data(), x.size());
}

// Fixture for the steps that may reach the PIN screen. SetUp loads the PED keys, clears the shared
// cash status and sends the log to a file; TearDown then searches that log for card data, so each
// test here is also a check on logging.
class CardStep : public UiScreenTest {
 protected:
  void SetUp() override {
    UiScreenTest::SetUp();
    if (IsSkipped()) return;
    zel_enc_reset_state();
    zel_debug_init();
    ASSERT_EQ(zel_debug_set_output(ZEL_LOG_FILE), 0);
    // A PIN asked where none is due fails at once instead of passing.
    ASSERT_EQ(zel_config_set_number("configuration", "kmst", 1), 0);
    ASSERT_EQ(zel_config_set_number("configuration", "kmse", 1), 0);
    // Master keys go in before the PIN keys, because a PIN key arrives enciphered and is unwrapped
    // with the master named in its first argument, 0 or 10.
    ASSERT_EQ(ped_write_master_key(PED_FORMAT_TDES_16, PED_PROTECTION_CLEAR, 0, 16, kMaster.data()), 0);
    ASSERT_EQ(ped_write_master_key(PED_FORMAT_TDES_16, PED_PROTECTION_CLEAR, 10, 16, kMaster.data()), 0);
    ASSERT_EQ(ped_write_pin_key(0, 5, 16, kPinKeySent.data()), 0);
    ASSERT_EQ(ped_write_pin_key(10, 15, 16, kPinKeySent.data()), 0);
    // This is a global, so a value left by an earlier test would hide whether the card step set
    // it.
    g_cash_status = 0;
    request_ = std::make_unique<TransactionRequest>();
  }
  void TearDown() override {
    // After a skip SetUp returned early, so there is no log or key state of this fixture to check
    // or undo.
    if (!IsSkipped()) {
      zel_debug_close();
      // No track 2, card number or PIN block in the log.
      const std::string log = read_data_file("debug.log");
      // The twelve-digit prefix also catches a number logged in part, and 2512 is the expiry date
      // that follows the separator. The mask 6037990000007890 contains none of the three, so it
      // may be logged.
      for (const char* secret : {"6037991234567890", "603799123456", "2512"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in the log:\n" << log;
      }
      // An assertion in SetUp can leave request_ null. An empty block has to be left out too,
      // since searching for an empty string succeeds at position 0 and would fail the check.
      if (request_ && request_->pin_block[0] != '\0') {
        EXPECT_EQ(log.find(request_->pin_block), std::string::npos);
      }
      zel_enc_reset_state();
      // The call table is shared by the process, so the recording one must not stay in place for
      // later tests.
      zel_financial_set_pinpad_calls(nullptr);
    }
    UiScreenTest::TearDown();
  }
  std::unique_ptr<TransactionRequest> request_;
};

// The card data and the amount text need no screen: they run also where
// the display cannot (the emulated 32-bit run).
class CardData : public ZelShippedTextsTest {
 protected:
  void SetUp() override {
    ZelShippedTextsTest::SetUp();
    zel_debug_init();
    ASSERT_EQ(zel_debug_set_output(ZEL_LOG_FILE), 0);
    request_ = std::make_unique<TransactionRequest>();
  }
  void TearDown() override {
    zel_debug_close();
    const std::string log = read_data_file("debug.log");
    for (const char* secret : {"6037991234567890", "603799123456", "2512"}) {
      EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in the log:\n" << log;
    }
    ZelShippedTextsTest::TearDown();
  }
  std::unique_ptr<TransactionRequest> request_;
};

// Numbers of 13, 16 and 19 digits pass, while 12 and 21 are refused with 2 and leave both texts
// empty. The mask keeps the first six and last four digits and the length: 6037991234567 becomes
// 603799, three zeros, 4567. A missing '=' is accepted as long as the digits end in range.
TEST_F(CardData, TrackTwoGivesTheCardNumberAndItsMask) {
  const struct {
    std::string track2;
    int stated;  // -1: the whole text
    ResultCode result;
    const char* card;
    const char* masked;
  } cases[] = {
      {";6037991234567890=2512101??", -1, 0, "6037991234567890", "6037990000007890"},
      {";6037991234567=2512??", -1, 0, "6037991234567", "6037990004567"},
      {";603799123456=2512??", -1, 2, "", ""},
      {";6037991234567890", -1, 0, "6037991234567890", "6037990000007890"},
      {";603799123456789012345", -1, 2, "", ""},  // no '=', 21 digits
      {";6037991234567890123=25", -1, 0, "6037991234567890123", "6037990000000000123"},
      {";6037991234567890=2512", 40, 2, "", ""},  // stated beyond the text
      {";6037991234567890=2512", 0, 2, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.track2 + " " + std::to_string(c.stated));
    request_ = std::make_unique<TransactionRequest>();
    request_->type = 33;
    request_->card_mode = 1;  // card without PIN
    const MagCardData card = card_of(c.track2, c.stated);
    EXPECT_EQ(zel_financial_set_card_info(request_.get(), &card), c.result);
    EXPECT_STREQ(request_->card_number, c.card);
    EXPECT_STREQ(request_->masked_card, c.masked);
    // An accepted track is kept whole, with its start and end marks, and not cut down to the card
    // number.
    if (c.result == 0) {
      EXPECT_EQ(std::string(request_->track2), c.track2);
    }
  }
  // The log is closed before it is read and opened again afterwards, because TearDown closes and
  // searches it once more.
  zel_debug_close();
  const std::string log = read_data_file("debug.log");
  EXPECT_NE(log.find("zel_financial_set_card_info: Card Number is too short"), std::string::npos);
  zel_debug_init();
  ASSERT_EQ(zel_debug_set_output(ZEL_LOG_FILE), 0);
}

TEST_F(CardData, AStatedLengthBeyondTheTrackFieldIsRefused) {
  MagCardData card = card_of(";6037991234567890=2512");
  // With digits in all its bytes the field offers no terminator to stop at, so the refusal has to
  // come from comparing the stated length with the field.
  std::memset(card.track2, '1', sizeof card.track2);  // no NUL at all
  card.track2_length = 200;
  request_->type = 33;
  request_->card_mode = 1;
  EXPECT_EQ(zel_financial_set_card_info(request_.get(), &card), 2);
  EXPECT_STREQ(request_->card_number, "");
}

TEST_F(CardData, ContactlessNumberStopsAtTheSeparatorAndThePad) {
  // Each byte holds two digits, D separates and F pads. The second row has D in the low half of a
  // byte, so the number ends in the middle of it; the third shows that leading zero digits are
  // dropped, 006037991234567FFF giving 6037991234567.
  const struct {
    Bytes data;
    const char* card;
  } cases[] = {
      {zel_test_hex("6037991234567890D25122010000000F"), "6037991234567890"},
      {zel_test_hex("6037991234567D2512F"), "6037991234567"},
      {zel_test_hex("006037991234567FFF"), "6037991234567"},
      {zel_test_hex("6037991234567890123D25"), "6037991234567890123"},
  };
  for (const auto& c : cases) {
    request_ = std::make_unique<TransactionRequest>();
    request_->type = 8858;
    std::memcpy(request_->quenlor_card.track2_equivalent, c.data.data(), c.data.size());
    request_->quenlor_card.track2_equivalent_length = static_cast<int16_t>(c.data.size());
    // The online-PIN flag 0: no PIN.
    EXPECT_EQ(zel_financial_set_card_info(request_.get(), nullptr), 0);
    EXPECT_STREQ(request_->card_number, c.card);
    // The number came from the contactless data, with no magnetic card passed, so the track 2 text
    // stays empty.
    EXPECT_STREQ(request_->track2, "");
  }
}

// The rows show how far the step gets before it ends without a PIN. Types 25 and 209 stop before
// the cash status changes, 195, 10649 and 41 stop once it is 3, and 91 goes on to choose a key
// set. The card number and mask are filled in all of them.
TEST_F(CardStep, TypesWithoutPinEndTheStepAtTheirPlace) {
  const struct {
    uint32_t type;
    uint32_t cash_status;  // 3 once the card is taken
    int32_t key_type;      // -1: the key set is not touched
  } cases[] = {
      {25, 0, -1}, {209, 0, -1}, {195, 3, -1}, {10649, 3, -1}, {41, 3, -1}, {91, 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    request_ = std::make_unique<TransactionRequest>();
    request_->type = c.type;
    std::strcpy(request_->amount, "150000");
    g_cash_status = 0;
    // Starting from 0 makes an untouched key set readable as 0, so the 1 expected for type 91
    // stands out as a change.
    zel_enc_set_key_type(0);
    const MagCardData card = card_of(";6037991234567890=2512??");
    EXPECT_EQ(zel_financial_set_card_info(request_.get(), &card), 0);
    EXPECT_STREQ(request_->card_number, "6037991234567890");
    EXPECT_STREQ(request_->masked_card, "6037990000007890");
    EXPECT_STREQ(request_->pin_block, "");
    EXPECT_EQ(g_cash_status, c.cash_status);
    EXPECT_EQ(g_enc_current_key_type.load(), c.key_type < 0 ? 0 : c.key_type);
  }
  request_ = std::make_unique<TransactionRequest>();
  request_->type = 3;
  request_->card_mode = 3;  // fuel from the oil company's data: no card at all
  EXPECT_EQ(zel_financial_set_card_info(request_.get(), nullptr), 0);
  EXPECT_STREQ(request_->card_number, "");
}

// The mobile number is filled in for all rows but appears just for 61, 294 and 4153. Types 153 and
// 57 show the coupon amount, 7,000, instead of the 9,000 in amount. Type 47 shows its amount in
// food mode 1 and nothing in mode 2.
TEST_F(CardData, PinScreenAmountText) {
  const struct {
    uint32_t type;
    const char* amount;
    const char* coupon;
    uint8_t food_mode;
    const char* text;
  } cases[] = {
      {61, "50000", "", 0, "Amount: 50,000 Rials\nMobile: 09121234567"},
      {294, "1000000", "", 0, "Amount: 1,000,000 Rials\nMobile: 09121234567"},
      {4153, "20000", "", 0, "Amount: 20,000 Rials\nMobile: 09121234567"},
      {33, "1000000", "", 0, "Amount: 1,000,000 Rials"},
      {47, "5000", "", 1, "Amount: 5,000 Rials"},
      {47, "5000", "", 2, ""},
      {153, "9000", "7000", 0, "Amount: 7,000 Rials"},
      {57, "9000", "7000", 0, "Amount: 7,000 Rials"},
      {8858, "9000", "", 0, ""},
      {39, "9000", "", 0, ""},
      {14745, "9000", "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    request_ = std::make_unique<TransactionRequest>();
    request_->type = c.type;
    std::strcpy(request_->amount, c.amount);
    std::strcpy(request_->coupon_amount, c.coupon);
    std::strcpy(request_->mobile_number, "09121234567");
    request_->food_amount_mode = c.food_mode;
    // The text starts as "x", so the rows that expect an empty text prove that the function
    // cleared it and did not simply return.
    char text[256] = "x";
    zel_financial_pin_amount_text(request_.get(), text, sizeof text);
    EXPECT_STREQ(text, c.text);
  }
}

TEST_F(CardStep, ThePedBlockIsFormatZeroOfThePinAndThePan) {
  request_->type = 33;
  std::strcpy(request_->amount, "150000");
  const MagCardData card = card_of(";6037991234567890=2512??");
  ResultCode result = 0;
  {
    PedScript ped({picture("pin-prompt-150000"), ped_keys("1234E")});
    result = zel_financial_set_card_info(request_.get(), &card);
    // Shows that the PED entry really began, so the block checked below comes from the typed keys.
    EXPECT_TRUE(ped.started());
  }
  ASSERT_EQ(result, 0);
  EXPECT_EQ(g_enc_current_key_type.load(), 1);
  EXPECT_EQ(g_cash_status, 3u);
  ASSERT_EQ(std::strlen(request_->pin_block), 16u);
  EXPECT_EQ(std::string(request_->pin_block).find_first_not_of("0123456789ABCDEF"),
            std::string::npos);
  // A block can't be compared as it stands, so it is deciphered with the clear PIN key and set
  // against the format-0 block built by format0.
  const Bytes clear = check_tdes(kPinKey, zel_test_hex(request_->pin_block), false);
  EXPECT_EQ(zel_test_to_hex(clear.data(), clear.size()), format0("1234", "6037991234567890"));
}

TEST_F(CardStep, FoodSubsidyAsksForTheNationalIdDigitsOverTheNumberWithNine) {
  const MagCardData card = card_of(";6037991234567890=2512??");
  // The same amount on a purchase's PIN screen: only the prompt differs.
  std::vector<uint32_t> purchase_rows;
  request_->type = 33;
  std::strcpy(request_->amount, "5000");
  {
    PedScript ped({[&] { purchase_rows = screen_rows(40, 140); }, ped_keys("4321E")});
    ASSERT_EQ(zel_financial_set_card_info(request_.get(), &card), 0);
  }
  request_ = std::make_unique<TransactionRequest>();
  request_->type = 47;
  request_->food_amount_mode = 1;
  std::strcpy(request_->amount, "5000");
  std::vector<uint32_t> food_rows;
  {
    PedScript ped({[&] { food_rows = screen_rows(40, 140); }, picture("pin-prompt-food"),
                   ped_keys("4321E")});
    ASSERT_EQ(zel_financial_set_card_info(request_.get(), &card), 0);
  }
  EXPECT_NE(food_rows, purchase_rows);
  EXPECT_EQ(text_of("chahar ragham akhar shomare melli"), "Last four digits of national id");
  // The first digit of the card number becomes 9, while the mask still begins with the original 6.
  EXPECT_STREQ(request_->card_number, "9037991234567890");
  EXPECT_STREQ(request_->masked_card, "6037990000007890");
  const Bytes clear = check_tdes(kPinKey, zel_test_hex(request_->pin_block), false);
  // For 16 digits the block leaves out the first three, so the leading 9 does not alter it; the
  // card number check above is what covers that digit.
  EXPECT_EQ(zel_test_to_hex(clear.data(), clear.size()), format0("4321", "9037991234567890"));
}

TEST_F(CardStep, ContactlessWithTheFlagAsksThePin) {
  request_->type = 8858;
  const Bytes data = zel_test_hex("6037991234567890D2512201");
  std::memcpy(request_->quenlor_card.track2_equivalent, data.data(), data.size());
  request_->quenlor_card.track2_equivalent_length = static_cast<int16_t>(data.size());
  // The contactless cases without a PIN use this same type with the flag at 0; setting it to 1 is
  // what brings up the PIN entry. The PAN in the block then comes from the track-2-equivalent
  // data.
  request_->quenlor_card.pin_entry_flag = 1;
  {
    PedScript ped({ped_keys("1234E")});
    ASSERT_EQ(zel_financial_set_card_info(request_.get(), nullptr), 0);
    EXPECT_TRUE(ped.started());
  }
  const Bytes clear = check_tdes(kPinKey, zel_test_hex(request_->pin_block), false);
  EXPECT_EQ(zel_test_to_hex(clear.data(), clear.size()), format0("1234", "6037991234567890"));
}

TEST_F(CardStep, KeySoundsAreOnForThePinAndOffAfterACancel) {
  // Key sounds are configured off, so the 1 sampled during the entry must come from the PIN step
  // itself, and the 0 after the cancel shows the setting was put back.
  ASSERT_EQ(zel_config_set_number("configuration", "sound", 0), 0);
  ASSERT_EQ(zel_config_set_number("configuration", "kmst", 5), 0);
  request_->type = 4144;
  std::strcpy(request_->amount, "150000");
  const MagCardData card = card_of(";6037991234567890=2512??");
  // Sampled by a script step while the card step is still waiting for keys. It stays -1 if the
  // step did not run or the keyboard had no setting, and either case fails the check for 1.
  std::atomic<int> sound_during{-1};
  ResultCode result = 0;
  {
    PedScript ped({[&] {
                     const auto setting = sim_keyboard();
                     sound_during = setting ? setting->key_sound : -1;
                   },
                   ped_keys("12C")});
    result = zel_financial_set_card_info(request_.get(), &card);
  }
  EXPECT_NE(result, 0);
  EXPECT_STREQ(request_->pin_block, "");
  EXPECT_EQ(sound_during.load(), 1);
  ASSERT_TRUE(sim_keyboard().has_value());
  EXPECT_EQ(sim_keyboard()->key_sound, 0);
  EXPECT_EQ(g_enc_current_key_type.load(), 3);
}

// Holds both sides of the fake pin pad: the answers it is to give and, in order, the calls it
// received with their arguments.
struct PinpadLog {
  std::vector<std::string> calls;
  uint8_t active = 1;
  uint8_t status = 0;
  ResultCode status_result = 0;
};
// The lambdas below capture nothing, so they can reach the log just as a global.
PinpadLog g_log;

const FinancialPinpadCalls kRecording{
    [] { return g_log.active; },
    [](uint8_t* status, uint32_t wait) -> ResultCode {
      g_log.calls.push_back("status " + std::to_string(wait));
      *status = g_log.status;
      return g_log.status_result;
    },
    [](uint32_t wait) -> ResultCode {
      g_log.calls.push_back("cancel " + std::to_string(wait));
      // The cancel reports a failure on purpose. The busy row still expects result 0 and the
      // encoding call after it, so a failed cancel must not stop the reset.
      return 221;
    },
    [](uint8_t encoding, uint32_t wait) -> ResultCode {
      g_log.calls.push_back("encoding " + std::to_string(encoding) + " " + std::to_string(wait));
      return 0;
    },
    [](const char* title, const char* message, uint32_t) -> ResultCode {
      g_log.calls.push_back(std::string("show ") + title + "|" + message);
      return 0;
    }};

// An inactive pin pad gets no calls. An idle one is asked its status and then given the encoding,
// with a cancel in between when the status is 1. A failed status call ends the reset with its own
// code, 221, and nothing more is sent.
TEST_F(CardStep, PinpadIsMadeReadyAndABusyOneCancelled) {
  const struct {
    uint8_t active;
    uint8_t status;
    ResultCode status_result;
    ResultCode result;
    std::vector<std::string> calls;
  } cases[] = {
      {0, 0, 0, 0, {}},
      {1, 0, 0, 0, {"status 1000", "encoding 1 1000"}},
      {1, 1, 0, 0, {"status 1000", "cancel 1000", "encoding 1 1000"}},
      {1, 0, 221, 221, {"status 1000"}},
  };
  zel_financial_set_pinpad_calls(&kRecording);
  for (const auto& c : cases) {
    // A new log for each row drops the calls of the row before; the values are set by position, in
    // the order the struct declares them.
    g_log = PinpadLog{{}, c.active, c.status, c.status_result};
    EXPECT_EQ(zel_financial_reset_pinpad(), c.result);
    EXPECT_EQ(g_log.calls, c.calls);
  }
}

}  // namespace
