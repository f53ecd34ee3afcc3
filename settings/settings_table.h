// The settings table: every settings item and every key a settings editor
// edits, as one row of data each. The dispatcher finds an item's row, the
// editors find their key's row; what an editor does with a row is its code,
// what differs from key to key is here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/result.h"

// Items are unsigned 32-bit numbers from 0 to 119.
using SettingsItem = uint32_t;
inline constexpr SettingsItem ZEL_SETTINGS_ITEMS = 120;
// A row that no settings item calls (other editors pass its key).
inline constexpr SettingsItem ZEL_SETTINGS_NO_ITEM = UINT32_MAX;

// The editor routine of a row.
enum class SettingsEditor : uint8_t {
  kNone,             // item 72: the dispatcher only writes its follow-up
  kTerminalCode,
  kMerchantCode,
  kAddress,
  kPort,
  kNii,
  kPhoneNumber,
  kPrefix,
  kIdleTime,
  kProductId,
  kNumber,           // bounded number
  kOnOff,            // on/off switch, list "gheire faal", "faal"
  kChoice,           // stores the position (full pattern)
  kShortChoice,      // stores the position (short pattern)
  kValueChoice,      // stores the option's value
  kCreditVersion,
  kInvoiceFormula,
  kCompanyId,
  kReceiptTemplate,
  kTerminalPassword,
  kRollMeter,
  kRollReset,
  kMediumSwitch,     // item 76
  kCall,             // an editor of another module, through `call`
};

// What the dispatcher runs after an editor answered 0.
enum class SettingsFollowUp : uint8_t {
  kNone,
  kPinpadActivation,  // item 71: "pinactivate" when the pin pad is on and not by-passed
  kPinActivate,       // item 72: "pinactivate" = 1, then the pin-pad reload
  kPinpadReload,
  kNetworkReload,
  kShiftInit,         // its result becomes the item's
  kBarcodeReload,
};

// What a value choice starts once its value is stored.
enum class SettingsApply : uint8_t { kNone, kLogOutput, kLogLevel };

// One line of a choice: the stored value and the key of its text.
struct SettingsOption {
  int32_t value;
  const char* label_key;
};

struct SettingsRow {
  SettingsItem item = ZEL_SETTINGS_NO_ITEM;
  SettingsEditor editor = SettingsEditor::kNone;
  const char* section = "configuration";
  const char* key = "";
  const char* label_key = "";
  // Appended to the label's text: ":" but for the dial-up numbers ("1:",
  // "2:") and the labels that carry their own colon or are titles ("").
  const char* label_suffix = ":";
  // Shown when the key is absent or empty.
  const char* default_text = "0";
  // The NII key whose value an absent one starts from.
  const char* fallback_key = nullptr;
  uint8_t min_digits = 1;
  uint8_t max_digits = 0;
  // A range the entry enforces when maximum > 0.
  int32_t minimum = 0;
  int32_t maximum = 0;
  std::span<const SettingsOption> options{};
  // The value a choice starts from when its key is absent.
  int32_t absent_value = 0;
  // The navigation flag the dispatcher passes.
  uint8_t navigation = 1;
  // Enter without typing (7) is answered as 5.
  uint8_t seven_to_five = 0;
  // A successful store raises value 8 of g_configuration_reset_flags.
  uint8_t raises_reset = 0;
  SettingsFollowUp follow_up = SettingsFollowUp::kNone;
  // Choices: the log line written after the list ("" none), the 200 ms
  // pause, the older list widget, the line logged when the store fails
  // ("" none) and the step run after the store.
  const char* log_format = "";
  uint8_t pause = 1;
  uint8_t old_list = 0;
  const char* failure_text = "cannot set config";
  SettingsApply apply = SettingsApply::kNone;
  ResultCode (*call)(SettingsItem item) = nullptr;
};

// Every row, items in ascending order first, then the rows no item calls.
std::span<const SettingsRow> zel_settings_rows();
// The row of an item; null for an unassigned item.
const SettingsRow* zel_settings_row_for_item(SettingsItem item);
// The first row of the editor for the section and key (compared without
// regard to ASCII case); null when the editor does not list the key.
const SettingsRow* zel_settings_row_for_key(SettingsEditor editor, const char* section,
                                            const char* key);
// The prompt of a row: its label's text and suffix, cut to `size` bytes.
void zel_settings_prompt(const SettingsRow* row, char* out, size_t size);
