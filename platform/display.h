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
