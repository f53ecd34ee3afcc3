// The cash-register (PC-POS) link: the peripheral channel named by the
// configuration, one request frame at a time in one of three framings
// ("pcpose": 1 morvanid, 2 saman, 3 parsian) read into g_cash_request, the
// request type turned into a pseudo key for the input poll, and replies
// written from a message in the morvanid framing. Runs on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "devices/channel.h"

// CashProtocol, the framing in force.
inline constexpr uint32_t ZEL_CASH_OFF = 0;
inline constexpr uint32_t ZEL_CASH_MORVANID = 1;   // 16-byte header, data, SHA-1 trailer
inline constexpr uint32_t ZEL_CASH_SAMAN = 2;      // 0x02, a length byte, the body
inline constexpr uint32_t ZEL_CASH_PARSIAN = 3;    // four decimal digits of length, the body

inline constexpr uint32_t ZEL_CASH_DATA_SIZE = 66560;
inline constexpr uint32_t ZEL_CASH_HEADER_SIZE = 16;
inline constexpr uint32_t ZEL_CASH_DIGEST_SIZE = 20;
inline constexpr uint32_t ZEL_CASH_FRAME_SIZE =
    ZEL_CASH_HEADER_SIZE + ZEL_CASH_DATA_SIZE + ZEL_CASH_DIGEST_SIZE;

// Message types.
inline constexpr uint32_t ZEL_CASH_TRANSACTION = 0x02F9;
inline constexpr uint32_t ZEL_CASH_TRANSACTION_REPLY = 0x0962;
inline constexpr uint32_t ZEL_CASH_INQUIRY = 0x0B6C;
inline constexpr uint32_t ZEL_CASH_STATUS_INQUIRY = 0x8081;   // sub_type of an inquiry
inline constexpr uint32_t ZEL_CASH_PRINT = 0x7070;
inline constexpr uint32_t ZEL_CASH_REPORT = 0x5050;
inline constexpr uint32_t ZEL_CASH_VERSION = 0xFFFF;
inline constexpr uint32_t ZEL_CASH_NOTIFICATION = 0x0080;
inline constexpr uint32_t ZEL_CASH_CANCEL = 0x0FF8;
inline constexpr uint32_t ZEL_CASH_PURCHASE = 0x4570;         // sub_type of saman and parsian requests

// Pseudo keys of the input poll.
inline constexpr uint8_t ZEL_CASH_KEY_ACTION = 127;
inline constexpr uint8_t ZEL_CASH_KEY_STATUS = 128;
inline constexpr uint8_t ZEL_CASH_KEY_NOTIFICATION = 129;
inline constexpr uint8_t ZEL_CASH_KEY_CANCEL = 'C';

struct CashMessage {
  uint32_t type;
  uint32_t sub_type;
  uint8_t version;
  char id[9];
  uint32_t length;                         // data bytes
  uint8_t data[ZEL_CASH_DATA_SIZE + 1];    // room for the NUL the reader puts behind the data
};

// CashStatus: what a status inquiry reports.
inline constexpr uint32_t ZEL_CASH_STATUS_READY = 0;
inline constexpr uint32_t ZEL_CASH_STATUS_CARD_WAIT = 1;
inline constexpr uint32_t ZEL_CASH_STATUS_CONFIRMING = 2;
inline constexpr uint32_t ZEL_CASH_STATUS_CARD_TAKEN = 3;

extern CashMessage g_cash_request;
extern CashMessage g_cash_response;
extern uint32_t g_cash_protocol;          // "pcpose" as read at open
extern uint8_t g_cash_version;            // "pcposv": the version byte of every reply
extern CommunicationHandle g_cash_handle;
extern uint8_t g_cash_buffer[ZEL_CASH_FRAME_SIZE];   // the raw frame as received
extern uint32_t g_cash_status;

// Opens the link from the configuration; 2 when it is off ("pcpose" 0) or
// its channel kind is unset or unknown, else the channel's result.
ResultCode zel_cash_init();
// Closes the link (the network dongle first when both share COM2).
ResultCode zel_cash_close();
// Non-zero when the link has input waiting.
uint8_t zel_cash_is_ready();
ResultCode zel_cash_flush_rx();
// One step of the frame reader, never waiting: takes what the link has of
// the frame in progress (only its bytes: a request sent right behind it
// stays in the link) and keeps it for the next call. 181 while the frame is
// incomplete. A complete frame goes into g_cash_request (cleared first:
// type, sub_type, length, data and a NUL behind it); 2 for a malformed or
// over-long frame or a digest that does not match, and for a frame not
// completed within the time-out of its first step or left quiet for the byte
// gap (dropped with the link's input, logged); the link's own failure when
// it failed.
ResultCode zel_cash_read_message(uint32_t timeout_ms);

