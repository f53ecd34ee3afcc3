// The middleware request of each transaction type and the reading of the
// answers by body type, with recording stand-ins for the service modules.
#include "financial/chm_dispatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/debug.h"
#include "financial/balance.h"
#include "financial/chm.h"
#include "financial/financial.h"
#include "financial/transaction.h"
#include "storage/config.h"
#include "support/zel_test.h"
#include "tests/financial/screen_recorder.h"
#include "ui/ui_fixture.h"

namespace {

using flatbuffers::FlatBufferBuilder;
using Bytes = std::vector<uint8_t>;

struct Calls {
  std::vector<std::string> called;  // the services called, in order
  ResultCode builder_answer = 0;
  std::string price_seen;
  uint32_t count_seen = 0;
  ResultCode reader_answer = 0;
  uint32_t type_seen = 0;
  uint8_t body_type_seen = 0;
  uint32_t capacity_seen = 0;
  uint32_t invoices = 0;  // how many the invoice reader reports
};
Calls g_calls;

ResultCode builder(const char* name, TransactionRequest* request) {
  g_calls.called.push_back(name);
  g_calls.price_seen = request->amount;
  g_calls.count_seen = request->ulmir_number;
  request->chm_request_length = 12;
  return g_calls.builder_answer;
}

// The entries are matched to the struct's members by position, so their order must follow the
// declaration. Two request builders swapped would still compile, as they have the same signature,
// and would show up as a wrong name in `called`.
const FinancialChmServices kStandIns{
    [](TransactionRequest* q) { return builder("kalabarg", q); },
    [](TransactionRequest* q) { return builder("ulmir", q); },
    [](TransactionRequest* q) { return builder("bill", q); },
    [](TransactionRequest* q) { return builder("dalvet", q); },
    [](uint32_t type, uint8_t body_type, const void*, TransactionRecord*) -> ResultCode {
      g_calls.called.push_back("ulmir read");
      g_calls.type_seen = type;
      g_calls.body_type_seen = body_type;
      return g_calls.reader_answer;
    },
    [](const bill::GetBranchResponse*, TransactionRecord*, TransactionRequest*) -> ResultCode {
      g_calls.called.push_back("bill read");
      return g_calls.reader_answer;
    },
    [](const dalvet::InvoiceResponse*, const TransactionRecord* record, TransactionRecord* list,
       uint32_t capacity, uint32_t* count) -> ResultCode {
      g_calls.called.push_back("dalvet read");
      g_calls.capacity_seen = capacity;
      // Fills no more than `capacity` records but reports the full number below. With 7 invoices
      // and room for 5, five are written and the count is 7, from which the caller can tell that
      // two were left out.
      for (uint32_t i = 0; i < std::min(capacity, g_calls.invoices); ++i) {
        list[i] = *record;
        list[i].date_time = zel_test_datetime(2026, 3, static_cast<uint8_t>(i + 1));
      }
      *count = g_calls.invoices;
      return g_calls.reader_answer;
    },
    [](const subsidy::SubsidyOrderItemsResponse*, TransactionRecord*,
       TransactionRequest*) -> ResultCode {
      g_calls.called.push_back("kalabarg read");
      return g_calls.reader_answer;
    }};

// An answer message: a body of `type` (none for NONE), the text when given.
Bytes answer(ChmPos::Body type, const char* message = nullptr) {
  FlatBufferBuilder b;
  flatbuffers::Offset<void> body;
  switch (type) {
    case ChmPos::Body::ulmir_UlmirMenus: body = ulmir::CreateUlmirMenus(b).Union(); break;
    case ChmPos::Body::ulmir_PurchaseInfo: body = ulmir::CreatePurchaseInfo(b).Union(); break;
    case ChmPos::Body::ulmir_PurchaseResponse: body = ulmir::CreatePurchaseResponse(b).Union(); break;
    case ChmPos::Body::bill_GetBranchResponse: body = bill::CreateGetBranchResponse(b).Union(); break;
    case ChmPos::Body::dalvet_InvoiceResponse: body = dalvet::CreateInvoiceResponse(b).Union(); break;
    case ChmPos::Body::subsidy_SubsidyOrderItemsResponse:
      body = subsidy::CreateSubsidyOrderItemsResponse(b).Union();
      break;
    default: break;
  }
  // Text and body have to be finished before the root table is started, as flatbuffers cannot
  // build one object inside another. A null offset leaves the text field out altogether, which is
  // not the same as storing an empty text.
  const auto text = message != nullptr ? b.CreateString(message) : 0;
  b.Finish(ChmPos::CreateChmPosRoot(b, type, body, text, 0));
  return Bytes(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize());
}

class ChmDispatch : public UiScreenTest {
 protected:
  void SetUp() override {
    UiScreenTest::SetUp();
    // A skip in the base class does not leave this function by itself. After it the test body is
    // not run but TearDown is, so the calls there must also work when nothing below was set up.
    if (IsSkipped()) return;
    zel_debug_init();
    zel_debug_set_output(ZEL_LOG_FILE);
    g_calls = Calls{};
    zel_financial_set_chm_services(&kStandIns);
    record_screens();
    request_ = std::make_unique<TransactionRequest>();
    record_ = std::make_unique<TransactionRecord>();
  }
  void TearDown() override {
    zel_financial_set_chm_services(nullptr);
    zel_financial_set_screen_calls(nullptr);
    zel_debug_close();
    UiScreenTest::TearDown();
  }
  // Puts a message into the record as if it had just been received and runs the reader over it.
  // The record stays the same for the whole test, so what an earlier call left in it is still
  // there unless the code under test clears it. The caller must keep `message` within chm_answer.
  ResultCode extract(uint32_t type, const Bytes& message, uint32_t response_code = 0,
                     bool with_request = true) {
    record_->type = type;
    record_->response_code = response_code;
    std::memcpy(record_->chm_answer, message.data(), message.size());
    record_->chm_answer_length = static_cast<int32_t>(message.size());
    return zel_financial_extract_chm_info(record_.get(), with_request ? request_.get() : nullptr);
  }
  bool logged(const std::string& text) const {
    return read_data_file("debug.log").find(text) != std::string::npos;
  }
  std::unique_ptr<TransactionRequest> request_;
  std::unique_ptr<TransactionRecord> record_;
};

// The total is worked out after the message is built. For types 199 and 201 the amount becomes
// price times count, 250000 x 3 = 750000, while types 41, 55, 209 and 217 keep 1000 even with a
// count of 3. A total may have 15 digits at most: 499999999999999 x 2 = 999999999999998 still
// fits, 999999999999999 x 2 = 1999999999999998 does not, and the amount is then left as it was.
TEST_F(ChmDispatch, RequestBuilderByTypeAndTheCreditPurchaseTotal) {
  const struct {
    uint32_t type;
    ResultCode builder_answer;
    const char* amount;
    uint32_t count;
    const char* service;  // "" none
    ResultCode result;
    const char* amount_after;
  } cases[] = {
      {199, 0, "250000", 3, "ulmir", 0, "750000"},
      {201, 2, "250000", 3, "ulmir", 2, "750000"},   // a failed build still multiplies
      {199, 0, "999999999999999", 2, "ulmir", 2, "999999999999999"},  // 16 digits do not fit
      {199, 0, "499999999999999", 2, "ulmir", 0, "999999999999998"},
      {199, 0, "12a", 2, "ulmir", 2, "12a"},
      {201, 0, "250000", 0, "ulmir", 2, "250000"},  // no item counted: nothing to send
      {41, 0, "1000", 3, "kalabarg", 0, "1000"},
      {55, 2, "1000", 3, "kalabarg", 2, "1000"},
      {209, 0, "1000", 3, "bill", 0, "1000"},
      {217, 0, "1000", 3, "dalvet", 0, "1000"},
      {33, 2, "1000", 3, "", 0, "1000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + c.amount);
    g_calls = Calls{};
    g_calls.builder_answer = c.builder_answer;
    auto request = std::make_unique<TransactionRequest>();
    request->type = c.type;
    std::strcpy(request->amount, c.amount);
    request->ulmir_number = c.count;
    request->chm_request_length = 7;
    EXPECT_EQ(zel_financial_prepare_chm_info(request.get()), c.result);
    EXPECT_STREQ(request->amount, c.amount_after);
    if (c.service[0] == '\0') {
      EXPECT_TRUE(g_calls.called.empty());
      EXPECT_EQ(request->chm_request_length, 7u);
    } else {
      EXPECT_EQ(g_calls.called, std::vector<std::string>{c.service});
      EXPECT_EQ(g_calls.price_seen, c.amount) << "the message carries the unit price";
      EXPECT_EQ(g_calls.count_seen, c.count);
    }
  }
  EXPECT_TRUE(logged("Credit purchase total does not fit"));
  EXPECT_TRUE(logged("Credit purchase without an item count"));
}

// Both the body and the record's type have to fit before a reader is called, and the readers of
// the bill and subsidy bodies are not called without a request. Each refused row gives 257 and
// leaves the call list empty.
TEST_F(ChmDispatch, AnswerReaderByBodyAndRecordType) {
  using B = ChmPos::Body;
  const struct {
    uint32_t type;
    B body;
    // False passes a null request. The menu answer for type 193 is still read then, because the
    // credit purchase reader has no request parameter, unlike the bill and kalabarg readers.
    bool with_request;
    const char* reader;  // "" none
    ResultCode result;
  } cases[] = {
      {193, B::ulmir_UlmirMenus, false, "ulmir read", 0},
      {199, B::ulmir_PurchaseResponse, true, "ulmir read", 0},
      {209, B::bill_GetBranchResponse, true, "bill read", 0},
      {41, B::subsidy_SubsidyOrderItemsResponse, true, "kalabarg read", 0},
      {55, B::subsidy_SubsidyOrderItemsResponse, true, "kalabarg read", 0},
      {199, B::ulmir_PurchaseInfo, true, "", 257},       // a request table
      {199, B::NONE, true, "", 257},
      {209, B::bill_GetBranchResponse, false, "", 257},  // read without its request
      {41, B::subsidy_SubsidyOrderItemsResponse, false, "", 257},
      {217, B::bill_GetBranchResponse, true, "", 257},   // bodies the type never asks for
      {209, B::dalvet_InvoiceResponse, true, "", 257},
      {199, B::subsidy_SubsidyOrderItemsResponse, true, "", 257},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " body " + std::to_string(static_cast<int>(c.body)));
    g_calls = Calls{};
    EXPECT_EQ(extract(c.type, answer(c.body, "ok"), 0, c.with_request), c.result);
    // Expected in the refused rows too: the text is kept whether or not the body can be read.
    EXPECT_STREQ(record_->chm_message, "ok");
    if (c.reader[0] == '\0') {
      EXPECT_TRUE(g_calls.called.empty());
    } else {
      EXPECT_EQ(g_calls.called, std::vector<std::string>{c.reader});
    }
  }
  EXPECT_TRUE(logged("Middleware body 8 read without its request"));
  EXPECT_TRUE(logged("Middleware body 10 is no answer to type 209"));
}

TEST_F(ChmDispatch, CreditPurchaseReaderGetsTypeAndBodyAndDecides) {
  // A purchase answer to the menu request: the reader refuses the pair.
  g_calls.reader_answer = 2;
  EXPECT_EQ(extract(193, answer(ChmPos::Body::ulmir_PurchaseResponse)), 2);
  EXPECT_EQ(g_calls.type_seen, 193u);
  // The code of ulmir_PurchaseResponse, handed on although it does not belong to type 193, so
  // judging the pair is left to the reader.
  EXPECT_EQ(g_calls.body_type_seen, 4);
  EXPECT_STREQ(record_->chm_message, "") << "no text in the answer, none kept";
}

TEST_F(ChmDispatch, DeclinedAnswerKeepsItsTextAndReadsNothing) {
  // The response code 51 settles the result before the body matters: this body is a valid one for
  // type 199, yet no reader is called.
  EXPECT_EQ(extract(199, answer(ChmPos::Body::ulmir_PurchaseResponse, "etebar kafi nist"), 51), 2);
  EXPECT_STREQ(record_->chm_message, "etebar kafi nist");
  EXPECT_TRUE(g_calls.called.empty());
  EXPECT_STREQ(record_->ulmir_discount_amount, "");
  EXPECT_STREQ(record_->ulmir_merchant_amount, "");
}

TEST_F(ChmDispatch, CorruptAnswerIsRefusedUnread) {
  Bytes message = answer(ChmPos::Body::ulmir_PurchaseResponse, "ok");
  // The first four bytes are the offset of the root table, here sent 64 bytes past the end. The
  // text "ok" is still intact in the buffer, so finding it not kept shows that nothing is read
  // until the whole message has been verified.
  const uint32_t beyond = static_cast<uint32_t>(message.size()) + 64;
  std::memcpy(message.data(), &beyond, sizeof beyond);
  EXPECT_EQ(extract(199, message), 257);
  EXPECT_STREQ(record_->chm_message, "");
  EXPECT_TRUE(g_calls.called.empty());
  EXPECT_TRUE(logged(std::string("flatbuffer extraction failed: ") +
                     zel_financial_chm_verify_error_text(ZEL_CHM_VERIFY_OFFSET_OUT_OF_RANGE)));
}

TEST_F(ChmDispatch, LongTextIsCutAtAWholeCharacter) {
  // 127 two-byte letters and one more: 256 bytes, the last letter split at 255.
  std::string text;
  for (int i = 0; i < 128; ++i) text += "\xd8\xa8";
  EXPECT_EQ(extract(209, answer(ChmPos::Body::NONE, text.c_str())), 257);
  EXPECT_EQ(std::string(record_->chm_message), text.substr(0, 254));
}

// An empty list counts as a failure, result 2, with nothing printed. Seven invoices succeed with
// five printed, and the other two appear just as a number in the log: 7 - 5 = 2.
TEST_F(ChmDispatch, InvoiceListIsReadIntoFiveAndPrinted) {
  const struct {
    uint32_t invoices;
    ResultCode result;
    size_t printed;
  } cases[] = {{0, 2, 0}, {3, 0, 3}, {7, 0, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.invoices);
    g_calls = Calls{};
    // The recorder adds to this list through the whole test. Left uncleared, the case of 7
    // invoices would find 3 + 5 = 8 days.
    screen_recorder().printed_days.clear();
    g_calls.invoices = c.invoices;
    EXPECT_EQ(extract(217, answer(ChmPos::Body::dalvet_InvoiceResponse)), c.result);
    EXPECT_EQ(g_calls.capacity_seen, 5u);
    EXPECT_EQ(screen_recorder().printed_days.size(), c.printed);
  }
  EXPECT_TRUE(logged("Invoice list: 2 transactions dropped"));
}

}  // namespace
