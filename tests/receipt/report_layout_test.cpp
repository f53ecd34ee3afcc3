// The report layouts over a recording print layer: every line they ask for,
// with its texts, in order. Headers by kind and by configuration, details by
// row, the row view's lines and answers, and the mends: texts cut to their
// buffers, the card never in the log.
#include "receipt/report_layout.h"
#include "receipt/report_table.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/debug.h"
#include "core/system.h"
#include "financial/transaction.h"
#include "receipt/titles.h"
#include "receipt/value_texts.h"
#include "receipt/values.h"
#include "storage/config.h"
#include "storage/i18n.h"
#include "ui/multiline.h"
#include "support/zel_test.h"

namespace {

using Lines = std::vector<std::string>;
// Replaces the printer and the row view's screen with callbacks that turn each request into one
// tagged string, then compares the sequence with what a report should ask for. A test sets the
// configuration, fills a filter or a row, calls a layout function, and drains the recorded strings
// with take(). The callbacks are plain functions without captures, so the strings, the last page
// shown and the canned key answers live in globals that SetUp resets or a test overwrites.
// Expected labels come from the shipped translations, so a test checks which text is chosen and
// where it goes.
Lines g_lines;

// Writes the date's own fields unconverted, so 26 December 2026 is recorded as 2026-12-26. Where
// an expectation reads 1405/10/05, the layout did the conversion itself.
std::string day_of(DateTimeRecord t) {
  char text[32];
  snprintf(text, sizeof text, "%04d-%02d-%02d", t.year, t.month, t.day);
  return text;
}
std::string moment_of(DateTimeRecord t) {
  char text[16];
  snprintf(text, sizeof text, " %02d:%02d", t.hour, t.minute);
  return day_of(t) + text;
}

// A copy of the last page shown, kept so that a test can inspect its lines after the layout call
// has returned.
MultilineText g_page;
// The key the fake screen reports as pressed; 0 stands for none. It stays in force until changed,
// so a test sets it before the call.
uint8_t g_choice = 0;
ResultCode g_shown = 0;

// The initialiser is positional: each lambda must stand in the place of its member in
// ReportPrintCalls. Each one records its line first and then yields 0 through the comma operator,
// so a report runs on to its end.
const ReportPrintCalls kRecording{
    [](const char* t) { return g_lines.push_back("title:" + std::string(t)), ResultCode{0}; },
    [](const char* t, uint8_t a, uint16_t, uint8_t, uint8_t) {
      // Of the four numbers, just the first is kept, after the "@"; a change in the other three
      // would not show in these tests.
      return g_lines.push_back("text:" + std::string(t) + "@" + std::to_string(a)), ResultCode{0};
    },
    [](const char* k, const char* v, uint8_t, uint16_t, uint8_t) {
      return g_lines.push_back("kv:" + std::string(k) + "=" + v), ResultCode{0};
    },
    [](uint8_t, uint16_t) { return g_lines.push_back("line"), ResultCode{0}; },
    [](const char* a, const char* b, const char* c, uint16_t w3, uint16_t w2) {
      // The two widths are recorded in the order they arrive, so swapping unequal ones would
      // change the line.
      return g_lines.push_back("three:" + std::string(a) + "|" + b + "|" + c + "|" +
                               std::to_string(w3) + "|" + std::to_string(w2)),
             ResultCode{0};
    },
    [](uint16_t n) { return g_lines.push_back("feed:" + std::to_string(n)), ResultCode{0}; },
    [](uint8_t n) { return g_lines.push_back("gap:" + std::to_string(n)), ResultCode{0}; },
    [](DateTimeRecord t) { return g_lines.push_back("datetime:" + moment_of(t)), ResultCode{0}; },
    [](DateTimeRecord t, const char* label) {
      return g_lines.push_back("date:" + std::string(label) + "=" + day_of(t)), ResultCode{0};
    },
    [](const char* card) { return g_lines.push_back("card:" + std::string(card)), ResultCode{0}; },
    [](const TransactionRecord*, const char* key) {
      // Records the key asked for, not the value it gives; the tests using these lines check the
      // choice and order of fields, not their contents.
      return g_lines.push_back("value:" + std::string(key)), ResultCode{0};
    },
    [](const TransactionRecord*, const char* option) {
      return g_lines.push_back("amount:" + std::string(option)), ResultCode{0};
    },
    [](const TransactionRecord*, const char* option) {
      return g_lines.push_back("status:" + std::string(option)), ResultCode{0};
    },
    [](const TransactionRecord*) { return g_lines.push_back("bill"), ResultCode{0}; },
    [](const TransactionRecord*, uint8_t, uint8_t serials) {
      return g_lines.push_back("evoucher:" + std::to_string(serials)), ResultCode{0};
    },
    [](MultilineText* page, uint8_t* choice, uint32_t timeout, const HintBox*) {
      g_page = *page;
      g_lines.push_back("show:" + std::to_string(timeout));
      *choice = g_choice;
      return g_shown;
    },
    [](const char* const cells[8], uint8_t*, uint16_t width) {
      // The eight cells are read as C strings, so each must be non-null and NUL-terminated by the
      // time the strip is printed.
      std::string line = "strip@" + std::to_string(width);
      for (int i = 0; i < 8; ++i) line += "|" + std::string(cells[i]);
      return g_lines.push_back(line), ResultCode{0};
    },
    nullptr,  // the real clock, at the test's time
};

// Asks the module for the type's title instead of spelling it out, so an expectation built on this
// checks that the title is printed, not how types map to titles.
std::string lines_title(uint32_t type) {
  char title[256] = {};
  zel_receipt_MapType(type, 0, 0, title, sizeof title);
  return "title:" + std::string(title);
}

const DateTimeRecord kNoon = zel_test_datetime(2026, 12, 26, 12, 0, 0);

// Both amounts start equal, which makes a row without a discount; a test overwrites real_amount to
// create one. The card is filled in both its fields, and a response of 0 is an approved row.
std::unique_ptr<TransactionRecord> row(uint32_t type, uint32_t sequence, const char* amount,
                                       uint32_t response = 0) {
  auto r = std::make_unique<TransactionRecord>();
  r->type = type;
  r->sequence = sequence;
  std::strcpy(r->amount, amount);
  std::strcpy(r->real_amount, amount);
  r->response_code = response;
  std::strcpy(r->masked_card, "6037991234567890");
  std::strcpy(r->card_number, "6037991234567890");
  // The sequence is padded to eight digits after the prefix: 1001 gives 140500001001.
  std::snprintf(r->reference_number, sizeof r->reference_number, "1405%08u", sequence);
  r->date_time = zel_test_datetime(2026, 12, 26, 9, 30, 0);
  return r;
}

class ReportLayout : public ZelShippedTextsTest {
 protected:
  void SetUp() override {
    ZelShippedTextsTest::SetUp();
    zel_receipt_set_report_print_calls(&kRecording);
    // The recording table leaves its clock empty, so headers read the system clock, which is
    // pinned here; that is why they show 2026-12-26 12:00.
    zel_sys_set_test_datetime(&kNoon);
    g_lines.clear();
    g_choice = 0;
    g_shown = 0;
    // The baseline many tests rely on: a "0" for tui and tculmir, whose lines the date header then
    // leaves out, and real values for the terminal and merchant codes.
    configure({{"tui", "0"}, {"tc", "12345678"}, {"mc", "77"}, {"tculmir", "0"}});
  }
  void TearDown() override {
    // The clock and the print table are process-wide, so both are put back before the base fixture
    // goes, or they would leak into later tests.
    zel_sys_set_test_datetime(nullptr);
    zel_receipt_set_report_print_calls(nullptr);
    ZelShippedTextsTest::TearDown();
  }
  static void configure(const std::vector<std::pair<const char*, const char*>>& texts) {
    for (const auto& [key, value] : texts) zel_config_set_text("configuration", key, value);
  }
  // Empties the record as it returns it, so the next take() holds just the lines of later calls
  // and one test can check several reports in turn.
  static Lines take() { return std::exchange(g_lines, {}); }
  static std::string kv(const char* key, const std::string& value) {
    return "kv:" + text(key) + "=" + value;
  }
  // English: the amount is not closed with "-/".
  static std::string rials(const std::string& grouped) { return grouped + " " + text("rial"); }
  // Zeroed first, so the type, the amounts and the shift are unset until a test fills them. The
  // times 08:15 and 18:45 are neither midnight nor equal, so a header that prints times is told
  // apart from one that prints dates.
  static ReportFilter day() {
    ReportFilter filter{};
    filter.start = zel_test_datetime(2026, 12, 20, 8, 15, 0);
    filter.end = zel_test_datetime(2026, 12, 26, 18, 45, 0);
    return filter;
  }
  static Lines opening() { return {"gap:0", "datetime:2026-12-26 12:00"}; }
  static Lines dates() {
    return {"date:" + text("tarikh shoro colon") + "=2026-12-20",
            "date:" + text("tarikh payan colon") + "=2026-12-26"};
  }
  // Flattens the parts in order; an empty part adds nothing, which is how a case says that a block
  // is absent.
  static Lines join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  }
};

