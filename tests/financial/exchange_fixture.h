// The exchange tests' fixture: the journal and configuration of a fresh
// home, a stand-in handle that is connected or not as the test says, and a
// scripted packet function set whose send, receive and validate answer what
// the test sets (the receive copies a prepared answer into the record).
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "comm/network.h"
#include "financial/exchange.h"
#include "financial/settle.h"
#include "storage/config.h"
#include "settings/identity.h"
#include "tests/financial/settle_fixture.h"

struct ExchangeScript {
  ResultCode send_result = 0;
  ResultCode receive_result = 0;
  ResultCode validate_result = 0;
  int sends = 0;
  // Runs inside the send, before it answers (to look at what is committed).
  std::function<void(const TransactionRequest&)> on_send;
  std::unique_ptr<TransactionRecord> answer;  // copied into the record by the receive
};

inline ExchangeScript& exchange_script() {
  static ExchangeScript script;
  return script;
}

inline ResultCode scripted_send(NetworkHandle*, const TransactionRequest* request) {
  ExchangeScript& s = exchange_script();
  ++s.sends;
  if (s.on_send) s.on_send(*request);
  return s.send_result;
}

inline ResultCode scripted_receive(NetworkHandle*, TransactionRecord* record) {
  ExchangeScript& s = exchange_script();
  if (s.answer) std::memcpy(static_cast<void*>(record), s.answer.get(), sizeof *record);
  return s.receive_result;
}

inline ResultCode scripted_validate(const TransactionRequest*, const TransactionRecord*) {
  return exchange_script().validate_result;
}

class ExchangeTest : public SettleTest {
 protected:
  void SetUp() override {
    SettleTest::SetUp();
    ExchangeScript& s = exchange_script();
    s = ExchangeScript{};
    s.answer = std::make_unique<TransactionRecord>();
    zel_financial_exchange_reset_state();
    g_configuration_reset_flags = 0;
    handle_.state = ZEL_CONNECT_CONNECTED;
    handle_.queue = 1;
    set_number("financial", "seq num", 1);
    set_number("configuration", "max seq num", 65535);
    set_number("configuration", "mrc", 10000);
    set_number("configuration", "mrk", 5000);
    set_number("financial", "logon needed", 0);
    for (const char* key : {"tc", "mc", "tculmir", "mculmir", "tui"}) set_text(key, "0");
  }
  void TearDown() override {
    exchange_script() = ExchangeScript{};
    zel_financial_exchange_reset_state();
    g_configuration_reset_flags = 0;
    SettleTest::TearDown();
  }

  // A journalled request of the type with the scripted packet functions.
  static std::unique_ptr<TransactionRequest> request_of(uint32_t type, uint8_t reversible = 0) {
    auto request = std::make_unique<TransactionRequest>();
    request->type = type;
    request->reversible = reversible;
    request->save_to_journal = 1;
    std::strcpy(request->amount, "1000000");
    request->packet_send = scripted_send;
    request->packet_receive = scripted_receive;
    request->packet_validate = scripted_validate;
    return request;
  }

  // The answer the receive delivers: the request's type and sequence.
  static TransactionRecord& answer() { return *exchange_script().answer; }

  static void set_number(const char* section, const char* key, int32_t value) {
    ASSERT_EQ(zel_config_set_number(section, key, value), 0);
  }
  static void set_text(const char* key, const char* value) {
    ASSERT_EQ(zel_config_set_text("configuration", key, value), 0);
  }
  static int32_t number(const char* section, const char* key, int32_t absent = -999) {
    int32_t value = absent;
    zel_config_get_number(section, key, &value);
    return value;
  }
  static std::string text(const char* section, const char* key) {
    char value[512] = "<absent>";
    zel_config_get_text(section, key, value, sizeof value);
    return value;
  }
  std::string row_value(uint32_t sequence, const char* column) const {
    auto db = raw_for_test();
    return db.value(std::string("SELECT ") + column + " FROM transactions WHERE Sequence = " +
                    std::to_string(sequence));
  }

  NetworkHandle handle_{};
};
