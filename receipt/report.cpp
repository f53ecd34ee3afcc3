// The transaction journal "report.db": storing and reading whole transaction
// records with their e-voucher serial rows, the report queries and summaries,
// and the e-voucher PIN stock. One mutex guards the connection's statements
// for every operation, cursor steps included.
#include "receipt/report.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "core/debug.h"
#include "core/file.h"
#include "core/system.h"
#include "storage/config.h"

namespace {

// Keeps transactions and their vouchers in two SQLite tables joined by Sequence and moves them to
// and from TransactionRecord. One table of field descriptions drives both directions, and two
// columns change their meaning with the transaction type. Long-lived prepared statements sit in
// one shared state that zel_report_open fills and zel_report_close clears. Public functions that
// touch the database take the mutex, while the helpers expect it held, since one thread cannot
// lock it twice. Adding, removing and trimming run in explicit transactions and adjust a kept row
// count that the trim calls rely on.
constexpr const char* kCreateTransactions =
    "CREATE TABLE IF NOT EXISTS transactions (Sequence INTEGER UNIQUE, TerminalCode NUMERIC, "
    "MaskedCardData TEXT, CardNumber TEXT, IssuerCode INTEGER, Type NUMERIC, DateTime NUMERIC, "
    "Amount NUMERIC, RealAmount NUMERIC, ResponseCode INTEGER, ReferenceNumber NUMERIC, "
    "CompanyID NUMERIC, BillID NUMERIC, BillPaymentID NUMERIC, MobileNumber NUMERIC, P27 BLOB, "
    "P28 BLOB, SingleEvoAmount NUMERIC, Track2Data TEXT, Conf_Rev_DateTime NUMERIC, "
    "Flags INTEGER, Shift_Number INTEGER, InvoiceNumber TEXT, UlmirMerchantAmount NUMERIC, "
    "UlmirDiscountAmount NUMERIC, SubsidyDiscountBalance NUMERIC, SubsidyAmountBalance NUMERIC)";
// A voucher row belongs to its transaction and disappears when that row is deleted or replaced,
// provided foreign keys are switched on for the connection. The queries below give Locked its
// meaning: rows with 1 are counted and handed out as stock, while rows with 0 that still have a
// PIN are owed to a customer.
constexpr const char* kCreateSerials =
    "CREATE TABLE IF NOT EXISTS serials (Serial BLOB, PIN BLOB, Sequence REFERENCES "
    "transactions(Sequence) ON DELETE CASCADE ON UPDATE CASCADE, Locked NUMERIC)";
// Every read of a record and every cascade of a replaced or trimmed row looks
// serial rows up by their transaction.
constexpr const char* kIndexSerials =
    "CREATE INDEX IF NOT EXISTS serials_sequence ON serials(Sequence)";
// The reports bound their rows by DATETIME(DateTime); an index on that
// expression turns a day of a full journal into a range instead of a scan.
constexpr const char* kIndexDateTime =
    "CREATE INDEX IF NOT EXISTS transactions_datetime ON transactions(DATETIME(DateTime))";

// Indexes both the SQL table below and the prepared statements in the shared state, so a new entry
// has to take the same place in the enum and in the SQL table.
enum Statement {
  kInsertTransaction,
  kInsertSerial,
  kSelectSerials,
  kSelectLockedSerial,
  kUpdateLock,
  kClearPin,
  kCountLockedPins,
  kSelectRemainedPin,
  kStatementCount
};

// Some parameter numbers follow the column numbers instead of starting at 1: ?12 is CompanyID and
// ?18 is SingleEvoAmount, the 12th and 18th columns of transactions. The functions that bind these
// statements use the same numbers, so renumbering one side alone breaks the query.
constexpr const char* kStatementSql[kStatementCount] = {
    // Each statement in parentheses: its lines are one literal, not neighbours.
    ("INSERT OR REPLACE INTO transactions VALUES(?1, ?2, ?3, ?4, ?5, ?6, DATETIME(?7), ?8, ?9, "
     "?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, DATETIME(?20), ?21, ?22, ?23, ?24, ?25, "
     "?26, ?27)"),
    "INSERT INTO serials VALUES(?1, ?2, ?3, ?4)",
    "SELECT _ROWID_, * FROM serials WHERE Sequence = ?3 ORDER BY _ROWID_",
    ("SELECT serials._ROWID_ FROM serials, transactions ON serials.Sequence = "
     "transactions.Sequence WHERE CompanyID = ?12 AND SingleEvoAmount = ?18 AND PIN NOT NULL AND "
     "Locked = 1 ORDER BY serials._ROWID_"),
    "UPDATE serials SET Locked = ?4 WHERE _ROWID_ = ?5",
    "UPDATE serials SET PIN = NULL WHERE Serial = ?1 AND Sequence = ?2",
    ("SELECT COUNT(PIN) FROM serials, transactions ON transactions.Sequence = serials.Sequence "
     "WHERE CompanyID = ?12 AND SingleEvoAmount = ?18 AND Locked = 1"),
    "SELECT _ROWID_, * FROM serials WHERE PIN NOT NULL AND Locked = 0 LIMIT 1",
};

// The leading 1 shifts the columns so that reading column n matches insert parameter n. The last
// transaction is the one with the highest row id, and since a replaced row gets a new id,
// rewriting an older record makes it the last.
constexpr const char* kSelectLast =
    "SELECT 1, * FROM transactions WHERE _ROWID_ = (SELECT MAX(_ROWID_) FROM transactions)";
// The rows that still owe a reversal or a confirmation, oldest first: the
// settle queue's order.
constexpr const char* kSelectOwed =
    "SELECT Sequence FROM transactions WHERE IFNULL(Flags, 0) & 3 != 0 "
    "ORDER BY DATETIME(DateTime) ASC, _ROWID_ ASC LIMIT ?1";
// The sequence may be bound as text: the column's integer affinity converts it for the comparison,
// so "12" finds the row with 12.
constexpr const char* kSelectBySequence = "SELECT 1, * FROM transactions WHERE Sequence = ?1";
// Its serial rows go with it (ON DELETE CASCADE).
constexpr const char* kDeleteBySequence = "DELETE FROM transactions WHERE Sequence = ?1";
// Rows whose Flags are set still owe a settle or a receipt with its PINs.
// Oldest first in the order of the date-time index (stored date-times are in
// DATETIME's form already), so no trim sorts the whole journal.
constexpr const char* kTrim =
    "DELETE FROM transactions WHERE Sequence in (select Sequence from transactions WHERE "
    "IFNULL(Flags, 0) = 0 order by DATETIME(DateTime) ASC LIMIT ?1)";
constexpr const char* kSequenceExists = "SELECT 1 FROM transactions WHERE Sequence = ?1";
// Rows one idle trim step deletes: a few milliseconds of work.
constexpr int32_t kTrimStepRows = 100;
// The order of these sums must match the buffer list in zel_report_get_summery_ex, with the count
// at column 0. A NULL RealAmount counts as the full Amount and so gives no discount. An Amount of
// 1000 with a RealAmount of 900 adds 900, 100 and 1000 to the first three sums.
constexpr const char* kSummarySelect =
    "COUNT(*), SSUM(IFNULL(RealAmount, Amount)), SSUM(Amount - IFNULL(RealAmount, Amount)), "
    "SSUM(Amount), SSUM(IFNULL(UlmirMerchantAmount, 0)), SSUM(IFNULL(SubsidyDiscountBalance, 0)), "
    "SSUM(IFNULL(SubsidyAmountBalance, 0))";

// Bit 2 of Flags. Bits 0 and 1 stand for an owed reversal and an owed confirmation, which is why
// the owed query masks with 3: a row that lacks only its receipt is kept from trimming but is not
// queued for settling.
constexpr uint32_t kReceiptUnprinted = 4;
// The slot sizes serve as upper limits in both directions: lengths are cut to them when a voucher
// is stored, and a longer stored value is refused when it is read.
constexpr uint32_t kSerialBytes = sizeof(TransactionRecord::evoucher_serials[0]);
constexpr uint32_t kPinBytes = sizeof(TransactionRecord::evoucher_pins[0]);

// How one record member travels to and from its column.
enum class Kind : uint8_t {
  kNone,         // NULL; nothing read
  kNumber,       // u32 member, bound as an integer
  kFlag,         // u8 member, bound as an integer
  kText,         // text member in a TEXT or BLOB column
  kNumericText,  // text member in a NUMERIC column: kept as stored, see bind_numeric_text
  kDateTime,     // DateTimeRecord through DATETIME(?n)
  kBlock,        // bytes with the u16 length member that follows in `length_offset`
  kByType,       // P27 or P28: the type table decides
};

// Describes a record member by its byte offset, so one loop can handle all columns. The length
// offset has a meaning for blocks alone and is 0 in the other kinds.
struct Field {
  Kind kind;
  size_t offset;
  size_t size;
  size_t length_offset;
};

#define ZEL_FIELD(kind, member) \
  Field { kind, offsetof(TransactionRecord, member), sizeof(TransactionRecord::member), 0 }
// Reaches the amount inside one element of the additional amounts array: the array's offset, plus
// the slot times the element size, plus the amount's offset within the element.
#define ZEL_SUBSIDY_FIELD(slot)                                                    \
  Field {                                                                          \
    Kind::kNumericText, offsetof(TransactionRecord, additional_amounts) +          \
                            (slot) * sizeof(AdditionalAmount) +                    \
                            offsetof(AdditionalAmount, amount),                    \
        sizeof(AdditionalAmount::amount), 0                                        \
  }

constexpr Field kNothing{Kind::kNone, 0, 0, 0};
// A placeholder for P27 and P28. Passed on as it stands it would bind NULL and read nothing, so
// bind_record and read_record put the type's own field in its place.
constexpr Field kByType{Kind::kByType, 0, 0, 0};

// The columns of `transactions` in order; parameter n and reading column n
// (after the leading constant) are entry n - 1.
const Field kColumns[27] = {
    ZEL_FIELD(Kind::kNumber, sequence),                  // Sequence
    ZEL_FIELD(Kind::kNumericText, terminal_code),        // TerminalCode
    ZEL_FIELD(Kind::kText, masked_card),                 // MaskedCardData
    ZEL_FIELD(Kind::kText, card_number),                 // CardNumber
    kNothing,                                            // IssuerCode
    ZEL_FIELD(Kind::kNumber, type),                      // Type
    ZEL_FIELD(Kind::kDateTime, date_time),               // DateTime
    ZEL_FIELD(Kind::kNumericText, amount),               // Amount
    ZEL_FIELD(Kind::kNumericText, real_amount),          // RealAmount
    ZEL_FIELD(Kind::kNumber, response_code),             // ResponseCode
    ZEL_FIELD(Kind::kNumericText, reference_number),     // ReferenceNumber
    ZEL_FIELD(Kind::kNumericText, company_id),           // CompanyID
    ZEL_FIELD(Kind::kNumericText, bill_id),              // BillID
    ZEL_FIELD(Kind::kNumericText, bill_payment_id),      // BillPaymentID
    ZEL_FIELD(Kind::kNumericText, mobile_number),        // MobileNumber
    kByType,                                             // P27
    kByType,                                             // P28
    ZEL_FIELD(Kind::kNumericText, single_evoucher_amount),  // SingleEvoAmount
    ZEL_FIELD(Kind::kText, track2_data),                 // Track2Data
    ZEL_FIELD(Kind::kDateTime, conf_rev_date_time),      // Conf_Rev_DateTime
    ZEL_FIELD(Kind::kNumber, settle_flags),              // Flags
    ZEL_FIELD(Kind::kNumber, shift_number),              // Shift_Number
    ZEL_FIELD(Kind::kText, invoice_number),              // InvoiceNumber
    ZEL_FIELD(Kind::kNumericText, ulmir_merchant_amount),   // UlmirMerchantAmount
    ZEL_FIELD(Kind::kNumericText, ulmir_discount_amount),   // UlmirDiscountAmount
    ZEL_SUBSIDY_FIELD(ZEL_SLOT_SUBSIDY_DISCOUNT_BALANCE),   // SubsidyDiscountBalance
    ZEL_SUBSIDY_FIELD(ZEL_SLOT_SUBSIDY_AMOUNT_BALANCE),     // SubsidyAmountBalance
};
// These are zero-based entries, so P27 is parameter and reading column 16 and P28 is 17. Inserting
// a column before them means changing both numbers.
constexpr int kP27 = 15;  // entries of kColumns
constexpr int kP28 = 16;

// The answer's type-specific data kept in P27 and P28.
struct TypeData {
  uint32_t type;
  Field p27;
  Field p28;
};

// The bytes may contain zeros, so their length travels in a member of its own instead of being
// found by a terminator.
const Field kTrackingCode{Kind::kBlock, offsetof(TransactionRecord, service_request_data),
                          sizeof(TransactionRecord::service_request_data),
                          offsetof(TransactionRecord, service_request_length)};
const Field kRequestText = ZEL_FIELD(Kind::kText, general_text);
const Field kCompanyName = ZEL_FIELD(Kind::kText, company_name);

// Two general columns hold different members depending on the type: for type 35 P27 is the company
// name, for 25 it is the club number. Changing an entry also changes how rows already stored under
// that type are read.
const TypeData kTypeData[] = {
    {133, kTrackingCode, kRequestText},
    {135, kTrackingCode, kRequestText},
    {35, kCompanyName, kRequestText},
    {45, kCompanyName, ZEL_FIELD(Kind::kText, extra_id)},
    {25, ZEL_FIELD(Kind::kNumber, club_number), kRequestText},
    {4144, Field{Kind::kNumber, offsetof(TransactionRecord, cm_number), sizeof(uint32_t), 0},
     ZEL_FIELD(Kind::kText, cm_text)},
    {199, ZEL_FIELD(Kind::kNumber, ulmir_number), ZEL_FIELD(Kind::kText, ulmir_text)},
    {201, ZEL_FIELD(Kind::kNumber, ulmir_number), ZEL_FIELD(Kind::kText, ulmir_text)},
    {14745, ZEL_FIELD(Kind::kNumber, oil_value), ZEL_FIELD(Kind::kText, oil_text)},
    {8857,
     Field{Kind::kFlag, offsetof(TransactionRecord, quenlor_card) +
                            offsetof(QuenlorCardData, pin_entry_flag),
           sizeof(uint8_t), 0},
     kNothing},
};
// Types without an entry keep general_text in P28 and nothing in P27.
const TypeData kOtherType{0, kNothing, kRequestText};

#undef ZEL_FIELD
#undef ZEL_SUBSIDY_FIELD

// Falls back to the general entry, so the caller gets a usable reference for any type, including
// 0. The entries are static and the reference stays valid.
const TypeData& type_data(uint32_t type) {
  for (const TypeData& entry : kTypeData) {
    if (entry.type == type) return entry;
  }
  return kOtherType;
}

// The types one report subtype covers. Unused places are zero, which the filter builder skips, but
// the first place must be filled: a zero there would switch the type condition off altogether.
struct SubtypeTypes {
  ReportSubtype subtype;
  uint32_t types[ZEL_REPORT_FILTER_TYPES];
};

// Subtypes 3 and 24 keep the caller's first type and are not listed.
constexpr SubtypeTypes kSubtypeTypes[] = {
    {4, {33, 39321, 12697, 153, 57, 8857}},
    {5, {35}},
    {6, {37}},
    {7, {61}},
    {8, {294}},
    {17, {4144}},
    {18, {199, 201}},
};

struct ReportState {
  // Null while the journal is closed. After an open that failed half-way it may be set while some
  // statements are still null, so users of a statement check the statement and not just the
  // connection.
  DbConnection db = nullptr;
  DbStatement statements[kStatementCount] = {};
  std::mutex mutex;
  // The row count, counted once and then kept by this module's own writes;
  // -1 until counted. A commit of another connection moves the file's data
  // version, and the rows are counted again.
  int64_t rows = -1;
  // Belongs to the row count above: the count is valid only as long as the connection still
  // reports this version.
  int64_t data_version = -1;
  DbStatement data_version_query = nullptr;
  // Set from the trim's trigger count until the kept count is reached.
  bool trimming = false;
  // When the idle trim step last asked for the data version (10 ms ticks).
  uint32_t trim_checked_tick = 0;
  // Needed beside the tick because every tick value, 0 included, is a possible time of the last
  // check.
  bool trim_checked = false;
};

// The idle step looks for other connections' changes at most this often
// (10 ms ticks); this module's own writes it sees at once.
constexpr uint32_t kTrimCheckTicks = 100;

// Built at the first call, so the mutex exists before any function can lock it, whatever the order
// of static initialisation.
ReportState& state() {
  static ReportState instance;
  return instance;
}

using Lock = std::lock_guard<std::mutex>;

// A text that NUMERIC affinity would turn into a number reading back
// differently ("0912..." loses its zero, 20 digits become a rounded REAL) is
// stored as a BLOB of its characters, which affinity leaves alone. Plain
// integers of up to 18 digits stay texts, become INTEGERs and read back the
// same, so filters and sums work on them as numbers.
bool is_plain_integer(const char* text) {
  // The sign is left out of the digit count, so "-5" is judged by its single digit.
  const char* digits = text[0] == '-' ? text + 1 : text;
  const size_t length = std::strlen(digits);
  // Eighteen digits fit a signed 64-bit integer whatever they are, while 19 may exceed
  // 9223372036854775807.
  if (length == 0 || length > 18) return false;
  // "0" passes, while "007" and "-0" do not, because as integers they would read back as "7" and
  // "0".
  if (digits[0] == '0') return length == 1 && digits == text;
  return std::all_of(digits, digits + length, [](char c) { return c >= '0' && c <= '9'; });
}

bool may_look_numeric(const char* text) {
  for (const char* c = text; *c != '\0'; ++c) {
    // One character outside the set settles it: "12a" cannot become a number and stays a text.
    // "1e5" and " 12" pass as possible numbers and are kept from conversion by the caller.
    if (std::strchr("0123456789+-.eE \t\n\r\v\f", *c) == nullptr) return false;
  }
  return true;
}

// The order of the tests covers three cases. "1500" is bound as text and becomes an integer in the
// column, "abc" is bound as text and stays one, and "0912" goes in as a blob with its leading
// zero. An empty text is bound as text as well.
ResultCode bind_numeric_text(DbStatement statement, int parameter, const char* text) {
  if (text[0] == '\0' || is_plain_integer(text) || !may_look_numeric(text)) {
    return zel_database_query_bind_text(statement, parameter, text);
  }
  return zel_database_query_bind_binary(statement, parameter, text,
                                        static_cast<uint32_t>(std::strlen(text)));
}

// A text member within its field, even when a record arrives unterminated.
std::string member_text(const TransactionRecord& record, const Field& field) {
  const char* start = reinterpret_cast<const char*>(&record) + field.offset;
  return std::string(start, strnlen(start, field.size));
}

uint32_t member_number(const TransactionRecord& record, const Field& field) {
  const auto* start = reinterpret_cast<const unsigned char*>(&record) + field.offset;
  // A flag is one byte wide; copying four would pull its neighbours into the value.
  if (field.kind == Kind::kFlag) return *start;
  uint32_t value = 0;
  // Copies four bytes, so a number field must describe a 32-bit member. The copy also avoids
  // reading through a pointer of another type.
  std::memcpy(&value, start, sizeof value);
  return value;
}

// Takes the member straight from the record at the field's offset. read_field has to handle each
// kind in the matching way, or stored rows will not come back as they were written.
ResultCode bind_field(DbStatement statement, int parameter, const TransactionRecord& record,
                      const Field& field) {
  const auto* start = reinterpret_cast<const unsigned char*>(&record) + field.offset;
  switch (field.kind) {
    case Kind::kNumber:
    case Kind::kFlag:
      // Values above 2147483647 are stored as negative numbers, and read_field casts them back:
      // 4294967295 is written as -1 and read as 4294967295.
      return zel_database_query_bind_number(statement, parameter,
                                            static_cast<int32_t>(member_number(record, field)));
    case Kind::kText:
      return zel_database_query_bind_text(statement, parameter, member_text(record, field).c_str());
    case Kind::kNumericText:
      return bind_numeric_text(statement, parameter, member_text(record, field).c_str());
    case Kind::kDateTime: {
      DateTimeRecord value{};
      std::memcpy(&value, start, sizeof value);
      return zel_database_query_bind_datetime(statement, parameter, value);
    }
    case Kind::kBlock: {
      uint16_t length = 0;
      std::memcpy(&length, reinterpret_cast<const unsigned char*>(&record) + field.length_offset,
                  sizeof length);
      // The stored length is cut to the member's size, so a record with an oversized length cannot
      // make the bind read beyond its field.
      return zel_database_query_bind_binary(
          statement, parameter, start, std::min<uint32_t>(length, static_cast<uint32_t>(field.size)));
    }
    case Kind::kNone:
    case Kind::kByType:
      break;
  }
  // Reached by columns that hold nothing for this type; they are set to NULL explicitly because a
  // prepared statement keeps its old bindings.
  return zel_database_query_bind_null(statement, parameter);
}

// Writes into a record that read_record has just zeroed. A number starts from 0, so a column that
// delivers nothing leaves 0 behind.
void read_field(DbStatement statement, int column, TransactionRecord* record, const Field& field) {
  auto* start = reinterpret_cast<unsigned char*>(record) + field.offset;
  switch (field.kind) {
    case Kind::kNumber: {
      int32_t value = 0;
      zel_database_query_get_number(statement, column, &value);
      const auto number = static_cast<uint32_t>(value);
      std::memcpy(start, &number, sizeof number);
      break;
    }
    case Kind::kFlag: {
      int32_t value = 0;
      zel_database_query_get_number(statement, column, &value);
      *start = static_cast<uint8_t>(value);
      break;
    }
    case Kind::kText:
    case Kind::kNumericText:
      zel_database_query_get_text(statement, column, reinterpret_cast<char*>(start), field.size);
      break;
    case Kind::kDateTime: {
      DateTimeRecord value{};
      // An unreadable or missing date leaves the zeros in place, which date_is_set would take for
      // no date.
      if (zel_database_query_get_datetime(statement, column, &value) == ZEL_OK) {
        std::memcpy(start, &value, sizeof value);
      }
      break;
    }
    case Kind::kBlock: {
      uint32_t length = 0;
      zel_database_query_get_binary(statement, column, start, field.size, &length);
      // The member is 16 bits wide, so a block field may not be larger than 65535 bytes.
      const auto short_length = static_cast<uint16_t>(length);
      std::memcpy(reinterpret_cast<unsigned char*>(record) + field.length_offset, &short_length,
                  sizeof short_length);
      break;
    }
    case Kind::kNone:
    case Kind::kByType:
      break;
  }
}

// Loops over the columns in table order and swaps in the type's own fields for the two variable
// ones. For type 35, parameter 16 gets the company name and parameter 17 the general text. The
// results of the single binds are not collected, so the answer is ZEL_OK in every case.
ResultCode bind_record(DbStatement statement, const TransactionRecord& record) {
  const TypeData& data = type_data(record.type);
  for (int i = 0; i < 27; ++i) {
    if (i == 4) continue;  // IssuerCode stays NULL
    const Field& field = i == kP27 ? data.p27 : i == kP28 ? data.p28 : kColumns[i];
    bind_field(statement, i + 1, record, field);
  }
  return ZEL_OK;
}

// Copies one serial row (row id, Serial, PIN) into the next e-voucher slot.
// A row written elsewhere with a serial or PIN longer than a slot is skipped
// rather than cut: a cut PIN would print a wrong voucher.
bool read_serial_row(DbStatement serials, TransactionRecord* record, uint8_t slot) {
  // Column 0 is the row id, so the serial is column 1 and the PIN column 2; both queries that feed
  // this function select in that order. A NULL serial or PIN has 0 bytes and passes the check.
  const int serial_bytes = sqlite3_column_bytes(serials, 1);
  const int pin_bytes = sqlite3_column_bytes(serials, 2);
  char row_id[ZEL_REPORT_ROW_ID_SIZE] = {};
  zel_database_query_get_text(serials, 0, row_id, sizeof row_id);
  // Checked before the slot is written, so a skipped row leaves the slot as it was and the caller
  // can use it for the next row.
  if (serial_bytes > static_cast<int>(kSerialBytes) || pin_bytes > static_cast<int>(kPinBytes)) {
    ZEL_LOG(ZEL_LOG_WARNING, "serial row %s: serial %d or PIN %d bytes too long, skipped", row_id,
            serial_bytes, pin_bytes);
    return false;
  }
  std::memcpy(record->evoucher_row_ids[slot], row_id, sizeof row_id);
  zel_database_query_get_binary(serials, 1, record->evoucher_serials[slot], kSerialBytes,
                                &record->evoucher_serial_lengths[slot]);
  zel_database_query_get_binary(serials, 2, record->evoucher_pins[slot], kPinBytes,
                                &record->evoucher_pin_lengths[slot]);
  return true;
}

// One step of a query of "1, *" over transactions into a whole record with
// its serial rows; 3 when a row was delivered. The lock is held.
ResultCode read_record(DbStatement query, TransactionRecord* record) {
  const ResultCode stepped = zel_database_query_run(query);
  // Without a row the caller's record is left untouched: ZEL_OK here means the query has run out.
  if (stepped != ZEL_MORE) return stepped;
  // Clearing everything first removes the vouchers and texts of an earlier record when the caller
  // reuses one for a whole list.
  std::memset(record, 0, sizeof *record);
  for (int i = 0; i < 27; ++i) {
    // Their meaning depends on the type, which is known only after the Type column has been read,
    // so they follow the loop.
    if (i == kP27 || i == kP28) continue;
    read_field(query, i + 1, record, kColumns[i]);
  }
  const TypeData& data = type_data(record->type);
  read_field(query, kP27 + 1, record, data.p27);
  read_field(query, kP28 + 1, record, data.p28);
  record->save_to_journal = 1;

  // This statement is shared by all readers, which is one reason the lock must be held until the
  // reset below.
  DbStatement serials = state().statements[kSelectSerials];
  // Without the statement the transaction is still delivered, just with no vouchers.
  if (serials == nullptr) return ZEL_MORE;
  zel_database_query_bind_number(serials, 3, static_cast<int32_t>(record->sequence));
  while (zel_database_query_run(serials) == ZEL_MORE) {
    if (record->serial_count >= ZEL_EVOUCHERS) {
      ZEL_LOG(ZEL_LOG_WARNING, "more than %u serial rows for one transaction, the rest ignored",
              static_cast<unsigned>(ZEL_EVOUCHERS));
      break;
    }
    // The count is also the next free slot and grows only for rows taken over. Of three rows with
    // the middle one too long, the first and third land in slots 0 and 1.
    if (read_serial_row(serials, record, record->serial_count)) ++record->serial_count;
  }
  // Also needed after the early break: a statement left on a row would keep its read open and
  // could not be bound again for the next record.
  zel_database_query_reset(serials);
  return ZEL_MORE;
}

// Runs a one-row query of its own into the record: 0, 257 for no row.
ResultCode read_one(const char* sql, const char* sequence, TransactionRecord* record) {
  // The statement is prepared for this call and closed before returning, so it holds no read open
  // afterwards.
  if (state().db == nullptr) return ZEL_FAILURE;
  DbStatement query = nullptr;
  const ResultCode prepared = zel_database_query_prepare(state().db, sql, &query);
  if (prepared != ZEL_OK) return prepared;
  if (sequence != nullptr) zel_database_query_bind_text(query, 1, sequence);
  ResultCode result = read_record(query, record);
  zel_database_query_close(query);
  // The step's codes are translated here: a delivered row becomes ZEL_OK, and a query that ended
  // without one becomes ZEL_GENERIC_FAILURE.
  if (result == ZEL_MORE) return ZEL_OK;
  return result == ZEL_OK ? ZEL_GENERIC_FAILURE : result;
}

// Must run inside the transaction that add_transaction has opened. It stops at the first failing
// row and leaves the rollback to that function, so a purchase is not stored with part of its
// vouchers.
ResultCode insert_serials(const TransactionRecord& record, uint8_t lock) {
  DbStatement insert = state().statements[kInsertSerial];
  // PINs are written only while the record's receipt is still marked unprinted. Storing the same
  // record again without that bit replaces its voucher rows with ones that have no PIN.
  const bool keep_pins = (record.settle_flags & kReceiptUnprinted) != 0;
  const uint32_t count = std::min<uint32_t>(record.serial_count, ZEL_EVOUCHERS);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t serial_length = std::min(record.evoucher_serial_lengths[i], kSerialBytes);
    const uint32_t pin_length = std::min(record.evoucher_pin_lengths[i], kPinBytes);
    if (serial_length != 0) {
      zel_database_query_bind_binary(insert, 1, record.evoucher_serials[i], serial_length);
    } else {
      // Bindings survive a reset, so an absent serial must be bound as NULL explicitly; otherwise
      // this row would repeat the serial of the voucher before it. The same holds for the PIN
      // below.
      zel_database_query_bind_null(insert, 1);
    }
    if (pin_length != 0 && keep_pins) {
      zel_database_query_bind_binary(insert, 2, record.evoucher_pins[i], pin_length);
    } else {
      zel_database_query_bind_null(insert, 2);
    }
    zel_database_query_bind_number(insert, 3, static_cast<int32_t>(record.sequence));
    zel_database_query_bind_number(insert, 4, lock);
    const ResultCode result = zel_database_query_run(insert);
    zel_database_query_reset(insert);
    ZEL_LOG(ZEL_LOG_INFO, "ADD SERIAL %d %d - %d - %d: %d", static_cast<int>(record.sequence),
            static_cast<int>(serial_length), static_cast<int>(pin_length), lock, result);
    if (result != ZEL_OK) return result;
  }
  return ZEL_OK;
}

