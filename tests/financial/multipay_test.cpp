// Split settlement: the host data byte for byte, the refusals of outside
// splits and account sets, the configured set and its main account.
#include "financial/multipay.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/file.h"
#include "storage/config.h"
#include "platform/display.h"
#include "support/input.h"
#include "support/screen.h"
#include "support/zel_test.h"
#include "ui/ui_fixture.h"

namespace {

// Both accounts are 24 digits without the "IR" prefix. The bank code sits in digits three to five,
// after two leading digits, so the bank lookups below depend on this layout.
const std::string kA = "120170000000000000000001";   // bank code 017
const std::string kB = "630630000000000000000002";   // bank code 063

// Packs two digits into each byte, the way accounts and amounts appear in the host data. An odd
// count gets a zero in front, so "400" becomes "0400" and then 04 00. Input must be digits only,
// since nothing here checks it.
std::vector<uint8_t> bcd(const std::string& digits) {
  std::string even = digits.size() % 2 ? "0" + digits : digits;
  std::vector<uint8_t> out;
  for (size_t i = 0; i < even.size(); i += 2) {
    out.push_back(static_cast<uint8_t>((even[i] - '0') << 4 | (even[i + 1] - '0')));
  }
  return out;
}

// The left side is taken by value and grown, so a chain of terms reads in the order the bytes have
// in the host data and leaves its operands unchanged.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Separators and percents stand in the host data as plain characters, unlike the packed accounts
// and amounts.
std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

class Multipay : public ZelShippedTextsTest {
 protected:
  void SetUp() override {
    ZelShippedTextsTest::SetUp();
    // With this switch at 0 a split may name accounts that are not in the configured set.
    // ConfiguredAccountsOnlyWhenAsked turns it on.
    ASSERT_EQ(zel_config_set_number("configuration", "pcposm", 0), 0);
  }

  // The host data of a split text, or the code.
  ResultCode fill(const char* total, const std::string& text, uint32_t capacity = 5) {
    std::vector<MultipayAccount> list(capacity);
    // The filler makes a byte that is counted in the length but was not written show up as 0xEE,
    // not as a plausible zero.
    data_.assign(8802, 0xEE);
    length_ = 0;
    const ResultCode result = zel_multipay_fill(total, text.c_str(), list.data(), capacity,
                                                data_.data(), static_cast<uint32_t>(data_.size()), &length_);
    // Trimming to the reported length lets one comparison check both the length and the content. A
    // refusal that reports 0 leaves the data empty.
    data_.resize(length_);
    return result;
  }

