// The receipt vocabulary: every condition against the cases that tell them
// apart, and the elements' pictures against the same lines drawn by the
// print primitives directly (captured at the print gate).
#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "core/debug.h"
#include "core/shaping.h"
#include "core/system.h"
#include "core/text_encoding.h"
#include "devices/font.h"
#include "devices/logo.h"
#include "devices/printer.h"
#include "financial/transaction.h"
#include "receipt/hprint.h"
#include "receipt/receipt.h"
#include "receipt/titles.h"
#include "receipt/value_texts.h"
#include "receipt/values.h"
#include "storage/config.h"
#include "storage/i18n.h"
#include "storage/pos_config.h"
#include "support/zel_test.h"

namespace {

// The size takes part in the comparison, since the bytes alone cannot tell shapes apart: a blank
// 384 by 1 picture holds as many zero bytes as a blank 192 by 2 one. Height counts bands of eight
// dot rows, one byte per column and band.
struct Picture {
  std::vector<uint8_t> bytes;
  uint16_t width;
  uint16_t height;
  bool operator==(const Picture& other) const {
    return width == other.width && height == other.height && bytes == other.bytes;
  }
};
using Pictures = std::vector<Picture>;

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Picture.
// Without it a failed comparison would list the raw bytes instead of the size and the number of
// dots set.
void PrintTo(const Picture& picture, std::ostream* out) {
  size_t ink = 0;
  for (uint8_t byte : picture.bytes) ink += static_cast<size_t>(__builtin_popcount(byte));
  *out << picture.width << "x" << picture.height << " bands, " << ink << " dots";
}

Pictures g_pictures;

// Copies the picture out, so that later comparisons do not depend on the caller's buffer. The cast
// keeps the product of the two 16-bit sizes from being computed as int.
ResultCode capture(const Pixmap* picture, uint16_t width, uint16_t height) {
  g_pictures.push_back({std::vector<uint8_t>(picture, picture + static_cast<size_t>(width) * height),
                        width, height});
  return ZEL_OK;
}

// What the call sent to the print gate.
Pictures printed(const std::function<void()>& call) {
  // The fixture leaves the sink installed for the whole test, so anything drawn outside printed
  // also lands in this list and is dropped here. Calls must not nest, but two of them in one
  // EXPECT_EQ are fine, as each returns its own copy.
  g_pictures.clear();
  call();
  return g_pictures;
}

// Tests the half-open byte range from `from` up to, but not including, `to`, which must not go
// past the end of the bytes. An empty range counts as blank.
bool blank(const Picture& picture, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    if (picture.bytes[i] != 0) return false;
  }
  return true;
}

// Gives each test the shipped texts and logos, an open printer whose pictures go to capture, and
// an empty record. Conditions and elements are fetched by name from the same tables the template
// engine is given, so the tests go through the entries a template row would use.
class ReceiptElements : public ZelShippedTextsTest {
 protected:
  void SetUp() override {
    ZelShippedTextsTest::SetUp();
    for (const auto& entry : std::filesystem::directory_iterator(std::string(ZEL_SOURCE_DIR) + "/data")) {
      if (entry.path().extension() == ".pbm") {
        // copy_file without options fails if the target exists, so this relies on a fresh data
        // directory for each test. The images must be in place before zel_logo_init below.
        std::filesystem::copy_file(entry.path(), data_path(entry.path().filename().string()));
      }
    }
    zel_font_initial_default_font();
    zel_logo_init();
    ASSERT_EQ(zel_print_open(), 0);
    zel_receipt_set_bitmap_sink(capture);
    record_ = std::make_unique<TransactionRecord>();
  }
  void TearDown() override {
    zel_receipt_set_bitmap_sink(nullptr);
    zel_print_close();
    zel_logo_reset_state();
    zel_font_reset_state();
    // These two globals outlive the test object. A test that sets them would otherwise change the
    // conditions or the logo rows of the tests after it.
    pos_config.printer_height = 0;
    g_receipt_logo_override = ZEL_RECEIPT_NO_LOGO_OVERRIDE;
    ZelShippedTextsTest::TearDown();
  }

  // Walks the table up to its entry with a null name; the match is case-sensitive. Callers use the
  // result at once, so the name asked for must be in the table.
  static ReceiptPredicate condition(const char* name) {
    for (const ReceiptConditionEntry* entry = g_receipt_conditions; entry->name != nullptr; ++entry) {
      if (std::strcmp(entry->name, name) == 0) return entry->predicate;
    }
    ADD_FAILURE() << "no condition " << name;
    return nullptr;
  }
  static const ReceiptElementEntry* element(const char* name) {
    for (const ReceiptElementEntry* entry = g_receipt_elements; entry->name != nullptr; ++entry) {
      if (std::strcmp(entry->name, name) == 0) return entry;
    }
    ADD_FAILURE() << "no element " << name;
    return nullptr;
  }
  // Calls the print function of the table entry. Note that the order of arguments differs: the
  // element takes the record first and the parameter second.
  ResultCode run(const char* name, const char* parameter, const TransactionRecord* record) {
    return element(name)->print(record, parameter);
  }
  // Draws the reference for one line of plain text, with the same alignment, margin, reverse and
  // larger arguments the elements are expected to use.
  static Pictures text_line(const std::string& text, uint8_t alignment, uint16_t margin = 0,
                            uint8_t reverse = 0, uint8_t larger = 0) {
    return printed([&] { zel_hprint_text(text.c_str(), alignment, margin, reverse, larger); });
  }

  std::unique_ptr<TransactionRecord> record_;
};

TEST_F(ReceiptElements, TablesNameTheirEntriesInOrder) {
  const std::vector<std::string> conditions = {
      "success",       "alarm",          "72saat",          "type",
      "cardholder",    "report",         "config",          "ozk",
      "print-pins",    "printer-height", "has-amount",      "is-success-reverse",
      "has-reference", "tax-enable",     "is-dalvet",       "is-v5",
      "is-afc",        "is-kalabarg-otp", "is-specific-device", "alarm_inverse",
      "is-quenlor"};
  // Collecting all names up to the null entry and comparing whole vectors catches a missing, an
  // added and a moved entry alike.
  std::vector<std::string> names;
  for (const ReceiptConditionEntry* e = g_receipt_conditions; e->name != nullptr; ++e) {
    names.emplace_back(e->name);
  }
  EXPECT_EQ(names, conditions);
  const std::vector<std::string> elements = {"value",  "data",   "type", "amount", "status",
                                             "merchant", "phrase", "logo", "feed", "line"};
  names.clear();
  for (const ReceiptElementEntry* e = g_receipt_elements; e->name != nullptr; ++e) {
    names.emplace_back(e->name);
    // Merchant lines and logos are the elements that come with a height function; for the rest the
    // pointer must be null.
    const bool measured = names.back() == "merchant" || names.back() == "logo";
    EXPECT_EQ(e->height != nullptr, measured) << e->name;
  }
  EXPECT_EQ(names, elements);
}

