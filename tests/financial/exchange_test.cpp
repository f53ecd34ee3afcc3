// Host exchange: numbering after the connect, the send's results and its
// journal row, the Cancel delays of the connection wait, the post-receive
// step with its refusals, and the timing text.
#include "financial/exchange.h"

#include <gtest/gtest.h>

#include <string>

#include "core/system.h"
#include "core/thread_manager.h"
#include "devices/keypad.h"
#include "platform/printer.h"
#include "platform/sim.h"
#include "receipt/report.h"
#include "tests/financial/exchange_fixture.h"

namespace {

// One pass of the numbering: the first three fields are the stored counter, its limit and the last
// success the request brings along; the rest are what the call must leave behind.
struct NumberingCase {
  int32_t seq_num;
  int32_t max;
  uint32_t last_success;
  uint32_t sent;
  int32_t next;
  uint32_t last_success_after;
};

TEST_F(ExchangeTest, NumbersWrapAndLowerTheLastSuccess) {
  // Traced: with limit 65535 the stored 65535 is still sent and the counter goes back to 1, not
  // 65536. When 1 is sent after that, a last success of 65534 is above it and comes down to 1,
  // while 3 stays as it is when 5 is sent. With a limit of zero or below the counter just goes on,
  // 7 to 8.
  const NumberingCase cases[] = {
      {65535, 65535, 0, 65535, 1, 0},
      {1, 65535, 65534, 1, 2, 1},
      {5, 5, 3, 5, 1, 3},
      {7, 0, 0, 7, 8, 0},     // no division by a zero limit
      {9, -4, 0, 9, 10, 0},   // nor by a negative one
  };
  for (const NumberingCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.seq_num) + " max " + std::to_string(c.max));
    set_number("financial", "seq num", c.seq_num);
    set_number("configuration", "max seq num", c.max);
    auto request = request_of(33);
    request->last_success_sequence = c.last_success;
    ASSERT_EQ(zel_financial_set_final_info(request.get()), 0);
    EXPECT_EQ(request->sequence, c.sent);
    EXPECT_EQ(number("financial", "seq num"), c.next);
    EXPECT_EQ(request->last_success_sequence, c.last_success_after);
  }
}

// The numbering leaves a sequence that is already set alone, so 17 stays and the stored counter is
// not touched. Type 4159 goes out with sequence 0 and also keeps the date and time it came with.
TEST_F(ExchangeTest, RequestsThatCarryASequenceOr4159ConsumeNothing) {
  set_number("financial", "seq num", 40);
  auto confirmation = request_of(289);
  confirmation->sequence = 17;
  ASSERT_EQ(zel_financial_set_final_info(confirmation.get()), 0);
  EXPECT_EQ(confirmation->sequence, 17u);

  auto unnumbered = request_of(4159);
  unnumbered->date_time = zel_test_datetime(2020, 5, 6, 7, 8, 9);
  ASSERT_EQ(zel_financial_set_final_info(unnumbered.get()), 0);
  EXPECT_EQ(unnumbered->sequence, 0u);
  EXPECT_EQ(unnumbered->date_time.year, 2020);
  EXPECT_EQ(unnumbered->date_time.second, 9);
  EXPECT_EQ(number("financial", "seq num"), 40);
}

TEST_F(ExchangeTest, NumberingNeverTrimsAndTheIdleStepTrimsOnlyWhenTheLimitsDiffer) {
  for (uint32_t sequence = 1; sequence <= 4; ++sequence) {
    ASSERT_EQ(zel_report_add_transaction(make_record(sequence).get(), 0, 0), 0);
  }
  uint32_t count = 0;
  // Four rows are already over a limit of 3, so any trimming done by the numbering would show in
  // the count.
  set_number("configuration", "mrc", 3);
  set_number("configuration", "mrk", 1);
  // A purchase's numbering leaves the journal as it is.
  ASSERT_EQ(zel_financial_set_final_info(request_of(33).get()), 0);
  ASSERT_EQ(zel_report_count(nullptr, &count), 0);
  EXPECT_EQ(count, 4u);
  // With "mrk" equal to "mrc" the step answers 0 and deletes nothing, although four rows are more
  // than three. Once "mrk" is 1 the same step cuts the journal from four rows to one.
  set_number("configuration", "mrk", 3);
  EXPECT_EQ(zel_financial_trim_journal_step(), 0);
  ASSERT_EQ(zel_report_count(nullptr, &count), 0);
  EXPECT_EQ(count, 4u);
  set_number("configuration", "mrk", 1);
  EXPECT_EQ(zel_financial_trim_journal_step(), 0);
  ASSERT_EQ(zel_report_count(nullptr, &count), 0);
  EXPECT_EQ(count, 1u);
}

