// A fixed card purchase and a small stand-in for the receipt's condition and
// element tables, enough to print the shipped templates through the
// template engine and the print primitives: used by the sample-receipt
// program, the receipt rendering test and the receipt benchmark. The
// stand-in knows the names the shipped templates use and prints them plainly;
// it is not the terminal's receipt vocabulary.
#pragma once

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/amount.h"
#include "core/datetime.h"
#include "core/paths.h"
#include "core/shaping.h"
#include "core/text_encoding.h"
#include "devices/font.h"
#include "devices/logo.h"
#include "devices/printer.h"
#include "financial/transaction.h"
#include "receipt/hprint.h"
#include "receipt/template.h"
#include "receipt/titles.h"
#include "receipt/value_texts.h"
#include "receipt/values.h"
#include "storage/config.h"
#include "storage/i18n.h"

namespace sample_receipt {

// Band height of the simulated paper between the tear bar and the print head.
inline constexpr int16_t kPrinterHeight = 12;

// The purchase every sample prints: 150,000 rials, approved, on 26 December
// 2026 at 10:30:00.
inline TransactionRecord purchase_record() {
  TransactionRecord record{};
  record.type = 33;
  record.sequence = 123456;
  std::strcpy(record.terminal_code, "12345678");
  std::strcpy(record.merchant_code, "000000000123456");
  std::strcpy(record.amount, "150000");
  std::strcpy(record.real_amount, "150000");
  record.response_code = 0;
  std::strcpy(record.reference_number, "140512345678");
  std::strcpy(record.masked_card, "6037990000001234");
  record.date_time.year = 2026;
  record.date_time.month = 12;
  record.date_time.day = 26;
  record.date_time.hour = 10;
  record.date_time.minute = 30;
  record.date_time.second = 0;
  return record;
}

inline std::string text_of(const char* key) {
  char text[ZEL_I18N_TEXT_SIZE] = {};
  zel_i18n_gettext(key, text);
  return text;
}

inline bool contains(const char* text, const char* word) {
  for (const char* p = text; *p != '\0'; ++p) {
    if (strncasecmp(p, word, std::strlen(word)) == 0) return true;
  }
  return false;
}

// Conditions.
inline uint32_t is_success(const TransactionRecord* r, const char*, ReceiptCopyFlags) {
  return r != nullptr && r->response_code == 0;
}
inline uint32_t is_cardholder(const TransactionRecord*, const char*, ReceiptCopyFlags flags) {
  return (flags & ZEL_RECEIPT_CARDHOLDER) != 0;
}
inline uint32_t is_report(const TransactionRecord*, const char*, ReceiptCopyFlags flags) {
  return (flags & ZEL_RECEIPT_REPRINT) != 0;
}
inline uint32_t has_reference(const TransactionRecord* r, const char*, ReceiptCopyFlags) {
  return r != nullptr && r->reference_number[0] != '\0' && r->response_code != 93;
}
inline uint32_t has_amount(const TransactionRecord* r, const char*, ReceiptCopyFlags) {
  return r != nullptr && r->response_code == 0 && r->type == 33;
}
inline uint32_t is_72saat(const TransactionRecord* r, const char*, ReceiptCopyFlags) {
  return r != nullptr && (r->response_code == 506 || r->response_code == 30 || r->response_code == 93);
}

// Elements: the receipt values, titles and logos of the terminal; the
// printing around them is the stand-in's.
inline ResultCode print_value(const TransactionRecord* r, const char* key) {
  if (r == nullptr) return ZEL_OK;
  ReceiptValue value{};
  const ResultCode found = zel_receipt_get_value(r, key, &value);
  if (found != ZEL_OK) return found == ZEL_GENERIC_FAILURE ? found : ZEL_OK;
  if (value.label[0] == '\0') return zel_hprint_text(value.value, ZEL_ALIGN_CENTRE, 0, 0, 0);
  return zel_hprint_key_value_ex(value.label, value.value, zel_str_getDefaultAlignment(), 0, 0, 1,
                                 value.glyph ? 0 : 1, 0);
}

inline ResultCode print_amount(const TransactionRecord* r, const char* options) {
  if (r == nullptr) return ZEL_OK;
  char label[ZEL_AMOUNT_LABEL_SIZE] = {};
  char amount[ZEL_AMOUNT_TEXT_SIZE] = {};
  uint8_t reverse = 0;
  if (zel_receipt_prepare_amount(r, options, label, amount, &reverse) != ZEL_OK) return ZEL_FAILURE;
  return zel_hprint_key_value_ex(label, amount, zel_str_getDefaultAlignment(), 0, reverse, 1, 1, 1);
}

inline ResultCode print_status(const TransactionRecord* r, const char* parameter) {
  if (r == nullptr) return ZEL_OK;
  const uint8_t reverse = strcasecmp(parameter, "reverse") == 0 ? 2
                          : strcasecmp(parameter, "reverse-line") == 0 ? 1 : 0;
  char text[ZEL_STATUS_TEXT_SIZE] = {};
  zel_receipt_SetStatusValue(r->response_code, text, sizeof text, 0);
  return zel_hprint_text(text, ZEL_ALIGN_CENTRE, 0, reverse, 0);
}

inline ResultCode print_type(const TransactionRecord* r, const char*) {
  if (r == nullptr) return ZEL_OK;
  char title[128] = {};
  zel_receipt_MapType(r->type, static_cast<int32_t>(std::strtol(r->company_id, nullptr, 10)),
                      r->evoucher_group, title, sizeof title);
  return zel_hprint_text(title, ZEL_ALIGN_CENTRE, 0, 0, 1);
}

inline ResultCode print_merchant(const TransactionRecord*, const char*) {
  char name[256] = {};
  zel_str_StringToPOSEncoding(text_of("foroshgahe nemune").c_str(), name, sizeof name);
  return zel_hprint_farsi_message(name, ZEL_ALIGN_CENTRE, 0, 0);
}

inline uint16_t merchant_height(const char*) {
  zel_font_set_default_font(static_cast<uint8_t>(zel_font_get_selected_font()));
  return zel_font_get_height();
}

inline ResultCode print_phrase(const TransactionRecord*, const char* parameter) {
  const char* colon = std::strchr(parameter, ':');
  const std::string options = colon != nullptr ? std::string(parameter, colon) : "";
  const char* key = colon != nullptr ? colon + 1 : parameter;
  const uint8_t alignment = contains(options.c_str(), "right")  ? ZEL_ALIGN_RIGHT
                            : contains(options.c_str(), "left") ? ZEL_ALIGN_LEFT
                                                                : ZEL_ALIGN_CENTRE;
  const uint8_t reverse = contains(options.c_str(), "reverse-line") ? 1
                          : contains(options.c_str(), "reverse")    ? 2 : 0;
  const uint8_t larger = contains(options.c_str(), "big") ? 1 : 0;
  return zel_hprint_text(text_of(key).c_str(), alignment, 0, reverse, larger);
}

inline ResultCode print_logo(const TransactionRecord*, const char* parameter) {
  const uint8_t* image = nullptr;
  uint32_t width = 0, height = 0;
  if (zel_logo_get_logo(zel_receipt_get_logo(parameter), &image, &width, &height) != ZEL_OK || image == nullptr) {
    return ZEL_OK;
  }
  return zel_receipt_print_bitmap(image, static_cast<uint16_t>((384 - width) / 2),
                                  static_cast<uint16_t>(width), static_cast<uint16_t>(height / 8));
}

inline uint16_t logo_height(const char* parameter) {
  const uint8_t* image = nullptr;
  uint32_t width = 0, height = 0;
  zel_logo_get_logo(zel_receipt_get_logo(parameter), &image, &width, &height);
  return static_cast<uint16_t>(height / 8);
}

inline ResultCode print_data(const TransactionRecord*, const char* parameter) {
  if (strcasecmp(parameter, "signature") == 0) {
    return zel_hprint_text(text_of("emza moshtari").c_str(), ZEL_ALIGN_RIGHT, 0, 0, 0);
  }
  if (strcasecmp(parameter, "psp-logo") == 0) {
    int32_t kind = 3;
    zel_config_get_number("configuration", "logo", &kind);
    return kind == 3 ? zel_receipt_print_company_logo(kind) : ZEL_OK;
  }
  if (strcasecmp(parameter, "72saat") == 0) {
    return zel_hprint_text(text_of("moshtari gerami colon").c_str(), ZEL_ALIGN_RIGHT, 0, 0, 0);
  }
  // Footers and the company logo come from the terminal's settings, which
  // the sample leaves empty.
  return ZEL_OK;
}

inline ResultCode print_feed(const TransactionRecord*, const char* parameter) {
  return zel_print_feed(static_cast<uint16_t>(std::strtoul(parameter, nullptr, 10)));
}

inline ResultCode print_line(const TransactionRecord*, const char*) { return zel_hprint_line(3, 0); }

inline const ReceiptConditionEntry kConditions[] = {
    {"success", is_success},       {"cardholder", is_cardholder}, {"report", is_report},
    {"has-reference", has_reference}, {"has-amount", has_amount}, {"72saat", is_72saat},
    {nullptr, nullptr},
};

inline const ReceiptElementEntry kElements[] = {
    {"value", print_value, nullptr},     {"data", print_data, nullptr},
    {"type", print_type, nullptr},       {"amount", print_amount, nullptr},
    {"status", print_status, nullptr},   {"merchant", print_merchant, merchant_height},
    {"phrase", print_phrase, nullptr},   {"logo", print_logo, logo_height},
    {"feed", print_feed, nullptr},       {"line", print_line, nullptr},
    {nullptr, nullptr, nullptr},
};

// Copies the shipped templates, logos and the built language database into
// the data directory of ZEL_HOME.
inline void install_data(const std::string& data_source, const std::string& data_build) {
  namespace fs = std::filesystem;
  const fs::path target = zel_path_data_dir();
  fs::create_directories(target);
  for (const auto& entry : fs::directory_iterator(data_source)) {
    const std::string extension = entry.path().extension().string();
    if (extension == ".tpl" || extension == ".pbm") {
      fs::copy_file(entry.path(), target / entry.path().filename(),
                    fs::copy_options::overwrite_existing);
    }
  }
  fs::copy_file(fs::path(data_build) / "i18n.db", target / "i18n.db",
                fs::copy_options::overwrite_existing);
}

// Opens what printing a receipt needs: store, language, fonts, logos,
// printer and the template store (which imports the delivered templates).
// The help-desk number and the card issuer are the sample's own.
inline ResultCode open_modules() {
  zel_config_open();
  zel_config_start();
  zel_config_set_text("configuration", "hdpn", "021-12345678");
  zel_config_set_text("issuer", "603799", "melli");
  zel_i18n_open();
  zel_i18n_set_current_language("FA");
  zel_font_initial_default_font();
  zel_logo_init();
  zel_print_open();
  return zel_template_init();
}

inline void close_modules() {
  zel_template_destroy();
  zel_print_close();
  zel_i18n_close();
  zel_config_close();
}

// One copy as the receipt printer runs it: the gap rows left over from the
// copy before, header, body, footer, then the gap.
inline ResultCode print_copy(const ReceiptTemplate* receipt, const TransactionRecord* record,
                             ReceiptCopyFlags flags) {
  ResultCode result = zel_template_fill_gap(receipt, 1, zel_print_feed, kPrinterHeight, flags);
  for (uint8_t section = ZEL_TEMPLATE_HEADER; result == ZEL_OK && section <= ZEL_TEMPLATE_FOOTER;
       ++section) {
    result = zel_template_do(receipt, section, record, flags);
  }
  if (result == ZEL_OK) result = zel_template_fill_gap(receipt, 0, zel_print_feed, kPrinterHeight, flags);
  return result;
}

}  // namespace sample_receipt
