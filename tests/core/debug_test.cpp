/*
 * Drives the log through its three controls, the output, the level threshold and the per-line
 * flags, and compares the exact bytes that reach standard output or debug.log in the data
 * directory. The tests count on starting with the output off and the threshold at 600, so one that
 * expects text picks an output first. Those settings belong to the log as a whole, not to a
 * caller, so each change affects the calls after it. Text for the screen is caught between a
 * capture and its release, while file text is read back from disk with the log still open.
 */
#include "core/debug.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/system.h"
#include "support/zel_test.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

class DebugLog : public ZelLogTest {
 protected:

  // What one zel_debug_printf call writes to standard output.
  std::string printed(int16_t level, uint8_t flags, const char* message) {
    // GoogleTest allows one standard output capture at a time, so a test must release its own
    // capture before it calls this helper.
    CaptureStdout();
    zel_debug_printf(level, "fsystem.c ", "zel_sys_initial", 42, flags, "%s", message);
    return GetCapturedStdout();
  }
};

TEST_F(DebugLog, OutputOffWritesNothingAtAnyLevel) {
  // The levels lie on both sides of the threshold of 600, and the result is 0 for all of them: a
  // line dropped because the output is off is not an error.
  for (int16_t level : {200, 400, 600, 601}) {
    CaptureStdout();
    EXPECT_EQ(zel_debug_printf(level, "a.c ", "f", 1, 15, "text"), 0);
    EXPECT_EQ(GetCapturedStdout(), "");
  }
}

// A close leaves the log usable: a thread that logs after it, or an output
// set again without a new init, still writes (the mutex is not destroyed).
TEST_F(DebugLog, LinesAfterACloseAreStillWritten) {
  ASSERT_EQ(zel_debug_close(), 0);
  zel_debug_set_output(ZEL_LOG_STDOUT);
  EXPECT_EQ(printed(600, 0, "after close"), "after close\n\r");
}

TEST_F(DebugLog, WritesTheSystemLineFormat) {
  zel_debug_set_output(ZEL_LOG_STDOUT);
  // Flags 15 is 1 + 2 + 4 + 8, which turns on all four columns. The file name is padded to 20
  // characters and the number is right-aligned in five, so 42 comes out as three spaces and two
  // digits.
  EXPECT_EQ(printed(600, 15, "hello"),
            "[INFO] fsystem.c           |   42 | zel_sys_initial | hello\n\r");
}

// Bit 1 adds the level tag, 2 the file, 4 the line number and 8 the function. Level 300 passes the
// threshold but has no tag of its own, so it prints as UNKO. The separators belong to the columns:
// file alone ends in a bare bar, while file plus number (6) gives the bar followed by the padded
// number.
TEST_F(DebugLog, EachFlagBitAddsItsColumn) {
  zel_debug_set_output(ZEL_LOG_STDOUT);
  const struct {
    int16_t level;
    uint8_t flags;
    const char* line;
  } cases[] = {
      {600, 0, "m\n\r"},
      {200, 1, "[CRIT] m\n\r"},
      {400, 1, "[WARN] m\n\r"},
      {300, 1, "[UNKO] m\n\r"},
      {600, 2, "fsystem.c           |m\n\r"},
      {600, 4, "   42 | m\n\r"},
      {600, 8, "zel_sys_initial | m\n\r"},
      {600, 6, "fsystem.c           |   42 | m\n\r"},
      {300, 15, "[UNKO] fsystem.c           |   42 | zel_sys_initial | m\n\r"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printed(c.level, c.flags, "m"), c.line) << "flags " << int(c.flags);
  }
}

TEST_F(DebugLog, LevelAboveThresholdIsNotWritten) {
  zel_debug_set_output(ZEL_LOG_STDOUT);
  // A line is written when its level is at or below the threshold, so 600 passes and 601 does not.
  // Lower numbers are the more serious ones, and a threshold of 0 silences even 200.
  EXPECT_EQ(printed(600, 0, "kept"), "kept\n\r");
  EXPECT_EQ(printed(601, 0, "dropped"), "");
  zel_debug_set_level(0);
  for (int16_t level : {200, 400, 600}) EXPECT_EQ(printed(level, 0, "x"), "");
  EXPECT_EQ(zel_debug_get_level(), 0);
}

TEST_F(DebugLog, LongMessageIsCutToTheLineLimit) {
  zel_debug_set_output(ZEL_LOG_STDOUT);
  const std::string message(5000, 'x');
  const std::string line = printed(600, 15, message.c_str());
  // The limit of 2047 covers the columns as well as the message, and the two line-end bytes come
  // on top. Here the columns take 54 bytes, which leaves 1993 of the 5000 x's. The cut must not
  // swallow the line end, or the next line would run on from this one.
  ASSERT_EQ(line.size(), 2047u + 2u);
  EXPECT_EQ(line.substr(0, 7), "[INFO] ");
  EXPECT_EQ(line.substr(2047), "\n\r");
}

