/*
 * Checks how the deployment settings are parsed, looked up, reloaded and kept private. The tests
 * put an INI-style deployment.conf in the data directory, then read it back by section and key or
 * as the decoded pin pad key. What a load read is held in memory, so the order of writing, loading
 * and looking up matters. A result of 0 means success, and 2 is expected for a missing file, a
 * malformed key or a value that can't be delivered.
 */
#include "storage/deployment.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "support/text_support.h"
#include "support/zel_test.h"

namespace {

class Deployment : public ZelTest {
 protected:
  static std::string get(const char* section, const char* key) {
    // The marker survives only if a failed look-up leaves the buffer alone, which tells an absent
    // key from an empty value.
    char value[128] = "<absent>";
    zel_deployment_get(section, key, value, sizeof value);
    return value;
  }
};

TEST_F(Deployment, ReadsSectionsKeysAndValues) {
  write_data_file("deployment.conf",
                  "# a comment\n"
                  "ignored = before any section\n"
                  "[first]\n"
                  "  key = value with blanks  \r\n"
                  "url=http://host/a?b=c#d\n"
                  "empty =\n"
                  "   # indented comment = no\n"
                  "no equals sign\n"
                  "= no key\n"
                  "[ second ]\n"
                  "key = other\n"
                  "twice = 1\n"
                  "twice = 2\n");
  ASSERT_EQ(zel_deployment_load(), 0);
  EXPECT_EQ(get("first", "key"), "value with blanks");
  // Only the first equals sign splits the line, and a # inside a value starts no comment.
  EXPECT_EQ(get("first", "url"), "http://host/a?b=c#d");
  EXPECT_EQ(get("first", "empty"), "");
  EXPECT_EQ(get("second", "key"), "other");
  // The later of two equal keys in a section wins.
  EXPECT_EQ(get("second", "twice"), "2");
  EXPECT_EQ(get("first", "ignored"), "<absent>");
  EXPECT_EQ(get("", "ignored"), "<absent>");
  EXPECT_EQ(get("first", "# indented comment"), "<absent>");
  EXPECT_EQ(get("first", "missing"), "<absent>");
  EXPECT_EQ(get("third", "key"), "<absent>");
}

TEST_F(Deployment, ValueThatDoesNotFitIsNotCut) {
  write_data_file("deployment.conf", "[s]\nk = 12345\n");
  // "12345" needs six bytes with its terminator, so five are refused and the old text must stay
  // whole.
  char small[5] = "keep";
  EXPECT_EQ(zel_deployment_get("s", "k", small, sizeof small), 2);
  EXPECT_STREQ(small, "keep");
  char fits[6] = {};
  EXPECT_EQ(zel_deployment_get("s", "k", fits, sizeof fits), 0);
  EXPECT_STREQ(fits, "12345");
  EXPECT_EQ(zel_deployment_get(nullptr, "k", fits, sizeof fits), 2);
}

TEST_F(Deployment, MissingFileKnowsNothing) {
  EXPECT_EQ(zel_deployment_load(), 2);
  EXPECT_EQ(get("permission", "password"), "<absent>");
}

TEST_F(Deployment, LoadReplacesWhatWasKnown) {
  write_data_file("deployment.conf", "[s]\nold = 1\n");
  // No load comes first: the look-up itself has to read the file, which needs nothing still held
  // from an earlier test.
  EXPECT_EQ(get("s", "old"), "1");
  write_data_file("deployment.conf", "[s]\nnew = 2\n");
  // Rewriting the file changes nothing until the next explicit load.
  EXPECT_EQ(get("s", "old"), "1");
  ASSERT_EQ(zel_deployment_load(), 0);
  EXPECT_EQ(get("s", "old"), "<absent>");
  EXPECT_EQ(get("s", "new"), "2");
}

TEST_F(Deployment, PinpadKeyIsSixteenHexDigits) {
  const struct {
    const char* value;
    // The refused values have 15 digits, 17 digits, and 16 characters ending in a G.
    bool valid;
  } cases[] = {{"0123456789abcdEF", true}, {"0123456789ABCDE", false},
               {"0123456789ABCDEF0", false}, {"0123456789ABCDEG", false}};
  for (const auto& c : cases) {
    write_data_file("deployment.conf", std::string("[pinpad]\ndes-key = ") + c.value + "\n");
    ASSERT_EQ(zel_deployment_load(), 0);
    uint8_t key[8] = {};
    EXPECT_EQ(zel_deployment_get_pinpad_des_key(key), c.valid ? 0 : 2) << c.value;
    if (c.valid) {
      // Two digits make one byte, high half first, in either letter case: "cd" gives 0xCD.
      const uint8_t expected[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
      EXPECT_EQ(std::memcmp(key, expected, 8), 0);
    }
  }
}

TEST_F(Deployment, ShippedFileHoldsThePinpadKey) {
  std::filesystem::copy_file(std::string(ZEL_SOURCE_DIR) + "/data/deployment.conf",
                             data_path("deployment.conf"));
  uint8_t key[8];
  EXPECT_EQ(zel_deployment_get_pinpad_des_key(key), 0);
}

}  // namespace

namespace {

// The file holds the terminal's keys: one readable by others is told in the
// log and closed to its owner.
TEST_F(Deployment, AFileReadableByOthersIsLoggedAndMadePrivate) {
  write_data_file("deployment.conf", "[keys]\ndukpt-key = 00112233445566778899AABBCCDDEEFF\n");
  const std::string path = data_path("deployment.conf");
  // Set explicitly, since the mode of a new file depends on the umask.
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  const std::string logged = zel_test_logged([] { EXPECT_EQ(zel_deployment_load(), 0); });
  EXPECT_NE(logged.find("deployment.conf is readable by others (mode 644)"), std::string::npos)
      << logged;
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  char value[40] = {};
  EXPECT_EQ(zel_deployment_get("keys", "dukpt-key", value, sizeof value), 0);
  // The warning may name the file but must not show the key.
  EXPECT_EQ(logged.find("00112233"), std::string::npos);

  // A private file is read without a word.
  const std::string quiet = zel_test_logged([] { EXPECT_EQ(zel_deployment_load(), 0); });
  // The first load left the mode at 0600, so the second has nothing to report.
  EXPECT_EQ(quiet.find("readable by others"), std::string::npos);
}

}  // namespace
