// The idle event loop of the main thread: each pass checks its timers (sleep
// on battery, dimming, network reload, adverts), polls one event and sleeps
// 10 ms when nothing happened; and the idle key table.
#pragma once

#include <cstdint>

#include "core/datetime.h"
#include "core/result.h"

// The loop's state, kept between passes.
struct ActionLoop {
  TickTimer sleep_timer = 0;
  TickTimer advert_timer = 0;
  TickTimer dim_timer = 0;
  TickTimer mobile_timer = 0;
  TickTimer dongle_timer = 0;
  uint8_t refresh = 1;
  uint8_t rearm_dim = 1;
  uint8_t redraw = 0;
  uint8_t advert_mode = 0;
  uint8_t banking_allowed = 1;
  uint8_t sleep_allowed = 1;
  int32_t advert_delay_s = 0;
  int32_t adverts_enabled = 0;
  // The tick the timers are measured against (the system tick, or a test's).
  uint32_t (*tick)() = nullptr;
};

// What one pass did.
enum class ActionStep : uint8_t { Slept, Dimmed, MobileReload, DongleReload, Event, Idle };

inline constexpr uint32_t ZEL_DIM_MS = 30000;
inline constexpr uint32_t ZEL_MOBILE_RELOAD_MS = 300000;
inline constexpr uint32_t ZEL_DONGLE_RELOAD_MS = 120000;

// Never returns.
void zel_action_main();
// Runs passes until `stop` answers true (the simulator's quit and SIGTERM).
void zel_action_run_until(bool (*stop)());
// One pass of the loop.
ActionStep zel_action_pass(ActionLoop* loop);
// 2 when nothing happened.
ResultCode zel_action_poll_event(uint8_t banking_allowed, uint8_t* refresh, uint8_t* redraw);
ResultCode zel_action_key_pressed(uint8_t key);
uint8_t zel_action_pcpos_allow_transaction();
ResultCode zel_action_tms(uint32_t kind);
void zel_action_do_background_tasks();
uint32_t zel_action_sleep_task(void* argument);
ResultCode zel_action_sleep_poll();
