/*
 * Checks the ISO 8583 code by packing messages into bytes, comparing those with bytes written out
 * by hand, and unpacking them again. A Message holds the field values, and a field table says how
 * a field travels: its type, its maximum and the kind of its length prefix. The two meet in pack()
 * and unpack(), so a value too long for its row is stored without complaint and fails only when
 * packed. One-row tables try a prefix or type alone, a made-up full table covers forms the host
 * sets lack, and the two host tables follow. The last tests look at how values are stored and at
 * what a dump shows.
 */
#include "comm/iso8583.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include "comm/iso8583_fields.h"
#include "core/debug.h"
#include "support/text_support.h"
#include "support/zel_test.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes filled(size_t n, uint8_t value = 0x5A) { return Bytes(n, value); }

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A message in heap mode, freed at the end of the test.
struct Message {
  // A null buffer of size 0 selects heap mode; a caller's own array would select buffer mode,
  // which has other rules for setting a field twice.
  Message() { ZEL_ISO8583_MSG_Init(nullptr, 0, &m); }
  ~Message() { ZEL_ISO8583_MSG_Free(&m); }
  uint32_t set(uint32_t field, const Bytes& value) {
    return ZEL_ISO8583_MSG_SetField_Bin(field, value.data(), static_cast<uint32_t>(value.size()), &m);
  }
  // Copies the value out, so the result stays valid after the field is set again. An absent field
  // and an empty one both give an empty result; has() tells them apart.
  Bytes get(uint32_t field) const {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    if (ZEL_ISO8583_MSG_GetField_Bin(field, &m, &data, &length) != 0) return {};
    return Bytes(data, data + length);
  }
  bool has(uint32_t field) const { return ZEL_ISO8583_MSG_HaveField(field, &m) == 1; }
  ZEL_ISO8583_MESSAGE m;
};

// After a failed pack the bytes are empty, because the reported size is then 0.
struct Packed {
  uint32_t result;
  Bytes bytes;
};

// The default capacity of 70000 has room for the longest value tried through a two-byte length,
// 65536 bytes, with its prefix and bitmap. A failure there is thus due to the prefix and not to
// lack of space.
Packed pack(const ZEL_ISO8583_FIELD_TABLE& handler, const Message& message, uint32_t capacity = 70000) {
  // One byte more than the pack is told about: it holds a marker that must survive, which shows a
  // write just past the end.
  Bytes out(capacity + 1, 0xEE);
  // Starts at a value no test expects, so that the pack has to store a size even when it fails.
  uint32_t size = 12345;
  const uint32_t result = ZEL_ISO8583_MSG_Pack(&handler, &message.m, out.data(), capacity, &size);
  EXPECT_EQ(out[capacity], 0xEE) << "written past the capacity";
  if (result != 0) {
    EXPECT_EQ(size, 0u);
  }
  out.resize(size);
  return {result, out};
}

// A failed unpack may still leave fields in the message: those read before the failure stay.
uint32_t unpack(const ZEL_ISO8583_FIELD_TABLE& handler, const Bytes& input, Message* message) {
  return ZEL_ISO8583_MSG_Unpack(&handler, input.data(), static_cast<uint32_t>(input.size()), &message->m);
}

ZEL_ISO8583_FIELD_TABLE voriso() {
  ZEL_ISO8583_FIELD_TABLE handler;
  ZEL_ISO8583_DEFS_voriso_GetHandler(&handler);
  return handler;
}

ZEL_ISO8583_FIELD_TABLE cm() {
  ZEL_ISO8583_FIELD_TABLE handler;
  ZEL_ISO8583_DEFS_CM_GetHandler(&handler);
  return handler;
}

// A set of one field: the row under test is field 0, with no bitmap.
struct OneField {
  explicit OneField(ZEL_ISO8583_FIELD_FORMAT r) : row(r) {
    // Takes the address of the member and not of the parameter r, which is gone once the
    // constructor returns.
    ZEL_ISO8583_COMMON_SetHandler(&row, 1, &handler);
  }
  ZEL_ISO8583_FIELD_FORMAT row;
  ZEL_ISO8583_FIELD_TABLE handler;
};

