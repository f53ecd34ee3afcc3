// The barcode scanner on a peripheral channel: a serial line, or USB where
// the scanner types like a keyboard and its code arrives as a key series.
// The coupon screens take a scanned code back; a bill scanned at the idle
// page is paid by the shell. Main thread only.
#include "devices/barcode.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "comm/usb.h"
#include "core/debug.h"
#include "core/system.h"
#include "devices/channel.h"
#include "storage/config.h"

namespace {

// One shared state holds the channel handle and the last scan, and a handle kind of 0 stands for
// no open channel. Opening is driven by the configuration; after that a caller polls for
// readiness, then requests a scan, which is read, checked for length and reduced to digits in the
// shared buffer. The result is either copied out to the caller or looked at in place until the
// next read replaces it.
constexpr int32_t kDefaultKind = 51;
constexpr int32_t kDefaultSpeed = 9600;
constexpr ResultCode kCannotOpen = 231;
constexpr uint32_t kReadMax = 26;

struct BarcodeState {
  CommunicationHandle handle{};
  uint8_t buffer[1024] = {};
  uint32_t buffer_size = 0;
};
BarcodeState g_barcode;

bool usb_device(const CommunicationHandle& handle) {
  return handle.kind == ZEL_CHANNEL_USB && handle.accepted == ZEL_CHANNEL_USB_DEVICE_MODE;
}

}  // namespace

uint8_t zel_barcode_is_active() { return g_barcode.handle.kind != 0 ? 1 : 0; }

ResultCode zel_barcode_init() {
  // The old handle is dropped without being closed, so an open channel must be closed first, as
  // the reload does.
  g_barcode.handle = CommunicationHandle{};
  int32_t enabled = 0;
  zel_config_get_number("local", "brstatus", &enabled);
  if (enabled == 0) return ZEL_FAILURE;
  int32_t kind = kDefaultKind;
  int32_t speed = kDefaultSpeed;
  zel_config_get_number("configuration", "brcom", &kind);
  zel_config_get_number("local", "barcodebaudrate", &speed);
  // Set before the open call, which receives the handle with the mode already in it; the readiness
  // check later tests the same field.
  if (kind == ZEL_CHANNEL_USB) g_barcode.handle.accepted = ZEL_CHANNEL_USB_DEVICE_MODE;
  const ResultCode opened = zel_communication_open(static_cast<CommunicationChannel>(kind),
                                                   static_cast<uint32_t>(speed), &g_barcode.handle);
  if (opened != ZEL_OK) {
    // Whatever the failed open left in the handle is wiped, so the other functions see a closed
    // scanner.
    g_barcode.handle = CommunicationHandle{};
    ZEL_LOG(ZEL_LOG_CRITICAL, "Cannot open communication port: %d : %d", static_cast<int>(kind),
            static_cast<int>(opened));
    return kCannotOpen;
  }
  return ZEL_OK;
}

ResultCode zel_barcode_close() {
  if (g_barcode.handle.kind == 0) return ZEL_OK;
  const ResultCode closed = zel_communication_close(&g_barcode.handle);
  // Cleared even when closing failed, so a second close answers ZEL_OK without touching the
  // channel.
  g_barcode.handle = CommunicationHandle{};
  return closed;
}

ResultCode zel_barcode_reload() {
  zel_barcode_close();
  // The answer is that of the opening alone; a scanner disabled in the configuration ends closed
  // with ZEL_FAILURE.
  return zel_barcode_init();
}

uint8_t zel_barcode_is_ready() {
  if (g_barcode.handle.kind == 0) return 0;
  // In USB device mode the device is opened on each check, before the channel is asked for input.
  if (usb_device(g_barcode.handle) && zel_usb_open_usbDevice() != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "Cannot open communication port %d",
            static_cast<int>(g_barcode.handle.kind));
    return 0;
  }
  return zel_communication_can_read(&g_barcode.handle, 0) != 0 ? 1 : 0;
}

