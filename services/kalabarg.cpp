// The goods-coupon services.
#include "services/kalabarg.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/convert.h"
#include "core/pending.h"
#include "storage/config.h"
#include "storage/i18n.h"
#include "ui/dialogs.h"

namespace {

constexpr size_t kGoodsTextSize = 1024;
constexpr size_t kFieldsPerGoods = 4;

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

ResultCode zel_kalabarg_init_list(KalabargList* list, uint32_t* status) {
  if (status == nullptr) return ZEL_FAILURE;
  if (list == nullptr) {
    *status = 5;
    return ZEL_FAILURE;
  }
  char text[kGoodsTextSize] = {};
  if (zel_config_get_text("configuration", "kbbl", text, sizeof text) != ZEL_OK ||
      std::strlen(text) < 2) {
    *status = 2;
    return ZEL_FAILURE;
  }
  int32_t category = 0;
  if (zel_config_get_number("configuration", "kbcl", &category) != ZEL_OK || category == 0) {
    *status = 3;
    return ZEL_FAILURE;
  }
  // Class 3 (protein) is the third bit.
  if (category == 3) category = 4;
  const uint32_t wanted = static_cast<uint32_t>(category);

  const std::vector<std::string> fields = fields_of(text);
  uint16_t count = 0;
  for (size_t i = 0; i + kFieldsPerGoods <= fields.size(); i += kFieldsPerGoods) {
    const uint32_t mask = static_cast<uint32_t>(std::strtoul(fields[i].c_str(), nullptr, 10));
    if ((mask & wanted) != wanted) continue;
    if (count >= ZEL_KALABARG_MAX_GOODS) break;
    KalabargGoods& goods = list->goods[count];
    zel_str_copy(goods.code, sizeof goods.code, fields[i + 1].c_str());
    const std::string key = "kalabarg " + fields[i + 2];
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

ResultCode zel_kalabarg_handle_menu(void*, int32_t*, char*) { ZEL_PENDING(); }

ResultCode zel_kalabarg_inquiry_create_request(TransactionRequest*) { ZEL_PENDING(); }

ResultCode zel_kalabarg_inquiry_parse_response(const subsidy::SubsidyOrderItemsResponse*,
                                               TransactionRecord*, TransactionRequest*) {
  ZEL_PENDING();
}