// Each length-prefix kind at the most it carries and one past it. The row's
// maximum is far above both: a variable field is bounded by its prefix only.
TEST(Iso8583Prefix, EachKindCarriesUpToItsRangeAndNoFurther) {
  // The kinds differ in how the count is written: 2 to 4 as packed decimal digits, 5 and 6 as
  // binary with the high byte first, 8 to 11 as ASCII digits. Kind 3 turns 120 into 01 20, and
  // kind 6 turns 258 into 01 02. Kind 12 writes twice the byte count: 49 becomes 98, while 50
  // would need 100 and no longer fits two digits.
  const struct {
    uint8_t kind;
    uint32_t n;
    Bytes prefix;  // empty: the pack fails
  } cases[] = {
      {2, 99, {0x99}},           {2, 100, {}},
      {3, 999, {0x09, 0x99}},    {3, 1000, {}},
      {4, 9999, {0x99, 0x99}},   {4, 10000, {}},
      {5, 255, {0xFF}},          {5, 256, {}},
      {6, 65535, {0xFF, 0xFF}},  {6, 65536, {}},
      {8, 99, bytes_of("99")},   {8, 100, {}},
      {9, 999, bytes_of("999")}, {9, 1000, {}},
      {10, 9999, bytes_of("9999")}, {10, 10000, {}},
      {11, 999, bytes_of("999")},   {11, 1000, {}},
      {12, 49, {0x98}},          {12, 50, {}},
      {2, 7, {0x07}},            {3, 120, {0x01, 0x20}},
      {4, 1234, {0x12, 0x34}},   {6, 258, {0x01, 0x02}},
      {10, 42, bytes_of("0042")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " n " + std::to_string(c.n));
    // A row reads type, maximum, prefix kind. Type 8 carries the bytes as they are, so what stands
    // after the prefix must equal the value.
    OneField set({8, 100000, c.kind});
    Message message;
    const Bytes value = filled(c.n);
    // Even a value that no prefix can carry is accepted here; the limit belongs to the pack.
    ASSERT_EQ(message.set(0, value), 0u);
    const Packed packed = pack(set.handler, message);
    if (c.prefix.empty()) {
      EXPECT_EQ(packed.result, 1u);
      continue;
    }
    ASSERT_EQ(packed.result, 0u);
    EXPECT_EQ(packed.bytes, concat({c.prefix, value}));
    if (c.kind == 11 || c.kind == 12) continue;  // read back in another form, below
    Message back;
    EXPECT_EQ(unpack(set.handler, packed.bytes, &back), 0u);
    EXPECT_EQ(back.get(0), value);
  }
}

TEST(Iso8583Prefix, KindsThatCannotBeWrittenFailThePack) {
  // 1 and 13 lie next to kinds that work, and 255 is the largest the field can hold. An unknown
  // kind must fail rather than send a value without its length.
  for (uint8_t kind : {1, 13, 200, 255}) {
    OneField set({8, 10, kind});
    Message message;
    message.set(0, filled(3));
    EXPECT_EQ(pack(set.handler, message).result, 1u) << int(kind);
  }
}

// Kind 7 writes the digit count capped at 37 and the value; no set reads it.
TEST(Iso8583Prefix, KindSevenWritesTheCappedDigitCountAndIsNotRead) {
  // The count is two digits per byte, in packed decimal: 5 bytes give 10, 18 give 36, and 19 would
  // give 38 but stop at 37. The value itself is not cut, so 40 bytes go out in full behind a 37.
  for (const auto& [n, prefix] : {std::pair<uint32_t, uint8_t>{5, 0x10}, {18, 0x36}, {19, 0x37}, {40, 0x37}}) {
    OneField set({8, 10, 7});
    Message message;
    message.set(0, filled(n));
    const Packed packed = pack(set.handler, message);
    ASSERT_EQ(packed.result, 0u);
    EXPECT_EQ(packed.bytes, concat({{prefix}, filled(n)}));
    Message back;
    EXPECT_EQ(unpack(set.handler, packed.bytes, &back), 1u);
    EXPECT_FALSE(back.has(0));
  }
  // A kind that cannot be written cannot be read either.
  OneField unwritable({8, 10, 1});
  Message back;
  EXPECT_EQ(unpack(unwritable.handler, {0x01, 0x02}, &back), 1u);
}

// A length that is not a number of its form, a prefix cut short and a value
// reaching past the end all fail the unpack with the field unread.
TEST(Iso8583Prefix, BadOrShortLengthsFailTheUnpackUnread) {
  // The early rows hold something that is not a decimal digit, such as the A in 0x1A or the 'x' in
  // "0x". The last line holds short inputs: kinds 6 and 10 lack part of the prefix, and the next
  // two announce 3 and 4 bytes but bring 2 and 3. Kind 11 appears with BCD bytes, since it is read
  // in another form than it is written.
  const struct {
    uint8_t kind;
    Bytes input;
  } cases[] = {
      {2, {0x1A, 0x00}},              {2, {0xA1, 0x00}},
      {3, {0x00, 0x0F, 0x00}},        {4, {0xF0, 0x01, 0x00}},
      {8, {'0', 'x', 0x00}},          {9, {'0', ' ', '1', 0x00}},
      {10, {'0', '0', '0', '-', 0x00}}, {11, {0x00, 0x1B, 0x00}},
      {12, {0x1F, 0x00}},
      {6, {0x00}}, {10, {'0', '0'}}, {5, {0x03, 'a', 'b'}}, {8, {'0', '4', 'a', 'b', 'c'}},
  };
  for (const auto& c : cases) {
    OneField set({8, 100, c.kind});
    Message back;
    EXPECT_EQ(unpack(set.handler, c.input, &back), 1u) << "kind " << int(c.kind);
    EXPECT_FALSE(back.has(0));
  }
}

