// The goods-coupon and food-package entries driven with keys, and the
// goods-coupon catalogue built from the merchant's goods list.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devices/magstripe.h"
#include "financial/data_entry.h"
#include "services/kalabarg.h"
#include "storage/config.h"
#include "storage/config_defaults.h"
#include "support/input.h"
#include "support/zel_test.h"
#include "ui/ui_fixture.h"

namespace {

InputScript::Step entry(const std::string& digits) { return type_keys(digits + "E"); }
// A refused value: its message box is closed with a key.
InputScript::Step refused(const std::string& digits) { return type_keys(digits + "E" + "E"); }

// The amount is packed with two decimal digits to a byte, highest first: 42000 gives 00 04 20 00.
// The bytes become ints so that a failed comparison prints them as numbers.
std::vector<int> bcd(const SubsidyItem& item) {
  return {item.amount[0], item.amount[1], item.amount[2], item.amount[3]};
}

class GoodsEntry : public UiScreenTest {
 protected:
  void SetUp() override {
    UiScreenTest::SetUp();
    // A skip in the base class only leaves its own SetUp, so this one has to stop by itself.
    if (IsSkipped()) return;
    ASSERT_EQ(zel_config_init_pos_configuration(), 0);
    ASSERT_EQ(zel_config_set_number("configuration", "kbcl", 1), 0);
    fresh(47);
  }
  // Each entry that must start clean needs a new request, because the entries write their results
  // into it.
  void fresh(uint32_t type) {
    request_ = std::make_unique<TransactionRequest>();
    request_->type = type;
  }
  ResultCode food(AskParam param, std::vector<InputScript::Step> steps) {
    // The script must live until the entry returns, since its steps are played while the screens
    // wait for keys.
    InputScript script(std::move(steps));
    return zel_financial_ask_food_info(param, request_.get());
  }
  ResultCode coupon(uint64_t amount, MagCardData* card, std::vector<InputScript::Step> steps) {
    InputScript script(std::move(steps));
    return zel_financial_ask_kalabarg_info(amount, request_.get(), card);
  }
  std::unique_ptr<TransactionRequest> request_;
};

TEST_F(GoodsEntry, MenuGroupAsksOnlyItsAmount) {
  // A group picked from the menu skips the mode and code steps. Menu numbers start at 1 and codes
  // at 0, so 2 becomes code 1.
  EXPECT_EQ(food(zel_ask_param_number(2), {entry("42000")}), 0);
  EXPECT_STREQ(request_->amount, "42000");
  EXPECT_EQ(request_->food_item_count, 1u);
  EXPECT_EQ(request_->food_items[0].code, 1);
  EXPECT_EQ(bcd(request_->food_items[0]), (std::vector<int>{0x00, 0x04, 0x20, 0x00}));

  fresh(47);
  // Number 6 asks for nothing at all: without a key the entry fills in the amount 99999999, the
  // code 0x99 and mode 2.
  EXPECT_EQ(food(zel_ask_param_number(6), {}), 0);
  EXPECT_STREQ(request_->amount, "99999999");
  EXPECT_EQ(request_->food_items[0].code, 0x99);
  EXPECT_EQ(request_->food_amount_mode, 2);
}

TEST_F(GoodsEntry, GroupAmountsInTypedOrder) {
  // Per-group mode; "126" is refused once for its 6; then group 3, group 1.
  EXPECT_EQ(food(zel_ask_param_none(), {type_keys("UE"), refused("126"), entry("31"),
                                        entry("5000"), entry("2000")}),
            0);
  // The items keep the typed order: "31" gives code 2 and then code 0, and the amounts are asked
  // in that order too. The request's amount is their sum, 5000 + 2000.
  EXPECT_EQ(request_->food_item_count, 2u);
  EXPECT_EQ(request_->food_items[0].code, 2);
  EXPECT_EQ(request_->food_items[1].code, 0);
  EXPECT_EQ(bcd(request_->food_items[0]), (std::vector<int>{0x00, 0x00, 0x50, 0x00}));
  EXPECT_EQ(bcd(request_->food_items[1]), (std::vector<int>{0x00, 0x00, 0x20, 0x00}));
  EXPECT_STREQ(request_->amount, "7000");

  // Cancel on an amount step ends the entry.
  fresh(47);
  EXPECT_EQ(food(zel_ask_param_none(), {type_keys("UE"), entry("2"), type_keys("C")}), 4);
}

// The previous key goes back one step: from group 1 to group 3, whose
// amount is shown and kept; from the first amount step to the codes; from
// the codes out of the entry.
TEST_F(GoodsEntry, PreviousKeyStepsBack) {
  // The previous key is pressed on group 1's amount step. Enter then takes the 5000 still shown
  // for group 3 without retyping, and 2000 goes to group 1.
  EXPECT_EQ(food(zel_ask_param_none(), {type_keys("UE"), entry("31"), entry("5000"), pause_ms(200),
                                        navigation_key('X'), pause_ms(200), type_keys("E"),
                                        pause_ms(200), entry("2000")}),
            0);
  ASSERT_EQ(request_->food_item_count, 2u);
  EXPECT_EQ(request_->food_items[0].code, 2);
  EXPECT_EQ(request_->food_items[1].code, 0);
  EXPECT_EQ(bcd(request_->food_items[0]), (std::vector<int>{0x00, 0x00, 0x50, 0x00}));
  EXPECT_EQ(bcd(request_->food_items[1]), (std::vector<int>{0x00, 0x00, 0x20, 0x00}));
  EXPECT_STREQ(request_->amount, "7000");

  // The next key on the shown amount keeps it as well.
  fresh(47);
  EXPECT_EQ(food(zel_ask_param_none(), {type_keys("UE"), entry("31"), entry("5000"), pause_ms(200),
                                        navigation_key('X'), pause_ms(200), navigation_key('W'),
                                        pause_ms(200), entry("3000")}),
            0);
  EXPECT_EQ(bcd(request_->food_items[0]), (std::vector<int>{0x00, 0x00, 0x50, 0x00}));
  EXPECT_STREQ(request_->amount, "8000");

  fresh(47);
  // Going back from the first amount drops the typed "4": the new "2" takes its place, so one item
  // with code 1 remains.
  EXPECT_EQ(food(zel_ask_param_none(), {type_keys("UE"), entry("4"), pause_ms(200),
                                        navigation_key('X'), pause_ms(200), entry("2"),
                                        entry("6000")}),
            0);
  ASSERT_EQ(request_->food_item_count, 1u);
  EXPECT_EQ(request_->food_items[0].code, 1);
  EXPECT_STREQ(request_->amount, "6000");

  fresh(47);
  // Stepping back out of the codes gives the same result as Cancel, and no item is left in the
  // request.
  EXPECT_EQ(food(zel_ask_param_none(), {type_keys("UE"), pause_ms(200), navigation_key('X')}), 4);
  EXPECT_EQ(request_->food_item_count, 0u);
}

TEST_F(GoodsEntry, GroupAmountBounds) {
  // A group takes 1000 to 99999999: 999 is refused below and 100000000 above. The upper bound is
  // also the most that four packed bytes can hold.
  EXPECT_EQ(food(zel_ask_param_none(), {type_keys("UE"), entry("12"), refused("999"),
                                        entry("1000"), refused("100000000"), entry("99999999")}),
            0);
  EXPECT_EQ(bcd(request_->food_items[0]), (std::vector<int>{0x00, 0x00, 0x10, 0x00}));
  EXPECT_EQ(bcd(request_->food_items[1]), (std::vector<int>{0x99, 0x99, 0x99, 0x99}));
  // The sum may pass the bound of a single group: 1000 + 99999999 has nine digits.
  EXPECT_STREQ(request_->amount, "100000999");
}

TEST_F(GoodsEntry, TotalModeCarriesTheCodesWithoutAmounts) {
  // Enter alone takes the mode offered first, with one total for all groups. Group "0" is refused,
  // then "24" gives codes 1 and 3.
  EXPECT_EQ(food(zel_ask_param_none(), {type_keys("E"), refused("0"), entry("24"),
                                        entry("50000")}),
            0);
  EXPECT_STREQ(request_->amount, "50000");
  EXPECT_EQ(request_->food_item_count, 2u);
  EXPECT_EQ(request_->food_items[0].code, 1);
  EXPECT_EQ(request_->food_items[1].code, 3);
  // The total stands only in the request's amount; how it splits over the groups is not known
  // here, so the items stay zero.
  EXPECT_EQ(bcd(request_->food_items[0]), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(bcd(request_->food_items[1]), (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(GoodsEntry, CouponPurchaseAmountAndCard) {
  // With an amount argument: the list, then nothing more.
  fresh(41);
  // The amount passed in is used as it is, so no key is needed for it.
  EXPECT_EQ(coupon(30000, nullptr, {pause_ms(300), type_keys("E")}), 0);
  EXPECT_STREQ(request_->amount, "30000");
  // Without a card record the entry ends after the amount.
  fresh(41);
  EXPECT_EQ(coupon(0, nullptr, {pause_ms(300), type_keys("E"), entry("30000")}), 4);
}

TEST_F(GoodsEntry, LeftListOrCancelledCouponIdChangesNothing) {
  fresh(55);
  // Old values that show whether a left entry has written anything.
  request_->kalabarg_list.count = 3;
  std::strcpy(request_->invoice_number, "old");
  EXPECT_EQ(coupon(0, nullptr, {pause_ms(300), type_keys("C")}), 4);
  EXPECT_EQ(request_->kalabarg_list.count, 3);
  EXPECT_STREQ(request_->invoice_number, "old");

  // Confirmed (empty) list, then an empty coupon id is asked again.
  EXPECT_EQ(coupon(0, nullptr, {pause_ms(300), type_keys("E"), type_keys("E"), type_keys("C")}),
            4);
  EXPECT_EQ(request_->kalabarg_list.count, 0);
  EXPECT_STREQ(request_->invoice_number, "old");

  EXPECT_EQ(coupon(25000, nullptr, {pause_ms(300), type_keys("E"), entry("123456")}), 0);
  EXPECT_STREQ(request_->invoice_number, "123456");
  EXPECT_STREQ(request_->amount, "25000");
}

TEST_F(GoodsEntry, CatalogueByMerchantClass) {
  struct Case {
    int32_t merchant_class;
    ResultCode result;
    uint32_t status;
    uint16_t count;
  };
  // The default goods: masks 1, 1, 4, 4, 3, 2, 7, 2.
  const Case cases[] = {{1, 0, 1, 4}, {2, 0, 1, 4}, {3, 0, 1, 3}, {8, 2, 4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.merchant_class);
    ASSERT_EQ(zel_config_set_number("configuration", "kbcl", c.merchant_class), 0);
    auto list = std::make_unique<KalabargList>();
    uint32_t status = 0;
    EXPECT_EQ(zel_kalabarg_init_list(list.get(), &status), c.result);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(list->count, c.count);
  }
  ASSERT_EQ(zel_config_set_number("configuration", "kbcl", 0), 0);
  auto list = std::make_unique<KalabargList>();
  uint32_t status = 0;
  // Class 0 picks no bit and is refused with a status of its own, apart from a class without
  // goods.
  EXPECT_EQ(zel_kalabarg_init_list(list.get(), &status), 2);
  EXPECT_EQ(status, 3u);
  ASSERT_EQ(zel_config_set_number("configuration", "kbcl", 1), 0);
  // Empty fields are skipped, so the text reads as groups of four: 1, 111, rice, 1, then 1, 222,
  // unknown, 5. They are mask, code, name and unit; a name that is not known gets the text for
  // other goods.
  ASSERT_EQ(zel_config_set_text("configuration", "kbbl", "1;;111;rice;1;1;222;unknown;5;1;333"), 0);
  ASSERT_EQ(zel_kalabarg_init_list(list.get(), &status), 0);
  ASSERT_EQ(list->count, 2);  // the last group lacks fields
  EXPECT_STREQ(list->goods[0].code, "111");
  EXPECT_STREQ(list->goods[0].name, text_of("kalabarg rice").c_str());
  EXPECT_EQ(list->goods[0].unit_kind, 1u);
  EXPECT_STREQ(list->goods[1].name, text_of("kalabarg other").c_str());
  EXPECT_EQ(list->goods[1].unit_kind, 5u);
  // A single field makes no full group, so the list fails as a whole with status 2.
  ASSERT_EQ(zel_config_set_text("configuration", "kbbl", "1"), 0);
  EXPECT_EQ(zel_kalabarg_init_list(list.get(), &status), 2);
  EXPECT_EQ(status, 2u);
  EXPECT_EQ(zel_kalabarg_init_list(nullptr, &status), 2);
  EXPECT_EQ(status, 5u);
}

}  // namespace
