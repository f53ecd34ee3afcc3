// The metro tickets: reading the host's ticket answer, the ticket messages'
// JSON form, and the ticket receipt as printed (dot for dot, and decoded
// back by an independent Aztec reader).
#include "services/shahr_ticket.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/system.h"
#include "financial/transaction.h"
#include "platform/printer.h"
#include "services/shahr_ticket_json.h"
#include "support/aztec_codes.h"
#include "support/zel_test.h"
#include "tools/sample_receipt.h"

namespace {

// The type goes in without quotes, so a caller can pass 70 for a number or "\"70\"" for a string.
// Nothing is escaped here either: a caller that wants an escape in the text writes the backslash
// itself.
std::string ticket(const std::string& serial, const std::string& content, const std::string& type,
                   const std::string& expiry) {
  return "{\"QRCardID\":\"" + serial + "\",\"QRContent\":\"" + content + "\",\"QRType\":" + type +
         ",\"ExpireDate\":\"" + expiry + "\"}";
}

const std::string kOne = ticket("A1", "X", "70", "2025-03-21 08:00:00");
const std::string kTwo = ticket("B2", "Y", "35", "2025-04-01 09:30:00");

// The wanted number of tickets goes in through the answer's own count field before the parse; the
// reader takes it from there and not from the length of the array.
std::unique_ptr<QrTicketAnswer> read(const std::string& text, uint32_t count, ResultCode* result) {
  // make_unique value-initialises the record, so a ticket slot the reader doesn't write still
  // reads as an empty string. The case with more objects than the count relies on that.
  auto answer = std::make_unique<QrTicketAnswer>();
  answer->count = count;
  *result = zel_shahr_ticket_qr_parse_response(text.c_str(), 0, answer.get());
  return answer;
}

TEST(ShahrTicketReader, TakesExactlyTheFourMembersOfCountTickets) {
  // Result 0 means read, 2 refused. Keys must match in case and order, and value kinds must fit:
  // QRType a bare number, QRContent a string. Too few objects refuse the answer, extra ones are
  // ignored. A fifth member passes in the last ticket read but not ahead of another one. Text that
  // doesn't fit with its terminator is refused, not cut: a serial of 31 or a content of 1023
  // passes, 32 or 1024 doesn't.
  const struct {
    const char* name;
    std::string text;
    uint32_t count;
    ResultCode result;
    std::function<void(const QrTicketAnswer&)> check;
  } cases[] = {
      {"one ticket", "[" + kOne + "]", 1, 0,
       [](const QrTicketAnswer& a) {
         EXPECT_STREQ(a.serial[0], "A1");
         EXPECT_STREQ(a.content[0], "X");
         EXPECT_EQ(a.type[0], 70);
         EXPECT_STREQ(a.expiry[0], "2025-03-21 08:00:00");
       }},
      {"two tickets, blanks between", "[ " + kOne + " ,\n " + kTwo + " ]", 2, 0,
       [](const QrTicketAnswer& a) {
         EXPECT_STREQ(a.serial[1], "B2");
         EXPECT_EQ(a.type[1], 35);
       }},
      {"more objects than the count", "[" + kOne + "," + kTwo + "]", 1, 0,
       [](const QrTicketAnswer& a) { EXPECT_STREQ(a.serial[1], ""); }},
      {"fewer objects than the count", "[" + kOne + "]", 2, 2, nullptr},
      {"a key in other case", "[{\"qrCardID\":\"A1\",\"QRContent\":\"X\",\"QRType\":70,"
                              "\"ExpireDate\":\"e\"}]",
       1, 2, nullptr},
      {"keys in another order", "[{\"QRContent\":\"X\",\"QRCardID\":\"A1\",\"QRType\":70,"
                                "\"ExpireDate\":\"e\"}]",
       1, 2, nullptr},
      {"QRType quoted", "[" + ticket("A1", "X", "\"70\"", "e") + "]", 1, 2, nullptr},
      {"QRContent a number", "[{\"QRCardID\":\"A1\",\"QRContent\":5,\"QRType\":70,"
                             "\"ExpireDate\":\"e\"}]",
       1, 2, nullptr},
      {"a fifth member in the last ticket read",
       "[{\"QRCardID\":\"A1\",\"QRContent\":\"X\",\"QRType\":70,\"ExpireDate\":\"e\",\"n\":1}]", 1,
       0, nullptr},
      {"a fifth member before the next ticket",
       "[{\"QRCardID\":\"A1\",\"QRContent\":\"X\",\"QRType\":70,\"ExpireDate\":\"e\",\"n\":1}," +
           kTwo + "]",
       2, 2, nullptr},
      {"an escape kept as sent", "[" + ticket("A1", "a\\\"b\\\\n", "70", "e") + "]", 1, 0,
       [](const QrTicketAnswer& a) { EXPECT_STREQ(a.content[0], "a\\\"b\\\\n"); }},
      {"an empty serial", "[" + ticket("", "X", "70", "e") + "]", 1, 0,
       [](const QrTicketAnswer& a) { EXPECT_STREQ(a.serial[0], ""); }},
      {"a serial of 31", "[" + ticket(std::string(31, 'S'), "X", "70", "e") + "]", 1, 0, nullptr},
      {"a serial of 32 is never cut", "[" + ticket(std::string(32, 'S'), "X", "70", "e") + "]", 1,
       2, nullptr},
      {"a content of 1023", "[" + ticket("A1", std::string(1023, 'C'), "70", "e") + "]", 1, 0,
       nullptr},
      {"a content of 1024", "[" + ticket("A1", std::string(1024, 'C'), "70", "e") + "]", 1, 2,
       nullptr},
      {"an expiry of 1024", "[" + ticket("A1", "X", "70", std::string(1024, '2')) + "]", 1, 2,
       nullptr},
      {"not an array", kOne, 1, 2, nullptr},
      {"an array of arrays", "[[1]]", 1, 2, nullptr},
      {"cut short", "[" + kOne.substr(0, 30), 1, 2, nullptr},
      {"not JSON at all", "}{", 1, 2, nullptr},
      {"five tickets asked", "[" + kOne + "]", 5, 2, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from -1, which no case expects, keeps a result that was never set from passing as 0
    // or 2.
    ResultCode result = -1;
    const auto answer = read(c.text, c.count, &result);
    EXPECT_EQ(result, c.result);
    // Rows without a check hold a null function, and calling an empty std::function throws.
    if (c.check) c.check(*answer);
  }
}

TEST(ShahrTicketReader, RefusesAnAnswerOfMoreThan5000Tokens) {
  // With the array, the object, its four keys and its four values each a token, the ticket takes
  // 10. The 5000 numbers make that 5010, over the limit; the 4000 further down make 4010.
  std::string text = "[" + kOne;
  for (int i = 0; i < 5000; ++i) text += ",1";
  text += "]";
  ResultCode result = -1;
  read(text, 1, &result);
  EXPECT_EQ(result, 2);
  // Below the limit the same answer reads.
  text = "[" + kOne;
  // The added numbers are no tickets, yet the answer reads: with a count of 1, elements after the
  // first object aren't looked at as tickets.
  for (int i = 0; i < 4000; ++i) text += ",1";
  text += "]";
  read(text, 1, &result);
  EXPECT_EQ(result, 0);
}

TEST(ShahrTicketReader, CopiesATokenOnlyWhenItFits) {
  const char json[] = "[\"abcd\"]";
  // The token covers positions 2 up to but not including 6, the four letters between the quotes.
  // With the terminator they need five bytes, just the size of out.
  JsonToken token{ZEL_JSON_STRING, 2, 6, 0};
  char out[5];
  EXPECT_EQ(zel_shahr_ticket_copy_token_text(json, std::strlen(json), &token, out, sizeof out), 0);
  EXPECT_STREQ(out, "abcd");
  // One byte short, the copy is refused and the buffer left as an empty string, neither holding
  // the old x's nor a cut "abc".
  char small[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(zel_shahr_ticket_copy_token_text(json, std::strlen(json), &token, small, sizeof small),
            2);
  EXPECT_STREQ(small, "");
  // An end of 40 lies beyond the eight characters of the text, so the copy has to check the token
  // against the text's length as well as the buffer's size.
  token.end = 40;
  EXPECT_EQ(zel_shahr_ticket_copy_token_text(json, std::strlen(json), &token, out, sizeof out), 2);
}

TEST(ShahrTicketToken, ReadsTheTokenAndItsLifetime) {
  auto token = std::make_unique<TicketServiceToken>();
  EXPECT_EQ(zel_shahr_ticket_token_parse_response(
                "{\"access_token\":\"T0K3N\",\"expires_in\":3600}", 0, token.get()),
            0);
  EXPECT_STREQ(token->access_token, "T0K3N");
  // The host gives the lifetime in seconds and the record holds milliseconds: 3600 becomes
  // 3600000.
  EXPECT_EQ(token->lifetime_ms, 3600000);
  // Well-formed JSON without an access token is refused with the same 2 as JSON that breaks off.
  EXPECT_EQ(zel_shahr_ticket_token_parse_response("{\"error\":\"no\"}", 0, token.get()), 2);
  EXPECT_EQ(zel_shahr_ticket_token_parse_response("{\"access_token\":", 0, token.get()), 2);
}

// ---- the JSON form of the schema ----

std::string round_trip(ShahrTicketTable table, const std::string& json, uint32_t parse_flags = 0,
                       uint32_t print_flags = 0, std::string* error = nullptr) {
  // The parse turns the JSON into the schema's binary buffer and the print reads that buffer
  // alone, so whatever the parse drops can't come back in the output.
  std::vector<uint8_t> buffer;
  std::string why;
  if (zel_shahr_ticket_json_parse(table, json.c_str(), parse_flags, &buffer, &why) != 0) {
    if (error != nullptr) *error = why;
    // A plain word marks a refusal; it can't be mistaken for printed JSON, which here starts with
    // a brace.
    return "refused";
  }
  std::string printed;
  EXPECT_EQ(zel_shahr_ticket_json_print(table, buffer.data(), buffer.size(), print_flags, &printed),
            0);
  return printed;
}

TEST(ShahrTicketJson, ParsesAndPrintsEachTableInFieldOrder) {
  using T = ShahrTicketTable;
  // Members print in the schema's order whatever order they came in. A zero quantity is dropped at
  // the parse unless STORE_DEFAULTS keeps it, and SKIP_DEFAULTS then leaves it out of the print.
  // FORCE_DEFAULTS prints absent numbers as 0 but not the absent string cardInfo. SKIP_UNKNOWN
  // passes over QRCardID, which differs from the schema's qrCardID in case.
  const struct {
    T table;
    std::string json;
    uint32_t parse_flags, print_flags;
    std::string printed;
  } cases[] = {
      {T::QrRequest, R"({"quantity":2,"cardInfo":"6037","qrType":70,"readerCode":"R1"})", 0, 0,
       R"({"readerCode":"R1","qrType":70,"cardInfo":"6037","quantity":2})"},
      {T::QrRequest, R"({"readerCode":"R1","quantity":0})", 0, 0, R"({"readerCode":"R1"})"},
      {T::QrRequest, R"({"quantity":0})", ZEL_SHAHR_JSON_STORE_DEFAULTS, 0, R"({"quantity":0})"},
      {T::QrRequest, R"({"quantity":0})", ZEL_SHAHR_JSON_STORE_DEFAULTS,
       ZEL_SHAHR_JSON_SKIP_DEFAULTS, "{}"},
      {T::QrRequest, R"({"readerCode":"R1"})", 0, ZEL_SHAHR_JSON_FORCE_DEFAULTS,
       R"({"readerCode":"R1","qrType":0,"quantity":0})"},
      {T::QrResponse, R"({"qrResponse":[]})", 0, 0, R"({"qrResponse":[]})"},
      {T::QrResponse,
       R"({"qrResponse":[{"qrCardID":12.5,"qrContent":"a\"b","qrType":70,"expireDate":"2025-03-21 08:00:00"},{"qrType":35}]})",
       0, 0,
       R"({"qrResponse":[{"qrCardID":12.5,"qrContent":"a\"b","qrType":70,"expireDate":"2025-03-21 08:00:00"},{"qrType":35}]})"},
      {T::Response, R"({"QRCardID":1,"qrType":70})", ZEL_SHAHR_JSON_SKIP_UNKNOWN, 0,
       R"({"qrType":70})"},
      {T::TokenResponse, R"({"token_type":"Bearer","expires_in":3600,"access_token":"t"})", 0, 0,
       R"({"access_token":"t","expires_in":3600,"token_type":"Bearer"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(round_trip(c.table, c.json, c.parse_flags, c.print_flags), c.printed);
  }
}

