// The network manager: handles and their destinations, the connection
// manager, the connect state machine, the periodic network worker with its
// medium table, and the medium operations it installs. The module mutex
// guards the type in use, the reload request, the medium's operations, the
// last open error and the failure counts; it is never held while a medium
// opens, is checked, closes or sleeps.
#include "comm/network.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>

#include "comm/dongle.h"
#include "comm/ethernet.h"
#include "comm/gprs.h"
#include "comm/modem.h"
#include "comm/socket.h"
#include "comm/ssl.h"
#include "comm/ussd.h"
#include "comm/wifi.h"
#include "core/convert.h"
#include "core/debug.h"
#include "core/system.h"
#include "core/thread_manager.h"
#include "financial/transaction_type.h"
#include "storage/config.h"
#include "storage/i18n.h"
#include "ui/dialogs.h"
#include "ui/widget.h"

namespace {

constexpr const char* kC = "configuration";
constexpr const char* kL = "local";

// Handles get this queue unless their creator names another. It has the same number as kUssdQueue,
// so a USSD query lines up behind connects and destroys on the default queue, while the worker on
// queue 3 goes on beside them.
constexpr uint32_t kHandleQueue = 1;
constexpr uint32_t kWorkerQueue = 3;
constexpr uint32_t kUssdQueue = 1;
constexpr uint32_t kStepSleepMs = 100;
// Limit for a whole reconnect, counted over all its tries, on top of the timer that each dial or
// connect wait sets for itself. It is compared between steps, so a step that blocks can run past
// it.
constexpr uint32_t kReconnectLimitMs = 40000;
constexpr uint32_t kInitWaitMs = 5000;
constexpr uint32_t kDualCheckWaitMs = 40000;
constexpr uint32_t kWaitPollMs = 100;
// The wait handed to the medium's status operation: 1000 when a caller asks whether a connected
// handle is still alive, 100 while the state machine polls a connect in progress and sleeps
// between polls itself.
constexpr uint32_t kHealthWait = 1000;
constexpr uint32_t kStatusWait = 100;
constexpr uint32_t kEthernetOpenMs = 15000;
constexpr uint32_t kDongleTmsPauseMs = 200;
// Staging size for a configuration text. Texts are read into a buffer of this size first, so that
// one too long for its real destination can be recognised and refused instead of arriving already
// cut.
constexpr size_t kConfigTextSize = 256;
// The saved Wi-Fi network: SSID, password and the address texts handed to
// the connect; a longer stored text is refused, not cut.
constexpr size_t kSsidSize = 35;
constexpr size_t kWifiPasswordSize = 40;
constexpr size_t kAddressSize = 31;
constexpr uint32_t kWifiOpenMs = 30000;
constexpr size_t kErrorTextSize = 256;
// Back-off of failed opens: from the fourth in a row, count x 30 s - 90 s,
// at most 180 s.
constexpr int32_t kBackoffFrom = 3;
constexpr uint32_t kBackoffStepMs = 30000;
constexpr uint32_t kBackoffOffsetMs = 90000;
constexpr uint32_t kBackoffMaxMs = 180000;
// The shortest worker pass: the thread manager's own idle sleep.
constexpr uint32_t kLeastPassMs = 100;
// The credit check runs at most once a day.
constexpr int64_t kCreditCheckSeconds = 86400;
// The answer of zel_gprs_open when no SIM is found.
constexpr ResultCode kGprsNoSim = -1;

using OpenOp = ResultCode (*)();
using IsOpenOp = uint8_t (*)();
using CloseOp = ResultCode (*)();

struct NetworkModuleState {
  // The type that new handles take. It starts as the chosen table row's type and, under a combined
  // medium, moves between primary and fallback through zel_network_set_active_type, so it can
  // differ from the configured "ct".
  uint32_t type_in_use = 0;
  std::mutex mutex;
  // A flag, not a count: several requests made before the worker's next pass lead to one
  // re-initialisation. The worker clears it before it reads the configuration.
  uint8_t reload_requested = 0;
  // The three operations of the installed medium, null until the first re-initialisation finds a
  // row. Callers copy them under the mutex and call them after releasing it, because the combined
  // media's operations lock the same mutex themselves.
  OpenOp open = nullptr;
  IsOpenOp is_open = nullptr;
  CloseOp close = nullptr;
  // Owned by the worker thread, which alone creates, steps and frees it;
  // the pointer is changed under the mutex, and other threads read only
  // the state published beside it, never the handle.
  NetworkHandle* link_check = nullptr;
  // Copy of the link-check handle's state, refreshed after each step, so that a waiting thread can
  // follow the check without touching a handle the worker may free.
  uint32_t link_check_state = 0;
  // Failed opens in a row, which drive the back-off. A successful open does not clear it; that
  // happens when a later pass finds the medium open, or on a re-initialisation.
  int32_t open_failures = 0;
  // Failed connects since the last success, fed by ordinary handles and by the link check alike.
  // In zel_network_connect_sync, reaching the configured "nec" (3 by default) requests a reload.
  int32_t connect_failures = 0;
  // 1 once an open attempt has ended, whether it succeeded or not; zel_network_wait_init_done
  // waits on it. Success is told by last_open_error.
  uint8_t open_done = 0;
  // Result of the latest open. While it is not ZEL_OK, new handles other than the link check are
  // created already closed with this result, so their connect ends at its first step.
  ResultCode last_open_error = ZEL_OK;
  TickTimer retry_timer = 0;
  uint32_t open_delay_ms = 0;
  // Atomic because step_start writes it and zel_network_get_connect_time reads it without taking
  // the mutex.
  std::atomic<uint32_t> connect_start_tick{0};
  uint32_t last_backoff_ms = 0;
  // Set once the periodic worker has been accepted by the thread manager;
  // zel_network_check_for_reload uses it to avoid queueing a second worker.
  bool worker_queued = false;
};

// A function-local static is built on first use, and the language makes that first use
// thread-safe, so no caller depends on the initialisation order of other source files.
NetworkModuleState& state() {
  static NetworkModuleState instance;
  return instance;
}

using Lock = std::lock_guard<std::mutex>;

// A configuration text that fits its buffer; one that would be cut is
// refused (false), logged by key only, as it may be a password. An absent
// key is empty, or false when it is required.
bool read_text_fitting(const char* section, const char* key, char* out, size_t size,
                       bool required = false) {
  char text[kConfigTextSize] = {};
  out[0] = '\0';
  if (zel_config_get_text(section, key, text, sizeof text) != ZEL_OK) return !required;
  const size_t length = std::strlen(text);
  // Strictly less, because the terminating NUL needs a place too: a 41-byte buffer takes a text of
  // 40 characters and refuses one of 41.
  const bool fits = length < size;
  if (fits) {
    std::memcpy(out, text, length + 1);
  } else {
    // In the "wifi" section the key itself can be a network name, since zel_network_wifi_open
    // looks the password up under the SSID. It is therefore replaced by a fixed word in the log.
    ZEL_LOG(ZEL_LOG_WARNING, "%s/%s refused: longer than %zu characters", section,
            std::strcmp(section, "wifi") == 0 ? "(network)" : key, size - 1);
  }
  // A plain memset on a local about to go out of scope may be optimised away; OPENSSL_cleanse is
  // not. The staging copy may hold the Wi-Fi password.
  OPENSSL_cleanse(text, sizeof text);
  return fits;
}

// The fallback is put in before the read and the read's result is not looked at, so callers get a
// plain number and cannot tell a stored value from the default.
int32_t config_number(const char* section, const char* key, int32_t fallback) {
  int32_t value = fallback;
  zel_config_get_number(section, key, &value);
  return value;
}

int32_t number(const char* key, int32_t fallback) { return config_number(kC, key, fallback); }

// A configuration text into a field of the handle. A text that does not fit
// is refused, not cut: a cut address or number would reach another peer.
void config_field(const char* section, const char* key, char* field, size_t size) {
  // Unlike read_text_fitting, an absent or refused text leaves the field as it was, which for a
  // handle under construction is its initial content.
  char text[kConfigTextSize] = {};
  if (zel_config_get_text(section, key, text, sizeof text) != ZEL_OK) return;
  if (std::strlen(text) >= size) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "%s is longer than %d characters: not used", key,
            static_cast<int>(size - 1));
    return;
  }
  zel_str_copy(field, size, text);
}

bool is_dialup(uint32_t type) { return type == ZEL_COMM_PPP || type == ZEL_COMM_HDLC; }

// These types stand for a pair of media. They have no row in kMediumOps, so a handle created with
// one of them gets no operations and step_try ends its connect at once.
bool is_combined(uint32_t type) {
  return type == ZEL_COMM_LAN_DIALUP || type == ZEL_COMM_LAN_WIFI ||
         type == ZEL_COMM_WIFI_DIALUP || type == ZEL_COMM_WIFI_GPRS;
}

// Dongle services that are commands of the dongle itself: no connect, no
// host in the header.
bool is_dongle_command(uint32_t service) {
  // These services are reached from destinations 11 to 15 through kDongleServices. step_start
  // reports them connected without a try, and dongle_header leaves out their host, port and
  // time-out byte.
  return service == 5 || service == 6 || service == 7 || service == 9 || service == 10;
}

// ---- Handles -------------------------------------------------------------

struct DongleServiceRow {
  uint32_t destination;
  uint32_t service;
};

// Destination on the left, service on the right. A destination missing here gets ZEL_DONGLE_NONE
// from dongle_service_of. The table is consulted only when the handle's own type is the dongle.
constexpr DongleServiceRow kDongleServices[] = {
    {0, 1}, {1, 2}, {2, 1}, {3, 1}, {4, 1}, {5, 1},  {6, 1},  {7, 1},
    {8, 1}, {9, 3}, {10, 4}, {11, 5}, {12, 6}, {13, 7}, {14, 9}, {15, 10},
};

uint32_t dongle_service_of(uint32_t destination) {
  for (const DongleServiceRow& row : kDongleServices) {
    if (row.destination == destination) return row.service;
  }
  return ZEL_DONGLE_NONE;
}

// The operations each communication type puts into a handle.
struct MediumOps {
  uint32_t type;
  NetworkDialOp dial;
  NetworkIsDialedOp is_dialed;
  NetworkConnectOp connect;
  NetworkStatusOp status;
  NetworkDisconnectOp disconnect;
  NetworkSendOp send;
  NetworkReceiveOp receive;
  NetworkFlushOp flush;
};

constexpr MediumOps kMediumOps[] = {
    {ZEL_COMM_LAN, nullptr, nullptr, zel_eth_connect, zel_eth_get_status, zel_socket_close,
     zel_socket_send, zel_socket_receive, zel_socket_flush},
    {ZEL_COMM_PPP, zel_modem_ppp_dial, zel_modem_ppp_is_dialed, zel_modem_ppp_connect,
     zel_modem_ppp_get_status, zel_modem_ppp_disconnect, zel_modem_ppp_send,
     zel_modem_ppp_receive, zel_modem_ppp_flush},
    {ZEL_COMM_HDLC, zel_modem_hdlc_dial, zel_modem_hdlc_is_dialed, nullptr, nullptr,
     zel_modem_hdlc_disconnect, zel_modem_hdlc_send, zel_modem_hdlc_receive,
     zel_modem_hdlc_flush},
    {ZEL_COMM_GPRS, nullptr, nullptr, zel_gprs_connect, zel_socket_connected, zel_gprs_disconnect,
     zel_socket_send, zel_socket_receive, zel_socket_flush},
    {ZEL_COMM_WIFI, nullptr, nullptr, zel_wifi_connect, zel_wifi_get_status, zel_socket_close,
     zel_socket_send, zel_socket_receive, zel_socket_flush},
    {ZEL_COMM_DONGLE, nullptr, nullptr, zel_dongle_connect, zel_dongle_status,
     zel_dongle_disconnect, zel_dongle_send, zel_dongle_receive, zel_dongle_flushRx},
};

// TLS replaces the operations that move data but brings no dial operations. It is installed over
// the medium's own row with with_dial false, so the dial pointers the medium set stay in place.
constexpr MediumOps kTlsOps = {ZEL_COMM_TLS,       nullptr,         nullptr,
                               zel_ssl_connect,    zel_ssl_get_status, zel_ssl_disconnect,
                               zel_ssl_send,       zel_ssl_receive, zel_ssl_flush};

// With with_dial false the dial and is_dialed pointers are left untouched; copying the nulls of
// kTlsOps would wipe what the underlying medium installed.
void install_ops(NetworkHandle* h, const MediumOps& ops, bool with_dial) {
  if (with_dial) {
    h->dial = ops.dial;
    h->is_dialed = ops.is_dialed;
  }
  h->connect = ops.connect;
  h->status = ops.status;
  h->disconnect = ops.disconnect;
  h->send = ops.send;
  h->receive = ops.receive;
  h->flush = ops.flush;
}

// Time-outs per communication type: keys and defaults in ms.
struct TimeoutRow {
  uint32_t type;
  const char* send_key;
  int32_t send_default;
  const char* receive_key;
  int32_t receive_default;
};

constexpr TimeoutRow kTimeouts[] = {
    {ZEL_COMM_LAN, "est", 60000, "ert", 60000},
    {ZEL_COMM_PPP, "pst", 30000, "prt", 60000},
    {ZEL_COMM_HDLC, "hst", 30000, "hrt", 40000},
    {ZEL_COMM_GPRS, "gnt", 5000, "grt", 40000},
    {ZEL_COMM_WIFI, "wst", 20000, "wrt", 20000},
    {ZEL_COMM_DONGLE, "donglest", 30000, "donglert", 30000},
};

