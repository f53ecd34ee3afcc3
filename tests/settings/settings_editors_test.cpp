// The settings editors and the dispatcher through the real entry widgets and
// lists, driven by keys on the simulated terminal; the follow-ups and the
// message box are recording stand-ins.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/debug.h"
#include "devices/printer.h"
#include "receipt/template.h"
#include "settings/admin_editors.h"
#include "storage/config.h"
#include "settings/config_task.h"
#include "storage/database.h"
#include "settings/identity.h"
#include "storage/permission.h"
#include "storage/pos_config.h"
#include "settings/settings_table.h"
#include "settings/switch_editors.h"
#include "settings/value_editors.h"
#include "ui/multiline.h"
#include "ui/ui_fixture.h"

namespace {

// Marks a missing key in both directions: preset_number() removes the key when it is given this
// value, and number() returns it when the getter leaves the variable as it was. INT_MIN is none of
// the values the cases store, so a missing key cannot be mistaken for a stored one.
constexpr int32_t kAbsent = INT_MIN;

// The calls in kStandIns write here, and a test reads the counts and texts once its keys have run.
// The record has to be a global because lambdas that become plain function pointers cannot capture
// a local one.
struct Recorded {
  std::vector<std::string> messages;
  int pinpad_reloads = 0;
  int barcode_reloads = 0;
  int network_reloads = 0;
  int shift_inits = 0;
  // This one is an input, not a record: a test sets it beforehand and the shift call hands it
  // back, which lets the editor's answer be traced to the follow-up.
  ResultCode shift_result = 0;
};
Recorded recorded;

// The entries match the members of SettingsCalls by position, so their order must follow that
// type. In the reload entries the comma expression first counts the call and then yields 0, the
// success answer.
const SettingsCalls kStandIns{
    [] { return static_cast<ResultCode>(++recorded.pinpad_reloads, 0); },
    [] { return static_cast<ResultCode>(++recorded.barcode_reloads, 0); },
    [] { return static_cast<ResultCode>(++recorded.network_reloads, 0); },
    [] {
      ++recorded.shift_inits;
      return recorded.shift_result;
    },
    [](const char*, const char* text, MessageKind) {
      // The text is copied into a string of its own, so a comparison after the editor has returned
      // does not depend on the caller's buffer.
      recorded.messages.emplace_back(text);
      return static_cast<ResultCode>(0);
    },
    nullptr,
};

// The base fixture brings up the simulated screen; this one adds the recording calls and access to
// the store. A case usually presets a key, runs one item under scripted keys with item(), and then
// compares the result code, the stored value and the recorded calls.
class SettingsEditors : public UiScreenTest {
 protected:
  void SetUp() override {
    UiScreenTest::SetUp();
    // A skip raised in the base SetUp() returns from that function alone, so it has to be checked
    // here before the rest goes on.
    if (IsSkipped()) return;
    // The record and the reset flags are globals that outlive a test. Without these resets, counts
    // and bits from an earlier test would show up in this one.
    recorded = Recorded{};
    g_configuration_reset_flags = 0;
    zel_config_task_set_calls(&kStandIns);
  }
  void TearDown() override {
    // Takes the recording calls out again, so that a later test in the same process does not add
    // to this record.
    zel_config_task_set_calls(nullptr);
    g_configuration_reset_flags = 0;
    UiScreenTest::TearDown();
  }