TEST_F(DebugLog, MutingTwiceThenRestoringOnceGivesBackTheThreshold) {
  zel_debug_set_level(500);
  zel_debug_silent(1);
  EXPECT_EQ(zel_debug_get_level(), 0);
  // The second mute must not save the current threshold, which is already 0; if it did, the
  // restore would give 0 instead of 500. A restore without a mute in force changes nothing.
  zel_debug_silent(1);
  EXPECT_EQ(zel_debug_get_level(), 0);
  zel_debug_silent(0);
  EXPECT_EQ(zel_debug_get_level(), 500);
  zel_debug_silent(0);
  EXPECT_EQ(zel_debug_get_level(), 500);
}

TEST_F(DebugLog, HexDumpOfNothingWritesOnlyTheFirstLine) {
  zel_debug_set_output(ZEL_LOG_STDOUT);
  CaptureStdout();
  // The opening line of a dump, a space and a line end, is written before any row, so it appears
  // even for zero bytes.
  zel_debug_Dump_Hex("", 0);
  EXPECT_EQ(GetCapturedStdout(), " \n\r");
}

TEST_F(DebugLog, HexDumpPadsTheLastRow) {
  zel_debug_set_output(ZEL_LOG_STDOUT);
  // Seventeen bytes make one full row of 16 and a second row with one byte. In the text column the
  // space (0x20), 0x7F, 0x00 and 0xFF become dots, while 0x7E is still printed. The short row is
  // filled with 15 × 3 blanks in the hex part and 15 in the text part, so the columns stay
  // aligned.
  const unsigned char data[17] = {'A', ' ', 0x7E, 0x7F, 0x00, 'z', '0', '1', '2',
                                  '3', '4', '5', '6', '7', '8', '9', 0xFF};
  CaptureStdout();
  zel_debug_Dump_Hex(data, sizeof data);
  const std::string expected =
      " \n\r"
      "00000000 41 20 7e 7f 00 7a 30 31 32 33 34 35 36 37 38 39 A.~..z0123456789\n\r"
      "00000010 ff " + std::string(15 * 3, ' ') + "." + std::string(15, ' ') + "\n\r";
  EXPECT_EQ(GetCapturedStdout(), expected);
}

TEST_F(DebugLog, PrintHexWritesCaptionDumpAndEmptyLine) {
  zel_debug_set_output(ZEL_LOG_STDOUT);
  CaptureStdout();
  zel_debug_printHEX("key:", "\x01\x02", 2);
  // Despite its name this call ends no line: the expected text stops right after 0a. The empty
  // line in front of v= comes from the dump before it.
  zel_debug_printlnHEX("v=", 0x0A);
  EXPECT_EQ(GetCapturedStdout(),
            "key: \n\r00000000 01 02 " + std::string(14 * 3, ' ') + ".." + std::string(14, ' ') +
                "\n\r\n\rv=0a");
}

TEST_F(DebugLog, FileOutputAppendsToDebugLog) {
  write_data_file("debug.log", "old\n\r");
  EXPECT_EQ(zel_debug_set_output(ZEL_LOG_FILE), 0);
  EXPECT_EQ(zel_debug_get_output(), ZEL_LOG_FILE);
  zel_debug_printf(400, "fsystem.c ", "f", 7, 15, "disk %d", 3);
  // The file is read while the log still has it open, so a line must have reached the file by the
  // time the print call returns.
  EXPECT_EQ(read_data_file("debug.log"), "old\n\r[WARN] fsystem.c           |    7 | f | disk 3\n\r");
  // Leaving file mode closes the file; later lines go elsewhere.
  EXPECT_EQ(zel_debug_set_output(ZEL_LOG_STDOUT), 0);
  CaptureStdout();
  zel_debug_printf(600, "a ", "f", 1, 0, "screen");
  EXPECT_EQ(GetCapturedStdout(), "screen\n\r");
  EXPECT_EQ(read_data_file("debug.log"), "old\n\r[WARN] fsystem.c           |    7 | f | disk 3\n\r");
}

TEST_F(DebugLog, SwitchingToTheModeInForceOpensNothing) {
  EXPECT_EQ(zel_debug_set_output(ZEL_LOG_OFF), 0);
  EXPECT_EQ(zel_debug_set_output(ZEL_LOG_FILE), 0);
  // Removing the name of an open file leaves the open handle usable on Linux. Asking for file mode
  // again must keep that handle; a second open would create debug.log anew, and the check below
  // would find it.
  std::filesystem::remove(data_path("debug.log"));
  EXPECT_EQ(zel_debug_set_output(ZEL_LOG_FILE), 0);
  EXPECT_FALSE(std::filesystem::exists(data_path("debug.log")));
}