TEST_F(ReceiptElements, ConditionsByRecordValueAndCopy) {
  // One row sets up the record, the settings and the copy. In flags, 2 marks the cardholder's copy
  // and 1 a copy after the first, so 0 is the merchant's first and 3 a repeated cardholder copy.
  struct Case {
    const char* name;
    const char* value;
    ReceiptCopyFlags flags;
    uint32_t type;
    uint32_t code;
    uint8_t vouchers;
    int32_t lockge;
    int16_t printer_height;
    const char* amount;
    uint32_t holds;
  };
  // Two examples: print-pins with flags 2, two vouchers and lockge 1 gives 0, yet a single voucher
  // under the same lockge gives 1. For printer-height, the -1 turns into a large unsigned number,
  // which is over the 70 asked for.
  const Case cases[] = {
      // Only the merchant's first copy warns.
      {"alarm", "", 0, 33, 34, 0, 0, 0, "", 1},
      {"alarm", "", 1, 33, 34, 0, 0, 0, "", 0},
      {"alarm", "", 2, 33, 43, 0, 0, 0, "", 0},
      {"alarm", "", 3, 33, 63, 0, 0, 0, "", 0},
      {"alarm", "", 0, 33, 0, 0, 0, 0, "", 0},
      {"alarm_inverse", "", 2, 33, 34, 0, 0, 0, "", 0},
      {"alarm_inverse", "", 0, 33, 0, 0, 0, 0, "", 1},
      // A group's PINs on the first cardholder copy only while not kept back.
      {"print-pins", "", 2, 37, 0, 2, 1, 0, "", 0},
      {"print-pins", "", 2, 37, 0, 2, 0, 0, "", 1},
      {"print-pins", "", 2, 37, 0, 1, 1, 0, "", 1},
      {"print-pins", "", 3, 37, 0, 1, 0, 0, "", 0},
      {"print-pins", "", 1, 37, 0, 1, 0, 0, "", 0},
      {"print-pins", "", 0, 37, 0, 1, 0, 0, "", 0},
      {"printer-height", "70", 0, 33, 0, 0, 0, 70, "", 1},
      {"printer-height", "70", 0, 33, 0, 0, 0, 69, "", 0},
      {"printer-height", "70", 0, 33, 0, 0, 0, -1, "", 1},   // compared unsigned
      {"type", "PURCHASE", 0, 33, 0, 0, 0, 0, "", 1},
      {"type", "purchase", 0, 8858, 0, 0, 0, 0, "", 0},
      {"type", "subsidy", 0, 10649, 0, 0, 0, 0, "", 1},
      {"type", "ulmir2", 0, 201, 0, 0, 0, 0, "", 1},
      {"type", "no-such-type", 0, 33, 0, 0, 0, 0, "", 0},
      {"has-amount", "", 0, 47, 0, 0, 0, 0, "", 0},
      {"has-amount", "", 0, 47, 0, 0, 0, 0, "1000", 1},
      {"has-amount", "", 0, 10649, 0, 0, 0, 0, "1000", 0},
      {"has-amount", "", 0, 33, 51, 0, 0, 0, "1000", 0},
      {"has-amount", "", 0, 8858, 0, 0, 0, 0, "", 1},
      {"is-success-reverse", "", 0, 10649, 0, 0, 0, 0, "", 0},
      {"is-success-reverse", "", 0, 51, 0, 0, 0, 0, "", 1},
      {"72saat", "", 0, 33, 93, 0, 0, 0, "", 1},
      {"72saat", "", 0, 33, 501, 0, 0, 0, "", 1},   // a MAC failure, reversed
      {"72saat", "", 0, 33, 506, 0, 0, 0, "", 1},
      {"72saat", "", 0, 33, 30, 0, 0, 0, "", 1},
      {"72saat", "", 0, 133, 93, 0, 0, 0, "", 0},
      {"72saat", "", 0, 33, 51, 0, 0, 0, "", 0},
      {"success", "", 0, 33, 0, 0, 0, 0, "", 1},
      {"cardholder", "", 2, 33, 0, 0, 0, 0, "", 1},
      {"report", "", 2, 33, 0, 0, 0, 0, "", 0},
      {"is-afc", "", 0, 33, 0, 0, 0, 0, "", 0},
      {"is-v5", "", 0, 33, 0, 0, 0, 0, "", 0},
      {"is-kalabarg-otp", "", 0, 55, 0, 0, 0, 0, "", 1},
      {"is-quenlor", "", 0, 8858, 0, 0, 0, 0, "", 1},
      {"is-dalvet", "", 0, 217, 0, 0, 0, 0, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.value + " flags " + std::to_string(c.flags) +
                 " type " + std::to_string(c.type) + " code " + std::to_string(c.code));
    // Clears the whole record so that a row depends on its own columns alone, not on an amount or
    // code left by the row before.
    std::memset(record_.get(), 0, sizeof *record_);
    record_->type = c.type;
    record_->response_code = c.code;
    record_->serial_count = c.vouchers;
    std::strcpy(record_->amount, c.amount);
    ASSERT_EQ(zel_config_set_number("configuration", "lockge", c.lockge), 0);
    pos_config.printer_height = c.printer_height;
    // The low byte of the answer is compared, so a predicate may leave anything in the higher
    // bits.
    EXPECT_EQ(condition(c.name)(record_.get(), c.value, c.flags) & 0xFF, c.holds);
  }
  char model[20] = {};
  zel_sys_device_model_name(model, sizeof model);
  // With an empty model name the list below would become "A,,B", and the test would no longer show
  // that a real name is found.
  ASSERT_NE(model[0], '\0');
  // The name stands between two others, so the condition has to split the list at its commas;
  // matching the whole value or its beginning would not do.
  EXPECT_EQ(condition("is-specific-device")(nullptr, (std::string("A,") + model + ",B").c_str(), 0), 1u);
  EXPECT_EQ(condition("is-specific-device")(nullptr, "OTHER", 0), 0u);
}

