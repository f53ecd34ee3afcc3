// The network dongle on the second serial port.
#pragma once

#include <cstdint>

#include "core/result.h"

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

// Commands and screens of the dongle menu.
ResultCode zel_dongle_tms();
ResultCode zel_dongle_restart();
ResultCode zel_dongle_sleep();
ResultCode zel_dongle_get_net_config();
ResultCode zel_dongle_show_device_status();
ResultCode zel_dongle_show_net_status();
