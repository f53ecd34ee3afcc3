// The settings editors' choice of the settlement account and the medium
// switch of a combined communication type.
#include "settings/account_choice.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/convert.h"
#include "financial/multipay.h"
#include "storage/config.h"
#include "storage/i18n.h"
#include "settings/settings_editor.h"
#include "ui/dialogs.h"

namespace {

// Lets the operator pick a communication medium or a settlement account from a list and saves the
// pick under "local" in the configuration. zel_config_manual_switch does both steps itself. For
// accounts, zel_config_multipay_shaba_select only returns the choice, and
// zel_config_multipay_shaba_switch stores it and reports the outcome. Neither setting is written
// unless the selection succeeded.
constexpr size_t kSlot = 64;
// The smallest buffer zel_config_multipay_shaba_select accepts.
constexpr size_t kAccountSize = 25;
// With the default entry the list holds 200 lines.
constexpr size_t kMaxAccounts = 199;

// The label may be cut to fit the list, so the full account is kept beside it and returned in its
// place.
struct AccountLine {
  std::string label;
  std::string account;
};

}  // namespace

ResultCode zel_config_manual_switch(uint32_t communication_type, MediumOption first,
                                    MediumOption second) {
  int32_t current = 0;
  const ResultCode read = zel_config_get_number("local", "pcomt", &current);
  if (read != ZEL_OK) return read;
  const MediumOption options[] = {{communication_type, ZEL_TEXT_KEY("khodkar")}, first, second};
  constexpr uint32_t kCount = 3;
  char texts[kCount][kSlot] = {};
  uint8_t chosen = 0;
  for (uint32_t i = 0; i < kCount; ++i) {
    zel_str_copy(texts[i], kSlot, zel_i18n_text(options[i].label_key).c_str());
    // Entry 0, the communication type itself, is also preselected when the stored medium matches
    // none of the three. If only `second` matches, chosen becomes 2.
    if (options[i].medium == static_cast<uint32_t>(current) && chosen == 0) {
      chosen = static_cast<uint8_t>(i);
    }
  }
  const std::string prompt = zel_i18n_text(ZEL_TEXT_KEY("noe etesal")) + ":";
  const uint8_t initial = chosen;
  const ResultCode result = zel_widget_select_old_api(prompt.c_str(), &chosen, texts, kCount,
                                                      initial, 0, ZEL_SETTINGS_TIMEOUT_MS);
  if (result != ZEL_OK) return result;
  ZEL_SETTINGS_LOG(ZEL_LOG_INFO, "output : %d, ret = %d ", chosen, result);
  // Guards the index into options before anything is stored.
  if (chosen >= kCount) return ZEL_GENERIC_FAILURE;
  return zel_config_set_number("local", "pcomt", static_cast<int32_t>(options[chosen].medium));
}

// `account` is written only on success, so a cancelled or failed selection leaves the caller's
// text alone.
ResultCode zel_config_multipay_shaba_select(char* account, size_t size) {
  if (account == nullptr || size < kAccountSize) return ZEL_GENERIC_FAILURE;
  // The default entry takes index 0 with an empty account, so choosing it succeeds and returns an
  // empty text.
  std::vector<AccountLine> lines = {{zel_i18n_text(ZEL_TEXT_KEY("pish farz")), ""}};
  DbStatement cursor = nullptr;
  const ResultCode opened = zel_config_get_all_start("multipayment", &cursor);
  if (opened != ZEL_OK) return opened;
  char main_account[kSlot] = {};
  zel_config_get_text("local", "mash", main_account, sizeof main_account);
  int32_t index = 0;
  size_t found = 0;
  char key[kSlot] = {};
  char share[kSlot] = {};
  while (zel_config_get_all_next(cursor, key, sizeof key, share, sizeof share) == ZEL_MORE) {
    ++found;
    // Account 200 and later are logged but not listed. If the current account is among them, index
    // stays 0 and the default entry is preselected.
    if (found > kMaxAccounts) {
      ZEL_SETTINGS_LOG(ZEL_LOG_WARNING, "account %zu not listed: %s", found,
                       zel_multipay_prepare_shaba(key, share, sizeof share) == ZEL_OK ? share
                                                                                      : "");
      continue;
    }
    // The size before the push is the index this line is about to get; the first account gets 1,
    // after the default entry.
    if (std::strcmp(key, main_account) == 0) index = static_cast<int32_t>(lines.size());
    char bank[kSlot] = {};
    char shown[kSlot] = {};
    zel_multipay_map_sheba_to_bank(key, bank, sizeof bank);
    zel_multipay_prepare_shaba(key, shown, sizeof shown);
    // Labels fill a 64-byte slot of the list.
    std::string label = std::string(bank) + ":" + shown;
    if (label.size() >= kSlot) label.resize(kSlot - 1);
    lines.push_back({label, key});
  }
  zel_config_get_all_end(cursor);
  // Counts stored accounts only, so a list with nothing but the default entry is never offered.
  if (found == 0) return ZEL_GENERIC_FAILURE;
  std::vector<std::string> texts;
  for (const AccountLine& line : lines) texts.push_back(line.label);
  const ResultCode result =
      zel_settings_select(zel_i18n_text(ZEL_TEXT_KEY("shomare hesab colon")).c_str(), texts, &index);
  if (result != ZEL_OK) return result;
  if (index < 0 || static_cast<size_t>(index) >= lines.size()) return ZEL_GENERIC_FAILURE;
  const std::string& chosen = lines[static_cast<size_t>(index)].account;
  ZEL_SETTINGS_LOG(ZEL_LOG_INFO, "form output : %d || %s", index, chosen.c_str());
  zel_str_copy(account, size, chosen.c_str());
  return ZEL_OK;
}

ResultCode zel_config_multipay_shaba_switch() {
  char account[kAccountSize] = {};
  ResultCode result = zel_config_multipay_shaba_select(account, sizeof account);
  // An empty account from the default entry is stored like the others. A failed selection skips
  // the write and ends in the error message below.
  if (result == ZEL_OK) result = zel_config_set_text("local", "mash", account);
  if (result == ZEL_OK) {
    zel_settings_message(ZEL_TEXT_KEY("amaliat movafagh"), ZEL_MESSAGE_SUCCESS);
  } else {
    zel_settings_message(ZEL_TEXT_KEY("amaliat na movafagh"), ZEL_MESSAGE_ERROR);
  }
  return result;
}
