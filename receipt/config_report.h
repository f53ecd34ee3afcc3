// The configuration report: how the terminal is set up, as a scrollable
// text on the screen or as a printed receipt. Every value is read from the
// configuration when the report is made. Main thread only.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "core/system.h"

struct MultilineText;

// The screen form: the page of at most 60 lines, two-line entries folded
// into one when the report would pass it. 0 after the view closes; the
// clock's or the network section's failure with nothing shown.
ResultCode zel_receipt_show_config();
// The paper form: 0 or the first failing step's code (the footer and the
// print start skipped after a failure).
ResultCode zel_receipt_print_config();
// "ver.sion" text of a version number: 20512 reads 2.05.12.
void zel_receipt_version_text(uint32_t version, char* out, size_t size);

// Tests: stand-ins for the print lines, the view and the clock; null
// members are the real calls.
struct ConfigReportCalls {
  ResultCode (*text)(const char* text, uint8_t alignment);
  ResultCode (*title)(const char* text);
  ResultCode (*key_value)(const char* key, const char* value);
  ResultCode (*line)();
  ResultCode (*date_time)(DateTimeRecord date_time);
  ResultCode (*gap)(uint8_t at_end);
  ResultCode (*footer)(uint32_t logo_kind, uint8_t reprint, uint8_t cardholder);
  ResultCode (*start_print)();
  ResultCode (*view)(const MultilineText* page);
  ResultCode (*show_or_print)(uint8_t* chosen, const char* title);
  // The width in dots of a screen row's text (Windows-1256).
  int32_t (*row_width)(const char* text);
};
void zel_receipt_set_config_report_calls(const ConfigReportCalls* calls);
