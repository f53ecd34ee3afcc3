// The debug log: the one diagnostic channel of the process. Lines are built in
// the system's line format and written to the current output: off (0), the
// USB device port (3), "debug.log" in the data directory (5) or standard
// output (any other value; the developer settings use 4). "debug.log" is
// moved to "debug.log.1" once it holds 1 MB, replacing the older file.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/result.h"

inline constexpr int16_t ZEL_LOG_CRITICAL = 200;
inline constexpr int16_t ZEL_LOG_WARNING = 400;
inline constexpr int16_t ZEL_LOG_INFO = 600;

inline constexpr uint32_t ZEL_LOG_OFF = 0;
inline constexpr uint32_t ZEL_LOG_USB = 3;
inline constexpr uint32_t ZEL_LOG_STDOUT = 4;
inline constexpr uint32_t ZEL_LOG_FILE = 5;

// Format flag bits of zel_debug_printf.
inline constexpr uint8_t ZEL_LOG_TAG = 1;
inline constexpr uint8_t ZEL_LOG_FILE_NAME = 2;
inline constexpr uint8_t ZEL_LOG_LINE = 4;
inline constexpr uint8_t ZEL_LOG_FUNCTION = 8;
inline constexpr uint8_t ZEL_LOG_ALL = 15;

// A line holds at most this many bytes, its NUL included, before "\n\r".
inline constexpr int ZEL_LOG_LINE_SIZE = 2048;

// Every thread that logs reads the threshold, the main thread sets it (the
// configured level, muting): atomic, so the read is defined.
extern std::atomic<int16_t> gLogLevel;   // a line is written when its level is at most this
extern int16_t savedGLogLevel;           // the threshold put aside while muted (main thread)

// The callers' file-name column: the source file's name and a blank.
#define ZEL_SOURCE_NAME __FILE_NAME__ " "
#define ZEL_LOG(level, ...) \
  zel_debug_printf((level), ZEL_SOURCE_NAME, __func__, __LINE__, ZEL_LOG_ALL, __VA_ARGS__)

ResultCode zel_debug_init();
ResultCode zel_debug_close();
void zel_debug_set_level(int16_t level);
int16_t zel_debug_get_level();
// Answers the result of the open or close it made, 0 when the mode was
// already in force. The new mode is kept even when its open failed. Waits for
// a line being written to end.
ResultCode zel_debug_set_output(uint32_t mode);
// Where a crash report goes, read without a lock (safe in a signal handler):
// the log file while the log goes to "debug.log", standard output while it
// goes there, standard error otherwise.
int zel_debug_crash_descriptor();
uint32_t zel_debug_get_output();
// 1 mutes (puts the threshold aside), 0 restores; repeating either is harmless.
void zel_debug_silent(uint8_t on);

// Builds one line and writes it. 0 without formatting anything when the
// output is off or the level is above the threshold; else the write's result
// (10 when the log mutex was not taken within 100 ms and the line dropped).
// A line that shows its source line (ZEL_LOG_LINE) is counted by it: past a
// burst of 100, at most 20 a second are written, and the count of the others
// is written once their second is over.
ResultCode zel_debug_printf(int16_t level, const char* file, const char* function, int32_t line,
                            uint8_t flags, const char* format, ...)
    __attribute__((format(printf, 6, 7)));
// Writes the text and "\n\r" as one line under the log mutex.
ResultCode zel_debug_println(const char* text);
// Writes the text without line end and without the mutex.
ResultCode zel_debug_print(const char* text);
// The text, then the value by "%02x"; no line end.
ResultCode zel_debug_printlnHEX(const char* text, uint16_t value);
// The caption without line end, then the hex dump, then an empty line;
// nothing (0) when the output is off or the threshold is below 600.
ResultCode zel_debug_printHEX(const char* caption, const void* data, uint32_t length);
// A line holding " ", then one line per 16 bytes: offset, cells, characters.
ResultCode zel_debug_Dump_Hex(const void* data, uint32_t length);

// The service port the log goes to in mode ZEL_LOG_USB. The communication
// subsystem hands its port over at start-up; the caller keeps the table
// alive. Without a port, choosing that mode answers 2 and its lines are lost.
struct DebugPort {
  ResultCode (*open)();
  ResultCode (*close)();
  ResultCode (*write)(const uint8_t* data, uint32_t count);
};
void zel_debug_set_port(const DebugPort* port);

// Back to the state of a fresh process (output off, threshold 600), for tests.
void zel_debug_reset_state();
