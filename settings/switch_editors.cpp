// Switch and mode choice editors of the settings: their lists are rows of
// the settings table, the choice engine is shared.
#include "settings/switch_editors.h"

#include <cstdint>
#include <string>
#include <vector>

#include "core/system.h"
#include "storage/config.h"
#include "storage/i18n.h"
#include "storage/presets.h"
#include "settings/settings_editor.h"

namespace {

using E = SettingsEditor;


// The choice of a dedicated editor's row.
ResultCode choose(E editor, const char* section, const char* key) {
  // The lookup needs the editor kind as well as the key, so a row listed under another kind is not
  // found and the call fails before any list is shown.
  const SettingsRow* row = zel_settings_row_for_key(editor, section, key);
  if (row == nullptr) return ZEL_GENERIC_FAILURE;
  return zel_settings_choose(*row, nullptr, row->navigation);
}

}  // namespace

ResultCode zel_config_task_get_enable(const char* section, const char* key, const char* label_key,
                                      uint8_t navigation) {
  if (section == nullptr || key == nullptr || label_key == nullptr) return ZEL_GENERIC_FAILURE;
  // Any switch: the table's on/off shape over the caller's key and label.
  const SettingsRow* shape = zel_settings_row_for_key(E::kOnOff, "configuration", "soni");
  if (shape == nullptr) return ZEL_GENERIC_FAILURE;
  // Works on a copy, so the table's row keeps its own section and key. Whatever is not replaced
  // below, such as the options, the absent value and the log texts, stays that of "soni". The copy
  // only points at the caller's strings, which must stay valid until the choice returns.
  SettingsRow row = *shape;
  row.section = section;
  row.key = key;
  return zel_settings_choose(row, label_key, navigation);
}

ResultCode zel_config_task_get_kalabarg_status() {
  return choose(E::kChoice, "configuration", "subsidytkt$en");
}

ResultCode zel_config_task_get_kalabarg_class() { return choose(E::kChoice, "configuration", "kbcl"); }

ResultCode zel_config_task_get_quenlor_status() {
  return choose(E::kChoice, "configuration", "emvcl");
}

ResultCode zel_config_task_get_shaparak2_status() {
  return choose(E::kChoice, "configuration", "shp2");
}

ResultCode zel_config_task_get_shift_status() { return choose(E::kChoice, "configuration", "shst"); }

ResultCode zel_config_task_get_pcpos_status() {
  return choose(E::kChoice, "configuration", "pcpose");
}

// Unlike choose, this passes the caller's navigation flag and leaves the row's own unused.
ResultCode zel_config_task_get_multipayment_account_type(uint8_t navigation) {
  const SettingsRow* row = zel_settings_row_for_key(E::kChoice, "configuration", "pcposm");
  if (row == nullptr) return ZEL_GENERIC_FAILURE;
  return zel_settings_choose(*row, nullptr, navigation);
}

// This row and the next two are looked up as kShortChoice; moving one to kChoice in the table
// makes its editor here fail.
ResultCode zel_config_task_get_number_keys_status() {
  return choose(E::kShortChoice, "configuration", "numkeye");
}

ResultCode zel_config_task_get_touch_status() {
  return choose(E::kShortChoice, "configuration", "touchen");
}

ResultCode zel_config_task_get_menu_type() {
  return choose(E::kShortChoice, "configuration", "menult");
}

// Accepts items 97 and 98 only, and only while their rows are short choices; any other item fails
// even if it has such a row. Navigation is passed as 0 whatever the row says.
ResultCode zel_config_task_get_transaction_beep(uint32_t item) {
  const SettingsRow* row = zel_settings_row_for_item(item);
  if (row == nullptr || row->editor != E::kShortChoice || (item != 97 && item != 98)) {
    return ZEL_GENERIC_FAILURE;
  }
  return zel_settings_choose(*row, nullptr, 0);
}

ResultCode zel_config_select_ulmir_status() {
  const SettingsRow* row = zel_settings_row_for_key(E::kCreditVersion, "configuration", "ulmir");
  if (row == nullptr) return ZEL_GENERIC_FAILURE;
  // Stays 0 when the key cannot be read, so the option with value 0, if listed, is the one
  // preselected.
  int32_t current = 0;
  zel_config_get_number(row->section, row->key, &current);
  std::vector<std::string> texts;
  int32_t index = 0;
  for (size_t i = 0; i < row->options.size(); ++i) {
    const SettingsOption& option = row->options[i];
    std::string text = zel_i18n_text(option.label_key);
    // A nonzero value is appended to its label, so value 2 shows as the label followed by " 2",
    // while value 0 shows the bare label.
    if (option.value != 0) text += " " + std::to_string(option.value);
    texts.push_back(text);
    // Texts are added in the order of the options, so a list position is also an option index. If
    // no option matches, the first stays selected.
    if (option.value == current) index = static_cast<int32_t>(i);
  }
  const std::string title = zel_i18n_text(row->label_key);
  const ResultCode result = zel_settings_select(title.c_str(), texts, &index);
  // Logged before the result is checked, so a cancelled choice is logged too. The row's format
  // must fit these two arguments, the index first.
  ZEL_SETTINGS_LOG(ZEL_LOG_INFO, row->log_format, index, result);
  if (result != ZEL_OK) return result;
  // Guards the subscript below, also when the row has no options.
  if (index < 0 || static_cast<size_t>(index) >= row->options.size()) return ZEL_GENERIC_FAILURE;
  // Stores the option's value and not its position: if position 1 holds value 2, then 2 is stored.
  const ResultCode stored =
      zel_config_set_service_switch(row->key, row->options[static_cast<size_t>(index)].value);
  return zel_settings_report_store(stored);
}