ResultCode count_rows(const ReportFilter* filter, uint32_t* count);

// The lock is held.
bool sequence_exists(uint32_t sequence) {
  DbStatement query = nullptr;
  // A query that cannot be prepared answers false, the same as a sequence that is not there.
  if (zel_database_query_prepare(state().db, kSequenceExists, &query) != ZEL_OK) return false;
  zel_database_query_bind_number(query, 1, static_cast<int32_t>(sequence));
  const bool found = zel_database_query_run(query) == ZEL_MORE;
  zel_database_query_close(query);
  return found;
}

// The lock is held. The journal's row count without counting the rows, but
// once and after a change another connection made.
ResultCode known_rows(int64_t* rows) {
  ReportState& s = state();
  if (s.db == nullptr) return ZEL_FAILURE;
  // Prepared at the first use and kept until the journal is closed.
  if (s.data_version_query == nullptr) {
    const ResultCode prepared =
        zel_database_query_prepare(s.db, "PRAGMA data_version", &s.data_version_query);
    if (prepared != ZEL_OK) return prepared;
  }
  int32_t version = -1;
  // SQLite changes this number when another connection commits, but not for commits of this one,
  // so the module's own writes do not force a recount.
  ResultCode result = zel_database_query_run(s.data_version_query);
  if (result == ZEL_MORE) result = zel_database_query_get_number(s.data_version_query, 0, &version);
  // Without the reset the next call would continue the finished query instead of asking again.
  zel_database_query_reset(s.data_version_query);
  if (result != ZEL_OK) return result;
  if (s.rows < 0 || version != s.data_version) {
    uint32_t counted = 0;
    result = count_rows(nullptr, &counted);
    if (result != ZEL_OK) return result;
    // Count and version are stored together, and only after a successful count. A failed one
    // leaves the old version in place, so the next call tries the count again.
    s.rows = counted;
    s.data_version = version;
  }
  *rows = s.rows;
  return ZEL_OK;
}

