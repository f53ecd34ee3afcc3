// Middleware messages: what the verifier refuses and with which text, what
// it lets through, the request envelope, and answers laid out the way the
// middleware's own builder lays them, read through the generated accessors.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "financial/chm.h"
#include "financial/transaction.h"
#include "support/hand_layout.h"

namespace {

using flatbuffers::FlatBufferBuilder;
using flatbuffers::Offset;
using Bytes = std::vector<uint8_t>;

// Wraps a finished body in a root with the text "ok" and the code 7. The bytes are copied out
// because they belong to the caller's builder and go when it does.
Bytes finish(FlatBufferBuilder& b, ChmPos::Body type, Offset<void> body,
             const char* identifier = nullptr) {
  const auto message = b.CreateString("ok");
  b.Finish(ChmPos::CreateChmPosRoot(b, type, body, message, 7), identifier);
  return Bytes(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize());
}

int verify(const Bytes& m) {
  return zel_financial_verify_chm_root(m.data(), static_cast<int64_t>(m.size()));
}

std::string text_of(const Bytes& m) { return zel_financial_chm_verify_error_text(verify(m)); }

// A root whose body is `body_type` (or no type entry at all when -1) and
// whose body offset leads to `body` (none when 0).
size_t hand_root(HandLayout& h, int body_type, bool with_body) {
  // A field is given as its id and its size in bytes: id 0 is the one-byte body type, id 1 the
  // four-byte offset of the body. The offset is only reserved here; the caller fills it through
  // h.at(root, 1) with the place of a table, of filler bytes or with a wild value.
  HandLayout::Fields fields;
  if (body_type >= 0) fields.push_back({0, 1});
  if (with_body) fields.push_back({1, 4});
  const size_t root = h.table(fields);
  // Writes the type even when it is 0, which a normal builder would leave out as the default. The
  // cases with a stored type 0 depend on this.
  if (body_type >= 0) h.u8(h.at(root, 0), static_cast<uint8_t>(body_type));
  return root;
}

// A credit-purchase menu tree whose tables nest `levels` deep, the root
// and the menu list counted.
Bytes menu_tree(int levels) {
  FlatBufferBuilder b;
  Offset<ulmir::UlmirMenu> menu = ulmir::CreateUlmirMenuDirect(b, "leaf");
  // The root is level 1, the menu list 2 and the leaf 3, so the first node added is level 4. For
  // 99 levels the loop adds 96 nodes: 3 + 96 = 99. The tree grows from the leaf outwards because a
  // table can refer only to something already built.
  for (int level = 4; level <= levels; ++level) {
    std::vector<Offset<ulmir::UlmirMenu>> children{menu};
    menu = ulmir::CreateUlmirMenuDirect(b, "node", nullptr, nullptr, nullptr, &children);
  }
  std::vector<Offset<ulmir::UlmirMenu>> top{menu};
  return finish(b, ChmPos::Body::ulmir_UlmirMenus,
                ulmir::CreateUlmirMenusDirect(b, &top).Union());
}

struct Case {
  const char* name;
  Bytes message;
  const char* text;
};

std::vector<Case> verifier_cases() {
  std::vector<Case> cases;
  cases.push_back({"seven bytes", Bytes{4, 0, 0, 0, 4, 0, 0}, "buffer header too small"});
  // The root table at 4 takes the root offset's own bytes as its vtable:
  // vtable size 4, table size 0, no fields.
  cases.push_back({"eight bytes with a valid root", Bytes{4, 0, 0, 0, 4, 0, 0, 0}, "ok"});
  {
    HandLayout h;
    cases.push_back({"no body type and no body", h.finish(hand_root(h, -1, false)), "ok"});
  }
  {
    HandLayout h;
    cases.push_back({"body type 0 stored, no body", h.finish(hand_root(h, 0, false)), "ok"});
  }
  {
    HandLayout h;
    const size_t root = hand_root(h, 0, true);
    h.ref(h.at(root, 1), h.table({}));
    cases.push_back({"type 0 stored with a body", h.finish(root),
                     "union value field present with type NONE"});
  }
  {
    HandLayout h;
    const size_t root = hand_root(h, -1, true);
    h.ref(h.at(root, 1), h.table({}));
    cases.push_back({"a body without a type entry", h.finish(root),
                     "union cannot have a table without a type"});
  }
  {
    HandLayout h;
    // 40 lies past the last known code, 25. Three bytes of filler would not pass as a table, so
    // "ok" shows that they were not looked at.
    const size_t root = hand_root(h, 40, true);
    h.ref(h.at(root, 1), h.filler(3));
    cases.push_back({"type 40 with bytes of no table", h.finish(root), "ok"});
  }
  // A body of a type the schema does not know is not followed at all, even
  // where its offset leads out of the buffer.
  for (const int type : {26, 255}) {
    // 26 is the first code the schema does not know, and 255 the largest a byte can hold.
    HandLayout h;
    const size_t root = hand_root(h, type, true);
    h.u32(h.at(root, 1), 0x7FFFFF00);
    cases.push_back({type == 26 ? "type 26 whose offset leads out of the buffer"
                                : "type 255 whose offset leads out of the buffer",
                     h.finish(root), "ok"});
  }
  {
    HandLayout h;
    cases.push_back({"type 8 without a body", h.finish(hand_root(h, 8, false)), "ok"});
  }
  {
    HandLayout h;
    // A union inside a union: body 11 has a type and a value field of its own, here with the inner
    // type 2. The fault sits in the third table down, so the verifier has to go into the inner
    // union to find it.
    const size_t root = hand_root(h, 11, true);
    const size_t request = h.table({{0, 1}, {1, 4}});
    h.ref(h.at(root, 1), request);
    h.u8(h.at(request, 0), 2);
    const size_t purchase = h.table({{0, 4}, {6, 4}});
    h.ref(h.at(request, 1), purchase);
    // A serial without a zero after it is fine: byte vectors have none.
    const size_t serial = h.vector(3, 1, 3);
    h.ref(h.at(purchase, 0), serial);
    // The arguments are the length claimed, the element size and the elements really stored: this
    // vector claims 1000 bytes and holds 3, where the serial above claims just what it has.
    h.ref(h.at(purchase, 6), h.vector(1000, 1, 3));
    cases.push_back({"campaign purchase whose description runs past the end", h.finish(root),
                     "vector out of range"});
  }
  {
    HandLayout h;
    // The way to the fault is root, branch answer, a list of one pair, then the first string of
    // that pair, so strings inside list elements are checked too. The `false` leaves out the
    // closing zero.
    const size_t root = hand_root(h, 8, true);
    const size_t branch = h.table({{2, 4}});
    h.ref(h.at(root, 1), branch);
    const size_t info = h.vector(1, 4, 1);
    h.ref(h.at(branch, 2), info);
    const size_t pair = h.table({{0, 4}});
    h.element_ref(info, 0, pair);
    h.ref(h.at(pair, 0), h.string("label", false));
    cases.push_back({"a label without its zero", h.finish(root), "string not zero terminated"});
  }
  {
    HandLayout h;
    const size_t root = hand_root(h, 4, true);
    const size_t answer = h.table({{0, 4}});
    h.ref(h.at(root, 1), answer);
    const size_t text = h.string("12000");
    h.ref(h.at(answer, 0), text);
    Bytes m = h.finish(root);
    // Changes the low byte of the length, which comes first in little-endian order: 5 becomes 240,
    // more than the whole buffer holds.
    m[text] = 0xF0;  // a length far past the end
    cases.push_back({"a string longer than the buffer", m, "string out of range"});
  }
  {
    HandLayout h;
    const size_t root = hand_root(h, 1, true);
    const size_t menus = h.table({{0, 4}});
    h.ref(h.at(root, 1), menus);
    const size_t list = h.vector(1, 4, 1);
    h.ref(h.at(menus, 0), list);
    const size_t menu = h.table({{4, 4}});
    h.element_ref(list, 0, menu);
    const size_t children = h.vector(1, 4, 1);
    h.ref(h.at(menu, 4), children);
    // The patch below works on the finished bytes. A vector begins with its 4-byte length, so the
    // child's offset starts at children + 4, and byte 2 of that offset counts units of 65536.
    Bytes m = h.finish(root);
    // The child's offset leads 64 KiB on.
    m[children + 4 + 2] = 1;
    cases.push_back({"a menu child outside the buffer", m, "offset out of range"});
  }
  {
    FlatBufferBuilder b;
    const auto empty = b.EndTable(b.StartTable());
    cases.push_back(
        {"an empty bill registration answer", finish(b, ChmPos::Body::bill_AddBillResponse,
                                                     Offset<void>(empty)), "ok"});
  }
  cases.push_back({"menu tables 99 deep", menu_tree(99), "ok"});
  cases.push_back({"menu tables 100 deep", menu_tree(100), "max nesting level reached"});
  return cases;
}

TEST(ChmVerify, RefusesEachFaultWithItsTextAndPassesTheRest) {
  for (const Case& c : verifier_cases()) {
    EXPECT_EQ(text_of(c.message), c.text) << c.name;
  }
}

// The generated verifier, told the same depth, draws the line at the same
// place.
TEST(ChmVerify, NestingLimitMatchesTheGeneratedVerifier) {
  // 99 levels is the deepest tree that may pass and 100 the first refused. Trying both sides makes
  // a limit that is off by one in either verifier fail here.
  for (int levels : {99, 100}) {
    const Bytes m = menu_tree(levels);
    flatbuffers::Verifier generated(m.data(), m.size(), ZEL_CHM_MAX_DEPTH);
    EXPECT_EQ(generated.VerifyBuffer<ChmPos::ChmPosRoot>(nullptr), levels == 99);
    EXPECT_EQ(verify(m) == ZEL_CHM_VERIFY_OK, levels == 99);
  }
}

TEST(ChmVerify, RefusesAnUnalignedStartAndLengthsOutsideTheBuffer) {
  FlatBufferBuilder b;
  const Bytes m = finish(b, ChmPos::Body::bill_GetBranchRequest,
                         bill::CreateGetBranchRequestDirect(b, "0912", "123").Union());
  ASSERT_EQ(verify(m), ZEL_CHM_VERIFY_OK);
  // alignas puts the start of the array at a multiple of 8, so shifted + 2 is misaligned for
  // certain and not by the chance of where the stack places it.
  alignas(8) uint8_t shifted[256] = {};
  std::memcpy(shifted + 2, m.data(), m.size());
  EXPECT_STREQ(zel_financial_chm_verify_error_text(zel_financial_verify_chm_root(
                   shifted + 2, static_cast<int64_t>(m.size()))),
               "runtime: buffer header not aligned");

  // 65537 is one more than the limit of 65536. 1 << 33 would become 0 if cut to 32 bits, and -1 a
  // huge length if taken as unsigned, so the length has to be checked as a signed 64-bit value.
  for (int64_t length : {int64_t{-1}, int64_t{65537}, int64_t{1} << 33}) {
    // Nothing is read: the buffer is far shorter than the length claimed.
    EXPECT_EQ(zel_financial_verify_chm_root(m.data(), length), ZEL_CHM_VERIFY_BUFFER_TOO_LARGE)
        << length;
  }
  // A whole record buffer is a length like any other.
  auto record = std::make_unique<TransactionRecord>();
  std::memcpy(record->chm_answer, m.data(), m.size());
  // The length covers the whole buffer although the message is much shorter: what lies behind the
  // message is reached by no offset and so is ignored.
  EXPECT_EQ(zel_financial_verify_chm_root(record->chm_answer, 65536), ZEL_CHM_VERIFY_OK);
}

TEST(ChmVerify, AnIdentifierChangesNothing) {
  // An identifier takes the four bytes after the root offset and so moves what follows. The
  // accessors still find their fields because they start from that offset and not from a fixed
  // place. The null case is the plain message without one.
  for (const char* identifier : {static_cast<const char*>(nullptr), "ABCD", "\x01\x02\x03\x04"}) {
    FlatBufferBuilder b;
    const Bytes m = finish(b, ChmPos::Body::bill_GetBranchRequest,
                           bill::CreateGetBranchRequestDirect(b, "0912", "123").Union(),
                           identifier);
    ASSERT_EQ(verify(m), ZEL_CHM_VERIFY_OK);
    const auto* request = zel_financial_chm_root(m.data())->body_as_bill_GetBranchRequest();
    ASSERT_NE(request, nullptr);
    EXPECT_STREQ(request->billId()->c_str(), "123");
  }
}

TEST(ChmVerify, ABodyTypeWithoutABodyReadsNull) {
  HandLayout h;
  const Bytes m = h.finish(hand_root(h, 8, false));
  ASSERT_EQ(verify(m), ZEL_CHM_VERIFY_OK);
  const ChmPos::ChmPosRoot* root = zel_financial_chm_root(m.data());
  EXPECT_EQ(root->body_type(), ChmPos::Body::bill_GetBranchResponse);
  EXPECT_EQ(root->body(), nullptr);
  // The typed accessor compares the type and then hands out the body pointer, so a stored type 8
  // alone does not promise a body. Callers have to check for null even after the message has
  // passed the verifier.
  EXPECT_EQ(root->body_as_bill_GetBranchResponse(), nullptr);
  EXPECT_FALSE(ChmPos_ChmPosRoot_message_is_present(root));
  EXPECT_FALSE(ChmPos_ChmPosRoot_code_is_present(root));
  // An absent code reads 0, just as a code of 0 would, so the presence call above is what tells
  // the two apart.
  EXPECT_EQ(root->code(), 0);
  EXPECT_EQ(zel_financial_chm_root(nullptr), nullptr);
}

// Every element of every level points at the same table: without a bound
// the walk would visit 200^6 tables.
TEST(ChmVerify, RefusesSharedOffsetsInMilliseconds) {
  FlatBufferBuilder b;
  Offset<ulmir::UlmirMenu> menu = ulmir::CreateUlmirMenuDirect(b, "x");
  // The message is small and shallow: six lists of 200 offsets take about 5 KB, and the tables
  // nest 8 deep (root, menu list, leaf and the five levels above it). Neither the size limit nor
  // the depth limit stops it, so a limit on the number of tables visited has to.
  for (int level = 0; level < 5; ++level) {
    std::vector<Offset<ulmir::UlmirMenu>> same(200, menu);
    menu = ulmir::CreateUlmirMenuDirect(b, "x", nullptr, nullptr, nullptr, &same);
  }
  std::vector<Offset<ulmir::UlmirMenu>> top(200, menu);
  const Bytes m =
      finish(b, ChmPos::Body::ulmir_UlmirMenus, ulmir::CreateUlmirMenusDirect(b, &top).Union());
  // A message over 65536 bytes would be refused for its size, and the table count would not come
  // into play.
  ASSERT_LE(m.size(), 65536u);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_STREQ(text_of(m).c_str(), "too many tables for the buffer size");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

TEST(ChmVerify, EveryCodeHasItsOwnText) {
  std::vector<std::string> seen;
  // Relies on the codes being consecutive, with OK the lowest and UNION_WITHOUT_TYPE the highest.
  // A code added behind the last one needs this bound moved, or its text goes unchecked.
  for (int code = ZEL_CHM_VERIFY_OK; code <= ZEL_CHM_VERIFY_UNION_WITHOUT_TYPE; ++code) {
    const std::string text = zel_financial_chm_verify_error_text(code);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), text), 0) << text;
    seen.push_back(text);
  }
  EXPECT_STREQ(zel_financial_chm_verify_error_text(999), "unknown verifier error");
}

