/*
 * Checks the file layer on real files in the data directory, from the step that turns a bare name
 * into a path up to streams, whole-file calls and directory listings. A name that could lead out
 * of the directory is refused in that first step, and the calls built on it report their ordinary
 * failure. Stream and name calls return 0 or a number that tells which operation failed, while the
 * whole-file calls answer Done or NotDone. Most tests write a file directly, run calls on it and
 * compare the bytes left on disk.
 */
#include "core/file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/zel_test.h"

namespace {

using DataFiles = ZelTest;

TEST_F(DataFiles, NamesBecomePathsInTheDataDirectory) {
  char path[4096];
  const int length = zel_file_correct_file_name("config.db", path, sizeof path);
  EXPECT_EQ(std::string(path), data_dir_ + "config.db");
  // The returned length leaves out the terminating zero: the directory plus the 9 characters of
  // config.db. The directory string already ends in its separator.
  EXPECT_EQ(length, static_cast<int>(data_dir_.size() + 9));
}

TEST_F(DataFiles, RefusesNamesThatLeaveTheDataDirectory) {
  // One character above the longest accepted name, which is 103.
  const std::string too_long(104, 'n');
  for (const std::string& name : {std::string("../escape"), std::string("sub/file"),
                                  std::string("/etc/passwd"), std::string(".."),
                                  std::string(""), too_long}) {
    SCOPED_TRACE(name);
    char path[4096] = "untouched";
    EXPECT_EQ(zel_file_correct_file_name(name.c_str(), path, sizeof path), -1);
    ZelFile file = nullptr;
    // Code 6 creates a missing file, so for a name like ../escape the 91 comes from the refused
    // name and not from the file being absent.
    EXPECT_EQ(zel_file_open(name.c_str(), 255, &file, 6), 91);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(zel_file_exist(name.c_str()), 99);
    uint32_t size = 0;
    EXPECT_EQ(zel_file_getSize(name.c_str(), &size), 103);
    EXPECT_EQ(zel_file_trunc(name.c_str(), 0), 101);
    EXPECT_EQ(zel_file_delete(name.c_str()), 96);
    EXPECT_EQ(zel_file_rename("x", name.c_str()), 102);
    EXPECT_EQ(zel_file_move("x", 0, name.c_str(), 0), 97);
    EXPECT_EQ(zel_file_write_auto(name.c_str(), "d", 1), WholeFile::NotDone);
    EXPECT_EQ(zel_file_append_auto(name.c_str(), "d", 1), WholeFile::NotDone);
  }
  // This is where ../escape would have landed if one of the calls had followed it.
  EXPECT_FALSE(std::filesystem::exists(home_ + "/ISO/escape"));
  EXPECT_TRUE(std::filesystem::exists("/etc/passwd"));
}

TEST_F(DataFiles, NameOfTheLongestAllowedLengthIsAccepted) {
  const std::string name(103, 'n');
  EXPECT_EQ(zel_file_write_auto(name.c_str(), "x", 1), WholeFile::Done);
  EXPECT_EQ(zel_file_exist(name.c_str()), 0);
}

TEST_F(DataFiles, OpenModesFollowTheirCodes) {
  ZelFile file = nullptr;
  EXPECT_EQ(zel_file_open("missing", 255, &file, 1), 91);
  EXPECT_EQ(file, nullptr);
  ASSERT_EQ(zel_file_open("created", 255, &file, 6), 0);
  EXPECT_EQ(zel_file_close(file), 0);
  EXPECT_EQ(zel_file_exist("created"), 0);

  // Each code opens "abcdef" and writes "XY" where its mode puts it.
  const struct {
    uint8_t code;
    const char* after;
  } cases[] = {{3, "XYcdef"}, {4, "XY"}, {7, "XY"}, {8, "XY"}, {11, "XY"}, {12, "XY"},
               {16, "abcdefXY"}, {18, "abcdefXY"}, {19, "abcdefXY"}, {6, "XY"}, {99, "XY"}};
  // The file is reset for each code so that no result depends on the one before. Code 3 overwrites
  // in place and keeps the tail, 16, 18 and 19 append, and the others here empty the file first,
  // including 99, which stands for a code with no mode of its own.
  for (const auto& c : cases) {
    write_data_file("f", "abcdef");
    ASSERT_EQ(zel_file_open("f", 255, &file, c.code), 0) << int(c.code);
    EXPECT_EQ(zel_file_write(file, "XY", 2), 0);
    zel_file_close(file);
    EXPECT_EQ(read_data_file("f"), c.after) << "code " << int(c.code);
  }
  write_data_file("f", "abcdef");
  ASSERT_EQ(zel_file_open("f", 255, &file, 1), 0);
  // Code 1 opens for reading, so the write is refused with 95 and not silently dropped.
  EXPECT_EQ(zel_file_write(file, "XY", 2), 95);
  zel_file_close(file);
}

TEST_F(DataFiles, StreamReadsSeeksAndWrites) {
  write_data_file("s", "0123456789");
  ZelFile file = nullptr;
  ASSERT_EQ(zel_file_open("s", 255, &file, 3), 0);
  char buffer[16] = {};
  // The count goes in as the number of bytes wanted and comes back as the number read. Reading 4
  // bytes from offset 3 gives 3456 and leaves the position at 7, so asking for 100 next gives the
  // last 3 and still counts as success.
  uint32_t count = 4;
  EXPECT_EQ(zel_file_readWithOffset(file, buffer, &count, 3, 0), 0);
  EXPECT_EQ(std::string(buffer, count), "3456");
  count = 100;
  EXPECT_EQ(zel_file_read(file, buffer, &count), 0);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(std::string(buffer, count), "789");
  count = 5;
  // At the end of the file the read fails with 94 and leaves the count at 5, so a caller must look
  // at the result before it uses the count.
  EXPECT_EQ(zel_file_read(file, buffer, &count), 94);
  EXPECT_EQ(count, 5u);
  // Origin 2 measures from the end, so -2 puts ab over the last two digits.
  EXPECT_EQ(zel_file_writeWithOffset(file, "ab", 2, -2, 2), 0);
  EXPECT_EQ(zel_file_seek(file, 0, 1), 0);
  EXPECT_EQ(zel_file_seek(file, -100, 0), 100);
  EXPECT_EQ(zel_file_close(file), 0);
  EXPECT_EQ(read_data_file("s"), "01234567ab");
}

TEST_F(DataFiles, ReadAutoClampsToTheFile) {
  write_data_file("25", std::string("abcdefghijklmnopqrstuvwxy"));
  char buffer[128] = {};
  uint32_t count = 100;
  // From offset 10 a file of 25 bytes has 15 left, so the 100 asked for shrink to 15. With nothing
  // left to read, at offset 25 or in an empty or absent file, the answer is NotDone and the count
  // becomes 0, unlike the stream read, which leaves it alone.
  EXPECT_EQ(zel_file_read_file_auto("25", 10, buffer, &count), WholeFile::Done);
  EXPECT_EQ(count, 15u);
  EXPECT_EQ(std::string(buffer, count), "klmnopqrstuvwxy");
  count = 100;
  EXPECT_EQ(zel_file_read_file_auto("25", 25, buffer, &count), WholeFile::NotDone);
  EXPECT_EQ(count, 0u);
  count = 10;
  EXPECT_EQ(zel_file_read_file_auto("absent", 0, buffer, &count), WholeFile::NotDone);
  EXPECT_EQ(count, 0u);
  write_data_file("empty", "");
  count = 10;
  EXPECT_EQ(zel_file_read_file_auto("empty", 0, buffer, &count), WholeFile::NotDone);
  EXPECT_EQ(count, 0u);
}

TEST_F(DataFiles, WriteAndAppendAuto) {
  EXPECT_EQ(zel_file_write_auto("w", "0123456789", 10), WholeFile::Done);
  EXPECT_EQ(zel_file_append_auto("w", "abcde", 5), WholeFile::Done);
  EXPECT_EQ(read_data_file("w"), "0123456789abcde");
  EXPECT_EQ(zel_file_append_auto("new", "z", 1), WholeFile::Done);
  EXPECT_EQ(read_data_file("new"), "z");
  // Writing zero bytes reports NotDone but still empties the file, so NotDone does not mean that
  // the old content survived.
  EXPECT_EQ(zel_file_write_auto("w", "", 0), WholeFile::NotDone);
  EXPECT_EQ(zel_file_exist("w"), 0);
  EXPECT_EQ(read_data_file("w"), "");
}

TEST_F(DataFiles, NameOperations) {
  write_data_file("a", "12345");
  uint32_t size = 0;
  EXPECT_EQ(zel_file_getSize("a", &size), 0);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(zel_file_getSize("missing", &size), 103);
  EXPECT_EQ(zel_file_trunc("a", 2), 0);
  EXPECT_EQ(read_data_file("a"), "12");
  // Truncating to more than the current size lengthens the file with zero bytes. The expected
  // string needs its explicit length of 4, since it would otherwise end at the first zero.
  EXPECT_EQ(zel_file_trunc("a", 4), 0);
  EXPECT_EQ(read_data_file("a"), std::string("12\0\0", 4));
  EXPECT_EQ(zel_file_trunc("missing", 1), 101);
  write_data_file("b", "old");
  // The target already exists, and the rename replaces its content without a warning.
  EXPECT_EQ(zel_file_rename("a", "b"), 0);
  EXPECT_EQ(zel_file_exist("a"), 99);
  EXPECT_EQ(read_data_file("b"), std::string("12\0\0", 4));
  EXPECT_EQ(zel_file_rename("a", "c"), 102);
  EXPECT_EQ(zel_file_delete("b"), 0);
  EXPECT_EQ(zel_file_delete("b"), 96);
}

TEST_F(DataFiles, MoveCopiesInChunksAndDeletesTheSource) {
  std::string content(10000, '\0');
  // The values wrap around at 256, so the content holds zero bytes, the first one at position 0. A
  // copy that treated the data as text would stop there.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  write_data_file("src", content);
  EXPECT_EQ(zel_file_move("src", 0, "dst", 0), 0);
  EXPECT_EQ(read_data_file("dst"), content);
  EXPECT_EQ(zel_file_exist("src"), 99);

  // Moving a file onto itself must be caught before the target is opened for writing, which would
  // empty the source.
  EXPECT_EQ(zel_file_move("dst", 0, "dst", 0), 257);
  EXPECT_EQ(read_data_file("dst"), content);

  // A missing source must fail before the target is created, or an empty file would stay behind.
  EXPECT_EQ(zel_file_move("missing", 0, "target", 0), 97);
  EXPECT_EQ(zel_file_exist("target"), 99);
}

TEST_F(DataFiles, ListingHoldsTheFirst128RegularFiles) {
  // File number i is i bytes long, so the size expected for an entry can be worked out from its
  // name: file12 has 12 bytes. The directory order is not fixed, so the test does not say which
  // 128 of the 130 are listed.
  for (int i = 0; i < 130; ++i) write_data_file("file" + std::to_string(i), std::string(i, 'x'));
  std::filesystem::create_directory(data_path("subdir"));
  DirListing listing;
  ASSERT_EQ(zel_file_dir_open(&listing, data_dir_.c_str()), 0);
  EXPECT_EQ(listing.count, 128);
  std::set<std::string> seen;
  char name[50];
  uint32_t size = 0;
  // A result of 3 means an entry was delivered and 0 means the end. At the end the name buffer is
  // left as it was, which the kept marker shows.
  while (zel_file_dir_next(&listing, name, sizeof name, &size) == 3) {
    EXPECT_EQ(size, static_cast<uint32_t>(std::stoi(std::string(name).substr(4))));
    seen.insert(name);
  }
  EXPECT_EQ(seen.size(), 128u);
  EXPECT_EQ(seen.count("subdir"), 0u);
  std::snprintf(name, sizeof name, "kept");
  EXPECT_EQ(zel_file_dir_next(&listing, name, sizeof name, nullptr), 0);
  EXPECT_STREQ(name, "kept");
  EXPECT_EQ(zel_file_dir_close(&listing), 0);
}

TEST_F(DataFiles, ListingCutsLongNamesAndFailsOnMissingDirectory) {
  const std::string long_name(60, 'L');
  write_data_file(long_name, "abc");
  DirListing listing;
  ASSERT_EQ(zel_file_dir_open(&listing, data_dir_.c_str()), 0);
  char name[50];
  uint32_t size = 0;
  ASSERT_EQ(zel_file_dir_next(&listing, name, sizeof name, &size), 3);
  // A buffer of 50 leaves room for 49 characters and the terminating zero. The size still belongs
  // to the real file, but the cut name can no longer be used to open it.
  EXPECT_EQ(std::string(name), std::string(49, 'L'));
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(zel_file_dir_open(&listing, (home_ + "/nowhere").c_str()), 2);
  EXPECT_EQ(listing.count, 0);
}

}  // namespace
