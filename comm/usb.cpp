// The USB device port towards a service PC, over the device SDK's serial
// line settings and POSIX descriptor calls.
#include "comm/usb.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "comm/rs232.h"
#include "core/debug.h"
#include "devices/keypad.h"
#include "platform/tty.h"

int32_t g_usb_handle = -1;
uint8_t g_usb_buffer[ZEL_USB_BUFFER_SIZE];
uint32_t g_usb_buffer_len = 0;
uint32_t g_usb_index = 0;

namespace {

constexpr const char* kUsbDevice = "/dev/ttyGS0";
constexpr int kUsbBaud = 115200;

}  // namespace

ResultCode zel_usb_Open(int32_t) {
  // One port for all its users (the debug log, a peripheral channel): a
  // second open keeps the first descriptor rather than losing it.
  if (g_usb_handle >= 0) return ZEL_OK;
  g_usb_handle = tty_open(kUsbDevice, O_RDWR | O_NOCTTY | O_SYNC);
  if (g_usb_handle < 0) return ZEL_FAILURE;
  if (tty_property_config(g_usb_handle, kUsbBaud, 8, 'n', 1, 'n') != 0) {
    close(g_usb_handle);
    g_usb_handle = -1;
    return ZEL_FAILURE;
  }
  return ZEL_OK;
}

ResultCode zel_usb_Close() {
  if (g_usb_handle >= 0) {
    close(g_usb_handle);
    g_usb_handle = -1;
  }
  return ZEL_OK;
}

ResultCode zel_usb_Write(const uint8_t* data, uint32_t count, uint32_t) {
  if (g_usb_handle < 0) return ZEL_FAILURE;
  const int32_t written = zel_usb_write_all(g_usb_handle, data, count);
  return written >= 0 && static_cast<uint32_t>(written) == count ? ZEL_OK : ZEL_FAILURE;
}

// The same whole-buffer loop as the serial port's.
int32_t zel_usb_write_all(int32_t descriptor, const uint8_t* data, uint32_t count) {
  return zel_rs232_write_all(descriptor, data, count);
}

uint32_t zel_usb_read_all(int32_t descriptor, uint8_t* buffer, uint32_t size) {
  uint32_t got = 0;
  while (got < size) {
    ssize_t step;
    do {
      step = read(descriptor, buffer + got, size - got);
    } while (step < 0 && errno == EINTR);
    if (step <= 0) break;
    got += static_cast<uint32_t>(step);
  }
  return got;
}

uint8_t zel_usb_CanRead() {
  g_usb_buffer_len = 0;
  g_usb_index = 0;
  if (g_usb_handle < 0) return 0;
  g_usb_buffer_len = zel_usb_read_all(g_usb_handle, g_usb_buffer, ZEL_USB_BUFFER_SIZE);
  return g_usb_buffer_len != 0 ? 1 : 0;
}

ResultCode zel_usb_Read(uint8_t* buffer, uint32_t* size, uint32_t, uint8_t) {
  const uint32_t n = g_usb_buffer_len < *size ? g_usb_buffer_len : *size;
  if (n != 0) std::memcpy(buffer, g_usb_buffer + g_usb_index, n);
  g_usb_buffer_len -= n;
  g_usb_index += n;
  *size = n;
  return n != 0 ? ZEL_OK : ZEL_FAILURE;
}

// Pending input only, as on the serial port: output still queued is a reply
// on its way to the peer.
ResultCode zel_usb_flushRx() {
  if (g_usb_handle < 0) return ZEL_FAILURE;
  tcflush(g_usb_handle, TCIFLUSH);
  g_usb_buffer_len = 0;
  g_usb_index = 0;
  return ZEL_OK;
}

// Both directions cleared: the output by sending it, then the input dropped.
ResultCode zel_usb_flushTx() {
  if (g_usb_handle < 0) return ZEL_FAILURE;
  int drained;
  do {
    drained = tcdrain(g_usb_handle);
  } while (drained != 0 && errno == EINTR);
  return zel_usb_flushRx();
}

ResultCode zel_usb_HostOpen(uint16_t, uint16_t) { return ZEL_OK; }

ResultCode zel_usb_HostClose() { return ZEL_OK; }

ResultCode zel_usb_HostWrite(const uint8_t*, uint32_t, uint32_t) { return ZEL_OK; }

ResultCode zel_usb_HostRead(uint8_t*, uint32_t*, uint32_t) { return ZEL_OK; }

ResultCode zel_usb_set_CDC_Mode() { return ZEL_OK; }

ResultCode zel_usb_open_usbDevice() { return ZEL_OK; }

// A keyboard-wedge reader has input only once the key poll stored a whole
// series; a quiet one is not ready.
uint8_t zel_usb_canRead_usbDevice(uint32_t) { return zel_kb_series_waiting(); }

ResultCode zel_usb_read_usbDevice(uint8_t* buffer, uint32_t* size, uint32_t) {
  // The key series takes at most 26 characters.
  uint8_t length = static_cast<uint8_t>(*size > 26 ? 26 : *size);
  const ResultCode result = zel_kb_getKeySeries(reinterpret_cast<char*>(buffer), &length);
  *size = result == ZEL_OK ? length : 0;
  return result;
}

ResultCode zel_usb_downloader_update_from_usb() { return ZEL_OK; }

void zel_usb_reset_state() {
  zel_usb_Close();
  g_usb_buffer_len = 0;
  g_usb_index = 0;
}
