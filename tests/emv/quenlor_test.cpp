// The card-programme step of a transaction on the simulated reader and
// screen, with the test clock so that its two 10 s waits pass at once: the
// block after a card, a phone, a balance inquiry and the failures, the
// closing message and the reader closed on every path.
#include "emv/quenlor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/debug.h"
#include "core/system.h"
#include "devices/contactless.h"
#include "platform/contactless.h"
#include "platform/sim.h"
#include "tlv_support.h"
#include "ui/ui_fixture.h"

namespace {

// Runs the whole step against the simulated reader and the drawn screen, and judges it from
// outside: the filled block, the commands the card saw, the log file and the pixels. Date and
// random bytes are fixed because they appear in the GENERATE AC data.
class QuenlorStep : public UiScreenTest {
 protected:
  void SetUp() override {
    UiScreenTest::SetUp();
    // The base fixture may skip the test, and its return does not end this function. Without the
    // check the settings below would be made for a test that never runs, and the teardown makes
    // the same check before undoing them.
    if (IsSkipped()) return;
    zel_debug_init();
    // Logging goes to a file so that a test can read back what one stretch of prompts wrote.
    ASSERT_EQ(zel_debug_set_output(ZEL_LOG_FILE), 0);
    zel_sys_set_test_clock(1);
    const DateTimeRecord when = zel_test_datetime(2026, 3, 5, 14, 7, 9, 4);
    zel_sys_set_test_datetime(&when);
    const uint8_t random[] = {0x11, 0x22, 0x33, 0x44};
    zel_sys_set_test_random(random, sizeof random, 0);
  }
  void TearDown() override {
    if (!IsSkipped()) {
      zel_debug_close();
      zel_sys_set_test_clock(0);
      zel_sys_set_test_datetime(nullptr);
      zel_sys_set_test_random(nullptr, 0, 0);
    }
    UiScreenTest::TearDown();
  }

  static void tap(const std::string& card) {
    sim_push_tap(std::string(ZEL_SOURCE_DIR) + "/tools/cards/" + card);
  }

  // What the closing message draws, to compare with the screen a step
  // left: after a card not read, that comes first.
  static std::vector<uint32_t> closing_screen(bool card_read = true) {
    // Draws the expected message on the same screen the step used and returns its rows. The step's
    // own screen must therefore be read before this is called, or the message would be compared
    // with itself.
    const std::string away = text_of("mobile ra dor konid");
    const std::string text = card_read ? away : text_of("kart khande nashod") + "\n" + away;
    zel_widget_message_with_alarm("", text.c_str());
    return screen_rows(0, 240);
  }

  static bool reader_closed() {
    // Starts at -1, so the zero has to come from the call: a closed reader answers 2 and still
    // writes the status.
    int32_t status = -1;
    return zel_contactless_obtain_status(&status) == 2 && status == 0;
  }

  static std::string generate_ac() {
    // Looks only at the last command sent and takes it for GENERATE AC when its second byte, the
    // instruction, is AE. An empty string means that the dialogue ended with something else, or
    // that nothing was sent.
    const auto commands = sim_contactless_commands();
    if (commands.empty() || commands.back().size() < 2 || commands.back()[1] != 0xAE) return "";
    return hex_of(commands.back().data(), commands.back().size());
  }

