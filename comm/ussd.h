// USSD codes and SIM queries over the device SDK's wireless modem: the
// balance and the phone number of the SIM (numbers found in the operator's
// free-text answer), and the SIM serial number, IMSI and modem IMEI. The
// calls run on the caller's thread; the modem library serialises itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

// The size of a USSD answer buffer: at most 1023 characters and a NUL.
inline constexpr size_t ZEL_USSD_ANSWER_SIZE = 1024;

// Sends the USSD command and writes into out the first run of decimal
// digits after a marker of its answer: the plain marker, else the second
// plain marker, else the UCS-2 marker (hexadecimal, four per character),
// after which the answer is read as UCS-2 too. 0 with at least one digit;
// 2 for an answer of at most 10 characters, no marker or no digit after it
// (out then empty), or a number that does not fit in size bytes (out holds
// what fit); the USSD call's failure otherwise.
ResultCode zel_ussd_get_number(const char* command, const char* marker, const char* ucs2_marker,
                               const char* second_marker, char* out, size_t size);
// The network's answer to a USSD command into size bytes of answer (a
// longer answer is cut; ZEL_USSD_ANSWER_SIZE holds any). 0, or 65 when the
// modem refuses it (answer then empty).
ResultCode zel_ussd_at_command(const char* command, char* answer, size_t size);
// The SIM's serial number (ICCID), its IMSI and the modem's IMEI into size
// bytes; 0, or 2 leaving out unchanged when the modem cannot read them or
// the text does not fit.
ResultCode zel_ussd_get_serial_number(char* out, size_t size);
ResultCode zel_ussd_get_imsi(char* out, size_t size);
ResultCode zel_ussd_get_imei(char* out, size_t size);
// No state is held: 0.
ResultCode zel_ussd_open();
ResultCode zel_ussd_close();
// The roaming state of the SIM cannot be asked here: 2 (neither 0, home
// network, nor 1, roaming).
ResultCode zel_ussd_roaming_registration_status(uint32_t mobile_operator, const char* imsi,
                                                uint8_t* changed);
