/*
 * Checks functions that read fields from a byte buffer and write them into one. A call takes the
 * buffer, an offset and the buffer's size, and on success moves the offset past what it read or
 * wrote. The next call starts from that offset, so the order of the calls within a test matters.
 * The refusals checked here answer mostly with 2 and leave the offset where it was.
 */
#include "core/parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The parser takes unsigned bytes, so text literals go through this cast. The size is passed
// separately at the call and leaves out the literal's terminating NUL.
const uint8_t* bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

TEST(ParserRead, SeparatedFields) {
  const uint8_t data[] = {'1', '2', ';', '3', '4'};
  uint32_t offset = 0;
  char field[16] = {};
  uint32_t length = 0;
  // The separator at index 2 ends the field: the length counts the two digits, while the offset
  // moves to 3, past the separator.
  EXPECT_EQ(zel_parser_read_seperated(data, &offset, 5, ';', field, sizeof field, &length), 0);
  EXPECT_STREQ(field, "12");
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(offset, 3u);
  // From offset 3 there is only "34" with no separator after it, which this reader refuses. The
  // end variant below takes the end of the data as the end of the field.
  EXPECT_EQ(zel_parser_read_seperated(data, &offset, 5, ';', field, sizeof field, &length), 2);
  EXPECT_EQ(offset, 3u);
  EXPECT_EQ(zel_parser_read_seperated_end(data, &offset, 5, ';', field, &length, 10), 0);
  EXPECT_STREQ(field, "34");
  EXPECT_EQ(offset, 5u);
  // At the end of the data the end variant still succeeds, so a loop over fields has to watch the
  // offset, not the result.
  EXPECT_EQ(zel_parser_read_seperated_end(data, &offset, 5, ';', field, &length, 10), 0);
  EXPECT_STREQ(field, "");
  EXPECT_EQ(offset, 5u);
}

TEST(ParserRead, SeparatedFieldThatDoesNotFitIsRefused) {
  const char* data = "0123456789;rest";
  uint32_t offset = 0;
  char field[8];
  // The fill byte and the odd starting length show that a refused read leaves both outputs
  // untouched: ten characters do not fit into eight bytes.
  std::memset(field, 'x', sizeof field);
  uint32_t length = 99;
  EXPECT_EQ(zel_parser_read_seperated(bytes(data), &offset, 15, ';', field, sizeof field, &length), 2);
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(length, 99u);
  EXPECT_EQ(field[0], 'x');
  EXPECT_EQ(zel_parser_read_separated_any(bytes(data), &offset, 15, field, sizeof field, &length), 2);
  uint32_t number = 7;
  const char* long_number = "123456789012345678901;";
  // Twenty-one digits stand before the separator. Unlike the text reader, which leaves its outputs
  // alone, this refusal sets the number to 0.
  EXPECT_EQ(zel_parser_read_number_seperated(bytes(long_number), &offset, 22, ';', &number, 10), 2);
  EXPECT_EQ(number, 0u);
  EXPECT_EQ(offset, 0u);
}

TEST(ParserRead, SeparatedEndRefusesOverlongFields) {
  const char* data = "abcdefgh";
  uint32_t offset = 0;
  char field[5] = {};
  uint32_t length = 0;
  EXPECT_EQ(zel_parser_read_seperated_end(bytes(data), &offset, 8, ';', field, &length, 4), 2);
  // After the refusal the field holds five characters and no terminator, so it is compared by
  // explicit length and must not be read as a string.
  EXPECT_EQ(std::string(field, 5), "abcde");
  EXPECT_EQ(offset, 0u);
}

TEST(ParserRead, AnySeparator) {
  // The literal is split because a hex escape takes in all hex digits that follow: "\x1ccd" would
  // be one escape.
  const char data[] = "ab\x1c" "cd\x1f" "ef";
  uint32_t offset = 0;
  char field[8];
  uint32_t length = 0;
  EXPECT_EQ(zel_parser_read_separated_any(bytes(data), &offset, 8, field, sizeof field, &length), 0);
  EXPECT_STREQ(field, "ab");
  EXPECT_EQ(zel_parser_read_separated_any(bytes(data), &offset, 8, field, sizeof field, &length), 0);
  EXPECT_STREQ(field, "cd");
  EXPECT_EQ(offset, 6u);
  EXPECT_EQ(zel_parser_read_separated_any(bytes(data), &offset, 8, field, sizeof field, &length), 2);
}

