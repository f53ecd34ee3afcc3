// The simulated magnetic-stripe reader: swipes from the event queue and the
// control command into the reader's 768-byte record.
#include "platform/magstripe.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/sim.h"
#include "support/zel_test.h"

namespace {

using MagstripeSim = ZelTest;

// Feeds swipes to the reader by control command or sim_push_swipe and reads them back through its
// open, read and close calls. The command names track 2 first, then tracks 1 and 3, with "-" for a
// missing one, while the record holds them in number order from tracks[0]. A read needs an open
// descriptor and room for the whole record; it hands over one waiting swipe, or returns 0 when
// there is none. Malformed swipes are refused before they reach the queue. track_of() takes the
// characters by their count and does not look for a terminating null.
std::string track_of(const magstripe_record_t& record, int track) {
  const magstripe_track_t& block = record.tracks[track];
  return std::string(block.data, block.count);
}

TEST_F(MagstripeSim, SwipeCommandGivesOneRecordOfThreeTrackBlocks) {
  const int fd = magstripe_open("/dev/magcard0", O_NONBLOCK);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(sim_control_execute("swipe 6037991234567890=25121011234 B6037^NAME^2512 0123=45"),
            "ok");
  uint8_t raw[768];
  // The filler makes any count or character the reader fails to write show up as wrong, where
  // zeros could pass for an empty track.
  std::memset(raw, 0xEE, sizeof raw);
  ASSERT_EQ(magstripe_read(fd, raw, sizeof raw), 768);
  magstripe_record_t record;
  std::memcpy(&record, raw, sizeof record);
  EXPECT_EQ(track_of(record, 0), "B6037^NAME^2512");
  EXPECT_EQ(track_of(record, 1), "6037991234567890=25121011234");
  EXPECT_EQ(track_of(record, 2), "0123=45");
  // Block i starts at 256 x i; its count is the word at 8, its characters at 12.
  uint32_t count = 0;
  // Track 2 is block 1, so its count lies at byte 264 and its characters start at byte 268.
  std::memcpy(&count, raw + 256 + 8, sizeof count);
  // 16 card digits, the '=' and 11 digits after it.
  EXPECT_EQ(count, 28u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(raw) + 256 + 12, 4), "6037");
  EXPECT_EQ(magstripe_read(fd, raw, sizeof raw), 0) << "one swipe, one record";
  EXPECT_EQ(magstripe_close(fd), 0);
}

TEST_F(MagstripeSim, MissingTracksAreEmptyAndLongOnesCutAtTheBlock) {
  const int fd = magstripe_open("/dev/magcard0", O_NONBLOCK);
  EXPECT_EQ(sim_control_execute("swipe - " + std::string(300, 'A')), "ok");
  magstripe_record_t record{};
  ASSERT_EQ(magstripe_read(fd, &record, sizeof record), 768);
  EXPECT_EQ(record.tracks[1].count, 0u);
  // The block has 256 bytes, of which the first 12 come before the characters: 256 - 12 = 244, and
  // the other 56 of the 300 are dropped.
  EXPECT_EQ(record.tracks[0].count, 244u);
  EXPECT_EQ(record.tracks[2].count, 0u);
  magstripe_close(fd);
}

TEST_F(MagstripeSim, ReaderRefusesOtherDevicesClosedHandlesAndSmallRecords) {
  EXPECT_EQ(magstripe_open("/dev/magcard1", O_NONBLOCK), -1);
  EXPECT_EQ(errno, ENOENT);
  magstripe_record_t record{};
  // Queued before the reader is open. The two failed reads that follow, one on a descriptor not
  // open and one with room for only 100 bytes, must not use it up.
  sim_push_swipe("1234=5678");
  EXPECT_EQ(magstripe_read(21, &record, sizeof record), -1) << "not open";
  const int fd = magstripe_open("/dev/magcard0", O_NONBLOCK);
  EXPECT_EQ(magstripe_read(fd, &record, 100), -1);
  EXPECT_EQ(magstripe_read(fd, &record, sizeof record), 768) << "the swipe waited";
  magstripe_close(fd);
  // The descriptor was closed just above, so closing it again is an error.
  EXPECT_EQ(magstripe_close(fd), -1);
  sim_magstripe_set_missing(true);
  EXPECT_EQ(magstripe_open("/dev/magcard0", O_NONBLOCK), -1);
}

TEST_F(MagstripeSim, SwipeCommandNeedsOneToThreeTracks) {
  EXPECT_EQ(sim_control_execute("swipe").rfind("error usage", 0), 0u);
  EXPECT_EQ(sim_control_execute("swipe 1 2 3 4").rfind("error usage", 0), 0u);
  EXPECT_EQ(sim_pending_events(), 0u);
}

// A swipe no card could give is refused with its reason and queues nothing.
TEST_F(MagstripeSim, MalformedSwipesAreRefusedWithTheirReason) {
  // Several cases sit just past a limit: card numbers of 11 and 20 digits, months 13 and 00, and a
  // track 2 of 38 characters (16 digits, the '=' and 21 more). Track 1 is refused for its small
  // letters, and track 3 for letters at all.
  const struct {
    const char* command;
    const char* reason;
  } cases[] = {
      {"swipe hello", "track 2 must be digits"},
      {"swipe 6037991234567890", "track 2 must be digits with one '='"},
      {"swipe 6037991234567890=25=12", "track 2 must be digits with one '='"},
      {"swipe 60379912345=2512", "needs 12 to 19 digits"},
      {"swipe 60379912345678901234=2512", "needs 12 to 19 digits"},
      {"swipe 6037991234567890=251", "needs the expiry"},
      {"swipe 6037991234567890=2513", "expiry month 01 to 12"},
      {"swipe 6037991234567890=2500101", "expiry month 01 to 12"},
      {"swipe 6037991234567890=251210112345678901234", "at most 37 characters"},
      {"swipe - - -", "a swipe needs a track"},
      {"swipe - b6037^name", "track 1 holds only"},
      {"swipe - - 0123=AB", "track 3 must be digits"},
  };
  for (const auto& c : cases) {
    const std::string answer = sim_control_execute(c.command);
    EXPECT_EQ(answer.rfind("error ", 0), 0u) << c.command << ": " << answer;
    EXPECT_NE(answer.find(c.reason), std::string::npos) << c.command << ": " << answer;
  }
  EXPECT_EQ(sim_pending_events(), 0u);
  // The first two hold the shortest and the longest card number taken, 12 and 19 digits; the other
  // two leave track 2 out.
  for (const char* good : {"swipe 603799123456=2512", "swipe 6037991234567890123=25121011234",
                           "swipe - B6037^NAME^2512", "swipe - - 0123=45"}) {
    EXPECT_EQ(sim_control_execute(good), "ok") << good;
  }
  // One event for each of the four accepted swipes.
  EXPECT_EQ(sim_pending_events(), 4u);
}

}  // namespace
