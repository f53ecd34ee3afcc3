// The absent dial-up modem. Its line operations succeed so that the connect
// loop and the network worker treat a dial-up type like any other medium;
// its data operations fail, so that an exchange over it never reads as one
// that went through.
#include "comm/modem.h"

namespace {

// No frame is ever received.
ResultCode nothing_received(uint32_t* size) {
  if (size != nullptr) *size = 0;
  return ZEL_RECEIVE_FAILED;
}

}  // namespace

ResultCode zel_modem_ppp_open(uint32_t, uint32_t, uint32_t) { return ZEL_OK; }

ResultCode zel_modem_ppp_close() { return ZEL_OK; }

ResultCode zel_modem_ppp_dial(uint32_t, const char*, const char*, const char*, uint32_t) {
  return ZEL_OK;
}

ResultCode zel_modem_ppp_is_dialed() { return ZEL_OK; }

ResultCode zel_modem_ppp_connect(int32_t*, uint8_t, const char*, uint16_t) { return ZEL_OK; }

ResultCode zel_modem_ppp_connected() { return ZEL_OK; }

ResultCode zel_modem_ppp_get_status(int32_t, uint32_t) { return ZEL_OK; }

ResultCode zel_modem_ppp_disconnect(int32_t) { return ZEL_OK; }

ResultCode zel_modem_ppp_send(int32_t, const uint8_t*, uint32_t, uint32_t, uint8_t) {
  return ZEL_SEND_FAILED;
}

ResultCode zel_modem_ppp_receive(int32_t, uint8_t*, uint32_t* size, uint32_t, uint8_t) {
  return nothing_received(size);
}

ResultCode zel_modem_ppp_flush(int32_t) { return ZEL_OK; }

uint8_t zel_modem_ppp_is_open() { return 1; }

ResultCode zel_modem_hdlc_open(uint32_t) { return ZEL_OK; }

uint8_t zel_modem_hdlc_is_open() { return 1; }

ResultCode zel_modem_hdlc_close() { return ZEL_OK; }

ResultCode zel_modem_hdlc_dial(uint32_t, const char*, const char*, const char*, uint32_t) {
  return ZEL_OK;
}

ResultCode zel_modem_hdlc_is_dialed() { return ZEL_OK; }

ResultCode zel_modem_hdlc_disconnect(int32_t) { return ZEL_OK; }

ResultCode zel_modem_hdlc_send(int32_t, const uint8_t*, uint32_t, uint32_t, uint8_t) {
  return ZEL_SEND_FAILED;
}

ResultCode zel_modem_hdlc_receive(int32_t, uint8_t*, uint32_t* size, uint32_t, uint8_t) {
  return nothing_received(size);
}

ResultCode zel_modem_hdlc_receive_size(int32_t, uint32_t* size) { return nothing_received(size); }

ResultCode zel_modem_hdlc_flush(int32_t) { return ZEL_OK; }
