// Masked entry: one engine that edits a pattern of digit fields and
// separators, each field bounded by the matching field of a maximum
// pattern, and the date, time and address entries that call it. The field
// buffers live on the stack for one call; nothing is kept between calls.
#include "ui/masked_entry.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/amount.h"
#include "core/datetime.h"
#include "core/debug.h"
#include "devices/display.h"
#include "devices/font.h"
#include "storage/i18n.h"
#include "ui/dialogs.h"
#include "ui/layout.h"
#include "ui/widget.h"

namespace {

// Runs a key loop that fills the digit fields of a pattern from left to right, and wraps it for
// dates, times and addresses. The engine checks the patterns against each other, splits the mask
// into fields and then repeats: format the typed digits, draw, wait for a key, change the entry.
// The helpers share one Entry, in which the fields before the current one are full and those after
// it empty. The wrappers build a preset or label, run the engine and write to the caller's record
// or buffer only after it answers ZEL_OK.
constexpr uint32_t kBacklightMs = 30000;
constexpr uint8_t kFontSlot = 5;
constexpr BackgroundId kPlainBackground = 8;
constexpr BackgroundId kLabelBackground = 9;
constexpr uint8_t kMaskChar = '_';

// Each maximum repeats the separators of its mask at the same places. The two must change
// together, or patterns_agree refuses them and the entry never opens.
constexpr const char* kDateMask = "____/__/__";
constexpr const char* kDateMaximum = "1499/12/31";
constexpr const char* kTimeMask = "__:__";
constexpr const char* kTimeMaximum = "23:59";
constexpr const char* kTimeSecondsMask = "__:__:__";
constexpr const char* kTimeSecondsMaximum = "23:59:59";
constexpr const char* kIpMask = "___.___.___.___";
constexpr const char* kIpMaximum = "255.255.255.255";

// One run of mask characters. In "____/__/__" the fields start at 0, 5 and 8 with lengths 4, 2 and
// 2. `typed` stays NUL-terminated after `count` digits, since concatenated() reads it as a string.
struct Field {
  size_t start = 0;
  size_t length = 0;
  char maximum[ZEL_MASK_MAX_FIELD_DIGITS + 1] = {};
  char typed[ZEL_MASK_MAX_FIELD_DIGITS + 1] = {};
  size_t count = 0;   // digits typed so far; the position inside the field
};

// Fields before `current` are full and fields after it are empty. Typing, erasing and zero
// completion all rely on this and keep it.
struct Entry {
  Field fields[ZEL_MASK_MAX_FIELDS];
  size_t field_count = 0;
  size_t current = 0;   // field_count once every field is complete
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_empty(const char* text) { return text == nullptr || text[0] == '\0'; }

// The other pattern repeats every separator of the mask at its place.
bool patterns_agree(const char* mask, const char* other, uint8_t mask_char) {
  // Equal lengths come first: the loop below is bounded by the mask alone and indexes `other` with
  // the same position.
  if (std::strlen(other) != std::strlen(mask)) return false;
  for (size_t i = 0; mask[i] != '\0'; ++i) {
    if (static_cast<uint8_t>(mask[i]) != mask_char && other[i] != mask[i]) return false;
  }
  return true;
}

// The field's characters of a pattern, or `substitute` repeated when one
// of them is not a digit.
void field_digits(const char* pattern, const Field& field, char substitute, char* out) {
  // One non-digit replaces the whole field, not just its own place: a maximum of "2_" becomes
  // "99", not "29".
  bool digits = true;
  for (size_t i = 0; i < field.length; ++i) digits = digits && is_digit(pattern[field.start + i]);
  for (size_t i = 0; i < field.length; ++i) {
    out[i] = digits ? pattern[field.start + i] : substitute;
  }
  out[field.length] = '\0';
}

// Splits the mask into its fields; false when it has none or more than the
// entry holds.
bool split_fields(const char* mask, uint8_t mask_char, const char* max_mask, Entry* entry) {
  for (size_t i = 0; mask[i] != '\0';) {
    if (static_cast<uint8_t>(mask[i]) != mask_char) {
      ++i;
      continue;
    }
    size_t end = i;
    while (static_cast<uint8_t>(mask[end]) == mask_char) ++end;
    // Tested before the field is taken, so a 22nd field or a run of 21 digits is refused without
    // writing past the arrays.
    if (entry->field_count == ZEL_MASK_MAX_FIELDS || end - i > ZEL_MASK_MAX_FIELD_DIGITS) {
      ZEL_LOG(ZEL_LOG_CRITICAL, "mask fields exceed %d fields of %d digits",
              static_cast<int>(ZEL_MASK_MAX_FIELDS), static_cast<int>(ZEL_MASK_MAX_FIELD_DIGITS));
      return false;
    }
    Field& field = entry->fields[entry->field_count++];
    field.start = i;
    field.length = end - i;
    field_digits(max_mask, field, '9', field.maximum);
    i = end;
  }
  return entry->field_count > 0;
}

// Numeric comparison of two digit texts of any length.
bool exceeds(const char* value, const char* maximum) {
  while (*value == '0' && value[1] != '\0') ++value;
  while (*maximum == '0' && maximum[1] != '\0') ++maximum;
  const size_t a = std::strlen(value);
  const size_t b = std::strlen(maximum);
  // With leading zeros gone, the longer number is the larger: "0100" against "99" is three digits
  // against two. At equal length the text order is the numeric order. The last digit is never
  // stripped, so "000" compares as "0".
  if (a != b) return a > b;
  return std::strcmp(value, maximum) > 0;
}

size_t typed_total(const Entry& entry) {
  size_t total = 0;
  for (size_t i = 0; i < entry.field_count; ++i) total += entry.fields[i].count;
  return total;
}

std::string concatenated(const Entry& entry) {
  std::string digits;
  for (size_t i = 0; i < entry.field_count; ++i) digits += entry.fields[i].typed;
  return digits;
}

struct Screen {
  const char* text;
  const char* label;
  const char* old_value;
};

// Redraws the whole screen for every pass of the key loop. Without a label the old value is not
// drawn either, and the entry line moves up into the label's place.
ResultCode draw(const Screen& screen, const char* entry_line) {
  const int centre = zel_widget_screen_width() / 2;
  const bool labelled = !is_empty(screen.label);
  zel_dis_SelectBackGround(labelled ? kLabelBackground : kPlainBackground);
  zel_dis_Set_Text_Color(nullptr);
  zel_widget_show_title(screen.text, centre);
  if (labelled) {
    zel_widget_show_centred(screen.old_value, centre, 95);
    zel_widget_show_centred(screen.label, centre, 155);
  }
  zel_widget_show_centred(entry_line, centre, labelled ? 215 : 155);
  return zel_dis_updateALL();
}

// Waits for a key until the time-out, counted from now; false when none came.
bool wait_key(uint32_t timeout_ms, uint8_t* key) {
  // A new timer for each call, so the time-out measures the pause between keys and not the length
  // of the entry.
  TickTimer timer = 0;
  zel_datetime_setTimer(&timer, timeout_ms);
  return zel_widget_wait_key(timer, key) == ZEL_OK;
}

// One position back; from the start of a field, the last position of the
// previous one.
void erase_back(Entry* entry) {
  // A complete entry has no current field, so erasing starts from the last one. A field reached by
  // stepping back is full and has at least one digit, which keeps the count from going below zero.
  Field* field = entry->current < entry->field_count ? &entry->fields[entry->current] : nullptr;
  if (field == nullptr || field->count == 0) {
    if (entry->current == 0) return;
    field = &entry->fields[--entry->current];
  }
  field->typed[--field->count] = '\0';
}

// Moves the typed digits to the right end of the field and opens the next: "7" in a field of three
// becomes "007", an empty field "000". The value does not change, so the maximum needs no second
// test. The caller makes sure a field is open.
void complete_with_zeros(Entry* entry) {
  Field& field = entry->fields[entry->current];
  char padded[ZEL_MASK_MAX_FIELD_DIGITS + 1];
  const size_t zeros = field.length - field.count;
  std::memset(padded, '0', zeros);
  std::memcpy(padded + zeros, field.typed, field.count);
  padded[field.length] = '\0';
  std::memcpy(field.typed, padded, sizeof padded);
  field.count = field.length;
  ++entry->current;
}

void type_digit(Entry* entry, char digit, bool leading_zero, bool separator_mode) {
  Field& field = entry->fields[entry->current];
  // Only a zero before any other digit of the whole entry is refused; later fields may start with
  // one.
  if (!leading_zero && typed_total(*entry) == 0 && digit == '0') return;
  char candidate[ZEL_MASK_MAX_FIELD_DIGITS + 1];
  std::memcpy(candidate, field.typed, field.count);
  candidate[field.count] = digit;
  size_t length = field.count + 1;
  // Without '.' to close a field, a first digit stands for its whole place
  // value: a month's first digit 2 already means 20.
  if (!separator_mode) {
    while (length < field.length) candidate[length++] = '0';
  }
  candidate[length] = '\0';
  // With a maximum of 23, a first 3 is tested as 30 and refused, while 2 is tested as 20 and
  // accepted; a following 4 gives 24 and is refused. In separator mode 3 is tested as 3, so it
  // fits under 255. A refused digit leaves the entry as it was.
  if (exceeds(candidate, field.maximum)) return;
  field.typed[field.count++] = digit;
  field.typed[field.count] = '\0';
  // A full field hands over to the next by itself, so '.' is needed only for a short one.
  if (field.count == field.length) ++entry->current;
}

}  // namespace

ResultCode zel_widget_get_masked_number_have_max_doubled(
    const char* text, const char* label, const char* old_value, uint8_t, char* out,
    size_t out_size, const char* mask, uint8_t mask_char, uint8_t fill_char, const char* max_mask,
    uint8_t leading_zero, uint8_t separator_mode, uint8_t list_keys, uint8_t keep_old,
    uint32_t timeout_ms, const char* default_value) {
  if (out == nullptr || mask == nullptr || max_mask == nullptr) return ZEL_FAILURE;
  if (!patterns_agree(mask, max_mask, mask_char)) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "max mask and normal mask does not match");
    return ZEL_FAILURE;
  }
  if (default_value != nullptr && !patterns_agree(mask, default_value, mask_char)) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "default and normal mask does not match");
    return ZEL_FAILURE;
  }
  Entry entry;
  if (!split_fields(mask, mask_char, max_mask, &entry)) return ZEL_FAILURE;
  size_t digits_needed = 0;
  for (size_t i = 0; i < entry.field_count; ++i) digits_needed += entry.fields[i].length;
  // One byte more than the digits is needed for the NUL: the date's 4 + 2 + 2 digits take 9 bytes.
  // Checked before the loop, so the copy on Enter needs no test of its own.
  if (out_size <= digits_needed) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "output of %d bytes cannot hold %d digits",
            static_cast<int>(out_size), static_cast<int>(digits_needed));
    return ZEL_FAILURE;
  }
  if (default_value != nullptr) {
    for (size_t i = 0; i < entry.field_count; ++i) {
      Field& field = entry.fields[i];
      field_digits(default_value, field, '0', field.typed);
      field.count = field.length;
    }
    // A preset entry starts complete: Enter accepts it at once, and digits are ignored until 'c'
    // reopens the last field.
    entry.current = entry.field_count;
  }

  zel_font_set_default_font(kFontSlot);
  zel_sys_turnOnBacklightByTimeout(kBacklightMs);
  zel_widget_clear_key();
  const Screen screen{text, label, old_value};
  std::string shown(std::strlen(mask) + 1, '\0');
  for (;;) {
    // The digits are passed without field borders. They land in the right places because no field
    // before the current one is short: "1403" and "0" show as "1403/0_/__" when the fill is '_'.
    const ResultCode masked = zel_str_MaskNumberString(shown.data(), shown.size(),
                                                       concatenated(entry).c_str(), mask,
                                                       mask_char, fill_char, 1);
    if (masked != ZEL_OK) return masked;
    const ResultCode flipped = draw(screen, shown.c_str());
    if (flipped != ZEL_OK) return flipped;
    uint8_t key = 0;
    if (!wait_key(timeout_ms, &key)) {
      out[0] = '\0';
      return ZEL_TIMEOUT;
    }
    const bool open = entry.current < entry.field_count;
    // Case matters here: 'C' gives up the entry, 'c' takes back one digit.
    if (key == 'C') return ZEL_CANCELLED;
    if (key == 'c') {
      erase_back(&entry);
    } else if (key == '.') {
      if (separator_mode && open) complete_with_zeros(&entry);
    } else if (list_keys && zel_widget_list_key_result(key) != ZEL_OK) {
      return zel_widget_list_key_result(key);
    } else if (is_digit(static_cast<char>(key))) {
      if (open) type_digit(&entry, static_cast<char>(key), leading_zero, separator_mode);
    } else if (key == 'E') {
      // Tested before completeness, because an entry without digits is still open and Enter would
      // otherwise do nothing.
      if (keep_old && typed_total(entry) == 0) {
        // The old value stays: show it where the entry was and answer 5.
        const ResultCode kept = draw(screen, old_value);
        return kept != ZEL_OK ? kept : ZEL_KEY_W;
      }
      // Enter on an unfinished entry is ignored. In separator mode a short last field also counts
      // as unfinished, so a final octet of 5 needs '.' before Enter.
      if (!open) {
        const std::string digits = concatenated(entry);
        std::memcpy(out, digits.c_str(), digits.size() + 1);
        return ZEL_OK;
      }
    }
  }
}

