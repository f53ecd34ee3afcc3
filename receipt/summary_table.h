// The per-type summary table and the date-range dialog of the reports. The
// table itself is zel_report_PrintTransactionTable (receipt/report.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "receipt/report.h"

// The date-range dialog: start date (and with filter->with_times 1 its time,
// seconds 0), end date (and time, seconds 59; without times 00:00:00 to
// 23:59:59), today's Jalali date as default, converted to Gregorian. A
// start later than the end: "tarikh na motabar ast" and 2; the entries'
// codes otherwise (4, 10, 231).
ResultCode zel_report_SetFilter_Start_End_datetime(ReportFilter* filter);

// Tests: recording stand-ins for the strip printers, the summary, the end of
// the printout and the error message (given its language key); null
// members are the real calls.
struct ReportTableCalls {
  decltype(&zel_report_get_summery_ex) summary;
  ResultCode (*titles)(const ReportFilter* filter, int32_t* kind_count, uint16_t width,
                       uint8_t continuation);
  ResultCode (*structure)(const char* cells, size_t stride, int32_t count, const char* title_key,
                          uint16_t width);
  ResultCode (*feed)(uint16_t bands);
  ResultCode (*company_logo)(int32_t kind);
  ResultCode (*gap)(uint8_t at_end);
  ResultCode (*start_print)();
  void (*message)(const char* key);
};
void zel_report_set_table_calls(const ReportTableCalls* calls);
