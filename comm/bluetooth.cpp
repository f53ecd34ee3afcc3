// The Bluetooth device of a terminal without one.
#include "comm/bluetooth.h"

// Answers every call with a constant: no state is kept and no argument is read, so the calls work
// in any order.
ResultCode zel_bt_enable() { return ZEL_OK; }
ResultCode zel_bt_disable() { return ZEL_OK; }
ResultCode zel_bt_open() { return ZEL_OK; }
ResultCode zel_bt_close() { return ZEL_OK; }
ResultCode zel_bt_initialize() { return ZEL_OK; }
uint8_t zel_bt_is_connected() { return 0; }
ResultCode zel_bt_isReceived(int32_t) { return ZEL_OK; }
ResultCode zel_bt_set_password(const char*) { return ZEL_OK; }
// ZEL_OK comes back with the buffer unwritten, so its content is whatever the caller put there.
ResultCode zel_bt_get_password(char*) { return ZEL_OK; }
ResultCode zel_bt_send(const uint8_t*, uint32_t) { return ZEL_OK; }
ResultCode zel_bt_receive(uint8_t*, uint32_t*) { return ZEL_OK; }
uint32_t zel_bt_get_send_timeout() { return 0; }
uint32_t zel_bt_get_recv_timeout() { return 0; }
