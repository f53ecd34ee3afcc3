// Middleware messages against a peer that shares none of our code: the
// JavaScript flatbuffers runtime (tests/chm_peer), reading every field by
// its id. It reads the four requests and six answers built here, and builds
// the six answers itself, which our verifier must pass and our readers read
// the same. Skipped when node or the peer's package is not installed
// (npm install --prefix tests/chm_peer): nothing is downloaded here.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "financial/chm.h"
#include "financial/transaction.h"
#include "support/zel_test.h"

namespace {

using flatbuffers::FlatBufferBuilder;
using flatbuffers::Offset;
using KeyValues = std::vector<Offset<utility::KeyValueString>>;

const std::string kPeerDir = std::string(ZEL_SOURCE_DIR) + "/tests/chm_peer";

// Does the shell's search by hand: the first folder of PATH with an executable `node` wins. An
// empty result means none was found, which the test turns into a skip.
std::string find_node() {
  const char* path = std::getenv("PATH");
  // A std::string may not be made from a null pointer, so an unset PATH is searched as an empty
  // one.
  std::stringstream folders(path == nullptr ? "" : path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const std::string node = folder + "/node";
    if (!folder.empty() && access(node.c_str(), X_OK) == 0) return node;
  }
  return {};
}

// The length is passed along because messages are full of zero bytes; built from the pointer
// alone, the string would end at the first of them.
void write_bytes(const std::string& path, const uint8_t* bytes, size_t size) {
  zel_test_write_file(path, std::string(reinterpret_cast<const char*>(bytes), size));
}

// The requests as the services build them, through the request envelope.
void write_requests(const std::string& dir) {
  // Each body comes as a function because it has to be made in the same FlatBufferBuilder as the
  // envelope around it, and that builder belongs to zel_financial_chm_build_request.
  const std::pair<ChmPos::Body, ChmBodyBuilder> requests[] = {
      {ChmPos::Body::bill_GetBranchRequest,
       [](FlatBufferBuilder& b) {
         return bill::CreateGetBranchRequestDirect(b, "09121234567", "7748317800142").Union();
       }},
      {ChmPos::Body::ulmir_PurchaseInfo,
       [](FlatBufferBuilder& b) {
         // Three parallel vectors describe the items: index 0 of each, taken together, means two
         // pieces of m-17 at 250000.
         std::vector<std::string> ids{"m-17"}, prices{"250000"};
         std::vector<int32_t> count{2};
         return ulmir::CreatePurchaseInfo(b, b.CreateVectorOfStrings(ids),
                                          b.CreateVectorOfStrings(prices), b.CreateVector(count))
             .Union();
       }},
      {ChmPos::Body::dalvet_InvoiceRequest,
       [](FlatBufferBuilder& b) {
         // 1388620800 is 2014-01-02 00:00 UTC and is stored as 86400, because invoice times count
         // from the start of 2014.
         return dalvet::CreateInvoiceRequestDirect(
                    b, zel_financial_chm_time_from_unix(1388620800), "123456789012", 5)
             .Union();
       }},
      {ChmPos::Body::subsidy_SubsidyOrderItemsRequest,
       [](FlatBufferBuilder& b) {
         // The second quantity, 0, is the default and takes no place in the message, so the peer
         // also meets an item with that field missing.
         std::vector<Offset<subsidy::SubsidyOrderItemRequest>> items{
             subsidy::CreateSubsidyOrderItemRequestDirect(b, "101", "1", 3),
             subsidy::CreateSubsidyOrderItemRequestDirect(b, "102", "5", 0)};
         return subsidy::CreateSubsidyOrderItemsRequestDirect(b, &items).Union();
       }},
  };
  // One request serves all four messages, so each is written to its file before the next is built
  // over it.
  auto request = std::make_unique<TransactionRequest>();
  for (const auto& [type, body] : requests) {
    ASSERT_EQ(zel_financial_chm_build_request(type, body, request->chm_request,
                                              sizeof request->chm_request,
                                              &request->chm_request_length),
              ZEL_OK);
    // The file name carries the body code, 3, 7, 9 and 24 here and 1, 2, 4, 8, 10 and 25 for the
    // answers, so both sets can share a folder without a clash.
    write_bytes(dir + "/project_" + std::to_string(static_cast<int>(type)) + ".bin",
                request->chm_request, request->chm_request_length);
  }
}

// The answers as the middleware sends them, with a text and a code.
void write_answers(const std::string& dir) {
  const std::pair<ChmPos::Body, ChmBodyBuilder> answers[] = {
      {ChmPos::Body::ulmir_UlmirMenus,
       [](FlatBufferBuilder& b) {
         // Children are built before their parent, since a table can refer only to something
         // already in the buffer. This child stores just an id and an action; its absent list of
         // children must later read as null.
         std::vector<Offset<ulmir::UlmirMenu>> children{
             ulmir::CreateUlmirMenuDirect(b, "1.1", nullptr, nullptr, nullptr, nullptr, 2)};
         std::vector<Offset<ulmir::UlmirMenu>> menus{ulmir::CreateUlmirMenuDirect(
             b, "1", "p1", "Tea", "120000", &children, -1, "org")};
         return ulmir::CreateUlmirMenusDirect(b, &menus).Union();
       }},
      {ChmPos::Body::ulmir_InquiryMenus,
       [](FlatBufferBuilder& b) {
         std::vector<std::string> children{"1.1", "1.2"};
         std::vector<Offset<ulmir::InquiryMenu>> menus{
             ulmir::CreateInquiryMenu(b, b.CreateString("1"), b.CreateVectorOfStrings(children))};
         return ulmir::CreateInquiryMenusDirect(b, &menus).Union();
       }},
      {ChmPos::Body::ulmir_PurchaseResponse,
       [](FlatBufferBuilder& b) {
         return ulmir::CreatePurchaseResponseDirect(b, "5000", "245000").Union();
       }},
      {ChmPos::Body::bill_GetBranchResponse,
       [](FlatBufferBuilder& b) {
         KeyValues info{utility::CreateKeyValueStringDirect(b, "branch", "12")};
         return bill::CreateGetBranchResponseDirect(b, "7748317800142", "177016068", &info)
             .Union();
       }},
      {ChmPos::Body::dalvet_InvoiceResponse,
       [](FlatBufferBuilder& b) {
         KeyValues info{utility::CreateKeyValueStringDirect(b, "k", "v")};
         // 12345678901234 is more than 32 bits can hold (4294967295), so a reader on either side
         // that took four bytes of the amount would give another number.
         std::vector<Offset<dalvet::Transaction>> transactions{dalvet::CreateTransactionDirect(
             b, 12345678901234ULL, "R-9", 1, 86400, "09120000000", &info)};
         return dalvet::CreateInvoiceResponseDirect(b, &transactions).Union();
       }},
      {ChmPos::Body::subsidy_SubsidyOrderItemsResponse,
       [](FlatBufferBuilder& b) {
         std::vector<Offset<subsidy::SubsidyOrderItemResponse>> items{
             subsidy::CreateSubsidyOrderItemResponseDirect(b, "Rice", "kg", "10000", -2)};
         return subsidy::CreateSubsidyOrderItemsResponseDirect(b, "1000", "9000", &items).Union();
       }},
  };
  for (const auto& [type, body] : answers) {
    // Built without zel_financial_chm_build_request, whose envelope has an empty text and no code.
    // The answers need "ok" and 17 stored.
    FlatBufferBuilder b;
    const auto made = body(b);
    b.Finish(ChmPos::CreateChmPosRootDirect(b, type, made, "ok", 17));
    write_bytes(dir + "/project_" + std::to_string(static_cast<int>(type)) + ".bin",
                b.GetBufferPointer(), b.GetSize());
  }
}

// The "(null)" keeps an absent field apart from an empty one when a comparison fails.
std::string str(const flatbuffers::String* s) { return s == nullptr ? "(null)" : s->str(); }

// One of the peer's answers, verified and taken from a record as the engine
// takes it.
class PeerAnswer {
 public:
  // With an empty or too large file it stops early and result_ keeps its initial -1, so the caller
  // must look at result() before root(). The bytes go into a record rather than staying in the
  // string because the record's buffer has the 8-byte alignment that the invoice amounts need.
  PeerAnswer(const std::string& dir, ChmPos::Body type) : record_(new TransactionRecord()) {
    const std::string bytes =
        zel_test_read_file(dir + "/peer_" + std::to_string(static_cast<int>(type)) + ".bin");
    if (bytes.empty() || bytes.size() > sizeof record_->chm_answer) return;
    std::copy(bytes.begin(), bytes.end(), record_->chm_answer);
    record_->chm_answer_length = static_cast<int32_t>(bytes.size());
    result_ = zel_financial_verify_chm_root(record_->chm_answer, record_->chm_answer_length);
  }
  int result() const { return result_; }
  // Checks nothing itself, and the pointer leads into record_, so it is valid just as long as this
  // object lives. That is why the test keeps each answer in a named variable while it reads from
  // it.
  const ChmPos::ChmPosRoot* root() const { return zel_financial_chm_root(record_->chm_answer); }