TEST_F(ReceiptElements, SettingConditionsAndTheGapWithoutARecord) {
  // 256 is 0x100: not zero as a number, but its low byte is 0, so the condition must not hold. The
  // value 1 set next does hold.
  ASSERT_EQ(zel_config_set_number("configuration", "pie", 256), 0);
  EXPECT_EQ(condition("config")(nullptr, "invoice", 0), 0u) << "the low byte counts";
  ASSERT_EQ(zel_config_set_number("configuration", "pie", 1), 0);
  // The setting's name is matched without regard to case; the lower-case form was used above.
  EXPECT_EQ(condition("config")(nullptr, "INVOICE", 0), 1u);
  ASSERT_EQ(zel_config_set_number("configuration", "shst", 1), 0);
  EXPECT_EQ(condition("config")(nullptr, "shift", 0), 1u);
  EXPECT_EQ(condition("config")(nullptr, "other", 0), 0u);
  ASSERT_EQ(zel_config_set_number("configuration", "tax", 1), 0);
  EXPECT_EQ(condition("tax-enable")(nullptr, "", 0), 1u);
  // Rows of the gap run before the record exists.
  for (const char* name : {"success", "alarm", "alarm_inverse", "72saat", "type", "has-amount",
                           "has-reference", "ozk", "is-quenlor", "print-pins"}) {
    EXPECT_EQ(condition(name)(nullptr, "purchase", 2), 0u) << name;
  }
  // This condition depends on the copy flags alone, so it holds even without a record.
  EXPECT_EQ(condition("cardholder")(nullptr, "", 2), 1u);
  // Without a record these elements must answer 0 as well as print nothing, because any other
  // answer would end the section they stand in.
  for (const char* name : {"value", "type", "amount", "status"}) {
    EXPECT_TRUE(printed([&] { EXPECT_EQ(run(name, "", nullptr), 0) << name; }).empty()) << name;
  }
  EXPECT_TRUE(printed([&] { EXPECT_EQ(run("data", "72saat", nullptr), 0); }).empty());
}

// A balance prints "Balance: 1,234,567 Rials", its label and amount apart.
TEST_F(ReceiptElements, TheBalanceLineKeepsABlankAfterItsLabel) {
  record_->type = 39;
  std::strcpy(record_->amount, "1234567");
  char label[ZEL_AMOUNT_LABEL_SIZE] = {};
  char amount[ZEL_AMOUNT_TEXT_SIZE] = {};
  uint8_t reverse = 0;
  ASSERT_EQ(zel_receipt_prepare_amount(record_.get(), "", label, amount, &reverse), 0);
  ASSERT_EQ(std::string(label), text("mojoodi colon"));
  // The amount text brings no blank of its own, so the one expected between label and amount below
  // has to come from the element.
  ASSERT_NE(amount[0], ' ');
  EXPECT_EQ(printed([&] { EXPECT_EQ(run("amount", "", record_.get()), 0); }),
            text_line(std::string(label) + " " + amount, zel_str_getDefaultAlignment()));
}

// The shipped template thanks the cardholder for a purchase, not for a
// balance inquiry.
TEST_F(ReceiptElements, TheShippedTemplateThanksForAPurchaseNotForABalance) {
  std::filesystem::copy_file(std::string(ZEL_SOURCE_DIR) + "/data/tiny.tpl", data_path("tiny.tpl"));
  ASSERT_EQ(zel_template_init(), 0);
  ReceiptTemplate* tiny = zel_template_open("tiny", g_receipt_conditions, g_receipt_elements);
  ASSERT_NE(tiny, nullptr);
  // The thanks line drawn alone serves as the reference. It must be a single picture, since the
  // search below looks for thanks[0].
  const Pictures thanks = printed([&] { run("phrase", "sepas az kharid shoma", record_.get()); });
  ASSERT_EQ(thanks.size(), 1u);
  // Runs the footer section for the cardholder's first copy, flags 2, with the given transaction
  // type and reports whether the thanks line is among its pictures.
  const auto thanked = [&](uint32_t type) {
    record_->type = type;
    const Pictures footer =
        printed([&] { zel_template_do(tiny, ZEL_TEMPLATE_FOOTER, record_.get(), 2); });
    return std::find(footer.begin(), footer.end(), thanks[0]) != footer.end();
  };
  EXPECT_TRUE(thanked(33)) << "a purchase";
  EXPECT_FALSE(thanked(39)) << "a balance";
  EXPECT_FALSE(thanked(8858)) << "a balance of another card";
  zel_template_close(tiny);
  zel_template_destroy();
}

// The engine stops a section at the first element that does not answer 0.
TEST_F(ReceiptElements, UnknownValueKeyStopsTheSectionAnEmptyValueDoesNot) {
  ASSERT_EQ(zel_template_init(), 0);
  // Both sections end in the same signature row, so what differs is the row before it: a known key
  // whose value is empty, and a key that does not exist. The upper-case SIGNATURE also shows that
  // data names ignore case.
  write_data_file("rows.tpl",
                  "INSERT INTO template (Section, Condition, Value, Function, Parameter) VALUES\n"
                  "('body', '', '', 'value', 'sequence'),\n"
                  "('body', '', '', 'data', 'SIGNATURE'),\n"
                  "('footer', '', '', 'value', 'no-such-key'),\n"
                  "('footer', '', '', 'data', 'signature'),\n");
  ASSERT_EQ(zel_template_load("rows", "rows.tpl"), 0);
  ReceiptTemplate* rows = zel_template_open("rows", g_receipt_conditions, g_receipt_elements);
  ASSERT_NE(rows, nullptr);
  const Pictures signature = text_line(text("emza moshtari"), ZEL_ALIGN_RIGHT);
  ASSERT_EQ(signature.size(), 1u);
  EXPECT_EQ(printed([&] { EXPECT_EQ(zel_template_do(rows, ZEL_TEMPLATE_BODY, record_.get(), 0), 0); }),
            signature)
      << "sequence 0 has no value; the signature follows";
  // The unknown key's 257 comes back unchanged from the engine, and the signature row after it is
  // not reached, so nothing is printed.
  EXPECT_TRUE(printed([&] {
                EXPECT_EQ(zel_template_do(rows, ZEL_TEMPLATE_FOOTER, record_.get(), 0), 257);
              }).empty());
  zel_template_close(rows);
  zel_template_destroy();
  // The other elements answer an unknown parameter with the same 257, so a misspelt template row
  // of these kinds ends its section too.
  EXPECT_EQ(run("data", "no-such-data", record_.get()), 257);
  EXPECT_EQ(run("status", "sideways", record_.get()), 257);
  EXPECT_EQ(run("merchant", "threeline", record_.get()), 257);
  EXPECT_EQ(run("type", "wide", record_.get()), 257);
}