// A negative number from the configuration would turn into a wait of weeks when converted to
// unsigned, so anything not above 0 becomes 0.
uint32_t as_ms(int32_t value) { return value > 0 ? static_cast<uint32_t>(value) : 0; }

// Looks the handle's type up in kTimeouts and then derives the remaining limits. It must run while
// comm_type still names the medium: after the switch to TLS no row would match and the handle
// would keep its initial time-outs.
void read_timeouts(NetworkHandle* h) {
  const TimeoutRow* row = nullptr;
  for (const TimeoutRow& candidate : kTimeouts) {
    if (candidate.type == h->comm_type) row = &candidate;
  }
  if (row == nullptr) return;
  h->send_timeout = as_ms(number(row->send_key, row->send_default));
  h->receive_timeout = as_ms(number(row->receive_key, row->receive_default));
  switch (h->comm_type) {
    case ZEL_COMM_PPP:
      // Dial and connect share one limit on PPP. With the defaults that is 30000 ms, or 60000 for
      // ZEL_DEST_TMS, and the receive time-out doubles from 60000 to 120000 for every PPP handle.
      h->connect_timeout = as_ms(number("pct", 30000));
      if (h->destination == ZEL_DEST_TMS) h->connect_timeout *= 2;
      h->dial_timeout = h->connect_timeout;
      h->receive_timeout *= 2;
      break;
    case ZEL_COMM_HDLC:
      h->dial_timeout = h->send_timeout;
      break;
    case ZEL_COMM_GPRS:
      h->connect_timeout = as_ms(number("gst", 30000));
      if (h->destination == ZEL_DEST_TMS) h->receive_timeout *= 2;
      break;
    case ZEL_COMM_DONGLE:
      // Handles in this destination range get a sixth of the configured times: the default 30000
      // ms becomes 5000. The connect limit is copied from the send time-out afterwards, so it
      // shrinks as well.
      if (h->destination >= ZEL_DEST_TMS_2 && h->destination <= ZEL_DEST_DONGLE_LAST) {
        h->send_timeout /= 6;
        h->receive_timeout /= 6;
      }
      h->connect_timeout = h->send_timeout;
      break;
    default:
      h->connect_timeout = h->send_timeout;
      break;
  }
}

// The link-check handle's pause and connect limit come from keys of its own.
void read_link_check_timeouts(NetworkHandle* h) {
  const int32_t ct = number("ct", 0);
  if (h->comm_type == ZEL_COMM_LAN) {
    // The same LAN handle probes for two combinations, each with its own keys. By default LAN with
    // Wi-Fi pauses 1000 ms and allows 4000 ms for a connect; otherwise the pause is 3000 ms and
    // the limit 7000 ms.
    const bool with_wifi = ct == static_cast<int32_t>(ZEL_COMM_LAN_WIFI);
    h->dial_timeout = as_ms(with_wifi ? number("lwrt", 1000) : number("ldrt", 3000));
    h->connect_timeout = as_ms(with_wifi ? number("lwtt", 4000) : number("ldtt", 7000));
  } else if (h->comm_type == ZEL_COMM_WIFI) {
    if (ct == static_cast<int32_t>(ZEL_COMM_WIFI_DIALUP)) {
      h->dial_timeout = as_ms(number("wdrt", 4000));
      h->connect_timeout = as_ms(number("wdtt", 7000));
    } else if (ct == static_cast<int32_t>(ZEL_COMM_WIFI_GPRS)) {
      h->dial_timeout = as_ms(number("wgrt", 3000));
      h->connect_timeout = as_ms(number("wgtt", 30000));
    }
  }
}

void read_port(NetworkHandle* h, const char* key, int32_t fallback) {
  const int32_t port = number(key, fallback);
  // Checked before the narrowing to 16 bits, which would turn 65537 into port 1. A refused number
  // leaves the handle's port as it was.
  if (port < 0 || port > 0xFFFF) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "%s is not a port: not used", key);
    return;
  }
  h->port = static_cast<uint16_t>(port);
}

void read_host(NetworkHandle* h, const char* host_key, const char* port_key, int32_t port_default) {
  config_field(kC, host_key, h->host, sizeof h->host);
  read_port(h, port_key, port_default);
}

// Both numbers are built with the same prefix. The handle starts with the one its dial_index
// selects, and step_retry swaps to the other after each failed try.
void read_dial(NetworkHandle* h, const char* first, const char* second, const char* prefix) {
  zel_network_set_phone_number(h->dial_numbers[0], sizeof h->dial_numbers[0], first, prefix);
  zel_network_set_phone_number(h->dial_numbers[1], sizeof h->dial_numbers[1], second, prefix);
}

void read_nii(NetworkHandle* h, const char* key, int32_t fallback) {
  h->nii = static_cast<uint32_t>(number(key, fallback));
}

// The financial destinations 0, 2 and 8.
void read_financial(NetworkHandle* h) {
  // Over HDLC the peer is reached by telephone number and addressed by its NII, so no host or port
  // is read and the function returns before the network part.
  if (h->comm_type == ZEL_COMM_HDLC) {
    read_dial(h, "fmp1", "fmp2", "fmpn");
    config_field(kC, "fmu", h->user, sizeof h->user);
    config_field(kC, "fmp", h->password, sizeof h->password);
    h->handshake = static_cast<uint32_t>(number("hcs", 10));
    const char* nii_key = h->destination == ZEL_DEST_ULMIR2 ? "ulmir2nii" : "fmn";
    ZEL_LOG(ZEL_LOG_INFO, "NII config key: %s", nii_key);
    read_nii(h, nii_key, 0);
    ZEL_LOG(ZEL_LOG_INFO, "handle nii: %d", static_cast<int>(h->nii));
    return;
  }
  // With "soni" set, the second financial destination loses its own port and shares "fsp" with the
  // first, and the NII is read from "fsn". Without it that destination uses "fsp2", 16001 by
  // default, and no NII is read here.
  const bool soni = number("soni", 0) != 0;
  if (h->destination == ZEL_DEST_ULMIR2) {
    read_host(h, "ulmir2ip", "ulmir2port", 0);
  } else if (h->destination == ZEL_DEST_FINANCIAL_2 && !soni) {
    read_host(h, "fsip", "fsp2", 16001);
  } else {
    read_host(h, "fsip", "fsp", 0);
  }
  if (soni) read_nii(h, "fsn", 0);
}

void read_destination(NetworkHandle* h) {
  switch (h->destination) {
    case ZEL_DEST_FINANCIAL:
    case ZEL_DEST_FINANCIAL_2:
    case ZEL_DEST_ULMIR2:
      read_financial(h);
      break;
    case ZEL_DEST_TMS:
    case ZEL_DEST_TMS_2:
      // PPP needs both halves: numbers, user and password to bring the line up, then a host and
      // port to connect to over it. Other media read just the host, under a different pair of
      // keys.
      if (h->comm_type == ZEL_COMM_PPP) {
        read_dial(h, "tmp1", "tmp2", "tmpn");
        config_field(kC, "tmu", h->user, sizeof h->user);
        config_field(kC, "tmp", h->password, sizeof h->password);
        read_host(h, "tsmip", "tsmp", 15010);
        h->handshake = static_cast<uint32_t>(number("pcs", 4));
      } else {
        read_host(h, "tsip", "tsp", 15010);
      }
      break;
    case ZEL_DEST_CHANNEL_MANAGER:
      if (h->comm_type == ZEL_COMM_HDLC) {
        read_dial(h, "chfmp1", "chfmp2", "chfmpn");
        h->handshake = static_cast<uint32_t>(number("hcs", 10));
        read_nii(h, "chfmn", 85);
      } else {
        read_host(h, "chmanip", "chmanport", 12004);
      }
      break;
    case ZEL_DEST_LINK_CHECK:
      read_host(h, "ldip", "ldp", 15000);
      break;
    case ZEL_DEST_KEY_SERVER:
      read_host(h, "ksip", "ksp", 15010);
      break;
    // A destination not listed here keeps its initial host and port.
    default:
      break;
  }
}

uint32_t handle_type(uint32_t destination) {
  // The link check ignores the type in use and takes the primary member of the configured
  // combination. If it followed the type in use, it would probe the fallback after the first
  // failure and could not notice the primary coming back.
  if (destination == ZEL_DEST_LINK_CHECK) {
    const int32_t ct = number("ct", 0);
    return ct == static_cast<int32_t>(ZEL_COMM_WIFI_DIALUP) ||
                   ct == static_cast<int32_t>(ZEL_COMM_WIFI_GPRS)
               ? ZEL_COMM_WIFI
               : ZEL_COMM_LAN;
  }
  uint32_t type = zel_network_get_type();
  // Dial-up has two modes, and the destination decides which one is needed: financial handles use
  // HDLC even when the type in use is PPP, TMS handles use PPP even when it is HDLC. Other
  // destinations take the type as it is.
  switch (destination) {
    case ZEL_DEST_FINANCIAL:
    case ZEL_DEST_FINANCIAL_2:
    case ZEL_DEST_ULMIR2:
      if (type == ZEL_COMM_PPP) type = ZEL_COMM_HDLC;
      break;
    case ZEL_DEST_TMS:
    case ZEL_DEST_TMS_2:
      if (type == ZEL_COMM_HDLC) type = ZEL_COMM_PPP;
      break;
    default:
      break;
  }
  return type;
}

// ---- Thread-manager task bodies -------------------------------------------

uint32_t connect_task(void* argument) {
  // One call advances the connect by one step and passes on its answer: 0 while there is more to
  // do, 1 once the handle has reached an end state.
  return zel_network_connect_sync(static_cast<NetworkHandle*>(argument));
}

void connect_task_finish(void* argument) {
  // After a connect that ended by itself this changes nothing; one stopped halfway is marked as
  // cancelled, so its handle is not left in a middle state.
  zel_network_connect_interrupt(static_cast<NetworkHandle*>(argument));
}

uint32_t destroy_task(void* argument) {
  return zel_network_destroy(static_cast<NetworkHandle*>(argument));
}

// The USSD request block, freed by the task's finish.
struct UssdRequest {
  NetworkUssdQuery query;
  char* out;
  size_t size;
};

uint32_t zel_network_add_ussd(void* argument) {
  auto* request = static_cast<UssdRequest*>(argument);
  // Clears the previous error first, so that the result set at the end belongs to this query. The
  // return value is 1 whatever the query answered; its result code goes to the thread manager with
  // an empty text.
  zel_thread_manager_clear_error();
  ZEL_LOG(ZEL_LOG_INFO, "USSD handling...");
  zel_thread_manager_set_state(7);
  const ResultCode result = request->query(request->out, request->size);
  ZEL_LOG(ZEL_LOG_INFO, "receive result: %d", result);
  zel_thread_manager_set_state(0);
  zel_thread_manager_show_error("", result);
  return 1;
}

// The request has one owner at a time: the task once queueing has succeeded, the caller if it
// failed. Each deletes it only in its own case, so it is freed once.
void zel_network_free_task_arg(void* argument) { delete static_cast<UssdRequest*>(argument); }

// ---- The worker's medium table --------------------------------------------

constexpr int32_t kAnyPreferred = -1;

// One way to serve a configured type. type is what type_in_use starts with; for the combined rows
// it is the primary member, and the open, check and close operations then handle both members.
struct MediumRow {
  uint32_t ct;
  int32_t preferred;   // local "pcomt", kAnyPreferred for every value
  uint32_t type;
  OpenOp open;
  IsOpenOp is_open;
  CloseOp close;
  const char* delay_key;
  int32_t delay_default;
};

// Each of these macros supplies the last five initialisers of a row: open, check, close, the key
// of the delay between checks and its default in milliseconds.
#define ZEL_LAN zel_network_ethernet_open, zel_eth_is_open, zel_eth_close, "eiocd", 1000
#define ZEL_DIALUP zel_network_modem_open, zel_network_dialup_check, zel_modem_hdlc_close, "miocd", 1000
#define ZEL_GPRS zel_network_gprs_open, zel_gprs_is_open, zel_gprs_close, "giocd", 2000
#define ZEL_WIFI zel_network_wifi_open, zel_wifi_is_open, zel_wifi_close, "wiocd", 0

