// Power cuts during card purchases: zelpos is killed (SIGKILL) at random
// moments, some of them at the simulator's request and answer events, and
// started again on the same home. After each cut the databases pass their
// integrity check; at the end every purchase the switch approved was
// confirmed or reversed and not both, no sequence number went out twice and
// the journal holds one row per sequence with nothing left to settle.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/terminal.h"
#include "storage/config.h"

namespace {

void pause_ms(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Where a cut falls.
enum class CutAt {
  kStartUp,          // while the terminal starts and settles what it owes
  kPurchase,         // a random moment of the purchase, from the swipe on
  kRequestArrives,   // when the switch logs the purchase request
  kAnswerLeaves,     // when the switch logs its answer
  kSettleArrives,    // when the switch logs a confirmation or reversal
};

// How often the follow-ups of one kind went out again, from the switch's
// log and the log's line count at each start of the terminal.
struct SettleRepeats {
  const char* kind;
  size_t after_restart = 0;  // the terminal was cut before it stored the answer
  size_t retried = 0;        // no answer of the row had reached the terminal
  std::vector<uint32_t> twice_in_one_run;  // a fault: it had its answer
};

// A send is its request's line: an answer's line comes when its fault has
// played, after the lines of requests made meanwhile when it was delayed.
// A confirmation's request and answer name the confirmed number; a
// reversal's request names the one it reverses with "reverses=", its answer
// with its number. A request sent again counts by the newest answer of the
// same row sent whole before it: none is a retry, one with a start between
// a restart, one within the run a fault.
std::vector<SettleRepeats> settle_repeats(const std::vector<std::string>& lines,
                                          const std::vector<size_t>& starts) {
  const std::regex request_form(R"(request mti=(20|64) stan=(\d+)(?: reverses=(\d+))?)");
  const std::regex answer_form(R"(answer type=(21|65) stan=(\d+) code=\d+(.*)$)");
  std::vector<SettleRepeats> out = {{"confirmations", 0, 0, {}}, {"reversals", 0, 0, {}}};
  // Per kind and row: the index of the newest whole answer, whether a
  // request went before.
  std::map<uint32_t, size_t> whole[2];
  std::set<uint32_t> requested[2];
  for (size_t index = 0; index < lines.size(); ++index) {
    const std::string& line = lines[index];
    std::smatch m;
    if (std::regex_search(line, m, answer_form)) {
      if (m[3].length() == 0) {
        whole[m[1] == "65" ? 1 : 0][static_cast<uint32_t>(std::stoul(m[2]))] = index;
      }
      continue;
    }
    if (!std::regex_search(line, m, request_form)) continue;
    const int kind = m[1] == "64" ? 1 : 0;
    // A reversal the log cannot tie to its row is not judged.
    if (kind == 1 && !m[3].matched) continue;
    const uint32_t row = static_cast<uint32_t>(std::stoul(kind == 1 ? m[3] : m[2]));
    if (!requested[kind].insert(row).second || whole[kind].count(row) != 0) {
      const auto answered = whole[kind].find(row);
      if (answered == whole[kind].end()) {
        ++out[kind].retried;
      } else {
        const size_t at = answered->second;
        const bool restarted = std::any_of(starts.begin(), starts.end(), [&](size_t start) {
          return start > at && start <= index;
        });
        if (restarted) {
          ++out[kind].after_restart;
        } else {
          out[kind].twice_in_one_run.push_back(row);
        }
      }
    }
  }
  return out;
}

class PowerCut : public Terminal {
 protected:
  void SetUp() override {
    Terminal::SetUp();
    // No merchant copy question: the cuts fall into the exchange and its
    // receipts, not into a dialog.
    ASSERT_EQ(zel_config_open(), 0);
    ASSERT_EQ(zel_config_set_number("configuration", "rct", 0), 0);
    ASSERT_EQ(zel_config_set_number("configuration", "rcdp", 0), 0);
    // A held delay outlasts the terminal's wait.
    ASSERT_EQ(zel_config_set_number("configuration", "ert", 3000), 0);
    zel_config_close();
  }

  size_t switch_count(const std::string& text) const {
    size_t count = 0;
    for (const std::string& line : switch_lines()) {
      if (line.find(text) != std::string::npos) ++count;
    }
    return count;
  }

  // Kills the terminal when the cut's event comes, from a thread of its
  // own; `killed` tells the driver to stop.
  std::thread arm(CutAt at, int delay_ms, std::atomic<bool>* killed, std::atomic<bool>* done) {
    const pid_t pid = pid_;
    const size_t requests = switch_count("request mti=32 ");
    const size_t answers = switch_count("answer type=33 ");
    const size_t settles = switch_count("request mti=20 ") + switch_count("request mti=64 ");
    return std::thread([=, this] {
      const auto start = std::chrono::steady_clock::now();
      for (;;) {
        if (done->load()) return;
        bool due = false;
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count();
        switch (at) {
          case CutAt::kStartUp:
          case CutAt::kPurchase:
            due = elapsed >= delay_ms;
            break;
          case CutAt::kRequestArrives:
            due = switch_count("request mti=32 ") > requests;
            break;
          case CutAt::kAnswerLeaves:
            due = switch_count("answer type=33 ") > answers;
            break;
          case CutAt::kSettleArrives:
            due = switch_count("request mti=20 ") + switch_count("request mti=64 ") > settles;
            break;
        }
        if (due) {
          if (at != CutAt::kStartUp && at != CutAt::kPurchase) pause_ms(delay_ms % 40);
          killed->store(true);
          kill(pid, SIGKILL);
          return;
        }
        pause_ms(2);
      }
    });
  }

  // The purchase as keys, stopping at the first step the cut prevents.
  bool drive_purchase() {
    const size_t menus = log_count("| menu 1 shown");
    const size_t entries = log_count("transcation type = 33");
    const size_t ends = log_count("zel_action_do_banking_services | result:");
    return alive() && zelctl("swipe 6037991234567890=2512") == "ok" &&
           wait_log("| menu 1 shown", menus + 1) && wait_quiet(250) &&
           zelctl("keys 1") == "ok" && wait_log("transcation type = 33", entries + 1) &&
           wait_quiet(250) && zelctl("keys 150000E") == "ok" && wait_pin_entry() &&
           zelctl("keys 1234E") == "ok" &&
           wait_log("zel_action_do_banking_services | result:", ends + 1, 30000);
  }

  // The last lines the terminal wrote to its standard output and error.
  std::string output_tail() const {
    const std::string out = zel_test_read_file(home_ + "/stdout.txt");
    return out.size() > 2000 ? out.substr(out.size() - 2000) : out;
  }

  // Waits while the process runs until nothing is owed.
  bool wait_settled(int timeout_ms) const {
    for (int waited = 0; waited < timeout_ms && alive(); waited += 50) {
      if (owed().empty()) return true;
      pause_ms(50);
    }
    return owed().empty();
  }

  // Flags of the newest journal row that still owe a settle; "" when none.
  std::string owed() const {
    return sqlite("report.db",
                  "SELECT Flags & 3 FROM transactions WHERE Flags & 3 != 0 LIMIT 1");
  }

  // The sequence numbers of the rows still owed.
  std::vector<uint32_t> owed_rows() const {
    std::vector<uint32_t> rows;
    std::istringstream in(
        sqlite("report.db", "SELECT Sequence FROM transactions WHERE Flags & 3 != 0"));
    // Before the first start there is no journal: no row, and no number.
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
        rows.push_back(static_cast<uint32_t>(std::stoul(line)));
      }
    }
    return rows;
  }