// The lock is held. Deletes up to `count` of the oldest settled rows in one
// commit; the rows deleted in *deleted.
ResultCode trim_oldest(int32_t count, int64_t* deleted) {
  ReportState& s = state();
  *deleted = 0;
  DbStatement statement = nullptr;
  ResultCode result = zel_database_query_prepare(s.db, kTrim, &statement);
  if (result != ZEL_OK) return result;
  zel_database_query_bind_number(statement, 1, count);
  // The delete and its cascade to the voucher rows become one commit, so a power cut leaves either
  // all of this step or none of it.
  result = zel_database_begin(s.db);
  if (result == ZEL_OK) result = zel_database_query_run(statement);
  zel_database_query_close(statement);
  // Counts the rows deleted directly and not the voucher rows removed by the cascade, so it can be
  // taken straight off the transaction count.
  const int64_t changed = sqlite3_changes(s.db);
  if (result == ZEL_OK) result = zel_database_commit(s.db);
  if (result == ZEL_OK) {
    *deleted = changed;
    // A count of -1 means not counted yet and has to stay -1, or it would pass for a real number.
    if (s.rows >= 0) s.rows = std::max<int64_t>(0, s.rows - changed);
  } else if (!sqlite3_get_autocommit(s.db)) {
    // Reached only while a transaction is still open. After a failed begin, or a commit that ended
    // the transaction by itself, there is nothing to roll back.
    zel_database_rollback(s.db);
  }
  return result;
}