// Searched by "ct" and then by "pcomt". For ct 6, pcomt 1 gives plain LAN, pcomt 2 or 3 gives
// dial-up with type 3, and pcomt 6 gives the combined operations starting on type 1. For ct 11,
// pcomt 1 finds no row.
constexpr MediumRow kMedia[] = {
    {1, kAnyPreferred, 1, ZEL_LAN},
    {2, kAnyPreferred, 2, ZEL_DIALUP},
    {3, kAnyPreferred, 3, ZEL_DIALUP},
    {4, kAnyPreferred, 4, ZEL_GPRS},
    {7, kAnyPreferred, 7, ZEL_WIFI},
    {51, kAnyPreferred, 51, zel_dongle_open, zel_dongle_is_open, zel_dongle_close, "diocd", 2000},
    {6, 1, 1, ZEL_LAN},
    {6, 2, 3, ZEL_DIALUP},
    {6, 3, 3, ZEL_DIALUP},
    {6, 6, 1, zel_network_lan_dialup_open, zel_network_lan_dialup_check,
     zel_network_lan_dialup_close, "emiocd", 1000},
    {6, 7, 7, ZEL_WIFI},
    {6, 10, 1, zel_network_lan_wifi_open, zel_network_lan_wifi_check, zel_network_lan_wifi_close,
     "emiocd", 1000},
    {10, 1, 1, ZEL_LAN},
    {10, 2, 3, ZEL_DIALUP},
    {10, 3, 3, ZEL_DIALUP},
    {10, 6, 1, zel_network_lan_dialup_open, zel_network_lan_dialup_check,
     zel_network_lan_dialup_close, "emiocd", 1000},
    {10, 7, 7, ZEL_WIFI},
    {10, 10, 1, zel_network_lan_wifi_open, zel_network_lan_wifi_check, zel_network_lan_wifi_close,
     "emiocd", 1000},
    {11, 2, 3, ZEL_DIALUP},
    {11, 3, 3, ZEL_DIALUP},
    {11, 7, 7, ZEL_WIFI},
    {11, 11, 7, zel_network_wifi_dialup_open, zel_network_wifi_dialup_check,
     zel_network_wifi_dialup_close, "wmiocd", 1000},
    {12, 4, 4, ZEL_GPRS},
    {12, 7, 7, ZEL_WIFI},
    {12, 12, 7, zel_network_wifi_gprs_open, zel_network_wifi_gprs_check,
     zel_network_wifi_gprs_close, "wgiocd", 2000},
};

#undef ZEL_LAN
#undef ZEL_DIALUP
#undef ZEL_GPRS
#undef ZEL_WIFI

const MediumRow* medium_row(int32_t ct, int32_t preferred) {
  // The first matching row wins. Null covers both an unknown type and a known combined type whose
  // preference has no row; reinitialise tells the two apart with is_combined.
  for (const MediumRow& row : kMedia) {
    if (static_cast<int32_t>(row.ct) != ct) continue;
    if (row.preferred == kAnyPreferred || row.preferred == preferred) return &row;
  }
  return nullptr;
}

uint32_t backoff_ms(int32_t failures) {
  // Four failures give 120000 - 90000 = 30000 ms, five give 60000, nine give 180000 and ten are
  // capped there. The subtraction is unsigned, so it needs at least three failures; the caller
  // asks from the fourth on.
  const uint64_t wait = static_cast<uint64_t>(failures) * kBackoffStepMs - kBackoffOffsetMs;
  return static_cast<uint32_t>(std::min<uint64_t>(wait, kBackoffMaxMs));
}

// What a re-initialisation takes from the configuration. It is read before
// the module mutex is taken: a thread inside a configuration batch holds the
// store's lock and may ask for a reload, so the mutex is never held while the
// store is read.
struct MediumChoice {
  int32_t ct = 0;
  const MediumRow* row = nullptr;
  uint32_t delay_ms = 0;
};

MediumChoice read_medium_choice() {
  MediumChoice choice;
  choice.ct = number("ct", 0);
  // The row depends on two sections: the type from the shared configuration and the preferred
  // member from the local one. Without a row the delay stays 0, which the worker raises to its
  // shortest pass.
  choice.row = medium_row(choice.ct, config_number(kL, "pcomt", 0));
  if (choice.row != nullptr) {
    choice.delay_ms = as_ms(number(choice.row->delay_key, choice.row->delay_default));
  }
  return choice;
}

// Step 2 of a pass: installs the medium read before. Mutex held by the
// caller through `lock`; false when the configured type is unknown and the
// pass ends (the caller then stores the fallback type, the mutex released).
bool reinitialise(NetworkModuleState& s, std::unique_lock<std::mutex>& lock,
                  const MediumChoice& choice) {
  zel_thread_manager_set_state(0);
  // Cleared before the old medium is closed, so that a thread in zel_network_wait_init_done waits
  // for the new medium and is not satisfied by the old one's open.
  s.open_done = 0;
  if (s.close != nullptr) {
    // The pointer is copied and the mutex released around the call because a combined medium's
    // close ends in drop_link_check, which locks the same mutex; std::mutex is not recursive and
    // the worker would deadlock on itself.
    const CloseOp close = s.close;
    lock.unlock();
    close();
    lock.lock();
  }
  // Set even when no row was found, so that a combined type without a usable preference is at
  // least reported by zel_network_get_type.
  s.type_in_use = static_cast<uint32_t>(choice.ct);
  if (const MediumRow* row = choice.row) {
    s.type_in_use = row->type;
    s.open = row->open;
    s.is_open = row->is_open;
    s.close = row->close;
    s.open_delay_ms = choice.delay_ms;
  } else if (!is_combined(static_cast<uint32_t>(choice.ct))) {
    // Asks for another pass: the caller is about to store the fallback type, and without this
    // request nobody would read it. The operations are left alone here.
    s.reload_requested = 1;
    return false;
  }
  // A zero timer lets the new medium be opened at once; the back-off and failure count earned by
  // the old medium do not carry over.
  zel_datetime_setTimer(&s.retry_timer, 0);
  s.open_failures = 0;
  zel_widget_refresh_icons();
  return true;
}

// ---- Open-error texts -----------------------------------------------------

constexpr uint32_t kAnyType = 0xFFFFFFFF;
constexpr ResultCode kAnyResult = -32768;

struct OpenErrorRow {
  uint32_t type;
  ResultCode result;
  const char* key;
};

// Searched from the top, so a type's specific results must stand above its kAnyResult row. PPP
// with ZEL_LINE_BUSY finds the busy text, and any other PPP failure falls through to the line's
// general one. The first row answers ZEL_NOT_CONNECTED for every type.
constexpr OpenErrorRow kOpenErrors[] = {
    {kAnyType, ZEL_NOT_CONNECTED, ZEL_TEXT_KEY("khata dar bargharari ertebat")},
    {ZEL_COMM_LAN, ZEL_NO_PHYSICAL_LINK, ZEL_TEXT_KEY("ertebate physicy ghat mibashad")},
    {ZEL_COMM_LAN, kAnyResult, ZEL_TEXT_KEY("boroz eshkal dar shabake")},
    {ZEL_COMM_PPP, ZEL_LINE_BUSY, ZEL_TEXT_KEY("khat mashghool ast")},
    {ZEL_COMM_PPP, kAnyResult, ZEL_TEXT_KEY("khat motasel nist")},
    {ZEL_COMM_HDLC, ZEL_LINE_BUSY, ZEL_TEXT_KEY("khat mashghool ast")},
    {ZEL_COMM_HDLC, kAnyResult, ZEL_TEXT_KEY("khat motasel nist")},
    {ZEL_COMM_GPRS, ZEL_NO_SIMCARD, ZEL_TEXT_KEY("simcard not available")},
    {ZEL_COMM_GPRS, kAnyResult, ZEL_TEXT_KEY("borooz khata dar jost o jooye anten")},
    {ZEL_COMM_WIFI, ZEL_WIFI_FAILED, ZEL_TEXT_KEY("khata dar etesal be wifi")},
    {ZEL_COMM_WIFI, kAnyResult, ZEL_TEXT_KEY("boroz eshkal dar shabake")},
    {ZEL_COMM_DONGLE, kAnyResult, ZEL_TEXT_KEY("dongle connection problem")},
};

const char* open_error_key(uint32_t type, ResultCode result) {
  for (const OpenErrorRow& row : kOpenErrors) {
    if (row.type != kAnyType && row.type != type) continue;
    if (row.result == kAnyResult || row.result == result) return row.key;
  }
  // Reached for types without rows, such as combined ones, when the result is not
  // ZEL_NOT_CONNECTED. The caller then shows nothing.
  return nullptr;
}

// ---- Connect steps ----------------------------------------------------------

// The operations a connect over the handle's type calls; a handle without
// them (a combined type) must end at once instead.
bool has_connect_ops(const NetworkHandle* h) {
  switch (h->comm_type) {
    case ZEL_COMM_PPP:
      return h->dial && h->is_dialed && h->connect && h->status;
    case ZEL_COMM_HDLC:
      // No connect or status is asked of HDLC, whose row leaves both null; requiring them would
      // refuse every HDLC handle.
      return h->dial && h->is_dialed;
    default:
      return h->connect && h->status;
  }
}

// Answer 3 of the timer check is taken as run out, and every other answer as still running.
bool expired(TickTimer timer) { return zel_datetime_checkTimer(timer) == 3; }

uint32_t step_start(NetworkHandle* h) {
  ZEL_LOG(ZEL_LOG_INFO, "START");
  state().connect_start_tick = zel_sys_get_tick();
  zel_thread_manager_set_state(5);
  // The tries are filled here and nowhere else, so a connect that starts at ZEL_CONNECT_TRY lives
  // on what an earlier one left over. PPP gets 3 by default, every other type 2.
  h->tries_left = h->comm_type == ZEL_COMM_PPP ? number("nprc", 3) : number("nrc", 2);
  if (is_dongle_command(h->dongle_service)) {
    h->result = ZEL_OK;
    return ZEL_CONNECT_CONNECTED;
  }
  return ZEL_CONNECT_TRY;
}

uint32_t step_try(NetworkHandle* h) {
  ZEL_LOG(ZEL_LOG_INFO, "remaining tries: %d", static_cast<int>(h->tries_left));
  // Counted down before the test: with 2 tries the first two visits leave 1 and 0 and go on, and
  // the third reaches -1 and ends. The handle's result is then still that of the last failed try.
  --h->tries_left;
  if (h->tries_left < 0) {
    // No try was made (a reconnect with none left): the success of an
    // earlier connect must not read as this one's.
    if (h->result == ZEL_OK) h->result = ZEL_NOT_CONNECTED;
    return ZEL_CONNECT_ERROR;
  }
  if (!has_connect_ops(h)) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "type %d has no medium operations", static_cast<int>(h->comm_type));
    h->result = ZEL_GENERIC_FAILURE;
    return ZEL_CONNECT_ERROR;
  }
  // The three routes through the machine: PPP opens the modem, dials and then connects; HDLC dials
  // and is done; everything else starts directly with the connect.
  if (h->comm_type == ZEL_COMM_PPP) return ZEL_CONNECT_PREPARE;
  if (h->comm_type == ZEL_COMM_HDLC) return ZEL_CONNECT_DIAL;
  return ZEL_CONNECT_CONNECT;
}

uint32_t step_prepare(NetworkHandle* h) {
  ZEL_LOG(ZEL_LOG_INFO, "PREPARE");
  if (h->comm_type != ZEL_COMM_PPP) return ZEL_CONNECT_ERROR;
  // The two modem modes are kept exclusive: HDLC is closed, and so is a PPP session left from
  // before, so that the open below starts with the handle's own handshake and time-outs.
  if (zel_modem_hdlc_is_open()) zel_modem_hdlc_close();
  ZEL_LOG(ZEL_LOG_INFO, "handshake: %d, connect: %d, receive: %d", static_cast<int>(h->handshake),
          static_cast<int>(h->connect_timeout), static_cast<int>(h->receive_timeout));
  if (zel_modem_ppp_is_open()) {
    ZEL_LOG(ZEL_LOG_INFO, "ppp is already open, trying to close it");
    zel_modem_ppp_close();
  }
  h->result = zel_modem_ppp_open(h->handshake, h->connect_timeout, h->receive_timeout);
  if (h->result == ZEL_OK) return ZEL_CONNECT_DIAL;
  // A busy line is worth another try, and step_retry changes the number for it. Other open
  // failures end the connect without using up the remaining tries.
  if (h->result == ZEL_LINE_BUSY) return ZEL_CONNECT_RETRY;
  return ZEL_CONNECT_ERROR;
}

uint32_t step_dial(NetworkHandle* h) {
  // The mask keeps the index within the two stored numbers whatever value it holds.
  const char* number_text = h->dial_numbers[h->dial_index & 1];
  ZEL_LOG(ZEL_LOG_INFO, "DIAL(%d): %s", static_cast<int>(h->handshake), number_text);
  h->result = h->dial(h->handshake, number_text, h->user, h->password, h->dial_timeout);
  if (h->result != ZEL_OK) ZEL_LOG(ZEL_LOG_WARNING, "dial error: %d", h->result);
  // These two results count as a try that did not work out and lead to a retry; every other
  // failure is final. zel_network_set_phone_number leaves an empty text for a number that was
  // refused.
  if (h->result == ZEL_NOT_CONNECTED || h->result == ZEL_IN_PROGRESS) return ZEL_CONNECT_RETRY;
  if (h->result != ZEL_OK) return ZEL_CONNECT_ERROR;
  ZEL_LOG(ZEL_LOG_INFO, "timeout: %d", static_cast<int>(h->dial_timeout));
  // The limit starts once the dial call has returned and covers the polling in step_wait_dialed,
  // not the call itself.
  zel_datetime_setTimer(&h->step_timer, h->dial_timeout);
  return ZEL_CONNECT_WAIT_DIALED;
}

uint32_t step_wait_dialed(NetworkHandle* h) {
  // On expiry the result still holds the previous poll's answer. If no tries are left, that is the
  // code the connect ends with.
  if (expired(h->step_timer)) return ZEL_CONNECT_RETRY;
  h->result = h->is_dialed();
  // These two end the connect even when tries remain, since dialling again is not expected to
  // help. ZEL_NET_CRITICAL also makes zel_network_connect_sync request a reload.
  if (h->result == ZEL_NET_CRITICAL || h->result == ZEL_DIAL_IMPOSSIBLE) return ZEL_CONNECT_ERROR;
  if (h->result == ZEL_OK) {
    // For HDLC the dialled line is the finished connection; PPP still has to reach the host over
    // it.
    return h->comm_type == ZEL_COMM_PPP ? ZEL_CONNECT_CONNECT : ZEL_CONNECT_CONNECTED;
  }
  if (h->result == ZEL_IN_PROGRESS) {
    zel_sys_delay(kStepSleepMs);
    return ZEL_CONNECT_WAIT_DIALED;
  }
  return ZEL_CONNECT_RETRY;
}

