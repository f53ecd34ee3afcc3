// The goods-coupon services.
#include "services/kalabarg.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/convert.h"
#include "core/debug.h"
#include "financial/chm.h"
#include "financial/transaction.h"
#include "shell/menu.h"
#include "storage/config.h"
#include "storage/i18n.h"
#include "ui/dialogs.h"
#include "ui/select.h"

namespace {

// Counts the ending zero, so at most 1023 bytes of the configured text are used.
constexpr size_t kGoodsTextSize = 1024;
// In order: the class mask, the goods code, the name used to look up the title, and the unit kind.
constexpr size_t kFieldsPerGoods = 4;
constexpr size_t kNameMax = 40;
// One byte of the array is kept for the ending zero.
constexpr size_t kCodeMax = sizeof KalabargGoods::code - 1;

// The list's id lies just below the first item's id, and items count upwards, so no item can be
// mistaken for the list itself.
constexpr uint32_t kListMenuId = 728;
constexpr uint32_t kFirstItemId = 729;
constexpr uint32_t kMenuTimeoutMs = 30000;
constexpr size_t kMenuTitleMax = 63;

// The answer's item area of the record: a 16-bit count, then per item its
// name and its assigned credit.
constexpr size_t kItemTextSize = 128;
constexpr size_t kItemSize = 2 * kItemTextSize;
// Stops the build if the goods limit or the text size grows past the item area, which the answer
// parser fills by computed offsets.
static_assert(sizeof(uint16_t) + ZEL_KALABARG_MAX_GOODS * kItemSize <= ZEL_COUPON_ITEMS_SIZE);

constexpr uint32_t kDiscountKind = 44;
constexpr uint32_t kPayableKind = 41;

// Splits at semicolons and drops empty pieces, so "4;17;" gives two fields and an empty text gives
// none. The ending zero is handled like a separator first, so that the last field is stored before
// the loop ends.
std::vector<std::string> fields_of(const char* text) {
  std::vector<std::string> fields;
  std::string field;
  for (const char* c = text;; ++c) {
    if (*c == ';' || *c == '\0') {
      if (!field.empty()) fields.push_back(field);
      field.clear();
      if (*c == '\0') break;
    } else {
      field += *c;
    }
  }
  return fields;
}

}  // namespace

// Fills the list from configuration with the goods of the shop's class. The status tells the
// outcomes apart where the result cannot: 1 filled, 2 no goods text, 3 no class chosen, 4 no goods
// for the class, 5 no list given. `zel_kalabarg_handle_error` turns 2 to 4 into messages. Statuses
// 2 and 3 leave the list untouched, while 4 sets its count to 0.
ResultCode zel_kalabarg_init_list(KalabargList* list, uint32_t* status) {
  if (status == nullptr) return ZEL_FAILURE;
  if (list == nullptr) {
    *status = 5;
    return ZEL_FAILURE;
  }
  // One byte more than the list takes, so that a longer text shows.
  char text[kGoodsTextSize + 1] = {};
  if (zel_config_get_text("configuration", "kbbl", text, sizeof text) != ZEL_OK ||
      std::strlen(text) < 2) {
    *status = 2;
    return ZEL_FAILURE;
  }
  if (std::strlen(text) >= kGoodsTextSize) {
    ZEL_LOG(ZEL_LOG_WARNING, "Goods list longer than %u bytes: cut",
            static_cast<unsigned>(kGoodsTextSize - 1));
    text[kGoodsTextSize - 1] = '\0';
  }
  int32_t category = 0;
  if (zel_config_get_number("configuration", "kbcl", &category) != ZEL_OK || category == 0) {
    *status = 3;
    return ZEL_FAILURE;
  }
  // Class 3 (protein) is the third bit.
  if (category == 3) category = 4;
  // From here the class is a bit pattern: classes 1, 2 and 3 become 1, 2 and 4.
  const uint32_t wanted = static_cast<uint32_t>(category);

  const std::vector<std::string> fields = fields_of(text);
  uint16_t count = 0;
  // Steps a whole group at a time; an incomplete group at the end is ignored.
  for (size_t i = 0; i + kFieldsPerGoods <= fields.size(); i += kFieldsPerGoods) {
    const uint32_t mask = static_cast<uint32_t>(std::strtoul(fields[i].c_str(), nullptr, 10));
    // All wanted bits must be present. A mask of 6 (binary 110) takes in classes 2 and 3 but not
    // class 1, as 6 & 1 is 0.
    if ((mask & wanted) != wanted) continue;
    // Tested after the class check, so the warning appears only when goods that belong in the list
    // are left out.
    if (count >= ZEL_KALABARG_MAX_GOODS) {
      ZEL_LOG(ZEL_LOG_WARNING, "Goods list: goods past %u dropped",
              static_cast<unsigned>(ZEL_KALABARG_MAX_GOODS));
      break;
    }
    KalabargGoods& goods = list->goods[count];
    std::string code = fields[i + 1];
    if (code.size() > kCodeMax) {
      ZEL_LOG(ZEL_LOG_WARNING, "Goods code longer than %u characters: cut",
              static_cast<unsigned>(kCodeMax));
      code.resize(kCodeMax);
    }
    zel_str_copy(goods.code, sizeof goods.code, code.c_str());
    std::string name = fields[i + 2];
    if (name.size() > kNameMax) {
      ZEL_LOG(ZEL_LOG_WARNING, "Goods name longer than %u characters: cut",
              static_cast<unsigned>(kNameMax));
      name.resize(kNameMax);
    }
    // The configured name is only part of a translation key. What the list keeps, and the menu
    // later shows, is the translated title; a lookup that yields "ERROR" gets the shared "other"
    // title instead.
    const std::string key = "kalabarg " + name;
    char title[ZEL_I18N_TEXT_SIZE] = {};
    zel_i18n_gettext(key.c_str(), title);
    if (std::strcmp(title, "ERROR") == 0) zel_i18n_gettext("kalabarg other", title);
    zel_str_copy(goods.name, sizeof goods.name, title);
    goods.unit_kind = static_cast<uint32_t>(std::strtoul(fields[i + 3].c_str(), nullptr, 10));
    ++count;
  }
  list->count = count;
  if (count == 0) {
    *status = 4;
    return ZEL_FAILURE;
  }
  *status = 1;
  return ZEL_OK;
}

