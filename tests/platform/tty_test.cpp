/*
 * Checks how serial device names reach real paths and how an opened line is configured, with
 * pseudo-terminals in place of hardware. A name is looked up in the simulator's device map, which
 * the settings file, the environment or a control command can fill, and tty_open opens what the
 * map gives. tty_property_config then works on the open descriptor, and tcgetattr reads back what
 * the kernel kept. The map is shared by the whole process, and sim_reset loads it anew.
 */
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/sim.h"
#include "platform/tty.h"
#include "support/peers.h"
#include "support/zel_test.h"

namespace {

using SerialDevices = ZelTest;

TEST_F(SerialDevices, DeviceNamesOpenTheirPseudoTerminals) {
  PtyPair line("/dev/ttyS3");
  ASSERT_TRUE(line.ok());
  const int fd = tty_open("/dev/ttyS3", O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "ab", 2), 2);
  close(fd);
  EXPECT_EQ(line.receive(2), "ab");
}

TEST_F(SerialDevices, UnmappedDeviceDoesNotExist) {
  // Cleared first, so that the ENOENT below must come from this call.
  errno = 0;
  EXPECT_EQ(tty_open("/dev/ttyGS0", O_RDWR), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(tty_open(nullptr, O_RDWR), -1);
}

// Both sources name ttyS3 and the environment wins, while names given by one source alone are kept
// from both. The file has one mapping a line, the variable separates them by commas.
TEST_F(SerialDevices, MappingComesFromSimConfAndTheEnvironment) {
  zel_test_write_file(home_ + "/sim.conf", "/dev/ttyS3=/tmp/from-conf\n/dev/ttyGS0=/tmp/usb\n");
  setenv("ZEL_SIM_DEVICES", "/dev/ttyS3=/tmp/from-env,/dev/ttyS1=/tmp/other", 1);
  sim_reset();
  // The variable is read during the reset, so the lookups below still see it after it is gone. The
  // second reset then falls back to the file's value.
  unsetenv("ZEL_SIM_DEVICES");
  EXPECT_EQ(sim_device_path("/dev/ttyS3"), "/tmp/from-env");
  EXPECT_EQ(sim_device_path("/dev/ttyGS0"), "/tmp/usb");
  EXPECT_EQ(sim_device_path("/dev/ttyS1"), "/tmp/other");
  sim_reset();
  EXPECT_EQ(sim_device_path("/dev/ttyS3"), "/tmp/from-conf");
}

TEST_F(SerialDevices, ControlCommandMapsAndRemovesADevice) {
  const std::string pts = home_ + "/pts";
  // The file must exist, since the command refuses a path that does not.
  zel_test_write_file(pts, "");
  EXPECT_EQ(sim_control_execute("device /dev/ttyS3 " + pts), "ok");
  EXPECT_EQ(sim_device_path("/dev/ttyS3"), pts);
  // Without a path the same command removes the mapping.
  EXPECT_EQ(sim_control_execute("device /dev/ttyS3"), "ok");
  EXPECT_FALSE(sim_device_path("/dev/ttyS3").has_value());
  EXPECT_EQ(sim_control_execute("device").rfind("error ", 0), 0u);
}

TEST_F(SerialDevices, ControlCommandRefusesAPathThatDoesNotExist) {
  const std::string missing = home_ + "/no-such-pts";
  EXPECT_EQ(sim_control_execute("device /dev/ttyS3 " + missing), "error no such file: " + missing);
  EXPECT_FALSE(sim_device_path("/dev/ttyS3").has_value());
}

TEST_F(SerialDevices, PropertyConfigSetsARawLine) {
  PtyPair line("/dev/ttyS3");
  ASSERT_TRUE(line.ok());
  const int fd = tty_open("/dev/ttyS3", O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  // A pseudo-terminal always carries 8 data bits without parity; speed, stop
  // bits and the raw modes are kept as set.
  ASSERT_EQ(tty_property_config(fd, 115200, 7, 'E', 2, 'n'), 0);
  termios settings{};
  ASSERT_EQ(tcgetattr(fd, &settings), 0);
  EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B115200));
  EXPECT_EQ(cfgetispeed(&settings), static_cast<speed_t>(B115200));
  EXPECT_TRUE(settings.c_cflag & CSTOPB);
  // Even parity was asked for; on a pseudo-terminal the input check is the part of it that can be
  // read back.
  EXPECT_TRUE(settings.c_iflag & INPCK);
  EXPECT_FALSE(settings.c_iflag & (IXON | IXOFF | ICRNL));
  EXPECT_FALSE(settings.c_lflag & (ICANON | ECHO));
  EXPECT_FALSE(settings.c_oflag & OPOST);
  // VMIN 0 with VTIME 1 makes a read return after a tenth of a second at the latest, with no bytes
  // if none came.
  EXPECT_EQ(settings.c_cc[VMIN], 0);
  EXPECT_EQ(settings.c_cc[VTIME], 1);

  // A second call on the same descriptor must also clear what the first one set, here the second
  // stop bit.
  ASSERT_EQ(tty_property_config(fd, 9600, 8, 'n', 1, 'n'), 0);
  ASSERT_EQ(tcgetattr(fd, &settings), 0);
  EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B9600));
  EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(settings.c_cflag & (PARENB | CSTOPB));
  close(fd);
}

TEST_F(SerialDevices, PropertyConfigRefusesWhatTheLineDoesNotTake) {
  PtyPair line("/dev/ttyS3");
  ASSERT_TRUE(line.ok());
  const int fd = tty_open("/dev/ttyS3", O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  struct Case {
    int baud, bits;
    char parity;
    int stop;
    char flow;
  };
  // Each row has one bad value among good ones, in the order of the arguments, so a refusal can
  // have just one cause.
  const Case refused[] = {
      {12345, 8, 'N', 1, 'n'}, {9600, 9, 'N', 1, 'n'}, {9600, 8, 'X', 1, 'n'},
      {9600, 8, 'N', 3, 'n'},  {9600, 8, 'N', 1, 'q'},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(tty_property_config(fd, c.baud, c.bits, c.parity, c.stop, c.flow), -1) << c.baud;
  }
  close(fd);
  // These settings are valid; the call fails because a plain file is not a terminal.
  const int file = open((home_ + "/plain").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(file, 0);
  EXPECT_EQ(tty_property_config(file, 9600, 8, 'N', 1, 'n'), -1);
  close(file);
}

}  // namespace
