// Transaction types of the financial engine.
#pragma once

#include <cstdint>

inline constexpr uint32_t ZEL_TYPE_CREDIT_MENU = 195;     // shows no wait screen and no error box
inline constexpr uint32_t ZEL_TYPE_SYSTEM_UPDATE = 255;

// The language key of the type's title phrase; "null" for a type without one.
const char* zel_financial_get_type_phrase(uint32_t type);

// 1 for the types of the second credit-purchase service (114, 193, 195, 199,
// 201, 209, 217, 231, 233, 289), else 0.
uint8_t zel_transaction_use_ulmir2(uint32_t type);
// 1 for the channel manager's own types, 4144 to 4159, else 0.
uint8_t zel_transaction_use_channel_manager(uint32_t type);