// The lock is held.
ResultCode add_transaction(const TransactionRecord& record, uint8_t lock, uint8_t trial) {
  ReportState& s = state();
  DbStatement insert = s.statements[kInsertTransaction];
  // Both statements are checked before anything is opened, so a half-opened journal refuses the
  // record as a whole.
  if (insert == nullptr || s.statements[kInsertSerial] == nullptr) return ZEL_FAILURE;
  bind_record(insert, record);
  ResultCode result = zel_database_begin(s.db);
  if (result != ZEL_OK) return result;
  // Has to be asked before the insert, after which the sequence exists in either case. With 500
  // rows kept, a new sequence makes 501, while storing a known one again leaves 500.
  const bool replaces = !trial && s.rows >= 0 && sequence_exists(record.sequence);
  result = zel_database_query_run(insert);
  zel_database_query_reset(insert);
  if (result == ZEL_OK) result = insert_serials(record, lock);
  // A trial runs the same inserts and then takes the rollback path. ZEL_OK therefore tells the
  // caller that the record can be stored, not that it was, and the row count does not move.
  if (result == ZEL_OK && !trial) {
    result = zel_database_commit(s.db);
    if (result == ZEL_OK && s.rows >= 0 && !replaces) ++s.rows;
  }
  if (result != ZEL_OK || trial) {
    // A failed COMMIT may already have ended the transaction on its own.
    if (!sqlite3_get_autocommit(s.db)) zel_database_rollback(s.db);
    if (result != ZEL_OK) return result;
  }
  ZEL_LOG(ZEL_LOG_INFO, "*******************************************");
  ZEL_LOG(ZEL_LOG_INFO, "type : %02X", static_cast<unsigned>(record.type));
  ZEL_LOG(ZEL_LOG_INFO, "*******************************************");
  return ZEL_OK;
}

