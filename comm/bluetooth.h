// The Bluetooth device. This terminal has none: every operation answers 0
// (not connected, nothing received) and changes nothing.
#pragma once

#include <cstdint>

#include "core/result.h"

ResultCode zel_bt_enable();
ResultCode zel_bt_disable();
ResultCode zel_bt_open();
ResultCode zel_bt_close();
ResultCode zel_bt_initialize();
uint8_t zel_bt_is_connected();
ResultCode zel_bt_isReceived(int32_t value);
ResultCode zel_bt_set_password(const char* password);
ResultCode zel_bt_get_password(char* password);
ResultCode zel_bt_send(const uint8_t* bytes, uint32_t length);
ResultCode zel_bt_receive(uint8_t* buffer, uint32_t* length);
uint32_t zel_bt_get_send_timeout();
uint32_t zel_bt_get_recv_timeout();
