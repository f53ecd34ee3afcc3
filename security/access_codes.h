// Access codes checked against devices: the pin pad's code, derived from the
// terminal's serial number, and the developer menu's key sequence.
#pragma once

#include "core/result.h"

// Asks the pin pad for its status (its failure code is answered), then
// compares the first four typed characters with the four-digit code derived
// from the terminal serial number: 0 or 151.
ResultCode zel_permission_checkPinpadPassword(const char* text);
// Reads the developer-menu key sequence of the deployment from the keypad,
// each key within 700 ms: 0 when every key matched, else 2.
ResultCode zel_permission_checkDeveloperMenuAccessCode();
