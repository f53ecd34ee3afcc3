// The transaction journal: the schema as declared, whole records with their
// serial rows in and out, replacing and trial stores, the PIN lifetime, the
// last row, the fold of a carried-over settlement, trimming, texts that read
// back as stored, the lock, and files made elsewhere.
#include "receipt/report.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "core/debug.h"
#include "storage/config.h"
#include "tests/receipt/report_fixture.h"

namespace {

using Journal = JournalTest;

// SQLite keeps a CREATE statement's text as it was written, so even a changed space in a
// declaration fails here. Sequence has to be UNIQUE because the serials refer to it as their
// parent key.
TEST_F(Journal, NewFileHasTheDeclaredTablesAtVersionEight) {
  auto db = raw();
  EXPECT_EQ(db.value("PRAGMA user_version"), "8");
  EXPECT_EQ(db.value("SELECT sql FROM sqlite_master WHERE name = 'transactions'"),
            "CREATE TABLE transactions (Sequence INTEGER UNIQUE, TerminalCode NUMERIC, "
            "MaskedCardData TEXT, CardNumber TEXT, IssuerCode INTEGER, Type NUMERIC, DateTime "
            "NUMERIC, Amount NUMERIC, RealAmount NUMERIC, ResponseCode INTEGER, ReferenceNumber "
            "NUMERIC, CompanyID NUMERIC, BillID NUMERIC, BillPaymentID NUMERIC, MobileNumber "
            "NUMERIC, P27 BLOB, P28 BLOB, SingleEvoAmount NUMERIC, Track2Data TEXT, "
            "Conf_Rev_DateTime NUMERIC, Flags INTEGER, Shift_Number INTEGER, InvoiceNumber TEXT, "
            "UlmirMerchantAmount NUMERIC, UlmirDiscountAmount NUMERIC, SubsidyDiscountBalance "
            "NUMERIC, SubsidyAmountBalance NUMERIC)");
  EXPECT_EQ(db.value("SELECT sql FROM sqlite_master WHERE name = 'serials'"),
            "CREATE TABLE serials (Serial BLOB, PIN BLOB, Sequence REFERENCES "
            "transactions(Sequence) ON DELETE CASCADE ON UPDATE CASCADE, Locked NUMERIC)");
}

TEST_F(Journal, OlderFileIsMigratedByItsScripts) {
  zel_report_close();
  // The file is removed so that the raw connection creates a new one that holds nothing but its
  // version number.
  std::remove(data_path("report.db").c_str());
  {
    // The inner block closes this connection before the journal opens the file.
    auto db = raw();
    db.execute("PRAGMA user_version = 6");
  }
  // A script is named after the version it leads to, so a file at version 6 needs both 7 and 8.
  write_data_file("report_7.sql", "CREATE TABLE seven(a);");
  write_data_file("report_8.sql", "CREATE TABLE eight(a);");
  ASSERT_EQ(zel_report_open(), 0);
  auto db = raw();
  EXPECT_EQ(db.value("PRAGMA user_version"), "8");
  // Both tables exist only if neither step was skipped; the version number alone would not show
  // that.
  EXPECT_EQ(db.value("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('seven', 'eight')"), "2");
}

// Every column of a stored record, as the file holds it and as it reads back.
TEST_F(Journal, StoresAndReadsBackEveryColumn) {
  auto record = make_record(412, 33, "100000");
  std::strcpy(record->terminal_code, "21001234");
  std::strcpy(record->masked_card, "6037990000001234");
  // Differs from the masked card in its middle digits, so two exchanged columns would be noticed.
  // The amounts below differ from one another for the same reason.
  std::strcpy(record->card_number, "6037991234561234");
  record->date_time = zel_test_datetime(2024, 5, 6, 7, 8, 9);
  std::strcpy(record->real_amount, "90000");
  record->response_code = 51;
  std::strcpy(record->reference_number, "123456789012");
  std::strcpy(record->company_id, "9935");
  std::strcpy(record->bill_id, "1234567");
  std::strcpy(record->bill_payment_id, "7654321");
  std::strcpy(record->mobile_number, "9121234567");
  std::strcpy(record->general_text, "kharid");
  std::strcpy(record->single_evoucher_amount, "20000");
  std::strcpy(record->track2_data, "6037991234561234=2912");
  record->conf_rev_date_time = zel_test_datetime(2024, 5, 6, 7, 9, 0);
  record->settle_flags = 2;
  record->shift_number = 3;
  std::strcpy(record->invoice_number, "INV-77");
  std::strcpy(record->ulmir_merchant_amount, "80000");
  std::strcpy(record->ulmir_discount_amount, "10000");
  std::strcpy(record->additional_amounts[ZEL_SLOT_SUBSIDY_DISCOUNT_BALANCE].amount, "5000");
  std::strcpy(record->additional_amounts[ZEL_SLOT_SUBSIDY_AMOUNT_BALANCE].amount, "7000");
  ASSERT_EQ(zel_report_add_transaction(record.get(), 0, 0), 0);

  auto db = raw();
  // The values stand in the order of the declaration. IssuerCode is null, and so is P27 for type
  // 33, while P28 holds the general text.
  EXPECT_EQ(db.rows("SELECT * FROM transactions"),
            (std::vector<std::vector<std::string>>{
                {"412", "21001234", "6037990000001234", "6037991234561234", "<null>", "33",
                 "2024-05-06 07:08:09", "100000", "90000", "51", "123456789012", "9935",
                 "1234567", "7654321", "9121234567", "<null>", "kharid", "20000",
                 "6037991234561234=2912", "2024-05-06 07:09:00", "2", "3", "INV-77", "80000",
                 "10000", "5000", "7000"}}));

  // The reader marks the record as journalled, which the stored one is not, so the member is reset
  // before the comparison.
  auto read = get(412);
  EXPECT_EQ(read->save_to_journal, 1);
  read->save_to_journal = 0;
  // The day of the week is not journalled.
  read->date_time.day_of_week = record->date_time.day_of_week;
  read->conf_rev_date_time.day_of_week = record->conf_rev_date_time.day_of_week;
  // Compares every byte, padding and unused members included. It holds only if both records start
  // out equally cleared and the reader writes nothing beyond the stored values.
  EXPECT_EQ(std::memcmp(read.get(), record.get(), sizeof *record), 0);
}

// P27 and P28 by the type table: the file's value and type, and the member
// the reader fills again.
TEST_F(Journal, TypeDecidesP27AndP28) {
  // A type with the expected contents of its two columns. A blob is given as hex digits, and
  // typeof tells a number from a text that looks the same.
  struct Case {
    uint32_t type;
    const char* p27;
    const char* p27_type;
    const char* p28;
  };
  // "<null>" is how the raw reader shows an SQL null. For 8857 it is P28 that stays null, for 33
  // and 61 it is P27.
  const Case cases[] = {
      {33, "<null>", "null", "request"},     {8857, "1", "integer", "<null>"},
      {133, "0A0B0C", "blob", "request"},   {135, "0A0B0C", "blob", "request"},
      {35, "Bargh", "text", "request"},     {45, "Bargh", "text", "payee-7"},
      {25, "17", "integer", "request"},     {4144, "4", "integer", "cm item"},
      {199, "6", "integer", "ulmir item"},  {201, "6", "integer", "ulmir item"},
      {14745, "9", "integer", "oil"},       {61, "<null>", "null", "request"},
  };
  uint32_t sequence = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Every possible source is filled in whatever the type, so a column fed from the wrong member
    // shows a wrong value instead of an empty one.
    auto record = make_record(sequence, c.type);
    std::strcpy(record->general_text, "request");
    record->quenlor_card.pin_entry_flag = 1;
    const uint8_t tracking[] = {0x0A, 0x0B, 0x0C};
    std::memcpy(record->service_request_data, tracking, sizeof tracking);
    // The bytes have no terminator, so their length has to travel with them and is compared after
    // reading.
    record->service_request_length = sizeof tracking;
    std::strcpy(record->company_name, "Bargh");
    std::strcpy(record->extra_id, "payee-7");
    record->club_number = 17;
    record->cm_number[0] = 4;
    std::strcpy(record->cm_text, "cm item");
    record->ulmir_number = 6;
    std::strcpy(record->ulmir_text, "ulmir item");
    record->oil_value = 9;
    std::strcpy(record->oil_text, "oil");
    ASSERT_EQ(zel_report_add_transaction(record.get(), 0, 0), 0);

    auto db = raw();
    const std::string where = " FROM transactions WHERE Sequence = " + std::to_string(sequence);
    // The raw reader returns texts, so a blob is turned into hex digits first; the other values
    // pass as they are.
    EXPECT_EQ(db.value("SELECT CASE typeof(P27) WHEN 'blob' THEN hex(P27) ELSE P27 END" + where),
              c.p27);
    EXPECT_EQ(db.value("SELECT typeof(P27)" + where), c.p27_type);
    EXPECT_EQ(db.value("SELECT P28" + where), c.p28);

    // The reader puts P27 and P28 back only into the members the type names.
    auto read = get(sequence);
    // Built anew from the same defaults with just the members that the type restores. Any further
    // member the reader fills makes the comparison below fail.
    auto expected = make_record(sequence, c.type);
    // Taken over from the row read, because the weekday does not survive the journal.
    expected->date_time = read->date_time;
    expected->save_to_journal = 1;
    switch (c.type) {
      case 8857: expected->quenlor_card.pin_entry_flag = 1; break;
      case 133:
      case 135:
        std::memcpy(expected->service_request_data, tracking, sizeof tracking);
        expected->service_request_length = sizeof tracking;
        break;
      case 35: std::strcpy(expected->company_name, "Bargh"); break;
      case 45:
        std::strcpy(expected->company_name, "Bargh");
        std::strcpy(expected->extra_id, "payee-7");
        break;
      case 25: expected->club_number = 17; break;
      case 4144:
        expected->cm_number[0] = 4;
        std::strcpy(expected->cm_text, "cm item");
        break;
      case 199:
      case 201:
        expected->ulmir_number = 6;
        std::strcpy(expected->ulmir_text, "ulmir item");
        break;
      case 14745:
        expected->oil_value = 9;
        std::strcpy(expected->oil_text, "oil");
        break;
      default: break;
    }
    // For these types P28 holds another text, or nothing for 8857, so the general text must come
    // back empty. The other types get "request" back.
    if (c.type != 8857 && c.type != 45 && c.type != 4144 && c.type != 199 && c.type != 201 &&
        c.type != 14745) {
      std::strcpy(expected->general_text, "request");
    }
    EXPECT_EQ(std::memcmp(read.get(), expected.get(), sizeof *expected), 0);
    // A new sequence per case keeps an earlier row from being replaced.
    ++sequence;
  }
}

