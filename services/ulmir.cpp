// The credit-purchase service.
#include "services/ulmir.h"

#include <cinttypes>
#include <cstring>
#include <string>

#include "core/debug.h"
#include "core/text_encoding.h"
#include "financial/chm.h"
#include "financial/transaction.h"
#include "shell/fmenu.h"
#include "shell/menu.h"

namespace {

// Fills the credit purchase's request and takes in the answers to the service's messages.
// zel_ulmir_handle_request picks a reader by the pair of transaction type and body type. The menu
// answer rebuilds the stored "ulmir2-" menus, and the enquiry answer then reveals entries among
// them by id, so it depends on a menu answer taken in before. The purchase answer goes into the
// transaction record instead. On the way out, the chosen menu id, price and count are packed into
// the request's own buffer.
constexpr const char* kPrefix = "ulmir2-";
constexpr int32_t kPriority = 60;
// These tell which table the untyped body pointer holds. zel_ulmir_handle_request casts by them,
// so a wrong value here would have one table read as another.
constexpr uint8_t kMenusBody = 1;
constexpr uint8_t kInquiryBody = 2;
constexpr uint8_t kPurchaseBody = 4;
constexpr size_t kTitleSize = 64;
// The largest price a menu row holds.
constexpr uint64_t kMaxPrice = INT32_MAX;

// A price of decimal digits that a menu row holds, else the empty text (a
// menu without price, which buys nothing).
std::string price_of(const flatbuffers::String* text) {
  const size_t length = zel_financial_chm_text_length(text);
  if (length == 0) return {};
  uint64_t value = 0;
  for (size_t i = 0; i < length; ++i) {
    const char c = text->c_str()[i];
    // Testing the value before each multiplication keeps it far below the uint64_t limit, however
    // many digits arrive. The last digit can still pass the maximum, which the test after the loop
    // catches: 2147483648 is 214748364 before its final 8.
    if (c < '0' || c > '9' || value > kMaxPrice) {
      ZEL_LOG(ZEL_LOG_WARNING, "Credit menu price is no amount: stored without price");
      return {};
    }
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > kMaxPrice) {
    ZEL_LOG(ZEL_LOG_WARNING, "Credit menu price too large: stored without price");
    return {};
  }
  // Printing the number again drops leading zeros: "0050000" is stored as "50000".
  return std::to_string(value);
}

// The empty literal stands in for a null text, which requires the length helper to give 0 for it.
std::string text_of(const flatbuffers::String* text) {
  return std::string(text != nullptr ? text->c_str() : "", zel_financial_chm_text_length(text));
}

void add_menu(const ulmir::UlmirMenu* menu, const std::string& id, const std::string& parent,
              const std::string& price, bool reload) {
  // The host's names are UTF-8; menu titles are drawn as Windows-1256.
  char name[4 * kTitleSize];
  // The buffer has four bytes per title character, the longest UTF-8 form, so a name that fills
  // the title is not cut before conversion.
  zel_financial_chm_copy_text(menu->productname(), name, sizeof name);
  // Windows-1256 has the Arabic yeh only: the Persian one (U+06CC) becomes it.
  for (char* c = name; c[0] != '\0' && c[1] != '\0'; ++c) {
    if (c[0] == '\xDB' && c[1] == '\x8C') {
      // Both letters take two bytes in UTF-8, so the swap is done in place without moving the
      // rest. Testing c[1] in the loop keeps the pair within the text.
      c[0] = '\xD9';
      c[1] = '\x8A';
    }
  }
  char title[kTitleSize] = {};
  // The last byte is withheld from the converter, so the zeroed array stays terminated. A failed
  // conversion is only logged, and the menu is stored with whatever title was produced.
  if (zel_str_convert_utf8_to_w1256(name, title, sizeof title - 1) != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_INFO, "Credit menu %s: title cut or not all convertible", id.c_str());
  }
  zel_menu_add_ulmir_menu(zel_ulmir_action_map(menu->action()), title, id.c_str(),
                          parent.c_str(), price.c_str(), reload ? 1 : 0, kPriority);
}

// Both lengths are tested before either copy, so the record gets both amounts or neither. The
// comparison is >= because the terminating zero needs a byte as well.
ResultCode read_purchase(const ulmir::PurchaseResponse* body, TransactionRecord* record) {
  if (record == nullptr) return ZEL_FAILURE;
  if (zel_financial_chm_text_length(body->discountAmount()) >=
          sizeof record->ulmir_discount_amount ||
      zel_financial_chm_text_length(body->merchantAmount()) >=
          sizeof record->ulmir_merchant_amount) {
    ZEL_LOG(ZEL_LOG_WARNING, "Credit purchase answer refused: an amount is too long");
    return ZEL_FAILURE;
  }
  zel_financial_chm_copy_text(body->discountAmount(), record->ulmir_discount_amount,
                              sizeof record->ulmir_discount_amount);
  zel_financial_chm_copy_text(body->merchantAmount(), record->ulmir_merchant_amount,
                              sizeof record->ulmir_merchant_amount);
  return ZEL_OK;
}

}  // namespace

// The nonzero results are the types zel_ulmir_handle_request accepts with a purchase body, so a
// new action needs a matching case there.
uint32_t zel_ulmir_action_map(int32_t action) {
  switch (action) {
    case 1: return 199;
    case 2: return 201;
    default: return 0;
  }
}

