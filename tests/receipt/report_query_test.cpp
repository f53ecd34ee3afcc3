// Journal queries: the filter's SQL and its conditions, counts and cursors,
// the summaries by subtype, the e-voucher PINs still to print and the locked
// serial stock.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "receipt/report.h"
#include "tests/receipt/report_fixture.h"

namespace {

// Fixture for the query tests: rows go in through the journal's own store call and come back as a
// number under a filter, so a test needs to state no more than the rows and the expected counts.
class JournalQuery : public JournalTest {
 protected:
  // Stores a row with the few members the queries look at.
  void store(uint32_t sequence, uint32_t type, const char* amount, uint32_t response_code = 0,
             const char* real_amount = "", DateTimeRecord when = zel_test_datetime(2024, 3, 1)) {
    auto record = make_record(sequence, type, amount);
    record->response_code = response_code;
    // Copied without a length check, so the text and its terminator must fit the record's array.
    std::strcpy(record->real_amount, real_amount);
    record->date_time = when;
    // A fatal assertion returns from this helper alone: the test is marked as failed, but its body
    // runs on without the row.
    ASSERT_EQ(zel_report_add_transaction(record.get(), 0, 0), 0);
  }

  uint32_t count(const ReportFilter& filter) {
    // A start value that no test expects, so a call that answers 0 without writing its output
    // shows up as a wrong count.
    uint32_t value = 12345;
    EXPECT_EQ(zel_report_count(&filter, &value), 0);
    return value;
  }
};

// Prepares a count under the filter and returns its SQL, either with the parameter marks or with
// the bound values put in. A null filter is allowed.
std::string sql_of(const ReportFilter* filter, bool expanded) {
  DbStatement statement = nullptr;
  EXPECT_EQ(zel_report_prepare_filtered_query("COUNT(*)", filter, &statement), 0);
  // The expanded text is allocated by SQLite and has to be freed here, while sqlite3_sql hands out
  // memory owned by the statement. Both are therefore copied into the string before the two
  // clean-up calls.
  char* text = expanded ? sqlite3_expanded_sql(statement) : nullptr;
  const std::string sql = expanded ? text : sqlite3_sql(statement);
  // Freeing null does nothing, so the unexpanded case needs no branch.
  sqlite3_free(text);
  sqlite3_finalize(statement);
  return sql;
}

TEST_F(JournalQuery, FilterTextFollowsTheFixedOrder) {
  ReportFilter filter{};
  filter.status = 1;
  filter.types[0] = 33;
  // Slots 1 and 2 stay 0 and are skipped. The first type is bound as ?7, a further one is written
  // into the text as a number.
  filter.types[3] = 8857;
  EXPECT_EQ(sql_of(&filter, false),
            "SELECT COUNT(*) FROM transactions WHERE 1 AND ResponseCode = 0 AND (Type = ?7 OR "
            "Type = 8857)");
  EXPECT_EQ(sql_of(&filter, true),
            "SELECT COUNT(*) FROM transactions WHERE 1 AND ResponseCode = 0 AND (Type = 33 OR "
            "Type = 8857)");

  // A start without a year is no bound; everything else in its place.
  filter = ReportFilter{};
  filter.start = zel_test_datetime(0, 3, 4);
  filter.end = zel_test_datetime(2024, 3, 4, 23, 59, 59);
  filter.status = 2;
  filter.types[0] = 37;
  filter.types[1] = 61;
  filter.company_id = 9935;
  std::strcpy(filter.card_number, "6037990000001234");
  filter.shift_number = 2;
  std::strcpy(filter.invoice_number, "INV");
  std::strcpy(filter.minimum_amount, "100");
  std::strcpy(filter.maximum_amount, "900");
  filter.row_limit = 10;
  // The dropped start leaves ?1 out, yet the end is still ?2 and the limit ?10: a condition keeps
  // its parameter number whatever else is set, so binding does not depend on which conditions are
  // present.
  EXPECT_EQ(sql_of(&filter, false),
            "SELECT COUNT(*) FROM transactions WHERE 1 AND ResponseCode != 0 AND "
            "DATETIME(DateTime) <= DATETIME(?2) AND CompanyID = ?3 AND MaskedCardData = ?4 AND "
            "Shift_Number = ?5 AND InvoiceNumber = ?6 AND (Type = ?7 OR Type = 61) AND Amount "
            ">= ?8 AND Amount <= ?9 ORDER BY DATETIME(DateTime) DESC LIMIT ?10");
  // The quotes show how the values are bound: company, shift and limit as integers, card, invoice
  // and amounts as texts. The Amount column has NUMERIC affinity, so SQLite turns '100' into a
  // number before it compares.
  EXPECT_EQ(sql_of(&filter, true),
            "SELECT COUNT(*) FROM transactions WHERE 1 AND ResponseCode != 0 AND "
            "DATETIME(DateTime) <= DATETIME('2024-03-04 23:59:59') AND CompanyID = 9935 AND "
            "MaskedCardData = '6037990000001234' AND Shift_Number = 2 AND InvoiceNumber = 'INV' AND "
            "(Type = 37 OR Type = 61) AND Amount >= '100' AND Amount <= '900' ORDER BY "
            "DATETIME(DateTime) "
            "DESC LIMIT 10");
  // WHERE 1 is true for every row and gives the conditions something to follow with AND, so no
  // filter at all still makes a valid statement.
  EXPECT_EQ(sql_of(nullptr, false), "SELECT COUNT(*) FROM transactions WHERE 1");
}

// Four rows on four days, one of them failed with 51, chosen so that a wrong condition changes the
// count.
TEST_F(JournalQuery, EachConditionSelectsItsRows) {
  store(1, 33, "9000", 0, "", zel_test_datetime(2024, 3, 1, 8));
  store(2, 33, "10000", 51, "", zel_test_datetime(2024, 3, 2, 8));
  store(3, 8857, "200000", 0, "", zel_test_datetime(2024, 3, 3, 8));
  store(4, 37, "50000", 0, "", zel_test_datetime(2024, 3, 4, 8));

  // Starts from a zeroed filter, which sets no condition, and lets the caller fill in just the
  // members under test.
  const auto filter = [](auto set) {
    ReportFilter f{};
    set(f);
    return f;
  };
  EXPECT_EQ(count(ReportFilter{}), 4u);
  // Status 1 asks for response code 0, which rows 1, 3 and 4 have; status 2 asks for the rest,
  // here row 2.
  EXPECT_EQ(count(filter([](ReportFilter& f) { f.status = 1; })), 3u);
  EXPECT_EQ(count(filter([](ReportFilter& f) { f.status = 2; })), 1u);
  // A status of 7 adds no condition, so all four rows are counted.
  EXPECT_EQ(count(filter([](ReportFilter& f) { f.status = 7; })), 4u);
  EXPECT_EQ(count(filter([](ReportFilter& f) { f.start = zel_test_datetime(2024, 3, 2); })), 3u);
  // The end is inclusive: row 2, stored at exactly 08:00 on that day, counts together with row 1.
  EXPECT_EQ(count(filter([](ReportFilter& f) { f.end = zel_test_datetime(2024, 3, 2, 8); })), 2u);
  // A month of 0 makes the start no bound, although the year is set. Passed on to SQLite's
  // DATETIME it would become null, and a comparison with null selects no row.
  EXPECT_EQ(count(filter([](ReportFilter& f) { f.start = zel_test_datetime(2024, 0, 2); })), 4u);
  // The types are joined by OR across the empty slots: rows 1 and 2 match 33, row 3 matches 8857.
  EXPECT_EQ(count(filter([](ReportFilter& f) {
              f.types[0] = 33;
              f.types[5] = 8857;
            })),
            3u);
  // Amount bounds compare numbers, not texts ("9000" > "10000" as text).
  EXPECT_EQ(count(filter([](ReportFilter& f) { std::strcpy(f.minimum_amount, "10000"); })), 3u);
  // The maximum is inclusive too: 9000 and 10000 pass, 50000 and 200000 do not.
  EXPECT_EQ(count(filter([](ReportFilter& f) { std::strcpy(f.maximum_amount, "10000"); })), 2u);
}

TEST_F(JournalQuery, RowLimitGivesTheNewestFirst) {
  // 7 and 15 share no factor, so the fifteen rows get the days 1 to 15 once each but shuffled: row
  // 1 falls on day 8, row 2 on day 15, row 3 on day 7.
  for (uint32_t i = 1; i <= 15; ++i) {
    // Stored out of date order.
    store(i, 33, "1000", 0, "", zel_test_datetime(2024, 3, static_cast<uint8_t>((i * 7) % 15 + 1)));
  }
  ReportFilter filter{};
  // The limit also brings in the descending date order; without that order it would cut off
  // arbitrary rows.
  filter.row_limit = 10;
  DbStatement cursor = nullptr;
  ASSERT_EQ(zel_report_transaction_prepare(&filter, &cursor), 0);
  auto record = std::make_unique<TransactionRecord>();
  std::vector<int> days;
  ResultCode result;
  // The cursor answers 3 for as long as it has filled the record with a row.
  while ((result = zel_report_transaction_next(cursor, record.get())) == 3) {
    days.push_back(record->date_time.day);
  }
  // The loop ends on anything but 3, so this tells the regular end of the rows from a failed read.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(zel_report_transaction_finalize(cursor), 0);
  EXPECT_EQ(days, (std::vector<int>{15, 14, 13, 12, 11, 10, 9, 8, 7, 6}));
}

// The newest rows come from the date-time index, never from a sort of the
// whole journal; their count stops at the limit.
TEST_F(JournalQuery, RowLimitReadsTheDateIndexAndCountsOnlyTheLimit) {
  for (uint32_t i = 1; i <= 15; ++i) {
    store(i, 33, "1000", 0, "", zel_test_datetime(2024, 3, static_cast<uint8_t>(i)));
  }
  ReportFilter filter{};
  filter.row_limit = 10;
  // A LIMIT put directly on SELECT COUNT(*) would apply to its single result row and give 15.
  // Reaching 10 means that the limit is applied to the rows being counted.
  EXPECT_EQ(count(filter), 10u);
  DbStatement cursor = nullptr;
  ASSERT_EQ(zel_report_transaction_prepare(&filter, &cursor), 0);
  // The expanded form carries its values in the text, so it can be explained as a plain statement
  // with nothing left to bind.
  char* sql = sqlite3_expanded_sql(cursor);
  const std::string query = sql != nullptr ? sql : "";
  sqlite3_free(sql);
  auto journal = raw();
  std::string plan;
  // The last column of EXPLAIN QUERY PLAN holds the readable description of a step; the steps are
  // joined so that one search covers the whole plan.
  for (const auto& row : journal.rows("EXPLAIN QUERY PLAN " + query)) plan += row.back() + "\n";
  EXPECT_EQ(zel_report_transaction_finalize(cursor), 0);
  EXPECT_NE(plan.find("transactions_datetime"), std::string::npos) << plan;
  // SQLite reports a separate sort for ORDER BY as a TEMP B-TREE, so its absence shows that the
  // index already delivers the order.
  EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
}

// Outputs of a summary, preset to values that no sum in these tests gives. An output the call left
// alone can thus be told from one that it wrote.
struct Sums {
  uint32_t all = 999;
  uint32_t success = 999;
  char real[32] = "x";
  char discount[32] = "x";
  char amount[32] = "x";
  char merchant[32] = "x";
  char subsidy_discount[32] = "x";
  char subsidy_amount[32] = "x";
};

// Passes every text buffer together with its own size, so a test can look at the sums by name.
ResultCode summary(ReportFilter* filter, ReportSubtype subtype, Sums* sums) {
  return zel_report_get_summery_ex(filter, subtype, &sums->all, &sums->success, sums->real,
                                   sizeof sums->real, sums->discount, sizeof sums->discount,
                                   sums->amount, sizeof sums->amount, sums->merchant,
                                   sizeof sums->merchant, sums->subsidy_discount,
                                   sizeof sums->subsidy_discount, sums->subsidy_amount,
                                   sizeof sums->subsidy_amount);
}

TEST_F(JournalQuery, EmptyJournalSumsToZero) {
  ReportFilter filter{};
  Sums sums;
  // SUM over no rows is null in SQL, so the zero texts below have to be supplied by the summary
  // itself.
  ASSERT_EQ(summary(&filter, 4, &sums), 0);
  EXPECT_EQ(sums.all, 0u);
  EXPECT_EQ(sums.success, 0u);
  for (const char* sum : {sums.real, sums.discount, sums.amount, sums.merchant,
                          sums.subsidy_discount, sums.subsidy_amount}) {
    EXPECT_STREQ(sum, "0");
  }
}

TEST_F(JournalQuery, PurchaseSummaryCountsAndSums) {
  store(1, 33, "100000", 0, "90000");
  store(2, 8857, "5000", 0, "");           // no real amount: all of it is paid
  store(3, 39321, "700", 51, "600");       // failed: first count only
  store(4, 37, "123456", 0, "123456");     // not a purchase
  // The fifth row alone carries a merchant amount and the two subsidy balances, so those three
  // sums must equal its values.
  auto subsidy = make_record(5, 12697, "10");
  std::strcpy(subsidy->ulmir_merchant_amount, "8");
  std::strcpy(subsidy->additional_amounts[ZEL_SLOT_SUBSIDY_DISCOUNT_BALANCE].amount, "3");
  std::strcpy(subsidy->additional_amounts[ZEL_SLOT_SUBSIDY_AMOUNT_BALANCE].amount, "4");
  ASSERT_EQ(zel_report_add_transaction(subsidy.get(), 0, 0), 0);

  ReportFilter filter{};
  filter.types[0] = 37;  // replaced by the subtype's types
  filter.types[4] = 61;
  Sums sums;
  ASSERT_EQ(summary(&filter, 4, &sums), 0);
  // Rows 1, 2, 3 and 5 are of the subtype's types; row 3 failed, which leaves three successes.
  EXPECT_EQ(sums.all, 4u);
  EXPECT_EQ(sums.success, 3u);
  // 90000 + 5000 + 10 = 95010, with the full amount standing in where the real one is empty. The
  // discount is 100000 - 90000 = 10000, and the amounts add up to 105010.
  EXPECT_STREQ(sums.real, "95010");
  EXPECT_STREQ(sums.discount, "10000");
  EXPECT_STREQ(sums.amount, "105010");
  EXPECT_STREQ(sums.merchant, "8");
  EXPECT_STREQ(sums.subsidy_discount, "3");
  EXPECT_STREQ(sums.subsidy_amount, "4");
  // The caller's filter comes back changed: its status is left at 1 and its types are those of the
  // subtype. Reusing it for another query carries both along.
  EXPECT_EQ(filter.status, 1u);
  EXPECT_EQ(std::vector<uint32_t>(filter.types, filter.types + 6),
            (std::vector<uint32_t>{33, 39321, 12697, 153, 57, 8857}));

  // The short form gives amounts before discounts.
  char real[32], amount[32], discount[32];
  uint32_t all = 0, success = 0;
  ReportFilter again{};
  ASSERT_EQ(zel_report_get_summery(&again, 4, &all, &success, real, sizeof real, amount,
                                   sizeof amount, discount, sizeof discount),
            0);
  EXPECT_STREQ(amount, "105010");
  EXPECT_STREQ(discount, "10000");

  // Subtype 3 keeps the caller's first type; a subtype without types
  // answers 257 and writes nothing.
  ReportFilter vouchers{};
  vouchers.types[0] = 37;
  vouchers.types[1] = 33;
  // Of the two types given, 37 stays and 33 is dropped, so row 4 is the one row counted.
  ASSERT_EQ(summary(&vouchers, 3, &sums), 0);
  EXPECT_EQ(sums.all, 1u);
  EXPECT_STREQ(sums.amount, "123456");
  Sums untouched;
  ReportFilter other{};
  EXPECT_EQ(summary(&other, 9, &untouched), 257);
  EXPECT_EQ(untouched.all, 999u);
  EXPECT_STREQ(untouched.real, "x");
  // The unknown subtype is turned down before the filter is changed.
  EXPECT_EQ(other.status, 0u);
}

// Two amounts of fifteen digits add up to 1999999999999998, which takes 17 bytes with its
// terminator: too long for the 8 bytes of real, but not for the other buffers.
TEST_F(JournalQuery, SumsGoOutOnlyWithinTheirBuffers) {
  store(1, 35, "999999999999999", 0, "");
  store(2, 35, "999999999999999", 0, "");
  ReportFilter filter{};
  uint32_t all = 0, success = 0;
  char real[8] = "x", amount[32] = "x", discount[32] = "x";
  EXPECT_EQ(zel_report_get_summery(&filter, 5, &all, &success, real, sizeof real, amount,
                                   sizeof amount, discount, sizeof discount),
            257);
  EXPECT_STREQ(real, "");  // never a cut sum
  // The counts are delivered even though the call fails on a sum.
  EXPECT_EQ(all, 2u);
}

// Two free PINs come out one after the other as one-voucher records; a
// locked one never does.
TEST_F(JournalQuery, RemainingPinsComeOutInTurn) {
  auto record = make_record(80, 37, "40000");
  // One voucher is worth half of the row's 40000, so the handed-out amount shows which of the two
  // members it was taken from.
  std::strcpy(record->single_evoucher_amount, "20000");
  record->settle_flags = 4;
  // Set so that the loop below can see the group cleared in the handed-out record.
  record->evoucher_group = 1;
  add_voucher(record.get(), {0x01}, {0xF1});
  add_voucher(record.get(), {0x02}, {0xF2});
  ASSERT_EQ(zel_report_add_transaction(record.get(), 0, 0), 0);
  auto locked = make_record(81, 37, "20000");
  locked->settle_flags = 4;
  add_voucher(locked.get(), {0x03}, {0xF3});
  // The second argument locks the row's serials, which keeps this PIN out of the ones still to
  // print.
  ASSERT_EQ(zel_report_add_transaction(locked.get(), 1, 0), 0);

  auto voucher = std::make_unique<TransactionRecord>();
  std::vector<uint8_t> pins;
  while (zel_report_have_remained_pins()) {
    ASSERT_EQ(zel_report_get_remained_pin(voucher.get()), 0);
    EXPECT_EQ(voucher->sequence, 80u);
    EXPECT_EQ(voucher->serial_count, 1);
    EXPECT_EQ(voucher->evoucher_group, 0);
    EXPECT_STREQ(voucher->amount, "20000");
    EXPECT_EQ(voucher->evoucher_pin_lengths[0], 1u);
    // The second slot is empty although the stored row has two vouchers: one PIN is handed out at
    // a time.
    EXPECT_EQ(voucher->evoucher_pin_lengths[1], 0u);
    pins.push_back(voucher->evoucher_pins[0][0]);
    // Removing the serial takes its PIN off the remaining ones, so the next round finds the
    // following voucher. The serial is named by its bytes, their length and the sequence.
    ASSERT_EQ(zel_report_remove_serial(voucher->evoucher_serials[0],
                                       static_cast<int32_t>(voucher->evoucher_serial_lengths[0]),
                                       static_cast<int32_t>(voucher->sequence)),
              0);
    // Ends the loop if a removal had no effect and the same PIN kept coming back.
    ASSERT_LE(pins.size(), 2u);
  }
  EXPECT_EQ(pins, (std::vector<uint8_t>{0xF1, 0xF2}));
  voucher->sequence = 1234;
  // With no PIN left the call answers 2 and leaves the record as it was, which the marker 1234
  // shows.
  EXPECT_EQ(zel_report_get_remained_pin(voucher.get()), 2);
  EXPECT_EQ(voucher->sequence, 1234u);
}

TEST_F(JournalQuery, LockedSerialStockByCompanyAndAmount) {
  auto record = make_record(90, 37);
  std::strcpy(record->company_id, "9935");
  std::strcpy(record->single_evoucher_amount, "10000");
  record->settle_flags = 4;
  add_voucher(record.get(), {0x01}, {0xA1});
  add_voucher(record.get(), {0x02}, {0xA2});
  // Stored locked, both vouchers enter the stock that the calls below count and search.
  ASSERT_EQ(zel_report_add_transaction(record.get(), 1, 0), 0);

  uint32_t count = 0;
  ASSERT_EQ(zel_report_get_serials_count(9935, 10000, &count), 0);
  EXPECT_EQ(count, 2u);
  // A company without stock is a count of 0, not a failure.
  ASSERT_EQ(zel_report_get_serials_count(9920, 10000, &count), 0);
  EXPECT_EQ(count, 0u);

  char row_id[ZEL_REPORT_ROW_ID_SIZE] = "none";
  // Looking up one serial does fail when none matches: it answers 2 and does not touch the row id.
  EXPECT_EQ(zel_report_get_serial_by_info(9935, 20000, row_id, sizeof row_id), 2);
  EXPECT_STREQ(row_id, "none");
  ASSERT_EQ(zel_report_get_serial_by_info(9935, 10000, row_id, sizeof row_id), 0);
  // Read before the unlocking, so both row ids are at hand for comparing the order in which
  // serials are offered.
  auto read = get(90);
  EXPECT_STREQ(row_id, read->evoucher_row_ids[0]);

  // Freed, the first leaves the stock and joins the PINs to print.
  ASSERT_EQ(zel_report_update_serial_lock(row_id, 0), 0);
  ASSERT_EQ(zel_report_get_serials_count(9935, 10000, &count), 0);
  EXPECT_EQ(count, 1u);
  EXPECT_TRUE(zel_report_have_remained_pins());
  // With the first serial free, the search moves on to the second, which is still locked.
  ASSERT_EQ(zel_report_get_serial_by_info(9935, 10000, row_id, sizeof row_id), 0);
  EXPECT_STREQ(row_id, read->evoucher_row_ids[1]);
}

// The calls are made after the close and must fail by their result. The preset sequence shows that
// the reads wrote nothing into the record.
TEST_F(JournalQuery, ClosedJournalFailsWithoutTouchingOutputs) {
  zel_report_close();
  auto record = make_record(1);
  EXPECT_NE(zel_report_add_transaction(record.get(), 0, 0), 0);
  EXPECT_NE(zel_report_get_final_transaction(record.get()), 0);
  uint32_t count = 7;
  EXPECT_NE(zel_report_count(nullptr, &count), 0);
  EXPECT_FALSE(zel_report_have_remained_pins());
  EXPECT_NE(zel_report_get_remained_pin(record.get()), 0);
  EXPECT_EQ(record->sequence, 1u);
}

}  // namespace
