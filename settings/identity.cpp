// Terminal identity setters: the codes are written once (while "0"), the
// unique id at any time, and the terminal password reset to its default.
#include "settings/identity.h"

#include <cstring>
#include <string>

#include "core/convert.h"
#include "core/datetime_codec.h"
#include "core/debug.h"
#include "financial/multipay.h"
#include "financial/shift.h"
#include "receipt/receipt.h"
#include "receipt/report.h"
#include "storage/config.h"
#include "settings/config_task.h"
#include "storage/pos_config.h"
#include "storage/presets.h"
#include "storage/deployment.h"
#include "storage/permission.h"

// Applies identity and configuration values by name and decides what old data must go when the
// terminal's identity changes. An update is routed by its lower-case name either to a special
// handler, which validates it or refreshes a running module, or to a plain write. Writing a first
// terminal or merchant code may leave a mark in this shared flag word; the clearing itself waits
// for the finish step, which follows each successful update and acts on the marks. A caller that
// uses the code setters directly has to run that finish step itself.
uint32_t g_configuration_reset_flags = 0;

namespace {

constexpr const char* kConfiguration = "configuration";
constexpr size_t kCodeBuffer = ZEL_CODE_MAX_LENGTH + 1;

// Ties a key to its log text and to the marks its first write leaves. A reset_flag of 0 means that
// the code can change without anything being cleared.
struct CodeKey {
  const char* key;
  const char* log_format;
  uint32_t reset_flag;
};

constexpr CodeKey kTerminalKeys[] = {
    {"tc", "Terminal Code has changed from %s to %s\n", ZEL_RESET_IDENTITY},
    {"tculmir", "Ulmir Terminal Code has changed from %s to %s\n", 0},
};
constexpr CodeKey kMerchantKeys[] = {
    {"mc", "Merchant Code has changed from %s to %s", ZEL_RESET_IDENTITY},
    {"mculmir", "Ulmir Merchant Code has changed from %s to %s", 0},
};

// True only when the journal can be read and holds no row.
bool journal_is_empty() {
  uint32_t rows = 0;
  return zel_report_count(nullptr, &rows) == ZEL_OK && rows == 0;
}

// Writes a code only over the placeholder "0". Repeating the stored code succeeds without a write,
// and any other code is refused once one is set. N is deduced from the key table, so the loop
// covers it whatever its length.
template <size_t N>
ResultCode set_code(const CodeKey (&keys)[N], const char* key, const char* code) {
  if (key == nullptr || code == nullptr) return ZEL_FAILURE;
  // One byte more than a code may hold, so that a longer stored code is not
  // cut into one that compares equal.
  char stored[kCodeBuffer + 1] = {};
  if (zel_config_get_text(kConfiguration, key, stored, sizeof stored) != ZEL_OK) {
    return ZEL_FAILURE;
  }
  // Compared before the "already set" test, so sending the same code again is a success and not a
  // refusal.
  if (std::strcmp(stored, code) == 0) return ZEL_OK;
  if (std::strcmp(stored, "0") != 0) return ZEL_CODE_ALREADY_SET;
  // Refused rather than cut, because a shortened code could not be corrected later: the
  // placeholder would be gone.
  if (std::strlen(code) > ZEL_CODE_MAX_LENGTH) {
    ZEL_LOG(ZEL_LOG_WARNING, "Code for %s longer than %u characters refused", key,
            static_cast<unsigned>(ZEL_CODE_MAX_LENGTH));
    return ZEL_FAILURE;
  }
  for (const CodeKey& entry : keys) {
    if (std::strcmp(entry.key, key) != 0) continue;
    const ResultCode result = zel_config_set_text(kConfiguration, key, code);
    if (result == ZEL_OK) {
      // The first codes of a terminal whose journal is still empty (its
      // first logon) leave nothing of an old identity to clear: resetting
      // later would only empty the new identity's first transactions.
      if (entry.reset_flag != 0 && journal_is_empty()) {
        ZEL_LOG(ZEL_LOG_INFO, "first %s of an empty journal: no reset", key);
      } else {
        // A journal that cannot be read lands here too, so the reset is marked when in doubt. For
        // a reset_flag of 0 the operation changes nothing.
        g_configuration_reset_flags |= entry.reset_flag;
      }
      ZEL_LOG(ZEL_LOG_INFO, entry.log_format, stored, code);
    }
    return result;
  }
  return ZEL_OK;
}

}  // namespace