TEST_F(DebugLog, UnopenableLogFileDropsLinesUntilTheOutputChanges) {
  std::filesystem::remove_all(data_dir_);
  // With the directory gone the open fails with 91, yet file mode stays selected. Lines then fail
  // with a nonzero result until another output is chosen.
  EXPECT_EQ(zel_debug_set_output(ZEL_LOG_FILE), 91);
  EXPECT_EQ(zel_debug_get_output(), ZEL_LOG_FILE);
  EXPECT_NE(zel_debug_printf(600, "a ", "f", 1, 15, "lost"), 0);
  zel_debug_set_output(ZEL_LOG_STDOUT);
  EXPECT_EQ(printed(600, 0, "back"), "back\n\r");
}

TEST_F(DebugLog, HexDumpFollowsTheThreshold) {
  zel_debug_set_output(ZEL_LOG_STDOUT);
  const struct {
    int16_t threshold;
    bool written;
  } cases[] = {{600, true}, {1000, true}, {599, false}, {400, false}, {0, false}};
  // A dump counts as level 600, so 599 already hides it. The call returns 0 whether it was written
  // or held back, so the result does not tell a caller which happened.
  for (const auto& c : cases) {
    zel_debug_set_level(c.threshold);
    CaptureStdout();
    EXPECT_EQ(zel_debug_printHEX("key:", "\x01\x02", 2), 0);
    EXPECT_EQ(GetCapturedStdout().empty(), !c.written) << "threshold " << c.threshold;
  }
  zel_debug_set_level(600);
  zel_debug_silent(1);
  CaptureStdout();
  zel_debug_printHEX("muted:", "\x01", 1);
  EXPECT_EQ(GetCapturedStdout(), "");
}

// Writers on several threads, the unlocked pieces included, while another
// thread switches the file output on and off: no write may reach a closed
// file, and every switch ends.
TEST_F(DebugLog, SwitchingTheOutputWhileOthersWriteIsSafe) {
  // The writers read this flag while the main thread sets it, which would be a data race with a
  // plain bool.
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int i = 0; i < 4; ++i) {
    writers.emplace_back([&stop, i] {
      while (!stop) {
        zel_debug_printf(600, "a.c ", "f", i, 15, "writer %d", i);
        zel_debug_print("piece");
        zel_debug_printlnHEX("v=", 7);
      }
    });
  }
  for (int round = 0; round < 3000; ++round) {
    zel_debug_set_output(ZEL_LOG_FILE);
    zel_debug_set_output(ZEL_LOG_OFF);
  }
  // The flag must be set before the joins, because a writer leaves its loop on nothing else. The
  // joins must finish before the flag and the thread objects go out of scope.
  stop = true;
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(zel_debug_get_output(), ZEL_LOG_OFF);
}

TEST_F(DebugLog, FullLogFileIsMovedAsideKeepingOneOlderFile) {
  ASSERT_EQ(zel_debug_set_output(ZEL_LOG_FILE), 0);
  const std::string body(998, 'x');
  // 1000 bytes a line: the first file takes 1,049 whole lines, the second
  // as many, then the third begins and the first is gone.
  const int lines = 2 * 1049 + 10;
  for (int i = 0; i < lines; ++i) {
    // An empty source and flags 0 keep these identical lines out of the limit on repeated lines,
    // which would otherwise hold most of them back and the file would not fill. The line that
    // crosses 1 MiB still goes into the old file: 1,048 lines are 1,048,000 bytes, below
    // 1,048,576, so one more fits before the move.
    ASSERT_EQ(zel_debug_printf(600, "", "", 0, 0, "%s", body.c_str()), 0);
  }
  zel_debug_printf(600, "", "", 0, 0, "last");
  const std::string current = read_data_file("debug.log");
  const std::string older = read_data_file("debug.log.1");
  const std::string line = body + "\n\r";
  EXPECT_EQ(older.size(), 1049u * line.size());
  EXPECT_EQ(current, [&] {
    std::string expected;
    for (int i = 0; i < 10; ++i) expected += line;
    return expected + "last\n\r";
  }());
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(data_dir_)) {
    // A match at position 0 means the name starts with debug.log, so a leftover with a higher
    // number would be counted too.
    if (entry.path().filename().string().rfind("debug.log", 0) == 0) ++files;
  }
  EXPECT_EQ(files, 2);
}

