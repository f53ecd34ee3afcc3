// The number, count, amount, password and slider entries driven with keys on
// the simulated keypad: what they answer, what reaches the caller's buffer
// and what they show.
#include "ui/entry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/shaping.h"
#include "support/input.h"
#include "ui_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Time-out in milliseconds for entries that are meant to end by a key. Tests of the time-out
// itself pass 400 or 200 instead.
constexpr uint32_t kWait = 5000;
// Background numbers handed to reference_rows, which must match the one the entry draws on or the
// row comparison fails.
constexpr BackgroundId kEntryBackground = 8;
constexpr BackgroundId kLargeBackground = 17;

// The entry calls block until a key or the time-out ends them, so the KeyTyper or InputScript is
// set up before the call. Where a script captures screen rows, its scope closes before the rows
// are compared.
class Entries : public UiScreenTest {};

// An initial amount stands until the first edit: a digit replaces it whole, so 5000 then 7 gives
// 7, while Enter alone accepts it. Cancel returns 4 and leaves the buffer as it was. A maximum of
// 0 or 40 digits both end at 21 digits.
TEST_F(Entries, AmountEntryReplacesOrKeepsTheInitialAmount) {
  const struct {
    const char* initial;
    const char* keys;
    uint16_t max_digits;
    uint8_t list_keys;
    ResultCode result;
    const char* amount;
  } cases[] = {
      {"5000", "7E", 11, 0, 0, "7"},
      {"5000", "c8E", 11, 0, 0, "8"},   // backspace empties it, not just its last digit
      {"5000", "E", 11, 0, 0, "5000"},
      {"5000", "C", 11, 0, 4, "5000"},
      {"", "0120E", 11, 0, 0, "120"},   // no leading zero
      {"", "123456789E", 8, 0, 0, "12345678"},
      {"", "E5E", 11, 0, 0, "5"},       // Enter on an empty entry is ignored
      {"", "1234567890123456789012345E", 0, 0, 0, "123456789012345678901"},
      {"", "1234567890123456789012345E", 40, 0, 0, "123456789012345678901"},
      {"42", "YZ9E", 11, 1, 0, "9"},    // keys the entry has no use for
  };
  for (const auto& c : cases) {
    // Refilled for each case, because the buffer is both the initial amount going in and the
    // answer coming out.
    char amount[43];
    snprintf(amount, sizeof amount, "%s", c.initial);
    KeyTyper typer(c.keys);
    EXPECT_EQ(zel_widget_get_amount_ex("Purchase", "Amount:", "Rials", amount, sizeof amount,
                                       c.max_digits, kWait, c.list_keys),
              c.result)
        << c.initial << " " << c.keys;
    EXPECT_STREQ(amount, c.amount) << c.initial << " " << c.keys;
  }
}

// Unlike cancel, a time-out returns 10 and wipes both the initial 5000 and the digits typed. The
// 900 ms bound leaves slack over the 400 ms time-out, which runs from the start of the entry and
// not from the last key.
TEST_F(Entries, AmountEntryTimeOutEmptiesTheAmountAndIsNotExtendedByTyping) {
  char amount[43] = "5000";
  KeyTyper typer("1234");
  const auto start = Clock::now();
  EXPECT_EQ(zel_widget_get_amount_ex("", "", "", amount, sizeof amount, 11, 400, 0), 10);
  EXPECT_LT(Clock::now() - start, 900ms);
  EXPECT_STREQ(amount, "");
}

TEST_F(Entries, AmountIsShownGroupedByThree) {
  std::vector<uint32_t> shown;
  char amount[43] = "";
  {
    // The rows are captured after the digits and before Enter, while the entry is still on the
    // screen.
    InputScript script({type_keys("7654321"), pause_ms(200),
                        [&shown] { shown = screen_rows(130, 165); }, type_keys("E")});
    ASSERT_EQ(zel_widget_get_amount_ex("", "", "", amount, sizeof amount, 11, kWait, 0), 0);
  }
  {
    // A second run with title, prompt and unit serves only for the picture; the row comparison
    // below uses the plain first run.
    char asked[43] = "";
    KeyTyper typer("7654321E");
    InputScript script({pause_ms(600), picture("amount-entry")});
    zel_widget_get_amount_ex("Purchase", text_of("mablagh colon").c_str(), text_of("rial").c_str(),
                             asked, sizeof asked, 11, kWait, 0);
  }
  EXPECT_STREQ(amount, "7654321");
  EXPECT_EQ(shown, reference_rows(kEntryBackground, "7,654,321", 160, 155, 130, 165));
  // Proves the comparison can tell the two apart: the same digits without separators, drawn at the
  // same point, must give different rows.
  EXPECT_NE(shown, reference_rows(kEntryBackground, "7654321", 160, 155, 130, 165));
}