  static ResultCode item(uint32_t number, const std::string& keys) {
    // The typer has to exist before the item is opened, because the next call returns only when
    // the editor has been left. It stays alive until that return, so keys for a second prompt, as
    // in "0E8080E", still arrive.
    KeyTyper typer(keys);
    return zel_config_task_get_config(number);
  }
  static std::string text_value(const char* section, const char* key) {
    // The marker survives if the getter leaves the buffer alone, which keeps a missing key apart
    // from a key that reads as an empty string, the result expected after a dial-up number is
    // cleared.
    char value[128] = "<absent>";
    zel_config_get_text(section, key, value, sizeof value);
    return value;
  }
  static int32_t number(const char* section, const char* key) {
    int32_t value = kAbsent;
    zel_config_get_number(section, key, &value);
    return value;
  }
  static void preset_text(const char* section, const char* key, const char* value) {
    if (value == nullptr) {
      zel_config_remove_config(section, key);
    } else {
      // A failed ASSERT here leaves the helper only. The test is marked as failed, but the calling
      // loop goes on with its next line.
      ASSERT_EQ(zel_config_set_text(section, key, value), 0);
    }
  }
  static void preset_number(const char* section, const char* key, int32_t value) {
    if (value == kAbsent) {
      zel_config_remove_config(section, key);
    } else {
      ASSERT_EQ(zel_config_set_number(section, key, value), 0);
    }
  }
  // Makes the store refuse every write of the key.
  static void refuse_writes_of(const char* key) {
    // A write can reach the table as an insert or as an update, depending on whether the key has a
    // row, so both are covered. RAISE(ABORT) makes the statement fail and undoes what it changed.
    // The trigger names are fixed, so one key at a time can be refused: the caller drops both
    // triggers before the next call.
    const std::string sql =
        std::string("CREATE TEMP TRIGGER refuse_insert BEFORE INSERT ON config WHEN NEW.Key = '") +
        key + "' BEGIN SELECT RAISE(ABORT, 'refused'); END;"
              "CREATE TEMP TRIGGER refuse_update BEFORE UPDATE ON config WHEN NEW.Key = '" +
        key + "' BEGIN SELECT RAISE(ABORT, 'refused'); END;";
    ASSERT_EQ(zel_database_execute(zel_config_connection(), sql.c_str()), 0);
  }
};

// Typed values: the result, what the key holds after, and reset bit 8.
TEST_F(SettingsEditors, TypedValuesAreStoredAsTheirEditorsSay) {
  // The rows share a pattern of answers: 0 for a newly typed value, 4 for leaving with 'C', 8 for
  // leaving with the navigation key 'Y', and 5 or 7 for Enter on the shown value, depending on the
  // item. Where an input is refused, the keys go on with a second attempt: in "65536E443E" the
  // first Enter is turned down and 443 is stored.
  const struct {
    uint32_t item;
    const char* key;
    const char* before;   // null: absent
    const char* keys;
    ResultCode result;
    const char* after;
    // Items 11, 12, 28 and 30 edit the management server's keys and raise the bit when a value is
    // stored or, for item 28, cleared by "0". Item 29 edits such a key too, but Enter on the shown
    // number leaves the bit down.
    bool reset_bit;
  } cases[] = {
      // The NII of the channel manager starts from the socket NII: Enter
      // stores the shown value under the edited key and answers 5.
      {32, "chfmn", nullptr, "E", 5, "85", false},
      {36, "ulmir2nii", nullptr, "E", 5, "85", false},
      {31, "chfsn", "12", "E", 5, "12", false},
      {24, "fmn", "7", "300E", 0, "300", false},
      // A dial-up number of "0" clears it; the management server's still
      // raises the reset bit.
      {28, "tmp1", "02188", "0E", 0, "", true},
      {21, "fmp1", "02188", "0E", 0, "", false},
      {22, "fmp2", "1", "0218E", 0, "0218", false},
      {29, "tmp2", "02188", "E", 5, "02188", false},
      // Enter without a digit clears a prefix quietly, without the bit.
      {30, "tmpn", "9", "E", 0, "", false},
      {30, "tmpn", "9", "90E", 0, "90", true},
      {23, "fmpn", nullptr, "0E", 0, "0", false},
      // Ports outside 1 to 65535 are refused and asked again.
      {6, "fsp", "8000", "0E8080E", 0, "8080", false},
      {6, "fsp", "8000", "65536E443E", 0, "443", false},
      {12, "tsp", "8000", "65535E", 0, "65535", true},
      {6, "fsp", "8000", "0EC", 4, "8000", false},
      {6, "fsp", "8000", "E", 5, "8000", false},
      {18, "chmanport", "8000", "Y", 8, "8000", false},
      // Addresses lose their leading zeros.
      {5, "fsip", "1.2.3.4", "010001020003E", 0, "10.1.20.3", false},
      {11, "tsip", "1.2.3.4", "192168001010E", 0, "192.168.1.10", true},
      {7, "fsg", "1.2.3.4", "Y", 8, "1.2.3.4", false},
      {8, "lip", "1.2.3.4", "E", 5, "1.2.3.4", false},
      // The receipt time lies within 3 to 30: 2 and 31 are cleared and
      // asked again, 3 and 30 are stored.
      {78, "frct", "12", "2E3E", 0, "3", false},
      {78, "frct", "12", "31E30E", 0, "30", false},
      {78, "frct", "12", "2EC", 4, "12", false},
      {78, "frct", "12", "E", 5, "12", false},
      {81, "rct", "12", "45E", 0, "45", false},
      {87, "ulmirpid", nullptr, "123456789012E", 0, "123456789012", false},
      {87, "ulmirpid", "55", "E", 7, "55", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "item " << c.item << " keys " << c.keys);
    // Items 32 and 36 have no value of their own here and show this 85. Item 31 has 12 stored and
    // keeps it, so the socket NII counts only when the edited key is missing.
    ASSERT_EQ(zel_config_set_text("configuration", "fsn", "85"), 0);
    preset_text("configuration", c.key, c.before);
    // Cleared per case, since a bit raised by one row would otherwise still be set when the next
    // row expects it down.
    g_configuration_reset_flags = 0;
    EXPECT_EQ(item(c.item, c.keys), c.result);
    EXPECT_EQ(text_value("configuration", c.key), c.after);
    // Only this bit is compared, so other reset bits an editor may raise do not disturb the case.
    EXPECT_EQ((g_configuration_reset_flags & ZEL_RESET_TMS_ADDRESS) != 0, c.reset_bit);
  }
}

TEST_F(SettingsEditors, IdleTimeIsPutInForceAndNavigationFollowsTheItem) {
  // The stored value is in minutes and the one in force in milliseconds: 5 gives 5 * 60000 =
  // 300000, and 12 gives 720000.
  const struct {
    uint32_t item;
    const char* keys;
    ResultCode result;
    const char* stored;
    uint32_t idle_ms;
  } cases[] = {
      {91, "5E", 0, "5", 300000},
      {90, "12E", 0, "12", 720000},
      {90, "E", 7, "3", 1},      // Enter without typing changes nothing
      {90, "Y", 8, "3", 1},      // the walk's item lets the navigation keys through
      {91, "YE", 7, "3", 1},     // the menu's item ignores them
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "item " << c.item << " keys " << c.keys);
    ASSERT_EQ(zel_config_set_text("configuration", "it", "3"), 0);
    // No whole number of minutes gives 1 ms, so a 1 afterwards proves that the editor did not
    // touch the value in force. Had it applied the stored 3 again, 180000 would be here.
    pos_config.idle_time_ms = 1;
    EXPECT_EQ(item(c.item, c.keys), c.result);
    EXPECT_EQ(text_value("configuration", "it"), c.stored);
    EXPECT_EQ(pos_config.idle_time_ms, c.idle_ms);
  }
  // The price factor (navigation off) takes neither 'Y' nor an empty Enter.
  ASSERT_EQ(zel_config_set_text("vending", "vrate", "3"), 0);
  // 'Y' does not leave the entry and the first Enter does not close it, so the same entry goes on
  // to take the 7. An answer of 0 together with a stored "7" shows both.
  EXPECT_EQ(item(83, "YE7E"), 0);
  EXPECT_EQ(text_value("vending", "vrate"), "7");
}