  // A card at the idle screen and the menu left at once: the banking entry
  // logs on when it is due, and the rows that waited for the logon go.
  bool log_on_by_card() {
    const size_t menus = log_count("| menu 1 shown");
    const size_t ends = log_count("zel_action_do_banking_services | result:");
    return alive() && zelctl("swipe 6037991234567890=2512") == "ok" &&
           wait_log("| menu 1 shown", menus + 1, 60000) && wait_quiet(250) &&
           zelctl("key cancel") == "ok" &&
           wait_log("zel_action_do_banking_services | result:", ends + 1, 30000);
  }

  void expect_intact(int cut) const {
    for (const char* database : {"report.db", "config.db"}) {
      EXPECT_EQ(sqlite(database, "PRAGMA integrity_check"), "ok")
          << database << " after cut " << cut;
    }
  }

  // `cuts` power cuts from `seed`; the seed is printed so that a failure
  // can be run again.
  void run(int cuts, uint32_t seed) {
    std::printf("power cuts: %d, seed %u\n", cuts, seed);
    std::fflush(stdout);
    std::mt19937 random(seed);
    // The terminal waits a little for each answer: cuts at the request
    // event fall while it waits.
    ASSERT_EQ(switch_->command("fault delay 150"), "ok");
    // A terminal that armed no reversal, played by clearing the reversal
    // bits a cut left in the journal: the checks below must then fail.
    const bool forget_reversals = std::getenv("ZEL_POWER_CUT_FORGET_REVERSALS") != nullptr;
    int made = 0;
    int purchases = 0;
    // Purchases that started while rows were owed, the rows they met, and
    // every row ever seen owed; purchases made under a fault held on.
    int purchases_with_owed = 0;
    size_t owed_met = 0;
    std::set<uint32_t> seen_owed;
    int under_fault = 0;
    const char* const held_faults[] = {"fault drop", "fault delay 4000", "fault mac"};
    const auto began = std::chrono::steady_clock::now();
    while (made < cuts) {
      starts_.push_back(switch_lines().size());
      const CutAt at = static_cast<CutAt>(random() % 5);
      const int delay_ms = static_cast<int>(random() % (at == CutAt::kStartUp ? 2500 : 4000));
      std::atomic<bool> killed{false};
      std::atomic<bool> done{false};
      std::thread killer;
      if (at == CutAt::kStartUp) {
        ASSERT_TRUE(launch()) << "cut " << made;
        killer = arm(at, delay_ms, &killed, &done);
        if (wait_started()) wait_settled(3000 + delay_ms);
      } else {
        // What a cut left owed is settled at start-up, before the next card.
        // For a share of the purchases the switch drops the start-up's
        // settles, so that the purchase starts with rows still owed: they
        // must go before it. Rows waiting for a logon wait for the card's.
        const bool rush = random() % 3 == 0 && !owed_rows().empty();
        if (rush) {
          ASSERT_EQ(switch_->command("fault drop"), "ok");
        }
        ASSERT_TRUE(start()) << "start before cut " << made << "; its output ends:\n"
                             << output_tail();
        if (rush) {
          wait_quiet(1000, 20000);
          ASSERT_EQ(switch_->command("fault delay 150"), "ok");
        } else {
          wait_settled(20000);
        }
        const std::vector<uint32_t> owed_now = owed_rows();
        if (!owed_now.empty()) {
          ++purchases_with_owed;
          owed_met += owed_now.size();
          seen_owed.insert(owed_now.begin(), owed_now.end());
        }
        // Some faults of the switch stay on for the whole purchase and its
        // settles.
        const bool held = random() % 6 == 0;
        if (held) {
          ASSERT_EQ(switch_->command(held_faults[random() % 3]), "ok");
          ++under_fault;
        }
        killer = arm(at, delay_ms, &killed, &done);
        ++purchases;
        // A purchase the cut missed still settles before the next cut.
        if (drive_purchase() && !held) wait_settled(20000);
        if (held) {
          if (alive()) wait_quiet(1000, 20000);
          ASSERT_EQ(switch_->command("fault delay 150"), "ok");
          const std::vector<uint32_t> left = owed_rows();
          seen_owed.insert(left.begin(), left.end());
        }
      }
      done = true;
      killer.join();
      if (killed.load()) {
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        ++made;
        expect_intact(made);
        if (made % 50 == 0) {
          const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::steady_clock::now() - began)
                                   .count();
          std::printf("after cut %d: %lld s\n", made, static_cast<long long>(seconds));
          std::fflush(stdout);
        }
      } else {
        cut_power();
      }
      if (forget_reversals) {
        sqlite("report.db", "UPDATE transactions SET Flags = Flags & ~1 WHERE Flags & 1");
      }
    }
    // The last start settles what the last cut left; rows that wait for a
    // logon go after the next card's.
    starts_.push_back(switch_lines().size());
    ASSERT_TRUE(start());
    {
      const std::vector<uint32_t> left = owed_rows();
      seen_owed.insert(left.begin(), left.end());
    }
    if (!wait_settled(60000)) {
      log_on_by_card();
      wait_settled(60000);
    }
    EXPECT_EQ(owed(), "");
    EXPECT_EQ(quit(), 0);
    std::printf("purchases started: %d\n", purchases);
    std::printf("purchases started with rows owed: %d, owed rows met: %zu, "
                "purchases under a held fault: %d\n",
                purchases_with_owed, owed_met, under_fault);
    size_t settled = 0;
    for (uint32_t sequence : seen_owed) {
      if (sqlite("report.db", "SELECT Flags & 3 FROM transactions WHERE Sequence = " +
                                  std::to_string(sequence)) == "0") {
        ++settled;
      }
    }
    std::printf("rows seen owed: %zu, settled at the end: %zu\n", seen_owed.size(), settled);
    check_settled_once();
  }

  void check_settled_once() {
    // The switch's lines: a request, or the answer it made and what became
    // of it (nothing after the code when it was sent whole).
    const std::regex line_form(
        R"((request mti|answer type)=(\d+) stan=(\d+)(?:.*? code=(\d+)(.*))?$)");
    std::map<uint32_t, int> approved, confirmed, reversed;
    std::set<uint32_t> request_stans;
    const std::vector<std::string> lines = switch_lines();
    for (const std::string& line : lines) {
      std::smatch m;
      if (!std::regex_search(line, m, line_form)) continue;
      const bool request = m[1] == "request mti";
      const int type = std::stoi(m[2]);
      const uint32_t stan = static_cast<uint32_t>(std::stoul(m[3]));
      // What the switch did, whether or not its answer arrived.
      const bool ok = m[4].matched && m[4] == "0";
      if (request && type != 20) {
        EXPECT_TRUE(request_stans.insert(stan).second) << "sequence " << stan << " went out twice";
      }
      if (!request && ok && type == 33) approved[stan] = 1;
      if (!request && ok && type == 21) confirmed[stan] = 1;
      if (!request && ok && type == 65) reversed[stan] = 1;
    }
    EXPECT_FALSE(approved.empty());
    std::printf("approved %zu, confirmed %zu, reversed %zu\n", approved.size(), confirmed.size(),
                reversed.size());
    for (const SettleRepeats& repeats : settle_repeats(lines, starts_)) {
      for (uint32_t stan : repeats.twice_in_one_run) {
        ADD_FAILURE() << repeats.kind << " of " << stan << " sent twice in one run";
      }
      std::printf("%s sent more than once: %zu after a restart (needed), %zu within one run, "
                  "%zu after an answer that never arrived\n",
                  repeats.kind, repeats.after_restart, repeats.twice_in_one_run.size(),
                  repeats.retried);
    }
    for (const auto& [stan, ignored] : approved) {
      EXPECT_NE(confirmed.count(stan) + reversed.count(stan), 0u) << "approved " << stan
                                                                  << " neither settled";
      EXPECT_FALSE(confirmed.count(stan) && reversed.count(stan))
          << "approved " << stan << " both confirmed and reversed";
      const std::string rows = "SELECT count(*) FROM transactions WHERE Sequence = ";
      EXPECT_EQ(sqlite("report.db", rows + std::to_string(stan)), "1")
          << "approved " << stan << " not journalled";
    }
    EXPECT_EQ(sqlite("report.db",
                     "SELECT Sequence FROM transactions GROUP BY Sequence HAVING count(*) > 1"),
              "");
    EXPECT_EQ(owed(), "");
  }

  // The switch log's line count at each start of the terminal.
  std::vector<size_t> starts_;
};

