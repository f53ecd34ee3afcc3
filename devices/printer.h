// The thermal printer on "/dev/printer0", 384 dots a line: bitmaps and blank
// feeds, the printer's state turned into dialogs before each job, and the
// counter of printed bands behind the paper-roll estimate. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

// A Pixmap is what fonts render into and the printer prints: `height` bands
// of 8 dot rows one after the other, each band `width` bytes, one per dot
// column from the left; bit k of a byte (bit 0 first) is dot row k of the
// band from the top, a set bit black. It is handed over by its first byte.
using Pixmap = uint8_t;

inline constexpr uint16_t ZEL_PRINTER_DOTS = 384;
inline constexpr uint16_t ZEL_PRINTER_MAX_BANDS = 384;   // bands one write takes
inline constexpr size_t ZEL_PRINTER_STAGING_SIZE =
    static_cast<size_t>(ZEL_PRINTER_DOTS) * ZEL_PRINTER_MAX_BANDS;

// Printer states in the program's terms.
inline constexpr ResultCode ZEL_PRINTER_READY = 0;
inline constexpr ResultCode ZEL_PRINTER_OVERHEATED = 1;
inline constexpr ResultCode ZEL_PRINTER_PAPER_OUT = 2;
inline constexpr ResultCode ZEL_PRINTER_NO_ANSWER = -1;
// The status check's answer for a printer still unusable after its tries.
inline constexpr ResultCode ZEL_PRINTER_UNUSABLE = 100;

// Opens the device; always 0 (a failed open shows up later as status errors).
ResultCode zel_print_open();
// Closes an open device; 0. Called on power-off.
ResultCode zel_print_close();
// Writes the text's bytes as they are once the status check (2 tries)
// passes: 0, the check's code, or 2 when the device refuses the write.
ResultCode zel_print_printText(const char* text);
// Prints a pixmap of width dots by height bands, centred when narrower than
// the line (x is not used). 0 when printed, and when the printer is
// disabled; the status check's code (4 declined, 100 unusable); 2 for a
// width above 384 dots or a device write error, which leave the band
// counter as it was. Taller pixmaps are printed 384 bands at a time.
ResultCode zel_print_printBitmap(const Pixmap* pixmap, uint16_t x, uint16_t width, uint16_t height);
// Prints `bands` blank bands one by one; the first failure is answered.
ResultCode zel_print_feed(uint16_t bands);
// Ends a print job: 0; tells the job-end hook.
ResultCode zel_print_startPrint();
// Called with the band counter when a print job ends and when the paper runs
// out, so that the counter is stored once a job instead of once a band.
using PrinterJobEndHook = void (*)(uint32_t consumed_bands);
void zel_printer_set_job_end_hook(PrinterJobEndHook hook);
// 0 ready, 1 overheated, 2 out of paper, -1 no usable answer within 1000 ms;
// 0 also while the printer is disabled.
ResultCode zel_print_get_printer_status();
// Waits for a usable printer with the user's help, `tries` times at most: 0
// ready (or disabled), 4 the user declined to replace the paper, 100 still
// not usable.
ResultCode zel_print_checkStatus_and_alarm(uint8_t tries);
// The alarm of a state: kind 2 paper out, any other a failed print; 0.
ResultCode zel_print_status_alarm(uint8_t kind);
// Packs a pixmap into printer lines: per band its 8 dot rows from the top,
// each row ceil(width / 8) bytes with the leftmost dot in the top bit. 0, or
// 2 when the lines do not fit destination_size.
ResultCode zel_print_pack_bitmap(const Pixmap* source, uint8_t* destination,
                                 size_t destination_size, uint16_t width, uint16_t height);
// Writes packed lines (the bytes of ceil(width / 8) x 8 x height) to the
// device until all are taken or a write fails; answers the last write's
// result (negative for a failure, 0 when disabled), -1 for more than the
// staging area holds.
int32_t zel_print_write_bitmap(const uint8_t* packed, uint16_t width, uint16_t height);
ResultCode zel_printer_barcode_print(const char* data, uint8_t kind, uint16_t width,
                                     uint16_t height);   // 0; nothing to do
// The counter of printed bands.
uint32_t zel_printer_get_consumed_roll();
ResultCode zel_printer_set_consumed_roll(uint32_t bands);

// Back to a closed printer and a zero counter, for tests.
void zel_print_reset_state();