// The body codes are the order of the union's members.
TEST(ChmSchema, BodyCodesFollowTheUnionOrder) {
  const char* const names[] = {
      "ulmir_UlmirMenus", "ulmir_InquiryMenus", "ulmir_PurchaseInfo", "ulmir_PurchaseResponse",
      "bill_AddBillRequest", "bill_AddBillResponse", "bill_GetBranchRequest",
      "bill_GetBranchResponse", "dalvet_InvoiceRequest", "dalvet_InvoiceResponse",
      "bralken_BralkenRequest", "bralken_BralkenResponse", "bill_GetGasBillRequest",
      "bill_GetGasBillResponse", "oprix_OprixPurchaseResponse", "bill_GetPhoneBillInquiryRequest",
      "bill_GetPhoneBillInquiryResponse", "bill_GetElectricityBillInquiryRequest",
      "bill_GetElectricityBillInquiryResponse", "bill_GetMobilePhoneBillRequest",
      "bill_GetMobilePhoneBillResponse", "bill_GetWaterBillRequest", "bill_GetWaterBillResponse",
      "subsidy_SubsidyOrderItemsRequest", "subsidy_SubsidyOrderItemsResponse"};
  // Code 0 is NONE, hence names[code - 1]. The codes travel in the messages, so a member put into
  // the middle of the union would renumber those after it and the other side would take them for
  // different bodies; the names here would then no longer match.
  for (int code = 1; code <= 25; ++code) {
    const auto type = static_cast<ChmPos::Body>(code);
    EXPECT_STREQ(ChmPos::EnumNameBody(type), names[code - 1]) << code;
    // An empty body of each type verifies and reads back under its code.
    uint8_t buffer[64];
    uint32_t length = 0;
    ASSERT_EQ(zel_financial_chm_build_request(
                  type, [](FlatBufferBuilder& b) { return Offset<void>(b.EndTable(b.StartTable())); },
                  buffer, sizeof buffer, &length),
              ZEL_OK);
    ASSERT_EQ(zel_financial_verify_chm_root(buffer, length), ZEL_CHM_VERIFY_OK) << code;
    EXPECT_EQ(zel_financial_chm_root(buffer)->body_type(), type);
    // An empty table still has its offset stored in the root, so the pointer is not null, unlike
    // with a type stored without any body.
    EXPECT_NE(zel_financial_chm_root(buffer)->body(), nullptr);
  }
  // The loop ends at 25 by a fixed number; this line fails when a member is added behind the last
  // one.
  EXPECT_EQ(ChmPos::Body::MAX, ChmPos::Body::subsidy_SubsidyOrderItemsResponse);
}

