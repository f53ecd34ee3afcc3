// The cash register's requests end to end over a serial peer: frame in,
// checks, card, engine (a recording stand-in), reply frame out.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/system.h"
#include "devices/cash.h"
#include "shell/action.h"
#include "shell/cash_handlers.h"
#include "devices/magstripe.h"
#include "financial/chm_dispatch.h"
#include "financial/financial.h"
#include "financial/transaction_type.h"
#include "platform/magstripe.h"
#include "platform/sim.h"
#include "receipt/report.h"
#include "security/pin.h"
#include "storage/config.h"
#include "storage/config_defaults.h"
#include "support/peers.h"
#include "support/switch_sim.h"
#include "support/voriso_fields.h"
#include "support/zel_test.h"
#include "ui/ui_fixture.h"
#include "ui/widget.h"

namespace {

constexpr char FS = 0x1C;

// A default Reply, with present false, stands for "no whole frame came back", which is what the
// tests for a silent terminal check.
struct Reply {
  bool present = false;
  uint32_t type = 0;
  uint32_t sub_type = 0;
  uint8_t version = 0;
  std::string data;
  // Starts with one empty field, so n separators give n + 1 fields and empty ones are kept. "000"
  // FS "0" FS gives "000", "0" and "", and empty data gives one empty field, so fields()[0] can be
  // read without a size check.
  std::vector<std::string> fields() const {
    std::vector<std::string> out(1);
    for (char c : data) {
      if (c == FS) {
        out.emplace_back();
      } else {
        out.back().push_back(c);
      }
    }
    return out;
  }
};

Reply parse_reply(const std::string& bytes) {
  Reply reply;
  // 36 bytes are the 16 of the header and the 20 after the data, the size of a frame without data.
  // Anything shorter would make the header reads below run past the end.
  if (bytes.size() < 36) return reply;
  // Numbers are big-endian: the bytes 0B 6C give 0x0B6C. The cast to uint8_t matters, since a char
  // of 0x80 or more may be negative and would then set all the higher bits of v.
  auto u = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
    return v;
  };
  const uint32_t length = u(0, 4);
  // The length counts the data alone, so a frame with 10 bytes of data has 46 bytes. Surplus
  // bytes, such as those of a second reply, make present false just as missing ones do. The last
  // 20 bytes are counted here but not compared with anything.
  reply.present = bytes.size() == 16 + length + 20;
  reply.type = u(4, 2);
  reply.sub_type = u(6, 2);
  reply.version = static_cast<uint8_t>(bytes[8]);
  reply.data = bytes.substr(16, length);
  return reply;
}

// One whole morvanid frame from the socket (or line) within the time, or "".
std::string read_frame(int socket, int timeout_ms) {
  std::string bytes;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    // The length can be read once four bytes are in. It is worked out again on each pass, because
    // a frame may arrive in several pieces.
    if (bytes.size() >= 4) {
      const uint32_t length = uint32_t(uint8_t(bytes[0])) << 24 | uint32_t(uint8_t(bytes[1])) << 16 |
                              uint32_t(uint8_t(bytes[2])) << 8 | uint8_t(bytes[3]);
      // Bytes after the first frame are dropped with the local buffer. A caller that expects two
      // frames on one socket must read the first before the terminal writes the second.
      if (bytes.size() >= 16 + length + 20) return bytes.substr(0, 16 + length + 20);
    }
    pollfd p{socket, POLLIN, 0};
    // The short poll lets the loop look at the deadline about every 10 ms; a time-out or an
    // interrupted poll just goes round again.
    if (poll(&p, 1, 10) != 1) continue;
    char chunk[4096];
    const ssize_t got = ::read(socket, chunk, sizeof chunk);
    // A closed connection or a read error ends the wait early, and a partly received frame then
    // counts as none.
    if (got <= 0) break;
    bytes.append(chunk, static_cast<size_t>(got));
  }
  return "";
}

// What the stand-ins were asked and answer.
struct Recorder {
  // Counts and prepared answers sit in one struct, so assigning Recorder{} clears both. Answers
  // must therefore be set after that assignment and before the request is served.
  int card_reads = 0;
  ResultCode card_result = 0;
  std::string prompt;
  int engine_calls = 0;
  int parted_calls = 0;
  int finalize_calls = 0;
  int reverse_calls = 0;
  uint32_t engine_type = 0;
  ResultCode engine_result = 0;
  // Handed out through the last argument of the parted engine, apart from its result: a result of
  // 0 with this flag set must still be answered as a failure.
  uint8_t failed_flag = 0;
  // The host's code, which the reply shows as three digits when the engine itself succeeded: 55
  // becomes status 055.
  uint32_t response_code = 0;
  std::string real_amount;
  std::string amount;   // the record's; empty: the request's
  // The x of each print call in order; an empty list means that nothing was printed.
  std::vector<uint16_t> print_offsets;
  std::string track2;   // the card the engine was given
};
Recorder g_rec;

void fill_record(const TransactionRequest* request, TransactionRecord* record) {
  record->type = request->type;
  record->sequence = 42;
  record->response_code = g_rec.response_code;
  // Echoes the request's amount unless the test gave one of its own, which lets a test have the
  // engine report an amount apart from the one the handler passed on.
  std::snprintf(record->amount, sizeof record->amount, "%s",
                g_rec.amount.empty() ? request->amount : g_rec.amount.c_str());
  std::snprintf(record->real_amount, sizeof record->real_amount, "%s", g_rec.real_amount.c_str());
  // As the engine leaves it: the masked card only, never the full number.
  std::snprintf(record->masked_card, sizeof record->masked_card, "6037990000007890");
  // 17 digits, more than the reply carries: the tests expect the first 14.
  std::snprintf(record->reference_number, sizeof record->reference_number, "12345678901234567");
  // 10:30 on 21 March 2026, with the time before the date. The reply turns it into the Jalali
  // "0501011030".
  record->date_time = DateTimeRecord{10, 30, 0, 0, 2026, 3, 21, 0, {}};
}

// Fills the record even when the prepared result is an error, so whether the handler finalizes has
// to come from the result and not from an empty record.
ResultCode stand_in_financial(uint32_t type, uint32_t, uintptr_t, MagCardData*, NetworkHandle*,
                              TransactionRequest* request, TransactionRecord* record) {
  ++g_rec.engine_calls;
  g_rec.engine_type = type;
  fill_record(request, record);
  return g_rec.engine_result;
}

// The engine slot that also receives the card and reports a failure flag. Tests swap it for
// versions that first let something happen on the line and then call this one.
ResultCode stand_in_parted(uint32_t type, uint32_t, TransactionRequest* request,
                           MagCardData* card, NetworkHandle*, TransactionRecord* record, uint8_t* failed) {
  ++g_rec.parted_calls;
  g_rec.engine_type = type;
  // The length bounds the copy, so it does not depend on a terminating zero in the track. Without
  // a card the earlier text stays.
  if (card != nullptr) g_rec.track2.assign(card->track2, card->track2_length);
  fill_record(request, record);
  *failed = g_rec.failed_flag;
  return g_rec.engine_result;
}

// Finishing clears what the journal row still owes, as the engine does.
ResultCode stand_in_finalize(NetworkHandle*, TransactionRequest*, TransactionRecord* record) {
  // Counted before the sequence is looked at, so a call with an unfilled record is seen too.
  ++g_rec.finalize_calls;
  // Sequence 0 marks a record no engine or journal look-up filled; storing it would leave a
  // meaningless row in the journal.
  if (record->sequence != 0) {
    // The flags have to be cleared before the row is stored. The confirm test relies on it: its
    // second confirm of the same row must find nothing owed and be answered 140.
    record->settle_flags = 0;
    zel_report_add_transaction(record, 0, 0);
  }
  return 0;
}

