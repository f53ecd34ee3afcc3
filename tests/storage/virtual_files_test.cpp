/*
 * A file's version is taken from its content, either the first five bytes or the start of its
 * SHA-1, and stored under the file's name in the "virtualversions" section. The file is deleted
 * only once that record is written, so a failure at any step leaves it in place. The tests write a
 * file, run the update and then look at both the record and the file.
 */
#include "storage/virtual_files.h"

#include <gtest/gtest.h>

#include <string>

#include "core/file.h"
#include "storage/config.h"
#include "storage/database.h"
#include "support/zel_test.h"

namespace {

class VirtualFiles : public ZelConfigTest {
 protected:
  std::string version(const char* name) {
    // The preset text stays in the buffer when the name has no record.
    char value[64] = "<absent>";
    zel_config_get_text("virtualversions", name, value, sizeof value);
    return value;
  }
};

TEST_F(VirtualFiles, HeadFormRecordsTheFirstFiveBytesAndDeletesTheFile) {
  write_data_file("tmsmenu.zkg", "00012rest of the menu");
  EXPECT_EQ(zel_config_update_virtual_file("tmsmenu.zkg", 0), 0);
  EXPECT_EQ(version("tmsmenu.zkg"), "00012");
  EXPECT_EQ(zel_file_exist("tmsmenu.zkg"), 99);
  // A file shorter than five bytes is recorded with what it has.
  write_data_file("menu.sql", "abc");
  EXPECT_EQ(zel_config_update_virtual_file("menu.sql", 0), 0);
  EXPECT_EQ(version("menu.sql"), "abc");
}

// An empty file answers 2 and is kept, while a missing one answers 103; neither gets a version.
TEST_F(VirtualFiles, EmptyOrMissingFileIsNotRecorded) {
  write_data_file("empty.sql", "");
  EXPECT_EQ(zel_config_update_virtual_file("empty.sql", 0), 2);
  EXPECT_EQ(zel_file_exist("empty.sql"), 0);
  EXPECT_EQ(version("empty.sql"), "<absent>");
  EXPECT_EQ(zel_config_update_virtual_file("missing.tpl", 1), 103);
  EXPECT_EQ(version("missing.tpl"), "<absent>");
}

TEST_F(VirtualFiles, FileStaysWhenItsVersionCannotBeRecorded) {
  ASSERT_EQ(zel_database_execute(zel_config_connection(),
                                 "CREATE TRIGGER refuse BEFORE INSERT ON config "
                                 "BEGIN SELECT RAISE(ABORT, 'refused'); END"),
            0);
  for (const uint8_t digest : {0, 1}) {
    write_data_file("issuer.sql", "00042 issuer rows");
    // The digest flag is widened to int because a uint8_t would print as a character.
    EXPECT_EQ(zel_config_update_virtual_file("issuer.sql", digest), 19) << int{digest};
    EXPECT_EQ(zel_file_exist("issuer.sql"), 0) << int{digest};
    EXPECT_EQ(version("issuer.sql"), "<absent>");
  }
}

TEST_F(VirtualFiles, DigestFormRecordsTheStartOfTheSha1) {
  write_data_file("receipt.tpl", "abc");
  EXPECT_EQ(zel_config_update_virtual_file("receipt.tpl", 1), 0);
  // SHA-1("abc") = A9993E364706816ABA3E25717850C26C9CD0D89D
  EXPECT_EQ(version("receipt.tpl"), "A9993E364706816ABA3E");
  EXPECT_EQ(zel_file_exist("receipt.tpl"), 99);
}

TEST_F(VirtualFiles, KnownFilesAndSwitches) {
  // Here 0 means known and 2 unknown, the reverse of the switches below, where 1 means on. With
  // nothing stored for them, banking and printer count as on and the others as off.
  EXPECT_EQ(zel_config_is_virtual_file("issuer.sql"), 2);
  zel_config_add_text("virtualversions", "issuer.sql", "00000");
  EXPECT_EQ(zel_config_is_virtual_file("issuer.sql"), 0);
  EXPECT_EQ(zel_config_is_contactless_enable(), 0);
  EXPECT_EQ(zel_config_is_banking_enable(), 1);
  EXPECT_EQ(zel_config_is_printer_enable(), 1);
  EXPECT_EQ(zel_config_is_card_nfc_enable(), 0);
  EXPECT_EQ(zel_config_is_ipgd_discount_enable(), 0);
  zel_config_set_number("configuration", "afcipgd", 257);
  EXPECT_EQ(zel_config_is_ipgd_discount_enable(), 1);
}

}  // namespace
