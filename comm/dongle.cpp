// The network dongle link: a network device on the serial port that reaches
// the hosts for the terminal. The network manager writes the frame headers
// around every transfer of a dongle handle; this module keeps the link, its
// open and net-up flags, the chunked send, the status task and the dongle's
// own commands and screens.
#include "comm/dongle.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "comm/network.h"
#include "comm/rs232.h"
#include "core/convert.h"
#include "core/debug.h"
#include "core/parser.h"
#include "core/system.h"
#include "core/thread_manager.h"
#include "storage/config.h"
#include "storage/deployment.h"
#include "storage/i18n.h"
#include "ui/dialogs.h"
#include "ui/masked_entry.h"
#include "ui/multiline.h"
#include "ui/entry.h"
#include "ui/widget.h"

namespace {

constexpr uint32_t kBaud = 115200;
constexpr uint32_t kChunk = 1024;
constexpr uint32_t kChunkPauseMs = 200;
constexpr size_t kAnswerSize = 1024;
constexpr uint32_t kStatusQueue = 1;
constexpr uint32_t kDestinationTms = 9;
constexpr uint32_t kDestinationConfig = 11;
constexpr uint32_t kDestinationNetStatus = 12;
constexpr uint32_t kDestinationDeviceStatus = 13;
constexpr uint32_t kDestinationRestart = 14;
constexpr uint32_t kDestinationSleep = 15;
constexpr uint32_t kEntryMs = 20000;
constexpr uint32_t kScreenMs = 30000;
constexpr uint8_t kSsidChars = 20;
constexpr size_t kTmsAddress = 128;
constexpr const char* kDeviceName = "VOR-Air-Dongle";
constexpr const char* kDefaultSsid = "VOR-AIR-DONGLE";
constexpr const char* kDefaultPassword = "740385162";
constexpr uint8_t kSignalUp = 255;
constexpr uint8_t kSignalDown = 1;

struct DongleState {
  int32_t port = -1;
  std::atomic<uint8_t> open{0};
  std::atomic<uint8_t> net_up{0};
  char ip[16] = "0.0.0.0";
  std::atomic<uint8_t> signal{kSignalUp};
};
DongleState g_dongle;

const char* text_of(const char* key, char (&buffer)[ZEL_I18N_TEXT_SIZE]) {
  return zel_i18n_gettext(key, buffer);
}

void copy_cut(char* out, size_t size, const char* text) { zel_str_copy(out, size, text); }

// Reads the NUL-ended texts of an answer in order, each cut to its room.
ResultCode read_texts(const uint8_t* answer, uint32_t length, char* const* outs,
                      const size_t* sizes, size_t count) {
  uint32_t offset = 0;
  for (size_t i = 0; i < count; ++i) {
    char text[kAnswerSize] = {};
    uint32_t got = 0;
    const ResultCode read =
        zel_parser_read_seperated(answer, &offset, length, '\0', text, sizeof text, &got);
    if (read != ZEL_OK) return read;
    copy_cut(outs[i], sizes[i], text);
  }
  return ZEL_OK;
}

// A handle of the command's destination, connected behind the wait screen;
// null with the result when the wait failed (the handle is then given back).
NetworkHandle* connected_handle(uint32_t destination, ResultCode* result) {
  NetworkHandle* handle = zel_network_get_handle(destination);
  if (handle == nullptr) {
    *result = ZEL_FAILURE;
    return nullptr;
  }
  ResultCode waited = ZEL_OK;
  zel_thread_manager_wait(zel_network_get_handle_priority(handle), &waited, nullptr);
  if (waited != ZEL_OK) {
    zel_network_close(handle, waited == ZEL_CANCELLED ? 1 : 0);
    *result = waited;
    return nullptr;
  }
  *result = ZEL_OK;
  return handle;
}

// A request header alone. Stale input is dropped before it goes out, never
// after: a quick dongle's answer may already be waiting once the header left.
ResultCode send_request(NetworkHandle* handle) {
  zel_network_flush(handle);
  return zel_network_pre_send(handle, 0);
}

// One answer frame into a buffer of `size` bytes: the answer header first,
// then the body it announces, refused (173) when it would not fit.
ResultCode receive_frame(NetworkHandle* handle, uint8_t* buffer, uint32_t* length, size_t size) {
  *length = 0;
  ResultCode received = zel_network_pre_receive(handle, length);
  if (received == ZEL_OK && (*length == 0 || *length > size)) {
    ZEL_LOG(ZEL_LOG_WARNING, "dongle answer of %lu bytes refused", static_cast<unsigned long>(*length));
    received = ZEL_RECEIVE_FAILED;
  }
  // The body straight from the medium: a second header read must not come
  // between (the network's receive reads one for counts up to 8).
  if (received == ZEL_OK) {
    received = handle->receive(handle->connection, buffer, length, handle->receive_timeout, 0);
  }
  if (received != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot receive header: %d, %lu", received,
            static_cast<unsigned long>(*length));
    return ZEL_RECEIVE_FAILED;
  }
  return ZEL_OK;
}

