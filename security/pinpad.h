// The link to an external pin pad, and the serving side of the same protocol
// (pin-pad mode). One message per write: a 4-byte little-endian length, then
// one size-prefixed buffer of the zel_upt schema, at most 8192 bytes in all.
// Everything runs on the main thread; one exchange at a time.
#pragma once

#include <flatbuffers/flatbuffers.h>

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "devices/channel.h"
#include "schemas/upt_generated.h"

inline constexpr size_t ZEL_PINPAD_BUFFER_SIZE = 8192;
inline constexpr size_t ZEL_PINPAD_LOG_SIZE = 256;
// The largest file zel_pinpad_update sends, and its parts.
inline constexpr size_t ZEL_PINPAD_UPDATE_MAX = 8192000;
inline constexpr size_t ZEL_PINPAD_UPDATE_PART = 4096;
inline constexpr size_t ZEL_PINPAD_FILE_NAME_MAX = 40;
inline constexpr size_t ZEL_PINPAD_CHECKSUM_DIGITS = 20;
inline constexpr size_t ZEL_PINPAD_FILE_LIST_MAX = 128;

// A message builder that can tell whether its buffer is finished: the
// writer sends only finished buffers.
class UptBuilder : public flatbuffers::FlatBufferBuilder {
 public:
  bool is_finished() const { return finished; }
};

// One file held by the pin pad.
struct PinpadFileEntry {
  char name[ZEL_PINPAD_FILE_NAME_MAX + 1];
  char checksum[ZEL_PINPAD_CHECKSUM_DIGITS + 1];
  uint32_t length;
};

// The link's state, visible for the serving side and the tests.
extern CommunicationHandle g_pinpad_handle;
// Aligned: a received body is read in place.
alignas(8) extern uint8_t g_pinpad_buffer[ZEL_PINPAD_BUFFER_SIZE];
extern uint32_t g_pinpad_buffer_size;
extern char g_output_log[ZEL_PINPAD_LOG_SIZE];
extern uint8_t g_pinpad_status;
extern uint8_t g_pinpad_encoding;

// Opens the link from "pinpade", "pinpadc" and "pinpadbaudrate": 0 opened, 2
// not enabled, 221 no channel given or the channel did not open (logged). A
// TCP listener (56) takes its port from "dtport", a TCP client (1) connects
// to "dtip":"dtport".
ResultCode zel_pinpad_init();
// Closes and opens again, then asks the status (a busy pin pad gets a
// Cancel); a failure is shown. The re-open's or the status's result.
ResultCode zel_pinpad_reload();
ResultCode zel_pinpad_close();
// True when the link has input waiting; never waits.
uint8_t zel_pinpad_is_ready();
// True while the link is open and configuration "pinactivate" is on.
uint8_t zel_pinpad_is_active();
// Writes the builder's finished size-prefixed buffer in one write: 0, 2 (no
// finished buffer, or over 8192 bytes), or the channel's result.
ResultCode zel_pinpad_write_buffer(UptBuilder& builder, uint32_t timeout_ms);
// Reads one message into g_pinpad_buffer, its size prefix included (the
// body's fields are aligned from the prefix), the body's size into
// g_pinpad_buffer_size. 0; 2 for a short message or a message longer than
// 8192 bytes (the input is dropped); 4 when the cancel key ended the wait; 10
// when nothing came in time; or the channel's failure. The time-out covers
// the whole message, not each of its reads.
ResultCode zel_pinpad_read(uint32_t timeout_ms);

// Client operations. Each drops unread input, sends one request and waits
// for its answer: 0 with the outputs filled; 221 for a link failure, an
// unreadable answer or an answer of another kind; the pin pad's own non-zero
// result (outputs untouched). Operations that wait on the cardholder wait
// twice the time-out and answer 4 after sending a Cancel when the cancel key
// ends the wait.
ResultCode zel_pinpad_GetPinBlock(uint16_t min_len, uint16_t max_len, const char* pan,
                                  const char* prompt, uint8_t* pin_block, uint32_t wait_ms);
// *key receives the key pressed on the pin pad ('E' enter, 'C' cancel).
ResultCode zel_pinpad_GetData(const char* text, uint8_t* key, uint32_t wait_ms,
                              uint8_t only_ok_cancel);
// iv is 8 bytes or null (8 zero bytes are sent); mac holds mac_size bytes.
ResultCode zel_pinpad_GenerateMAC(const uint8_t* iv, const uint8_t* data, uint32_t length,
                                  uint8_t* mac, size_t mac_size, uint32_t wait_ms);
// The status byte, and the version and serial texts when a buffer is given
// and the pin pad sent a text, each cut to its buffer's size.
ResultCode zel_pinpad_Status(uint8_t* status, char* version, size_t version_size, char* serial,
                             size_t serial_size, uint32_t wait_ms);