// The envelope of every request: the text present and empty, no code.
TEST(ChmRequest, CarriesAnEmptyTextAndNoCode) {
  auto request = std::make_unique<TransactionRequest>();
  ASSERT_EQ(zel_financial_chm_build_request(
                ChmPos::Body::bill_GetBranchRequest,
                [](FlatBufferBuilder& b) {
                  return bill::CreateGetBranchRequestDirect(b, "09120000000", "7748317800142")
                      .Union();
                },
                request->chm_request, sizeof request->chm_request, &request->chm_request_length),
            ZEL_OK);
  ASSERT_EQ(zel_financial_verify_chm_root(request->chm_request, request->chm_request_length),
            ZEL_CHM_VERIFY_OK);
  const ChmPos::ChmPosRoot* root = zel_financial_chm_root(request->chm_request);
  ASSERT_TRUE(ChmPos_ChmPosRoot_message_is_present(root));
  EXPECT_EQ(root->message()->size(), 0u);
  EXPECT_FALSE(ChmPos_ChmPosRoot_code_is_present(root));
  const auto* body = root->body_as_bill_GetBranchRequest();
  ASSERT_NE(body, nullptr);
  EXPECT_STREQ(body->phone()->c_str(), "09120000000");
  EXPECT_STREQ(body->billId()->c_str(), "7748317800142");
}