// Glyph values go out as they stand, titles come with a separator above.
TEST_F(ReceiptElements, ValueLinesByWhatTheValueGives) {
  const uint8_t alignment = zel_str_getDefaultAlignment();
  char glyphs[64] = {};
  zel_str_AsciiToPOSEncoding("ACME", glyphs, sizeof glyphs);
  std::strcpy(record_->company_name, glyphs);
  std::strcpy(record_->description, glyphs);
  std::strcpy(record_->amount, "5000");
  std::strcpy(record_->cm_text, "TEA");
  record_->cm_number[0] = 2;
  // encode_value is 0 for a value already made of glyph codes and 1 for plain text. Encoding the
  // company name a second time would give a different picture.
  const auto key_value = [&](const std::string& key, const std::string& value, uint8_t encode_value) {
    return printed([&] {
      zel_hprint_key_value_ex(key.c_str(), value.c_str(), alignment, 0, 0, 1, encode_value, 0);
    });
  };
  EXPECT_EQ(printed([&] { EXPECT_EQ(run("value", "company-name", record_.get()), 0); }),
            key_value(text("name sherkat kolon"), glyphs, 0));
  // The description has no label: it goes out as a centred message, not as a key and value pair.
  EXPECT_EQ(printed([&] { run("value", "description", record_.get()); }),
            printed([&] { zel_hprint_farsi_message(glyphs, ZEL_ALIGN_CENTRE, 0, 0); }));
  // The expected order is separator, centred title, then the item. The item's key joins name and
  // count, "TEA/", the word for the count and ":2", and its value is the amount formatted from
  // 5000.
  Pictures titled = printed([&] { zel_hprint_line(alignment, 0); });
  const Pictures title = text_line(text("aghlam"), ZEL_ALIGN_CENTRE);
  titled.insert(titled.end(), title.begin(), title.end());
  char amount[64] = {};
  zel_receipt_SetAmountValue("5000", amount, sizeof amount);
  const Pictures line = key_value("TEA/" + text("tedad") + ":2", amount, 1);
  titled.insert(titled.end(), line.begin(), line.end());
  EXPECT_EQ(printed([&] { run("value", "ulmir", record_.get()); }), titled);
}

// Counts from the host or the journal never reach past their arrays.
TEST_F(ReceiptElements, ListCountsStayWithinTheirArrays) {
  for (uint32_t i = 0; i < ZEL_EVOUCHERS; ++i) {
    record_->evoucher_serials[i][0] = 0x12;
    // The stated length must be cut to the slot's 33 bytes, which print as 66 hex digits: 12 from
    // the first byte, then 64 zeros.
    record_->evoucher_serial_lengths[i] = 1000;   // more than a slot holds
  }
  record_->serial_count = 255;
  // The slot's 33 bytes: a 2 and 65 zero digits, a line of its own under the label.
  const Pictures one = printed([&] {
    zel_hprint_key_value(text("serial charge colon").c_str(), ("12" + std::string(64, '0')).c_str(),
                         zel_str_getDefaultAlignment(), 0, 0);
  });
  const Pictures serials = printed([&] { EXPECT_EQ(run("value", "evoucher-serials", record_.get()), 0); });
  // The picture count shows the clamp: a serial_count of 255 still prints no more than
  // ZEL_EVOUCHERS entries. Multiplying by one.size() allows for an entry that takes more than one
  // picture.
  ASSERT_EQ(serials.size(), ZEL_EVOUCHERS * one.size());
  EXPECT_EQ(Pictures(serials.begin(), serials.begin() + static_cast<long>(one.size())), one);
  const uint16_t coupons = 60;
  // The number of items is held in the first two bytes of the array. memcpy writes it without
  // assuming that a byte array is aligned for a 16-bit value.
  std::memcpy(record_->coupon_items, &coupons, sizeof coupons);
  // Fills 50 items of 256 bytes behind the two count bytes, while the count claims 60. Item 49
  // starts at 2 + 49 * 256 = 12546.
  for (size_t i = 0; i < 50; ++i) {
    uint8_t* item = record_->coupon_items + 2 + i * 256;
    std::memset(item, 'N', 128);   // a name without its end
    // Seven digits and their NUL make the eight bytes. The leading zeros must vanish in print, as
    // the expected line is formatted from 1500.
    std::memcpy(item + 128, "0001500", 8);
  }
  char amount[64] = {};
  zel_receipt_SetAmountValue("1500", amount, sizeof amount);
  const Pictures item = printed([&] {
    zel_hprint_key_value(std::string(128, 'N').c_str(), amount, zel_str_getDefaultAlignment(), 0, 0);
  });
  const Pictures items = printed([&] { EXPECT_EQ(run("value", "kalabarg-items", record_.get()), 0); });
  // 50 items are printed, not the 60 the count claims, and each name ends after its 128 bytes
  // although no NUL follows it.
  ASSERT_EQ(items.size(), 50 * item.size());
  EXPECT_EQ(Pictures(items.begin(), items.begin() + static_cast<long>(item.size())), item);
}

TEST_F(ReceiptElements, DataRowsFromSettingsAndTheNoteOfAnUnansweredTransaction) {
  // Forty digits are stored, more than the note can take, so the test also covers the cut to 29.
  ASSERT_EQ(zel_config_set_text("configuration", "hdpn", std::string(40, '9').c_str()), 0);
  const std::string phone(29, '9');   // the note has room for 29 digits
  record_->type = 61;
  Pictures note = text_line(text("moshtari gerami colon"), ZEL_ALIGN_RIGHT);
  // Type 61 has its own wording in two parts and ends with a blank after the number. The purchase
  // below uses other texts and adds a third part after that blank.
  Pictures rest = text_line(text("topup confirmation error part 1") +
                                text("topup confirmation error part 2") + " " + phone + " ",
                            ZEL_ALIGN_RIGHT);
  note.insert(note.end(), rest.begin(), rest.end());
  EXPECT_EQ(printed([&] { EXPECT_EQ(run("data", "72saat", record_.get()), 0); }), note);
  record_->type = 33;
  note = text_line(text("moshtari gerami colon"), ZEL_ALIGN_RIGHT);
  rest = text_line(text("confirmation error part 1") + text("confirmation error part 2") + " " +
                       phone + " " + text("confirmation error part 3"),
                   ZEL_ALIGN_RIGHT);
  note.insert(note.end(), rest.begin(), rest.end());
  EXPECT_EQ(printed([&] { run("data", "72saat", record_.get()); }), note);

  // A setting that was never stored is no error: the row prints nothing and answers 0, so the
  // section would go on.
  EXPECT_TRUE(printed([&] { EXPECT_EQ(run("data", "website", nullptr), 0); }).empty());
  ASSERT_EQ(zel_config_set_text("configuration", "website", "www.example.ir"), 0);
  EXPECT_EQ(printed([&] { run("data", "Website", nullptr); }), text_line("www.example.ir", ZEL_ALIGN_CENTRE));
  // A merchant footer of one word space is empty; a terminal message prints as it stands.
  ASSERT_EQ(zel_config_set_text("local", "mfooter", "\x01"), 0);
  EXPECT_TRUE(printed([&] { EXPECT_EQ(run("data", "footer-merchant", nullptr), 0); }).empty());
  char glyphs[64] = {};
  zel_str_AsciiToPOSEncoding("OPEN 24H", glyphs, sizeof glyphs);
  ASSERT_EQ(zel_config_set_text("local", "tmsg", glyphs), 0);
  EXPECT_EQ(printed([&] { run("data", "footer-terminal", nullptr); }),
            printed([&] { zel_hprint_farsi_message(glyphs, ZEL_ALIGN_CENTRE, 0, 0); }));
}