  std::vector<uint8_t> data_;
  uint32_t length_ = 0;
};

// Checks the packing helper by itself, because the expected host data of the later tests is built
// with it.
TEST(MultipayBcd, AmountsPackHighNibbleFirst) {
  EXPECT_EQ(bcd("400"), (std::vector<uint8_t>{0x04, 0x00}));
  EXPECT_EQ(bcd("500"), (std::vector<uint8_t>{0x05, 0x00}));
  EXPECT_EQ(bcd(kA).size(), 12u);
}

// An entry is an account, an amount field and a percent. In these cases an amount field of 0 sends
// the percent as it is, 1 turns the percent into an amount, and a larger number is the amount
// itself.
TEST_F(Multipay, HostDataOfEachKind) {
  ASSERT_EQ(fill("1000", kA + " 0 40," + kB + " 0 60"), 0);
  EXPECT_EQ(data_, bcd(kA) + bytes(";40,") + bcd(kB) + bytes(";60"));

  // 40 percent of 1000 is sent as the amount 400. Together with the fixed 600 it reaches the total
  // exactly, which is accepted.
  ASSERT_EQ(fill("1000", kA + " 1 40," + kB + " 600 0"), 0);
  EXPECT_EQ(data_, bcd(kA) + bytes(":") + bcd("400") + bytes(",") + bcd(kB) +
                       bytes(":") + bcd("600"));

  // The order of entries matters: 600 is taken first, 400 is left, and 50 percent of that is 200.
  ASSERT_EQ(fill("1000", kB + " 600 0," + kA + " 1 50"), 0);
  EXPECT_EQ(data_, bcd(kB) + bytes(":") + bcd("600") + bytes(",") + bcd(kA) + bytes(":") + bcd("200"))
      << "an entry by percent takes its share of what the entries before left";

  // An entry with both values sends both, the amount after ":" and the percent after ";". The
  // amounts add up to 800, so a sum below the total is accepted.
  ASSERT_EQ(fill("1000", kA + " 500 10," + kB + " 300 20"), 0);
  EXPECT_EQ(data_, bcd(kA) + bytes(":") + bcd("500") + bytes(";10,") + bcd(kB) +
                       bytes(":") + bcd("300") + bytes(";20"));

  // One entry has just an amount and the other just a percent. The text is well formed, so the
  // code is 3 and not the 1 that malformed text gets.
  EXPECT_EQ(fill("1000", kA + " 500 0," + kB + " 0 50"), 3) << "inconsistent";
  // 700 and 400 make 1100, above the total of 1000. The same split passes on the next line because
  // a total of 0 switches this comparison off.
  EXPECT_EQ(fill("1000", kA + " 700 0," + kB + " 400 0"), 3) << "amounts pass the total";
  EXPECT_EQ(fill("0", kA + " 700 0," + kB + " 400 0"), 0) << "no total, nothing to pass";
}

TEST_F(Multipay, MainAccountAlone) {
  uint8_t data[64] = {};
  // Starting at 99 shows that the call itself writes the 0, even when it fails because the key is
  // absent.
  uint32_t length = 99;
  EXPECT_EQ(zel_multipay_set_main_shaba(data, sizeof data, &length), 2) << "the key absent";
  EXPECT_EQ(length, 0u);
  ASSERT_EQ(zel_config_set_text("local", "mash", ""), 0);
  EXPECT_EQ(zel_multipay_set_main_shaba(data, sizeof data, &length), 0) << "no main account";
  EXPECT_EQ(length, 0u) << "no main account, no data";
  ASSERT_EQ(zel_config_set_text("local", "mash", kA.c_str()), 0);
  ASSERT_EQ(zel_multipay_set_main_shaba(data, sizeof data, &length), 0);
  EXPECT_EQ(std::vector<uint8_t>(data, data + length), bcd(kA) + bytes(";100"));
}

// Each refused row is malformed text or has more entries than the list holds, and each gives code
// 1 with no host data length.
TEST_F(Multipay, OutsideSplitsAreCheckedBeforeUse) {
  const struct {
    const char* what;
    std::string text;
    uint32_t capacity;
  } refused[] = {
      {"a letter in an account", "12017000000000000000000X 0 40", 5},
      {"an account of 23 digits", "12017000000000000000000 0 40", 5},
      {"a 16-digit amount", kA + " 1234567890123456 0", 5},
      {"a percent with a comma", kA + " 0 4;0", 5},
      {"a percent with two points", kA + " 0 4.0.1", 5},
      {"an entry without its fields", kA + " 40", 5},
      {"six entries from the data entry", kA + " 0 10," + kA + " 0 10," + kA + " 0 10," + kA +
                                              " 0 10," + kA + " 0 10," + kA + " 0 50", 5},
      {"an empty text", "", 5},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(fill("1000", c.text, c.capacity), 1) << c.what;
    EXPECT_EQ(length_, 0u) << c.what;
  }
  // One decimal point is allowed in a percent, and 10.5 with 89.5 makes 100.
  EXPECT_EQ(fill("1000", kA + " 0 10.5," + kB + " 0 89.5"), 0) << "fractions are percents";
  // A split that does not fit the host data.
  std::vector<MultipayAccount> list(200);
  std::string text;
  for (int i = 0; i < 200; ++i) text += (i ? "," : "") + kA + " 0 " + std::string(15, '1');
  // Each entry needs 12 packed bytes, a ";" and 15 digits, so 28 bytes plus a comma between
  // entries. Three take 86 bytes and a fourth would need 115, so the buffer runs out although the
  // list has room for all 200.
  uint8_t small[100];
  uint32_t length = 0;
  EXPECT_EQ(zel_multipay_fill("1000", text.c_str(), list.data(), 200, small, sizeof small, &length), 3);
}

TEST_F(Multipay, ConfiguredAccountsOnlyWhenAsked) {
  ASSERT_EQ(zel_config_set_number("configuration", "pcposm", 1), 0);
  EXPECT_EQ(fill("1000", kA + " 0 100"), 2);
  // The account is the key and its value is empty, so being present in the section is enough to be
  // accepted.
  ASSERT_EQ(zel_config_set_text("multipayment", kA.c_str(), ""), 0);
  EXPECT_EQ(fill("1000", kA + " 0 100"), 0);
}

TEST_F(Multipay, AccountSets) {
  std::vector<MultipayAccount> list(200);
  uint32_t count = 0;
  const std::string set = "IR" + kA + ",IR12" + ",IR" + kB + "99";
  ASSERT_EQ(zel_multipay_extract_sheba(set.c_str(), static_cast<uint16_t>(set.size()), list.data(),
                                       200, &count, ','),
            0);
  ASSERT_EQ(count, 2u) << "a short field is skipped, a long one cut to 24";
  EXPECT_EQ(std::string(list[0].account), kA);
  EXPECT_EQ(std::string(list[1].account), kB);

  // The last argument 0 stores the set without the main-account question; MainAccountQuestion
  // passes 1.
  ASSERT_EQ(zel_multipay_save_data(list.data(), count, 0), 0);
  EXPECT_EQ(zel_multipay_account_changed(list.data(), count), 0);
  EXPECT_EQ(zel_multipay_validate_shaba(kB.c_str()), 0);
  EXPECT_EQ(zel_multipay_validate_shaba("000000000000000000000000"), 2);

  // Blanks around an account are layout: a blank after the comma, a line
  // ending in CR.
  for (const std::string& spaced : {"IR" + kA + ", IR" + kB, " IR" + kA + " ,\tIR" + kB + "\r"}) {
    SCOPED_TRACE(spaced);
    ASSERT_EQ(zel_multipay_extract_sheba(spaced.c_str(), static_cast<uint16_t>(spaced.size()),
                                         list.data(), 200, &count, ','),
              0);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(std::string(list[0].account), kA);
    EXPECT_EQ(std::string(list[1].account), kB);
  }

  // A letter refuses the whole set, while a field that is too short is just skipped.
  std::string letters = "IR1201700000000000000000X1";
  EXPECT_EQ(zel_multipay_extract_sheba(letters.c_str(), static_cast<uint16_t>(letters.size()),
                                       list.data(), 200, &count, ','),
            2);
  // One account more than the list holds is a refusal; the set is not cut to the first 200.
  std::string many;
  for (int i = 0; i < 201; ++i) many += (i ? "," : "") + std::string("IR") + kA;
  EXPECT_EQ(zel_multipay_extract_sheba(many.c_str(), static_cast<uint16_t>(many.size()), list.data(),
                                       200, &count, ','),
            2)
      << "201 accounts";
  EXPECT_EQ(zel_multipay_validate_shaba(kB.c_str()), 0) << "the stored set stays";
}

TEST_F(Multipay, MainAccountCandidateAndFiles) {
  std::vector<MultipayAccount> list(2);
  std::strcpy(list[0].account, kA.c_str());
  std::strcpy(list[1].account, kB.c_str());
  // The entry with percent 100 becomes the main account when the set is saved, here the second
  // one, without a question.
  std::strcpy(list[1].percent, "100");
  ASSERT_EQ(zel_multipay_save_data(list.data(), 2, 0), 0);
  char main[64] = {};
  ASSERT_EQ(zel_config_get_text("local", "mash", main, sizeof main), 0);
  EXPECT_EQ(std::string(main), kB);

  // Accounts are read from the line after the header, so a file without a line break has none to
  // offer and gets its own code, 11.
  write_data_file("accounts.txt", "header without line break");
  EXPECT_EQ(zel_multipay_accounts_tms_extract("accounts.txt", 0), 11);
  EXPECT_EQ(zel_multipay_accounts_tms_extract("absent.txt", 0), 2) << "an unreadable file";
  // One account line ends in CR LF and the other in LF alone; both must yield the bare 24 digits.
  write_data_file("accounts.txt", "accounts\nIR" + kA + "\r\nIR" + kB + "\n");
  ASSERT_EQ(zel_multipay_accounts_tms_extract("accounts.txt", 0), 0);
  EXPECT_EQ(zel_multipay_account_changed(list.data(), 2), 0);
}

TEST_F(Multipay, DisplayFormsAndBanks) {
  char out[ZEL_MULTIPAY_SHABA_DISPLAY] = {};
  ASSERT_EQ(zel_multipay_prepare_shaba("540500000000000000007788", out, sizeof out), 0);
  EXPECT_STREQ(out, "5405*7788");
  // "5405*7788" has nine characters and needs a tenth byte for the terminator, so nine bytes are
  // refused and the text is not cut.
  char small[9] = {};
  EXPECT_EQ(zel_multipay_prepare_shaba("540500000000000000007788", small, sizeof small), 2);
  char bank[128] = {};
  // Digits three to five choose the bank: 063 and 017 have names of their own, and 099 falls back
  // to the "sayer" text.
  zel_multipay_map_sheba_to_bank("12063000000000000000000", bank, sizeof bank);
  EXPECT_EQ(std::string(bank), text("sepah"));
  zel_multipay_map_sheba_to_bank("12099000000000000000000", bank, sizeof bank);
  EXPECT_EQ(std::string(bank), text("sayer"));
  zel_multipay_map_sheba_to_bank("12017000000000000000000", bank, sizeof bank);
  EXPECT_EQ(std::string(bank), text("melli"));
}

// At start-up "mae" decides: 1 keeps the stored accounts, 0 removes them and empties the main
// account too.
TEST_F(Multipay, StartUpClearsTheSetUnlessTheModeIsOn) {
  ASSERT_EQ(zel_config_set_text("multipayment", kA.c_str(), ""), 0);
  ASSERT_EQ(zel_config_set_text("local", "mash", kA.c_str()), 0);
  ASSERT_EQ(zel_config_set_number("configuration", "mae", 1), 0);
  ASSERT_EQ(zel_multipay_init_accounts(), 0);
  EXPECT_EQ(zel_multipay_validate_shaba(kA.c_str()), 0);
  ASSERT_EQ(zel_config_set_number("configuration", "mae", 0), 0);
  ASSERT_EQ(zel_multipay_init_accounts(), 0);
  EXPECT_EQ(zel_multipay_validate_shaba(kA.c_str()), 2);
  // The "x" has to be overwritten by the read, so an untouched buffer cannot pass for an empty
  // main account.
  char main[64] = "x";
  zel_config_get_text("local", "mash", main, sizeof main);
  EXPECT_STREQ(main, "");
}

}  // namespace