TEST(ChmRequest, ALargerMessageCopiesNothing) {
  auto request = std::make_unique<TransactionRequest>();
  // The fill byte and the length 17 are markers: a failed build must leave both alone, so the
  // message has to be measured before anything is copied or the length is set.
  std::memset(request->chm_request, 0x5A, sizeof request->chm_request);
  request->chm_request_length = 17;
  const std::string huge(65536, '9');
  EXPECT_EQ(zel_financial_chm_build_request(
                ChmPos::Body::bill_GetBranchRequest,
                [&](FlatBufferBuilder& b) {
                  return bill::CreateGetBranchRequestDirect(b, "0912", huge.c_str()).Union();
                },
                request->chm_request, sizeof request->chm_request, &request->chm_request_length),
            ZEL_FAILURE);
  EXPECT_EQ(request->chm_request_length, 17u);
  for (uint8_t byte : request->chm_request) ASSERT_EQ(byte, 0x5A);
  // Nor does a body that could not be built.
  EXPECT_EQ(zel_financial_chm_build_request(
                ChmPos::Body::bill_GetBranchRequest, [](FlatBufferBuilder&) { return Offset<void>(); },
                request->chm_request, sizeof request->chm_request, &request->chm_request_length),
            ZEL_FAILURE);
  EXPECT_EQ(request->chm_request_length, 17u);
}

