// The mobile-data medium: the GSM modem with its SIM, the packet-network
// attach and the PPP link, the GPRS sockets of host connections, and the
// modem queries of the status bar (operator, signal). One lock guards the
// modem: open, connect and disconnect wait for it without limit; the
// status-bar getters wait at most 100 ms (is-open 1000 ms) and otherwise
// answer the last known values.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

// Operator codes from the SIM's IMSI (country 432).
inline constexpr uint32_t ZEL_OPERATOR_NONE = 0;
inline constexpr uint32_t ZEL_OPERATOR_MCI = 1;
inline constexpr uint32_t ZEL_OPERATOR_IRANCELL = 2;
inline constexpr uint32_t ZEL_OPERATOR_RIGHTEL = 3;

// The signal level of an unknown signal.
inline constexpr uint8_t ZEL_GPRS_NO_SIGNAL = 0xFF;

// 1: the terminal has a GSM modem.
uint8_t zel_gprs_is_available();
// Powers the modem, waits up to a second for the SIM, up to timeout_ms for
// the attach, then starts PPP and waits up to timeout_ms for it. 0; -1 when
// no SIM is found; 10 when the attach did not come; 2 for the other
// failures. The slot only names the SIM in the log; the baud is not used.
ResultCode zel_gprs_open(uint32_t slot, uint32_t baud, uint32_t timeout_ms);
// 1 when the PPP link answers within a second, else 0 (also when it was up
// before: a dropped link reads as closed). When the lock stays busy for a
// second, the last answer.
uint8_t zel_gprs_is_open();
// Stops PPP and powers the modem down: the power-down's result.
ResultCode zel_gprs_close();
// 0 once the PPP link is up; 10 when timeout_ms passed first (0 waits
// without limit).
ResultCode zel_gprs_check_status(uint32_t unused, uint32_t timeout_ms);
// The connect operation of GPRS handles: a new socket into *connection
// (174 when none can be made, the socket then stays -1), segment size,
// blocking mode and connect; 0 when the connect succeeded or started (the
// socket is then counted as connected), else 175. The socket made stays with
// the caller, who disconnects it.
ResultCode zel_gprs_connect(int32_t* connection, uint8_t blocking, const char* host, uint16_t port);
// Closes the socket; a socket its connect counted is no longer counted.
// 0 for -1, else the close's result.
ResultCode zel_gprs_disconnect(int32_t connection);
// The operator of the SIM, read again at most once a minute and only while
// no GPRS socket is connected; the last one read otherwise.
uint32_t zel_gprs_get_operator();
// The operator of the SIM's IMSI now; ZEL_OPERATOR_NONE when it cannot be
// read or is of no known operator.
uint32_t zel_gprs_read_operator();
// The modem's signal as a level 0 to 5, ZEL_GPRS_NO_SIGNAL for none (shown
// as 1 while a GPRS socket is connected); read again only when an operator
// read is due (see zel_gprs_get_operator), which this does not move. The
// re-read's result (the SIM's or the modem's), or 0.
ResultCode zel_gprs_get_signal(uint8_t* level);
// The mobile network kind the modem reports: 0.
uint32_t zel_gprs_get_network_type();
// Selecting a SIM slot: 0, nothing is switched.
ResultCode zel_gprs_switch(uint8_t slot);
// The access point name: the configuration's "apn", else the operator's
// own. 0, or 2 when it did not fit in size bytes.
ResultCode zel_gprs_get_apn(char* out, size_t size);

// The chat script handed to PPP, for tests.
const char* zel_gprs_chat_script();
// The number of sockets counted as connected, for tests.
int32_t zel_gprs_connected_sockets();
// The segment size asked of each GPRS socket (1460); tests set one the
// stack refuses.
void zel_gprs_set_max_segment_size(uint32_t size);
// The module as in a new process, for tests.
void zel_gprs_reset_state();