TEST_F(DebugLog, FloodOfOneSourceLineLeavesTheEarlierLinesInPlace) {
  ASSERT_EQ(zel_debug_set_output(ZEL_LOG_FILE), 0);
  zel_debug_printf(600, "fmain.c ", "main", 12, 15, "start-up: application started");
  zel_debug_printf(600, "fmain.c ", "main", 13, 15, "start-up: network initialised");
  // More than the log keeps (two files of 1 MiB) if every line were written.
  const std::string body(100, 'w');
  // With its columns a line is about 150 bytes, so 30,000 of them would be some 4.5 MB, enough to
  // push the two start-up lines out of both files.
  for (int i = 0; i < 30000; ++i) {
    zel_debug_printf(400, "fcontactless.c ", "activate", 183, 15, "%s %d", body.c_str(), i);
  }
  zel_debug_printf(600, "fmain.c ", "main", 14, 15, "after the flood");
  const std::string log = read_data_file("debug.log");
  EXPECT_NE(log.find("start-up: application started"), std::string::npos);
  EXPECT_NE(log.find("start-up: network initialised"), std::string::npos);
  EXPECT_NE(log.find("after the flood"), std::string::npos);
  EXPECT_LT(log.size(), 200u * 1024) << "the flood was counted, not written";
  // The leading space ties the match to number 0, as 10 or 20 would have a digit before the final
  // zero.
  EXPECT_NE(log.find(" 0\n\r"), std::string::npos) << "the first lines of the flood are written";
  EXPECT_FALSE(std::filesystem::exists(data_path("debug.log.1"))) << "no rotation";
}

TEST_F(DebugLog, LinesHeldBackAreCountedOnceTheirSecondIsOver) {
  zel_sys_set_test_clock(1);
  ASSERT_EQ(zel_debug_set_output(ZEL_LOG_FILE), 0);
  // The first 100 lines use up the burst and the other 50 are held back. The delay of 1000 ms then
  // earns 20 more, so of the 25 later lines numbers 0 to 19 are written and 5 are held: 100 + 20 =
  // 120. The note about the 50 comes before the first later line and does not use up one of the
  // 20.
  for (int i = 0; i < 150; ++i) zel_debug_printf(400, "fa.c ", "f", 7, 15, "again %d", i);
  zel_debug_printf(400, "fb.c ", "g", 9, 15, "another source line");
  zel_sys_delay(1000);
  for (int i = 0; i < 25; ++i) zel_debug_printf(400, "fa.c ", "f", 7, 15, "again later %d", i);
  zel_sys_set_test_clock(0);
  const std::string log = read_data_file("debug.log");
  size_t written = 0;
  // Both messages contain "again " once, so this counts the two groups together; the note about
  // held lines does not contain it.
  for (size_t at = log.find("again "); at != std::string::npos; at = log.find("again ", at + 1)) {
    ++written;
  }
  EXPECT_EQ(written, 120u) << "a burst of 100, then 20 a second";
  EXPECT_NE(log.find("another source line"), std::string::npos) << "other lines are kept";
  EXPECT_NE(log.find("|    7 | 50 more lines of this source line not written"),
            std::string::npos)
      << log;
  EXPECT_LT(log.find("not written"), log.find("again later"));
  EXPECT_NE(log.find("again later 19"), std::string::npos);
  EXPECT_EQ(log.find("again later 20"), std::string::npos);
  // A line that shows no source line (a dump's rows) is never counted.
  for (int i = 0; i < 150; ++i) zel_debug_printf(600, "", "", 0, 0, "plain %d", i);
  // The file and line are given here, but flags 0 does not show them, and that is what exempts the
  // rows.
  for (int i = 0; i < 150; ++i) zel_debug_printf(600, "fdump.c ", "dump", 5, 0, "row %d", i);
  const std::string rest = read_data_file("debug.log");
  EXPECT_NE(rest.find("plain 149"), std::string::npos);
  EXPECT_NE(rest.find("row 149"), std::string::npos);
}

TEST_F(DebugLog, CrashReportGoesToTheLogsOutput) {
  EXPECT_EQ(zel_debug_crash_descriptor(), 2);
  zel_debug_set_output(ZEL_LOG_STDOUT);
  EXPECT_EQ(zel_debug_crash_descriptor(), 1);
  zel_debug_set_output(ZEL_LOG_FILE);
  const int descriptor = zel_debug_crash_descriptor();
  ASSERT_GT(descriptor, 2);
  // This line must be in the file before the raw write below, which goes straight to the
  // descriptor; text still waiting in a buffer would land after the crash text.
  zel_debug_printf(600, "", "", 0, 0, "before");
  ASSERT_EQ(write(descriptor, "crash\n", 6), 6);
  EXPECT_EQ(read_data_file("debug.log"), "before\n\rcrash\n");
  zel_debug_set_output(ZEL_LOG_OFF);
  EXPECT_EQ(zel_debug_crash_descriptor(), 2);
}

TEST_F(DebugLog, ClosedLogWritesNothing) {
  zel_debug_set_output(ZEL_LOG_STDOUT);
  zel_debug_close();
  EXPECT_EQ(zel_debug_get_output(), ZEL_LOG_OFF);
  EXPECT_EQ(printed(200, 15, "after close"), "");
  zel_debug_init();
}

}  // namespace
