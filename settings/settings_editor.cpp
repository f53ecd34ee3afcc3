// What the settings editors share: log lines, store feedback, the message
// box and the choice engine.
#include "settings/settings_editor.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/convert.h"
#include "core/debug.h"
#include "core/system.h"
#include "storage/config.h"
#include "settings/config_task.h"
#include "storage/configuration.h"
#include "storage/i18n.h"
#include "ui/select.h"

namespace {

// Runs a choice setting from its table row: look up the label and option texts, find the line of
// the stored value, show the list, turn the picked line into a value, write it and apply it. The
// other editors borrow the parts, namely the list, the message box, the store report and the LED
// and beep feedback. Nothing is written unless the list answers 0 with a line inside the options.
constexpr uint16_t kListFont = 5;
constexpr uint32_t kPauseMs = 200;
constexpr uint32_t kStorePauseMs = 300;
constexpr size_t kOldListItem = 64;

// Decides both directions, from stored number to line and from line to stored number, so the two
// cannot drift apart.
bool stores_value(const SettingsRow& row) { return row.editor == SettingsEditor::kValueChoice; }

// The line the list starts on: the stored value's line, else the first.
int32_t initial_line(const SettingsRow& row, int32_t current) {
  const auto count = static_cast<int32_t>(row.options.size());
  if (stores_value(row)) {
    for (int32_t i = 0; i < count; ++i) {
      if (row.options[static_cast<size_t>(i)].value == current) return i;
    }
    return 0;
  }
  return current >= 0 && current < count ? current : 0;
}

void apply(SettingsApply step, int32_t value) {
  switch (step) {
    case SettingsApply::kNone:
      return;
    case SettingsApply::kLogOutput:
      zel_debug_set_output(static_cast<uint32_t>(value));
      break;
    case SettingsApply::kLogLevel:
      zel_debug_set_level(static_cast<int16_t>(value));
      break;
  }
  // Not reached for kNone, so icons are redrawn only when a log setting was applied.
  zel_widget_refresh_icons();
}

ResultCode show_list(const SettingsRow& row, const char* prompt,
                     const std::vector<std::string>& texts, uint8_t navigation, int32_t* index) {
  // The old list needs the texts copied into fixed 64-byte cells and works with a one-byte line
  // number; the other takes pointers closed by a null.
  if (row.old_list) {
    auto items = std::make_unique<char[][kOldListItem]>(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) zel_str_copy(items[i], kOldListItem, texts[i].c_str());
    uint8_t chosen = static_cast<uint8_t>(*index);
    const ResultCode result =
        zel_widget_select_old_api(prompt, &chosen, items.get(), static_cast<uint32_t>(texts.size()),
                                  chosen, navigation, ZEL_SETTINGS_TIMEOUT_MS);
    *index = chosen;
    return result;
  }
  std::vector<const char*> items;
  // The pointers refer into texts, which must stay unchanged until the list returns.
  for (const std::string& text : texts) items.push_back(text.c_str());
  items.push_back(nullptr);
  return zel_widget_select(prompt, items.data(), index, navigation, kListFont,
                           ZEL_SETTINGS_TIMEOUT_MS);
}

}  // namespace

ResultCode zel_settings_select(const char* prompt, const std::vector<std::string>& texts,
                               int32_t* index) {
  // A default-made row supplies only the list style.
  const SettingsRow plain{};
  return show_list(plain, prompt, texts, 0, index);
}

ResultCode zel_settings_message(const char* key, MessageKind kind) {
  return zel_settings_message_text(zel_i18n_text(key).c_str(), kind);
}

ResultCode zel_settings_message_text(const char* text, MessageKind kind) {
  return zel_config_task_calls().message("", text, kind);
}

ResultCode zel_settings_report_store(ResultCode stored) {
  if (stored != ZEL_OK) {
    // A refused store is not reported as a success.
    ZEL_SETTINGS_LOG(ZEL_LOG_CRITICAL, "cannot set config");
    zel_settings_message(ZEL_TEXT_KEY("taghyir e peykarbandi namovaffagh bud"), ZEL_MESSAGE_ERROR);
    return ZEL_FAILURE;
  }
  zel_settings_message(ZEL_TEXT_KEY("peykarbandi movafaghiat amiz"), ZEL_MESSAGE_SUCCESS);
  return ZEL_OK;
}

void zel_settings_store_feedback() {
  zel_sys_LEDSet(1, 1);
  zel_config_beep();
  zel_sys_delay(kStorePauseMs);
}

// A kShortChoice row takes a shorter way: no label suffix, no navigation, no LED or beep, no apply
// step, and the store's own code as the result.
ResultCode zel_settings_choose(const SettingsRow& row, const char* label_key,
                               uint8_t navigation) {
  if (row.options.empty()) return ZEL_GENERIC_FAILURE;
  const bool short_pattern = row.editor == SettingsEditor::kShortChoice;
  std::string prompt = zel_i18n_text(label_key != nullptr ? label_key : row.label_key);
  prompt += short_pattern ? "" : row.label_suffix;
  std::vector<std::string> texts;
  for (const SettingsOption& option : row.options) texts.push_back(zel_i18n_text(option.label_key));

  // The row's absent value picks the starting line if the read leaves it untouched.
  int32_t current = row.absent_value;
  zel_config_get_number(row.section, row.key, &current);
  int32_t index = initial_line(row, current);
  const ResultCode result =
      show_list(row, prompt.c_str(), texts, short_pattern ? 0 : navigation, &index);
  if (row.log_format[0] != '\0') ZEL_SETTINGS_LOG(ZEL_LOG_INFO, row.log_format, index, result);
  if (row.pause) zel_sys_delay(kPauseMs);
  if (result != ZEL_OK) return result;
  if (index < 0 || static_cast<size_t>(index) >= row.options.size()) return ZEL_GENERIC_FAILURE;
  const int32_t value = stores_value(row) ? row.options[static_cast<size_t>(index)].value : index;

  if (short_pattern) return zel_config_set_number(row.section, row.key, value);
  zel_settings_store_feedback();
  if (zel_config_set_number(row.section, row.key, value) != ZEL_OK) {
    if (row.failure_text[0] != '\0') ZEL_SETTINGS_LOG(ZEL_LOG_CRITICAL, "%s", row.failure_text);
    zel_sys_LEDSet(1, 0);
    return ZEL_FAILURE;
  }
  // Only after the write succeeded, so the running log setting does not move ahead of the stored
  // one.
  apply(row.apply, value);
  zel_sys_LEDSet(1, 0);
  return ZEL_OK;
}
