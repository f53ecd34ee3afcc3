// Peripheral channels over the serial, USB and socket layers. Reads gather
// bytes until the asked count or the time-out, however the transport splits
// them, and report the count received: the framings above compare it with
// what they asked for.
#include "devices/channel.h"

#include "comm/ethernet.h"
#include "comm/network.h"
#include "comm/rs232.h"
#include "comm/socket.h"
#include "comm/usb.h"
#include "core/datetime.h"
#include "core/debug.h"
#include "core/system.h"
#include "storage/config.h"
#include "storage/i18n.h"
#include "ui/dialogs.h"

namespace {

constexpr uint32_t kReadSliceMs = 100;
constexpr uint32_t kClientQuietMs = 1000;
constexpr uint32_t kClientConnectMs = 5000;
constexpr uint32_t kConnectSliceMs = 10;
// A listener that cannot be set up is tried again after these pauses,
// doubling: the input test only tries when the pause has passed.
constexpr uint32_t kRebuildFirstMs = 500;
constexpr uint32_t kRebuildLastMs = 8000;
constexpr uint32_t kEthernetSettleMs = 2000;
constexpr int kListenAttempts = 3;
constexpr uint32_t kUsbDeviceWaitMs = 10;
constexpr const char* kListenAddress = "0.0.0.0";

bool usb_device_mode(const CommunicationHandle* handle) {
  return handle->accepted == ZEL_CHANNEL_USB_DEVICE_MODE;
}

bool expired(TickTimer timer) { return zel_datetime_checkTimer(timer) == 3; }

// The connect runs on a non-blocking socket and is waited for in short
// polls up to its own time-out: a peer that does not answer holds the caller
// for that long, not for the system's minutes of retries.
ResultCode open_tcp_client(CommunicationHandle* handle) {
  char address[64] = {};
  int32_t port = 0;
  zel_config_get_text("configuration", "dtip", address, sizeof address);
  zel_config_get_number("configuration", "dtport", &port);
  const ResultCode opened = zel_socket_open(&handle->client);
  if (opened != ZEL_OK) return opened;
  ResultCode result = zel_socket_set_blocking(handle->client, 0);
  if (result == ZEL_OK) result = zel_socket_connect(handle->client, address, static_cast<uint16_t>(port));
  TickTimer timer = 0;
  zel_datetime_setTimer(&timer, kClientConnectMs);
  while (result == ZEL_OK) {
    result = zel_socket_connected(handle->client, kConnectSliceMs);
    if (result != ZEL_IN_PROGRESS) break;
    if (expired(timer)) {
      result = ZEL_TIMEOUT;
      break;
    }
    result = ZEL_OK;
  }
  if (result != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot connect the channel: %d", static_cast<int>(result));
    if (zel_socket_close(handle->client) == ZEL_OK) handle->client = -1;
  }
  return result;
}

// Slices of the serial read, so that a frame the line delivers in pieces is
// gathered whole within the caller's time-out.
ResultCode read_serial(CommunicationHandle* handle, uint8_t* buffer, uint32_t* length,
                       uint32_t timeout_ms, uint8_t flag) {
  const uint32_t wanted = *length;
  const uint32_t slice = timeout_ms < kReadSliceMs ? timeout_ms : kReadSliceMs;
  TickTimer timer = 0;
  zel_datetime_setTimer(&timer, timeout_ms);
  uint32_t got = 0;
  do {
    uint32_t count = wanted - got;
    const ResultCode result = zel_rs232_read(handle->serial, buffer + got, &count, slice, flag);
    if (result != ZEL_OK) {
      *length = got;
      return result;
    }
    got += count;
  } while (got < wanted && !expired(timer));
  *length = got;
  return ZEL_OK;
}

// Takes the port buffer first and refills it only once it is empty, so that
// no byte already read is dropped.
ResultCode read_usb(uint8_t* buffer, uint32_t* length, uint32_t timeout_ms, uint8_t flag) {
  const uint32_t wanted = *length;
  TickTimer timer = 0;
  zel_datetime_setTimer(&timer, timeout_ms);
  uint32_t got = 0;
  while (got < wanted) {
    if (g_usb_buffer_len == 0) {
      if (g_usb_handle < 0 || expired(timer)) break;
      zel_usb_CanRead();
      continue;
    }
    uint32_t count = wanted - got;
    zel_usb_Read(buffer + got, &count, timeout_ms, flag);
    got += count;
  }
  *length = got;
  return got != 0 || wanted == 0 ? ZEL_OK : ZEL_FAILURE;
}

void drop_client(CommunicationHandle* handle) {
  if (zel_socket_close(handle->accepted) == ZEL_OK) handle->accepted = -1;
}

// A time-out after some bytes came answers 0 with the count, the client
// kept: the framing above decides what a short read means.
ResultCode read_listener(CommunicationHandle* handle, uint8_t* buffer, uint32_t* length,
                         uint32_t timeout_ms, uint8_t cancellable) {
  if (*length == 0) return ZEL_OK;
  if (handle->accepted < 0) {
    *length = 0;
    return ZEL_RECEIVE_FAILED;
  }
  // A client quiet for a whole second has gone; a shorter read that finds
  // nothing only times out.
  const uint32_t quiet_ms = timeout_ms < kClientQuietMs ? timeout_ms : kClientQuietMs;
  if (!zel_socket_can_read(handle->accepted, quiet_ms)) {
    if (quiet_ms == kClientQuietMs) drop_client(handle);
    *length = 0;
    return ZEL_TIMEOUT;
  }
  const ResultCode result =
      zel_socket_receive(handle->accepted, buffer, length, timeout_ms, cancellable);
  if (result == ZEL_TIMEOUT && *length != 0) return ZEL_OK;
  if (result != ZEL_OK) drop_client(handle);
  return result;
}

// The client's connection is its own: a quiet peer only times out (10), and
// a failed receive (173, or 4 on the cancel key) closes it, so that the
// owner sees the link down and can connect again.
ResultCode read_client(CommunicationHandle* handle, uint8_t* buffer, uint32_t* length,
                       uint32_t timeout_ms, uint8_t cancellable) {
  if (*length == 0) return ZEL_OK;
  if (handle->client < 0) {
    *length = 0;
    return ZEL_RECEIVE_FAILED;
  }
  if (!zel_socket_can_read(handle->client, timeout_ms)) {
    *length = 0;
    return ZEL_TIMEOUT;
  }
  const ResultCode result =
      zel_socket_receive(handle->client, buffer, length, timeout_ms, cancellable);
  if (result == ZEL_TIMEOUT && *length != 0) return ZEL_OK;
  if (result == ZEL_RECEIVE_FAILED && zel_socket_close(handle->client) == ZEL_OK) {
    handle->client = -1;
  }
  return result;
}

// The listening socket and nothing else: no waits, so that the input test
// can try it again.
ResultCode bind_listener(CommunicationHandle* handle) {
  ResultCode result = ZEL_FAILURE;
  for (int attempt = 0; attempt < kListenAttempts; ++attempt) {
    result = zel_socket_open(&handle->listening);
    if (result != ZEL_OK) continue;
    result = zel_socket_listen(handle->listening,
                               handle->address[0] != '\0' ? handle->address : kListenAddress,
                               static_cast<uint16_t>(handle->port));
    if (result == ZEL_OK) break;
    zel_socket_close(handle->listening);
    handle->listening = -1;
  }
  return result;
}

void schedule_rebuild(CommunicationHandle* handle) {
  handle->rebuild_pause_ms = handle->rebuild_pause_ms == 0 ? kRebuildFirstMs
                             : handle->rebuild_pause_ms >= kRebuildLastMs / 2
                                 ? kRebuildLastMs
                                 : handle->rebuild_pause_ms * 2;
  zel_datetime_setTimer(&handle->rebuild_timer, handle->rebuild_pause_ms);
}

// A listener in error is torn down and set up again once its pause has
// passed; a failed set-up waits twice as long before the next try.
void rebuild_listener(CommunicationHandle* handle) {
  if (handle->listening >= 0) {
    uint8_t error = 0;
    const ResultCode checked =
        zel_socket_check_socket(handle->listening, nullptr, nullptr, &error, 0);
    if (checked == ZEL_OK && !error) return;
    zel_communication_cash_eth_close(handle);
    handle->rebuild_pause_ms = 0;
    handle->rebuild_timer = 0;
  }
  if (handle->rebuild_timer != 0 && !expired(handle->rebuild_timer)) return;
  if (zel_eth_is_open() && bind_listener(handle) == ZEL_OK) {
    handle->rebuild_pause_ms = 0;
    handle->rebuild_timer = 0;
    return;
  }
  schedule_rebuild(handle);
}

// Never waits: the idle loop and every widget ask this between keys. A new
// client is accepted as soon as it connects but reported only once it has
// sent something.
uint8_t listener_can_read(CommunicationHandle* handle) {
  if (handle->listening >= 0) {
    const int32_t client = zel_socket_accept(handle->listening);
    if (client >= 0) {
      if (handle->accepted >= 0) zel_socket_close(handle->accepted);
      handle->accepted = client;
    }
  }
  if (handle->accepted >= 0 && zel_socket_can_read(handle->accepted, 0)) return 1;
  rebuild_listener(handle);
  return 0;
}

}  // namespace