TEST(ChmRequest, BodiesTheServicesBuildReadBack) {
  uint8_t buffer[1024];
  uint32_t length = 0;
  // Builds and verifies a message in the shared `buffer` and returns its root. The next call
  // writes over the same bytes, so the checks on one body must be done before the next one is
  // built.
  auto built = [&](ChmPos::Body type, const ChmBodyBuilder& body) {
    length = 0;
    EXPECT_EQ(zel_financial_chm_build_request(type, body, buffer, sizeof buffer, &length), ZEL_OK);
    EXPECT_EQ(zel_financial_verify_chm_root(buffer, length), ZEL_CHM_VERIFY_OK);
    return zel_financial_chm_root(buffer);
  };

  // A quantity of 0 is not stored and reads 0.
  const auto* items = built(ChmPos::Body::subsidy_SubsidyOrderItemsRequest, [](FlatBufferBuilder& b) {
                        std::vector<Offset<subsidy::SubsidyOrderItemRequest>> v{
                            subsidy::CreateSubsidyOrderItemRequestDirect(b, "101", "1", 0),
                            subsidy::CreateSubsidyOrderItemRequestDirect(b, "102", "5", 3)};
                        return subsidy::CreateSubsidyOrderItemsRequestDirect(b, &v).Union();
                      })->body_as_subsidy_SubsidyOrderItemsRequest();
  ASSERT_NE(items, nullptr);
  ASSERT_EQ(items->items()->size(), 2u);
  // quantity() alone could not tell a stored 0 from a missing field, so the presence is looked up
  // in the table's own list of fields.
  EXPECT_FALSE(flatbuffers::IsFieldPresent(items->items()->Get(0),
                                           subsidy::SubsidyOrderItemRequest::VT_QUANTITY));
  EXPECT_EQ(items->items()->Get(0)->quantity(), 0);
  EXPECT_EQ(items->items()->Get(1)->quantity(), 3);
  EXPECT_STREQ(items->items()->Get(1)->unit_code()->c_str(), "5");

  // 2014-01-02 00:00:00 UTC is one day into the invoice times.
  const int32_t from = zel_financial_chm_time_from_unix(1388620800);
  // The zero point is 2014-01-01 00:00 UTC, 1388534400 in Unix time: 1388620800 - 1388534400 =
  // 86400.
  EXPECT_EQ(from, 86400);
  EXPECT_EQ(zel_financial_chm_time_to_unix(from), 1388620800);
  const auto* invoice = built(ChmPos::Body::dalvet_InvoiceRequest, [&](FlatBufferBuilder& b) {
                          return dalvet::CreateInvoiceRequestDirect(b, from, "REF1", 5).Union();
                        })->body_as_dalvet_InvoiceRequest();
  ASSERT_NE(invoice, nullptr);
  EXPECT_EQ(invoice->fromDateTimestamp(), 86400);
  EXPECT_EQ(invoice->size(), 5);

  const auto* info = built(ChmPos::Body::ulmir_PurchaseInfo, [](FlatBufferBuilder& b) {
                       std::vector<std::string> ids{"m-17"}, prices{"250000"};
                       std::vector<int32_t> count{2};
                       return ulmir::CreatePurchaseInfo(b, b.CreateVectorOfStrings(ids),
                                                        b.CreateVectorOfStrings(prices),
                                                        b.CreateVector(count))
                           .Union();
                     })->body_as_ulmir_PurchaseInfo();
  ASSERT_NE(info, nullptr);
  // The three vectors belong together by index and so need the same length: entry 0 is menu m-17
  // at 250000, twice.
  ASSERT_EQ(info->menuIds()->size(), 1u);
  ASSERT_EQ(info->prices()->size(), 1u);
  ASSERT_EQ(info->count()->size(), 1u);
  EXPECT_STREQ(info->menuIds()->Get(0)->c_str(), "m-17");
  EXPECT_STREQ(info->prices()->Get(0)->c_str(), "250000");
  EXPECT_EQ(info->count()->Get(0), 2);
}

