// Access-point presets, written on the first boot, and the middleware feature
// switches with their logon mark.
#pragma once

#include <cstdint>

#include "core/result.h"

// The network setup the terminal serves.
using AccessPointPreset = int32_t;
inline constexpr AccessPointPreset ZEL_PRESET_GROUP_INTERNET = 0;  // bank group, internet telephony
inline constexpr AccessPointPreset ZEL_PRESET_GROUP_APN = 1;       // bank group, private access point
inline constexpr AccessPointPreset ZEL_PRESET_OTHER_BANKS = 2;

// Writes the preset's communication settings, then its access point name,
// in one batch. 0; 2 for an unknown preset, which writes nothing; a failed
// write or commit writes nothing and is answered. The credentials, addresses
// and identifiers come from the deployment data; one missing there leaves its
// key as it was.
ResultCode zel_config_change(AccessPointPreset preset);
// "apn": the deployment's private access point name for preset 1, empty for
// the others; 0.
ResultCode zel_config_set_preset_apn(AccessPointPreset preset);

// Feature queries; absent keys count as off.
ResultCode zel_config_is_dalvet_enable();
ResultCode zel_config_is_electricity_bill_enable();
// 1 when "ulmir" is 2 or the electricity bill or the invoice service is on.
ResultCode zel_config_have_channel_manager_2_feature();

// Local "chmld" 0 / 1; the write's result.
ResultCode zel_config_disable_chm_logon();
ResultCode zel_config_enable_chm_logon();
// Sets a service switch of section "configuration"; when that switches the
// first middleware feature on, marks financial "logon needed". The write's
// result.
ResultCode zel_config_set_service_switch(const char* key, int32_t value);
// With a middleware feature on and no logon pending, switches the middleware
// logon on and answers that write; else answers whether a feature is on.
ResultCode zel_config_check_chm_logon();
// Deletes a data-directory file; 0 also when it does not exist, else the
// deletion's result.
ResultCode zel_config_delete_file(const char* name);
