// Settings editors of the developer tools, the receipt, the purchase with a
// payment identifier, the terminal password and the paper-roll meter.
#include "settings/admin_editors.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/convert.h"
#include "core/secret.h"
#include "core/system.h"
#include "devices/printer.h"
#include "receipt/receipt.h"
#include "receipt/template.h"
#include "storage/config.h"
#include "settings/config_task.h"
#include "storage/i18n.h"
#include "storage/permission.h"
#include "settings/settings_editor.h"
#include "ui/entry.h"
#include "ui/multiline.h"
#include "ui/scroll_view.h"

namespace {

using E = SettingsEditor;

// Runs operator dialogs that change stored settings, with the settings table supplying the
// section, key, prompt, options and digit limits. Plain choices go straight to the shared chooser;
// the longer editors fetch the current value to preselect it, ask, and write only once the dialog
// has answered. A cancelled or timed-out dialog ends its editor before the write, and its result
// is passed up to the caller. The terminal password, the receipt and the roll counter also live in
// running modules, which are told only after the store has accepted the new value.
constexpr uint8_t kEntryFont = 1;
constexpr uint32_t kPauseMs = 200;
constexpr uint32_t kCompanyIdMs = 25000;
constexpr uint32_t kPasswordMs = 10000;
constexpr uint32_t kRollViewMs = 60000;
constexpr size_t kCompanyIdSize = 30;
// Four characters and the terminating null, so the table's max_digits for the password must stay
// at 4 or below; "0000" fills the buffer exactly.
constexpr size_t kPasswordSize = 5;
constexpr uint32_t kTemplateSlots = 19;
constexpr size_t kTemplateName = 64;
// Formula 99 is stored in "uine" as 2, so comparisons go by this value and not by the number 99.
constexpr int32_t kFormula99 = 2;
// Roll lengths in centimetres.
constexpr uint32_t kRoll16 = 1600;
constexpr uint32_t kRoll12 = 1200;
constexpr uint32_t kRoll9 = 900;

// Looks the row up by editor kind and key together, and answers a generic failure before anything
// is shown when the table has no such row. It passes 0 as navigation, where the dispatcher passes
// the row's own.
ResultCode choose(E editor, const char* key) {
  const SettingsRow* row = zel_settings_row_for_key(editor, "configuration", key);
  if (row == nullptr) return ZEL_GENERIC_FAILURE;
  return zel_settings_choose(*row, nullptr, 0);
}

const SettingsRow* row_of(E editor, const char* section, const char* key) {
  return zel_settings_row_for_key(editor, section, key);
}

// Returns a string because the buffer the prompt is built in ends with this function; callers keep
// that string alive while the dialog uses its c_str().
std::string prompt_of(const SettingsRow& row) {
  char prompt[ZEL_I18N_TEXT_SIZE + 8];
  zel_settings_prompt(&row, prompt, sizeof prompt);
  return prompt;
}

// A write the operator asked for that the store refused: shown, 2.
ResultCode refused_write() {
  ZEL_SETTINGS_LOG(ZEL_LOG_CRITICAL, "cannot set config");
  zel_settings_message(ZEL_TEXT_KEY("taghyir e peykarbandi namovaffagh bud"), ZEL_MESSAGE_ERROR);
  return ZEL_FAILURE;
}

}  // namespace

ResultCode zel_config_task_changeDeveloperLogStatus() { return choose(E::kValueChoice, "log"); }

ResultCode zel_config_task_changeDeveloperLogLevelStatus() {
  return choose(E::kValueChoice, "logl");
}

ResultCode zel_config_task_changeTransactionPermissionStatus() {
  return choose(E::kValueChoice, "tp");
}

ResultCode zel_config_activation_company_id() { return choose(E::kValueChoice, "f99enableci"); }

ResultCode zel_config_task_get_receipt_font_type() { return choose(E::kValueChoice, "recfont"); }

// Offers the row's options as a list and stores the value of the chosen one, not its position. Two
// keys may be written: the company-id check first, then the formula.
ResultCode zel_config_task_change_invoice_number_status() {
  const SettingsRow* row = row_of(E::kInvoiceFormula, "configuration", "uine");
  if (row == nullptr) return ZEL_GENERIC_FAILURE;
  const std::string prompt = prompt_of(*row);
  int32_t current = 0;
  zel_config_get_number(row->section, row->key, &current);
  std::vector<std::string> texts;
  int32_t index = 0;
  for (size_t i = 0; i < row->options.size(); ++i) {
    texts.push_back(zel_i18n_text(row->options[i].label_key));
    // A stored value that matches no option leaves index at 0, so the first entry is preselected.
    if (row->options[i].value == current) index = static_cast<int32_t>(i);
  }
  const ResultCode result = zel_settings_select(prompt.c_str(), texts, &index);
  zel_sys_delay(kPauseMs);
  if (result != ZEL_OK) return result;
  // The list's answer becomes an array index below, so it is held to the range of the options
  // first.
  if (index < 0 || static_cast<size_t>(index) >= row->options.size()) return ZEL_GENERIC_FAILURE;
  const int32_t value = row->options[static_cast<size_t>(index)].value;
  // The company-id check belongs to formula 99 alone.
  if (value != kFormula99 && zel_config_set_number(row->section, "f99enableci", 0) != ZEL_OK) {
    // Leaving here keeps the old formula, because "uine" is written only after the check has been
    // switched off.
    return refused_write();
  }
  if (zel_config_set_number(row->section, row->key, value) != ZEL_OK) return refused_write();
  zel_settings_store_feedback();
  zel_sys_LEDSet(1, 0);
  return ZEL_OK;
}