// Clears what is owed and stores the row as finishing does, but counts separately, so a test can
// tell a cancel from a confirm.
ResultCode stand_in_reverse(NetworkHandle*, const TransactionRequest*, TransactionRecord* record) {
  ++g_rec.reverse_calls;
  record->settle_flags = 0;
  zel_report_add_transaction(record, 0, 0);
  return 0;
}

// Leaves the card untouched and gives back only the prepared result, so no swipe is needed. A null
// message is stored as "", since a std::string cannot be assigned from a null pointer.
ResultCode stand_in_card(MagCardData*, void*, uint8_t*, const char* message) {
  ++g_rec.card_reads;
  g_rec.prompt = message != nullptr ? message : "";
  return g_rec.card_result;
}

ResultCode stand_in_logon(uint32_t, NetworkHandle*) { return 0; }

// Keeps the horizontal offset alone, because the picture test is about centring and not about the
// dots.
ResultCode stand_in_print(const uint8_t*, uint16_t x, uint16_t, uint16_t) {
  g_rec.print_offsets.push_back(x);
  return 0;
}

NetworkHandle* stand_in_get_handle(uint32_t) { return nullptr; }
ResultCode stand_in_close_handle(NetworkHandle*, uint8_t) { return 0; }

// Filled by position, so the order must follow the members of CashServices. Tests that need one
// different service copy this table and replace that single member.
constexpr CashServices kStandIns = {
    stand_in_financial, stand_in_parted,    stand_in_finalize,   stand_in_reverse,
    stand_in_card,      stand_in_logon,     stand_in_print,      stand_in_get_handle,
    stand_in_close_handle};

// A transaction body: request code, operator, amount, bill and payment
// ids, sequence, password, time-out, split list.
std::string body(const std::string& amount, uint32_t operator_code = 0, uint32_t sequence = 0,
                 const std::string& multi = "", const std::string& bill = "",
                 const std::string& payment = "") {
  // The operator code follows the request code without a separator. body("150000") gives "00070",
  // "150000", two empty fields, "0" and three more empty fields: eight in all. Operator 9935 makes
  // the first field "00079935". Password and time-out are left empty in every request built here.
  return "0007" + std::to_string(operator_code) + FS + amount + FS + bill + FS + payment + FS +
         std::to_string(sequence) + FS + "" + FS + "" + FS + multi;
}

class CashRequests : public UiScreenTest {
 protected:
  // The order matters: the pseudo-terminal has to exist and the channel settings have to be stored
  // before zel_cash_init uses them, and the journal has to be open before a test stores rows.
  void SetUp() override {
    UiScreenTest::SetUp();
    // A skip in the base class's SetUp returns from that function only, so it has to be looked for
    // here before anything is opened.
    if (IsSkipped()) return;
    zel_sys_set_test_clock(1);
    line_ = std::make_unique<PtyPair>("/dev/ttyS3");
    ASSERT_TRUE(line_->ok());
    ASSERT_EQ(zel_config_set_number("configuration", "pcpose", ZEL_CASH_MORVANID), 0);
    ASSERT_EQ(zel_config_set_number("configuration", "pcposc", ZEL_CHANNEL_COM1), 0);
    ASSERT_EQ(zel_config_set_number("local", "pcposbaudrate", 115200), 0);
    ASSERT_EQ(zel_config_set_text("configuration", "tc", "12345678"), 0);
    ASSERT_EQ(zel_config_set_text("configuration", "mc", "987654321012345"), 0);
    ASSERT_EQ(zel_cash_init(), 0);
    ASSERT_EQ(zel_report_open(), 0);
    g_rec = Recorder{};
    zel_cash_set_services(&kStandIns);
  }
  void TearDown() override {
    if (!IsSkipped()) {
      // Undone roughly in reverse: handlers and cash state let go of the line before line_
      // destroys the pseudo-terminal under them.
      zel_cash_handlers_reset_state();
      zel_report_close();
      zel_cash_reset_state();
      line_.reset();
      // The test clock is global state; left on, it would carry over into the tests that follow.
      zel_sys_set_test_clock(0);
    }
    UiScreenTest::TearDown();
  }

  // The register sends one request; the terminal reads and serves it; what
  // came back on the line.
  Reply serve(uint16_t type, uint16_t sub_type, const std::string& data) {
    // Sent from a second thread because a frame larger than the line's buffer blocks the sender
    // until the terminal reads, and the terminal reads on this thread.
    std::thread peer([&] { line_->send(zel_test_morvanid_frame(type, sub_type, data)); });
    uint8_t key = 0;
    const ResultCode read = zel_cash_handle_request(&key, 2000);
    peer.join();
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void. After a failed read the key is normally still 0, no handler runs and the Reply comes
    // back with present false.
    EXPECT_EQ(read, 0);
    // The register reads while the terminal writes: a long reply does not
    // fit the line's buffer.
    std::atomic<bool> served{false};
    // Written by the reader thread alone and looked at here only after the join, so it needs no
    // lock.
    std::string bytes;
    std::thread reader([&] {
      int quiet = 0;
      // Goes on for as long as the request is being served, however quiet the line is, and ends
      // once 20 passes in a row brought nothing. With a 10 ms poll that is about 200 ms of
      // silence, which is also how a test for "no reply" comes to its end.
      while (quiet < 20 || !served) {
        pollfd p{line_->master(), POLLIN, 0};
        if (poll(&p, 1, 10) == 1 && (p.revents & POLLIN) != 0) {
          char chunk[4096];
          const ssize_t got = ::read(line_->master(), chunk, sizeof chunk);
          if (got > 0) {
            bytes.append(chunk, static_cast<size_t>(got));
            // Any bytes start the count again, so a pause between two parts of a long reply does
            // not cut it.
            quiet = 0;
            continue;
          }
        }
        ++quiet;
      }
    });
    // The key that reading the request produced selects the handler, as it does outside the tests.
    // Status inquiries have a key of their own.
    if (key == ZEL_CASH_KEY_STATUS) {
      zel_cash_handle_status(5000);
    } else if (key == ZEL_CASH_KEY_ACTION) {
      zel_cash_handle_action(5000);
    }
    // Set only after the handler has returned; set earlier, a slow handler could be taken for a
    // silent one.
    served = true;
    reader.join();
    return parse_reply(bytes);
  }

  // A journal row the confirm and cancel requests look up.
  void store_row(uint32_t sequence, const char* amount, SettleFlags flags) {
    // make_unique zeroes the record, so fields not set below read as 0 or as empty text.
    auto record = std::make_unique<TransactionRecord>();
    record->type = 33;
    record->sequence = sequence;
    std::snprintf(record->amount, sizeof record->amount, "%s", amount);
    std::snprintf(record->masked_card, sizeof record->masked_card, "6219860000007890");
    // The tests pass 2 for a purchase that still waits to be confirmed or cancelled and 0 for one
    // with nothing owed.
    record->settle_flags = flags;
    record->save_to_journal = 1;
    record->date_time = DateTimeRecord{9, 15, 0, 0, 2026, 3, 21, 0, {}};
    ASSERT_EQ(zel_report_add_transaction(record.get(), 0, 0), 0);
  }

  std::unique_ptr<PtyPair> line_;
};

}  // namespace

