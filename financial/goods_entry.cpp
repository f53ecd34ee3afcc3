// The goods-coupon and food-package entries of the data entry.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/convert.h"
#include "devices/magstripe.h"
#include "services/kalabarg.h"
#include "storage/configuration.h"
#include "ui/multiline.h"
#include "ui/scroll_view.h"
#include "financial/subsidy.h"
#include "financial/data_entry.h"
#include "financial/transaction_type.h"
#include "storage/i18n.h"
#include "ui/dialogs.h"
#include "ui/entry.h"
#include "ui/select.h"

namespace {

// Collects the goods part of a purchase on the terminal and writes it into the transaction
// request. The food path takes a group number from its parameter, or lets the user type group
// codes with one total or separate amounts, and ends by handing codes and amounts to
// zel_parser_build_amniat_ghazaei_data. The goods-coupon path first has the user confirm a list of
// goods lines, then takes the amount and, by request type, a card or a coupon id. Results other
// than 0 go back to the caller and end the entry, apart from the steps that are asked again.
constexpr uint32_t kFoodType = 47;
constexpr uint32_t kChoiceMs = 20000;
constexpr uint32_t kCodesMs = 20000;
constexpr uint32_t kAmountMs = 30000;
// Highest group a parameter may name. It is the one group that needs no amount, and the typed
// codes cannot select it because they stop at 5.
constexpr uint32_t kOpenGroup = 6;
constexpr uint64_t kGroupMinimum = 1000;
// A group amount travels as 4 BCD bytes.
constexpr uint64_t kGroupMaximum = 99999999;
// Sizes the amount, code and prompt arrays together. The digit test in ask_codes and the five
// prompts are written out by hand, so a change of this count has to reach them too.
constexpr size_t kGroups = ZEL_SUBSIDY_ITEMS;
constexpr const char* kGroupPrompts[kGroups] = {
    ZEL_TEXT_KEY("mablagh kala noe 1"), ZEL_TEXT_KEY("mablagh kala noe 2"),
    ZEL_TEXT_KEY("mablagh kala noe 3"), ZEL_TEXT_KEY("mablagh kala noe 4"),
    ZEL_TEXT_KEY("mablagh kala noe 5")};

// The codes step: valid codes ('1' to '5') in `codes`, or 4 when left.
ResultCode ask_codes(std::string* codes) {
  for (;;) {
    char text[7] = {};
    const ResultCode result = zel_widget_get_number(
        "", zel_i18n_text(ZEL_TEXT_KEY("code ha ra vared namaed")).c_str(), text, sizeof text, 1,
        kGroups, 1, kCodesMs);
    // There is no step before the codes, so going back (6) is reported as leaving (4). Other
    // results are judged by the typed text alone.
    if (result == 4 || result == 6) return 4;
    if (text[0] == '\0') continue;
    bool valid = true;
    // Characters are checked one by one: "135" selects groups 1, 3 and 5 in that order, while "16"
    // is refused whole and asked again.
    for (const char* c = text; *c != '\0'; ++c) {
      if (*c < '1' || *c > '5') valid = false;
    }
    if (valid) {
      *codes = text;
      return ZEL_OK;
    }
    zel_widget_message("", zel_i18n_text(ZEL_TEXT_KEY("code kala na motabar ast")).c_str(),
                       ZEL_MESSAGE_ERROR);
  }
}

// Picks the prompt by the code's digit, so '3' reads kGroupPrompts[2]; the code must already have
// passed ask_codes. Results 0, 5 and 7 all mean an amount was entered.
ResultCode ask_group_amount(char code, char (&amount)[ZEL_SUBSIDY_AMOUNT_SIZE]) {
  ResultCode result = zel_widget_get_amount_ex(
      "", zel_i18n_text(kGroupPrompts[code - '1']).c_str(),
      zel_i18n_text(ZEL_TEXT_KEY("rial")).c_str(), amount, sizeof amount, 11, kAmountMs, 1);
  if (result == ZEL_OK || result == 5 || result == 7) {
    const uint64_t value = std::strtoull(amount, nullptr, 10);
    // Both limits are allowed values: 999 is refused and 1000 passes. The failure set below
    // matches no branch of the caller's loop, which makes it ask the same group again.
    if (value < kGroupMinimum || value > kGroupMaximum) {
      zel_widget_show_financial_phrase(kFoodType, ZEL_TEXT_KEY("mablagh tarakonesh na motabar ast"),
                                       ZEL_MESSAGE_ERROR);
      result = ZEL_FAILURE;
    }
  }
  return result;
}

}  // namespace

