// Configuration start-up and the terminal record's life: first boot, the
// delivered script and database, the defaults, old key names and layouts,
// the factory reset and the key sound.
#include "storage/configuration.h"

#include <cstdio>
#include <cstring>
#include <span>

#include "core/debug.h"
#include "core/file.h"
#include "core/system.h"
#include "storage/config.h"
#include "storage/config_defaults.h"
#include "storage/deployment.h"
#include "storage/i18n.h"
#include "storage/pos_config.h"
#include "storage/presets.h"

// Brings the configuration store up in layers and converts older stores to the current keys.
// Start-up opens the store, applies the delivered script and database, loads the deployment data
// and only then adds defaults, so values already present win. The conversions work key by key on
// the store, except for the oldest layout, whose record is kept in the globals below while the
// store is emptied. The link-kind query and the callbacks are shared hooks that may be unset, and
// the code has a path for each unset case.
uint8_t firstBoot = 0;
// Set to 1 once an old-layout record is recognised; the old_ texts below carry that record's
// values from then on.
uint8_t restore_old_config = 0;
char old_terminal_code[ZEL_OLD_TEXT_SIZE] = {};
char old_merchant_code[ZEL_OLD_TEXT_SIZE] = {};
char old_merchant_name[ZEL_OLD_TEXT_SIZE] = {};
char old_merchant_phone[ZEL_OLD_TEXT_SIZE] = {};
char old_seq_num[ZEL_OLD_TEXT_SIZE] = {};
char old_lst_succ_seq_num[ZEL_OLD_TEXT_SIZE] = {};
char old_confirm_flag[ZEL_OLD_FLAG_SIZE] = {};
char old_reverse_flag[ZEL_OLD_FLAG_SIZE] = {};
uint8_t old_needToLogOnAfterOldConfigReBuild = 0;

