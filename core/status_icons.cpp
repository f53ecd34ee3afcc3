// The status-bar icon gatherers. The link values are cached between calls:
// the modem is asked only while the worker is idle, so the status bar never
// competes with a connection for it.
#include "core/status_icons.h"

#include <atomic>

#include "core/battery.h"
#include "core/debug.h"
#include "core/thread_manager.h"
#include "storage/configuration.h"

namespace {

// Network types of the communication subsystem.
constexpr uint32_t kEthernet = 1;
constexpr uint32_t kPpp = 2;
constexpr uint32_t kDialUp = 3;
constexpr uint32_t kMobileData = 4;
constexpr uint32_t kWifi = 7;
constexpr uint32_t kEthernetWifi = 10;
constexpr uint32_t kWifiDialUp = 11;
constexpr uint32_t kWifiMobileData = 12;
constexpr uint32_t kDongle = 51;
constexpr uint32_t kUsb = 52;

// Reported through link_kind for each Wi-Fi case below; it is not a network type, where plain
// Wi-Fi is 7.
constexpr uint32_t kLinkWifi = 5;
// Also the starting value in refresh_mobile_cache, so a source that answers ZEL_OK without writing
// a level shows as no signal.
constexpr uint8_t kNoSignal = 255;
constexpr uint8_t kDongleAnswers = 255;
constexpr uint8_t kDongleSilent = 1;
constexpr size_t kSsidSize = 64;

// No link and nothing pending: the sources of a process whose start-up has
// handed none over.
constexpr StatusIconSources kNoSources = {
    [] { return uint32_t{0}; },
    [](uint8_t*) { return ZEL_FAILURE; },
    [] { return uint32_t{0}; },
    [] { return int32_t{0}; },
    [](char*, size_t) { return ZEL_FAILURE; },
    [](const char*, int16_t*) { return ZEL_FAILURE; },
    [](uint8_t*) { return ZEL_FAILURE; },
    [] { return ResultCode{0}; },
};

// Set once at start-up, before the gatherers run.
std::atomic<const StatusIconSources*> g_default_sources{&kNoSources};

// The cache outlives each call: what one gathering stores, a later one can draw without asking the
// modem. The initial sources are read when the instance is built, at the first state() call; a
// later change of default arrives through the setter.
struct IconState {
  const StatusIconSources* sources = g_default_sources.load();
  IconId operator_icon = ZEL_ICON_NO_OPERATOR;
  IconId signal_icon = ZEL_ICON_SIGNAL_0;
  uint32_t network_kind = kMobileData;
  int16_t wifi_quality = 0;
};

IconState& state() {
  static IconState instance;
  return instance;
}

// Appends one icon; false when the list is full.
bool append(IconId* list, size_t list_size, uint32_t* count, IconId icon) {
  // A full list leaves both the list and the count untouched.
  if (*count >= list_size) return false;
  list[(*count)++] = icon;
  return true;
}

// The worker is busy with the modem (searching, registering, dialling).
bool modem_busy(uint32_t worker_state) { return worker_state >= 1 && worker_state <= 3; }

// 255 has to be tested first, or it would fall through to the strongest icon. Levels 0 and 1 share
// one icon, 2 and 3 have their own, and 4 to 254 share the last: level 3 gives ZEL_ICON_SIGNAL_0 +
// 3, level 9 gives + 4. The signal icon ids must therefore stay consecutive.
IconId signal_of_level(uint8_t level) {
  if (level == kNoSignal) return ZEL_ICON_SIGNAL_0;
  if (level <= 1) return ZEL_ICON_SIGNAL_0 + 1;
  if (level <= 3) return ZEL_ICON_SIGNAL_0 + level;
  return ZEL_ICON_SIGNAL_0 + 4;
}

// Unlike a modem level, a quality outside 1 to 5 counts as no signal: 6 gives ZEL_ICON_SIGNAL_0,
// not the strongest icon.
IconId signal_of_quality(int16_t quality) {
  if (quality >= 1 && quality <= 3) return ZEL_ICON_SIGNAL_0 + static_cast<IconId>(quality);
  if (quality == 4 || quality == 5) return ZEL_ICON_SIGNAL_0 + 4;
  return ZEL_ICON_SIGNAL_0;
}

IconId operator_icon_of(int32_t mobile_operator) {
  switch (mobile_operator) {
    case 1: return ZEL_ICON_MCI;
    case 2: return ZEL_ICON_MTN;
    case 3: return ZEL_ICON_RIGHTEL;
    default: return ZEL_ICON_NO_OPERATOR;
  }
}

// Asks the modem for its signal, network kind and operator into the cache.
void refresh_mobile_cache() {
  IconState& s = state();
  uint8_t level = kNoSignal;
  // The signal is asked first: when that fails, the other two questions are skipped and the cache
  // returns to its initial values.
  if (s.sources->gprs_signal(&level) != ZEL_OK) {
    s.operator_icon = ZEL_ICON_NO_OPERATOR;
    s.signal_icon = ZEL_ICON_SIGNAL_0;
    s.network_kind = kMobileData;
    return;
  }
  s.signal_icon = signal_of_level(level);
  s.network_kind = s.sources->gprs_network_type();
  s.operator_icon = operator_icon_of(s.sources->gprs_operator());
  // Without a known operator the network kind just read is dropped for the plain mobile-data one.
  if (s.operator_icon == ZEL_ICON_NO_OPERATOR) s.network_kind = kMobileData;
}

void refresh_wifi_quality() {
  IconState& s = state();
  char ssid[kSsidSize] = {};
  const ResultCode connected = s.sources->wifi_connected_ssid(ssid, sizeof ssid);
  // Three outcomes: a connected network updates the quality, ZEL_FAILURE clears it, and any other
  // code keeps the value of the previous call.
  if (connected == ZEL_OK) {
    s.sources->wifi_online_quality(ssid, &s.wifi_quality);
  } else if (connected == ZEL_FAILURE) {
    s.wifi_quality = 0;
  }
  if (s.wifi_quality > 0) {
    ZEL_LOG(ZEL_LOG_INFO, "connected_wifi_ssid : %s and signal_indx : %d", ssid, s.wifi_quality);
  }
}

}  // namespace

