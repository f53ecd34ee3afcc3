// The thermal printer: the status check with its dialogs, bitmaps centred on
// the 384-dot line, packed into printer lines and written through one static
// staging area, and the band counter of the paper-roll estimate.
#include "devices/printer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/datetime.h"
#include "core/debug.h"
#include "core/system.h"
#include "platform/printer.h"
#include "storage/i18n.h"
#include "storage/virtual_files.h"
#include "ui/dialogs.h"
#include "ui/widget.h"

namespace {

constexpr const char* kPrinterDevice = "/dev/printer0";
constexpr int kPrinterMode = 1;
constexpr uint32_t kStatusWaitMs = 1000;
constexpr uint32_t kOverheatWaitMs = 30000;
constexpr uint32_t kOverheatSleepMs = 1000;
constexpr uint32_t kReplaceQuestionMs = 10000;
constexpr uint32_t kInsertRollMs = 20000;
constexpr uint8_t kJobTries = 2;

// One instance serves all jobs. A picture goes from the caller through image (only when it is
// narrower than the line), packed and write to the device, and each job overwrites what the last
// one left there.
struct PrinterState {
  // Negative while the printer is closed.
  int printer_handle = -1;
  // The staging area: the band counter, the centred image, the packed lines
  // and the write buffer, each for the largest job (384 bands of 384 dots).
  uint32_t consumed_bands = 0;
  PrinterJobEndHook job_end_hook = nullptr;
  uint8_t image[ZEL_PRINTER_STAGING_SIZE] = {};
  uint8_t packed[ZEL_PRINTER_STAGING_SIZE] = {};
  uint8_t write[ZEL_PRINTER_STAGING_SIZE] = {};
};

PrinterState& state() {
  static PrinterState instance;
  return instance;
}

// With the printer switched off in the configuration, the print calls succeed without touching the
// device.
bool enabled() { return zel_config_is_printer_enable() == 1; }

// Rounds up to whole bytes: 384 dots take 48 bytes, 385 would take 49.
size_t row_bytes(uint16_t width) { return (static_cast<size_t>(width) + 7) / 8; }

// The height counts bands of 8 dot rows, not rows: one band of 384 dots packs into 48 * 8 = 384
// bytes.
size_t packed_size(uint16_t width, uint16_t height) {
  return row_bytes(width) * 8 * height;
}

// Hands the bytes to the device until all are taken; answers the last
// write's result. A write that takes nothing would loop for ever: it counts
// as a failure.
int32_t write_all(const uint8_t* data, size_t length) {
  int32_t result = 0;
  size_t done = 0;
  while (done < length) {
    // The device may take only part of the bytes; the next round goes on behind them.
    result = printer_write(state().printer_handle, data + done, static_cast<int>(length - done));
    if (result <= 0) {
      ZEL_LOG(ZEL_LOG_WARNING, "printer write failed after %u of %u bytes: %s",
              static_cast<unsigned>(done), static_cast<unsigned>(length), std::strerror(errno));
      // A write of 0 bytes becomes -1, because callers recognise a failure by the sign.
      return result < 0 ? result : -1;
    }
    done += static_cast<size_t>(result);
  }
  return result;
}

// A narrower picture centred in the staging image: columns 0 to margin stay
// blank, the picture starts at margin + 1.
void centre(const Pixmap* source, uint16_t width, uint16_t bands, uint8_t* target) {
  // A picture 200 dots wide has a margin of 92 and fills columns 93 to 292. The width must be
  // below ZEL_PRINTER_DOTS: at 383 the last column is just reached, and a full line would run one
  // byte over.
  const size_t margin = (ZEL_PRINTER_DOTS - width) / 2;
  // The staging image still holds the previous part, which would show in the margins.
  std::memset(target, 0, static_cast<size_t>(ZEL_PRINTER_DOTS) * bands);
  for (size_t band = 0; band < bands; ++band) {
    std::memcpy(target + band * ZEL_PRINTER_DOTS + margin + 1, source + band * width, width);
  }
}

void show_plain(const char* text) { zel_widget_message("", text, ZEL_MESSAGE_PLAIN); }

// Overheated: a wait screen for 30 seconds, then one more look. 0 when the
// printer is usable again; otherwise the state read.
ResultCode wait_for_cooling() {
  char heat[ZEL_I18N_TEXT_SIZE];
  char wait[ZEL_I18N_TEXT_SIZE];
  char text[2 * ZEL_I18N_TEXT_SIZE];
  zel_i18n_gettext("hararate balaye printer", heat);
  zel_i18n_gettext("lotfan montazer bemanid", wait);
  snprintf(text, sizeof text, "%s\n%s", heat, wait);
  zel_widget_wait_message("", text);
  // Thirty sleeps of one second; the printer is not asked again until they are over.
  for (uint32_t waited = 0; waited < kOverheatWaitMs; waited += kOverheatSleepMs) {
    zel_sys_delay(kOverheatSleepMs);
  }
  zel_widget_clear_wait_message();
  const ResultCode status = zel_print_get_printer_status();
  return status == ZEL_PRINTER_OVERHEATED || status == ZEL_PRINTER_NO_ANSWER ? status
                                                                            : ZEL_PRINTER_READY;
}

// Out of paper: the user is asked to replace the roll until the printer has
// paper again. 0, or 4 when the user declines or lets a question time out.
void job_ended() {
  // The hook gets the running total, not the bands of one job, as the counter is not reset here.
  const PrinterJobEndHook hook = state().job_end_hook;
  if (hook != nullptr) hook(state().consumed_bands);
}

ResultCode ask_for_paper() {
  // What the old roll took is kept before the user may give up the job.
  job_ended();
  zel_print_status_alarm(ZEL_PRINTER_PAPER_OUT);
  char text[ZEL_I18N_TEXT_SIZE];
  uint8_t answer = 0;
  ResultCode asked = zel_widget_confirm_ex(
      "", zel_i18n_gettext("mayel be taviz kaghaz hastid question", text), &answer, 2,
      kReplaceQuestionMs);
  // Anything but an explicit yes, a time-out included, gives up the job.
  if (asked != ZEL_OK || answer != 1) return ZEL_CANCELLED;
  for (;;) {
    // Cleared each round so that the yes to the previous question cannot count for this one.
    answer = 0;
    asked = zel_widget_confirm_ex("", zel_i18n_gettext("rol kaghaz ra dar dastgah gharar dahid", text),
                                  &answer, 0, kInsertRollMs);
    if (asked != ZEL_OK || answer != 1) return ZEL_CANCELLED;
    const ResultCode status = zel_print_get_printer_status();
    // A printer that gives no answer is treated as still without paper, and the user is asked
    // again.
    if (status != ZEL_PRINTER_PAPER_OUT && status != ZEL_PRINTER_NO_ANSWER) return ZEL_OK;
  }
}

}  // namespace

