// The magnetic-stripe reader.
#pragma once

#include <cstdint>

#include "core/result.h"

struct MagCardData;

// Waits for a swipe: 0 card read, 4 cancelled, 10 time-out.
ResultCode zel_widget_read_mag_card(MagCardData* card, uint32_t timeout_ms);