TEST_F(SettingsEditors, AssignedCodesCannotBeChanged) {
  // The expected texts go through text_of() so that they are compared in the form the message box
  // receives, not as label keys.
  const std::string refused = text_of("payaneh ghabel taghir nist");
  const std::string reset = text_of("peykarbandi pishfarz anjam dahid");
  // A stored code other than "0" counts as assigned: over "1234" a typed 5678 is refused with 2,
  // while over "0" it is stored and raises the identity flag. Typing the assigned code again
  // answers 0 without a message or the flag. Items 0 and 1 add the reset advice as a second line
  // of the same message; item 2 does not.
  const struct {
    uint32_t item;
    const char* key;
    const char* before;
    const char* keys;
    ResultCode result;
    const char* after;
    // The whole list is compared, so an empty one demands that no message box was shown.
    std::vector<std::string> messages;
    bool identity_flag;
  } cases[] = {
      {0, "tc", "1234", "5678E", 2, "1234", {refused + "\n" + reset}, false},
      {2, "tculmir", "99", "5678E", 2, "99", {refused}, false},
      {1, "mc", "77", "5678E", 2, "77",
       {text_of("forooshgah ghabel taghir nist") + "\n" + reset}, false},
      {0, "tc", "0", "5678E", 0, "5678", {}, true},
      {0, "tc", "1234", "1234E", 0, "1234", {}, false},   // the same code again
      {0, "tc", "1234", "E", 5, "1234", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "item " << c.item << " keys " << c.keys);
    preset_text("configuration", c.key, c.before);
    recorded.messages.clear();
    g_configuration_reset_flags = 0;
    EXPECT_EQ(item(c.item, c.keys), c.result);
    EXPECT_EQ(text_value("configuration", c.key), c.after);
    EXPECT_EQ(recorded.messages, c.messages);
    EXPECT_EQ((g_configuration_reset_flags & ZEL_RESET_IDENTITY) != 0, c.identity_flag);
  }
}