// A command that is the header alone (restart, sleep): the message only when
// it went out; 0 whether or not it did.
ResultCode header_only_command(uint32_t destination) {
  ResultCode result = ZEL_OK;
  NetworkHandle* handle = connected_handle(destination, &result);
  if (handle == nullptr) return result;
  if (zel_network_pre_send(handle, 0) == ZEL_OK) {
    char text[ZEL_I18N_TEXT_SIZE];
    zel_widget_message("", text_of(ZEL_TEXT_KEY("amaliat movafagh"), text), 3);
  }
  zel_network_close(handle, 0);
  return ZEL_OK;
}

// Appends a text and its NUL; false when it does not fit.
bool append_text(uint8_t* payload, size_t size, size_t* at, const char* text) {
  const size_t length = strlen(text) + 1;
  if (*at + length > size) return false;
  memcpy(payload + *at, text, length);
  *at += length;
  return true;
}

void add_line(MultilineText* view, const char* name, const char* value, uint8_t alignment) {
  if (view->line_count >= static_cast<int32_t>(ZEL_MULTILINE_MAX_LINES)) return;
  MultilineLine& line = view->lines[view->line_count++];
  zel_str_copy(line.name, sizeof line.name, name);
  zel_str_copy(line.quantity, sizeof line.quantity, value);
  line.alignment = alignment;
}

ResultCode show_view(MultilineText* view) {
  uint8_t choice = 0;
  return zel_widget_show_multiline(view, &choice, 0, 'E', nullptr, 0, 0, kScreenMs, nullptr, 0);
}

void show_problem() {
  char text[ZEL_I18N_TEXT_SIZE];
  zel_widget_message("", text_of(ZEL_TEXT_KEY("dongle connection problem"), text), 1);
}

}  // namespace

// ---- Medium operations -------------------------------------------------------

ResultCode zel_dongle_open() {
  // The worker opens again after every failed transfer: the port of the last
  // open is given back first, or each reopen would keep one more descriptor.
  zel_dongle_close();
  int32_t port = -1;
  const ResultCode opened = zel_rs232_open(&port, 1, kBaud, 'N', 8, 1, 0);
  if (opened == ZEL_OK && port >= 0) {
    g_dongle.port = port;
    g_dongle.open = 1;
  }
  // Without a link the probe could only fail: net-up is cleared as its
  // failure would, without a status request queued for nothing.
  if (port < 0 || zel_dongle_probe() != ZEL_OK) g_dongle.net_up = 0;
  return port >= 0 ? opened : ZEL_FAILURE;
}

ResultCode zel_dongle_close() {
  g_dongle.open = 0;
  if (g_dongle.port < 0) return ZEL_OK;
  const ResultCode result = zel_rs232_close(g_dongle.port);
  g_dongle.port = -1;
  return result;
}

uint8_t zel_dongle_is_open() { return g_dongle.open; }

ResultCode zel_dongle_connect(int32_t*, uint8_t, const char*, uint16_t) { return ZEL_OK; }

ResultCode zel_dongle_status(int32_t, uint32_t) {
  return g_dongle.open != 0 && g_dongle.net_up != 0 ? ZEL_OK : ZEL_NOT_CONNECTED;
}

ResultCode zel_dongle_disconnect(int32_t) { return ZEL_OK; }

