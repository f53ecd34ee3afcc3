// Middleware messages: the verifier every received message passes before
// anything in it is read, the presence tests of the envelope's text and code,
// and the one envelope builder the service modules wrap their bodies with.
// Bodies are read through the generated accessors of the schema headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/result.h"
#include "schemas/chm/chmPosRootSchema_generated.h"

// Results of zel_financial_verify_chm_root; each has one text.
enum ChmVerifyResult : int {
  ZEL_CHM_VERIFY_OK = 0,
  ZEL_CHM_VERIFY_BUFFER_HEADER_TOO_SMALL,
  ZEL_CHM_VERIFY_BUFFER_NOT_ALIGNED,
  ZEL_CHM_VERIFY_BUFFER_TOO_LARGE,
  ZEL_CHM_VERIFY_MAX_NESTING,
  ZEL_CHM_VERIFY_TOO_MANY_TABLES,
  ZEL_CHM_VERIFY_OFFSET_OUT_OF_RANGE,
  ZEL_CHM_VERIFY_TABLE_HEADER,
  ZEL_CHM_VERIFY_VTABLE_OFFSET,
  ZEL_CHM_VERIFY_VTABLE_HEADER,
  ZEL_CHM_VERIFY_VTABLE_TOO_SMALL,
  ZEL_CHM_VERIFY_VTABLE_SIZE,
  ZEL_CHM_VERIFY_TABLE_SIZE,
  ZEL_CHM_VERIFY_FIELD_OUT_OF_RANGE,
  ZEL_CHM_VERIFY_FIELD_NOT_ALIGNED,
  ZEL_CHM_VERIFY_STRING_HEADER,
  ZEL_CHM_VERIFY_STRING_OUT_OF_RANGE,
  ZEL_CHM_VERIFY_STRING_NOT_TERMINATED,
  ZEL_CHM_VERIFY_VECTOR_HEADER,
  ZEL_CHM_VERIFY_VECTOR_COUNT,
  ZEL_CHM_VERIFY_VECTOR_OUT_OF_RANGE,
  ZEL_CHM_VERIFY_UNION_TYPE_NONE,
  ZEL_CHM_VERIFY_UNION_WITHOUT_TYPE,
};

// A message is at most this long: the size of the records' message buffers.
inline constexpr int64_t ZEL_CHM_MAX_MESSAGE = 65536;
// Tables nest at most this deep; the root table is the first level.
inline constexpr int ZEL_CHM_MAX_DEPTH = 99;
// Times of the invoice messages count seconds from 2014-01-01 00:00:00 UTC.
inline constexpr int64_t ZEL_CHM_EPOCH = 1388534400;

// 0 when `length` bytes at `buffer` are a valid ChmPos.ChmPosRoot message,
// else the first fault found. The buffer must start 4-byte aligned (8 where
// it holds 8-byte fields); a length below 0 or above 65,536 is refused
// without a byte read. Reads only inside the buffer, allocates nothing, and
// visits at most length / 4 tables, so shared offsets cannot make it slow.
int zel_financial_verify_chm_root(const void* buffer, int64_t length);
// The text of a verifier result, for the log; never null.
const char* zel_financial_chm_verify_error_text(int code);

// The root table of a verified message, or null for a null buffer. It tests
// no identifier.
const ChmPos::ChmPosRoot* zel_financial_chm_root(const void* buffer);
// Whether the envelope stores its text and its code, whatever their values.
bool ChmPos_ChmPosRoot_message_is_present(const ChmPos::ChmPosRoot* root);
bool ChmPos_ChmPosRoot_code_is_present(const ChmPos::ChmPosRoot* root);

// Copies a message text into `size` bytes, cut to whole UTF-8 characters and
// terminated; an absent text is the empty text. True when it had to be cut.
bool zel_financial_chm_copy_text(const flatbuffers::String* text, char* out, size_t size);
// The bytes of a message text before its end or its first zero; 0 when absent.
size_t zel_financial_chm_text_length(const flatbuffers::String* text);

// Invoice times from and to Unix time.
int32_t zel_financial_chm_time_from_unix(int64_t unix_seconds);
int64_t zel_financial_chm_time_to_unix(int32_t chm_seconds);

// Builds the body of a request in the builder it is given and answers the
// body table's reference (0 when it could not be built).
using ChmBodyBuilder = std::function<flatbuffers::Offset<void>(flatbuffers::FlatBufferBuilder&)>;

// Builds one request message: the body of `type` from `build_body`, the
// text present and empty, the code left out, no identifier. Then copies it
// into `buffer` and stores its size in `*length`: 0. A message larger than
// `capacity` or than 65,536 bytes, or a body that could not be built, copies
// nothing and leaves `*length` alone: 2. The builder is released either way.
ResultCode zel_financial_chm_build_request(ChmPos::Body type, const ChmBodyBuilder& build_body,
                                           uint8_t* buffer, size_t capacity, uint32_t* length);