TEST_F(Journal, SecondStoreOfASequenceReplacesRowAndSerials) {
  auto record = make_record(7, 37);
  record->settle_flags = 4;
  add_voucher(record.get(), {0x11}, {0xA1});
  add_voucher(record.get(), {0x12}, {0xA2});
  ASSERT_EQ(zel_report_add_transaction(record.get(), 0, 0), 0);

  // One voucher instead of two: a serial left over from the first store would show up as an extra
  // row.
  auto second = make_record(7, 37, "300000");
  second->settle_flags = 4;
  add_voucher(second.get(), {0x21}, {0xB1});
  ASSERT_EQ(zel_report_add_transaction(second.get(), 0, 0), 0);

  // The amount and the serial come from the second store, so nothing of the two records is merged.
  auto db = raw();
  EXPECT_EQ(db.value("SELECT COUNT(*) FROM transactions"), "1");
  EXPECT_EQ(db.rows("SELECT hex(Serial), hex(PIN), Sequence FROM serials"),
            (std::vector<std::vector<std::string>>{{"21", "B1", "7"}}));
  auto read = get(7);
  EXPECT_STREQ(read->amount, "300000");
  ASSERT_EQ(read->serial_count, 1);
  EXPECT_EQ(read->evoucher_serials[0][0], 0x21);
}

