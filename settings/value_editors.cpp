// Settings value editors: one typed configuration text per editor, its key's
// label, default and limits from the settings table.
#include "settings/value_editors.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "core/convert.h"
#include "core/datetime_codec.h"
#include "core/system.h"
#include "storage/config.h"
#include "storage/configuration.h"
#include "storage/i18n.h"
#include "settings/identity.h"
#include "storage/pos_config.h"
#include "settings/settings_editor.h"
#include "ui/dialogs.h"
#include "ui/entry.h"
#include "ui/masked_entry.h"

namespace {

using E = SettingsEditor;

constexpr size_t kValueSize = 64;
// Eight bytes beyond a translated text, so that the suffix a row adds to its label still fits
// behind it.
constexpr size_t kPromptSize = ZEL_I18N_TEXT_SIZE + 8;
constexpr uint8_t kEntryFont = 1;
// Used where a row of zel_config_task_get_number has a maximum; the port editor is bounded too but
// keeps kEntryFont.
constexpr uint8_t kBoundedFont = 3;
constexpr uint32_t kPauseMs = 200;

// One editor's working texts, held on its stack. The value buffer serves both ways: prepare puts
// the stored text in it, the entry widget gets it as its starting text, and what it holds
// afterwards is what goes to the store.
struct Entry {
  char prompt[kPromptSize] = {};
  char value[kValueSize] = {};
};

// The prompt and the current value (the row's default when absent or empty).
void prepare(const SettingsRow* row, const char* section, const char* key, Entry* entry) {
  zel_settings_prompt(row, entry->prompt, sizeof entry->prompt);
  zel_config_get_text(section, key, entry->value, sizeof entry->value);
  if (entry->value[0] == '\0') {
    // The row can be null here, because edit_code passes on whatever its lookup gave; "0" is then
    // the default.
    zel_str_copy(entry->value, sizeof entry->value, row != nullptr ? row->default_text : "0");
  }
}

// The key's row with its entry prepared; null when the editor does not
// list the key.
const SettingsRow* open_entry(E editor, const char* key, Entry* entry) {
  // The caller must test the result before it uses the entry: for a key that is not listed both
  // texts stay empty, and the editors answer 257 without showing anything.
  const SettingsRow* row = zel_settings_row_for_key(editor, "configuration", key);
  if (row != nullptr) prepare(row, row->section, row->key, entry);
  return row;
}

// The plain number entry within the row's digits, navigation on.
ResultCode ask_number(const SettingsRow& row, Entry* entry) {
  return zel_widget_get_number("", entry->prompt, entry->value, sizeof entry->value,
                               row.min_digits, row.max_digits, 1, ZEL_SETTINGS_TIMEOUT_MS);
}

// The table decides row by row whether Enter without typing counts as the 'W' key. With the flag
// set 7 turns into 5, while 4 or 10 pass unchanged; without it 7 stays 7.
ResultCode seven_to_five(const SettingsRow& row, ResultCode result) {
  return row.seven_to_five && result == ZEL_UNCHANGED ? ZEL_KEY_W : result;
}

// Step 6 of the editors: feedback, store, reset bit, LED off; the entry's
// log line just before the store when `logged` is given. 2 when the store
// refused (the LED stays on).
ResultCode store(const SettingsRow& row, const char* value, const ResultCode* logged = nullptr) {
  zel_settings_store_feedback();
  if (logged != nullptr) ZEL_SETTINGS_LOG(ZEL_LOG_INFO, "output : %s, ret = %d ", value, *logged);
  if (zel_config_set_text(row.section, row.key, value) != ZEL_OK) {
    ZEL_SETTINGS_LOG(ZEL_LOG_CRITICAL, "cannot set config");
    return ZEL_FAILURE;
  }
  // Raised after the store took the text, so a refused store asks for no reset. The bit is or-ed
  // in, which keeps whatever bits were raised earlier.
  if (row.raises_reset) g_configuration_reset_flags |= ZEL_RESET_TMS_ADDRESS;
  zel_sys_LEDSet(1, 0);
  return ZEL_OK;
}

// The range a port or a bounded number must lie in.
InputLimits limits_of(const SettingsRow& row) {
  // A maximum of 0 or less means no range at all, and the row's minimum is then ignored too. The
  // maximum stands before the minimum in the initialiser below: "frct", 3 to 30, gives 1, 30, 3.
  if (row.maximum <= 0) return InputLimits{0, 0, 0, nullptr, nullptr};
  return InputLimits{1, row.maximum, row.minimum, ZEL_TEXT_KEY("bish az saghf mojaz"),
                     ZEL_TEXT_KEY("kamtar az had mojaz")};
}

using CodeSetter = ResultCode (*)(const char* key, const char* code);

// The common path of the two identity codes. It skips open_entry because a key outside the table
// is accepted here, so row may be null and must not be dereferenced. Whether a new code may
// replace the stored one is left to the setter, whose answer picks between feedback, message and
// log line.
ResultCode edit_code(E editor, const char* key, uint8_t navigation, CodeSetter setter,
                     const char* refused_key, const char* failure_line) {
  const SettingsRow* row = zel_settings_row_for_key(editor, "configuration", key);
  Entry entry;
  prepare(row, "configuration", key, &entry);
  // The digit limits depend on the editor and not on the row, since there may be no row to ask.
  const uint16_t max_digits = editor == E::kTerminalCode ? 10 : 15;
  const ResultCode result = zel_widget_get_number("", entry.prompt, entry.value,
                                                  sizeof entry.value, 1, max_digits, navigation,
                                                  ZEL_SETTINGS_TIMEOUT_MS);
  ZEL_SETTINGS_LOG(ZEL_LOG_INFO, "output : %s, ret = %d ", entry.value, result);
  zel_sys_delay(kPauseMs);
  // Enter without typing is turned from 7 into 5 here without asking the table, again because the
  // row may be null.
  if (result != ZEL_OK) return result == ZEL_UNCHANGED ? ZEL_KEY_W : result;

  const ResultCode set = setter(key, entry.value);
  if (set == ZEL_OK) {
    // Light and beep follow the setter's consent, while store() gives its feedback before it
    // writes. A refused code therefore gets no sign of success.
    zel_sys_LEDSet(1, 1);
    zel_config_beep();
    zel_sys_LEDSet(1, 0);
    return ZEL_OK;
  }
  // This refusal alone is explained on the screen. Other setter errors leave just the log line
  // below, and both kinds end in 2.
  if (set == ZEL_CODE_ALREADY_SET) {
    std::string text = zel_i18n_text(refused_key);
    // The key is compared without regard to case, so "TC" gets the added line about the default
    // configuration as well.
    if (strcasecmp(key, "tc") == 0 || strcasecmp(key, "mc") == 0) {
      text += "\n" + zel_i18n_text(ZEL_TEXT_KEY("peykarbandi pishfarz anjam dahid"));
    }
    zel_settings_message_text(text.c_str(), ZEL_MESSAGE_ERROR);
  }
  ZEL_SETTINGS_LOG(ZEL_LOG_CRITICAL, "%s", failure_line);
  return ZEL_FAILURE;
}

}  // namespace