uint32_t step_connect(NetworkHandle* h) {
  ZEL_LOG(ZEL_LOG_INFO, "CONNECT to %s:%d", h->host, static_cast<int>(h->port));
  // The 0 asks for a non-blocking connect. ZEL_OK therefore means started, and step_wait_connected
  // finds out whether it has been completed.
  h->result = h->connect(&h->connection, 0, h->host, h->port);
  if (h->result != ZEL_OK) ZEL_LOG(ZEL_LOG_WARNING, "connect->error = %d", h->result);
  if (h->result == ZEL_NOT_CONNECTED || h->result == ZEL_IN_PROGRESS) return ZEL_CONNECT_RETRY;
  if (h->result != ZEL_OK) return ZEL_CONNECT_ERROR;
  zel_datetime_setTimer(&h->step_timer, h->connect_timeout);
  return ZEL_CONNECT_WAIT_CONNECTED;
}

uint32_t step_wait_connected(NetworkHandle* h) {
  if (expired(h->step_timer)) return ZEL_CONNECT_RETRY;
  h->result = h->status(h->connection, kStatusWait);
  if (h->result == ZEL_NOT_CONNECTED) return ZEL_CONNECT_RETRY;
  if (h->result == ZEL_IN_PROGRESS) {
    zel_sys_delay(kStepSleepMs);
    return ZEL_CONNECT_WAIT_CONNECTED;
  }
  // Stricter than the wait for a dialled line: there an unexpected answer leads to a retry, here
  // it ends the connect at once.
  return h->result == ZEL_OK ? ZEL_CONNECT_CONNECTED : ZEL_CONNECT_ERROR;
}

// A failed disconnect is logged and otherwise ignored, because the handle must let go of the
// connection in any case before the next try stores a new one in it.
void drop_connection(NetworkHandle* h) {
  if (h->disconnect != nullptr) {
    const ResultCode dropped = h->disconnect(h->connection);
    if (dropped != ZEL_OK) ZEL_LOG(ZEL_LOG_WARNING, "disconnect error: %d", dropped);
  }
  zel_socket_free(&h->connection);
}

uint32_t step_retry(NetworkHandle* h) {
  ZEL_LOG(ZEL_LOG_INFO, "RETRY");
  drop_connection(h);
  if (is_dialup(h->comm_type)) {
    ZEL_LOG(ZEL_LOG_INFO, "network change phone");
    // Dial-up handles go back and forth between their two numbers, so with three tries starting at
    // number 0 the order is 0, 1, 0.
    h->dial_index = h->dial_index == 0 ? 1 : 0;
  }
  return ZEL_CONNECT_TRY;
}

// ---- Dongle frame headers ---------------------------------------------------

constexpr uint8_t kDongleMark = 0x55;
constexpr uint8_t kDongleAnswerMark = 0xAA;
constexpr size_t kDongleMarkSize = 3;
constexpr size_t kDongleAnswerSize = 9;
constexpr size_t kDongleTmsAnswerSize = 11;
constexpr uint32_t kDongleLongestPrefix = ZEL_DONGLE_LONGEST_PREFIX;

size_t put_big_endian(uint8_t* out, uint32_t value, size_t bytes) {
  // Most significant byte first: 0x0123 in two bytes becomes 01 23. A value wider than the given
  // byte count loses its upper part.
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
  return bytes;
}

// The request header of the handle for a payload; its length.
size_t dongle_header(const NetworkHandle* h, uint32_t payload, uint8_t (&out)[24]) {
  const uint32_t service = h->dongle_service;
  const bool tms = service == ZEL_DONGLE_TMS;
  const bool command = is_dongle_command(service);
  // Three layouts follow from the service: most carry address, port and time-out byte,
  // ZEL_DONGLE_TMS_2 only the time-out byte, and the dongle's own commands neither.
  const bool with_host = !command && service != ZEL_DONGLE_TMS_2;
  const size_t length_size = tms ? 4 : 2;
  // A service with host and a two-byte length needs 3 + 1 + 2 + 6 + 1 + 3 = 16 bytes, a command 3
  // + 1 + 2 + 3 = 9. With the four-byte length the first becomes 18, the longest case, which fits
  // the 24-byte buffer.
  const size_t size = kDongleMarkSize + 1 + length_size + (with_host ? 6 : 0) + (command ? 0 : 1) +
                      kDongleMarkSize;
  size_t at = 0;
  for (size_t i = 0; i < kDongleMarkSize; ++i) out[at++] = kDongleMark;
  out[at++] = static_cast<uint8_t>(service);
  // The length on the wire counts the header as well as the payload: a 9-byte command header with
  // 10 payload bytes announces 19. That is why size is computed before anything is written; it
  // must match the fields laid out below.
  at += put_big_endian(out + at, static_cast<uint32_t>(size) + payload, length_size);
  if (with_host) {
    zel_str_IPstr2byte(h->host, out + at);
    at += 4;
    at += put_big_endian(out + at, h->port, 2);
  }
  if (!command) out[at++] = static_cast<uint8_t>(h->receive_timeout & 0xFF);
  for (size_t i = 0; i < kDongleMarkSize; ++i) out[at++] = kDongleMark;
  return at;
}

// ---- Time of the daily credit check -----------------------------------------

bool credit_check_due() {
  int32_t stored = 0;
  // A missing, zero or negative time means that no check was recorded, so one is due.
  if (zel_config_get_number("financial", "network check", &stored) != ZEL_OK || stored <= 0) {
    return true;
  }
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  // A time ahead of the clock (a clock set back, or an old tick value) is not
  // believed: the check is due.
  if (stored > now) return true;
  return now - stored >= kCreditCheckSeconds;
}

}  // namespace

// ---- Handles -------------------------------------------------------------

NetworkHandle* zel_network_create(uint32_t destination, uint8_t tls) {
  ZEL_LOG(ZEL_LOG_INFO, "Creating %d", static_cast<int>(destination));
  auto* h = new (std::nothrow) NetworkHandle{};
  if (h == nullptr) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "no memory for a network handle");
    return nullptr;
  }
  zel_socket_free(&h->connection);
  h->destination = destination;
  h->comm_type = handle_type(destination);
  read_destination(h);
  // A combined type matches no row and leaves the operations null. The handle is still returned;
  // step_try notices the missing operations and ends its connect with an error.
  for (const MediumOps& ops : kMediumOps) {
    if (ops.type == h->comm_type) install_ops(h, ops, true);
  }
  read_timeouts(h);
  // After the general time-outs, because it replaces some of the values they set.
  if (destination == ZEL_DEST_LINK_CHECK) read_link_check_timeouts(h);
  if (h->comm_type == ZEL_COMM_DONGLE) h->dongle_service = dongle_service_of(destination);
  if (is_dialup(h->comm_type)) {
    // The configured starting number. Only the value 1 selects the second; anything else starts
    // with the first.
    const uint8_t index = static_cast<uint8_t>(config_number(kL, "lsp", 0) & 0xFF);
    h->dial_index = index == 1 ? 1 : 0;
  }
  if (tls != 0) {
    // The TLS layer is told the real medium before comm_type is overwritten. Everything above that
    // depends on the medium, from the time-outs to the dongle service and dial number, has to be
    // settled by now.
    zel_ssl_set_communication(h->comm_type);
    h->comm_type = ZEL_COMM_TLS;
    install_ops(h, kTlsOps, false);
  }
  // The link check is exempt because a combined medium creates it during its own open, before that
  // open's result is stored. An earlier failure would otherwise close the new probe at birth.
  if (destination != ZEL_DEST_LINK_CHECK) {
    NetworkModuleState& s = state();
    Lock lock(s.mutex);
    if (s.last_open_error != ZEL_OK) {
      // Handing out a closed handle rather than null lets callers follow their usual path: the
      // first connect step leaves the state alone, and zel_network_connect_sync reports the stored
      // open error.
      h->state = ZEL_CONNECT_CLOSED;
      h->result = s.last_open_error;
    }
  }
  ZEL_LOG(ZEL_LOG_INFO, "Type is: %d", static_cast<int>(h->comm_type));
  return h;
}

uint32_t zel_network_destroy(NetworkHandle* handle) {
  if (handle == nullptr) return 1;
  ZEL_LOG(ZEL_LOG_INFO, "Destroy : type: %d, Socket: %d...., state: %d",
          static_cast<int>(handle->comm_type), static_cast<int>(handle->connection),
          static_cast<int>(handle->state));
  // A closed handle either had no connection or has already given it up in
  // zel_network_drop_connection, so a disconnect here would be one too many. Every other state, an
  // error included, may still hold one.
  if (handle->state != ZEL_CONNECT_CLOSED && handle->disconnect != nullptr) {
    handle->disconnect(handle->connection);
  }
  // The password is not left behind in freed memory.
  std::memset(handle->password, 0, sizeof handle->password);
  delete handle;
  ZEL_LOG(ZEL_LOG_INFO, "==== END DESTROY =====");
  return 1;
}

uint32_t zel_network_get_nii(const NetworkHandle* handle) {
  return handle != nullptr ? handle->nii : 0;
}

uint32_t zel_network_get_handle_priority(const NetworkHandle* handle) {
  // Without a handle the answer is the default queue, so that a caller can still pass it to a
  // queue operation.
  return handle != nullptr ? handle->queue : kHandleQueue;
}

NetworkHandle* zel_network_update_handle_by_type(NetworkHandle* handle, uint32_t type) {
  if (handle == nullptr) return nullptr;
  ZEL_LOG(ZEL_LOG_INFO, "transcation type = %d | destination = %d", static_cast<int>(type),
          static_cast<int>(handle->destination));
  // The returned handle can be a different one from the handle passed in. The original is neither
  // closed nor freed in that case, and the caller has both to account for.
  NetworkHandle* used = handle;
  if (zel_transaction_use_ulmir2(type) && handle->destination != ZEL_DEST_ULMIR2 &&
      zel_network_get_type() != ZEL_COMM_HDLC) {
    // The second handle is created with its connect already queued. If it cannot be created, the
    // original handle carries on. Over HDLC no second handle is needed, as the NII alone selects
    // the host.
    if (NetworkHandle* second = zel_network_get_handle(ZEL_DEST_ULMIR2)) {
      used = second;
      ZEL_LOG(ZEL_LOG_INFO, "handle updated to channel_manager_2");
    }
  }
  zel_network_update_nii(used, type);
  return used;
}

void zel_network_update_nii(NetworkHandle* handle, uint32_t type) {
  if (handle == nullptr) return;
  if (zel_network_get_type() == ZEL_COMM_HDLC) {
    const char* key = zel_transaction_use_ulmir2(type)            ? "ulmir2nii"
                      : zel_transaction_use_channel_manager(type) ? "chfmn"
                                                                  : "fmn";
    // The handle's present NII serves as the fallback, so an absent key leaves it as it was
    // instead of resetting it to 0.
    read_nii(handle, key, static_cast<int32_t>(handle->nii));
    ZEL_LOG(ZEL_LOG_INFO, "handle modem nii updated to: %d", static_cast<int>(handle->nii));
    return;
  }
  // Outside HDLC the NII matters only with "soni" set; otherwise the value from the handle's
  // creation stays.
  if (number("soni", 0) == 0) return;
  const char* key = zel_transaction_use_channel_manager(type) ? "chfsn" : "fsn";
  read_nii(handle, key, static_cast<int32_t>(handle->nii));
  ZEL_LOG(ZEL_LOG_INFO, "network handle nii changed to: %d", static_cast<int>(handle->nii));
}

// ---- The connection manager ------------------------------------------------

NetworkHandle* zel_network_get_handle(uint32_t destination) {
  // The connect is queued, not finished, when this returns. The caller has to wait for the queue
  // or look at the handle's state before using the connection.
  return zel_network_get_priority_handle(destination, kHandleQueue, 1);
}

NetworkHandle* zel_network_get_priority_handle(uint32_t destination, uint32_t queue,
                                               uint8_t start) {
  uint8_t tls = 0;
  if (destination != ZEL_DEST_UNUSED_4 && destination != ZEL_DEST_UNUSED_5) {
    const int32_t ssl = number("ssl", 0);
    ZEL_LOG(ZEL_LOG_INFO, "is_ssl = %d", static_cast<int>(ssl));
    // TLS needs "ssl" to be exactly 1 and a type in use that is not dial-up. Both modem types are
    // left out here, before the handle exists, because zel_network_create applies TLS to whatever
    // medium it is given.
    tls = ssl == 1 && !is_dialup(zel_network_get_type()) ? 1 : 0;
  }
  NetworkHandle* handle = zel_network_create(destination, tls);
  if (handle == nullptr) return nullptr;
  // The queue must be stored before the connect starts, since zel_network_start_connect takes it
  // from the handle. A null result from here means no memory, not a failed connection.
  handle->queue = queue;
  if (start != 0) zel_network_start_connect(handle);
  return handle;
}

ResultCode zel_network_start_connect(NetworkHandle* handle) {
  if (handle == nullptr) return ZEL_FAILURE;
  // The connect runs on the handle's own queue, one step per call of the task. Its finish marks a
  // connect that was stopped before its end as cancelled.
  return zel_thread_manager_add_task_ex(handle->queue, "zel_network_connect_sync", connect_task,
                                        connect_task_finish, handle, ZEL_TM_NARROW_CAP);
}