ResultCode zel_dongle_send(int32_t, const uint8_t* bytes, uint32_t length, uint32_t timeout_ms,
                           uint8_t) {
  if (bytes == nullptr && length > 0) return ZEL_BAD_ARGUMENT;
  for (uint32_t at = 0; at < length; at += kChunk) {
    if (at > 0) zel_sys_delay(kChunkPauseMs);
    const uint32_t chunk = length - at < kChunk ? length - at : kChunk;
    const ResultCode written = zel_rs232_write(g_dongle.port, bytes + at, chunk, timeout_ms);
    if (written != ZEL_OK) {
      g_dongle.open = 0;
      return written;
    }
  }
  return ZEL_OK;
}

// Gathers the asked count: one read of the port gives what has arrived, and
// a frame split over reads must not be taken for a short one.
ResultCode zel_dongle_receive(int32_t, uint8_t* buffer, uint32_t* size, uint32_t timeout_ms,
                              uint8_t flag) {
  if (buffer == nullptr || size == nullptr) return ZEL_BAD_ARGUMENT;
  const uint32_t wanted = *size;
  const uint32_t start = zel_sys_get_tick();
  uint32_t got = 0;
  while (got < wanted) {
    const uint32_t spent_ms = (zel_sys_get_tick() - start) * 10;
    if (spent_ms >= timeout_ms && got > 0) break;
    uint32_t part = wanted - got;
    const ResultCode read = zel_rs232_read(g_dongle.port, buffer + got, &part,
                                           timeout_ms > spent_ms ? timeout_ms - spent_ms : 0, flag);
    if (read != ZEL_OK) {
      g_dongle.open = 0;
      *size = got;
      return read;
    }
    if (part == 0) break;   // nothing came within the time left
    got += part;
  }
  *size = got;
  if (got < wanted) {
    ZEL_LOG(ZEL_LOG_WARNING, "dongle frame short: %u of %u bytes", static_cast<unsigned>(got),
            static_cast<unsigned>(wanted));
    return ZEL_RECEIVE_FAILED;
  }
  return ZEL_OK;
}

ResultCode zel_dongle_flushRx(int32_t) { return zel_rs232_flushRx(g_dongle.port); }

// ---- State ---------------------------------------------------------------------

ResultCode zel_dongle_get_signal(uint8_t* signal) {
  const ResultCode status = zel_dongle_status(0, 0);
  g_dongle.signal = status == ZEL_OK ? kSignalUp : kSignalDown;
  if (signal != nullptr) *signal = g_dongle.signal;
  return status;
}

ResultCode zel_dongle_get_ip(char* ip, size_t size) {
  if (ip == nullptr) return ZEL_BAD_ARGUMENT;
  zel_str_copy(ip, size, g_dongle.ip);
  return ZEL_OK;
}

uint8_t zel_dongle_is_net_up() { return g_dongle.net_up; }

uint32_t zel_dongle_net_status_task(void* argument) {
  auto* handle = static_cast<NetworkHandle*>(argument);
  DongleNetStatus status{};
  const ResultCode result = zel_dongle_net_status(handle, &status);
  zel_thread_manager_show_error("", result);
  if (result == ZEL_OK) zel_str_copy(g_dongle.ip, sizeof g_dongle.ip, status.ip);
  g_dongle.net_up = result == ZEL_OK && strcmp(status.status, "UP") == 0 ? 1 : 0;
  return 1;
}

ResultCode zel_dongle_net_status_async(NetworkHandle* handle) {
  ZEL_LOG(ZEL_LOG_INFO, "Dongle Net Status ASYNC");
  return zel_thread_manager_add_task_ex(kStatusQueue, "zel_dongle_net_status_sync",
                                        zel_dongle_net_status_task, nullptr, handle,
                                        ZEL_TM_ONE_SHOT);
}

ResultCode zel_dongle_probe() {
  NetworkHandle* handle = zel_network_get_handle(kDestinationNetStatus);
  if (handle == nullptr) return ZEL_FAILURE;
  zel_dongle_net_status_async(handle);
  ResultCode stored = ZEL_OK;
  zel_thread_manager_wait_ex(kStatusQueue, &stored, nullptr, 0);
  zel_thread_manager_set_state(0);
  zel_network_close(handle, 0);
  return stored == ZEL_OK ? ZEL_OK : ZEL_FAILURE;
}

// ---- Commands ------------------------------------------------------------------