TEST(ChmAnswer, MenuActionsAreSigned) {
  FlatBufferBuilder b;
  std::vector<Offset<ulmir::UlmirMenu>> menus{
      ulmir::CreateUlmirMenuDirect(b, "a", nullptr, nullptr, nullptr, nullptr, -1),
      ulmir::CreateUlmirMenuDirect(b, "b"),
      ulmir::CreateUlmirMenuDirect(b, "c", nullptr, nullptr, nullptr, nullptr, 2)};
  const Bytes m = finish(b, ChmPos::Body::ulmir_UlmirMenus,
                         ulmir::CreateUlmirMenusDirect(b, &menus).Union());
  ASSERT_EQ(verify(m), ZEL_CHM_VERIFY_OK);
  const auto* list = zel_financial_chm_root(m.data())->body_as_ulmir_UlmirMenus()->menus();
  EXPECT_EQ(list->Get(0)->action(), -1);
  EXPECT_EQ(list->Get(1)->action(), 0);
  EXPECT_EQ(list->Get(2)->action(), 2);
  EXPECT_EQ(list->Get(1)->children(), nullptr);
}

// A bill answer laid out by hand with "f<id>" in each string field, so that
// each accessor shows which id it reads.
Bytes bill_answer(int body_type, int fields) {
  HandLayout h;
  const size_t root = h.table({{0, 1}, {1, 4}, {2, 4}, {3, 4}});
  h.u8(h.at(root, 0), static_cast<uint8_t>(body_type));
  // Storage order and id are kept apart: with three fields they are laid out as 2, 1, 0, so an
  // accessor that went by position instead of id would return f2 where f0 is expected.
  HandLayout::Fields layout;
  // The fields in reverse, as a builder that works backwards stores them.
  for (int id = fields - 1; id >= 0; --id) layout.push_back({id, 4});
  const size_t body = h.table(layout);
  h.ref(h.at(root, 1), body);
  h.ref(h.at(root, 2), h.string("done"));
  // A negative code is stored as its 32-bit pattern, -3 as 0xFFFFFFFD, and has to read back as -3.
  h.u32(h.at(root, 3), static_cast<uint32_t>(-3));
  for (int id = 0; id < fields; ++id) h.ref(h.at(body, id), h.string("f" + std::to_string(id)));
  return h.finish(root);
}

