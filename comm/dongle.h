// The network dongle on the second serial port.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

struct NetworkHandle;

// The dongle's network-status answer, each text cut to its room.
struct DongleNetStatus {
  char status[16];
  char ssid[32];
  char ip[16];
  char mask[16];
  char gateway[16];
  char dns[16];
};

// Closes the serial link to the dongle.
ResultCode zel_dongle_close();
// 255 in *signal when the dongle answers its status request, 1 when not.
ResultCode zel_dongle_get_signal(uint8_t* signal);

// The medium operations of network handles over the dongle, and its open,
// is-open (1: up) and close for the network worker.
ResultCode zel_dongle_open();
uint8_t zel_dongle_is_open();
ResultCode zel_dongle_connect(int32_t* connection, uint8_t blocking, const char* host,
                              uint16_t port);
ResultCode zel_dongle_status(int32_t connection, uint32_t wait);
ResultCode zel_dongle_disconnect(int32_t connection);
ResultCode zel_dongle_send(int32_t connection, const uint8_t* bytes, uint32_t length,
                           uint32_t timeout_ms, uint8_t cancellable);
ResultCode zel_dongle_receive(int32_t connection, uint8_t* buffer, uint32_t* size,
                              uint32_t timeout_ms, uint8_t cancellable);
ResultCode zel_dongle_flushRx(int32_t connection);

// The last IP address a network status gave ("0.0.0.0" before), and the
// net-up flag the status task keeps.
ResultCode zel_dongle_get_ip(char* ip, size_t size);
uint8_t zel_dongle_is_net_up();
// The network status on the worker (queue 1): sets net-up on "UP".
ResultCode zel_dongle_net_status_async(NetworkHandle* handle);
uint32_t zel_dongle_net_status_task(void* argument);
// Queues the status on a handle of its own and waits for it: 0 when it
// answered (at once with the last stored result on the worker itself).
ResultCode zel_dongle_probe();

// Commands: the network status on a connected handle of destination 12; the
// device status (four texts) into a 1,024-byte buffer; a configuration
// payload of seven texts; the default configuration.
ResultCode zel_dongle_net_status(NetworkHandle* handle, DongleNetStatus* status);
ResultCode zel_dongle_device_status(uint8_t* answer, uint32_t* length);
ResultCode zel_dongle_net_config(const uint8_t* payload, uint32_t length);
ResultCode zel_dongle_reset_net_config();

// Commands and screens of the dongle menu.
ResultCode zel_dongle_tms();
ResultCode zel_dongle_restart();
ResultCode zel_dongle_sleep();
ResultCode zel_dongle_get_net_config();
ResultCode zel_dongle_show_device_status();
ResultCode zel_dongle_show_net_status();

// Tests: the module as in a new process.
void zel_dongle_reset_state();