ResultCode zel_dongle_net_status(NetworkHandle* handle, DongleNetStatus* status) {
  if (handle == nullptr || status == nullptr) return ZEL_BAD_ARGUMENT;
  const ResultCode sent = send_request(handle);
  if (sent != ZEL_OK) return sent;
  uint8_t answer[kAnswerSize] = {};
  uint32_t length = 0;
  const ResultCode received = receive_frame(handle, answer, &length, sizeof answer);
  if (received != ZEL_OK) return received;
  char* const outs[] = {status->status, status->ssid, status->ip,
                        status->mask,   status->gateway, status->dns};
  const size_t sizes[] = {sizeof status->status, sizeof status->ssid,    sizeof status->ip,
                          sizeof status->mask,   sizeof status->gateway, sizeof status->dns};
  return read_texts(answer, length, outs, sizes, 6);
}

ResultCode zel_dongle_device_status(uint8_t* answer, uint32_t* length) {
  if (answer == nullptr || length == nullptr) return ZEL_BAD_ARGUMENT;
  ResultCode result = ZEL_OK;
  NetworkHandle* handle = connected_handle(kDestinationDeviceStatus, &result);
  if (handle == nullptr) return result;
  result = send_request(handle);
  if (result == ZEL_OK) result = receive_frame(handle, answer, length, kAnswerSize);
  zel_network_close(handle, 0);
  return result;
}

ResultCode zel_dongle_net_config(const uint8_t* payload, uint32_t length) {
  ResultCode result = ZEL_OK;
  NetworkHandle* handle = connected_handle(kDestinationConfig, &result);
  if (handle == nullptr) return result;
  result = zel_network_send(handle, payload, length, 0);
  zel_network_flush(handle);
  zel_network_close(handle, 0);
  return result;
}

ResultCode zel_dongle_reset_net_config() {
  char password[64] = {};
  if (zel_deployment_get("dongle", "reset-password", password, sizeof password) != ZEL_OK) {
    zel_str_copy(password, sizeof password, kDefaultPassword);
  }
  uint8_t payload[128] = {};
  size_t at = 0;
  bool fits = append_text(payload, sizeof payload, &at, kDeviceName) &&
              append_text(payload, sizeof payload, &at, kDefaultSsid) &&
              append_text(payload, sizeof payload, &at, password);
  for (int i = 0; i < 4 && fits; ++i) fits = append_text(payload, sizeof payload, &at, "");
  memset(password, 0, sizeof password);
  if (!fits) return ZEL_FAILURE;
  const ResultCode result = zel_dongle_net_config(payload, static_cast<uint32_t>(at));
  memset(payload, 0, sizeof payload);
  return result;
}

ResultCode zel_dongle_get_net_config() {
  char prompt[ZEL_I18N_TEXT_SIZE];
  char ssid[kSsidChars + 1] = {};
  char password[kSsidChars + 1] = {};
  ResultCode result = zel_widget_get_text_multi_language(
      text_of(ZEL_TEXT_KEY("name wifi ra vared konid"), prompt), ssid, sizeof ssid, kSsidChars,
      kEntryMs);
  if (result != ZEL_OK) return result;
  result = zel_widget_get_text_multi_language(
      text_of(ZEL_TEXT_KEY("ramz wifi ra vared konid"), prompt), password, sizeof password,
      kSsidChars, kEntryMs);
  if (result != ZEL_OK) {
    memset(password, 0, sizeof password);
    return result;
  }
  const char* const address_keys[] = {
      ZEL_TEXT_KEY("address shabake payaneh"), ZEL_TEXT_KEY("address olgoo zirshabake"),
      ZEL_TEXT_KEY("address darvaze shabake"), ZEL_TEXT_KEY("address dns")};
  char addresses[4][16];
  for (size_t i = 0; i < 4; ++i) {
    char entered[16] = "0.0.0.0";
    // A left entry keeps "0.0.0.0" and the dialog goes on.
    zel_widget_get_ip(nullptr, text_of(address_keys[i], prompt), entered, sizeof entered, 0,
                      kEntryMs);
    zel_str_copy(addresses[i], sizeof addresses[i], entered);
  }
  uint8_t payload[128] = {};
  size_t at = 0;
  bool fits = append_text(payload, sizeof payload, &at, kDeviceName) &&
              append_text(payload, sizeof payload, &at, ssid) &&
              append_text(payload, sizeof payload, &at, password);
  for (size_t i = 0; i < 4 && fits; ++i) fits = append_text(payload, sizeof payload, &at, addresses[i]);
  memset(password, 0, sizeof password);
  result = fits ? zel_dongle_net_config(payload, static_cast<uint32_t>(at)) : ZEL_FAILURE;
  memset(payload, 0, sizeof payload);
  return result;
}