// Sends one working key as the host sent it; type 0 MAC, 1 PIN, 2 data.
ResultCode zel_pinpad_InjectWK(const uint8_t* key, uint32_t length, uint8_t type, uint32_t wait_ms);
// Asks the pin pad to form and install its default keys from this
// terminal's serial number; the serial read's failure sends nothing.
ResultCode zel_pinpad_InjectDK(uint32_t wait_ms);
// Deciphered bytes into plain (plain_size bytes; 221 when they do not fit),
// their count into *plain_length.
ResultCode zel_pinpad_DecryptData(uint16_t key_index, const uint8_t* data, uint32_t length,
                                  uint8_t* plain, size_t plain_size, uint32_t* plain_length,
                                  uint32_t wait_ms);
// Whether the pin pad holds the keys of the key type: *present 1 or 0.
ResultCode zel_pinpad_key_exists(uint8_t* present, uint8_t key_type, uint32_t wait_ms);
// The pin pad's files, at most capacity of them, into entries.
ResultCode zel_pinpad_list_files(PinpadFileEntry* entries, uint32_t capacity, uint32_t* count,
                                 uint32_t wait_ms);
// Sends the data-directory file at path to the pin pad as name, in parts of
// 4096 bytes. 0; 94 when the file is missing, empty or over 8,192,000 bytes
// (nothing sent); 221 for a link failure; or the pin pad's result. After the
// last part of a ".cap" package no answer comes: it waits 10 s and answers 0.
ResultCode zel_pinpad_update(const char* name, const char* path, uint32_t wait_ms);
// Asks the pin pad to abort its pending operation.
ResultCode zel_pinpad_Cancel(uint32_t wait_ms);
ResultCode zel_pinpad_SetEncoding(uint8_t encoding, uint32_t wait_ms);
// Shows the title and the message on the pin pad.
ResultCode zel_pinpad_show_message(const char* title, const char* message, uint32_t wait_ms);

// Pin-pad mode. Serves one request waiting on the link: 2 when none could
// be read (or it was left unanswered), 257 for a kind outside 2 to 14 (no
// answer), 4 when a Cancel was answered, else the answer's write result.
ResultCode zel_pinpad_handle_request(uint32_t timeout_ms);
// During a local PIN entry, serves Status (answers 2, no key) and Cancel
// (answers 0 with *key 'C'); 2 when nothing was read, 257 for any other
// request, which is left unanswered.
ResultCode zel_pinpad_handle_key(uint8_t* key, uint32_t timeout_ms);

// The handlers: each builds its answer into the builder (finished,
// size-prefixed) from a verified request body. Device failures are answered
// as 222.
ResultCode zel_pinpad_handle_GetPinBlock(UptBuilder& builder, const zel_upt::GetPinBlockRequest* request, uint32_t timeout_ms);
ResultCode zel_pinpad_handle_GetData(UptBuilder& builder, const zel_upt::GetDataRequest* request, uint32_t timeout_ms);
ResultCode zel_pinpad_handle_GenerateMAC(UptBuilder& builder, const zel_upt::GenerateMACRequest* request, uint32_t timeout_ms);
ResultCode zel_pinpad_handle_Status(UptBuilder& builder, const zel_upt::StatusRequest* request, uint32_t timeout_ms);
ResultCode zel_pinpad_handle_InjectWK(UptBuilder& builder, const zel_upt::InjectWKRequest* request, uint32_t timeout_ms);
ResultCode zel_pinpad_handle_DecryptData(UptBuilder& builder, const zel_upt::DecryptDataRequest* request, uint32_t timeout_ms);
ResultCode zel_pinpad_handle_Cancel(UptBuilder& builder, const zel_upt::CancelRequest* request, uint32_t timeout_ms);
ResultCode zel_pinpad_handle_SetEncoding(UptBuilder& builder, const zel_upt::SetEncodingRequest* request, uint32_t timeout_ms);
ResultCode zel_pinpad_handle_GetKeyStatus(UptBuilder& builder, const zel_upt::GetKeyStatusRequest* request, uint32_t timeout_ms);
ResultCode zel_pinpad_handle_InjectDK(UptBuilder& builder, const zel_upt::InjectDKRequest* request, uint32_t timeout_ms);
ResultCode zel_pinpad_handle_ListFiles(UptBuilder& builder, const zel_upt::ListFilesRequest* request, uint32_t timeout_ms);
ResultCode zel_pinpad_handle_Update(UptBuilder& builder, const zel_upt::UpdateRequest* request, uint32_t timeout_ms);
ResultCode zel_pinpad_handle_ShowMessage(UptBuilder& builder, const zel_upt::ShowMessageRequest* request, uint32_t timeout_ms);

// Back to a new process's state (link closed), for tests.
void zel_pinpad_reset();
