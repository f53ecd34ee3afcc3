// The idle screen and the advert rotation. The screen is drawn from scratch
// each time; only the rotation keeps state, on the main thread.
#include "ui/idle.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/battery.h"
#include "core/datetime.h"
#include "core/shaping.h"
#include "core/status_icons.h"
#include "core/system.h"
#include "core/text_encoding.h"
#include "devices/display.h"
#include "devices/font.h"
#include "financial/settle.h"
#include "storage/config.h"
#include "storage/i18n.h"
#include "storage/virtual_files.h"
#include "ui/dialogs.h"
#include "ui/layout.h"
#include "ui/widget.h"

namespace {

constexpr uint8_t kFontSlot = 5;
constexpr BackgroundId kBasePage = 2;
constexpr BackgroundId kCashRegisterPage = 3;
constexpr BackgroundId kFirstAdvert = 14;
// Ids run from kFirstAdvert up, here 14, 15 and 16. A larger count must still fit the four slots
// of advert_list and keep the last id below kNoBackground, or idle_background falls back to the
// ordinary page for it.
constexpr uint32_t kAdverts = 3;
// Ids from here on are not pictures of the display.
constexpr uint32_t kNoBackground = 30;

constexpr int kDateRight = 312;
constexpr int kTimeLeft = 5;
constexpr int kDateY = 25;
constexpr int32_t kIconsFrom = 67;
// Measured back from the right edge of the screen, not an x position: on a 320 pixel screen the
// icons may reach x 207.
constexpr int32_t kIconsRightMargin = 113;
constexpr int32_t kIconsDateGap = 2;
constexpr int kIconsY = 2;
constexpr int kFooterX = 22;
constexpr int kNoticeY = 190;
constexpr int kFooterY = 222;
constexpr int kSubsidyY = 60;
constexpr int kMerchantY = 0;
constexpr size_t kDateSize = 64;
constexpr size_t kTextCopySize = 1024;
constexpr size_t kMerchantSize = 256;
constexpr uint32_t kMsPerSecond = 1000;

constexpr uint8_t kWhite[3] = {255, 255, 255};
constexpr uint8_t kBlack[3] = {0, 0, 0};

// Rotation state kept between calls of zel_widget_update_advert. The first list slot is preset so
// that advert mode has a picture to show even before the first step has filled the list.
struct AdvertState {
  uint32_t advert_list[4] = {kFirstAdvert, 0, 0, 0};
  uint32_t advert_num = 0;
  TickTimer timer = 0;
  // 1 makes the next step start the timer anew; it is also the step's answer, telling the caller
  // to redraw.
  uint8_t rearm = 1;
  // Lets the first step that finds the timer still running answer 1, so the screen is drawn
  // without waiting for a whole interval.
  uint8_t first_pass = 1;
};

AdvertState& state() {
  static AdvertState instance;
  return instance;
}

// The read's result is dropped and the value starts at 0, so a key that yields nothing counts as
// 0, which the callers here treat as off.
int32_t configuration_number(const char* key) {
  int32_t value = 0;
  zel_config_get_number("configuration", key, &value);
  return value;
}

BackgroundId idle_background(uint8_t advert_mode) {
  const AdvertState& s = state();
  const uint32_t advert = s.advert_list[s.advert_num];
  if (advert_mode && advert < kNoBackground) return advert;
  return configuration_number("pcpose") != 0 ? kCashRegisterPage : kBasePage;
}

// The Jalali date and the time of the clock as the header shows them.
ResultCode header_texts(char (&date)[kDateSize], char (&time)[kDateSize]) {
  DateTimeRecord now{};
  const ResultCode read = zel_sys_get_datetime(&now);
  if (read != ZEL_OK) return read;
  // The conversion fills only the date: the time stays the clock's.
  DateTimeRecord jalali = now;
  zel_datetime_ConvertGregorianToJalali(now, &jalali);
  zel_datetime_fmt_toString("%Y/%m/%d", jalali, date, sizeof date);
  zel_datetime_fmt_toString("%H:%M", jalali, time, sizeof time);
  return ZEL_OK;
}

// The icons' room ends before the date. The Persian date fits the room's
// margin; Latin digits are wider, so under a left-to-right language an icon
// that would be drawn over the date's first digits is left out, as one past
// the margin is.
int32_t icons_right_margin() {
  if (zel_str_getDefaultAlignment() == ZEL_ALIGN_RIGHT) return kIconsRightMargin;
  char date[kDateSize] = {};
  char time[kDateSize] = {};
  // Without a clock reading there is no date to measure, so the fixed margin is used.
  if (header_texts(date, time) != ZEL_OK) return kIconsRightMargin;
  const int32_t date_left = kDateRight - zel_dis_font_get_width(date, ZEL_DISPLAY_FONT_20);
  // The larger margin wins. On a 320 pixel screen a date 110 wide starts at 202, giving 320 - 202
  // + 2 = 120, so icons end by 200; a date 90 wide gives 100, and 113 stays.
  return std::max(kIconsRightMargin, zel_widget_screen_width() - date_left + kIconsDateGap);
}

}  // namespace

