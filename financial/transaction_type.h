// Transaction types of the financial engine.
#pragma once

#include <cstdint>

inline constexpr uint32_t ZEL_TYPE_CREDIT_MENU = 195;     // shows no wait screen and no error box
inline constexpr uint32_t ZEL_TYPE_SYSTEM_UPDATE = 255;

// The language key of the type's title phrase; "null" for a type without one.
const char* zel_financial_get_type_phrase(uint32_t type);