// In total mode the user types the codes and one amount, kept in request->amount. In group mode
// the loop walks through the typed codes with one amount for each, and the user can step back.
ResultCode zel_financial_ask_goods_amounts(TransactionRequest* request) {
  const std::string total_text = zel_i18n_text(ZEL_TEXT_KEY("mablagh sarjam"));
  const std::string groups_text = zel_i18n_text(ZEL_TEXT_KEY("mablagh be tafkik goruh kala"));
  const char* items[] = {total_text.c_str(), groups_text.c_str(), nullptr};
  int32_t mode = 0;
  ResultCode result = zel_widget_select(zel_i18n_text(ZEL_TEXT_KEY("nahve vorud mablagh")).c_str(),
                                        items, &mode, 0, 1, kChoiceMs);
  if (result != ZEL_OK) return result;
  const bool total_mode = mode == 0;

  std::string codes;
  // Amounts follow the position in `codes`, not the group number: for codes "24", amounts[0]
  // belongs to group 2 and amounts[1] to group 4.
  char amounts[kGroups][ZEL_SUBSIDY_AMOUNT_SIZE] = {};
  // Step 0 is the codes; step i > 0 the amount of codes[i - 1].
  size_t step = 0;
  for (;;) {
    if (step == 0) {
      result = ask_codes(&codes);
      if (result != ZEL_OK) return result;
      if (total_mode) {
        result = zel_transaction_ask_amount(kFoodType, request->amount, sizeof request->amount, 0);
        if (result != ZEL_OK) return result;
        break;
      }
      step = 1;
      continue;
    }
    result = ask_group_amount(codes[step - 1], amounts[step - 1]);
    if (result == ZEL_OK || result == 5 || result == 7) {
      if (step == codes.size()) break;
      ++step;
    } else if (result == 6) {
      // Here step is at least 1, so the subtraction cannot wrap. Going back from the first amount
      // lands on step 0 and opens the codes again.
      --step;
    } else if (result == 4) {
      return 4;
    }
  }

  uint8_t goods_codes[kGroups] = {};
  for (size_t i = 0; i < codes.size(); ++i) {
    // The request counts groups from 0, so the typed "25" becomes 1 and 4. The entry's limit of
    // kGroups digits keeps i inside both arrays.
    goods_codes[i] = static_cast<uint8_t>(codes[i] - '1');
    // In total mode the group amounts were never asked, so the chosen ones get an explicit "0" in
    // place of an empty text.
    if (total_mode) zel_str_copy(amounts[i], sizeof amounts[i], "0");
  }
  return zel_parser_build_amniat_ghazaei_data(request, amounts, goods_codes, kGroups,
                                              static_cast<uint32_t>(codes.size()), nullptr);
}

ResultCode zel_financial_ask_food_info(AskParam param, TransactionRequest* request) {
  uint32_t group = 0;
  if (param.kind == AskParamKind::kNumber) group = param.number;
  if (param.kind == AskParamKind::kText && param.text != nullptr) {
    group = zel_str_Atoi(param.text, 10);
  }
  // A parameter of another kind, a null text or a number outside 1 to 6 leads to the full dialog.
  // Group 0 doubles as "none given".
  if (group < 1 || group > kOpenGroup) return zel_financial_ask_goods_amounts(request);

  request->food_item_count = 1;
  request->food_items[0].code = static_cast<uint8_t>(group - 1);
  if (group != kOpenGroup) {
    const ResultCode result =
        zel_transaction_ask_amount(kFoodType, request->amount, sizeof request->amount, 0);
    if (result != ZEL_OK) return result;
  }
  // The address of the single amount field serves as an array of one amount, and the code
  // likewise, which is why both counts are 1.
  return zel_parser_build_amniat_ghazaei_data(request, &request->amount,
                                              &request->food_items[0].code, 1, 1, nullptr);
}

