// The magnetic-stripe reader on the simulated terminal: card records from
// swipes, the ISO track 2 text, and the card waits with their keys and
// time-outs.
#include "devices/magstripe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/magstripe.h"
#include "platform/sim.h"
#include "support/screen.h"
#include "support/text_support.h"
#include "support/zel_test.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using MagneticCard = ZelLogTest;

MagCardData filled_record() {
  MagCardData card;
  // A pattern unlike any expected value, so bytes and lengths that a read leaves alone can be
  // recognised.
  std::memset(&card, 0x5A, sizeof card);
  return card;
}

std::string iso_text(const MagCardData& card) {
  return std::string(card.track2, card.track2_length);
}

TEST_F(MagneticCard, Track2BecomesTheIsoText) {
  const std::string track1 = "B6037991234567890^CARDHOLDER/A^2512101";
  const std::string track3 = "01160379912345678901=0000";
  const struct {
    std::string track2;
    uint8_t count;
  } cases[] = {
      {"6037991234567890=25121011234567890123", 37},   // the 37-character swipe
      {"5022291400000001=2512", 21},
      {"1", 1},
  };
  for (const auto& c : cases) {
    sim_push_swipe(c.track2, track1, track3);
    MagCardData card = filled_record();
    ASSERT_EQ(zel_mag_readCard(&card), 0) << c.track2;
    EXPECT_EQ(card.track2_length, c.count + 3);
    EXPECT_EQ(iso_text(card), std::string(1, static_cast<char>(c.count)) + c.track2 + "??");
    // The terminator follows the text but is not counted in its length.
    EXPECT_EQ(card.track2[card.track2_length], '\0');
    EXPECT_EQ(card.track1_length, track1.size());
    EXPECT_EQ(std::string(card.track1, card.track1_length), track1);
    EXPECT_EQ(card.track1[track1.size()], 0x5A) << "track 1 is copied by its length only";
    EXPECT_EQ(card.track3_length, track3.size());
    EXPECT_EQ(std::string(card.track3, card.track3_length), track3);
  }
}

TEST_F(MagneticCard, ThirtySevenCharacterTrackMakesFortyBytes) {
  sim_push_swipe("6037991234567890=25121011234567890123");
  MagCardData card = filled_record();
  ASSERT_EQ(zel_mag_readCard(&card), 0);
  EXPECT_EQ(card.track2_length, 40);
  EXPECT_EQ(card.track2[0], 37);
  // The count sits at index 0 and the 37 characters at 1 to 37, which puts the marks at 38 and 39.
  EXPECT_EQ(std::string(card.track2 + 38, 2), "??");
  EXPECT_EQ(card.track1_length, 0);
  EXPECT_EQ(card.track3_length, 0);
}

TEST_F(MagneticCard, NoSwipeLeavesTheRecordUntouched) {
  MagCardData card = filled_record();
  const MagCardData before = card;
  // 2 means no swipe was waiting, as opposed to the -1 of a swipe that could not be used.
  EXPECT_EQ(zel_mag_readCard(&card), 2);
  EXPECT_EQ(std::memcmp(&card, &before, sizeof card), 0);
}

TEST_F(MagneticCard, EmptyTrack2IsABadSwipeWithTheOtherTracksFilled) {
  sim_push_swipe("", "B1234^NAME^25", "0123=45");
  MagCardData card = filled_record();
  ResultCode result = 0;
  const std::string log = zel_test_logged([&] { result = zel_mag_readCard(&card); });
  EXPECT_EQ(result, -1);
  EXPECT_NE(log.find("Magnetic Card Read error Len = 0"), std::string::npos) << log;
  // The failure concerns track 2 alone; the other two tracks are still copied, so a caller must
  // not take -1 to mean an untouched record.
  EXPECT_EQ(std::string(card.track1, card.track1_length), "B1234^NAME^25");
  EXPECT_EQ(std::string(card.track3, card.track3_length), "0123=45");
  EXPECT_EQ(card.track2_length, 0);
}