// Carries a pending reversal or confirmation from the configuration over to the last journal
// record. It expects the lock held and the insert statements prepared, because it stores the
// record through add_transaction.
void apply_pending_settlement() {
  auto record = std::make_unique<TransactionRecord>();
  const bool have_last = read_one(kSelectLast, nullptr, record.get()) == ZEL_OK;
  int32_t reversal = 0;
  int32_t confirmation = 0;
  zel_config_get_number("reversal", "flag", &reversal);
  zel_config_get_number("confirmation", "flag", &confirmation);
  // A reversal wins when both flags are set, and its section then also supplies the sequence and
  // the date.
  const char* section = reversal != 0 ? "reversal" : confirmation != 0 ? "confirmation" : nullptr;
  int32_t sequence = 0;
  // The mark is moved only when the configuration names the very record that is last in the
  // journal; otherwise no record changes.
  if (section != nullptr && have_last && zel_config_get_number(section, "seq num", &sequence) == ZEL_OK &&
      static_cast<uint32_t>(sequence) == record->sequence) {
    if (reversal != 0) {
      // Added to the flags already there, so a receipt still marked unprinted keeps its mark.
      record->settle_flags |= 1u;
      char track2[sizeof record->track2_data] = {};
      uint32_t length = 0;
      // Reading one byte less than the zeroed buffer holds leaves a terminator at the end, and the
      // whole buffer is then copied with it.
      if (zel_config_get_binary("reversal", "track2", track2, sizeof track2 - 1, &length) ==
          ZEL_OK) {
        std::memcpy(record->track2_data, track2, sizeof track2);
      }
    } else {
      record->settle_flags |= 2u;
    }
    zel_config_get_datetime(section, "datetime", &record->conf_rev_date_time);
    record->serial_count = 0;
    add_transaction(*record, 0, 0);
  }
  // Both sections are cleared even when nothing matched, so an old entry cannot be applied to a
  // later record.
  zel_config_clear_section("confirmation");
  zel_config_clear_section("reversal");
}

// A zero year, month or day makes the whole date count as not given, and the filter then leaves
// that bound out.
bool date_is_set(const DateTimeRecord& date) {
  return date.year != 0 && date.month != 0 && date.day != 0;
}

// A limited count counts the rows the limit lets through: the rows are
// taken newest first from the date-time index, never counted whole.
ResultCode prepare_filtered(const char* select_list, const ReportFilter* filter,
                            DbStatement* statement, bool count_limited = false) {
  // A limited count needs the inner query, because a LIMIT beside COUNT(*) would apply to the
  // single result row and not to the rows counted. The select list goes into the SQL text as it
  // stands, whereas the filter's texts are bound.
  std::string sql = count_limited ? "SELECT COUNT(*) FROM (SELECT " : "SELECT ";
  sql += select_list != nullptr ? select_list : "*";
  // The constant condition lets each filter field add its own " AND ..." without knowing whether
  // it is the first.
  sql += " FROM transactions WHERE 1";
  if (state().db == nullptr) return ZEL_FAILURE;
  if (filter != nullptr) {
    // Status 1 keeps approved rows and 2 the declined ones; with any other value both are
    // included.
    if (filter->status == 1) sql += " AND ResponseCode = 0";
    if (filter->status == 2) sql += " AND ResponseCode != 0";
    if (date_is_set(filter->start)) sql += " AND DATETIME(DateTime) >= DATETIME(?1)";
    if (date_is_set(filter->end)) sql += " AND DATETIME(DateTime) <= DATETIME(?2)";
    if (filter->company_id != 0) sql += " AND CompanyID = ?3";
    // The journal keeps no full card number: the typed one is compared in
    // the masked form the rows store.
    if (filter->card_number[0] != '\0') sql += " AND MaskedCardData = ?4";
    if (filter->shift_number != 0) sql += " AND Shift_Number = ?5";
    if (filter->invoice_number[0] != '\0') sql += " AND InvoiceNumber = ?6";
    // The first type decides whether types are filtered at all. With 33 and 153 the text becomes
    // "(Type = ?7 OR Type = 153)", and with 0 in front the later entries are ignored.
    if (filter->types[0] != 0) {
      sql += " AND (Type = ?7";
      for (uint32_t i = 1; i < ZEL_REPORT_FILTER_TYPES; ++i) {
        if (filter->types[i] != 0) sql += " OR Type = " + std::to_string(filter->types[i]);
      }
      sql += ")";
    }
    // The limits are bound as texts, and the column's NUMERIC affinity turns plain numbers into
    // numbers for the comparison, so "900" sorts below "1000".
    if (filter->minimum_amount[0] != '\0') sql += " AND Amount >= ?8";
    if (filter->maximum_amount[0] != '\0') sql += " AND Amount <= ?9";
    // The order of the date-time index (stored date-times are already in
    // DATETIME's form): the newest rows are read first, not sorted whole.
    if (filter->row_limit != 0) sql += " ORDER BY DATETIME(DateTime) DESC LIMIT ?10";
  }
  if (count_limited) sql += ")";
  const ResultCode prepared = zel_database_query_prepare(state().db, sql.c_str(), statement);
  if (prepared != ZEL_OK || filter == nullptr) return prepared;
  // Every parameter is bound; those the text lacks are refused harmlessly.
  const auto text = [](const char* field, size_t size) { return std::string(field, strnlen(field, size)); };
  zel_database_query_bind_datetime(*statement, 1, filter->start);
  zel_database_query_bind_datetime(*statement, 2, filter->end);
  zel_database_query_bind_number(*statement, 3, static_cast<int32_t>(filter->company_id));
  zel_database_query_bind_text(
      *statement, 4,
      zel_report_masked_card_number(text(filter->card_number, sizeof filter->card_number)).c_str());
  zel_database_query_bind_number(*statement, 5, static_cast<int32_t>(filter->shift_number));
  zel_database_query_bind_text(*statement, 6,
                               text(filter->invoice_number, sizeof filter->invoice_number).c_str());
  zel_database_query_bind_number(*statement, 7, static_cast<int32_t>(filter->types[0]));
  zel_database_query_bind_text(*statement, 8,
                               text(filter->minimum_amount, sizeof filter->minimum_amount).c_str());
  zel_database_query_bind_text(*statement, 9,
                               text(filter->maximum_amount, sizeof filter->maximum_amount).c_str());
  zel_database_query_bind_number(*statement, 10, static_cast<int32_t>(filter->row_limit));
  return ZEL_OK;
}

