// Amount, bank and status texts, type titles, card masks, logo names and the
// company-logo block on the simulated printer (against expected pictures).
#include "receipt/titles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/debug.h"
#include "core/shaping.h"
#include "core/file.h"
#include "devices/font.h"
#include "devices/logo.h"
#include "devices/printer.h"
#include "platform/printer.h"
#include "receipt/value_texts.h"
#include "storage/config.h"
#include "storage/i18n.h"
#include "support/zel_test.h"

namespace {

using ReceiptTexts = ZelShippedTextsTest;

TEST_F(ReceiptTexts, AmountsAreGroupedByThreeWithTheCurrencyWord) {
  // Taken from the shipped texts, so the cases check the layout and not the wording. The space
  // belongs to the format.
  const std::string rial = " " + text("rial");
  // A prefix of 1 puts "-/" in front and mode 1 puts "-" behind. Grouping counts from the right,
  // leading zeros stay ("007500" gives "007,500"), and an empty amount still gets its prefix and
  // currency word. With left alignment the prefix is dropped but the mode 1 dash remains.
  const struct {
    const char* digits;
    uint8_t prefix;
    uint32_t mode;
    std::string expected;
    uint8_t alignment = ZEL_ALIGN_RIGHT;
  } cases[] = {
      {"2750", 0, 2, "2,750" + rial},      {"980", 0, 2, "980" + rial},
      {"5062150", 1, 2, "-/5,062,150" + rial}, {"007500", 0, 2, "007,500" + rial},
      {"950", 0, 1, "950-" + rial},        {"", 1, 2, "-/" + rial},
      // A left-to-right language closes no amount.
      {"150000", 1, 2, "150,000" + rial, ZEL_ALIGN_LEFT},
      {"950", 0, 1, "950-" + rial, ZEL_ALIGN_LEFT},
  };
  for (const auto& c : cases) {
    // The formatter takes no alignment argument but reads the default, which is shared state, so
    // it is set anew for each case.
    zel_str_setDefaultAlignment(c.alignment);
    char out[64] = {};
    ASSERT_EQ(zel_receipt_SetAmountValue_ex(c.digits, out, sizeof out, c.prefix, c.mode), 0);
    EXPECT_EQ(std::string(out), c.expected) << c.digits;
  }
  char exact[4 + 15] = "untouched";
  EXPECT_EQ(zel_receipt_SetAmountValue("1234", exact, sizeof exact), 0)
      << "digit count + 15 bytes are enough";
  // One byte less, 18 for four digits, is refused with 257, and the buffer keeps its old text
  // instead of a cut amount.
  char small[4 + 14] = "untouched";
  EXPECT_EQ(zel_receipt_SetAmountValue("1234", small, sizeof small), 257);
  EXPECT_STREQ(small, "untouched");
}

TEST_F(ReceiptTexts, BankNameBySixThenFiveDigits) {
  // The issuer rows hold text keys, not the names to print; the lookup turns them into the shipped
  // text.
  ASSERT_EQ(zel_config_set_text("issuer", "603799", "melli"), 0);
  ASSERT_EQ(zel_config_set_text("issuer", "62198", "parsian"), 0);
  // A six-digit row for this card would be found first and hide the five-digit one under test, so
  // it is removed. The lookup then misses 621986 and finds 62198.
  zel_config_remove_config("issuer", "621986");
  char out[128] = {};
  EXPECT_EQ(zel_receipt_get_bank_name("6037991234567890", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), text("melli"));
  EXPECT_EQ(zel_receipt_get_bank_name("6219861234567890", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), text("parsian"));
  // Without an issuer row the answer is 2, but the output is still filled with the "sayer" text,
  // so the caller has something to print.
  EXPECT_EQ(zel_receipt_get_bank_name("1111111234567890", out, sizeof out), 2);
  EXPECT_EQ(std::string(out), text("sayer"));
}

TEST_F(ReceiptTexts, StatusTextsByResponseCode) {
  const struct {
    uint32_t code;
    const char* key;
  } cases[] = {{0, "tarakonesh movafagh"},  {55, "ramz na motabar ast"},
               {121, "ramz na motabar ast"}, {4, "khata dar anjam tarakonesh"},
               {502, "khata dar anjam tarakonesh"}, {65535, "khata dar anjam tarakonesh"},
               {501, "khata peykarbandi"}};
  for (const auto& c : cases) {
    char out[ZEL_STATUS_TEXT_SIZE] = {};
    ASSERT_EQ(zel_receipt_SetStatusValue(c.code, out, sizeof out, 0), 0);
    EXPECT_EQ(std::string(out), text(c.key)) << c.code;
  }
  ASSERT_EQ(zel_config_set_text("configuration", "hdpn", "02112345678"), 0);
  char screen[ZEL_STATUS_TEXT_SIZE] = {};
  // The last argument picks the form. For code 140, 1 gives the one-line text, while 0 adds a
  // second line with the configured help desk number between two more texts.
  zel_receipt_SetStatusValue(140, screen, sizeof screen, 1);
  EXPECT_EQ(std::string(screen), text("khata dar anjam tarakonesh"));
  char receipt[ZEL_STATUS_TEXT_SIZE] = {};
  zel_receipt_SetStatusValue(140, receipt, sizeof receipt, 0);
  EXPECT_EQ(std::string(receipt), text("khata dar anjam tarakonesh") + "\n" +
                                      text("topup confirmation error part 1") + "02112345678 " +
                                      text("topup confirmation error part 2"));
}

TEST_F(ReceiptTexts, TypeTitles) {
  // Type 37 shows the order of choice: the group flag wins even with operator 9935, then 9935 has
  // a title of its own, and 9921 gets the general one. Type 4144 takes its title with the group
  // flag set as well. The "null" for type 167 is a text key like the others, not a null pointer.
  const struct {
    uint32_t type;
    int32_t operator_code;
    uint8_t group;
    const char* key;
  } cases[] = {{37, 9935, 1, "sharj goroohi"},   {37, 9935, 0, "kharid sharj irancell"},
               {37, 9921, 0, "kharid sharj"},    {4144, 5, 1, "kharid ulmiri"},
               {167, 0, 0, "null"},              {39321, 0, 0, "kharid"},
               {8858, 0, 0, "moshahede mojoodi contactless"}};
  for (const auto& c : cases) {
    char out[128] = {};
    ASSERT_EQ(zel_receipt_MapType(c.type, c.operator_code, c.group, out, sizeof out), 0);
    EXPECT_EQ(std::string(out), text(c.key)) << c.type << "/" << c.operator_code;
  }
}

TEST_F(ReceiptTexts, CardMaskKeepsSixAndFour) {
  char out[ZEL_CARD_MASK_SIZE] = {};
  EXPECT_EQ(zel_receipt_prepare_card_no("6037990000001234", out, sizeof out), 0);
  EXPECT_STREQ(out, "603799-x-1234");
  // Ten digits is the shortest number with a mask: the first six and the last four just meet. At
  // nine they would overlap, so the answer is 2 and the text is emptied, which also clears the
  // mask left by the previous call.
  EXPECT_EQ(zel_receipt_prepare_card_no("6037991234", out, sizeof out), 0);
  EXPECT_STREQ(out, "603799-x-1234");
  // Shorter texts have no such form; nothing is read outside them.
  EXPECT_EQ(zel_receipt_prepare_card_no("603799123", out, sizeof out), 2);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(zel_receipt_prepare_card_no("", out, sizeof out), 2);
  // The mask is 6 + 3 + 4 = 13 characters, so 13 bytes leave no room for the terminator.
  char small[13] = {};
  EXPECT_EQ(zel_receipt_prepare_card_no("6037990000001234", small, sizeof small), 2);
}

TEST_F(ReceiptTexts, LogoNames) {
  // Names match whatever their case, but otherwise exactly: the underscore in "shaparak_tax" below
  // makes it unknown, which gives 0 and a log message.
  EXPECT_EQ(zel_receipt_get_logo("SHAPARAK-TAX"), 9);
  EXPECT_EQ(zel_receipt_get_logo("shaparak-tax-small"), 10);
  EXPECT_EQ(zel_receipt_get_logo("dorvel"), 7);
  zel_debug_init();
  zel_debug_set_output(ZEL_LOG_FILE);
  EXPECT_EQ(zel_receipt_get_logo("shaparak_tax"), 0);
  zel_debug_close();
  EXPECT_NE(read_data_file("debug.log").find("Invalid logo: shaparak_tax"), std::string::npos);
}

// The company-logo block printed, compared with the pictures kept in
// tests/receipt/expected (a mismatch keeps the actual one and names it).
class CompanyLogo : public ReceiptTexts {
 protected:
  void SetUp() override {
    ReceiptTexts::SetUp();
    // The logo files must be in the data directory before zel_logo_init runs.
    for (const char* logo : {"psp.pbm", "kuvro.pbm"}) {
      std::filesystem::copy_file(std::string(ZEL_SOURCE_DIR) + "/data/" + logo, data_path(logo));
    }
    ASSERT_EQ(zel_logo_init(), 0);
    zel_font_initial_default_font();
    ASSERT_EQ(zel_print_open(), 0);
    // Fixes the language, so that texts in the block cannot vary with whatever was current before.
    ASSERT_EQ(zel_i18n_set_current_language("FA"), 0);
  }
  void TearDown() override {
    zel_print_close();
    ReceiptTexts::TearDown();
  }