ResultCode zel_communication_open(CommunicationChannel kind, uint32_t speed,
                                  CommunicationHandle* handle) {
  handle->kind = kind;
  switch (kind) {
    case ZEL_CHANNEL_TCP_CLIENT:
      return open_tcp_client(handle);
    case ZEL_CHANNEL_COM1:
    case ZEL_CHANNEL_COM2:
      zel_rs232_open(&handle->serial, kind == ZEL_CHANNEL_COM1 ? 0 : 1, speed, 'N', 8, 1, 0);
      return handle->serial >= 0 ? ZEL_OK : ZEL_FAILURE;
    case ZEL_CHANNEL_USB:
      return zel_usb_Open();
    case ZEL_CHANNEL_TCP_LISTENER:
      if (zel_communication_cash_eth_open(handle) != ZEL_OK) {
        char text[ZEL_I18N_TEXT_SIZE];
        zel_widget_message("", zel_i18n_gettext("khata dar bargharari ertebat ba sandogh forushgahi", text), 1);
      }
      return ZEL_OK;
    default:
      handle->accepted = -1;
      return ZEL_FAILURE;
  }
}

uint8_t zel_communication_can_read(CommunicationHandle* handle, uint32_t) {
  switch (handle->kind) {
    case ZEL_CHANNEL_COM1:
    case ZEL_CHANNEL_COM2:
      return zel_rs232_CanRead(handle->serial, 0) == ZEL_OK ? 1 : 0;
    case ZEL_CHANNEL_USB:
      if (usb_device_mode(handle)) return zel_usb_canRead_usbDevice(kUsbDeviceWaitMs);
      // Bytes still buffered from the last fill are input too: asking the
      // port again would drop them.
      return g_usb_buffer_len != 0 ? 1 : zel_usb_CanRead();
    case ZEL_CHANNEL_TCP_LISTENER:
      return listener_can_read(handle);
    case ZEL_CHANNEL_TCP_CLIENT:
      return handle->client >= 0 && zel_socket_can_read(handle->client, 0) ? 1 : 0;
    default:
      return 0;
  }
}

