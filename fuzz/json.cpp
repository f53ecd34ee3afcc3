// The JSON tokenizer. Byte 0 is the first size of the token array, the rest
// the text. The text is tokenized three ways that must agree: counting
// without a token array, in one call with room for every token, and in
// steps that start small and go on with a larger array after each "no
// tokens left", as a caller that grows its array does.
// max_len: 70000 (a host answer of 64 KB)
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <utility>

#include "core/json.h"
#include "fuzz_support.h"

namespace {

bool same(const JsonToken& a, const JsonToken& b) {
  return a.kind == b.kind && a.start == b.start && a.end == b.end && a.size == b.size;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto* text = reinterpret_cast<const char*>(data + 1);
  const size_t length = size - 1;
  // Every token takes at least one byte of the text.
  const auto room = static_cast<unsigned>(length + 1);

  JsonParser counter;
  zel_json_parser_init(&counter);
  const int counted = zel_json_parser_parse(&counter, text, length, nullptr, 0);

  JsonParser whole;
  zel_json_parser_init(&whole);
  fuzz::Block<JsonToken> all(room);
  const int found = zel_json_parser_parse(&whole, text, length, all.data(), room);
  FUZZ_CHECK(found != ZEL_JSON_ERROR_NOMEM);

  JsonParser stepped;
  zel_json_parser_init(&stepped);
  unsigned capacity = data[0] % 8u;
  fuzz::Block<JsonToken> grown(capacity);
  int result = 0;
  for (;;) {
    result = zel_json_parser_parse(&stepped, text, length, grown.data(), capacity);
    if (result != ZEL_JSON_ERROR_NOMEM) break;
    FUZZ_CHECK(capacity < room);
    capacity = capacity * 2 + 1 < room ? capacity * 2 + 1 : room;
    // The tokens found so far move to the larger array, as with realloc.
    fuzz::Block<JsonToken> larger(capacity);
    std::copy(grown.begin(), grown.end(), larger.data());
    grown = std::move(larger);
  }
  FUZZ_CHECK(result == found);
  if (found < 0) return 0;

  FUZZ_CHECK(counted == found);
  FUZZ_CHECK(grown.size() >= static_cast<size_t>(found));
  for (int i = 0; i < found; ++i) {
    const JsonToken& token = all[static_cast<size_t>(i)];
    FUZZ_CHECK(same(token, grown[static_cast<size_t>(i)]));
    FUZZ_CHECK(token.kind <= ZEL_JSON_STRING);
    FUZZ_CHECK(token.start >= 0 && token.start <= token.end);
    FUZZ_CHECK(static_cast<size_t>(token.end) <= length);
    FUZZ_CHECK(token.size >= 0 && token.size < found);
  }
  return 0;
}
