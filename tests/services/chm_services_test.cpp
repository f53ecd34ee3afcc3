// The middleware services: the goods list, the request builders read back
// by the middleware-service simulator's own codec, the answer readers fed
// with its answers, and the whole exchange through its TCP interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "core/debug.h"
#include "core/text_encoding.h"
#include "financial/chm.h"
#include "financial/chm_dispatch.h"
#include "financial/financial.h"
#include "financial/transaction.h"
#include "services/dalvet.h"
#include "services/electricity_bill.h"
#include "services/kalabarg.h"
#include "services/ulmir.h"
#include "shell/fmenu.h"
#include "shell/menu.h"
#include "storage/config.h"
#include "storage/config_defaults.h"
#include "support/input.h"
#include "support/switch_sim.h"
#include "support/zel_test.h"
#include "ui/ui_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// Sets TZ for one test and puts the earlier one back.
class TimeZone {
 public:
  // The old value is copied into a string before setenv runs, because the pointer from getenv may
  // not outlive a change of the environment.
  explicit TimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", zone, 1);
    // The C library reads TZ again here; without this call local-time conversions could go on
    // using the earlier zone.
    tzset();
  }
  // A zone that was not set before is removed again rather than set to empty text, since an empty
  // TZ is a setting of its own. Conversions after the test then follow the earlier zone.
  ~TimeZone() {
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  // Tells an unset TZ from one that was set to empty text, which old_ alone cannot do.
  bool had_ = false;
  std::string old_;
};

// Gives each test an initialised configuration, an empty set of dynamic menus and one fresh
// request and record. A test builds a message into request_, has it decoded or answered by the
// simulator, and reads the answer back through record_.
class ChmServices : public ZelShippedTextsTest {
 protected:
  void SetUp() override {
    ZelShippedTextsTest::SetUp();
    ASSERT_EQ(zel_config_init_pos_configuration(), 0);
    // Menus left in the database by an earlier test go before the menu is loaded, so that the
    // counts and rows of a test are its own.
    zel_menu_db_reset();
    ASSERT_EQ(zel_menu_init(), 0);
    request_ = std::make_unique<TransactionRequest>();
    record_ = std::make_unique<TransactionRecord>();
  }
  void TearDown() override {
    zel_menu_db_reset();
    zel_menu_reset();
    ZelShippedTextsTest::TearDown();
  }

  // One good of the request's goods list.
  void add_goods(const char* code, uint32_t unit_kind, uint32_t quantity) {
    // Appends at the list's count and then raises it. Nothing is checked here: the caller keeps
    // the count below the list's capacity and the code short enough for its field with the
    // terminator.
    KalabargList& list = request_->kalabarg_list;
    KalabargGoods& goods = list.goods[list.count++];
    std::strcpy(goods.code, code);
    goods.unit_kind = unit_kind;
    goods.quantity = quantity;
  }
  std::string scratch() const { return home_ + "/message.bin"; }
  // A copy of just the first chm_request_length bytes, so it stays as it is when a later builder
  // writes over the request.
  Bytes built() const {
    return Bytes(request_->chm_request, request_->chm_request + request_->chm_request_length);
  }
  Lines decoded() const { return zel_test_chm_decode(built(), scratch()); }
  // Each setting is a simulator command, such as "items 51" or "long on", that shapes the answer
  // of the given type without a request being sent.
  Bytes answer(uint16_t type, const std::vector<std::string>& settings = {}) const {
    return zel_test_chm_answer(type, settings, scratch() + ".answer");
  }
  // The message into the record's answer buffer, as the exchange stores it.
  void store(const Bytes& message, uint32_t type) {
    ASSERT_LE(message.size(), sizeof record_->chm_answer);
    record_->type = type;
    std::memcpy(record_->chm_answer, message.data(), message.size());
    record_->chm_answer_length = static_cast<int32_t>(message.size());
  }
  // Puts the message where the exchange would leave it and runs the production reader. The type
  // picks which body is accepted, and a reader may write to the record, the request or the menu
  // store.
  ResultCode extract(const Bytes& message, uint32_t type) {
    store(message, type);
    return zel_financial_extract_chm_info(record_.get(), request_.get());
  }
  // The body of a verified message of the record's buffer.
  template <typename Body>
  const Body* body_of(const Bytes& message) {
    // The result points into record_'s answer buffer, so it holds until the next store. The cast
    // does not look at the body's kind: the caller must name the type that the message really
    // carries.
    store(message, 0);
    EXPECT_EQ(zel_financial_verify_chm_root(record_->chm_answer, record_->chm_answer_length), 0);
    return static_cast<const Body*>(zel_financial_chm_root(record_->chm_answer)->body());
  }
  std::vector<std::string> names(const KalabargList& list) const {
    std::vector<std::string> out;
    for (uint16_t i = 0; i < list.count; ++i) out.emplace_back(list.goods[i].name);
    return out;
  }
  // The coupon buffer starts with a two-byte count, followed by slots of 256 bytes with the name
  // in the first half and the credit in the second. Item 1 thus has its name at byte 258 and its
  // credit at byte 386.
  static std::string item_name(const TransactionRecord& record, size_t i) {
    return reinterpret_cast<const char*>(record.coupon_items + 2 + i * 256);
  }
  static std::string item_credit(const TransactionRecord& record, size_t i) {
    return reinterpret_cast<const char*>(record.coupon_items + 2 + i * 256 + 128);
  }
  static uint16_t item_count(const TransactionRecord& record) {
    uint16_t count = 0;
    // Copied byte by byte because the buffer is raw bytes and need not be aligned for a 16-bit
    // read.
    std::memcpy(&count, record.coupon_items, sizeof count);
    return count;
  }
  // Renders each loaded menu as one line of id, parent, parameter and amount, for example
  // "ulmir2-p11 under ulmir2-m1 199 250000". The store's rows and menus are parallel arrays, so
  // one index serves both.
  static std::vector<std::string> menu_rows() {
    std::vector<std::string> rows;
    DynamicMenuStore* store = zel_menu_dynamic_store();
    for (uint32_t i = 0; i < zel_menu_dynamic_count(); ++i) {
      const MenuRecord& menu = store->menus[i];
      rows.push_back(std::string(store->rows[i].id) + " under " + menu.parent_name + " " +
                     std::to_string(menu.parameter) + " " + std::to_string(menu.amount));
    }
    return rows;
  }

