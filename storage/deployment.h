// Deployment data of the acquirer's installation: server addresses, telephone
// numbers, host names, tokens, access-point credentials and the few secrets
// the code works with. None of them is built in: they are read from the file
// "deployment.conf" of the data directory, shipped with the installation.
//
// The file is plain text, one entry a line:
//   # a comment           (lines whose first non-blank is '#')
//   [section]             (starts a section)
//   key = value           (key and value trimmed of blanks; the value is
//                          everything after the first '=', and may be empty)
// Entries before the first section, and lines of no such form, are skipped.
// A key given twice in one section keeps its last value. Values are never
// logged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

inline constexpr const char* ZEL_DEPLOYMENT_FILE = "deployment.conf";

// Reads the file afresh, replacing what was known; 0, or 2 when it cannot be
// read (nothing is known then). A file readable by others is logged as such
// and made readable by its owner only.
ResultCode zel_deployment_load();
// The entry's value in `size` bytes; 2, leaving the buffer untouched, when
// the entry is absent or does not fit. The file is read on first use when
// zel_deployment_load has not run.
ResultCode zel_deployment_get(const char* section, const char* key, char* value, size_t size);
// The entry's value as bytes: exactly 2 * size hexadecimal digits (either
// case) into `size` bytes. 2, leaving the output untouched, when the entry is
// absent or not of that form.
ResultCode zel_deployment_get_hex(const char* section, const char* key, uint8_t* bytes,
                                  size_t size);
// The 8-byte DES key of the pin-pad code ("pinpad", "des-key": 16 hex
// digits); 2 when absent or malformed.
ResultCode zel_deployment_get_pinpad_des_key(uint8_t key[8]);

// Forgets everything read, for tests.
void zel_deployment_reset_state();
