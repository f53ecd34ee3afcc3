// The magnetic-stripe reader.
#pragma once

#include <cstdint>

#include "core/result.h"

// The card record of one swipe.
struct MagCardData {
  uint8_t record[768];
};

// Waits for a swipe: 0 card read, 4 cancelled, 10 time-out.
ResultCode zel_widget_read_mag_card(MagCardData* card, uint32_t timeout_ms);

// Drains a pending swipe.
ResultCode zel_mag_clear();
// 0 when a card was read.
ResultCode zel_mag_readCard(MagCardData* card);
