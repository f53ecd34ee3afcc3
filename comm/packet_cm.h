// The channel manager's packet driver (CM flavour of ISO 8583), which
// carries the transaction types 4144 to 4159: the frame, the message type
// and function code tables, the MAC, the request fields with the blocks of
// fields 48 and 63, and the answer fields with the menu pages and keys.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "financial/transaction.h"

// The function code of the last CM request packed; every CM answer's type
// is derived from it.
extern uint16_t g_packet_last_function_code;
// Menu entries announced by a logon or purchase answer and received in the
// menu pages since; cleared by every fill of type 4144 or 4158 only.
extern uint32_t g_packet_cm_menu_total;
extern uint32_t g_packet_cm_menu_received;

// The largest message the two BCD bytes of the header can announce.
inline constexpr uint32_t ZEL_PACKET_CM_MAX_MESSAGE = 9999;

// Packs the request into `size` bytes of buffer, signs it and sets *length
// to the packed size. 0; 2 when it does not pack (nothing signed) or the MAC
// cannot be computed. The handle is not used: the argument gives this fill
// the shape of the payment switch's, so that both sets fit the request's
// slots.
ResultCode zel_packet_fill_cm(const TransactionRequest* request, uint8_t* buffer, uint32_t size,
                              uint32_t* length, NetworkHandle* handle);
// Unpacks an answer (without its frame header, MAC included) and copies its
// fields into the record. 0; 2 when it does not unpack (nothing copied) or
// a digit field holds a nibble above 9 (the fields copied before it stay).
ResultCode zel_packet_extract_cm(TransactionRecord* response, const uint8_t* bytes,
                                 uint32_t length);
// 0 when the last 8 bytes of the message are the MAC of the bytes before
// them, else 2 (also for a message of 7 bytes or fewer).
ResultCode zel_packet_check_cm(const uint8_t* message, uint16_t length);
// The same under the given key type (the one the answered request chose).
ResultCode zel_packet_check_cm_under(int32_t key_type, const uint8_t* message, uint16_t length);
// Fills, frames and sends: 0 sent, 4 cancelled, 175 not connected, 2 when
// the fill fails or the message passes 9,999 bytes, else the network's send
// result.
ResultCode zel_packet_send_cm(NetworkHandle* handle, const TransactionRequest* request);
// Reads, checks, corrects and extracts one answer: 0, 173 header or length
// unusable, 180 MAC check failed (response code 501, 12 for a logon), 190
// extraction failed, or the network's receive result.
ResultCode zel_packet_receive_cm(NetworkHandle* handle, TransactionRecord* response);
// 0 when the answer belongs to the request: same type and, except for
// reversals and confirmations, the same sequence number; else 2.
ResultCode zel_packet_validate_cm(const TransactionRequest* request,
                                  const TransactionRecord* response);

// The frame header in front of a message of `length` bytes: 7 bytes on
// dial-up (type 3: 0x60, the NII in BCD, 0x00 0x00, the length in BCD), else
// the BCD length, followed by seven 0x00 when the NII is not 0. The frame
// must hold that many bytes. 2 (nothing written) for a length over 9,999.
ResultCode zel_packet_add_header(uint8_t* frame, uint32_t length, uint32_t nii,
                                 uint32_t connection_type);
// Header bytes for a connection type and NII: 7, 9 or 2.
uint32_t zel_packet_cm_header_length(uint32_t connection_type, uint32_t nii);

// The message type of a request type; 0 for a type of no CM request.
uint16_t zel_packet_cm_get_mti(uint32_t type);
// The function code of field 24; type 4150 depends on the request's charge
// count. 0 for a type without one.
uint16_t zel_packet_cm_get_function_code(uint32_t type, const TransactionRequest* request);
// The transaction type of an answer from its message type less 0x10 and the
// last function code packed. Where that code is 0, an answer to the last
// request's own message type takes that request's type.
uint32_t zel_packet_cm_get_answer_type(uint16_t mti);

// Bitmap bits as the CM set numbers them: bit 1 is the top bit of byte 0.
bool zel_packet_bit_is_set(const uint8_t* bitmap, uint32_t bit);
void zel_packet_bit_set(uint8_t* bitmap, uint32_t bit);
void zel_packet_bit_clear(uint8_t* bitmap, uint32_t bit);

// With "chmcbmp" not 0, corrects the bitmap of an answer in place for the
// host's habits: a 4158 answer loses bits 41 and 42, a 4159 answer's bit 49
// becomes bit 48. Nothing for a message too short to hold the bitmap.
void zel_packet_cm_fix_bitmap(uint8_t* message, uint32_t length, const TransactionRecord* response);

// The request blocks of fields 48 (last successful sequence number and
// application version) and 63 (the item and its count) into output, which
// holds `size` bytes. 0 with *length set; 2 when a value does not fit.
ResultCode zel_packet_cm_fill_field48(const TransactionRequest* request, uint8_t* output,
                                      uint32_t size, uint32_t* length);
ResultCode zel_packet_cm_fill_field63(const TransactionRequest* request, uint8_t* output,
                                      uint32_t size, uint32_t* length);
// Answer field 48 by the response's type: a menu page (4159) into the
// dynamic menus, or the merchant texts and the menu count (4144, 4158). 0;
// 2 for a wrong tag. A value is cut to its room; the read stops at the end
// of the field and at a subfield it does not know.
ResultCode zel_packet_extract_data_field48(const uint8_t* field, uint32_t length,
                                           TransactionRecord* response);
// The MAC and PIN keys of answer field 96 into the working-key slots; a key
// longer than 16 bytes or cut short is left out (count 0). 0.
ResultCode zel_packet_cm_extract_field96(const uint8_t* field, uint32_t length,
                                         TransactionRecord* response);

// Where the entries of a menu page go: zel_menu_add_ulmir_menu, unless a
// test puts a recorder in its place (null puts it back).
using PacketCmMenuSink = ResultCode (*)(uint32_t type, char* title, const char* id,
                                        const char* parent_id, const char* amount, uint8_t reload,
                                        int32_t priority);
void zel_packet_cm_set_menu_sink(PacketCmMenuSink sink);

// Back to a fresh process: counters, last function code, menu sink.
void zel_packet_cm_reset_state();
