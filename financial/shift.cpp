// Work shifts. The table keeps every shift ever opened; the newest row is
// the current shift, mirrored in pos_config for the requests and the menus.
#include "financial/shift.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "core/datetime.h"
#include "core/debug.h"
#include "core/file.h"
#include "core/system.h"
#include "receipt/report.h"
#include "storage/config.h"
#include "storage/database.h"
#include "storage/i18n.h"
#include "storage/pos_config.h"
#include "ui/dialogs.h"
#include "ui/widget.h"

namespace {

// Runs the cycle of work shifts: open a row, mirror it, print it, close it, open the next.
// zel_shift_open must come first, because the queries go through the one connection in g_shift;
// zel_shift_init then upgrades the file and loads the newest row into pos_config. From there the
// operations take the current shift's id, number and start from pos_config, while
// zel_shift_add_shift_num writes a new row and reloads the mirror. zel_shift_add ties these steps
// together for a change of shift. Printing and message boxes go through two local helpers, so a
// caller can replace them.
constexpr const char* kC = "configuration";
constexpr uint8_t kKindError = 1;
constexpr uint8_t kKindSuccess = 3;
constexpr uint8_t kKindInfo = 4;
constexpr uint32_t kInfoMs = 10000;
constexpr int32_t kDefaultMaxShifts = 16;
constexpr int32_t kDefaultActivationDays = 7;

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS shift (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
    "Shift_Number INTEGER, Start_DateTime NUMERIC, End_DateTime NUMERIC)";
// The constant 1 takes column 0, so the table's own columns are read from index 1: ID 1,
// Shift_Number 2, start 3, end 4. zel_shift_read_row depends on this layout.
constexpr const char* kSelect = "SELECT 1,* FROM shift";
constexpr const char* kNewest = " WHERE ID = (SELECT MAX(ID) FROM shift)";
// Shift numbers repeat every day: the newest shift of the number is meant.
constexpr const char* kByNumber =
    " WHERE ID = (SELECT MAX(ID) FROM shift WHERE Shift_Number = ?1)";
// No ID is given, so SQLite assigns a new one and earlier rows are not replaced, even when the
// shift number is the same.
constexpr const char* kInsert =
    "INSERT OR REPLACE INTO shift(Shift_Number, Start_DateTime, End_DateTime) "
    "VALUES(?1, DATETIME(?2), DATETIME(?3))";
constexpr const char* kClose = "UPDATE shift SET End_DateTime = DATETIME(?1) WHERE ID = ?2";
// Only a shift numbered above 1 can match, so a table holding just shifts 0 and 1 gives no row.
// julianday counts in days, which makes ?1 a number of days.
constexpr const char* kActivation =
    "SELECT ID FROM shift WHERE Shift_Number > 1 AND "
    "julianday(Start_DateTime) - julianday(?2) < ?1";

// State shared by the whole module. A null db means the database is closed, and a null member of
// calls means the real printer or message box is used.
struct ShiftState {
  DbConnection db = nullptr;
  ShiftCalls calls{};
};
ShiftState g_shift;

int32_t config_number(const char* key, int32_t fallback) {
  int32_t value = fallback;
  // The fallback is set again because a failed read may have touched value.
  if (zel_config_get_number(kC, key, &value) != ZEL_OK) value = fallback;
  return value;
}

DateTimeRecord now() {
  DateTimeRecord moment{};
  zel_sys_get_datetime(&moment);
  return moment;
}

// The replacement hook receives the untranslated key; only the real message box gets the
// translated text.
void show(const char* key, uint8_t kind) {
  if (g_shift.calls.shown != nullptr) {
    g_shift.calls.shown(key, kind);
    return;
  }
  char text[ZEL_I18N_TEXT_SIZE];
  zel_widget_message("", zel_i18n_gettext(key, text), kind);
}

ResultCode print_table(uint8_t with_time, DateTimeRecord start, DateTimeRecord end,
                       uint32_t number) {
  if (g_shift.calls.print_table != nullptr) {
    return g_shift.calls.print_table(1, with_time, start, end, number);
  }
  return zel_report_PrintTransactionTable(1, with_time, start, end, number);
}

// One statement that yields no row, bound by the caller.
ResultCode run_write(DbStatement statement) {
  const ResultCode result = zel_database_query_run(statement);
  zel_database_query_close(statement);
  return result == ZEL_MORE ? ZEL_OK : result;
}

bool same_date(const DateTimeRecord& a, const DateTimeRecord& b) {
  return zel_datetime_CompareDate(a, b) == 0;
}

}  // namespace

void zel_shift_set_calls(const ShiftCalls* calls) {
  g_shift.calls = calls != nullptr ? *calls : ShiftCalls{};
}

ResultCode zel_shift_open() {
  // A second open would otherwise overwrite the handle of the first and leave that connection
  // open.
  zel_shift_close_database();
  char path[4096];
  zel_file_correct_file_name("shift.db", path, sizeof path);
  g_shift.db = zel_database_open("shift", path, ZEL_SHIFT_VERSION);
  if (g_shift.db == nullptr) {
    ZEL_LOG(ZEL_LOG_WARNING, "Can't open shift file!");
    return ZEL_FAILURE;
  }
  // Its commits are durable by themselves: a reset needs no flush after it.
  const ResultCode durable = zel_database_make_durable(g_shift.db, DbJournal::Rollback);
  if (durable != ZEL_OK) return durable;
  return zel_database_execute(g_shift.db, kCreateTable);
}

void zel_shift_close_database() {
  if (g_shift.db != nullptr) zel_database_close(g_shift.db);
  // Clearing the handle makes a repeated close harmless and lets zel_shift_open call this
  // unconditionally.
  g_shift.db = nullptr;
}

ResultCode zel_shift_read_row(DbStatement statement, ShiftRecord* shift) {
  *shift = ShiftRecord{};
  int32_t value = 0;
  zel_database_query_get_number(statement, 1, &value);
  shift->id = static_cast<uint32_t>(value);
  zel_database_query_get_number(statement, 2, &value);
  shift->number = static_cast<uint32_t>(value);
  zel_database_query_get_datetime(statement, 3, &shift->start);
  zel_database_query_get_datetime(statement, 4, &shift->end);
  return ZEL_OK;
}

ResultCode zel_shift_select(uint32_t number, ShiftRecord* shift) {
  if (shift == nullptr) return ZEL_BAD_ARGUMENT;
  char sql[256];
  // Number 0 means the newest row of all, so it cannot be used to look up the row that
  // zel_shift_reset opens with number 0, except while that row is the newest.
  snprintf(sql, sizeof sql, "%s%s", kSelect, number == 0 ? kNewest : kByNumber);
  DbStatement statement = nullptr;
  ResultCode result = zel_database_query_prepare(g_shift.db, sql, &statement);
  if (result != ZEL_OK) return result;
  // Only the by-number query contains ?1; the newest-row query has nothing to bind.
  if (number != 0) zel_database_query_bind_number(statement, 1, static_cast<int32_t>(number));
  result = zel_database_query_run(statement);
  if (result == ZEL_MORE) {
    result = zel_shift_read_row(statement, shift);
  } else if (result == ZEL_OK) {
    // A run that ends with ZEL_OK found no row. It is turned into a failure so that a caller
    // seeing ZEL_OK can rely on the record being filled.
    result = ZEL_GENERIC_FAILURE;
  }
  zel_database_query_close(statement);
  return result;
}

ResultCode zel_shift_get_currentshift_info() {
  // The row goes into a local record first, so a failed read cannot leave pos_config with a mix of
  // old and new values.
  ShiftRecord shift{};
  const ResultCode result = zel_shift_select(0, &shift);
  if (result != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "error in getting current shift info = %d", result);
    return result;
  }
  pos_config.current_shift_id = shift.id;
  pos_config.current_shift_number = shift.number;
  pos_config.current_shift_start = shift.start;
  pos_config.current_shift_end = shift.end;
  return ZEL_OK;
}

