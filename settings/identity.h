// The terminal's identity in the configuration: terminal and merchant codes
// that can be written only while the stored code is still "0" (a configured
// terminal keeps its identity until a factory reset), the terminal unique id,
// and the terminal password reset a host answer may ask for.
#pragma once

#include <cstdint>

#include "core/result.h"

// Pending clean-ups after setting changes: value 1 the terminal or merchant
// code changed, value 8 a management-server address changed. The settings
// finish acts on them and clears them.
inline constexpr uint32_t ZEL_RESET_IDENTITY = 1;
inline constexpr uint32_t ZEL_RESET_TMS_ADDRESS = 8;
extern uint32_t g_configuration_reset_flags;

// A stored code holds at most this many characters.
inline constexpr uint32_t ZEL_CODE_MAX_LENGTH = 19;

// Key "tc" or "tculmir": 0 stored or unchanged; 111 another code is stored
// (nothing written); 2 the key is absent; else the store's code. A change of
// "tc" raises ZEL_RESET_IDENTITY. Any other key with a stored "0" answers 0
// and writes nothing.
ResultCode zel_config_set_terminal_code(const char* key, const char* code);
// The same for "mc" (raises ZEL_RESET_IDENTITY) and "mculmir".
ResultCode zel_config_set_merchant_code(const char* key, const char* code);
// Rewrites "tui" when the new id is not empty and differs: 0, 2 when "tui"
// is absent, or the store's code.
ResultCode zel_config_set_terminal_unique_id(const char* id);
// Local "tpassc" = 0, local "tpass" = the deployment's default terminal
// password, and the same in force; 0 or the first failing step's code.
ResultCode zel_config_reset_terminal_password();

// Applies one setting sent by the management server to section
// "configuration" under its lower-cased name, with the key's conversions and
// follow-up actions; a name the section does not hold is logged and written
// all the same. 0, 111 for a missing argument, or the write's result; after
// a 0 the settings finish runs.
ResultCode zel_config_updateConfiguration(const char* name, const char* value);
// Acts on g_configuration_reset_flags: a new identity stops card
// transactions and empties the journal, the shifts and the split-settlement
// accounts; a new management address stops card transactions. The flags are
// cleared unless the journal could not be emptied (the next finish retries).
void zel_config_update_finish();
// Card transactions off ("tp" = 0).
void zel_config_reset_transactionPermission();
