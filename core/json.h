// The JSON tokenizer of the service answers: splits a JSON text into tokens in
// document order without copying or allocating their texts.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t ZEL_JSON_PRIMITIVE = 0;   // a number, true, false or null
inline constexpr uint32_t ZEL_JSON_OBJECT = 1;
inline constexpr uint32_t ZEL_JSON_ARRAY = 2;
inline constexpr uint32_t ZEL_JSON_STRING = 3;

inline constexpr int ZEL_JSON_ERROR_NOMEM = -1;   // the token array is full
inline constexpr int ZEL_JSON_ERROR_INVAL = -2;   // not valid JSON
inline constexpr int ZEL_JSON_ERROR_PART = -3;    // the text ends inside a value

struct JsonToken {
  uint32_t kind;
  int32_t start;   // offsets into the text; a string's exclude its quotes
  int32_t end;
  int32_t size;    // number of children
};

struct JsonParser {
  uint32_t position;
  int32_t next_token;
  int32_t parent_token;
};

// Position 0, next free token 0, parent token -1.
void zel_json_parser_init(JsonParser* parser);
// Tokenizes at most `length` bytes of text (stopping at a zero byte) into at
// most `capacity` tokens: an object or array token is followed by its
// members, a key token by its value's. Answers the number of tokens, or one
// of the negative errors above. Keys and values are not checked strictly.
int zel_json_parser_parse(JsonParser* parser, const char* text, size_t length, JsonToken* tokens,
                          unsigned capacity);