  // The loaded menu of a database id, null when none.
  static MenuRecord* menu_of(const char* id) {
    // The pointer leads into the store itself, so the tests look an id up again after each answer
    // instead of keeping a pointer across a reload.
    DynamicMenuStore* store = zel_menu_dynamic_store();
    for (uint32_t i = 0; i < zel_menu_dynamic_count(); ++i) {
      if (std::strcmp(store->rows[i].id, id) == 0) return &store->menus[i];
    }
    return nullptr;
  }

  std::unique_ptr<TransactionRequest> request_;
  std::unique_ptr<TransactionRecord> record_;
};

// --- the goods list ---------------------------------------------------------

TEST_F(ChmServices, GoodsOfEachMerchantClassInListOrder) {
  // The keys are listed in the order in which the goods must appear, so a change of order in the
  // defaults fails the test as much as a missing good.
  struct Case {
    int32_t merchant_class;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {1, {"kalabarg rice", "kalabarg beans", "kalabarg milk", "kalabarg egg"}},
      {2, {"kalabarg milk", "kalabarg yogurt", "kalabarg egg", "kalabarg cheese"}},
      {3, {"kalabarg whitemeat", "kalabarg redmeat", "kalabarg egg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.merchant_class);
    ASSERT_EQ(zel_config_set_number("configuration", "kbcl", c.merchant_class), 0);
    auto list = std::make_unique<KalabargList>();
    uint32_t status = 0;
    ASSERT_EQ(zel_kalabarg_init_list(list.get(), &status), 0);
    EXPECT_EQ(status, 1u);
    std::vector<std::string> expected;
    // The list holds the shipped display texts, so each key is translated before the comparison.
    for (const std::string& key : c.keys) expected.push_back(text(key.c_str()));
    EXPECT_EQ(names(*list), expected);
  }
  // A null list is refused with 2 whether or not a status is given; when there is one, it is set
  // to 5 instead of the 1 of a filled list.
  uint32_t status = 0;
  EXPECT_EQ(zel_kalabarg_init_list(nullptr, nullptr), 2);
  EXPECT_EQ(zel_kalabarg_init_list(nullptr, &status), 2);
  EXPECT_EQ(status, 5u);
}

TEST_F(ChmServices, OversizedGoodsListsAreCutNeverOverrun) {
  ASSERT_EQ(zel_config_set_number("configuration", "kbcl", 1), 0);
  // 60 goods of the class: the first 50 are kept.
  std::string many;
  // Each good is four fields ended by semicolons, the first being the merchant class, as in
  // "1;100;rice;5;". The codes run from 100 to 159, so the last good kept, at index 49, has code
  // 149.
  for (int i = 0; i < 60; ++i) many += "1;" + std::to_string(100 + i) + ";rice;5;";
  ASSERT_EQ(zel_config_set_text("configuration", "kbbl", many.c_str()), 0);
  auto list = std::make_unique<KalabargList>();
  uint32_t status = 0;
  ASSERT_EQ(zel_kalabarg_init_list(list.get(), &status), 0);
  EXPECT_EQ(list->count, ZEL_KALABARG_MAX_GOODS);
  EXPECT_STREQ(list->goods[49].code, "149");

  // A code past 127 characters and a name past 40 are cut (the cut name has
  // no text of its own); a text past 1,024 bytes is read to its first 1,023.
  const std::string code(200, '7');
  // 64 characters, well past the cut at 40. What remains is "rice" and 36 x, which matches no
  // known good and therefore gets the text for other goods.
  const std::string name = "rice" + std::string(60, 'x');
  std::string goods = "1;" + code + ";" + name + ";1;1;555;milk;1;";
  while (goods.size() < 1100) goods += "2;999;egg;1;";
  ASSERT_EQ(zel_config_set_text("configuration", "kbbl", goods.c_str()), 0);
  ASSERT_EQ(zel_kalabarg_init_list(list.get(), &status), 0);
  ASSERT_EQ(list->count, 2);
  EXPECT_EQ(std::string(list->goods[0].code), std::string(127, '7'));
  EXPECT_EQ(std::string(list->goods[0].name), text("kalabarg other"));
  EXPECT_EQ(std::string(list->goods[1].name), text("kalabarg milk"));
}

// --- builders, read back by the simulator ----------------------------------

TEST_F(ChmServices, GoodsInquiryUnitsAndQuantities) {
  add_goods("6612569878453", 1, 2500);
  add_goods("6637631316367", 5, 3);
  // Unit kind 0 goes out as unit code 5, the same code as the good before it, while the quantity
  // of 0 produces no field.
  add_goods("6612349898213", 0, 0);
  ASSERT_EQ(zel_kalabarg_inquiry_create_request(request_.get()), 0);
  EXPECT_EQ(decoded(), (Lines{"body_type=24", "message=", "code=-", "items.size=3",
                              "items.0.commodity_code=6612569878453", "items.0.unit_code=1",
                              "items.0.quantity=2500", "items.1.commodity_code=6637631316367",
                              "items.1.unit_code=5", "items.1.quantity=3",
                              "items.2.commodity_code=6612349898213", "items.2.unit_code=5"}))
      << "quantity 0 is left out";
}

TEST_F(ChmServices, CreditPurchaseSendsTheUnitPriceAndCount) {
  // The type makes the common entry point choose the purchase builder. The menu id, amount and
  // number must be in place before it runs.
  request_->type = 199;
  std::strcpy(request_->ulmir_menu_id, "p11");
  std::strcpy(request_->amount, "250000");
  request_->ulmir_number = 3;
  ASSERT_EQ(zel_financial_prepare_chm_info(request_.get()), 0);
  // 250000 times 3. The builder rewrites the amount in place after taking the unit price from it,
  // so the message carries 250000 and the request 750000.
  EXPECT_STREQ(request_->amount, "750000") << "the packet's amount is the total";
  EXPECT_EQ(decoded(), (Lines{"body_type=3", "message=", "code=-", "menuIds.size=1",
                              "menuIds.0=p11", "prices.size=1", "prices.0=250000", "count.size=1",
                              "count.0=3"}));
}

TEST_F(ChmServices, BranchInquirySendsPhoneAndBill) {
  std::strcpy(request_->mobile_number, "09121234567");
  std::strcpy(request_->bill_id, "1234567890123");
  ASSERT_EQ(zel_electricity_bill_create_request(request_.get()), 0);
  EXPECT_EQ(decoded(), (Lines{"body_type=7", "message=", "code=-", "phone=09121234567",
                              "billId=1234567890123"}));
}

TEST_F(ChmServices, InvoiceInquiryDates) {
  // The dates are converted as local time. In UTC, midnight of 1 January 2014 gives exactly 0 and
  // the next midnight 86400.
  TimeZone utc("UTC");
  std::strcpy(request_->invoice_reference, "REF42");
  struct Case {
    DateTimeRecord from;
    Lines fields;
  };
  // An empty date sends neither a timestamp nor a size. A date at the very start of the count has
  // timestamp 0, which is left out as a default value, yet the size of 5 still shows that a date
  // was given.
  const Case cases[] = {
      {{}, {"referenceNumber=REF42"}},
      {zel_test_datetime(2014, 1, 1), {"referenceNumber=REF42", "size=5"}},
      {zel_test_datetime(2014, 1, 2), {"fromDateTimestamp=86400", "referenceNumber=REF42", "size=5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from.year);
    request_->invoice_from_date = c.from;
    ASSERT_EQ(zel_dalvet_create_request(request_.get()), 0);
    Lines expected = {"body_type=9", "message=", "code=-"};
    // The first three lines are common to every case, and only the fields after them depend on the
    // date.
    expected.insert(expected.end(), c.fields.begin(), c.fields.end());
    EXPECT_EQ(decoded(), expected);
  }
}

TEST_F(ChmServices, InvoiceDatesRoundTripThroughLocalTime) {
  // A zone with a half-hour offset shows up a conversion that is skipped, or that is done in one
  // direction only.
  TimeZone tehran("Asia/Tehran");
  std::strcpy(request_->invoice_reference, "R1");
  request_->invoice_from_date = zel_test_datetime(2024, 3, 1, 10, 30, 15);
  ASSERT_EQ(zel_dalvet_create_request(request_.get()), 0);
  const Lines fields = decoded();
  ASSERT_GE(fields.size(), 4u);
  // The timestamp is the fourth line, after the body type, message and code. Finding the prefix at
  // position 0 proves that the number starts right behind it.
  ASSERT_EQ(fields[3].rfind("fromDateTimestamp=", 0), 0u) << fields[3];
  const int32_t stamp = std::stoi(fields[3].substr(std::strlen("fromDateTimestamp=")));
  // 10:30:15 in Tehran (+03:30) is 07:00:15 UTC.
  EXPECT_EQ(zel_financial_chm_time_to_unix(stamp), 1709276415);

  // The answer is made by hand around the very stamp that was sent, so both directions are tested
  // on one value. Strings, tables and vectors must be finished before the table that refers to
  // them is begun.
  flatbuffers::FlatBufferBuilder b;
  const auto reference = b.CreateString("R1");
  const auto invoice = dalvet::CreateTransaction(b, 1000, reference, 1, stamp);
  const auto transactions = b.CreateVector(&invoice, 1);
  b.Finish(ChmPos::CreateChmPosRoot(b, ChmPos::Body::dalvet_InvoiceResponse,
                                    dalvet::CreateInvoiceResponse(b, transactions).Union()));
  const auto* body = body_of<dalvet::InvoiceResponse>(Bytes(b.GetBufferPointer(),
                                                            b.GetBufferPointer() + b.GetSize()));
  auto list = std::make_unique<TransactionRecord[]>(5);
  uint32_t count = 0;
  ASSERT_EQ(zel_dalvet_parse_response(body, record_.get(), list.get(), 5, &count), 0);
  ASSERT_EQ(count, 1u);
  const DateTimeRecord& back = list[0].date_time;
  EXPECT_EQ(std::vector<int>({back.year, back.month, back.day, back.hour, back.minute, back.second}),
            std::vector<int>({2024, 3, 1, 10, 30, 15}))
      << "the date comes back as it went out";
}

TEST_F(ChmServices, GoodsInquiryNeverSendsMoreThanTheListHolds) {
  // The count claims ten goods more than the array has, so a builder that trusted it would read
  // past the end.
  request_->kalabarg_list.count = 60;
  // The longest codes make the message as large as 50 goods can. The last byte of each code keeps
  // its initial zero as the terminator.
  for (auto& goods : request_->kalabarg_list.goods) std::memset(goods.code, 'c', 127);
  // A leftover length that the builder has to replace: decoded() takes just this many bytes, so a
  // stale 7 would leave no readable message.
  request_->chm_request_length = 7;
  ASSERT_EQ(zel_kalabarg_inquiry_create_request(request_.get()), 0);
  const Lines fields = decoded();
  ASSERT_GE(fields.size(), 4u);
  EXPECT_EQ(fields[3], "items.size=50") << "never more than the list holds";
}

// --- readers ----------------------------------------------------------------

TEST_F(ChmServices, GoodsAnswerFillsItemsAndBothBalances) {
  add_goods("6612569878453", 1, 2000);
  add_goods("6637631316367", 5, 2);
  ASSERT_EQ(zel_kalabarg_inquiry_create_request(request_.get()), 0);
  ChmServiceSimulator sim(home_ + "/chm.log");
  ASSERT_TRUE(sim.ok());
  Bytes message;
  // The simulator answers the bytes the builder really produced, so the two goods in the answer
  // follow from the two in the request.
  ASSERT_EQ(sim.exchange(41, built(), &message), 0);
  ASSERT_EQ(extract(message, 41), 0);
  EXPECT_EQ(item_count(*record_), 2);
  EXPECT_EQ(item_name(*record_, 0), "برنج");
  EXPECT_EQ(item_credit(*record_, 0), "1200");
  EXPECT_EQ(item_credit(*record_, 1), "60000");
  // The discount balance is the sum of the item credits, 1200 + 60000 = 61200. The payable amount
  // is kept in a slot of its own with its own amount type.
  const AdditionalAmount& discount = record_->additional_amounts[ZEL_SLOT_SUBSIDY_DISCOUNT_BALANCE];
  const AdditionalAmount& payable = record_->additional_amounts[ZEL_SLOT_COUPON_PAYABLE];
  EXPECT_STREQ(discount.amount, "61200");
  EXPECT_EQ(discount.amount_type, 44u);
  EXPECT_STREQ(payable.amount, "122400");
  EXPECT_EQ(payable.amount_type, 41u);
  EXPECT_STREQ(record_->chm_message, "پاسخ 41");

  // 51 items: the first 50 are kept; long names are cut on a character.
  ASSERT_EQ(extract(answer(41, {"items 51", "long on"}), 55), 0);
  EXPECT_EQ(item_count(*record_), 50);
  const std::string name = item_name(*record_, 49);
  // The name's half of the slot has 128 bytes and needs one for the terminator. Of the 127 left,
  // 126 hold 63 whole letters; filling the last would split the next letter.
  EXPECT_EQ(name.size(), 126u) << "63 two-byte letters, not half of one";
  EXPECT_EQ(name.rfind("برنج", 0), 0u);
}

TEST_F(ChmServices, ActionsMapToPurchaseTypes) {
  // Actions 1 and 2 are the two kinds of purchase; the other values tried, a negative one among
  // them, give 0, which is no purchase type.
  const std::pair<int32_t, uint32_t> cases[] = {{0, 0}, {1, 199}, {2, 201}, {3, 0}, {-1, 0}};
  for (const auto& [action, type] : cases) EXPECT_EQ(zel_ulmir_action_map(action), type) << action;
}

TEST_F(ChmServices, MenuAnswerStoresTwoLevelsAndReloadsTwice) {
  char old_title[64] = "old";
  // A menu from before the answer, which must be missing from the rows afterwards.
  ASSERT_EQ(zel_menu_add_ulmir_menu(199, old_title, "gone", "", "5", 1, 60), 0);
  // Read after the old menu was added, so that the difference below counts the answer's reloads
  // alone.
  const uint32_t reloads = zel_menu_db_reload_count();
  ASSERT_EQ(extract(answer(193), 193), 0);
  EXPECT_EQ(zel_menu_db_reload_count() - reloads, 2u)
      << "once after the old menus went, once after the last top-level menu";
  // A product's id gets the prefix "ulmir2-", its action becomes the purchase type and its price
  // the amount. Top-level menus hang under "services" with neither.
  EXPECT_EQ(menu_rows(),
            (Lines{"ulmir2-p11 under ulmir2-m1 199 250000", "ulmir2-p12 under ulmir2-m1 199 400000",
                   "ulmir2-p13 under ulmir2-m1 201 120000", "ulmir2-m1 under services 0 0",
                   "ulmir2-p21 under ulmir2-m2 199 900000", "ulmir2-p22 under ulmir2-m2 201 150000",
                   "ulmir2-p23 under ulmir2-m2 199 300000", "ulmir2-m2 under services 0 0"}))
      << "each menu's products first, then the menu";
  ASSERT_NE(menu_of("ulmir2-m1"), nullptr);
  char title[64] = {};
  // The Persian yeh of the host's UTF-8 drawn as Windows-1256's yeh.
  ASSERT_EQ(zel_str_convert_utf8_to_w1256("کالاي ديجيتال", title, sizeof title - 1), 0);
  EXPECT_STREQ(menu_of("ulmir2-m1")->title, title) << "drawn as Windows-1256";
  // The product is stored before its menu, so this link has to be found by the parent's name and
  // not by the order of the rows.
  EXPECT_EQ(menu_of("ulmir2-p11")->parent, menu_of("ulmir2-m1"));

  // The offers show the named products; the others stay hidden.
  ASSERT_EQ(extract(answer(195), 195), 0);
  // An offered product also brings its top-level menu into view, as it could not be reached
  // otherwise.
  EXPECT_EQ(menu_of("ulmir2-p11")->hidden, 0);
  EXPECT_EQ(menu_of("ulmir2-m1")->hidden, 0);
  EXPECT_EQ(menu_of("ulmir2-p22")->hidden, 1) << "p22 is not offered";

  // Top-level menus stored under a productId unlike their id keep their
  // products.
  ASSERT_EQ(extract(answer(193, {"productid differs"}), 193), 0);
  // The row takes its name from the productId, g1 here, so its products must be stored under g1 as
  // well or they would lose their parent.
  EXPECT_EQ(menu_rows()[0], "ulmir2-p11 under ulmir2-g1 199 250000");
  ASSERT_NE(menu_of("ulmir2-g1"), nullptr);
  EXPECT_EQ(menu_of("ulmir2-p11")->parent, menu_of("ulmir2-g1"));
}

TEST_F(ChmServices, MenuAnswersWithoutMenusOrPrices) {
  flatbuffers::FlatBufferBuilder b;
  // Wraps the menus in the root message and returns a copy of the bytes, so the builder can be
  // cleared and used again while the message lives on.
  auto finish = [&](flatbuffers::Offset<ulmir::UlmirMenus> menus) {
    b.Finish(ChmPos::CreateChmPosRoot(b, ChmPos::Body::ulmir_UlmirMenus, menus.Union()));
    return Bytes(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize());
  };
  // Fills the store first, since the removal by an empty answer would not show on a store that is
  // already empty.
  ASSERT_EQ(extract(answer(193), 193), 0);
  ASSERT_EQ(extract(finish(ulmir::CreateUlmirMenus(b)), 193), 0);
  EXPECT_EQ(zel_menu_dynamic_count(), 0u) << "no menus: the old ones are gone";

  // A finished builder accepts no further objects until it is cleared.
  b.Clear();
  // Three prices that give no amount: none at all, text with a letter in it, and 99999999999,
  // which is beyond 32 bits. The actions 1 and 2 would map to 199 and 201, but the rows expect 0
  // for the type too: without a usable price neither value is stored.
  const auto none = ulmir::CreateUlmirMenuDirect(b, "a", "a", "no price", nullptr, nullptr, 1);
  const auto word = ulmir::CreateUlmirMenuDirect(b, "b", "b", "word", "12x", nullptr, 1);
  const auto huge = ulmir::CreateUlmirMenuDirect(b, "c", "c", "huge", "99999999999", nullptr, 2);
  const std::vector<flatbuffers::Offset<ulmir::UlmirMenu>> children = {none, word, huge};
  const auto top = ulmir::CreateUlmirMenuDirect(b, "t", "t", "top", nullptr, &children);
  const std::vector<flatbuffers::Offset<ulmir::UlmirMenu>> tops = {top};
  ASSERT_EQ(extract(finish(ulmir::CreateUlmirMenusDirect(b, &tops)), 193), 0);
  EXPECT_EQ(menu_rows(), (Lines{"ulmir2-a under ulmir2-t 0 0", "ulmir2-b under ulmir2-t 0 0",
                                "ulmir2-c under ulmir2-t 0 0", "ulmir2-t under services 0 0"}))
      << "a price that is no amount stores no price";

  // Another body for 193, and the menus for another type, answer 2.
  EXPECT_EQ(extract(answer(193, {"body 4"}), 193), 2);
  // The body and the type must agree: a menu list is a valid message, but not an answer to a
  // purchase.
  EXPECT_EQ(extract(answer(193), 199), 2);
  EXPECT_EQ(zel_ulmir_handle_request(193, 1, nullptr, record_.get()), 2);
}

TEST_F(ChmServices, InquiryNamingAnUnknownProductAnswers2) {
  // The inquiry changes menus that are already loaded, so the full menu answer has to come first.
  // Its products start out hidden.
  ASSERT_EQ(extract(answer(193), 193), 0);
  flatbuffers::FlatBufferBuilder b;
  // The unknown p99 stands between two known products. Names are handled in order, reading stops
  // at the first unknown one, and what was shown before it is not undone.
  const std::vector<std::string> named = {"p22", "p99", "p23"};
  std::vector<flatbuffers::Offset<flatbuffers::String>> texts;
  for (const auto& n : named) texts.push_back(b.CreateString(n));
  const auto children = b.CreateVector(texts);
  const auto id = b.CreateString("m2");
  const std::vector<flatbuffers::Offset<ulmir::InquiryMenu>> menus = {
      ulmir::CreateInquiryMenu(b, id, children)};
  b.Finish(ChmPos::CreateChmPosRoot(b, ChmPos::Body::ulmir_InquiryMenus,
                                    ulmir::CreateInquiryMenusDirect(b, &menus).Union()));
  EXPECT_EQ(extract(Bytes(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize()), 195), 2);
  EXPECT_EQ(menu_of("ulmir2-p22")->hidden, 0) << "p22, named before the unknown one, is shown";
  EXPECT_EQ(menu_of("ulmir2-p23")->hidden, 1) << "p23, after it, stays hidden";
}

TEST_F(ChmServices, PurchaseAnswerAmounts) {
  request_->type = 199;
  std::strcpy(request_->ulmir_menu_id, "p11");
  std::strcpy(request_->amount, "250000");
  request_->ulmir_number = 3;
  ASSERT_EQ(zel_financial_prepare_chm_info(request_.get()), 0);
  ChmServiceSimulator sim(home_ + "/chm.log");
  ASSERT_TRUE(sim.ok());
  Bytes message;
  ASSERT_EQ(sim.exchange(199, built(), &message), 0);
  ASSERT_EQ(extract(message, 199), 0);
  // The total is 250000 times 3, or 750000. The discount of 75000 and the merchant's 675000 add up
  // to it again.
  EXPECT_STREQ(record_->ulmir_discount_amount, "75000");
  EXPECT_STREQ(record_->ulmir_merchant_amount, "675000");

  // Amounts the 16-byte fields cannot hold refuse the answer.
  flatbuffers::FlatBufferBuilder b;
  b.Finish(ChmPos::CreateChmPosRoot(
      b, ChmPos::Body::ulmir_PurchaseResponse,
      ulmir::CreatePurchaseResponseDirect(b, "1234567890123456", "1").Union()));
  // Type 201 uses the same reader as 199. The discount has 16 characters and would need a
  // seventeenth byte for its terminator; the amounts of the earlier answer must survive the
  // refusal.
  EXPECT_EQ(extract(Bytes(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize()), 201), 2);
  EXPECT_STREQ(record_->ulmir_discount_amount, "75000") << "the record is kept";
}

TEST_F(ChmServices, BranchAnswerDetails) {
  request_->type = 209;
  std::strcpy(request_->bill_id, "1234567890123");
  ASSERT_EQ(zel_electricity_bill_create_request(request_.get()), 0);
  ChmServiceSimulator sim(home_ + "/chm.log");
  ASSERT_TRUE(sim.ok());
  Bytes message;
  ASSERT_EQ(sim.exchange(209, built(), &message), 0);
  // Reading this answer fills the request, not the record: the bill id, the payment id and the
  // details are all checked there.
  ASSERT_EQ(extract(message, 209), 0);
  // The payment id expected next splits into 00000125 for the amount in thousands, 0 for the year,
  // 01 for the period and 97 as check digits.
  EXPECT_STREQ(request_->bill_id, "1234567890123");
  // 125,000 rials, year 0, period 01, and the check digits of this bill.
  EXPECT_STREQ(request_->bill_payment_id, "0000012500197");
  ASSERT_EQ(request_->bill_additional_info_count, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(std::string(request_->bill_additional_info[i].key), "detail " + std::to_string(i + 1));
    EXPECT_EQ(std::string(request_->bill_additional_info[i].value), "value " + std::to_string(i + 1));
  }

  // One detail more than the request keeps, together with long values, so that both limits are met
  // in one answer.
  ASSERT_EQ(sim.command("details 21"), "ok");
  ASSERT_EQ(sim.command("long on"), "ok");
  ASSERT_EQ(sim.exchange(209, built(), &message), 0);
  ASSERT_EQ(extract(message, 209), 0);
  EXPECT_EQ(request_->bill_additional_info_count, 20) << "the first 20 are kept";
  // "value 20" has 8 bytes and each letter after it has 2, so an odd length would mean half a
  // letter at the end.
  EXPECT_EQ(std::strlen(request_->bill_additional_info[19].value) % 2, 0u)
      << "cut on a character: 'value 20' and two-byte letters";
  EXPECT_LT(std::strlen(request_->bill_additional_info[19].value), 256u);

  // A bill id the request cannot hold whole refuses the answer.
  std::strcpy(request_->bill_id, "123456789012345");
  // Clears the detail count and the long texts, leaving the bill id as the one reason for a
  // refusal.
  ASSERT_EQ(sim.command("reset"), "ok");
  // The lambda builds the request while the argument is being evaluated, so the long bill id is in
  // the message before the simulator sees it.
  ASSERT_EQ(sim.exchange(209, [&] {
              zel_electricity_bill_create_request(request_.get());
              return built();
            }(), &message),
            0);
  // Set after the request was built and before the answer is read, so a partly written id would
  // show.
  std::strcpy(request_->bill_id, "kept");
  EXPECT_EQ(extract(message, 209), 2);
  EXPECT_STREQ(request_->bill_id, "kept");
}

TEST_F(ChmServices, InvoiceAnswerRecords) {
  TimeZone utc("UTC");
  // Each parsed invoice starts as a copy of this record, and the terminal code serves to prove it.
  std::strcpy(record_->terminal_code, "T1");
  flatbuffers::FlatBufferBuilder b;
  const std::vector<flatbuffers::Offset<utility::KeyValueString>> info = {
      utility::CreateKeyValueStringDirect(b, "k", "v")};
  // The first amount, 5000000000, does not fit in 32 bits. The second invoice is stamped one day
  // and one hour after the start of 2014, which reads back as 01:00 on 2 January.
  const std::vector<flatbuffers::Offset<dalvet::Transaction>> invoices = {
      dalvet::CreateTransactionDirect(b, 5000000000ULL, "R1", 0, 0, "09120000000", &info),
      dalvet::CreateTransactionDirect(b, 7, "R2", 1, 86400 + 3600)};
  b.Finish(ChmPos::CreateChmPosRoot(b, ChmPos::Body::dalvet_InvoiceResponse,
                                    dalvet::CreateInvoiceResponseDirect(b, &invoices).Union()));
  const auto* body = body_of<dalvet::InvoiceResponse>(
      Bytes(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize()));
  auto list = std::make_unique<TransactionRecord[]>(5);
  uint32_t count = 0;
  ASSERT_EQ(zel_dalvet_parse_response(body, record_.get(), list.get(), 5, &count), 0);
  ASSERT_EQ(count, 2u);
  EXPECT_STREQ(list[0].amount, "5000000000");
  EXPECT_STREQ(list[0].reference_number, "R1");
  // The paid flag is turned round into a response code: 0 in the message becomes 1, and 1 becomes
  // 0, the code of success.
  EXPECT_EQ(list[0].response_code, 1u) << "unpaid";
  EXPECT_EQ(list[1].response_code, 0u) << "paid";
  // Timestamp 0 is a real date and not a missing one. The weekday counts from Sunday as 0, so
  // Wednesday is 3.
  const DateTimeRecord& first = list[0].date_time;
  EXPECT_EQ(std::vector<int>({first.year, first.month, first.day, first.hour, first.minute,
                              first.second, first.day_of_week}),
            std::vector<int>({2014, 1, 1, 0, 0, 0, 3}))
      << "a Wednesday";
  EXPECT_EQ(list[1].date_time.day, 2);
  EXPECT_EQ(list[1].date_time.hour, 1);
  EXPECT_EQ(list[0].clock_sync, 1);
  EXPECT_STREQ(list[0].mobile_number, "09120000000");
  ASSERT_EQ(list[0].invoice_info_count, 1);
  EXPECT_STREQ(list[0].invoice_info[0].key, "k");
  EXPECT_STREQ(list[0].terminal_code, "T1") << "a copy of the inquiry's record";
  // The second invoice carries no details, so its count must be 0 and not a leftover from the
  // first.
  EXPECT_EQ(list[1].invoice_info_count, 0);

  // Six invoices: five kept. A reference past 15 characters or an amount
  // past 15 digits refuses the answer.
  ASSERT_EQ(zel_dalvet_parse_response(body_of<dalvet::InvoiceResponse>(answer(217, {"invoices 6"})),
                                      record_.get(), list.get(), 5, &count),
            0);
  EXPECT_EQ(count, 5u);
  // Each pair breaks one limit: an amount of 16 digits with a short reference, then a reference of
  // 16 characters with a small amount.
  for (const auto& [amount, reference] :
       {std::pair<uint64_t, const char*>{1000000000000000ULL, "R"}, {1, "1234567890123456"}}) {
    b.Clear();
    const std::vector<flatbuffers::Offset<dalvet::Transaction>> bad = {
        dalvet::CreateTransactionDirect(b, amount, reference, 1)};
    b.Finish(ChmPos::CreateChmPosRoot(b, ChmPos::Body::dalvet_InvoiceResponse,
                                      dalvet::CreateInvoiceResponseDirect(b, &bad).Union()));
    // A value that no parse into five places could give, so it shows that a refused answer leaves
    // the count unwritten.
    count = 9;
    EXPECT_EQ(zel_dalvet_parse_response(
                  body_of<dalvet::InvoiceResponse>(
                      Bytes(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize())),
                  record_.get(), list.get(), 5, &count),
              2)
        << reference;
    EXPECT_EQ(count, 9u);
  }
}

// --- the whole exchange -----------------------------------------------------

TEST_F(ChmServices, EveryBuilderThroughSimulatorVerifierAndReader) {
  ChmServiceSimulator sim(home_ + "/chm.log");
  ASSERT_TRUE(sim.ok());
  // The fields are filled once for all the types in the loop, and each builder takes those it
  // needs.
  add_goods("6612349898213", 5, 4);
  std::strcpy(request_->ulmir_menu_id, "p21");
  std::strcpy(request_->amount, "900000");
  // With a number of 1 the total equals the unit price, so the amount stays 900000 although both
  // 199 and 201 rewrite it.
  request_->ulmir_number = 1;
  std::strcpy(request_->mobile_number, "09121234567");
  std::strcpy(request_->bill_id, "99");
  std::strcpy(request_->invoice_reference, "R");
  for (uint32_t type : {41u, 55u, 199u, 201u, 209u}) {
    SCOPED_TRACE(type);
    request_->type = type;
    // Set back so that a builder that wrote nothing could not pass with the message of the type
    // before.
    request_->chm_request_length = 0;
    ASSERT_EQ(zel_financial_prepare_chm_info(request_.get()), 0);
    Bytes message;
    ASSERT_EQ(sim.exchange(static_cast<uint16_t>(type), built(), &message), 0);
    // The simulator's result does not reach the record by itself. The test sets the response code,
    // which decides whether the reader goes on past the message text.
    record_->response_code = 0;
    EXPECT_EQ(extract(message, type), 0);
    // A decline keeps the message and reads nothing.
    ASSERT_EQ(sim.command("code 55"), "ok");
    ASSERT_EQ(sim.exchange(static_cast<uint16_t>(type), built(), &message), 55);
    record_->response_code = 55;
    // Emptied because the accepted answer just before may have filled it; text found here after
    // the decline would come from the declined body.
    std::strcpy(record_->ulmir_discount_amount, "");
    EXPECT_EQ(extract(message, type), 2);
    EXPECT_STREQ(record_->chm_message, "رد 55");
    EXPECT_STREQ(record_->ulmir_discount_amount, "");
    // A corrupt answer fails the verifier: 257, the message left alone.
    ASSERT_EQ(sim.command("code 0"), "ok");
    ASSERT_EQ(sim.command("corrupt on"), "ok");
    // The exchange itself still succeeds, since the damage lies in the message bytes and is found
    // when they are verified.
    ASSERT_EQ(sim.exchange(static_cast<uint16_t>(type), built(), &message), 0);
    record_->response_code = 0;
    // Removes the text of the decline, so an empty message afterwards proves that nothing was read
    // from the damaged answer.
    std::strcpy(record_->chm_message, "");
    EXPECT_EQ(extract(message, type), 257);
    EXPECT_STREQ(record_->chm_message, "");
    // The next type starts from a simulator without the corruption.
    ASSERT_EQ(sim.command("reset"), "ok");
  }
  EXPECT_EQ(sim.command("requests"), "0") << "reset clears the count too";
  // The branch inquiry did send this number, so its absence from the log is a real check.
  EXPECT_EQ(zel_test_read_file(home_ + "/chm.log").find("09121234567"), std::string::npos)
      << "the log masks phone numbers";
}

}  // namespace

namespace {

class KalabargMenu : public UiScreenTest {};

TEST_F(KalabargMenu, ChoosingAndCancelling) {
  auto list = std::make_unique<KalabargList>();
  list->count = 3;
  std::strcpy(list->goods[0].name, "rice");
  std::strcpy(list->goods[1].name, "milk");
  std::strcpy(list->goods[2].name, "egg");
  char code[128] = {};
  // Not a valid row, so a menu that returned 0 without storing a choice would be noticed.
  int32_t chosen = -1;
  {
    // The first row is selected at the start: D moves down one and E accepts, giving index 1. The
    // block ends the typer's life before the next one supplies its own keys.
    KeyTyper keys("DE");
    EXPECT_EQ(zel_kalabarg_handle_menu(list.get(), &chosen, code), 0);
  }
  EXPECT_EQ(chosen, 1) << "the second good";
  {
    KeyTyper keys("3");
    // The digit counts rows from 1 and the result from 0, so key 3 gives index 2 with no E needed.
    EXPECT_EQ(zel_kalabarg_handle_menu(list.get(), &chosen, code), 0);
  }
  EXPECT_EQ(chosen, 2) << "a digit chooses its row";
  {
    // Cancelling answers 4, apart from the 0 of a choice, so callers must test the result before
    // using the index.
    KeyTyper keys("C");
    EXPECT_EQ(zel_kalabarg_handle_menu(list.get(), &chosen, code), 4);
  }
  // No keys are typed here: a null list has to be refused with 11 before the menu waits for input.
  EXPECT_EQ(zel_kalabarg_handle_menu(nullptr, &chosen, code), 11);
}

}  // namespace
