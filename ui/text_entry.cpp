// Text entry with multi-tap letters: a digit key pressed again within a
// second steps through the letters printed on it, as on a telephone, in a
// Persian and a Latin layout that '.' switches between. The vehicle plate
// entry takes its digits from the keypad and its letter from 'U' and 'D'.
#include "ui/text_entry.h"

#include <algorithm>

#include <cstdio>
#include <cstring>

#include "core/datetime.h"
#include "core/system.h"
#include "devices/display.h"
#include "devices/font.h"
#include "ui/entry.h"
#include "ui/layout.h"
#include "ui/widget.h"

namespace {

// Builds a text or a plate key by key in a local buffer and copies it to the caller on Enter. Both
// entries run the same round: draw the buffer, start the timer, wait for one key, apply it. Every
// key therefore redraws the screen and restarts the time-out. What lasts from round to round is,
// for text, the last digit key and its place among that key's letters, and for a plate, the next
// position and the chosen letter.
constexpr uint8_t kFontSlot = 5;
constexpr uint8_t kBackground = 8;
constexpr uint32_t kBacklightMs = 30000;
constexpr uint32_t kTapMs = 1000;
// Both the cap on the entry's length and the size of its local buffer, which has one more byte for
// the terminator.
constexpr uint8_t kMaxLetters = 21;
constexpr int kTitleY = 95;
constexpr int kTextY = 155;
constexpr int kTextMargin = 40;

// The letters of each digit key in the order repeated presses step through
// them, the digit last (Windows-1256).
constexpr const char* kPersianLetters[10] = {
    "0 ",
    "1",
    "\xC8\x81\xCA\xCB" "2",
    "\xC7\xC6" "3",
    "\xD3\xD4\xD5\xD6" "4",
    "\xCF\xD0\xD1\xD2\x8E" "5",
    "\xCC\x8D\xCD\xCE" "6",
    "\xE4\xE6\xE5\xED" "7",
    "\xDD\xDE\xDF\x90\xE1\xE3" "8",
    "\xD8\xD9\xDA\xDB" "9",
};
constexpr const char* kLatinLetters[10] = {
    "0 _-.,!@#*", "qzQZ1", "abcABC2", "defDEF3", "ghiGHI4",
    "jklJKL5",    "mnoMNO6", "prsPRS7", "tuvTUV8", "wxyWXY9",
};

bool is_digit(uint8_t key) { return key >= '0' && key <= '9'; }

void start() {
  zel_font_set_default_font(kFontSlot);
  zel_sys_turnOnBacklightByTimeout(kBacklightMs);
  zel_widget_clear_key();
}

// The plate: two digits, the letter, three digits, the region.
constexpr size_t kPlateLength = 8;
constexpr size_t kLetterAt = 2;
constexpr char kPlateTemplate[] = "__ _ ___   __";
// Where each of the eight characters goes in the template: the letter, character 2, stands at 3,
// and the region's digits stand at 11 and 12.
constexpr size_t kPlatePositions[kPlateLength] = {0, 1, 3, 5, 6, 7, 11, 12};
constexpr int kPlateY = 150;

struct PlateLetter {
  char letter;   // Windows-1256
  uint8_t code;
};
// 'U' and 'D' step through the letters in this order, and the first one is offered first. The
// order does not follow the codes.
constexpr PlateLetter kPlateLetters[] = {
    {'\xC8', 2},  {'\xCC', 6},  {'\xCF', 10}, {'\xD3', 15}, {'\xD5', 17}, {'\xD8', 19},
    {'\xDE', 24}, {'\xE1', 27}, {'\xE3', 28}, {'\xE4', 29}, {'\xE6', 30}, {'\xE5', 31},
    {'\xED', 32}, {'\xC7', 1},  {'\xCA', 4},  {'\x8E', 14}, {'\x90', 26}, {'\xDA', 21},
    {'\xCB', 5},  {'\xD4', 16}, {'\x81', 3},  {'\xD2', 13}, {'\xDD', 23}, {'\xDF', 25},
    {'D', 54},    {'S', 69},
};
constexpr int kPlateLetterCount = sizeof kPlateLetters / sizeof kPlateLetters[0];

}  // namespace

