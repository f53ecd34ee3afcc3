// The SIM-card items over a recording stand-in for the USSD runner (which
// queries run, in what order, what is shown, the wait screen's transaction
// and the top-up it starts), and the key injection against the key-server
// simulator on a free port (the request on the wire, the keys at the PED's
// indices by check value, and every refused answer writing nothing).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/network.h"
#include "comm/socket.h"
#include "core/debug.h"
#include "core/system.h"
#include "core/thread_manager.h"
#include "devices/magstripe.h"
#include "financial/transaction.h"
#include "platform/ped.h"
#include "receipt/value_texts.h"
#include "security/keys.h"
#include "shell/taskmapper.h"
#include "storage/config.h"
#include "support/peers.h"
#include "support/switch_sim.h"
#include "support/zel_test.h"

namespace {

constexpr const char* kC = "configuration";

struct UssdCall {
  std::string query;
  uint32_t transaction;  // the wait screen's transaction while it ran
  size_t size;
};

struct SimRecorder {
  std::vector<UssdCall> ussd;
  // By query name, the result and the text to hand back; a query with no entry fails with 173.
  std::map<std::string, std::pair<ResultCode, std::string>> answers;
  std::vector<std::string> shown;
  std::vector<uint32_t> engine_types;
  std::vector<std::string> engine_numbers;
  std::vector<std::string> questions;
  uint8_t confirm_answer = 1;
  ResultCode confirm_result = ZEL_OK;
  ResultCode engine_result = ZEL_OK;
  int taken = 0;
  int closed = 0;
};
SimRecorder* g_rec = nullptr;

// The query is recognised by its address alone and never called, so no modem is needed.
std::string query_name(NetworkUssdQuery query) {
  if (query == zel_network_ussd_get_balance) return "balance";
  if (query == zel_network_ussd_get_sim_number) return "number";
  if (query == zel_network_ussd_get_serial_number) return "serial";
  if (query == zel_network_ussd_get_imei) return "imei";
  if (query == zel_network_ussd_get_imsi) return "imsi";
  return "other";
}

// Notes the current transaction during the call, because the tasks may change it again before they
// return and a test could not see it afterwards. A listed answer writes its text even when its
// result is a failure, so a task has to go by the result.
ResultCode ussd(NetworkUssdQuery query, char* out, size_t size) {
  const std::string name = query_name(query);
  g_rec->ussd.push_back({name, zel_thread_manager_get_current_transaction(), size});
  auto found = g_rec->answers.find(name);
  if (found == g_rec->answers.end()) return 173;
  snprintf(out, size, "%s", found->second.second.c_str());
  return found->second.first;
}

// Joins the text and the time-out as "text @30000", so that one comparison checks both. The answer
// is set whatever the result is.
ResultCode confirm(const char*, const char* text, uint8_t* answer, uint32_t timeout_ms) {
  g_rec->questions.push_back(std::string(text) + " @" + std::to_string(timeout_ms));
  *answer = g_rec->confirm_answer;
  return g_rec->confirm_result;
}

// The option carries the address of the phone number as an integer. The text is copied at once,
// since the test looks at it only after the task, and perhaps its buffer, is gone.
ResultCode engine(uint32_t type, uint32_t, uintptr_t option, MagCardData*, NetworkHandle*,
                  TransactionRequest*, TransactionRecord*) {
  g_rec->engine_types.push_back(type);
  g_rec->engine_numbers.push_back(option != 0 ? reinterpret_cast<const char*>(option) : "");
  return g_rec->engine_result;
}

// Hands out the same static object each time, so there is nothing to free and only the two
// counters tell whether each take was matched by a close.
NetworkHandle* take(uint32_t) {
  static NetworkHandle handle{};
  ++g_rec->taken;
  return &handle;
}

ResultCode give_back(NetworkHandle*, uint8_t) {
  ++g_rec->closed;
  return ZEL_OK;
}

ResultCode read_card(MagCardData* card) {
  strcpy(card->track2, ";6037991234567890=2512?");
  return ZEL_OK;
}

// A null key stands for a message chosen by the code, recorded as "error 173" for 173, so it
// cannot be mistaken for a text key.
void shown(const char* key, ResultCode code) {
  g_rec->shown.push_back(key != nullptr ? key : "error " + std::to_string(code));
}

// Runs the SIM tasks with their outside calls replaced through TaskmapperCalls, so a test sees
// queries, questions, top-ups and messages as entries in rec_.
class SimItems : public ZelShippedTextsTest {
 protected:
  void SetUp() override {
    ZelShippedTextsTest::SetUp();
    g_rec = &rec_;
    TaskmapperCalls calls{};
    calls.ussd = ussd;
    calls.confirm = confirm;
    calls.financial = engine;
    calls.get_handle = take;
    calls.close_handle = give_back;
    calls.read_card = read_card;
    // The prompt and the time-out are ignored; both ways of getting a card give the same one.
    calls.swipe_card = [](MagCardData* card, const char*, uint32_t) { return read_card(card); };
    calls.shown = ::shown;
    zel_taskmapper_set_calls(&calls);
    zel_thread_manager_set_current_transaction(0);
    // The top-up's key check passes.
    zel_config_set_number(kC, "kmse", 0);
    KeyRecord keys{};
    // Any key will do here, because the engine is replaced and no message is built with it.
    memset(keys.mac.key, 0x11, sizeof keys.mac.key);
    keys.mac.length = 16;
    ASSERT_EQ(zel_enc_inject_key(&keys, ZEL_KEY_TYPE_WORKING), 0);
  }
  void TearDown() override {
    // Covers the handles taken since rec_ was last replaced: each must have been given back, also
    // when the top-up failed.
    EXPECT_EQ(rec_.taken, rec_.closed);
    zel_taskmapper_set_calls(nullptr);
    g_rec = nullptr;
    ZelShippedTextsTest::TearDown();
  }
  std::vector<std::string> queries() const {
    std::vector<std::string> names;
    for (const UssdCall& c : rec_.ussd) names.push_back(c.query);
    return names;
  }
  SimRecorder rec_;
};

TEST_F(SimItems, CreditAndNumberShowTheAnswerOrTheOperatorError) {
  char formatted[256] = {};
  // The expected text comes from the receipts' own formatter, so the test does not fix the
  // amount's layout. The check after the loop makes sure that it differs from the raw digits, or a
  // task that skipped the formatting would pass too.
  zel_receipt_SetAmountValue("12500", formatted, sizeof formatted);
  const struct {
    ResultCode (*task)();
    const char* query;
    uint32_t transaction;
    ResultCode result;
    const char* answer;
    std::string shown;
  } cases[] = {
      {zel_taskmapper_simcard_balance, "balance", 253, 0, "12500", formatted},
      {zel_taskmapper_simcard_balance, "balance", 253, 173, "", "khata operator"},
      {zel_taskmapper_simcard_number, "number", 4143, 0, "09121234567", "09121234567"},
      {zel_taskmapper_simcard_number, "number", 4143, 10, "", "khata operator"},
  };
  for (const auto& c : cases) {
    rec_ = SimRecorder{};
    rec_.answers[c.query] = {c.result, c.answer};
    // A value that neither task uses: ending at 0 then shows that the task clears the transaction,
    // and neither leaves it alone nor restores the 77.
    zel_thread_manager_set_current_transaction(77);
    EXPECT_EQ(c.task(), c.result) << c.query;
    ASSERT_EQ(queries(), std::vector<std::string>{c.query});
    EXPECT_EQ(rec_.ussd[0].transaction, c.transaction);
    EXPECT_EQ(rec_.ussd[0].size, 20u);
    EXPECT_EQ(rec_.shown, std::vector<std::string>{c.shown}) << c.query << " " << c.result;
    EXPECT_EQ(zel_thread_manager_get_current_transaction(), 0u) << "set back at the end";
  }
  EXPECT_NE(std::string(formatted), "12500") << "the credit is shown as an amount";
}

TEST_F(SimItems, TopUpAsksAndRunsOneTransactionWhateverItAnswers) {
  const struct {
    ResultCode number_result;
    uint8_t yes;
    ResultCode confirm_result;
    ResultCode engine_result;
    size_t transactions;
  } cases[] = {
      {0, 1, 0, 0, 1},
      {0, 1, 0, 172, 1},   // the task answers the query's result, not the top-up's
      {0, 0, 0, 0, 0},     // no
      {0, 0, 10, 0, 0},    // time-out
      {173, 1, 0, 0, 0},   // the number could not be read: no question
  };
  for (const auto& c : cases) {
    rec_ = SimRecorder{};
    rec_.answers["number"] = {c.number_result, c.number_result == 0 ? "09121234567" : ""};
    rec_.confirm_answer = c.yes;
    rec_.confirm_result = c.confirm_result;
    rec_.engine_result = c.engine_result;
    // The result is that of the number query alone: 0 even when the question timed out with 10 or
    // the top-up failed with 172.
    EXPECT_EQ(zel_taskmapper_simcard_charge(), c.number_result);
    ASSERT_EQ(rec_.ussd.size(), 1u);
    EXPECT_EQ(rec_.ussd[0].transaction, 4142u);
    EXPECT_EQ(rec_.engine_types.size(), c.transactions);
    if (c.transactions == 1) {
      EXPECT_EQ(rec_.engine_types[0], 61u);
      EXPECT_EQ(rec_.engine_numbers[0], "09121234567");
    }
    if (c.number_result == 0) {
      ASSERT_EQ(rec_.questions.size(), 1u);
      // The number just read is put in front of the question, which waits 30 seconds for its
      // answer.
      EXPECT_EQ(rec_.questions[0], "09121234567\n" + text("taeed mikonid qs") + " @30000");
      // Holds for the refused and failed top-ups as well: the task itself adds no message after
      // the question.
      EXPECT_TRUE(rec_.shown.empty());
    } else {
      EXPECT_TRUE(rec_.questions.empty());
      EXPECT_EQ(rec_.shown, std::vector<std::string>{"khata operator"});
    }
    EXPECT_EQ(zel_thread_manager_get_current_transaction(), 0u);
  }
}

TEST_F(SimItems, IdentityAsksEachQueryOnlyAfterTheOneBefore) {
  rec_.answers = {{"serial", {0, "8998011234567890123"}},
                  {"imei", {0, "356938035643809"}},
                  {"imsi", {0, "432110123456789"}}};
  // Unlike the balance and number tasks, this one must not touch the transaction, so it starts
  // from a value other than 0 to make a reset visible.
  zel_thread_manager_set_current_transaction(33);
  EXPECT_EQ(zel_taskmapper_simcard_informations(), 0);
  EXPECT_EQ(queries(), (std::vector<std::string>{"serial", "imei", "imsi"}));
  for (const UssdCall& c : rec_.ussd) EXPECT_EQ(c.size, 128u);
  // The three answers come in one message, shown once after the last query.
  EXPECT_EQ(rec_.shown, std::vector<std::string>{text("simcard serial") +
                                                 "\n8998011234567890123\nIMEI\n356938035643809\n"
                                                 "IMSI\n432110123456789"});
  EXPECT_EQ(zel_thread_manager_get_current_transaction(), 33u) << "left as it was";

  // Fails each query in turn. With "imei" failing, the list must end at "imei" and "imsi" must not
  // be asked, and the parts already read are not shown.
  for (const char* failing : {"serial", "imei", "imsi"}) {
    rec_ = SimRecorder{};
    rec_.answers = {{"serial", {0, "1"}}, {"imei", {0, "2"}}, {"imsi", {0, "3"}}};
    // Only the result changes and the text stays, so the task must stop because of the code and
    // not because of an empty answer.
    rec_.answers[failing].first = 173;
    EXPECT_EQ(zel_taskmapper_simcard_informations(), 0) << "the message's result";
    EXPECT_EQ(queries().back(), failing) << "nothing asked after a failure";
    EXPECT_EQ(rec_.shown, std::vector<std::string>{"khata operator"});
  }
}

// ---- Key injection ------------------------------------------------------------

constexpr const char* kSerial = "1234567890";

// Runs the real injection over a loopback connection: the request goes out through the network
// layer, a local server answers, and the outcome is read from the simulated PED instead of from
// the task's result alone. Each test sets the port itself, since it is known only once its server
// listens.
class KeyInjection : public ZelShippedTextsTest {
 protected:
  void SetUp() override {
    ZelShippedTextsTest::SetUp();
    zel_debug_init();
    // The log goes to a file because a test searches it for key material.
    ASSERT_EQ(zel_debug_set_output(ZEL_LOG_FILE), 0);
    // Fixes the serial number that goes into the request, so that its bytes can be compared
    // exactly.
    ASSERT_EQ(zel_sys_set_fake_serial_number(kSerial), 0);
    // Clears what an earlier test left in the thread manager before it is started anew.
    zel_thread_manager_reset_state();
    ASSERT_EQ(zel_thread_manager_init(), 0);
    zel_network_set_active_type(ZEL_COMM_LAN);
    zel_config_set_text(kC, "ksip", "127.0.0.1");
  }
  void TearDown() override {
    // The handles' destroy tasks run before the worker stops.
    ResultCode ignored = ZEL_OK;
    zel_thread_manager_wait_ex(ZEL_TM_QUEUES - 1, &ignored, nullptr, 0);
    zel_thread_manager_destroy();
    zel_thread_manager_reset_state();
    zel_debug_close();
    ZelShippedTextsTest::TearDown();
  }
  // "index kind value" of the PED's keys at indices 0 and 2.
  static std::string keys_at_0_and_2() {
    // One string for both slots, such as "0 master A1B2C3;2 mac D4E5F6;", so a single comparison
    // notices a changed key, a changed kind and a slot filled or emptied.
    std::string listed;
    for (const SimPedKey& key : sim_ped_keys()) {
      if (key.index != 0 && key.index != 2) continue;
      char line[32];
      snprintf(line, sizeof line, "%d %s %02X%02X%02X;", key.index,
               sim_ped_kind_name(key.kind).c_str(), key.check_value[0], key.check_value[1],
               key.check_value[2]);
      listed += line;
    }
    return listed;
  }
  std::string log() const { return read_data_file("debug.log"); }
};

TEST_F(KeyInjection, AGoodAnswerWritesBothKeysTheServerNamed) {
  KeyServerSimulator server(data_path("keys.log"));
  ASSERT_TRUE(server.ok());
  zel_config_set_number(kC, "ksp", server.port());
  // The server tells the check values of the keys it will send. In the 16 characters the first
  // starts at 3, after "ok ", and the second at 10, after six digits and a space.
  const std::string check = server.command("check");
  ASSERT_EQ(check.size(), 16u) << check;  // "ok MMMMMM CCCCCC"
  // Taken beforehand to prove that the injection wrote the keys and that they were not already
  // there.
  const std::string before = keys_at_0_and_2();

  EXPECT_EQ(zel_taskmapper_inject_keys(), 0);
  EXPECT_EQ(keys_at_0_and_2(),
            "0 master " + check.substr(3, 6) + ";2 mac " + check.substr(10, 6) + ";");
  EXPECT_NE(keys_at_0_and_2(), before);
  // The request as the server saw it: 000f, 0000, ";", the serial and a NUL.
  EXPECT_NE(read_data_file("keys.log").find("request: length 000f version 0000 serial 1234567890\n"),
            std::string::npos);
  // No key in the log.
  const std::string all = log();
  EXPECT_EQ(all.find("0123456789ABCDEF"), std::string::npos);
}

TEST_F(KeyInjection, TheRequestIsTwentyBytesOnTheWire) {
  uint16_t port = 0;
  const int32_t listener = zel_test_listen(&port);
  // A bare listener takes the simulator's place here, so that the test sees the raw bytes and not
  // a server's reading of them.
  ASSERT_GE(listener, 0);
  zel_config_set_number(kC, "ksp", port);
  NetworkHandle* handle = zel_network_get_handle(ZEL_DEST_KEY_SERVER);
  ASSERT_NE(handle, nullptr);
  std::string wire;
  std::thread peer([&] {
    // Accepting and reading need a thread of their own, because the call under test blocks this
    // one until the peer closes.
    const int32_t fd = zel_test_accept(listener);
    uint8_t bytes[64] = {};
    uint32_t size = 20;
    if (fd >= 0 && zel_socket_receive(fd, bytes, &size, 3000, 0) == 0) {
      wire.assign(reinterpret_cast<char*>(bytes), size);
    }
    zel_socket_close(fd);   // no answer: the header read fails
  });
  const ResultCode result = zel_taskmapper_inject_keys_send_receive(handle);
  // The peer thread writes wire without a lock, so it may be read only after the join.
  peer.join();
  zel_network_close(handle, 0);
  zel_socket_close(listener);
  EXPECT_NE(result, 0);
  // The length is given because the text ends in a NUL that a plain C string would lose: 19
  // characters and the NUL make 20. The leading 000f is 15, which equals the 4 of the version, the
  // separator and the 10 digits of the serial, without the NUL.
  EXPECT_EQ(wire, std::string("000f0000;1234567890\0", 20));
}

TEST_F(KeyInjection, RefusedAnswersWriteNothing) {
  KeyServerSimulator server(data_path("keys.log"));
  ASSERT_TRUE(server.ok());
  zel_config_set_number(kC, "ksp", server.port());
  const struct {
    const char* setting;
    // True where an answer arrives and is rejected, which gives exactly 2; a dropped connection
    // only has to give some failure.
    bool refused_with_2;
  } cases[] = {
      {"serial 0987654321", true},   {"result 1", true},         {"version 1", true},
      {"result 0x1", true},          {"key-length 47", true},    {"key-length 49", true},
      {"non-hex", true},             {"no-final", true},         {"long-body 1024", true},
      {"mac 0123456789ABCDEF0123456789ABCDEF0000000000000000", true},  // not K1 K2 K1
      {"drop", false},
  };
  const std::string before = keys_at_0_and_2();
  for (const auto& c : cases) {
    // Settings stay in the server until they are reset, so without this a case could be refused
    // because of the one before it.
    ASSERT_EQ(server.command("reset"), "ok");
    ASSERT_EQ(server.command(c.setting), "ok") << c.setting;
    const ResultCode result = zel_taskmapper_inject_keys();
    if (c.refused_with_2) {
      EXPECT_EQ(result, 2) << c.setting;
    } else {
      EXPECT_NE(result, 0) << c.setting;
    }
    // Compares both slots, so an answer refused for its MAC key must not leave a new master key
    // behind either.
    EXPECT_EQ(keys_at_0_and_2(), before) << c.setting << ": nothing written";
  }
  // Result 0 written as "0000" passes.
  ASSERT_EQ(server.command("reset"), "ok");
  // The result counts by its value, not its spelling: "0000" passes while "0x1" was refused above.
  // This success after the refusals also shows that they came from the settings and not from a
  // server that had stopped working.
  ASSERT_EQ(server.command("result 0000"), "ok");
  EXPECT_EQ(zel_taskmapper_inject_keys(), 0);
}

}  // namespace