// The unit stands beside the amount, on its line, not alone at the foot.
TEST_F(Entries, AmountEntryShowsTheUnitBesideTheAmount) {
  for (const char* language : {"EN", "FA"}) {
    // The language is set before the unit is looked up, so that the expected text and the entry
    // use the same one.
    ASSERT_EQ(zel_i18n_set_current_language(language), 0);
    const std::string unit = text_of("rial");
    // An empty unit would leave nothing beside the amount to compare.
    ASSERT_FALSE(unit.empty());
    std::vector<uint32_t> line;
    std::vector<uint32_t> foot;
    char amount[43] = "";
    {
      InputScript script({type_keys("150000"), pause_ms(200), picture(std::string("amount-unit-") + language),
                          [&] {
                            line = screen_rows(130, 165);
                            foot = screen_rows(180, 230);
                          },
                          type_keys("E")});
      ASSERT_EQ(zel_widget_get_amount_ex("", "", unit.c_str(), amount, sizeof amount, 11, kWait, 0),
                0);
    }
    EXPECT_EQ(line, reference_rows(kEntryBackground, "150,000 " + unit, 160, 155, 130, 165))
        << language;
    // An empty text as reference stands for the bare background, so a unit drawn in rows 180 to
    // 230 would show as a difference.
    EXPECT_EQ(foot, reference_rows(kEntryBackground, "", 160, 205, 180, 230))
        << language << ": nothing at the foot";
  }
}

// Enter with nothing typed, or a first 0, is no amount: the entry goes on
// and says why in place of its text until a digit comes.
TEST_F(Entries, AmountEntrySaysWhyAnEmptyEnterOrAZeroIsNotTaken) {
  for (const char* keys : {"E", "0"}) {
    SCOPED_TRACE(keys);
    std::vector<uint32_t> refused;
    std::vector<uint32_t> typing;
    char amount[43] = "";
    {
      // The same rows are captured twice: after the refused key, and again after the digit 5,
      // which must bring the prompt back.
      InputScript script({type_keys(keys), pause_ms(200),
                          [&refused] { refused = screen_rows(70, 100); }, type_keys("5"),
                          pause_ms(200), [&typing] { typing = screen_rows(70, 100); },
                          type_keys("E")});
      ASSERT_EQ(zel_widget_get_amount_ex("", text_of("mablagh colon").c_str(), "", amount,
                                         sizeof amount, 11, kWait, 0),
                0);
    }
    // Neither refused key leaves a trace in the answer: 0 followed by 5 gives 5, not 05.
    EXPECT_STREQ(amount, "5");
    EXPECT_EQ(refused, reference_rows(kEntryBackground, text_of("mablagh tarakonesh na motabar ast"),
                                      160, 95, 70, 100));
    EXPECT_EQ(typing, reference_rows(kEntryBackground, text_of("mablagh colon"), 160, 95, 70, 100));
  }
}

// The unit under the amount follows it in reading order: at the right of an
// English screen, at the left of a Persian one.
TEST_F(Entries, AmountUnitFollowsTheAmountInReadingOrder) {
  // Whatever the default alignment, the unit stands on the amount's line,
  // after it in reading order, and nothing is left at the foot.
  const uint8_t language_alignment = zel_str_getDefaultAlignment();
  // Both alignments are set by hand, so the result does not depend on the one that came with the
  // language.
  for (const uint8_t alignment : {ZEL_ALIGN_LEFT, ZEL_ALIGN_RIGHT}) {
    SCOPED_TRACE(static_cast<int>(alignment));
    zel_str_setDefaultAlignment(alignment);
    std::vector<uint32_t> line;
    std::vector<uint32_t> foot;
    char amount[43] = "";
    {
      InputScript script({type_keys("5"), pause_ms(200),
                          [&] {
                            line = screen_rows(130, 165);
                            foot = screen_rows(185, 230);
                          },
                          type_keys("E")});
      ASSERT_EQ(zel_widget_get_amount_ex("", "", "Rials", amount, sizeof amount, 11, kWait, 0), 0);
    }
    // The expected line is one string at the same point for both alignments; a unit placed by the
    // default alignment would miss it.
    EXPECT_EQ(line, reference_rows(kEntryBackground, "5 Rials", 160, 155, 130, 165));
    EXPECT_EQ(foot, reference_rows(kEntryBackground, "", 160, 205, 185, 230));
  }
  // The alignment is set outside the fixture's own members, so the earlier value is put back for
  // whatever draws next.
  zel_str_setDefaultAlignment(language_alignment);
}

