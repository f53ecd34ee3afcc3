// Access-point presets and the middleware feature switches.
#include "storage/presets.h"

#include <cstdio>
#include <strings.h>

#include "core/debug.h"
#include "core/file.h"
#include "storage/config.h"
#include "storage/deployment.h"
#include "storage/i18n.h"

namespace {

// Writes the settings of an access-point preset and answers which middleware features are on.
// zel_config_change walks kPresetRows inside one configuration batch, hands each value to
// write_value and finishes with the access point name from write_apn. The feature queries read
// section "configuration" through number_or_zero. zel_config_set_service_switch and
// zel_config_check_chm_logon combine those answers with financial "logon needed", the first
// marking a logon as due and the second enabling it once none is pending.
constexpr const char* kConfiguration = "configuration";

enum class PresetKind : uint8_t { Number, Empty, Deployment };

// `number` counts only for the kind Number; the other kinds carry 0 there and ignore it.
struct PresetValue {
  PresetKind kind;
  int32_t number;
};

constexpr PresetValue N(int32_t number) { return {PresetKind::Number, number}; }
constexpr PresetValue kEmpty{PresetKind::Empty, 0};
// Taken from the preset's own section of the deployment data.
constexpr PresetValue kDeployed{PresetKind::Deployment, 0};

// The settings of a preset in writing order: the bank group's presets 0 and
// 1 share a column, differing only in the deployment values.
struct PresetRow {
  const char* key;
  PresetValue group;
  PresetValue other_banks;
};

// "fsp", for example, becomes 7507 for presets 0 and 1 and 12003 for preset 2. A deployed value in
// both columns can still differ, since its section is named after the preset. "apn" is not listed
// because presets 0 and 1 need different values for it.
constexpr PresetRow kPresetRows[] = {
    {"tmu", kDeployed, kDeployed},         {"tmp", kDeployed, kDeployed},
    {"tsmip", kDeployed, kDeployed},       {"fmn", N(23), N(22)},
    {"fsn", N(23), N(22)},                 {"tsg", kDeployed, kDeployed},
    {"tsmg", kDeployed, kDeployed},        {"bcid", kDeployed, kDeployed},
    {"scn", kEmpty, kDeployed},            {"amtcheck", N(0), N(1)},
    {"ulmir2port", N(7507), N(12003)},     {"ulmir2nii", N(40), N(41)},
    {"fsip", kDeployed, kDeployed},        {"fsp", N(7507), N(12003)},
    {"tsip", kDeployed, kDeployed},
};

// AccessPointPreset is a plain int32_t, so any number can arrive and has to be checked against the
// known ones.
bool is_preset(AccessPointPreset preset) {
  return preset == ZEL_PRESET_GROUP_INTERNET || preset == ZEL_PRESET_GROUP_APN ||
         preset == ZEL_PRESET_OTHER_BANKS;
}

// Preset 2 reads from "preset-2". Taking the array by reference keeps sizeof at 16; a pointer
// parameter would give the size of a pointer.
void deployment_section(AccessPointPreset preset, char (&section)[16]) {
  snprintf(section, sizeof section, "preset-%d", static_cast<int>(preset));
}

// 0 also when the deployment lacks the value: the key then stays as it was.
ResultCode write_value(AccessPointPreset preset, const char* key, PresetValue value) {
  switch (value.kind) {
    case PresetKind::Number:
      return zel_config_set_number(kConfiguration, key, value.number);
    case PresetKind::Empty:
      return zel_config_set_text(kConfiguration, key, "");
    case PresetKind::Deployment: {
      char section[16];
      deployment_section(preset, section);
      char text[256];
      if (zel_deployment_get(section, key, text, sizeof text) != ZEL_OK) {
        ZEL_LOG(ZEL_LOG_WARNING, "No deployment value %s/%s", section, key);
        return ZEL_OK;
      }
      return zel_config_set_text(kConfiguration, key, text);
    }
  }
  // Each kind returns inside the switch, so only a value outside the enum gets here.
  return ZEL_FAILURE;
}

ResultCode write_apn(AccessPointPreset preset) {
  // The other presets write an empty text, so that a private name from an earlier preset does not
  // linger.
  return write_value(preset, "apn", preset == ZEL_PRESET_GROUP_APN ? kDeployed : kEmpty);
}

int32_t number_or_zero(const char* section, const char* key) {
  // This 0 is the answer whenever the read stores nothing; its result is not looked at.
  int32_t value = 0;
  zel_config_get_number(section, key, &value);
  return value;
}

}  // namespace

