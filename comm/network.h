// The network manager: one connection handle per host destination over the
// medium in use, the connect state machine that brings a handle up, the
// connection manager's take / send / receive / give-back operations, and
// the periodic network worker that keeps the configured medium open.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/datetime.h"
#include "core/result.h"

// Host destinations a handle is made for.
enum NetworkDestination : uint32_t {
  ZEL_DEST_FINANCIAL = 0,
  ZEL_DEST_TMS = 1,
  ZEL_DEST_FINANCIAL_2 = 2,
  ZEL_DEST_CHANNEL_MANAGER = 3,
  ZEL_DEST_UNUSED_4 = 4,
  ZEL_DEST_UNUSED_5 = 5,
  ZEL_DEST_LINK_CHECK = 6,
  ZEL_DEST_KEY_SERVER = 7,
  ZEL_DEST_ULMIR2 = 8,
  ZEL_DEST_TMS_2 = 9,
  // 10 to 15: commands of the network dongle.
  ZEL_DEST_DONGLE_FIRST = 10,
  ZEL_DEST_DONGLE_LAST = 15,
};

// Steps of the connect state machine; 8, 9 and 10 are final.
enum ConnectState : uint32_t {
  ZEL_CONNECT_START = 0,
  ZEL_CONNECT_TRY = 1,
  ZEL_CONNECT_PREPARE = 2,
  ZEL_CONNECT_DIAL = 3,
  ZEL_CONNECT_WAIT_DIALED = 4,
  ZEL_CONNECT_CONNECT = 5,
  ZEL_CONNECT_WAIT_CONNECTED = 6,
  ZEL_CONNECT_RETRY = 7,
  ZEL_CONNECT_ERROR = 8,
  ZEL_CONNECT_CLOSED = 9,
  ZEL_CONNECT_CONNECTED = 10,
};

// The service byte of a dongle frame header, by destination.
enum DongleServiceCode : uint32_t {
  ZEL_DONGLE_NONE = 0,
  ZEL_DONGLE_HOST = 1,
  ZEL_DONGLE_TMS = 2,
  ZEL_DONGLE_TMS_2 = 3,
  ZEL_DONGLE_COMMAND_4 = 4,
  ZEL_DONGLE_COMMAND_5 = 5,
  ZEL_DONGLE_COMMAND_6 = 6,
  ZEL_DONGLE_COMMAND_7 = 7,
  ZEL_DONGLE_COMMAND_9 = 9,
  ZEL_DONGLE_COMMAND_10 = 10,
};

// Communication types ("ct" and the type in use).
inline constexpr uint32_t ZEL_COMM_LAN = 1;
inline constexpr uint32_t ZEL_COMM_PPP = 2;
inline constexpr uint32_t ZEL_COMM_HDLC = 3;
inline constexpr uint32_t ZEL_COMM_GPRS = 4;
inline constexpr uint32_t ZEL_COMM_LAN_DIALUP = 6;
inline constexpr uint32_t ZEL_COMM_WIFI = 7;
inline constexpr uint32_t ZEL_COMM_LAN_WIFI = 10;
inline constexpr uint32_t ZEL_COMM_WIFI_DIALUP = 11;
inline constexpr uint32_t ZEL_COMM_WIFI_GPRS = 12;
inline constexpr uint32_t ZEL_COMM_DONGLE = 51;
// The longest receive that the dongle's answer header is read before: a
// length prefix. A caller wanting more reads that header itself.
inline constexpr uint32_t ZEL_DONGLE_LONGEST_PREFIX = 8;
inline constexpr uint32_t ZEL_COMM_TLS = 58;

// Medium operations of a handle. An operation the medium lacks is empty.
using NetworkDialOp = ResultCode (*)(uint32_t handshake, const char* number, const char* user,
                                     const char* password, uint32_t timeout_ms);
using NetworkIsDialedOp = ResultCode (*)();
using NetworkConnectOp = ResultCode (*)(int32_t* connection, uint8_t blocking, const char* host,
                                        uint16_t port);