TEST(ShahrTicketJson, RefusesWhatTheSchemaDoesNotDescribe) {
  using T = ShahrTicketTable;
  // Each row breaks one rule of the strict form: a member the table doesn't know, a value of the
  // wrong kind, a bare word, a key without quotes, or brackets that don't match.
  const struct {
    T table;
    const char* json;
  } cases[] = {
      {T::Response, R"({"QRCardID":1})"},            // an unknown member, by default
      {T::QrRequest, R"({"qrType":"70"})"},          // a quoted integer
      {T::QrRequest, R"({"qrType":tehran})"},        // a name: the schema has none
      {T::QrRequest, R"({"qrType":1.5})"},           // no integer
      {T::QrRequest, R"({"readerCode":12})"},        // a string field
      {T::QrRequest, R"({readerCode:"R1"})"},        // an unquoted key
      {T::QrResponse, R"({"qrResponse":{}})"},       // expected array
      {T::QrResponse, R"({"qrResponse":[{"qrType":1})"},  // unbalanced
      {T::QrRequest, R"([])"},                       // expected object
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(round_trip(c.table, c.json, 0, 0, &why), "refused") << c.json;
    // A refusal must also say why, so an empty reason fails the case even when the result is
    // right.
    EXPECT_FALSE(why.empty()) << c.json;
  }
  std::string printed;
  // Three arbitrary bytes are no buffer of this schema: the print has to check them before
  // following them, return 2 and leave no half-written text.
  const uint8_t garbage[] = {1, 2, 3};
  EXPECT_EQ(zel_shahr_ticket_json_print(T::QrResponse, garbage, sizeof garbage, 0, &printed), 2);
  EXPECT_EQ(printed, "");
}