ResultCode zel_network_close(NetworkHandle* handle, uint8_t cancel) {
  if (handle == nullptr) return ZEL_FAILURE;
  // Takes a connect that is still waiting or running out of the queue first, so that the destroy
  // does not have to wait for all its tries.
  if (cancel != 0) zel_thread_manager_remove_task(handle->queue, connect_task);
  // Copied because the handle belongs to the queue as soon as the destroy is accepted: the worker
  // may free it before this function returns. Queueing on the same queue also puts the destroy
  // behind tasks that still use the handle.
  const uint32_t queue = handle->queue;
  const ResultCode queued = zel_thread_manager_add_task_ex(
      queue, "zel_network_destroy", destroy_task, nullptr, handle, ZEL_TM_RESTORE_CAP);
  if (queued == ZEL_OK) return ZEL_OK;
  // A full queue: once it has run dry the destroy is queued again (its end
  // restores the queue cap as before). On the worker itself there is no
  // waiting; the handle is then left, loudly.
  ResultCode ignored = ZEL_OK;
  if (zel_thread_manager_wait_ex(queue, &ignored, nullptr, 0) == ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "the handle's destroy queued once its queue ran dry");
    return zel_thread_manager_add_task_ex(queue, "zel_network_destroy", destroy_task, nullptr,
                                          handle, ZEL_TM_RESTORE_CAP);
  }
  ZEL_LOG(ZEL_LOG_CRITICAL, "the handle's destroy could not be queued");
  return queued;
}

ResultCode zel_network_connect_successful(NetworkHandle* handle) {
  if (handle == nullptr || handle->state != ZEL_CONNECT_CONNECTED) return ZEL_FAILURE;
  // The stored state only tells that the connect once succeeded, so the medium is asked again.
  // HDLC has no status operation and answers through its line check.
  if (handle->comm_type == ZEL_COMM_HDLC) {
    return handle->is_dialed != nullptr ? handle->is_dialed() : ZEL_GENERIC_FAILURE;
  }
  return handle->status != nullptr ? handle->status(handle->connection, kHealthWait)
                                   : ZEL_GENERIC_FAILURE;
}

ResultCode zel_network_send(NetworkHandle* handle, const uint8_t* bytes, uint32_t length,
                            uint8_t cancellable) {
  if (handle == nullptr || handle->send == nullptr) return ZEL_GENERIC_FAILURE;
  zel_thread_manager_set_state(6);
  ZEL_LOG(ZEL_LOG_INFO, "SENDING ... socket : %d, NII : %d , send_timeout : %d",
          static_cast<int>(handle->connection), static_cast<int>(handle->nii),
          static_cast<int>(handle->send_timeout));
  // Over the dongle this sends a header in front of the payload; for other types it does nothing.
  // If the header fails, the payload is held back, as the dongle would receive it without an
  // announcement.
  ResultCode result = zel_network_pre_send(handle, length);
  if (result == ZEL_OK) {
    result = handle->send(handle->connection, bytes, length, handle->send_timeout, cancellable);
  }
  zel_thread_manager_set_state(0);
  return result;
}

ResultCode zel_network_receive(NetworkHandle* handle, uint8_t* buffer, uint32_t* length,
                               uint8_t cancellable) {
  if (handle == nullptr || handle->receive == nullptr) return ZEL_GENERIC_FAILURE;
  zel_thread_manager_set_state(7);
  ZEL_LOG(ZEL_LOG_INFO, "RECEIVE ... socket : %d, receive_timeout : %d",
          static_cast<int>(handle->connection), static_cast<int>(handle->receive_timeout));
  // length goes in as the caller's expectation and may come back changed: over the dongle a 0 is
  // replaced by the payload size from the answer header before the payload itself is received.
  ResultCode result = zel_network_pre_receive(handle, length);
  if (result == ZEL_OK) {
    result = handle->receive(handle->connection, buffer, length, handle->receive_timeout,
                             cancellable);
  }
  zel_thread_manager_set_state(0);
  return result;
}

void zel_network_flush(NetworkHandle* handle) {
  if (handle != nullptr && handle->flush != nullptr) handle->flush(handle->connection);
}

ResultCode zel_network_pre_send(NetworkHandle* handle, uint32_t length) {
  // Decided by comm_type, so a TLS handle gets no header even when its medium is the dongle: its
  // type reads ZEL_COMM_TLS by then.
  if (handle == nullptr || handle->comm_type != ZEL_COMM_DONGLE) return ZEL_OK;
  if (handle->send == nullptr) return ZEL_GENERIC_FAILURE;
  uint8_t header[24] = {};
  const size_t size = dongle_header(handle, length, header);
  const ResultCode result = handle->send(handle->connection, header, static_cast<uint32_t>(size),
                                         handle->send_timeout, 0);
  if (handle->dongle_service == ZEL_DONGLE_TMS) zel_sys_delay(kDongleTmsPauseMs);
  return result;
}

ResultCode zel_network_pre_receive(NetworkHandle* handle, uint32_t* length) {
  // A header is read only while the caller expects no more than the longest prefix, that is, at
  // the start of an answer. The larger read that follows for the body goes straight through.
  if (handle == nullptr || length == nullptr || handle->comm_type != ZEL_COMM_DONGLE ||
      *length > kDongleLongestPrefix) {
    return ZEL_OK;
  }
  if (handle->receive == nullptr) return ZEL_GENERIC_FAILURE;
  const uint32_t header_size = static_cast<uint32_t>(
      handle->dongle_service == ZEL_DONGLE_TMS ? kDongleTmsAnswerSize : kDongleAnswerSize);
  uint8_t header[20] = {};
  uint32_t got = header_size;
  const ResultCode result =
      handle->receive(handle->connection, header, &got, handle->receive_timeout, 0);
  // A short header, or one without the three answer marks, means that the stream is not at the
  // start of an answer, and its length bytes cannot be used.
  if (result != ZEL_OK || got < header_size || header[0] != kDongleAnswerMark ||
      header[1] != kDongleAnswerMark || header[2] != kDongleAnswerMark) {
    return ZEL_FAILURE;
  }
  // 0 means that the caller does not know the size. With the 9-byte header, length bytes 00 19
  // give 25 in total and leave 25 - 9 = 16 bytes of payload. A length the caller did give is kept.
  if (*length == 0) {
    const uint32_t total = (static_cast<uint32_t>(header[4]) << 8) | header[5];
    // A frame announcing less than its own header is not one.
    if (total < header_size) return ZEL_RECEIVE_FAILED;
    *length = total - header_size;
  }
  return ZEL_OK;
}

// ---- The connect state machine ------------------------------------------------

uint32_t zel_network_connect_step(uint32_t state_now, NetworkHandle* handle) {
  // Each step leaves its result code in the handle and returns the next state, which the caller
  // must store. Connected, error and closed have no step and come back unchanged, so a call in an
  // end state does no harm.
  switch (state_now) {
    case ZEL_CONNECT_START:
      return step_start(handle);
    case ZEL_CONNECT_TRY:
      return step_try(handle);
    case ZEL_CONNECT_PREPARE:
      return step_prepare(handle);
    case ZEL_CONNECT_DIAL:
      return step_dial(handle);
    case ZEL_CONNECT_WAIT_DIALED:
      return step_wait_dialed(handle);
    case ZEL_CONNECT_CONNECT:
      return step_connect(handle);
    case ZEL_CONNECT_WAIT_CONNECTED:
      return step_wait_connected(handle);
    case ZEL_CONNECT_RETRY:
      return step_retry(handle);
    default:
      return state_now;
  }
}

// Takes one step and answers 1 when the connect has ended, well or badly, and 0 when it must be
// called again. The outcome is in the handle's state and result, not in the return value.
uint32_t zel_network_connect_sync(NetworkHandle* handle) {
  handle->state = zel_network_connect_step(handle->state, handle);
  NetworkModuleState& s = state();
  switch (handle->state) {
    case ZEL_CONNECT_CONNECTED: {
      ZEL_LOG(ZEL_LOG_INFO, "IS SUCCESS");
      {
        Lock lock(s.mutex);
        s.connect_failures = 0;
      }
      zel_thread_manager_set_state(0);
      zel_thread_manager_clear_error();
      return 1;
    }
    case ZEL_CONNECT_ERROR: {
      ZEL_LOG(ZEL_LOG_INFO, "IS ERROR");
      zel_network_open_error(handle->comm_type, handle->result);
      zel_thread_manager_set_state(0);
      // A critical error has already requested the reload. Other failures are counted and request
      // one only at the limit, so a single unreachable host does not tear the medium down.
      if (zel_network_handle_critical_error(handle->result) == 0) {
        // Read before the lock is taken: a thread that holds the configuration store may be
        // waiting for this mutex in zel_network_reload, and reading under it could block both.
        const int32_t limit = number("nec", 3);
        Lock lock(s.mutex);
        ++s.connect_failures;
        if (s.connect_failures >= limit) s.reload_requested = 1;
      }
      return 1;
    }
    // The medium itself had failed to open, so the error is shown but not counted as a failed
    // connect; the worker deals with the medium.
    case ZEL_CONNECT_CLOSED:
      ZEL_LOG(ZEL_LOG_INFO, "OPEN FAILED");
      zel_network_open_error(handle->comm_type, handle->result);
      return 1;
    default:
      return 0;
  }
}

uint32_t zel_network_connect_interrupt(NetworkHandle* handle) {
  // An ended connect keeps its own result, which is what lets this be called unconditionally after
  // every connect.
  if (handle->state == ZEL_CONNECT_ERROR || handle->state == ZEL_CONNECT_CLOSED ||
      handle->state == ZEL_CONNECT_CONNECTED) {
    return 1;
  }
  ZEL_LOG(ZEL_LOG_INFO, "User cancel");
  // Marked as an error and not as closed, so that zel_network_destroy still disconnects whatever
  // the interrupted step had opened.
  handle->state = ZEL_CONNECT_ERROR;
  handle->result = ZEL_CANCELLED;
  zel_network_open_error(handle->comm_type, ZEL_CANCELLED);
  zel_thread_manager_set_state(0);
  return 1;
}

void zel_network_drop_connection(NetworkHandle* handle) {
  if (handle == nullptr || handle->state == ZEL_CONNECT_CLOSED) return;
  ZEL_LOG(ZEL_LOG_INFO, "connection %d closed after a failed exchange",
          static_cast<int>(handle->connection));
  // The disconnect result is of no use here. What matters is that the handle ends up closed:
  // zel_network_destroy then leaves the connection alone, and zel_network_connect_successful fails
  // at its state test.
  if (handle->disconnect != nullptr) handle->disconnect(handle->connection);
  zel_socket_free(&handle->connection);
  handle->state = ZEL_CONNECT_CLOSED;
  handle->result = ZEL_NOT_CONNECTED;
}

namespace {

ResultCode connect_from(NetworkHandle* handle, uint32_t first_state) {
  if (handle == nullptr) return ZEL_FAILURE;
  // The old connection is given up before the state is overwritten; afterwards nothing would show
  // that the handle still held one.
  if (handle->state != ZEL_CONNECT_CLOSED) {
    if (handle->disconnect != nullptr) handle->disconnect(handle->connection);
    zel_socket_free(&handle->connection);
  }
  TickTimer limit = 0;
  zel_datetime_setTimer(&limit, kReconnectLimitMs);
  handle->state = first_state;
  // Runs the steps in the calling thread instead of queueing them, so the caller gets the final
  // result directly and is blocked for about 40 s at most plus the step in progress.
  while (zel_network_connect_sync(handle) == 0) {
    if (expired(limit)) break;
  }
  // Turns a connect that ran into the limit into a cancelled one and leaves an ended one as it is,
  // so the returned result is final either way.
  zel_network_connect_interrupt(handle);
  return handle->result;
}

}  // namespace

ResultCode zel_network_reconnect(NetworkHandle* handle) {
  // Uses the tries left by the earlier connect. With 2 tries, of which the first succeeded, one
  // remains; with none left it ends at once, as ZEL_NOT_CONNECTED if the earlier result was
  // success.
  return connect_from(handle, ZEL_CONNECT_TRY);
}

ResultCode zel_network_connect_again(NetworkHandle* handle) {
  // Starting from the first state refills the tries and sets the connect start tick again.
  return connect_from(handle, ZEL_CONNECT_START);
}

uint32_t zel_network_connect_until_done(uint32_t state_now, NetworkHandle* handle) {
  NetworkModuleState& s = state();
  IsOpenOp is_open;
  ResultCode last_error;
  {
    Lock lock(s.mutex);
    is_open = s.is_open;
    last_error = s.last_open_error;
  }
  // Without an open medium, or after one of these two open errors, no step is tried. The closed
  // state is only returned: this function leaves handle->state alone throughout, and storing the
  // result is up to the caller.
  if (is_open == nullptr || is_open() == 0 || last_error == ZEL_NET_FAILURE_174 ||
      last_error == ZEL_NO_SIMCARD) {
    return ZEL_CONNECT_CLOSED;
  }
  // There is no overall limit here; the loop ends because the tries run out and each wait has its
  // own timer.
  while (state_now != ZEL_CONNECT_ERROR && state_now != ZEL_CONNECT_CONNECTED &&
         state_now != ZEL_CONNECT_CLOSED) {
    state_now = zel_network_connect_step(state_now, handle);
  }
  return state_now;
}