TEST_F(ExchangeTest, InvoiceIdIsAppendedAndAnOverflowRefusesTheSend) {
  auto request = request_of(33);
  std::strcpy(request->extra_info, "12=1.50;");
  std::strcpy(request->invoice_number, "778899");
  ASSERT_EQ(zel_financial_set_final_info(request.get()), 0);
  // The invoice goes behind the text already there, in the same "key=value;" form.
  EXPECT_STREQ(request->extra_info, "12=1.50;ID=778899;");

  set_number("financial", "seq num", 50);
  auto full = request_of(33);
  // Leaves room for nine characters and the terminator. "ID=" and ";" take four of them, so an
  // invoice number of more than five digits cannot fit.
  std::memset(full->extra_info, 'x', sizeof full->extra_info - 10);
  std::memset(full->invoice_number, '9', sizeof full->invoice_number - 1);
  const std::string before = full->extra_info;
  auto record = std::make_unique<TransactionRecord>();
  // The refusal has to come before anything is changed: the text is not cut short, the packet
  // function is not called and sequence 50 stays free for the next request.
  EXPECT_EQ(zel_financial_send(&handle_, full.get(), record.get()), 171);
  EXPECT_EQ(full->extra_info, before);
  EXPECT_EQ(exchange_script().sends, 0);
  EXPECT_EQ(number("financial", "seq num"), 50);
}

// The handle fields are what the connect left behind and send_result is what the packet function
// answers. numbered tells whether the stored counter moves on, row_kept whether the journal row
// outlives the call.
struct SendCase {
  uint32_t handle_state;
  ResultCode handle_result;
  ResultCode send_result;
  ResultCode expected;
  bool numbered;
  bool row_kept;
};

TEST_F(ExchangeTest, SendResultsNumberingAndTheSendsRow) {
  // A failed connect passes its own result on and uses up no number. A failed send has used its
  // number, but its row is taken out again; its result is passed on too, except that 190 comes
  // back as 172.
  const SendCase cases[] = {
      {ZEL_CONNECT_CONNECTED, 0, 0, 0, true, true},
      {ZEL_CONNECT_ERROR, 175, 0, 175, false, false},   // the connect failed
      {ZEL_CONNECT_ERROR, 4, 0, 4, false, false},       // cancelled while connecting
      {ZEL_CONNECT_CONNECTED, 0, 4, 4, true, false},
      {ZEL_CONNECT_CONNECTED, 0, 175, 175, true, false},
      {ZEL_CONNECT_CONNECTED, 0, 190, 172, true, false},
  };
  int32_t seq = 100;
  for (const SendCase& c : cases) {
    SCOPED_TRACE("handle " + std::to_string(c.handle_result) + " send " +
                 std::to_string(c.send_result));
    set_number("financial", "seq num", seq);
    handle_.state = c.handle_state;
    handle_.result = c.handle_result;
    exchange_script().send_result = c.send_result;
    // The row a cut during the send finds: committed before the request
    // leaves, asking for the reversal.
    std::string row_at_send;
    // The hook refers to a string local to this pass, so it must be set anew in each pass before
    // the send runs.
    exchange_script().on_send = [&](const TransactionRequest& sent) {
      row_at_send = row_value(sent.sequence, "Flags") + "/" + row_value(sent.sequence, "ResponseCode");
    };
    auto request = request_of(33, 1);
    auto record = std::make_unique<TransactionRecord>();
    EXPECT_EQ(zel_financial_send(&handle_, request.get(), record.get()), c.expected);
    EXPECT_EQ(number("financial", "seq num"), c.numbered ? seq + 1 : seq);
    // Without a number the packet function was not reached, so there is no row to look at.
    if (c.numbered) {
      EXPECT_EQ(row_at_send, "5/506");
      EXPECT_EQ(row_value(static_cast<uint32_t>(seq), "ResponseCode"), c.row_kept ? "506" : "<none>");
    }
    // 506 marks a request that left and has no answer yet. Failures before and during the send
    // both leave 84 in the record.
    EXPECT_EQ(record->response_code, c.expected == 0 ? 506u : 84u);
    // Moves on even when no number was used, so a row kept by one case cannot be taken for the row
    // of the next.
    ++seq;
  }
}