// The count is read as well as written: icons go after the entries already counted, so the caller
// must set it beforehand. With *count at 2, the first icon lands in list[2] and the count becomes
// 3.
ResultCode zel_thread_manager_fast_get_icons(IconId* list, size_t list_size, uint32_t* count,
                                             uint8_t* battery_capacity) {
  if (list == nullptr || count == nullptr) return ZEL_BAD_ARGUMENT;
  // Combined with &=, which does not short-circuit, so gathering goes on after an icon has failed
  // to fit.
  bool fits = true;
  const uint32_t worker_state = zel_thread_manager_get_state();
  if (zel_bat_battery_exists() == 1) {
    uint8_t percent = 0;
    const ResultCode read = zel_bat_get_battery_capacity(&percent);
    // Optional output, written before the result is checked; without a battery it is left as the
    // caller set it.
    if (battery_capacity != nullptr) *battery_capacity = percent;
    if (read == ZEL_OK) {
      uint8_t level = 0;
      if (zel_bat_battery_is_charging() == 1) {
        fits &= append(list, list_size, count, ZEL_ICON_CHARGING);
      } else {
        zel_bat_scale_level(percent, &level);
        // The scaled level is itself the icon id, so the battery icons must keep the ids that
        // match the levels.
        fits &= append(list, list_size, count, level);
      }
    }
  }
  switch (worker_state) {
    case 0:
    case 4:
      fits &= append(list, list_size, count, ZEL_ICON_IDLE);
      break;
    case 1:
    case 2:
    case 3:
      // Only network type 4 shows this icon; the combined type 12 adds nothing while the worker is
      // in states 1 to 3.
      if (state().sources->network_type() == kMobileData) {
        fits &= append(list, list_size, count, ZEL_ICON_GPRS);
      }
      break;
    case 5:
      fits &= append(list, list_size, count, ZEL_ICON_CONNECT);
      break;
    case 6:
      fits &= append(list, list_size, count, ZEL_ICON_SEND);
      break;
    case 7:
      fits &= append(list, list_size, count, ZEL_ICON_RECEIVE);
      break;
    default:
      break;
  }
  return fits ? ZEL_OK : ZEL_FAILURE;
}