ResultCode zel_barcode_read(uint32_t timeout_ms) {
  // At most 26 of the 1024 bytes are requested, so the cleared rest ends the text for the log line
  // below.
  std::memset(g_barcode.buffer, 0, sizeof g_barcode.buffer);
  g_barcode.buffer_size = 0;
  uint32_t length = kReadMax;
  const ResultCode result =
      zel_communication_read(&g_barcode.handle, g_barcode.buffer, &length, timeout_ms, 0);
  if (result == ZEL_OK) {
    ZEL_LOG(ZEL_LOG_INFO, "barcode read : buffer = %s, length: %d",
            reinterpret_cast<const char*>(g_barcode.buffer), static_cast<int>(length));
    // Set only on success, so a failed read leaves a length of 0.
    g_barcode.buffer_size = length;
  }
  return result;
}

ResultCode zel_barcode_flush_rx() {
  if (g_barcode.handle.kind == 0) return ZEL_OK;
  zel_communication_flush_rx(&g_barcode.handle);
  return ZEL_OK;
}

ResultCode zel_barcode_flush_rx_tx() {
  if (g_barcode.handle.kind == 0) return ZEL_OK;
  zel_communication_flush_rx(&g_barcode.handle);
  zel_communication_flush_tx(&g_barcode.handle);
  return ZEL_OK;
}

ResultCode zel_barcode_handle_request(uint32_t timeout_ms, uint16_t min_len, uint16_t max_len) {
  g_barcode.buffer_size = 0;
  // No flush before the read: the channel's output flush drops input too,
  // and the scan that made the scanner ready is that input.
  const ResultCode read = zel_barcode_read(timeout_ms);
  const uint32_t length = g_barcode.buffer_size;
  // Both bounds are inclusive; a maximum above 26 admits nothing more, since the read asks for no
  // more than that.
  if (read == ZEL_OK && length >= min_len && length <= max_len) {
    for (uint32_t i = 0; i < length; ++i) {
      // Other characters become NUL in place and the length stays as read: "123" with a carriage
      // return still counts 4 bytes but ends as text after the 3.
      if (g_barcode.buffer[i] < '0' || g_barcode.buffer[i] > '9') g_barcode.buffer[i] = 0;
    }
    return ZEL_OK;
  }
  ZEL_LOG(ZEL_LOG_INFO, "Cannot read buffer. ret: %d, length: %u", static_cast<int>(read),
          static_cast<unsigned>(length));
  // Drops what is left of a rejected scan, so that it does not run into the next one.
  zel_communication_flush_rx(&g_barcode.handle);
  return ZEL_FAILURE;
}

ResultCode zel_barcode_handle_kalabarg(uint32_t timeout_ms, char* code, size_t size, void*,
                                       uint16_t min_len, uint16_t max_len) {
  if (zel_barcode_handle_request(timeout_ms, min_len, max_len) != ZEL_OK) return ZEL_FAILURE;
  std::memset(code, 0, size);
  // Keeps room for the NUL: a scan of 8 bytes into a size of 8 copies 7. The size must be at least
  // 1, as 0 would wrap around in the subtraction.
  const size_t count = g_barcode.buffer_size < size ? g_barcode.buffer_size : size - 1;
  std::memcpy(code, g_barcode.buffer, count);
  zel_communication_flush_rx(&g_barcode.handle);
  return ZEL_OK;
}

const uint8_t* zel_barcode_buffer(uint32_t* length) {
  if (length != nullptr) *length = g_barcode.buffer_size;
  // The caller gets the shared buffer itself, so the bytes must be used or copied before the next
  // read clears them.
  return g_barcode.buffer;
}

void zel_barcode_reset_state() {
  // Closing comes first because the assignment below overwrites the handle needed for it.
  zel_barcode_close();
  g_barcode = BarcodeState{};
}
