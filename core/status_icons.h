// The status-bar icons: the thread manager's two gatherers decide which icons
// of the display's icon set the status bar shows, in order. The fast one
// reads the battery and what the worker is doing; the slow one the sound,
// the network link with its signal and operator, a pending management update
// and the log. Both run on the main thread while the worker changes the
// state word.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

// An icon of the display's set (the display declares the same type).
using IconId = uint32_t;

// The two gatherers append at most this many icons together.
inline constexpr size_t ZEL_STATUS_ICONS_MAX = 7;

inline constexpr IconId ZEL_ICON_CHARGING = 4;
inline constexpr IconId ZEL_ICON_DEBUG = 5;
inline constexpr IconId ZEL_ICON_LAN = 6;
inline constexpr IconId ZEL_ICON_MCI = 7;
inline constexpr IconId ZEL_ICON_MTN = 8;
inline constexpr IconId ZEL_ICON_RIGHTEL = 9;
inline constexpr IconId ZEL_ICON_MUTE = 10;
inline constexpr IconId ZEL_ICON_SPEAKER = 11;
inline constexpr IconId ZEL_ICON_TELEPHONE = 12;
inline constexpr IconId ZEL_ICON_UPDATE = 13;
inline constexpr IconId ZEL_ICON_USB = 14;
inline constexpr IconId ZEL_ICON_SIGNAL_0 = 15;   // 15 to 19: no bar to four bars
inline constexpr IconId ZEL_ICON_IDLE = 20;
inline constexpr IconId ZEL_ICON_SEND = 21;
inline constexpr IconId ZEL_ICON_RECEIVE = 22;
inline constexpr IconId ZEL_ICON_CONNECT = 23;
inline constexpr IconId ZEL_ICON_GPRS = 24;
inline constexpr IconId ZEL_ICON_DONGLE_UP = 29;
inline constexpr IconId ZEL_ICON_DONGLE_DOWN = 30;
inline constexpr IconId ZEL_ICON_NO_OPERATOR = 31;   // never drawn

// Appends the battery icon (when the terminal has a battery: its capacity
// goes to *battery_capacity, else that is left untouched) and the worker's
// icon to list[*count...]. 0, or 2 when an icon did not fit in list_size.
ResultCode zel_thread_manager_fast_get_icons(IconId* list, size_t list_size, uint32_t* count,
                                             uint8_t* battery_capacity);
// Appends the sound, link, signal, operator, update and log icons and sets
// *link_kind (4 mobile data, 5 Wi-Fi, or the modem's network kind). The
// modem is asked only while the worker is idle; otherwise the cached signal
// and operator are shown. 0, or 2 when an icon did not fit.
ResultCode zel_thread_manager_slow_get_icons(IconId* list, size_t list_size, uint32_t* count,
                                             uint32_t* link_kind);

// Where the gatherers read the network and the management client. The
// start-up hands the communication subsystem's and the management client's
// services over as the default; tests put their own in. Without any, no link
// and no update icon is shown.
struct StatusIconSources {
  uint32_t (*network_type)();
  ResultCode (*gprs_signal)(uint8_t* level);
  uint32_t (*gprs_network_type)();
  int32_t (*gprs_operator)();
  ResultCode (*wifi_connected_ssid)(char* name, size_t size);
  ResultCode (*wifi_online_quality)(const char* name, int16_t* quality);
  ResultCode (*dongle_signal)(uint8_t* signal);
  // 1 while a management update is pending.
  ResultCode (*update_needed)();
};
// The sources the gatherers use from now on and after every null below; the
// caller keeps the table alive.
void zel_status_icons_set_default_sources(const StatusIconSources* sources);
// Null puts the default sources back.
void zel_status_icons_set_sources(const StatusIconSources* sources);
// The cached link values and sources of a new process, for tests.
void zel_status_icons_reset_state();