// A date header is the opening, a block chosen by the report kind, and the code lines. Kinds 14
// and 15 share the block with times, 10 prints dates without times, and 3 has no block.
TEST_F(ReportLayout, DateHeaderBlockByKind) {
  // The reader code is "0" in the baseline configuration, so its line is missing here while the
  // terminal and merchant lines appear.
  const Lines ids{kv("shenaseye terminal", "12345678"), kv("shenaseye foroshgah", "77"), "line"};
  const Lines timed{"title:" + text("gozaresh tarakonesh"),
                    "text:" + text("az rooz va saat colon") + "@1", "datetime:2026-12-20 08:15",
                    "text:" + text("ta rooz va saat colon") + "@1", "datetime:2026-12-26 18:45",
                    "feed:1"};
  const struct {
    ReportKind kind;
    Lines block;
  } cases[] = {
      {2, {"title:" + text("gozaresh roozane")}},
      {25, {"title:" + text("gozaresh dah tarakonesh akhar")}},
      {10, join({{"title:" + text("gozaresh tarakonesh")}, dates(), {"feed:1"}})},
      {15, timed},
      {14, timed},
      {19,
       {"title:" + text("gozaresh kholaseh"), "title:" + text("kharid"),
        kv("hadaghal mablagh", rials("10,000")), kv("hadaksar mablagh", rials("1,000,000")),
        "feed:1"}},
      {3, {}},
  };
  for (const auto& c : cases) {
    ReportFilter filter = day();
    // Type and amount limits are set for each kind, although just kind 19 prints them; another
    // kind that started to would fail. The limit "10000" comes out grouped as 10,000.
    filter.types[0] = 33;
    std::strcpy(filter.minimum_amount, "10000");
    std::strcpy(filter.maximum_amount, "1000000");
    EXPECT_EQ(zel_receipt_DateReport_printHeader(c.kind, filter), 0);
    EXPECT_EQ(take(), join({opening(), c.block, ids})) << "kind " << c.kind;
  }
}

