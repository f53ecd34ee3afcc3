// The wire format of the conversation with the management server: the
// request builder, which turns the terminal's state into one frame, and the
// streaming response parser, which takes the answer in passes as they arrive
// and carries out each payload. Big-endian integers; FS separates entries
// and header fields, GS a name from its value, RS closes a header, block or
// payload. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "tms/manager.h"

inline constexpr uint8_t ZEL_TMS_FS = 0x1C;
inline constexpr uint8_t ZEL_TMS_GS = 0x1D;
inline constexpr uint8_t ZEL_TMS_RS = 0x1E;

inline constexpr uint32_t ZEL_TMS_FRAME_CAPACITY = 614400;
// The most bytes held between passes, and the most a pass brings.
inline constexpr uint32_t ZEL_TMS_HELD_MAX = 307200;
inline constexpr uint32_t ZEL_TMS_UPLOAD_MAX = 307200;
inline constexpr size_t ZEL_TMS_MESSAGE_ID_SIZE = 8;
inline constexpr size_t ZEL_TMS_HEADER_FIELD_MAX = 511;
inline constexpr size_t ZEL_TMS_CONFIG_FIELD_MAX = 127;
// Responses in a row that carry nothing to do before the call is failed: a
// server answering only empty responses would hold the terminal forever.
inline constexpr int32_t ZEL_TMS_EMPTY_RESPONSES_MAX = 3;

// Request blocks and response payloads.
inline constexpr uint16_t ZEL_TMS_BLOCK_UPLOAD = 0x4001;
inline constexpr uint16_t ZEL_TMS_BLOCK_RESUME = 0x4002;
inline constexpr uint16_t ZEL_TMS_BLOCK_VERSIONS = 0x4003;
inline constexpr uint16_t ZEL_TMS_BLOCK_EMPTY = 0x4004;
inline constexpr uint16_t ZEL_TMS_BLOCK_CONFIG = 0x4005;
inline constexpr uint32_t ZEL_TMS_PAYLOAD_SEND_FILE = 0x5001;
inline constexpr uint32_t ZEL_TMS_PAYLOAD_DELETE = 0x5002;
inline constexpr uint32_t ZEL_TMS_PAYLOAD_GET_FILE = 0x5003;
inline constexpr uint32_t ZEL_TMS_PAYLOAD_SCHEDULE = 0x5004;
inline constexpr uint32_t ZEL_TMS_PAYLOAD_FINISH = 0x5005;
inline constexpr uint32_t ZEL_TMS_PAYLOAD_CONFIG = 0x5006;
inline constexpr uint32_t ZEL_TMS_PAYLOAD_RESET = 0x5007;

struct ZelTmsRequest {
  uint8_t data[ZEL_TMS_FRAME_CAPACITY];
  uint32_t position;
};

struct ZelTmsResponse {
  uint8_t buffer[ZEL_TMS_FRAME_CAPACITY];
  uint32_t held;
  uint32_t remaining;
  uint8_t header_read;
  uint32_t payload_type;
  uint8_t in_file;
  uint32_t file_saved;
  uint32_t file_length;
  char file_name[ZEL_TMS_NAME_SIZE];
  uint8_t handled_payload;   // a payload of this response was carried out
};

// A zeroed request with its position at 4; 2 when memory is short.
ResultCode zel_tms_protocol_init_request(ZelTmsRequest** request);
// The filler of the empty block (0x4004): its data is nothing, so it writes
// nothing into the request; no request asks for the block. 0, or 2 for no
// request.
ResultCode zel_tms_protocol_fill_empty(ZelTmsRequest* request);
// Writes the whole frame: header, the blocks due (a block that cannot be
// filled is left out), digest and length. A null message id sends 8 zero
// bytes and starts a new call. Fails only when the serial number cannot be
// read (that code) or the frame would not fit (2).
ResultCode zel_tms_protocol_fill(ZelTmsRequest* request, uint16_t type, const uint8_t* message_id,
                                 const char* terminal_code);
ResultCode zel_tms_protocol_get_request_data(const ZelTmsRequest* request, const uint8_t** data,
                                             uint32_t* length);
ResultCode zel_tms_protocol_clear_request(ZelTmsRequest** request);

// A zeroed response expecting `length` bytes; 2 when memory is short, or for
// the third response in a row that brings nothing (here: length 0).
ResultCode zel_tms_protocol_init_response(uint32_t length, ZelTmsResponse** response);
// Where the next received bytes go (room for ZEL_TMS_HELD_MAX of them); 2
// with "Out of memory!" once more than that are held.
ResultCode zel_tms_protocol_get_response_data(ZelTmsResponse* response, uint8_t** write);
// Handles the `count` bytes just appended and what was held before them:
// 0 handled (a whole response: the call goes on), 0x7E00 more bytes needed,
// 0x7E01 finished, 0x7E02 restart, else the failure that ends the call.
// `message_id` (8 bytes, may be null) receives the response's message id.
ResultCode zel_tms_protocol_extract(ZelTmsResponse* response, uint32_t count,
                                    uint8_t* message_id);
ResultCode zel_tms_protocol_clear_response(ZelTmsResponse** response);

// Forgets the count of empty responses, for tests.
void zel_tms_protocol_reset_state();