ResultCode zel_thread_manager_slow_get_icons(IconId* list, size_t list_size, uint32_t* count,
                                             uint32_t* link_kind) {
  if (list == nullptr || count == nullptr || link_kind == nullptr) return ZEL_BAD_ARGUMENT;
  IconState& s = state();
  bool fits = true;
  *link_kind = kMobileData;
  // Read once, so the busy test and the idle test below judge the same state.
  const uint32_t worker_state = zel_thread_manager_get_state();
  fits &= append(list, list_size, count,
                 zel_config_soundIsOn() == 1 ? ZEL_ICON_SPEAKER : ZEL_ICON_MUTE);
  switch (s.sources->network_type()) {
    case kEthernet:
      fits &= append(list, list_size, count, ZEL_ICON_LAN);
      break;
    case kPpp:
    case kDialUp:
      fits &= append(list, list_size, count, ZEL_ICON_TELEPHONE);
      break;
    case kMobileData:
    case kWifiMobileData:
      // In states 1 to 3 no signal or operator icon is added and link_kind keeps its preset. State
      // 0 refreshes the cache first; from state 4 up the cached icons are drawn as they are.
      if (modem_busy(worker_state)) break;
      if (worker_state == 0) refresh_mobile_cache();
      fits &= append(list, list_size, count, s.signal_icon);
      *link_kind = s.network_kind;
      if (s.operator_icon != ZEL_ICON_NO_OPERATOR) {
        fits &= append(list, list_size, count, s.operator_icon);
      }
      break;
    case kWifi:
    case kEthernetWifi:
    case kWifiDialUp:
      *link_kind = kLinkWifi;
      // Asked in every worker state, since this does not go through the modem.
      refresh_wifi_quality();
      s.signal_icon = signal_of_quality(s.wifi_quality);
      fits &= append(list, list_size, count, s.signal_icon);
      break;
    case kDongle: {
      uint8_t signal = 0;
      s.sources->dongle_signal(&signal);
      // Any other byte keeps the signal icon already cached.
      if (signal == kDongleAnswers) s.signal_icon = ZEL_ICON_DONGLE_UP;
      else if (signal == kDongleSilent) s.signal_icon = ZEL_ICON_DONGLE_DOWN;
      fits &= append(list, list_size, count, s.signal_icon);
      break;
    }
    case kUsb:
      fits &= append(list, list_size, count, ZEL_ICON_USB);
      break;
    default:
      break;
  }
  // These two come last, so they are the first to be lost when the list is nearly full.
  if (s.sources->update_needed() == 1) fits &= append(list, list_size, count, ZEL_ICON_UPDATE);
  if (zel_debug_get_output() != ZEL_LOG_OFF) fits &= append(list, list_size, count, ZEL_ICON_DEBUG);
  return fits ? ZEL_OK : ZEL_FAILURE;
}

// Replaces the sources in use as well, so an earlier zel_status_icons_set_sources no longer
// applies. Only the pointer is kept: the table must outlive its use.
void zel_status_icons_set_default_sources(const StatusIconSources* sources) {
  g_default_sources = sources != nullptr ? sources : &kNoSources;
  state().sources = g_default_sources.load();
}

// Null goes back to the default sources; the cached icons stay until the next refresh.
void zel_status_icons_set_sources(const StatusIconSources* sources) {
  state().sources = sources != nullptr ? sources : g_default_sources.load();
}

// The new state reads the default sources again, so substituted ones are dropped while the default
// itself remains.
void zel_status_icons_reset_state() { state() = IconState{}; }