using NetworkStatusOp = ResultCode (*)(int32_t connection, uint32_t wait);
using NetworkDisconnectOp = ResultCode (*)(int32_t connection);
using NetworkSendOp = ResultCode (*)(int32_t connection, const uint8_t* bytes, uint32_t length,
                                     uint32_t timeout_ms, uint8_t cancellable);
using NetworkReceiveOp = ResultCode (*)(int32_t connection, uint8_t* buffer, uint32_t* size,
                                        uint32_t timeout_ms, uint8_t cancellable);
using NetworkFlushOp = ResultCode (*)(int32_t connection);

inline constexpr size_t ZEL_NET_HOST_SIZE = 16;
inline constexpr size_t ZEL_NET_DIAL_SIZE = 20;
inline constexpr size_t ZEL_NET_USER_SIZE = 32;

// One connection to one destination. Its caller is its only user between
// zel_network_get_handle and zel_network_close.
struct NetworkHandle {
  uint32_t comm_type;
  uint32_t dongle_service;
  int32_t connection;
  char host[ZEL_NET_HOST_SIZE];
  uint16_t port;
  uint32_t handshake;
  char dial_numbers[2][ZEL_NET_DIAL_SIZE];
  char user[ZEL_NET_USER_SIZE];
  char password[ZEL_NET_USER_SIZE];
  uint8_t dial_index;
  uint32_t dial_timeout;   // for the link-check destination: the pause after a check
  uint32_t connect_timeout;
  uint32_t send_timeout;
  uint32_t receive_timeout;
  uint32_t state;   // ConnectState
  ResultCode result;
  int32_t tries_left;
  TickTimer step_timer;
  uint32_t queue;
  NetworkDialOp dial;
  NetworkIsDialedOp is_dialed;
  NetworkConnectOp connect;
  NetworkStatusOp status;
  NetworkDisconnectOp disconnect;
  NetworkSendOp send;
  NetworkReceiveOp receive;
  NetworkFlushOp flush;
  uint32_t nii;
  uint32_t destination;
};

// Handles.

// A new handle for the destination over the type in use (TLS on top when
// tls is not 0), born closed (state 9, the open error as result) while the
// medium's last open failed, except for the link-check destination. Null
// only when memory runs out.
NetworkHandle* zel_network_create(uint32_t destination, uint8_t tls);
// Disconnects (unless closed) and frees the handle: 1, so that the destroy
// task ends after one step.
uint32_t zel_network_destroy(NetworkHandle* handle);
uint32_t zel_network_get_nii(const NetworkHandle* handle);
uint32_t zel_network_get_handle_priority(const NetworkHandle* handle);
// The handle to use for the transaction type: a new handle for destination
// 8 (its connect started) for a type of the second credit-purchase service
// when the handle is for another destination and the type in use is not 3,
// else the handle itself; the NII is updated on the one returned. When the
// answer differs from the handle given, the caller holds both and must give
// both back with zel_network_close: a handle never closed keeps the network
// worker from ever running again. Null for a null handle.
NetworkHandle* zel_network_update_handle_by_type(NetworkHandle* handle, uint32_t type);
void zel_network_update_nii(NetworkHandle* handle, uint32_t type);

// The connection manager.

// zel_network_get_priority_handle(destination, 1, 1).
NetworkHandle* zel_network_get_handle(uint32_t destination);
// A new handle whose tasks run on the queue, TLS by "ssl" (exactly 1, and
// not over dial-up); its connect is queued when start is not 0. Every
// handle taken must be given back with zel_network_close.
NetworkHandle* zel_network_get_priority_handle(uint32_t destination, uint32_t queue, uint8_t start);
// Queues the handle's connect task (it holds less urgent queues back until a
// destroy task ends): 0, or 2 when the queue is full.
ResultCode zel_network_start_connect(NetworkHandle* handle);
// Gives the handle back: with cancel, a connect still under way ends with 4;
// then its destroy task is queued. The queueing result.
ResultCode zel_network_close(NetworkHandle* handle, uint8_t cancel);
// 0 when connected and the medium still answers; that answer otherwise; 2
// when the handle is not connected.
ResultCode zel_network_connect_successful(NetworkHandle* handle);
// 257 when the handle's type has no such operation; else the link's result.
ResultCode zel_network_send(NetworkHandle* handle, const uint8_t* bytes, uint32_t length,
                            uint8_t cancellable);
