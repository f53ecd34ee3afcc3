// The two definition sets of the host flavours, as constant tables: VORISO
// (the payment switch's binary flavour, fields 0 to 40) and CM (the channel
// manager's flavour, fields 0 to 128). Each getter fills a handler with its
// set's rows and the fields whose bytes are never dumped.
#pragma once

#include <cstdint>

#include "comm/iso8583.h"

inline constexpr uint8_t ZEL_ISO8583_VORISO_ROWS = 41;
inline constexpr uint8_t ZEL_ISO8583_CM_ROWS = 129;

void ZEL_ISO8583_DEFS_voriso_GetHandler(ZEL_ISO8583_FIELD_TABLE* handler);
void ZEL_ISO8583_DEFS_CM_GetHandler(ZEL_ISO8583_FIELD_TABLE* handler);
