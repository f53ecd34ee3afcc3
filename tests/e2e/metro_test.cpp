// Metro QR tickets end to end: the terminal (zelmetro, which opens the
// hidden city-ticket entry on a swipe) against the payment-switch simulator
// and the ticket service behind it; the printed codes decoded back by an
// independent Aztec reader.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/terminal.h"
#include "services/shahr_ticket_json.h"
#include "support/aztec_codes.h"
#include "storage/config.h"

namespace {

constexpr const char* kClock = "ZEL_SIM_CLOCK=2026-01-05 10:30:00";
constexpr const char* kRangeCard = "9001371234567890=2512";
constexpr const char* kOtherCard = "6037991234567890=2512";

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

class Metro : public Terminal {
 protected:
  void SetUp() override {
    Terminal::SetUp();
    if (HasFatalFailure()) return;
    tickets_ = std::make_unique<TicketSimulator>(home_ + "/tickets.log");
    ASSERT_TRUE(tickets_->ok());
    // The switch again, now with the ticket service behind it.
    switch_.reset();
    switch_ = std::make_unique<SwitchSimulator>(data_path("deployment.conf"), home_ + "/switch.log",
                                                std::vector<std::string>{
                                                    "--tickets", std::to_string(tickets_->port())});
    ASSERT_TRUE(switch_->ok());
    ASSERT_EQ(zel_config_open(), 0);
    ASSERT_EQ(zel_config_set_number("configuration", "fsp", switch_->port()), 0);
    zel_config_close();
  }
  void TearDown() override {
    Terminal::TearDown();
    tickets_.reset();
  }

  // Starts zelmetro with its entries (city, count pairs).
  bool start_metro(const std::vector<std::string>& entries) {
    program_ = {ZELMETRO_PATH};
    program_.insert(program_.end(), entries.begin(), entries.end());
    return start({kClock});
  }

  // One swipe of the card, `after_swipe`, its PIN, and the merchant-copy
  // question answered when `merchant_question`; waits until the banking
  // entry ended.
  void buy(const char* card, bool pin, bool merchant_question,
           const std::function<void()>& after_swipe = {}) {
    const size_t ends = log_count("zel_action_do_banking_services | result:");
    ASSERT_EQ(zelctl(std::string("swipe ") + card), "ok");
    if (after_swipe) after_swipe();
    if (pin) {
      ASSERT_TRUE(wait_pin_entry(60000));
      ASSERT_EQ(zelctl("keys 1234E"), "ok");
    }
    if (merchant_question) {
      ASSERT_TRUE(wait_log("SETTLE ASYNC", 1, 30000));
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
      ASSERT_EQ(zelctl("key enter"), "ok");
    }
    ASSERT_TRUE(wait_log("zel_action_do_banking_services | result:", ends + 1, 60000));
  }

  // Lines of the switch's log that hold the text (and the second one).
  size_t switch_count(const std::string& text, const std::string& also = "") const {
    size_t count = 0;
    for (const std::string& line : switch_lines()) {
      if (line.find(text) != std::string::npos && line.find(also) != std::string::npos) ++count;
    }
    return count;
  }

  // Every Aztec code printed so far, decoded.
  std::vector<std::string> decoded_codes() {
    const std::string all = home_ + "/paper.pbm";
    EXPECT_EQ(zelctl("paper " + all + " all"), "ok");
    return zel_test_read_aztec_codes_in_pbm(all, home_ + "/piece");
  }