TEST_F(Journal, RemovingASequenceTakesItsSerialsAlong) {
  auto record = make_record(7, 37);
  record->settle_flags = 4;
  add_voucher(record.get(), {0x11}, {0xA1});
  add_voucher(record.get(), {0x12}, {0xA2});
  ASSERT_EQ(zel_report_add_transaction(record.get(), 0, 0), 0);
  // A second row that has to stay, so the removal is shown to go by sequence.
  ASSERT_EQ(zel_report_add_transaction(make_record(8).get(), 0, 0), 0);
  EXPECT_EQ(zel_report_remove_transaction(7), 0);
  EXPECT_EQ(zel_report_remove_transaction(99), 0) << "an absent row is no failure";
  auto db = raw();
  EXPECT_EQ(db.value("SELECT group_concat(Sequence) FROM transactions"), "8");
  // The serials go through the foreign key's ON DELETE CASCADE, which SQLite carries out only on a
  // connection that has foreign keys switched on.
  EXPECT_EQ(db.value("SELECT COUNT(*) FROM serials"), "0");
  zel_report_close();
  // With the journal closed the removal answers 2, unlike an absent row, which answers 0.
  EXPECT_EQ(zel_report_remove_transaction(8), 2);
}

TEST_F(Journal, TrialStoreLeavesTheJournalAsItWas) {
  auto record = make_record(9, 37);
  record->settle_flags = 4;
  add_voucher(record.get(), {0x31, 0x32}, {0xC1});
  ASSERT_EQ(zel_report_add_transaction(record.get(), 0, 0), 0);
  auto db = raw();
  const auto before = db.rows("SELECT * FROM transactions");
  // The row ids are part of the picture, so serials that were deleted and inserted again with
  // equal contents would be noticed as well.
  const auto serials_before = db.rows("SELECT _ROWID_, hex(Serial), hex(PIN), Sequence, Locked "
                                      "FROM serials");

  // The first trial would replace a row that exists, the second would add a new one. Both answer 0
  // like a real store, yet leave no trace.
  auto over = make_record(9, 33, "5");
  EXPECT_EQ(zel_report_add_transaction(over.get(), 0, 1), 0);
  auto fresh = make_record(10, 37);
  add_voucher(fresh.get(), {0x41}, {0xD1});
  EXPECT_EQ(zel_report_add_transaction(fresh.get(), 0, 1), 0);

  EXPECT_EQ(db.rows("SELECT * FROM transactions"), before);
  EXPECT_EQ(db.rows("SELECT _ROWID_, hex(Serial), hex(PIN), Sequence, Locked FROM serials"),
            serials_before);
  // The connection is left outside any transaction: the next store commits.
  ASSERT_EQ(zel_report_add_transaction(fresh.get(), 0, 0), 0);
  // Seen through the other connection, the new row proves that the store was committed.
  EXPECT_EQ(db.value("SELECT COUNT(*) FROM transactions"), "2");
}

