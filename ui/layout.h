// Pieces the entry, list and idle screens share: the screen width, a text
// centred on a point, and the key wait of the modal loops.
#pragma once

#include <cstdint>
#include <functional>

#include "core/datetime.h"
#include "core/result.h"

// The primary surface's width; 320 while the display is closed.
int zel_widget_screen_width();
// Draws a Windows-1256 text centred on x with its line at y; an empty or
// missing text draws nothing. The text pipeline's result.
ResultCode zel_widget_show_centred(const char* text, int x, int y);
// Cuts a Windows-1256 text (one byte a character), ending it with an
// ellipsis, until `fits` takes it or one character is left; a text `fits`
// takes is left as it is.
void zel_widget_cut_to_fit(char* text, const std::function<bool(const char*)>& fits);
// Cuts a Windows-1256 text (one byte a character) until its width in the
// display font is below `room`, ending it with an ellipsis; a text that fits
// is left as it is.
void zel_widget_fit_width(char* text, int room);
// Whether a Windows-1256 text shows whole as a title: one line narrower
// than the title band's room.
bool zel_widget_title_fits(const char* text);
// Draws the first line of a title centred on x at the title's baseline (35),
// cut to one line of the title band.
ResultCode zel_widget_show_title(const char* text, int x);
// The result of a navigation key of entries and lists: 5, 6, 8 for 'W',
// 'X', 'Y', else 0.
ResultCode zel_widget_list_key_result(uint8_t key);
// Polls the input in 10 ms steps until a key comes (0, the key in *key) or
// the timer expires (10).
ResultCode zel_widget_wait_key(TickTimer timer, uint8_t* key);
