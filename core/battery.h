// The power source and battery of the terminal.
#pragma once

#include <cstdint>

#include "core/result.h"

// Critical capacity in percent; set at start-up from "batthresh".
extern int32_t g_battery_threshold;

uint8_t zel_bat_battery_exists();        // 1 unless the device reports no battery
// Capacity in percent, 99 and above reported as 100; 2 when the battery call
// fails (the output is written anyway).
ResultCode zel_bat_get_battery_capacity(uint8_t* percent);
uint8_t zel_bat_battery_is_charging();
// 0 below 20, 1 below 50, 2 up to 79, 3 from 80; above 100 level 0 and 2.
ResultCode zel_bat_scale_level(uint8_t percent, uint8_t* level);
void zel_bat_set_threshold(int32_t percent);
// 1 when the capacity was read and is below g_battery_threshold.
uint8_t zel_bat_is_critical();
ResultCode zel_bat_state(uint8_t* state, uint8_t* level);   // not provided: 0