TEST_F(Journal, PinsAreKeptOnlyWhileTheReceiptIsUnprinted) {
  auto record = make_record(21, 37);
  record->settle_flags = 4;
  add_voucher(record.get(), {0x01, 0x02}, {0xE1, 0xE2, 0xE3});
  add_voucher(record.get(), {0x03}, {0xE4});
  add_voucher(record.get(), {0x05}, {0xE5});
  // With the 4 in the settle flags the PINs are written next to their serials, here locked as
  // well.
  ASSERT_EQ(zel_report_add_transaction(record.get(), 1, 0), 0);
  auto db = raw();
  EXPECT_EQ(db.rows("SELECT hex(Serial), hex(PIN), Locked FROM serials ORDER BY _ROWID_"),
            (std::vector<std::vector<std::string>>{
                {"0102", "E1E2E3", "1"}, {"03", "E4", "1"}, {"05", "E5", "1"}}));

  // The same record is stored again without the flag: its serials stay, but the PIN column becomes
  // null although the record still holds the PINs.
  record->settle_flags = 0;
  ASSERT_EQ(zel_report_add_transaction(record.get(), 0, 0), 0);
  EXPECT_EQ(db.rows("SELECT hex(Serial), PIN FROM serials ORDER BY _ROWID_"),
            (std::vector<std::vector<std::string>>{
                {"0102", "<null>"}, {"03", "<null>"}, {"05", "<null>"}}));
  auto read = get(21);
  ASSERT_EQ(read->serial_count, 3);
  // A null PIN reads back with length 0, while the serial keeps its two bytes and the voucher
  // still counts.
  EXPECT_EQ(read->evoucher_pin_lengths[0], 0u);
  EXPECT_EQ(read->evoucher_serial_lengths[0], 2u);
  // Row ids as text, in row-id order.
  EXPECT_EQ(std::stoi(read->evoucher_row_ids[1]), std::stoi(read->evoucher_row_ids[0]) + 1);
}

TEST_F(Journal, LastRowIsTheOneStoredMostRecently) {
  auto record = std::make_unique<TransactionRecord>();
  // An empty journal answers 257. The empty text asks for the last row too, so it gives the same
  // answer.
  EXPECT_EQ(zel_report_get_final_transaction(record.get()), 257);
  EXPECT_EQ(zel_report_transaction_get("", record.get()), 257);
  for (uint32_t sequence : {5u, 6u, 7u}) {
    ASSERT_EQ(zel_report_add_transaction(make_record(sequence).get(), 0, 0), 0);
  }
  ASSERT_EQ(zel_report_get_final_transaction(record.get()), 0);
  EXPECT_EQ(record->sequence, 7u);
  // Storing 5 again makes it the last row, although 7 is the higher number: what counts is the
  // order of the stores, not the sequence.
  ASSERT_EQ(zel_report_add_transaction(make_record(5, 33, "42").get(), 0, 0), 0);
  ASSERT_EQ(zel_report_get_final_transaction(record.get()), 0);
  EXPECT_EQ(record->sequence, 5u);
  EXPECT_STREQ(record->amount, "42");
  ASSERT_EQ(zel_report_transaction_get("", record.get()), 0);
  EXPECT_EQ(record->sequence, 5u);
  ASSERT_EQ(zel_report_transaction_get("6", record.get()), 0);
  EXPECT_EQ(record->sequence, 6u);
  EXPECT_EQ(zel_report_transaction_get("8", record.get()), 257);
  // A null record is turned down with a result instead of being read.
  EXPECT_EQ(zel_report_add_transaction(nullptr, 0, 0), 257);
}

