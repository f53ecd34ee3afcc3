// Timed host notices.
#include "shell/notification.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <limits>

#include "core/convert.h"
#include "core/datetime.h"
#include "core/general.h"
#include "core/shaping.h"
#include "core/system.h"
#include "devices/printer.h"
#include "receipt/hprint.h"
#include "receipt/receipt.h"
#include "storage/config.h"
#include "storage/configuration.h"
#include "ui/widget.h"

namespace {

constexpr char kTitle[] = "** notification **";
constexpr char kDefaultTime[] = "3600";
constexpr size_t kTimeDigits = 9;
constexpr size_t kGlyphSize = 512;
constexpr uint32_t kScreenMs = 5000;
constexpr uint32_t kMillisecondsPerUnit = 10;

struct NoticeState {
  // Tick 1: the first poll after start-up finds the timer expired.
  TickTimer timer = 1;
  uint32_t (*tick)() = nullptr;
};

NoticeState& state() {
  static NoticeState notice_state;
  return notice_state;
}

uint32_t now() { return state().tick != nullptr ? state().tick() : zel_sys_get_tick(); }

// 1 to 9 decimal digits and not 0; anything else would re-arm at once and
// print the notice on every pass.
bool usable_time(const char* text) {
  const size_t length = std::strlen(text);
  if (length == 0 || length > kTimeDigits) return false;
  if (!zel_general_is_all_numeric(reinterpret_cast<const uint8_t*>(text),
                                  static_cast<uint16_t>(length))) {
    return false;
  }
  return std::strspn(text, "0") != length;
}

void finish_print() {
  zel_receipt_printFooter(0, 1, 0);
  zel_print_startPrint();
}

// The title, then the text: Persian through the printer's glyphs. False when
// the Persian text does not fit the glyph buffer.
bool print_text(const char* text, bool persian) {
  zel_hprint_title(kTitle);
  if (!persian) {
    zel_hprint_title(text);
    return true;
  }
  // A glyph text at most as long as its source: converting into room for the
  // longest notice tells a text that does not fit from one that does.
  char glyphs[ZEL_NOTICE_MAX_TEXT + 2];
  if (zel_str_StringToPOSEncoding(text, glyphs, sizeof glyphs) != ZEL_OK) return false;
  if (std::strlen(glyphs) >= kGlyphSize) return false;
  zel_hprint_farsi_message(glyphs, 3, 0, 0);
  return true;
}

}  // namespace

void zel_notification_set_tick_source(uint32_t (*tick)()) { state().tick = tick; }

void zel_notification_reset() { state().timer = NoticeState{}.timer; }

ResultCode zel_notification_do() {
  NoticeState& notice = state();
  const uint32_t tick = now();
  const ResultCode checked = zel_datetime_check_timer_at(notice.timer, tick);
  if (checked != ZEL_MORE) return checked;

  char time_text[32];
  snprintf(time_text, sizeof time_text, "%s", kDefaultTime);
  // One character more than a notice may hold, so that a longer one is
  // refused rather than cut.
  char message[ZEL_NOTICE_MAX_TEXT + 2] = "";
  const bool have_message =
      zel_config_get_text("configuration", "notifmsg", message, sizeof message) == ZEL_OK;
  bool have_time = false;
  if (have_message) {
    char configured[sizeof time_text] = "";
    have_time =
        zel_config_get_text("configuration", "notiftime", configured, sizeof configured) == ZEL_OK;
    if (have_time && usable_time(configured)) {
      snprintf(time_text, sizeof time_text, "%s", configured);
    }
  }
  if (have_message && have_time && message[0] != '\0') {
    zel_notification(ZEL_NOTICE_PRINT_AND_SHOW, message, 1);
  }
  // Nine digits of 10 ms units pass 32 bits of milliseconds: held at the
  // longest wait rather than wrapped to a short one.
  const uint64_t milliseconds =
      static_cast<uint64_t>(zel_str_Atoi(time_text, 10)) * kMillisecondsPerUnit;
  notice.timer = zel_datetime_deadline_from(
      now(), static_cast<uint32_t>(std::min<uint64_t>(milliseconds,
                                                      std::numeric_limits<uint32_t>::max())));
  return ZEL_OK;
}

void zel_notification(uint32_t kind, const char* text, uint32_t persian) {
  if (text == nullptr || std::strlen(text) > ZEL_NOTICE_MAX_TEXT) return;
  zel_config_beep();
  switch (kind) {
    case ZEL_NOTICE_PRINT_AND_SHOW:
    case ZEL_NOTICE_PRINT:
      if (!print_text(text, persian != 0)) return;
      finish_print();
      break;
    case ZEL_NOTICE_QR_PRINT_AND_SHOW:
    case ZEL_NOTICE_QR_PRINT:
      zel_hprint_title(kTitle);
      zel_hprint_qrcode(text);
      if (kind == ZEL_NOTICE_QR_PRINT_AND_SHOW) zel_widget_show_qrcode(text, kScreenMs);
      finish_print();
      break;
    case ZEL_NOTICE_QR_SHOW:
      zel_widget_show_qrcode(text, kScreenMs);
      return;
    default:
      break;
  }
  if (kind == ZEL_NOTICE_PRINT_AND_SHOW || kind == ZEL_NOTICE_SHOW) {
    uint8_t key = 0;
    zel_widget_show_message_ex("", text, nullptr, &key, static_cast<uint8_t>(persian), kScreenMs,
                               0);
  }
}
