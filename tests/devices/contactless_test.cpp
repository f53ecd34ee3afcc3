// The contactless reader layer against the simulated reader and card files:
// the card's states, the APDU exchange with its retries, the capacity check
// and the masked hex log.
#include "devices/contactless.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/contactless.h"
#include "platform/sim.h"
#include "support/text_support.h"
#include "support/zel_test.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Reads fixed pairs of hex digits, so "6F20" gives 0x6F, 0x20. A blank would shift the pairs, so
// callers strip blanks first, and a single digit left at the end is dropped.
std::vector<uint8_t> bytes_of(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// The bytes of the hex dump after the caption, as lower-case hex pairs
// separated by blanks.
std::string dumped(const std::string& log, const std::string& caption) {
  // Takes the first dump after the first occurrence of the caption. A log holding several
  // exchanges with the same caption therefore yields the earliest one, which is why the tests
  // capture one send at a time.
  size_t at = log.find(caption);
  if (at == std::string::npos) return "(no dump)";
  std::string cells;
  at = log.find('\n', at);
  while (at != std::string::npos) {
    size_t start = at + 1;
    // A row may begin with a carriage return; left in, it would shift the offset and every cell by
    // one column.
    if (start < log.size() && log[start] == '\r') ++start;
    const size_t end = log.find('\n', start);
    const std::string line = log.substr(start, end == std::string::npos ? end : end - start);
    // A dump row: an 8-digit offset, a blank, then 16 cells of "xx ".
    if (line.size() < 9 || line[8] != ' ') break;
    // Cell n starts at column 9 + 3n, so the sixteenth is at column 54 and whatever follows the
    // cells on the row is not read.
    for (size_t cell = 9; cell + 2 < line.size() && cell < 9 + 16 * 3; cell += 3) {
      // A blank where a digit belongs marks the end of a short last row.
      if (line[cell] == ' ') break;
      if (!cells.empty()) cells += ' ';
      cells += line.substr(cell, 2);
    }
    // When no further line feed was found this is npos, which ends the loop after the last row.
    at = end;
  }
  return cells;
}

// Both captions must match the logged text letter for letter. They differ only in the last word,
// which tells the command's dump from the answer's.
constexpr const char* kSent = "apdu was exchanged successfully. apdu send";
constexpr const char* kReceived = "apdu was exchanged successfully. apdu recv";

const std::string kExampleCard = std::string(ZEL_SOURCE_DIR) + "/tools/cards/example.card";
const std::vector<uint8_t> kSelectPpse = bytes_of("00A404000E325041592E5359532E444446303100");
// Four header bytes, the data length 02, the two data bytes 83 00, and a final expected-length
// byte. Only the two data bytes are masked in the log.
const std::vector<uint8_t> kGetProcessingOptions = bytes_of("80A8000002830000");
// A header and an expected-length byte with no data between them, so the log has nothing to mask
// here.
const std::vector<uint8_t> kReadRecord = bytes_of("00B2010C00");

// Gives each test a scripted card and a reader session. A test either takes the example card or
// writes its own script with card(), then passes the path to start_session() and exchanges
// commands through send().
class Contactless : public ZelLogTest {
 protected:
  std::string card(const std::string& content) {
    const std::string path = home_ + "/test.card";
    zel_test_write_file(path, content);
    return path;
  }

  // The tap is queued before the reader is opened, because activation fails when no card is in the
  // field. Returns void since the ASSERT macros leave with a plain return.
  void start_session(const std::string& card_file) {
    sim_push_tap(card_file);
    ASSERT_EQ(zel_contactless_open(), 0);
    ASSERT_EQ(zel_contactless_activate_card(), 0);
    ASSERT_EQ(zel_contactless_ready_to_exchange(), 0);
  }

  // Returns the result code and cuts the answer to the length reported. The length is used after a
  // failure too, so the reader layer has to write 0 there for the tests that expect an empty
  // answer.
  ResultCode send(const std::vector<uint8_t>& command, std::vector<uint8_t>* answer,
                  uint16_t capacity = 512) {
    answer->assign(capacity, 0xEE);
    // Starts at a value no test expects: a call that left it alone would show up as an answer of
    // 65535 bytes.
    uint16_t length = 0xFFFF;
    const ResultCode result = zel_contactless_send_apdu(
        command.data(), static_cast<uint16_t>(command.size()), answer->data(), capacity, &length);
    answer->resize(length);
    return result;
  }
};

TEST_F(Contactless, SessionExchangesTheCardsAnswers) {
  start_session(kExampleCard);
  std::vector<uint8_t> answer;
  ASSERT_EQ(send(kSelectPpse, &answer), 0);
  EXPECT_EQ(answer, bytes_of("6F20840E325041592E5359532E4444463031A50EBF0C0B61094F07A0000009990101"
                             "9000"));
  // Five data bytes and no expected-length byte, so a command may also end right after its data.
  ASSERT_EQ(send(bytes_of("80AE8000051122334455"), &answer), 0);
  EXPECT_EQ(answer.size(), 22u);
  EXPECT_EQ(zel_contactless_deactivate_card(), 0);
  EXPECT_EQ(zel_contactless_close(), 0);
  // Two commands and two exchanges: neither was retried. The count is still readable after the
  // reader has been closed.
  EXPECT_EQ(sim_contactless_exchange_count(), 2);
}

TEST_F(Contactless, EmptyAnswersAreRetriedOneTenthOfASecondApart) {
  start_session(kExampleCard);
  std::vector<uint8_t> answer;
  ResultCode result = 0;
  const auto start = Clock::now();
  // Only the exchange runs inside the capture, so opening and activating add nothing to the log
  // being searched.
  const std::string log = zel_test_logged([&] { result = send(kGetProcessingOptions, &answer); });
  const auto took = Clock::now() - start;
  ASSERT_EQ(result, 0);
  EXPECT_EQ(answer, bytes_of("80061980080101009000"));
  EXPECT_EQ(sim_contactless_exchange_count(), 3) << "two empty answers, then the card's";
  // Two empty answers cost two pauses of 100 ms. No upper limit is set, so a slow machine does not
  // fail the test.
  EXPECT_GE(took, 200ms);
  size_t failures = 0;
  for (size_t at = log.find("apdu could not be exchanged"); at != std::string::npos;
       at = log.find("apdu could not be exchanged", at + 1)) {
    ++failures;
  }
  EXPECT_EQ(failures, 2u);
  EXPECT_EQ(dumped(log, kSent), "80 a8 00 00 02 2a 2a 00") << "the command data is masked";
  EXPECT_EQ(dumped(log, kReceived), "80 06 19 80 08 01 01 00 90 00") << "nothing secret here";
}

// The script's "-" is an empty answer, given each time the command comes. After ten tries the
// exchange gives up with 2 and a length of 0.
TEST_F(Contactless, TenEmptyAnswersFailTheExchange) {
  start_session(card("00B2010C00 -> -\n"));
  std::vector<uint8_t> answer;
  ResultCode result = 0;
  const auto start = Clock::now();
  const std::string log = zel_test_logged([&] { result = send(kReadRecord, &answer); });
  const auto took = Clock::now() - start;
  EXPECT_EQ(result, 2);
  EXPECT_TRUE(answer.empty());
  EXPECT_EQ(sim_contactless_exchange_count(), 10);
  // At 100 ms a pause, nine pauses between ten tries would make only 900 ms, so this bound counts
  // one after the last try as well.
  EXPECT_GE(took, 1000ms);
  EXPECT_LT(took, 3000ms);
  EXPECT_NE(log.find("could not exchange apdu"), std::string::npos);
}

// In the script "!" is a reader failure and "|" separates the answers to successive tries. Two
// failures and one answer make three exchanges.
TEST_F(Contactless, ReaderFailuresAreRetriedToo) {
  start_session(card("00B2010C00 -> ! | ! | 9000\n"));
  std::vector<uint8_t> answer;
  EXPECT_EQ(send(kReadRecord, &answer), 0);
  EXPECT_EQ(answer, bytes_of("9000"));
  EXPECT_EQ(sim_contactless_exchange_count(), 3);
}

TEST_F(Contactless, AnswerLongerThanTheCallersRoomFails) {
  // 600 digits are 300 bytes, and the status word makes 302. A capacity of 301 is one short, and
  // 302 fits exactly.
  start_session(card("00B2010C00 -> " + std::string(600, 'A') + "9000\n"));
  std::vector<uint8_t> answer;
  EXPECT_EQ(send(kReadRecord, &answer, 301), 2);
  EXPECT_TRUE(answer.empty());
  EXPECT_EQ(sim_contactless_exchange_count(), 1) << "a longer answer is not asked again";
  // The failed exchange leaves the session usable: the same command succeeds without activating
  // the card again.
  EXPECT_EQ(send(kReadRecord, &answer, 302), 0);
  EXPECT_EQ(answer.size(), 302u);
}

// The template's length 0x21 is 33 bytes: 2 + 15 for tag 57, 2 + 8 for 5A and 3 + 3 for 5F24. With
// its own header and the status word the answer has 37 bytes, so the dump spans three rows.
TEST_F(Contactless, HexLogMasksCardNumberAndTrackData) {
  start_session(kExampleCard);
  std::vector<uint8_t> answer;
  const std::string log = zel_test_logged([&] { send(kReadRecord, &answer); });
  // The answer itself is whole.
  EXPECT_EQ(answer, bytes_of("7021570F9999990000000001D251220100000F5A0899999900000000015F2403"
                             "2512319000"));
  // Tags, lengths and the status word stay; the expiry goes with the number.
  EXPECT_EQ(dumped(log, kReceived),
            "70 21 57 0f 2a 2a 2a 2a 2a 2a 2a 2a 2a 2a 2a 2a 2a 2a 2a 5a 08 2a 2a 2a 2a 2a 2a 2a 2a "
            "5f 24 03 2a 2a 2a 90 00");
  EXPECT_EQ(dumped(log, kSent), "00 b2 01 0c 00");
}

TEST_F(Contactless, MaskingGoesIntoTemplatesAndCoversWhatIsNotTlv) {
  // A track 2 inside a template inside a template, then bytes whose length
  // runs past the end.
  start_session(card("00B2010C00 -> 77 0A 70 08 57 06 111111D22222 9F 10 40 AA BB 9000\n"));
  std::vector<uint8_t> answer;
  const std::string log = zel_test_logged([&] { send(kReadRecord, &answer); });
  // Six masked bytes are the value of tag 57. The other five are 9F 10 40 AA BB: its length asks
  // for 64 bytes where two are left, so the tag and length are masked too. The status word is kept
  // out of the walk.
  EXPECT_EQ(dumped(log, kReceived), "77 0a 70 08 57 06 2a 2a 2a 2a 2a 2a 2a 2a 2a 2a 2a 90 00");
}

// The walker on its own: what identifies the card or its holder is masked
// wherever it is nested, the rest left for reading the log.
TEST(ContactlessMasking, CardDataIsMaskedWhereverItIsNested) {
  // Blanks only group the digits for the reader. The last two rows differ in where the parse
  // fails: inside a primitive value, 06010A03 ends in a tag without a length and is left as it is,
  // while at the top level an impossible length masks everything from its tag on.
  const struct {
    const char* what;
    const char* in;
    const char* out;
  } cases[] = {
      {"name and expiry at the top", "5F2003414243 5F2402 2512 9F3602 0012",
       "5F2003 2A2A2A 5F2402 2A2A 9F3602 0012"},
      {"name in a template", "7006 5F2003 414243", "7006 5F2003 2A2A2A"},
      {"PAN and name in a primitive proprietary object", "DF010C 5A0412345678 5F2003414243",
       "DF010C 5A042A2A2A2A 5F20032A2A2A"},
      {"track 2 in a multi-byte primitive tag", "DF812906 5704 1234D567",
       "DF812906 5704 2A2A2A2A"},
      {"extended name inside a primitive inside a template", "7708 C106 9F0B03 414243",
       "7708 C106 9F0B03 2A2A2A"},
      {"a primitive value that is not TLV stays", "9F1004 06010A03", "9F1004 06010A03"},
      {"a length past the end masks the rest", "9F3602 0012 5F2010 4142", "9F3602 0012 2A2A2A2A2A"},
  };
  for (const auto& c : cases) {
    std::string in_hex, out_hex;
    for (const char* p = c.in; *p != '\0'; ++p) {
      if (*p != ' ') in_hex += *p;
    }
    for (const char* p = c.out; *p != '\0'; ++p) {
      if (*p != ' ') out_hex += *p;
    }
    std::vector<uint8_t> data = bytes_of(in_hex);
    // Masks in place and keeps the size, so input and expected output have the same number of
    // bytes.
    zel_contactless_mask_tlv(data.data(), data.size());
    EXPECT_EQ(data, bytes_of(out_hex)) << c.what;
  }
}

TEST(ContactlessMasking, DeepNestingIsMaskedWithoutRunningOutOfStack) {
  // 20000 templates one inside the other, a name at the bottom.
  std::vector<uint8_t> data;
  const size_t levels = 20000;
  for (size_t i = 0; i < levels; ++i) {
    const size_t inner = (levels - i - 1) * 4 + 5;
    data.insert(data.end(), {0x70, 0x82, static_cast<uint8_t>(inner >> 8),
                             static_cast<uint8_t>(inner & 0xFF)});
  }
  // The name's two value bytes are the last two of the buffer, where the checks below look. The
  // mask byte 0x2A is '*'.
  data.insert(data.end(), {0x5F, 0x20, 0x02, 'A', 'B'});
  zel_contactless_mask_tlv(data.data(), data.size());
  EXPECT_EQ(data[data.size() - 1], '*');
  EXPECT_EQ(data[data.size() - 2], '*');
  // A null pointer with a length other than 0 must be turned away before it is read; returning at
  // all is the check.
  zel_contactless_mask_tlv(nullptr, 4);
}

TEST_F(Contactless, CommandDataIsMaskedInTheLog) {
  start_session(card("00B2010C00 -> 9000\n"
                     "80AE* -> 9000\n"));
  std::vector<uint8_t> answer;
  // The length byte 05 covers 12 34 56 78 AB; the 00 after it lies outside the data. The card's
  // "80AE*" line answers any command that begins with those two bytes.
  const std::vector<uint8_t> with_data = bytes_of("80AE80000512345678AB00");
  std::string log = zel_test_logged([&] { send(with_data, &answer); });
  EXPECT_EQ(dumped(log, kSent), "80 ae 80 00 05 2a 2a 2a 2a 2a 00") << "Le stays";
  log = zel_test_logged([&] { send(kReadRecord, &answer); });
  EXPECT_EQ(dumped(log, kSent), "00 b2 01 0c 00") << "a command without data is shown whole";
}

// Opening alone finds the card but does not activate it. The readiness check reports the state and
// does not activate the card either: afterwards the status is still "present".
TEST_F(Contactless, CardNotActivatedIsNotReady) {
  sim_push_tap(kExampleCard);
  ASSERT_EQ(zel_contactless_open(), 0);
  ResultCode result = 0;
  const std::string log = zel_test_logged([&] { result = zel_contactless_ready_to_exchange(); });
  EXPECT_EQ(result, 2);
  EXPECT_NE(log.find("card is not ready to exchange. current status is 2"), std::string::npos)
      << log;
  int32_t status = 0;
  EXPECT_EQ(zel_contactless_obtain_status(&status), 0);
  EXPECT_EQ(status, PICC_STATUS_PRESENT);
  zel_contactless_close();
}

TEST_F(Contactless, NothingButOpenAndCloseTouchesAClosedReader) {
  sim_push_tap(kExampleCard);
  std::vector<uint8_t> answer;
  // Status starts at 7 so that the 0 expected below shows it was written although the calls
  // failed.
  int32_t status = 7, sw1 = 0, sw2 = 0;
  const std::string log = zel_test_logged([&] {
    EXPECT_EQ(zel_contactless_activate_card(), 2);
    EXPECT_EQ(zel_contactless_ready_to_exchange(), 2);
    EXPECT_EQ(send(kSelectPpse, &answer), 2);
    EXPECT_EQ(zel_contactless_deactivate_card(), 2);
    EXPECT_EQ(zel_contactless_finalize(), 2);
    EXPECT_EQ(zel_contactless_obtain_status(&status), 2);
    EXPECT_EQ(zel_contactless_get_lasterror(&status, &sw1, &sw2), 2);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(sim_contactless_exchange_count(), 0);
  EXPECT_EQ(sim_pending_events(), 1u) << "the card was never looked for";
  EXPECT_NE(log.find("no open nfc file."), std::string::npos);
  EXPECT_NE(log.find("no open nfc card slot"), std::string::npos);
}

// Each step needs the state the one before left: the missing device fails open and init, so close
// has nothing to close. Once the device is back, open works, but no tap was queued and activation
// finds no card. The logged texts are matched as they are spelled.
TEST_F(Contactless, OpenAndCloseFailuresAreLogged) {
  sim_contactless_set_missing(true);
  std::string log = zel_test_logged([] { EXPECT_EQ(zel_contactless_open(), 2); });
  EXPECT_NE(log.find("could not open nfs. errors is No such file or directory"), std::string::npos)
      << log;
  log = zel_test_logged([] { EXPECT_EQ(zel_contactless_init(), 2); });
  EXPECT_NE(log.find("Device Open failed. ret=-1"), std::string::npos) << log;
  log = zel_test_logged([] { EXPECT_EQ(zel_contactless_close(), 2); });
  EXPECT_NE(log.find("could not close nfs. errors is Bad file descriptor"), std::string::npos)
      << log;
  sim_contactless_set_missing(false);
  log = zel_test_logged([] {
    EXPECT_EQ(zel_contactless_open(), 0);
    EXPECT_EQ(zel_contactless_activate_card(), 2);
  });
  EXPECT_NE(log.find("could not activate nfc card. error is No such device"), std::string::npos)
      << log;
  zel_contactless_close();
}

TEST_F(Contactless, InitAndFinalizeOpenActivateDeactivateAndClose) {
  EXPECT_EQ(zel_contactless_init(), 2) << "no card in the field";
  // A failed activation leaves the reader open: finalize answers 0 here, whereas on a closed
  // reader it answers 2.
  EXPECT_EQ(zel_contactless_finalize(), 0);
  sim_push_tap(kExampleCard);
  ASSERT_EQ(zel_contactless_init(), 0);
  EXPECT_EQ(zel_contactless_ready_to_exchange(), 0);
  int32_t error = 0, sw1 = 0, sw2 = 0;
  std::vector<uint8_t> answer;
  send(kSelectPpse, &answer);
  // The status word comes from the last answer, 90 00, split into its two bytes.
  EXPECT_EQ(zel_contactless_get_lasterror(&error, &sw1, &sw2), 0);
  EXPECT_EQ(sw1, 0x90);
  EXPECT_EQ(sw2, 0x00);
  EXPECT_EQ(zel_contactless_finalize(), 0);
  EXPECT_EQ(zel_contactless_activate_card(), 2) << "closed";
}

}  // namespace