// A settlement carried over in configuration lands on the last row only when
// it names that row; both sections are emptied either way.
TEST_F(Journal, OpeningFoldsAPendingSettlement) {
  // What the configuration carries over, and what row 31 must look like once the journal has been
  // opened with it.
  struct Case {
    const char* section;
    int32_t sequence;
    uint32_t flags;
    const char* track2;
    bool serials_kept;
  };
  // When the sequence names the last row, a reversal adds 1 to its flags and a confirmation adds
  // 2, next to the 4 already there, and its serials are dropped. Row 30 exists but is not the
  // last, and 99 does not exist, so both leave row 31 alone.
  const Case cases[] = {
      {"reversal", 31, 1 | 4, "5022291234567890=2912", false},
      {"reversal", 30, 4, "", true},
      {"confirmation", 31, 2 | 4, "", false},
      {"confirmation", 99, 4, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + " " + std::to_string(c.sequence));
    // Opened anew and emptied, so a case does not start with rows of the one before it. Deleting
    // needs the journal open.
    zel_report_close();
    ASSERT_EQ(zel_report_open(), 0);
    ASSERT_EQ(zel_report_delete(), 0);
    ASSERT_EQ(zel_report_add_transaction(make_record(30).get(), 0, 0), 0);
    // Stored second, so 31 is the last row, with a PIN still waiting for its receipt.
    auto last = make_record(31, 37);
    last->settle_flags = 4;
    add_voucher(last.get(), {0x77}, {0x88});
    ASSERT_EQ(zel_report_add_transaction(last.get(), 0, 0), 0);
    zel_report_close();

    // Written while the journal is closed, because it is the opening that reads these values.
    zel_config_set_number(c.section, "flag", 1);
    zel_config_set_number(c.section, "seq num", c.sequence);
    zel_config_set_datetime(c.section, "datetime", zel_test_datetime(2024, 6, 7, 8, 9, 10));
    const char track2[] = "5022291234567890=2912";
    // The track data goes into the reversal section for the confirmation cases as well, which
    // shows that a confirmation does not take it over. The length leaves out the terminator.
    zel_config_set_binary("reversal", "track2", track2, sizeof track2 - 1);
    ASSERT_EQ(zel_report_open(), 0);

    auto read = get(31);
    EXPECT_EQ(read->settle_flags, c.flags);
    EXPECT_STREQ(read->track2_data, c.track2);
    EXPECT_EQ(read->serial_count, c.serials_kept ? 1 : 0);
    if (!c.serials_kept) {
      // The seconds come from the carried-over time, 08:09:10, which shows that the date was taken
      // from the configuration.
      EXPECT_EQ(read->conf_rev_date_time.second, 10);
    }
    // The earlier row stays unflagged even in the case that names it.
    EXPECT_EQ(get(30)->settle_flags, 0u);
    int32_t value = 0;
    // 2 is the answer for a value that is not there, so the section was emptied even if its
    // settlement matched no row.
    EXPECT_EQ(zel_config_get_number("reversal", "flag", &value), 2);
    char bytes[64];
    uint32_t length = 0;
    EXPECT_EQ(zel_config_get_binary("reversal", "track2", bytes, sizeof bytes, &length), 2);
    EXPECT_EQ(zel_config_get_number("confirmation", "seq num", &value), 2);
  }
}

// Rows written straight into the file, dated out of their insertion order.
void fill_rows(RawJournal& db, int count, int first_flagged = -1) {
  // One transaction around the inserts; on its own each of the thousands of rows would be a commit
  // with its own write to disk.
  db.execute("BEGIN");
  for (int i = 0; i < count; ++i) {
    // Dates are seconds apart but shuffled against the insertion order.
    char sql[256];
    // 7919 is a prime that divides none of the counts used, so every offset from 0 to count - 1
    // occurs once. With 100 rows, the first three lie 0, 19 and 38 seconds after midnight.
    std::snprintf(sql, sizeof sql,
                  "INSERT INTO transactions (Sequence, Type, DateTime, Amount, Flags) VALUES "
                  "(%d, 33, DATETIME('2024-01-01 00:00:00', '+%d seconds'), 1000, %d)",
                  i + 1, (i * 7919) % count, i == first_flagged ? 1 : 0);
    db.execute(sql);
  }
  db.execute("COMMIT");
}

TEST_F(Journal, TrimmingStartsAtTheTriggerCountAndKeepsTheNewest) {
  auto db = raw();
  fill_rows(db, 9999);
  // One row short of the trigger, nothing is deleted.
  EXPECT_EQ(zel_report_clear_extra_reports(10000, 5000), 0);
  EXPECT_EQ(db.value("SELECT COUNT(*) FROM transactions"), "9999");
  // The trigger is reached, but a negative number deletes nothing. Used as a LIMIT in SQLite it
  // would mean no limit at all.
  EXPECT_EQ(zel_report_clear_extra_reports(100, -1), 0);
  EXPECT_EQ(db.value("SELECT COUNT(*) FROM transactions"), "9999");

  // This row is older than the rest and brings the count to 10000, so it has to be among the
  // deleted ones.
  db.execute("INSERT INTO transactions (Sequence, Type, DateTime, Amount, Flags) VALUES "
             "(10000, 33, '2023-12-31 23:00:00', 1, 0)");
  // The offset counts from 0, so 4999 gives the date of the 5000th newest row, the oldest one that
  // may stay.
  const std::string fifth_newest = db.value(
      "SELECT DateTime FROM transactions ORDER BY DateTime DESC LIMIT 1 OFFSET 4999");
  EXPECT_EQ(zel_report_clear_extra_reports(10000, 5000), 0);
  EXPECT_EQ(db.value("SELECT COUNT(*) FROM transactions"), "5000");
  EXPECT_EQ(db.value("SELECT MIN(DateTime) FROM transactions"), fifth_newest);
}