TEST_F(ReceiptElements, CompactTypeIsOneLineOfDateTitleAndTime) {
  record_->type = 33;
  record_->date_time = zel_test_datetime(2026, 12, 26, 10, 30, 5);
  // 26 December 2026 is 5 Dey 1405. In Persian, whose texts leave the
  // three parts apart (longer ones overlap, the later part drawn over the
  // earlier).
  ASSERT_EQ(zel_i18n_set_current_language("FA"), 0);
  auto fa = [](const char* key) {
    char word[ZEL_I18N_TEXT_SIZE];
    return std::string(zel_i18n_gettext(key, word));
  };
  const std::string title = fa("kharid") + "-" + fa("foroshande");
  const Pictures line = printed([&] { EXPECT_EQ(run("type", "Compact-Merchant-Date", record_.get()), 0); });
  ASSERT_EQ(line.size(), 1u);
  // The Persian date 1405/10/05 is printed with a two-digit year, giving 05/10/05.
  const Pictures date = text_line("05/10/05", ZEL_ALIGN_RIGHT);
  const Pictures middle = text_line(title, ZEL_ALIGN_RIGHT, 130);
  const Pictures time = text_line(" 10:30:05", ZEL_ALIGN_LEFT);
  ASSERT_EQ(date.size(), 1u);
  Picture expected = date[0];
  // Each part is drawn on a line of its own and the dots are joined with OR, as if all three had
  // been drawn onto one line. This needs the three pictures to be of equal size.
  for (size_t i = 0; i < expected.bytes.size(); ++i) {
    expected.bytes[i] = static_cast<uint8_t>(expected.bytes[i] | middle[0].bytes[i] | time[0].bytes[i]);
  }
  EXPECT_EQ(line[0], expected);

  // Without the date option the title is centred and takes the cardholder's word; the earlier call
  // got the merchant's word from its Merchant option. With no options at all the title stands
  // alone in larger type.
  EXPECT_EQ(printed([&] { run("type", "compact", record_.get()); }),
            text_line(fa("kharid") + "-" + fa("moshtari"), ZEL_ALIGN_CENTRE));
  EXPECT_EQ(printed([&] { run("type", "", record_.get()); }),
            text_line(fa("kharid"), ZEL_ALIGN_CENTRE, 0, 0, 1));

  // The club registration breaks the title instead: the copy's word is the
  // second line, not lost.
  record_->type = 25;
  const Pictures broken = printed([&] { EXPECT_EQ(run("type", "compact date", record_.get()), 0); });
  ASSERT_EQ(broken.size(), 1u);
  EXPECT_EQ(broken[0].height, 2 * date[0].height);
  // The lower line occupies the second half of the bytes, so finding a dot there shows that the
  // second line was really drawn and not just given room.
  const size_t half = broken[0].bytes.size() / 2;
  EXPECT_FALSE(blank(broken[0], half, broken[0].bytes.size()));
}

TEST_F(ReceiptElements, PhraseOptionsBeforeTheColon) {
  const std::string kharid = text("kharid");
  // Columns after the parameter are alignment, reverse and larger. The word reverse-line gives 1
  // and reverse gives 2, names ignore case, and without a colon the whole parameter is the text
  // key. In the last row the first alignment named is the one that counts.
  const struct {
    const char* parameter;
    uint8_t alignment, reverse, larger;
  } cases[] = {
      {"right,big,reverse-line:kharid", ZEL_ALIGN_RIGHT, 1, 1},
      {"kharid", ZEL_ALIGN_CENTRE, 0, 0},
      {"LEFT,Reverse:kharid", ZEL_ALIGN_LEFT, 2, 0},
      {"default,right:kharid", zel_str_getDefaultAlignment(), 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printed([&] { EXPECT_EQ(run("phrase", c.parameter, nullptr), 0); }),
              text_line(kharid, c.alignment, 0, c.reverse, c.larger))
        << c.parameter;
  }
}

TEST_F(ReceiptElements, CompanyAndPspLogoRowsByKind) {
  const Pictures psp = printed([] { zel_receipt_print_company_logo(3); });
  const Pictures company = printed([] { zel_receipt_print_company_logo(2); });
  // Both references must hold pictures. If a logo had not loaded, the comparisons below would
  // match one empty list with another.
  ASSERT_FALSE(psp.empty());
  ASSERT_FALSE(company.empty());
  ASSERT_EQ(zel_config_set_number("configuration", "logo", 3), 0);
  EXPECT_TRUE(printed([&] { EXPECT_EQ(run("data", "company-logo", nullptr), 0); }).empty());
  EXPECT_EQ(printed([&] { run("data", "psp-logo", nullptr); }), psp);
  ASSERT_EQ(zel_config_set_number("configuration", "logo", 2), 0);
  EXPECT_EQ(printed([&] { run("data", "company-logo", nullptr); }), company);
  EXPECT_TRUE(printed([&] { run("data", "psp-logo", nullptr); }).empty());
  // The footer's kind wins over the setting for its one print.
  g_receipt_logo_override = 3;
  EXPECT_EQ(printed([&] { run("data", "psp-logo", nullptr); }), psp);
  EXPECT_EQ(element("logo")->height("shaparak"), element("logo")->height("SHAPARAK"));
  EXPECT_GT(element("logo")->height("shaparak"), 0);
  // An unknown logo takes no height and prints nothing but still answers 0, unlike an unknown
  // parameter of the merchant element.
  EXPECT_EQ(element("logo")->height("no-such-logo"), 0);
  EXPECT_TRUE(printed([&] { EXPECT_EQ(run("logo", "no-such-logo", nullptr), 0); }).empty());
}