// Returns `ZEL_OK` for every status, shown or not, so the result does not tell whether the list
// was usable. Statuses 1 and 5 show nothing.
ResultCode zel_kalabarg_handle_error(uint32_t status) {
  const char* key = nullptr;
  switch (status) {
    case 2: key = ZEL_TEXT_KEY("barcodi vojod nadarad berooz resani konid"); break;
    case 3: key = ZEL_TEXT_KEY("senf entekhab nashode"); break;
    case 4: key = ZEL_TEXT_KEY("senf bedone kalabarg"); break;
    default: return ZEL_OK;
  }
  zel_widget_message("", zel_i18n_text(key).c_str(), ZEL_MESSAGE_ERROR);
  return ZEL_OK;
}

// Builds a temporary menu from the list and reports the picked goods as an index into `goods`.
// `table` must point to a `KalabargList`, since the cast cannot check it.
ResultCode zel_kalabarg_handle_menu(void* table, int32_t* chosen, char*) {
  const auto* list = static_cast<const KalabargList*>(table);
  if (list == nullptr || chosen == nullptr) return ZEL_BAD_ARGUMENT;
  MenuRecord menu{};
  menu.id = kListMenuId;
  menu.function_type = 5;
  menu.display_kind = 1;
  zel_str_copy(menu.title, sizeof menu.title, zel_i18n_text(ZEL_TEXT_KEY("list aghlam")).c_str());

  const size_t count = std::min<size_t>(list->count, ZEL_KALABARG_MAX_GOODS);
  // Sized once and never grown: the menu keeps pointers to these records, and a reallocation would
  // leave them dangling.
  std::vector<MenuRecord> items(count);
  for (size_t i = 0; i < count; ++i) {
    MenuRecord& item = items[i];
    item.id = kFirstItemId + static_cast<uint32_t>(i);
    item.parent = &menu;
    const char* title = list->goods[i].name;
    const size_t length = strnlen(title, std::min(sizeof list->goods[i].name, kMenuTitleMax));
    std::memcpy(item.title, title, length);
    menu.children[i] = &item;
  }
  menu.child_count = static_cast<int32_t>(count);

  // Enter on no item, or a key that stays on the list, shows it again.
  uint32_t next = kListMenuId;
  ResultCode result = ZEL_OK;
  do {
    // Each new showing is given the full 30 seconds again. A result other than `ZEL_OK` ends the
    // loop whatever `next` holds.
    result = zel_widget_show_menu(&menu, &next, kListMenuId, 0, 1, kMenuTimeoutMs);
  } while (result == ZEL_OK && next == kListMenuId);
  *chosen = static_cast<int32_t>(next) - static_cast<int32_t>(kFirstItemId);
  // The index is written on failure too, so the result has to be checked first. Id 731 gives index
  // 2, while the list's own id 728 gives -1, which is why the subtraction is signed.
  return result;
}