  QuenlorCardData block_{};
};

TEST_F(QuenlorStep, CardsAndKinds) {
  // Twenty bytes, four and then sixteen zeros. With 25 bytes of amounts, country, TVR, currency,
  // date and type, 4 random bytes and 3 of 9F34 they make the 52 bytes that the 34 in the command
  // header announces.
  const std::string merchant = "46494D45" + std::string(32, '0');
  struct {
    const char* name;
    const char* card;
    uint32_t type;
    const char* amount;
    uint8_t pin;
    const char* entry_code;
    char instrument;  // second byte of 9F6E
    std::string amounts_and_type;  // 9F02, 9F03 ... 9C of the GENERATE AC data
  } cases[] = {
      {"a purchase of 500 with the PIN card", "pin.card", 8857, "500", 1, "10", '0',
       "000000000500" "000000000000" "0364" "8000008000" "0364" "260305" "00"},
      {"the PIN card with 00 padding in its answers", "padded.card", 8857, "500", 1, "10", '0',
       "000000000500" "000000000000" "0364" "8000008000" "0364" "260305" "00"},
      {"a phone pays without a PIN", "phone.card", 8857, "500", 0, "31", '1',
       "000000000500" "000000000000" "0364" "8000008000" "0364" "260305" "00"},
      {"a balance inquiry asks for the PIN", "phone.card", 8858, "500", 1, "10", '1',
       "000000000000" "000000000000" "0364" "8000008000" "0364" "260305" "01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim_contactless_reset();
    block_ = QuenlorCardData{};
    tap(c.card);
    // The amount is passed as text for both types. 8857 is the purchase and sends 500 as
    // 000000000500; 8858 is the balance inquiry and sends zeros, although it is given the same
    // 500.
    ASSERT_EQ(zel_quenlor_init_finantial(c.type, c.amount, &block_), 0);
    EXPECT_EQ(block_.card_result, QUENLOR_CARD_RESULT_SUCCESS);
    EXPECT_EQ(block_.pin_entry_flag, c.pin);
    EXPECT_EQ(block_.merchant_copy_flag, c.pin);
    EXPECT_STREQ(block_.entry_code, c.entry_code);
    EXPECT_EQ(block_.tag_9f6e[1], uint8_t(c.instrument));
    EXPECT_GT(block_.issuer_data_length, 0);
    EXPECT_EQ(block_.track2_equivalent_length, 15);
    // C5 05 and C5 85 both report online PIN to the card: 24 00 02.
    const std::string expected_ac =
        "80AE800034" + c.amounts_and_type + "11223344" "240002" + merchant + "00";
    EXPECT_EQ(generate_ac(), expected_ac);
    EXPECT_TRUE(reader_closed());
    // Read first, because closing_screen() draws over it.
    const std::vector<uint32_t> left = screen_rows(0, 240);
    EXPECT_EQ(left, closing_screen());
  }
}

// Each failure returns 2 and ends alike, with the reader closed and both messages shown, whether
// it came from the wait, the reader, the card's answers or the amount. Only the two cases that
// wait for a card must use up the 10 seconds.
TEST_F(QuenlorStep, FailuresSayTheCardWasNotReadAndCloseTheReader) {
  struct {
    const char* name;
    const char* card;  // nullptr: none tapped
    bool reader_missing;
    const char* amount;
    uint32_t least_ms;  // the waits the step must have sat through
  } cases[] = {
      {"no card", nullptr, false, "500", 10000},
      {"a card that never becomes ready", "never-ready.card", false, "500", 10000},
      {"the reader missing", nullptr, true, "500", 0},
      {"PPSE not found", "no-ppse.card", false, "500", 0},
      {"no C5", "no-c5.card", false, "500", 0},
      {"GENERATE AC in format 1", "format1-ac.card", false, "500", 0},
      {"an amount that is no number", "pin.card", false, "5x0", 0},
  };
  // The PIN card with a line in front that keeps it from becoming ready. It is written to the
  // test's data directory, which is why its path is built differently from the others below.
  std::string never_ready =
      "@ready never\n" + zel_test_read_file(std::string(ZEL_SOURCE_DIR) + "/tools/cards/pin.card");
  write_data_file("never-ready.card", never_ready);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim_contactless_reset();
    // The simulator and the program each keep reader state, so both are reset before the missing
    // reader is set up or taken back for this case.
    zel_contactless_reset_state();
    sim_contactless_set_missing(c.reader_missing);
    block_ = QuenlorCardData{};
    if (c.card != nullptr) {
      const std::string card = c.card;
      sim_push_tap(card == "never-ready.card" ? data_path(card)
                                               : std::string(ZEL_SOURCE_DIR) + "/tools/cards/" + card);
    }
    // The case before ended with the same message. Wiping the screen makes sure that the rows
    // compared below were drawn by this run.
    zel_dis_clear();
    zel_dis_updateALL();
    const uint32_t start = zel_sys_get_tick();
    EXPECT_EQ(zel_quenlor_init_finantial(8857, c.amount, &block_), 2);
    // A tick is 10 ms, so the difference is multiplied by ten: 1000 ticks are the 10000 ms of a
    // full wait.
    EXPECT_GE((zel_sys_get_tick() - start) * 10, c.least_ms);
    EXPECT_EQ(block_.card_result, 0u);
    // The full comparison is made only where no card was tapped. With a card in the field the test
    // asks only that no success is reported.
    if (c.card == nullptr) {
      const QuenlorCardData zero{};
      EXPECT_EQ(std::memcmp(&block_, &zero, sizeof zero), 0) << "the block stays zero";
    }
    EXPECT_TRUE(reader_closed());
    const std::vector<uint32_t> left = screen_rows(0, 240);
    EXPECT_EQ(left, closing_screen(false)) << "the card not read, then the phone away";
    // Guards the check above: if both messages drew the same rows, comparing with either would
    // prove nothing.
    EXPECT_NE(left, closing_screen());
  }
}

size_t count_lines(const std::string& text) {
  size_t count = 0;
  for (char c : text) count += c == '\n' ? 1 : 0;
  return count;
}

// A wait asks the reader many times, and a line for each miss would flood the log. Each prompt may
// log its first miss and its end, so three prompts give three misses and at most fifteen lines in
// all.
TEST_F(QuenlorStep, PromptLeftUntappedLogsOnlyItsFirstMissAndItsEnd) {
  write_data_file("never-ready.card", "@ready never\n" + zel_test_read_file(std::string(ZEL_SOURCE_DIR) +
                                                                         "/tools/cards/pin.card"));
  const struct {
    const char* name;
    const char* card;  // nullptr: none tapped
    const char* miss;
  } cases[] = {
      {"nobody taps", nullptr, "could not activate nfc card"},
      {"a card that never becomes ready", "never-ready.card", "card is not ready to exchange"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim_contactless_reset();
    zel_contactless_reset_state();
    // The first prompt gets its tap here and the later two get theirs inside the loop, so each
    // prompt meets a card that has just been presented.
    if (c.card != nullptr) sim_push_tap(data_path(c.card));
    // Three prompts in a row: half a minute of waiting.
    const std::string before = read_data_file("debug.log");
    const uint32_t start = zel_sys_get_tick();
    for (int prompt = 0; prompt < 3; ++prompt) {
      if (c.card != nullptr && prompt > 0) sim_push_tap(data_path(c.card));
      block_ = QuenlorCardData{};
      EXPECT_EQ(zel_quenlor_init_finantial(8857, "500", &block_), 2);
    }
    EXPECT_GE((zel_sys_get_tick() - start) * 10, 30000u);
    const std::string log = read_data_file("debug.log").substr(before.size());
    size_t misses = 0;
    for (size_t at = log.find(c.miss); at != std::string::npos; at = log.find(c.miss, at + 1)) {
      ++misses;
    }
    EXPECT_EQ(misses, 3u) << "one a prompt";
    EXPECT_LE(count_lines(log), 15u) << log.substr(0, 2000);
    // The reader was asked at its pace, not back to back.
    const size_t end = log.find("within 10000 ms (");
    ASSERT_NE(end, std::string::npos) << "the end of the wait is logged";
    // The searched text is 17 characters long, so the number of tries starts right after its
    // bracket. The bound is one try for each poll interval in 10000 ms and one more for the try at
    // the start; an interval of 100 ms, for example, would allow 101.
    const unsigned tries = static_cast<unsigned>(std::stoul(log.substr(end + 17)));
    EXPECT_LE(tries, 10000u / ZEL_CONTACTLESS_POLL_MS + 1);
  }
}

// A card that needs a few queries is still served within the wait. The second transaction on
// another card then shows that closing the reader does not keep it from opening again, and its
// amount in the command shows that 1200 was sent and not the 500 before it.
TEST_F(QuenlorStep, CardReadyAfterSomeQueriesAndTheReaderOpensAgain) {
  write_data_file("slow.card", "@ready 3\n" + zel_test_read_file(std::string(ZEL_SOURCE_DIR) +
                                                                "/tools/cards/pin.card"));
  sim_push_tap(data_path("slow.card"));
  ASSERT_EQ(zel_quenlor_init_finantial(8857, "500", &block_), 0);
  EXPECT_TRUE(reader_closed());
  block_ = QuenlorCardData{};
  tap("phone.card");
  ASSERT_EQ(zel_quenlor_init_finantial(8857, "1200", &block_), 0);
  EXPECT_EQ(block_.card_result, QUENLOR_CARD_RESULT_SUCCESS);
  EXPECT_NE(generate_ac().find("000000001200"), std::string::npos);
}

}  // namespace