namespace {

constexpr const char* kConfiguration = "configuration";
constexpr const char* kLocal = "local";

// The barcode scanner's ports and the terminal's serial and USB link kinds.
constexpr int32_t kSecondSerialPort = 51;
constexpr int32_t kUsb = 52;
constexpr int kFirstSerialKind = 4;
constexpr int kSecondSerialKind = 5;
constexpr int kUsbKind = 6;
// Written to "shst" when the old "she" switch was on and no mode had been chosen.
constexpr int32_t kDailyShifts = 2;

// While null, zel_config_link_kinds asks the system directly.
LinkKindsQuery g_link_kinds_query = nullptr;
ConfigurationCalls g_calls{};

// Keys that moved from section "configuration" to "local".
constexpr const char* kKeysMovedToLocal[] = {
    "mn",         "mp",          "mfooter",        "chfooter",        "dpass",
    "spass",      "tpass",       "tpassc",         "tpasssmtc",       "lsp",
    "simindex",   "lstsuccsim",  "tmsg",           "brstatus",        "pcpospt",
    "afcmxpc",    "afcmxpmc",    "afcmnpd",        "bpass",           "stt",
    "pinpadbaudrate", "barcodebaudrate", "pcposbaudrate", "dtbaudrate", "cct",
    "cut",
};

struct Rename {
  const char* old_key;
  const char* new_key;
};

// Renames within section "configuration". Two old names end in a blank: only
// that exact key is renamed.
constexpr Rename kRenames[] = {
    {"edt", "dhcp"},       {"pun", "tmu"},         {"ppw", "tmp"},
    {"gtwy", "fsg"},       {"hip", "fsip"},        {"hport", "fsp"},
    {"nfp", "fsp2"},       {"phn", "fmp1"},        {"phnu", "fmp2"},
    {"ppn", "fmpn"},       {"ac", "fmac"},         {"tspip", "tsmip"},
    {"tspp", "tsmp"},      {"tspg", "tsmg"},       {"tpn1", "tmp1"},
    {"tpn2", "tmp2"},      {"tppn", "tmpn"},       {"gsmapn", "apn"},
    {"ttm ", "tto"},       {"tpcs ", "pcs"},       {"brbaudrate", "barcodebaudrate"},
    {"lshow-electricity-bill", "chmld"},
};

// An IPv4 address in plain dotted form and in the form with every part
// zero-padded to three digits; false when the text is no such address.
bool address_forms(const char* text, char plain[16], char padded[16]) {
  unsigned parts[4];
  char rest = 0;
  if (sscanf(text, "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3], &rest) != 4) {
    return false;
  }
  for (unsigned part : parts) {
    // This limit also keeps both forms within 16 bytes: the longest padded form has 15 characters
    // plus the terminator. A negative part wraps to a huge unsigned value and is refused here.
    if (part > 255) return false;
  }
  snprintf(plain, 16, "%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
  snprintf(padded, 16, "%03u.%03u.%03u.%03u", parts[0], parts[1], parts[2], parts[3]);
  return true;
}

}  // namespace

ResultCode zel_config_initialize() {
  // Either file is enough to count as an existing configuration. The test comes before the open,
  // so the flag describes what was there at entry.
  if (zel_file_exist("config.db") != ZEL_OK && zel_file_exist("genconf.zkg") != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_INFO, "Config file doesn't exist, create new file");
    firstBoot = 1;
  } else {
    ZEL_LOG(ZEL_LOG_INFO, "Open existing Config file");
    firstBoot = 0;
  }
  ResultCode result = zel_config_open();
  if (result != ZEL_OK) return result;
  // The script's result is not checked, so start-up goes on without it.
  zel_config_execute_file("default.sql");
  char update_path[256];
  if (zel_file_correct_file_name("update.db", update_path, sizeof update_path) >= 0) {
    zel_config_load_file("update.db", update_path);
  }
  // Must come before the defaults, which take some of their values from the deployment data.
  zel_deployment_load();
  result = zel_config_init_pos_configuration();
  if (result != ZEL_OK) return result;
  // Reached only when the defaults succeeded; the result of this clearing becomes the result of
  // the whole start-up.
  return zel_config_clear_section("tms-config-exception");
}

void zel_config_clear_pos_config() { pos_config = PosConfig{}; }

// The key "mrn name" marks the old layout. Without it the read's own code is returned and nothing
// is changed, so a result other than ZEL_OK can simply mean that the store is not old.
ResultCode zel_config_backward_compatibility() {
  const ResultCode found = zel_config_get_text(kConfiguration, "mrn name", old_merchant_name,
                                               sizeof old_merchant_name);
  if (found != ZEL_OK) return found;
  ZEL_LOG(ZEL_LOG_INFO, " Device needs BACKWARD Compatibility for configuration ");
  restore_old_config = 1;
  zel_config_get_text(kConfiguration, "tc", old_terminal_code, sizeof old_terminal_code);
  zel_config_get_text(kConfiguration, "mc", old_merchant_code, sizeof old_merchant_code);
  zel_config_get_text(kConfiguration, "mrn phone", old_merchant_phone, sizeof old_merchant_phone);
  zel_config_get_text(kConfiguration, "seq num", old_seq_num, sizeof old_seq_num);
  zel_config_get_text(kConfiguration, "lst succ seq num", old_lst_succ_seq_num,
                      sizeof old_lst_succ_seq_num);
  zel_config_get_text(kConfiguration, "confirm flag", old_confirm_flag, sizeof old_confirm_flag);
  zel_config_get_text(kConfiguration, "reverse flag", old_reverse_flag, sizeof old_reverse_flag);
  // All reads have to come before this delete, since the old values are afterwards taken from the
  // globals.
  const ResultCode emptied = zel_config_delete();
  old_needToLogOnAfterOldConfigReBuild = 1;
  return emptied;
}

// Moves a "soni" value other than 0 or 1 to "fmn": 7 gives "fmn" 7 and "soni" 0. A second run then
// finds 0 and leaves "fmn" alone.
ResultCode zel_config_migrate_keys() {
  int32_t soni = 0;
  zel_config_get_number(kConfiguration, "soni", &soni);
  if (soni != 0 && soni != 1) {
    zel_config_set_number(kConfiguration, "fmn", soni);
    zel_config_set_number(kConfiguration, "soni", 0);
  }
  // Results are ignored here and in the renames, so one key that cannot be moved does not hold up
  // the rest.
  for (const char* key : kKeysMovedToLocal) zel_config_change_section(kConfiguration, kLocal, key);
  zel_config_change_section(kLocal, kConfiguration, "rcdp");
  // No new name in the table is also an old name, so the row order does not matter and no key is
  // renamed twice.
  for (const Rename& rename : kRenames) {
    zel_config_rename(kConfiguration, rename.old_key, rename.new_key);
  }
  zel_config_fix_barcode_port();
  return ZEL_OK;
}

// Copies the switch address and port to the loader keys "ldip" and "ldp" when the terminal still
// points at the former switch. It reads "fsip", so a store that still uses "hip" has to pass
// through zel_config_migrate_keys first. Every path returns ZEL_OK; a failed write is only logged.
ResultCode zel_config_migration() {
  char former[64] = {};
  char plain[16];
  char padded[16];
  if (zel_deployment_get("migration", "former-switch-address", former, sizeof former) != ZEL_OK ||
      !address_forms(former, plain, padded)) {
    return ZEL_OK;
  }
  char address[256] = {};
  if (zel_config_get_text(kConfiguration, "fsip", address, sizeof address) != ZEL_OK) return ZEL_OK;
  if (std::strcmp(address, plain) != 0 && std::strcmp(address, padded) != 0) return ZEL_OK;
  int32_t port = 0;
  zel_config_get_number(kConfiguration, "fsp", &port);
  // Address and port go together or not at all.
  ResultCode result = zel_config_start();
  if (result == ZEL_OK) {
    result = zel_config_set_text(kConfiguration, "ldip", plain);
    if (result == ZEL_OK) result = zel_config_set_number(kConfiguration, "ldp", port);
    if (result == ZEL_OK) {
      result = zel_config_end(1);
    } else {
      // The result of this call is dropped so that the log shows the write that failed.
      zel_config_end(0);
    }
  }
  if (result != ZEL_OK) ZEL_LOG(ZEL_LOG_WARNING, "Loader address not moved (%d)", result);
  return ZEL_OK;
}

// Returns a yes or no, not a status: 1 only for a stored 1, and 0 for any other value or a failed
// read.
ResultCode zel_config_soundIsOn() {
  int32_t sound = 0;
  if (zel_config_get_number(kConfiguration, "sound", &sound) != ZEL_OK) return 0;
  return sound == 1 ? 1 : 0;
}

// Switches the device sound without storing the setting; any flag other than 1 means off.
ResultCode zel_config_setSoundStatus(uint8_t flag) {
  if (flag == 1) {
    zel_sys_sound_on();
  } else {
    zel_sys_sound_off();
  }
  const ConfigurationCalls& calls = zel_configuration_calls();
  if (calls.refresh_icons != nullptr) calls.refresh_icons();
  return ZEL_OK;
}

ResultCode zel_config_changeSoundStatus() {
  // An absent setting reads as off, so the first toggle turns the sound on.
  const uint8_t next = zel_config_soundIsOn() == 1 ? 0 : 1;
  const ResultCode written = zel_config_set_number(kConfiguration, "sound", next);
  // The device follows only after the store accepted the value, so a failed write leaves both as
  // they were.
  if (written == ZEL_OK) zel_config_setSoundStatus(next);
  return written;
}

ResultCode zel_config_beep() {
  if (zel_config_soundIsOn() == 1) zel_sys_beep();
  return ZEL_OK;
}

// Clearing the first byte is enough to make each text empty. The link-kind query and the callbacks
// are kept.
void zel_configuration_reset_state() {
  firstBoot = 0;
  restore_old_config = 0;
  old_terminal_code[0] = '\0';
  old_merchant_code[0] = '\0';
  old_merchant_name[0] = '\0';
  old_merchant_phone[0] = '\0';
  old_seq_num[0] = '\0';
  old_lst_succ_seq_num[0] = '\0';
  old_confirm_flag[0] = '\0';
  old_reverse_flag[0] = '\0';
  old_needToLogOnAfterOldConfigReBuild = 0;
}

namespace {

constexpr const char* kUnusedKeys[] = {
    "oilc",        "naftgaz",     "naftsefid",   "naftkoore",    "gazmaye",  "taxuniqueid",
    "paken",       "septoken",    "sepid",       "sepurl",       "sepinqurl", "sepinqurlex",
    "seppayurlex", "sepinqcompid", "sepinqen",   "sepauthtoken"};

constexpr const char* kHdlcKeys[] = {
    "pct",   "pst", "prt",  "pcs",  "shpcs", "hst",  "hrt", "hcs",  "nprc",
    "tsmip", "tsmp", "tsmg", "tmu", "tmp",   "tmpn", "tmp1", "tmp2", "fmu",
    "fmp",   "fmpn", "fmac", "fmn", "fmp1",  "fmp2", "miocd"};
constexpr const char* kGprsKeys[] = {"grt", "gnt",  "gst",  "gbt",   "git",
                                     "wgrt", "wgtt", "giocd", "wgiocd"};
constexpr const char* kWifiKeys[] = {"wst", "wrt", "wlcs"};
constexpr const char* kLanKeys[] = {"ldip", "ldp", "ldrt", "ldtt", "ldcst", "lwrt", "lwtt"};

// The keys of a link kind, left out when the terminal lacks the kind.
struct KindKeys {
  // Index into the table filled by zel_config_link_kinds, so it must stay below ZEL_LINK_KINDS.
  size_t kind;
  std::span<const char* const> keys;
};
constexpr size_t kGprsKind = 0;
constexpr size_t kLanKind = 1;
constexpr size_t kWifiKind = 2;
constexpr size_t kHdlcKind = 3;
constexpr KindKeys kKindKeys[] = {
    {kHdlcKind, kHdlcKeys}, {kGprsKind, kGprsKeys}, {kWifiKind, kWifiKeys}, {kLanKind, kLanKeys}};

// Exact comparison, so upper and lower case differ.
bool listed(std::span<const char* const> keys, const char* name) {
  for (const char* key : keys) {
    if (std::strcmp(key, name) == 0) return true;
  }
  return false;
}

}  // namespace

ResultCode zel_config_tms_config_is_unused(const char* name) {
  if (name == nullptr || name[0] == '\0') return 1;
  return listed(kUnusedKeys, name) ? 1 : 0;
}

// Returns 1 for a key whose link kind reads 0: with kinds[2] at 0, "wst" gives 1. A key in none of
// the lists gives 0, and a nameless key gives 1.
ResultCode zel_config_tms_config_is_unsupported(const char* name) {
  if (name == nullptr || name[0] == '\0') return 1;
  uint8_t kinds[ZEL_LINK_KINDS] = {};
  // When the kinds cannot be read, every named key counts as supported, so none is left out by
  // mistake.
  if (zel_config_link_kinds(kinds) != ZEL_OK) return 0;
  for (const KindKeys& entry : kKindKeys) {
    if (kinds[entry.kind] == 0 && listed(entry.keys, name)) return 1;
  }
  return 0;
}

void zel_config_set_link_kinds_query(LinkKindsQuery query) { g_link_kinds_query = query; }

ResultCode zel_config_link_kinds(uint8_t kinds[ZEL_LINK_KINDS]) {
  return g_link_kinds_query != nullptr ? g_link_kinds_query(kinds)
                                       : zel_sys_communication_supported(kinds);
}

// Turns port 51 into 52 when both serial kinds read 0 and USB does not. The table starts at zero,
// so a query that fills nothing leaves the port unchanged.
ResultCode zel_config_fix_barcode_port() {
  int32_t port = 0;
  const ResultCode read = zel_config_get_number("configuration", "brcom", &port);
  if (read != ZEL_OK) return read;
  if (port != kSecondSerialPort) return ZEL_OK;
  uint8_t kinds[ZEL_LINK_KINDS] = {};
  zel_config_link_kinds(kinds);
  if (kinds[kFirstSerialKind] == 0 && kinds[kSecondSerialKind] == 0 && kinds[kUsbKind] != 0) {
    return zel_config_set_number("configuration", "brcom", kUsb);
  }
  return ZEL_OK;
}

// With "she" on, "shst" 0 becomes 2 and any other mode is kept. Removing "she" makes the
// conversion run once, as the next call stops at the first read.
ResultCode zel_config_migrate_shift_status() {
  int32_t old_switch = 0;
  const ResultCode read = zel_config_get_number("configuration", "she", &old_switch);
  if (read != ZEL_OK) return read;
  if (old_switch != 0) {
    int32_t mode = 0;
    const ResultCode mode_read = zel_config_get_number("configuration", "shst", &mode);
    // Leaves "she" in place, so a later call can try again.
    if (mode_read != ZEL_OK) return mode_read;
    if (mode == 0) zel_config_set_number("configuration", "shst", kDailyShifts);
  }
  return zel_config_remove_config("configuration", "she");
}

// The structure is copied, so the caller's own need not outlive the call; null clears all
// callbacks.
void zel_configuration_set_calls(const ConfigurationCalls* calls) {
  g_calls = calls != nullptr ? *calls : ConfigurationCalls{};
}

// Refers to the live structure, so test each callback for null before calling it.
const ConfigurationCalls& zel_configuration_calls() { return g_calls; }
