/*
 * Checks a tokenizer that turns JSON text into a flat array of tokens in document order, without
 * copying text: a token holds a kind, start and end offsets and a count of children. The parser
 * object keeps its place between calls, so it must be initialised for a new text but left alone to
 * continue an unfinished one. Failures come back as negative-style error names in place of the
 * token count.
 */
#include "core/json.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string token_text(const std::string& json, const JsonToken& token) {
  // The end offset lies one past the last character, so the difference is the length. For strings
  // the offsets leave out the quotes.
  return json.substr(static_cast<size_t>(token.start),
                     static_cast<size_t>(token.end - token.start));
}

int parse(const std::string& json, JsonToken* tokens, unsigned capacity) {
  JsonParser parser;
  zel_json_parser_init(&parser);
  return zel_json_parser_parse(&parser, json.c_str(), json.size(), tokens, capacity);
}

TEST(JsonTokenizer, TicketAnswerInDocumentOrder) {
  const std::string json =
      R"({"status":0,"message":"ok","tickets":[{"id":"T-1","qr":"QUJD","price":25000},)"
      R"({"id":"T-2","qr":"REVG","price":null}],"valid":true})";
  JsonToken tokens[64];
  const int count = parse(json, tokens, 64);
  ASSERT_EQ(count, 23);
  EXPECT_EQ(tokens[0].kind, ZEL_JSON_OBJECT);
  // An object's size counts its keys, not keys plus values. The four pairs here are eight direct
  // tokens but give 4, so code that skips an object has to step over the values as well.
  EXPECT_EQ(tokens[0].size, 4);
  EXPECT_EQ(tokens[1].kind, ZEL_JSON_STRING);
  EXPECT_EQ(token_text(json, tokens[1]), "status");
  EXPECT_EQ(tokens[2].kind, ZEL_JSON_PRIMITIVE);
  EXPECT_EQ(token_text(json, tokens[2]), "0");
  EXPECT_EQ(token_text(json, tokens[4]), "ok");
  EXPECT_EQ(tokens[6].kind, ZEL_JSON_ARRAY);
  EXPECT_EQ(tokens[6].size, 2);
  EXPECT_EQ(tokens[7].kind, ZEL_JSON_OBJECT);
  EXPECT_EQ(token_text(json, tokens[9]), "T-1");
  EXPECT_EQ(token_text(json, tokens[13]), "25000");
  EXPECT_EQ(token_text(json, tokens[20]), "null");
  EXPECT_EQ(token_text(json, tokens[22]), "true");
}

TEST(JsonTokenizer, Errors) {
  JsonToken tokens[4];
  const struct {
    const char* json;
    unsigned capacity;
    int result;
  } cases[] = {
      {R"({"a":1,"b":2,"c":3})", 4, ZEL_JSON_ERROR_NOMEM},
      {R"({"a":1]})", 4, ZEL_JSON_ERROR_INVAL},
      {R"({"a":"unterminated)", 4, ZEL_JSON_ERROR_PART},
      {R"({"a":)", 4, ZEL_JSON_ERROR_PART},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.json, tokens, c.capacity), c.result) << c.json;
  }
}

TEST(JsonTokenizer, StopsAtLengthOrZeroByte) {
  const char text[] = "{\"a\":1}\0{\"b\":2}";
  JsonToken tokens[8];
  JsonParser parser;
  zel_json_parser_init(&parser);
  // The given length also covers the second object, but the zero byte ends the text before it: one
  // object, one key and one value make 3.
  EXPECT_EQ(zel_json_parser_parse(&parser, text, sizeof text, tokens, 8), 3);
  zel_json_parser_init(&parser);
  // Length 5 covers just [1,2], so the words behind it are not looked at.
  EXPECT_EQ(zel_json_parser_parse(&parser, "[1,2]   trailing", 5, tokens, 8), 3);
}

TEST(JsonTokenizer, GoesOnWithALargerArrayAfterRunningOutOfTokens) {
  const std::string json = R"({"a":[1,{"b":"x"}],"c":true})";
  JsonToken once[16];
  ASSERT_EQ(parse(json, once, 16), 9);

  JsonToken grown[16];
  JsonParser parser;
  zel_json_parser_init(&parser);
  // The parser is not initialised again between these three calls, and the array keeps the tokens
  // already stored. A capacity of 0 with a real array is an error, not a request to count. The
  // final 9 includes the tokens from the earlier calls, and the loop compares them with a parse
  // done in one go.
  EXPECT_EQ(zel_json_parser_parse(&parser, json.c_str(), json.size(), grown, 0),
            ZEL_JSON_ERROR_NOMEM);
  EXPECT_EQ(zel_json_parser_parse(&parser, json.c_str(), json.size(), grown, 4),
            ZEL_JSON_ERROR_NOMEM);
  ASSERT_EQ(zel_json_parser_parse(&parser, json.c_str(), json.size(), grown, 16), 9);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(grown[i].kind, once[i].kind) << i;
    EXPECT_EQ(grown[i].start, once[i].start) << i;
    EXPECT_EQ(grown[i].end, once[i].end) << i;
    EXPECT_EQ(grown[i].size, once[i].size) << i;
  }
}

TEST(JsonTokenizer, CountsWithoutATokenArray) {
  JsonParser parser;
  zel_json_parser_init(&parser);
  const char* json = R"([1,{"x":[2,3]}])";
  // A null array makes the call count what would be needed: two arrays, one object, one key and
  // three numbers make 7. A caller can size its array from this, but needs a freshly initialised
  // parser for the real parse.
  EXPECT_EQ(zel_json_parser_parse(&parser, json, std::strlen(json), nullptr, 0), 7);
}

}  // namespace
