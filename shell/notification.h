// Timed host notices: the configured notice ("notifmsg") shown and printed
// again every "notiftime" (10 ms units), and one notice presented in one of
// six ways. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

// Presentation kinds of zel_notification.
inline constexpr uint32_t ZEL_NOTICE_PRINT_AND_SHOW = 0;
inline constexpr uint32_t ZEL_NOTICE_PRINT = 1;
inline constexpr uint32_t ZEL_NOTICE_SHOW = 2;
inline constexpr uint32_t ZEL_NOTICE_QR_PRINT_AND_SHOW = 3;
inline constexpr uint32_t ZEL_NOTICE_QR_PRINT = 4;
inline constexpr uint32_t ZEL_NOTICE_QR_SHOW = 5;

// The longest notice presented, in characters.
inline constexpr size_t ZEL_NOTICE_MAX_TEXT = 1024;

// Polled by the idle loop: 2 while the notice timer runs; when it has
// expired, presents "notifmsg" (kind 0, Persian) when it is set and re-arms
// the timer with "notiftime" (a "3600" stands in for a value that is not 1
// to 9 decimal digits or is 0); the re-arm's result. The first poll after
// start-up finds the timer expired.
ResultCode zel_notification_do();
// Beeps and presents one notice (kinds above); `persian` converts the text
// to the printer's glyphs first, and a text that does not convert into 512
// bytes ends the notice after its title line. A missing text or one longer
// than 1024 characters does nothing, not even the beep; kinds 6 and above
// only beep.
void zel_notification(uint32_t kind, const char* text, uint32_t persian);

// For tests: the tick the timer is measured against (null: the system
// tick), and the timer back to its start-up state.
void zel_notification_set_tick_source(uint32_t (*tick)());
void zel_notification_reset();