// Both times end at the key press, so connecting_s must not be less than sending_s: their unsigned
// difference becomes a delay below.
struct CancelCase {
  uint32_t connecting_s;   // since the connect began, when Cancel is pressed
  uint32_t sending_s;      // since the send began
  bool ends_wait;
};

TEST_F(ExchangeTest, CancelEndsTheConnectionWaitOnlyAfterBothDelays) {
  if (zel_kb_open() != 0) GTEST_SKIP() << "no keypad without a display";
  const CancelCase cases[] = {
      {17, 3, false},   // 3 s after the send, "cut" 6
      {21, 7, true},
      {19, 7, false},   // "cct" 20 not yet passed
  };
  for (const CancelCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.connecting_s) + "/" + std::to_string(c.sending_s));
    // Drops a task left by the case before, which would otherwise be counted as this case's
    // result.
    zel_thread_manager_reset_state();
    zel_sys_set_test_clock(0);
    zel_sys_set_test_clock(1);   // the tick starts at 0, the connect began then
    // For 21/7 this lets 14 s pass, marks the start of the send, then waits 7.01 s. The extra 10
    // ms put the press just past the full second.
    zel_sys_delay((c.connecting_s - c.sending_s) * 1000);
    zel_financial_set_send_start_tick(zel_sys_get_tick());
    zel_sys_delay(c.sending_s * 1000 + 10);
    sim_push_key('C');
    zel_financial_wait_connect();
    // An ended wait shows as a no-op task on queue 0: removing it returns 1 if the wait put one
    // there and 0 if not.
    EXPECT_EQ(zel_thread_manager_remove_task(0, zel_thread_manager_noop), c.ends_wait ? 1 : 0);
    EXPECT_EQ(zel_kb_checkKey('C'), 0);   // the key buffer is cleared either way
  }
  zel_sys_set_test_clock(0);
}

TEST_F(ExchangeTest, CancelEndsARunningConnectWait) {
  if (zel_kb_open() != 0) GTEST_SKIP() << "no keypad without a display";
  ASSERT_EQ(zel_thread_manager_init(), 0);
  // Static because the task is a plain function that cannot capture, and atomic because the test's
  // thread sets it while the worker reads it.
  static std::atomic<bool> stop{false};
  stop = false;
  // A connect that never ends on its own.
  auto endless = [](void*) -> uint32_t {
    zel_sys_delay(10);
    return stop.load() ? 1u : 0u;
  };
  ASSERT_EQ(zel_thread_manager_add_task_ex(1, "connect", endless, nullptr, nullptr, 0), 0);
  // With both delays at zero, Cancel counts as soon as any time has passed since the send.
  set_number("local", "cut", 0);
  set_number("local", "cct", 0);
  static int polls = 0;
  polls = 0;
  auto poll = [] {
    if (++polls == 3) sim_push_key('C');
    if (polls > 200) stop = true;   // the wait would hang: give up
    zel_financial_wait_connect();
  };
  // Sets the start 100 ticks back, which is one second, so the zero delay has clearly passed at
  // the first poll.
  zel_financial_set_send_start_tick(zel_sys_get_tick() - 100);
  ResultCode result = 0;
  zel_thread_manager_wait(1, &result, poll);
  // Fewer than 200 polls means that Cancel ended the wait and not the give-up branch.
  EXPECT_LT(polls, 200);
  // Lets the task return 1 if it is still being run, before the manager is taken down.
  stop = true;
  zel_thread_manager_destroy();
}