// The buffer's size wins over the maximum of 11 digits: five bytes hold four digits and the
// terminator, so 987654 ends as 9876 and Enter still returns 0.
TEST_F(Entries, AmountEntryKeepsToTheCallersBuffer) {
  char amount[5] = "";
  KeyTyper typer("987654E");
  EXPECT_EQ(zel_widget_get_amount_ex("", "", "", amount, sizeof amount, 11, kWait, 0), 0);
  EXPECT_STREQ(amount, "9876");
}

// Enter counts only once the minimum is reached, and digits past the maximum are dropped. With a
// minimum of 8 and a maximum of 4, 98765 becomes 9876 and is accepted, where an uncut minimum
// could never be met.
TEST_F(Entries, PasswordEntryTakesItsLengthsOnly) {
  const struct {
    const char* keys;
    uint16_t min_len, max_len;
    ResultCode result;
    const char* out;
  } cases[] = {
      {"123E45E", 4, 4, 0, "1234"},   // Enter after three digits is ignored, the fifth too
      {"0012E", 4, 4, 0, "0012"},     // leading zeros are digits of a password
      {"1c2c34E", 2, 6, 0, "34"},
      {"E7E", 0, 4, 0, "7"},          // a minimum of 0 asks at least one digit
      {"98765E", 8, 4, 0, "9876"},    // the minimum is cut to the maximum
      {"C", 4, 4, 4, "keep"},
  };
  for (const auto& c : cases) {
    // The marker text shows whether the call wrote to the buffer: cancel must leave it, an
    // accepted password must replace it.
    char out[20] = "keep";
    KeyTyper typer(c.keys);
    EXPECT_EQ(zel_widget_get_password("", "Password:", out, sizeof out, c.min_len, c.max_len, kWait),
              c.result)
        << c.keys;
    EXPECT_STREQ(out, c.out) << c.keys;
  }
}

// Two of four digits are typed before the time-out. Neither they nor the caller's earlier text may
// remain in the buffer.
TEST_F(Entries, PasswordTimeOutEmptiesTheOutput) {
  char out[20] = "keep";
  KeyTyper typer("12");
  EXPECT_EQ(zel_widget_get_password("", "", out, sizeof out, 4, 4, 400), 10);
  EXPECT_STREQ(out, "");
}

TEST_F(Entries, PasswordShowsOneStarADigit) {
  std::vector<uint32_t> shown;
  char out[20] = "";
  {
    // The capture comes after the fourth digit and before Enter, so four stars are expected and
    // none of the digits 4711.
    InputScript script({type_keys("4711"), pause_ms(200), picture("password-entry"),
                        [&shown] { shown = screen_rows(135, 175); }, type_keys("E")});
    ASSERT_EQ(zel_widget_get_password("PIN", "Enter PIN", out, sizeof out, 4, 4, kWait), 0);
  }
  EXPECT_STREQ(out, "4711");
  // With a title and a text the stars sit 13 pixels lower.
  EXPECT_EQ(shown, reference_rows(11, "****", 160, 168, 135, 175));
}

// Result 7 means Enter without a new number, and keep_old then decides whether 123 stays or the
// buffer is emptied. Typing 4 and taking it back counts as empty too, so 4cE also gives 7 and
// keeps 123.
TEST_F(Entries, NumberEntryWithAnOldValue) {
  const struct {
    const char* keys;
    uint8_t empty_enter, keep_old;
    ResultCode result;
    const char* value;
  } cases[] = {
      {"E", 1, 1, 7, "123"},
      {"E", 1, 0, 7, ""},
      {"45E", 1, 1, 0, "45"},
      {"4cE", 1, 1, 7, "123"},
      {"E9E", 0, 1, 0, "9"},   // without empty enter Enter waits for digits
  };
  const InputLimits none{0, 0, 0, nullptr, nullptr};
  for (const auto& c : cases) {
    char value[52] = "123";
    KeyTyper typer(c.keys);
    EXPECT_EQ(zel_widget_get_number_ex("", "Port", 0, value, sizeof value, 1, 5, &none, 0,
                                       c.empty_enter, c.keep_old, kWait),
              c.result)
        << c.keys;
    EXPECT_STREQ(value, c.value) << c.keys;
  }
}