TEST_F(MagneticCard, TracksLongerThanTheirFieldsAreCut) {
  // The reader's blocks hold up to 244 characters; the record's fields 128.
  const std::string long_track(200, '7');
  sim_push_swipe(std::string(150, '1'), long_track, long_track);
  MagCardData card = filled_record();
  // Cutting is not an error: the read still answers 0, so the lengths are what a caller has to go
  // by.
  ASSERT_EQ(zel_mag_readCard(&card), 0);
  EXPECT_EQ(card.track1_length, 128);
  EXPECT_EQ(card.track3_length, 128);
  // Track 1 may fill its field to the last byte, with no room for a terminator, so it must be read
  // by its length.
  EXPECT_EQ(std::string(card.track1, 128), std::string(128, '7'));
  // Track 2: a count byte, 124 characters, "??" and the NUL fill the field.
  EXPECT_EQ(card.track2_length, 127);
  // The count byte gives the characters kept, 124, not the 150 swiped.
  EXPECT_EQ(static_cast<uint8_t>(card.track2[0]), 124);
  EXPECT_EQ(std::string(card.track2 + 1, 124), std::string(124, '1'));
  EXPECT_EQ(std::string(card.track2 + 125, 3), std::string("??\0", 3));
}

TEST_F(MagneticCard, RecordCountsBeyondTheBlocksAreCut) {
  // The counts are the reader's: a count past its block reads no further.
  magstripe_record_t record{};
  for (magstripe_track_t& track : record.tracks) {
    // The largest 32-bit count also catches arithmetic done before the limit is applied: adding 3
    // to it wraps round to 2, which would look like a short track.
    track.count = 0xFFFFFFFFu;
    std::memset(track.data, '4', sizeof track.data);
  }
  MagCardData card = filled_record();
  ASSERT_EQ(zel_mag_decode_record(&record, &card), 0);
  EXPECT_EQ(card.track1_length, 128);
  EXPECT_EQ(card.track3_length, 128);
  EXPECT_EQ(card.track2_length, 127);
  EXPECT_EQ(std::string(card.track2 + 125, 3), std::string("??\0", 3));
  EXPECT_EQ(zel_mag_decode_record(nullptr, &card), 11);
}

// Whether the stack below the caller, as the next call finds it, still
// holds the text: what a decode left behind in its frames.
__attribute__((noinline)) bool stack_below_holds(const std::string& text) {
  // The array is deliberately left unset, so it shows whatever earlier calls left in the same 64
  // KiB of stack. Initialising it would erase the very bytes being looked for.
  char probe[64 * 1024];
  // Tells the compiler that this memory may be read and changed here, so it cannot drop the array
  // or assume its contents.
  asm volatile("" : : "r"(probe) : "memory");
  return std::string(probe, sizeof probe).find(text) != std::string::npos;
}

// Kept out of line so that the decode's frames lie below the caller, where the probe's array will
// later overlap them.
__attribute__((noinline)) ResultCode decode(const magstripe_record_t* record, MagCardData* card) {
  return zel_mag_decode_record(record, card);
}

__attribute__((noinline)) ResultCode read_card(MagCardData* card) { return zel_mag_readCard(card); }

// The track buffers of the reader are wiped on the way out, for the
// decode, the reader's read and the clearing of a pending swipe: the card's
// number stays only in the caller's record.
TEST_F(MagneticCard, TrackBuffersAreWipedOnEveryPathOut) {
  const std::string track2 = "6037997355512349=27121011234567890123";
  // The last ten digits of the card number, long enough not to turn up on the stack by chance.
  const std::string digits = "7355512349";
  // Both records live on the heap, so their own copies of the digits cannot be mistaken for
  // leftovers on the stack.
  auto record = std::make_unique<magstripe_record_t>();
  auto card = std::make_unique<MagCardData>();
  const auto fill = [&](size_t count) {
    *record = magstripe_record_t{};
    record->tracks[1].count = static_cast<uint32_t>(count);
    std::memcpy(record->tracks[1].data, track2.data(), track2.size());
    // The same digits go into track 1 as well, so a leftover from either track's buffer is found.
    std::memcpy(record->tracks[0].data, track2.data(), track2.size());
    record->tracks[0].count = static_cast<uint32_t>(track2.size());
  };
  // Each call runs on a thread of its own, whose stack holds nothing but
  // that call's frames, and the look at the stack comes right after it.
  const auto call = [&](const std::function<ResultCode()>& read, bool* left) {
    ResultCode result = -1;
    std::thread([&] {
      result = read();
      *left = stack_below_holds(digits);
    }).join();
    return result;
  };
  // A first decode of another card binds the library calls it makes: the
  // dynamic linker's first-call resolver saves the vector registers, which
  // may hold the last bytes copied, on the stack.
  MagCardData warm_up{};
  magstripe_record_t other{};
  other.tracks[1].count = 5;
  std::memcpy(other.tracks[1].data, "1=2=3", 5);
  // Its short track shares no digits with the text searched for. The binding holds for the whole
  // process, so doing it on this thread serves the later ones.
  decode(&other, &warm_up);
  fill(track2.size());
  // Starts as true, so a look at the stack that never happens counts as a failure.
  bool left = true;
  ASSERT_EQ(call([&] { return decode(record.get(), card.get()); }, &left), 0);
  // Shows that the digits really went through the decode; otherwise finding none on the stack
  // would prove nothing.
  EXPECT_NE(iso_text(*card).find(digits), std::string::npos);
  EXPECT_FALSE(left) << "decode";

  sim_push_swipe(track2);
  ASSERT_EQ(call([&] { return read_card(card.get()); }, &left), 0);
  EXPECT_FALSE(left) << "reader's read";
  sim_push_swipe(track2);
  EXPECT_EQ(call([] { return zel_mag_clear(); }, &left), 0);
  EXPECT_FALSE(left) << "a swipe cleared away";
  zel_mag_close();
}