TEST_F(ReceiptElements, MerchantLinesAndTheirHeights) {
  char name[64] = {};
  char phone[64] = {};
  zel_str_AsciiToPOSEncoding("SHOP", name, sizeof name);
  zel_str_AsciiToPOSEncoding("0211234", phone, sizeof phone);
  ASSERT_EQ(zel_config_set_text("local", "mn", name), 0);
  ASSERT_EQ(zel_config_set_text("local", "mp", phone), 0);
  // Name and telephone are joined by the single glyph code 7 and go out as one message, which is
  // what the element has to build.
  const std::string one = std::string(name) + '\x07' + phone;
  const Pictures oneline = printed([&] { zel_hprint_farsi_message(one.c_str(), ZEL_ALIGN_CENTRE, 0, 0); });
  EXPECT_EQ(printed([&] { EXPECT_EQ(run("merchant", "oneline", nullptr), 0); }), oneline);
  EXPECT_EQ(printed([&] { run("merchant", "", nullptr); }), oneline);
  // The height function has to agree with what is really printed, so it is checked against the
  // captured picture and not against a fixed number.
  const uint16_t height = element("merchant")->height("oneline");
  ASSERT_GT(height, 0);
  EXPECT_EQ(oneline[0].height, height);
  EXPECT_EQ(element("merchant")->height("twoline"), 2 * height);
  EXPECT_EQ(element("merchant")->height("other"), 0);
  EXPECT_EQ(printed([&] { run("merchant", "twoline", nullptr); }).size(), 2u);
}

TEST_F(ReceiptElements, FoodPackageKindsPrintTheirNames) {
  record_->food_item_count = 3;
  record_->food_items[0].code = 0;
  record_->food_items[1].code = 7;
  record_->food_items[2].code = 153;
  Pictures expected = text_line(text("kala noe 1"), ZEL_ALIGN_RIGHT);
  const Pictures meat = text_line(text("sabade vije gusht"), ZEL_ALIGN_RIGHT);
  // Three items give two lines: code 0 and code 7 have names, while 153 has none and is skipped
  // without an error.
  expected.insert(expected.end(), meat.begin(), meat.end());
  EXPECT_EQ(printed([&] { EXPECT_EQ(run("value", "Amniat-Ghazai", record_.get()), 0); }), expected);
  // A count beyond the record's items reads none past them.
  record_->food_item_count = 1000;
  EXPECT_EQ(printed([&] { run("value", "amniat-ghazai", record_.get()); }).size(),
            2u + (ZEL_SUBSIDY_ITEMS - 3))
      << "the items left blank are of kind 0";
}

// The message's glyphs run backwards: its ASCII copy reads forwards.
std::string glyph_message(const std::string& forwards) {
  // Reversed before encoding, so the stored glyphs are in the order a message has on the terminal.
  // The markers can be found once the glyphs are turned back into ASCII.
  const std::string backwards(forwards.rbegin(), forwards.rend());
  char glyphs[256] = {};
  zel_str_AsciiToPOSEncoding(backwards.c_str(), glyphs, sizeof glyphs);
  return glyphs;
}

TEST_F(ReceiptElements, CardholderMessageWithQrCodeAndText) {
  const std::string message = glyph_message("qrc,HELLO123;txt,THANKS");
  const std::string wrong = glyph_message("txt,THANKS;qrc,HELLO123");
  // THANKS written backwards: the text part keeps the glyph order of the whole message. The QR
  // content below is given forwards, as the code has to hold readable text.
  char thanks[64] = {};
  zel_str_AsciiToPOSEncoding("SKNAHT", thanks, sizeof thanks);
  Pictures qr_and_text = printed([] { zel_hprint_qrcode("HELLO123"); });
  ASSERT_EQ(qr_and_text.size(), 1u);
  const Pictures text_part = printed([&] { zel_hprint_farsi_message(thanks, ZEL_ALIGN_CENTRE, 0, 0); });
  qr_and_text.insert(qr_and_text.end(), text_part.begin(), text_part.end());
  auto whole = [](const std::string& glyphs) {
    return printed([&] { zel_hprint_farsi_message(glyphs.c_str(), ZEL_ALIGN_CENTRE, 0, 0); });
  };

  // With qcpe at 1 the qrc and txt markers are interpreted; at 0, further down, the same messages
  // print whole, markers included.
  ASSERT_EQ(zel_config_set_number("configuration", "qcpe", 1), 0);
  EXPECT_EQ(printed([&] { EXPECT_EQ(zel_receipt_print_card_holder_message(message.c_str()), 0); }),
            qr_and_text);
  EXPECT_TRUE(printed([&] { EXPECT_EQ(zel_receipt_print_card_holder_message(wrong.c_str()), 0); }).empty())
      << "markers out of order print nothing";
  // The txt part may be absent: a message with the qrc marker alone prints just its code.
  EXPECT_EQ(printed([&] { zel_receipt_print_card_holder_message(glyph_message("qrc,HELLO123").c_str()); }),
            printed([] { zel_hprint_qrcode("HELLO123"); }));
  // The stored footer goes through the same handling as a message passed directly, so it must give
  // the same two pictures.
  ASSERT_EQ(zel_config_set_text("local", "chfooter", message.c_str()), 0);
  EXPECT_EQ(printed([&] { run("data", "footer-cardholder", nullptr); }), qr_and_text);

  ASSERT_EQ(zel_config_set_number("configuration", "qcpe", 0), 0);
  EXPECT_EQ(printed([&] { zel_receipt_print_card_holder_message(message.c_str()); }), whole(message));
  EXPECT_EQ(printed([&] { zel_receipt_print_card_holder_message(wrong.c_str()); }), whole(wrong));
}

// The list a type-19 answer carries.
class RecentTransactions : public ReceiptElements {
 protected:
  // Passes 1 for encode_value because the expected values of this list are plain text, not glyph
  // codes.
  Pictures key_value(const std::string& key, const std::string& value) {
    return printed([&] {
      zel_hprint_key_value_ex(key.c_str(), value.c_str(), zel_str_getDefaultAlignment(), 0, 0, 1, 1, 0);
    });
  }
  Pictures separator() {
    return printed([] { zel_hprint_line(zel_str_getDefaultAlignment(), 0); });
  }
  static void append(Pictures& to, const Pictures& from) { to.insert(to.end(), from.begin(), from.end()); }
};