ResultCode zel_config_set_terminal_code(const char* key, const char* code) {
  return set_code(kTerminalKeys, key, code);
}

ResultCode zel_config_set_merchant_code(const char* key, const char* code) {
  return set_code(kMerchantKeys, key, code);
}

// Unlike the codes, the id may be replaced at any time. A null, empty or identical id is a success
// without a write, so an update that carries no id leaves the stored one alone.
ResultCode zel_config_set_terminal_unique_id(const char* id) {
  char stored[kCodeBuffer] = {};
  if (zel_config_get_text(kConfiguration, "tui", stored, sizeof stored) != ZEL_OK) {
    return ZEL_FAILURE;
  }
  if (id == nullptr || id[0] == '\0' || std::strcmp(stored, id) == 0) return ZEL_OK;
  const ResultCode result = zel_config_set_text(kConfiguration, "tui", id);
  if (result == ZEL_OK) {
    ZEL_LOG(ZEL_LOG_INFO, "Terminal Unique ID has changed from %s to %s\n", stored, id);
  }
  return result;
}

// Each step runs only if the one before succeeded. The permission module is told last, so it takes
// the default password only once the store holds it.
ResultCode zel_config_reset_terminal_password() {
  ResultCode result = zel_config_set_number("local", "tpassc", 0);
  if (result != ZEL_OK) return result;
  char password[16] = {};
  result = zel_deployment_get("permission", "password", password, sizeof password);
  // Without a default in the deployment data the stored password stays as it is, although "tpassc"
  // has already been set to 0.
  if (result != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "No default terminal password in the deployment data");
    return result;
  }
  result = zel_config_set_text("local", "tpass", password);
  if (result != ZEL_OK) return result;
  return zel_permission_setTerminalPassword(password);
}

namespace {

constexpr int32_t kLeastNotificationTime = 6000;
constexpr size_t kNameBuffer = 64;
constexpr size_t kValueBuffer = 256;

// The types that offer two media; they match the communication types of kMediumPairs in
// settings/config_task.cpp and have to be kept in step with them.
bool combined_type(int32_t type) { return type == 6 || type == 10 || type == 11 || type == 12; }

ResultCode write_text(const char* name, const char* value) {
  return zel_config_set_text(kConfiguration, name, value);
}

// Stores the type before the reload, so that the network comes up with the new one; a refused
// write leaves the medium and the connection untouched.
ResultCode update_ct(const char* name, const char* value) {
  const ResultCode result = write_text(name, value);
  if (result != ZEL_OK) return result;
  const int32_t type = static_cast<int32_t>(zel_str_Atoi(value, 10));
  // The medium of a combined type becomes automatic.
  if (combined_type(type)) zel_config_set_number("local", "pcomt", type);
  // Goes through the replaceable calls, so a test can record the reload instead of touching the
  // network.
  zel_config_task_calls().network_reload();
  return result;
}

ResultCode update_idle_time(const char* name, const char* value) {
  const ResultCode result = write_text(name, value);
  if (result == ZEL_OK) {
    // The value arrives in minutes and is kept in milliseconds in memory: "2" gives 120000.
    // Updating the running configuration only after the write keeps it in line with the store.
    pos_config.idle_time_ms = zel_datetime_Convert_min_to_msecond(zel_str_Atoi(value, 10));
  }
  return result;
}

// Starts the shift again from what is stored, whether or not the write succeeded; the caller gets
// the write's result.
ResultCode update_shift(const char* name, const char* value) {
  const ResultCode result = write_text(name, value);
  zel_shift_init();
  return result;
}

ResultCode update_receipt(const char* name, const char* value) {
  const ResultCode result = write_text(name, value);
  zel_receipt_init();
  return result;
}

ResultCode update_service_switch(const char* name, const char* value) {
  return zel_config_set_service_switch(name, static_cast<int32_t>(zel_str_Atoi(value, 10)));
}

ResultCode update_split_settlement(const char* name, const char* value) {
  if (static_cast<int32_t>(zel_str_Atoi(value, 10)) != 0) {
    // The old value has to be read before the write below, because only the change from off to on
    // asks for a logon. With 0 stored, "1" sets "logon needed"; with 1 already stored, "1" does
    // not.
    int32_t stored = 0;
    zel_config_get_number(kConfiguration, "mae", &stored);
    if (stored == 0) zel_config_set_number("financial", "logon needed", 1);
  }
  return write_text(name, value);
}

// Raises short times to the least allowed: "4000" is stored as "6000", while "9000" stays as it
// is.
ResultCode update_notification_time(const char* name, const char* value) {
  const int32_t time = static_cast<int32_t>(zel_str_Atoi(value, 10));
  const std::string text = std::to_string(time > kLeastNotificationTime ? time
                                                                         : kLeastNotificationTime);
  // The write's result, so that a refused write is not taken for a success.
  return write_text(name, text.c_str());
}

// The name is ignored because the table has already matched it; the setter is given its key
// directly.
ResultCode update_terminal_code(const char*, const char* value) {
  return zel_config_set_terminal_code("tc", value);
}
ResultCode update_merchant_code(const char*, const char* value) {
  return zel_config_set_merchant_code("mc", value);
}
ResultCode update_unique_id(const char*, const char* value) {
  return zel_config_set_terminal_unique_id(value);
}

struct SpecialName {
  const char* name;
  ResultCode (*update)(const char* name, const char* value);
};
// Names are compared in lower case, so entries must be written that way or they will not match. A
// name missing here is written as plain text with no side effect.
constexpr SpecialName kSpecialNames[] = {
    {"tc", update_terminal_code},
    {"tui", update_unique_id},
    {"mc", update_merchant_code},
    {"ct", update_ct},
    {"it", update_idle_time},
    {"shst", update_shift},
    {"receipt", update_receipt},
    {"ulmir", update_service_switch},
    {"dalvete", update_service_switch},
    {"ebpe", update_service_switch},
    {"mae", update_split_settlement},
    {"notiftime", update_notification_time},
};

}  // namespace

