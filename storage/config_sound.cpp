// The configured beep.
#include "storage/config_sound.h"

#include "core/system.h"
#include "storage/config.h"

// Reads the setting on every call, so a change applies at the next beep.
void zel_config_beep() {
  int32_t sound = 0;
  if (zel_config_get_number("configuration", "sound", &sound) == ZEL_OK && sound == 1) {
    zel_sys_beep();
  }
}
