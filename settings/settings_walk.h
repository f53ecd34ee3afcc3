// The all-settings walk: the identity and network settings one editor after
// another, showing only the steps the chosen media need; what was entered is
// kept or taken back as a whole.
#pragma once

#include <array>
#include <cstdint>

#include "core/result.h"

inline constexpr uint32_t ZEL_WALK_STEPS = 35;
inline constexpr uint32_t ZEL_WALK_CONDITIONS = 13;
using WalkConditions = std::array<uint8_t, ZEL_WALK_CONDITIONS>;

struct WalkStep {
  uint32_t item;
  uint32_t condition;
};
extern const WalkStep kWalkSteps[ZEL_WALK_STEPS];

// 0 when the walk ended and was kept; 4 or 10 when it was cancelled or
// timed out, 257 when an editor failed (both taken back).
ResultCode zel_config_task_get_all_config();
// Recomputes the flags from the configuration; an unknown "ct" keeps flags
// 1, 3 and 5 as they were.
void zel_config_compute_walk_conditions(WalkConditions& flags);

// The walk's calls: a null member is the real one (the settings dispatcher,
// the configuration report); tests script them.
struct WalkCalls {
  ResultCode (*run_item)(uint32_t item);
  ResultCode (*show_report)();
};
void zel_config_set_walk_calls(const WalkCalls* calls);
