// The payment switch's packet driver (VORISO flavour of ISO 8583): filling,
// framing and sending a request, receiving, checking and unpacking its
// answer, and telling whether an answer belongs to its request.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "financial/transaction.h"

// Packs the request into `size` bytes of buffer and sets *length to the
// packed size; the packer's result. The handle is not used.
ResultCode zel_packet_fill(const TransactionRequest* request, uint8_t* buffer, uint32_t size,
                           uint32_t* length, NetworkHandle* handle);
// Unpacks an answer (the message without its frame header, MAC included)
// and copies its fields into the record (comm/voriso_extract.cpp). 0; 2
// when the answer does not unpack, the fields read before the fault being
// kept, so that the receive reports it as an unpack failure. The record's
// type on entry is the request's (the engine puts it there); on return it
// is the answer's message type byte.
ResultCode zel_packet_extract(TransactionRecord* response, const uint8_t* bytes, uint32_t length);
// 0 when the last 4 bytes of the message are the MAC of the bytes before
// them, else 2.
ResultCode zel_packet_check(const uint8_t* message, uint16_t length);
// The same under the given key type (the one the answered request chose);
// an answer whose MAC cannot be computed fails.
ResultCode zel_packet_check_under(int32_t key_type, const uint8_t* message, uint16_t length);
// Fills, frames and sends: 0 sent, 4 cancelled, 175 not connected, else the
// network's send result.
ResultCode zel_packet_send(NetworkHandle* handle, const TransactionRequest* request);
// Reads, checks and unpacks one answer: 0, 173 nothing received, 180 MAC
// check failed, 190 unpack failed, or the network's receive result.
ResultCode zel_packet_receive(NetworkHandle* handle, TransactionRecord* response);
// 0 when the answer belongs to the request, else 2. The response's type is
// the answer's message type byte as the extract left it.
ResultCode zel_packet_validate(const TransactionRequest* request,
                               const TransactionRecord* response);

// The frame header's length for the connection type and NII: 7 on dial-up
// (type 3), 9 with an NII, else 2.
uint32_t zel_packet_voriso_header_length(uint32_t connection_type, uint32_t nii);
// Writes the header in front of a message of `length` bytes already placed
// at frame + zel_packet_voriso_header_length(...).
void zel_packet_voriso_add_header(uint8_t* frame, uint32_t length, uint32_t nii,
                                  uint32_t connection_type);
// The message type byte of a transaction type; 0 for a type the switch
// does not know.
uint8_t zel_packet_voriso_get_mti(uint32_t type);
// The message type byte of the answer to a transaction type's request: 21
// for a confirmation, else the request's message type plus 1 (the type
// itself for the types up to 255 sent as their type less 1); 0 for a type
// the switch does not know. A type above 255 cannot be named by its answer
// byte, so answers are matched by this byte, not by the type.
uint8_t zel_packet_voriso_answer_mti(uint32_t type);
// The field-4 form of a track-2 text (start sentinel, card number, "=",
// the rest and two trailing characters) into output of `size` bytes. 0 with
// *length set; 2 for a text without "=", with fewer than two characters
// after it, with a non-digit where digits belong, or an output too small.
ResultCode zel_packet_voriso_pack_track2(const char* track2, uint8_t* output, uint16_t size,
                                         uint16_t* length);
