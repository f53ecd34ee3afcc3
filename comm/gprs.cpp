// The mobile-data medium over the device SDK's wireless modem and PPP calls.
// Host connections over GPRS are plain TCP sockets once PPP is up; the
// module counts them so that the status bar leaves the modem alone while an
// exchange uses it.
#include "comm/gprs.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "comm/socket.h"
#include "core/convert.h"
#include "core/datetime.h"
#include "core/debug.h"
#include "core/system.h"
#include "core/thread.h"
#include "platform/modem.h"
#include "storage/config.h"
#include "storage/deployment.h"

namespace {

constexpr const char* kControlChannel = "/var/mux0";
// The PPP calls that open, check and close the link must all name this same channel; the modem's
// own set-up goes over kControlChannel.
constexpr const char* kDataChannel = "/var/mux1";
constexpr int kPppAuthentication = 1;
constexpr uint32_t kSegmentSize = 1460;
constexpr uint32_t kSimWaitMs = 1000;
constexpr uint32_t kPollMs = 100;
constexpr uint32_t kPppPollMs = 10;
constexpr uint32_t kGetterLockMs = 100;
constexpr uint32_t kIsOpenLockMs = 1000;
constexpr uint32_t kIsOpenCheckMs = 1000;
// The operator (and with it the signal) is read again after a minute.
constexpr uint32_t kRefreshTicks = 6000;
constexpr ResultCode kNoSim = -1;
constexpr size_t kImsiSize = 50;
constexpr size_t kAccountSize = 64;

constexpr uint8_t kCsqUnknown = 99;
constexpr uint8_t kCsqTop = 30;
constexpr uint8_t kTopLevel = 5;

// The PPP chat script: each line's first field padded to 9 characters.
struct ChatLine {
  const char* expect;
  const char* send;
};
// The ABORT and TIMEOUT lines come before the first command sent, so that they hold for the whole
// dialogue. After them each line is a reply to wait for and the text to send next.
constexpr ChatLine kChat[] = {
    {"ABORT", "'NO CARRIER'"},
    {"ABORT", "'NO DIALTONE'"},
    {"ABORT", "'ERROR'"},
    {"ABORT", "'NO ANSWER'"},
    {"ABORT", "'BUSY'"},
    {"ABORT", "'Invalid Login'"},
    {"ABORT", "'Login incorrect'"},
    {"TIMEOUT", "'60'"},
    {"''", "'ATZ'"},
    {"'OK'", "'AT+CGDCONT=1,\"IP\",\"CMNET\"'"},
    {"'OK'", "'ATDT*99***1#'"},
    {"'CONNECT'", "''"},
};
constexpr size_t kChatField = 9;

std::string build_chat_script() {
  std::string script;
  for (const ChatLine& line : kChat) {
    std::string expect = line.expect;
    // "ABORT" has 5 characters and gets 4 spaces. The size test matters because resize would cut a
    // field longer than kChatField.
    if (expect.size() < kChatField) expect.resize(kChatField, ' ');
    script += expect + line.send + "\n";
  }
  return script;
}

struct OperatorCode {
  const char* network;
  uint32_t code;
};
// The first three digits of the IMSI; the network codes in kOperators are compared with the two
// digits after them.
constexpr const char* kHomeCountry = "432";
constexpr OperatorCode kOperators[] = {
    {"11", ZEL_OPERATOR_MCI},
    {"35", ZEL_OPERATOR_IRANCELL},
    {"20", ZEL_OPERATOR_RIGHTEL},
};

struct OperatorApn {
  uint32_t code;
  const char* apn;
};
// Keyed by the codes kOperators yields. An operator added there without a row here gets
// kDefaultApn.
constexpr OperatorApn kApns[] = {
    {ZEL_OPERATOR_MCI, "mcinet"},
    {ZEL_OPERATOR_IRANCELL, "mtnirancell"},
    {ZEL_OPERATOR_RIGHTEL, "rightel"},
};
constexpr const char* kDefaultApn = "internet";

// Shared by the threads that use the module. The mutex is not recursive, so code that runs with it
// held must not call a function here that locks it again; zel_gprs_check_status and
// zel_gprs_read_operator take no lock for that reason.
struct GprsModuleState {
  ZelMutex lock = PTHREAD_MUTEX_INITIALIZER;
  // The last known values are written under the lock and also answered
  // without it, when the lock stays busy.
  std::atomic<uint8_t> ppp_seen_up{0};
  // The sockets whose connect was counted; their number is the count.
  std::vector<int32_t> connected;
  std::atomic<uint32_t> mobile_operator{ZEL_OPERATOR_NONE};
  // Tick of the last operator read. It also decides when the signal may be read again, but only
  // zel_gprs_get_operator moves it forward.
  uint32_t operator_tick = 0;
  std::atomic<uint8_t> signal_level{ZEL_GPRS_NO_SIGNAL};
  uint32_t segment_size = kSegmentSize;
};

GprsModuleState& state() {
  // Built on the first call, which C++ makes thread-safe, and then the same object for the life of
  // the process.
  static GprsModuleState instance;
  return instance;
}

bool refresh_due(const GprsModuleState& s, uint32_t now) {
  // The unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x1800 it
  // gives 0x1900, 6400 ticks, so a read is due. An open connection holds off every re-read,
  // however old the values are.
  return s.connected.empty() && now - s.operator_tick > kRefreshTicks;
}

// +CSQ 0 to 31 (99 unknown) to the level 0 to 5.
uint8_t level_of_csq(uint8_t raw) {
  // The unknown mark must be tested first, since 99 is also above kCsqTop and would otherwise give
  // full signal.
  if (raw == kCsqUnknown) return ZEL_GPRS_NO_SIGNAL;
  if (raw <= 1) return 0;
  if (raw > kCsqTop) return kTopLevel;
  // Here raw is 2 to 30, in steps of six: 2 to 7 give 0, 8 to 13 give 1, and 26 to 30 give 4.
  // Level 5 comes only from the test above, from 31 on.
  return static_cast<uint8_t>((raw - 2) / 6);
}

// The PPP account of the deployment, used as user name and password; empty
// when the deployment has none.
void ppp_account(char (&account)[kAccountSize]) {
  account[0] = '\0';
  // A missing account does not stop the opening: the buffer is emptied again, whatever the failed
  // read left in it, and PPP is tried with empty texts.
  if (zel_deployment_get("gprs", "ppp-account", account, sizeof account) != ZEL_OK) {
    account[0] = '\0';
    ZEL_LOG(ZEL_LOG_WARNING, "No PPP account in the deployment data");
  }
}

// Runs with the module lock held by zel_gprs_open. Each stage needs the one before it: power,
// control channel, SIM, attach, PPP. The timeout is not a total: the attach wait and the final PPP
// wait each start their own timer with the full timeout_ms.
ResultCode open_internal(uint32_t slot, uint32_t timeout_ms) {
  if (zel_gprs_is_available() == 0) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "GPRS is NOT available!");
    return ZEL_FAILURE;
  }
  int result = wnet_power_on();
  if (result != 0) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "Error in GSMOpen: 0x%x", static_cast<unsigned>(result));
    return ZEL_FAILURE;
  }
  if (wnet_init(kControlChannel) != 0) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "Cannot select sim: %d", static_cast<int>(slot + 1));
    return ZEL_FAILURE;
  }

  TickTimer timer = 0;
  zel_datetime_setTimer(&timer, kSimWaitMs);
  do {
    if (zel_datetime_checkTimer(timer) == 3) {
      ZEL_LOG(ZEL_LOG_CRITICAL, "SIMCARD %d NOT AVAILABLE", static_cast<int>(slot + 1));
      return kNoSim;
    }
    result = wnet_checksim();
    // A clear "no SIM" ends the wait at once; other errors are taken as a modem still starting and
    // asked again every 100 ms until the second is over.
    if (result == WNET_NO_SIM) return kNoSim;
    if (result != 0) zel_sys_delay(kPollMs);
  } while (result != 0);

  zel_datetime_setTimer(&timer, timeout_ms);
  for (;;) {
    // Tried before the timer is looked at, so at least one attach request goes out however short
    // the timeout is.
    result = wnet_set_attached(1);
    if (result == 0) break;
    if (zel_datetime_checkTimer(timer) == 3) {
      ZEL_LOG(ZEL_LOG_CRITICAL, "Get Reg State Timeout : 0x%x", static_cast<unsigned>(result));
      return ZEL_TIMEOUT;
    }
    zel_sys_delay(kPollMs);
  }

  char account[kAccountSize];
  ppp_account(account);
  result = ppp_open(kDataChannel, zel_gprs_chat_script(), account, account, kPppAuthentication,
                    static_cast<int>(timeout_ms));
  std::memset(account, 0, sizeof account);
  // PPP being started does not yet mean the link is up, so its state is polled here. With
  // timeout_ms 0 this wait has no limit.
  if (result == 0) result = zel_gprs_check_status(0, timeout_ms);
  // The exact cause goes only to the log. A timeout of the PPP wait also becomes ZEL_FAILURE, so
  // ZEL_TIMEOUT from an opening means the attach.
  if (result != 0) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "GPRS Opening failed ... 0x%x", static_cast<unsigned>(result));
    return ZEL_FAILURE;
  }
  return ZEL_OK;
}

}  // namespace

