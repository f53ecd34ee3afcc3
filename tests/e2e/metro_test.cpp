// Metro QR tickets end to end: the terminal (zelmetro, which opens the
// hidden city-ticket entry on a swipe) against the payment-switch simulator
// and the ticket service behind it; the printed codes decoded back by an
// independent Aztec reader.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/terminal.h"
#include "services/shahr_ticket_json.h"
#include "storage/config.h"

namespace {

constexpr const char* kClock = "ZEL_SIM_CLOCK=2026-01-05 10:30:00";
constexpr const char* kRangeCard = "9001371234567890=2512";
constexpr const char* kOtherCard = "6037991234567890=2512";

std::string command_output(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string output;
  char chunk[512];
  while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) output += chunk;
  pclose(pipe);
  return output;
}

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

  // One swipe of the card, its PIN, and the merchant-copy question answered
  // when `merchant_question`; waits until the banking entry ended.
  void buy(const char* card, bool pin, bool merchant_question) {
    const size_t ends = log_count("zel_action_do_banking_services | result:");
    ASSERT_EQ(zelctl(std::string("swipe ") + card), "ok");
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

  // Every Aztec code printed so far, decoded: the paper is cut at blank
  // runs, one code a piece.
  std::vector<std::string> decoded_codes() {
    const std::string all = home_ + "/paper.pbm";
    EXPECT_EQ(zelctl("paper " + all + " all"), "ok");
    const std::string pbm = zel_test_read_file(all);
    std::istringstream in(pbm);
    std::string magic;
    int width = 0, height = 0;
    in >> magic >> width >> height;
    in.get();
    const size_t row_bytes = static_cast<size_t>(width + 7) / 8;
    const std::string bits = pbm.substr(static_cast<size_t>(in.tellg()));
    std::vector<std::string> decoded;
    auto dark = [&](int x, int y) {
      return (static_cast<uint8_t>(bits[static_cast<size_t>(y) * row_bytes + x / 8]) >>
              (7 - x % 8)) & 1;
    };
    int start = 0, blank = 0, piece = 0;
    auto flush = [&](int end) {
      if (end <= start + 8) return;
      const std::string path = home_ + "/piece" + std::to_string(piece++) + ".pgm";
      std::ostringstream out;
      out << "P5\n" << width + 32 << " " << end - start + 32 << "\n255\n";
      const std::string white(static_cast<size_t>(width + 32), '\xff');
      for (int i = 0; i < 16; ++i) out << white;
      for (int y = start; y < end; ++y) {
        out << std::string(16, '\xff');
        for (int x = 0; x < width; ++x) out << (dark(x, y) ? '\0' : '\xff');
        out << std::string(16, '\xff');
      }
      for (int i = 0; i < 16; ++i) out << white;
      zel_test_write_file(path, out.str());
      const std::string output = command_output("ZXingReader -format Aztec " + path + " 2>&1");
      const std::string mark = "Text:       \"";
      const size_t at = output.find(mark);
      if (at == std::string::npos) return;
      const size_t stop = output.find("\"\n", at + mark.size());
      decoded.push_back(output.substr(at + mark.size(), stop - at - mark.size()));
    };
    for (int y = 0; y < height; ++y) {
      bool empty = true;
      for (int x = 0; x < width && empty; ++x) empty = !dark(x, y);
      blank = empty ? blank + 1 : 0;
      if (blank == 16) {
        flush(y - 15);
        start = y + 1;
      } else if (blank > 16) {
        start = y + 1;
      }
    }
    flush(height);
    return decoded;
  }

  bool have_reader() const { return std::system("command -v ZXingReader >/dev/null 2>&1") == 0; }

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
  if (have_reader()) {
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
  if (have_reader()) {
    EXPECT_EQ(decoded_codes(), words(tickets_->command("contents")));
  }
  EXPECT_EQ(quit(), 0);
}

TEST_F(Metro, DeclineFinalizesAndPrintsNoTicket) {
#ifdef ZEL_TEST_WITHOUT_DISPLAY
  GTEST_SKIP() << "no display under emulation";
#endif
  ASSERT_TRUE(start_metro({"70", "2"}));
  const size_t ends = log_count("zel_action_do_banking_services | result:");
  ASSERT_EQ(zelctl(std::string("swipe ") + kOtherCard), "ok");
  // The logon goes through; the purchase is declined.
  for (int i = 0; i < 600 && switch_count("answer type=131 ") == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(switch_->command("code 51"), "ok");
  ASSERT_TRUE(wait_pin_entry(60000));
  ASSERT_EQ(zelctl("keys 1234E"), "ok");
  ASSERT_TRUE(wait_log("zel_action_do_banking_services | result:", ends + 1, 60000));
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
    const size_t reversed = log_count("city ticket 70 x 2: 93");
    buy(kOtherCard, true, false);
    EXPECT_EQ(log_count("city ticket 70 x 2: 93"), reversed + 1);
    EXPECT_EQ(switch_count("request mti=124 "), ++reversals);
  }
  EXPECT_EQ(log_count("receipt of sequence"), std::size(modes));
  if (have_reader()) {
    EXPECT_TRUE(decoded_codes().empty()) << "no ticket printed";
  }
  EXPECT_EQ(quit(), 0);
}

}  // namespace
