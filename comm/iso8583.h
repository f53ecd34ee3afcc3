// The ISO 8583 library under both host packet flavours: a message of 129
// field slots, and one generic packer that lays each field out on the wire
// as its definition row says (type, maximum, length-prefix kind). The packer
// knows no field number and no flavour; the definition sets are data
// (comm/iso8583_fields.h). The library answers its own codes, not
// ResultCode: 0 success, 1 failure, 1000 an allocation failed.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t ZEL_ISO8583_OK = 0;
inline constexpr uint32_t ZEL_ISO8583_FAILURE = 1;
inline constexpr uint32_t ZEL_ISO8583_NO_MEMORY = 1000;

inline constexpr uint32_t ZEL_ISO8583_FIELDS = 129;  // fields 0 to 128

// Field type codes; the row's code indexes the packer dispatch table.
inline constexpr uint8_t ZEL_ISO8583_NUMERIC = 0;     // also 2: digits as packed BCD
inline constexpr uint8_t ZEL_ISO8583_BINARY = 1;      // also 8, 9: bytes as they are
inline constexpr uint8_t ZEL_ISO8583_TEXT = 4;        // also 3, 5, 6, 7: characters, space-padded
inline constexpr uint8_t ZEL_ISO8583_BITMAP = 10;     // 8 bytes, a second 8 when needed
inline constexpr uint8_t ZEL_ISO8583_VOR_BITMAP = 11; // 5 bytes, fields 2 to 40
inline constexpr uint8_t ZEL_ISO8583_BITMAP_HEX = 12; // the binary bitmap as hexadecimal text
inline constexpr uint8_t ZEL_ISO8583_TYPES = 13;

// One definition row: how one field number is laid out.
struct ZEL_ISO8583_FIELD_FORMAT {
  uint8_t type;        // 0 to 12
  uint32_t maximum;    // digits (numeric), else bytes; a fixed field's size
  uint8_t prefix;      // length-prefix kind; 0 is a fixed field
};

// A definition set's handler: its rows (row i is field i) and, beside them,
// the fields whose bytes the dump never shows (track 2, PIN blocks, keys,
// voucher PINs).
struct ZEL_ISO8583_FIELD_TABLE {
  const ZEL_ISO8583_FIELD_FORMAT* rows;
  uint8_t count;
  const uint8_t* secret_fields;
  uint8_t secret_count;
};

struct ZEL_ISO8583_FIELD {
  uint32_t length;
  uint8_t* data;  // null: absent; the bytes are followed by one NUL
};

inline constexpr size_t ZEL_ISO8583_LOCAL_STORAGE = 1024;

// One message. Buffer mode carves field storage from the caller's buffer;
// heap mode (no buffer) takes small fields from the record's own storage and
// gives each larger one a heap block, so that a typical host message needs
// no allocation at all. The record holds pointers into itself: it is never
// copied, only initialised, used and freed in place.
struct ZEL_ISO8583_MESSAGE {
  uint8_t* next;  // buffer mode: next free byte; null in heap mode
  uint8_t* end;
  ZEL_ISO8583_FIELD fields[ZEL_ISO8583_FIELDS];
  uint32_t local_used;
  uint32_t heap_blocks;  // fields whose storage is a heap block of their own
  uint32_t top;          // slots at and above it are untouched since Init
  alignas(8) uint8_t local[ZEL_ISO8583_LOCAL_STORAGE];
};

// Handlers.
// Clears the handler (no secret fields) and stores the rows and their count.
void ZEL_ISO8583_COMMON_SetHandler(const ZEL_ISO8583_FIELD_FORMAT* rows, uint8_t count,
                                   ZEL_ISO8583_FIELD_TABLE* handler);

