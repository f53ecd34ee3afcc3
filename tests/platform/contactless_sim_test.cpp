// The simulated contactless reader: cards from card files, taken into the
// field by a tap, answering APDUs from their table.
#include "platform/contactless.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/sim.h"
#include "support/zel_test.h"

namespace {

// Drives the reader through its public calls: a card file is written under the test's home, a tap
// queues it, activation lets APDUs through and deactivation takes the card away. The fixture's
// card() and exchange() turn card text and raw answers into strings, so a test reads as commands
// and expected replies. An exchange needs an open descriptor and then an activated card. A failed
// call leaves its cause in errno, which the tests check directly or through the text exchange()
// returns.
class ContactlessSim : public ZelTest {
 protected:
  // Numbers the files from the fixture's counter, starting with card1.card, so a second card in
  // the same test does not overwrite the first.
  std::string card(const std::string& content) {
    const std::string path = home_ + "/card" + std::to_string(++cards_) + ".card";
    zel_test_write_file(path, content);
    return path;
  }

  // The answer to a command in hex, "-" for an empty one, "error N" for a
  // failed exchange.
  std::string exchange(int fd, const std::vector<uint8_t>& command) {
    // The call is given no buffer size, so the array itself must hold the longest answer: a short
    // APDU gives at most 256 data bytes and two status bytes, 258 in all.
    uint8_t answer[300];
    uint16_t length = 0;
    if (emv_contactless_exchange_apdu(fd, static_cast<uint32_t>(command.size()), command.data(),
                                      &length, answer) != 0) {
      return "error " + std::to_string(errno);
    }
    if (length == 0) return "-";
    std::string hex;
    for (uint16_t i = 0; i < length; ++i) {
      char pair[3];
      // Two digits and the terminating null fill the three characters exactly; the zero padding
      // keeps 0x0A as "0A".
      snprintf(pair, sizeof pair, "%02X", answer[i]);
      hex += pair;
    }
    return hex;
  }