// A frame in progress is dropped after this long without a byte, within its
// overall time-out.
inline constexpr uint32_t ZEL_CASH_BYTE_GAP_MS = 500;

// Where the frame reader takes its bytes: the link in service, any other
// byte stream elsewhere. `read` fills up to `wanted` bytes within the
// time-out and sets *got to the count received (fewer when the input ran
// out); `flush` drops the input not yet read.
struct CashByteSource {
  ResultCode (*read)(void* context, uint8_t* buffer, uint32_t wanted, uint32_t timeout_ms,
                     uint32_t* got);
  void (*flush)(void* context);
  void* context;
};

// zel_cash_read_message on another source, with the framing given: the
// link's reads are this function on the link.
ResultCode zel_cash_read_frame(uint32_t protocol, const CashByteSource* source,
                               uint32_t timeout_ms);
// One step of the frame reader (zel_cash_read_message) and, once a frame is
// complete, its pseudo key: 127 action, 128 status inquiry, 129
// notification, 'C' cancel. 0 with a key, 181 while the frame is
// incomplete, 257 for another type, the read's failure otherwise. The idle
// loop and every poll of the main thread use this one.
ResultCode zel_cash_poll_request(uint8_t* key, uint32_t timeout_ms);
// Non-zero while a frame has begun and is not complete: the idle loop keeps
// stepping the reader (and so ends a frame that stopped) without new input.
uint8_t zel_cash_frame_in_progress();
// The same, stepped until the frame is complete or dropped (2 also when no
// byte came within the byte gap): for a caller that may wait.
ResultCode zel_cash_handle_request(uint8_t* key, uint32_t timeout_ms);
// Frames and writes the message in the morvanid framing; 0 without writing
// for saman and parsian, 2 for another protocol or data longer than a frame
// holds.
ResultCode zel_cash_write_message(uint32_t protocol, const CashMessage* message,
                                  CommunicationHandle* handle, uint32_t timeout_ms);
// 0 when the last 20 bytes of the frame are the digest of the rest, 2 when
// not, 257 for a frame of 20 bytes or less.
ResultCode zel_cash_check_digest(const uint8_t* frame, uint32_t total);
// SHA-1 of the first `length` bytes. The length is 16 bits on both sides of
// the link: a frame beyond 65,535 bytes is digested over its length modulo
// 65,536.
ResultCode zel_cash_digest(const uint8_t* buffer, uint16_t length,
                           uint8_t digest[ZEL_CASH_DIGEST_SIZE]);
// Ends an exchange: a TCP peer's connection is closed after its reply.
ResultCode zel_cash_end_write(CommunicationHandle* handle);
// The channel the reply to the request read last goes out on, once that
// request is to be served. On a TCP listener it is that request's own
// connection, taken out of the listener until zel_cash_finish_exchange: a
// register that connects while it is served neither replaces it nor waits
// behind it (its request is read, and answered, on its own connection).
// Other kinds: the link itself. Requests sent on the served connection
// behind it are read once it is finished.
CommunicationHandle* zel_cash_begin_exchange();
// After the served request: its connection, when its exchange left it open
// (no reply, or a request waiting behind it), goes back to the listener, or
// is closed when a newer register holds the listener.
void zel_cash_finish_exchange();
ResultCode zel_cash_set_status(uint32_t status);

// The answers to a status inquiry (128), to a notice (129) and to a request
// that asks for service (127) that arrive while a screen or the PIN entry
// waits: served by the application's handlers, which it hands over at
// start-up (the caller keeps the table alive). Only the idle screen serves
// a request; anywhere else it is answered "busy" at once. Each answers its
// handler's result, 2 when none was handed over.
struct CashWaitingReplies {
  ResultCode (*status)(uint32_t timeout_ms);
  ResultCode (*notification)(uint32_t timeout_ms);
  ResultCode (*busy)(uint32_t timeout_ms);
};
void zel_cash_set_waiting_replies(const CashWaitingReplies* replies);
ResultCode zel_cash_answer_status(uint32_t timeout_ms);
ResultCode zel_cash_answer_notification(uint32_t timeout_ms);
ResultCode zel_cash_answer_busy(uint32_t timeout_ms);

// Closes an open link and clears the module's records, for tests.
void zel_cash_reset_state();

// The signal port: "dthd" and a text in one write on a channel opened for
// it ("dtcom", "dtbaudrate") and closed right after.
// Sends one text: 0 when it was written; 2 when the port could not be
// opened, the write failed, or header and text pass 127 characters.
ResultCode zel_cash_send_signal(const char* text);
// Opens the port: 0, or 231 when the channel cannot be opened.
ResultCode zel_cash_init_signal_buffer(CommunicationHandle* handle);
// The header "dthd" followed by the text; 2 when they do not fit in size.
ResultCode zel_cash_get_signal_header(const char* text, char* out, size_t size);
