// The rows of the two definition sets, one per field number, and the fields
// of each whose bytes the message dump leaves out.
#include "comm/iso8583_fields.h"

#include <array>

namespace {

using Row = ZEL_ISO8583_FIELD_FORMAT;

constexpr uint8_t kBinary = 8;

// Track 2, the PIN block, the working keys, voucher PINs and field 38 (which
// carries voucher PINs and card data).
constexpr uint8_t kVorisoSecret[] = {4, 6, 28, 33, 34, 38};
// Track 2, the PIN block and the key field.
constexpr uint8_t kCmSecret[] = {35, 52, 96};

// The fields of the CM set that differ from its common row.
struct CmRow {
  uint8_t field;
  Row row;
};

constexpr CmRow kCmSpecial[] = {
    {0, {8, 2, 0}},    {1, {10, 16, 0}},  {4, {8, 8, 0}},    {7, {8, 7, 0}},
    {11, {8, 3, 0}},   {12, {8, 7, 0}},   {24, {8, 2, 0}},   {32, {8, 99, 12}},
    {35, {1, 37, 8}},  {37, {8, 6, 0}},   {39, {8, 2, 0}},   {41, {8, 4, 0}},
    {42, {8, 8, 0}},   {48, {8, 99, 11}}, {52, {4, 16, 0}},  {53, {1, 48, 8}},
    {56, {4, 10, 0}},  {62, {1, 999, 3}}, {63, {1, 999, 9}}, {64, {8, 8, 0}},
    {96, {8, 999, 9}}, {128, {8, 8, 0}},
};

// Every other CM field: binary, one BCD length byte, up to 99 bytes.
constexpr Row kCmCommon = {1, 99, 2};

constexpr std::array<Row, ZEL_ISO8583_CM_ROWS> cm_rows() {
  std::array<Row, ZEL_ISO8583_CM_ROWS> rows{};
  for (Row& row : rows) row = kCmCommon;
  for (const CmRow& special : kCmSpecial) rows[special.field] = special.row;
  return rows;
}

constexpr std::array<Row, ZEL_ISO8583_CM_ROWS> kCmRows = cm_rows();

// Every VORISO field is binary but the five-byte bitmap; a kind-5 field
// carries at most 255 bytes and a kind-6 field 65,535, whatever the row says.
constexpr Row kVorisoRows[ZEL_ISO8583_VORISO_ROWS] = {
    {kBinary, 1, 0},      // 0 message type
    {11, 5, 0},           // 1 bitmap
    {kBinary, 2, 0},      // 2
    {kBinary, 4, 0},      // 3
    {kBinary, 256, 5},    // 4
    {kBinary, 4, 0},      // 5
    {kBinary, 8, 0},      // 6
    {kBinary, 256, 5},    // 7
    {kBinary, 2, 0},      // 8
    {kBinary, 256, 5},    // 9
    {kBinary, 1, 0},      // 10
    {kBinary, 256, 5},    // 11
    {kBinary, 6, 0},      // 12
    {kBinary, 4, 0},      // 13
    {kBinary, 2, 0},      // 14
    {kBinary, 2, 0},      // 15
    {kBinary, 4, 0},      // 16
    {kBinary, 4, 0},      // 17
    {kBinary, 256, 5},    // 18
    {kBinary, 1, 0},      // 19
    {kBinary, 1, 0},      // 20
    {kBinary, 256, 5},    // 21
    {kBinary, 256, 5},    // 22
    {kBinary, 65536, 6},  // 23
    {kBinary, 2, 0},      // 24
    {kBinary, 4, 0},      // 25
    {kBinary, 1, 0},      // 26
    {kBinary, 256, 5},    // 27
    {kBinary, 256, 5},    // 28
    {kBinary, 256, 5},    // 29
    {kBinary, 256, 5},    // 30
    {kBinary, 256, 5},    // 31
    {kBinary, 256, 5},    // 32
    {kBinary, 256, 5},    // 33
    {kBinary, 256, 5},    // 34
    {kBinary, 256, 5},    // 35
    {kBinary, 256, 5},    // 36
    {kBinary, 65536, 6},  // 37
    {kBinary, 65536, 6},  // 38
    {kBinary, 65536, 6},  // 39
    {kBinary, 4, 0},      // 40 MAC
};

}  // namespace

void ZEL_ISO8583_DEFS_voriso_GetHandler(ZEL_ISO8583_FIELD_TABLE* handler) {
  ZEL_ISO8583_COMMON_SetHandler(kVorisoRows, ZEL_ISO8583_VORISO_ROWS, handler);
  if (handler == nullptr) return;
  handler->secret_fields = kVorisoSecret;
  handler->secret_count = sizeof kVorisoSecret;
}

void ZEL_ISO8583_DEFS_CM_GetHandler(ZEL_ISO8583_FIELD_TABLE* handler) {
  ZEL_ISO8583_COMMON_SetHandler(kCmRows.data(), ZEL_ISO8583_CM_ROWS, handler);
  if (handler == nullptr) return;
  handler->secret_fields = kCmSecret;
  handler->secret_count = sizeof kCmSecret;
}