ResultCode zel_dongle_tms() {
  // One byte more than the dongle takes: a longer text reads as one that
  // does not fit, never as one cut to fit.
  char address[kTmsAddress + 1] = {};
  if (zel_config_get_text("local", "dngturl", address, sizeof address) != ZEL_OK) address[0] = '\0';
  if (strlen(address) >= kTmsAddress) {
    // "dngturl" longer than the dongle reads would reach it cut.
    ZEL_LOG(ZEL_LOG_WARNING, "dngturl refused: longer than %zu characters", kTmsAddress - 1);
    return ZEL_FAILURE;
  }
  ResultCode result = ZEL_OK;
  NetworkHandle* handle = connected_handle(kDestinationTms, &result);
  if (handle == nullptr) return result;
  result = zel_network_send(handle, reinterpret_cast<const uint8_t*>(address),
                            static_cast<uint32_t>(strlen(address) + 1), 0);
  if (result == ZEL_OK) {
    char text[ZEL_I18N_TEXT_SIZE];
    zel_widget_message("", text_of(ZEL_TEXT_KEY("amaliat movafagh"), text), 3);
  }
  zel_network_flush(handle);
  zel_network_close(handle, 0);
  return result;
}

ResultCode zel_dongle_restart() { return header_only_command(kDestinationRestart); }

ResultCode zel_dongle_sleep() { return header_only_command(kDestinationSleep); }

// ---- Screens -------------------------------------------------------------------

ResultCode zel_dongle_show_net_status() {
  ResultCode result = ZEL_OK;
  NetworkHandle* handle = connected_handle(kDestinationNetStatus, &result);
  if (handle == nullptr) return result;
  DongleNetStatus status{};
  result = zel_dongle_net_status(handle, &status);
  zel_network_close(handle, 0);
  if (result != ZEL_OK) {
    show_problem();
    return ZEL_OK;
  }
  MultilineText view{};
  char title[ZEL_I18N_TEXT_SIZE];
  zel_str_copy(view.title, sizeof view.title, text_of(ZEL_TEXT_KEY("vaziat shabake dongle"), title));
  add_line(&view, "status", status.status, 2);
  add_line(&view, "ssid", status.ssid, 2);
  add_line(&view, "ip", status.ip, 2);
  add_line(&view, "mask", status.mask, 2);
  add_line(&view, "gateway", status.gateway, 2);
  add_line(&view, "dns", status.dns, 2);
  return show_view(&view);
}

ResultCode zel_dongle_show_device_status() {
  uint8_t answer[kAnswerSize] = {};
  uint32_t length = 0;
  if (zel_dongle_device_status(answer, &length) != ZEL_OK) {
    show_problem();
    return ZEL_OK;
  }
  char version[32] = {};
  char type[32] = {};
  char serial[32] = {};
  char security[32] = {};
  char* const outs[] = {version, type, serial, security};
  const size_t sizes[] = {sizeof version, sizeof type, sizeof serial, sizeof security};
  const ResultCode read = read_texts(answer, length, outs, sizes, 4);
  if (read != ZEL_OK) return read;
  MultilineText view{};
  char title[ZEL_I18N_TEXT_SIZE];
  zel_str_copy(view.title, sizeof view.title, text_of(ZEL_TEXT_KEY("vaziat dongle"), title));
  add_line(&view, "version", version, 2);
  add_line(&view, "", "type", 3);
  add_line(&view, "", type, 3);
  add_line(&view, "serial", serial, 2);
  add_line(&view, "security", security, 2);
  return show_view(&view);
}

void zel_dongle_reset_state() {
  g_dongle.port = -1;
  g_dongle.open = 0;
  g_dongle.net_up = 0;
  zel_str_copy(g_dongle.ip, sizeof g_dongle.ip, "0.0.0.0");
  g_dongle.signal = kSignalUp;
}