uint32_t zel_shift_get_currentshift_number() {
  return zel_shift_is_enable() != 0 ? pos_config.current_shift_number : 0;
}

// Reads the setting on each call, so a change made by the activation step takes effect at once. A
// missing setting counts as off.
uint8_t zel_shift_is_enable() { return config_number("shst", 0) != 0 ? 1 : 0; }

uint8_t zel_shift_is_newday() {
  // Only result 2, today later than the start date, counts. A clock set back to an earlier date is
  // therefore not a new day.
  return zel_datetime_CompareDate(now(), pos_config.current_shift_start) == 2 ? 1 : 0;
}

ResultCode zel_shift_insert(uint32_t number, DateTimeRecord start, DateTimeRecord end) {
  DbStatement statement = nullptr;
  const ResultCode result = zel_database_query_prepare(g_shift.db, kInsert, &statement);
  if (result != ZEL_OK) return result;
  zel_database_query_bind_number(statement, 1, static_cast<int32_t>(number));
  zel_database_query_bind_datetime(statement, 2, start);
  zel_database_query_bind_datetime(statement, 3, end);
  return run_write(statement);
}

// Works by row id and not by shift number, since numbers repeat every day. An id that matches no
// row changes nothing and still answers ZEL_OK, as an UPDATE without matches is no error in
// SQLite.
ResultCode zel_shift_close(uint32_t id, DateTimeRecord end) {
  DbStatement statement = nullptr;
  const ResultCode result = zel_database_query_prepare(g_shift.db, kClose, &statement);
  if (result != ZEL_OK) return result;
  zel_database_query_bind_datetime(statement, 1, end);
  zel_database_query_bind_number(statement, 2, static_cast<int32_t>(id));
  return run_write(statement);
}