ResultCode zel_config_task_get_terminal_code(const char* key, uint8_t navigation) {
  // Tested first because edit_code has no check of its own before it uses the key for the lookup,
  // the store and the comparison.
  if (key == nullptr) return ZEL_GENERIC_FAILURE;
  return edit_code(E::kTerminalCode, key, navigation, zel_config_set_terminal_code,
                   ZEL_TEXT_KEY("payaneh ghabel taghir nist"), "cannot set terminal_code config");
}

ResultCode zel_config_task_get_merchant_code(const char* key, uint8_t navigation) {
  if (key == nullptr) return ZEL_GENERIC_FAILURE;
  return edit_code(E::kMerchantCode, key, navigation, zel_config_set_merchant_code,
                   ZEL_TEXT_KEY("forooshgah ghabel taghir nist"), "cannot set merchant_code config");
}

ResultCode zel_config_task_get_ip(const char* key) {
  Entry entry;
  const SettingsRow* row = open_entry(E::kAddress, key, &entry);
  if (row == nullptr) return ZEL_GENERIC_FAILURE;
  const ResultCode result =
      zel_widget_get_ip("", entry.prompt, entry.value, sizeof entry.value, 1, ZEL_SETTINGS_TIMEOUT_MS);
  ZEL_SETTINGS_LOG(ZEL_LOG_INFO, "output : %s, ret = %d ", entry.value, result);
  zel_sys_delay(kPauseMs);
  if (result != ZEL_OK) return seven_to_five(*row, result);

  // Through the four bytes and back, so that leading zeros go.
  zel_settings_store_feedback();
  uint8_t bytes[4] = {};
  const ResultCode parsed = zel_str_IPstr2byte(entry.value, bytes);
  if (parsed != ZEL_OK) return parsed;
  char normalised[16] = {};
  const ResultCode written = zel_str_byte2IPstr(bytes, normalised);
  if (written != ZEL_OK) return written;
  return store(*row, normalised);
}