namespace {

// Reply fields of a transaction: 0 request code and status, 1 amount,
// 2 card, 3 sequence, 4 date-time, 5 reference, 6 terminal, 7 merchant,
// 8 real amount, 9 discount, 10 version, 11 invoice, 12 bank invoice.
struct Refusal {
  const char* name;
  uint16_t sub_type;
  std::string data;
  // Stored as the "mae" setting before the request is sent, so each case states the setting it
  // runs under.
  int32_t mae;
  // The request code 0007 given back, followed by three digits of status.
  const char* status;
};

// A refused request still gets a full reply of 13 fields: the terminal and merchant numbers are
// filled in, while the card is empty and the sequence is "0000".
TEST_F(CashRequests, RefusalsBeforeTheEngineReadNoCardAndFinalizeNothing) {
  // 999 and 500000001 lie one outside the range 1000 to 500000000 of sub_type 0x5057. For the
  // voucher, 30000 alone gives 120 and operator 9913 alone gives 125; with both wrong the answer
  // is 125, so the later check replaces the earlier status.
  const Refusal cases[] = {
      {"range top + 1", 0x5057, body("500000001"), 0, "0007120"},
      {"below range", 0x5057, body("999"), 0, "0007120"},
      {"voucher amount", 0x5276, body("30000", 9935), 0, "0007120"},
      {"voucher operator", 0x5276, body("50000", 9913), 0, "0007125"},
      {"later failure wins", 0x5276, body("30000", 9913), 0, "0007125"},
      {"split while off", 0x4570, body("150000", 0, 0, "IR1:50"), 0, "0007135"},
      {"unknown sub_type", 0x4571, body("150000"), 0, "0007126"},
      // A purchase of nothing is refused before any card is read.
      {"purchase of 0", 0x4570, body("0"), 0, "0007120"},
      {"purchase of 000", 0x4580, body("000"), 0, "0007120"},
      {"purchase without amount", 0x4570, body(""), 0, "0007120"},
      {"confirmed later of 0", 0x5054, body("0"), 0, "0007120"},
      {"credit while off", 0x4591, body("150000"), 0, "0007501"},
      // Goods groups that cannot be built refuse the request.
      {"food data", 0x5053, body("150000") + FS + FS + FS + FS + "1 123456789", 0, "0007129"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so a count of 0 below speaks for this case alone.
    g_rec = Recorder{};
    ASSERT_EQ(zel_config_set_number("configuration", "mae", c.mae), 0);
    const Reply reply = serve(ZEL_CASH_TRANSACTION, c.sub_type, c.data);
    ASSERT_TRUE(reply.present);
    EXPECT_EQ(reply.type, ZEL_CASH_TRANSACTION_REPLY);
    EXPECT_EQ(reply.sub_type, c.sub_type);
    const auto f = reply.fields();
    // Fatal, because the lines below index up to field 7 and would read past a shorter list.
    ASSERT_EQ(f.size(), 13u);
    EXPECT_EQ(f[0], c.status);
    EXPECT_EQ(f[2], "");
    EXPECT_EQ(f[3], "0000");
    EXPECT_EQ(f[6], "12345678");
    EXPECT_EQ(f[7], "987654321012345");
    EXPECT_EQ(g_rec.card_reads, 0);
    EXPECT_EQ(g_rec.parted_calls + g_rec.engine_calls, 0);
    EXPECT_EQ(g_rec.finalize_calls, 0);
  }
}

TEST_F(CashRequests, RangeEndsPassAndTheWholeTransactionIsFinalized) {
  // Both ends belong to the range; the refusals above take the values just outside it.
  for (const char* amount : {"1000", "500000000"}) {
    g_rec = Recorder{};
    const Reply reply = serve(ZEL_CASH_TRANSACTION, 0x5057, body(amount));
    ASSERT_TRUE(reply.present);
    EXPECT_EQ(reply.fields()[0], "0007000") << amount;
    EXPECT_EQ(g_rec.engine_calls, 1);
    // Sub_type 0x5057 runs as type 55 through the financial service. The purchase 0x4570 goes
    // through the parted one instead, so the two are counted apart.
    EXPECT_EQ(g_rec.engine_type, 55u);
    EXPECT_EQ(g_rec.finalize_calls, 1);
  }
}

struct EngineCase {
  // The card's result comes first: when it is not 0, the engine values of the case are never used.
  ResultCode card;
  ResultCode engine;
  uint8_t failed;
  uint32_t response_code;
  const char* status;
  int finalized;
};

// The same number means different things to finalizing depending on where it arises. A time-out,
// 10, answers 127 both times, but is finalized only when it came from the engine, since after a
// card time-out no transaction was started. A host refusal such as 55 is finalized too, with the
// host's code as status.
TEST_F(CashRequests, EngineResultsMapToReplyStatuses) {
  const EngineCase cases[] = {
      {4, 0, 0, 0, "0007128", 0},     // swipe cancelled: no finalize
      {10, 0, 0, 0, "0007127", 0},    // card time-out: the engine never ran
      {0, 0, 0, 55, "0007055", 1},    // the host's code
      {0, 4, 0, 0, "0007128", 0},
      {0, 10, 0, 0, "0007127", 1},
      {0, 43, 0, 0, "0007132", 1},
      {0, 174, 0, 0, "0007132", 1},
      {0, 257, 0, 0, "0007136", 1},
      {0, 3, 0, 0, "0007129", 0},
      {0, 0, 1, 0, "0007129", 0},     // the parted failure flag
  };
  for (const EngineCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.card << "/" << c.engine << "/" << int(c.failed));
    g_rec = Recorder{};
    g_rec.card_result = c.card;
    g_rec.engine_result = c.engine;
    g_rec.failed_flag = c.failed;
    g_rec.response_code = c.response_code;
    const Reply reply = serve(ZEL_CASH_TRANSACTION, 0x4570, body("150000"));
    ASSERT_TRUE(reply.present);
    EXPECT_EQ(reply.fields()[0], c.status);
    // The engine may run only after a card result of 0; a cancelled or timed-out swipe must stop
    // before it.
    EXPECT_EQ(g_rec.parted_calls, c.card == 0 ? 1 : 0);
    EXPECT_EQ(g_rec.finalize_calls, c.finalized);
  }
}

TEST_F(CashRequests, ApprovedPurchaseReplyCarriesTheShortCardAndJalaliTime) {
  // Below the requested 150000, so the reply's discount must be the difference, 10000.
  g_rec.real_amount = "140000";
  const Reply reply = serve(ZEL_CASH_TRANSACTION, 0x4570, body("150000"));
  ASSERT_TRUE(reply.present);
  const auto f = reply.fields();
  ASSERT_EQ(f.size(), 13u);
  EXPECT_EQ(f[0], "0007000");
  EXPECT_EQ(f[1], "150000");
  // The first six and the last four digits of the record's card 6037990000007890, joined by a
  // dash.
  EXPECT_EQ(f[2], "603799-7890");
  EXPECT_EQ(f[3], "0042");
  EXPECT_EQ(f[4], "0501011030");   // 21 March 2026 is 1 Farvardin 1405
  // The record's 17 digits cut to the first 14.
  EXPECT_EQ(f[5], "12345678901234");
  EXPECT_EQ(f[8], "140000");
  EXPECT_EQ(f[9], "10000");
  EXPECT_EQ(f[10].size(), 5u);
  // The prompt is the text the handler passed to the card reader. It shows the amount in groups of
  // three, while the reply carries it without commas.
  EXPECT_NE(g_rec.prompt.find("150,000"), std::string::npos) << g_rec.prompt;
  // The register's purchase waits for a card and says so.
  char swipe[ZEL_I18N_TEXT_SIZE];
  zel_i18n_gettext("kart ra bekeshid", swipe);
  // An empty translation would reduce the search below to a lone line break, which proves nothing
  // about the swipe text.
  ASSERT_NE(swipe[0], '\0');
  EXPECT_NE(g_rec.prompt.find(std::string("\n") + swipe), std::string::npos) << g_rec.prompt;
  EXPECT_EQ(reply.data.find("6037991234567890"), std::string::npos);
}

// With the register on (and "pcpospt" 0) the idle screen reads no card: a
// card swiped there is not kept for the register's next purchase, which
// waits for a card of its own.
TEST_F(CashRequests, ACardSwipedBeforeTheRequestDoesNotPayForIt) {
  CashServices services = kStandIns;
  services.read_card = zel_card_manager_read;
  zel_cash_set_services(&services);
  sim_push_swipe("6037990000001111=2512");   // at the idle screen
  ASSERT_EQ(sim_pending_events(), 1u);
  std::atomic<bool> stop{false};
  // Waits until the first swipe has gone from the simulator's queue, which shows that the terminal
  // has dealt with it, and only then swipes the second card. Pushed earlier, both would be waiting
  // at once and the test could not tell them apart.
  std::thread cardholder([&] {
    // The card asked for, swiped once the terminal waits for it.
    while (!stop && sim_pending_events() != 0) zel_sys_delay(5);
    if (!stop) sim_push_swipe("6037990000002222=2512");
  });
  const Reply reply = serve(ZEL_CASH_TRANSACTION, 0x4570, body("150000"));
  // Lets the thread end even when the first swipe was never taken from the queue; without it the
  // join would hang.
  stop = true;
  cardholder.join();
  ASSERT_TRUE(reply.present);
  EXPECT_EQ(g_rec.parted_calls, 1);
  EXPECT_NE(g_rec.track2.find("6037990000002222"), std::string::npos)
      << "the engine was given " << g_rec.track2;
}

TEST_F(CashRequests, DiscountIsComputedBeyondThirtyTwoBits) {
  // Above 4294967295, the largest 32-bit value. 5000000000 less 100 is 4999999900, which
  // arithmetic in 32 bits would get wrong.
  g_rec.amount = "5000000000";
  g_rec.real_amount = "100";
  const Reply reply = serve(ZEL_CASH_TRANSACTION, 0x4570, body("5000000000"));
  ASSERT_TRUE(reply.present);
  EXPECT_EQ(reply.fields()[9], "4999999900");
}

TEST_F(CashRequests, BalanceRepliesZeroAmounts) {
  const Reply reply = serve(ZEL_CASH_TRANSACTION, 0x5962, body("777"));
  ASSERT_TRUE(reply.present);
  EXPECT_EQ(reply.fields()[1], "0");
  EXPECT_EQ(reply.fields()[8], "0");
  EXPECT_EQ(g_rec.engine_type, 39u);
}

// The steps build on one another: an unknown sequence gives 126, an amount wrong by one gives 120,
// and neither finalizes. The right pair finalizes once and clears the row, so the same request
// afterwards gives 140 and the count stays at 1.
TEST_F(CashRequests, ConfirmChecksSequenceAmountAndWhatIsStillOwed) {
  store_row(17, "150000", 2);
  Reply reply = serve(ZEL_CASH_TRANSACTION, 0x5055, body("150000", 0, 18));
  EXPECT_EQ(reply.fields()[0], "0007126");
  reply = serve(ZEL_CASH_TRANSACTION, 0x5055, body("150001", 0, 17));
  EXPECT_EQ(reply.fields()[0], "0007120");
  EXPECT_EQ(g_rec.finalize_calls, 0);
  reply = serve(ZEL_CASH_TRANSACTION, 0x5055, body("150000", 0, 17));
  EXPECT_EQ(reply.fields()[0], "0007000");
  EXPECT_EQ(g_rec.finalize_calls, 1);
  reply = serve(ZEL_CASH_TRANSACTION, 0x5055, body("150000", 0, 17));
  EXPECT_EQ(reply.fields()[0], "0007140");
  EXPECT_EQ(g_rec.finalize_calls, 1);
  EXPECT_EQ(g_rec.card_reads, 0);
}

// The same look-up as a confirm, but the row has to go to the reversal and must not be finished as
// well.
TEST_F(CashRequests, CancelReversesTheWaitingPurchase) {
  store_row(17, "150000", 2);
  const Reply reply = serve(ZEL_CASH_TRANSACTION, 0x5056, body("150000", 0, 17));
  EXPECT_EQ(reply.fields()[0], "0007000");
  EXPECT_EQ(g_rec.reverse_calls, 1);
  EXPECT_EQ(g_rec.finalize_calls, 0);
}

// Two purchases waiting for the register: a confirm or cancel of the older
// one, still owed, says it is owed and not the last (the terminal settles
// it itself), not that it is settled; the last one is still the register's.
TEST_F(CashRequests, OlderOwedRowIsReportedOwedNotSettled) {
  // The order of storing counts: 7 becomes the last row and 6 the older one, though both are owed.
  store_row(6, "150000", 2);
  store_row(7, "250000", 2);
  for (const uint16_t sub_type : {uint16_t{0x5056}, uint16_t{0x5055}}) {
    const Reply reply = serve(ZEL_CASH_TRANSACTION, sub_type, body("150000", 0, 6));
    EXPECT_EQ(reply.fields()[0], "0007141") << sub_type;
  }
  EXPECT_EQ(g_rec.reverse_calls, 0);
  EXPECT_EQ(g_rec.finalize_calls, 0);
  // Shows that the two refused requests left the last row untouched, so the register can still
  // cancel it.
  const Reply last = serve(ZEL_CASH_TRANSACTION, 0x5056, body("250000", 0, 7));
  EXPECT_EQ(last.fields()[0], "0007000");
  EXPECT_EQ(g_rec.reverse_calls, 1);
}

TEST_F(CashRequests, PurchaseWaitingForTheRegisterIsNotFinalized) {
  const Reply reply = serve(ZEL_CASH_TRANSACTION, 0x5054, body("150000"));
  EXPECT_EQ(reply.fields()[0], "0007000");
  EXPECT_EQ(g_rec.finalize_calls, 0);
  DateTimeRecord settle{};
  // Only the result of the read is checked, which tells that a settle-time is stored, not which
  // one it is.
  EXPECT_EQ(zel_config_get_datetime("local", "settle-time", &settle), 0);
}

TEST_F(CashRequests, BodyThatDoesNotParseGetsNoReply) {
  // Two characters are less than the four of a request code, so there is nothing to give back in a
  // reply. The terminal stays silent rather than answer with an error status.
  const Reply reply = serve(ZEL_CASH_TRANSACTION, 0x4570, "00");
  EXPECT_FALSE(reply.present);
  EXPECT_EQ(g_rec.card_reads, 0);
}

TEST_F(CashRequests, InquiryRowsCarryTheShortCardOnly) {
  store_row(17, "150000", 0);
  // The chain has to begin with a std::string: FS is a char, and two chars added together make a
  // number, not a text.
  Reply reply = serve(ZEL_CASH_INQUIRY, 0x7071, std::string("0") + FS + FS);
  ASSERT_TRUE(reply.present);
  EXPECT_EQ(reply.type, ZEL_CASH_INQUIRY);
  EXPECT_EQ(reply.sub_type, 0x7071u);
  // Status and number of rows come first, then the row with a status of its own. 17776 is 0x4570,
  // the purchase sub_type, for the stored type 33. The sequence is padded to four digits, 09:15 on
  // 21 March 2026 becomes "0501010915", and the byte 0x1D closes the row.
  const std::string row = std::string("000") + FS + "1" + FS + "000" + FS + "17776" + FS +
                          "150000" + FS + "621986-7890" + FS + "0017" + FS + "0501010915" + FS +
                          FS + "12345678" + FS + "987654321012345" + FS + FS + "0" + "\x1D";
  EXPECT_EQ(reply.data, row);

  // Sub_type 0x7072 looks up one sequence. 18 was not stored, so the answer is 126 with a count of
  // 0 and no row.
  reply = serve(ZEL_CASH_INQUIRY, 0x7072, std::string("18") + FS + FS);
  EXPECT_EQ(reply.data, std::string("126") + FS + "0" + FS);
  // Row 17 exists, yet 0x5051 answers 126 for it, so the sub_type takes part in the decision and
  // not just the sequence.
  reply = serve(ZEL_CASH_INQUIRY, 0x5051, std::string("17") + FS + FS);
  EXPECT_EQ(reply.data, std::string("126") + FS + "0" + FS);
  // Without a time range 0x7073 succeeds with no rows. The next request adds one: the two literals
  // join into 24 digits, the first and last minute of 21 March 2026, and the row of 09:15 falls
  // between them.
  reply = serve(ZEL_CASH_INQUIRY, 0x7073, std::string("0") + FS + FS);
  EXPECT_EQ(reply.data, std::string("000") + FS + "0" + FS);
  reply = serve(ZEL_CASH_INQUIRY, 0x7073,
                std::string("0") + FS + "202603210000" "202603212359" + FS);
  // Six characters cover "000", the count "1" and their two separators; the row itself was checked
  // in full above.
  EXPECT_EQ(reply.data.substr(0, 6), std::string("000") + FS + "1" + FS);
}

TEST_F(CashRequests, BigJournalInquiryWritesTheWholeRowsThatFit) {
  auto record = std::make_unique<TransactionRecord>();
  record->type = 33;
  record->save_to_journal = 1;
  // Long amounts and a 27-digit reference make each row wide, so the rows outgrow one reply with
  // fewer of them.
  std::snprintf(record->amount, sizeof record->amount, "123456789012345");
  std::snprintf(record->real_amount, sizeof record->real_amount, "123456789012345");
  std::snprintf(record->reference_number, sizeof record->reference_number, "%s",
                std::string(27, '9').c_str());
  record->date_time = DateTimeRecord{9, 15, 0, 0, 2026, 3, 21, 0, {}};
  record->sequence = 1;
  ASSERT_EQ(zel_report_add_transaction(record.get(), 0, 0), 0);
  // The other rows are copies of the first, written in one go.
  constexpr uint32_t kRows = 700;   // about 90,000 bytes of rows
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(data_path("report.db").c_str(), &db), SQLITE_OK);
  // The temporary table takes over all columns as they are, so the test need not know them. Its
  // single row gets a new sequence and is inserted again, starting from 2 because row 1 is already
  // stored. One transaction around it all avoids a commit for each of the 699 inserts.
  std::string sql = "BEGIN; CREATE TEMP TABLE copy AS SELECT * FROM transactions;";
  for (uint32_t i = 2; i <= kRows; ++i) {
    sql += "UPDATE copy SET Sequence = " + std::to_string(i) +
           "; INSERT INTO transactions SELECT * FROM copy;";
  }
  sql += "COMMIT;";
  // Not fatal, so that the database is closed even when the script fails.
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_close(db);
  const Reply reply = serve(ZEL_CASH_INQUIRY, 0x7075, std::string("0") + FS + FS);
  ASSERT_TRUE(reply.present);
  ASSERT_LE(reply.data.size(), ZEL_CASH_DATA_SIZE);
  const auto f = reply.fields();
  const uint32_t count = static_cast<uint32_t>(std::stoul(f[1]));
  // The bounds are loose on purpose: the reply must hold a good number of rows, yet not all 700,
  // which shows that it was cut to fit.
  EXPECT_GT(count, 300u);
  EXPECT_LT(count, kRows);
  // Each whole row ends in 0x1D, so the number of these bytes has to match the count the reply
  // announces.
  EXPECT_EQ(static_cast<uint32_t>(std::count(reply.data.begin(), reply.data.end(), '\x1D')), count);
  // A reply cut in the middle of a row would end in some other byte.
  EXPECT_EQ(reply.data.back(), '\x1D');
}

