// The idle screen: background by mode, date, status icons, notices, adverts.
#pragma once

#include <cstdint>

#include "core/result.h"

// Draws the idle screen (the advert image in advert mode).
ResultCode zel_widget_load_main_background(uint8_t advert_mode);
// Advances the advert rotation; 1 when the idle screen must be redrawn.
uint8_t zel_widget_update_advert();
