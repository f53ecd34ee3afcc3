// Numeric, amount and PIN entry widgets. Every entry keeps its digits in a
// buffer of its own and copies them to the caller's buffer only when it
// answers, so a cancel or a failure leaves the caller's text alone.
#include "ui/entry.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/amount.h"
#include "core/convert.h"
#include "core/datetime.h"
#include "core/shaping.h"
#include "core/system.h"
#include "devices/display.h"
#include "devices/font.h"
#include "storage/i18n.h"
#include "ui/layout.h"
#include "ui/widget.h"

namespace {

// Runs each entry as a loop that draws the page, waits for one key, applies it to a Digits and
// draws again. 'E' accepts, 'C' cancels and 'c' deletes the last digit. A time-out differs from a
// cancel in that it empties the caller's buffer. The timer is set once for the whole entry, except
// in zel_widget_get_amount_with_f_val, which restarts it every round. Count and slider are range
// checks around the number and amount entries, while the PIN is left to the key-management calls
// and reaches the caller only as a PIN block.
constexpr uint8_t kFontSlot = 5;
constexpr uint32_t kBacklightMs = 30000;

constexpr BackgroundId kEntryBackground = 8;
constexpr BackgroundId kOldValueBackground = 9;
constexpr BackgroundId kTitledBackground = 11;
constexpr BackgroundId kLargeBackground = 17;

constexpr int kSecondY = 60;
constexpr int kTextY = 95;
constexpr int kFirstValueY = 120;
constexpr int kValueY = 155;
constexpr int kBelowY = 205;
constexpr int kLowY = 215;
constexpr int kStarsDrop = 13;

// The number entry holds up to 51 characters: the digits and one line break.
constexpr size_t kNumberSize = 52;
// 49 digits, one line break and the NUL make 51 bytes, which fit kNumberSize.
constexpr uint16_t kNumberMaxDigits = 49;
// Digits a line of a long number: 22 of the display font fit the screen.
constexpr size_t kLineBreakAt = 22;
// Holds 42 digits and the NUL. Grouped by three these take 42 + 13 = 55 characters, still within
// kGroupedSize.
constexpr size_t kAmountSize = 43;
// The 21 digits of kDefaultMax and the NUL; a higher maximum needs a larger buffer here.
constexpr size_t kPasswordSize = 22;
constexpr uint16_t kDefaultMax = 21;
// Digits grouped by three take a third more room.
constexpr size_t kGroupedSize = 64;
// Caps what a slider can take at 999, whatever its own maximum says.
constexpr uint16_t kSliderDigits = 3;

bool is_digit(uint8_t key) { return key >= '0' && key <= '9'; }

// The digits of the entry in the widget's own buffer.
struct Digits {
  // Borrowed: the widget owns the array and has to keep it alive as long as this object.
  char* text;
  size_t capacity;   // bytes, NUL included
  // text[length] is the NUL at all times. A new object relies on the widget having zeroed the
  // array.
  size_t length = 0;

