// The multi-tap text entry and the plate entry driven through the keypad,
// with real pauses where the tap timer matters.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "support/input.h"
#include "support/text_support.h"
#include "ui/entry.h"
#include "ui/text_entry.h"
#include "ui/ui_fixture.h"

namespace {

// Feeds key sequences to the two keypad entries and compares the resulting bytes, which are
// Windows-1256 for Persian letters. The multi-tap tests go through typed(), which runs a script
// against the widget and hands back its text and result. The plate tests call their widget
// directly and check both a numeric code and a display text. Pauses in the scripts matter: a
// second press of the same key replaces the letter only while the tap is still open.
class TextEntry : public UiScreenTest {};

std::string typed(const std::vector<InputScript::Step>& steps, ResultCode* result,
                  uint8_t max_len = 0, uint32_t timeout_ms = 10000) {
  char out[64] = {};
  InputScript script(steps);
  *result = zel_widget_get_text_multi_language("Name", out, sizeof out, max_len, timeout_ms);
  // The length is bounded by the buffer, so the read stays inside it even if no terminator were
  // written.
  return std::string(out, strnlen(out, sizeof out));
}

TEST_F(TextEntry, QuickRepeatsStepThroughTheKeysLetters) {
  struct {
    const char* name;
    std::vector<InputScript::Step> steps;
    uint8_t max_len;
    // Key 2 steps through beh, peh, teh, theh and the digit, then starts over, so three presses
    // give \xCA and six give \xC8 again. In the "full" case the second letter changes from beh to
    // \x81 at the limit of two, but key 3 would add a third and is dropped.
    std::string text;
  } cases[] = {
      {"teh", {type_keys("222E")}, 0, "\xCA"},
      {"theh", {type_keys("2222E")}, 0, "\xCB"},
      {"digit", {type_keys("22222E")}, 0, "2"},
      {"cycle", {type_keys("222222E")}, 0, "\xC8"},
      {"pause", {type_keys("2"), pause_ms(1200), type_keys("2E")}, 0, "\xC8\xC8"},
      {"latin", {type_keys(".22E")}, 0, "b"},
      {"back to persian", {type_keys(".2"), pause_ms(1200), type_keys(".2E")}, 0, "a\xC8"},
      {"other key ends the tap", {type_keys("23"), type_keys("2E")}, 0, "\xC8\xC7\xC8"},
      {"backspace", {type_keys("23cE")}, 0, "\xC8"},
      {"space", {type_keys("200E")}, 0, "\xC8 "},
      {"full: new key ignored, repeat replaces", {type_keys("2"), pause_ms(1200),
                                                  type_keys("223E")}, 2, "\xC8\x81"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at a value no case expects, so a 0 must come from the widget.
    ResultCode result = -1;
    EXPECT_EQ(typed(c.steps, &result, c.max_len), c.text);
    EXPECT_EQ(result, 0);
  }
}

TEST_F(TextEntry, AtMostTwentyOneLetters) {
  ResultCode result = -1;
  std::vector<InputScript::Step> steps;
  for (int i = 0; i < 12; ++i) steps.push_back(type_keys("23"));   // never a quick repeat
  steps.push_back(type_keys("E"));
  // The script types 24 letters and the caller allows 30, so the 21 that come back are the entry's
  // own limit.
  const std::string text = typed(steps, &result, 30);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(text.size(), 21u);
}

TEST_F(TextEntry, EnterOnNothingWaitsCancelAndTimeOut) {
  ResultCode result = -1;
  // Enter on an empty text is passed over, so only the 600 ms time-out ends the call, with result
  // 10.
  EXPECT_EQ(typed({type_keys("E")}, &result, 0, 600), "");
  EXPECT_EQ(result, 10);
  typed({type_keys("2C")}, &result);
  EXPECT_EQ(result, 4);
}

TEST_F(TextEntry, ScreenShowsTitleAndText) {
  ResultCode result = -1;
  // The picture step has to come before Enter, which closes the entry.
  typed({type_keys(".2223"), pause_ms(300), picture("multi-tap-entry"), type_keys("E")}, &result);
  EXPECT_EQ(result, 0);
}

struct Plate {
  const char* name;
  std::string keys;
  ResultCode result;
  // Two digits, two more for the letter, then the last five digits: 12, dal as 10 and 34567 give
  // "121034567".
  std::string code;
  // A Persian letter and the first two digits come after the rest in the stored text, whereas a
  // Latin letter keeps the typing order, as in "12D345 / 67".
  std::string display;
};

TEST_F(TextEntry, PlateCodeAndDisplayText) {
  // The literals are split after the letter because a hex escape takes every hex digit that
  // follows, so "\xCF12" would be read as a single character.
  const Plate cases[] = {
      {"dal", "12DD34567E", 0, "121034567", "345 / 67\xCF" "12"},
      {"latin D", "12UU34567E", 0, "125434567", "12D345 / 67"},
      {"back over the first digit", "1c12D34567E", 0, "120634567", "345 / 67\xCC" "12"},
      {"back to the letter", "12D3cD34567E", 0, "121034567", "345 / 67\xCF" "12"},
  };
  for (const Plate& c : cases) {
    SCOPED_TRACE(c.name);
    char code[16] = {};
    char display[32] = {};
    KeyTyper typer(c.keys);
    EXPECT_EQ(zel_widget_get_plate("Plate", "", code, display, 5000), c.result);
    EXPECT_EQ(std::string(code), c.code);
    EXPECT_EQ(std::string(display), c.display);
  }
}

TEST_F(TextEntry, PlateNeedsAllEightAndBackspaceAfterTheSecondDigitTakesTheLetter) {
  char code[16] = {};
  char display[32] = {};
  {
    KeyTyper typer("123456E");   // seven with the letter: Enter ignored
    EXPECT_EQ(zel_widget_get_plate("Plate", "", code, display, 800), 10);
  }
  {
    // 1, 2, D (jeem), c removes the 2 and the letter; 5 is the second digit
    // and the letter starts again at beh.
    KeyTyper typer("12Dc534567E");
    EXPECT_EQ(zel_widget_get_plate("Plate", "", code, display, 5000), 0);
    // Reads as 15, beh as 02, then 34567. Had the letter survived the backspace, jeem's 06 would
    // stand in the middle.
    EXPECT_STREQ(code, "150234567");
  }
  {
    InputScript script({type_keys("12D345"), pause_ms(300), picture("plate-entry"),
                        type_keys("C")});
    EXPECT_EQ(zel_widget_get_plate("Plate", "car", code, display, 5000), 4);
  }
}

}  // namespace