ResultCode zel_config_task_get_port(const char* key, uint8_t navigation) {
  Entry entry;
  const SettingsRow* row = open_entry(E::kPort, key, &entry);
  if (row == nullptr) return ZEL_GENERIC_FAILURE;
  // A port outside 1 to 65535 would be cut to 16 bits and name another one.
  const InputLimits limits = limits_of(*row);
  const ResultCode result = zel_widget_get_number_ex(
      "", entry.prompt, kEntryFont, entry.value, sizeof entry.value, row->min_digits,
      row->max_digits, &limits, navigation, 1, 1, ZEL_SETTINGS_TIMEOUT_MS);
  ZEL_SETTINGS_LOG(ZEL_LOG_INFO, "output : %s, ret = %d ", entry.value, result);
  zel_sys_delay(kPauseMs);
  // A port that was not confirmed leaves here before the store, so the old one stays.
  if (result != ZEL_OK) return seven_to_five(*row, result);
  return store(*row, entry.value);
}

ResultCode zel_config_task_get_nii_port(const char* key) {
  Entry entry;
  const SettingsRow* row = open_entry(E::kNii, key, &entry);
  if (row == nullptr) return ZEL_GENERIC_FAILURE;
  // prepare has already put the row's default into an empty value, so the fallback key is read
  // just when that default is empty too. The operator then starts from the fallback's value
  // instead of a blank field.
  if (entry.value[0] == '\0' && row->fallback_key != nullptr) {
    zel_config_get_text(row->section, row->fallback_key, entry.value, sizeof entry.value);
  }
  const ResultCode result = ask_number(*row, &entry);
  ZEL_SETTINGS_LOG(ZEL_LOG_INFO, "output : %s, ret = %d ", entry.value, result);
  zel_sys_delay(kPauseMs);
  // Enter on the shown value stores it as well: a fallback becomes the key's.
  if (result != ZEL_OK && result != ZEL_UNCHANGED) return result;
  // The store comes before 7 is turned into 5, so in this editor a 5 or 7 after Enter still means
  // that the value was written. A failed store takes precedence and answers 2.
  const ResultCode stored = store(*row, entry.value);
  if (stored != ZEL_OK) return stored;
  return seven_to_five(*row, result);
}

ResultCode zel_config_task_get_phone_number(const char* key) {
  Entry entry;
  const SettingsRow* row = open_entry(E::kPhoneNumber, key, &entry);
  if (row == nullptr) return ZEL_GENERIC_FAILURE;
  const ResultCode result = ask_number(*row, &entry);
  zel_sys_delay(kPauseMs);
  // Leaves before the "0" test, so a cancelled entry cannot clear the number, and before store(),
  // so it writes no log line either.
  if (result != ZEL_OK) return seven_to_five(*row, result);
  // A number of "0" clears it.
  if (std::strcmp(entry.value, "0") == 0) entry.value[0] = '\0';
  // The result goes along so that store() writes the log line. As the text may just have been
  // emptied, the log shows what is stored and not what was typed.
  return store(*row, entry.value, &result);
}

ResultCode zel_config_task_get_prephone_number(const char* key) {
  Entry entry;
  const SettingsRow* row = open_entry(E::kPrefix, key, &entry);
  if (row == nullptr) return ZEL_GENERIC_FAILURE;
  // No range is checked; the row's digit counts are the one limit given to the widget.
  const InputLimits none{0, 0, 0, nullptr, nullptr};
  const ResultCode result = zel_widget_get_number_ex(
      "", entry.prompt, kEntryFont, entry.value, sizeof entry.value, row->min_digits,
      row->max_digits, &none, 1, 1, 0, ZEL_SETTINGS_TIMEOUT_MS);
  zel_sys_delay(kPauseMs);
  // This test has to stand before the general one below, which would return 7 and leave the old
  // prefix in place.
  if (result == ZEL_UNCHANGED) {
    // Enter without a digit clears the prefix, quietly and without a reset.
    if (zel_config_set_text(row->section, row->key, "") != ZEL_OK) {
      ZEL_SETTINGS_LOG(ZEL_LOG_CRITICAL, "cannot set config");
      return ZEL_FAILURE;
    }
    return ZEL_OK;
  }
  if (result != ZEL_OK) return result;
  return store(*row, entry.value, &result);
}

