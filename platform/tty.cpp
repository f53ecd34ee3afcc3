// Simulated device SDK: serial lines. Each device name stands for a
// pseudo-terminal whose slave path the simulator keeps, so the line settings
// are real termios settings and the peer is whoever holds the master end.
#include "platform/tty.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/control.h"
#include "platform/sim.h"

namespace {

// Opens serial lines by device name and sets their framing through termios. tty_open asks the
// simulator for the path behind a name, which sim_command_device can change; tty_property_config
// then works on the open descriptor. It translates plain numbers and letters into termios flags
// with the two lookups here, and changes the line only after every value has been accepted.
struct BaudRow {
  int baud;
  speed_t speed;
};

constexpr BaudRow kBaudRates[] = {
    {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
    {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
};

bool speed_of(int baud, speed_t* speed) {
  for (const BaudRow& row : kBaudRates) {
    if (row.baud == baud) {
      *speed = row.speed;
      return true;
    }
  }
  return false;
}

bool data_bits_of(int bits, tcflag_t* size) {
  switch (bits) {
    case 5: *size = CS5; return true;
    case 6: *size = CS6; return true;
    case 7: *size = CS7; return true;
    case 8: *size = CS8; return true;
    default: return false;
  }
}

}  // namespace

int tty_open(const char* device, int flags) {
  if (device == nullptr) {
    errno = EINVAL;
    return -1;
  }
  const auto path = sim_device_path(device);
  if (!path) {
    errno = ENOENT;
    return -1;
  }
  return open(path->c_str(), flags);
}

int tty_property_config(int fd, int baud, int data_bits, char parity, int stop_bits, char flow) {
  speed_t speed = 0;
  tcflag_t size = 0;
  if (!speed_of(baud, &speed) || !data_bits_of(data_bits, &size)) return -1;
  if (stop_bits != 1 && stop_bits != 2) return -1;

  termios line{};
  if (tcgetattr(fd, &line) != 0) return -1;
  cfmakeraw(&line);
  // cfmakeraw leaves stop bits, odd parity and hardware flow control as they were, so what an
  // earlier configuration set is cleared before the new choices are added.
  line.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  // CLOCAL ignores the modem's carrier line, and CREAD turns the receiver on.
  line.c_cflag |= size | CLOCAL | CREAD;
  line.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
  switch (parity) {
    case 'N': case 'n': break;
    case 'E': case 'e': line.c_cflag |= PARENB; line.c_iflag |= INPCK; break;
    case 'O': case 'o': line.c_cflag |= PARENB | PARODD; line.c_iflag |= INPCK; break;
    // Only the local copy has changed so far, so an unknown parity or flow letter leaves the
    // line's settings as they were.
    default: return -1;
  }
  if (stop_bits == 2) line.c_cflag |= CSTOPB;
  switch (flow) {
    case 'N': case 'n': break;
    case 'H': case 'h': line.c_cflag |= CRTSCTS; break;
    case 'S': case 's': line.c_iflag |= IXON | IXOFF; break;
    default: return -1;
  }
  // With VMIN 0, VTIME limits the wait of the whole read, in tenths of a second, so a silent line
  // cannot block the caller.
  line.c_cc[VMIN] = 0;
  line.c_cc[VTIME] = 1;
  if (cfsetispeed(&line, speed) != 0 || cfsetospeed(&line, speed) != 0) return -1;
  return tcsetattr(fd, TCSANOW, &line) == 0 ? 0 : -1;
}

std::string sim_command_device(const SimWords& words) {
  if (words.empty() || words.size() > 2) return "usage: device <name> [path]";
  // A mapping to nothing would only fail later, at the device's open.
  if (words.size() == 2 && access(words[1].c_str(), F_OK) != 0) {
    return "no such file: " + words[1];
  }
  sim_set_device_path(words[0], words.size() == 2 ? words[1] : "");
  return "";
}