ResultCode zel_widget_get_date(const char*, const char* text, DateTimeRecord* date,
                               uint8_t list_keys, uint8_t show_error, uint32_t timeout_ms) {
  if (date == nullptr) return ZEL_FAILURE;
  char preset[32];
  // The widths match the mask's fields. A year above 9999 makes the text longer than the mask, and
  // the engine then answers ZEL_FAILURE.
  snprintf(preset, sizeof preset, "%04d/%02d/%02d", date->year, date->month, date->day);
  char digits[16];
  const ResultCode result = zel_widget_get_masked_number_have_max_doubled(
      text, nullptr, nullptr, 0, digits, sizeof digits, kDateMask, kMaskChar, kMaskChar,
      kDateMaximum, 1, 0, list_keys, 0, timeout_ms, preset);
  if (result != ZEL_OK) return result;
  DateTimeRecord parsed{};
  zel_datetime_fmt_fromString(ZEL_DT_YYYYMMDD, &parsed, digits);
  // The engine bounds each field on its own, so it lets through month 00 or a day 31 in a month of
  // 30 days. Only this test looks at the three together.
  if (!zel_datetime_is_jalali_date_valid(parsed.year, parsed.month, parsed.day)) {
    if (show_error) {
      char message[ZEL_I18N_TEXT_SIZE];
      zel_widget_message("", zel_i18n_gettext("tarikh na motabar ast", message),
                         ZEL_MESSAGE_ERROR);
    }
    return ZEL_INVALID_DATE;
  }
  // Copied member by member so that the time held in the same record survives.
  date->year = parsed.year;
  date->month = parsed.month;
  date->day = parsed.day;
  date->day_of_week = parsed.day_of_week;
  std::memcpy(date->pad2, parsed.pad2, sizeof date->pad2);
  return ZEL_OK;
}