// The stored id is loaded into the same buffer the entry widget edits, so it appears as the
// initial text and is also what gets written back.
ResultCode zel_config_get_company_id() {
  const SettingsRow* row = row_of(E::kCompanyId, "configuration", "f99companyid");
  if (row == nullptr) return ZEL_GENERIC_FAILURE;
  char value[kCompanyIdSize] = {};
  zel_config_get_text(row->section, row->key, value, sizeof value);
  const std::string prompt = prompt_of(*row);
  const InputLimits none{0, 0, 0, nullptr, nullptr};
  const ResultCode result =
      zel_widget_get_number_ex("", prompt.c_str(), kEntryFont, value, sizeof value,
                               row->min_digits, row->max_digits, &none, 0, 1, 1, kCompanyIdMs);
  // ZEL_UNCHANGED is let through with ZEL_OK: the buffer then still holds the shown id, which is
  // written again, and the caller receives ZEL_UNCHANGED rather than a plain success.
  if (result != ZEL_OK && result != ZEL_UNCHANGED) return result;
  if (zel_config_set_text(row->section, row->key, value) != ZEL_OK) return refused_write();
  return result;
}

// Lists the stored template names, preselects the one in use and stores the choice by name, so the
// setting does not depend on the order of the list.
ResultCode zel_config_task_get_receipt_type() {
  const SettingsRow* row = row_of(E::kReceiptTemplate, "configuration", "receipt");
  if (row == nullptr) return ZEL_GENERIC_FAILURE;
  // One slot more than the list shows tells whether the store holds more.
  auto names = std::make_unique<char[][kTemplateName]>(kTemplateSlots + 1);
  uint32_t count = 0;
  zel_template_list(names.get(), kTemplateSlots + 1, &count);
  // The array has 20 places and the list shows 19: a count of 20 means more are stored, and it is
  // cut back to 19 so that the loops and the range check below stay within the offered names.
  if (count > kTemplateSlots) {
    ZEL_SETTINGS_LOG(ZEL_LOG_WARNING, "more than %u templates stored: the first %u are offered",
                     kTemplateSlots, kTemplateSlots);
    count = kTemplateSlots;
  }
  const std::string prompt = prompt_of(*row);
  char current[kTemplateName] = {};
  zel_config_get_text(row->section, row->key, current, sizeof current);
  int32_t index = 0;
  std::vector<std::string> texts;
  for (uint32_t i = 0; i < count; ++i) {
    if (index == 0 && std::strcmp(names[i], current) == 0) index = static_cast<int32_t>(i);
    texts.emplace_back(names[i]);
  }
  // An empty store shows an empty list, and choosing from it stores nothing.
  if (texts.empty()) texts.emplace_back();
  const ResultCode result = zel_settings_select(prompt.c_str(), texts, &index);
  ZEL_SETTINGS_LOG(ZEL_LOG_INFO, row->log_format, index, result);
  // With count 0 the list held only the blank placeholder, so a confirmed choice returns here
  // before names is indexed.
  if (result != ZEL_OK || count == 0) return result;
  if (index < 0 || static_cast<uint32_t>(index) >= count) return ZEL_GENERIC_FAILURE;
  zel_sys_LEDSet(1, 1);
  if (zel_config_set_text(row->section, row->key, names[index]) != ZEL_OK) {
    ZEL_SETTINGS_LOG(ZEL_LOG_CRITICAL, "cannot set config");
    return ZEL_FAILURE;
  }
  // Reopens the receipt after the write, so that it starts from the template just stored.
  zel_receipt_init();
  zel_sys_LEDSet(1, 0);
  return ZEL_OK;
}

