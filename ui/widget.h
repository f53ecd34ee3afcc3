// The widget toolkit: every full-screen interaction of the terminal, drawn on
// the one primary surface of the display module, on the main thread. Texts
// come in Windows-1256, logical order; the toolkit converts them to UTF-8,
// shows Persian digits under right alignment, wraps and reorders them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "core/shaping.h"

struct MagCardData;

// Text alignment codes (core/shaping.h): ZEL_ALIGN_LEFT (x is the left edge),
// ZEL_ALIGN_RIGHT (x is the right edge), ZEL_ALIGN_CENTRE (the x offset is
// dropped); other values centre and keep the offset.

inline constexpr size_t ZEL_WIDGET_SLOTS = 20;
inline constexpr size_t ZEL_WIDGET_SLOT_SIZE = 512;

ResultCode zel_widget_initialize();
ResultCode zel_widget_splash();
// Converts into a conversion slot (0 to 19) and answers it; null for a null
// text. The result stays valid until the next conversion into that slot. In
// Persian the Arabic yeh and kaf come out as the Persian letters.
char* zel_widget_to_utf8(const char* text, uint8_t slot);
// Draws a Windows-1256 text that may hold '\n' at (x + x_offset, y), 25
// pixels a line, wrapped at 350 pixels into at most 8 lines a paragraph;
// *lines_out (may be null) receives the line index the last paragraph reached.
ResultCode zel_widget_show_utf_line(const char* text, uint8_t align, int16_t x_offset, int16_t x,
                                    int16_t y, uint16_t first_line, uint16_t* lines_out);
// The rows zel_widget_show_rows gives a Windows-1256 text (at least one).
int zel_widget_count_rows(const char* text, uint8_t align, int16_t x);
// Draws a Windows-1256 text that may hold '\n' at (x, y), `step` pixels a
// row, wrapped as zel_widget_show_utf_line wraps it but with no blank row
// after a wrapped paragraph: it fills zel_widget_count_rows rows.
ResultCode zel_widget_show_rows(const char* text, uint8_t align, int16_t x, int16_t y,
                                int16_t step);
// One poll of the cash register and the keypad: 0 with a key, 2 without.
// A register's status inquiry and notice are served here; a request that
// asks for service (a transaction, an inquiry, a print, the report) is
// answered "busy" at once, since the screen polling cannot serve it; a
// cancel request is the key 'C'.
ResultCode zel_widget_key_event(uint8_t* key);
// The idle screen's poll: as zel_widget_key_event, but a request that asks
// for service is the key 127, for the idle key table to serve.
ResultCode zel_widget_idle_key_event(uint8_t* key);
ResultCode zel_widget_clear_key();
// The message screen; with a time-out it waits for a key (only 'E' or 'C'
// with enter_or_cancel_only) or the time-out, both answered 0.
ResultCode zel_widget_show_message_ex(const char* title, const char* text, const char* qr_text,
                                      uint8_t* key_out, uint8_t ignored, uint32_t timeout_ms,
                                      uint8_t enter_or_cancel_only);
// The message screen without waiting; callers show it before blocking work.
ResultCode zel_widget_wait_message(const char* title, const char* text);
// Nothing to undo: the next screen overdraws the wait message.
ResultCode zel_widget_clear_wait_message();
// A message by kind (1 error, 2 halt: never returns, 3 success, 4 plain)
// waiting for a key up to the time-out; 0 for kinds that show nothing.
ResultCode zel_widget_message_timeout(const char* title, const char* text, uint8_t kind,
                                      uint32_t timeout_ms);
// The plain message that a swiped card ends as well as a key or the
// time-out: for messages over the idle screen, whose loop drops a card
// swiped meanwhile. A card with a track 2 is read into *card and *swiped
// becomes 1 (with null for either, only keys end it). 0, or a failed flip.
ResultCode zel_widget_message_or_card(const char* title, const char* text, uint32_t timeout_ms,
                                      MagCardData* card, uint8_t* swiped);
// A yes/no question: *answer 1 for yes, 0 for no; 0 when answered, 10 on a
// time-out (mode 3 answers yes on cancel and on the time-out).
ResultCode zel_widget_confirm_ex(const char* title, const char* text, uint8_t* answer,
                                 uint8_t mode, uint32_t timeout_ms);
ResultCode zel_widget_show_warning(uint32_t duration_ms);
// Kind 0: a small code in the middle of the message screen; kind 2: a wide
// band. 2 when the image could not be made.
ResultCode zel_widget_draw_qrcode(uint8_t kind, const char* text);
ResultCode zel_widget_show_qrcode(const char* text, uint32_t timeout_ms);
ResultCode zel_widget_set_progress(uint32_t done, uint32_t total);
double zel_widget_get_progress();
ResultCode zel_widget_progress(const char* title, const char* text, uint32_t done, uint32_t total,
                               uint8_t show);
ResultCode zel_widget_swipe_card(MagCardData* card, const char* text, uint32_t timeout_ms);

// The width in display font 0 of a Windows-1256 text as the screen draws
// it (converted, reordered and shaped); 0 for a null text.
int zel_widget_text_width(const char* text);

// The bidirectional step of one line: visual order, bidi controls and
// U+FEFF removed. Answers the byte length written, or -1 (out left empty).
int zel_widget_reorder_line(const char* text, size_t length, uint8_t charset, uint8_t ltr,
                            char* out, size_t out_size);