  std::unique_ptr<TicketSimulator> tickets_;
};

TEST_F(Metro, RangeCardBuysTwoKarajTicketsWithOnlyTheTicketReceipt) {
#ifdef ZEL_TEST_WITHOUT_DISPLAY
  GTEST_SKIP() << "no display under emulation";
#endif
  ASSERT_TRUE(start_metro({"35", "2"}));
  buy(kRangeCard, true, false);
  EXPECT_EQ(log_count("city ticket 35 x 2: 0"), 1u);
  EXPECT_EQ(switch_count("request mti=50 "), 1u);
  EXPECT_EQ(switch_count("request mti=50 ", "amount=74800 "), 1u);
  EXPECT_NE(zel_test_read_file(home_ + "/switch.log").find("tickets count=2 service=530000 city=35"),
            std::string::npos);
  EXPECT_EQ(switch_count("request mti=124 "), 0u) << "no reversal";
  // No purchase receipt and no merchant question: the result message
  // neither, so the banking entry ends without a key.
  if (zel_test_have_aztec_reader()) {
    EXPECT_EQ(decoded_codes(), words(tickets_->command("contents")));
  }
  EXPECT_EQ(sqlite("report.db", "SELECT Type, Amount, ResponseCode FROM transactions"),
            "51|74800|0");
  // Fare codes never reach the terminal's log.
  const std::string log = read_data_file("debug.log");
  for (const std::string& content : words(tickets_->command("contents"))) {
    EXPECT_EQ(log.find(content), std::string::npos);
  }
  // The operator's messages of the same tickets read in the schema's JSON form.
  std::vector<uint8_t> buffer;
  std::string error;
  EXPECT_EQ(zel_shahr_ticket_json_parse(ShahrTicketTable::QrResponse,
                                        tickets_->command("qr-response").c_str(), 0, &buffer,
                                        &error),
            0)
      << error;
  std::string printed;
  ASSERT_EQ(zel_shahr_ticket_json_print(ShahrTicketTable::QrResponse, buffer.data(), buffer.size(),
                                        0, &printed),
            0);
  for (const std::string& content : words(tickets_->command("contents"))) {
    EXPECT_NE(printed.find("\"qrContent\":\"" + content + "\""), std::string::npos);
  }
  EXPECT_EQ(zel_shahr_ticket_json_parse(ShahrTicketTable::TokenResponse,
                                        tickets_->command("token-response").c_str(), 0, &buffer,
                                        &error),
            0)
      << error;
  EXPECT_EQ(quit(), 0);
}

TEST_F(Metro, OtherCardGetsTheTicketReceiptThenThePurchaseReceipts) {
#ifdef ZEL_TEST_WITHOUT_DISPLAY
  GTEST_SKIP() << "no display under emulation";
#endif
  // A code with an escape: both characters go into the code as sent.
  ASSERT_EQ(tickets_->command("mode escape"), "ok");
  ASSERT_TRUE(start_metro({"70", "1"}));
  buy(kOtherCard, true, true);
  EXPECT_EQ(log_count("city ticket 70 x 1: 0"), 1u);
  EXPECT_NE(zel_test_read_file(home_ + "/switch.log").find("tickets count=1 service=520000 city=70"),
            std::string::npos);
  EXPECT_EQ(switch_count("request mti=50 ", "amount=32674 "), 1u);
  if (zel_test_have_aztec_reader()) {
    EXPECT_EQ(decoded_codes(), words(tickets_->command("contents")));
  }
  EXPECT_EQ(quit(), 0);
}

TEST_F(Metro, DeclineFinalizesAndPrintsNoTicket) {
#ifdef ZEL_TEST_WITHOUT_DISPLAY
  GTEST_SKIP() << "no display under emulation";
#endif
  ASSERT_TRUE(start_metro({"70", "2"}));
  // The logon goes through; the purchase is declined.
  buy(kOtherCard, true, false, [this] {
    for (int i = 0; i < 600 && switch_count("answer type=131 ") == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(switch_->command("code 51"), "ok");
  });
  EXPECT_EQ(switch_count("request mti=50 "), 1u);
  EXPECT_EQ(switch_count("answer type=51 ", "code=51"), 1u);
  EXPECT_EQ(log_count("city ticket 70 x 2: 2"), 1u);
  EXPECT_EQ(tickets_->command("issues"), "0");
  EXPECT_EQ(switch_count("request mti=124 "), 0u);
  EXPECT_EQ(quit(), 0);
}

TEST_F(Metro, NoPriceOrACountOutOfRangeSendsNothing) {
#ifdef ZEL_TEST_WITHOUT_DISPLAY
  GTEST_SKIP() << "no display under emulation";
#endif
  ASSERT_TRUE(start_metro({"34", "2", "70", "0", "70", "5"}));
  buy(kOtherCard, false, false);
  EXPECT_EQ(log_count("city ticket 34 x 2: 2"), 1u);
  EXPECT_EQ(log_count("city ticket 70 x 0: 2"), 1u);
  EXPECT_EQ(log_count("city ticket 70 x 5: 2"), 1u);
  EXPECT_EQ(log_count("ticket count 5 refused"), 1u);
  EXPECT_EQ(switch_count("request mti=50 "), 0u);
  EXPECT_EQ(quit(), 0);
}

// Each malformed answer: the payment is reversed at the switch, the
// unprinted purchase receipt prints and the error box shows; no ticket
// prints.
TEST_F(Metro, EveryMalformedAnswerIsReversed) {
#ifdef ZEL_TEST_WITHOUT_DISPLAY
  GTEST_SKIP() << "no display under emulation";
#endif
  ASSERT_TRUE(start_metro({"70", "2"}));
  const char* modes[] = {"reorder",     "recase",      "quoted-type",  "type71",
                         "few",         "fifth",       "long-serial",  "long-content",
                         "long-expiry", "many"};
  size_t reversals = 0;
  for (const char* mode : modes) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(tickets_->command(std::string("mode ") + mode), "ok");
    // The purchase was approved: its result is 0, whatever became of the
    // tickets.
    const size_t reversed = log_count("ticket payment reversed");
    const size_t approved = log_count("city ticket 70 x 2: 0");
    buy(kOtherCard, true, false);
    EXPECT_EQ(log_count("ticket payment reversed"), reversed + 1);
    EXPECT_EQ(log_count("city ticket 70 x 2: 0"), approved + 1);
    EXPECT_EQ(switch_count("request mti=124 "), ++reversals);
  }
  EXPECT_EQ(log_count("receipt of sequence"), std::size(modes));
  if (zel_test_have_aztec_reader()) {
    EXPECT_TRUE(decoded_codes().empty()) << "no ticket printed";
  }
  EXPECT_EQ(quit(), 0);
}

}  // namespace