TEST(ParserRead, BuffersIntegersAndReverse) {
  const uint8_t data[] = {0x01, 0x02, 0x03, 0x04, 0x05};
  uint32_t offset = 0;
  uint32_t value = 0;
  EXPECT_EQ(zel_parser_read_integer(data, &offset, 5, &value, 2), 0);
  // The first byte is the highest: 0x01 * 256 + 0x02 = 258.
  EXPECT_EQ(value, 258u);
  // Offset 2 leaves three bytes, so widths of 5 and 4 both run past the end.
  EXPECT_EQ(zel_parser_read_integer(data, &offset, 5, &value, 5), 2);
  EXPECT_EQ(offset, 2u);
  EXPECT_EQ(zel_parser_read_integer(data, &offset, 5, &value, 4), 2);
  EXPECT_EQ(offset, 2u);
  uint8_t out[4] = {};
  EXPECT_EQ(zel_parser_read_reverse(data, &offset, 5, out, 3), 0);
  EXPECT_EQ(out[0], 0x05);
  EXPECT_EQ(out[2], 0x03);
  offset = 1;
  uint8_t rest[8] = {};
  // Four bytes remain from offset 1: a limit of 3 refuses them, a limit of 4 takes them all.
  EXPECT_EQ(zel_parser_read_end_max_length(data, &offset, 5, rest, 3, 1), 2);
  EXPECT_EQ(zel_parser_read_end_max_length(data, &offset, 5, rest, 4, 1), 0);
  EXPECT_EQ(offset, 5u);
  EXPECT_EQ(rest[3], 0x05);
  EXPECT_EQ(rest[4], 0);
  offset = 3;
  char text[8];
  EXPECT_EQ(zel_parser_read_buffer(data, &offset, 5, text, 3, 1), 2);
  EXPECT_EQ(offset, 3u);
}

TEST(ParserRead, NumbersAndDates) {
  uint32_t offset = 0;
  uint32_t value = 0;
  EXPECT_EQ(zel_parser_read_number(bytes("123abc"), &offset, 6, &value, 10), 0);
  EXPECT_EQ(value, 123u);
  EXPECT_EQ(offset, 3u);
  // The offset now stands on 'a', which is no decimal digit. A number needs at least one digit, so
  // this is a refusal and not a zero.
  EXPECT_EQ(zel_parser_read_number(bytes("123abc"), &offset, 6, &value, 10), 2);
  EXPECT_EQ(offset, 3u);
  offset = 0;
  // Nine digits are used at most: 12345678901 gives 123456789, and the result is still 0.
  EXPECT_EQ(zel_parser_read_number(bytes("12345678901"), &offset, 11, &value, 10), 0);
  EXPECT_EQ(value, 123456789u);
  offset = 0;
  EXPECT_EQ(zel_parser_read_number_fixed(bytes("00ff"), &offset, 4, 4, &value, 16), 0);
  EXPECT_EQ(value, 255u);
  offset = 0;
  EXPECT_EQ(zel_parser_read_number_seperated(bytes("42|"), &offset, 3, '|', &value, 10), 0);
  EXPECT_EQ(value, 42u);

  DateTimeRecord when{};
  offset = 0;
  // The mask picks the parts in the text: 1 is a four-digit year, 2 a two-digit year, 4 the month
  // and 8 the day. A two-digit year is stored as it stands, without a century.
  EXPECT_EQ(zel_parser_read_date_time(bytes("20240320"), &offset, 8, &when, 1 | 4 | 8), 0);
  EXPECT_EQ(when.year, 2024);
  EXPECT_EQ(when.month, 3);
  EXPECT_EQ(when.day, 20);
  EXPECT_EQ(offset, 8u);
  offset = 0;
  EXPECT_EQ(zel_parser_read_date_time(bytes("240320"), &offset, 6, &when, 2 | 4 | 8), 0);
  EXPECT_EQ(when.year, 24);
  offset = 0;
  EXPECT_EQ(zel_parser_read_date_time(bytes("2403"), &offset, 4, &when, 2 | 4 | 8), 2);
  // The year and month read before the missing day are given back.
  EXPECT_EQ(offset, 0u);
}

