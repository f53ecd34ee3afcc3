// Work shifts: the shift history in "shift.db", the current shift mirrored
// in pos_config, and the operations of the shift menu and the idle loop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "core/system.h"

inline constexpr int32_t ZEL_SHIFT_VERSION = 1;

// A row of table `shift`.
struct ShiftRecord {
  uint32_t id;
  uint32_t number;
  DateTimeRecord start;
  DateTimeRecord end;   // all zero while the shift is open
};

// Opens (creating) "shift.db" with its table; 2 and "Can't open shift
// file!" when it cannot be opened.
ResultCode zel_shift_open();
void zel_shift_close_database();
// Schema upgrade, the current shift into pos_config, and shift 1 when shift
// mode is on and no shift is current.
ResultCode zel_shift_init();
// The newest row into pos_config; pos_config unchanged when none is read.
ResultCode zel_shift_get_currentshift_info();
// The current shift number with shift mode on ("shst" non-zero), else 0.
uint32_t zel_shift_get_currentshift_number();
uint8_t zel_shift_is_enable();
// 1 when today's date is later than the current shift's start date.
uint8_t zel_shift_is_newday();
// Prints the current shift's table, closes it and opens the next (shift 1
// on a new day). Refused before anything is printed or closed when it is
// not a new day and the day's limit is reached (0) or the clock is behind
// the shift's start (2).
ResultCode zel_shift_add();
// Opens a shift of that number starting now and makes it current.
ResultCode zel_shift_add_shift_num(uint32_t number);
// The per-type table of the newest shift of that number (to now for the
// current one); "etelaat mojood nist" and 257 when there is none.
ResultCode zel_shift_print_report(uint32_t number);
ResultCode zel_shift_print_currentshiftreport();
// Shows the current shift's number, start time and start date; 0.
ResultCode zel_shift_show_info();
// Empties the table and opens shift 0; the table alone.
ResultCode zel_shift_reset();
ResultCode zel_shift_reset_table();
// The newest row of that number (0: the newest row of all): 0, 257 when
// there is none, else the database's code.
ResultCode zel_shift_select(uint32_t number, ShiftRecord* shift);
ResultCode zel_shift_insert(uint32_t number, DateTimeRecord start, DateTimeRecord end);
ResultCode zel_shift_close(uint32_t id, DateTimeRecord end);
// Below version 1 (a file kept from an older software): turns shift mode on
// when a shift above 1 started within "shud" days of the last transaction.
ResultCode zel_shift_upgrade_schema();
ResultCode zel_shift_activation_after_update();

// Tests: the table printer and the message boxes (the language key, or the
// composed text of the shift information, and the kind) in place of the
// real ones; null members are the real calls.
struct ShiftCalls {
  ResultCode (*print_table)(uint8_t given, uint8_t with_time, DateTimeRecord start,
                            DateTimeRecord end, uint32_t shift_number);
  void (*shown)(const char* text, uint8_t kind);
};
void zel_shift_set_calls(const ShiftCalls* calls);
