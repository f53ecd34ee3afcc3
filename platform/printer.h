// Device SDK: the thermal printer, 384 dots a line. Data written are dot
// rows of 48 bytes, the leftmost dot in the top bit of the first byte, a set
// bit black.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int PRINTER_DOTS = 384;
inline constexpr int PRINTER_ROW_BYTES = PRINTER_DOTS / 8;

// States of printer_get_status besides other, passing, values.
inline constexpr int PRINTER_STATUS_READY = 0;
inline constexpr int PRINTER_STATUS_OVERHEAT = 2;
inline constexpr int PRINTER_STATUS_PAPER_OUT = 4;
inline constexpr int PRINTER_STATUS_NEEDS_RESET = 256;   // flag; printer_reset clears it

// A handle of the printer, or -1 with errno set (ENOENT for another device).
int printer_open(const char* device, int mode);
int printer_close(int fd);
// The bytes taken (at most length), or -1 with errno set: EIO while the
// printer is not ready or once the paper ends, EBADF for a handle that is not
// open.
int printer_write(int fd, const void* data, int length);
// The printer's state; -1 for a handle that is not open or a printer that
// does not answer.
int printer_get_status(int fd);
int printer_reset(int fd);

// The simulator's printer. The dot rows written make up jobs: a job ends
// when the printer has had nothing to print for a while (2000 ms unless set)
// or when a test ends it.
struct SimPrintJob {
  std::vector<std::vector<uint8_t>> rows;   // PRINTER_ROW_BYTES bytes each
  // Dot (x, y) of the job, true when black.
  bool dot(int x, int y) const;
};

// The status the printer reports; SIM_PRINTER_SILENT makes it not answer.
inline constexpr int SIM_PRINTER_SILENT = -1;
void sim_printer_set_status(int status);
int sim_printer_status();
// "ready", "overheat", "paper-out", "silent", "needs-reset" or a number to a
// status; false when the name is none of them.
bool sim_printer_status_from_name(const std::string& name, int* status);
// The paper left on the roll in dot rows; when it ends the printer reports
// paper-out. -1 (the default) for a roll that never ends.
void sim_printer_set_paper_rows(int64_t rows);
void sim_printer_set_job_gap_ms(uint32_t milliseconds);
void sim_printer_end_job();
std::vector<SimPrintJob> sim_printer_jobs();
int sim_printer_reset_count();
bool sim_printer_is_open();
// Writes the last job, or with `all` every job since the reset one under
// the other, as a PNG or (by the name's extension) a PBM picture, 384 dots
// wide. Answers "" or why it failed.
std::string sim_printer_write_paper(const std::string& path, bool all);
void sim_printer_reset();
