// The receipt value texts and lines: card and bank, dates, e-voucher serial,
// PIN and value, operator commands, medium names and on/off words. A printed
// line is checked against the key-value line of the texts it should hold,
// dot for dot on the simulated printer.
#include "receipt/value_texts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "core/debug.h"
#include "devices/font.h"
#include "devices/printer.h"
#include "platform/printer.h"
#include "receipt/hprint.h"
#include "receipt/titles.h"
#include "security/encrypt.h"
#include "security/keys.h"
#include "storage/config.h"
#include "core/shaping.h"
#include "support/zel_test.h"

namespace {

// Opens the simulated printer for each test. Most checks print twice, once through the function
// under test and once through line(), and compare the two papers.
class ValueTexts : public ZelShippedTextsTest {
 protected:
  void SetUp() override {
    ZelShippedTextsTest::SetUp();
    zel_font_initial_default_font();
    ASSERT_EQ(zel_print_open(), 0);
  }
  void TearDown() override {
    zel_print_close();
    ZelShippedTextsTest::TearDown();
  }

  // The paper one call prints ("" when it prints nothing), and its answer.
  std::string paper(const std::function<ResultCode()>& print, ResultCode expected = 0) {
    // Closes any job left open, so the count taken next covers just what came before. An unchanged
    // count after the call means that nothing was printed.
    sim_printer_end_job();
    const size_t before = sim_printer_jobs().size();
    EXPECT_EQ(print(), expected);
    sim_printer_end_job();
    if (sim_printer_jobs().size() == before) return "";
    const std::string path = data_path("paper.pbm");
    EXPECT_EQ(sim_printer_write_paper(path, false), "");
    // The whole picture file is returned, so comparing two results compares every dot.
    return zel_test_read_file(path);
  }
  // Prints the reference through zel_hprint_key_value itself. A match therefore shows that a
  // function passes the right label and value, not that the layout of the line is right.
  std::string line(const std::string& label, const std::string& value) {
    return paper([&] {
      return zel_hprint_key_value(label.c_str(), value.c_str(), zel_str_getDefaultAlignment(), 0, 0);
    });
  }
};

TEST_F(ValueTexts, SerialDigitsWithoutLeadingZeros) {
  // Two digits a byte: 00 07 05 90 reads as 00070590 and prints as 70590. Only the leading zeros
  // go; the one inside stays.
  const uint8_t serial[] = {0x00, 0x07, 0x05, 0x90};
  const std::string expected = line(text("serial charge colon"), "70590");
  // An empty reference would equal a function that prints nothing, and the check below would prove
  // nothing.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(paper([&] { return zel_receipt_printEvoucherSerialNumber(serial, 4); }), expected);
  // The array has room for 17 bytes so that both sides of the limit can be passed: 16 bytes print,
  // 17 are refused with 2 and no paper.
  uint8_t longest[17] = {0x12};
  EXPECT_NE(paper([&] { return zel_receipt_printEvoucherSerialNumber(longest, 16); }), "");
  EXPECT_EQ(paper([&] { return zel_receipt_printEvoucherSerialNumber(longest, 17); }, 2), "");
}

TEST_F(ValueTexts, PinIsDecipheredPrintedAndNeverLogged) {
  // The log is opened before the first PIN is handled, so the search at the end covers every call,
  // the failing ones too.
  zel_debug_init();
  zel_debug_set_output(ZEL_LOG_FILE);
  ASSERT_EQ(zel_config_set_number("configuration", "kmse", 0), 0);
  // The key state outlives a test, so it is reset here and again at the end, which keeps this
  // test's key type from reaching others.
  zel_enc_reset_state();
  zel_enc_set_key_type(1);
  const std::vector<uint8_t> key = zel_test_hex("0123456789ABCDEF");
  ASSERT_EQ(zel_config_set_binary("keymanagement", "pin key", key.data(), 8), 0);
  // "Now is t" under the key, twice: deciphered block by block.
  const std::vector<uint8_t> pin = zel_test_hex("3FA40E8A984D48153FA40E8A984D4815");
  const std::string expected = line(text("ramz charge colon"), "Now is tNow is t");
  EXPECT_EQ(paper([&] { return zel_receipt_printEvoucherPin(pin.data(), 16); }), expected);
  std::vector<uint8_t> too_long(33, 0x3F);
  EXPECT_EQ(paper([&] { return zel_receipt_printEvoucherPin(too_long.data(), 33); }, 2), "");
  // Without its key nothing is printed and the failure is answered.
  zel_config_remove_config("keymanagement", "pin key");
  EXPECT_EQ(paper([&] { return zel_receipt_printEvoucherPin(pin.data(), 16); }, 2), "");
  // The log is closed before it is read. Searching for one block is enough, as it would also be
  // found inside the full PIN.
  zel_debug_close();
  EXPECT_EQ(read_data_file("debug.log").find("Now is t"), std::string::npos);
  zel_enc_reset_state();
}

TEST_F(ValueTexts, EvoucherValueAndOperatorCommands) {
  EXPECT_EQ(paper([] { return zel_receipt_printEvoucherValue("20000"); }),
            line(text("mablagh charge colon"), "20,000 " + text("rial")));
  const std::string too_long(120, '9');
  // A value too long to format is refused with 257 before anything reaches the paper.
  EXPECT_EQ(paper([&] { return zel_receipt_printEvoucherValue(too_long.c_str()); }, 257), "");
  const struct {
    uint32_t code;
    const char* key;
  } commands[] = {{9935, "mtn command"}, {9920, "rightel command"}, {9912, "mci command"},
                  {9999, nullptr}};
  // An operator without a command, 9999 here, still prints the label with an empty value and
  // answers 0.
  for (const auto& c : commands) {
    EXPECT_EQ(paper([&] { return zel_receipt_print_operator_command(c.code); }),
              line(text("dastoor colon"), c.key != nullptr ? text(c.key) : ""))
        << c.code;
  }
}

TEST_F(ValueTexts, CardAndBank) {
  ASSERT_EQ(zel_config_set_text("issuer", "603799", "sayer"), 0);
  // The row names a text key, and any shipped one will do; "rial" makes the result easy to tell
  // from the "sayer" fallback.
  ASSERT_EQ(zel_config_set_text("issuer", "62198", "rial"), 0);
  char masked[ZEL_CARD_MASK_SIZE] = "untouched";
  char bank[64] = "untouched";
  // Without a card number both outputs are left alone.
  EXPECT_EQ(zel_receipt_get_card_and_bank_id("", masked, sizeof masked, bank, sizeof bank), 2);
  EXPECT_STREQ(masked, "untouched");
  EXPECT_STREQ(bank, "untouched");
  EXPECT_EQ(zel_receipt_get_card_and_bank_id("6219861234567890", masked, sizeof masked, bank,
                                             sizeof bank),
            0);
  EXPECT_STREQ(masked, "621986-x-7890");
  EXPECT_EQ(std::string(bank), text("rial"));
  // No issuer row: still 0, the bank is "sayer".
  EXPECT_EQ(zel_receipt_get_card_and_bank_id("5022291234567890", masked, sizeof masked, bank,
                                             sizeof bank),
            0);
  EXPECT_EQ(std::string(bank), text("sayer"));
  EXPECT_EQ(paper([] { return zel_receipt_print_card_and_bank_id("6219861234567890"); }),
            line(text("rial"), "621986-x-7890"));
  // An empty card number does not stop the printing: the line comes out with an empty label and an
  // empty value.
  EXPECT_EQ(paper([] { return zel_receipt_print_card_and_bank_id(""); }), line("", ""));
}

TEST_F(ValueTexts, JalaliDateAndTime) {
  char date[32];
  char time[8];
  ASSERT_EQ(zel_receipt_getDateTime(zel_test_datetime(2024, 3, 1, 9, 5), date, sizeof date,
                                    time, sizeof time),
            0);
  // 1 March 2024 is 11 Esfand 1402. Month and day have two digits, and the blank at the end
  // belongs to the text, so the printed lines below expect it too.
  EXPECT_STREQ(date, "1402/12/11 ");
  EXPECT_STREQ(time, "09:05");
  // Six bytes hold five characters and the terminator, so 1403/01/02 is cut after the first slash.
  // The time has its own buffer and stays whole.
  char small[6] = {};
  zel_receipt_getDateTime(zel_test_datetime(2024, 3, 21, 23, 59), small, sizeof small, time,
                          sizeof time);
  EXPECT_STREQ(small, "1403/");
  EXPECT_STREQ(time, "23:59");
  EXPECT_EQ(paper([] { return zel_receipt_printDateTime(zel_test_datetime(2024, 3, 1, 9, 5)); }),
            line("1402/12/11 ", "09:05"));
  // The label is printed as it is given and not looked up among the texts; in the line above, the
  // date itself serves as the label.
  EXPECT_EQ(paper([] { return zel_receipt_printDate(zel_test_datetime(2024, 3, 1), "tarikh"); }),
            line("tarikh", "1402/12/11 "));
}

TEST_F(ValueTexts, MediumNamesAndOnOffWords) {
  // Codes 2 and 3 share one name. The null entries cover the gaps at 5 and 9 and the values just
  // outside each range; those answer 2 and leave the buffer alone.
  const struct {
    int32_t code;
    const char* key;
  } media[] = {{1, "shabake"},       {2, "modem hdlc"},     {3, "modem hdlc"},
               {4, "gprs"},          {6, "lan and hdlc"},   {7, "wifi"},
               {8, "ussd"},          {10, "lan and wifi"},  {11, "wifi and hdlc"},
               {12, "wifi and gprs"}, {50, "com1"},         {51, "com2"},
               {52, "usb"},          {0, nullptr},          {5, nullptr},
               {9, nullptr},         {13, nullptr},         {49, nullptr},
               {53, nullptr},        {-1, nullptr}};
  for (const auto& m : media) {
    char out[64] = "untouched";
    EXPECT_EQ(zel_receipt_get_comm_type_name(m.code, out, sizeof out), m.key != nullptr ? 0 : 2)
        << m.code;
    EXPECT_EQ(std::string(out), m.key != nullptr ? text(m.key) : "untouched") << m.code;
  }
  char word[64] = "untouched";
  EXPECT_EQ(zel_receipt_get_enable_text(2, word, sizeof word), 2);
  EXPECT_STREQ(word, "untouched");
  EXPECT_EQ(zel_receipt_get_enable_text(1, word, sizeof word), 0);
  EXPECT_EQ(std::string(word), text("faal"));
  EXPECT_EQ(zel_receipt_get_enable_text(0, word, sizeof word), 0);
  EXPECT_EQ(std::string(word), text("gheire faal"));
  char tiny[3] = {};
  // Here a small buffer is no error: the word is cut to two bytes and a terminator, and the answer
  // stays 0. The amount and card mask functions refuse instead.
  EXPECT_EQ(zel_receipt_get_enable_text(1, tiny, sizeof tiny), 0);
  EXPECT_EQ(std::strlen(tiny), 2u) << "cut at its buffer";
}

TEST_F(ValueTexts, HelpDeskLines) {
  ASSERT_EQ(zel_config_set_text("configuration", "hdpn", "021-12345678"), 0);
  EXPECT_EQ(paper([] { return zel_receipt_printHelpDesk_Phone(1); }),
            line(text("shomare tamas poshtiban colon"), "021-12345678"));
  EXPECT_EQ(paper([] { return zel_receipt_printHelpDesk_Phone(2); }),
            line(text("poshtibani kuvro pardakht colon"), "021-12345678"));
  // Kinds 1 and 2 print the same number under different labels. Kind 3 prints nothing and still
  // answers 0, which paper() expects by default.
  EXPECT_EQ(paper([] { return zel_receipt_printHelpDesk_Phone(3); }), "");
}

}  // namespace