ResultCode zel_communication_read(CommunicationHandle* handle, uint8_t* buffer, uint32_t* length,
                                  uint32_t timeout_ms, uint8_t cancellable) {
  switch (handle->kind) {
    case ZEL_CHANNEL_COM1:
    case ZEL_CHANNEL_COM2:
      return read_serial(handle, buffer, length, timeout_ms, cancellable);
    case ZEL_CHANNEL_USB:
      if (usb_device_mode(handle)) return zel_usb_read_usbDevice(buffer, length, timeout_ms);
      return read_usb(buffer, length, timeout_ms, cancellable);
    case ZEL_CHANNEL_TCP_LISTENER:
      return read_listener(handle, buffer, length, timeout_ms, cancellable);
    case ZEL_CHANNEL_TCP_CLIENT:
      return read_client(handle, buffer, length, timeout_ms, cancellable);
    default:
      return ZEL_GENERIC_FAILURE;
  }
}

ResultCode zel_communication_write(CommunicationHandle* handle, const uint8_t* buffer,
                                   uint32_t length, uint32_t timeout_ms) {
  ZEL_LOG(ZEL_LOG_INFO, "Writing to %d(%d): %lu", static_cast<int>(handle->kind),
          static_cast<int>(handle->accepted), static_cast<unsigned long>(length));
  switch (handle->kind) {
    case ZEL_CHANNEL_TCP_CLIENT:
      if (handle->client < 0) return ZEL_NOT_CONNECTED;
      return zel_socket_send(handle->client, buffer, length, timeout_ms, 0);
    case ZEL_CHANNEL_COM1:
    case ZEL_CHANNEL_COM2:
      return zel_rs232_write(handle->serial, buffer, length, timeout_ms);
    case ZEL_CHANNEL_USB:
      if (usb_device_mode(handle)) return zel_usb_HostWrite(buffer, length, timeout_ms);
      return zel_usb_Write(buffer, length, timeout_ms);
    case ZEL_CHANNEL_TCP_LISTENER:
      // The peer's connection is gone (it gave up, or a read saw it close):
      // nothing can be delivered, and nothing is waited for.
      if (handle->accepted < 0) return ZEL_NOT_CONNECTED;
      return zel_socket_send(handle->accepted, buffer, length, timeout_ms, 0);
    default:
      return ZEL_GENERIC_FAILURE;
  }
}