// The test for zero is on the text, not the number: "0" drops a line, while "00" and an empty code
// are printed. A merchant code follows its terminal code: terminal "0" hides merchant "5", and
// terminal "1" shows merchant "0". The ulmir pair obeys the same rule, decided by tculmir.
TEST_F(ReportLayout, DateHeaderLeavesOutCodesOfZero) {
  const struct {
    const char *tui, *tc, *mc, *tculmir, *mculmir;
    Lines ids;
  } cases[] = {
      {"0", "0", "5", "0", "6", {}},
      {"9", "1", "0", "0", "", {kv("code kart khan", "9"), kv("shenaseye terminal", "1"),
                                kv("shenaseye foroshgah", "0")}},
      {"0", "0", "", "3", "", {kv("shenaseye terminal ulmir", "3"),
                               kv("shenaseye foroshgah ulmir", "")}},
      {"00", "", "", "0", "", {kv("code kart khan", "00"), kv("shenaseye terminal", ""),
                               kv("shenaseye foroshgah", "")}},
  };
  for (const auto& c : cases) {
    // The five keys are written for each case because the configuration lasts through the loop,
    // and a value left from the case before would change the lines.
    configure({{"tui", c.tui}, {"tc", c.tc}, {"mc", c.mc}, {"tculmir", c.tculmir},
               {"mculmir", c.mculmir}});
    EXPECT_EQ(zel_receipt_DateReport_printHeader(2, day()), 0);
    EXPECT_EQ(take(), join({opening(), {"title:" + text("gozaresh roozane")}, c.ids, {"line"}}))
        << c.tui << "/" << c.tc << "/" << c.tculmir;
  }
}

// The totals passed are 900 paid, 100 discount, 1000 before discount and 40 share. With both
// settings 0, the sum line shows 900. With cre 1 and no type, it shows 1,000, then 100 off, then
// 900. The cases for types 33 and 8857 show 1,000 alone, and type 199 adds the 40.
TEST_F(ReportLayout, SuccessHeaderTotalsByConfiguration) {
  configure({{"tui", "0"}, {"tc", "0"}, {"mc", "0"}});
  // Unlike the date header, this one prints its code lines even when they are "0".
  const Lines tail{"feed:2", kv("code kart khan", "0"), kv("shenaseye terminal", "0"),
                   kv("shenaseye foroshgah", "0"), "line",
                   "three:" + text("mablagh") + "|" + text("peygiri") + "|" + text("saat") +
                       "|96|96"};
  const struct {
    int32_t cre, ulmir;
    uint32_t type;
    Lines sums;
  } cases[] = {
      {0, 0, 0, {kv("majmo colon", rials("900"))}},
      {1, 0, 0, {kv("majmo colon", rials("1,000")), kv("majmoo takhfif colon", rials("100")),
                 kv("majmoo pardakhti colon", rials("900"))}},
      {0, 2, 33, {kv("majmo colon", rials("1,000"))}},
      {1, 1, 8857, {kv("majmo colon", rials("1,000"))}},
      {0, 2, 199, {kv("majmo colon", rials("1,000")), kv("majmoe sahm pazirande", rials("40"))}},
  };
  for (const auto& c : cases) {
    zel_config_set_number("configuration", "cre", c.cre);
    zel_config_set_number("configuration", "ulmir", c.ulmir);
    ReportFilter filter = day();
    filter.types[0] = c.type;
    EXPECT_EQ(zel_receipt_SuccessfullReport_printHeader(filter, "900", "100", "1000", "40"), 0);
    const Lines lines = take();
    // The ranges below start at fixed positions, so a report that is too short must stop the test
    // before they are formed.
    ASSERT_GE(lines.size(), 7u);
    // The fourth line is placed in its own expectation, so any text passes there; the three lines
    // before it and everything after it must match exactly.
    const Lines top{lines.begin(), lines.begin() + 4};
    EXPECT_EQ(top, join({opening(), {"title:" + text("gozaresh kholaseh")}, {lines[3]}}));
    EXPECT_EQ(Lines(lines.begin() + 4, lines.end()),
              join({dates(), {"feed:1"}, c.sums, tail}))
        << "cre " << c.cre << " ulmir " << c.ulmir << " type " << c.type;
  }
}