namespace {

constexpr uint32_t kCouponType = 41;
constexpr uint32_t kListMs = 60000;
constexpr uint32_t kCouponIdMs = 30000;
constexpr uint16_t kCouponIdDigits = 35;
constexpr uint8_t kCardReadState = 5;

// The decimal text of an amount argument into `amount`.
template <size_t N>
ResultCode write_amount(char (&field)[N], uint64_t amount) {
  // A 64-bit value has at most 20 digits, so the text is complete before its length is compared
  // with the field. An amount too long for the field is refused, not cut.
  char digits[24] = {};
  std::snprintf(digits, sizeof digits, "%" PRIu64, amount);
  if (std::strlen(digits) >= N) return ZEL_FAILURE;
  zel_str_copy(field, N, digits);
  return ZEL_OK;
}

// The goods lines the user confirms on the list screen into the request's
// list, which changes only on a confirmation. 0, or 4.
ResultCode ask_goods_lines(TransactionRequest* request) {
  auto list = std::make_unique<GoodsList>();
  zel_str_copy(list->title, sizeof list->title,
               zel_i18n_text(request->type == kCouponType ? ZEL_TEXT_KEY("kharid ba kalabarg")
                                                          : ZEL_TEXT_KEY("kharid ba shenase kalabarg"))
                   .c_str());
  list->page_option = 6;
  auto catalogue = std::make_unique<KalabargList>();
  uint32_t status = 0;
  // The catalogue has to load before the list screen can use it. A failure is shown by its status
  // and then looks to the caller like the user leaving.
  if (zel_kalabarg_init_list(catalogue.get(), &status) != ZEL_OK) {
    zel_kalabarg_handle_error(status);
    return 4;
  }
  uint8_t accepted = 0;
  const ResultCode result = zel_widget_show_dynamic_multiline_scrollable(
      list.get(), catalogue.get(), &accepted, 0, 'E', 1, kListMs, zel_widget_show_multiline,
      zel_widget_show_dynamic_multiline_extend_kalabarg_switch_function);
  if (result != ZEL_OK || accepted != 1) return 4;

  // Clearing also sets the count to 0, and the loop below appends by raising it; without this, new
  // lines would follow those of an earlier entry.
  std::memset(&request->kalabarg_list, 0, sizeof request->kalabarg_list);
  const int32_t count = list->count < 0 ? 0 : list->count;
  for (int32_t i = 0; i < count && i < static_cast<int32_t>(ZEL_KALABARG_MAX_GOODS); ++i) {
    const GoodsEntry& entry = list->entries[i];
    KalabargGoods& goods = request->kalabarg_list.goods[request->kalabarg_list.count++];
    zel_str_copy(goods.code, sizeof goods.code, entry.code);
    goods.quantity = zel_str_Atoi(entry.quantity, 10);
    goods.unit_kind = entry.unit_kind;
  }
  return ZEL_OK;
}

}  // namespace

ResultCode zel_financial_ask_kalabarg_info(uint64_t amount, TransactionRequest* request,
                                           MagCardData* card) {
  ResultCode result = ask_goods_lines(request);
  if (result != ZEL_OK) return result;

  if (request->type == kCouponType) {
    // An amount from the caller completes the coupon type here: neither the amount question nor
    // the card read follows.
    if (amount != 0) return write_amount(request->amount, amount);
    result = zel_transaction_ask_amount(kCouponType, request->amount, sizeof request->amount, 0);
    if (result != ZEL_OK || card == nullptr) return 4;
    const char* title = zel_financial_get_type_phrase(kCouponType);
    zel_config_beep();
    if (zel_card_manager_read(card, nullptr, nullptr,
                              zel_i18n_text(title != nullptr ? title : "").c_str()) != ZEL_OK) {
      return 4;
    }
    zel_widget_state_actions(kCardReadState);
    return ZEL_OK;
  }

  // An empty coupon id would send the purchase without id or amount: it is
  // asked again until given or the user leaves.
  char coupon[kCouponIdDigits + 1] = {};
  for (;;) {
    std::memset(coupon, 0, sizeof coupon);
    result = zel_widget_get_number("", zel_i18n_text(ZEL_TEXT_KEY("shenase kalabarg")).c_str(),
                                   coupon, sizeof coupon, 0, kCouponIdDigits, 0, kCouponIdMs);
    if (result != ZEL_OK) return result;
    if (coupon[0] != '\0') break;
  }
  zel_str_copy(request->invoice_number, sizeof request->invoice_number, coupon);
  if (amount != 0) return write_amount(request->amount, amount);
  // The caller's amount comes first, then one already in the request, and only when both are
  // missing is the user asked.
  if (request->amount[0] != '\0') return ZEL_OK;
  return zel_transaction_ask_amount(request->type, request->amount, sizeof request->amount, 0);
}