ResultCode zel_widget_load_main_background(uint8_t advert_mode) {
  // The background comes first because everything after it is drawn on top; nothing shows until
  // the flip at the end.
  zel_dis_SelectBackGround(idle_background(advert_mode));
  zel_font_set_default_font(kFontSlot);
  const ResultCode dated = zel_widget_show_date_line(nullptr, nullptr);
  if (dated != ZEL_OK) return dated;
  const ResultCode icons = zel_widget_show_status_icons(kIconsFrom, icons_right_margin());
  if (icons != ZEL_OK) return icons;
  zel_widget_show_subsidy_line(0);
  const ResultCode flipped = zel_dis_updateALL();
  // Reached even when the flip fails, whereas a failure of the date line or the icons returns
  // earlier and leaves the flag set.
  zel_widget_set_reload_main_page(0);
  return flipped;
}

ResultCode zel_widget_show_date_line(const void*, const void*) {
  char date[kDateSize] = {};
  char time[kDateSize] = {};
  const ResultCode read = header_texts(date, time);
  if (read != ZEL_OK) return read;
  zel_widget_show_utf_line(date, ZEL_ALIGN_RIGHT, 0, kDateRight, kDateY, 0, nullptr);
  zel_widget_show_utf_line(time, ZEL_ALIGN_LEFT, 0, kTimeLeft, kDateY, 0, nullptr);
  return ZEL_OK;
}

ResultCode zel_widget_show_status_icons(int32_t x_start, int32_t right_margin) {
  // The footer is drawn first, but its result is held back until the icons are drawn too.
  const ResultCode footer = zel_widget_update_footer();
  IconId icons[ZEL_STATUS_ICONS_MAX] = {};
  uint32_t count = 0;
  uint8_t capacity = 0;
  uint32_t link_kind = 0;
  zel_thread_manager_fast_get_icons(icons, ZEL_STATUS_ICONS_MAX, &count, &capacity);
  zel_thread_manager_slow_get_icons(icons, ZEL_STATUS_ICONS_MAX, &count, &link_kind);
  const int32_t right_edge = zel_widget_screen_width() - right_margin;
  int32_t x = x_start;
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t width = zel_dis_icon_width(icons[i]);
    // An icon may end exactly on the edge. The first that does not fit ends the row, so a narrower
    // one after it is not tried. From 67 to an edge of 207, five icons 24 wide end at 187; a sixth
    // would reach 211.
    if (x + width > right_edge) break;
    zel_dis_show_icon(x, kIconsY, icons[i]);
    x += width;
  }
  return footer;
}

// Picks one notice at most, then builds the footer from the club text, the pin-pad text and, with
// mobile NFC on, the notice as well.
ResultCode zel_widget_update_footer() {
  char notice[ZEL_I18N_TEXT_SIZE] = {};
  if (zel_bat_is_critical() == 1) {
    zel_i18n_gettext("niaz be charge battery", notice);
  } else if (zel_financial_settle_show_needed() == 1) {
    zel_i18n_gettext("tasvie needed", notice);
  }
  std::string line;
  if (configuration_number("cre") != 0) {
    char club[ZEL_I18N_TEXT_SIZE];
    line = zel_i18n_gettext("ozk", club);
    line += ' ';
  }
  char pinpad[ZEL_I18N_TEXT_SIZE] = {};
  if (configuration_number("pinpade") != 0) zel_i18n_gettext("pinpad", pinpad);
  zel_font_set_default_font(static_cast<uint8_t>(zel_font_get_selected_font()));

  const bool mobile_nfc = zel_config_is_mobile_nfc_enable() == 1;
  // Here the notice joins the footer text, with a line break before the pin-pad text, instead of
  // being drawn at kNoticeY.
  if (mobile_nfc) {
    line += notice;
    if (notice[0] != '\0') line += '\n';
    line += pinpad;
  } else {
    line += pinpad;
    // The notice keeps its own band even alone: on the footer line a long
    // notice runs over the label printed on the background.
    if (notice[0] != '\0') {
      zel_widget_show_utf_line(notice, ZEL_ALIGN_LEFT, 0, kFooterX, kNoticeY, 0, nullptr);
    }
  }
  if (!line.empty()) {
    // The colour is set for the footer line alone; a notice in its own band has already been drawn
    // by then.
    zel_dis_Set_Text_Color(mobile_nfc ? kBlack : kWhite);
    zel_widget_show_utf_line(line.c_str(), ZEL_ALIGN_LEFT, 0, kFooterX, kFooterY, 0, nullptr);
    zel_dis_Set_Text_Color(nullptr);
  }
  return ZEL_OK;
}

