/*
 * Feeds simulated key events to the keypad functions and checks the codes, return values and
 * delays that come back. Keys go in as single events, as pushed strings or as simulator commands,
 * and come out through several kinds of read that share the pending events, any held keys and one
 * stored series. A poll that meets ';' gathers the codes up to 'E' as a series and reports no key;
 * a series read must then take it before the next poll drops it. What a read returns therefore
 * depends on the polls, checks and clears made before it.
 */
#include <directfb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "comm/socket.h"
#include "devices/keypad.h"
#include "platform/keyboard.h"
#include "platform/sim.h"
#include "support/screen.h"

namespace {

using Keypad = ScreenTest;

// The fatal assertion leaves this helper only; the calling test goes on and then fails on the
// missing code.
void release(DFBInputDeviceKeySymbol symbol) {
  ASSERT_TRUE(sim_post_key_event(symbol, DIET_KEYRELEASE));
}

std::string series(uint8_t room = 26) {
  char buffer[27] = {};
  // Goes in as the room and comes back as the number of codes, so the string is built by length.
  // The buffer has 27 bytes, so even the refused room of 27 stays inside it.
  uint8_t length = room;
  if (zel_kb_getKeySeries(buffer, &length) != 0) return "(none)";
  return std::string(buffer, length);
}

TEST_F(Keypad, KeyReleasesGiveTheirKeyCodes) {
  struct Case {
    DFBInputDeviceKeySymbol symbol;
    KeyCode code;
  };
  // Symbols without a keypad code give 0, which differs from the 2 of an empty buffer. A ';' read
  // this way is an ordinary code; it starts a series only for the reads that look for one.
  const Case cases[] = {
      {DIKS_BACKSPACE, 'c'},   {DIKS_RETURN, 'E'},     {DIKS_ESCAPE, 'C'},
      {DIKS_0, '0'},           {DIKS_5, '5'},          {DIKS_9, '9'},
      {DIKS_SEMICOLON, ';'},   {DIKS_CAPITAL_C, 'C'},  {DIKS_CAPITAL_U, 'U'},
      {DIKS_SMALL_H, 'D'},     {DIKS_CURSOR_UP, 'U'},  {DIKS_CURSOR_DOWN, 'D'},
      {DIKS_SHIFT, '.'},       {DIKS_CONTROL, 'Y'},    {DIKS_ALT, 'Z'},
      {DIKS_SMALL_A, 0},       {DIKS_CAPITAL_X, 0},    {DIKS_F1, 0},
      {DIKS_CURSOR_LEFT, 0},
  };
  for (const Case& c : cases) {
    release(c.symbol);
    // No case expects 99, so a read that returns 0 without writing the code fails.
    KeyCode code = 99;
    EXPECT_EQ(zel_kb_getKey(&code), 0);
    EXPECT_EQ(code, c.code) << std::hex << c.symbol;
  }
}

TEST_F(Keypad, OnlyTheReleaseCounts) {
  ASSERT_TRUE(sim_post_key_event(DIKS_RETURN, DIET_KEYPRESS));
  KeyCode code = 0;
  zel_kb_getKey(&code);
  EXPECT_EQ(code, 2);   // held: nothing yet
  release(DIKS_RETURN);
  zel_kb_getKey(&code);
  EXPECT_EQ(code, 'E');
  // One press and one release give one code in total, so the buffer is empty again.
  zel_kb_getKey(&code);
  EXPECT_EQ(code, 2);
}

TEST_F(Keypad, AnEmptyBufferAnswersAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  KeyCode code = 0;
  EXPECT_EQ(zel_kb_getKey(&code), 0);
  EXPECT_EQ(code, 2);
  EXPECT_FALSE(zel_kb_hit());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

// Polls the keypad as a screen does, every 10 ms, until `done`; the keys
// read.
std::string poll_keys(const std::atomic<bool>& done) {
  std::string got;
  // The flag is tested before each read, so a key still pending when it turns true is left in the
  // buffer. The typing thread may set it only once its keys have been taken.
  while (!done) {
    KeyCode code = 0;
    if (zel_kb_getInstantKey(&code) == 0) {
      got += static_cast<char>(code);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return got;
}

TEST_F(Keypad, SimulatorKeysArriveAsKeyReleases) {
  sim_push_keys("1E");
  // The named key joins the same queue behind "1E", so it is read last, as 'C'.
  EXPECT_EQ(sim_control_execute("key cancel"), "ok");
  std::string got;
  for (KeyCode code; (code = zel_kb_read_event()) != 2;) got += static_cast<char>(code);
  EXPECT_EQ(got, "1EC");
  // The keys command gives its keys to a screen that polls for them.
  std::atomic<bool> done{false};
  std::string answer;
  // The command blocks until the screen polls, so it needs its own thread while this one reads.
  std::thread typing([&] {
    answer = sim_control_execute("keys 9c");
    done = true;
  });
  EXPECT_EQ(poll_keys(done), "9c");
  // The answer is a plain string written by the other thread; joining first makes reading it safe.
  typing.join();
  EXPECT_EQ(answer, "ok");
  EXPECT_EQ(sim_pending_events(), 0u);

  // A press without its release does not count as a hit, although an event was posted.
  sim_push_key_action('7', SimKeyAction::Press);
  EXPECT_FALSE(zel_kb_hit());
  sim_push_key_action('7', SimKeyAction::Release);
  EXPECT_EQ(zel_kb_read_event(), '7');
}

// A screen that clears the keypad before each wait, as the widgets do: the
// keys command gives each key once the screen polls again, so none is lost;
// a series comes whole. A keypad nobody polls gets the keys after the
// command's bound, and the answer says so.
TEST_F(Keypad, TheKeysCommandWaitsForEachPollOfTheScreen) {
  std::atomic<bool> done{false};
  std::string answer;
  std::thread typing([&] {
    answer = sim_control_execute("keys DD;12E5");
    done = true;
  });
  std::string got;
  while (!done) {
    // This would throw away a key typed too early: if both D's came together, the second would be
    // lost here.
    zel_kb_ClearBuffer();
    // A screen takes its time to draw between its waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Up to ten polls 10 ms apart, then the outer loop clears and draws again, like a widget whose
    // wait ran out.
    for (int poll = 0; poll < 10 && !done; ++poll) {
      KeyCode code = 0;
      if (zel_kb_getInstantKey(&code) == 0) {
        got += static_cast<char>(code);
        break;
      }
      // The poll above may just have stored a series while reporting no key. It has to be taken
      // now, as the next poll would drop it.
      char buffer[27] = {};
      uint8_t length = 26;
      if (zel_kb_getKeySeries(buffer, &length) == 0) {
        got += "[" + std::string(buffer, length) + "]";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  typing.join();
  EXPECT_EQ(answer, "ok");
  // Two single D's, then ";12E" as one series without its ';' and 'E', then the single 5.
  EXPECT_EQ(got, "DD[12]5");

  zel_kb_ClearBuffer();
  const auto start = std::chrono::steady_clock::now();
  // Nothing polls during this call, so it runs on the test's own thread and returns after its
  // bound. A wait for each of the two keys would take 10 s and break the 7 s limit below.
  EXPECT_EQ(sim_control_execute("keys 34"),
            "ok the screen did not poll the keypad within 5 s: \"34\" came at once");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(7))
      << "the keys after the first do not wait again";
  got.clear();
  for (KeyCode code; (code = zel_kb_read_event()) != 2;) got += static_cast<char>(code);
  EXPECT_EQ(got, "34");
}

TEST_F(Keypad, KeysQueuedWhileClosedArriveOnOpen) {
  ASSERT_EQ(zel_kb_close(), 0);
  sim_push_keys("42");
  EXPECT_EQ(sim_pending_events(), 2u);
  // A closed keypad reads as empty although two events are queued; opening it must not discard
  // them.
  EXPECT_EQ(zel_kb_read_event(), 2);
  ASSERT_EQ(zel_kb_open(), 0);
  EXPECT_EQ(zel_kb_read_event(), '4');
  EXPECT_EQ(zel_kb_read_event(), '2');
}

TEST_F(Keypad, TheKeyPollHandsOutPlainKeys) {
  sim_push_keys("5U");
  KeyCode code = 0;
  EXPECT_EQ(zel_kb_getInstantKey(&code), 0);
  EXPECT_EQ(code, '5');
  EXPECT_EQ(zel_kb_getInstantKey(&code), 0);
  EXPECT_EQ(code, 'U');
  // This poll reports an empty buffer by its return value, whereas zel_kb_getKey returns 0 and
  // puts the 2 in the code.
  EXPECT_EQ(zel_kb_getInstantKey(&code), 2);
}

TEST_F(Keypad, ASeriesIsNoKeyForThePollAndTakenWhole) {
  sim_push_keys(";123E");
  KeyCode code = 0;
  // The poll consumes the keys from ';' to 'E' and keeps "123" for the series read.
  EXPECT_EQ(zel_kb_getInstantKey(&code), 2);
  EXPECT_EQ(series(), "123");
  EXPECT_EQ(series(), "(none)");

  sim_push_keys(";45E");   // read by the take-over itself
  EXPECT_EQ(series(), "45");
}

TEST_F(Keypad, SeriesLengthOutsideTwoToTwentySixIsRefused) {
  sim_push_keys(";123E");
  KeyCode code = 0;
  EXPECT_EQ(zel_kb_getInstantKey(&code), 2);
  // 27 and 1 lie just outside the accepted range. A refusal must not use up the stored series, or
  // the last read would find nothing.
  EXPECT_EQ(series(27), "(none)");
  EXPECT_EQ(series(1), "(none)");
  EXPECT_EQ(series(2), "12");   // the stored series was kept; cut to the room
}

TEST_F(Keypad, ALongSeriesIsCutToTwentySixCodes) {
  const std::string digits = "123456789012345678901234567";
  // No 'E' ends these 27 digits, yet a series is stored: its first 26 codes. A short series
  // without 'E' is dropped instead, as the time-out test shows.
  sim_push_keys(";" + digits);
  KeyCode code = 0;
  EXPECT_EQ(zel_kb_getInstantKey(&code), 2);
  EXPECT_EQ(series(), digits.substr(0, 26));
}

TEST_F(Keypad, ASeriesWithoutEnterTimesOutInsteadOfHanging) {
  sim_push_keys(";12");
  KeyCode code = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(zel_kb_getInstantKey(&code), 2);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(ZEL_KB_SERIES_TIMEOUT_MS));
  EXPECT_LT(waited, std::chrono::milliseconds(ZEL_KB_SERIES_TIMEOUT_MS + 1000));
  // The unfinished "12" is discarded, not handed out as a short series.
  EXPECT_EQ(series(), "(none)");
  char buffer[ZEL_KB_SERIES_SIZE];
  sim_push_keys("8");
  // The raw read answers 10 when the keys stop before 'E' or a full buffer, but still leaves the
  // codes it got, with a terminator.
  EXPECT_EQ(zel_kb_read_series(buffer, sizeof buffer), 10);
  EXPECT_STREQ(buffer, "8");
}

// A reader may type keys the keypad ignores (letters of a code): they are
// skipped at once, not waited on, so a long run of them still leaves the
// series whole.
TEST_F(Keypad, KeysTheKeypadIgnoresDoNotStallASeries) {
  release(DIKS_SEMICOLON);
  release(DIKS_1);
  // Even 10 ms of waiting on each of these 150 keys would add 1.5 s, far over the 500 ms limit
  // below.
  for (int i = 0; i < 150; ++i) release(i % 2 == 0 ? DIKS_SMALL_A : DIKS_PERIOD);
  release(DIKS_2);
  release(DIKS_RETURN);
  KeyCode code = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(zel_kb_getInstantKey(&code), 2);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(series(), "12");
}

TEST_F(Keypad, ThePollDropsAStoredSeriesThatWasNotTaken) {
  sim_push_keys(";12E");
  KeyCode code = 0;
  EXPECT_EQ(zel_kb_getInstantKey(&code), 2);
  // The first poll stored "12"; this one finds no key and also forgets the series.
  EXPECT_EQ(zel_kb_getInstantKey(&code), 2);
  EXPECT_EQ(series(), "(none)");
}

TEST_F(Keypad, APlainKeyReadByTheTakeOverWaitsForThePoll) {
  sim_push_keys("79");
  // The series read has to take '7' to see that it starts no series. It keeps the key for the
  // poll, ahead of '9', so the order typed is preserved.
  EXPECT_EQ(series(), "(none)");
  EXPECT_EQ(series(), "(none)");   // the held key stays held
  KeyCode code = 0;
  EXPECT_EQ(zel_kb_getInstantKey(&code), 0);
  EXPECT_EQ(code, '7');
  EXPECT_EQ(zel_kb_getInstantKey(&code), 0);
  EXPECT_EQ(code, '9');
}

TEST_F(Keypad, ReadSeriesStopsAtEnterOrTwentySevenCodes) {
  char buffer[ZEL_KB_SERIES_SIZE];
  sim_push_keys("12E34");
  EXPECT_EQ(zel_kb_read_series(buffer, sizeof buffer), 0);
  // The raw read keeps the closing 'E', which zel_kb_getKeySeries leaves out, and "34" stays
  // pending for the next read.
  EXPECT_STREQ(buffer, "12E");
  char small[4];
  EXPECT_EQ(zel_kb_read_series(small, sizeof small), 10);   // "34", then nothing
  EXPECT_STREQ(small, "34");
  sim_push_keys("56789");
  // Four bytes hold three codes and the terminator, so the read ends at '7' without needing an
  // 'E'.
  EXPECT_EQ(zel_kb_read_series(small, sizeof small), 0);    // full: three codes
  EXPECT_STREQ(small, "567");
}

TEST_F(Keypad, TimedPollWaitsForAKeyOrGivesUp) {
  KeyCode code = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(zel_kb_getInstantKeyByTimeOut(&code, 100), 2);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  sim_push_key('3');
  EXPECT_EQ(zel_kb_getInstantKeyByTimeOut(&code, 100), 0);
  EXPECT_EQ(code, '3');
}

TEST_F(Keypad, ClearBufferDropsPendingKeysAndTheSeries) {
  sim_push_keys(";1E");
  KeyCode code = 0;
  EXPECT_EQ(zel_kb_getInstantKey(&code), 2);
  // The series "1" is already stored and these two keys are still pending, so the clear has to
  // empty both places.
  sim_push_keys("55");
  EXPECT_EQ(zel_kb_ClearBuffer(), 0);
  EXPECT_EQ(zel_kb_read_event(), 2);
  EXPECT_EQ(series(), "(none)");
}

// What the reads hand out, up to the empty buffer.
std::string remaining_keys() {
  std::string keys;
  for (KeyCode code = zel_kb_read_event(); code != ZEL_KEY_EMPTY; code = zel_kb_read_event()) {
    keys += static_cast<char>(code);
  }
  return keys;
}

TEST_F(Keypad, CheckTakesThePendingKeyAndLeavesTheOthers) {
  // In "1C2" the 'C' is found behind another key and the rest keep their order. In "CC5" one check
  // takes one 'C' and leaves the second. The 'c' of "4c" is a different key and does not match.
  const struct {
    const char* pushed;
    int answer;
    const char* left;
  } cases[] = {
      {"1C2", 1, "12"}, {"C", 1, ""},    {"12", 0, "12"},
      {"", 0, ""},      {"CC5", 1, "C5"}, {"4c", 0, "4c"},
  };
  for (const auto& c : cases) {
    sim_push_keys(c.pushed);
    EXPECT_EQ(zel_kb_checkKey('C'), c.answer) << c.pushed;
    // Reading to the end also empties the keypad for the next case.
    EXPECT_EQ(remaining_keys(), c.left) << c.pushed;
  }
}

TEST_F(Keypad, KeysHeldByACheckComeBeforeLaterOnesAndAClearDropsThem) {
  sim_push_keys("12");
  EXPECT_EQ(zel_kb_checkKey('C'), 0);
  sim_push_keys("3C");
  // The check looks past the held '1' and '2' and the new '3' to find 'C'. The three keys stay in
  // typing order, so the poll gets '1' and "23" remains.
  EXPECT_EQ(zel_kb_checkKey('C'), 1);
  EXPECT_EQ(zel_kb_checkKey('C'), 0);
  KeyCode code = 0;
  EXPECT_EQ(zel_kb_getInstantKey(&code), 0);
  EXPECT_EQ(code, '1');
  EXPECT_EQ(remaining_keys(), "23");
  sim_push_keys("78");
  // This moves "78" into the held keys, so the clear is tested on those and not on pending events.
  EXPECT_EQ(zel_kb_checkKey('C'), 0);
  zel_kb_ClearBuffer();
  EXPECT_EQ(remaining_keys(), "");
}

// The cancel key ends a socket wait that watches it, however long the wait's
// time-out, and keys typed before it stay for the screen.
TEST_F(Keypad, CancelKeyEndsASocketWait) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  sim_push_keys("1C");
  uint8_t buffer[4];
  uint32_t size = sizeof buffer;
  const auto start = std::chrono::steady_clock::now();
  // Nothing is written to the other end, so without the key this would last the full 5000 ms. The
  // answer 4 reports the cancel.
  EXPECT_EQ(zel_socket_receive(pair[0], buffer, &size, 5000, 1), 4);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_EQ(remaining_keys(), "1");
  close(pair[0]);
  close(pair[1]);
}

}  // namespace
