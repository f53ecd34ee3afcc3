/*
 * Checks that zel_config_beep follows the stored "sound" value: 1 gives a beep, while an absent
 * key, 0 and 2 stay silent.
 */
#include <gtest/gtest.h>

#include "platform/sim.h"
#include "storage/config.h"
#include "storage/configuration.h"
#include "support/zel_test.h"

namespace {

using ConfigBeep = ZelTest;

TEST_F(ConfigBeep, BeepsOnlyWhileSoundIsOne) {
  ASSERT_EQ(zel_config_open(), 0);
  zel_config_beep();   // absent: silent
  EXPECT_TRUE(sim_beeps().empty());
  ASSERT_EQ(zel_config_set_number("configuration", "sound", 1), 0);
  zel_config_beep();
  ASSERT_EQ(sim_beeps().size(), 1u);
  EXPECT_EQ(sim_beeps()[0].frequency, 1000u);
  for (int32_t value : {0, 2}) {
    ASSERT_EQ(zel_config_set_number("configuration", "sound", value), 0);
    zel_config_beep();
  }
  // Still one beep in total, so neither value added another.
  EXPECT_EQ(sim_beeps().size(), 1u);
}

}  // namespace