TEST_F(RecentTransactions, EntriesBetweenSeparators) {
  // Called directly, the report answers 2 for a missing record, whereas the value element run
  // without a record answers 0.
  EXPECT_EQ(zel_receipt_print_recent_transactions_report(nullptr), 2);
  EXPECT_EQ(printed([&] { EXPECT_EQ(run("value", "recent-transactions-report-print", record_.get()), 0); }),
            separator())
      << "no entry: one separator";

  RecentTransactionEntry& entry = record_->recent_transactions.entries[0];
  // The entry's date is given as the Persian year 1403 and expected back as 1403/07/09, so the
  // list prints it as it stands, with no calendar conversion.
  entry.date_time = zel_test_datetime(1403, 7, 9, 8, 5, 3);
  entry.amount = 1234567;
  entry.remaining = 0;
  // The byte 0xFF must come out as a blank, which is why the expected text below is "AB CD". The
  // literal is split because C and D are hex digits and would otherwise be read as part of the
  // escape.
  std::memcpy(entry.description, "AB\xFF" "CD", 5);
  entry.description_length = 5;
  std::strcpy(entry.reference, "654321");
  record_->recent_transactions.count = 1;
  const std::string rial = " " + text("rial");
  // The order expected for one entry: after the opening separator come date and time, amount,
  // remaining amount, reference, the description's heading, the description and a closing
  // separator.
  Pictures expected = separator();
  append(expected, key_value("1403/07/09 ", "08:05:03"));
  append(expected, key_value(text("mablagh colon"), "1,234,567" + rial));
  append(expected, key_value(text("baghi mandeh"), "0" + rial));
  append(expected, key_value(text("issuer peygiri"), "654321"));
  char heading[256] = {};
  zel_str_StringToPOSEncoding(text("sharhe tarakonesh").c_str(), heading, sizeof heading);
  append(expected, printed([&] { zel_hprint_farsi_message(heading, ZEL_ALIGN_CENTRE, 0, 0); }));
  char description[64] = {};
  zel_str_StringToPOSEncoding("AB CD", description, sizeof description);
  append(expected, printed([&] { zel_hprint_farsi_message(description, ZEL_ALIGN_CENTRE, 0, 0); }));
  append(expected, separator());
  EXPECT_EQ(printed([&] { EXPECT_EQ(zel_receipt_print_recent_transactions_report(record_.get()), 0); }),
            expected);

  // A count or a description length past the list's room reads nothing beyond it.
  record_->recent_transactions.count = 500;
  // The name entry refers to the first element, so the first pass copies it onto itself. After the
  // loop each entry has the same contents and a description length of 3000.
  for (RecentTransactionEntry& e : record_->recent_transactions.entries) {
    e = entry;
    e.description_length = 3000;
  }
  // One opening separator and seven pictures for each entry, the closing separator included. A
  // count of 500 must therefore stop at ZEL_RECENT_TRANSACTIONS.
  EXPECT_EQ(printed([&] { zel_receipt_print_recent_transactions_report(record_.get()); }).size(),
            1u + 7u * ZEL_RECENT_TRANSACTIONS);
}

TEST_F(ReceiptElements, HeadedNetworkSectionsPassOnTheirPrintersCode) {
  // Each row pairs a section with its heading and the answer expected under the settings below.
  // The telephone section answers 0 there, the other three pass on a 2.
  const struct {
    ResultCode (*section)();
    const char* heading;
    ResultCode result;
  } sections[] = {
      {zel_receipt_PrintConfig_LanSection, "ettelaat shabake", 2},
      {zel_receipt_PrintConfig_PhoneSection, "ettelaat telephone", 0},
      {zel_receipt_PrintConfig_WifiSection, "ettelaat wifi", 2},
      {zel_receipt_PrintConfig_GprsSection, "ettelaat gprs", 2},
  };
  // An NII switch that is neither on nor off fails the media that show it.
  zel_config_set_number("configuration", "soni", 2);
  zel_config_set_text("configuration", "fsip", "10.0.0.5");
  zel_config_set_text("configuration", "fmn", "300");
  for (const auto& s : sections) {
    Pictures expected = text_line(text(s.heading), ZEL_ALIGN_CENTRE);
    const Pictures line = printed([] { zel_hprint_line(zel_str_getDefaultAlignment(), 0); });
    expected.insert(expected.end(), line.begin(), line.end());
    const Pictures all = printed([&] { EXPECT_EQ(s.section(), s.result) << s.heading; });
    // ASSERT rather than EXPECT, because the next statement takes the first expected.size()
    // pictures and would run past the end of a shorter list.
    ASSERT_GT(all.size(), expected.size()) << s.heading << ": the medium's lines follow";
    EXPECT_EQ(Pictures(all.begin(), all.begin() + static_cast<ptrdiff_t>(expected.size())),
              expected)
        << s.heading;
  }
}

TEST_F(ReceiptElements, InvoiceItemsOfAnInvoicePaymentOnly) {
  record_->type = 217;
  record_->invoice_info_count = 2;
  std::strcpy(record_->invoice_info[0].key, "A");
  std::strcpy(record_->invoice_info[0].value, "1");
  // Fills key and value completely, leaving no room for a NUL. The expected line has exactly 40
  // and 128 characters, so reading on into the next field would show.
  std::memset(record_->invoice_info[1].key, 'K', sizeof record_->invoice_info[1].key);
  std::memset(record_->invoice_info[1].value, 'V', sizeof record_->invoice_info[1].value);
  const uint8_t alignment = zel_str_getDefaultAlignment();
  Pictures expected = printed([&] { zel_hprint_key_value("A", "1", alignment, 0, 0); });
  const Pictures full = printed([&] {
    zel_hprint_key_value(std::string(40, 'K').c_str(), std::string(128, 'V').c_str(), alignment, 0, 0);
  });
  expected.insert(expected.end(), full.begin(), full.end());
  EXPECT_EQ(printed([&] { EXPECT_EQ(zel_receipt_print_dalvet_items(record_.get()), 0); }), expected)
      << "texts without their NUL end at their fields";
  // A negative count is treated as no items; taken as unsigned it would be a huge number.
  record_->invoice_info_count = -4;
  EXPECT_TRUE(printed([&] { zel_receipt_print_dalvet_items(record_.get()); }).empty());
  record_->invoice_info_count = 2;
  // The items are still in the record with a count of 2, so it is the type alone that keeps them
  // from being printed.
  record_->type = 33;
  EXPECT_TRUE(printed([&] { zel_receipt_print_dalvet_items(record_.get()); }).empty());
}

}  // namespace