// ---- the ticket receipt ----

class ShahrTicketReceipt : public ZelTest {
 protected:
  void SetUp() override {
    ZelTest::SetUp();
    // The data files are put in place first, because the modules opened next work from them.
    sample_receipt::install_data(std::string(ZEL_SOURCE_DIR) + "/data", ZEL_DATA_BUILD_DIR);
    ASSERT_EQ(sample_receipt::open_modules(), 0);
    // The clock is fixed because the receipt is compared dot for dot with a stored picture, and a
    // date that moved on would change the dots.
    const DateTimeRecord now = zel_test_datetime(2026, 12, 26, 10, 30, 0);
    zel_sys_set_test_datetime(&now);
    record_ = sample_receipt::purchase_record();
    record_.type = 51;
    std::strcpy(record_.amount, "65348");
  }
  void TearDown() override {
    // Null takes the fixed time away again, so that it doesn't reach tests that run later in this
    // process.
    zel_sys_set_test_datetime(nullptr);
    sample_receipt::close_modules();
    ZelTest::TearDown();
  }

  // The rows of one receipt printed alone.
  size_t printed_rows(const QrTicketAnswer& answer, uint8_t ordinary, ResultCode* result) {
    // Ending any open job first keeps earlier rows out of the count, and ending the receipt's own
    // job afterwards puts its rows into the list of jobs.
    sim_printer_end_job();
    const size_t before = sim_printer_jobs().size();
    *result = zel_shahr_ticket_print_receipt(&answer, &record_, ordinary);
    sim_printer_end_job();
    const std::vector<SimPrintJob> jobs = sim_printer_jobs();
    size_t rows = 0;
    // A receipt may be spread over more than one job, so the rows of all jobs added since `before`
    // are summed. A receipt that printed nothing gives 0.
    for (size_t i = before; i < jobs.size(); ++i) rows += jobs[i].rows.size();
    return rows;
  }