uint32_t base_seed() {
  static const uint32_t seed = [] {
    const char* given = std::getenv("ZEL_POWER_CUT_SEED");
    return given != nullptr ? static_cast<uint32_t>(std::strtoul(given, nullptr, 10))
                            : static_cast<uint32_t>(std::random_device{}());
  }();
  return seed;
}

// Two hundred cuts in four runs of fifty, each from its own seed, so that
// they run side by side.
class PowerCuts : public PowerCut, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(PowerCuts, FiftyCutsLoseNothingAndSettleOnce) {
#ifdef ZEL_TEST_WITHOUT_DISPLAY
  GTEST_SKIP() << "no display under emulation: the purchases need their screens";
#endif
  run(50, base_seed() + GetParam());
}

INSTANTIATE_TEST_SUITE_P(FourRuns, PowerCuts, ::testing::Values(0u, 1u, 2u, 3u));

// scripts/power-cut: ZEL_POWER_CUTS cuts from ZEL_POWER_CUT_SEED.
TEST_F(PowerCut, AsManyCutsAsAsked) {
  const char* cuts = std::getenv("ZEL_POWER_CUTS");
  if (cuts == nullptr) GTEST_SKIP() << "ZEL_POWER_CUTS not set";
  run(std::atoi(cuts), base_seed());
}

}  // namespace