uint8_t zel_gprs_is_available() { return 1; }

ResultCode zel_gprs_open(uint32_t slot, uint32_t, uint32_t timeout_ms) {
  GprsModuleState& s = state();
  const ResultCode locked = zel_thread_mutex_lock(&s.lock, ZEL_WAIT_FOREVER);
  if (locked != ZEL_OK) return locked;
  const ResultCode result = open_internal(slot, timeout_ms);
  zel_thread_mutex_unlock(&s.lock);
  return result;
}

uint8_t zel_gprs_is_open() {
  if (zel_gprs_is_available() == 0) return 0;
  GprsModuleState& s = state();
  // A caller can wait about two seconds in all: one for the lock, then one for a link that is
  // down.
  if (zel_thread_mutex_lock(&s.lock, kIsOpenLockMs) != ZEL_OK) return s.ppp_seen_up;
  // A link that stays down for the whole check is recorded as down, so that
  // a dropped link is reopened.
  TickTimer timer = 0;
  zel_datetime_setTimer(&timer, kIsOpenCheckMs);
  uint8_t up = 0;
  for (;;) {
    // A link that is up answers on the first pass without delay; only a link that is down keeps
    // the lock for the whole check.
    if (ppp_check(kDataChannel) == 0) {
      up = 1;
      break;
    }
    if (zel_datetime_checkTimer(timer) == 3) break;
    zel_sys_delay(kPollMs);
  }
  s.ppp_seen_up = up;
  zel_thread_mutex_unlock(&s.lock);
  return up;
}

