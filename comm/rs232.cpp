// The RS-232 port over the device SDK's serial line settings and POSIX
// descriptor calls.
#include "comm/rs232.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "core/debug.h"
#include "platform/tty.h"

namespace {

constexpr const char* kSerialDevice = "/dev/ttyS3";

// 0 when input (or a hang-up, which the read then reports) waits within the
// time-out, 10 when none, 2 for a closed descriptor or a failed wait.
ResultCode wait_for_input(int32_t descriptor, uint32_t timeout_ms) {
  if (descriptor < 0) return ZEL_FAILURE;
  pollfd line{descriptor, POLLIN, 0};
  const int wait = timeout_ms > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(timeout_ms);
  int ready;
  do {
    ready = poll(&line, 1, wait);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0 || (line.revents & POLLNVAL)) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot wait for input: %d", errno);
    return ZEL_FAILURE;
  }
  return ready == 0 ? ZEL_TIMEOUT : ZEL_OK;
}

}  // namespace

ResultCode zel_rs232_open(int32_t* descriptor, uint8_t, uint32_t baud, char parity,
                          uint8_t data_bits, uint8_t stop_bits, uint8_t) {
  const int fd = tty_open(kSerialDevice, O_RDWR | O_NOCTTY | O_SYNC);
  *descriptor = fd;
  if (fd < 0) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot open %s: %d", kSerialDevice, errno);
    return ZEL_OK;
  }
  if (tty_property_config(fd, static_cast<int>(baud), data_bits, parity, stop_bits, 'n') != 0) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot configure %s", kSerialDevice);
    close(fd);
    *descriptor = -1;
  }
  return ZEL_OK;
}

ResultCode zel_rs232_write(int32_t descriptor, const uint8_t* bytes, uint32_t length, uint32_t) {
  const int32_t written = zel_rs232_write_all(descriptor, bytes, length);
  if (written < 0 || static_cast<uint32_t>(written) != length) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot write: %ld of %lu", static_cast<long>(written),
            static_cast<unsigned long>(length));
    return ZEL_FAILURE;
  }
  return ZEL_OK;
}

int32_t zel_rs232_write_all(int32_t descriptor, const uint8_t* bytes, uint32_t length) {
  uint32_t written = 0;
  while (written < length) {
    ssize_t count;
    do {
      count = write(descriptor, bytes + written, length - written);
    } while (count < 0 && errno == EINTR);
    if (count < 0) return written != 0 ? static_cast<int32_t>(written) : static_cast<int32_t>(count);
    written += static_cast<uint32_t>(count);
  }
  return static_cast<int32_t>(written);
}

ResultCode zel_rs232_read(int32_t descriptor, uint8_t* buffer, uint32_t* size, uint32_t timeout_ms,
                          uint8_t) {
  const ResultCode waited = wait_for_input(descriptor, timeout_ms);
  if (waited == ZEL_FAILURE) return ZEL_FAILURE;
  if (waited == ZEL_TIMEOUT) {
    *size = 0;
    return ZEL_OK;
  }
  ssize_t count;
  do {
    count = read(descriptor, buffer, *size);
  } while (count < 0 && errno == EINTR);
  // Nothing to read from a line that reported input is a hang-up.
  if (count < 0 || (count == 0 && *size != 0)) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot read: %d", count < 0 ? errno : 0);
    *size = 0;
    return ZEL_FAILURE;
  }
  *size = static_cast<uint32_t>(count);
  return ZEL_OK;
}

ResultCode zel_rs232_close(int32_t descriptor) {
  if (descriptor >= 0) close(descriptor);
  return ZEL_OK;
}

// Dropping input only: a reply still on its way out must reach the peer.
ResultCode zel_rs232_flushRx(int32_t descriptor) {
  tcflush(descriptor, TCIFLUSH);
  return ZEL_OK;
}

// Both directions cleared: the output by sending it (a reply thrown away
// is lost to the peer), then the input dropped.
ResultCode zel_rs232_flushTx(int32_t descriptor) {
  int drained;
  do {
    drained = tcdrain(descriptor);
  } while (drained != 0 && errno == EINTR);
  tcflush(descriptor, TCIFLUSH);
  return ZEL_OK;
}

ResultCode zel_rs232_CanRead(int32_t descriptor, uint32_t timeout_ms) {
  return wait_for_input(descriptor, timeout_ms);
}