namespace {

// The script refuses arguments it cannot use with its usage line, before it
// builds or runs anything.
TEST(PowerCutScript, BadArgumentsGetTheUsageLine) {
  for (const char* arguments : {"abc", "0", "10 x", "-5", "1 2 3"}) {
    const std::string command = std::string(ZEL_SOURCE_DIR) + "/scripts/power-cut " + arguments +
                                " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    const int status = pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), 2) << arguments << ": " << out;
    EXPECT_EQ(out.rfind("usage: scripts/power-cut [N] [SEED]", 0), 0u) << arguments << ": " << out;
  }
}

}  // namespace

namespace {

// The judge of repeated follow-ups, on switch logs of known outcome.
TEST(SettleRepeatsJudge, OrdersSendsByTheirRequests) {
  const struct {
    const char* name;
    std::vector<std::string> lines;
    std::vector<size_t> starts;
    size_t after_restart, retried, twice;
  } cases[] = {
      // A cut while the reversal's answer was held: the reversal again after
      // the start, answered at once, logged before the held answer that
      // found the connection gone.
      {"held answer logged after the retry's",
       {"00:25:46 request mti=64 stan=44 reverses=43 serial=S mac=ok",
        "00:25:48 request mti=64 stan=46 reverses=43 serial=S mac=ok",
        "00:25:49 answer type=65 stan=43 code=0",
        "00:25:50 answer type=65 stan=43 code=0 not sent: the terminal closed the connection"},
       {1},
       0, 1, 0},
      {"answered, then sent again in the same run",
       {"request mti=64 stan=44 reverses=43 serial=S mac=ok", "answer type=65 stan=43 code=0",
        "request mti=64 stan=45 reverses=43 serial=S mac=ok",
        "answer type=65 stan=43 code=0 not sent: the terminal closed the connection"},
       {0},
       0, 0, 1},
      {"answered, cut before it was stored, sent again",
       {"request mti=20 stan=43 serial=S mac=ok", "answer type=21 stan=43 code=0",
        "request mti=20 stan=43 serial=S mac=ok", "answer type=21 stan=43 code=0"},
       {0, 2},
       1, 0, 0},
      {"dropped, then sent again",
       {"request mti=20 stan=43 serial=S mac=ok", "answer type=21 stan=43 code=0 dropped",
        "request mti=20 stan=43 serial=S mac=ok", "answer type=21 stan=43 code=0"},
       {0},
       0, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t after_restart = 0, retried = 0, twice = 0;
    for (const SettleRepeats& repeats : settle_repeats(c.lines, c.starts)) {
      after_restart += repeats.after_restart;
      retried += repeats.retried;
      twice += repeats.twice_in_one_run.size();
    }
    EXPECT_EQ(after_restart, c.after_restart);
    EXPECT_EQ(retried, c.retried);
    EXPECT_EQ(twice, c.twice);
  }
}

}  // namespace