TEST_F(Journal, TrimmingNeverDeletesAFlaggedRow) {
  auto db = raw();
  fill_rows(db, 100);
  // The oldest row still owes a reversal, another its PINs' receipt.
  db.execute("UPDATE transactions SET Flags = 1 WHERE DateTime = (SELECT MIN(DateTime) FROM "
             "transactions)");
  auto owed = make_record(500, 37);
  // Dated long before the other rows, so by age alone it would be the first to go.
  owed->date_time = zel_test_datetime(2000, 1, 1);
  owed->settle_flags = 4;
  add_voucher(owed.get(), {0x01}, {0x02});
  ASSERT_EQ(zel_report_add_transaction(owed.get(), 0, 0), 0);
  // The second number says how many rows go, not how many stay: 100 + 1 - 60 = 41. The two oldest
  // rows are flagged and passed over, so the sixty oldest of the others are deleted.
  EXPECT_EQ(zel_report_clear_extra_reports(50, 60), 0);
  EXPECT_EQ(db.value("SELECT COUNT(*) FROM transactions"), "41");
  EXPECT_EQ(db.value("SELECT COUNT(*) FROM transactions WHERE Flags != 0"), "2");
  // The PIN is still there, so neither the row nor its serial was touched.
  EXPECT_EQ(db.value("SELECT hex(PIN) FROM serials WHERE Sequence = 500"), "02");
}

TEST_F(Journal, IdleTrimStartsAtTheTriggerAndStepsDownToTheKeptRows) {
  auto db = raw();
  fill_rows(db, 9999);
  EXPECT_EQ(zel_report_trim_step(10000, 5000), 0);
  EXPECT_EQ(db.value("SELECT COUNT(*) FROM transactions"), "9999");

  // The row that reaches the trigger is stored by the terminal itself.
  auto last = make_record(10000);
  // The oldest date of all, so trimming by age takes this row first.
  last->date_time = zel_test_datetime(2023, 12, 31, 23, 0, 0);
  ASSERT_EQ(zel_report_add_transaction(last.get(), 0, 0), 0);
  // Stored again (a later settle state), it is still one row.
  ASSERT_EQ(zel_report_add_transaction(last.get(), 0, 0), 0);
  const std::string fifth_newest = db.value(
      "SELECT DateTime FROM transactions ORDER BY DateTime DESC LIMIT 1 OFFSET 4999");
  int steps = 0;
  ResultCode step = ZEL_MORE;
  // The bound on the steps ends the test if a step kept asking for more without getting anywhere.
  while (step == ZEL_MORE && steps < 1000) {
    const uint32_t before = static_cast<uint32_t>(std::stoul(db.value("SELECT COUNT(*) FROM transactions")));
    step = zel_report_trim_step(10000, 5000);
    const uint32_t after = static_cast<uint32_t>(std::stoul(db.value("SELECT COUNT(*) FROM transactions")));
    // The difference is unsigned: had the rows grown in number, it would wrap to a huge value and
    // fail here as well.
    EXPECT_LE(before - after, 100u) << "a step is small";
    ++steps;
  }
  EXPECT_EQ(step, 0);
  // 10000 - 5000 rows in steps of 100 make 50. The last of them already answers 0, so no empty
  // step is needed to find the end.
  EXPECT_EQ(steps, 50);
  EXPECT_EQ(db.value("SELECT COUNT(*) FROM transactions"), "5000");
  EXPECT_EQ(db.value("SELECT MIN(DateTime) FROM transactions"), fifth_newest);
  // Below the trigger again: nothing more is trimmed.
  ASSERT_EQ(zel_report_add_transaction(make_record(20000).get(), 0, 0), 0);
  EXPECT_EQ(zel_report_trim_step(10000, 5000), 0);
  // 5001 is more than the rows to keep but below the trigger, so trimming waits until 10000 is
  // reached again.
  EXPECT_EQ(db.value("SELECT COUNT(*) FROM transactions"), "5001");
}

TEST_F(Journal, IdleTrimStopsWhenOnlyOwedRowsAreLeft) {
  auto db = raw();
  fill_rows(db, 30);
  db.execute("UPDATE transactions SET Flags = 2 WHERE Sequence <= 20");
  // Of the thirty rows twenty are flagged, so the ten others go and the count stops at 20, above
  // the 5 to keep. The step cannot yet tell and asks for another.
  EXPECT_EQ(zel_report_trim_step(30, 5), ZEL_MORE);
  EXPECT_EQ(db.value("SELECT COUNT(*) FROM transactions"), "20");
  // A step that finds nothing to delete must answer 0, or a caller that repeats it while it asks
  // for more would go on without end.
  EXPECT_EQ(zel_report_trim_step(30, 5), 0);
  EXPECT_EQ(db.value("SELECT COUNT(*) FROM transactions WHERE Flags = 2"), "20");
  // With 20 rows left the count is below the trigger of 30, so this call has nothing to do either.
  EXPECT_EQ(zel_report_trim_step(30, 5), 0);
}