ResultCode zel_print_open() {
  state().printer_handle = printer_open(kPrinterDevice, kPrinterMode);
  if (state().printer_handle < 0) {
    // A failed open is only logged; the handle stays negative and the answer is still ZEL_OK.
    ZEL_LOG(ZEL_LOG_WARNING, "cannot open the printer: %s", std::strerror(errno));
  }
  return ZEL_OK;
}

ResultCode zel_print_close() {
  PrinterState& s = state();
  if (s.printer_handle >= 0) {
    printer_close(s.printer_handle);
    // Makes a second close do nothing.
    s.printer_handle = -1;
  }
  return ZEL_OK;
}

ResultCode zel_print_printText(const char* text) {
  if (!enabled()) return ZEL_OK;
  // Comes before the test for a null text, so a call without text still checks the printer and
  // shows its dialogs.
  const ResultCode checked = zel_print_checkStatus_and_alarm(kJobTries);
  if (checked != ZEL_OK) return checked;
  if (text == nullptr) return ZEL_OK;
  const int32_t written = write_all(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
  return written < 0 ? ZEL_FAILURE : ZEL_OK;
}

ResultCode zel_print_printBitmap(const Pixmap* pixmap, uint16_t, uint16_t width, uint16_t height) {
  if (!enabled()) return ZEL_OK;
  // A wider picture must be refused here, since the margin in centre would wrap below zero.
  if (width > ZEL_PRINTER_DOTS) {
    ZEL_LOG(ZEL_LOG_WARNING, "a bitmap %u dots wide does not fit the line", width);
    return ZEL_FAILURE;
  }
  // A null pixmap is accepted with height 0, which leaves only the status check.
  if (pixmap == nullptr && height != 0) return ZEL_BAD_ARGUMENT;
  // Asked once for the whole picture, not again between its parts.
  const ResultCode checked = zel_print_checkStatus_and_alarm(kJobTries);
  if (checked != ZEL_OK) return checked;
  PrinterState& s = state();
  for (uint16_t done = 0; done < height;) {
    const uint16_t rest = static_cast<uint16_t>(height - done);
    // A tall picture goes out in parts that fit the staging area: with 384 bands as the most, 500
    // bands become 384 and then 116.
    const uint16_t bands = rest < ZEL_PRINTER_MAX_BANDS ? rest : ZEL_PRINTER_MAX_BANDS;
    // The source has one byte per column and band, so each band already printed is width bytes
    // further on.
    const Pixmap* part = pixmap + static_cast<size_t>(done) * width;
    // A picture of full width is packed straight from the caller's memory.
    if (width < ZEL_PRINTER_DOTS) {
      centre(part, width, bands, s.image);
      part = s.image;
    }
    zel_print_pack_bitmap(part, s.packed, sizeof s.packed, ZEL_PRINTER_DOTS, bands);
    if (zel_print_write_bitmap(s.packed, ZEL_PRINTER_DOTS, bands) < 0) return ZEL_FAILURE;
    done = static_cast<uint16_t>(done + bands);
  }
  // Counted only after the last part was written, so a picture that fails adds nothing.
  s.consumed_bands += height;
  return ZEL_OK;
}

ResultCode zel_print_feed(uint16_t bands) {
  static const Pixmap kBlankBand[ZEL_PRINTER_DOTS] = {};
  for (uint16_t band = 0; band < bands; ++band) {
    // Each blank band is a print of its own: the status is checked before it and it adds one to
    // the consumed roll.
    const ResultCode printed = zel_print_printBitmap(kBlankBand, 0, ZEL_PRINTER_DOTS, 1);
    if (printed != ZEL_OK) return printed;
  }
  return ZEL_OK;
}

ResultCode zel_print_startPrint() {
  // Nothing is sent here, as the print calls have already written their data; only the hook hears
  // of the total.
  job_ended();
  return ZEL_OK;
}

void zel_printer_set_job_end_hook(PrinterJobEndHook hook) { state().job_end_hook = hook; }

ResultCode zel_print_get_printer_status() {
  if (!enabled()) return ZEL_PRINTER_READY;
  const int handle = state().printer_handle;
  TickTimer timer = 0;
  zel_datetime_setTimer(&timer, kStatusWaitMs);
  // Looks at least once and then keeps asking until a clear state comes or the wait is over.
  do {
    switch (printer_get_status(handle)) {
      case PRINTER_STATUS_READY: return ZEL_PRINTER_READY;
      case PRINTER_STATUS_OVERHEAT: return ZEL_PRINTER_OVERHEATED;
      case PRINTER_STATUS_PAPER_OUT: return ZEL_PRINTER_PAPER_OUT;
      case PRINTER_STATUS_NEEDS_RESET:
      // Paper-out together with the reset flag is not reported yet: the printer is reset first and
      // then asked again.
      case PRINTER_STATUS_NEEDS_RESET | PRINTER_STATUS_PAPER_OUT:
        printer_reset(handle);
        break;
      // An unlisted state may pass, so it is asked again until the time is up.
      default:
        break;
    }
  } while (zel_datetime_checkTimer(timer) != ZEL_MORE);
  return ZEL_PRINTER_NO_ANSWER;
}

ResultCode zel_print_checkStatus_and_alarm(uint8_t tries) {
  if (!enabled()) return ZEL_OK;
  // With tries of 0 the loop is skipped and the printer counts as usable.
  ResultCode status = ZEL_PRINTER_READY;
  for (uint8_t attempt = 0; attempt < tries; ++attempt) {
    status = zel_print_get_printer_status();
    switch (status) {
      case ZEL_PRINTER_OVERHEATED:
        status = wait_for_cooling();
        // A printer that is still hot uses up one try, so two tries can mean two waits of 30
        // seconds.
        if (status == ZEL_PRINTER_READY) return ZEL_OK;
        break;
      case ZEL_PRINTER_PAPER_OUT:
        // Leaves at once whatever tries remain, because the questions run their own loop.
        // ZEL_CANCELLED from here tells callers that the user gave up, unlike ZEL_PRINTER_UNUSABLE
        // below.
        return ask_for_paper();
      case ZEL_PRINTER_NO_ANSWER: {
        char text[ZEL_I18N_TEXT_SIZE];
        show_plain(zel_i18n_gettext("printer reboot request", text));
        break;
      }
      default:
        return ZEL_OK;
    }
  }
  return status == ZEL_PRINTER_OVERHEATED || status == ZEL_PRINTER_PAPER_OUT ||
                 status == ZEL_PRINTER_NO_ANSWER
             ? ZEL_PRINTER_UNUSABLE
             : ZEL_OK;
}

ResultCode zel_print_status_alarm(uint8_t kind) {
  if (!enabled()) return ZEL_OK;
  char text[ZEL_I18N_TEXT_SIZE];
  // Each kind other than paper-out gets the same general text.
  if (kind == ZEL_PRINTER_PAPER_OUT) {
    zel_i18n_gettext("kaghaz chapgar tamam shode ast", text);
  } else {
    zel_i18n_gettext("chap na movafagh", text);
  }
  show_plain(text);
  return ZEL_OK;
}

ResultCode zel_print_pack_bitmap(const Pixmap* source, uint8_t* destination,
                                 size_t destination_size, uint16_t width, uint16_t height) {
  if (source == nullptr || destination == nullptr) return ZEL_BAD_ARGUMENT;
  const size_t line = row_bytes(width);
  // Tested before the first byte is stored, so a destination that is too small stays untouched.
  if (packed_size(width, height) > destination_size) return ZEL_FAILURE;
  uint8_t* out = destination;
  for (size_t band = 0; band < height; ++band) {
    const Pixmap* columns = source + band * width;
    // Turns columns into rows. A source byte holds 8 dots of one column with bit 0 in the first
    // row; an output byte holds 8 dots of one row with the leftmost in the top bit. Column 9 with
    // the value 0x04 is row 2, group 1, bit 1: on a 384-dot line, byte 2 * 48 + 1 = 97 gets 0x40.
    for (unsigned row = 0; row < 8; ++row) {
      for (size_t group = 0; group < line; ++group) {
        uint8_t byte = 0;
        for (unsigned bit = 0; bit < 8; ++bit) {
          const size_t column = group * 8 + bit;
          // The width test pads the last byte with blanks and keeps the read inside the band: at a
          // width of 10, columns 10 to 15 stay 0.
          if (column < width && ((columns[column] >> row) & 1) != 0) byte |= 0x80 >> bit;
        }
        *out++ = byte;
      }
    }
  }
  return ZEL_OK;
}

int32_t zel_print_write_bitmap(const uint8_t* packed, uint16_t width, uint16_t height) {
  // 0 means that nothing was written, which callers do not take as a failure.
  if (!enabled()) return 0;
  PrinterState& s = state();
  const size_t size = packed_size(width, height);
  if (packed == nullptr || size > sizeof s.write) return -1;
  std::memset(s.write, 0, sizeof s.write);
  std::memcpy(s.write, packed, size);
  // The answer is the last write's count and not the total, so only its sign is of use.
  return write_all(s.write, size);
}

ResultCode zel_printer_barcode_print(const char*, uint8_t, uint16_t, uint16_t) { return ZEL_OK; }

uint32_t zel_printer_get_consumed_roll() { return state().consumed_bands; }

ResultCode zel_printer_set_consumed_roll(uint32_t bands) {
  // Replaces the count without calling the hook.
  state().consumed_bands = bands;
  return ZEL_OK;
}

void zel_print_reset_state() {
  // The job-end hook stays registered.
  PrinterState& s = state();
  s.printer_handle = -1;
  s.consumed_bands = 0;
}
