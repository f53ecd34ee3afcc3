// The shared terminal state record: the few values the whole program needs in
// memory at every moment. Zero at process start.
#pragma once

#include <cstdint>

#include "core/system.h"

struct PosConfig {
  char default_supervisor_password[7];
  char developer_password[5];
  char terminal_password[5];
  char brokerage_password[5];
  uint8_t portable_device;
  uint32_t idle_time_ms;
  int16_t printer_height;
  uint32_t current_shift_id;
  uint32_t current_shift_number;
  DateTimeRecord current_shift_start;
  DateTimeRecord current_shift_end;
};

extern PosConfig pos_config;