  // Only the first byte is overwritten; the digits behind it stay in memory, which is why the
  // password entry wipes its array separately.
  void clear() {
    length = 0;
    text[0] = '\0';
  }
  // Takes at most source_size bytes of the source, cut to the capacity.
  void assign(const char* source, size_t source_size) {
    // The source must not be this object's own text, as it would be emptied before it is read.
    clear();
    if (source == nullptr) return;
    // strnlen stops at source_size, so a caller's buffer without a NUL is not read past its end.
    length = strnlen(source, std::min(source_size, capacity - 1));
    std::memcpy(text, source, length);
    text[length] = '\0';
  }
  void push(char c) {
    // A full buffer drops the character silently. A capacity of 4 takes three characters and the
    // NUL.
    if (length + 1 >= capacity) return;
    text[length++] = c;
    text[length] = '\0';
  }
  void pop() {
    if (length > 0) text[--length] = '\0';
  }
};

// The caller's buffer receives a copy, cut to its size.
void give(char* out, size_t size, const char* text) {
  // size has to be at least 1, as size - 1 would wrap around at 0; the entries refuse 0 first.
  // With size 4, "12345" arrives as "123".
  const size_t length = std::min(std::strlen(text), size - 1);
  std::memcpy(out, text, length);
  out[length] = '\0';
}

// The longest entry a widget takes: its own limit and what the caller's
// buffer holds besides the NUL.
uint16_t bounded(uint16_t maximum, uint16_t ceiling, size_t size) {
  // A buffer of 10 bytes lowers a maximum of 21 to 9, so typing stops where the result would no
  // longer fit. As in give, size must not be 0.
  const size_t room = size - 1;
  return static_cast<uint16_t>(std::min<size_t>({maximum, ceiling, room}));
}

// 0 means no limit was given. Both that and a value above 21, such as 30, become 21.
uint16_t short_maximum(uint16_t max_len) {
  return max_len == 0 || max_len > kDefaultMax ? kDefaultMax : max_len;
}

// Throws away keys pressed before the page appeared, so that they are not taken as its first
// input, and starts the timer last.
void start_entry(uint32_t timeout_ms, TickTimer* timer) {
  zel_font_set_default_font(kFontSlot);
  zel_sys_turnOnBacklightByTimeout(kBacklightMs);
  zel_widget_clear_key();
  zel_datetime_setTimer(timer, timeout_ms);
}

// Draws the digits grouped with ',' centred at y; the grouping's result.
ResultCode show_grouped(const char* digits, int width, int y) {
  char grouped[kGroupedSize];
  const ResultCode result =
      zel_str_AddSplitterToNumberString(grouped, sizeof grouped, digits, ',', 3);
  if (result != ZEL_OK) return result;
  zel_widget_show_centred(grouped, width / 2, y);
  return ZEL_OK;
}

// The amount with its unit beside it ("150,000 Rials"), centred; a unit that
// would not fit beside a long amount goes centred on the line below.
ResultCode show_amount_and_unit(const char* digits, const char* unit, int width) {
  if (unit == nullptr || unit[0] == '\0') return show_grouped(digits, width, kValueY);
  char grouped[kGroupedSize];
  const ResultCode result =
      zel_str_AddSplitterToNumberString(grouped, sizeof grouped, digits, ',', 3);
  if (result != ZEL_OK) return result;
  const std::string line = std::string(grouped) + " " + unit;
  // One row means that the joined line fits the screen's width when centred.
  if (zel_widget_count_rows(line.c_str(), ZEL_ALIGN_CENTRE, static_cast<int16_t>(width / 2)) ==
      1) {
    return zel_widget_show_centred(line.c_str(), width / 2, kValueY);
  }
  zel_widget_show_centred(grouped, width / 2, kValueY);
  return zel_widget_show_centred(unit, width / 2, kBelowY);
}

// The digits of a number entry without the line breaks shown on screen.
void without_breaks(const char* text, char* out, size_t size) {
  // The opposite of the break inserted while typing: 22 digits, a break and 3 digits come out as
  // 25 digits. The length check and the validation need this form.
  size_t used = 0;
  for (const char* c = text; *c != '\0' && used + 1 < size; ++c) {
    if (*c != '\n') out[used++] = *c;
  }
  out[used] = '\0';
}

}  // namespace