ResultCode zel_widget_get_text_multi_language(const char* title, char* out, size_t size,
                                              uint32_t max_chars, uint32_t timeout_ms) {
  if (out == nullptr || size == 0) return ZEL_BAD_ARGUMENT;
  const size_t limit = max_chars == 0 || max_chars > kMaxLetters ? kMaxLetters : max_chars;
  // Keeps a byte for the terminator: max_chars 0 with a size of 16 gives min(21, 15) = 15
  // characters.
  const size_t maximum = std::min(limit, size - 1);
  start();
  char text[kMaxLetters + 1] = {};
  // out is read as well as written: its text is where the entry starts, cut to the maximum. The
  // caller must therefore put a text, or an empty one, in it first.
  size_t length = strnlen(out, size);
  length = std::min(length, maximum);
  std::memcpy(text, out, length);
  bool latin = false;
  uint8_t last = 0;
  size_t index = 0;
  const int width = zel_widget_screen_width();
  for (;;) {
    zel_dis_SelectBackGround(kBackground);
    zel_widget_show_centred(title, width / 2, kTitleY);
    zel_widget_show_utf_line(text, ZEL_ALIGN_RIGHT, 0, static_cast<int16_t>(width - kTextMargin),
                             kTextY, 0, nullptr);
    const ResultCode flipped = zel_dis_updateALL();
    if (flipped != ZEL_OK) return flipped;
    TickTimer timer = 0;
    TickTimer tap = 0;
    zel_datetime_setTimer(&timer, timeout_ms);
    // Started after the redraw that follows a key, so the second for the next tap runs from the
    // moment the letter is on the screen.
    zel_datetime_setTimer(&tap, kTapMs);

    uint8_t key = 0;
    if (zel_widget_wait_key(timer, &key) == ZEL_TIMEOUT) {
      out[0] = '\0';
      return ZEL_TIMEOUT;
    }
    const char* const* layout = latin ? kLatinLetters : kPersianLetters;
    // A repeat takes the last letter off and the digit branch below puts the next one in its
    // place, which also works when the text is full. In the Latin layout three quick presses of
    // '2' give a, b, c; the string has seven characters, so the eighth press gives a again.
    if (is_digit(key) && key == last && zel_datetime_checkTimer(tap) != 3) {
      index = (index + 1) % std::strlen(layout[key - '0']);
      if (length > 0) text[--length] = '\0';
    } else {
      index = 0;
    }
    // Cleared for every key and set again only when a digit adds a letter. After '.', backspace or
    // a digit refused by a full text, the same digit starts a new letter, and the index is never
    // carried into the other layout.
    last = 0;
    if (key == 'C') return ZEL_CANCELLED;
    if (key == 'E') {
      // Enter on an empty text is ignored and restarts the time-out.
      if (length == 0) continue;
      // Copies the terminator too; length is at most size - 1, so it fits. Cancel leaves out
      // untouched, while a time-out empties it.
      std::memcpy(out, text, length + 1);
      return ZEL_OK;
    }
    if (key == '.') {
      latin = !latin;
    } else if (key == 'c') {
      if (length > 0) text[--length] = '\0';
    } else if (is_digit(key) && length < maximum) {
      text[length++] = layout[key - '0'][index];
      text[length] = '\0';
      last = key;
    }
  }
}

ResultCode zel_widget_get_text(const char* title, const char*, char* out, uint8_t,
                               uint32_t timeout_ms) {
  // The size of 21 leaves 20 characters and the terminator. The text already in out is the
  // starting text here too.
  return zel_widget_get_text_multi_language(title, out, 21, 20, timeout_ms);
}