std::string text(const flatbuffers::String* s) { return s == nullptr ? "(null)" : s->str(); }

TEST(ChmAnswer, BillAnswersLaidOutByTheMiddlewareReadTheirOwnFieldIds) {
  // The first number is the body code, the second how many string fields are laid out, with ids
  // from 0: 10 gives f0 to f9.
  const Bytes electricity = bill_answer(19, 10);
  const Bytes gas = bill_answer(14, 8);
  const Bytes phone = bill_answer(17, 3);
  const Bytes mobile = bill_answer(21, 3);
  for (const Bytes* m : {&electricity, &gas, &phone, &mobile}) {
    ASSERT_EQ(verify(*m), ZEL_CHM_VERIFY_OK);
    const ChmPos::ChmPosRoot* root = zel_financial_chm_root(m->data());
    ASSERT_TRUE(ChmPos_ChmPosRoot_message_is_present(root));
    ASSERT_TRUE(ChmPos_ChmPosRoot_code_is_present(root));
    EXPECT_EQ(text(root->message()), "done");
    EXPECT_EQ(root->code(), -3);
  }

  const auto* e = zel_financial_chm_root(electricity.data())
                      ->body_as_bill_GetElectricityBillInquiryResponse();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(text(e->billId()), "f0");
  EXPECT_EQ(text(e->paymentId()), "f1");
  EXPECT_EQ(text(e->amount()), "f2");
  EXPECT_EQ(text(e->paymentDeadline()), "f3");
  EXPECT_EQ(text(e->previousCheckDate()), "f4");
  EXPECT_EQ(text(e->currentCheckDate()), "f5");
  // Ids 6 and 8 are laid out as well but not read here. That `owner` and `ext` return f7 and f9
  // shows that their ids were not moved up to close the gaps.
  EXPECT_EQ(text(e->owner()), "f7");
  EXPECT_EQ(text(e->ext()), "f9");

  const auto* g = zel_financial_chm_root(gas.data())->body_as_bill_GetGasBillResponse();
  ASSERT_NE(g, nullptr);
  // Here the current check date comes before the previous one, ids 3 and 4, whereas the
  // electricity answer has the previous one at 4 and the current one at 5. Code carried over from
  // one to the other would mix up the dates.
  EXPECT_EQ(text(g->currentCheckDate()), "f3");
  EXPECT_EQ(text(g->previousCheckDate()), "f4");
  EXPECT_EQ(text(g->paymentDate()), "f5");
  EXPECT_EQ(text(g->address()), "f6");

  const auto* p = zel_financial_chm_root(phone.data())->body_as_bill_GetPhoneBillInquiryResponse();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(text(p->billID()), "f0");
  EXPECT_EQ(text(p->paymentID()), "f1");
  EXPECT_EQ(text(p->amount()), "f2");

  const auto* mo = zel_financial_chm_root(mobile.data())->body_as_bill_GetMobilePhoneBillResponse();
  ASSERT_NE(mo, nullptr);
  EXPECT_EQ(text(mo->billId()), "f0");
  EXPECT_EQ(text(mo->payId()), "f1");
  EXPECT_EQ(text(mo->amount()), "f2");
}