TEST_F(CashRequests, StatusInquiryReportsTheTerminalStatus) {
  for (uint32_t status : {ZEL_CASH_STATUS_CARD_WAIT, ZEL_CASH_STATUS_READY}) {
    zel_cash_set_status(status);
    const Reply reply = serve(ZEL_CASH_INQUIRY, ZEL_CASH_STATUS_INQUIRY, "");
    ASSERT_TRUE(reply.present);
    EXPECT_EQ(reply.sub_type, ZEL_CASH_STATUS_INQUIRY);
    const auto f = reply.fields();
    EXPECT_EQ(f[0], "000");
    EXPECT_EQ(f[1], "1");
    // Three characters as long as the status has a single digit, which holds for the replies
    // expected here.
    EXPECT_EQ(f[2], "00" + std::to_string(status));
    EXPECT_EQ(f[3], "32897");   // 0x8081
  }
}

std::string pbm(uint32_t width, uint32_t height) {
  // In a P4 picture eight dots share a byte and each row is filled up to a whole byte. Width 200
  // takes 25 bytes a row, so 16 rows take 400. 0xAA alternates set and clear dots.
  return "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n" +
         std::string((width + 7) / 8 * height, '\xAA');
}

TEST_F(CashRequests, PictureIsPrintedCentredUpToThePaperWidth) {
  struct {
    uint32_t width;
    const char* status;
    std::vector<uint16_t> offsets;
  } cases[] = {{400, "0000130", {}}, {384, "0000000", {0}}, {200, "0000000", {92}}};
  // The paper is 384 dots wide. 200 dots leave 184, half of which is the offset 92; 384 dots start
  // at 0; 400 do not fit and are refused with 130 before anything is printed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    g_rec = Recorder{};
    const std::string image = pbm(c.width, 16);
    const Reply reply =
        serve(ZEL_CASH_PRINT, 0, std::to_string(image.size()) + FS + image);
    ASSERT_TRUE(reply.present);
    EXPECT_EQ(reply.type, 0u);
    // These are four zero bytes, not the digit "0". The expected status is written with digits in
    // their place, so the next check leaves out the first four characters on both sides.
    EXPECT_EQ(reply.data.substr(0, 4), std::string(4, '\0'));
    EXPECT_EQ(reply.fields()[0].substr(4), std::string(c.status).substr(4));
    EXPECT_EQ(g_rec.print_offsets, c.offsets);
  }
  const std::string image = pbm(200, 16);
  // Announces one byte more than it sends. The lengths disagree, so the request gets no reply at
  // all.
  EXPECT_FALSE(serve(ZEL_CASH_PRINT, 0, std::to_string(image.size() + 1) + FS + image).present);
}

