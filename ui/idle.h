// The idle screen: its background (the cash-register variant or the advert
// shown now), the Jalali date and the time, the status icons, the footer
// with the battery, settle, customer-club and pin-pad notices, and the
// subsidy line; and the advert rotation the idle loop steps on its interval.
// Main thread only.
#pragma once

#include <cstdint>

#include "core/result.h"

// Draws the whole idle screen, in advert mode on the advert shown now, and
// clears the main page's reload flag. The first failure of the date line,
// the status icons or the flip; a clock failure leaves the screen unflipped.
ResultCode zel_widget_load_main_background(uint8_t advert_mode);
// The Jalali date right-aligned at (312, 25) and the time left-aligned at
// (5, 25); the clock's failure or 0.
ResultCode zel_widget_show_date_line(const void* ignored1, const void* ignored2);
// The footer, then the gathered status icons from x_start at y 2, as many
// as fit before 320 - right_margin.
ResultCode zel_widget_show_status_icons(int32_t x_start, int32_t right_margin);
// The notice (battery critical, else settle reminder) and the footer line of
// the customer-club and pin-pad texts. 0.
ResultCode zel_widget_update_footer();
// Kind 0: the subsidy credit line at y 60 when "subsidy$en" is on; kind 1:
// the merchant name ("local"/"mn") at the top. Others draw nothing.
ResultCode zel_widget_show_subsidy_line(uint8_t kind);
// Draws a copy of the text (up to 1024 bytes, converted from the glyph
// encoding unless is_cp1256) centred at y; the text pipeline's result.
ResultCode zel_widget_show_text(const char* text, const void* ignored, int32_t y,
                                uint8_t is_cp1256);
// One step of the advert rotation ("advdt" seconds an advert): 1 when the
// idle screen is to be drawn again, else 0.
uint8_t zel_widget_update_advert();
// The advert rotation of a new process, for tests.
void zel_widget_idle_reset_state();