ResultCode zel_widget_get_date_ex(const char* ignored, const char* text, DateTimeRecord* date,
                                  uint8_t list_keys, uint8_t show_error, uint32_t timeout_ms) {
  return zel_widget_get_date(ignored, text, date, list_keys, show_error, timeout_ms);
}

namespace {

// Both time entries: the mask's fields are hour, minute (and second).
ResultCode get_time(const char* text, DateTimeRecord* time_out, uint8_t list_keys,
                    const DateTimeRecord* default_time, uint32_t timeout_ms, bool seconds) {
  if (time_out == nullptr) return ZEL_FAILURE;
  char preset[32];
  const char* preset_text = nullptr;
  // The default is turned into text before anything is written, so it may be the same record as
  // time_out. Without one the entry starts empty.
  if (default_time != nullptr) {
    if (seconds) {
      snprintf(preset, sizeof preset, "%02d:%02d:%02d", default_time->hour, default_time->minute,
               default_time->second);
    } else {
      snprintf(preset, sizeof preset, "%02d:%02d", default_time->hour, default_time->minute);
    }
    preset_text = preset;
  }
  char digits[16];
  // A leading zero is allowed: hours before ten start with one.
  const ResultCode result = zel_widget_get_masked_number_have_max_doubled(
      text, nullptr, nullptr, 0, digits, sizeof digits, seconds ? kTimeSecondsMask : kTimeMask,
      kMaskChar, kMaskChar, seconds ? kTimeSecondsMaximum : kTimeMaximum, 1, 0, list_keys, 0,
      timeout_ms, preset_text);
  if (result != ZEL_OK) return result;
  DateTimeRecord parsed{};
  // The format must follow the mask: six digits with seconds, four without.
  zel_datetime_fmt_fromString(seconds ? ZEL_DT_HHMMSS : ZEL_DT_HHMM, &parsed, digits);
  time_out->hour = parsed.hour;
  time_out->minute = parsed.minute;
  time_out->second = parsed.second;
  time_out->pad = parsed.pad;
  return ZEL_OK;
}

}  // namespace

