// The JSON form of the membership messages and the enquiry's request builder
// and answer parser.
#include "services/muro_json.h"

#include <flatbuffers/flatbuffers.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "financial/transaction.h"
#include "schemas/muro_generated.h"
#include "services/muro.h"
#include "storage/config.h"
#include "support/zel_test.h"

namespace {

// Each byte string is encoded, compared with its known text where one is given, then decoded back,
// so a fault shared by encoder and decoder still shows up against the fixed texts.
TEST(MuroBase64, EncodesAndDecodesBothWays) {
  std::string thirty_two(32, '\0');
  // The sum runs from 250 to 467 and the cast keeps the low eight bits, giving 250, 1, 8 and so on
  // up to 211, so bytes above and below 128 are both covered.
  for (int i = 0; i < 32; ++i) thirty_two[static_cast<size_t>(i)] = static_cast<char>(i * 7 + 250);
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {std::string("\xfb\xff\xfe", 3), "+//+"},
      {std::string(32, '\0'), std::string(43, 'A') + "="},
      {thirty_two, ""},
  };
  for (const auto& c : cases) {
    const std::string text = zel_muro_base64_encode(
        reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    // An empty text beside non-empty bytes means the row has no fixed expectation and is checked
    // by length and round trip alone. The row with no bytes must still encode to nothing.
    if (!c.text.empty() || c.bytes.empty()) {
      EXPECT_EQ(text, c.text);
    }
    // Padding rounds the length up to whole groups of four: 32 bytes give 34 / 3 = 11 groups, so
    // 44 characters, and no bytes give 0.
    EXPECT_EQ(text.size(), (c.bytes.size() + 2) / 3 * 4);
    std::string back;
    ASSERT_TRUE(zel_muro_base64_decode(text.data(), text.size(), &back)) << text;
    EXPECT_EQ(back, c.bytes) << text;
  }
  // Refused in turn: a length that is not a multiple of four, data after padding, three padding
  // signs, a character outside the alphabet, leading padding, padding in the middle, and a space.
  for (const char* bad : {"Zg=", "Zg=a", "Z===", "Zm9v!A==", "=Zm9", "Zm9vZg==Zm9v", "Zg =="}) {
    std::string back;
    EXPECT_FALSE(zel_muro_base64_decode(bad, std::strlen(bad), &back)) << bad;
  }
}

// Sends JSON through the parser into a FlatBuffer and back out through the printer. A failure
// comes back as text, so a mismatch in the calling test shows the parser's own message.
std::string print_parsed_response(const std::string& json, uint32_t flags = 0) {
  flatbuffers::FlatBufferBuilder builder;
  MuroJsonError error;
  if (zel_muro_parse_response_json(json.data(), json.size(), flags, &builder, &error) != 0) {
    return std::string("error: ") + error.text;
  }
  std::string out;
  if (!zel_muro_print_response(builder.GetBufferPointer(), builder.GetSize(), &out)) return "unprintable";
  return out;
}

TEST(MuroJson, AnswerPrintsBackInFieldOrderWithoutDefaults) {
  const std::string text = zel_muro_base64_encode(reinterpret_cast<const uint8_t*>("Gold"), 4);
  // The fields arrive in reverse order with stray white space, and the printed form must follow
  // the schema's order instead. A code of 0 equals the default, so it disappears from the output.
  const std::string answer = " { \"result\" : {\"member\":true, \"text\":\"" + text +
                             "\"}, \"code\":0, \"success\":true }\n";
  EXPECT_EQ(print_parsed_response(answer),
            "{\"success\":true,\"result\":{\"text\":\"" + text + "\",\"member\":true}}");
  const struct {
    const char* json;
    uint32_t flags;
    const char* printed;
  } cases[] = {
      {"{\"success\":false}", 0, "{}"},
      {"{\"success\":false}", ZEL_MURO_JSON_FORCE_DEFAULTS, "{\"success\":false}"},
      {"{\"success\":1}", 0, "{\"success\":true}"},
      {"{\"success\":255,\"code\":-2147483648}", 0, "{\"success\":true,\"code\":-2147483648}"},
      {"{\"code\":2147483647,\"farsiMessage\":[0,255,7],\"message\":\"a\\\"\\u00e9\"}", 0,
       "{\"message\":\"a\\\"\xc3\xa9\",\"farsiMessage\":[0,255,7],\"code\":2147483647}"},
      {"{\"Success\":true,\"extra\":{\"a\":[1,2.5e3,null,\"x\"]}}", ZEL_MURO_JSON_SKIP_UNKNOWN, "{}"},
      {"{\"result\":{}}", 0, "{\"result\":{}}"},
  };
  // A false success is stored, and so printed, only when defaults are forced. Any non-zero success
  // up to 255 prints as true, an empty result object stays present, and skipping an unknown field
  // must also step over its nested value.
  for (const auto& c : cases) EXPECT_EQ(print_parsed_response(c.json, c.flags), c.printed) << c.json;
}

TEST(MuroJson, ParseErrorsAreToldApartWithTheirPosition) {
  const struct {
    const char* json;
    uint32_t flags;
    MuroJsonErrorCode code;
    const char* text;
    // Zero-based byte offset into the input. For a duplicate or unknown field it points at the
    // value, not the name: the second success value starts at 26. For 1.5 it points at the dot,
    // and for truncated input it equals the length.
    size_t position;
  } cases[] = {
      {"{\"farsiMessage\":[256]}", 0, MuroJsonErrorCode::overflow, "overflow", 17},
      {"{\"farsiMessage\":[-1]}", 0, MuroJsonErrorCode::underflow, "underflow", 17},
      {"{\"code\":2147483648}", 0, MuroJsonErrorCode::overflow, "overflow", 8},
      {"{\"code\":-2147483649}", 0, MuroJsonErrorCode::underflow, "underflow", 8},
      {"{\"code\":99999999999999999999999}", 0, MuroJsonErrorCode::overflow, "overflow", 8},
      {"{\"success\":256}", 0, MuroJsonErrorCode::overflow, "overflow", 11},
      {"{\"success\":true,\"success\":false}", 0, MuroJsonErrorCode::duplicate_field,
       "table has duplicate field", 26},
      {"{\"result\":{\"member\":1,\"member\":1}}", 0, MuroJsonErrorCode::duplicate_field,
       "table has duplicate field", 31},
      {"{\"result\":\"x\"}", 0, MuroJsonErrorCode::expected_object, "expected object", 10},
      {"{\"result\":[]}", 0, MuroJsonErrorCode::expected_object, "expected object", 10},
      {"{\"Success\":true}", 0, MuroJsonErrorCode::unknown_field, "unknown field", 11},
      {"{\"code\":FOO}", 0, MuroJsonErrorCode::unknown_symbol, "unknown symbol", 8},
      {"{\"code\":1.5}", 0, MuroJsonErrorCode::invalid_number, "invalid number", 9},
      {"{\"result\":{\"text\":\"Zg=\"}}", 0, MuroJsonErrorCode::invalid_base64,
       "invalid base64 coding", 18},
      {"{\"message\":7}", 0, MuroJsonErrorCode::expected_string, "expected string", 11},
      {"[1]", 0, MuroJsonErrorCode::expected_object, "expected object", 0},
      {"{\"code\":1", 0, MuroJsonErrorCode::unexpected_end, "unexpected end of input", 9},
      {"{\"code\":1} x", 0, MuroJsonErrorCode::trailing_characters, "trailing characters", 11},
      {"", 0, MuroJsonErrorCode::unexpected_end, "unexpected end of input", 0},
  };
  for (const auto& c : cases) {
    flatbuffers::FlatBufferBuilder builder;
    MuroJsonError error;
    EXPECT_EQ(zel_muro_parse_response_json(c.json, std::strlen(c.json), c.flags, &builder, &error), 2)
        << c.json;
    EXPECT_EQ(error.code, c.code) << c.json;
    EXPECT_STREQ(error.text, c.text) << c.json;
    EXPECT_EQ(error.position, c.position) << c.json;
    // A failed parse must leave the builder empty, even when the error comes after a complete
    // object, as with trailing characters, so no half-built message can be picked up.
    EXPECT_EQ(builder.GetSize(), 0u) << c.json;
  }
}

TEST(MuroJson, ReadersRefuseWhatIsNotTheirTable) {
  std::string out;
  EXPECT_FALSE(zel_muro_print_response(nullptr, 0, &out));
  // Read as a little-endian root offset, the first four bytes point far beyond this eight-byte
  // buffer. The request check below passes only three bytes, too few to hold a root offset at all.
  const uint8_t junk[] = {0xff, 0xff, 0xff, 0x7f, 1, 2, 3, 4};
  EXPECT_FALSE(zel_muro_print_response(junk, sizeof junk, &out));
  EXPECT_FALSE(zel_muro_print_request(junk, 3, &out));
  EXPECT_TRUE(out.empty());
}

class MuroRequestBuilder : public ZelConfigTest {
 protected:
  void SetUp() override {
    ZelConfigTest::SetUp();
    // The enquiry's ip field is expected to carry this setting. A fatal failure here keeps the
    // test body from running.
    ASSERT_EQ(zel_config_set_text("configuration", "fsip", "10.1.2.3"), 0);
    request_.type = 33;
    request_.sequence = 4711;
    std::strcpy(request_.terminal_code, "T0012345");
    std::strcpy(request_.amount, "120000");
    std::strcpy(request_.card_number, "6037991234567890");
    request_.date_time = zel_test_datetime(1405, 3, 9, 7, 5, 4);
  }
  TransactionRequest request_{};
};

TEST_F(MuroRequestBuilder, PrintsTheEnquiryWithoutTheClearCardNumber) {
  char out[512];
  ASSERT_EQ(zel_muro_create_enquiry_request(&request_, out, sizeof out), 0);
  // These 44 characters decode to 32 bytes, so the sixteen digits set in SetUp must not appear. In
  // the date, month and day are unpadded while the time has two digits per part.
  const std::string card = std::string(43, 'A') + "=";
  EXPECT_EQ(std::string(out), "{\"cardNumber\":\"" + card +
                                  "\",\"amount\":120000,\"datetime\":\"1405-3-9 07:05:04\","
                                  "\"transactionNumber\":\"4711\",\"terminalCode\":\"T0012345\","
                                  "\"ip\":\"10.1.2.3\"}");

  std::strcpy(request_.amount, "0");
  ASSERT_EQ(zel_muro_create_enquiry_request(&request_, out, sizeof out), 0);
  // Zero is the schema default, so the amount is left out of the JSON; the parse below confirms
  // that a reader still gets 0 for the absent field.
  EXPECT_EQ(std::string(out).find("amount"), std::string::npos) << out;
  flatbuffers::FlatBufferBuilder builder;
  MuroJsonError error;
  // With no flags set an unknown name is an error, so success also shows that each printed field
  // is one the request schema knows.
  ASSERT_EQ(zel_muro_parse_request_json(out, std::strlen(out), 0, &builder, &error), 0) << error.text;
  const auto* parsed = flatbuffers::GetRoot<zel_muro::MuroRequest>(builder.GetBufferPointer());
  EXPECT_EQ(parsed->amount(), 0);
  ASSERT_NE(parsed->cardNumber(), nullptr);
  EXPECT_EQ(parsed->cardNumber()->size(), 32u);
  EXPECT_EQ(parsed->transactionNumber()->str(), "4711");

  // Too small an output buffer is refused, not overrun.
  char small[40];
  // The encoded card number alone takes 44 characters, more than the 40 available.
  EXPECT_EQ(zel_muro_create_enquiry_request(&request_, small, sizeof small), 2);
}

TEST(MuroAnswerParser, FillsTheRecordOrLeavesItAsHanded) {
  MuroResponseRecord record{};
  const std::string text = zel_muro_base64_encode(reinterpret_cast<const uint8_t*>("Gold 12"), 7);
  // The capitalised name is a different, unknown field: it is skipped and its 0 must not replace
  // the 1 that follows. The text travels as Base64 and lands decoded in the record.
  const std::string answer = "{\"message\":\"ok\",\"farsiMessage\":[216,167],\"Success\":0,"
                             "\"success\":1,\"code\":3,\"result\":{\"text\":\"" + text +
                             "\",\"member\":1}}";
  ASSERT_EQ(zel_muro_parse_enquiry_response(answer.data(), answer.size(), &record), 0);
  EXPECT_STREQ(record.message, "ok");
  EXPECT_EQ(record.farsiMessage[0], 216);
  EXPECT_EQ(record.farsiMessage[1], 167);
  EXPECT_EQ(record.success, 1);
  EXPECT_EQ(record.code, 3);
  EXPECT_STREQ(record.result.text, "Gold 12");
  EXPECT_EQ(record.result.member, 1);

  const std::string bare = "{\"success\":true}";
  // The record still holds the previous answer, so this shows that fields missing from a new
  // answer are cleared instead of keeping old values.
  ASSERT_EQ(zel_muro_parse_enquiry_response(bare.data(), bare.size(), &record), 0);
  EXPECT_EQ(record.success, 1);
  EXPECT_STREQ(record.result.text, "");
  EXPECT_EQ(record.result.member, 0);
  EXPECT_STREQ(record.message, "");

  const std::string long_text(256, 'x');
  const std::string refused[] = {
      "{\"message\":\"" + std::string(128, 'm') + "\"}",
      "{\"farsiMessage\":[" + [] {
        // Builds 129 array elements, with a comma before each one but the first.
        std::string s;
        for (int i = 0; i < 129; ++i) s += i ? ",1" : "1";
        return s;
      }() + "]}",
      "{\"result\":{\"text\":\"" +
          zel_muro_base64_encode(reinterpret_cast<const uint8_t*>(long_text.data()), 256) + "\"}}",
      "{\"success\":true,\"success\":true}",
      "{\"result\":{\"text\":\"not base64\"}}",
      std::string("{\"message\":\"\x01\x02\"\xff", 16),
  };
  MuroResponseRecord handed{};
  // A non-zero pattern makes any write visible, including one that merely zeroes the record before
  // the parse fails.
  std::memset(&handed, 0x5a, sizeof handed);
  for (const auto& bad : refused) {
    MuroResponseRecord out = handed;
    EXPECT_EQ(zel_muro_parse_enquiry_response(bad.data(), bad.size(), &out), 2) << bad;
    EXPECT_EQ(std::memcmp(&out, &handed, sizeof out), 0) << bad;
  }
  // No answer at all is refused, whatever length comes with it.
  for (const size_t length : {size_t{0}, size_t{40}}) {
    // The null pointer has to be caught even with a length of 40, before anything is read through
    // it.
    MuroResponseRecord out = handed;
    EXPECT_EQ(zel_muro_parse_enquiry_response(nullptr, length, &out), 2) << length;
    EXPECT_EQ(std::memcmp(&out, &handed, sizeof out), 0) << length;
  }
  // The longest values that fit are taken whole.
  const std::string fits = "{\"message\":\"" + std::string(127, 'm') + "\"}";
  // With its terminator a message of 127 characters takes 128 bytes; one character more is among
  // the refused answers above.
  ASSERT_EQ(zel_muro_parse_enquiry_response(fits.data(), fits.size(), &record), 0);
  EXPECT_EQ(std::strlen(record.message), 127u);
}

}  // namespace