TEST(ParserRead, Whitespace) {
  uint32_t offset = 0;
  EXPECT_EQ(zel_parser_skip_whitespace(bytes(" \t\r\nx"), &offset, 5), 0);
  EXPECT_EQ(offset, 4u);
  // Nothing to skip counts as a refusal, so a caller for whom whitespace is optional has to accept
  // 2.
  EXPECT_EQ(zel_parser_skip_whitespace(bytes(" \t\r\nx"), &offset, 5), 2);
  EXPECT_EQ(offset, 4u);
}

TEST(ParserWrite, FieldsIntegersAndDates) {
  uint8_t out[64] = {};
  uint32_t offset = 0;
  EXPECT_EQ(zel_parser_write_integer(out, &offset, sizeof out, 258, 3), 0);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{0, 1, 2}));
  // A width of 5 is refused although the buffer has plenty of room left.
  EXPECT_EQ(zel_parser_write_integer(out, &offset, sizeof out, 1, 5), 2);
  EXPECT_EQ(zel_parser_write_string_padded(out, &offset, sizeof out, "7", '0', 3), 0);
  // Text longer than the width is refused, not cut.
  EXPECT_EQ(zel_parser_write_string_padded(out, &offset, sizeof out, "1234", '0', 3), 2);
  EXPECT_EQ(zel_parser_write_number_padded(out, &offset, sizeof out, 255, 16, 4), 0);
  EXPECT_EQ(zel_parser_write_number_padded(out, &offset, sizeof out, 255, 2, 4), 257);
  EXPECT_EQ(zel_parser_write_number(out, &offset, sizeof out, 8, 8), 0);
  const uint8_t reversed[] = {'a', 'b'};
  EXPECT_EQ(zel_parser_write_reverse(out, &offset, sizeof out, reversed, 2), 0);
  EXPECT_EQ(zel_parser_skip(out, &offset, sizeof out, 1), 0);
  const DateTimeRecord when = [] {
    DateTimeRecord d{};
    d.year = 2024;
    d.month = 3;
    d.day = 20;
    d.hour = 14;
    d.minute = 5;
    d.second = 9;
    return d;
  }();
  EXPECT_EQ(zel_parser_write_date_time(out, &offset, sizeof out, when, 2 | 4 | 8 | 16 | 32 | 64), 0);
  // From index 3 the pieces are "007", "00FF", "10" for 8 in base 8, "ba", the zero byte that skip
  // passed over, and the date. The refused calls in between added nothing.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out) + 3, offset - 3),
            std::string("00700FF10ba") + '\0' + "240320140509");
}

TEST(ParserWrite, NeverPassesTheCapacity) {
  uint8_t out[4] = {9, 9, 9, 9};
  // Two of the four bytes are free and each refused call needs three. The byte at index 2 keeps
  // its 9, so nothing is written in part.
  uint32_t offset = 2;
  EXPECT_EQ(zel_parser_write_string(out, &offset, 4, "abc"), 2);
  EXPECT_EQ(zel_parser_write_integer(out, &offset, 4, 1, 3), 2);
  EXPECT_EQ(zel_parser_skip(out, &offset, 4, 3), 2);
  EXPECT_EQ(zel_parser_write_string_padded(out, &offset, 4, "1", ' ', 3), 2);
  EXPECT_EQ(offset, 2u);
  EXPECT_EQ(out[2], 9);
  // Text that fills the buffer to its last byte is accepted, so no room is kept for a terminator.
  EXPECT_EQ(zel_parser_write_string(out, &offset, 4, "ab"), 0);
  EXPECT_EQ(offset, 4u);
}

}  // namespace