TEST_F(MagneticCard, MissingReaderAnswersTwo) {
  sim_magstripe_set_missing(true);
  sim_push_swipe("1234=5678");
  MagCardData card = filled_record();
  const std::string log = zel_test_logged([&] {
    EXPECT_EQ(zel_mag_open(), 2);
    // With the open above, that makes four calls on a missing reader, yet the log line may appear
    // once.
    for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(zel_mag_readCard(&card), 2);
  });
  EXPECT_EQ(zel_mag_clear(), 0);
  EXPECT_EQ(sim_pending_events(), 1u) << "a closed reader drains nothing";
  const std::string line = "cannot open the card reader /dev/magcard0";
  ASSERT_NE(log.find(line), std::string::npos) << log;
  // Searches again from just after the first match; the assertion above guarantees that there is
  // one.
  EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << "logged once";
}

TEST_F(MagneticCard, ClearDrainsAPendingSwipeOfTheOpenReader) {
  ASSERT_EQ(zel_mag_open(), 0);
  EXPECT_EQ(zel_mag_open(), 0) << "already open";
  sim_push_swipe("1234=5678");
  EXPECT_EQ(zel_mag_clear(), 0);
  MagCardData card = filled_record();
  // The swipe was pending before the clear, so a 2 here shows it was drained.
  EXPECT_EQ(zel_mag_readCard(&card), 2);
  EXPECT_EQ(zel_mag_close(), 0);
  // Closing twice is allowed, like opening twice.
  EXPECT_EQ(zel_mag_close(), 0);
  EXPECT_EQ(zel_mag_readReq(), 0);
  EXPECT_EQ(zel_mag_isCardRead(), 1);
}

TEST_F(MagneticCard, IsoTextIsCopiedOnlyWhenItFits) {
  char destination[8];
  std::memset(destination, 'x', sizeof destination);
  uint16_t length = 99;
  // The literal is split because a hex escape takes in any hex digits that follow: "\x03123" would
  // be one escape, not the byte 3 and "123".
  EXPECT_EQ(zel_mag_iso_track2("\x03" "123??", destination, sizeof destination, &length), 0);
  EXPECT_EQ(length, 6);
  EXPECT_STREQ(destination, "\x03" "123??");
  // The text is 1 + 5 + 2 = 8 bytes and its terminator makes 9, one more than the destination
  // holds. On refusal the length keeps the 6 of the earlier call.
  EXPECT_EQ(zel_mag_iso_track2("\x05" "12345??", destination, sizeof destination, &length), 2);
  EXPECT_EQ(length, 6);
}