// A sent purchase whose answer the test scripts.
class PostReceive : public ExchangeTest {
 protected:
  // Sends first and fills in the answer afterwards, because the answer must carry the sequence
  // that the send has just given out. Tests change the answer only after this call, which
  // overwrites the fields below. Fields it does not name, such as answer_flags and clock_sync,
  // keep their values from an earlier pass.
  void send(uint32_t type, uint8_t reversible = 1) {
    request_ = request_of(type, reversible);
    request_->dukpt = 1;   // logons without the key store's part
    record_ = std::make_unique<TransactionRecord>();
    ASSERT_EQ(zel_financial_send(&handle_, request_.get(), record_.get()), 0);
    TransactionRecord& a = answer();
    a.type = type;
    a.sequence = request_->sequence;
    a.save_to_journal = 1;
    a.response_code = 0;
    std::strcpy(a.amount, "1000000");
    std::strcpy(a.terminal_code, "11223344");
    std::strcpy(a.merchant_code, "556677889900");
    a.date_time = zel_test_datetime(2026, 12, 26, 10, 30, 0);
    a.cardholder_footer_present = 1;
    std::memcpy(a.cardholder_footer, "thanks", 6);
    a.cardholder_footer_length = 6;
  }
  // Runs the two steps in the order the exchange needs: the receive's result is handed to the
  // post-receive step, whose own result is returned.
  ResultCode post(ResultCode receive_result = 0) {
    exchange_script().receive_result = receive_result;
    const ResultCode received =
        zel_financial_receive_direct(&handle_, request_.get(), record_.get());
    return zel_financial_post_receive(request_.get(), record_.get(), nullptr, received);
  }
  std::string flags() const { return row_value(request_->sequence, "Flags"); }

  std::unique_ptr<TransactionRequest> request_;
  std::unique_ptr<TransactionRecord> record_;
};

TEST_F(PostReceive, ValidationFailureAppliesNothingAndArmsTheReversal) {
  send(33);
  // On an accepted answer these two values set "need update" and "logon needed", so finding
  // neither set shows that the answer was not applied.
  answer().answer_flags = 4;
  answer().response_code = 501;
  exchange_script().validate_result = 2;
  EXPECT_EQ(post(), 2);
  EXPECT_EQ(record_->response_code, 30u);
  EXPECT_EQ(text("local", "chfooter"), "<absent>");
  EXPECT_EQ(number("tms", "need update"), -999);
  EXPECT_EQ(number("financial", "logon needed"), 0);
  EXPECT_EQ(flags(), "5");   // reversal due, receipt unprinted
  EXPECT_EQ(row_value(request_->sequence, "ResponseCode"), "30");
}