TEST_F(CashRequests, ReportWritesEveryGroupAndNeedsItsSubType) {
  ASSERT_EQ(zel_config_set_number("configuration", "ulmir", 0), 0);
  Reply reply = serve(ZEL_CASH_REPORT, 0x5051, body(""));
  ASSERT_TRUE(reply.present);
  EXPECT_EQ(reply.sub_type, 0x5051u);
  // The group marked "5", with zero totals and empty fields after them. It has to be the end of
  // the reply, which shows that the report was written through to its last group although the
  // journal is empty.
  const std::string credit = std::string("5") + FS + "0" + FS + "0" + FS + FS + FS + FS + FS;
  // Guards the subtraction below: the sizes are unsigned, so a shorter reply would wrap round to a
  // huge position and substr would throw.
  ASSERT_GE(reply.data.size(), credit.size());
  EXPECT_EQ(reply.data.substr(reply.data.size() - credit.size()), credit);
  EXPECT_NE(reply.data.find(std::string(1, FS) + "1" + FS + "0" + FS + "0" + FS + "0" + FS),
            std::string::npos);
  // The same body with sub_type 0x5050 gets no reply, so the body alone is not enough.
  EXPECT_FALSE(serve(ZEL_CASH_REPORT, 0x5050, body("")).present);
}

TEST_F(CashRequests, VersionReplyCarriesPcposvAsStoredNow) {
  // Stored after SetUp has already initialised the cash channel, so a value remembered from that
  // moment would not be 9.
  ASSERT_EQ(zel_config_set_number("configuration", "pcposv", 9), 0);
  const Reply reply = serve(ZEL_CASH_VERSION, 0xFFFF, "");
  ASSERT_TRUE(reply.present);
  EXPECT_EQ(reply.type, 0xFFFFu);
  EXPECT_EQ(reply.version, 9);
  EXPECT_EQ(reply.data, "");
}