// NUMERIC affinity would turn these into numbers; they read back as stored,
// while plain amounts stay numbers for filters and sums.
TEST_F(Journal, NumberLikeTextsReadBackAsStored) {
  auto record = make_record(61, 33, "250000");
  // As a number it would lose its leading zero and come back as 1234567.
  std::strcpy(record->terminal_code, "01234567");
  std::strcpy(record->mobile_number, "0912345678");
  // Twenty digits exceed a 64-bit integer. SQLite would keep them as a floating-point number and
  // lose the last ones.
  std::strcpy(record->reference_number, "12345678901234567890");
  std::strcpy(record->bill_id, "0000012");
  // As a number this would be 100000.
  std::strcpy(record->bill_payment_id, "1e5");
  std::strcpy(record->company_id, "-0");
  std::strcpy(record->real_amount, " 12");
  std::strcpy(record->single_evoucher_amount, "12.0");
  ASSERT_EQ(zel_report_add_transaction(record.get(), 0, 0), 0);
  auto read = get(61);
  EXPECT_STREQ(read->terminal_code, "01234567");
  EXPECT_STREQ(read->mobile_number, "0912345678");
  EXPECT_STREQ(read->reference_number, "12345678901234567890");
  EXPECT_STREQ(read->bill_id, "0000012");
  EXPECT_STREQ(read->bill_payment_id, "1e5");
  EXPECT_STREQ(read->company_id, "-0");
  EXPECT_STREQ(read->real_amount, " 12");
  EXPECT_STREQ(read->single_evoucher_amount, "12.0");
  EXPECT_STREQ(read->amount, "250000");
  auto db = raw();
  // The plain amount is still held as an integer, which sums and bounds rely on.
  EXPECT_EQ(db.value("SELECT typeof(Amount) FROM transactions"), "integer");
}

// The settle stores from the worker thread while the main thread reads.
TEST_F(Journal, ConcurrentStoresAndReadsSeeWholeRows) {
  // The numbers 1 to 60 fall on twenty sequences, three stores for each, so the reader meets rows
  // while they are being replaced.
  constexpr uint32_t kRows = 60;
  std::atomic<bool> done{false};
  std::atomic<int> broken{0};
  std::thread writer([&] {
    for (uint32_t i = 1; i <= kRows; ++i) {
      // A row carries its number i as its amount, and everything else follows from it. For i = 23
      // that is sequence 4 and three vouchers whose serials begin with 23.
      auto record = make_record(i % 20 + 1, 37, std::to_string(i).c_str());
      std::strcpy(record->real_amount, record->amount);
      record->settle_flags = 4;
      for (uint32_t v = 0; v < i % 4; ++v) {
        add_voucher(record.get(), {static_cast<uint8_t>(i), static_cast<uint8_t>(v)},
                    {static_cast<uint8_t>(i)});
      }
      // Failures on the writer's side are counted and checked after the join, together with those
      // found by the reader.
      if (zel_report_add_transaction(record.get(), 0, 0) != 0) ++broken;
    }
    done = true;
  });
  // Works the number out of the amount and checks the rest against it. A row mixed from two
  // stores, or with serials of another one, does not fit.
  const auto whole = [&](const TransactionRecord& r) {
    const uint32_t i = static_cast<uint32_t>(std::stoul(r.amount));
    bool ok = r.sequence == i % 20 + 1 && std::strcmp(r.real_amount, r.amount) == 0 &&
              r.serial_count == i % 4;
    for (uint32_t v = 0; ok && v < r.serial_count; ++v) {
      ok = r.evoucher_serials[v][0] == i && r.evoucher_serials[v][1] == v &&
           r.evoucher_pins[v][0] == i;
    }
    if (!ok) ++broken;
  };
  auto record = std::make_unique<TransactionRecord>();
  int reads = 0;
  // At least five rounds are read even if the writer finishes first.
  while (!done || reads < 5) {
    // Before the first store there is no last row, so a failed read is passed over and not counted
    // as broken.
    if (zel_report_get_final_transaction(record.get()) == 0) whole(*record);
    DbStatement cursor = nullptr;
    ASSERT_EQ(zel_report_transaction_prepare(nullptr, &cursor), 0);
    while (zel_report_transaction_next(cursor, record.get()) == 3) whole(*record);
    // Finalized in every round, since an open read statement would hold on to its view of the
    // file.
    zel_report_transaction_finalize(cursor);
    ++reads;
  }
  // The writer has to be done before the counter and the number of rows are final.
  writer.join();
  EXPECT_EQ(broken.load(), 0);
  uint32_t count = 0;
  EXPECT_EQ(zel_report_count(nullptr, &count), 0);
  // Sixty stores on twenty sequences leave twenty rows.
  EXPECT_EQ(count, 20u);
}

