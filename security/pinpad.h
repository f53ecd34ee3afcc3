// The link to an external pin pad.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

// Asks the pin pad for its status: the status byte, its version text (when a
// buffer is given) and its serial text, each cut to its buffer's size; waits
// up to wait_ms. 0 on an answer, 221 on a link failure or an unexpected
// answer.
ResultCode zel_pinpad_Status(uint8_t* status, char* version, size_t version_size, char* serial,
                             size_t serial_size, uint32_t wait_ms);

// True while the link is open and configuration "pinactivate" is on.
uint8_t zel_pinpad_is_active();
// Asks the pin pad to install its own default keys.
ResultCode zel_pinpad_InjectDK(uint32_t wait_ms);
// Sends one working key as the host sent it; type 0 MAC, 1 PIN, 2 data.
ResultCode zel_pinpad_InjectWK(const uint8_t* key, uint32_t length, uint8_t type, uint32_t wait_ms);
ResultCode zel_pinpad_SetEncoding(uint8_t encoding, uint32_t wait_ms);
// Asks the pin pad to abort its pending operation.
ResultCode zel_pinpad_Cancel(uint32_t wait_ms);
// Shows the title and the message on the pin pad and waits for its answer:
// 0, 4 after a read time-out (the pending operation is then cancelled), 221
// on a link failure, or the pin pad's own code.
ResultCode zel_pinpad_show_message(const char* title, const char* message, uint32_t wait_ms);
// Whether the pin pad holds the keys of the key type: *present 1 or 0.
ResultCode zel_pinpad_key_exists(uint8_t* present, uint8_t key_type, uint32_t wait_ms);

// Asks the pin pad for the cardholder's PIN block over the PAN, with the
// prompt shown on it; pin_block is 8 bytes. Waits up to wait_ms.
ResultCode zel_pinpad_GetPinBlock(uint8_t min_len, uint8_t max_len, const char* pan,
                                  const char* prompt, uint8_t* pin_block, uint32_t wait_ms);
// True when the pin-pad link has input waiting.
uint8_t zel_pinpad_is_ready();
// Pin-pad mode: serves one request waiting on the link; *key receives the
// key it stands for ('C' for a cancel request).
ResultCode zel_pinpad_handle_key(uint8_t* key, uint32_t wait_ms);

// One file the pin pad holds: name and version text.
struct PinpadFileRecord {
  char name[41];
  char version[21];
};
// The files the pin pad holds, at most `capacity` records; *count the number
// written. 0 or a link failure.
ResultCode zel_pinpad_list_files(PinpadFileRecord* files, uint32_t capacity, uint32_t* count,
                                 uint32_t wait_ms);
// Sends the data-directory file `local_file` to the pin pad under `name`;
// the pin pad's result, or a failure when the file cannot be read.
ResultCode zel_pinpad_update(const char* name, const char* local_file, uint32_t wait_ms);

ResultCode zel_pinpad_init();
ResultCode zel_pinpad_close();
// Closes and reopens the link and asks the pin pad's status.
ResultCode zel_pinpad_reload();
