// Receipt logos: the table of band bitmaps loaded from the PBM files of the
// data directory at start-up, looked up by logo id.
#pragma once

#include <cstdint>

#include "core/result.h"

inline constexpr uint8_t ZEL_LOGO_COUNT = 14;

// One logo: a band bitmap (see devices/printer.h) of width dots and height
// dot rows (height / 8 bands); a null image with width and height 0 when
// the id has no logo.
struct LogoEntry {
  uint8_t* image;
  uint32_t width;
  uint32_t height;
};

// Clears the table and loads the logo files; a file that cannot be read
// leaves its entry empty. 0.
ResultCode zel_logo_init();
// Copies the entry of a logo id (0 to 13); the image stays the table's. 2
// for another id.
ResultCode zel_logo_get_logo(uint8_t id, const uint8_t** image, uint32_t* width,
                             uint32_t* height);

// Back to an empty table, for tests.
void zel_logo_reset_state();