TEST_F(MagneticCard, CreditPurchaseCardsGoByTheirPrefix) {
  // The prefix is the eight digits 50222914: exactly those are enough, seven are too few, and a
  // last digit of 5 does not match.
  const struct {
    const char* pan;
    bool ulmir;
  } cases[] = {
      {"5022291412345678", true}, {"50222914", true}, {"5022291", false},
      {"5022291512345678", false}, {"6037991412345678", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(zel_card_is_ulmir_card(c.pan), c.ulmir) << c.pan;
  EXPECT_FALSE(zel_card_is_ulmir_card(nullptr));
}

TEST_F(MagneticCard, CardManagerWithoutAnyRecordAnswersTwo) {
  ResultCode result = 0;
  const std::string log =
      zel_test_logged([&] { result = zel_card_manager_read(nullptr, nullptr, nullptr, "x"); });
  // With neither record given there is nothing to wait for, so the call refuses even though it has
  // a message.
  EXPECT_EQ(result, 2);
  EXPECT_NE(log.find("invalid input for card receiptor, no card selected"), std::string::npos);
}

TEST_F(MagneticCard, CardWaitWithoutAMessageLooksOnce) {
  MagCardData card = filled_record();
  int second_reader = 0;
  uint8_t found = 0;
  const auto start = Clock::now();
  // Both records with an empty message give one look, and 10 when no card is there; the found flag
  // is cleared.
  EXPECT_EQ(zel_card_manager_read(&card, &second_reader, &found, ""), 10);
  EXPECT_LT(Clock::now() - start, 500ms);
  EXPECT_EQ(found, 0);
}

// The waits on the screen, where keys reach them.
class CardWait : public WidgetScreenTest {
 protected:
  // Runs the action after a pause on another thread while the wait runs.
  template <typename Action>
  std::thread later(std::chrono::milliseconds pause, Action action) {
    // The pause and action are captured by value because the thread outlives this call. Each
    // caller must join the thread it gets, since destroying a joinable one ends the program.
    return std::thread([pause, action] {
      std::this_thread::sleep_for(pause);
      action();
    });
  }
};

TEST_F(CardWait, SwipeDuringTheWaitIsRead) {
  MagCardData card = filled_record();
  // The pause lets the wait start first: a swipe made earlier would be drained, as the next test
  // shows.
  std::thread swipe = later(150ms, [] { sim_push_swipe("6037991234567890=2512"); });
  EXPECT_EQ(zel_widget_read_mag_card(&card, 5000), 0);
  swipe.join();
  // 0x15 is 21: 16 digits, the separator and 4 more digits.
  EXPECT_EQ(iso_text(card), "\x15" "6037991234567890=2512??");
}

TEST_F(CardWait, PendingSwipeIsDrainedFirst) {
  ASSERT_EQ(zel_mag_open(), 0);
  sim_push_swipe("6037991234567890=2512");
  MagCardData card = filled_record();
  // The old swipe is thrown away, so the wait runs out and answers 10 instead of accepting a card
  // from before the prompt.
  EXPECT_EQ(zel_widget_read_mag_card(&card, 200), 10);
}

TEST_F(CardWait, CancelEndsTheWaitAtOnce) {
  MagCardData card = filled_record();
  std::thread cancel = later(100ms, [] { sim_push_key('C'); });
  const auto start = Clock::now();
  EXPECT_EQ(zel_widget_read_mag_card(&card, 10000), 4);
  // Far below the 10 s time-out, so the key must have ended the wait.
  EXPECT_LT(Clock::now() - start, 2s);
  cancel.join();
}

TEST_F(CardWait, OtherKeyStartsTheTimeOutAgain) {
  MagCardData card = filled_record();
  const auto start = Clock::now();
  EXPECT_EQ(zel_widget_read_mag_card(&card, 400), 10);
  const auto plain = Clock::now() - start;
  // The limit is 10 ms under the time-out to allow for clock rounding.
  EXPECT_GE(plain, 390ms);
  EXPECT_LT(plain, 650ms);

  std::thread key = later(250ms, [] { sim_push_key('5'); });
  const auto restarted = Clock::now();
  EXPECT_EQ(zel_widget_read_mag_card(&card, 400), 10);
  // The key comes at 250 ms and starts another 400 ms, so the wait ends near 650 ms. Without the
  // restart it would end near 400 ms, as in the first half.
  EXPECT_GE(Clock::now() - restarted, 640ms);
  key.join();
}

TEST_F(CardWait, CardManagerWithTheMagneticRecordShowsTheSwipeScreen) {
  MagCardData card = filled_record();
  std::thread swipe = later(150ms, [] { sim_push_swipe("5022291412345678=2512"); });
  // The magnetic record alone makes this wait even with an empty message, unlike the call that
  // gives both records.
  EXPECT_EQ(zel_card_manager_read(&card, nullptr, nullptr, ""), 0);
  swipe.join();
  EXPECT_EQ(card.track2_length, 24);
  // Skips the count byte, so that the prefix is compared from the first digit of the card number.
  EXPECT_TRUE(zel_card_is_ulmir_card(card.track2 + 1));
}

TEST_F(CardWait, CardManagerWithAMessageWaitsAndSetsTheFoundFlag) {
  MagCardData card = filled_record();
  int second_reader = 0;
  uint8_t found = 0;
  std::thread swipe = later(150ms, [] { sim_push_swipe("6037991234567890=2512"); });
  // The same arguments with an empty message look once; the text makes the call wait, long enough
  // for a swipe 150 ms later.
  EXPECT_EQ(zel_card_manager_read(&card, &second_reader, &found, "card please"), 0);
  swipe.join();
  EXPECT_EQ(found, 1);
}

}  // namespace
