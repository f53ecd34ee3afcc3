/*
 * Checks how the body of a cash-register request is split into fields for three layouts: morvanid
 * with separated fields, saman with tagged binary records and parsian with a text marker. Each
 * test builds a body as a string, the fixture wraps it in a zeroed message with its length and sub
 * type, and the chosen parser fills fields_. Accepted bodies are checked field by field, refused
 * ones by result 2. One test goes through the dispatcher instead, which reads the global request
 * and protocol.
 */
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "devices/cash_request.h"
#include "support/zel_test.h"

namespace {

// The byte between morvanid fields; two in a row mean an empty field.
const std::string kSep = "\x1C";

class CashBodies : public ZelTest {
 protected:
  using Parser = ResultCode (*)(const CashMessage*, CashRequestFields*);
  ResultCode parse(Parser parser, const std::string& body, uint32_t sub_type) {
    set(body, sub_type);
    // fields_ is not cleared here, so a second parse in the same test also shows that the parser
    // leaves nothing from the first.
    return parser(message_.get(), &fields_);
  }
  // The sub type decides which fields follow the password, so tests of those fields pass their
  // own.
  ResultCode parse_morvanid(const std::string& body, uint32_t sub_type = 0x4570) {
    return parse(zel_cash_parse_protocol_morvanid, body, sub_type);
  }
  ResultCode parse_saman(const std::string& body) {
    return parse(zel_cash_parse_protocol_saman, body, 0x4570);
  }
  ResultCode parse_parsian(const std::string& body) {
    return parse(zel_cash_parse_protocol_parsian, body, 0x4570);
  }
  // Zeroes the whole message first, so nothing of an earlier, longer body stays behind the new
  // one. The body must fit the data array, as the copy does not check it.
  void set(const std::string& body, uint32_t sub_type) {
    std::memset(message_.get(), 0, sizeof *message_);
    message_->type = ZEL_CASH_TRANSACTION;
    message_->sub_type = sub_type;
    message_->length = static_cast<uint32_t>(body.size());
    std::memcpy(message_->data, body.data(), body.size());
  }
  std::unique_ptr<CashMessage> message_ = std::make_unique<CashMessage>();
  CashRequestFields fields_{};
};

// Request code, operator, amount, bill id, payment id and sequence.
std::string head(const std::string& amount = "10000") {
  // The operator follows the four-character request code with no separator. With the default
  // amount this gives 0042, 0, 10000, two empty ids and sequence 7, and it ends on a separator so
  // that a test can append the password directly.
  return "0042" + std::string("0") + kSep + amount + kSep + kSep + kSep + "7" + kSep;
}

TEST_F(CashBodies, ShortestMorvanidBodyEndsAfterThePassword) {
  // The password may be closed by the end of the body instead of a separator, and the fields after
  // it then stay empty.
  ASSERT_EQ(parse_morvanid(head() + "pass"), 0);
  // Compared by its four characters, without relying on a terminator after them.
  EXPECT_EQ(std::string(fields_.request_code, 4), "0042");
  EXPECT_EQ(fields_.operator_code, 0u);
  EXPECT_STREQ(fields_.amount, "10000");
  EXPECT_STREQ(fields_.bill_id, "");
  EXPECT_STREQ(fields_.bill_payment_id, "");
  EXPECT_EQ(fields_.sequence, 7);
  EXPECT_STREQ(fields_.password, "pass");
  EXPECT_STREQ(fields_.multi_account, "");
  EXPECT_STREQ(fields_.invoice, "");
  EXPECT_STREQ(fields_.food_security, "");
}

TEST_F(CashBodies, FullMorvanidBodyFillsEveryField) {
  // After the password come time-out, multi-account, invoice, bank invoice, organisation id and
  // food data. The sequence 65535 is the largest value that fits 16 bits.
  const std::string body = "1234" + std::string("2") + kSep + "50000" + kSep + "1234567890123" +
                           kSep + "99887766" + kSep + "65535" + kSep + "pw" + kSep + "30" + kSep +
                           "IR1,100;IR2,200" + kSep + "INV-1" + kSep + "BANK-2" + kSep + "ORG15" +
                           kSep + "food data";
  ASSERT_EQ(parse_morvanid(body), 0);
  EXPECT_EQ(fields_.operator_code, 2u);
  EXPECT_STREQ(fields_.bill_id, "1234567890123");
  EXPECT_STREQ(fields_.bill_payment_id, "99887766");
  EXPECT_EQ(fields_.sequence, 65535);
  EXPECT_STREQ(fields_.multi_account, "IR1,100;IR2,200");
  EXPECT_STREQ(fields_.invoice, "INV-1");
  EXPECT_STREQ(fields_.bank_invoice, "BANK-2");
  EXPECT_STREQ(fields_.organisation_id, "ORG15");
  EXPECT_STREQ(fields_.food_security, "food data");
}

TEST_F(CashBodies, SubTypesCarryTheirOwnFields) {
  // For 0x5052 the text behind the password is taken as extra text, not as a time-out.
  ASSERT_EQ(parse_morvanid(head() + "pw" + kSep + "extra words", 0x5052), 0);
  EXPECT_STREQ(fields_.extra_text, "extra words");

  // For 0x4592 the item, its count and its action come before the time-out (60), which moves the
  // multi-account text back by three fields.
  ASSERT_EQ(parse_morvanid(head() + "pw" + kSep + "item-1" + kSep + "3" + kSep + "2" + kSep + "60" +
                               kSep + "multi",
                           0x4592),
            0);
  EXPECT_STREQ(fields_.credit_item, "item-1");
  EXPECT_EQ(fields_.item_count, 3u);
  EXPECT_EQ(fields_.item_action, 2u);
  EXPECT_STREQ(fields_.multi_account, "multi");

  for (uint32_t sub_type : {0x81u, 0x82u, 0x83u}) {
    ASSERT_EQ(parse_morvanid(head() + "pw" + kSep + "notice text" + kSep, sub_type), 0);
    EXPECT_STREQ(fields_.notification, "notice text");
  }
  // Other sub_types take the same bytes as the later fields.
  ASSERT_EQ(parse_morvanid(head() + "pw" + kSep + "30" + kSep + "notice", 0x4570), 0);
  // The notice left by the loop above must be gone: here 30 is read as the time-out and the next
  // text as multi-account.
  EXPECT_STREQ(fields_.notification, "");
  EXPECT_STREQ(fields_.multi_account, "notice");
}

TEST_F(CashBodies, FieldsThatNeedTheirSeparatorRefuseTheBodyWithout) {
  EXPECT_EQ(parse_morvanid("0042" + std::string("0") + kSep + "10000"), 2);
  // The count stands last with no separator behind it, and unlike a password it is not closed by
  // the end of the body.
  EXPECT_EQ(parse_morvanid(head() + "pw" + kSep + "item-1" + kSep + "3", 0x4592), 2);
  EXPECT_EQ(parse_morvanid(head() + "pw" + kSep + "unterminated notice", 0x81), 2);
  // Shorter than the fixed four-character request code.
  EXPECT_EQ(parse_morvanid("004"), 2);
  EXPECT_EQ(parse_morvanid(""), 2);
}

TEST_F(CashBodies, OverLongFieldsRefuseTheBodyAndLeaveNothingBehind) {
  struct Case {
    const char* what;
    std::string body;
    uint32_t sub_type;
    ResultCode result;
  };
  // Ends just before the multi-account field. Each further separator skips one field: one leads to
  // the invoice, two to the bank invoice, three to the organisation id and four to the food data.
  const std::string tail = head() + "pw" + kSep + "30" + kSep;
  // Several limits are tested from both sides: 8 characters of password pass and 9 do not,
  // likewise 15 and 16 for the amount, 64 and 65 for the invoice, 55 and 56 for the food data.
  const Case cases[] = {
      {"password of 8", head() + "12345678", 0x4570, 0},
      {"password of 9", head() + "123456789", 0x4570, 2},
      {"amount of 15", head(std::string(15, '9')) + "pw", 0x4570, 0},
      {"amount of 16", head(std::string(16, '9')) + "pw", 0x4570, 2},
      {"extra text of 31", head() + "pw" + kSep + std::string(31, 'e'), 0x5052, 2},
      {"time-out of 5", head() + "pw" + kSep + "12345", 0x4570, 2},
      {"multi-account of 501", tail + std::string(501, 'm'), 0x4570, 2},
      {"invoice of 64", tail + kSep + std::string(64, 'i') + kSep, 0x4570, 0},
      {"invoice of 65", tail + kSep + std::string(65, 'i') + kSep, 0x4570, 2},
      {"bank invoice of 65", tail + kSep + kSep + std::string(65, 'b'), 0x4570, 2},
      {"organisation id of 16", tail + kSep + kSep + kSep + std::string(16, 'o'), 0x4570, 2},
      {"food data of 55", tail + kSep + kSep + kSep + kSep + std::string(55, 'f'), 0x4570, 0},
      {"food data of 56", tail + kSep + kSep + kSep + kSep + std::string(56, 'f'), 0x4570, 2},
      {"credit item of 128", head() + "pw" + kSep + std::string(128, 'c') + kSep + "1" + kSep +
                                 "1" + kSep,
       0x4592, 2},
      {"notification of 256", head() + "pw" + kSep + std::string(256, 'n') + kSep, 0x81, 2},
      {"number of 20 digits", "0042" + std::string(20, '1') + kSep, 0x4570, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_morvanid(c.body, c.sub_type), c.result) << c.what;
    if (c.result != 0) {
      const CashRequestFields cleared{};
      // A refusal must wipe the whole struct, including good fields such as the amount that stand
      // before the bad one.
      EXPECT_EQ(std::memcmp(&fields_, &cleared, sizeof cleared), 0) << c.what;
    }
  }
}

TEST_F(CashBodies, ParseRequestFollowsTheFramingInForce) {
  set(head() + "pw", 0x4570);
  // The dispatcher takes no message; it reads the global request together with g_cash_protocol.
  std::memcpy(&g_cash_request, message_.get(), sizeof g_cash_request);
  g_cash_protocol = ZEL_CASH_MORVANID;
  EXPECT_EQ(zel_cash_parse_request(&fields_), 0);
  EXPECT_STREQ(fields_.amount, "10000");
  g_cash_protocol = ZEL_CASH_PARSIAN;
  // The same morvanid body holds no AM marker, so the parsian parser refuses it.
  EXPECT_EQ(zel_cash_parse_request(&fields_), 2);
  g_cash_protocol = 7;
  EXPECT_EQ(zel_cash_parse_request(&fields_), 2);
}

// The saman record around two amounts, with `gap` bytes before the second
// part and `after` bytes behind it.
std::string saman(const std::string& first, const std::string& second, size_t gap = 3,
                  size_t after = 2) {
  // The length is given because the text starts with zero bytes. The head fills offsets 0 to 4,
  // the first tag 5 to 8, the amount's length byte 9, and the amount starts at 10.
  std::string body = std::string("\x00\x00\x00\x01\x72", 5) + "\x55\xB1\x66\x81";
  body.push_back(static_cast<char>(first.size()));
  body += first + std::string(gap, '\x10') + "\xB2\x77\xA1\x88\x81";
  body.push_back(static_cast<char>(second.size()));
  return body + second + std::string(after, '\x20');
}

TEST_F(CashBodies, SamanBodyCarriesTheAmountTwice) {
  ASSERT_EQ(parse_saman(saman("10000", "10000")), 0);
  EXPECT_STREQ(fields_.amount, "10000");
  // No gap is needed, but at least one byte must follow the second amount: with none, the body is
  // refused in the next test.
  EXPECT_EQ(parse_saman(saman("10000", "10000", 0, 1)), 0);
  EXPECT_EQ(parse_saman(saman("10000", "10000", 100)), 0);
  EXPECT_EQ(parse_saman(saman(std::string(15, '5'), std::string(15, '5'))), 0);
}

TEST_F(CashBodies, SamanBodyMismatchesAreRefused) {
  struct Case {
    const char* what;
    std::string body;
  };
  std::string bad_head = saman("10000", "10000");
  bad_head[4] = 0x73;
  std::string bad_tag = saman("10000", "10000");
  bad_tag[6] = static_cast<char>(0xB3);
  std::string bad_second_tag = saman("10000", "10000");
  // Offset 20: 10 bytes before the amount, 5 digits, a gap of 3, then the third byte of the second
  // tag, 0xA1.
  bad_second_tag[10 + 5 + 3 + 2] = static_cast<char>(0xA2);
  // Each case breaks one rule. A cut at 16 keeps the first amount and one gap byte; a cut at 22
  // keeps four of the second tag's five bytes.
  const Case cases[] = {
      {"different amounts", saman("10000", "1000")},
      {"same length, other digits", saman("10000", "10001")},
      {"second amount ends the body", saman("10000", "10000", 3, 0)},
      {"gap beyond 100 bytes", saman("10000", "10000", 101)},
      {"amounts of 16", saman(std::string(16, '5'), std::string(16, '5'))},
      {"wrong head", bad_head},
      {"wrong first tag", bad_tag},
      {"wrong second tag", bad_second_tag},
      {"cut after the first amount", saman("10000", "10000").substr(0, 16)},
      {"cut inside the second part", saman("10000", "10000").substr(0, 22)},
      {"empty", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_saman(c.body), 2) << c.what;
}

TEST_F(CashBodies, ParsianAmountFollowsTheMarker) {
  // Behind AM come three digits of length, then the amount: 005 takes 10000, and the text on
  // either side is ignored.
  ASSERT_EQ(parse_parsian("xyAM00510000zz"), 0);
  EXPECT_STREQ(fields_.amount, "10000");
  ASSERT_EQ(parse_parsian("AM015" + std::string(15, '7')), 0);
  EXPECT_STREQ(fields_.amount, std::string(15, '7').c_str());
  // The single A must not end the search for the marker, and a length of 000 gives an empty amount
  // rather than a refusal.
  ASSERT_EQ(parse_parsian("A AM000"), 0);
  EXPECT_STREQ(fields_.amount, "");
}

TEST_F(CashBodies, ParsianBodiesWithoutAGoodAmountAreRefused) {
  // Sixteen digits are one too many, AM005123 promises five digits and holds three, and AM05 stops
  // inside its length.
  const char* refused[] = {"no marker here", "xyAM016" "1234567890123456", "AM005123", "AM05",
                           "AM", "A", ""};
  for (const char* body : refused) EXPECT_EQ(parse_parsian(body), 2) << body;
}

}  // namespace