ResultCode zel_widget_get_time(const char*, const char* text, DateTimeRecord* time_out,
                               uint8_t list_keys, const DateTimeRecord* default_time,
                               uint32_t timeout_ms) {
  return get_time(text, time_out, list_keys, default_time, timeout_ms, false);
}

ResultCode zel_widget_get_time_ex(const char*, const char* text, DateTimeRecord* time_out,
                                  uint8_t list_keys, const DateTimeRecord* default_time,
                                  uint32_t timeout_ms) {
  return get_time(text, time_out, list_keys, default_time, timeout_ms, true);
}

ResultCode zel_widget_get_ip(const char*, const char* text, char* ip, size_t ip_size,
                             uint8_t list_keys, uint32_t timeout_ms) {
  if (ip == nullptr) return ZEL_FAILURE;
  char label[ZEL_I18N_TEXT_SIZE];
  zel_i18n_gettext("address jadid colon", label);
  char digits[16];
  // The label is given so that the current address is drawn too. Separator mode lets '.' close a
  // short octet, and keep_old lets Enter leave the address alone.
  const ResultCode result = zel_widget_get_masked_number_have_max_doubled(
      text, label, ip, 0, digits, sizeof digits, kIpMask, kMaskChar, kMaskChar, kIpMaximum, 1, 1,
      list_keys, 1, timeout_ms, nullptr);
  if (result != ZEL_OK) return result;
  char address[32];
  const ResultCode masked =
      zel_str_MaskNumberString(address, sizeof address, digits, kIpMask, kMaskChar, kMaskChar, 1);
  if (masked != ZEL_OK) return masked;
  const size_t length = std::strlen(address);
  // The result is built in a local buffer and measured first, so `ip` is either replaced whole or
  // left untouched. The 15 characters and their NUL need an ip_size of at least 16.
  if (length >= ip_size) return ZEL_FAILURE;
  std::memcpy(ip, address, length + 1);
  return ZEL_OK;
}