// Entry point for one name and value. Both pointers are checked before any use, and the handler's
// or the write's result is returned unchanged.
ResultCode zel_config_updateConfiguration(const char* name, const char* value) {
  if (name == nullptr) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "Error: fieldName is NULL");
    return ZEL_CODE_ALREADY_SET;
  }
  if (value == nullptr) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "Error: fieldValue is NULL");
    return ZEL_CODE_ALREADY_SET;
  }
  char lower[kNameBuffer] = {};
  // The lower-case name is used for the secret check, the lookup and the write, so "CT" and "ct"
  // reach the same setting.
  zel_str_toLowerCase(name, lower, sizeof lower - 1);
  ZEL_LOG(ZEL_LOG_INFO, "UPDATING %s to %s", name, zel_config_is_secret_name(lower) ? "****" : value);
  char stored[kValueBuffer] = {};
  // A failed read is only logged; the update still goes on, and its result comes from the handler
  // or the write.
  if (zel_config_get_text(kConfiguration, lower, stored, sizeof stored) != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "Error: fieldName: %s doesn't exist in the configuration file",
            name);
  }
  ResultCode result = ZEL_GENERIC_FAILURE;
  bool special = false;
  for (const SpecialName& entry : kSpecialNames) {
    if (std::strcmp(entry.name, lower) != 0) continue;
    result = entry.update(lower, value);
    special = true;
    break;
  }
  if (!special) result = write_text(lower, value);
  // Pending resets are carried out only after a successful update; a refused one leaves the marks
  // for the next.
  if (result == ZEL_OK) zel_config_update_finish();
  return result;
}

void zel_config_reset_transactionPermission() { zel_config_set_number(kConfiguration, "tp", 0); }

// Carries out the marked resets. Without marks it does nothing beyond writing 0 to the flag word,
// so calling it after each update is harmless.
void zel_config_update_finish() {
  ResultCode journal = ZEL_OK;
  if ((g_configuration_reset_flags & ZEL_RESET_IDENTITY) != 0) {
    zel_config_reset_transactionPermission();
    // Only this result decides whether the marks are cleared; the shift and the split-settlement
    // data are reset in either case.
    journal = zel_report_delete_settled();
    zel_shift_reset();
    zel_multipay_reset();
  }
  if ((g_configuration_reset_flags & ZEL_RESET_TMS_ADDRESS) != 0) {
    zel_config_reset_transactionPermission();
  }
  // If the journal could not be deleted, all marks stay set and the next finish repeats the whole
  // reset, including the steps that succeeded.
  if (journal == ZEL_OK) g_configuration_reset_flags = 0;
}