// A type 33 row shows real_amount, 180,000 instead of 200,000, and falls back to amount when
// real_amount is empty. Type 37 shows amount even when the other is set. The date line comes first
// and just when the flag asks for it, and fifteen digits are still grouped whole.
TEST_F(ReportLayout, SuccessDetailShowsThePaidAmountGrouped) {
  const struct {
    uint32_t type;
    const char *amount, *real;
    uint8_t date_title;
    Lines lines;
  } cases[] = {
      {33, "200000", "180000", 0, {"three:180,000|1003|09:30|96|96"}},
      {33, "200000", "", 0, {"three:200,000|1003|09:30|96|96"}},
      {37, "200000", "180000", 0, {"three:200,000|1003|09:30|96|96"}},
      {33, "999999999999999", "999999999999999", 1,
       {"title:1405/10/05 ", "three:999,999,999,999,999|1003|09:30|96|96"}},
  };
  for (const auto& c : cases) {
    auto r = row(c.type, 1003, c.amount);
    std::strcpy(r->real_amount, c.real);
    EXPECT_EQ(zel_receipt_SuccessfullReport_printDetail(r.get(), c.date_title), 0);
    EXPECT_EQ(take(), c.lines) << c.type << " " << c.amount << "/" << c.real;
  }
}

// With no type in the filter, purchases, vouchers and bills each get their lines; a type narrows
// them to its own family, so 33 leaves purchases, 35 leaves bills and 8857 leaves none. With cre 1
// the purchase line shows 1,000 and the discount and paid lines follow; with cre 0 it shows just
// 900. An empty voucher total drops the voucher line.
TEST_F(ReportLayout, GeneralHeaderFamilyLines) {
  const std::string colon = "\x19";
  // The codes stand in another order than in the other headers, terminal before reader, and the
  // reader's "0" is printed.
  const Lines tail = join({dates(), {"feed:4", kv("shenaseye terminal", "12345678"),
                                      kv("code kart khan", "0"), kv("shenaseye foroshgah", "77")}});
  // This header begins directly with the clock line, without the gap that opens the date and
  // success headers.
  const Lines head{"datetime:2026-12-26 12:00", "title:" + text("gozaresh jame")};
  const std::string purchase = "kv:" + text("kharid") + colon + "=";
  const std::string vouchers = "kv:" + text("kharid sharj") + colon + "=" + rials("20,000");
  const std::string bills = "kv:" + text("pardakht ghabz") + colon + "=" + rials("45,000");
  const struct {
    int32_t cre;
    uint32_t type;
    const char* evouchers;
    Lines lines;
  } cases[] = {
      {1, 0, "20000", {purchase + rials("1,000"), kv("majmoo takhfif colon", rials("100")),
                       kv("majmoo pardakhti colon", rials("900")), vouchers, bills}},
      {0, 0, "20000", {purchase + rials("900"), vouchers, bills}},
      {0, 33, "20000", {purchase + rials("900")}},
      {1, 8857, "20000", {}},
      {0, 37, "", {}},
      {0, 35, "20000", {bills}},
  };
  for (const auto& c : cases) {
    zel_config_set_number("configuration", "cre", c.cre);
    ReportFilter filter = day();
    filter.types[0] = c.type;
    // The arguments are paid, discount, vouchers, bills, then the total before discount; the
    // success header takes that total third, so the two calls are easy to mix up.
    EXPECT_EQ(zel_receipt_GeneralReport_printHeader("900", "100", c.evouchers, "45000", "1000",
                                                    filter),
              0);
    EXPECT_EQ(take(), join({head, c.lines, tail})) << "cre " << c.cre << " type " << c.type;
  }
}

