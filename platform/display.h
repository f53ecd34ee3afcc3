// Device SDK: the display driver under DirectFB, and the simulator's view of
// the screen.
#pragma once

#include <directfb.h>

#include <string>

// Readies the display driver before DirectFB starts. The simulated terminal
// has no framebuffer: it selects DirectFB's headless system at the
// terminal's screen size (DFBARGS "system=dummy,mode=320x240,quiet") unless
// the user has set DFBARGS.
void disp_prepare();
// Hands the surface that is the screen to the device; null takes it back.
// The caller keeps the surface alive while it is attached.
void disp_attach_screen(IDirectFBSurface* surface);

// The simulator's screenshot: writes what the screen shows (the surface's
// front buffer) as an RGB PNG file. Answers "" or why it failed.
std::string sim_screenshot(const std::string& path);

// The PIN entry device's own field over the screen: the first call keeps
// what the screen shows, each call draws that with a framed field at the
// rectangle (pixels, clipped to the screen) holding one '*' a digit typed,
// and flips. The restore call puts the kept screen back and forgets it.
// Nothing happens while no screen is attached.
void disp_pin_field_show(int x, int y, int width, int height, int stars);
void disp_pin_field_restore();
