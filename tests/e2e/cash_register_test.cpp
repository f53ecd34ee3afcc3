// A purchase asked for by a cash register over TCP, end to end: the register
// program of tools/ frames its request itself, the card is swiped and the
// PIN typed through the control socket, the payment-switch simulator
// approves, and the register prints the reply's fields by name; its inquiry
// of the last row then shows the card in its short form only.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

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

// A register's request while the terminal waits for something else: the
// register program's printout and how long it waited for it.
struct Asked {
  std::string printed;
  std::chrono::milliseconds took;
};

Asked ask(uint16_t port, const std::string& request) {
  const auto begin = std::chrono::steady_clock::now();
  Asked asked;
  asked.printed = run_register(port, "--wait 20 " + request);
  asked.took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - begin);
  return asked;
}

void expect_busy(const Asked& asked, const char* where) {
  SCOPED_TRACE(where);
  EXPECT_NE(asked.printed.find("  status: 137 (busy"), std::string::npos) << asked.printed;
  EXPECT_LT(asked.took.count(), 5000) << "answered at once, not at the register's time-out";
}

// The register's purchase waits for its card and its PIN, then the
// merchant-copy question waits; then a purchase typed on the keypad waits
// for its amount and its PIN. Every request another register sends meanwhile
// is answered at once: busy, except the version, which is answered as it
// is; the first register's purchase gets its own reply, and the two
// purchases are the only transactions.
TEST_F(CashRegister, RequestsWhileTheTerminalWaitsForAKeyAreAnsweredBusyAtOnce) {
#ifdef ZEL_TEST_WITHOUT_DISPLAY
  GTEST_SKIP() << "no display under emulation: the purchase needs its screens";
#endif
  ASSERT_EQ(zel_config_open(), 0);
  // The keypad's own purchase beside the register, and time enough to ask
  // while the merchant-copy question waits.
  ASSERT_EQ(zel_config_set_number("local", "pcpospt", 1), 0);
  ASSERT_EQ(zel_config_set_number("configuration", "rct", 60), 0);
  zel_config_close();
  ASSERT_TRUE(start({kClock}));
  const size_t settles = log_count("SETTLE ASYNC");
  auto purchase = std::async(std::launch::async, [this] { return run_register(port_, "purchase 150000"); });
  ASSERT_TRUE(wait_log("parse_morvanid | timeout: 30"));
  ASSERT_TRUE(wait_quiet(500));
  // The same purchase from a second register while the first waits for its card.
  expect_busy(ask(port_, "purchase 150000"), "the card wait");
  ASSERT_EQ(zelctl("swipe 6037991234567890=2512"), "ok");
  ASSERT_TRUE(wait_pin_entry(60000));
  expect_busy(ask(port_, "purchase 150000"), "the register's PIN entry");
  ASSERT_EQ(zelctl("keys 1234E"), "ok");
  const std::string printed = purchase.get();
  EXPECT_NE(printed.find("type 0x0962 sub_type 0x4570"), std::string::npos) << printed;
  EXPECT_NE(printed.find("  request code: 0001\n  status: 000\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("  card: 603799-7890\n"), std::string::npos) << printed;

  ASSERT_TRUE(wait_log("SETTLE ASYNC", settles + 1, 60000));
  ASSERT_TRUE(wait_quiet(800));
  expect_busy(ask(port_, "inquiry-last"), "the merchant-copy question");
  ASSERT_EQ(zelctl("key enter"), "ok");
  ASSERT_TRUE(wait_quiet(1500));

  const size_t menus = log_count("| menu 1 shown");
  const size_t entries = log_count("transcation type = 33");
  ASSERT_EQ(zelctl("swipe 6037991234567890=2512"), "ok");
  ASSERT_TRUE(wait_log("| menu 1 shown", menus + 1, 60000));
  ASSERT_TRUE(wait_quiet(500));
  ASSERT_EQ(zelctl("keys 1"), "ok");
  ASSERT_TRUE(wait_log("transcation type = 33", entries + 1));
  ASSERT_TRUE(wait_quiet(500));
  expect_busy(ask(port_, "report"), "the keypad purchase's amount");
  const Asked version = ask(port_, "version");
  EXPECT_NE(version.printed.find("  version: 0\n"), std::string::npos) << version.printed;
  EXPECT_LT(version.took.count(), 5000);
  ASSERT_EQ(zelctl("keys 120000E"), "ok");
  ASSERT_TRUE(wait_pin_entry());
  expect_busy(ask(port_, "purchase 150000"), "the keypad purchase's PIN entry");
  ASSERT_EQ(zelctl("keys 1234E"), "ok");
  ASSERT_TRUE(wait_log("SETTLE ASYNC", settles + 2, 60000));
  ASSERT_TRUE(wait_quiet(800));
  ASSERT_EQ(zelctl("key C"), "ok");
  ASSERT_TRUE(wait_quiet(1500));

  // Back at the idle screen the register is served again.
  const std::string inquiry = run_register(port_, "inquiry-last");
  EXPECT_NE(inquiry.find("  status: 000\n  rows: 1\n"), std::string::npos) << inquiry;
  EXPECT_NE(inquiry.find("row 0 amount: 120000\n"), std::string::npos) << inquiry;
  EXPECT_EQ(quit(), 0);
  EXPECT_EQ(sqlite("report.db", "SELECT group_concat(Amount || ':' || ResponseCode, ' ') FROM "
                                "(SELECT Amount, ResponseCode FROM transactions ORDER BY rowid)"),
            "150000:0 120000:0");
}

// A transaction request the register program has no name for, by its
// type and sub_type: request code, operator, amount, bill id, payment id,
// sequence, password and time-out, as the tool's own requests frame them.
std::string register_request(const char* sub_type, const std::string& amount,
                             const std::string& sequence) {
  const std::string fs = "\x1c";
  return std::string("raw 02F9 ") + sub_type + " '00010" + fs + amount + fs + fs + fs + sequence +
         fs + fs + "30'";
}

// The sequence number the register's printout gives; 0 when none.
unsigned printed_sequence(const std::string& printed) {
  const size_t at = printed.find("  sequence: ");
  return at == std::string::npos ? 0u : static_cast<unsigned>(std::stoul(printed.substr(at + 12)));
}

// Two purchases the register confirms later. The older one's confirmation
// goes out before the newer purchase and its answer comes after the
// terminal gave up on it, so the older row is still owed, and not the last,
// when the register cancels it: the register is told so (141, not "already
// settled"), and nothing goes to the switch for it. The next start settles
// both rows, oldest first, each as the queue settles a purchase left for
// the register: by its confirmation. At the end nothing is owed, and the
// switch answered one confirmation of each row whole and no reversal.
TEST_F(CashRegister, CancelOfAnOlderOwedPurchaseIsAnsweredOwedAndTheStartSettlesBoth) {
#ifdef ZEL_TEST_WITHOUT_DISPLAY
  GTEST_SKIP() << "no display under emulation: the purchase needs its screens";
#endif
  ASSERT_EQ(zel_config_open(), 0);
  ASSERT_EQ(zel_config_set_number("configuration", "ert", 3000), 0);
  zel_config_close();
  ASSERT_TRUE(start({kClock}));
  // A purchase of the register confirmed later, its card and PIN given:
  // its sequence number.
  const auto later = [this](const std::string& amount) {
    const size_t waits = log_count("parse_morvanid | timeout: 30");
    auto purchase = std::async(std::launch::async, [this, amount] {
      return run_register(port_, register_request("5054", amount, "0"));
    });
    EXPECT_TRUE(wait_log("parse_morvanid | timeout: 30", waits + 1));
    EXPECT_TRUE(wait_quiet(500));
    EXPECT_EQ(zelctl("swipe 6037991234567890=2512"), "ok");
    EXPECT_TRUE(wait_pin_entry(60000));
    EXPECT_EQ(zelctl("keys 1234E"), "ok");
    const std::string printed = purchase.get();
    EXPECT_NE(printed.find("type 0x0962 sub_type 0x5054"), std::string::npos) << printed;
    EXPECT_NE(printed.find("  request code: 0001\n  status: 000\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("  amount: " + amount + "\n"), std::string::npos) << printed;
    return printed_sequence(printed);
  };
  const std::string a = std::to_string(later("150000"));
  ASSERT_TRUE(wait_quiet(1000));
  // The next request the switch gets is the older row's confirmation.
  ASSERT_EQ(switch_->command("fault delay 4000 once"), "ok");
  const std::string b = std::to_string(later("250000"));
  ASSERT_FALSE(HasFailure()) << zel_test_read_file(home_ + "/switch.log");
  ASSERT_GT(std::stoul(b), std::stoul(a));
  ASSERT_NE(a, "0");
  ASSERT_TRUE(wait_quiet(1000));
  const std::string owed = "SELECT IFNULL(group_concat(Sequence || ':' || (Flags & 3), ' '), '') "
                           "FROM (SELECT Sequence, Flags FROM transactions WHERE Flags & 3 != 0 "
                           "ORDER BY rowid)";
  ASSERT_EQ(sqlite("report.db", owed), a + ":2 " + b + ":2")
      << zel_test_read_file(home_ + "/switch.log");

  // What the switch logged: requests, and answers that end with their code
  // when they were sent whole.
  const auto count = [this](const std::string& text, bool at_end) {
    size_t found = 0;
    for (const std::string& line : switch_lines()) {
      const bool ends = line.size() >= text.size() &&
                        line.compare(line.size() - text.size(), text.size(), text) == 0;
      if (at_end ? ends : line.find(text) != std::string::npos) ++found;
    }
    return found;
  };
  const size_t requests = count("request ", false);
  const std::string cancel = run_register(port_, register_request("5056", "150000", a));
  EXPECT_NE(cancel.find("type 0x0962 sub_type 0x5056"), std::string::npos) << cancel;
  EXPECT_NE(cancel.find("  request code: 0001\n  status: 141 (still owed"),
            std::string::npos)
      << cancel;
  ASSERT_TRUE(wait_quiet(1000));
  EXPECT_EQ(count("request ", false), requests) << "the cancel sent nothing";
  EXPECT_EQ(sqlite("report.db", owed), a + ":2 " + b + ":2");

  EXPECT_EQ(quit(), 0);
  ASSERT_TRUE(start({kClock}));
  for (int i = 0; i < 300 && sqlite("report.db", owed) != ""; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(wait_quiet(1000));
  EXPECT_EQ(quit(), 0);

  EXPECT_EQ(sqlite("report.db", owed), "");
  EXPECT_EQ(sqlite("report.db", "SELECT group_concat(Sequence || ':' || Amount || ':' || "
                                "ResponseCode, ' ') FROM (SELECT * FROM transactions ORDER BY rowid)"),
            a + ":150000:0 " + b + ":250000:0");
  const std::string log = zel_test_read_file(home_ + "/switch.log");
  EXPECT_EQ(count("answer type=21 stan=" + a + " code=0 not sent: the terminal closed the connection",
                  true),
            1u)
      << log;
  EXPECT_EQ(count("answer type=21 stan=" + a + " code=0", true), 1u) << log;
  EXPECT_EQ(count("answer type=21 stan=" + b + " code=0", true), 1u) << log;
  EXPECT_EQ(count("answer type=65 stan=" + a + " ", false), 0u) << log;
  EXPECT_EQ(count("answer type=65 stan=" + b + " ", false), 0u) << log;
  // Oldest first.
  const std::vector<std::string> lines = switch_lines();
  const auto line_of = [&lines](const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) - lines.begin();
  };
  EXPECT_LT(line_of("answer type=21 stan=" + a + " code=0"),
            line_of("answer type=21 stan=" + b + " code=0"))
      << log;
}

}  // namespace