ResultCode zel_widget_get_plate(const char* title, const char* text, char* code_out,
                                char* display_out, uint32_t timeout_ms) {
  start();
  char plate[kPlateLength + 1] = {};
  // The position of the next character, not the number of digits. It stays at 2 while the letter
  // is being chosen, although the letter is already in the plate, and 8 means a full plate.
  size_t count = 0;
  int letter = 0;
  const int width = zel_widget_screen_width();
  char heading[512];
  std::snprintf(heading, sizeof heading, "%s\n%s", title != nullptr ? title : "",
                text != nullptr ? text : "");
  for (;;) {
    zel_dis_SelectBackGround(kBackground);
    zel_widget_show_utf_line(heading, ZEL_ALIGN_CENTRE, 0, static_cast<int16_t>(width / 2), 35, 0,
                             nullptr);
    // The plate drawn as text: the display has no band bitmaps.
    char picture[sizeof kPlateTemplate];
    std::memcpy(picture, kPlateTemplate, sizeof picture);
    for (size_t i = 0; i < kPlateLength; ++i) {
      // Positions still empty keep the template's underscore.
      if (plate[i] != '\0') picture[kPlatePositions[i]] = plate[i];
    }
    zel_widget_show_centred(picture, width / 2, kPlateY);
    const ResultCode flipped = zel_dis_updateALL();
    if (flipped != ZEL_OK) return flipped;
    TickTimer timer = 0;
    zel_datetime_setTimer(&timer, timeout_ms);

    uint8_t key = 0;
    if (zel_widget_wait_key(timer, &key) == ZEL_TIMEOUT) return ZEL_TIMEOUT;
    if (key == 'C') return ZEL_CANCELLED;
    if (key == 'E') {
      if (count < kPlateLength) continue;
      const PlateLetter& chosen = kPlateLetters[letter];
      // Digits 12, the letter of code 2, then 345 and 67 give "120234567": nine characters and the
      // terminator fill the 10 bytes. The letter's code always takes two digits.
      std::snprintf(code_out, 10, "%.2s%02u%.5s", plate, chosen.code % 100u, plate + 3);
      // The ASCII letters are put in reading order, "12D345 / 67". For the others the three digits
      // and the region come first, then the letter and the first two digits.
      if (static_cast<uint8_t>(chosen.letter) < 0x80) {
        std::snprintf(display_out, 16, "%.2s%c%.3s / %.2s", plate, chosen.letter, plate + 3,
                      plate + 6);
      } else {
        std::snprintf(display_out, 16, "%.3s / %.2s%c%.2s", plate + 3, plate + 6, chosen.letter,
                      plate);
      }
      return ZEL_OK;
    }
    if (is_digit(key) && count < kPlateLength) {
      // The third digit fixes the letter: it is stored at 3, after the letter, and count becomes
      // 4, where 'U' and 'D' no longer act.
      if (count == kLetterAt) count = kLetterAt + 1;
      plate[count++] = static_cast<char>(key);
      if (count == kLetterAt) plate[kLetterAt] = kPlateLetters[letter].letter;
    } else if ((key == 'U' || key == 'D') && count == kLetterAt) {
      // Adding the count less one steps back without going below 0: from letter 0, (0 + 26 - 1) %
      // 26 = 25.
      letter = key == 'U' ? (letter + kPlateLetterCount - 1) % kPlateLetterCount
                          : (letter + 1) % kPlateLetterCount;
      plate[kLetterAt] = kPlateLetters[letter].letter;
    } else if (key == 'c' && count > 0) {
      // The letter is never removed on its own: after the second digit
      // that digit goes, and the letter with it.
      plate[--count] = '\0';
      if (count <= 1) {
        plate[kLetterAt] = '\0';
        letter = 0;
      }
      // Deleting the digit right after the letter takes count from 4 to 3 and then to 2, so the
      // letter stays as chosen and can be changed again.
      if (count == kLetterAt + 1) count = kLetterAt;
    }
  }
}