ResultCode zel_shift_add_shift_num(uint32_t number) {
  // The all-zero end marks the shift as open until zel_shift_close writes the real one.
  const ResultCode result = zel_shift_insert(number, now(), DateTimeRecord{});
  if (result != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "error in adding new shift");
    return result;
  }
  // The reload fetches the id SQLite has just assigned; zel_shift_add needs it in pos_config to
  // close this shift later.
  zel_shift_get_currentshift_info();
  return ZEL_OK;
}

ResultCode zel_shift_activation_after_update() {
  DateTimeRecord reference{};
  // The record is kept on the heap and not on the stack; it is freed on every return path.
  auto last = std::make_unique<TransactionRecord>();
  if (zel_report_get_final_transaction(last.get()) == ZEL_OK) {
    reference = last->date_time;
  } else {
    // Nothing in the journal to compare with: the shifts of the last days.
    reference = now();
    ZEL_LOG(ZEL_LOG_WARNING, "no transaction in the journal: shift activation compares with now");
  }
  DbStatement statement = nullptr;
  ResultCode result = zel_database_query_prepare(g_shift.db, kActivation, &statement);
  if (result != ZEL_OK) return result;
  zel_database_query_bind_number(statement, 1, config_number("shud", kDefaultActivationDays));
  zel_database_query_bind_datetime(statement, 2, reference);
  result = zel_database_query_run(statement);
  zel_database_query_close(statement);
  ZEL_LOG(ZEL_LOG_INFO, "shift activation query result: %d", result);
  // One row is enough, so the query is run once and its id is not read. With no row the result is
  // ZEL_OK and the shift mode stays as it was.
  if (result == ZEL_MORE) {
    zel_config_set_number(kC, "shst", 1);
    return ZEL_OK;
  }
  return result;
}