namespace {

// The main-account question after a changed set, answered on the keypad.
class MainAccountQuestion : public UiScreenTest {
 protected:
  // The accounts differ only in their last digit, which repeats after ten, so a count above 10
  // would bring duplicates.
  static std::vector<MultipayAccount> accounts(int count) {
    std::vector<MultipayAccount> list(count);
    for (int i = 0; i < count; ++i) {
      const std::string account = "12017000000000000000000" + std::to_string(i % 10);
      std::strcpy(list[i].account, account.c_str());
    }
    return list;
  }
};

TEST_F(MainAccountQuestion, AChangedSetAsksAndCancelClearsTheMainAccount) {
  auto two = accounts(2);
  ASSERT_EQ(zel_multipay_save_data(two.data(), 2, 0), 0);
  ASSERT_EQ(zel_config_set_text("local", "mash", two[0].account), 0);
  // The same set again asks nothing: no key is needed.
  EXPECT_EQ(zel_multipay_save_data(two.data(), 2, 1), 0);
  char main[64] = {};
  zel_config_get_text("local", "mash", main, sizeof main);
  EXPECT_STREQ(main, two[0].account);

  // The first two accounts equal the stored ones; the third alone makes the set a changed one and
  // brings up the question.
  auto three = accounts(3);
  std::string shot;
  {
    // The script has to be set up before the save, because that call does not return until the
    // question is answered. The pause gives the page time to appear before the picture and the
    // cancel key.
    InputScript script({pause_ms(300),
                        [&shot, this] { shot = data_path("question.png"); sim_screenshot(shot); },
                        picture("main-account-question"), type_keys("C")});
    // Cancel is no failure: the save still returns 0 and keeps the new set, and just the main
    // account is lost.
    EXPECT_EQ(zel_multipay_save_data(three.data(), 3, 1), 0);
  }
  EXPECT_EQ(zel_multipay_validate_shaba(three[2].account), 0) << "the new set is stored";
  zel_config_get_text("local", "mash", main, sizeof main);
  EXPECT_STREQ(main, "") << "cancel leaves no main account";
  ASSERT_FALSE(shot.empty()) << "the question was on the screen";
}

}  // namespace
