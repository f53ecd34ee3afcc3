// The dial-up modem, in PPP and synchronous (HDLC) mode. This terminal has
// none: opening, dialling and connecting answer success, so that a
// configured dial-up type behaves like a line that is always up, but no byte
// is ever moved: send answers 172 and receive 173 with nothing received.
#pragma once

#include <cstdint>

#include "core/result.h"

ResultCode zel_modem_ppp_open(uint32_t handshake, uint32_t connect_timeout_ms,
                              uint32_t receive_timeout_ms);
ResultCode zel_modem_ppp_close();
ResultCode zel_modem_ppp_dial(uint32_t handshake, const char* number, const char* user,
                              const char* password, uint32_t timeout_ms);
ResultCode zel_modem_ppp_is_dialed();   // 0: the line is up
ResultCode zel_modem_ppp_connect(int32_t* connection, uint8_t blocking, const char* host,
                                 uint16_t port);
ResultCode zel_modem_ppp_connected();
ResultCode zel_modem_ppp_get_status(int32_t connection, uint32_t wait);
ResultCode zel_modem_ppp_disconnect(int32_t connection);
ResultCode zel_modem_ppp_send(int32_t connection, const uint8_t* bytes, uint32_t length,
                              uint32_t timeout_ms, uint8_t cancellable);
// *size becomes 0.
ResultCode zel_modem_ppp_receive(int32_t connection, uint8_t* buffer, uint32_t* size,
                                 uint32_t timeout_ms, uint8_t cancellable);
ResultCode zel_modem_ppp_flush(int32_t connection);
uint8_t zel_modem_ppp_is_open();   // 1

ResultCode zel_modem_hdlc_open(uint32_t handshake);
uint8_t zel_modem_hdlc_is_open();   // 1
ResultCode zel_modem_hdlc_close();
ResultCode zel_modem_hdlc_dial(uint32_t handshake, const char* number, const char* user,
                               const char* password, uint32_t timeout_ms);
ResultCode zel_modem_hdlc_is_dialed();   // 0: the line is up
ResultCode zel_modem_hdlc_disconnect(int32_t connection);
ResultCode zel_modem_hdlc_send(int32_t connection, const uint8_t* bytes, uint32_t length,
                               uint32_t timeout_ms, uint8_t cancellable);
// *size becomes 0.
ResultCode zel_modem_hdlc_receive(int32_t connection, uint8_t* buffer, uint32_t* size,
                                  uint32_t timeout_ms, uint8_t cancellable);
// The length of the next frame into *size: 173 with 0, there is none.
ResultCode zel_modem_hdlc_receive_size(int32_t connection, uint32_t* size);
ResultCode zel_modem_hdlc_flush(int32_t connection);