ResultCode zel_config_change(AccessPointPreset preset) {
  if (!is_preset(preset)) return ZEL_FAILURE;
  // One batch: a preset half written would point the terminal at a switch
  // with another network's credentials.
  ResultCode result = zel_config_start();
  // The batch did not start, so there is none to end.
  if (result != ZEL_OK) return result;
  for (const PresetRow& row : kPresetRows) {
    result =
        write_value(preset, row.key, preset == ZEL_PRESET_OTHER_BANKS ? row.other_banks : row.group);
    // The first failure ends the loop, skips the access point name and leads to the discarding end
    // below.
    if (result != ZEL_OK) break;
  }
  if (result == ZEL_OK) result = write_apn(preset);
  if (result != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "Preset %d not written (%d)", static_cast<int>(preset), result);
    // 0 gives the batch up. The result of this call is dropped so that the caller gets the code of
    // the write that failed.
    zel_config_end(0);
    return result;
  }
  // The commit can still fail, so its result is the answer.
  return zel_config_end(1);
}

ResultCode zel_config_set_preset_apn(AccessPointPreset preset) {
  write_apn(preset);
  return ZEL_OK;
}

ResultCode zel_config_is_dalvet_enable() {
  return number_or_zero(kConfiguration, "dalvete") != 0 ? 1 : 0;
}

ResultCode zel_config_is_electricity_bill_enable() {
  return number_or_zero(kConfiguration, "ebpe") != 0 ? 1 : 0;
}

ResultCode zel_config_have_channel_manager_2_feature() {
  // Only the value 2 counts for "ulmir"; 1 leaves the decision to the other two switches.
  if (number_or_zero(kConfiguration, "ulmir") == 2) return 1;
  return zel_config_is_electricity_bill_enable() == 1 || zel_config_is_dalvet_enable() == 1 ? 1
                                                                                           : 0;
}

ResultCode zel_config_disable_chm_logon() { return zel_config_set_number("local", "chmld", 0); }

ResultCode zel_config_enable_chm_logon() { return zel_config_set_number("local", "chmld", 1); }

ResultCode zel_config_set_service_switch(const char* key, int32_t value) {
  if (key == nullptr) return ZEL_FAILURE;
  // Read before the write, since afterwards the new value would already count as a feature that
  // was on.
  const bool was_on = zel_config_have_channel_manager_2_feature() == 1;
  // Follows the feature query: "ulmir" switches on only with 2, another key with anything but 0.
  const bool switches_on = strcasecmp(key, "ulmir") == 0 ? value == 2 : value != 0;
  const ResultCode written = zel_config_set_number(kConfiguration, key, value);
  // Only the step from no feature to the first one marks a logon. With "ebpe" already on, setting
  // "dalvete" to 1 marks nothing.
  if (written == ZEL_OK && !was_on && switches_on) {
    zel_config_set_number("financial", "logon needed", 1);
  }
  return written;
}

ResultCode zel_config_check_chm_logon() {
  const int32_t logon_needed = number_or_zero("financial", "logon needed");
  const ResultCode feature_on = zel_config_have_channel_manager_2_feature();
  // With a logon still pending, "chmld" is left alone and the answer is 1. After a successful
  // enabling write it is 0, the same as with no feature on, so 0 alone does not tell the two
  // apart.
  if (feature_on == 1 && logon_needed == 0) return zel_config_enable_chm_logon();
  return feature_on;
}

ResultCode zel_config_delete_file(const char* name) {
  // Any result but ZEL_OK counts as "not there" and is answered as success.
  if (zel_file_exist(name) != ZEL_OK) return ZEL_OK;
  return zel_file_delete(name);
}