namespace {

// Glyph lines "LINE 1" to "LINE n" joined by forced line breaks.
std::string glyph_lines(int count) {
  std::string message;
  for (int i = 1; i <= count; ++i) {
    char glyphs[32] = {};
    zel_str_AsciiToPOSEncoding(("LINE " + std::to_string(i)).c_str(), glyphs, sizeof glyphs);
    // The break goes in front of each line but the first, so n lines hold n - 1 breaks and there
    // is no empty line at the end.
    if (i > 1) message += static_cast<char>(ZEL_GLYPH_LINE_FEED);
    message += glyphs;
  }
  return message;
}

void write_pbm(const std::string& path, uint32_t width, uint32_t height) {
  std::string pbm = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
  // Rows of a P4 image are padded to whole bytes: width 64 gives (64 + 7) / 8 = 8 bytes, so a
  // height of 80 makes 640 bytes. 0xAA sets every other dot, which keeps the picture from being
  // blank.
  pbm += std::string(static_cast<size_t>((width + 7) / 8) * height, '\xAA');
  zel_test_write_file(path, pbm);
}

}  // namespace

// Footers come from the host and the management server: a footer of twelve
// forced lines prints its first ten and the footer goes on.
TEST_F(ReceiptElements, AFooterOfTwelveLinesPrintsTenAndSucceeds) {
  // With marker handling switched off the cardholder footer prints as a plain message, so all
  // three footers can share one expected picture.
  ASSERT_EQ(zel_config_set_number("configuration", "qcpe", 0), 0);
  const std::string ten = glyph_lines(10);
  const Pictures expected =
      printed([&] { EXPECT_EQ(zel_hprint_farsi_message(ten.c_str(), ZEL_ALIGN_CENTRE, 0, 0), 0); });
  ASSERT_EQ(expected.size(), 1u);
  zel_font_set_default_font(static_cast<uint8_t>(zel_font_get_selected_font()));
  // The ten lines come as one picture, so the limit shows in its height and not in the number of
  // pictures.
  EXPECT_EQ(expected[0].height, 10 * zel_font_get_height());
  for (const char* key : {"chfooter", "mfooter", "tmsg"}) {
    ASSERT_EQ(zel_config_set_text("local", key, glyph_lines(12).c_str()), 0) << key;
  }
  EXPECT_EQ(printed([&] { EXPECT_EQ(run("data", "footer-cardholder", nullptr), 0); }), expected);
  EXPECT_EQ(printed([&] { EXPECT_EQ(run("data", "footer-merchant", nullptr), 0); }), expected);
  EXPECT_EQ(printed([&] { EXPECT_EQ(run("data", "footer-terminal", nullptr), 0); }), expected);
}

// A logo that is not loaded prints nothing and the footer goes on; only a
// logo that does not fit the line is refused.
TEST_F(ReceiptElements, AMissingPspLogoPrintsNothingAndTheFooterGoesOn) {
  std::filesystem::remove(data_path("psp.pbm"));
  // The logos are read again after the file is gone, since the set loaded in SetUp still holds the
  // image.
  zel_logo_init();
  ASSERT_EQ(zel_config_set_number("configuration", "logo", 3), 0);
  EXPECT_TRUE(printed([] { EXPECT_EQ(zel_receipt_print_company_logo(3), 0); }).empty());
  ASSERT_EQ(zel_template_init(), 0);
  // The logo row stands before the signature, so the signature appears only if the missing logo
  // answered 0.
  write_data_file("logos.tpl",
                  "INSERT INTO template (Section, Condition, Value, Function, Parameter) VALUES\n"
                  "('footer', '', '', 'data', 'psp-logo'),\n"
                  "('footer', '', '', 'data', 'signature'),\n");
  ASSERT_EQ(zel_template_load("logos", "logos.tpl"), 0);
  ReceiptTemplate* rows = zel_template_open("logos", g_receipt_conditions, g_receipt_elements);
  ASSERT_NE(rows, nullptr);
  const Pictures signature = text_line(text("emza moshtari"), ZEL_ALIGN_RIGHT);
  EXPECT_EQ(printed([&] { EXPECT_EQ(zel_template_do(rows, ZEL_TEMPLATE_FOOTER, nullptr, 0), 0); }),
            signature);
  zel_template_close(rows);
  zel_template_destroy();

  write_pbm(data_path("psp.pbm"), 64, 80);  // ten bands: taller than the line
  zel_logo_init();
  EXPECT_TRUE(printed([] { EXPECT_EQ(zel_receipt_print_company_logo(3), 2); }).empty());
  // 32 dot rows make four bands. That fits the line, so the same call now answers 0 and prints one
  // picture.
  write_pbm(data_path("psp.pbm"), 64, 32);
  zel_logo_init();
  EXPECT_EQ(printed([] { EXPECT_EQ(zel_receipt_print_company_logo(3), 0); }).size(), 1u);
}

// A fresh terminal stores no merchant name or telephone: no lone hyphen.
TEST_F(ReceiptElements, NoMerchantNameNorTelephonePrintsNoLine) {
  ASSERT_EQ(zel_config_set_text("local", "mn", ""), 0);
  ASSERT_EQ(zel_config_set_text("local", "mp", ""), 0);
  for (const char* parameter : {"", "oneline", "twoline"}) {
    SCOPED_TRACE(parameter);
    EXPECT_TRUE(printed([&] { EXPECT_EQ(run("merchant", parameter, nullptr), 0); }).empty());
    // The height has to be 0 as well, or room would be set aside for a line that is not printed.
    EXPECT_EQ(element("merchant")->height(parameter), 0);
  }
  char name[64] = {};
  zel_str_AsciiToPOSEncoding("SHOP", name, sizeof name);
  ASSERT_EQ(zel_config_set_text("local", "mn", name), 0);
  const Pictures alone =
      printed([&] { zel_hprint_farsi_message(name, ZEL_ALIGN_CENTRE, 0, 0); });
  // With no telephone the joining glyph must be left out too, so the line equals the name printed
  // alone. The two-line form shrinks to the same single line, and its height with it.
  EXPECT_EQ(printed([&] { run("merchant", "oneline", nullptr); }), alone);
  EXPECT_EQ(printed([&] { run("merchant", "twoline", nullptr); }), alone);
  EXPECT_EQ(element("merchant")->height("twoline"), element("merchant")->height("oneline"));
}