// Both entries must succeed and agree before anything is written. The store comes first and the
// permission module second, so a refused write leaves the password in force unchanged.
ResultCode zel_config_task_change_terminal_password() {
  const SettingsRow* row = row_of(E::kTerminalPassword, "local", "tpass");
  if (row == nullptr) return ZEL_GENERIC_FAILURE;
  char first[kPasswordSize] = {};
  char second[kPasswordSize] = {};
  // Declared before the first prompt, so the destructors clear both buffers on each return below,
  // including a cancelled second entry.
  const SecretWipe wipe_first(first, sizeof first);
  const SecretWipe wipe_second(second, sizeof second);
  const std::string title = zel_i18n_text(row->label_key);
  ResultCode result = zel_widget_get_password(
      title.c_str(), zel_i18n_text(ZEL_TEXT_KEY("ramz jadid ra vared konid colon")).c_str(), first,
      sizeof first, row->min_digits, row->max_digits, kPasswordMs);
  if (result != ZEL_OK) return result;
  result = zel_widget_get_password(
      title.c_str(), zel_i18n_text(ZEL_TEXT_KEY("ramz jadid ra dobare vared konid colon")).c_str(),
      second, sizeof second, row->min_digits, row->max_digits, kPasswordMs);
  if (result != ZEL_OK) return result;
  // A mismatch is reported to the operator and ends the editor with ZEL_OK; to try again the
  // editor has to be started anew.
  if (std::strcmp(first, second) != 0) {
    zel_config_task_calls().message(
        title.c_str(), zel_i18n_text(ZEL_TEXT_KEY("adam motabeghat ramz haye vared shode")).c_str(),
        ZEL_MESSAGE_ERROR);
    return ZEL_OK;
  }
  result = zel_config_set_text(row->section, row->key, first);
  if (result != ZEL_OK) return result;
  // Hands the password to the running permission check as well, since the write above only reaches
  // the store.
  zel_permission_setTerminalPassword(first);
  const char* done = std::strcmp(first, "0000") == 0
                         ? ZEL_TEXT_KEY("ramz terminal gheire faal shod")
                         : ZEL_TEXT_KEY("ramz ba movafaghiat tagheir kard");
  zel_config_task_calls().message(title.c_str(), zel_i18n_text(done).c_str(), ZEL_MESSAGE_SUCCESS);
  return ZEL_OK;
}

// Builds the page without showing it, so the figures can be checked apart from the screen. Without
// a table row the title stays empty and the lines are still filled in.
void zel_config_roll_meter_view(int32_t consumed, MultilineText* view) {
  const SettingsRow* row = row_of(E::kRollMeter, "configuration", "cnsmroll");
  *view = MultilineText{};
  if (row != nullptr) zel_str_copy(view->title, sizeof view->title, prompt_of(*row).c_str());
  // Millimetres become whole centimetres, rounded down, and a negative meter counts as 0. For
  // 50000 mm this gives 5000 cm, which the table below turns into 3 rolls of 16 m, 4 of 12 m or 5
  // of 9 m; the three are alternatives, not parts of one sum.
  const uint32_t centimetres = consumed > 0 ? static_cast<uint32_t>(consumed) / 10 : 0;
  const struct {
    bool counted;
    uint32_t count;
    const char* key;
  } lines[] = {
      {true, centimetres, ZEL_TEXT_KEY("centimeter")},
      {false, 0, ZEL_TEXT_KEY("moadel colon")},
      {true, centimetres / kRoll16, ZEL_TEXT_KEY("roll 16 metri")},
      {true, centimetres / kRoll12, ZEL_TEXT_KEY("roll 12 metri")},
      {true, centimetres / kRoll9, ZEL_TEXT_KEY("roll 9 metri")},
  };
  for (const auto& line : lines) {
    // Each entry takes the next free line, so the order of the table is the order on screen and
    // view->lines needs room for five.
    MultilineLine& out = view->lines[view->line_count++];
    const std::string text = zel_i18n_text(line.key);
    if (line.counted) {
      std::snprintf(out.name, sizeof out.name, "%u %s", line.count, text.c_str());
    } else {
      zel_str_copy(out.name, sizeof out.name, text.c_str());
    }
  }
}

// Reads the meter and shows its page; nothing is written. The view is built on the heap rather
// than on the stack.
ResultCode zel_config_task_get_roll_masrafi() {
  int32_t consumed = 0;
  zel_config_get_number("configuration", "cnsmroll", &consumed);
  auto view = std::make_unique<MultilineText>();
  zel_config_roll_meter_view(consumed, view.get());
  uint8_t accepted = 1;
  return zel_widget_show_multiline_scrollable(view.get(), &accepted, 0, 'C', kRollViewMs,
                                              zel_widget_show_multiline);
}

ResultCode zel_config_task_reset_roll_masrafi() {
  const ResultCode written = zel_config_set_number("configuration", "cnsmroll", 0);
  if (written != ZEL_OK) return written;
  // The printer keeps its own count, so it is cleared too, and only after the stored meter is 0; a
  // refused write leaves both as they were.
  zel_printer_set_consumed_roll(0);
  return zel_settings_message(ZEL_TEXT_KEY("amaliat ba movafaghiat anjam shod"),
                              ZEL_MESSAGE_SUCCESS);
}