// Each row is one variation on the approved purchase. An approved purchase asks for its amount, a
// declined one for its status; both still end with the bill and mobile requests. The two bills
// with codes 506 and 30 go straight from the status to the closing line.
TEST_F(ReportLayout, DailyDetailByRow) {
  const std::string card = "card:6037991234567890";
  const std::string when = "datetime:2026-12-26 09:30";
  // Pads the sequence to eight digits exactly as row() does: 1001 takes four zeros and gives
  // 140500001001. It fits sequences of at most eight digits.
  const auto tracking = [](uint32_t sequence) {
    return "kv:" + text("peigiri") + ": " + std::to_string(sequence) + "=" + text("marja") +
           ": 1405" + std::string(8 - std::to_string(sequence).size(), '0') +
           std::to_string(sequence);
  };
  const Lines end{"bill", "value:mobile", "line"};
  // A case owns its record through a unique_ptr and so can be moved but not copied, which is why
  // the cases are pushed one at a time and not listed in an initialiser.
  struct Case {
    const char* name;
    std::unique_ptr<TransactionRecord> record;
    int32_t shifts;
    Lines lines;
  };
  std::vector<Case> cases;
  cases.push_back({"approved", row(33, 1001, "150000"), 0,
                   join({{"title:" + text("kharid"), card, when, tracking(1001), "value:invoice",
                          "amount:success"}, end})});
  cases.push_back({"declined", row(33, 1002, "80000", 51), 0,
                   join({{"title:" + text("kharid"), card, when, tracking(1002), "value:invoice",
                          "status:"}, end})});
  auto discounted = row(33, 1003, "200000");
  // The paid amount now differs from the asked one, 180000 against 200000, and that difference
  // brings the discount and real-amount requests after the amount.
  std::strcpy(discounted->real_amount, "180000");
  cases.push_back({"discounted", std::move(discounted), 0,
                   join({{"title:" + text("kharid"), card, when, tracking(1003), "value:invoice",
                          "amount:success", "value:takhfif", "value:real-amount"}, end})});
  auto unanswered = row(35, 1006, "62000", 506);
  // Without a reference number the tracking line shrinks to the sequence alone. This case also
  // turns shifts on, which puts the shift request after the invoice.
  unanswered->reference_number[0] = '\0';
  cases.push_back({"bill at 506", std::move(unanswered), 1,
                   {"title:" + text("pardakht ghabz"), card, when,
                    "kv:" + text("peigiri") + "=1006", "value:invoice", "value:shift", "status:",
                    "line"}});
  auto cardless = row(35, 0, "45000", 30);
  // An empty masked card drops the card line, and sequence 0 drops the tracking line although
  // row() gave the record a reference number.
  cardless->masked_card[0] = '\0';
  cases.push_back({"bill at 30 without sequence", std::move(cardless), 0,
                   {"title:" + text("pardakht ghabz"), when, "value:invoice", "status:", "line"}});
  cases.push_back({"subsidy", row(39321, 1004, "300000"), 0,
                   join({{lines_title(39321), card, when, tracking(1004), "value:invoice",
                          "value:kasr-az-yaraneh", "value:kasr-az-hesab", "value:mablagh-takhfif",
                          "amount:success"}, end})});
  auto credit = row(199, 1009, "500000");
  std::strcpy(credit->ulmir_text, "item");
  credit->ulmir_number = 2;
  cases.push_back({"credit with items", std::move(credit), 0,
                   join({{lines_title(199), card, when, tracking(1009), "value:invoice",
                          "value:ulmir2", "value:ulmir2-merchant", "amount:success"}, end})});
  auto vouchers = row(37, 1007, "20000");
  // Vouchers ask for the status even though the response is 0, then for a combined amount, and
  // close with the number of serials.
  vouchers->serial_count = 2;
  cases.push_back({"vouchers", std::move(vouchers), 0,
                   join({{lines_title(37), card, when, tracking(1007), "value:invoice", "status:",
                          "amount:combined", kv("tedad colon", "2")}, end})});
  for (const auto& c : cases) {
    // Written for each case, so the shift setting of the unanswered bill does not reach the rows
    // after it.
    zel_config_set_number("configuration", "shst", c.shifts);
    EXPECT_EQ(zel_receipt_DailyReport_printDetail(c.record.get()), 0);
    EXPECT_EQ(take(), c.lines) << c.name;
  }
}

// Here the response text is printed for each type, approved or not, and what follows depends on
// the type. Type 61 keeps its amount although declined with 51, while 4144 stops after the
// response and shows neither card nor amount, though its row holds both.
TEST_F(ReportLayout, GeneralDetailByType) {
  const std::string when = "datetime:2026-12-26 09:30";
  const auto response = [](uint32_t code) {
    char status[512] = {};
    zel_receipt_SetStatusValue(code, status, sizeof status, 0);
    return "text:" + std::string(status) + "@3";
  };
  // The four fixed zeros make up the eight-digit reference for a four-digit sequence: 1234 gives
  // 140500001234. Another length would need other padding.
  const auto start = [&](uint32_t type, uint32_t sequence, bool card) {
    Lines lines{"line", lines_title(type)};
    if (card) lines.push_back("card:6037991234567890");
    lines.push_back(kv("shomareye peygiri", std::to_string(sequence)));
    lines.push_back(when);
    lines.push_back(kv("shomareye marja colon", "1405" + std::string(4, '0') + std::to_string(sequence)));
    return lines;
  };
  const struct {
    uint32_t type;
    uint32_t response;
    Lines after;
  } cases[] = {
      {33, 0, {"text:" + text("mablagh colon") + rials("150,000") + "@1"}},
      {35, 0, {"text:" + text("mablagh colon") + rials("150,000") + "@1", "bill"}},
      {37, 0, {"text:" + text("mablagh charge colon") + rials("150,000") + "@1", "evoucher:1"}},
      {61, 51, {"text:" + text("mablagh charge colon") + rials("150,000") + "@1", "value:mobile"}},
      {4144, 0, {}},
  };
  for (const auto& c : cases) {
    auto r = row(c.type, 1234, "150000", c.response);
    const bool card = c.type != 4144;
    EXPECT_EQ(zel_receipt_GeneralReport_printDetail(r.get()), 0);
    EXPECT_EQ(take(), join({start(c.type, 1234, card), {response(c.response)}, c.after}))
        << c.type;
  }
}

