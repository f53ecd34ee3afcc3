// Role passwords: the supervisor, developer, terminal, brokerage and pin-pad
// passwords that guard the permission levels of menus and operations. The
// passwords live in `pos_config`; the terminal password counts its failed
// tries in configuration. Passwords are never logged.
#pragma once

#include <cstddef>

#include "core/result.h"

// The supervisor password of the day: up to six characters and a NUL.
extern char suPassword[7];

// Normalised form of a password text: its leading decimal digits read as a
// number, written with at least four digits and cut to four ("12" gives
// "0012", "123456" gives "1234", a text without digits gives "0000").
// `out` holds at least 5 bytes.
// True when the first `limit` characters (at most 31) of both texts are the
// same, compared in a time that does not tell where they differ; false for
// a missing text.
bool zel_permission_same_code(const char* text, const char* code, size_t limit);

void zel_permission_normalise(const char* text, char out[5]);

// The developer and brokerage setters store the normalised form; 0.
ResultCode zel_permission_setDeveloperPassword(const char* text);
ResultCode zel_permission_setBrokeragePassword(const char* text);
// Stores the normalised form of a text of one or more digits only; "0000"
// switches the terminal password off. An empty or non-numeric text (as a
// download may carry) answers 2 and keeps the password in force, so it never
// switches the check off by accident.
ResultCode zel_permission_setTerminalPassword(const char* text);
// Keeps at most the first six characters; 0.
ResultCode zel_permission_setDefaultSupervisorPassword(const char* text);
// Builds `suPassword` for today: six digits from a digest of the deployment's
// supervisor key, the terminal serial number and the date. The default
// supervisor password instead when the serial number, the date or the key
// cannot be had. 0.
ResultCode zel_permission_setSupervisorPassword();
// Copies the terminal password into `size` bytes (at least 5); 0, or 2 for
// no buffer.
ResultCode zel_permission_getTerminalPassword(char* out, size_t size);

// Exact comparisons: 0 when equal, else 151.
ResultCode zel_permission_checkDeveloperPassword(const char* text);
ResultCode zel_permission_checkBrokeragePassword(const char* text);
ResultCode zel_permission_checkSupervisorPassword(const char* text);
// With the try counter: 152 without comparing once local "tpassc" (failed
// tries) has reached local "tpasssmtc" (allowed tries); else 0 (counter back
// to 0) or 151 (counter up by one).
ResultCode zel_permission_checkTerminalPassword(const char* text);
// 1 when the terminal password is "0000" (switched off), else 0.
ResultCode zel_permission_checkTerminalPasswordIsDisable();

// Clears `suPassword`, for tests.
void zel_permission_reset_state();