TEST_F(PostReceive, RefusedFieldPutsTheSentRecordBack) {
  struct Case {
    const char* what;
    void (*spoil)(TransactionRecord&);
  };
  const Case cases[] = {
      {"letter in the amount", [](TransactionRecord& a) { std::strcpy(a.amount, "10A0"); }},
      {"footer of 257 bytes", [](TransactionRecord& a) { a.cardholder_footer_length = 257; }},
      {"month 13", [](TransactionRecord& a) {
         a.clock_sync = 1;
         a.date_time.month = 13;
       }},
      {"51 vouchers", [](TransactionRecord& a) { a.serial_count = 51; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    send(33);
    answer().answer_flags = 4;
    c.spoil(answer());
    // The receive itself succeeds here; the 190 comes from the post-receive step looking at the
    // fields.
    EXPECT_EQ(post(), 190);
    // The record is again the one that was sent: waiting for its answer, with the requested amount
    // and no footer.
    EXPECT_EQ(record_->response_code, 506u);
    EXPECT_EQ(record_->cardholder_footer_present, 0);
    EXPECT_STREQ(record_->amount, "1000000");
    EXPECT_EQ(text("local", "chfooter"), "<absent>");
    EXPECT_EQ(number("tms", "need update"), -999);
    EXPECT_EQ(flags(), "5");
    // clock_sync stays set from the month case, so the voucher case asks for a clock change with a
    // valid date. It must still be dropped, since one bad field refuses the whole answer.
    EXPECT_EQ(sim_clock_settings().size(), 0u);
  }
}

TEST_F(PostReceive, LogonNeededAndManagementFlagFromAcceptedAnswers) {
  send(33);
  // 501 is a refusal by the host in a valid answer, so the step returns 0 and still applies what
  // the answer carries.
  answer().response_code = 501;
  answer().answer_flags = 4;
  EXPECT_EQ(post(), 0);
  EXPECT_EQ(number("financial", "logon needed"), 1);
  EXPECT_EQ(number("tms", "need update"), 1);
  EXPECT_EQ(number("tms", "connect"), 1);
  EXPECT_EQ(flags(), "5");

  send(131, 0);
  EXPECT_EQ(post(), 0);
  EXPECT_EQ(number("financial", "logon needed"), 0);
  EXPECT_EQ(text("configuration", "tc"), "11223344");

  // A logon refused by the stored codes leaves "logon needed" set.
  set_number("financial", "logon needed", 1);
  send(131, 0);
  // The logon above stored 556677889900, so another merchant code no longer matches and the logon
  // is refused with 111.
  std::strcpy(answer().merchant_code, "999");
  EXPECT_EQ(post(), 111);
  EXPECT_EQ(number("financial", "logon needed"), 1);
}

TEST_F(PostReceive, FailedReceiveKeepsTheSentRecordAndAMacFailureAsksForALogon) {
  send(33);
  // The scripted receive copies the answer even when it fails, so the record holds this 0 until
  // the post-receive step puts 506 back.
  answer().response_code = 0;   // part of an answer written before the failure
  EXPECT_EQ(post(190), 190);
  EXPECT_EQ(record_->response_code, 506u);
  EXPECT_EQ(flags(), "5");

  send(33);
  // Starts from the record as sent, so the response code is the only thing the failed receive has
  // changed.
  answer() = *record_;
  answer().response_code = 501;   // the receive's own mark of a MAC failure
  EXPECT_EQ(post(180), 180);
  EXPECT_EQ(number("financial", "logon needed"), 1);
  EXPECT_EQ(flags(), "5");
}

TEST_F(PostReceive, SendReceiveRunsTheWholeExchange) {
  request_ = request_of(33, 1);
  record_ = std::make_unique<TransactionRecord>();
  answer().type = 33;
  // The helper is not used here, so the sequence is written ahead: the fixture starts the counter
  // at 1.
  answer().sequence = 1;
  std::strcpy(answer().amount, "950000");
  answer().save_to_journal = 1;
  uint8_t sent = 0;
  EXPECT_EQ(zel_financial_send_receive(&handle_, request_.get(), record_.get(), &sent), 0);
  EXPECT_EQ(sent, 1);
  // The amount answered by the host goes to real_amount and may differ from the 1000000 requested.
  EXPECT_STREQ(record_->real_amount, "950000");
  // 4 rather than 5: the reversal is no longer due, only the receipt is still unprinted.
  EXPECT_EQ(flags(), "4");

  handle_.state = ZEL_CONNECT_ERROR;
  handle_.result = 175;
  EXPECT_EQ(zel_financial_send_receive(&handle_, request_.get(), record_.get(), &sent), 175);
  // sent was 1 from the first exchange, so the call has to write it on failure as well.
  EXPECT_EQ(sent, 0);
}

TEST_F(PostReceive, BackgroundReceiveOnTheWorker) {
  ASSERT_EQ(zel_thread_manager_init(), 0);
  send(33);
  std::strcpy(answer().amount, "950000");
  EXPECT_EQ(zel_financial_receive_background(&handle_, request_.get(), record_.get()), 0);
  EXPECT_EQ(zel_financial_post_receive(request_.get(), record_.get(), nullptr, 0), 0);
  EXPECT_STREQ(record_->real_amount, "950000");
  exchange_script().receive_result = 173;
  send(33);
  EXPECT_EQ(zel_financial_receive_background(&handle_, request_.get(), record_.get()), 173);

  // A settle on the worker receives there, not behind itself.
  exchange_script().receive_result = 0;
  static ResultCode on_worker = -1;
  static char received_amount[16] = {};
  on_worker = -1;
  std::strcpy(answer().amount, "777");
  // The task gets a pointer to this local, which is valid because the test waits for the task
  // before leaving.
  FinancialReceiveArgument exchange{request_.get(), record_.get(), &handle_};
  // A receive queued from here would wait for the very worker that is waiting for it, so the call
  // has to receive in place.
  auto settle = [](void* argument) -> uint32_t {
    auto* e = static_cast<FinancialReceiveArgument*>(argument);
    on_worker = zel_financial_receive_background(e->handle, e->request, e->record);
    std::memcpy(received_amount, e->record->amount, sizeof received_amount);
    return 1;
  };
  ASSERT_EQ(zel_thread_manager_add_task_ex(1, "settle", settle, nullptr, &exchange, 0), 0);
  ResultCode waited = 0;
  zel_thread_manager_wait(1, &waited, nullptr);
  EXPECT_EQ(on_worker, 0);
  EXPECT_STREQ(received_amount, "777");   // received before the call returned
  zel_thread_manager_destroy();
}

// The cardholder header printed while the answer is awaited reports its
// print result: a header that failed is not followed by a body as if it had
// printed.
TEST_F(PostReceive, BackgroundReceiveReportsTheHeadersPrint) {
  ASSERT_EQ(zel_thread_manager_init(), 0);
  int paper_out = 0;
  ASSERT_TRUE(sim_printer_status_from_name("paper-out", &paper_out));
  sim_printer_set_status(paper_out);
  send(33);
  request_->cardholder_receipt = 1;
  ResultCode header = ZEL_OK;
  // The receive succeeds although the printer is out of paper; the print failure comes back only
  // through the last argument.
  EXPECT_EQ(zel_financial_receive_background(&handle_, request_.get(), record_.get(), &header), 0);
  EXPECT_NE(header, ZEL_OK);
  // The printer is still out of paper and header still holds the failure, so ZEL_OK below shows
  // that the call writes it even with nothing to print.
  send(33);
  request_->cardholder_receipt = 0;
  EXPECT_EQ(zel_financial_receive_background(&handle_, request_.get(), record_.get(), &header), 0);
  EXPECT_EQ(header, ZEL_OK) << "no header due";
  sim_printer_reset();
  zel_thread_manager_destroy();
}

TEST_F(ExchangeTest, TimingTextByType) {
  struct Case {
    uint32_t type;
    uint32_t sequence;
    uint32_t ticks;
    const char* text;
  };
  // Ticks are hundredths of a second, so 235 gives 2.35. Types 289 and 12698 get a "C" after the
  // sequence, 33 and 131 do not.
  const Case cases[] = {
      {289, 57, 235, "57C=2.35;"}, {33, 57, 235, "57=2.35;"},
      {12698, 3, 100, "3C=1.00;"}, {131, 65535, 0, "65535=0.00;"},
  };
  for (const Case& c : cases) {
    char text[32] = {};
    zel_financial_format_timing(c.type, c.sequence, c.ticks, text, sizeof text);
    EXPECT_STREQ(text, c.text);
  }
  zel_sys_set_test_clock(1);
  zel_financial_set_send_start_tick(zel_sys_get_tick());
  // 2350 ms are 235 ticks, which gives the same text as the first row above.
  zel_sys_delay(2350);
  auto record = make_record(57, 289);
  ASSERT_EQ(zel_financial_save_timing(record.get()), 0);
  EXPECT_EQ(text("local", "lasttime"), "57C=2.35;");
  zel_sys_set_test_clock(0);
}

}  // namespace
