// The colour display: backgrounds, icons, images, fonts and the flip.
#pragma once

#include <cstdint>

#include "core/result.h"

// Sets the display brightness in per cent.
ResultCode zel_dis_setLCDBrightness(uint8_t level);