// Choices: the line a list opens on (a stored value outside the list opens
// on the first), the key moves ('U' next, 'D' previous) and what is stored.
TEST_F(SettingsEditors, ChoicesOpenOnTheStoredLineAndStoreTheirValue) {
  // Moves wrap around at the ends. The font list of item 106 holds 6 and then 5, so it opens on
  // its last line for a stored 5, and 'U' comes back to 6. A missing key opens on the row's own
  // default: "touchen" gives 1 on a plain Enter.
  const struct {
    uint32_t item;
    const char* section;
    const char* key;
    int32_t before;
    const char* keys;
    ResultCode result;
    int32_t after;
  } cases[] = {
      {117, "configuration", "kbcl", 2, "UE", 0, 3},
      {63, "configuration", "pcpose", 1, "DE", 0, 0},
      {63, "configuration", "pcpose", 7, "E", 0, 0},
      {101, "configuration", "numkeye", 5, "E", 0, 0},
      {79, "configuration", "frap", 2, "E", 0, 0},
      {108, "configuration", "f99enableci", 3, "E", 0, 0},
      {111, "configuration", "touchen", kAbsent, "E", 0, 1},
      {112, "configuration", "menult", kAbsent, "UE", 0, 0},
      {98, "local", "aerrort", 2, "UE", 0, 0},
      {106, "configuration", "recfont", 5, "UE", 0, 6},
      {93, "configuration", "tp", 1, "UE", 0, 0},
      {69, "local", "pcpospt", 0, "UE", 0, 1},
      {117, "configuration", "kbcl", 2, "C", 4, 2},
      {117, "configuration", "kbcl", 2, "Y", 8, 2},       // navigation on
      {63, "configuration", "pcpose", 1, "YE", 0, 1},     // navigation off
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "item " << c.item << " keys " << c.keys);
    // With kAbsent this removes the key, which is a different start from a stored value the list
    // does not contain.
    preset_number(c.section, c.key, c.before);
    EXPECT_EQ(item(c.item, c.keys), c.result);
    EXPECT_EQ(number(c.section, c.key), c.after);
  }
  // The tone of item 98 leaves the other tone alone.
  ASSERT_EQ(zel_config_set_number("local", "aokt", 1), 0);
  EXPECT_EQ(item(98, "E"), 0);
  EXPECT_EQ(number("local", "aokt"), 1);
  // Items 97 and 98 are the tone items. Another number passed straight to their function answers
  // 257, and no keys are typed here, so it has to return without waiting for input.
  EXPECT_EQ(zel_config_task_get_transaction_beep(96), 257);
}