ResultCode zel_config_task_get_idle_time(uint8_t navigation) {
  Entry entry;
  const SettingsRow* row = open_entry(E::kIdleTime, "it", &entry);
  if (row == nullptr) return ZEL_GENERIC_FAILURE;
  const InputLimits none{0, 0, 0, nullptr, nullptr};
  const ResultCode result = zel_widget_get_number_ex(
      "", entry.prompt, kEntryFont, entry.value, sizeof entry.value, row->min_digits,
      row->max_digits, &none, navigation, 1, 1, ZEL_SETTINGS_TIMEOUT_MS);
  ZEL_SETTINGS_LOG(ZEL_LOG_INFO, "output : %s, ret = %d ", entry.value, result);
  zel_sys_delay(kPauseMs);
  if (result != ZEL_OK) return result;
  // Stored first and put in force afterwards, so that a refused store leaves the running idle time
  // equal to the stored one.
  const ResultCode stored = store(*row, entry.value);
  if (stored != ZEL_OK) return stored;
  // Minutes become milliseconds, 5 giving 300000. The idle loop arms its sleep timer from this
  // field at a set-up with refresh raised, and 0 keeps the terminal from going to sleep.
  pos_config.idle_time_ms = zel_datetime_Convert_min_to_msecond(zel_str_Atoi(entry.value, 10));
  return ZEL_OK;
}

ResultCode zel_config_get_ulmir_product_id() {
  Entry entry;
  const SettingsRow* row = open_entry(E::kProductId, "ulmirpid", &entry);
  if (row == nullptr) return ZEL_GENERIC_FAILURE;
  const ResultCode result = ask_number(*row, &entry);
  ZEL_SETTINGS_LOG(ZEL_LOG_INFO, "output : %s, ret = %d ", entry.value, result);
  zel_sys_delay(kPauseMs);
  if (result != ZEL_OK) return result;
  // Written directly and not through store(): light and beep come after a successful write, and no
  // reset bit is raised whatever the row says.
  if (zel_config_set_text(row->section, row->key, entry.value) != ZEL_OK) {
    ZEL_SETTINGS_LOG(ZEL_LOG_CRITICAL, "cannot set ulmir_product_id config");
    return ZEL_FAILURE;
  }
  zel_sys_LEDSet(1, 1);
  zel_config_beep();
  zel_sys_LEDSet(1, 0);
  return ZEL_OK;
}

ResultCode zel_config_task_get_number(const char* section, const char* key, const char* label_key,
                                      uint8_t navigation) {
  // The section comes from the caller, unlike in open_entry, which looks in "configuration" alone;
  // the prompt and value are therefore prepared by hand below.
  const SettingsRow* row = zel_settings_row_for_key(E::kNumber, section, key);
  if (row == nullptr) return ZEL_GENERIC_FAILURE;
  Entry entry;
  // A caller's label replaces the row's one, but the row's suffix is added in both cases.
  std::string prompt = zel_i18n_text(label_key != nullptr ? label_key : row->label_key);
  prompt += row->label_suffix;
  zel_str_copy(entry.prompt, sizeof entry.prompt, prompt.c_str());
  zel_config_get_text(row->section, row->key, entry.value, sizeof entry.value);
  if (entry.value[0] == '\0') zel_str_copy(entry.value, sizeof entry.value, row->default_text);

  ResultCode result = ZEL_OK;
  // A row with a maximum needs the widget that takes limits; one without goes to the plain widget,
  // where the digit counts alone restrict the entry.
  if (row->maximum > 0) {
    const InputLimits limits = limits_of(*row);
    result = zel_widget_get_number_ex("", entry.prompt, kBoundedFont, entry.value,
                                      sizeof entry.value, row->min_digits, row->max_digits,
                                      &limits, navigation, navigation, 1, ZEL_SETTINGS_TIMEOUT_MS);
  } else {
    result = zel_widget_get_number("", entry.prompt, entry.value, sizeof entry.value,
                                   row->min_digits, row->max_digits, navigation,
                                   ZEL_SETTINGS_TIMEOUT_MS);
  }
  ZEL_SETTINGS_LOG(ZEL_LOG_INFO, "output: %s, return: %d ", entry.value, result);
  if (result != ZEL_OK) return seven_to_five(*row, result);
  // Lit before the write and put out after it, so a refused store leaves the light on, as store()
  // does. The row's reset flag is not looked at here.
  zel_sys_LEDSet(1, 1);
  zel_config_beep();
  if (zel_config_set_text(row->section, row->key, entry.value) != ZEL_OK) {
    ZEL_SETTINGS_LOG(ZEL_LOG_CRITICAL, "cannot set config");
    return ZEL_FAILURE;
  }
  zel_sys_LEDSet(1, 0);
  return ZEL_OK;
}