// *length: in the bytes wanted (0 over the dongle: the whole payload), out
// the bytes got.
ResultCode zel_network_receive(NetworkHandle* handle, uint8_t* buffer, uint32_t* length,
                               uint8_t cancellable);
void zel_network_flush(NetworkHandle* handle);
// The dongle frame header steps of send and receive; 0 for other types. The
// receive step reads the answer header only for at most 8 bytes wanted; 2
// when that header is short, failed or not marked.
ResultCode zel_network_pre_send(NetworkHandle* handle, uint32_t length);
ResultCode zel_network_pre_receive(NetworkHandle* handle, uint32_t* length);

// The connect state machine.

// One step from the state given; the next state. Sleeps at most 100 ms.
uint32_t zel_network_connect_step(uint32_t state, NetworkHandle* handle);
// The connect task's step: 0 poll again, 1 done.
uint32_t zel_network_connect_sync(NetworkHandle* handle);
// The connect task's finish: a connect not final ends in 8 with 4. 1.
uint32_t zel_network_connect_interrupt(NetworkHandle* handle);
// Closes the handle's connection and leaves the handle closed (state 9)
// for its holder, after an exchange whose answer did not come or was
// refused: what the peer still sends there (a late answer) can then never
// be read as the answer of a later request. zel_network_reconnect opens a
// new one.
void zel_network_drop_connection(NetworkHandle* handle);
// Brings the handle back to connected on the calling thread within 40 s,
// with the tries the first connect left; the handle's result.
ResultCode zel_network_reconnect(NetworkHandle* handle);
// The same as a connect of its own: from the start, with a whole count of
// tries ("nrc", "nprc"), for a holder whose connection was closed before it
// sent anything on it (a connection another exchange dropped).
ResultCode zel_network_connect_again(NetworkHandle* handle);
// Steps until 8 or 10; 9 at once when the medium is down or failed with
// 174 or 180.
uint32_t zel_network_connect_until_done(uint32_t state, NetworkHandle* handle);

// The network worker.

// Creates the module state, requests a reload and queues the worker on
// queue 3 (periodic). The queueing result.
ResultCode zel_network_initialize();
// One pass: 0 poll again, 1 this cycle is over.
uint32_t zel_network_worker(void* argument);
// Runs whenever the worker task ends: reopens a medium found down.
void zel_network_worker_finish(void* argument);
// The communication type in use (1 LAN, 2 PPP, 3 HDLC, 4 GPRS, 7 Wi-Fi,
// 51 dongle; a combined type 6, 10, 11, 12 only when it has no single
// medium).
uint32_t zel_network_get_type();
// Asks the worker to reopen the medium on its next pass; 0.
ResultCode zel_network_reload();
// 2 when no reload is requested, else zel_network_initialize's result.
ResultCode zel_network_check_for_reload();
// Waits up to 5000 ms, in 100 ms steps, until the first open has ended; 0.
ResultCode zel_network_wait_init_done();
// With "ct" and "pcomt" both 6 or both 10, waits up to 40,000 ms for the
// link check's first result; 0.
ResultCode zel_network_wait_dual_connection_check();
// Turns "pcomt" 1 into 3 and 3 into 1, requesting a reload when it changed;
// the result of reading "pcomt".
ResultCode zel_network_manual_switch_lan_dialup();
// Closes PPP when "ct" and "pcomt" are both 6.
ResultCode zel_network_check_ppp_close();
// The modem in HDLC mode with the "hcs" handshake (10 when absent).
ResultCode zel_network_modem_open();
// Records the SIM's roaming state ("roamingst", a TMS call when home).
ResultCode zel_network_check_sim_roaming();

// Media operations of the worker and the open-error texts.