  // Shared by the helper and the tests: a test changes a field here, such as the type, and the
  // next receipt prints from it.
  TransactionRecord record_{};
};

TEST_F(ShahrTicketReceipt, OneTicketMatchesItsPicture) {
  ResultCode result = -1;
  const auto answer = read("[" + kOne + "]", 1, &result);
  ASSERT_EQ(result, 0);
  sim_printer_end_job();
  ASSERT_EQ(zel_shahr_ticket_print_receipt(answer.get(), &record_, 1), 0);
  sim_printer_end_job();
  zel_test_expect_paper(data_path("metro-ticket.pbm"), "metro-ticket");
}

TEST_F(ShahrTicketReceipt, ARangeCardsReceiptEndsWithThreeMoreBands) {
  ResultCode result = -1;
  const auto answer = read("[" + kOne + "]", 1, &result);
  ASSERT_EQ(result, 0);
  const size_t ordinary = printed_rows(*answer, 1, &result);
  ASSERT_EQ(result, 0);
  const size_t range = printed_rows(*answer, 0, &result);
  ASSERT_EQ(result, 0);
  // The three bands are eight dot rows each, so the receipt printed with `ordinary` 0 is 24 rows
  // longer than the same ticket's ordinary one.
  EXPECT_EQ(range, ordinary + 3 * 8);
}