// ---- The network worker --------------------------------------------------------

ResultCode zel_network_initialize() {
  NetworkModuleState& s = state();
  {
    Lock lock(s.mutex);
    // Requested before the worker is queued, so that its very first pass already installs a medium
    // instead of finding none.
    s.reload_requested = 1;
  }
  const ResultCode queued = zel_thread_manager_add_task_ex(
      kWorkerQueue, "zel_network_worker", zel_network_worker, zel_network_worker_finish, nullptr,
      ZEL_TM_PERIODIC);
  if (queued == ZEL_OK) {
    Lock lock(s.mutex);
    s.worker_queued = true;
  }
  return queued;
}

// One pass: take a pending reload, install its medium, then either check the medium or open it. It
// answers 1 when nothing needs doing and 0 after an open, a failed check or a fallback. The mutex
// is dropped around everything that can block.
uint32_t zel_network_worker(void*) {
  NetworkModuleState& s = state();
  bool reload;
  {
    // Cleared before the configuration is read: a reload asked meanwhile
    // reads it again on the next pass.
    Lock lock(s.mutex);
    reload = s.reload_requested != 0;
    s.reload_requested = 0;
  }
  MediumChoice choice;
  // Read with no lock held, into a local that reinitialise then applies under the mutex.
  if (reload) choice = read_medium_choice();
  std::unique_lock<std::mutex> lock(s.mutex);
  if (reload && !reinitialise(s, lock, choice)) {
    lock.unlock();
    // An unknown type falls back to LAN with dial-up, applied on the next pass.
    ZEL_LOG(ZEL_LOG_WARNING, "unknown communication type %d: set to 6", static_cast<int>(choice.ct));
    // Written after the mutex is released, for the same lock-order reason. The reload request left
    // by reinitialise makes the next pass read this value back.
    zel_config_set_number(kC, "ct", static_cast<int32_t>(ZEL_COMM_LAN_DIALUP));
    return 0;
  }
  const bool reinitialised = reload;
  // No pass comes back sooner than an idle worker would look again: a
  // medium without an open delay (Wi-Fi) or with nothing to open would
  // otherwise be checked back to back and take a whole core.
  const uint32_t delay = std::max(s.open_delay_ms, kLeastPassMs);
  const uint32_t type = s.type_in_use;
  // Copies, because the calls below run without the mutex, and a combined medium's open and check
  // lock it themselves.
  const OpenOp open = s.open;
  const IsOpenOp is_open = s.is_open;
  lock.unlock();

  if (open == nullptr) {
    // A combined type with no medium of its own: nothing to open or check
    // until the next reload.
    if (!reinitialised) zel_sys_delay(delay);
    // There is nothing to open, so initialisation counts as done; otherwise
    // zel_network_wait_init_done would sit out its full limit.
    lock.lock();
    s.open_done = 1;
    return 1;
  }
  // A pass that has just installed a medium skips delay and check and goes straight to the open;
  // the old medium was closed a moment ago.
  if (!reinitialised && is_open != nullptr) {
    zel_sys_delay(delay);
    if (is_open() != 0) {
      lock.lock();
      // A healthy medium clears the back-off, so the first loss after this is answered by an
      // immediate open.
      zel_datetime_setTimer(&s.retry_timer, 0);
      s.open_failures = 0;
      return 1;
    }
    lock.lock();
    s.open_done = 0;
    // The medium is down, but the back-off of earlier failures has not run out. The pass ends
    // without an open, and the delay above paces these empty passes.
    const bool waiting = !expired(s.retry_timer);
    lock.unlock();
    if (waiting) return 0;
  }

  zel_thread_manager_set_state(4);
  lock.lock();
  s.open_done = 0;
  lock.unlock();
  ZEL_LOG(ZEL_LOG_INFO, "Opening %d...", static_cast<int>(type));
  // Called with the mutex released: an open can take many seconds, and the combined ones lock it
  // to install the link check.
  const ResultCode result = open();

  lock.lock();
  if (result != ZEL_OK) {
    ++s.open_failures;
    // The first three failures in a row set no timer, so the next pass opens again after the
    // normal delay. From the fourth on the timer makes passes skip the open.
    if (s.open_failures > kBackoffFrom) {
      s.last_backoff_ms = backoff_ms(s.open_failures);
      zel_datetime_setTimer(&s.retry_timer, s.last_backoff_ms);
      ZEL_LOG(ZEL_LOG_WARNING, "open %d failed %d times in a row: next open in %d ms",
              static_cast<int>(type), static_cast<int>(s.open_failures),
              static_cast<int>(s.last_backoff_ms));
    }
  }
  // Stored under the same lock as open_done, so that a thread that sees the open as done also sees
  // its result.
  s.last_open_error = result;
  s.open_done = 1;
  return 0;
}

// A last look when the worker ends: a medium found closed gets one more open. A medium that is
// already open stores ZEL_OK and so lifts an older error that would make new handles start closed.
void zel_network_worker_finish(void*) {
  NetworkModuleState& s = state();
  OpenOp open;
  IsOpenOp is_open;
  {
    Lock lock(s.mutex);
    open = s.open;
    is_open = s.is_open;
  }
  if (open == nullptr || is_open == nullptr) return;
  ResultCode result = ZEL_OK;
  if (is_open() == 0) result = open();
  Lock lock(s.mutex);
  s.last_open_error = result;
}

uint32_t zel_network_get_type() {
  NetworkModuleState& s = state();
  Lock lock(s.mutex);
  return s.type_in_use;
}

ResultCode zel_network_reload() {
  NetworkModuleState& s = state();
  Lock lock(s.mutex);
  // Only the flag is set and ZEL_OK says no more than that. The medium changes on the worker's
  // next pass.
  s.reload_requested = 1;
  return ZEL_OK;
}

ResultCode zel_network_check_for_reload() {
  NetworkModuleState& s = state();
  bool queued;
  {
    Lock lock(s.mutex);
    // The failure here means that no reload is pending, not that something went wrong.
    if (s.reload_requested == 0) return ZEL_FAILURE;
    queued = s.worker_queued;
  }
  // The queued worker already re-initialises on its next pass; a second one
  // would open the medium twice.
  return queued ? ZEL_OK : zel_network_initialize();
}

ResultCode zel_network_wait_init_done() {
  NetworkModuleState& s = state();
  TickTimer limit = 0;
  zel_datetime_setTimer(&limit, kInitWaitMs);
  for (;;) {
    {
      Lock lock(s.mutex);
      if (s.open_done != 0) return ZEL_OK;
    }
    // Running out of time also answers ZEL_OK, so callers learn that waiting is over, not that the
    // medium is open.
    if (expired(limit)) return ZEL_OK;
    zel_sys_delay(kWaitPollMs);
  }
}

ResultCode zel_network_wait_dual_connection_check() {
  const int32_t ct = number("ct", 0);
  const int32_t preferred = config_number(kL, "pcomt", 0);
  // There is a link check worth waiting for only when the preference names the combination itself,
  // 6 with 6 or 10 with 10. If it names a single member, that member is opened alone without a
  // probe.
  const bool dual = ct == preferred && (ct == static_cast<int32_t>(ZEL_COMM_LAN_DIALUP) ||
                                        ct == static_cast<int32_t>(ZEL_COMM_LAN_WIFI));
  if (!dual) return ZEL_OK;
  NetworkModuleState& s = state();
  TickTimer limit = 0;
  zel_datetime_setTimer(&limit, kDualCheckWaitMs);
  for (;;) {
    {
      // The published state: the handle itself is the worker's.
      Lock lock(s.mutex);
      // Either outcome will do, since both have settled which member new handles use. A null
      // pointer means the combined open has not installed its probe yet.
      if (s.link_check != nullptr && (s.link_check_state == ZEL_CONNECT_CONNECTED ||
                                      s.link_check_state == ZEL_CONNECT_ERROR)) {
        return ZEL_OK;
      }
    }
    if (expired(limit)) return ZEL_OK;
    zel_sys_delay(kWaitPollMs);
  }
}

ResultCode zel_network_manual_switch_lan_dialup() {
  int32_t preferred = 0;
  const ResultCode read = zel_config_get_number(kL, "pcomt", &preferred);
  int32_t next = preferred;
  // Both tests look at the value as it was read, not at next, so the first swap cannot be undone
  // by the second. Any preference other than 1 and 3 stays and causes no reload.
  if (preferred == 1) next = 3;
  if (preferred == 3) next = 1;
  if (next != preferred) {
    zel_config_set_number(kL, "pcomt", next);
    zel_network_reload();
  }
  return read;
}

ResultCode zel_network_check_ppp_close() {
  // Only the LAN and dial-up combination running as such is affected; in every other configuration
  // the call succeeds without doing anything.
  if (number("ct", 0) == 6 && config_number(kL, "pcomt", 0) == 6) return zel_modem_ppp_close();
  return ZEL_OK;
}

ResultCode zel_network_modem_open() {
  return zel_modem_hdlc_open(static_cast<uint32_t>(number("hcs", 10)));
}

ResultCode zel_network_check_sim_roaming() {
  char imsi[128] = {};
  zel_ussd_get_imsi(imsi, sizeof imsi);
  const uint32_t mobile_operator = zel_gprs_get_operator();
  uint8_t changed = 0;
  const ResultCode result = zel_ussd_roaming_registration_status(mobile_operator, imsi, &changed);
  // Clearing the mark stops zel_network_gprs_open_simcard from repeating this check at every open.
  // It depends on the changed flag alone, not on the result.
  if (changed == 1) zel_config_set_number(kL, "iccidchange", 0);
  // 0 clears the roaming status and asks for a TMS update, 1 sets the status, and any other result
  // leaves the stored values as they are.
  if (result == 0) {
    zel_config_set_number(kC, "roamingst", 0);
    zel_config_set_number("tms", "need update", 1);
  } else if (result == 1) {
    zel_config_set_number(kC, "roamingst", 1);
  }
  return result;
}

// ---- Media operations -----------------------------------------------------------

ResultCode zel_network_gprs_open_simcard(uint32_t slot) {
  ZEL_LOG(ZEL_LOG_INFO, "Openning %d", static_cast<int>(slot));
  const int32_t baud = number("gbt", 0);
  const int32_t setup = number("gst", 0);
  zel_thread_manager_set_state(slot != 0 ? 3 : 2);
  ZEL_LOG(ZEL_LOG_INFO, "Open(%d, %d, %d)", static_cast<int>(slot), static_cast<int>(baud),
          static_cast<int>(setup));
  ResultCode result = zel_gprs_open(slot, as_ms(baud), as_ms(setup));
  ZEL_LOG(ZEL_LOG_INFO, "gprs open %d: %d", static_cast<int>(slot + 1), result);
  // The modem's own "no SIM" answer becomes the network's, whose text the
  // user is shown.
  if (result == kGprsNoSim) result = ZEL_NO_SIMCARD;
  if (result == ZEL_OK) {
    // The roaming check queries the SIM through the modem, so it has to come after a successful
    // open. Its own result does not affect the open's.
    if (config_number(kL, "iccidchange", 0) != 0) {
      zel_thread_manager_set_state(9);
      zel_network_check_sim_roaming();
    }
    zel_thread_manager_set_state(0);
  }
  return result;
}

ResultCode zel_network_gprs_open() {
  const int32_t index = config_number(kL, "simindex", 0);
  const int32_t autosearch = config_number(kL, "simautosearch", 0);
  // Only 1 selects the second slot; any other stored index means the first.
  const uint32_t first = index == 1 ? 1 : 0;
  const ResultCode result = zel_network_gprs_open_simcard(first);
  if (result == ZEL_OK || autosearch == 0) return result;
  // With two slots this is simply the other one: 0 gives 1 and 1 gives 0. It is tried only with
  // automatic search on.
  const uint32_t other = (first + 1) % 2;
  const ResultCode second = zel_network_gprs_open_simcard(other);
  // The slot that worked is remembered, so the next open starts with it instead of failing on the
  // other one first. If both fail, the second slot's error is returned and the stored index stays.
  if (second == ZEL_OK) zel_config_set_number(kL, "simindex", static_cast<int32_t>(other));
  return second;
}

ResultCode zel_network_wifi_open() {
  char ssid[kSsidSize + 1] = {};
  // Without a saved network there is nothing to join, so the radio is not even opened.
  if (!read_text_fitting("wifi", "wlcs", ssid, sizeof ssid, true) || ssid[0] == '\0') {
    return ZEL_FAILURE;
  }
  ResultCode result = zel_wifi_open(kWifiOpenMs);
  if (result != ZEL_OK) return result;
  result = zel_wifi_scan();
  if (result != ZEL_OK) return result;
  // Read only after the open and the scan have succeeded, so their early returns leave no password
  // on the stack.
  char password[kWifiPasswordSize + 1] = {};
  char dhcp[2] = {};
  char etm[2] = {};
  char address[kAddressSize + 1] = {};
  char mask[kAddressSize + 1] = {};
  char gateway[kAddressSize + 1] = {};
  // The SSID serves as the key under which its password is stored. The chain stops at the first
  // text that does not fit, and then no connect is made with partial settings. A network without a
  // stored password yields an empty one.
  const bool fits = read_text_fitting("wifi", ssid, password, sizeof password) &&
                    read_text_fitting(kC, "dhcp", dhcp, sizeof dhcp) &&
                    read_text_fitting(kC, "etm", etm, sizeof etm) &&
                    read_text_fitting(kC, "fsip", address, sizeof address) &&
                    read_text_fitting(kC, "lsb", mask, sizeof mask) &&
                    read_text_fitting(kC, "fsg", gateway, sizeof gateway);
  result = fits ? zel_wifi_connect_to_ssid(ssid, password, std::atoi(dhcp), std::atoi(etm),
                                           address, mask, gateway, "")
                : ZEL_FAILURE;
  OPENSSL_cleanse(password, sizeof password);
  return result;
}

