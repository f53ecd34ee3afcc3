// The JSON form of the metro ticket messages (schemas/shahr_ticket.fbs): one
// object per table with its fields by name; the printer writes them in
// field-id order, compact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

enum class ShahrTicketTable { QrRequest, QrResponse, Response, TokenResponse };

// Parser flags.
inline constexpr uint32_t ZEL_SHAHR_JSON_SKIP_UNKNOWN = 1;    // members the table lacks are passed over
inline constexpr uint32_t ZEL_SHAHR_JSON_STORE_DEFAULTS = 2;  // scalars equal to 0 are stored
// Printer flags.
inline constexpr uint32_t ZEL_SHAHR_JSON_SKIP_DEFAULTS = 4;   // present scalars equal to 0 left out
inline constexpr uint32_t ZEL_SHAHR_JSON_FORCE_DEFAULTS = 8;  // absent scalars printed as 0

// Parses the table's JSON object into a finished buffer (no identifier).
// String fields take JSON strings, qrType, quantity and expires_in JSON
// integers, qrCardID a JSON number; a member the table lacks is refused
// unless skipped by the flags. 0, or 2 with the reason in `error`.
ResultCode zel_shahr_ticket_json_parse(ShahrTicketTable table, const char* text, uint32_t flags,
                                       std::vector<uint8_t>* buffer, std::string* error);

// Prints a buffer whose root is the table; 2 (nothing appended) when it does
// not verify as one.
ResultCode zel_shahr_ticket_json_print(ShahrTicketTable table, const uint8_t* buffer, size_t size,
                                       uint32_t flags, std::string* json);
