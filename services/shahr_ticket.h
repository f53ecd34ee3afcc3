// Metro QR ticket purchase.
#pragma once

#include <cstdint>

#include "core/result.h"

struct MagCardData;
struct NetworkHandle;

// Buys `count` QR tickets of the city, prints them and finishes or reverses
// the transaction; the card and handle may be null.
ResultCode zel_shahr_ticket_buy_qr(NetworkHandle* handle, uint32_t city, uint32_t count,
                                   MagCardData* card);
