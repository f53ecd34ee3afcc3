// The JSON form of the membership messages (schemas/muro.fbs): one compact
// object per table, members in field-id order, absent fields left out, the
// byte vectors cardNumber and CustomerStatus.text as standard base64 with
// "=" padding, farsiMessage as an array of numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/result.h"

namespace flatbuffers {
class FlatBufferBuilder;
}

// Parse errors: the code, its text and where in the text parsing stopped.
enum class MuroJsonErrorCode : int {
  none = 0,
  unexpected_end,
  unexpected_character,
  expected_object,
  expected_string,
  expected_array,
  invalid_number,
  overflow,
  underflow,
  unknown_field,
  duplicate_field,
  invalid_base64,
  invalid_escape,
  unknown_symbol,
  too_deep,
  trailing_characters,
};

struct MuroJsonError {
  MuroJsonErrorCode code = MuroJsonErrorCode::none;
  const char* text = "ok";
  size_t position = 0;
};

inline constexpr uint32_t ZEL_MURO_JSON_SKIP_UNKNOWN = 1;  // members the table lacks are skipped
inline constexpr uint32_t ZEL_MURO_JSON_FORCE_DEFAULTS = 2;  // scalars equal to their default are stored

// Standard base64 with "=" padding.
std::string zel_muro_base64_encode(const uint8_t* bytes, size_t length);
// Strict decoding: the length a multiple of 4, padding only at the end, no
// other characters. False on malformed text.
bool zel_muro_base64_decode(const char* text, size_t length, std::string* bytes);

// Prints a buffer whose root is the named table; false (nothing appended)
// when the buffer does not verify as one.
bool zel_muro_print_request(const uint8_t* buffer, size_t size, std::string* json);
bool zel_muro_print_response(const uint8_t* buffer, size_t size, std::string* json);

// Parses the JSON form into a finished buffer in `builder` (no file
// identifier). 0, or 2 with `error` filled; the builder is then cleared.
ResultCode zel_muro_parse_request_json(const char* text, size_t length, uint32_t flags,
                                       flatbuffers::FlatBufferBuilder* builder,
                                       MuroJsonError* error);
ResultCode zel_muro_parse_response_json(const char* text, size_t length, uint32_t flags,
                                        flatbuffers::FlatBufferBuilder* builder,
                                        MuroJsonError* error);
