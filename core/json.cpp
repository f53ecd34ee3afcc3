// The JSON tokenizer: jsmn in its non-strict form without parent links, with
// its token kinds and errors translated to ours.
#include "core/json.h"

#include <algorithm>
#include <vector>

#define JSMN_STATIC
#include <jsmn.h>

namespace {

uint32_t kind_of(jsmntype_t type) {
  switch (type) {
    case JSMN_OBJECT: return ZEL_JSON_OBJECT;
    case JSMN_ARRAY: return ZEL_JSON_ARRAY;
    case JSMN_STRING: return ZEL_JSON_STRING;
    default: return ZEL_JSON_PRIMITIVE;
  }
}

jsmntype_t type_of(uint32_t kind) {
  switch (kind) {
    case ZEL_JSON_OBJECT: return JSMN_OBJECT;
    case ZEL_JSON_ARRAY: return JSMN_ARRAY;
    case ZEL_JSON_STRING: return JSMN_STRING;
    default: return JSMN_PRIMITIVE;
  }
}

}  // namespace

void zel_json_parser_init(JsonParser* parser) {
  parser->position = 0;
  parser->next_token = 0;
  parser->parent_token = -1;
}

int zel_json_parser_parse(JsonParser* parser, const char* text, size_t length, JsonToken* tokens,
                          unsigned capacity) {
  jsmn_parser state;
  state.pos = parser->position;
  state.toknext = static_cast<unsigned>(parser->next_token);
  state.toksuper = parser->parent_token;
  // A parse that ran out of tokens goes on with a larger array from where it
  // stopped, and jsmn then works on the tokens it found before: they are
  // handed back to it. The array is never empty, so that a caller's array
  // of no tokens still means "no tokens left" rather than counting.
  // Every token starts at a character of its own, so the text left cannot
  // hold more tokens than it has characters: a scratch array of that many
  // (when fewer than the caller's) runs out exactly when the caller's would,
  // and a short text does not pay for a large caller's array.
  const size_t left = length > state.pos ? length - state.pos : 0;
  const auto room =
      static_cast<unsigned>(std::min<size_t>(capacity, state.toknext + left + 1));
  std::vector<jsmntok_t> found(tokens != nullptr && room > 0 ? room : 1);
  if (tokens != nullptr) {
    for (unsigned i = 0; i < state.toknext && i < room; ++i) {
      found[i].type = type_of(tokens[i].kind);
      found[i].start = tokens[i].start;
      found[i].end = tokens[i].end;
      found[i].size = tokens[i].size;
    }
  }
  const int result = jsmn_parse(&state, text, length, tokens != nullptr ? found.data() : nullptr,
                                tokens != nullptr ? room : 0);
  parser->position = state.pos;
  parser->next_token = static_cast<int32_t>(state.toknext);
  parser->parent_token = state.toksuper;
  if (tokens != nullptr) {
    for (unsigned i = 0; i < state.toknext && i < room; ++i) {
      tokens[i] = {kind_of(found[i].type), found[i].start, found[i].end, found[i].size};
    }
  }
  return result;
}
