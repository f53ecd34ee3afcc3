// The terminal-management client.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

struct NetworkHandle;

ResultCode zel_tms_init();
// One TMS call over its own network handle: 0, 4 cancelled, else a failure.
ResultCode zel_tms_main(uint32_t kind, uint8_t flag);
// 0 when no call is due, else the kind of the call (1, 5, 6 or 7).
uint32_t zel_tms_check();
// One request of the given type and message id (8 bytes) on the handle;
// the first failure, else the send's result.
ResultCode zel_tms_send(NetworkHandle* handle, uint16_t type, const uint8_t* message_id);
// One response, read in passes of at most pass_size bytes, each network read
// at most read_size; the message id (8 bytes) is updated. The parser's last
// status, 173 without the length, or the network's failure.
ResultCode zel_tms_receive(NetworkHandle* handle, uint32_t read_size, uint32_t pass_size,
                           uint8_t* message_id);
// Poll of the connection wait: the Cancel key ends the wait, else 100 ms.
void zel_tms_wait_connect();
// Hands one configuration pair received from the management server to the
// configuration update; its result.
ResultCode zel_tms_manager_set_config(const char* name, const char* value);
// 1 when an update is pending: "tms"/"need update" or "tms"/"schedule"
// holds a non-zero number; else 0.
uint8_t zel_tms_update_needed();
// Marks that the management server is to be called for an update: "tms"
// "connect" and "need update" become 1 unless they are already. The first
// failing write's code, else 0.
ResultCode zel_tms_set_update_needed();
// Forgets the TMS state (last connect now, stored names and totals, the
// buffer files); 0.
ResultCode zel_tms_reset();