// Reads the page that was built instead of printed lines: a card line, the time, the reference
// with the sequence, then lines that depend on the outcome and type. The second half feeds keys
// and screen results back in and checks the answer.
TEST_F(ReportLayout, RowViewLinesAndAnswers) {
  // Ties the card's first six digits to a name, so the first line can read that name followed by
  // 603799-x-7890, the first six and last four digits.
  zel_config_set_text("issuer", "603799", "melli");
  auto declined = row(33, 1002, "80000", 51);
  char status[ZEL_STATUS_TEXT_SIZE] = {};
  // The last argument is 1 here and 0 for the general report's response; the expectation must use
  // the same value as the layout to get the same text.
  zel_receipt_SetStatusValue(51, status, sizeof status, 1);
  EXPECT_EQ(zel_receipt_report_showDetail(declined.get(), nullptr), 0);
  EXPECT_EQ(take(), Lines{"show:30000"});
  EXPECT_STREQ(g_page.title, text("kharid").c_str());
  EXPECT_EQ(g_page.page_option, 6);
  // Fatal on a mismatch, because the checks below index the lines directly.
  ASSERT_EQ(g_page.line_count, 4) << "no amount lines for a declined row";
  EXPECT_EQ(std::string(g_page.lines[0].quantity), text("melli") + " 603799-x-7890");
  EXPECT_EQ(std::string(g_page.lines[1].quantity), text("zaman") + ": 1405/10/05  09:30");
  EXPECT_EQ(std::string(g_page.lines[2].quantity),
            text("peygiri ya marja") + ": 140500001002/1002");
  EXPECT_STREQ(g_page.lines[3].quantity, status);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(g_page.lines[i].alignment, 3) << i;

  auto approved = row(33, 1001, "150000");
  EXPECT_EQ(zel_receipt_report_showDetail(approved.get(), nullptr), 0);
  ASSERT_EQ(g_page.line_count, 5);
  // A purchase puts the amount before the outcome, with a space after the label; the bill below
  // puts its response first and has no such space.
  EXPECT_EQ(std::string(g_page.lines[3].quantity), text("mablagh colon") + " 150,000 " + text("rial"));
  EXPECT_EQ(std::string(g_page.lines[4].quantity), text("tarakonesh movafagh"));

  // A paid bill: its response, the amount after its label, then the bill
  // lines aligned left with their labels.
  auto bill = row(35, 1005, "45000");
  // Both bill numbers are filled in because the last two lines of the page are built from them.
  std::strcpy(bill->bill_id, "1234567890123");
  std::strcpy(bill->bill_payment_id, "4500012");
  EXPECT_EQ(zel_receipt_report_showDetail(bill.get(), nullptr), 0);
  ASSERT_EQ(g_page.line_count, 7);
  char approved_text[ZEL_STATUS_TEXT_SIZE] = {};
  zel_receipt_SetStatusValue(0, approved_text, sizeof approved_text, 1);
  EXPECT_STREQ(g_page.lines[3].quantity, approved_text);
  EXPECT_EQ(std::string(g_page.lines[4].quantity), text("mablagh colon") + "45,000 " + text("rial"));
  const char* bill_keys[] = {"brief-bill-id", "brief-bill-payment"};
  for (int i = 0; i < 2; ++i) {
    ReceiptValue expected{};
    // The expected label and value come from the module's own lookup, so the check is that the
    // page carries them unchanged, not how they are formatted.
    ASSERT_EQ(zel_receipt_get_value(bill.get(), bill_keys[i], &expected), 0);
    const MultilineLine& line = g_page.lines[5 + i];
    EXPECT_STREQ(line.name, expected.label) << bill_keys[i];
    EXPECT_STREQ(line.quantity, expected.value) << bill_keys[i];
    EXPECT_EQ(line.alignment, 1) << bill_keys[i];
  }

  // With a screen result of 0 the key decides: 'D' answers 5, 'U' answers 6 and no key answers 0.
  // Any other result in the table comes back as it is and wins over the key, so 'D' with 2 answers
  // 2.
  const struct {
    uint8_t choice;
    ResultCode shown, answer;
  } keys[] = {{'D', 0, 5}, {'U', 0, 6}, {0, 0, 0}, {0, 10, 10}, {'D', 2, 2}};
  for (const auto& k : keys) {
    g_choice = k.choice;
    g_shown = k.shown;
    EXPECT_EQ(zel_receipt_report_showDetail(declined.get(), nullptr), k.answer) << int(k.choice);
  }
}

