// The Ethernet medium. The operating system brings the interface up, so
// opening, testing and closing it answer fixed results; host connections
// over it are plain TCP sockets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

// The settings texts are not applied here: 0.
ResultCode zel_eth_open(const char* dhcp, const char* address, const char* gateway,
                        const char* mask, const char* mode, uint32_t timeout_ms);
// 1: the interface is up.
uint8_t zel_eth_is_open();
ResultCode zel_eth_close();   // 0
ResultCode zel_eth_is_received(uint32_t value);   // 0
ResultCode zel_eth_flush_rec();   // 0
// 1: the cable is in.
uint8_t zel_eth_is_physical_online();

// The connect operation of LAN handles: a new socket into *connection (174
// when none can be made), its blocking mode (175 when refused), then the
// connect's own result.
ResultCode zel_eth_connect(int32_t* connection, uint8_t blocking, const char* host, uint16_t port);
// The status operation of LAN handles: zel_socket_connected's result.
ResultCode zel_eth_get_status(int32_t connection, uint32_t wait);
// The terminal's source address, default gateway and network mask (dotted)
// from the routing table ("ip route"), each into size bytes (at least 16)
// when not null. 0; 2 when the command says nothing or the prefix length is
// not a number up to 32; 257 when a word is missing; the command's failure.
// What was written before a failure stays.
ResultCode zel_eth_get_params(char* source, char* gateway, char* mask, size_t size);
