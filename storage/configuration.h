// Configuration start-up and the terminal record: first-boot detection, the
// store with its delivered script and database, the defaults, the carrying
// forward of old key names, the old-layout conversion, the factory reset and
// the key sound.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "core/system.h"

// 1 when at start neither "config.db" nor the configuration package
// "genconf.zkg" was in the data directory.
extern uint8_t firstBoot;

// Values carried over from a store in the old layout, consumed by the next
// run of the defaults writer.
inline constexpr int ZEL_OLD_TEXT_SIZE = 64;
inline constexpr int ZEL_OLD_FLAG_SIZE = 2;
extern uint8_t restore_old_config;
extern char old_terminal_code[ZEL_OLD_TEXT_SIZE];
extern char old_merchant_code[ZEL_OLD_TEXT_SIZE];
extern char old_merchant_name[ZEL_OLD_TEXT_SIZE];
extern char old_merchant_phone[ZEL_OLD_TEXT_SIZE];
extern char old_seq_num[ZEL_OLD_TEXT_SIZE];
extern char old_lst_succ_seq_num[ZEL_OLD_TEXT_SIZE];
extern char old_confirm_flag[ZEL_OLD_FLAG_SIZE];
extern char old_reverse_flag[ZEL_OLD_FLAG_SIZE];
extern uint8_t old_needToLogOnAfterOldConfigReBuild;

// Sets firstBoot, opens the store (its code on failure), runs "default.sql",
// merges "update.db", reads the deployment data, runs the defaults writer
// (its code on failure) and answers the clearing of "tms-config-exception".
ResultCode zel_config_initialize();
void zel_config_clear_pos_config();
// Takes the saved values out of a store in the old layout and empties it; 2
// when the store is in the current layout.
ResultCode zel_config_backward_compatibility();
// Moves and renames old keys; run by the defaults writer inside its batch.
ResultCode zel_config_migrate_keys();
// Copies the payment switch's former private address from "fsip" into the
// loader keys "ldip" and "ldp"; always 0.
ResultCode zel_config_migration();

// 1 when configuration "sound" is 1, else 0.
ResultCode zel_config_soundIsOn();
// Flag 1 switches the device key sound on, anything else off; 0.
ResultCode zel_config_setSoundStatus(uint8_t flag);
// Toggles "sound" and applies it when the write succeeded; the write's result.
ResultCode zel_config_changeSoundStatus();
// Beeps while the sound is on; 0.
ResultCode zel_config_beep();

// Key filters of the configuration report to the management server, over
// a lower-case name: 1 for a key the terminal never uses, or one its
// hardware cannot use; else 0.
ResultCode zel_config_tms_config_is_unused(const char* name);
ResultCode zel_config_tms_config_is_unsupported(const char* name);

// The terminal's link kinds (GPRS, LAN, Wi-Fi, dial-up, COM1, COM2, USB,
// listener), through a replaceable query so that tests can pose as another
// terminal. Null puts the device's own query back.
using LinkKindsQuery = ResultCode (*)(uint8_t kinds[ZEL_LINK_KINDS]);
void zel_config_set_link_kinds_query(LinkKindsQuery query);
ResultCode zel_config_link_kinds(uint8_t kinds[ZEL_LINK_KINDS]);

// A barcode scanner set on the second serial port ("brcom" 51) moves to USB
// (52) on a terminal without serial ports but with USB. The read's result (2)
// when "brcom" is absent, the store's when it moved, else 0.
ResultCode zel_config_fix_barcode_port();

// Turns the old shift switch "she" into the shift mode "shst" (2, daily, when
// it was on and "shst" is 0) and removes it. The read's result (2) when
// "she" is absent, or when it is on and "shst" is absent (it then stays);
// else the removal's result.
ResultCode zel_config_migrate_shift_status();

// What the configuration's own steps ask of the application above the
// store: the status bar redrawn after a sound change, the links reloaded
// once their defaults are written, the screen's backlight set from its
// default. The start-up hands them over; a null member does nothing.
struct ConfigurationCalls {
  ResultCode (*refresh_icons)();
  ResultCode (*network_reload)();
  ResultCode (*set_backlight)(uint8_t level);
};
// Replaces the calls (null: none).
void zel_configuration_set_calls(const ConfigurationCalls* calls);
// The calls in force.
const ConfigurationCalls& zel_configuration_calls();

// Back to a fresh process (first boot and the old-layout values cleared),
// for tests.
void zel_configuration_reset_state();