TEST_F(ReportLayout, AFailingLineEndsTheReportWithItsCode) {
  // The fourth line of a row fails: nothing after it is asked for.
  static int calls = 0;
  // The counter is static because the callback cannot capture a local, so it is reset by hand
  // before each report under test.
  calls = 0;
  // A copy of the recorder with one member replaced, so the lines before the failure are still
  // recorded.
  ReportPrintCalls failing = kRecording;
  failing.key_value = [](const char* k, const char* v, uint8_t, uint16_t, uint8_t) -> ResultCode {
    g_lines.push_back("kv:" + std::string(k) + "=" + v);
    // Just the first key-value line fails. Had the report gone on, the later ones would answer 0
    // and their lines would show up in the count.
    return ++calls == 1 ? 7 : 0;
  };
  zel_receipt_set_report_print_calls(&failing);
  auto r = row(33, 1001, "150000");
  EXPECT_EQ(zel_receipt_DailyReport_printDetail(r.get()), 7);
  // Title, card, date and the failing line itself. The general header below reaches its first
  // key-value line sooner, after the clock and the title, hence three.
  EXPECT_EQ(take().size(), 4u);
  calls = 0;
  EXPECT_EQ(zel_receipt_GeneralReport_printHeader("1", "0", "1", "1", "1", day()), 7);
  EXPECT_EQ(take().size(), 3u);
}

// Translations longer than the lines' buffers are cut to them, whole
// characters, with a log line; the card goes out only masked and nothing of
// the row's card or track reaches the log.
TEST_F(ReportLayout, LongTextsAreCutAndTheCardStaysOutOfTheLog) {
  const std::string longer(80, 'R');
  // The texts are closed while a separate connection rewrites the database, then opened again and
  // the language set, so the long translation is the one in use.
  zel_i18n_close();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(data_path("i18n.db").c_str(), &db), SQLITE_OK);
  const int updated = sqlite3_exec(
      db, ("UPDATE [all] SET EN = '" + longer + "' WHERE name = 'marja'").c_str(), nullptr,
      nullptr, nullptr);
  // Closed before the result is asserted, so a failed update does not leave the handle open.
  sqlite3_close(db);
  ASSERT_EQ(updated, SQLITE_OK);
  ASSERT_EQ(zel_i18n_open(), 0);
  ASSERT_EQ(zel_i18n_set_current_language("EN"), 0);
  zel_debug_init();
  zel_debug_set_output(ZEL_LOG_FILE);
  zel_debug_set_level(1000);
  auto r = row(35, 1006, "62000", 506);
  // Gives the log something it must not contain: the card number and the digits after the "=" are
  // searched for separately below.
  std::strcpy(r->track2_data, "6037991234567890=29121010000012345678");
  EXPECT_EQ(zel_receipt_DailyReport_printDetail(r.get()), 0);
  const Lines lines = take();
  ASSERT_GE(lines.size(), 4u);
  // The translation alone is 80 characters, so the value ends after 49 of them and the reference
  // digits that would follow do not fit.
  EXPECT_EQ(lines[3], "kv:" + text("peigiri") + ": 1006=" + longer.substr(0, 49));
  EXPECT_EQ(zel_receipt_GeneralReport_printDetail(r.get()), 0);
  EXPECT_EQ(zel_receipt_report_showDetail(r.get(), nullptr), 0);
  zel_debug_close();
  const std::string log = read_data_file("debug.log");
  // Finding this entry also proves that the log was being written; without it the searches below
  // would pass on an empty file.
  EXPECT_NE(log.find("reference: "), std::string::npos) << "the cut is logged";
  EXPECT_EQ(log.find("6037991234567890"), std::string::npos);
  EXPECT_EQ(log.find("29121010000012345678"), std::string::npos);
  EXPECT_EQ(log.find(longer.substr(0, 20)), std::string::npos) << "the cut text itself is not";
}

// A filter without a shift gets the day title, and times just when with_times is set. Shift 4 gets
// the shift title and number, and its times appear although with_times is 0. A continuation leaves
// out the opening gap.
TEST_F(ReportLayout, TableHeaderByDayAndShift) {
  const std::string times_start = kv("saat shoro colon", "08:15");
  const std::string times_end = kv("saat payan colon", "18:45");
  // Terminal and merchant share one line here, the terminal as its key and the merchant as its
  // value.
  const Lines ids{kv("code kart khan", "0"),
                  "kv:" + text("payane") + ": 12345678=" + text("foroshgah") + ": 77"};
  const Lines start{"date:" + text("tarikh shoro colon") + "=2026-12-20"};
  const Lines end{"date:" + text("tarikh payan colon") + "=2026-12-26"};
  const Lines day_title{"title:" + text("gozaresh tarakonesh haye rooz")};
  const struct {
    uint32_t shift;
    uint8_t with_times, continuation;
    Lines lines;
  } cases[] = {
      {0, 0, 0, join({opening(), day_title, start, end, ids})},
      {0, 1, 0, join({opening(), day_title, start, {times_start}, end, {times_end}, ids})},
      {4, 0, 1, join({{"datetime:2026-12-26 12:00", "title:" + text("gozaresh shift"),
                       kv("shomare shift", "4")}, start, {times_start}, end, {times_end}, ids})},
  };
  for (const auto& c : cases) {
    ReportFilter filter = day();
    filter.shift_number = c.shift;
    filter.with_times = c.with_times;
    EXPECT_EQ(zel_receipt_TableReport_printHeader(filter, c.continuation), 0);
    EXPECT_EQ(take(), c.lines) << c.shift << " " << int(c.with_times);
  }
}

