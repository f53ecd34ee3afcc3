// The TCP socket layer under every TCP link of the terminal: host
// connections, the link check, and the peripheral channels' client and
// listener. IPv4 stream sockets held by the caller as descriptors, -1 for
// none; the layer keeps no state. Waits are in milliseconds.
#pragma once

#include <cstdint>

#include "core/result.h"

// Creates a blocking socket; 0, or 2 (descriptor -1) when none can be made.
ResultCode zel_socket_open(int32_t* descriptor);
ResultCode zel_socket_set_max_segment_size(int32_t descriptor, uint32_t size);
// Blocking when the flag is 1, non-blocking for any other value.
ResultCode zel_socket_set_blocking(int32_t descriptor, uint8_t blocking);
// 0 when connected or, on a non-blocking socket, when the connect started;
// 174 when the network is unreachable, 175 for any other refusal.
ResultCode zel_socket_connect(int32_t descriptor, const char* address, uint16_t port);
// Polls for the flags given (readable, writable; each may be null) up to the
// wait. 181 when nothing came of what was asked, 175 when the poll fails.
// With an error flag given it is set to whether the socket is in error or
// hung up and the result is 0; without one that state answers 175.
ResultCode zel_socket_check_socket(int32_t descriptor, uint8_t* readable, uint8_t* writable,
                                   uint8_t* error, uint32_t wait_ms);
// 0 once a started connect has completed, 181 while it has not within the
// wait, 175 when it failed.
ResultCode zel_socket_connected(int32_t descriptor, uint32_t wait_ms);
// 1 when input is waiting within the wait and the socket shows no error.
uint8_t zel_socket_can_read(int32_t descriptor, uint32_t wait_ms);
// Sends every byte within the one time-out of the whole send: 0; 10 when it
// passed (also while the peer does not read), 4 on the cancel key (when
// cancellable), 172 when the send fails, 175 for a socket in error.
ResultCode zel_socket_send(int32_t descriptor, const uint8_t* bytes, uint32_t length,
                           uint32_t timeout_ms, uint8_t cancellable);
// Receives exactly *size bytes within the time-out, *size counting what
// arrived: 0; 10 when the time-out passed, 4 on the cancel key (when
// cancellable), 173 when the peer closed or the receive failed.
ResultCode zel_socket_receive(int32_t descriptor, uint8_t* buffer, uint32_t* size,
                              uint32_t timeout_ms, uint8_t cancellable);
// Pushes out what the Nagle algorithm holds back; 0.
ResultCode zel_socket_flush(int32_t descriptor);
// 0, or 2 when the close fails; -1 is not closed and answers 0.
ResultCode zel_socket_close(int32_t descriptor);
// Marks the caller's variable free (-1); 0.
ResultCode zel_socket_free(int32_t* descriptor);
// Non-blocking, reusing the address, bound and listening with a backlog of
// 5; 0 or 2 (or the blocking switch's result).
ResultCode zel_socket_listen(int32_t descriptor, const char* address, uint16_t port);
// An accepted connection, or -1 when none is pending.
int32_t zel_socket_accept(int32_t descriptor);
// Binds the socket to the network interface (at most 15 characters used).
ResultCode zel_socket_bind_to_device(int32_t descriptor, const char* interface_name);