// The rows of the printed receipt, as one picture.
std::vector<std::vector<uint8_t>> paper_since(size_t first_job) {
  std::vector<std::vector<uint8_t>> rows;
  const std::vector<SimPrintJob> jobs = sim_printer_jobs();
  for (size_t j = first_job; j < jobs.size(); ++j) {
    // Jobs are joined in printing order, so two receipts compare equal only if every dot row
    // agrees, however the rows were split into jobs.
    rows.insert(rows.end(), jobs[j].rows.begin(), jobs[j].rows.end());
  }
  return rows;
}

TEST_F(ShahrTicketReceipt, AnExpiryOfAnotherFormPrintsAsNoDate) {
  // Serial, content and type stay the same on each call, so any difference between two pictures
  // comes from the expiry alone.
  auto picture = [this](const std::string& expiry) {
    ResultCode result = -1;
    const auto answer = read("[" + ticket("A1", "X", "70", expiry) + "]", 1, &result);
    EXPECT_EQ(result, 0);
    sim_printer_end_job();
    const size_t before = sim_printer_jobs().size();
    EXPECT_EQ(zel_shahr_ticket_print_receipt(answer.get(), &record_, 1), 0);
    sim_printer_end_job();
    return paper_since(before);
  };
  // The all-zero expiry serves as the reference picture, and "20250321", which lacks the dashes
  // and the time, must print exactly like it.
  const auto none = picture("0000-00-00 00:00:00");
  EXPECT_EQ(picture("20250321"), none) << "0/00/00";
  // Guards the comparison above: if the expiry had no effect on the paper, the equal pictures
  // would prove nothing.
  EXPECT_NE(picture("2025-03-21 08:00:00"), none);
}

// Without a card transaction the payment lines give way to one cash-sale
// line.
TEST_F(ShahrTicketReceipt, NoCardTransactionPrintsTheCashSaleLine) {
  ResultCode result = -1;
  const auto answer = read("[" + kOne + "]", 1, &result);
  ASSERT_EQ(result, 0);
  const size_t card = printed_rows(*answer, 1, &result);
  ASSERT_EQ(result, 0);
  // Type 0 marks the record as holding no card transaction; the ticket itself is unchanged, so the
  // fewer rows come from the payment part.
  record_.type = 0;
  const size_t cash = printed_rows(*answer, 1, &result);
  ASSERT_EQ(result, 0);
  EXPECT_LT(cash, card);
  // A receipt that failed to print would also be shorter, so the row count must stay above zero.
  EXPECT_GT(cash, 0u);
}

