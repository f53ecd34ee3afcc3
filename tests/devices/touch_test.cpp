/*
 * Checks how touches become module ids: samples are pushed into the simulated panel, or read from
 * a file through tslib, and looked up among the modules of a page. The time of each sample matters
 * as much as its position, because touches too close together are dropped. Tests that change the
 * environment restore it and initialise the touch reader again.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "core/debug.h"
#include "devices/display.h"
#include "devices/touch.h"
#include "platform/sim.h"
#include "support/screen.h"
#include "storage/config.h"

namespace {

// Turns the sound on for each test, so that beeps can be counted.
class Touch : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(zel_config_open(), 0);
    ASSERT_EQ(zel_config_set_number("configuration", "sound", 1), 0);
  }

  // A touch at (x, y) at its own second, well apart from the one before.
  int32_t touch(int32_t page, int x, int y) {
    // Two seconds is the smallest gap that counts, so the touches come at 1002, 1004 and so on,
    // and none is dropped for its time.
    next_second_ += 2;
    sim_push_touch(x, y, next_second_);
    return zel_dis_get_touched_module(page);
  }

  std::time_t next_second_ = 1000;
};

TEST_F(Touch, TouchesFindTheModuleOfTheirPage) {
  struct Case {
    int32_t page;
    int x, y;
    int32_t module;
  };
  // Edges belong to the module: on page 0, module 7 starts at x 260, so 260 hits and 259 misses;
  // on page 1, x 120 is still module 0 and 121 is not. The same point can give different modules
  // on different pages.
  const Case cases[] = {
      {0, 260, 200, 7},  {1, 270, 210, -1}, {0, 320, 240, 7},  {0, 259, 200, -1},
      {1, 260, 200, 3},   // the corner of the grid's bottom-right cell
      {1, 40, 40, 0},    {1, 120, 100, 0},  {1, 121, 100, -1}, {1, 200, 50, 1},
      {1, 40, 200, 2},   {1, 260, 140, 3},  {2, 2, 70, 4},     {2, 160, 150, 5},
      {2, 320, 240, 6},  {2, 160, 120, -1}, {3, 160, 90, 8},   {3, 140, 210, 9},
      {3, 160, 150, -1}, {4, 160, 90, -1},
      {0, 0, 0, 0},   // the unused records: page 0, the point (0, 0), module id 0
  };
  for (const Case& c : cases) {
    EXPECT_EQ(touch(c.page, c.x, c.y), c.module) << c.page << " " << c.x << "," << c.y;
  }
}

TEST_F(Touch, AHitBeepsWhenTheSoundIsOn) {
  EXPECT_EQ(touch(0, 260, 200), 7);
  EXPECT_EQ(touch(1, 270, 210), -1);
  EXPECT_EQ(sim_beeps().size(), 1u);
  ASSERT_EQ(zel_config_set_number("configuration", "sound", 0), 0);
  EXPECT_EQ(touch(0, 260, 200), 7);
  // The touch still finds its module with the sound off; only the beep is missing, so the count
  // stays at 1.
  EXPECT_EQ(sim_beeps().size(), 1u);
}

TEST_F(Touch, OnlyTouchesTwoSecondsApartCount) {
  sim_push_touch(270, 210, 500);
  EXPECT_EQ(zel_dis_get_touched_module(0), 7);
  sim_push_touch(270, 210, 500);
  EXPECT_EQ(zel_dis_get_touched_module(0), -1);
  sim_push_touch(270, 210, 501);
  EXPECT_EQ(zel_dis_get_touched_module(0), -1);
  // The gap is measured from the last accepted touch, at 500. The dropped one at 501 does not
  // restart it, or 502 would be refused too.
  sim_push_touch(270, 210, 502);
  EXPECT_EQ(zel_dis_get_touched_module(0), 7);
  EXPECT_EQ(zel_dis_get_touched_module(0), -1);   // no sample at all
}

TEST_F(Touch, ReleasedSamplesAreNoTouch) {
  SimEvent released;
  released.kind = SimEventKind::Touch;
  released.x = 270;
  released.y = 210;
  released.pressed = false;
  released.time = 900;
  sim_push_event(released);
  int32_t x = -1;
  int32_t y = -1;
  EXPECT_EQ(zel_touch_get_touched_position(&x, &y), 0);
  // Without a press the outputs are left as they were.
  EXPECT_EQ(x, -1);
}

TEST_F(Touch, ControlCommandTouchesTheScreen) {
  EXPECT_EQ(sim_control_execute("touch 270 210"), "ok");
  EXPECT_EQ(zel_dis_get_touched_module(0), 7);
  for (const char* bad : {"touch", "touch 1", "touch x 2", "touch 1 2 3", "touch -1 5"}) {
    EXPECT_EQ(sim_control_execute(bad), "error usage: touch <x> <y>") << bad;
  }
}

TEST_F(Touch, ModuleRecordsByIdAndOutOfRange) {
  zel_debug_set_output(ZEL_LOG_FILE);
  TouchModule module{};
  ASSERT_EQ(zel_dis_get_module_handle(&module, 7), 0);
  EXPECT_EQ(module.page, 0);
  EXPECT_EQ(module.module_id, 7);
  EXPECT_EQ(module.icon_size, 0);
  EXPECT_EQ(module.x1, 260);
  EXPECT_EQ(module.y2, 240);
  EXPECT_STREQ(module.label, "");
  // An id out of range is logged but still returns 0, and the record filled in is that of module 0
  // on page 1.
  ASSERT_EQ(zel_dis_get_module_handle(&module, 30), 0);
  EXPECT_EQ(module.module_id, 0);
  EXPECT_EQ(module.page, 1);
  EXPECT_EQ(module.x2, 120);
  EXPECT_EQ(module.icon_size, 28);
  EXPECT_NE(read_data_file("debug.log").find("handle id is NOT in range: 30"), std::string::npos);
  // Id 12 is in range but unused, so its record is all zero and nothing tells the caller so.
  ASSERT_EQ(zel_dis_get_module_handle(&module, 12), 0);
  EXPECT_EQ(module.page, 0);
  EXPECT_EQ(module.x2, 0);
  // Setting is stricter than reading: 30 is refused with 2.
  EXPECT_EQ(zel_dis_set_module(0, 30, 0, 0, 0, 1, 1), 2);
}

// tslib itself in the path: its touchkit module reads 5-byte packets from
// any file, here two presses read within the same second.
TEST_F(Touch, ReadsTslibWhenItHasADevice) {
  const std::string conf = home_ + "/ts.conf";
  const std::string device = home_ + "/touch.bin";
  zel_test_write_file(conf, "module_raw touchkit\n");
  auto packet = [](int x, int y) {
    // Each coordinate is split into its upper bits and its lower seven: 270 is 2 * 128 + 14, sent
    // as 0x02 0x0E, and 210 is 1 * 128 + 82, sent as 0x01 0x52.
    return std::string{static_cast<char>(0x81), static_cast<char>((x >> 7) & 0x0F),
                       static_cast<char>(x & 0x7F), static_cast<char>((y >> 7) & 0x0F),
                       static_cast<char>(y & 0x7F)};
  };
  zel_test_write_file(device, packet(270, 210) + packet(100, 50));
  setenv("TSLIB_CONFFILE", conf.c_str(), 1);
  setenv("TSLIB_TSDEVICE", device.c_str(), 1);
  ASSERT_EQ(zel_touch_init(), 0);
  int32_t x = 0;
  int32_t y = 0;
  EXPECT_EQ(zel_touch_get_touched_position(&x, &y), 1);
  EXPECT_EQ(x, 270);
  EXPECT_EQ(y, 210);
  EXPECT_EQ(zel_touch_get_touched_position(&x, &y), 0);
  sim_push_touch(270, 210, 5000);   // the panel reader is not in use
  EXPECT_EQ(zel_touch_get_touched_position(&x, &y), 0);
  // The environment is shared by the whole process, so the variables are cleared before the reader
  // is initialised again for later tests.
  unsetenv("TSLIB_CONFFILE");
  unsetenv("TSLIB_TSDEVICE");
  EXPECT_EQ(zel_touch_init(), 0);
}

TEST_F(Touch, StartUpFailsWithoutTheFramebuffer) {
  zel_debug_set_output(ZEL_LOG_FILE);
  setenv("TSLIB_FBDEVICE", (home_ + "/no-fb").c_str(), 1);
  EXPECT_EQ(zel_touch_init(), 2);
  unsetenv("TSLIB_FBDEVICE");
  EXPECT_NE(read_data_file("debug.log").find("zel_touch_open error 1"), std::string::npos);
  // After the failed start a pushed touch finds nothing. The same second works once the start
  // succeeds, since no touch at 7000 was accepted before.
  sim_push_touch(270, 210, 7000);
  EXPECT_EQ(zel_dis_get_touched_module(0), -1);
  EXPECT_EQ(zel_touch_init(), 0);
  sim_push_touch(270, 210, 7000);
  EXPECT_EQ(zel_dis_get_touched_module(0), 7);
}

}  // namespace