// The first argument and the font are not used. Besides ZEL_OK, ZEL_UNCHANGED reports an Enter on
// an empty entry, and a list key ends the entry with its own code. A text already in `value` is
// shown as the old value, and typing starts from an empty line below it.
ResultCode zel_widget_get_number_ex(const char*, const char* text, uint8_t, char* value,
                                    size_t size, uint16_t min_len, uint16_t max_len,
                                    const InputLimits* validation, uint8_t list_keys,
                                    uint8_t empty_enter, uint8_t keep_old, uint32_t timeout_ms) {
  if (value == nullptr || size == 0) return ZEL_BAD_ARGUMENT;
  // Only the low byte counts, so 256 is treated like 0 and gives the default of 21.
  uint16_t maximum = max_len & 0xFF;
  if (maximum == 0) maximum = kDefaultMax;
  maximum = bounded(maximum, kNumberMaxDigits, size);
  uint16_t minimum = min_len & 0xFF;
  // A minimum above the maximum could never be reached, and Enter would have no effect.
  if (minimum > maximum) minimum = maximum;
  // One more character for the line break of a number longer than a line.
  const size_t limit = maximum + (maximum > kLineBreakAt ? 1 : 0);

  char old_text[kNumberSize] = {};
  Digits old{old_text, sizeof old_text};
  // Copied up front, because the old text is drawn in every round and may be given back at the
  // end.
  old.assign(value, size);
  const bool has_old = old.length > 0;
  char label[ZEL_I18N_TEXT_SIZE] = {};
  if (has_old) zel_i18n_gettext("meghdar jadid colon", label);

  TickTimer timer = 0;
  start_entry(timeout_ms, &timer);
  const int width = zel_widget_screen_width();
  char digit_text[kNumberSize] = {};
  Digits digits{digit_text, sizeof digit_text};
  char error[ZEL_I18N_TEXT_SIZE] = {};

  for (;;) {
    if (has_old) {
      zel_dis_SelectBackGround(kOldValueBackground);
      zel_widget_show_title(text, width / 2);
      zel_widget_show_centred(old.text, width / 2, kTextY);
      zel_widget_show_centred(label, width / 2, kValueY);
      zel_widget_show_centred(digits.text, width / 2, kLowY);
    } else {
      zel_dis_SelectBackGround(maximum > kDefaultMax ? kLargeBackground : kEntryBackground);
      zel_widget_show_title(text, width / 2);
      zel_widget_show_centred(digits.text, width / 2, kValueY);
      zel_widget_show_centred(error, width / 2, kLowY);
    }
    const ResultCode flipped = zel_dis_updateALL();
    if (flipped != ZEL_OK) return flipped;

    uint8_t key = 0;
    if (zel_widget_wait_key(timer, &key) == ZEL_TIMEOUT) {
      value[0] = '\0';
      return ZEL_TIMEOUT;
    }
    // A refused number has just been cleared, so its message stays on screen until the next key
    // and goes with it.
    if (digits.length == 0) error[0] = '\0';
    if (key == 'C') return ZEL_CANCELLED;
    if (key == 'c') {
      // The line break is a character of its own here: from the 23rd digit, one backspace removes
      // the digit and the next removes the break.
      digits.pop();
    } else if (is_digit(key)) {
      // With a maximum of 30 the limit is 31. At length 22 the break goes in first and the 23rd
      // digit after it, giving length 24. A maximum of 22 or less never gets a break.
      if (digits.length < limit) {
        if (digits.length == kLineBreakAt) digits.push('\n');
        if (digits.length < limit) digits.push(static_cast<char>(key));
      }
    } else if (key == 'W' || key == 'X' || key == 'Y') {
      // Without list_keys these keys only cause a redraw.
      if (list_keys) return zel_widget_list_key_result(key);
    } else if (key == 'E') {
      error[0] = '\0';
      // Handled ahead of the minimum length and the validation, so an empty Enter is not checked
      // against either.
      if (empty_enter == 1 && digits.length == 0) {
        if (!keep_old) {
          value[0] = '\0';
          return ZEL_UNCHANGED;
        }
        give(value, size, old.text);
        // Moves the kept value to the input line, so the user sees what the empty Enter has
        // accepted.
        zel_widget_show_centred(old.text, width / 2, has_old ? kLowY : kValueY);
        const ResultCode shown = zel_dis_updateALL();
        return shown != ZEL_OK ? shown : ZEL_UNCHANGED;
      }
      char plain[kNumberSize];
      without_breaks(digits.text, plain, sizeof plain);
      // Enter on a number that is too short is ignored without a message.
      if (std::strlen(plain) < minimum) continue;
      if (zel_widget_validate(plain, validation, error, sizeof error) == ZEL_OK) {
        give(value, size, plain);
        return ZEL_OK;
      }
      // The refused number is dropped whole; validate has left its reason in `error` for the next
      // draw.
      digits.clear();
    }
  }
}

// Accepts 1 to max_count in at most three digits: with a maximum of 5, "7" is refused with the
// first text and "0" with the second. Enter alone returns the count passed in with ZEL_UNCHANGED
// and without a range check, so callers have to treat that code as an answer too.
ResultCode zel_widget_get_count(const char* ignored, const char* text, char* value, size_t size,
                                int32_t max_count, uint32_t timeout_ms) {
  const InputLimits limits{1, max_count, 1, ZEL_TEXT_KEY("tedad na motabar ast"),
                           ZEL_TEXT_KEY("kamtar az had mojaz")};
  return zel_widget_get_number_ex(ignored, text, 0, value, size, 1, 3, &limits, 0, 1, 1,
                                  timeout_ms);
}