ResultCode zel_widget_show_subsidy_line(uint8_t kind) {
  if (kind == 0) {
    if (configuration_number("subsidy$en") == 0) return ZEL_OK;
    char text[ZEL_I18N_TEXT_SIZE];
    return zel_widget_show_centred(zel_i18n_gettext("estefade az etebar sayeh", text),
                                   zel_widget_screen_width() / 2, kSubsidyY);
  }
  if (kind == 1) {
    char name[kMerchantSize] = {};
    uint32_t length = 0;
    // One byte less than the buffer is offered, keeping room for the terminator. A failed read,
    // like an empty name, draws nothing and still answers ZEL_OK.
    if (zel_config_get_binary("local", "mn", name, sizeof name - 1, &length) != ZEL_OK) {
      return ZEL_OK;
    }
    // The reported length is capped before it is used as an index: 300 would put the terminator at
    // 255.
    name[length < sizeof name ? length : sizeof name - 1] = '\0';
    if (name[0] == '\0') return ZEL_OK;
    return zel_widget_show_text(name, nullptr, kMerchantY, 0);
  }
  return ZEL_OK;
}

ResultCode zel_widget_show_text(const char* text, const void*, int32_t y, uint8_t is_cp1256) {
  // A null text leaves the copy empty, and an empty line is passed on. In the branch without
  // conversion, text beyond 1023 bytes is cut.
  char copy[kTextCopySize] = {};
  if (text != nullptr) {
    if (is_cp1256) snprintf(copy, sizeof copy, "%s", text);
    else zel_str_convert_posencoding_to_w1256(text, copy, sizeof copy);
  }
  return zel_widget_show_utf_line(copy, ZEL_ALIGN_CENTRE, 0,
                                  static_cast<int16_t>(zel_widget_screen_width() / 2),
                                  static_cast<int16_t>(y), 0, nullptr);
}

// With an interval that has not yet run out, the first call answers 1 through first_pass and
// leaves rearm set, so the second call starts the timer again and answers 0. Later calls answer 0
// until the interval ends, then 1 once with the next advert selected.
uint8_t zel_widget_update_advert() {
  AdvertState& s = state();
  for (uint32_t i = 0; i < kAdverts; ++i) s.advert_list[i] = kFirstAdvert + i;
  const int32_t seconds = configuration_number("advdt");
  if (s.rearm == 1) {
    // Multiplied in 64 bits and then capped, as the timer takes 32: 5,000,000 seconds would be
    // 5,000,000,000 ms and becomes 4,294,967,295. Zero or negative settings give a period of 0.
    const uint64_t period = seconds > 0 ? static_cast<uint64_t>(seconds) * kMsPerSecond : 0;
    zel_datetime_setTimer(&s.timer,
                          static_cast<uint32_t>(std::min<uint64_t>(period, UINT32_MAX)));
  }
  // ZEL_MORE is taken as the interval having run out.
  if (zel_datetime_checkTimer(s.timer) == ZEL_MORE) {
    zel_datetime_cancelTimer(&s.timer);
    // Wraps within the filled slots: 0, 1, 2, then 0 again.
    s.advert_num = (s.advert_num + 1) % kAdverts;
    s.rearm = 1;
  } else if (s.first_pass == 1) {
    s.first_pass = 0;
  } else {
    s.rearm = 0;
  }
  return s.rearm;
}

// Sets rearm and first_pass back to 1, so the next step answers 1 again.
void zel_widget_idle_reset_state() { state() = AdvertState{}; }
