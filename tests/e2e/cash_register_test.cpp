// A purchase asked for by a cash register over TCP, end to end: the register
// program of tools/ frames its request itself, the card is swiped and the
// PIN typed through the control socket, the payment-switch simulator
// approves, and the register prints the reply's fields by name; its inquiry
// of the last row then shows the card in its short form only.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include "e2e/terminal.h"
#include "storage/config.h"
#include "support/peers.h"

namespace {

constexpr const char* kClock = "ZEL_SIM_CLOCK=2026-01-05 10:30:00";

// The register's printout: the command's standard output and error.
std::string run_register(uint16_t port, const std::string& request) {
  const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  const std::string command = python + " " + ZEL_SOURCE_DIR + "/tools/cash_register.py --tcp 127.0.0.1:" +
                              std::to_string(port) + " --wait 90 " + request + " 2>&1";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r"); pipe != nullptr) {
    char chunk[512];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
    pclose(pipe);
  }
  return output;
}

class CashRegister : public Terminal {
 protected:
  void SetUp() override {
    Terminal::SetUp();
    if (HasFatalFailure()) return;
    port_ = held_.port();
    ASSERT_EQ(zel_config_open(), 0);
    ASSERT_EQ(zel_config_set_number("configuration", "pcpose", 1), 0);
    ASSERT_EQ(zel_config_set_number("configuration", "pcposc", 56), 0);
    ASSERT_EQ(zel_config_set_number("configuration", "pcposep", port_), 0);
    zel_config_close();
  }

  ZelHeldPort held_;   // zelpos's listener binds it beside us
  uint16_t port_ = 0;
};

TEST_F(CashRegister, PurchaseIsApprovedAndTheRegisterSeesTheShortCard) {
#ifdef ZEL_TEST_WITHOUT_DISPLAY
  GTEST_SKIP() << "no display under emulation: the purchase needs its screens";
#endif
  ASSERT_TRUE(start({kClock}));
  const size_t settles = log_count("SETTLE ASYNC");
  auto purchase = std::async(std::launch::async, [this] { return run_register(port_, "purchase 150000"); });
  ASSERT_TRUE(wait_log("parse_morvanid | timeout: 30"));
  ASSERT_TRUE(wait_quiet(500));
  ASSERT_EQ(zelctl("swipe 6037991234567890=2512"), "ok");
  ASSERT_TRUE(wait_pin_entry(60000));
  ASSERT_EQ(zelctl("keys 1234E"), "ok");
  const std::string printed = purchase.get();
  EXPECT_NE(printed.find("type 0x0962 sub_type 0x4570"), std::string::npos) << printed;
  EXPECT_NE(printed.find("digest ok"), std::string::npos) << printed;
  EXPECT_NE(printed.find("  request code: 0001\n  status: 000\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("  amount: 150000\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("  card: 603799-7890\n"), std::string::npos) << printed;
  // The receipts print after the reply, in the finalize step; the merchant
  // copy is asked for, and the register waits until that is answered.
  ASSERT_TRUE(wait_log("SETTLE ASYNC", settles + 1, 60000));
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  ASSERT_EQ(zelctl("key enter"), "ok");
  ASSERT_TRUE(wait_quiet(1500));
  ASSERT_EQ(zelctl("paper " + home_ + "/receipts.pbm all"), "ok");

  const std::string inquiry = run_register(port_, "inquiry-last");
  EXPECT_NE(inquiry.find("type 0x0B6C sub_type 0x7071"), std::string::npos) << inquiry;
  EXPECT_NE(inquiry.find("row 0 amount: 150000\n"), std::string::npos) << inquiry;
  EXPECT_NE(inquiry.find("row 0 card: 603799-7890\n"), std::string::npos) << inquiry;
  EXPECT_EQ(inquiry.find("6037991234567890"), std::string::npos) << inquiry;
  EXPECT_EQ(quit(), 0);

  EXPECT_EQ(sqlite("report.db", "SELECT count(*), Type, Amount, ResponseCode FROM transactions "
                                "WHERE ResponseCode = 0"),
            "1|33|150000|0");
  // The cardholder copy and the merchant copy.
  const std::string paper = zel_test_read_file(home_ + "/receipts.pbm");
  EXPECT_GT(paper.size(), 384u / 8 * 700) << "two receipts of some 500 rows each";
}

}  // namespace
