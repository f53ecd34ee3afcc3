// The secure-socket layer. This terminal has no TLS library: the layer
// answers its fixed values, and its handles carry nothing (connect 175,
// send 172, receive 173).
#pragma once

#include <cstdint>

#include "core/result.h"

// Its set-up: the layer keeps no state of its own; 0.
ResultCode zel_ssl_init();
ResultCode zel_ssl_close();

// The communication type under the TLS layer: not kept; 58 is answered.
ResultCode zel_ssl_set_communication(uint32_t type);
uint32_t zel_ssl_get_communication();
ResultCode zel_ssl_connected(int32_t connection);
// The medium operations of TLS handles.
ResultCode zel_ssl_connect(int32_t* connection, uint8_t blocking, const char* host, uint16_t port);
ResultCode zel_ssl_get_status(int32_t connection, uint32_t wait);
ResultCode zel_ssl_disconnect(int32_t connection);
ResultCode zel_ssl_send(int32_t connection, const uint8_t* bytes, uint32_t length,
                        uint32_t timeout_ms, uint8_t cancellable);
ResultCode zel_ssl_receive(int32_t connection, uint8_t* buffer, uint32_t* size,
                           uint32_t timeout_ms, uint8_t cancellable);
ResultCode zel_ssl_flush(int32_t connection);
