// The first boot's choice of access-point preset, and the removal of the
// logon keys.
#include "settings/preset_choice.h"

#include "security/keys.h"
#include "storage/i18n.h"
#include "ui/select.h"

namespace {

constexpr uint32_t kChoiceTimeoutMs = 20000;
constexpr uint16_t kListFont = 5;

// One two-item list (the list may change the texts in place); the chosen
// index or the list's code.
ResultCode choose(const char* title, char* first, char* second, int32_t* index) {
  char* items[] = {first, second, nullptr};
  int32_t chosen = 0;
  const ResultCode result =
      zel_widget_select(title, items, &chosen, 0, kListFont, kChoiceTimeoutMs);
  if (result != ZEL_OK) return result;
  if (chosen != 0 && chosen != 1) return ZEL_FAILURE;
  *index = chosen;
  return ZEL_OK;
}

}  // namespace

ResultCode zel_config_select_type(AccessPointPreset* preset) {
  if (preset == nullptr) return ZEL_FAILURE;
  char title[ZEL_I18N_TEXT_SIZE];
  zel_i18n_gettext("noe peykarbandi", title);
  char first[ZEL_I18N_TEXT_SIZE];
  char second[ZEL_I18N_TEXT_SIZE];
  int32_t bank = 0;
  ResultCode result = choose(title, zel_i18n_gettext("morvanid", first),
                             zel_i18n_gettext("sayere bank ha", second), &bank);
  if (result != ZEL_OK) return result;
  if (bank == 1) {
    *preset = ZEL_PRESET_OTHER_BANKS;
    return ZEL_OK;
  }
  int32_t medium = 0;
  result = choose(title, zel_i18n_gettext("telephoni interneti", first),
                  zel_i18n_gettext("hamrah aval apn", second), &medium);
  if (result != ZEL_OK) return result;
  *preset = medium == 0 ? ZEL_PRESET_GROUP_INTERNET : ZEL_PRESET_GROUP_APN;
  return ZEL_OK;
}

ResultCode zel_config_remove_logon_keys() {
  // Both sets are removed whatever the first answers; the first failure is
  // reported.
  const ResultCode payment = zel_enc_remove_working_keys(ZEL_KEY_SET_SWITCH);
  const ResultCode middleware = zel_enc_remove_working_keys(ZEL_KEY_SET_MIDDLEWARE);
  return payment != ZEL_OK ? payment : middleware;
}