  // Prints the kind and compares; an empty name expects no print at all.
  void expect_print(int32_t kind, const std::string& name) {
    // Ends any job still open, so that earlier output is not counted as part of this print. The
    // second call closes the job under test, which makes the job count and the paper final before
    // they are checked.
    sim_printer_end_job();
    const size_t before = sim_printer_jobs().size();
    EXPECT_EQ(zel_receipt_print_company_logo(kind), 0) << kind;
    sim_printer_end_job();
    if (name.empty()) {
      EXPECT_EQ(sim_printer_jobs().size(), before) << kind << " prints nothing";
      return;
    }
    zel_test_expect_paper(data_path(name + ".pbm"), name);
  }
};

TEST_F(CompanyLogo, PrintsEachKind) {
  ASSERT_EQ(zel_config_set_text("configuration", "hdpn", "021-12345678"), 0);
  // Kinds 3 and 12 are held to the same picture. Kind 0 prints nothing and still answers 0.
  expect_print(3, "company-logo-psp");
  expect_print(12, "company-logo-psp");
  expect_print(0, "");
  expect_print(2, "company-logo-2");
  // With an empty help desk number the block must still print, so this case has its own picture.
  ASSERT_EQ(zel_config_set_text("configuration", "hdpn", ""), 0);
  expect_print(4, "company-logo-4-no-phone");
}

}  // namespace