uint8_t zel_network_dialup_check() {
  // More than a question: a PPP session still open is closed here, after which the answer covers
  // HDLC alone.
  if (zel_modem_ppp_is_open() != 0) zel_modem_ppp_close();
  return zel_modem_hdlc_is_open();
}

namespace {

// primary is the member the link check probes and new handles prefer; fallback takes over while
// the probe fails.
struct Combination {
  const char* name;
  uint32_t primary;
  uint32_t fallback;
  bool verbose;   // logs "SUCCESS", "ERROR" and "RETRY"
};

constexpr Combination kLanDialup = {"lan_dialup", ZEL_COMM_LAN, ZEL_COMM_HDLC, false};
constexpr Combination kLanWifi = {"lan_wifi", ZEL_COMM_LAN, ZEL_COMM_WIFI, true};
constexpr Combination kWifiDialup = {"wifi_dialup", ZEL_COMM_WIFI, ZEL_COMM_HDLC, false};
constexpr Combination kWifiGprs = {"wifi_gprs", ZEL_COMM_WIFI, ZEL_COMM_GPRS, true};

void drop_link_check(NetworkModuleState& s) {
  NetworkHandle* dropped;
  {
    Lock lock(s.mutex);
    // Detached under the mutex and destroyed after it is released, since destroying may disconnect
    // and block. Once the pointer is null, no other thread follows the old state.
    dropped = s.link_check;
    s.link_check = nullptr;
    s.link_check_state = 0;
  }
  if (dropped != nullptr) zel_network_destroy(dropped);
}

// The worker's own handle (only the worker thread calls this).
NetworkHandle* link_check_of(NetworkModuleState& s) {
  Lock lock(s.mutex);
  return s.link_check;
}

ResultCode combined_open(const Combination& c, ResultCode first, ResultCode second,
                         ResultCode both_failed) {
  NetworkModuleState& s = state();
  // One working member is enough for the combination to count as open. both_failed is what the
  // worker records, and each caller chooses which member's error that is.
  if (first != ZEL_OK && second != ZEL_OK) return both_failed;
  // Created before the lock is taken, because creating a handle reads the configuration and asks
  // for the type in use, which locks the same mutex.
  NetworkHandle* made = zel_network_create(ZEL_DEST_LINK_CHECK, 0);
  NetworkHandle* replaced;
  {
    Lock lock(s.mutex);
    replaced = s.link_check;
    // If there was no memory, null is installed and the open still succeeds; the checks then
    // answer 0 and the worker opens the combination again.
    s.link_check = made;
    s.link_check_state = made != nullptr ? made->state : 0;
  }
  if (replaced != nullptr) zel_network_destroy(replaced);
  (void)c;
  return ZEL_OK;
}

void count_connect_failure(NetworkModuleState& s) {
  Lock lock(s.mutex);
  ++s.connect_failures;
}

ResultCode combined_close(const Combination& c, CloseOp first, CloseOp second) {
  ZEL_LOG(ZEL_LOG_INFO, "closing %s", c.name);
  // The members' own results are ignored, so one that was not open does not keep the other from
  // being closed. The probe goes last.
  first();
  second();
  drop_link_check(state());
  return ZEL_OK;
}

void link_check_transition(const Combination& c, NetworkModuleState& s, NetworkHandle* h);

// One step of the link check over the primary member: connect, hold the
// connection for the receive time-out, release it, pause, again. Its
// outcome steers the type new handles take.
void link_check_step(const Combination& c) {
  NetworkModuleState& s = state();
  NetworkHandle* h = link_check_of(s);
  if (h == nullptr) return;
  link_check_transition(c, s, h);
  Lock lock(s.mutex);
  // Published only if the handle is still the installed one, so that the state of a replaced probe
  // is not shown as the new one's.
  if (s.link_check == h) s.link_check_state = h->state;
}

void link_check_transition(const Combination& c, NetworkModuleState& s, NetworkHandle* h) {
  // One transition per worker pass, so the probe advances at the pace of the worker's delay. The
  // states are those of an ordinary connect, but error and connected are not ends here: both lead
  // back through retry.
  switch (h->state) {
    case ZEL_CONNECT_START:
      ZEL_LOG(ZEL_LOG_INFO, "START");
      // A zero timer makes the first attempt start without the pause that later ones get.
      zel_datetime_setTimer(&h->step_timer, 0);
      h->state = ZEL_CONNECT_TRY;
      break;
    case ZEL_CONNECT_TRY:
      if (expired(h->step_timer)) {
        h->state = ZEL_CONNECT_CONNECT;
      } else {
        zel_sys_delay(kWaitPollMs);
      }
      break;
    case ZEL_CONNECT_CONNECT:
      ZEL_LOG(ZEL_LOG_INFO, "Connect in connect state. type: %d", static_cast<int>(h->comm_type));
      h->result = h->connect != nullptr ? h->connect(&h->connection, 0, h->host, h->port)
                                        : ZEL_GENERIC_FAILURE;
      if (h->result == ZEL_OK) {
        zel_datetime_setTimer(&h->step_timer, h->connect_timeout);
        h->state = ZEL_CONNECT_WAIT_CONNECTED;
      } else {
        h->state = ZEL_CONNECT_ERROR;
      }
      break;
    case ZEL_CONNECT_WAIT_CONNECTED: {
      if (expired(h->step_timer)) {
        h->state = ZEL_CONNECT_ERROR;
        break;
      }
      const ResultCode status =
          h->status != nullptr ? h->status(h->connection, kWaitPollMs) : ZEL_GENERIC_FAILURE;
      if (status == ZEL_OK) {
        // The timer changes its meaning: it limited the connect until now and from here on
        // measures how long the good connection is kept.
        zel_datetime_setTimer(&h->step_timer, h->receive_timeout);
        h->state = ZEL_CONNECT_CONNECTED;
        // A successful probe brings new handles back to the primary member, also after a spell on
        // the fallback.
        zel_network_set_active_type(c.primary);
        Lock lock(s.mutex);
        s.connect_failures = 0;
      } else if (status == ZEL_IN_PROGRESS) {
        count_connect_failure(s);
        zel_sys_delay(kWaitPollMs);
      } else {
        h->result = status;
        h->state = ZEL_CONNECT_ERROR;
      }
      break;
    }
    case ZEL_CONNECT_RETRY:
      if (c.verbose) ZEL_LOG(ZEL_LOG_INFO, "RETRY");
      // The connection is released and the pause set before the next attempt, so the peer is not
      // called without a break: by default 3000 ms for LAN with dial-up.
      h->state = ZEL_CONNECT_TRY;
      if (h->disconnect != nullptr) h->disconnect(h->connection);
      zel_socket_free(&h->connection);
      zel_datetime_setTimer(&h->step_timer, h->dial_timeout);
      break;
    case ZEL_CONNECT_ERROR:
    case ZEL_CONNECT_CLOSED:
      if (c.verbose) ZEL_LOG(ZEL_LOG_INFO, "ERROR");
      count_connect_failure(s);
      h->state = ZEL_CONNECT_RETRY;
      // The handle has the primary's type, so this selects the fallback for new handles while the
      // probe goes on trying the primary.
      zel_network_set_active_type(h->comm_type == c.primary ? c.fallback : c.primary);
      zel_network_handle_critical_error(h->result);
      break;
    case ZEL_CONNECT_CONNECTED:
      if (c.verbose) ZEL_LOG(ZEL_LOG_INFO, "SUCCESS");
      if (!expired(h->step_timer) && h->status != nullptr &&
          h->status(h->connection, kWaitPollMs) == ZEL_OK) {
        zel_sys_delay(kWaitPollMs);
      } else {
        // Reached when the hold time is over or the connection broke. It goes to retry and not to
        // error, so the type in use stays with the primary until a fresh connect has actually
        // failed.
        h->state = ZEL_CONNECT_RETRY;
      }
      break;
    default:
      break;
  }
}

}  // namespace

ResultCode zel_network_lan_dialup_open() {
  ZEL_LOG(ZEL_LOG_INFO, "opening %s", kLanDialup.name);
  // The old probe goes before the media are opened again, as it may hold a connection over one of
  // them.
  drop_link_check(state());
  const ResultCode ethernet = zel_network_ethernet_open();
  ResultCode modem = ZEL_OK;
  if (ethernet == ZEL_OK || ethernet == ZEL_FAILURE) modem = zel_network_modem_open();
  return combined_open(kLanDialup, ethernet, modem, ZEL_FAILURE);
}

ResultCode zel_network_lan_dialup_close() {
  return combined_close(kLanDialup, zel_modem_hdlc_close, zel_eth_close);
}

uint8_t zel_network_lan_dialup_check() {
  // Answering 0 makes the worker open the combination again, which creates the missing probe.
  if (link_check_of(state()) == nullptr) return 0;
  const uint8_t ethernet = zel_eth_is_physical_online();
  const uint8_t modem = zel_network_dialup_check();
  if (ethernet == 0 && modem == 0) {
    ZEL_LOG(ZEL_LOG_INFO, "ethernet and modem are NOT open");
    return 0;
  }
  // Without a cable there is no need to wait for the probe to fail; new handles go to the modem
  // right away. The probe still runs afterwards and can switch back.
  if (ethernet == 0) zel_network_set_active_type(ZEL_COMM_HDLC);
  link_check_step(kLanDialup);
  // The combination counts as open even while the probe is failing, because the other member can
  // carry the traffic and reopening both would interrupt it.
  return 1;
}

ResultCode zel_network_lan_wifi_open() {
  ZEL_LOG(ZEL_LOG_INFO, "opening %s", kLanWifi.name);
  drop_link_check(state());
  const ResultCode ethernet = zel_network_ethernet_open();
  const ResultCode wifi = zel_network_wifi_open();
  ZEL_LOG(ZEL_LOG_INFO, "lan_wifi open - ethernet open result:%d ,wifi open result:%d", ethernet,
          wifi);
  // If both members fail, the Wi-Fi result is the one reported; the Ethernet result appears only
  // in the log.
  return combined_open(kLanWifi, ethernet, wifi, wifi);
}

ResultCode zel_network_lan_wifi_close() {
  return combined_close(kLanWifi, zel_wifi_close, zel_eth_close);
}

uint8_t zel_network_lan_wifi_check() {
  if (link_check_of(state()) == nullptr) return 0;
  if (zel_eth_is_physical_online() == 0) zel_network_set_active_type(ZEL_COMM_WIFI);
  link_check_step(kLanWifi);
  return 1;
}

ResultCode zel_network_wifi_dialup_open() {
  ZEL_LOG(ZEL_LOG_INFO, "opening %s", kWifiDialup.name);
  drop_link_check(state());
  const ResultCode wifi = zel_network_wifi_open();
  const ResultCode modem = zel_network_modem_open();
  ZEL_LOG(ZEL_LOG_INFO, "wifi_dialup open - wifi open result:%d ,modem open result:%d", wifi,
          modem);
  return combined_open(kWifiDialup, wifi, modem, wifi);
}

ResultCode zel_network_wifi_dialup_close() {
  return combined_close(kWifiDialup, zel_modem_hdlc_close, zel_wifi_close);
}

uint8_t zel_network_wifi_dialup_check() {
  const NetworkHandle* check = link_check_of(state());
  if (check == nullptr) return 0;
  char ssid[kSsidSize + 1] = {};
  // Without a saved network the Wi-Fi member cannot work, so new handles are sent to the modem and
  // the probe takes no step.
  if (check->comm_type == ZEL_COMM_WIFI &&
      zel_config_get_text("wifi", "wlcs", ssid, sizeof ssid) != ZEL_OK) {
    zel_network_set_active_type(ZEL_COMM_HDLC);
    return 0;
  }
  const uint8_t wifi = zel_wifi_is_open();
  const uint8_t modem = zel_network_dialup_check();
  if (wifi == 0 && modem == 0) {
    ZEL_LOG(ZEL_LOG_INFO, "wifi and modem are NOT open");
    return 0;
  }
  // A lost Wi-Fi member is reopened on the spot rather than by answering 0, which would send the
  // worker through the open of both members. If that fails, the modem takes over.
  if (wifi == 0 && zel_network_wifi_open() != ZEL_OK) zel_network_set_active_type(ZEL_COMM_HDLC);
  link_check_step(kWifiDialup);
  return 1;
}

ResultCode zel_network_wifi_gprs_open() {
  ZEL_LOG(ZEL_LOG_INFO, "opening %s", kWifiGprs.name);
  drop_link_check(state());
  const ResultCode gprs = zel_network_gprs_open();
  const ResultCode wifi = zel_network_wifi_open();
  ZEL_LOG(ZEL_LOG_INFO, "wifi_gprs open - qprs open result:%d ,wifi open result:%d", gprs, wifi);
  return combined_open(kWifiGprs, gprs, wifi, wifi);
}

ResultCode zel_network_wifi_gprs_close() {
  return combined_close(kWifiGprs, zel_gprs_close, zel_wifi_close);
}