ResultCode zel_gprs_close() {
  if (zel_gprs_is_available() == 0) return ZEL_FAILURE;
  ZEL_LOG(ZEL_LOG_INFO, "closing gprs...");
  // PPP runs over the modem, so it is stopped before the power goes. Sockets already counted stay
  // counted until zel_gprs_disconnect is called for each.
  ppp_close(kDataChannel);
  return static_cast<ResultCode>(wnet_power_down());
}

ResultCode zel_gprs_check_status(uint32_t, uint32_t timeout_ms) {
  TickTimer timer = 0;
  zel_datetime_setTimer(&timer, timeout_ms);
  for (;;) {
    // The timer is looked at before the link, so once the time is up the answer is a timeout
    // without a last check. Zero skips the timer altogether.
    if (timeout_ms != 0 && zel_datetime_checkTimer(timer) == 3) return ZEL_TIMEOUT;
    if (ppp_check(kDataChannel) == 0) return ZEL_OK;
    zel_sys_delay(kPppPollMs);
  }
}

ResultCode zel_gprs_connect(int32_t* connection, uint8_t blocking, const char* host, uint16_t port) {
  if (connection == nullptr) return ZEL_BAD_ARGUMENT;
  if (zel_socket_open(connection) != ZEL_OK) return ZEL_NET_FAILURE_174;
  GprsModuleState& s = state();
  // Held through the connect itself, so a status-bar getter called meanwhile gives up after 100 ms
  // and answers the last known values.
  const ResultCode locked = zel_thread_mutex_lock(&s.lock, ZEL_WAIT_FOREVER);
  if (locked != ZEL_OK) return locked;
  // The first step that fails skips the rest, so segment size and blocking mode are in place
  // before the connect starts.
  ResultCode result = zel_socket_set_max_segment_size(*connection, s.segment_size);
  if (result == ZEL_OK) result = zel_socket_set_blocking(*connection, blocking);
  if (result == ZEL_OK) result = zel_socket_connect(*connection, host, port);
  // A socket number is entered once at most. -1 must stay out, because zel_gprs_disconnect returns
  // early for it and would never remove it.
  if (*connection != -1 && result == ZEL_OK &&
      std::find(s.connected.begin(), s.connected.end(), *connection) == s.connected.end()) {
    s.connected.push_back(*connection);
  }
  ZEL_LOG(ZEL_LOG_INFO, "Connected count: %d", static_cast<int>(s.connected.size()));
  zel_thread_mutex_unlock(&s.lock);
  return result == ZEL_OK ? ZEL_OK : ZEL_NOT_CONNECTED;
}

ResultCode zel_gprs_disconnect(int32_t connection) {
  if (connection == -1) return ZEL_OK;
  GprsModuleState& s = state();
  // The entry goes before the socket is closed. After the close the number can be given to a new
  // socket, and erasing then could drop that one from the count.
  if (zel_thread_mutex_lock(&s.lock, ZEL_WAIT_FOREVER) == ZEL_OK) {
    // Only a socket its connect counted lowers the count: a failed connect
    // that is disconnected must not make the count drift.
    std::erase(s.connected, connection);
    zel_thread_mutex_unlock(&s.lock);
  }
  return zel_socket_close(connection);
}