// text_below is the unit beside the amount. An amount already in the buffer is offered first and
// can be confirmed with Enter alone. A typed amount cannot start with 0, so zero cannot be entered
// by hand.
ResultCode zel_widget_get_amount_ex(const char* title, const char* text, const char* text_below,
                                    char* amount, size_t size, uint16_t max_digits,
                                    uint32_t timeout_ms, uint8_t list_keys) {
  if (amount == nullptr || size == 0) return ZEL_BAD_ARGUMENT;
  const uint16_t maximum = bounded(short_maximum(max_digits), kDefaultMax, size);
  char digit_text[kAmountSize] = {};
  Digits digits{digit_text, sizeof digit_text};
  digits.assign(amount, size);
  // The initial amount stands until the first digit or backspace.
  bool initial = digits.length > 0;

  TickTimer timer = 0;
  start_entry(timeout_ms, &timer);
  const int width = zel_widget_screen_width();
  // Why the last key was not taken (no amount), shown in place of the text.
  char refusal[ZEL_I18N_TEXT_SIZE] = {};
  for (;;) {
    zel_dis_SelectBackGround(kEntryBackground);
    zel_widget_show_title(title, width / 2);
    zel_widget_show_centred(refusal[0] != '\0' ? refusal : text, width / 2, kTextY);
    const ResultCode grouped = show_amount_and_unit(digits.text, text_below, width);
    if (grouped != ZEL_OK) return grouped;
    const ResultCode flipped = zel_dis_updateALL();
    if (flipped != ZEL_OK) return flipped;

    uint8_t key = 0;
    if (zel_widget_wait_key(timer, &key) == ZEL_TIMEOUT) {
      amount[0] = '\0';
      return ZEL_TIMEOUT;
    }
    if (key == 'C') return ZEL_CANCELLED;
    // Only 'X' and 'W' end this entry; 'Y' does so in the number entry but is ignored here.
    if ((key == 'X' || key == 'W') && list_keys) return zel_widget_list_key_result(key);
    if (key == 'E') {
      // An empty amount is never accepted; the reason takes the prompt's place until the next
      // digit or backspace.
      if (digits.length == 0) {
        zel_i18n_gettext("mablagh tarakonesh na motabar ast", refusal);
        continue;
      }
      give(amount, size, digits.text);
      return ZEL_OK;
    }
    if (key != 'c' && !is_digit(key)) continue;
    // The offered amount is replaced, not edited: with "5000" on screen, '7' gives "7" and a
    // backspace gives an empty line.
    if (initial) {
      digits.clear();
      initial = false;
    }
    refusal[0] = '\0';
    if (key == 'c') {
      digits.pop();
    } else if (key == '0' && digits.length == 0) {
      zel_i18n_gettext("mablagh tarakonesh na motabar ast", refusal);
    } else if (digits.length < maximum) {
      digits.push(static_cast<char>(key));
    }
  }
}