TEST_F(SettingsEditors, LogEditorsApplyTheirValueAtOnce) {
  // Level and output belong to the whole process and the editors change them at once, so they are
  // kept here and put back at the end for the tests that follow.
  const int16_t level = zel_debug_get_level();
  const uint32_t output = zel_debug_get_output();
  // "logl" 250 names no line: the list opens on the first.
  ASSERT_EQ(zel_config_set_number("configuration", "logl", 250), 0);
  // From the first line, 0, two moves lead over 200 to 400. The number is then checked both in the
  // store and in the debug module, because a later start reads one and the running program uses
  // the other.
  EXPECT_EQ(item(94, "UUE"), 0);
  EXPECT_EQ(number("configuration", "logl"), 400);
  EXPECT_EQ(zel_debug_get_level(), 400);
  // "log" 3 opens on "az tarigh usb"; the next line is the file.
  ASSERT_EQ(zel_config_set_number("configuration", "log", 3), 0);
  EXPECT_EQ(item(92, "UE"), 0);
  EXPECT_EQ(number("configuration", "log"), 5);
  EXPECT_EQ(zel_debug_get_output(), ZEL_LOG_FILE);
  zel_debug_set_output(output);
  zel_debug_set_level(level);
}

TEST_F(SettingsEditors, InvoiceFormulaSwitchesTheCompanyIdCheckOffOutsideFormula99) {
  // The list starts on 0, so the number of 'U' keys equals the formula chosen. Cancelling keeps
  // formula 0 and also leaves the check at 1, which shows that the check is switched off by a
  // stored choice and not merely by the formula in the store.
  const struct {
    const char* keys;
    int32_t formula;
    int32_t check;
  } cases[] = {
      {"UUUE", 3, 0},   // "formul code melli"
      {"UUE", 2, 1},    // "formul 99" leaves the check as it was
      {"UE", 1, 0},
      {"C", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    ASSERT_EQ(zel_config_set_number("configuration", "uine", 0), 0);
    // Starts at 1 because a 0 afterwards can then come only from the formula editor.
    ASSERT_EQ(zel_config_set_number("configuration", "f99enableci", 1), 0);
    EXPECT_EQ(item(107, c.keys), c.keys[0] == 'C' ? 4 : 0);
    EXPECT_EQ(number("configuration", "uine"), c.formula);
    EXPECT_EQ(number("configuration", "f99enableci"), c.check);
  }
}

TEST_F(SettingsEditors, CompanyIdTakesOneToFourteenDigits) {
  // The entry stops taking digits at fourteen: of the fifteen typed in the second case the last 5
  // is dropped, and Enter stores the rest with 0.
  const struct {
    const char* keys;
    ResultCode result;
    const char* after;
  } cases[] = {
      {"E", 7, "1234"},   // Enter on the shown id stores it unchanged
      {"123456789012345E", 0, "12345678901234"},
      {"9E", 0, "9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    ASSERT_EQ(zel_config_set_text("configuration", "f99companyid", "1234"), 0);
    EXPECT_EQ(item(109, c.keys), c.result);
    EXPECT_EQ(text_value("configuration", "f99companyid"), c.after);
  }
}

// A write the store refuses is shown as a failure and answers 2, never as
// a success.
TEST_F(SettingsEditors, RefusedWritesAreReportedAsFailures) {
  const std::string failed = text_of("taghyir e peykarbandi namovaffagh bud");
  // In the first case Enter is pressed on the line already shown, and a failure is still expected,
  // so the credit-purchase editor writes even when the choice has not been moved.
  const struct {
    uint32_t item;
    const char* key;
    const char* keys;
  } cases[] = {
      {86, "ulmir", "E"},
      {107, "uine", "UE"},
      {109, "f99companyid", "5E"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    refuse_writes_of(c.key);
    recorded.messages.clear();
    EXPECT_EQ(item(c.item, c.keys), 2);
    // A list with exactly this one text also rules out a success message shown before or after the
    // failure.
    EXPECT_EQ(recorded.messages, std::vector<std::string>{failed});
    // Dropped inside the loop because the next case creates triggers of the same names, and
    // because the checks after the loop need writes to succeed again.
    ASSERT_EQ(zel_database_execute(zel_config_connection(),
                                   "DROP TRIGGER refuse_insert; DROP TRIGGER refuse_update"),
              0);
  }
  // Stored, the credit-purchase version shows its success, whatever it was.
  ASSERT_EQ(zel_config_set_number("configuration", "ulmir", 2), 0);
  recorded.messages.clear();
  EXPECT_EQ(item(86, "UE"), 0);
  EXPECT_EQ(number("configuration", "ulmir"), 0);
  EXPECT_EQ(recorded.messages, std::vector<std::string>{text_of("peykarbandi movafaghiat amiz")});
}

TEST_F(SettingsEditors, TerminalPasswordIsTypedTwice) {
  // The item answers 0 even when the two entries differ, so the message and the stored value tell
  // the outcomes apart. Typing 0000 twice stores it and switches the password off; 1234 followed
  // by 4321 keeps 8642.
  const struct {
    const char* keys;
    const char* stored;
    const char* message;
    ResultCode disabled;
  } cases[] = {
      {"0000E0000E", "0000", "ramz terminal gheire faal shod", 1},
      {"1234E4321E", "8642", "adam motabeghat ramz haye vared shode", 0},
      {"2468E2468E", "2468", "ramz ba movafaghiat tagheir kard", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    // Both the stored key and the permission module go back to 8642 for each case. After the first
    // case they hold a switched-off password, and the mismatch case would otherwise find "0000"
    // and a 1.
    ASSERT_EQ(zel_config_set_text("local", "tpass", "8642"), 0);
    ASSERT_EQ(zel_permission_setTerminalPassword("8642"), 0);
    recorded.messages.clear();
    EXPECT_EQ(item(95, c.keys), 0);
    EXPECT_EQ(text_value("local", "tpass"), c.stored);
    EXPECT_EQ(recorded.messages, std::vector<std::string>{text_of(c.message)});
    EXPECT_EQ(zel_permission_checkTerminalPasswordIsDisable(), c.disabled);
  }
  EXPECT_EQ(item(95, "12C"), 4);
}

TEST_F(SettingsEditors, RollMeterShowsCentimetresAndRolls) {
  auto view = std::make_unique<MultilineText>();
  // The length is cut to whole centimetres, 98765 / 10 = 9876, and the roll counts are rounded
  // down too: 98.76 m is 6.17 rolls of 16 m, 8.23 of 12 m and 10.97 of 9 m, shown as 6, 8 and 10.
  zel_config_roll_meter_view(98765, view.get());
  EXPECT_EQ(std::string(view->title), text_of("mizan roll masrafi") + ":");
  // Fatal, because the loop below reads five lines.
  ASSERT_EQ(view->line_count, 5);
  const std::string lines[] = {"9876 " + text_of("centimeter"), text_of("moadel colon"),
                               "6 " + text_of("roll 16 metri"), "8 " + text_of("roll 12 metri"),
                               "10 " + text_of("roll 9 metri")};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(std::string(view->lines[i].name), lines[i]) << i;

  ASSERT_EQ(zel_config_set_number("configuration", "cnsmroll", 98765), 0);
  {
    InputScript script({pause_ms(400), picture("settings-roll-meter"), type_keys("C")});
    // 'C' is the way out of this view, so the item answers 0 here, unlike the editors, where it
    // answers 4.
    EXPECT_EQ(zel_config_task_get_config(115), 0);
  }
  // The printer keeps a count of its own beside the stored one. It is given a value other than 0
  // so that the checks below can see the reset clear both.
  zel_printer_set_consumed_roll(500);
  EXPECT_EQ(zel_config_task_get_config(116), 0);
  EXPECT_EQ(number("configuration", "cnsmroll"), 0);
  EXPECT_EQ(zel_printer_get_consumed_roll(), 0u);
  // The list was not cleared since SetUp(), so a single entry also shows that viewing the meter
  // brought up no message.
  EXPECT_EQ(recorded.messages, std::vector<std::string>{text_of("amaliat ba movafaghiat anjam shod")});
}

// Pictures of a value entry and a choice list, for a person to look at.
TEST_F(SettingsEditors, ValueEntryAndChoiceListPictures) {
  ASSERT_EQ(zel_config_set_text("configuration", "frct", "12"), 0);
  {
    // The picture is taken between the two digits, with the 2 already on the screen; the 5 and
    // Enter then complete 25, which lies within the limits of the receipt time.
    InputScript script({pause_ms(300), type_keys("2"), pause_ms(200),
                        picture("settings-value-entry"), type_keys("5E")});
    EXPECT_EQ(zel_config_task_get_config(78), 0);
  }
  EXPECT_EQ(text_value("configuration", "frct"), "25");
  ASSERT_EQ(zel_config_set_number("configuration", "kbcl", 2), 0);
  {
    InputScript script({pause_ms(400), picture("settings-choice-list"), type_keys("E")});
    EXPECT_EQ(zel_config_task_get_config(117), 0);
  }
  EXPECT_EQ(number("configuration", "kbcl"), 2);
}

TEST_F(SettingsEditors, TemplateListOffersTheFirstNineteen) {
  // Opens the template database that the inserts below go to, so it has to come first.
  ASSERT_EQ(zel_template_init(), 0);
  // Writes tpl00 to tpl20, two names more than the list offers.
  for (int i = 0; i < 21; ++i) {
    char sql[128];
    std::snprintf(sql, sizeof sql, "INSERT INTO templates (Template) VALUES ('tpl%02d')", i);
    ASSERT_EQ(zel_database_execute(g_template_database, sql), 0);
  }
  ASSERT_EQ(zel_config_set_text("configuration", "receipt", "tpl03"), 0);
  EXPECT_EQ(item(105, "UE"), 0);
  EXPECT_EQ(text_value("configuration", "receipt"), "tpl04");
  // 'D' from the first wraps to the last line offered: the 19th name.
  ASSERT_EQ(zel_config_set_text("configuration", "receipt", "none"), 0);
  // No template is called "none", so the list opens on its first line. One step back reaches
  // tpl18, the 19th name counted from tpl00; without the limit it would be tpl20.
  EXPECT_EQ(item(105, "DE"), 0);
  EXPECT_EQ(text_value("configuration", "receipt"), "tpl18");
  zel_template_destroy();
}

TEST_F(SettingsEditors, FollowUpsRunOnlyAfterSuccess) {
  // Switching the pinpad on asks for its activation unless it is bypassed, while the reload
  // follows a stored choice in both directions. Item 72 needs no keys: it sets the activation and
  // reloads at once.
  const struct {
    uint32_t item;
    int32_t pinpad_on;      // "pinpade" before
    int32_t bypassed;       // "pinpadabp"
    const char* keys;
    ResultCode result;
    int32_t pinactivate;    // financial "pinactivate" after
    int reloads;
  } cases[] = {
      {71, 0, 0, "UE", 0, 1, 1},
      {71, 0, 1, "UE", 0, kAbsent, 1},
      {71, 1, 0, "UE", 0, kAbsent, 1},     // switched off: no activation
      {71, 0, 0, "C", 4, kAbsent, 0},
      {72, 0, 0, "", 0, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "item " << c.item << " keys " << c.keys);
    ASSERT_EQ(zel_config_set_number("configuration", "pinpade", c.pinpad_on), 0);
    ASSERT_EQ(zel_config_set_number("configuration", "pinpadabp", c.bypassed), 0);
    // Removed first, so that kAbsent afterwards means this case did not write it.
    zel_config_remove_config("financial", "pinactivate");
    recorded.pinpad_reloads = 0;
    EXPECT_EQ(item(c.item, c.keys), c.result);
    EXPECT_EQ(number("financial", "pinactivate"), c.pinactivate);
    EXPECT_EQ(recorded.pinpad_reloads, c.reloads);
  }

  // The shift mode answers the shift start's result.
  ASSERT_EQ(zel_config_set_number("configuration", "shst", 0), 0);
  // A value no editor in these tests returns by itself, so a 33 from the item can only have come
  // through the shift call.
  recorded.shift_result = 33;
  EXPECT_EQ(item(85, "UUE"), 33);
  EXPECT_EQ(number("configuration", "shst"), 2);
  EXPECT_EQ(recorded.shift_inits, 1);
  // The shift call would still answer 33; getting 4 with the count unchanged shows that a
  // cancelled choice does not reach it.
  EXPECT_EQ(item(85, "C"), 4);
  EXPECT_EQ(recorded.shift_inits, 1);

  ASSERT_EQ(zel_config_set_number("local", "brstatus", 0), 0);
  EXPECT_EQ(item(103, "UE"), 0);
  EXPECT_EQ(number("local", "brstatus"), 1);
  EXPECT_EQ(recorded.barcode_reloads, 1);
  // Counted since SetUp(), so this covers the pinpad and shift items above as well as the barcode
  // item.
  EXPECT_EQ(recorded.network_reloads, 0);
}

}  // namespace