  int cards_ = 0;
};

TEST_F(ContactlessSim, TappedCardEntersTheFieldAndLeavesOnDeactivation) {
  const int fd = mif_open("/dev/nfc");
  ASSERT_GE(fd, 0);
  int status = -1;
  ASSERT_EQ(emv_contactless_obtain_status(fd, &status), 0);
  EXPECT_EQ(status, PICC_STATUS_NONE);
  EXPECT_EQ(emv_contactless_active_picc(fd), -1);
  EXPECT_EQ(errno, ENODEV);

  // The tap alone makes the card present; APDUs wait for the activation below.
  EXPECT_EQ(sim_control_execute("tap " + card("00B2010C00 -> 9000\n")), "ok");
  emv_contactless_obtain_status(fd, &status);
  EXPECT_EQ(status, PICC_STATUS_PRESENT);
  EXPECT_EQ(exchange(fd, {0x00, 0xB2, 0x01, 0x0C, 0x00}), "error " + std::to_string(ENODEV))
      << "not active yet";
  ASSERT_EQ(emv_contactless_active_picc(fd), 0);
  emv_contactless_obtain_status(fd, &status);
  EXPECT_EQ(status, PICC_STATUS_ACTIVE);
  EXPECT_EQ(exchange(fd, {0x00, 0xB2, 0x01, 0x0C, 0x00}), "9000");
  ASSERT_EQ(emv_contactless_deactive_picc(fd), 0);
  emv_contactless_obtain_status(fd, &status);
  EXPECT_EQ(status, PICC_STATUS_NONE);
  EXPECT_EQ(mif_close(fd), 0);
  // Both exchanges count: the one refused before activation and the one answered with 9000.
  EXPECT_EQ(sim_contactless_exchange_count(), 2);
}

TEST_F(ContactlessSim, AnswersComeInTurnByCommandThenPrefixThenAny) {
  // In a card file "#" lines and blank lines are skipped, "|" parts the answers given in turn, "-"
  // is an empty answer, "!" a failed exchange, and spaces inside an answer are dropped.
  const std::string path = card(
      "# test card\n"
      "\n"
      "80A8000002830000 -> - | ! | 80 06 1980 08010100 9000\n"
      "80AE* -> 9000\n"
      "80AE80* -> 8012 9000\n"
      "80AE800000 -> 6985\n"
      "* -> 6D00\n");
  sim_push_tap(path);
  const int fd = mif_open("/dev/nfc");
  ASSERT_EQ(emv_contactless_active_picc(fd), 0);
  const std::vector<uint8_t> gpo = {0x80, 0xA8, 0x00, 0x00, 0x02, 0x83, 0x00, 0x00};
  EXPECT_EQ(exchange(fd, gpo), "-");
  EXPECT_EQ(exchange(fd, gpo), "error " + std::to_string(EIO));
  EXPECT_EQ(exchange(fd, gpo), "80061980080101009000");
  EXPECT_EQ(exchange(fd, gpo), "80061980080101009000") << "the last answer repeats";
  // The exact line wins although both prefix lines above it in the file match too.
  EXPECT_EQ(exchange(fd, {0x80, 0xAE, 0x80, 0x00, 0x00}), "6985");
  // No exact line fits 80AE80001D01, so the longer prefix 80AE80* answers, not 80AE*, which comes
  // first in the file.
  EXPECT_EQ(exchange(fd, {0x80, 0xAE, 0x80, 0x00, 0x1D, 0x01}), "80129000");
  EXPECT_EQ(exchange(fd, {0x80, 0xAE, 0x40, 0x00}), "9000");
  EXPECT_EQ(exchange(fd, {0x00, 0x84, 0x00, 0x00, 0x08}), "6D00");
  mif_close(fd);
}

TEST_F(ContactlessSim, UnlistedCommandIsNotAnswered) {
  sim_push_tap(card("00A4040000 -> 9000\n"));
  const int fd = mif_open("/dev/nfc");
  ASSERT_EQ(emv_contactless_active_picc(fd), 0);
  // The card lists the five bytes 00A4040000 and the command lacks the last one; without a "*" a
  // line must match in full.
  EXPECT_EQ(exchange(fd, {0x00, 0xA4, 0x04, 0x00}), "error " + std::to_string(ETIMEDOUT));
  int error = 0, sw1 = 0, sw2 = 0;
  EXPECT_EQ(emv_contactless_get_lasterror(fd, &error, &sw1, &sw2), 0);
  EXPECT_EQ(error, ETIMEDOUT);
  mif_close(fd);
}

TEST_F(ContactlessSim, TapCommandRefusesWhatIsNotACardFile) {
  const struct {
    const char* content;
    const char* error;
  } cases[] = {
      {"00A4 9000\n", "line 1: no \"->\""},
      {"\n00A4G0 -> 9000\n", "line 2: the command is not hex"},
      {"00A -> 9000\n", "line 1: the command is not hex"},
      {"00A4 -> 90 0\n", "line 1: an answer is not hex"},
      {"00A4 -> 9000 | \n", "line 1: an answer is not hex"},
      {" -> 9000\n", "line 1: the command is not hex"},
  };
  for (const auto& c : cases) {
    const std::string answer = sim_control_execute("tap " + card(c.content));
    EXPECT_NE(answer.find(c.error), std::string::npos) << c.content << " gave " << answer;
  }
  EXPECT_EQ(sim_control_execute("tap " + home_ + "/none.card").rfind("error cannot read", 0), 0u);
  EXPECT_EQ(sim_control_execute("tap").rfind("error usage", 0), 0u);
  // None of the refused taps left an event behind.
  EXPECT_EQ(sim_pending_events(), 0u);
}

TEST_F(ContactlessSim, ExampleCardFileOfTheToolsIsACardFile) {
  // Reads the example from the source tree, so a change of the card format that the example does
  // not follow fails here.
  EXPECT_EQ(sim_check_card_file(std::string(ZEL_SOURCE_DIR) + "/tools/cards/example.card"), "");
}

TEST_F(ContactlessSim, ReaderRefusesOtherDevicesAndClosedHandles) {
  EXPECT_EQ(mif_open("/dev/nfc1"), -1);
  EXPECT_EQ(errno, ENOENT);
  int status = 0;
  EXPECT_EQ(emv_contactless_obtain_status(22, &status), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(mif_close(-1), -1);
  sim_contactless_set_missing(true);
  EXPECT_EQ(mif_open("/dev/nfc"), -1);
}

}  // namespace
