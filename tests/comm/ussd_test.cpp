// USSD numbers and the SIM's identity texts on the simulated modem.
#include "comm/ussd.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/modem.h"
#include "platform/sim.h"
#include "support/zel_test.h"

namespace {

constexpr const char* kCode = "*140*11#";
// The balance markers of the shipped configuration: plain, UCS-2 ("Etebar"
// in Persian letters) and the second plain one.
constexpr const char* kMarker = "balance";
constexpr const char* kUcs2Marker = "06270639062A062806270631";
constexpr const char* kSecondMarker = "Etebar";

class Ussd : public ZelTest {};

TEST_F(Ussd, NumberAfterTheMarker) {
  const struct {
    const char* answer;
    ResultCode result;
    const char* number;
  } cases[] = {
      {"Your balance 12,500 Rials", 0, "12"},
      {"Your balance is 125000 Rials. MCI", 0, "125000"},
      // Both plain markers: the first one wins, wherever the second stands.
      {"Etebar 77; balance 12345 Rials", 0, "12345"},
      {"Your Etebar: 999 Rials, thanks", 0, "999"},
      // Plain and UCS-2 markers: the plain one wins.
      {"06270639062A0628062706310031 balance 45", 0, "45"},
      // UCS-2 after the coded marker: groups for 1, 2, 3 and a space.
      {"062706390006270639062A0628062706310031003200330020003400350036", 0, "123"},
      // A group of another character is skipped before the digits.
      {"06270639062A062806270631003A002000370038", 0, "78"},
      // A group cut short by the end is no digit.
      {"06270639062A062806270631003", 2, ""},
      {"Your balance is unknown today", 2, ""},
  };
  for (const auto& c : cases) {
    sim_modem_set_ussd(kCode, c.answer);
    char out[16] = "unchanged";
    EXPECT_EQ(zel_ussd_get_number(kCode, kMarker, kUcs2Marker, kSecondMarker, out, sizeof out),
              c.result)
        << c.answer;
    EXPECT_STREQ(out, c.number) << c.answer;
  }
}

TEST_F(Ussd, AnswersRefusedBeforeTheWalkLeaveTheOutput) {
  const struct {
    const char* answer;   // null: the network does not answer the code
  } cases[] = {{"balance 12"}, {"no marker in this answer 123"}, {nullptr}};
  for (const auto& c : cases) {
    sim_modem_set_ussd(kCode, c.answer != nullptr ? c.answer : "");
    char out[16] = "unchanged";
    EXPECT_EQ(zel_ussd_get_number(kCode, kMarker, kUcs2Marker, kSecondMarker, out, sizeof out), 2)
        << (c.answer != nullptr ? c.answer : "no answer");
    EXPECT_STREQ(out, "unchanged");
  }
  EXPECT_EQ(sim_modem_ussd_sent().size(), 3u);
}

TEST_F(Ussd, NumberLongerThanTheOutputIsNotTakenWhole) {
  sim_modem_set_ussd(kCode, "Your balance is 1234567 Rials");
  char out[8] = {};
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(zel_ussd_get_number(kCode, kMarker, kUcs2Marker, kSecondMarker, out, 4), 2);
  EXPECT_STREQ(out, "123");
  EXPECT_EQ(out[4], '#');
}

TEST_F(Ussd, PhoneNumberOfTheShippedConfiguration) {
  char out[20] = {};
  EXPECT_EQ(zel_ussd_get_number("*720*89514#", "98", "00390038", "*", out, sizeof out), 0);
  EXPECT_STREQ(out, "9121234567");
}

TEST_F(Ussd, CommandAnswerIsCutToTheBuffer) {
  sim_modem_set_ussd("*1#", std::string(1500, 'a'));
  char answer[ZEL_USSD_ANSWER_SIZE + 16];
  std::memset(answer, 'Z', sizeof answer);
  EXPECT_EQ(zel_ussd_at_command("*1#", answer, sizeof answer), 0);
  EXPECT_EQ(std::strlen(answer), ZEL_USSD_ANSWER_SIZE - 1) << "the modem's answer is cut";
  EXPECT_EQ(answer[ZEL_USSD_ANSWER_SIZE], 'Z');
  char small[8];
  std::memset(small, 'Z', sizeof small);
  EXPECT_EQ(zel_ussd_at_command("*1#", small, 5), 0);
  EXPECT_STREQ(small, "aaaa");
  EXPECT_EQ(small[5], 'Z');
  EXPECT_EQ(zel_ussd_at_command("*2#", answer, sizeof answer), 65);
  EXPECT_STREQ(answer, "");
}

TEST_F(Ussd, IdentityTexts) {
  sim_modem_set_iccid("89981101234567890123");
  sim_modem_set_imsi("432351234567890");
  sim_modem_set_imei("356938035643809");
  char serial[50] = {};
  char imsi[128] = {};
  char imei[20] = {};
  EXPECT_EQ(zel_ussd_get_serial_number(serial, sizeof serial), 0);
  EXPECT_STREQ(serial, "89981101234567890123");
  EXPECT_EQ(zel_ussd_get_imsi(imsi, sizeof imsi), 0);
  EXPECT_STREQ(imsi, "432351234567890");
  EXPECT_EQ(zel_ussd_get_imei(imei, sizeof imei), 0);
  EXPECT_STREQ(imei, "356938035643809");

  // Too small an output, or no SIM: 2 and the output untouched.
  char small[8] = "keep";
  EXPECT_EQ(zel_ussd_get_serial_number(small, sizeof small), 2);
  EXPECT_EQ(zel_ussd_get_imsi(small, sizeof small), 2);
  EXPECT_EQ(zel_ussd_get_imei(small, sizeof small), 2);
  EXPECT_STREQ(small, "keep");
  sim_modem_set_sim(SimSimCard::Absent);
  EXPECT_EQ(zel_ussd_get_serial_number(serial, sizeof serial), 2);
  EXPECT_EQ(zel_ussd_get_imsi(imsi, sizeof imsi), 2);
  EXPECT_STREQ(imsi, "432351234567890");
}

TEST_F(Ussd, StatelessCallsAndNoRoamingState) {
  EXPECT_EQ(zel_ussd_open(), 0);
  EXPECT_EQ(zel_ussd_close(), 0);
  uint8_t changed = 0;
  EXPECT_EQ(zel_ussd_roaming_registration_status(1, "432111234567890", &changed), 2);
  EXPECT_EQ(changed, 0);
}

}  // namespace