// Cancel gives 4 and leaves the buffer. Y ends the entry with 8 only when list keys are on; with
// them off, Y and Z are passed over and the 7 after them is taken. A time-out gives 10 and empties
// the buffer.
TEST_F(Entries, NumberEntryKeysAndTimeOut) {
  const struct {
    const char* keys;
    uint8_t list_keys;
    uint32_t timeout;
    ResultCode result;
    const char* value;
  } cases[] = {
      {"C", 0, kWait, 4, "old"},   // buffer holds no digits: "old" is the old value
      {"Y", 1, kWait, 8, "old"},
      {"YZ7E", 0, kWait, 0, "7"},
      {"12", 0, 400, 10, ""},
  };
  for (const auto& c : cases) {
    char value[52] = "old";
    KeyTyper typer(c.keys);
    EXPECT_EQ(zel_widget_get_number_ex("", "Number", 0, value, sizeof value, 1, 5, nullptr,
                                       c.list_keys, 0, 0, c.timeout),
              c.result)
        << c.keys;
    EXPECT_STREQ(value, c.value) << c.keys;
  }
}

TEST_F(Entries, LongNumbersContinueOnASecondLineButAreAnsweredWhole) {
  const std::string thirty = "123456789012345678901234567890";
  std::vector<uint32_t> second_line;
  char value[52] = "";
  {
    // Two digits more than the maximum of 30 are typed; they must be dropped, not wrapped onto the
    // second line.
    InputScript script({type_keys(thirty + "12"), pause_ms(200), picture("long-number-entry"),
                        [&second_line] { second_line = screen_rows(163, 185); },
                        type_keys("E")});
    ASSERT_EQ(zel_widget_get_number_ex("", "Code", 0, value, sizeof value, 1, 30, nullptr, 0, 0,
                                       0, kWait),
              0);
  }
  EXPECT_EQ(std::string(value), thirty) << "30 digits, no line break";
  // 22 digits a line: 26 would pass the screen's edges.
  EXPECT_EQ(second_line,
            reference_rows(kLargeBackground, thirty.substr(22), 160, 180, 163, 185));
}

// Sixty digits are typed, more than any limit here, so the length of the answer is the limit in
// force. 0x0105 is 261, whose low byte is 5; a maximum of 0 gives 21 digits; a 10-byte buffer
// gives 9 digits and the terminator.
TEST_F(Entries, NumberEntryMaximumNeverPassesTheBuffer) {
  const std::string sixty(60, '7');
  const struct {
    uint16_t max_len;
    size_t size;
    size_t digits;
  } cases[] = {
      {200, 52, 49},     // the low 8 bits count, bounded by the entry's own buffer
      {0x0105, 52, 5},   // only the low 8 bits
      {0, 52, 21},
      {40, 10, 9},       // the caller's buffer
  };
  for (const auto& c : cases) {
    std::vector<char> value(c.size, '\0');
    KeyTyper typer(sixty + "E");
    // The time-out is longer than kWait because 61 keys have to arrive before it.
    EXPECT_EQ(zel_widget_get_number_ex("", "", 0, value.data(), value.size(), 1, c.max_len,
                                       nullptr, 0, 0, 0, 8000),
              0);
    EXPECT_EQ(std::string(value.data()), std::string(c.digits, '7')) << c.max_len;
  }
}

// With a limit of 5, 7 is refused as too high and 0 as too low, each with its own text in the same
// rows. The entry stays open after each refusal and starts empty, so the final 3 is the whole
// answer.
TEST_F(Entries, CountOutsideItsLimitsShowsWhyAndEmptiesTheEntry) {
  std::vector<uint32_t> above;
  std::vector<uint32_t> below;
  char value[8] = "";
  {
    InputScript script({type_keys("7E"), pause_ms(200), picture("count-entry-above"),
                        [&above] { above = screen_rows(195, 225); },
                        type_keys("0E"), pause_ms(200), [&below] { below = screen_rows(195, 225); },
                        type_keys("3E")});
    ASSERT_EQ(zel_widget_get_count("", "Copies", value, sizeof value, 5, 8000), 0);
  }
  EXPECT_STREQ(value, "3") << "7 and 0 were refused, not joined to the 3";
  EXPECT_EQ(above,
            reference_rows(kEntryBackground, text_of("tedad na motabar ast"), 160, 215, 195, 225));
  EXPECT_EQ(below,
            reference_rows(kEntryBackground, text_of("kamtar az had mojaz"), 160, 215, 195, 225));
}