// Sends every goods entry up to the count, whatever its quantity. `zel_kalabarg_init_list` does
// not set quantities, so they must be filled in between the two calls.
ResultCode zel_kalabarg_inquiry_create_request(TransactionRequest* request) {
  if (request == nullptr) return ZEL_BAD_ARGUMENT;
  const KalabargList& list = request->kalabarg_list;
  const size_t count = std::min<size_t>(list.count, ZEL_KALABARG_MAX_GOODS);
  const ResultCode result = zel_financial_chm_build_request(
      ChmPos::Body::subsidy_SubsidyOrderItemsRequest,
      [&](flatbuffers::FlatBufferBuilder& builder) {
        std::vector<flatbuffers::Offset<subsidy::SubsidyOrderItemRequest>> items;
        for (size_t i = 0; i < count; ++i) {
          const KalabargGoods& goods = list.goods[i];
          const auto code = builder.CreateString(
              goods.code, strnlen(goods.code, sizeof goods.code));
          // Unit kind 1 is sent as `bulk_id`; every other value, 0 included, is sent as `pack_id`.
          const auto unit = builder.CreateString(goods.unit_kind == 1 ? bulk_id : pack_id);
          items.push_back(subsidy::CreateSubsidyOrderItemRequest(
              builder, code, unit, static_cast<int32_t>(goods.quantity)));
        }
        // The vector is an argument, so it is complete before the outer table starts, as
        // FlatBuffers requires.
        return subsidy::CreateSubsidyOrderItemsRequest(builder, builder.CreateVector(items))
            .Union();
      },
      request->chm_request, sizeof request->chm_request, &request->chm_request_length);
  if (result != ZEL_OK) ZEL_LOG(ZEL_LOG_WARNING, "Cannot copy kalabarg flattbuffer");
  return result;
}

// Stores the answer's items and the two amounts in the record. A missing body or record counts as
// success and changes nothing, so `ZEL_OK` alone does not prove that amounts arrived.
ResultCode zel_kalabarg_inquiry_parse_response(const subsidy::SubsidyOrderItemsResponse* body,
                                               TransactionRecord* record, TransactionRequest*) {
  if (body == nullptr || record == nullptr) return ZEL_OK;
  AdditionalAmount& discount = record->additional_amounts[ZEL_SLOT_SUBSIDY_DISCOUNT_BALANCE];
  AdditionalAmount& payable = record->additional_amounts[ZEL_SLOT_COUPON_PAYABLE];
  // An amount the record cannot hold whole is no amount to pay with.
  if (zel_financial_chm_text_length(body->discount_amount()) >= sizeof discount.amount ||
      zel_financial_chm_text_length(body->payable()) >= sizeof payable.amount) {
    // Comes before any write, so a refused answer leaves the record's earlier items and amounts in
    // place.
    ZEL_LOG(ZEL_LOG_WARNING, "Goods-coupon answer refused: an amount is too long");
    return ZEL_FAILURE;
  }

  const auto* items = body->items();
  size_t count = items != nullptr ? items->size() : 0;
  if (count > ZEL_KALABARG_MAX_GOODS) {
    ZEL_LOG(ZEL_LOG_WARNING, "Goods-coupon answer: %u items past %u dropped",
            static_cast<unsigned>(count - ZEL_KALABARG_MAX_GOODS),
            static_cast<unsigned>(ZEL_KALABARG_MAX_GOODS));
    count = ZEL_KALABARG_MAX_GOODS;
  }
  // Clears items left from an earlier answer, and gives empty texts to an entry skipped below,
  // which is still counted.
  std::memset(record->coupon_items, 0, sizeof record->coupon_items);
  const auto stored = static_cast<uint16_t>(count);
  std::memcpy(record->coupon_items, &stored, sizeof stored);
  for (size_t i = 0; i < count; ++i) {
    const subsidy::SubsidyOrderItemResponse* item = items->Get(static_cast<flatbuffers::uoffset_t>(i));
    if (item == nullptr) continue;
    // Items start right after the 2-byte count and take 256 bytes each: item 1 has its name at
    // offset 258 and its credit at 386. A reader of `coupon_items` must use the same offsets.
    char* slot = reinterpret_cast<char*>(record->coupon_items + sizeof stored + i * kItemSize);
    zel_financial_chm_copy_text(item->commodity_name(), slot, kItemTextSize);
    zel_financial_chm_copy_text(item->assigned_credit(), slot + kItemTextSize, kItemTextSize);
    // The unit and the quantity are only logged; the record does not keep them.
    char unit[kItemTextSize];
    zel_financial_chm_copy_text(item->unit_name(), unit, sizeof unit);
    ZEL_LOG(ZEL_LOG_INFO, "response_unit_code = %s", unit);
    ZEL_LOG(ZEL_LOG_INFO, "response_quantity = %d", item->quantity());
  }
  zel_financial_chm_copy_text(body->discount_amount(), discount.amount, sizeof discount.amount);
  discount.amount_type = kDiscountKind;
  zel_financial_chm_copy_text(body->payable(), payable.amount, sizeof payable.amount);
  payable.amount_type = kPayableKind;
  return ZEL_OK;
}