uint8_t zel_network_wifi_gprs_check() {
  if (link_check_of(state()) == nullptr) return 0;
  const uint8_t gprs = zel_gprs_is_open();
  const uint8_t wifi = zel_wifi_is_open();
  if (gprs == 0 && wifi == 0) {
    ZEL_LOG(ZEL_LOG_INFO, "wifi and gprs are NOT open");
    return 0;
  }
  // With Wi-Fi down new handles move to GPRS at once. The two checks above it send the worker back
  // to a full open only when neither member is left.
  if (wifi == 0) zel_network_set_active_type(ZEL_COMM_GPRS);
  link_check_step(kWifiGprs);
  return 1;
}

void zel_network_set_active_type(uint32_t type) {
  NetworkModuleState& s = state();
  Lock lock(s.mutex);
  // An unchanged type returns early, which spares the icons a redraw at every probe. A change
  // affects handles created from now on; existing ones keep their medium.
  if (s.type_in_use == type) return;
  s.type_in_use = type;
  zel_widget_refresh_icons();
}

ResultCode zel_network_set_phone_number(char* out, size_t size, const char* number_key,
                                        const char* prefix_key) {
  if (out == nullptr || size == 0) return ZEL_FAILURE;
  char dial[kConfigTextSize] = {};
  char part[kConfigTextSize] = {};
  if (zel_config_get_text(kC, prefix_key, part, sizeof part) == ZEL_OK) {
    zel_str_copy(dial, sizeof dial, part);
  }
  // The comma separates the prefix from what follows and is left out without a prefix. Prefix "9",
  // no "fmac" and number "1234" give "9,1234".
  if (dial[0] != '\0') zel_str_addChar(dial, sizeof dial, ',');
  part[0] = '\0';
  if (zel_config_get_text(kC, "fmac", part, sizeof part) == ZEL_OK) {
    // The bound of strncat does not count the NUL it adds, hence the extra 1: with 10 characters
    // in the 256-byte buffer up to 245 more may follow.
    std::strncat(dial, part, sizeof dial - std::strlen(dial) - 1);
  }
  part[0] = '\0';
  if (zel_config_get_text(kC, number_key, part, sizeof part) == ZEL_OK) {
    std::strncat(dial, part, sizeof dial - std::strlen(dial) - 1);
  }
  // A string that does not fit is dropped whole, as a shortened one would dial somebody else. The
  // output is left empty, not with its old content.
  if (std::strlen(dial) >= size) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "dial string of %s is longer than %d characters: not used",
            number_key, static_cast<int>(size - 1));
    out[0] = '\0';
    return ZEL_FAILURE;
  }
  zel_str_copy(out, size, dial);
  ZEL_LOG(ZEL_LOG_INFO, "phone number: %s", out);
  return ZEL_OK;
}

void zel_network_open_error(uint32_t type, ResultCode result) {
  ZEL_LOG(ZEL_LOG_INFO, "open error in %d: %d", static_cast<int>(type), result);
  // The rows speak of media, so a TLS failure is looked up under the medium below it.
  // ZEL_NOT_CONNECTED needs no such step, because its row fits every type.
  if (result != ZEL_NOT_CONNECTED && type == ZEL_COMM_TLS) type = zel_ssl_get_communication();
  const char* key = open_error_key(type, result);
  if (key == nullptr) return;
  char text[kErrorTextSize];
  zel_i18n_gettext(key, text);
  zel_thread_manager_show_error(text, result);
}

uint8_t zel_network_handle_critical_error(ResultCode result) {
  // Only these two results call for the medium to be set up again. The return value tells the
  // caller that a reload is already requested, so the failure need not be counted too.
  if (result != ZEL_NET_CRITICAL && result != ZEL_NET_FAILURE_174) return 0;
  zel_network_reload();
  ZEL_LOG(ZEL_LOG_WARNING, "HANDLE CRITICAL ERROR : %d === RELOADING...", result);
  return 1;
}

// ---- Queries ----------------------------------------------------------------------

uint8_t zel_network_using_ethernet() {
  const uint32_t type = zel_network_get_type();
  return type == ZEL_COMM_LAN || type == ZEL_COMM_LAN_DIALUP || type == ZEL_COMM_LAN_WIFI ? 1 : 0;
}

uint32_t zel_network_get_connection_speed(const NetworkHandle* handle) {
  if (handle == nullptr) return 1;
  switch (handle->comm_type) {
    case ZEL_COMM_LAN:
    case ZEL_COMM_WIFI:
      return 0;
    case ZEL_COMM_GPRS: {
      const uint32_t kind = zel_gprs_get_network_type();
      // Two of the GPRS network kinds are ranked with LAN and Wi-Fi; the rest share 1 with the
      // default case, which also covers dial-up and TLS handles.
      return kind == 2 || kind == 3 ? 0 : 1;
    }
    case ZEL_COMM_DONGLE:
      return 2;
    default:
      return 1;
  }
}

uint32_t zel_network_get_connect_time() { return state().connect_start_tick.load(); }

ResultCode zel_network_get_network_params(char* address, char* gateway, char* mask, size_t size) {
  ResultCode result = ZEL_GENERIC_FAILURE;
  const bool ethernet = zel_network_using_ethernet() != 0;
  if (ethernet) result = zel_eth_get_params(address, gateway, mask, size);
  const uint32_t type = zel_network_get_type();
  // Ethernet is asked first when it may be in use, and Wi-Fi steps in if that failed or does not
  // apply. A type that is neither, such as GPRS, ends with ZEL_GENERIC_FAILURE.
  if ((!ethernet || result != ZEL_OK) && (type == ZEL_COMM_WIFI || type == ZEL_COMM_LAN_WIFI)) {
    result = zel_wifi_get_params(address, gateway, mask, size);
  }
  return result;
}

ResultCode zel_network_ethernet_open() {
  char dhcp[20] = {};
  char address[20] = {};
  char gateway[20] = {};
  char mask[20] = {};
  char mode[20] = {};
  // The defaults go in before the configuration is read over them, so the reads' results need no
  // checking. The DHCP text has no default and starts empty.
  zel_str_copy(address, sizeof address, "192.168.1.2");
  zel_str_copy(gateway, sizeof gateway, "192.168.1.1");
  zel_str_copy(mask, sizeof mask, "255.255.255.0");
  zel_str_copy(mode, sizeof mode, "2");
  zel_config_get_text(kC, "dhcp", dhcp, sizeof dhcp);
  zel_config_get_text(kC, "lip", address, sizeof address);
  zel_config_get_text(kC, "fsg", gateway, sizeof gateway);
  zel_config_get_text(kC, "lsb", mask, sizeof mask);
  zel_config_get_text(kC, "etm", mode, sizeof mode);
  return zel_eth_open(dhcp, address, gateway, mask, mode, kEthernetOpenMs);
}

ResultCode zel_network_reset_hw() {
  char name[36] = {};
  zel_config_get_text("wifi", "wlcs", name, sizeof name);
  return zel_wifi_forget(name);
}

int32_t zel_network_save_gprs_operator() {
  const auto mobile_operator = static_cast<int32_t>(zel_gprs_get_operator());
  // The status bar asks often: the store is written only when it changes.
  int32_t stored = -1;
  if (zel_config_get_number(kL, "curop", &stored) != ZEL_OK || stored != mobile_operator) {
    zel_config_set_number(kL, "curop", mobile_operator);
  }
  return mobile_operator;
}

void zel_network_check_error() {
  // The due test comes first and the type second. On another medium the time is not recorded, so
  // the check stays due until the terminal is on GPRS.
  if (!credit_check_due()) return;
  if (zel_network_get_type() != ZEL_COMM_GPRS) return;
  char title[ZEL_I18N_TEXT_SIZE];
  char text[ZEL_I18N_TEXT_SIZE];
  zel_i18n_gettext("etebar simcard", title);
  zel_widget_wait_message(title, zel_i18n_gettext("dar hale daryaft etelaat", text));
  char balance[ZEL_USSD_ANSWER_SIZE] = {};
  // Both conditions are needed: a failed query leaves the text empty, and that must not be
  // reported as an empty account.
  if (zel_network_ussd_get_balance(balance, sizeof balance) == ZEL_OK &&
      zel_str_Atoi(balance, 10) == 0) {
    zel_widget_message(title, zel_i18n_gettext("mojoodi kafi nist", text), ZEL_MESSAGE_ERROR);
  }
  // Wall-clock seconds, so that the day survives a restart.
  zel_config_set_number("financial", "network check", static_cast<int32_t>(std::time(nullptr)));
  zel_widget_clear_wait_message();
}

// ---- USSD and SIM queries ------------------------------------------------------------

ResultCode zel_network_ussd_handle(NetworkUssdQuery query, char* out, size_t size) {
  if (query == nullptr) return ZEL_FAILURE;
  // On the heap because the task reads it on another thread and its finish frees it; after
  // queueing, this function must not touch it any more.
  auto* request = new (std::nothrow) UssdRequest{query, out, size};
  if (request == nullptr) return ZEL_FAILURE;
  if (zel_thread_manager_add_task_ex(kUssdQueue, "zel_network_add_ussd", zel_network_add_ussd,
                                     zel_network_free_task_arg, request,
                                     ZEL_TM_ONE_SHOT) != ZEL_OK) {
    // No task will run: nothing to wait for.
    delete request;
    return ZEL_FAILURE;
  }
  // Failure is the starting value, so the answer is a success only if the wait supplies one. The
  // wait covers the whole queue, earlier connects on it included.
  ResultCode result = ZEL_FAILURE;
  zel_thread_manager_wait(kUssdQueue, &result, nullptr);
  return result;
}

namespace {

struct UssdKeys {
  const char* command;
  const char* marker;
  const char* ucs2_marker;
  const char* second_marker;
};

ResultCode ussd_number(const UssdKeys& keys, char* out, size_t size) {
  char command[32] = {};
  char marker[32] = {};
  char ucs2_marker[32] = {};
  char second_marker[32] = {};
  zel_config_get_text(kC, keys.command, command, sizeof command);
  zel_config_get_text(kC, keys.marker, marker, sizeof marker);
  zel_config_get_text(kC, keys.ucs2_marker, ucs2_marker, sizeof ucs2_marker);
  zel_config_get_text(kC, keys.second_marker, second_marker, sizeof second_marker);
  return zel_ussd_get_number(command, marker, ucs2_marker, second_marker, out, size);
}

// The row order must follow the operator codes, as the table is indexed by the code minus one.
constexpr UssdKeys kBalanceKeys[] = {
    {"mcib", "mcibe", "mcibf", "mcibfe"},
    {"irancellb", "irancellbe", "irancellbf", "irancellbfe"},
    {"rightelb", "rightelbe", "rightelbf", "rightelbfe"},
};

}  // namespace

ResultCode zel_network_ussd_get_balance(char* out, size_t size) {
  const uint32_t mobile_operator = zel_gprs_get_operator();
  // Guards that index: an unknown operator would otherwise read outside the three rows.
  if (mobile_operator < ZEL_OPERATOR_MCI || mobile_operator > ZEL_OPERATOR_RIGHTEL) {
    return ZEL_FAILURE;
  }
  const UssdKeys& keys = kBalanceKeys[mobile_operator - 1];
  char command[32] = {};
  zel_config_get_text(kC, keys.command, command, sizeof command);
  ZEL_LOG(ZEL_LOG_INFO, "BALANCE OPERATOR %d COMMAND: %s", static_cast<int>(mobile_operator),
          command);
  return ussd_number(keys, out, size);
}

ResultCode zel_network_ussd_get_sim_number(char* out, size_t size) {
  // Two bytes are the least that can hold the leading digit and a NUL.
  if (out == nullptr || size < 2) return ZEL_FAILURE;
  // The query writes one place further on and is told of one byte less, which leaves room for the
  // leading zero: "912" becomes "0912". On failure the first character is not set.
  const ResultCode result = ussd_number({"ussdn", "ussdne", "ussdnf", "ussdnfe"}, out + 1, size - 1);
  if (result == ZEL_OK) out[0] = '0';
  return result;
}

ResultCode zel_network_ussd_get_serial_number(char* out, size_t size) {
  return zel_ussd_get_serial_number(out, size);
}

ResultCode zel_network_ussd_get_imei(char* out, size_t size) { return zel_ussd_get_imei(out, size); }

ResultCode zel_network_ussd_get_imsi(char* out, size_t size) { return zel_ussd_get_imsi(out, size); }

// ---- Tests ---------------------------------------------------------------------------

void zel_network_reset_state() {
  // Puts every field except the mutex back to its starting value. The worker is merely forgotten,
  // not taken out of its queue.
  NetworkModuleState& s = state();
  Lock lock(s.mutex);
  s.type_in_use = 0;
  s.reload_requested = 0;
  s.open = nullptr;
  s.is_open = nullptr;
  s.close = nullptr;
  s.link_check = nullptr;
  s.link_check_state = 0;
  s.open_failures = 0;
  s.connect_failures = 0;
  s.open_done = 0;
  s.last_open_error = ZEL_OK;
  s.retry_timer = 0;
  s.open_delay_ms = 0;
  s.connect_start_tick = 0;
  s.last_backoff_ms = 0;
  s.worker_queued = false;
}

NetworkWorkerView zel_network_worker_view() {
  NetworkModuleState& s = state();
  Lock lock(s.mutex);
  // All values are copied under one lock, so they belong to the same moment. The order must follow
  // the members of NetworkWorkerView.
  return NetworkWorkerView{s.reload_requested, s.open_done,     s.last_open_error, s.open_failures,
                           s.connect_failures, s.last_backoff_ms, s.open_delay_ms};
}
