// Simulated device SDK: the thermal printer. Dot rows written are collected
// into print jobs that tests read back and the "paper" command draws.
#include "platform/printer.h"

#include <png.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include "platform/control.h"

namespace {

using Clock = std::chrono::steady_clock;

// Stands in for the printer device with one state object behind a mutex. printer_write cuts
// incoming bytes into 48-byte dot rows and appends them to the newest job, starting another job
// after a pause, a close or sim_printer_end_job. The status gates writing: unless it is ready
// printer_write fails, and printer_write itself sets paper-out when a counted roll ends. The sim_
// calls steer status, paper and job gap, and hand out copies of the jobs or draw them as a
// picture.
constexpr const char* kDevice = "/dev/printer0";
constexpr int kHandle = 23;
constexpr uint32_t kDefaultJobGapMs = 2000;
constexpr size_t kRowBytes = PRINTER_ROW_BYTES;
// The tear line drawn between jobs on a picture of all of them.
constexpr int kTearRows = 8;

struct PrinterState {
  std::mutex mutex;
  bool open = false;
  int status = PRINTER_STATUS_READY;
  int64_t paper_rows = -1;
  uint32_t job_gap_ms = kDefaultJobGapMs;
  std::vector<SimPrintJob> jobs;
  std::vector<uint8_t> partial;   // bytes of a row not yet complete
  bool job_open = false;
  Clock::time_point last_write;
  int resets = 0;
};

PrinterState& state() {
  static PrinterState instance;
  return instance;
}

// Call with the mutex held. One fixed handle serves all opens, so a second printer_open gives the
// same number and a single printer_close shuts it for both.
bool check_open(const PrinterState& s, int fd) {
  if (s.open && fd == kHandle) return true;
  errno = EBADF;
  return false;
}

std::vector<uint8_t> tear_row(int row) {
  std::vector<uint8_t> bytes(kRowBytes, 0);
  if (row == kTearRows / 2) {
    for (uint8_t& byte : bytes) byte = 0xCC;
  }
  return bytes;
}

std::string write_png(const std::string& path, const std::vector<std::vector<uint8_t>>& rows) {
  std::vector<uint8_t> grey(rows.size() * PRINTER_DOTS, 255);
  for (size_t y = 0; y < rows.size(); ++y) {
    for (int x = 0; x < PRINTER_DOTS; ++x) {
      // Dot x sits in byte x / 8, top bit first: x = 10 is byte 1, shifted right by 7 - 2 = 5. A
      // set bit turns the white 255 into black 0.
      if ((rows[y][static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1) grey[y * PRINTER_DOTS + x] = 0;
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = PRINTER_DOTS;
  image.height = static_cast<png_uint_32>(rows.size());
  image.format = PNG_FORMAT_GRAY;
  if (png_image_write_to_file(&image, path.c_str(), 0, grey.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return "cannot write " + path;
  }
  return "";
}

// The raw PBM form packs dots as the rows do, top bit leftmost and 1 for black, so rows go out
// unchanged; 384 dots fill 48 bytes without padding.
std::string write_pbm(const std::string& path, const std::vector<std::vector<uint8_t>>& rows) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << "P4\n" << PRINTER_DOTS << " " << rows.size() << "\n";
  for (const auto& row : rows) file.write(reinterpret_cast<const char*>(row.data()), kRowBytes);
  return file ? "" : "cannot write " + path;
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

bool SimPrintJob::dot(int x, int y) const {
  if (x < 0 || x >= PRINTER_DOTS || y < 0 || static_cast<size_t>(y) >= rows.size()) return false;
  return (rows[static_cast<size_t>(y)][static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1;
}

int printer_open(const char* device, int) {
  PrinterState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (device == nullptr || std::strcmp(device, kDevice) != 0) {
    errno = ENOENT;
    return -1;
  }
  s.open = true;
  return kHandle;
}

int printer_close(int fd) {
  PrinterState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!check_open(s, fd)) return -1;
  s.open = false;
  s.job_open = false;
  return 0;
}

int printer_write(int fd, const void* data, int length) {
  PrinterState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!check_open(s, fd)) return -1;
  if (data == nullptr || length < 0) {
    errno = EINVAL;
    return -1;
  }
  if (s.status != PRINTER_STATUS_READY) {
    errno = EIO;
    return -1;
  }
  const Clock::time_point now = Clock::now();
  // The pause must exceed the gap: at exactly 2000 ms, with the default gap, the same job goes on.
  if (!s.job_open || now - s.last_write > std::chrono::milliseconds(s.job_gap_ms)) {
    s.jobs.emplace_back();
    // Bytes of an unfinished row from the last job are dropped here, so that each job starts at a
    // row's first dot.
    s.partial.clear();
    s.job_open = true;
  }
  s.last_write = now;
  size_t taken = static_cast<size_t>(length);
  if (s.paper_rows >= 0) {
    // Room is in bytes, less those already waiting in partial. With 2 rows left and 10 bytes
    // waiting it is 96 - 10 = 86, so a write of 100 takes 86, fills both rows and sets paper-out.
    // That write still answers 86; the next one fails on the status.
    const int64_t room = s.paper_rows * static_cast<int64_t>(kRowBytes) -
                         static_cast<int64_t>(s.partial.size());
    // An exact fit also ends the paper.
    if (room <= 0 || taken >= static_cast<size_t>(room)) {
      taken = room > 0 ? static_cast<size_t>(room) : 0;
      s.status = PRINTER_STATUS_PAPER_OUT;
    }
    if (taken == 0) {
      errno = EIO;
      return -1;
    }
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  SimPrintJob& job = s.jobs.back();
  for (size_t i = 0; i < taken; ++i) {
    s.partial.push_back(bytes[i]);
    if (s.partial.size() == kRowBytes) {
      job.rows.push_back(s.partial);
      s.partial.clear();
      // Only a positive count goes down: an endless roll stays at -1, and 0 cannot slip to -1 and
      // become endless.
      if (s.paper_rows > 0) --s.paper_rows;
    }
  }
  return static_cast<int>(taken);
}

int printer_get_status(int fd) {
  PrinterState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!check_open(s, fd)) return -1;
  return s.status;
}

int printer_reset(int fd) {
  PrinterState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!check_open(s, fd)) return -1;
  ++s.resets;
  // Silent is -1, all bits set, so clearing the flag would turn it into -257, a different status.
  // Overheat and paper-out bits survive a reset.
  if (s.status != SIM_PRINTER_SILENT) s.status &= ~PRINTER_STATUS_NEEDS_RESET;
  return 0;
}

void sim_printer_set_status(int status) {
  PrinterState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.status = status;
}

int sim_printer_status() {
  PrinterState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.status;
}

bool sim_printer_status_from_name(const std::string& name, int* status) {
  const std::pair<const char*, int> names[] = {
      {"ready", PRINTER_STATUS_READY},
      {"overheat", PRINTER_STATUS_OVERHEAT},
      {"paper-out", PRINTER_STATUS_PAPER_OUT},
      {"silent", SIM_PRINTER_SILENT},
      {"needs-reset", PRINTER_STATUS_NEEDS_RESET},
  };
  for (const auto& [text, value] : names) {
    if (name == text) {
      *status = value;
      return true;
    }
  }
  char* end = nullptr;
  const long value = std::strtol(name.c_str(), &end, 10);
  // Refuses an empty name, trailing characters as in "12x", and numbers outside -1 to 65535; a
  // number too big for long comes back as its limit and fails the range too. *status is then left
  // alone.
  if (name.empty() || *end != '\0' || value < -1 || value > 0xFFFF) return false;
  *status = static_cast<int>(value);
  return true;
}

void sim_printer_set_paper_rows(int64_t rows) {
  PrinterState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The status is not touched: after paper-out, new rows alone do not let printer_write go on
  // until the status is ready again.
  s.paper_rows = rows;
}

void sim_printer_set_job_gap_ms(uint32_t milliseconds) {
  PrinterState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.job_gap_ms = milliseconds;
}

void sim_printer_end_job() {
  PrinterState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.job_open = false;
}

std::vector<SimPrintJob> sim_printer_jobs() {
  PrinterState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.jobs;
}

int sim_printer_reset_count() {
  PrinterState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.resets;
}

bool sim_printer_is_open() {
  PrinterState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.open;
}

std::string sim_printer_write_paper(const std::string& path, bool all) {
  std::vector<std::vector<uint8_t>> rows;
  {
    PrinterState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Without `all` only the last job is drawn; the empty test keeps size() - 1 from wrapping. The
    // rows are copied under the lock, and the picture is written after it is released.
    const size_t first = all || s.jobs.empty() ? 0 : s.jobs.size() - 1;
    for (size_t j = first; j < s.jobs.size(); ++j) {
      if (j > first) {
        for (int row = 0; row < kTearRows; ++row) rows.push_back(tear_row(row));
      }
      rows.insert(rows.end(), s.jobs[j].rows.begin(), s.jobs[j].rows.end());
    }
  }
  // Only whole rows count, so a single job of fewer than 48 bytes gives this answer.
  if (rows.empty()) return "nothing printed";
  return ends_with(path, ".pbm") ? write_pbm(path, rows) : write_png(path, rows);
}

void sim_printer_reset() {
  PrinterState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.open = false;
  s.status = PRINTER_STATUS_READY;
  s.paper_rows = -1;
  s.job_gap_ms = kDefaultJobGapMs;
  s.jobs.clear();
  s.partial.clear();
  s.job_open = false;
  s.resets = 0;
}

std::string sim_command_paper(const SimWords& words) {
  if (words.empty() || words.size() > 2 || (words.size() == 2 && words[1] != "all")) {
    return "usage: paper <file.png|file.pbm> [all]";
  }
  return sim_printer_write_paper(words[0], words.size() == 2);
}

std::string sim_command_printer(const SimWords& words) {
  int status = 0;
  if (words.size() != 1 || !sim_printer_status_from_name(words[0], &status)) {
    return "usage: printer <ready|overheat|paper-out|silent|needs-reset|number>";
  }
  sim_printer_set_status(status);
  return "";
}
