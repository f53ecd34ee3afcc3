// A fixed card purchase printed through the terminal's receipt printing: the
// shipped template, the receipt's conditions and elements, the template
// engine and the print primitives. Used by the sample-receipt program, the
// receipt rendering test and the receipt benchmark.
#pragma once

#include <cstring>
#include <filesystem>
#include <string>

#include "core/paths.h"
#include "core/shaping.h"
#include "devices/font.h"
#include "devices/logo.h"
#include "devices/printer.h"
#include "financial/transaction.h"
#include "receipt/receipt.h"
#include "storage/config.h"
#include "storage/i18n.h"
#include "storage/pos_config.h"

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
// printer, the template store (which imports the delivered templates) and
// the receipt template. The help-desk number, the card issuer and the
// merchant are the sample's own where the home has none.
inline ResultCode open_modules() {
  zel_config_open();
  zel_config_add_text("configuration", "hdpn", "021-12345678");
  zel_config_add_text("issuer", "603799", "melli");
  zel_i18n_open();
  zel_i18n_set_current_language("FA");
  zel_font_initial_default_font();
  zel_logo_init();
  zel_print_open();
  pos_config.printer_height = kPrinterHeight;
  char name[ZEL_I18N_TEXT_SIZE] = {};
  char glyphs[ZEL_I18N_TEXT_SIZE] = {};
  zel_str_StringToPOSEncoding(zel_i18n_gettext("foroshgahe nemune", name), glyphs, sizeof glyphs);
  zel_config_add_text("local", "mn", glyphs);
  zel_str_StringToPOSEncoding("021-88776655", glyphs, sizeof glyphs);
  zel_config_add_text("local", "mp", glyphs);
  const ResultCode imported = zel_template_init();
  const ResultCode opened = zel_receipt_init();
  return imported != ZEL_OK ? imported : opened;
}

inline void close_modules() {
  zel_template_close(g_receipt_template);
  g_receipt_template = nullptr;
  zel_template_destroy();
  zel_print_close();
  zel_i18n_close();
  zel_config_close();
}

// One whole copy as the terminal prints it: the gap rows left over from the
// copy before, header, body, footer, then the gap.
inline ResultCode print_copy(const TransactionRecord* record, uint8_t cardholder, uint8_t reprint) {
  uint8_t body_not_printed = 1;
  return zel_receipt_print_receipt(record, 1, 1, 1, cardholder, reprint, &body_not_printed);
}

}  // namespace sample_receipt
