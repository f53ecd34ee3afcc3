// The journal tests' fixture: a fresh home with the configuration store and
// the journal open, records made in a few lines, and a connection of the
// test's own for looking at what the file really holds.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "financial/transaction.h"
#include "receipt/report.h"
#include "support/zel_test.h"

// Builds transaction records in memory, keeps the journal open for the length of a test, and reads
// the same database file through a second SQLite connection. A test shapes a record with the free
// functions, stores it through the module, then checks it with get() or with SQL through raw().
// The fixture opens the journal on top of its base fixture's setup, so records can be stored as
// soon as the test body starts.
inline std::unique_ptr<TransactionRecord> make_record(uint32_t sequence, uint32_t type = 33,
                                                      const char* amount = "100000") {
  auto record = std::make_unique<TransactionRecord>();
  record->sequence = sequence;
  record->type = type;
  // The record starts zeroed and the copy stops one byte short of the field, so the amount stays
  // NUL-terminated; a longer one is cut.
  std::strncpy(record->amount, amount, sizeof record->amount - 1);
  // Nearby sequences differ in their seconds, but the value wraps: sequences 1 and 61 both get
  // second 1.
  record->date_time = zel_test_datetime(2024, 3, 1, 10, 0, static_cast<uint8_t>(sequence % 60));
  return record;
}

// Appends to the next free slot and raises serial_count. The caller keeps the number of vouchers
// and the byte lengths within the record's arrays.
inline void add_voucher(TransactionRecord* record, const std::vector<uint8_t>& serial,
                        const std::vector<uint8_t>& pin) {
  const uint8_t i = record->serial_count++;
  std::memcpy(record->evoucher_serials[i], serial.data(), serial.size());
  record->evoucher_serial_lengths[i] = static_cast<uint32_t>(serial.size());
  std::memcpy(record->evoucher_pins[i], pin.data(), pin.size());
  record->evoucher_pin_lengths[i] = static_cast<uint32_t>(pin.size());
}

// Raw SQL on the journal file beside the module's own connection.
class RawJournal {
 public:
  explicit RawJournal(const std::string& path) {
    sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // A lock held by the module's connection is waited for up to five seconds instead of failing
    // at once with SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 5000);
  }
  ~RawJournal() { sqlite3_close(db_); }
  // The destructor closes the handle, so a copy would close it twice.
  RawJournal(const RawJournal&) = delete;
  RawJournal& operator=(const RawJournal&) = delete;

  // Every row of the query, each column as text ("<null>" for NULL).
  std::vector<std::vector<std::string>> rows(const std::string& sql) {
    std::vector<std::vector<std::string>> result;
    sqlite3_stmt* statement = nullptr;
    // A query that does not prepare marks the test failed but does not stop it; the statement
    // stays null, the loop is skipped and the result is empty.
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(db_);
    while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
        row.push_back(sqlite3_column_type(statement, i) == SQLITE_NULL
                          ? "<null>"
                          : std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement, i))));
      }
      result.push_back(row);
    }
    sqlite3_finalize(statement);
    return result;
  }

  std::string value(const std::string& sql) {
    const auto all = rows(sql);
    return all.empty() || all[0].empty() ? "<none>" : all[0][0];
  }

  int execute(const std::string& sql) {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  }

 private:
  sqlite3* db_ = nullptr;
};

class JournalTest : public ZelConfigTest {
 protected:
  void SetUp() override {
    ZelConfigTest::SetUp();
    ASSERT_EQ(zel_report_open(), 0);
  }
  void TearDown() override {
    // The reverse of SetUp: the journal closes before the base fixture tears down what lies
    // beneath it.
    zel_report_close();
    ZelConfigTest::TearDown();
  }

  // An unexpected answer is recorded without ending the test, and the record is returned either
  // way, so callers that expect a failure can still look at it.
  std::unique_ptr<TransactionRecord> get(uint32_t sequence, ResultCode expected = 0) {
    auto record = std::make_unique<TransactionRecord>();
    EXPECT_EQ(zel_report_transaction_get(std::to_string(sequence).c_str(), record.get()),
              expected);
    return record;
  }

  RawJournal raw() const { return RawJournal(data_path("report.db")); }
};