// The selected SIM slot, then the other one when it fails and
// "simautosearch" is set (which slot opened is kept). 180 when no SIM.
ResultCode zel_network_gprs_open();
ResultCode zel_network_gprs_open_simcard(uint32_t slot);
ResultCode zel_network_wifi_open();
// Closes a PPP line left open, then answers whether the HDLC line is up.
uint8_t zel_network_dialup_check();
ResultCode zel_network_lan_dialup_open();
ResultCode zel_network_lan_dialup_close();
uint8_t zel_network_lan_dialup_check();
ResultCode zel_network_lan_wifi_open();
ResultCode zel_network_lan_wifi_close();
uint8_t zel_network_lan_wifi_check();
ResultCode zel_network_wifi_dialup_open();
ResultCode zel_network_wifi_dialup_close();
uint8_t zel_network_wifi_dialup_check();
ResultCode zel_network_wifi_gprs_open();
ResultCode zel_network_wifi_gprs_close();
uint8_t zel_network_wifi_gprs_check();
// Makes the type the type in use, redrawing the status icons when it changed.
void zel_network_set_active_type(uint32_t type);
// The dial string: prefix, "," when there is one, "fmac", the number; 2
// (out empty) when it would not fit in out's size bytes.
ResultCode zel_network_set_phone_number(char* out, size_t size, const char* number_key,
                                        const char* prefix_key);
// Hands the error text of the type and result to the thread manager; types
// without a text for the result show nothing.
void zel_network_open_error(uint32_t type, ResultCode result);
// 1, with a reload requested, for the critical results 174 and 178; else 0.
uint8_t zel_network_handle_critical_error(ResultCode result);

// Queries.

// 1 when the type in use is one of the Ethernet types (1, 6, 10), else 0.
uint8_t zel_network_using_ethernet();
// 0 fast (LAN, Wi-Fi, a fast mobile network), 1 slow, 2 the dongle.
uint32_t zel_network_get_connection_speed(const NetworkHandle* handle);
// The tick of the last connect start.
uint32_t zel_network_get_connect_time();
// The terminal's address, gateway and mask (each into size bytes when not
// null) from Ethernet, else Wi-Fi; 257 when neither is in use.
ResultCode zel_network_get_network_params(char* address, char* gateway, char* mask, size_t size);
// Brings up the Ethernet interface with the configured addresses.
ResultCode zel_network_ethernet_open();
// Forgets the saved Wi-Fi connection (section "wifi", key "wlcs"); the Wi-Fi
// layer's result.
ResultCode zel_network_reset_hw();
// Asks the modem for its operator (1, 2, 3 for the three mobile operators,
// other values none), keeps it in "local"/"curop" and answers it.
int32_t zel_network_save_gprs_operator();
// After a failed exchange over GPRS, at most once a day: asks the SIM's
// credit and tells the user when it is spent.
void zel_network_check_error();

// USSD and SIM queries, run as a worker task behind the wait screen.
using NetworkUssdQuery = ResultCode (*)(char* out, size_t size);
// The query's result; 2 at once when its task cannot be queued.
ResultCode zel_network_ussd_handle(NetworkUssdQuery query, char* out, size_t size);
ResultCode zel_network_ussd_get_balance(char* out, size_t size);
// The SIM's number with its leading '0'.
ResultCode zel_network_ussd_get_sim_number(char* out, size_t size);
ResultCode zel_network_ussd_get_serial_number(char* out, size_t size);
ResultCode zel_network_ussd_get_imei(char* out, size_t size);
ResultCode zel_network_ussd_get_imsi(char* out, size_t size);

// Tests: the module as in a new process (no worker queued, nothing
// installed), and a look at the worker's counters.
void zel_network_reset_state();
struct NetworkWorkerView {
  uint8_t reload_requested;
  uint8_t open_done;
  ResultCode last_open_error;
  int32_t open_failures;
  int32_t connect_failures;
  uint32_t retry_ms;   // the last back-off armed
  uint32_t open_delay_ms;
};
NetworkWorkerView zel_network_worker_view();