// first_value stays visible on the upper line and also fills the input line as the starting
// amount. What the `amount` buffer holds on entry is not read. The four quick values belong to the
// keys 'Z', 'Y', 'X' and 'W'.
ResultCode zel_widget_get_amount_with_f_val(const char*, const char* text, const char* first_value,
                                            char* amount, size_t size, uint8_t min_len,
                                            uint16_t max_len, int64_t quick_z, int64_t quick_y,
                                            int64_t quick_x, int64_t quick_w, uint8_t empty_ok,
                                            const InputLimits* validation, uint32_t timeout) {
  if (amount == nullptr || size == 0) return ZEL_BAD_ARGUMENT;
  const uint16_t maximum = bounded(short_maximum(max_len), kDefaultMax, size);
  const uint16_t minimum = std::min<uint16_t>(min_len, maximum);
  const bool has_first = first_value != nullptr && first_value[0] != '\0';
  char digit_text[kAmountSize] = {};
  Digits digits{digit_text, sizeof digit_text};
  digits.assign(has_first ? first_value : "", kAmountSize);
  char error[ZEL_I18N_TEXT_SIZE] = {};

  zel_font_set_default_font(kFontSlot);
  zel_sys_turnOnBacklightByTimeout(kBacklightMs);
  zel_widget_clear_key();
  const int width = zel_widget_screen_width();
  for (;;) {
    zel_dis_SelectBackGround(kEntryBackground);
    zel_widget_show_title(text, width / 2);
    if (has_first) {
      const ResultCode grouped = show_grouped(first_value, width, kFirstValueY);
      if (grouped != ZEL_OK) return grouped;
    }
    const ResultCode grouped = show_grouped(digits.text, width, kValueY);
    if (grouped != ZEL_OK) return grouped;
    zel_widget_show_centred(error, width / 2, kLowY);
    const ResultCode flipped = zel_dis_updateALL();
    if (flipped != ZEL_OK) return flipped;
    TickTimer timer = 0;
    // Set again in every round, so any key extends the entry. A timeout of 300000 sets the timer
    // to 30000.
    zel_datetime_setTimer(&timer, timeout / 10);

    uint8_t key = 0;
    if (zel_widget_wait_key(timer, &key) == ZEL_TIMEOUT) {
      amount[0] = '\0';
      return ZEL_TIMEOUT;
    }
    if (digits.length == 0) error[0] = '\0';
    const int64_t* quick = key == 'Z'   ? &quick_z
                           : key == 'Y' ? &quick_y
                           : key == 'X' ? &quick_x
                           : key == 'W' ? &quick_w
                                        : nullptr;
    // A quick value replaces whatever was typed, and further digits are added to it.
    if (quick != nullptr) {
      char preset[kAmountSize];
      snprintf(preset, sizeof preset, "%" PRId64, *quick);
      digits.assign(preset, sizeof preset);
    } else if (key == 'C') {
      return ZEL_CANCELLED;
    } else if (key == 'c') {
      digits.pop();
    } else if (is_digit(key)) {
      // A leading zero is dropped silently here, without the message of zel_widget_get_amount_ex.
      if (digits.length < maximum && !(key == '0' && digits.length == 0)) {
        digits.push(static_cast<char>(key));
      }
    } else if (key == 'E') {
      // Tested before the minimum, so an allowed empty answer returns ZEL_OK with empty text even
      // when min_len is above 0.
      if (digits.length == 0 && empty_ok == 1) {
        amount[0] = '\0';
        return ZEL_OK;
      }
      if (digits.length < minimum) continue;
      if (zel_widget_validate(digits.text, validation, error, sizeof error) == ZEL_OK) {
        give(amount, size, digits.text);
        return ZEL_OK;
      }
      digits.clear();
    }
  }
}

// Shows one star for each digit. Every way out of the loop is a break and not a return, because
// the wipe at the end has to run for failures, cancels and time-outs too.
ResultCode zel_widget_get_password(const char* title, const char* text, char* out, size_t size,
                                   uint16_t min_len, uint16_t max_len, uint32_t timeout_ms) {
  if (out == nullptr || size == 0) return ZEL_BAD_ARGUMENT;
  const uint16_t maximum = bounded(short_maximum(max_len), kDefaultMax, size);
  // A minimum of 0 becomes 1, so an empty password cannot be confirmed.
  uint16_t minimum = min_len == 0 ? 1 : min_len;
  if (minimum > maximum) minimum = maximum;
  const bool has_title = title != nullptr && title[0] != '\0';
  const bool has_text = text != nullptr && text[0] != '\0';
  const bool titled = has_title && has_text;
  // The page with both title and text has its value box lower: the stars go to 155 + 13 = 168.
  const int stars_y = kValueY + (titled ? kStarsDrop : 0);

  TickTimer timer = 0;
  start_entry(timeout_ms, &timer);
  const int width = zel_widget_screen_width();
  char secret[kPasswordSize] = {};
  Digits digits{secret, sizeof secret};
  char stars[kPasswordSize] = {};
  ResultCode result = ZEL_OK;
  for (;;) {
    zel_dis_SelectBackGround(titled ? kTitledBackground : kEntryBackground);
    zel_widget_show_title(title, width / 2);
    // The prompt stands where the amount entry's does: at y 60 its tall
    // letters reached the rule at the box's top.
    zel_widget_show_centred(text, width / 2, kTextY);
    // The length is at most 21, so the NUL still fits the 22 bytes.
    std::memset(stars, '*', digits.length);
    stars[digits.length] = '\0';
    zel_widget_show_centred(stars, width / 2, stars_y);
    result = zel_dis_updateALL();
    if (result != ZEL_OK) break;

    uint8_t key = 0;
    if (zel_widget_wait_key(timer, &key) == ZEL_TIMEOUT) {
      out[0] = '\0';
      result = ZEL_TIMEOUT;
      break;
    }
    if (key == 'C') {
      result = ZEL_CANCELLED;
      break;
    }
    // With too few digits Enter matches none of the branches below either and is ignored.
    if (key == 'E' && digits.length >= minimum) {
      give(out, size, digits.text);
      result = ZEL_OK;
      break;
    }
    if (key == 'c') {
      digits.pop();
    } else if (is_digit(key) && digits.length < maximum) {
      digits.push(static_cast<char>(key));
    }
  }
  // A plain memset on an array that is not read again may be removed by the optimiser; this call
  // is not. The caller's copy in `out` is the caller's to wipe.
  OPENSSL_cleanse(secret, sizeof secret);
  return result;
}