uint32_t zel_gprs_read_operator() {
  char imsi[kImsiSize] = {};
  if (wnet_read_simcardIMSI(imsi, sizeof imsi) != 0) return ZEL_OPERATOR_NONE;
  if (std::strncmp(imsi, kHomeCountry, 3) != 0) return ZEL_OPERATOR_NONE;
  for (const OperatorCode& entry : kOperators) {
    // An IMSI starting 43235 passes the country test, and its "35" then gives
    // ZEL_OPERATOR_IRANCELL.
    if (std::strncmp(imsi + 3, entry.network, 2) == 0) return entry.code;
  }
  return ZEL_OPERATOR_NONE;
}

uint32_t zel_gprs_get_operator() {
  GprsModuleState& s = state();
  const uint32_t now = zel_sys_get_tick();
  if (zel_thread_mutex_lock(&s.lock, kGetterLockMs) == ZEL_OK) {
    if (refresh_due(s, now)) {
      // Set even when the read that follows finds no operator, so a failing SIM is not asked again
      // on each status-bar update. ZEL_OPERATOR_NONE then stands until the next read is due.
      s.operator_tick = now;
      s.mobile_operator = zel_gprs_read_operator();
    }
    zel_thread_mutex_unlock(&s.lock);
  }
  return s.mobile_operator;
}

ResultCode zel_gprs_get_signal(uint8_t* level) {
  if (level == nullptr) return ZEL_BAD_ARGUMENT;
  GprsModuleState& s = state();
  if (zel_thread_mutex_lock(&s.lock, kGetterLockMs) != ZEL_OK) {
    *level = s.signal_level;
    return ZEL_OK;
  }
  ResultCode result = ZEL_OK;
  // A caller that wants both values fresh must ask for the signal first: zel_gprs_get_operator
  // moves the tick, after which no read is due here.
  if (refresh_due(s, zel_sys_get_tick())) {
    uint8_t raw = 0;
    int read = wnet_checksim();
    if (read == 0) read = wnet_signal(&raw);
    ZEL_LOG(ZEL_LOG_INFO, "ret: %d, signal: %d", read, static_cast<int>(raw));
    // Without this the 0 preset in raw would be shown as level 0 instead of no signal. The level
    // is filled in even when the read's error is returned.
    if (read != 0) raw = kCsqUnknown;
    s.signal_level = level_of_csq(raw);
    result = static_cast<ResultCode>(read);
  }
  *level = s.signal_level;
  // A connected socket proves there is some signal.
  if (!s.connected.empty() && *level == ZEL_GPRS_NO_SIGNAL) *level = 1;
  zel_thread_mutex_unlock(&s.lock);
  return result;
}

uint32_t zel_gprs_get_network_type() { return 0; }

ResultCode zel_gprs_switch(uint8_t) { return ZEL_OK; }

ResultCode zel_gprs_get_apn(char* out, size_t size) {
  if (out == nullptr || size == 0) return ZEL_BAD_ARGUMENT;
  std::string apn;
  char configured[64] = {};
  if (zel_config_get_text("configuration", "apn", configured, sizeof configured) == ZEL_OK) {
    apn = configured;
  }
  // An empty configured text counts as not set. The default stays when the SIM's operator is
  // unknown or cannot be read.
  if (apn.empty()) {
    apn = kDefaultApn;
    const uint32_t code = zel_gprs_read_operator();
    for (const OperatorApn& entry : kApns) {
      if (entry.code == code) apn = entry.apn;
    }
  }
  zel_str_copy(out, size, apn.c_str());
  ZEL_LOG(ZEL_LOG_INFO, "APN: %s", out);
  // The strict comparison leaves room for the ending NUL: "mtnirancell" has 11 characters and
  // needs a size of 12.
  return apn.size() < size ? ZEL_OK : ZEL_FAILURE;
}

const char* zel_gprs_chat_script() {
  // Built once and kept, so the pointer stays valid for the rest of the process.
  static const std::string script = build_chat_script();
  return script.c_str();
}

int32_t zel_gprs_connected_sockets() {
  GprsModuleState& s = state();
  zel_thread_mutex_lock(&s.lock, ZEL_WAIT_FOREVER);
  const auto count = static_cast<int32_t>(s.connected.size());
  zel_thread_mutex_unlock(&s.lock);
  return count;
}

// Only later connects use the new size; sockets already connected keep theirs.
void zel_gprs_set_max_segment_size(uint32_t size) { state().segment_size = size; }

void zel_gprs_reset_state() {
  GprsModuleState& s = state();
  s.ppp_seen_up = 0;
  // The sockets are forgotten, not closed; a later zel_gprs_disconnect still closes them.
  s.connected.clear();
  s.mobile_operator = ZEL_OPERATOR_NONE;
  s.operator_tick = 0;
  s.signal_level = ZEL_GPRS_NO_SIGNAL;
  s.segment_size = kSegmentSize;
}
