// The goods-coupon services.
#pragma once

#include <cstdint>

#include "core/result.h"

// The goods-coupon catalogue menu; 2 when nothing was chosen, else the
// chosen entry's index in *chosen.
ResultCode zel_kalabarg_handle_menu(void* table, int32_t* chosen, char* code);