// Expects the lock held: known_rows calls it from inside locked functions, and taking the mutex
// here would block for ever.
ResultCode count_rows(const ReportFilter* filter, uint32_t* count) {
  DbStatement statement = nullptr;
  const bool limited = filter != nullptr && filter->row_limit != 0;
  const ResultCode prepared =
      prepare_filtered(limited ? "1" : "COUNT(*)", filter, &statement, limited);
  if (prepared != ZEL_OK) return prepared;
  ResultCode result = zel_database_query_run(statement);
  int32_t value = 0;
  if (result == ZEL_MORE) {
    zel_database_query_get_number(statement, 0, &value);
    result = ZEL_OK;
  }
  zel_database_query_close(statement);
  // The caller's number is written on success only and keeps its old value after a failure.
  if (count != nullptr && result == ZEL_OK) *count = static_cast<uint32_t>(value);
  return result;
}

// A sum into its buffer; a sum that does not fit is refused, never cut.
ResultCode read_sum(DbStatement statement, int column, char* buffer, size_t size) {
  // A null buffer means the caller does not want this sum, which is no failure.
  if (buffer == nullptr) return ZEL_OK;
  if (size == 0) return ZEL_GENERIC_FAILURE;
  // Equal is too long as well, because the terminator needs a byte: a sum of 10 digits takes a
  // buffer of 11.
  if (static_cast<size_t>(sqlite3_column_bytes(statement, column)) >= size) {
    buffer[0] = '\0';
    return ZEL_GENERIC_FAILURE;
  }
  return zel_database_query_get_text(statement, column, buffer, size);
}

// Turns the empty result of a sum over no rows into "0". It needs two bytes, so a size of 0 or 1
// leaves the buffer alone.
void fill_empty_sum(char* buffer, size_t size) {
  if (buffer != nullptr && size >= 2 && buffer[0] == '\0') std::memcpy(buffer, "0", 2);
}

}  // namespace

ResultCode zel_report_open() {
  // Closing comes before the lock is taken, because zel_report_close takes the same mutex. It also
  // clears what an earlier open left behind, so opening again is allowed.
  zel_report_close();
  ReportState& s = state();
  Lock lock(s.mutex);
  char path[4096];
  zel_file_correct_file_name("report.db", path, sizeof path);
  s.db = zel_database_open("report", path, ZEL_REPORT_VERSION);
  if (s.db == nullptr) {
    ZEL_LOG(ZEL_LOG_INFO, "Can't open report file!");
    return ZEL_FAILURE;
  }
  // Every settle state is a commit, durable before the step goes on: the
  // journal needs no flush of its own after one.
  ResultCode result = zel_database_make_durable(s.db, DbJournal::WriteAhead);
  if (result != ZEL_OK) return result;
  // Foreign keys are switched on per connection and are off by default in SQLite, so this has to
  // run at each open; without it the cascades to the voucher rows do not happen. The indexes come
  // after the tables they refer to.
  for (const char* sql : {"PRAGMA foreign_keys = ON", kCreateTransactions, kCreateSerials,
                          kIndexSerials, kIndexDateTime}) {
    result = zel_database_execute(s.db, sql);
    if (result != ZEL_OK) return result;
  }
  // Runs before the statements are prepared, because the insert supplies exactly 27 values and the
  // reads count on the same columns.
  result = zel_database_version_migrate(s.db, "report", ZEL_REPORT_VERSION);
  if (result != ZEL_OK) return result;
  for (int i = 0; i < kStatementCount; ++i) {
    result = zel_database_query_prepare(s.db, kStatementSql[i], &s.statements[i]);
    if (result != ZEL_OK) return result;
  }
  // Comes last because it needs the prepared insert statements. The unlocked form is called, since
  // this function already holds the mutex.
  apply_pending_settlement();
  return ZEL_OK;
}

void zel_report_close() {
  ReportState& s = state();
  Lock lock(s.mutex);
  // Statements are closed before the connection, which SQLite would otherwise not close properly.
  // A cursor handed out by zel_report_transaction_prepare is not known here and has to be
  // finalized by its holder beforehand.
  for (int i = kStatementCount - 1; i >= 0; --i) {
    if (s.statements[i] != nullptr) zel_database_query_close(s.statements[i]);
    s.statements[i] = nullptr;
  }
  if (s.data_version_query != nullptr) zel_database_query_close(s.data_version_query);
  s.data_version_query = nullptr;
  zel_database_close(s.db);
  s.db = nullptr;
  // The next open may find another file, so neither the count nor the trim's progress may carry
  // over.
  s.rows = -1;
  s.data_version = -1;
  s.trimming = false;
  s.trim_checked = false;
}

ResultCode zel_report_delete() {
  ReportState& s = state();
  Lock lock(s.mutex);
  if (s.db == nullptr) return ZEL_FAILURE;
  // Both deletes form one transaction, and VACUUM stands after the COMMIT because SQLite refuses
  // it inside one.
  const ResultCode result = zel_database_execute(
      s.db, "BEGIN; DELETE FROM serials; DELETE FROM transactions; COMMIT; VACUUM");
  // When a statement of the batch fails, the BEGIN may still be in force and would make the next
  // begin on this connection fail.
  if (!sqlite3_get_autocommit(s.db)) zel_database_rollback(s.db);
  // Makes the next trim count the rows again, whether the delete worked or not.
  s.rows = -1;
  return result;
}

// Vouchers go first, while the transactions that decide about them are still there. The separate
// NULL test is needed because NOT IN gives no match for a NULL sequence. Flags that are NULL count
// as 0, that is as settled.
ResultCode zel_report_delete_settled() {
  ReportState& s = state();
  Lock lock(s.mutex);
  if (s.db == nullptr) return ZEL_FAILURE;
  // A row with Flags still owes the host a reversal or a confirmation, or
  // the cardholder a receipt: it stays, with its vouchers.
  const ResultCode result = zel_database_execute(
      s.db,
      "BEGIN; DELETE FROM serials WHERE Sequence IS NULL OR Sequence NOT IN "
      "(SELECT Sequence FROM transactions WHERE IFNULL(Flags, 0) <> 0); "
      "DELETE FROM transactions WHERE IFNULL(Flags, 0) = 0; COMMIT; VACUUM");
  if (!sqlite3_get_autocommit(s.db)) zel_database_rollback(s.db);
  return result;
}

// The lock argument is the value stored in the vouchers' Locked column and has nothing to do with
// the mutex taken here.
ResultCode zel_report_add_transaction(const TransactionRecord* record, uint8_t lock,
                                      uint8_t trial) {
  if (record == nullptr) return ZEL_GENERIC_FAILURE;
  Lock guard(state().mutex);
  return add_transaction(*record, lock, trial);
}

// The voucher rows go by cascade. A sequence that is not in the journal is no failure: nothing is
// deleted and the answer is ZEL_OK.
ResultCode zel_report_remove_transaction(uint32_t sequence) {
  ReportState& s = state();
  Lock guard(s.mutex);
  if (s.db == nullptr) return ZEL_FAILURE;
  DbStatement remove = nullptr;
  ResultCode result = zel_database_query_prepare(s.db, kDeleteBySequence, &remove);
  if (result != ZEL_OK) return result;
  zel_database_query_bind_number(remove, 1, static_cast<int32_t>(sequence));
  result = zel_database_begin(s.db);
  if (result == ZEL_OK) result = zel_database_query_run(remove);
  zel_database_query_close(remove);
  // Holds the number of this delete only if it ran, and is used further down only in that case.
  const int64_t removed = sqlite3_changes(s.db);
  if (result == ZEL_OK) result = zel_database_commit(s.db);
  if (result == ZEL_OK) {
    if (s.rows >= 0) s.rows = std::max<int64_t>(0, s.rows - removed);
  } else if (!sqlite3_get_autocommit(s.db)) {
    zel_database_rollback(s.db);
  }
  return result;
}

ResultCode zel_report_get_final_transaction(TransactionRecord* record) {
  if (record == nullptr) return ZEL_GENERIC_FAILURE;
  Lock lock(state().mutex);
  // An empty journal gives ZEL_GENERIC_FAILURE and leaves the record as it was.
  return read_one(kSelectLast, nullptr, record);
}