// New digits do not join the old value: 44, a pause for the picture, then 3 gives 443, not
// 8080443.
TEST_F(Entries, NumberEntryShowsTheOldValueAndTheNewOne) {
  char value[52] = "8080";
  InputScript script({type_keys("44"), pause_ms(200), picture("number-entry-old-value"),
                      type_keys("3E")});
  EXPECT_EQ(zel_widget_get_number_ex("", "Port", 0, value, sizeof value, 1, 5, nullptr, 0, 1, 1,
                                     kWait),
            0);
  EXPECT_STREQ(value, "443");
}

// Result 7 tells the caller that Enter was pressed with nothing typed, as in the number entry, and
// the 2 stays in the buffer.
TEST_F(Entries, CountEmptyEnterKeepsTheOldValue) {
  char value[8] = "2";
  KeyTyper typer("E");
  EXPECT_EQ(zel_widget_get_count("", "Copies", value, sizeof value, 5, kWait), 7);
  EXPECT_STREQ(value, "2");
}

// Here a digit is appended to the first value, so 2000 then 5 gives 20005, unlike the plain amount
// entry, which replaces it. Z enters the quick amount 25000 and Y enters 10000, which can still be
// edited: Y and one backspace give 1000, just the minimum allowed.
TEST_F(Entries, AmountWithAFirstValueAndQuickAmounts) {
  const InputLimits limits{1, 50000, 1000, ZEL_TEXT_KEY("tedad na motabar ast"),
                           ZEL_TEXT_KEY("kamtar az had mojaz")};
  const struct {
    const char* first;
    const char* keys;
    uint8_t empty_ok;
    ResultCode result;
    const char* amount;
  } cases[] = {
      {"2000", "E", 0, 0, "2000"},
      {"2000", "5E", 0, 0, "20005"},
      {"", "ZE", 0, 0, "25000"},
      {"", "YcE", 0, 0, "1000"},
      {"", "500E2000E", 0, 0, "2000"},   // below the minimum: cleared, asked again
      {"", "0ZE", 0, 0, "25000"},        // no leading zero before the quick amount
      {"", "E", 1, 0, ""},
      {"7", "C", 0, 4, "keep"},
  };
  for (const auto& c : cases) {
    // The first value is passed separately, so the buffer is output only. Cancel leaves the marker
    // in it, while an allowed empty Enter returns 0 and empties it.
    char amount[43] = "keep";
    KeyTyper typer(c.keys);
    EXPECT_EQ(zel_widget_get_amount_with_f_val("", "Amount", c.first, amount, sizeof amount, 0, 11,
                                               25000, 10000, 7000, 0, c.empty_ok, &limits, 50000),
              c.result)
        << c.first << " " << c.keys;
    EXPECT_STREQ(amount, c.amount) << c.first << " " << c.keys;
  }
}

TEST_F(Entries, SliderAsksAgainOutsideItsRange) {
  int32_t value = 40;
  {
    // 150 is above the maximum of 100 and is refused, the lone Enter does not end the call either,
    // and 50 is then accepted. The pauses let the slider ask again before the next keys come.
    InputScript script({type_keys("150E"), pause_ms(300), type_keys("E"), pause_ms(300),
                        type_keys("50E")});
    EXPECT_EQ(zel_widget_slider("Brightness", "Level", &value, 0, 100, kWait), 0);
  }
  EXPECT_EQ(value, 50);
  {
    // The 9 typed before cancel must not reach the value, which stays at the 50 accepted above.
    KeyTyper typer("9C");
    EXPECT_EQ(zel_widget_slider("Brightness", "Level", &value, 0, 100, kWait), 4);
  }
  EXPECT_EQ(value, 50);
  // No keys are typed here, so the 200 ms run out and the result is 10. The text entries empty
  // their buffer in this case; the slider keeps its number.
  EXPECT_EQ(zel_widget_slider("Brightness", "Level", &value, 0, 100, 200), 10);
  EXPECT_EQ(value, 50) << "a time-out leaves the value";
}

// Only the return code is checked, with no comparison of what was drawn.
TEST_F(Entries, AmountPromptDrawsAndFlips) {
  EXPECT_EQ(zel_widget_show_amount_prompt("Purchase", "Amount:"), 0);
}

}  // namespace