ResultCode zel_shift_upgrade_schema() {
  DbStatement statement = nullptr;
  ResultCode result = zel_database_query_prepare(g_shift.db, "PRAGMA user_version", &statement);
  if (result != ZEL_OK) return result;
  int32_t version = 0;
  result = zel_database_query_run(statement);
  if (result == ZEL_MORE) zel_database_query_get_number(statement, 0, &version);
  zel_database_query_close(statement);
  if (result != ZEL_MORE) return result == ZEL_OK ? ZEL_FAILURE : result;
  if (version >= ZEL_SHIFT_VERSION) return ZEL_OK;
  // The version is written only after this succeeds, so a failed activation leaves the old version
  // in place and the next zel_shift_init tries again.
  result = zel_shift_activation_after_update();
  if (result != ZEL_OK) return result;
  char sql[64];
  snprintf(sql, sizeof sql, "PRAGMA user_version = %d", static_cast<int>(ZEL_SHIFT_VERSION));
  return zel_database_execute(g_shift.db, sql);
}

ResultCode zel_shift_init() {
  // Must run before zel_shift_is_enable is asked, because the upgrade can switch shift mode on.
  const ResultCode upgraded = zel_shift_upgrade_schema();
  // Loaded even when the upgrade failed. The result is not checked because an empty table is
  // normal here: the number then stays as it was, and 0 leads to shift 1 below.
  zel_shift_get_currentshift_info();
  if (upgraded != ZEL_OK || zel_shift_is_enable() == 0) return upgraded;
  ZEL_LOG(ZEL_LOG_INFO, "shift number = %d", static_cast<int>(pos_config.current_shift_number));
  if (static_cast<int32_t>(pos_config.current_shift_number) > 0) return ZEL_OK;
  return zel_shift_add_shift_num(1);
}

ResultCode zel_shift_print_currentshiftreport() {
  return print_table(0, pos_config.current_shift_start, now(), pos_config.current_shift_number);
}

ResultCode zel_shift_print_report(uint32_t number) {
  ShiftRecord shift{};
  if (zel_shift_select(number, &shift) != ZEL_OK) {
    show(ZEL_TEXT_KEY("etelaat mojood nist"), kKindError);
    return ZEL_GENERIC_FAILURE;
  }
  // The current shift has no end yet, so its report runs to now. Other numbers use the stored end:
  // while today is at shift 2, asking for 3 prints the latest shift 3 of an earlier day.
  const DateTimeRecord end = shift.number == pos_config.current_shift_number ? now() : shift.end;
  return print_table(1, shift.start, end, shift.number);
}

ResultCode zel_shift_add() {
  // One reading of the clock serves the checks, the report's end and the closing time, so the
  // printed and stored ends agree.
  const DateTimeRecord moment = now();
  const DateTimeRecord start = pos_config.current_shift_start;
  const bool new_day = zel_datetime_CompareDate(moment, start) == 2;
  // Refused before anything is printed or closed: a closed shift left
  // current would give the next transactions a closed shift's number.
  if (!new_day) {
    const auto current = static_cast<int32_t>(pos_config.current_shift_number);
    // With the default of 16, shift 15 can still be followed by 16, but at 16 the request is
    // refused. The limit does not apply on a new day, when numbering restarts at 1. The refusal
    // answers ZEL_OK, so only the message tells it from success.
    if (current >= config_number("shiftmaxno", kDefaultMaxShifts)) {
      show(ZEL_TEXT_KEY("afzoodan shift mojaz nist"), kKindError);
      return ZEL_OK;
    }
    // Result 1 means the first argument is earlier. A shift started at 14:00 is refused at 13:30
    // of the same day, as it would end before it began.
    const bool clock_back = zel_datetime_CompareDate(moment, start) == 1 ||
                            (same_date(moment, start) && zel_datetime_CompareTime(moment, start) == 1);
    if (clock_back) {
      show(ZEL_TEXT_KEY("afzoodan shift mojaz nist"), kKindError);
      return ZEL_FAILURE;
    }
  }
  // Printing comes before closing, so a failed print leaves the shift open and current and the
  // operation can be repeated.
  ResultCode result = print_table(0, start, moment, pos_config.current_shift_number);
  if (result != ZEL_OK) return result;
  result = zel_shift_close(pos_config.current_shift_id, moment);
  if (result != ZEL_OK) return result;
  if (new_day) {
    result = zel_shift_add_shift_num(1);
    show(ZEL_TEXT_KEY("aghaz rooz kari jadid"), kKindInfo);
  } else {
    // Closing does not touch pos_config, so the number here is still that of the shift just
    // closed: 3 gives 4.
    result = zel_shift_add_shift_num(pos_config.current_shift_number + 1);
  }
  if (result != ZEL_OK) {
    show(ZEL_TEXT_KEY("khata dar ijad shif jadid"), kKindError);
    return result;
  }
  show(ZEL_TEXT_KEY("shift jadid ba movafaghiat ijad shod"), kKindSuccess);
  return ZEL_OK;
}

