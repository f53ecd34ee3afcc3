// Result codes shared by every operation of the terminal application.
// Every documented operation answers a ResultCode; values not named here pass
// SQLite result codes through unchanged.
#pragma once

#include <cstdint>

using ResultCode = int16_t;

inline constexpr ResultCode ZEL_OK = 0;
inline constexpr ResultCode ZEL_FAILURE = 2;            // failure or not found
inline constexpr ResultCode ZEL_MORE = 3;               // a row or entry is delivered
inline constexpr ResultCode ZEL_CANCELLED = 4;          // cancelled by the user
inline constexpr ResultCode ZEL_KEY_W = 5;              // navigation key 'W' in entries and lists
inline constexpr ResultCode ZEL_KEY_X = 6;              // navigation key 'X'
inline constexpr ResultCode ZEL_UNCHANGED = 7;          // Enter without a change in an entry
inline constexpr ResultCode ZEL_KEY_Y = 8;              // navigation key 'Y'
inline constexpr ResultCode ZEL_TIMEOUT = 10;
inline constexpr ResultCode ZEL_BAD_ARGUMENT = 11;      // missing argument or malformed text

// Data-directory files.
inline constexpr ResultCode ZEL_FILE_OPEN_FAILED = 91;
inline constexpr ResultCode ZEL_FILE_CLOSE_FAILED = 92;
inline constexpr ResultCode ZEL_FILE_READ_FAILED = 94;
inline constexpr ResultCode ZEL_FILE_WRITE_FAILED = 95;
inline constexpr ResultCode ZEL_FILE_DELETE_FAILED = 96;
inline constexpr ResultCode ZEL_FILE_MOVE_FAILED = 97;
inline constexpr ResultCode ZEL_FILE_ABSENT = 99;
inline constexpr ResultCode ZEL_FILE_SEEK_FAILED = 100;
inline constexpr ResultCode ZEL_FILE_TRUNCATE_FAILED = 101;
inline constexpr ResultCode ZEL_FILE_RENAME_FAILED = 102;
inline constexpr ResultCode ZEL_FILE_SIZE_FAILED = 103;

inline constexpr ResultCode ZEL_CODE_ALREADY_SET = 111;
inline constexpr ResultCode ZEL_NO_SERIAL_NUMBER = 121;
inline constexpr ResultCode ZEL_BAD_BILL_ID = 122;
inline constexpr ResultCode ZEL_BAD_PAYMENT_ID = 123;
inline constexpr ResultCode ZEL_WRONG_PASSWORD = 151;
inline constexpr ResultCode ZEL_TOO_MANY_TRIES = 152;

// Network failures after which the caller reopens its handle.
inline constexpr ResultCode ZEL_NET_FAILURE_171 = 171;
inline constexpr ResultCode ZEL_SEND_FAILED = 172;
inline constexpr ResultCode ZEL_RECEIVE_FAILED = 173;
inline constexpr ResultCode ZEL_NET_FAILURE_174 = 174;
inline constexpr ResultCode ZEL_NOT_CONNECTED = 175;
inline constexpr ResultCode ZEL_NO_PHYSICAL_LINK = 176;
inline constexpr ResultCode ZEL_LINE_BUSY = 177;
inline constexpr ResultCode ZEL_NET_CRITICAL = 178;     // the medium is reloaded
inline constexpr ResultCode ZEL_DIAL_IMPOSSIBLE = 179;
inline constexpr ResultCode ZEL_NO_SIMCARD = 180;       // network results only
inline constexpr ResultCode ZEL_IN_PROGRESS = 181;      // still in progress

inline constexpr ResultCode ZEL_MAC_CHECK_FAILED = 180;
inline constexpr ResultCode ZEL_UNPACK_FAILED = 190;
inline constexpr ResultCode ZEL_KEY_WRITE_FAILED = 203;
inline constexpr ResultCode ZEL_PINPAD_221 = 221;
inline constexpr ResultCode ZEL_PINPAD_222 = 222;
inline constexpr ResultCode ZEL_WIFI_FAILED = 242;
inline constexpr ResultCode ZEL_GENERIC_FAILURE = 257;

// Threads and mutexes.
inline constexpr ResultCode ZEL_THREAD_DEADLOCK = 700;
inline constexpr ResultCode ZEL_THREAD_NOT_PERMITTED = 701;
inline constexpr ResultCode ZEL_THREAD_BUSY = 702;