TEST_F(ShahrTicketReceipt, AFirstTypeOfNoCityPrintsNothing) {
  ResultCode result = -1;
  // The reader accepts type 71, since it only wants a number there. The refusal comes from the
  // receipt, which has to find it before the first row is printed.
  const auto answer = read("[" + ticket("A1", "X", "71", "e") + "]", 1, &result);
  ASSERT_EQ(result, 0);
  // The helper replaces `result`, so the 2 checked afterwards is the receipt's and not the
  // reader's 0.
  EXPECT_EQ(printed_rows(*answer, 1, &result), 0u);
  EXPECT_EQ(result, 2);
}

TEST_F(ShahrTicketReceipt, AFailingPrinterStopsTheReceipt) {
  ResultCode result = -1;
  const auto answer = read("[" + kOne + "]", 1, &result);
  ASSERT_EQ(result, 0);
  int status = 0;
  ASSERT_TRUE(sim_printer_status_from_name("paper-out", &status));
  sim_printer_set_status(status);
  EXPECT_NE(zel_shahr_ticket_print_receipt(answer.get(), &record_, 1), 0);
  // The simulated printer keeps its status, so it is set back to ready for the tests that follow.
  ASSERT_TRUE(sim_printer_status_from_name("ready", &status));
  sim_printer_set_status(status);
}

// Every Aztec code of a four-ticket receipt decodes, by an independent
// reader, to the content the host sent.
TEST_F(ShahrTicketReceipt, FourCodesDecodeToTheirContents) {
  // Decoding needs an external program; without it the test is skipped, not failed.
  if (!zel_test_have_aztec_reader()) {
    GTEST_SKIP() << "ZXingReader (zxing-cpp-tools) is not installed";
  }
  // The lengths run from a few characters to well over a hundred, so that codes of different sizes
  // are printed on one receipt.
  const std::vector<std::string> contents = {
      "70|0001|TEH-2025-03-21|A7F3C9", "70|0002|TEH-2025-03-21|0B44E1|extra-fare-data-0123",
      "70|0003|TEH-2025-03-21|" + std::string(120, 'Q'), "70|0004|TEH|short-one"};
  std::string text = "[";
  for (size_t i = 0; i < contents.size(); ++i) {
    if (i > 0) text += ",";
    text += ticket("S" + std::to_string(i), contents[i], "70", "2025-03-21 08:00:00");
  }
  text += "]";
  ResultCode result = -1;
  const auto answer = read(text, 4, &result);
  ASSERT_EQ(result, 0);
  sim_printer_end_job();
  const size_t before = sim_printer_jobs().size();
  ASSERT_EQ(zel_shahr_ticket_print_receipt(answer.get(), &record_, 1), 0);
  sim_printer_end_job();
  const std::vector<SimPrintJob> jobs = sim_printer_jobs();
  // These are pointers into `jobs`, which must stay alive and unchanged while `dark` is in use.
  // They spare a copy of each row and give the reader one continuous sheet across all jobs.
  std::vector<const std::vector<uint8_t>*> rows;
  for (size_t j = before; j < jobs.size(); ++j) {
    for (const auto& row : jobs[j].rows) rows.push_back(&row);
  }
  const PaperDot dark = [&](int x, int y) {
    // Eight dots share a byte, the leftmost in the highest bit. For x = 10 that is byte 1, shifted
    // right by 7 - 2 = 5.
    return (((*rows[static_cast<size_t>(y)])[static_cast<size_t>(x) / 8] >> (7 - x % 8)) & 1) != 0;
  };
  const std::vector<std::string> decoded =
      zel_test_read_aztec_codes(dark, 384, static_cast<int>(rows.size()), data_path("piece"));
  // The vectors are compared whole, so a lost code, an extra one or a changed order fails as
  // surely as a wrong text.
  EXPECT_EQ(decoded, contents);
}

}  // namespace