// Too little battery to serve it: the register hears so at once, and no
// card is asked for.
TEST_F(CashRequests, ARequestAtACriticalBatteryIsAnsweredBusy) {
  // The level is 2, on battery power. It is set before the request arrives, because the check
  // comes when its key is acted on.
  sim_set_battery({SIM_POWER_BATTERY, 2, false});
  std::thread peer([&] {
    line_->send(zel_test_morvanid_frame(ZEL_CASH_TRANSACTION, 0x4570, body("150000")));
  });
  uint8_t key = 0;
  const ResultCode read = zel_cash_handle_request(&key, 2000);
  peer.join();
  ASSERT_EQ(read, 0);
  ASSERT_EQ(key, ZEL_CASH_KEY_ACTION);
  std::string bytes;
  // Does the register's reading while this thread acts on the key. The key goes through
  // zel_action_key_pressed rather than straight to the cash handler as in serve, since that is
  // where the battery refusal shows.
  std::thread reader([&] { bytes = read_frame(line_->master(), 5000); });
  EXPECT_EQ(zel_action_key_pressed(key), -1);
  reader.join();
  // Put back before the fatal checks, which could leave the function early and let later tests run
  // on an empty battery.
  sim_set_battery({SIM_POWER_EXTERNAL, 100, false});
  const Reply reply = parse_reply(bytes);
  ASSERT_TRUE(reply.present);
  EXPECT_EQ(reply.type, ZEL_CASH_TRANSACTION_REPLY);
  EXPECT_EQ(reply.fields()[0], "0007137");
  EXPECT_EQ(g_rec.card_reads, 0);
}

TEST_F(CashRequests, NotificationGetsNoReply) {
  // A notification with two fields added after the usual body. serve finds the line quiet and
  // hands back a Reply with present false.
  const Reply reply = serve(ZEL_CASH_NOTIFICATION, 130, body("") + FS + "hello" + FS);
  EXPECT_FALSE(reply.present);
}

}  // namespace