// Only the purchase branch uses `record`, and read_purchase checks it for null; the two menu
// branches ignore it.
ResultCode zel_ulmir_handle_request(uint32_t type, uint8_t body_type, const void* body,
                                    TransactionRecord* record) {
  if (body == nullptr) {
    ZEL_LOG(ZEL_LOG_WARNING, "MenuArray table has error!");
    return ZEL_FAILURE;
  }
  if (type == 193 && body_type == kMenusBody) {
    return zel_ulmir_parse_menu_response(static_cast<const ulmir::UlmirMenus*>(body));
  }
  if ((type == 199 || type == 201) && body_type == kPurchaseBody) {
    return read_purchase(static_cast<const ulmir::PurchaseResponse*>(body), record);
  }
  if (type == 195 && body_type == kInquiryBody) {
    return zel_ulmir_parse_inquery_response(static_cast<const ulmir::InquiryMenus*>(body));
  }
  return ZEL_FAILURE;
}

ResultCode zel_ulmir_parse_menu_response(const ulmir::UlmirMenus* body) {
  if (body == nullptr) {
    ZEL_LOG(ZEL_LOG_WARNING, "UlmirMenus table has error!");
    return ZEL_FAILURE;
  }
  // Done after the null check, so an absent body keeps the old menus, while an answer with an
  // empty list clears them.
  zel_menu_clear_ulmir_menus(kPrefix);
  const auto* menus = body->menus();
  const uint32_t count = menus != nullptr ? menus->size() : 0;
  ZEL_LOG(ZEL_LOG_INFO, "menus count = %d", static_cast<int>(count));
  for (uint32_t i = 0; i < count; ++i) {
    const ulmir::UlmirMenu* top = menus->Get(i);
    if (top == nullptr) continue;
    // The products name their menu by the id it is stored under: its
    // productId (the host's own id of it may differ).
    const std::string top_id = text_of(top->productId());
    if (const auto* children = top->children()) {
      for (const ulmir::UlmirMenu* child : *children) {
        if (child == nullptr) continue;
        // A product is stored under its id(), its parent under productId(). The enquiry answer has
        // to name products by the former.
        add_menu(child, text_of(child->id()), top_id, price_of(child->productprice()), false);
      }
    }
    // Each top-level menu follows its products, and the reload flag goes with the last index, so
    // the whole tree is stored when the reload happens. With three menus, only i = 2 carries it.
    add_menu(top, top_id, "", "", i + 1 == count);
  }
  return ZEL_OK;
}

ResultCode zel_ulmir_parse_inquery_response(const ulmir::InquiryMenus* body) {
  if (body == nullptr) {
    ZEL_LOG(ZEL_LOG_WARNING, "InquiryMenus table has error!");
    return ZEL_FAILURE;
  }
  const auto* menus = body->menus();
  // An answer without a list succeeds and reveals nothing.
  if (menus == nullptr) return ZEL_OK;
  for (const ulmir::InquiryMenu* menu : *menus) {
    if (menu == nullptr) continue;
    ZEL_LOG(ZEL_LOG_INFO, "inquiry menu %s", text_of(menu->id()).c_str());
    const auto* children = menu->children();
    if (children == nullptr) continue;
    // The children are plain id strings, not menus; the enclosing entry's own id is only logged.
    for (const flatbuffers::String* child : *children) {
      if (zel_menu_show_ulmir_menu_by_id(kPrefix, text_of(child).c_str()) != ZEL_OK) {
        ZEL_LOG(ZEL_LOG_WARNING, "inquiry names a product not loaded: %s",
                text_of(child).c_str());
        return ZEL_FAILURE;
      }
    }
  }
  return ZEL_OK;
}

ResultCode zel_ulmir_create_purchase_extra_info(TransactionRequest* request) {
  if (request == nullptr) return ZEL_BAD_ARGUMENT;
  ZEL_LOG(ZEL_LOG_INFO, "create_purchase_extra_info start");
  // The helper supplies the builder to the lambda and puts the result into the request's fixed
  // buffer, with its length beside it.
  const ResultCode result = zel_financial_chm_build_request(
      ChmPos::Body::ulmir_PurchaseInfo,
      [&](flatbuffers::FlatBufferBuilder& builder) {
        // Strings and vectors must be finished before the table that refers to them is begun, as
        // flatbuffers does not allow nesting. strnlen keeps the read inside the field even if it
        // has no terminating zero.
        const auto id = builder.CreateString(
            request->ulmir_menu_id, strnlen(request->ulmir_menu_id, sizeof request->ulmir_menu_id));
        const auto price =
            builder.CreateString(request->amount, strnlen(request->amount, sizeof request->amount));
        // The three vectors run in parallel: entry 0 of each describes the one product bought.
        const auto ids = builder.CreateVector(&id, 1);
        const auto prices = builder.CreateVector(&price, 1);
        const int32_t number = static_cast<int32_t>(request->ulmir_number);
        const auto counts = builder.CreateVector(&number, 1);
        return ulmir::CreatePurchaseInfo(builder, ids, prices, counts).Union();
      },
      request->chm_request, sizeof request->chm_request, &request->chm_request_length);
  if (result != ZEL_OK) ZEL_LOG(ZEL_LOG_WARNING, "Cannot copy ulmir v2 flattbuffer");
  return result;
}