// An invoice with its 8-byte amount laid out by hand: aligned to 8 it
// verifies and reads; in a buffer only 4-aligned it is refused, as it would
// be anywhere but the records' 8-aligned message buffers.
TEST(ChmAnswer, InvoiceAmountsNeedEightByteAlignment) {
  HandLayout h;
  const size_t root = h.table({{0, 1}, {1, 4}});
  h.u8(h.at(root, 0), 10);
  const size_t answer = h.table({{0, 4}});
  h.ref(h.at(root, 1), answer);
  const size_t list = h.vector(2, 4, 2);
  h.ref(h.at(answer, 0), list);
  const size_t paid = h.table({{2, 1}, {0, 8}, {1, 4}});
  h.u8(h.at(paid, 2), 1);
  h.u64(h.at(paid, 0), 12345678901234ULL);
  h.ref(h.at(paid, 1), h.string("R-9"));
  h.element_ref(list, 0, paid);
  h.element_ref(list, 1, h.table({}));  // nothing stored: reads 0, not paid
  const Bytes m = h.finish(root);
  ASSERT_EQ(verify(m), ZEL_CHM_VERIFY_OK);
  const auto* invoices =
      zel_financial_chm_root(m.data())->body_as_dalvet_InvoiceResponse()->transactions();
  ASSERT_EQ(invoices->size(), 2u);
  EXPECT_EQ(invoices->Get(0)->totalAmount(), 12345678901234ULL);
  EXPECT_EQ(invoices->Get(0)->payed(), 1);
  EXPECT_EQ(text(invoices->Get(0)->referenceNumber()), "R-9");
  EXPECT_EQ(invoices->Get(1)->totalAmount(), 0u);
  EXPECT_EQ(invoices->Get(1)->payed(), 0);
  EXPECT_EQ(invoices->Get(1)->additionalInfo(), nullptr);

  // A shift by 4 keeps the start a multiple of 4, so unlike a shift by 2 it gets past the header
  // check. The refusal then comes from the 8-byte amount itself, which now lies at an address that
  // is not a multiple of 8.
  alignas(8) uint8_t shifted[512];
  ASSERT_LE(m.size() + 4, sizeof shifted);
  std::memcpy(shifted + 4, m.data(), m.size());
  EXPECT_EQ(zel_financial_verify_chm_root(shifted + 4, static_cast<int64_t>(m.size())),
            ZEL_CHM_VERIFY_FIELD_NOT_ALIGNED);
}

}  // namespace