// Fixed fields are padded to their size: zero bytes, spaces, leading zeros.
TEST(Iso8583Types, FixedFieldsArePaddedToTheirSize) {
  // Raw bytes are filled up with zeros on the right, text with spaces on the right, and digits
  // with zeros on the left. Digits travel two to a byte, so "123" in a field of six becomes 00 01
  // 23. A maximum of 5 still takes three bytes, and its extra leading zero is dropped on reading.
  // Hexadecimal letters pass as digits and come back in upper case, while "12G4" and values over
  // the maximum fail the pack.
  const struct {
    ZEL_ISO8583_FIELD_FORMAT row;
    std::string value;
    Bytes wire;  // empty: the pack fails
    std::string read_back;
  } cases[] = {
      {{8, 8, 0}, "\x01\x02\x03\x04\x05", {1, 2, 3, 4, 5, 0, 0, 0}, std::string("\x01\x02\x03\x04\x05\0\0\0", 8)},
      {{8, 8, 0}, "123456789", {}, ""},
      {{1, 2, 0}, "ab", bytes_of("ab"), "ab"},
      {{4, 16, 0}, "0123456789", bytes_of("0123456789      "), "0123456789      "},
      {{3, 4, 0}, "abcde", {}, ""},
      {{0, 6, 0}, "123", {0x00, 0x01, 0x23}, "000123"},
      {{0, 6, 0}, "12345", {0x01, 0x23, 0x45}, "012345"},
      {{2, 5, 0}, "12345", {0x01, 0x23, 0x45}, "12345"},
      {{0, 4, 0}, "9a1F", {0x9A, 0x1F}, "9A1F"},
      {{0, 4, 0}, "12345", {}, ""},
      {{0, 4, 0}, "12G4", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    OneField set(c.row);
    Message message;
    message.set(0, bytes_of(c.value));
    const Packed packed = pack(set.handler, message);
    if (c.wire.empty()) {
      EXPECT_EQ(packed.result, 1u);
      continue;
    }
    ASSERT_EQ(packed.result, 0u);
    EXPECT_EQ(packed.bytes, c.wire);
    Message back;
    ASSERT_EQ(unpack(set.handler, packed.bytes, &back), 0u);
    // Padding is not removed on reading, which is why the table lists the text read back
    // separately from the value set.
    EXPECT_EQ(back.get(0), bytes_of(c.read_back));
  }
}

// A third set, for the types and kinds neither host set uses: numeric and
// text fields, kinds 4 and 10, and the hexadecimal bitmap.
constexpr std::array<ZEL_ISO8583_FIELD_FORMAT, 129> test_rows() {
  std::array<ZEL_ISO8583_FIELD_FORMAT, 129> rows{};
  // The table needs a row for each field from 0 to 128, so the unused ones get a plain
  // variable-length row before the tested ones are replaced.
  for (auto& row : rows) row = {1, 99, 2};
  rows[0] = {0, 4, 0};     // numeric message type
  rows[1] = {12, 16, 0};   // hexadecimal bitmap
  rows[2] = {0, 19, 4};    // numeric, 2-byte BCD length
  rows[3] = {4, 200, 10};  // text, 4 ASCII digits of length
  rows[70] = {5, 3, 0};    // fixed text
  return rows;
}
// Kept at namespace scope, so the rows outlive any handler that test_set() returns.
constexpr auto kTestRows = test_rows();

ZEL_ISO8583_FIELD_TABLE test_set() {
  ZEL_ISO8583_FIELD_TABLE handler;
  ZEL_ISO8583_COMMON_SetHandler(kTestRows.data(), 129, &handler);
  return handler;
}

TEST(Iso8583Types, NumericTextAndHexBitmapFieldsRoundTrip) {
  const ZEL_ISO8583_FIELD_TABLE set = test_set();
  Message message;
  message.set(0, bytes_of("0200"));
  message.set(2, bytes_of("6037991234567"));
  message.set(3, bytes_of("hello"));
  const Packed primary = pack(set, message);
  ASSERT_EQ(primary.result, 0u);
  // Fields 2 and 3 are the second and third bits, 0110, which makes the first bitmap digit 6. The
  // 13 digits of field 2 fill 7 bytes after a leading zero, yet the length 00 13 counts the digits
  // and not the bytes.
  EXPECT_EQ(primary.bytes, concat({{0x02, 0x00}, bytes_of("6000000000000000"), {0x00, 0x13},
                                   {0x06, 0x03, 0x79, 0x91, 0x23, 0x45, 0x67}, bytes_of("0005hello")}));

  // A field above 64 calls for a second bitmap, which bit 1 of the first announces: 0110 becomes
  // 1110, or E. Field 70 is the sixth bit of the second bitmap, so that one starts with 04.
  message.set(70, bytes_of("ab"));
  const Packed both = pack(set, message);
  ASSERT_EQ(both.result, 0u);
  // The two-byte message type is skipped; then come two bitmaps of 16 characters each.
  EXPECT_EQ(Bytes(both.bytes.begin() + 2, both.bytes.begin() + 34),
            bytes_of("E0000000000000000400000000000000"));
  EXPECT_EQ(Bytes(both.bytes.end() - 3, both.bytes.end()), bytes_of("ab "));
  Message back;
  ASSERT_EQ(unpack(set, both.bytes, &back), 0u);
  EXPECT_EQ(back.get(0), bytes_of("0200"));
  EXPECT_EQ(back.get(2), bytes_of("6037991234567"));
  EXPECT_EQ(back.get(3), bytes_of("hello"));
  EXPECT_EQ(back.get(70), bytes_of("ab "));

  // Lower-case hexadecimal reads the same; any other character fails.
  Bytes lower = both.bytes;
  // Index 2 is the first bitmap character, the E, and index 3 is the one after it. The first
  // change keeps the meaning, and the second puts in a character that is no hexadecimal digit.
  lower[2] = 'e';
  Message again;
  EXPECT_EQ(unpack(set, lower, &again), 0u);
  lower[3] = 'g';
  Message broken;
  EXPECT_EQ(unpack(set, lower, &broken), 1u);
}

// The two host sets.
TEST(Iso8583Sets, TablesHoldTheirRows) {
  const ZEL_ISO8583_FIELD_TABLE v = voriso();
  // 41 rows are fields 0 to 40, and 129 rows are fields 0 to 128.
  ASSERT_EQ(v.count, 41);
  const ZEL_ISO8583_FIELD_TABLE c = cm();
  ASSERT_EQ(c.count, 129);
  const struct {
    const ZEL_ISO8583_FIELD_TABLE* set;
    uint32_t field;
    ZEL_ISO8583_FIELD_FORMAT row;
  } rows[] = {
      {&v, 0, {8, 1, 0}},    {&v, 1, {11, 5, 0}},  {&v, 4, {8, 256, 5}},  {&v, 6, {8, 8, 0}},
      {&v, 12, {8, 6, 0}},   {&v, 23, {8, 65536, 6}}, {&v, 26, {8, 1, 0}}, {&v, 36, {8, 256, 5}},
      {&v, 39, {8, 65536, 6}}, {&v, 40, {8, 4, 0}},
      {&c, 0, {8, 2, 0}},    {&c, 1, {10, 16, 0}}, {&c, 2, {1, 99, 2}},   {&c, 32, {8, 99, 12}},
      {&c, 35, {1, 37, 8}},  {&c, 48, {8, 99, 11}}, {&c, 52, {4, 16, 0}}, {&c, 62, {1, 999, 3}},
      {&c, 63, {1, 999, 9}}, {&c, 65, {1, 99, 2}},  {&c, 96, {8, 999, 9}}, {&c, 127, {1, 99, 2}},
      {&c, 128, {8, 8, 0}},
  };
  for (const auto& r : rows) {
    const ZEL_ISO8583_FIELD_FORMAT& got = r.set->rows[r.field];
    EXPECT_EQ(got.type, r.row.type) << r.field;
    EXPECT_EQ(got.maximum, r.row.maximum) << r.field;
    EXPECT_EQ(got.prefix, r.row.prefix) << r.field;
  }
  // Counting the common row covers the fields not sampled above: 107 of the 129 share it, so one
  // special row too many or too few changes the sum.
  int common = 0;
  for (uint32_t f = 0; f < 129; ++f) {
    const auto& row = c.rows[f];
    common += row.type == 1 && row.maximum == 99 && row.prefix == 2;
  }
  EXPECT_EQ(common, 107);
}

// Without field 0 no message type is written, so only the bitmap is left: 5 bytes for the 40 bits
// of one set, 8 for the first 64 of the other.
TEST(Iso8583Sets, AnEmptyMessagePacksToAnAllZeroBitmap) {
  Message message;
  EXPECT_EQ(pack(voriso(), message).bytes, Bytes(5, 0));
  EXPECT_EQ(pack(cm(), message).bytes, Bytes(8, 0));
}

// Bits count from the high end of the first byte: field 2 gives 0x40 there and field 40 gives 0x01
// in the fifth. Fields 41 and 100 can be stored in the message but have no row in this set, so the
// pack leaves them out and still succeeds.
TEST(Iso8583Sets, VorisoBitmapAnnouncesFieldsTwoToFortyOnly) {
  Message message;
  message.set(0, {0x20});
  message.set(2, {0x00, 0x0C});
  message.set(40, {1, 2, 3, 4});
  message.set(41, {9});
  message.set(100, {9});
  const Packed packed = pack(voriso(), message);
  ASSERT_EQ(packed.result, 0u);
  EXPECT_EQ(packed.bytes, Bytes({0x20, 0x40, 0x00, 0x00, 0x00, 0x01, 0x00, 0x0C, 1, 2, 3, 4}));

  // Bit 1 of an answer's bitmap stands for the bitmap itself and is ignored.
  Bytes answer = packed.bytes;
  // Index 1 is the first bitmap byte, right after the one-byte message type.
  answer[1] |= 0x80;
  Message back;
  ASSERT_EQ(unpack(voriso(), answer, &back), 0u);
  EXPECT_EQ(back.get(2), Bytes({0x00, 0x0C}));
  EXPECT_EQ(back.get(40), Bytes({1, 2, 3, 4}));
  EXPECT_FALSE(back.has(1));
}

// A kind-5 row says 256 but its one length byte carries 255 at most.
TEST(Iso8583Sets, VorisoOneByteLengthFieldsCarry255Bytes) {
  Message message;
  message.set(0, {0x20});
  message.set(9, filled(255));
  const Packed packed = pack(voriso(), message);
  ASSERT_EQ(packed.result, 0u);
  // Field 9 is the first bit of the second bitmap byte, hence 0x80 there, and its length byte is
  // 0xFF.
  EXPECT_EQ(packed.bytes, concat({{0x20, 0x00, 0x80, 0x00, 0x00, 0x00}, {0xFF}, filled(255)}));
  message.set(9, filled(256));
  EXPECT_EQ(pack(voriso(), message).result, 1u);
  // Field 9 is made short again, so that from here on field 39 alone decides the result.
  message.set(9, filled(1));
  message.set(39, filled(65535));
  EXPECT_EQ(pack(voriso(), message).result, 0u);
  message.set(39, filled(65536));
  EXPECT_EQ(pack(voriso(), message).result, 1u);
}

TEST(Iso8583Sets, CmSecondBitmapOnlyForFieldsSixtySixToOneTwentyEight) {
  Message message;
  message.set(0, {0x02, 0x00});
  message.set(2, {0x12});
  message.set(64, filled(8, 0x64));
  Packed packed = pack(cm(), message);
  ASSERT_EQ(packed.result, 0u);
  // Field 2 gives 0x40 in the first byte and field 64 gives 0x01 in the eighth. Bit 1 stays clear
  // because no second bitmap follows.
  EXPECT_EQ(Bytes(packed.bytes.begin() + 2, packed.bytes.begin() + 10),
            Bytes({0x40, 0, 0, 0, 0, 0, 0, 0x01}));

  // Field 65 is never announced, so it is left out rather than sent unmarked.
  message.set(65, {0x65});
  packed = pack(cm(), message);
  // Message type 2, bitmap 8, field 2 with its length byte 2, field 64 with 8: 20 bytes, so
  // neither field 65 nor a second bitmap was added.
  EXPECT_EQ(packed.bytes.size(), 2u + 8 + 2 + 8);

  message.set(128, filled(8, 0x28));
  packed = pack(cm(), message);
  ASSERT_EQ(packed.result, 0u);
  // Field 128 brings the second bitmap: the first byte goes from 0x40 to 0xC0, and the last of the
  // 16 bytes gets 0x01. The ninth byte stays 0, although field 65, whose place that would be, is
  // still set in the message.
  EXPECT_EQ(Bytes(packed.bytes.begin() + 2, packed.bytes.begin() + 18),
            Bytes({0xC0, 0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x01}));
  Message back;
  ASSERT_EQ(unpack(cm(), packed.bytes, &back), 0u);
  EXPECT_EQ(back.get(128), filled(8, 0x28));
  EXPECT_EQ(back.get(64), filled(8, 0x64));
  EXPECT_FALSE(back.has(65));
}

// The input has eight more bytes where a third bitmap would lie, so the refusal comes from the bit
// that asks for it and not from input that is too short.
TEST(Iso8583Sets, CmBitmapNamingAFieldAbove128FailsTheUnpack) {
  // The second bitmap's first bit asks for a third, whose fields pass 128.
  const Bytes input = concat({{0x02, 0x10}, {0x80, 0, 0, 0, 0, 0, 0, 0}, {0x80, 0, 0, 0, 0, 0, 0, 0},
                              Bytes(8, 0)});
  Message back;
  EXPECT_EQ(unpack(cm(), input, &back), 1u);
}

TEST(Iso8583Sets, CmVariableFieldsCarryTheirPrefixes) {
  // Field 32 shows the doubled count, 6 bytes announced as 12. Field 52 has no prefix and is
  // filled with spaces to 16 characters. The same 120 bytes get a BCD length in field 62 and an
  // ASCII one in field 63.
  const struct {
    uint32_t field;
    Bytes value;
    Bytes wire;  // after message type and bitmap
  } cases[] = {
      {62, filled(120), concat({{0x01, 0x20}, filled(120)})},
      {63, filled(120), concat({bytes_of("120"), filled(120)})},
      {48, filled(48), concat({bytes_of("048"), filled(48)})},
      {32, filled(6), concat({{0x12}, filled(6)})},
      {35, filled(37), concat({bytes_of("37"), filled(37)})},
      {52, bytes_of("0123456789ABCDEF"), bytes_of("0123456789ABCDEF")},
      {52, bytes_of("0123"), bytes_of("0123            ")},
      {2, filled(99), concat({{0x99}, filled(99)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    Message message;
    message.set(0, {0x02, 0x00});
    message.set(c.field, c.value);
    const Packed packed = pack(cm(), message);
    ASSERT_EQ(packed.result, 0u);
    // Skips the message type of 2 bytes and the bitmap of 8.
    EXPECT_EQ(Bytes(packed.bytes.begin() + 10, packed.bytes.end()), c.wire);
  }
  // Each length is one more than the prefix can count. Field 32 stops at 49 bytes because its
  // count is doubled, and field 35 stops at 99 although its row's maximum is 37.
  for (const auto& [field, n] : {std::pair<uint32_t, size_t>{32, 50}, {2, 100}, {62, 1000}, {35, 100}}) {
    Message message;
    message.set(field, filled(n));
    EXPECT_EQ(pack(cm(), message).result, 1u) << field;
  }
}

// Field 32 is read in place: the value begins with its own prefix byte, so
// the bytes consumed match what was written.
TEST(Iso8583Sets, CmFieldThirtyTwoReadsBackWithItsPrefixByte) {
  // Field 32 is the last bit of the fourth bitmap byte. Its prefix 12 counts digits, two to a
  // byte, so 6 bytes follow.
  const Bytes input = concat({{0x02, 0x10}, {0, 0, 0, 0x01, 0, 0, 0, 0}, {0x12}, filled(6)});
  Message back;
  ASSERT_EQ(unpack(cm(), input, &back), 0u);
  EXPECT_EQ(back.get(32), concat({{0x12}, filled(6)}));
}

// Field 48 goes out with an ASCII length and comes back with a BCD one.
TEST(Iso8583Sets, CmFieldFortyEightReadsATwoByteBcdLengthCutToTheMaximum) {
  // Field 48 is the last bit of the sixth byte.
  const Bytes bitmap = {0, 0, 0, 0, 0, 0x01, 0, 0};
  Message back;
  ASSERT_EQ(unpack(cm(), concat({{0x02, 0x10}, bitmap, {0x00, 0x48}, filled(48)}), &back), 0u);
  EXPECT_EQ(back.get(48), filled(48));

  // 123 announced, 99 read: the rest is left over and the answer refused.
  Message cut;
  // The row's maximum of 99 cuts the read short, and 24 of the 123 bytes remain after the last
  // marked field.
  EXPECT_EQ(unpack(cm(), concat({{0x02, 0x10}, bitmap, {0x01, 0x23}, filled(123)}), &cut), 1u);
  // The cut value is still in the message although the unpack failed, so a caller has to look at
  // the result before it uses any field.
  EXPECT_EQ(cut.get(48), filled(99));
}

TEST(Iso8583Unpack, InputMustEndExactlyWithTheLastField) {
  // One byte of message type, then five of bitmap in which 0x60 marks fields 2 and 3. Field 2 is
  // 00 0C, and field 3 is the last four bytes.
  const Bytes answer = {0x21, 0x60, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x0A};
  Message exact;
  ASSERT_EQ(unpack(voriso(), answer, &exact), 0u);
  EXPECT_EQ(exact.get(0), Bytes({0x21}));
  EXPECT_EQ(exact.get(3), Bytes({0x00, 0x00, 0x00, 0x0A}));

  Bytes longer = answer;
  longer.push_back(0x00);
  Message more;
  EXPECT_EQ(unpack(voriso(), longer, &more), 1u);

  // A field reaching past the end is not read; those before it stay.
  Message shorter;
  // Field 3 has three of its four bytes left. It must be refused whole and not stored short.
  EXPECT_EQ(unpack(voriso(), Bytes(answer.begin(), answer.end() - 1), &shorter), 1u);
  EXPECT_TRUE(shorter.has(2));
  EXPECT_FALSE(shorter.has(3));

  // Ending on a field boundary leaves the later marked fields absent.
  Message boundary;
  // Eight bytes end right after field 2. This counts as success, so the caller must check with
  // HaveField that a field it needs has come.
  EXPECT_EQ(unpack(voriso(), Bytes(answer.begin(), answer.begin() + 8), &boundary), 0u);
  EXPECT_TRUE(boundary.has(2));
  EXPECT_FALSE(boundary.has(3));

  const ZEL_ISO8583_FIELD_TABLE handler = voriso();
  Message empty;
  // No input at all is accepted too and leaves the message without fields.
  EXPECT_EQ(ZEL_ISO8583_MSG_Unpack(&handler, nullptr, 0, &empty.m), 0u);
  for (uint32_t f = 0; f < 129; ++f) EXPECT_FALSE(empty.has(f)) << f;
}

TEST(Iso8583Pack, NeverWritesPastTheOutputsCapacity) {
  Message message;
  message.set(0, {0x20});
  message.set(4, filled(40));
  message.set(40, filled(4));
  const Packed whole = pack(voriso(), message);
  ASSERT_EQ(whole.result, 0u);
  // Message type, bitmap, field 4 with its length byte, and field 40.
  ASSERT_EQ(whole.bytes.size(), 1u + 5 + 41 + 4);
  const auto capacity = static_cast<uint32_t>(whole.bytes.size());
  EXPECT_EQ(pack(voriso(), message, capacity).bytes, whole.bytes);
  // The shortages put the end at different places: inside field 40, right before it, one byte into
  // field 4's value from its end, right after the bitmap, and at no room at all. pack() also
  // checks its marker byte in each case.
  for (uint32_t short_by : {1u, 4u, 5u, 45u, capacity}) {
    EXPECT_EQ(pack(voriso(), message, capacity - short_by).result, 1u) << short_by;
  }
}

TEST(Iso8583Message, FieldNumbersAbove128AreRefused) {
  Message message;
  // 128 is the last field number whatever table is used later, so 129 is refused when it is set.
  EXPECT_EQ(message.set(129, {1}), 1u);
  EXPECT_EQ(message.set(128, {1}), 0u);
  EXPECT_FALSE(message.has(129));
  const char* text = "x";
  EXPECT_EQ(ZEL_ISO8583_MSG_GetField_Str(129, &message.m, &text), 1u);
  // The pointer started at a real text, so the failed call must have cleared it; a caller cannot
  // go on with an old value by mistake.
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(ZEL_ISO8583_MSG_HaveField(1, nullptr), 0u);
}

TEST(Iso8583Message, HeapModeKeepsTheLastValueAndEndsItWithANul) {
  Message message;
  // The lengths go up, down and to 0, so that storage has to grow and a shorter value must not
  // show the tail of a longer one. Deriving the fill byte from the length makes each value
  // different from the one before.
  for (size_t n : {3u, 2000u, 5u, 3000u, 0u, 7u}) {
    const Bytes value = filled(n, static_cast<uint8_t>(n));
    ASSERT_EQ(message.set(9, value), 0u);
    EXPECT_EQ(message.get(9), value);
    const char* text = nullptr;
    ASSERT_EQ(ZEL_ISO8583_MSG_GetField_Str(9, &message.m, &text), 0u);
    // The NUL lies just past the reported length and is not counted in it.
    EXPECT_EQ(text[n], '\0');
  }
  // A value taken from the field's own bytes.
  message.set(9, bytes_of("abc"));
  const uint8_t* own = message.m.fields[9].data;
  // Source and target overlap here: the new value has to be taken before the old storage is
  // released or written over.
  ASSERT_EQ(ZEL_ISO8583_MSG_SetField_Bin(9, own + 1, 2, &message.m), 0u);
  EXPECT_EQ(message.get(9), bytes_of("bc"));
  ASSERT_EQ(ZEL_ISO8583_MSG_SetField_Str(3, nullptr, &message.m), 0u);
  // A null text sets the field to an empty value, which is not the same as leaving it absent.
  EXPECT_TRUE(message.has(3));
  EXPECT_EQ(message.get(3), Bytes());
}

// Values lie one after another in the caller's ten bytes, each with its NUL. "abcd" takes five;
// "12345" needs six and is refused; "1234" then fits exactly, so the refused one must not have
// used up any space.
TEST(Iso8583Message, BufferModeRefusesASecondSetAndWhatDoesNotFit) {
  uint8_t buffer[10];
  ZEL_ISO8583_MESSAGE message;
  ZEL_ISO8583_MSG_Init(buffer, sizeof buffer, &message);
  EXPECT_EQ(ZEL_ISO8583_MSG_SetField_Str(2, "abcd", &message), 0u);
  // Refused because field 2 is already set, not for lack of room: five bytes are still free.
  EXPECT_EQ(ZEL_ISO8583_MSG_SetField_Str(2, "x", &message), 1u);
  EXPECT_EQ(ZEL_ISO8583_MSG_SetField_Str(3, "12345", &message), 1u);
  EXPECT_EQ(ZEL_ISO8583_MSG_SetField_Str(3, "1234", &message), 0u);
  const char* text = nullptr;
  ZEL_ISO8583_MSG_GetField_Str(2, &message, &text);
  EXPECT_STREQ(text, "abcd");
  // The text returned points into the caller's buffer, which must therefore live as long as the
  // message is used.
  EXPECT_EQ(text, reinterpret_cast<const char*>(buffer));
  ZEL_ISO8583_MSG_Free(&message);
}

TEST(Iso8583Message, EndianSetReversesTheBytes) {
  Message message;
  const uint8_t little[4] = {0x04, 0x03, 0x02, 0x01};
  // The argument before the message chooses the order: 1 reverses the bytes, 0 stores them as
  // given.
  ASSERT_EQ(ZEL_ISO8583_MSG_SetField_Bin_Endian(3, little, 4, 1, &message.m), 0u);
  EXPECT_EQ(message.get(3), Bytes({0x01, 0x02, 0x03, 0x04}));
  ASSERT_EQ(ZEL_ISO8583_MSG_SetField_Bin_Endian(3, little, 4, 0, &message.m), 0u);
  EXPECT_EQ(message.get(3), Bytes(little, little + 4));
  // With 2 as its first argument the call reports success and sets nothing; with 1 it sets the
  // field. The result alone does not tell whether a value was stored.
  EXPECT_EQ(ZEL_ISO8583_MSG_SetField(2, 5, "x", &message.m), 0u);
  EXPECT_FALSE(message.has(5));
  EXPECT_EQ(ZEL_ISO8583_MSG_SetField(1, 5, "x", &message.m), 0u);
  EXPECT_EQ(message.get(5), bytes_of("x"));
}

class Iso8583Dump : public ZelLogTest {};

TEST_F(Iso8583Dump, SecretFieldsShowTheirLengthOnly) {
  Message message;
  message.set(0, {0x20});
  message.set(2, {0x00, 0x0C});
  message.set(4, bytes_of("6037991234567890"));
  message.set(6, {0xDE, 0xAD, 0xBE, 0xEF, 0x12, 0x34, 0x56, 0x78});
  message.set(38, bytes_of("PIN"));
  const ZEL_ISO8583_FIELD_TABLE handler = voriso();
  const std::string log = zel_test_logged([&] { ZEL_ISO8583_MSG_Dump(0, &handler, &message.m); });
  // A line gives the field number, the length in decimal and the bytes in hexadecimal. For fields
  // 4, 6 and 38 of this set two asterisks replace the bytes, so the length is all that shows. The
  // whole text is compared, which also fixes the "\n\r" line ends.
  EXPECT_EQ(log,
            "--------------- ISO8583 MSG DUMP ---------------\n\r"
            "[000] [01] 20\n\r"
            "[002] [02] 00 0c\n\r"
            "[004] [16] **\n\r"
            "[006] [08] **\n\r"
            "[038] [03] **\n\r"
            "------------------------------------------------\n\r");

  // Which fields are hidden depends on the set: here they are 35, 52 and 96, while field 11 is
  // shown in full.
  Message card;
  card.set(35, bytes_of("6037991234567890=2512"));
  card.set(52, bytes_of("0123456789ABCDEF"));
  card.set(96, filled(16, 0x11));
  card.set(11, {0x00, 0x00, 0x01});
  const ZEL_ISO8583_FIELD_TABLE cm_handler = cm();
  const std::string cm_log = zel_test_logged([&] { ZEL_ISO8583_MSG_Dump(0, &cm_handler, &card.m); });
  EXPECT_NE(cm_log.find("[011] [03] 00 00 01"), std::string::npos);
  EXPECT_NE(cm_log.find("[035] [21] **"), std::string::npos);
  EXPECT_NE(cm_log.find("[052] [16] **"), std::string::npos);
  EXPECT_NE(cm_log.find("[096] [16] **"), std::string::npos);
  // Looks for field 96's bytes in the form a dump would give them, in case they appear anywhere
  // else in the text.
  EXPECT_EQ(cm_log.find("11 11"), std::string::npos);
}

// Both threads dump at once; every line still belongs to one field.
TEST_F(Iso8583Dump, ConcurrentDumpsKeepTheirLinesWhole) {
  Message a;
  Message b;
  // Each message is filled with one byte value of its own, so a line mixed from both threads would
  // match neither expected line.
  a.set(2, filled(200, 0xAA));
  b.set(2, filled(200, 0xBB));
  const ZEL_ISO8583_FIELD_TABLE handler = voriso();
  const std::string log = zel_test_logged([&] {
    std::thread other([&] {
      for (int i = 0; i < 50; ++i) ZEL_ISO8583_MSG_Dump(0, &handler, &b.m);
    });
    for (int i = 0; i < 50; ++i) ZEL_ISO8583_MSG_Dump(0, &handler, &a.m);
    // Joined inside the captured call, so that the other thread's last lines are in the log before
    // it is read.
    other.join();
  });
  std::string line_a = "[002] [200]";
  std::string line_b = line_a;
  for (int i = 0; i < 200; ++i) {
    line_a += " aa";
    line_b += " bb";
  }
  size_t lines = 0;
  // The step is made at the end of the body, past the two characters that end a line. The
  // assertion on the search keeps a missing line end from sending the loop back to the start.
  for (size_t at = 0; at < log.size();) {
    const size_t end = log.find("\n\r", at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = log.substr(at, end - at);
    // Frame lines start with a dash and are passed over, since the two threads' frames may fall
    // between each other's lines.
    if (line[0] == '[') {
      EXPECT_TRUE(line == line_a || line == line_b) << line.substr(0, 40);
      ++lines;
    }
    at = end + 2;
  }
  // Two threads with 50 dumps of one field each: no line may be lost or doubled.
  EXPECT_EQ(lines, 100u);
}

}  // namespace
