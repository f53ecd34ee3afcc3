// The per-type table printed sideways: the report header, the title strip
// with the kinds of transaction and one strip per figure, each a column of
// eight cells turned a quarter turn across the paper.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "receipt/report.h"

// The header (date-time, title, range, terminal and merchant) and the title
// strip; *kind_count grows by one per kind placed (5, 6 with the credit
// purchase). 0 or the printer's code.
ResultCode zel_receipt_print_report_table_titles(const ReportFilter* filter, int32_t* kind_count,
                                                 uint16_t width, uint8_t continuation);
// One value strip: the title key's text, then cell i at cells + i * stride
// for i below count (at most seven), then "dash x 8" fillers.
ResultCode zel_receipt_print_report_table_structure(const char* cells, size_t stride,
                                                    int32_t count, const char* title_key,
                                                    uint16_t width);
ResultCode zel_receipt_TableReport_printHeader(ReportFilter filter, uint8_t continuation);