ResultCode zel_shift_show_info() {
  if (static_cast<int32_t>(pos_config.current_shift_number) < 1) {
    show(ZEL_TEXT_KEY("etelaat mojood nist"), kKindError);
    return ZEL_OK;
  }
  char number_label[ZEL_I18N_TEXT_SIZE];
  char time_label[ZEL_I18N_TEXT_SIZE];
  char date_label[ZEL_I18N_TEXT_SIZE];
  zel_i18n_gettext(ZEL_TEXT_KEY("shomare shift"), number_label);
  zel_i18n_gettext(ZEL_TEXT_KEY("saat shoro colon"), time_label);
  zel_i18n_gettext(ZEL_TEXT_KEY("tarikh shoro colon"), date_label);
  const DateTimeRecord start = pos_config.current_shift_start;
  DateTimeRecord jalali{};
  // Only the display uses the Jalali date; pos_config keeps the Gregorian one. A start on 20 March
  // 2024 is shown as 1403/01/01.
  zel_datetime_ConvertGregorianToJalali(start, &jalali);
  char clock[8];
  char date[16];
  // The remainders limit the width of each field so that the text fits its small buffer.
  snprintf(clock, sizeof clock, "%02d:%02d", start.hour % 100, start.minute % 100);
  snprintf(date, sizeof date, "%04d/%02d/%02d", jalali.year % 10000, jalali.month % 100,
           jalali.day % 100);
  // Room for three full labels, with 64 bytes left for the number, the clock, the date and the
  // separators.
  char text[3 * ZEL_I18N_TEXT_SIZE + 64];
  snprintf(text, sizeof text, "%s: %d\n%s %s\n%s %s", number_label,
           static_cast<int>(pos_config.current_shift_number), time_label, clock, date_label, date);
  if (g_shift.calls.shown != nullptr) {
    g_shift.calls.shown(text, kKindSuccess);
    return ZEL_OK;
  }
  zel_widget_message_timeout("", text, kKindSuccess, kInfoMs);
  return ZEL_OK;
}

ResultCode zel_shift_reset_table() {
  ResultCode result = zel_database_execute(g_shift.db, "BEGIN; DELETE FROM shift; COMMIT;");
  if (result != ZEL_OK) {
    // A failure between BEGIN and COMMIT may leave the transaction open, which would block a later
    // BEGIN on this connection.
    zel_database_execute(g_shift.db, "ROLLBACK");
    return result;
  }
  // Runs on its own because SQLite refuses VACUUM inside a transaction. IDs do not restart at 1
  // afterwards, since AUTOINCREMENT keeps its counter.
  return zel_database_execute(g_shift.db, "VACUUM");
}

ResultCode zel_shift_reset() {
  const ResultCode result = zel_shift_reset_table();
  if (result != ZEL_OK) return result;
  // The row numbered 0 becomes current. With shift mode on, the next zel_shift_init finds no
  // positive number and opens shift 1.
  return zel_shift_add_shift_num(0);
}