// Shows the message page first and asks for the PIN only if that page ends with ZEL_OK; otherwise
// its result is returned. The cancel poll and key_type matter only without DUKPT.
ResultCode zel_widget_get_pin(const char* title, const char* text, const char* qr_text, uint8_t,
                              uint8_t use_dukpt, const char* card_data, uint16_t min_len,
                              uint16_t max_len, uint16_t key_type, PinCancelPoll callback,
                              uint8_t pin_block[ZEL_PIN_BLOCK_SIZE], uint32_t timeout) {
  uint8_t key = 0;
  const ResultCode shown = zel_widget_show_message_ex(title, text, qr_text, &key, 0, timeout, 1);
  if (shown != ZEL_OK) return shown;
  if (use_dukpt) {
    uint8_t ksn[ZEL_KSN_SIZE] = {};
    return zel_kms_Get_Pin_DUKPT(card_data, text, min_len, max_len, pin_block, ksn, 1, timeout);
  }
  const ResultCode result = zel_kms_Get_Pin(card_data, text, min_len, max_len, pin_block, callback,
                                            timeout, key_type);
  // The user is told to try later, and the code is still returned so that the caller can stop.
  if (result == ZEL_KMS_PIN_NOT_READY) {
    char message[ZEL_I18N_TEXT_SIZE];
    zel_widget_message("", zel_i18n_gettext("wait sweep card later", message), ZEL_MESSAGE_PLAIN);
  }
  return result;
}

// The label becomes the amount entry's title and the title its prompt, with "%" as the unit.
// *value changes only when a number within min and max, both included, is confirmed.
ResultCode zel_widget_slider(const char* title, const char* label, int32_t* value, int32_t min,
                             int32_t max, uint32_t timeout_ms) {
  if (value == nullptr) return ZEL_BAD_ARGUMENT;
  for (;;) {
    char digits[kAmountSize];
    // Done again in each round, so after a refusal the entry offers the current value and not the
    // refused number.
    snprintf(digits, sizeof digits, "%" PRId32, *value);
    const ResultCode entered =
        zel_widget_get_amount_ex(label, title, "%", digits, sizeof digits, kSliderDigits,
                                 timeout_ms, 0);
    if (entered != ZEL_OK) return entered;
    const int64_t chosen = static_cast<int32_t>(zel_str_Atoi(digits, 10));
    // With 4 to 100, as the brightness uses it, "3" and "150" bring up the message and the entry
    // starts over with a new time-out.
    if (chosen >= min && chosen <= max) {
      *value = static_cast<int32_t>(chosen);
      return ZEL_OK;
    }
    char message[ZEL_I18N_TEXT_SIZE];
    zel_widget_message(title, zel_i18n_gettext("meghdar na motabar", message), ZEL_MESSAGE_ERROR);
  }
}

// Only draws the page and returns at once; it neither waits for a key nor clears those already
// pressed.
ResultCode zel_widget_show_amount_prompt(const char* title, const char* text) {
  const int width = zel_widget_screen_width();
  zel_dis_SelectBackGround(kTitledBackground);
  zel_widget_show_title(title, width / 2);
  zel_widget_show_centred(text, width / 2, kSecondY);
  zel_sys_turnOnBacklightByTimeout(kBacklightMs);
  return zel_dis_updateALL();
}