// Message. Init clears the record; a non-null buffer selects buffer mode
// over [buffer, buffer + size). Free releases heap blocks and clears the
// record, which must be initialised again before reuse.
uint32_t ZEL_ISO8583_MSG_Init(uint8_t* buffer, uint32_t size, ZEL_ISO8583_MESSAGE* message);
uint32_t ZEL_ISO8583_MSG_Free(ZEL_ISO8583_MESSAGE* message);
// Field 129 or above fails with 1. Heap mode replaces a present field; buffer
// mode refuses it (1), and refuses a field that does not fit (1).
uint32_t ZEL_ISO8583_MSG_SetField_Bin(uint32_t field, const uint8_t* bytes, uint32_t length,
                                      ZEL_ISO8583_MESSAGE* message);
uint32_t ZEL_ISO8583_MSG_SetField_Str(uint32_t field, const char* text, ZEL_ISO8583_MESSAGE* message);
// With reverse set the field receives the bytes in reverse order (a number in
// the terminal's little-endian order goes out big-endian).
uint32_t ZEL_ISO8583_MSG_SetField_Bin_Endian(uint32_t field, const uint8_t* bytes, uint32_t length,
                                             uint8_t reverse, ZEL_ISO8583_MESSAGE* message);
// Modes 0 and 1 set the field from a text; any other mode does nothing.
uint32_t ZEL_ISO8583_MSG_SetField(uint32_t mode, uint32_t field, const char* text,
                                  ZEL_ISO8583_MESSAGE* message);
// 1 when the message is given, the field at most 128 and present; else 0.
uint32_t ZEL_ISO8583_MSG_HaveField(uint32_t field, const ZEL_ISO8583_MESSAGE* message);
// The field's NUL-terminated bytes; 1 with the outputs null and 0 when absent.
uint32_t ZEL_ISO8583_MSG_GetField_Str(uint32_t field, const ZEL_ISO8583_MESSAGE* message,
                                      const char** text);
uint32_t ZEL_ISO8583_MSG_GetField_Bin(uint32_t field, const ZEL_ISO8583_MESSAGE* message,
                                      const uint8_t** bytes, uint32_t* length);
// Packs the message into output, which holds capacity bytes; *size is the
// number written, 0 on any failure (a value longer than its field or its
// prefix's range, an unwritable prefix kind, an output too small: 1).
uint32_t ZEL_ISO8583_MSG_Pack(const ZEL_ISO8583_FIELD_TABLE* handler, const ZEL_ISO8583_MESSAGE* message,
                              uint8_t* output, uint32_t capacity, uint32_t* size);
// Unpacks size bytes into a message fresh from Init. 1 when a field reaches
// past the end, bytes are left over after the last field, a length prefix is
// not a number of its form, or a bitmap names a field above 128. The fields
// read before a failure stay in the message.
uint32_t ZEL_ISO8583_MSG_Unpack(const ZEL_ISO8583_FIELD_TABLE* handler, const uint8_t* input,
                                uint32_t size, ZEL_ISO8583_MESSAGE* message);
// Logs the present fields at level 600, one line each; the handler's secret
// fields show their length only. The first argument is not used.
uint32_t ZEL_ISO8583_MSG_Dump(uint32_t unused, const ZEL_ISO8583_FIELD_TABLE* handler,
                              const ZEL_ISO8583_MESSAGE* message);

// Memory and text utilities of the library.
uint32_t ZEL_MEM_malloc(size_t size, void** block);
// A zero-filled block of count x size bytes; count 0 gives null and 0, a
// failure null and 1000.
uint32_t ZEL_MEM_callocWithInit(size_t count, size_t size, void** block);
uint32_t ZEL_MEM_swap(uint8_t* bytes, uint32_t n);  // reverses n bytes in place
uint32_t ZEL_STR_StrLen(const char* text);          // 0 for a null text
// Copies at most maximum characters and ends the copy: destination holds
// maximum + 1 bytes. A null source gives an empty text.
char* ZEL_STR_StrCpy(char* destination, const char* source, uint32_t maximum);