ResultCode zel_report_owed_sequences(uint32_t* sequences, size_t capacity, size_t* count) {
  if (sequences == nullptr || count == nullptr) return ZEL_GENERIC_FAILURE;
  *count = 0;
  Lock lock(state().mutex);
  if (state().db == nullptr) return ZEL_FAILURE;
  DbStatement query = nullptr;
  const ResultCode prepared = zel_database_query_prepare(state().db, kSelectOwed, &query);
  if (prepared != ZEL_OK) return prepared;
  zel_database_query_bind_number(query, 1, static_cast<int32_t>(capacity));
  ResultCode result = ZEL_OK;
  // Stops at a full array or at the end of the query. If a step fails, the count still tells how
  // many sequences were stored before it.
  while (*count < capacity) {
    result = zel_database_query_run(query);
    if (result != ZEL_MORE) break;
    int32_t sequence = 0;
    zel_database_query_get_number(query, 0, &sequence);
    sequences[(*count)++] = static_cast<uint32_t>(sequence);
    // The row was taken over, so the step's ZEL_MORE must not remain as the answer when the array
    // fills up with this entry.
    result = ZEL_OK;
  }
  zel_database_query_close(query);
  return result == ZEL_MORE ? ZEL_OK : result;
}

ResultCode zel_report_transaction_get(const char* sequence, TransactionRecord* record) {
  if (record == nullptr) return ZEL_GENERIC_FAILURE;
  Lock lock(state().mutex);
  // No sequence or an empty one asks for the last transaction.
  if (sequence == nullptr || sequence[0] == '\0') return read_one(kSelectLast, nullptr, record);
  return read_one(kSelectBySequence, sequence, record);
}

// Trims in a single call, unlike zel_report_trim_step. With trigger 1000 and count 100, a journal
// of 999 rows is left alone, and at 1000 up to 100 of its oldest rows without flags are deleted in
// one commit.
ResultCode zel_report_clear_extra_reports(int32_t trigger, int32_t count) {
  ReportState& s = state();
  Lock lock(s.mutex);
  int64_t rows = 0;
  const ResultCode counted = known_rows(&rows);
  if (counted != ZEL_OK) return counted;
  // A negative LIMIT would mean every row.
  if (rows < trigger || count <= 0) return ZEL_OK;
  int64_t deleted = 0;
  const ResultCode result = trim_oldest(count, &deleted);
  if (result != ZEL_OK) ZEL_LOG(ZEL_LOG_WARNING, "error in deleting extra reports = %d", result);
  return result;
}

// Starts at the trigger but goes on down to the lower mark, so the work comes in rare bursts and
// not with each new row. With trigger 1000 and keep 750, a journal of 1000 settled rows shrinks by
// 100, 100 and 50 in three calls; the first two answer ZEL_MORE, the last ZEL_OK.
ResultCode zel_report_trim_step(int32_t trigger, int32_t keep) {
  ReportState& s = state();
  Lock lock(s.mutex);
  // Idle passes come every 10 ms: below the trigger, the count this module
  // keeps answers without a query for a while.
  const uint32_t now = zel_sys_get_tick();
  // The unsigned difference stays right when the tick counter wraps round. The shortcut is closed
  // while a trim is under way, so its steps follow one another without the wait.
  if (!s.trimming && s.rows >= 0 && s.rows < trigger && s.trim_checked &&
      now - s.trim_checked_tick < kTrimCheckTicks) {
    return ZEL_OK;
  }
  s.trim_checked = true;
  s.trim_checked_tick = now;
  int64_t rows = 0;
  const ResultCode counted = known_rows(&rows);
  if (counted != ZEL_OK) return counted;
  // A trigger that is not above the lower mark would leave nothing to work through, so such
  // settings switch the trim off.
  if (trigger <= keep || keep < 0) {
    s.trimming = false;
    return ZEL_OK;
  }
  // Remembered between calls: after the first step the count is below the trigger, and this flag
  // alone keeps the trim going.
  if (rows >= trigger) s.trimming = true;
  if (!s.trimming) return ZEL_OK;
  if (rows <= keep) {
    s.trimming = false;
    return ZEL_OK;
  }
  int64_t deleted = 0;
  // The last step takes just the remainder, so the journal does not fall below the lower mark.
  const int32_t step = static_cast<int32_t>(std::min<int64_t>(kTrimStepRows, rows - keep));
  const ResultCode result = trim_oldest(step, &deleted);
  if (result != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "error in deleting extra reports = %d", result);
    // The trimming flag stays set, so the next call tries the same step again.
    return result;
  }
  // Only rows still owed a settle or a receipt are left: nothing more to do.
  if (deleted == 0 || rows - deleted <= keep) {
    s.trimming = false;
    return ZEL_OK;
  }
  return ZEL_MORE;
}

void zel_report_apply_pending_settlement() {
  Lock lock(state().mutex);
  apply_pending_settlement();
}

// Hands the statement to the caller, who has to close it. The lock covers the preparation only and
// not the steps the caller makes afterwards.
ResultCode zel_report_prepare_filtered_query(const char* select_list, const ReportFilter* filter,
                                             DbStatement* statement) {
  if (statement == nullptr) return ZEL_GENERIC_FAILURE;
  Lock lock(state().mutex);
  return prepare_filtered(select_list, filter, statement);
}

std::string zel_report_masked_card_number(const std::string& card_number) {
  std::string masked = card_number;
  // Keeps the first six and the last four characters: 1234567890123456 becomes 1234560000003456.
  // Below ten characters the two ends would overlap, so a short text is returned unchanged, and at
  // exactly ten there is nothing between them to replace.
  if (masked.size() >= 10) std::fill(masked.begin() + 6, masked.end() - 4, '0');
  return masked;
}

ResultCode zel_report_count(const ReportFilter* filter, uint32_t* count) {
  Lock lock(state().mutex);
  return count_rows(filter, count);
}

ResultCode zel_report_transaction_prepare(const ReportFilter* filter, DbStatement* statement) {
  if (statement == nullptr) return ZEL_GENERIC_FAILURE;
  Lock lock(state().mutex);
  // The select list must stay "1, *", because zel_report_transaction_next reads the columns at the
  // positions this gives.
  return prepare_filtered("1, *", filter, statement);
}

// Answers ZEL_MORE for each record delivered and ZEL_OK once the rows are used up, so callers loop
// while they get ZEL_MORE. The lock is held for one step at a time, and other journal calls may
// run between two records.
ResultCode zel_report_transaction_next(DbStatement statement, TransactionRecord* record) {
  if (statement == nullptr || record == nullptr) return ZEL_GENERIC_FAILURE;
  Lock lock(state().mutex);
  return read_record(statement, record);
}

// Needed for each prepared cursor, also when the caller stops before the last row, since an open
// read would otherwise remain on the connection.
ResultCode zel_report_transaction_finalize(DbStatement statement) {
  Lock lock(state().mutex);
  return zel_database_query_close(statement);
}

// Runs two queries over the same filter: a count of all its rows, then count and sums of the
// approved ones. The filter is changed on the way: its types are set by the subtype and its status
// is left at 1 when both queries have run, so a caller that uses it again has to set these fields
// anew.
ResultCode zel_report_get_summery_ex(ReportFilter* filter, ReportSubtype subtype,
                                     uint32_t* all_count, uint32_t* success_count,
                                     char* real_sum, size_t real_size, char* discount_sum,
                                     size_t discount_size, char* amount_sum, size_t amount_size,
                                     char* merchant_sum, size_t merchant_size,
                                     char* subsidy_discount_sum, size_t subsidy_discount_size,
                                     char* subsidy_amount_sum, size_t subsidy_amount_size) {
  if (filter == nullptr) return ZEL_GENERIC_FAILURE;
  const SubtypeTypes* chosen = nullptr;
  for (const SubtypeTypes& entry : kSubtypeTypes) {
    if (entry.subtype == subtype) chosen = &entry;
  }
  if (chosen == nullptr && subtype != 3 && subtype != 24) return ZEL_GENERIC_FAILURE;
  // Clears the types after the first, which subtypes 3 and 24 take from the caller. Leftovers of
  // an earlier report would otherwise widen this one.
  for (uint32_t i = 1; i < ZEL_REPORT_FILTER_TYPES; ++i) filter->types[i] = 0;
  if (chosen != nullptr) std::copy(chosen->types, chosen->types + ZEL_REPORT_FILTER_TYPES, filter->types);

  Lock lock(state().mutex);
  filter->status = 0;
  uint32_t all = 0;
  ResultCode result = count_rows(filter, &all);
  if (result != ZEL_OK) return result;
  if (all_count != nullptr) *all_count = all;

  filter->status = 1;
  struct {
    char* text;
    size_t size;
  } sums[] = {{real_sum, real_size},         {discount_sum, discount_size},
              {amount_sum, amount_size},     {merchant_sum, merchant_size},
              {subsidy_discount_sum, subsidy_discount_size},
              {subsidy_amount_sum, subsidy_amount_size}};
  for (auto& sum : sums) {
    // Emptied before the query, so a caller that ignores an error does not print the sums of an
    // earlier report.
    if (sum.text != nullptr && sum.size > 0) sum.text[0] = '\0';
  }
  DbStatement statement = nullptr;
  result = prepare_filtered(kSummarySelect, filter, &statement);
  if (result != ZEL_OK) return result;
  result = zel_database_query_run(statement);
  if (result == ZEL_MORE) {
    int32_t success = 0;
    result = zel_database_query_get_number(statement, 0, &success);
    if (success_count != nullptr) *success_count = static_cast<uint32_t>(success);
    for (int i = 0; i < 6 && result == ZEL_OK; ++i) {
      result = read_sum(statement, i + 1, sums[i].text, sums[i].size);
      // A sum too long for its buffer stays empty rather than reading "0".
      if (result != ZEL_OK) sums[i].size = 0;
    }
  }
  zel_database_query_close(statement);
  // Runs after the query has been closed and gives "0" where no approved row contributed to a sum.
  for (auto& sum : sums) fill_empty_sum(sum.text, sum.size);
  return result;
}