 private:
  std::unique_ptr<TransactionRecord> record_;
  int result_ = -1;
};

class ChmPeer : public ZelTest {};

TEST_F(ChmPeer, ThePeerReadsOurMessagesAndWeReadItsAnswers) {
  const std::string node = find_node();
  if (node.empty()) GTEST_SKIP() << "node is not installed";
  if (access((kPeerDir + "/node_modules/flatbuffers/package.json").c_str(), R_OK) != 0)
    GTEST_SKIP() << "the peer's package is not installed: npm install --prefix tests/chm_peer";

  // Both sets have to be on disk before the peer starts, since its command line names just this
  // folder.
  write_requests(home_);
  write_answers(home_);
  // The quotes keep paths with blanks whole. Errors are sent into the same pipe, so that the
  // peer's own complaint is printed when its exit status turns out not to be 0.
  const std::string command =
      "'" + node + "' '" + kPeerDir + "/chm_peer.mjs' '" + home_ + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  // The pipe is read to its end before pclose: a peer that had filled it would wait for a reader
  // and not exit.
  std::string output;
  char chunk[512];
  while (size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
  ASSERT_EQ(pclose(pipe), 0) << output;

  // Every answer of the peer carries "ok" and 17, both stored.
  const ChmPos::Body types[] = {
      ChmPos::Body::ulmir_UlmirMenus,       ChmPos::Body::ulmir_InquiryMenus,
      ChmPos::Body::ulmir_PurchaseResponse, ChmPos::Body::bill_GetBranchResponse,
      ChmPos::Body::dalvet_InvoiceResponse, ChmPos::Body::subsidy_SubsidyOrderItemsResponse};
  for (ChmPos::Body type : types) {
    const PeerAnswer answer(home_, type);
    // ASSERT rather than EXPECT, as the accessors below follow the offsets in the buffer without
    // checking them and may do so only once the verifier has passed them.
    ASSERT_EQ(answer.result(), ZEL_CHM_VERIFY_OK) << static_cast<int>(type);
    EXPECT_EQ(answer.root()->body_type(), type);
    EXPECT_TRUE(ChmPos_ChmPosRoot_message_is_present(answer.root()));
    EXPECT_TRUE(ChmPos_ChmPosRoot_code_is_present(answer.root()));
    EXPECT_EQ(str(answer.root()->message()), "ok");
    EXPECT_EQ(answer.root()->code(), 17);
  }

  const PeerAnswer menus(home_, ChmPos::Body::ulmir_UlmirMenus);
  const auto* menu = menus.root()->body_as_ulmir_UlmirMenus()->menus()->Get(0);
  EXPECT_EQ(str(menu->id()), "1");
  EXPECT_EQ(str(menu->productId()), "p1");
  EXPECT_EQ(str(menu->productname()), "Tea");
  EXPECT_EQ(str(menu->productprice()), "120000");
  EXPECT_EQ(str(menu->organizationcode()), "org");
  EXPECT_EQ(menu->action(), -1);
  ASSERT_NE(menu->children(), nullptr);
  ASSERT_EQ(menu->children()->size(), 1u);
  EXPECT_EQ(str(menu->children()->Get(0)->id()), "1.1");
  EXPECT_EQ(menu->children()->Get(0)->action(), 2);
  EXPECT_EQ(menu->children()->Get(0)->children(), nullptr);

  const PeerAnswer inquiry(home_, ChmPos::Body::ulmir_InquiryMenus);
  const auto* item = inquiry.root()->body_as_ulmir_InquiryMenus()->menus()->Get(0);
  EXPECT_EQ(str(item->id()), "1");
  ASSERT_EQ(item->children()->size(), 2u);
  EXPECT_EQ(str(item->children()->Get(1)), "1.2");

  const PeerAnswer purchase(home_, ChmPos::Body::ulmir_PurchaseResponse);
  const auto* amounts = purchase.root()->body_as_ulmir_PurchaseResponse();
  EXPECT_EQ(str(amounts->discountAmount()), "5000");
  EXPECT_EQ(str(amounts->merchantAmount()), "245000");

  const PeerAnswer branch(home_, ChmPos::Body::bill_GetBranchResponse);
  const auto* bill_answer = branch.root()->body_as_bill_GetBranchResponse();
  EXPECT_EQ(str(bill_answer->billId()), "7748317800142");
  EXPECT_EQ(str(bill_answer->paymentId()), "177016068");
  ASSERT_EQ(bill_answer->additionalInfo()->size(), 1u);
  EXPECT_EQ(str(bill_answer->additionalInfo()->Get(0)->Key()), "branch");
  EXPECT_EQ(str(bill_answer->additionalInfo()->Get(0)->Value()), "12");

  const PeerAnswer invoices(home_, ChmPos::Body::dalvet_InvoiceResponse);
  const auto* invoice = invoices.root()->body_as_dalvet_InvoiceResponse()->transactions()->Get(0);
  EXPECT_EQ(invoice->totalAmount(), 12345678901234ULL);
  EXPECT_EQ(str(invoice->referenceNumber()), "R-9");
  EXPECT_EQ(invoice->payed(), 1);
  EXPECT_EQ(invoice->paymentDateTimestamp(), 86400);
  EXPECT_EQ(str(invoice->customerPhoneNumber()), "09120000000");
  EXPECT_EQ(str(invoice->additionalInfo()->Get(0)->Value()), "v");

  const PeerAnswer goods(home_, ChmPos::Body::subsidy_SubsidyOrderItemsResponse);
  const auto* order = goods.root()->body_as_subsidy_SubsidyOrderItemsResponse();
  EXPECT_EQ(str(order->discount_amount()), "1000");
  EXPECT_EQ(str(order->payable()), "9000");
  const auto* goods_item = order->items()->Get(0);
  EXPECT_EQ(str(goods_item->commodity_name()), "Rice");
  EXPECT_EQ(str(goods_item->unit_name()), "kg");
  EXPECT_EQ(str(goods_item->assigned_credit()), "10000");
  // The negative value shows that the field is written and read as signed.
  EXPECT_EQ(goods_item->quantity(), -2);
}

}  // namespace