ResultCode zel_communication_flush_rx(CommunicationHandle* handle) {
  ResultCode result;
  switch (handle->kind) {
    case ZEL_CHANNEL_COM1:
    case ZEL_CHANNEL_COM2:
      result = zel_rs232_flushRx(handle->serial);
      break;
    case ZEL_CHANNEL_USB:
      result = zel_usb_flushRx();
      break;
    case ZEL_CHANNEL_TCP_LISTENER:
    case ZEL_CHANNEL_TCP_CLIENT:
      result = ZEL_OK;
      break;
    default:
      result = ZEL_GENERIC_FAILURE;
      break;
  }
  if (result != ZEL_OK) ZEL_LOG(ZEL_LOG_INFO, "rx flush ret %04x", static_cast<unsigned>(result));
  return result;
}

ResultCode zel_communication_flush_tx(CommunicationHandle* handle) {
  ResultCode result;
  switch (handle->kind) {
    case ZEL_CHANNEL_COM1:
    case ZEL_CHANNEL_COM2:
      result = zel_rs232_flushTx(handle->serial);
      break;
    case ZEL_CHANNEL_USB:
      result = zel_usb_flushTx();
      break;
    case ZEL_CHANNEL_TCP_LISTENER:
      result = zel_socket_flush(handle->accepted);
      break;
    default:
      result = ZEL_GENERIC_FAILURE;
      break;
  }
  if (result != ZEL_OK) ZEL_LOG(ZEL_LOG_INFO, "tx flush ret %04x", static_cast<unsigned>(result));
  return result;
}

ResultCode zel_communication_close(CommunicationHandle* handle) {
  ResultCode result = ZEL_OK;
  switch (handle->kind) {
    case ZEL_CHANNEL_COM1:
    case ZEL_CHANNEL_COM2:
      result = zel_rs232_close(handle->serial);
      handle->serial = -1;
      break;
    case ZEL_CHANNEL_USB:
      if (usb_device_mode(handle)) {
        result = zel_usb_HostClose();
        handle->accepted = -1;
      } else {
        result = zel_usb_Close();
      }
      break;
    case ZEL_CHANNEL_TCP_LISTENER:
      result = zel_communication_cash_eth_close(handle);
      if (result == ZEL_OK && !zel_network_using_ethernet()) zel_eth_close();
      break;
    case ZEL_CHANNEL_TCP_CLIENT:
      result = zel_socket_close(handle->client);
      if (result == ZEL_OK) handle->client = -1;
      break;
    default:
      result = ZEL_GENERIC_FAILURE;
      break;
  }
  handle->kind = 0;
  return result;
}

ResultCode zel_communication_cash_eth_open(CommunicationHandle* handle) {
  handle->accepted = -1;
  handle->listening = -1;
  const bool ethernet_main = zel_network_using_ethernet() != 0;
  if (ethernet_main) {
    zel_network_wait_init_done();
    zel_sys_delay(kEthernetSettleMs);
  }
  if (!zel_eth_is_open()) {
    if (ethernet_main) return ZEL_NET_FAILURE_174;
    zel_network_wait_init_done();
    const ResultCode opened = zel_network_ethernet_open();
    if (opened != ZEL_OK) return opened;
  }
  handle->rebuild_pause_ms = 0;
  handle->rebuild_timer = 0;
  const ResultCode result = bind_listener(handle);
  if (result != ZEL_OK) schedule_rebuild(handle);
  return result;
}

ResultCode zel_communication_cash_eth_close(CommunicationHandle* handle) {
  ZEL_LOG(ZEL_LOG_INFO, "close comm cash eth");
  const ResultCode listening = zel_socket_close(handle->listening);
  const ResultCode accepted = zel_socket_close(handle->accepted);
  handle->accepted = -1;
  handle->listening = -1;
  return listening != ZEL_OK ? listening : accepted;
}