ResultCode zel_report_get_summery(ReportFilter* filter, ReportSubtype subtype,
                                  uint32_t* all_count, uint32_t* success_count, char* real_sum,
                                  size_t real_size, char* amount_sum, size_t amount_size,
                                  char* discount_sum, size_t discount_size) {
  // The argument order differs between the two functions: here the amount comes before the
  // discount, while the longer form takes the discount first. The subsidy and merchant sums are
  // left out by passing null buffers.
  return zel_report_get_summery_ex(filter, subtype, all_count, success_count, real_sum, real_size,
                                   discount_sum, discount_size, amount_sum, amount_size, nullptr,
                                   0, nullptr, 0, nullptr, 0);
}

bool zel_report_have_remained_pins() {
  Lock lock(state().mutex);
  DbStatement statement = state().statements[kSelectRemainedPin];
  if (statement == nullptr) return false;
  // One step is enough to know. The reset lets the same statement start from the beginning for
  // zel_report_get_remained_pin.
  const bool found = zel_database_query_run(statement) == ZEL_MORE;
  zel_database_query_reset(statement);
  return found;
}

// Delivers one owed voucher as if it had been bought alone. Nothing is marked here, so the same
// voucher comes back at each call until zel_report_remove_serial clears its PIN.
ResultCode zel_report_get_remained_pin(TransactionRecord* record) {
  if (record == nullptr) return ZEL_GENERIC_FAILURE;
  Lock lock(state().mutex);
  DbStatement statement = state().statements[kSelectRemainedPin];
  if (statement == nullptr) return ZEL_FAILURE;
  ResultCode result = zel_database_query_run(statement);
  if (result != ZEL_MORE) {
    zel_database_query_reset(statement);
    // A query without a row ends in ZEL_OK, which would look like a delivered voucher, so it is
    // turned into ZEL_FAILURE.
    return result == ZEL_OK ? ZEL_FAILURE : result;
  }
  char sequence[32] = {};
  // The columns are row id, serial, PIN, sequence and lock, which puts the sequence at 3. The
  // statement must stay on this row, because the voucher itself is read from it further down.
  zel_database_query_get_text(statement, 3, sequence, sizeof sequence);
  // The transaction is loaded into a record of its own, so the caller's stays unchanged when any
  // step fails.
  auto loaded = std::make_unique<TransactionRecord>();
  result = read_one(kSelectBySequence, sequence, loaded.get());
  if (result == ZEL_OK) {
    // Only this voucher: the transaction's other serials and PINs go.
    loaded->serial_count = 0;
    // read_one has filled the slots with all vouchers of the transaction. Without clearing them,
    // PINs other than the owed one would travel along in the unused slots.
    std::memset(loaded->evoucher_row_ids, 0, sizeof loaded->evoucher_row_ids);
    std::memset(loaded->evoucher_serials, 0, sizeof loaded->evoucher_serials);
    std::memset(loaded->evoucher_serial_lengths, 0, sizeof loaded->evoucher_serial_lengths);
    std::memset(loaded->evoucher_pins, 0, sizeof loaded->evoucher_pins);
    std::memset(loaded->evoucher_pin_lengths, 0, sizeof loaded->evoucher_pin_lengths);
    // The owed row has its first three columns in the same order as the query for a transaction's
    // vouchers, so the same reader fits.
    if (read_serial_row(statement, loaded.get(), 0)) {
      loaded->serial_count = 1;
      loaded->evoucher_group = 0;
      // The copy takes the amount field's size, so the single-voucher field must be at least as
      // large.
      std::memcpy(loaded->amount, loaded->single_evoucher_amount, sizeof loaded->amount);
      std::memcpy(record, loaded.get(), sizeof *record);
    } else {
      result = ZEL_GENERIC_FAILURE;
    }
  }
  zel_database_query_reset(statement);
  return result;
}

// Empties the PIN and keeps the row with its serial, so later reprints can still list it. Both
// serial and sequence have to match. When no row does, the answer is still ZEL_OK, so a caller
// that loops over owed vouchers has to notice a repeated row itself.
ResultCode zel_report_remove_serial(const uint8_t* serial, int32_t length, int32_t sequence) {
  if (serial == nullptr || length < 0) return ZEL_GENERIC_FAILURE;
  Lock lock(state().mutex);
  DbStatement statement = state().statements[kClearPin];
  if (statement == nullptr) return ZEL_FAILURE;
  zel_database_query_bind_binary(statement, 1, serial, static_cast<uint32_t>(length));
  zel_database_query_bind_number(statement, 2, sequence);
  const ResultCode result = zel_database_query_run(statement);
  zel_database_query_reset(statement);
  return result;
}

// Finds the stock voucher with the lowest row id for this company and amount. It does not reserve
// the row: until its lock value is changed, a second call gives the same one.
ResultCode zel_report_get_serial_by_info(int32_t company_id, int32_t amount, char* row_id,
                                         size_t size) {
  Lock lock(state().mutex);
  DbStatement statement = state().statements[kSelectLockedSerial];
  if (statement == nullptr) return ZEL_FAILURE;
  zel_database_query_bind_number(statement, 12, company_id);
  zel_database_query_bind_number(statement, 18, amount);
  ResultCode result = zel_database_query_run(statement);
  if (result == ZEL_MORE) {
    // The text is fetched before the reset, after which the row can no longer be read.
    result = row_id != nullptr ? zel_database_query_get_text(statement, 0, row_id, size)
                               : ZEL_GENERIC_FAILURE;
  } else if (result == ZEL_OK) {
    result = ZEL_FAILURE;  // nothing in stock
  }
  zel_database_query_reset(statement);
  return result;
}

// Moves a voucher between stock and owed. A row with a PIN whose lock is set to 0 leaves the stock
// queries and turns up in zel_report_get_remained_pin. An unknown row id changes nothing and is
// not reported.
ResultCode zel_report_update_serial_lock(const char* row_id, uint8_t lock_value) {
  Lock lock(state().mutex);
  DbStatement statement = state().statements[kUpdateLock];
  if (statement == nullptr) return ZEL_FAILURE;
  zel_database_query_bind_number(statement, 4, lock_value);
  zel_database_query_bind_text(statement, 5, row_id);
  const ResultCode result = zel_database_query_run(statement);
  zel_database_query_reset(statement);
  return result;
}

// Counts by the same conditions under which zel_report_get_serial_by_info picks a voucher.
// COUNT(PIN) passes over rows without a PIN, so used vouchers do not appear as stock, and an empty
// stock gives 0 with ZEL_OK.
ResultCode zel_report_get_serials_count(int32_t company_id, int32_t amount, uint32_t* count) {
  Lock lock(state().mutex);
  DbStatement statement = state().statements[kCountLockedPins];
  if (statement == nullptr) return ZEL_FAILURE;
  zel_database_query_bind_number(statement, 12, company_id);
  zel_database_query_bind_number(statement, 18, amount);
  ResultCode result = zel_database_query_run(statement);
  if (result == ZEL_MORE) {
    int32_t value = 0;
    zel_database_query_get_number(statement, 0, &value);
    if (count != nullptr) *count = static_cast<uint32_t>(value);
    result = ZEL_OK;
  }
  zel_database_query_reset(statement);
  return result;
}