// The strip has eight cells: a heading, then the transaction kinds, then dashes for the rest.
// Either non-zero ulmir setting adds a sixth kind and leaves one dash cell. A continuation names
// no kinds, reports 0 and fills seven cells with dashes.
TEST_F(ReportLayout, TableTitleStripByCreditService) {
  const std::string dash = "|" + text("dash x 8");
  const std::string kinds = "|" + text("noe tarakonesh") + "|" + text("kharid") + "|" +
                            text("ghabz") + "|" + text("kharid sharj") + "|" +
                            text("kharid sharj mostaghim") + "|" + text("kharid baste interneti");
  const struct {
    int32_t ulmir;
    uint8_t continuation;
    int32_t count;
    std::string strip;
  } cases[] = {
      {0, 0, 5, "strip@240" + kinds + dash + dash},
      {2, 0, 6, "strip@240" + kinds + "|" + text("kharid ulmiri") + dash},
      {1, 0, 6, "strip@240" + kinds + "|" + text("kharid ulmiri") + dash},
      {2, 1, 0, "strip@240|" + text("noe tarakonesh") + dash + dash + dash + dash + dash + dash + dash},
  };
  for (const auto& c : cases) {
    zel_config_set_number("configuration", "ulmir", c.ulmir);
    // Starts at 0 and is filled by the call with the number of kinds named in the strip.
    int32_t count = 0;
    const ReportFilter filter = day();
    EXPECT_EQ(zel_receipt_print_report_table_titles(&filter, &count, 240, c.continuation), 0);
    EXPECT_EQ(count, c.count) << c.ulmir;
    const Lines lines = take();
    ASSERT_FALSE(lines.empty());
    // The first line shows whether the gap was printed, and the last is the strip itself; the
    // header lines between have their own test.
    EXPECT_EQ(lines.front(), c.continuation ? "datetime:2026-12-26 12:00" : "gap:0");
    EXPECT_EQ(lines.back(), c.strip) << c.ulmir << " " << int(c.continuation);
  }
}

// The title takes the first of eight cells, so at most seven values fit: a count of 9 prints 1111
// to 7777 and drops the rest. Missing values become dashes, and a negative count acts like 0.
TEST_F(ReportLayout, TableValueStripCells) {
  // Cells of 4 bytes with no NUL of their own: each is read to its stride.
  const char packed[] = "1111222233334444555566667777888899990000";
  const std::string dash = "|" + text("dash x 8");
  const std::string title = "strip@176|" + text("movafagh");
  const struct {
    int32_t count;
    std::string strip;
  } cases[] = {
      {5, title + "|1111|2222|3333|4444|5555" + dash + dash},
      {9, title + "|1111|2222|3333|4444|5555|6666|7777"},
      {0, title + dash + dash + dash + dash + dash + dash + dash},
      {-2, title + dash + dash + dash + dash + dash + dash + dash},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zel_receipt_print_report_table_structure(packed, 4, c.count, "movafagh", 176), 0);
    EXPECT_EQ(take(), Lines{c.strip}) << c.count;
  }
}

}  // namespace

namespace {

// A clock that cannot be read ends every header before its date line.
TEST_F(ReportLayout, AnUnreadableClockEndsEveryHeader) {
  // The clock member is empty in the recorder, so a copy is given one that fails while the other
  // calls go on recording.
  ReportPrintCalls calls = kRecording;
  calls.clock = [](DateTimeRecord*) { return ResultCode{ZEL_FAILURE}; };
  zel_receipt_set_report_print_calls(&calls);
  const ReportFilter filter = day();
  EXPECT_EQ(zel_receipt_DateReport_printHeader(2, filter), ZEL_FAILURE);
  // The gap is asked for before the clock is read, so it is the one line left behind.
  EXPECT_EQ(take(), Lines{"gap:0"});
  EXPECT_EQ(zel_receipt_SuccessfullReport_printHeader(filter, "900", "100", "1000", "0"),
            ZEL_FAILURE);
  EXPECT_EQ(take(), Lines{"gap:0"});
  EXPECT_EQ(zel_receipt_GeneralReport_printHeader("900", "100", "0", "0", "1000", filter),
            ZEL_FAILURE);
  // The general header has no opening gap, so it fails with nothing printed; the table header's
  // continuation below behaves the same way.
  EXPECT_EQ(take(), Lines{});
  EXPECT_EQ(zel_receipt_TableReport_printHeader(filter, 0), ZEL_FAILURE);
  EXPECT_EQ(take(), Lines{"gap:0"});
  EXPECT_EQ(zel_receipt_TableReport_printHeader(filter, 1), ZEL_FAILURE);
  EXPECT_EQ(take(), Lines{});
}

}  // namespace