// A journal made elsewhere cannot write past the record.
TEST_F(Journal, CraftedFileReadsWithinTheRecord) {
  auto db = raw();
  const std::string long_text(300, '7');
  // Written past the journal's own store call, with values longer than the members that receive
  // them. The x at the end keeps the terminal code a text; digits alone would be turned into a
  // number by the column.
  db.execute("INSERT INTO transactions (Sequence, Type, TerminalCode, Amount, MaskedCardData, "
             "P27, P28) VALUES (1, 133, '" + long_text + "x', '" + long_text + "', '" +
             long_text + "', zeroblob(200), '" + long_text + "')");
  db.execute("INSERT INTO transactions (Sequence, Type) VALUES (2, 37)");
  // The recursive query counts from 1 to 60, so each of the two rows gets more serials than a
  // record has slots. The lengths differ: 40 bytes each for row 1, 10 and 33 for row 2.
  db.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60) "
             "INSERT INTO serials SELECT randomblob(40), randomblob(40), 1, 0 FROM n");
  db.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60) "
             "INSERT INTO serials SELECT randomblob(10), randomblob(33), 2, 0 FROM n");

  auto first = get(1);
  // None of the 40-byte pairs is taken into the record.
  EXPECT_EQ(first->serial_count, 0);
  // One less than the array: the text is cut and still terminated. The request data below is bytes
  // with a length, so it may fill its array completely.
  EXPECT_EQ(std::strlen(first->terminal_code), sizeof first->terminal_code - 1);
  EXPECT_EQ(std::strlen(first->amount), sizeof first->amount - 1);
  EXPECT_EQ(first->service_request_length, sizeof first->service_request_data);
  EXPECT_EQ(std::strlen(first->general_text), sizeof first->general_text - 1);
  auto second = get(2);
  // The pairs of 10 and 33 bytes fit, and reading stops at the last slot although ten or more rows
  // may remain.
  EXPECT_EQ(second->serial_count, ZEL_EVOUCHERS);
  EXPECT_EQ(second->evoucher_serial_lengths[49], 10u);
  EXPECT_EQ(second->evoucher_pin_lengths[49], 33u);

  // A free PIN too long for a slot is not handed out cut.
  db.execute("DELETE FROM serials WHERE Sequence = 2");
  auto record = std::make_unique<TransactionRecord>();
  EXPECT_EQ(zel_report_get_remained_pin(record.get()), 257);
  // The new record was zeroed, so a sequence of 0 shows that nothing was written before the call
  // failed.
  EXPECT_EQ(record->sequence, 0u);
}

// No PIN, card number or track data reaches the log, store or read.
TEST_F(Journal, LogCarriesNoSecrets) {
  zel_debug_init();
  // The log goes to a file so that it can be read back and searched at the end.
  zel_debug_set_output(ZEL_LOG_FILE);
  auto record = make_record(71, 37);
  std::strcpy(record->card_number, "6037991234567890");
  std::strcpy(record->track2_data, "6037991234567890=29121010000012345");
  record->settle_flags = 4;
  // Made of letters, so the PIN could be found in the log both as text and as hex digits.
  add_voucher(record.get(), {0x12, 0x34}, {'S', 'E', 'C', 'R', 'E', 'T', 'P', 'I', 'N'});
  ASSERT_EQ(zel_report_add_transaction(record.get(), 0, 0), 0);
  // The trial store is included, since it handles the same data and could log it too.
  ASSERT_EQ(zel_report_add_transaction(record.get(), 0, 1), 0);
  get(71);
  auto voucher = std::make_unique<TransactionRecord>();
  EXPECT_EQ(zel_report_get_remained_pin(voucher.get()), 0);
  // A failing step logs the database layer's lines too.
  ReportFilter filter{};
  std::strcpy(filter.card_number, "6037991234567890");
  DbStatement statement = nullptr;
  // The unknown column makes SQLite refuse the statement. The card number is a bound value and not
  // part of the SQL, so logging the failed text does not reveal it.
  EXPECT_NE(zel_report_prepare_filtered_query("NoSuchColumn", &filter, &statement), 0);
  // Closed before reading, so that the lines written so far are in the file.
  zel_debug_close();
  const std::string log = read_data_file("debug.log");
  // The line gives the lengths of the serial and the PIN, 2 and 9 bytes, in place of their
  // contents. Finding it also shows that the store was logged, without which the search below
  // would prove nothing.
  EXPECT_NE(log.find("ADD SERIAL 71 2 - 9 - 0: 0"), std::string::npos) << log;
  EXPECT_NE(log.find("NoSuchColumn"), std::string::npos) << log;
  // 534543 is the start of the PIN, SEC, in hex digits, which catches a dump of its bytes.
  for (const char* secret : {"SECRETPIN", "6037991234567890", "29121010000012345", "534543"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
}

}  // namespace
