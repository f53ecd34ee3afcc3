// Device SDK: the touch panel's own sample reader and the framebuffer device
// behind the touch screen. The touch module reads touches through tslib when
// tslib has a device, and through the panel reader otherwise.
#pragma once

#include <linux/fb.h>
#include <tslib.h>

#include <cstddef>

// Opens the panel reader; 0, or -1 when the device has no such panel.
int tp_open();
void tp_close();
// One sample: 1 with the sample filled, 0 when none is pending, -1 when the
// reader is not open.
int tp_read(ts_sample* sample);

// The framebuffer device of the given name: an open descriptor or -1. Its
// screen information comes from fb_get_fixed_info and fb_get_variable_info
// (0 or -1); it is mapped with mmap and closed with fb_device_close.
int fb_device_open(const char* name);
void fb_device_close(int fd);
int fb_get_fixed_info(int fd, fb_fix_screeninfo* info);
int fb_get_variable_info(int fd, fb_var_screeninfo* info);