namespace {

// The register program of tools/ against the terminal's TCP listener: what
// it printed for its request, served as the idle screen serves it.
std::string run_register_program(const std::string& request) {
  // SetUp has opened the serial line, so that state has to go before the channel and port are
  // stored and the listener is started.
  zel_cash_reset_state();
  const ZelHeldPort port;
  EXPECT_EQ(zel_config_set_number("configuration", "pcposc", ZEL_CHANNEL_TCP_LISTENER), 0);
  EXPECT_EQ(zel_config_set_number("configuration", "pcposep", port), 0);
  EXPECT_EQ(zel_cash_init(), 0);
  std::string printed;
  // The program blocks until it has its answer, so it runs beside this thread, which plays the
  // idle screen and serves the request.
  std::thread program([&] {
    // Error output is joined to the normal output, so a failing program shows its message in the
    // text the tests print.
    const std::string command = std::string(ZEL_SOURCE_DIR) +
                                "/tools/cash_register.py --wait 10 --tcp 127.0.0.1:" +
                                std::to_string(port) + " " + request + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[256];
    while (pipe != nullptr && fgets(buffer, sizeof buffer, pipe) != nullptr) printed += buffer;
    if (pipe != nullptr) pclose(pipe);
  });
  uint8_t key = 0;
  bool read = false;
  // Asks up to 500 times with 10 ms between, at least 5 s in all, which leaves the program time to
  // start and connect.
  for (int i = 0; i < 500 && !read; ++i) {
    read = zel_widget_idle_key_event(&key) == 0;
    if (!read) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(read);
  EXPECT_EQ(key, ZEL_CASH_KEY_ACTION);
  if (read) {
    EXPECT_EQ(zel_cash_handle_action(5000), 0);
  }
  // The program's thread fills printed, so it has to end before the text is returned.
  program.join();
  return printed;
}

TEST_F(CashRequests, RegisterProgramFramesARequestAndPrintsTheReply) {
  ASSERT_EQ(zel_config_set_number("configuration", "pcposv", 7), 0);
  store_row(17, "150000", 0);
  const std::string printed = run_register_program("inquiry 17");
  // "inquiry 17" becomes sub_type 0x7072, the look-up of one sequence, and version 7 comes from
  // the setting stored above.
  EXPECT_NE(printed.find("type 0x0B6C sub_type 0x7072 version 7"), std::string::npos) << printed;
  EXPECT_NE(printed.find("digest ok"), std::string::npos) << printed;
  // The reply's fields by name.
  EXPECT_NE(printed.find("  status: 000\n  rows: 1\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("  row 0 card: 621986-7890\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("  row 0 sequence: 0017\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("  row 0 amount: 150000\n"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("field "), std::string::npos) << printed;
}

// The version reply carries no data: its answer is the header's version
// byte, "pcposv" as stored now, which the program names.
TEST_F(CashRequests, RegisterProgramPrintsTheVersionOfAVersionReply) {
  // The version travels in a single header byte: 0 and 255 are its two ends.
  for (const int32_t version : {0, 7, 255}) {
    SCOPED_TRACE(version);
    ASSERT_EQ(zel_config_set_number("configuration", "pcposv", version), 0);
    const std::string printed = run_register_program("version");
    EXPECT_NE(printed.find("type 0xFFFF sub_type 0xFFFF version " + std::to_string(version) +
                           " length 0\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("\n  version: " + std::to_string(version) + "\n"), std::string::npos)
        << printed;
  }
}

// Two requests sent back to back on one connection: the first one's
// exchange leaves the connection open for the second, which the idle
// screen then serves in turn.
TEST_F(CashRequests, RequestsBackToBackOnOneConnectionAreServedInTurn) {
  zel_cash_reset_state();
  const ZelHeldPort port;
  ASSERT_EQ(zel_config_set_number("configuration", "pcposc", ZEL_CHANNEL_TCP_LISTENER), 0);
  ASSERT_EQ(zel_config_set_number("configuration", "pcposep", port), 0);
  ASSERT_EQ(zel_cash_init(), 0);
  store_row(17, "150000", 0);
  store_row(18, "90000", 0);
  const int peer = zel_test_connect(port);
  ASSERT_GE(peer, 0);
  // Joined and sent in one call, so the second request can already be waiting while the first is
  // being served.
  const std::string frames =
      zel_test_morvanid_frame(ZEL_CASH_INQUIRY, 0x7072, std::string("17") + FS + FS) +
      zel_test_morvanid_frame(ZEL_CASH_INQUIRY, 0x7072, std::string("18") + FS + FS);
  ASSERT_EQ(send(peer, frames.data(), frames.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(frames.size()));
  std::vector<Reply> replies;
  for (int pass = 0; pass < 1000 && replies.size() < 2; ++pass) {
    uint8_t key = 0;
    // Each request has to come up as a new key event. If the first exchange dropped the waiting
    // bytes, the second event would never come and only one reply would be collected.
    if (zel_widget_idle_key_event(&key) == 0 && key == ZEL_CASH_KEY_ACTION) {
      zel_cash_handle_action(5000);
      // Each reply is read before the next request is served, because read_frame keeps only one
      // frame of what it finds.
      replies.push_back(parse_reply(read_frame(peer, 2000)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  close(peer);
  ASSERT_EQ(replies.size(), 2u);
  // The separators on both sides make this match a whole field and not part of a longer number.
  EXPECT_NE(replies[0].data.find(std::string(1, FS) + "0017" + FS), std::string::npos);
  EXPECT_NE(replies[1].data.find(std::string(1, FS) + "0018" + FS), std::string::npos);
}

// The register gave up waiting and closed its connection while the engine
// ran; the screens' key poll has seen the connection go. The reply cannot be
// delivered, so the terminal goes on at once instead of sitting out the
// write's 30 s behind its last wait screen.
std::atomic<bool> g_register_closed{false};

// Stands in for an engine during which the register hangs up. It first waits for the close, then
// lets the terminal notice it, and only then finishes as an approved purchase.
ResultCode parted_while_the_register_leaves(uint32_t type, uint32_t value,
                                            TransactionRequest* request, MagCardData* card,
                                            NetworkHandle* handle, TransactionRecord* record,
                                            uint8_t* failed) {
  while (!g_register_closed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // What every wait screen does between the worker's steps.
  for (int i = 0; i < 50 && g_cash_handle.accepted >= 0; ++i) {
    uint8_t key = 0;
    // This poll is where the terminal finds the connection gone. The loop ends when accepted turns
    // negative, or after 50 passes, about half a second.
    zel_widget_key_event(&key);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return stand_in_parted(type, value, request, card, handle, record, failed);
}

TEST_F(CashRequests, ARegisterThatGaveUpIsNotWaitedFor) {
  zel_cash_reset_state();
  zel_sys_set_test_clock(0);   // the write's time-out in real time
  const ZelHeldPort port;
  ASSERT_EQ(zel_config_set_number("configuration", "pcposc", ZEL_CHANNEL_TCP_LISTENER), 0);
  ASSERT_EQ(zel_config_set_number("configuration", "pcposep", port), 0);
  ASSERT_EQ(zel_cash_init(), 0);
  CashServices services = kStandIns;
  services.parted = parted_while_the_register_leaves;
  zel_cash_set_services(&services);
  // The flag is global, so it has to be cleared before the register's thread starts, or the engine
  // would not wait for the close.
  g_register_closed = false;
  std::atomic<bool> read{false};
  std::thread register_side([&] {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string frame = zel_test_morvanid_frame(ZEL_CASH_TRANSACTION, 0x4570, body("150000"));
    ASSERT_EQ(send(fd, frame.data(), frame.size(), 0), static_cast<ssize_t>(frame.size()));
    while (!read) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    close(fd);
    g_register_closed = true;
  });
  uint8_t key = 0;
  ResultCode got = 2;
  for (int i = 0; i < 500 && got != 0; ++i) {
    // Asked for only once the channel reports something ready; until then got keeps its non-zero
    // start value and the loop tries again.
    if (zel_cash_is_ready()) got = zel_cash_handle_request(&key, 2000);
    if (got != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Lets the register close only after its request has been read. It is set even when nothing was
  // read, since the thread waits for it and the join would otherwise never return.
  read = true;
  register_side.join();
  ASSERT_EQ(got, 0);
  ASSERT_EQ(key, ZEL_CASH_KEY_ACTION);
  const auto begin = std::chrono::steady_clock::now();
  // The full 30 s are allowed, so a terminal that waited for the dead connection would clearly
  // break the 10 s limit below.
  zel_cash_handle_action(30000);
  const auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_EQ(g_rec.parted_calls, 1);
  EXPECT_EQ(g_rec.finalize_calls, 1) << "the receipts follow at once";
  EXPECT_LT(took, std::chrono::seconds(10)) << "not the write's 30 s";
}

}  // namespace

namespace {

// What a second register meets while the first one's purchase waits in a
// screen or in the PIN entry.
struct SecondRequest {
  const char* name;
  uint16_t type;
  uint16_t sub_type;
  std::string data;
  uint32_t reply_type;
  uint32_t reply_sub_type;
  std::string reply_head;   // the reply data's first field; "" for a reply without data
};

struct SecondRegister {
  // Points into the test's own list of requests, which outlives each purchase that uses it.
  const SecondRequest* request = nullptr;
  uint8_t (*wait)() = nullptr;   // one pass of the screen's or PIN entry's poll
  uint16_t port = 0;
  std::string reply;
  std::chrono::milliseconds took{0};
};
SecondRegister g_second;

// The screens' key wait and the PIN entry's poll, one pass each.
uint8_t screen_poll() {
  // The key is thrown away; the poll is made for what it does with the waiting connection. The 0
  // gives it the same form as the PIN entry's poll, so either can be stored in wait.
  uint8_t key = 0;
  zel_widget_key_event(&key);
  return 0;
}
uint8_t pin_poll() { return zel_enc_pin_cancel_poll(); }

// The first register's purchase waits for its card and PIN meanwhile.
ResultCode parted_while_a_second_register_asks(uint32_t type, uint32_t value,
                                               TransactionRequest* request, MagCardData* card,
                                               NetworkHandle* handle, TransactionRecord* record,
                                               uint8_t* failed) {
  // Runs inside the first purchase, on the thread that serves it, so the first request is
  // certainly still open when the second register connects.
  const int second = zel_test_connect(g_second.port);
  if (second >= 0) {
    const std::string frame = zel_test_morvanid_frame(g_second.request->type,
                                                      g_second.request->sub_type,
                                                      g_second.request->data);
    const auto begin = std::chrono::steady_clock::now();
    if (send(second, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size())) {
      std::atomic<bool> answered{false};
      // Reading has to happen beside this thread, because the second register is served by the
      // polls made here; a blocking read in their place would wait for an answer nobody gives.
      std::thread reader([&] {
        g_second.reply = read_frame(second, 5000);
        answered = true;
      });
      // Ends without an answer too: read_frame gives up after 5 s and answered is set either way.
      while (!answered) {
        g_second.wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      reader.join();
      g_second.took = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - begin);
    }
    close(second);
  }
  return stand_in_parted(type, value, request, card, handle, record, failed);
}

// The first register asks a purchase it confirms later (0x5054); while it
// waits, a second register connects with a request of its own. The second
// is answered at once, "busy" unless its request is one every screen
// serves; the first gets its own reply, with its own sub_type, and the
// purchase is neither run twice nor finished early.
TEST_F(CashRequests, ASecondRegisterWhileAPurchaseWaitsIsAnsweredAtOnceAndTheFirstGetsItsReply) {
  // Built from a count, because a text literal would end at its first zero byte.
  const std::string busy_code = std::string(4, '\0') + "137";
  // The second register uses request code 0009 where the first uses 0007, so a reply that went to
  // the wrong one shows in its first field. substr(4) takes the 0007 off the usual body to make
  // room for it.
  const SecondRequest requests[] = {
      {"the same purchase", ZEL_CASH_TRANSACTION, 0x5054, "0009" + body("150000").substr(4),
       ZEL_CASH_TRANSACTION_REPLY, 0x5054, "0009137"},
      {"a balance", ZEL_CASH_TRANSACTION, 0x5962, "0009" + body("").substr(4),
       ZEL_CASH_TRANSACTION_REPLY, 0x5962, "0009137"},
      {"the last row", ZEL_CASH_INQUIRY, 0x7071, std::string("0") + FS + FS, ZEL_CASH_INQUIRY,
       0x7071, "137"},
      {"a picture", ZEL_CASH_PRINT, 0, std::string("0") + FS, 0, 0, busy_code},
      {"the report", ZEL_CASH_REPORT, 0x5051, "0009" + body("0").substr(4), ZEL_CASH_REPORT,
       0x5051, "0009137"},
      {"the version", ZEL_CASH_VERSION, 0xFFFF, "", ZEL_CASH_VERSION, 0xFFFF, ""},
      {"the status", ZEL_CASH_INQUIRY, ZEL_CASH_STATUS_INQUIRY, "", ZEL_CASH_INQUIRY,
       ZEL_CASH_STATUS_INQUIRY, "000"},
  };
  const std::pair<const char*, uint8_t (*)()> waits[] = {{"screen", screen_poll},
                                                        {"PIN entry", pin_poll}};
  // Real time, because the test measures how long the second register waited.
  zel_sys_set_test_clock(0);
  ASSERT_EQ(zel_config_set_number("configuration", "pcposv", 4), 0);
  for (const auto& [where, wait] : waits) {
    for (const SecondRequest& second : requests) {
      SCOPED_TRACE(std::string(where) + ": " + second.name);
      // Each of the 14 combinations starts with fresh cash state, a port of its own and cleared
      // records, so nothing left from one can answer for the next.
      zel_cash_reset_state();
      const ZelHeldPort port;
      ASSERT_EQ(zel_config_set_number("configuration", "pcposc", ZEL_CHANNEL_TCP_LISTENER), 0);
      ASSERT_EQ(zel_config_set_number("configuration", "pcposep", port), 0);
      ASSERT_EQ(zel_cash_init(), 0);
      CashServices services = kStandIns;
      services.parted = parted_while_a_second_register_asks;
      zel_cash_set_services(&services);
      g_rec = Recorder{};
      g_second = SecondRegister{};
      g_second.request = &second;
      g_second.wait = wait;
      g_second.port = port;

      const int first = zel_test_connect(port);
      ASSERT_GE(first, 0);
      const std::string frame = zel_test_morvanid_frame(ZEL_CASH_TRANSACTION, 0x5054, body("150000"));
      ASSERT_EQ(send(first, frame.data(), frame.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(frame.size()));
      // The idle screen's poll hands the request on for the idle key table.
      uint8_t key = 0;
      bool read = false;
      for (int i = 0; i < 500 && !read; ++i) {
        read = zel_widget_idle_key_event(&key) == 0;
        if (!read) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ASSERT_TRUE(read);
      ASSERT_EQ(key, ZEL_CASH_KEY_ACTION);
      zel_cash_handle_action(5000);
      // Read only after the handler is done and on the first connection, which the second
      // register's exchange must have left open.
      const Reply own = parse_reply(read_frame(first, 2000));
      close(first);

      const Reply other = parse_reply(g_second.reply);
      EXPECT_TRUE(other.present) << "the second register is answered";
      EXPECT_LT(g_second.took.count(), 1000);
      EXPECT_EQ(other.type, second.reply_type);
      EXPECT_EQ(other.sub_type, second.reply_sub_type);
      EXPECT_EQ(other.version, 4);
      // The first field of empty data is "" as well, so the whole data is compared here; otherwise
      // a reply that began with a separator would pass.
      if (second.reply_head.empty()) {
        EXPECT_EQ(other.data, "");
      } else {
        EXPECT_EQ(other.fields()[0], second.reply_head) << other.data;
      }
      if (second.type == ZEL_CASH_TRANSACTION) {
        const auto f = other.fields();
        ASSERT_EQ(f.size(), 13u);
        EXPECT_EQ(f[2], "") << "no card was read for it";
        EXPECT_EQ(f[3], "0000");
      }

      ASSERT_TRUE(own.present) << "the first register is answered";
      EXPECT_EQ(own.type, ZEL_CASH_TRANSACTION_REPLY);
      EXPECT_EQ(own.sub_type, 0x5054u);
      ASSERT_EQ(own.fields().size(), 13u);
      EXPECT_EQ(own.fields()[0], "0007000");
      EXPECT_EQ(own.fields()[3], "0042");
      // A second run of the engine would show here, above all in the case where both registers ask
      // for the same purchase.
      EXPECT_EQ(g_rec.parted_calls, 1);
      EXPECT_EQ(g_rec.finalize_calls, 0) << "the register confirms it later";
    }
  }
}

}  // namespace

namespace {

struct CreditSent {
  // Stays -1 when the engine was never reached, which sets that case apart from a preparation that
  // failed.
  ResultCode prepared = -1;
  std::map<uint32_t, std::string> fields;
};
CreditSent g_credit;

// zel_financial on the register's request up to the card: the set-up of
// its type and the middleware body, then the fill of the packet function
// set the set-up chose.
ResultCode engine_until_the_card(uint32_t type, uint32_t amount, uintptr_t, MagCardData*,
                                 NetworkHandle*, TransactionRequest* request,
                                 TransactionRecord* record) {
  ++g_rec.engine_calls;
  g_rec.engine_type = type;
  // Works on a copy, so the handler's own request is not changed by the set-up and the amount it
  // shows later is still its own.
  auto q = std::make_unique<TransactionRequest>(*request);
  ResultCode r = zel_financial_init_transaction(type, amount, q.get());
  // The middleware body is built only for types that use it, and only after the set-up has
  // succeeded.
  if (r == ZEL_OK && zel_transaction_use_ulmir2(q->type) != 0) {
    r = zel_financial_prepare_chm_info(q.get());
  }
  g_credit.prepared = r;
  if (r != ZEL_OK) return r;
  uint8_t buffer[8192];
  uint32_t length = 0;
  // The fill function was put into the request by the set-up above, so it must not be called when
  // that failed. The message is then split into its numbered fields for the test to look at.
  r = q->packet_fill(q.get(), buffer, sizeof buffer, &length, nullptr);
  if (r == ZEL_OK) g_credit.fields = zel_test_voriso_fields(buffer, length);
  fill_record(q.get(), record);
  return r;
}

class CashCreditItem : public CashRequests {
 protected:
  void SetUp() override {
    CashRequests::SetUp();
    // A fatal failure in the base SetUp ends only that function, so it has to be asked for here
    // just as a skip has.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(zel_test_software_keys(data_dir_, "SRLXQ98"), 0);
    ASSERT_EQ(zel_config_init_pos_configuration(), 0);
    write_identity_file("[Desktop Entry]\nName=zelpos\nVersion=7\n");
    ASSERT_EQ(zel_config_set_number("configuration", "ulmir", 2), 0);
    // Kept as a member so that the table lives as long as the test and not just until SetUp
    // returns.
    services_ = kStandIns;
    services_.financial = engine_until_the_card;
    zel_cash_set_services(&services_);
    g_credit = CreditSent{};
  }
  // The register's credit item: its price, item text, count and action 1.
  static std::string credit_item(const std::string& price, const std::string& item,
                                 const std::string& count) {
    // credit_item("1000", "p11", "3") gives "00070", "1000", two empty fields, "0", an empty
    // field, "p11", "3", "1" and "30". The price is that of one piece; the total is left to the
    // terminal.
    return "0007" + std::string("0") + FS + price + FS + FS + FS + "0" + FS + FS + item + FS +
           count + FS + "1" + FS + "30";
  }
  CashServices services_{};
};

// Count 3 of an item of 1000: the cardholder is shown 3,000 Rials and the
// host gets the same total, with the unit price and the count in the
// middleware body.
TEST_F(CashCreditItem, CountReachesTheAmountAndTheMiddlewareBody) {
  // 3 times 1000 and 256 times 1000. 256 is the first count that no longer fits in a byte, where a
  // cut-off value would be 0.
  for (const auto& [count, total] : {std::pair<const char*, const char*>{"3", "3000"},
                                     {"256", "256000"}}) {
    SCOPED_TRACE(count);
    // Cleared for each count, so values from the first pass cannot satisfy the second.
    g_credit = CreditSent{};
    const Reply reply = serve(0x02F9, 0x4592, credit_item("1000", "p11", count));
    ASSERT_TRUE(reply.present);
    EXPECT_EQ(g_rec.engine_type, 199u);
    ASSERT_EQ(g_credit.prepared, 0);
    // at() throws for a missing key, so the field's presence is checked first.
    ASSERT_EQ(g_credit.fields.count(9), 1u);
    const std::string amount = g_credit.fields.at(9);
    // Takes off the zeros the amount is padded with. If it held nothing but zeros the search would
    // find no position; min then gives the length, and substr returns "" instead of throwing.
    EXPECT_EQ(amount.substr(std::min(amount.find_first_not_of('0'), amount.size())), total);
    ASSERT_EQ(g_credit.fields.count(39), 1u);
    const std::vector<uint8_t> body = zel_test_hex(g_credit.fields.at(39));
    const std::vector<std::string> lines = zel_test_chm_decode(body, data_path("body.bin"));
    // The body must carry the price of one piece beside the count. The total in this place would
    // charge the count twice.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "prices.0=1000"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::string("count.0=") + count), lines.end());
  }
  // After the loop the recorded prompt is that of the last pass, the count of 256.
  EXPECT_NE(g_rec.prompt.find("256,000"), std::string::npos) << g_rec.prompt;
}

}  // namespace
