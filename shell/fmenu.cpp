// The menu database and its writers: the table `menus` of "dynamic-menu.db",
// its rows loaded as the nodes after the static menus, the TMS menu file and
// script loaders, the credit-purchase menus and the merchant's own items.
#include "shell/fmenu.h"

#include <sqlite3.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/convert.h"
#include "core/debug.h"
#include "core/file.h"
#include "core/parser.h"
#include "core/text_encoding.h"
#include "financial/financial.h"
#include "shell/menu.h"
#include "shell/menu_def.h"
#include "storage/database.h"
#include "storage/virtual_files.h"

namespace {

// The open and the migration both get this number, so a change of the table's layout is announced
// to them in one place.
constexpr int32_t kSchemaVersion = 5;
constexpr char kDatabaseFile[] = "dynamic-menu.db";
constexpr char kScriptFile[] = "menu.sql";
constexpr char kTmsMenuFile[] = "tmsmenu.zkg";
constexpr char kUlmirPrefix[] = "ulmir-";
constexpr char kUlmir2Prefix[] = "ulmir2-";

constexpr uint32_t kTmsFileMax = 4096;
// The three text limits leave out the NUL, so each buffer read with them is declared one byte
// longer.
constexpr uint32_t kTmsLineMax = 511;
constexpr uint32_t kTmsTextMax = 127;
constexpr uint32_t kTmsNumberMax = 20;
constexpr int32_t kTmsPriority = 40;
constexpr int32_t kMerchantPriority = 80;
constexpr uint32_t kTypePurchase = 33;
constexpr uint32_t kTypeCompanyPayment = 45;
constexpr uint32_t kTypeUlmir = 4144;
constexpr uint32_t kDestinationUlmir = 3;
constexpr uint32_t kDestinationUlmir2 = 8;

// The order of these columns is a contract: the insert fills them by position, the select's `*`
// returns them by position, and enum Column numbers both. Title is bound as ?2 and read back as
// column 2, because the row id takes column 0. Change all of them together.
constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS menus(Parent TEXT, Title TEXT, Parameter NUMBER, Amount NUMBER, "
    "Account TEXT, CompanyId TEXT, SecondReceipt NUMBER, Function TEXT, Id TEXT, "
    "Priority NUMBER, Invoice TEXT)";
constexpr const char* kSelect = "SELECT _ROWID_, * FROM menus";
constexpr const char* kInsert =
    "INSERT INTO menus VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";

// Columns of `menus`, as insert parameters (from 1); the select has the
// row id before them, so a column is read at its parameter number.
enum Column : int {
  kParent = 1,
  kTitle,
  kParameter,
  kAmount,
  kAccount,
  kCompanyId,
  kSecondReceipt,
  kFunction,
  kId,
  kPriority,
  kInvoice,
};

// The one set of handles behind all the functions here. A null handle means that zel_menu_init has
// not opened or prepared it. rowids runs parallel to the store's menus and rows: index i is the
// same item in all three.
struct FmenuState {
  DbConnection db = nullptr;
  DbStatement select = nullptr;
  DbStatement insert = nullptr;
  // The row id of each loaded node, so that a delete removes that row only.
  int64_t rowids[ZEL_MENU_DYNAMIC_MAX] = {};
  uint32_t reloads = 0;  // since the last reset, for tests
};

FmenuState& state() {
  static FmenuState fmenu_state;
  return fmenu_state;
}

uint32_t loaded_count() { return zel_menu_dynamic_count(); }

// Every column NULL first: the shared statement keeps its bindings from one
// row to the next, and a column a writer leaves out must not repeat the
// previous row's value (an item could pay another item's account).
ResultCode reset_insert() {
  // A null statement means the database is not ready. The reset has to come before the binds,
  // because SQLite refuses bindings on a statement that has been stepped and not reset.
  DbStatement insert = state().insert;
  if (insert == nullptr) return ZEL_FAILURE;
  zel_database_query_reset(insert);
  for (int column = kParent; column <= kInvoice; ++column) {
    zel_database_query_bind_null(insert, column);
  }
  return ZEL_OK;
}

ResultCode run_insert() {
  // The run's result is kept over the reset, so the caller learns whether the row went in and the
  // statement is left ready for the next one.
  const ResultCode result = zel_database_query_run(state().insert);
  zel_database_query_reset(state().insert);
  return result;
}

// One statement of its own, bound with texts, run once and finalised.
ResultCode run_once(const char* sql, const char* first, const char* second = nullptr) {
  DbStatement statement = nullptr;
  const ResultCode prepared = zel_database_query_prepare(state().db, sql, &statement);
  if (prepared != ZEL_OK) return prepared;
  // A text left out stays unbound, which SQLite treats as NULL; a comparison with `=` then matches
  // no row.
  if (first != nullptr) zel_database_query_bind_text(statement, 1, first);
  if (second != nullptr) zel_database_query_bind_text(statement, 2, second);
  const ResultCode result = zel_database_query_run(statement);
  zel_database_query_close(statement);
  return result;
}

void reload() {
  ++state().reloads;
  // The clear must come first: the load appends after the nodes already in the store, so without
  // it each row would appear twice.
  zel_menu_clear_dynamic_menus();
  zel_menu_load_dynamic_menus();
}

// True when the climb from the node's parent comes back to the node: a row
// that names itself or one of its descendants as parent.
bool climbs_to_itself(const MenuRecord* node, uint32_t loaded) {
  // The step limit ends a climb that enters a loop the node is not part of. With A under B, and B
  // and C under each other, A's climb goes B, C, B, C and stops after four steps with false, while
  // B and C each find themselves. A static menu ends the climb at once.
  const MenuRecord* current = node->parent;
  for (uint32_t step = 0; step <= loaded && current != nullptr; ++step) {
    if (current == node) return true;
    if (current->id < ZEL_MENU_STATIC_COUNT) return false;
    current = current->parent;
  }
  return false;
}

// Fills slot i from the row on which the select stands. The parent is left as a name here, since
// the parent's own row may not be loaded yet; zel_menu_load_dynamic_menus links the pointers
// afterwards.
void fill_node(uint32_t i, DbStatement select) {
  DynamicMenuStore* store = zel_menu_dynamic_store();
  MenuRecord& node = store->menus[i];
  DynamicMenuRow& row = store->rows[i];
  sqlite3_int64 rowid = sqlite3_column_int64(select, 0);
  state().rowids[i] = rowid;

  // The id is the slot number moved past the static menus, so the third loaded row gets
  // ZEL_MENU_STATIC_COUNT + 2. zel_menu_find_id_by_name computes ids the same way, and the two
  // must stay in step.
  node.id = ZEL_MENU_STATIC_COUNT + i;
  node.permission = 0;
  node.function_type = ZEL_MENU_DYNAMIC_ITEM;
  // The node carries the address of its row as an integer, so it is valid only as long as that
  // slot of the store is.
  node.extra = reinterpret_cast<uintptr_t>(&row);
  node.display_kind = ZEL_MENU_KIND_NORMAL;
  node.grid_page = 1;
  zel_database_query_get_text(select, kParent, node.parent_name, sizeof node.parent_name);
  zel_database_query_get_text(select, kTitle, node.title, sizeof node.title);
  int32_t number = 0;
  zel_database_query_get_number(select, kParameter, &number);
  node.parameter = static_cast<uint32_t>(number);
  zel_database_query_get_number(select, kAmount, &number);
  node.amount = number;
  zel_database_query_get_number(select, kPriority, &number);
  node.priority = number;

  zel_database_query_get_text(select, kId, row.id, sizeof row.id);
  zel_database_query_get_number(select, kSecondReceipt, &number);
  row.second_receipt = static_cast<uint8_t>(number);
  zel_database_query_get_text(select, kAccount, row.account, sizeof row.account);
  zel_database_query_get_text(select, kCompanyId, row.company_id, sizeof row.company_id);
  zel_database_query_get_text(select, kInvoice, row.invoice, sizeof row.invoice);
  char function[64] = {};
  zel_database_query_get_text(select, kFunction, function, sizeof function);
  row.ask_function = function[0] != '\0' ? zel_financial_get_function(function) : nullptr;

  // The prefixes differ at their sixth character, "-" against "2", so no id matches both and the
  // order of the tests does not matter. A row with neither prefix leaves the node's destination as
  // it was.
  if (zel_str_starts_with(row.id, kUlmirPrefix)) {
    node.destination = kDestinationUlmir;
  } else if (zel_str_starts_with(row.id, kUlmir2Prefix)) {
    node.destination = kDestinationUlmir2;
  }
  // Parameter 0 marks a row that only opens a further menu; zel_menu_add_ulmir_menu stores 0 for
  // an item without an amount.
  if (node.parameter == 0) node.function_type = ZEL_MENU_SUBMENU;
}

// Only the table `menus` may change while a downloaded script runs.
constexpr const char* kScriptTables[] = {"menus", nullptr};
const DbScriptRules kScriptRules{"menu script", kScriptTables, false, false, false, nullptr};

// Reads the next "|" field of a TMS line; `what` names it in the log.
ResultCode read_field(const char* line, uint32_t* offset, uint32_t length, char* out,
                      uint32_t maximum, const char* what) {
  // The offset is carried from call to call, so fields must be read in the order of the line.
  // `out` needs maximum + 1 bytes, and it is terminated here only when the read succeeds.
  uint32_t read = 0;
  const ResultCode result = zel_parser_read_seperated_end(
      reinterpret_cast<const uint8_t*>(line), offset, length, '|', out, &read, maximum);
  if (result != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_INFO, "Cannot read %s: %d", what, result);
    return result;
  }
  out[read] = '\0';
  return ZEL_OK;
}

// Takes the leading number and ignores what follows: "12x" gives 12. Text without digits, or a
// number outside 32 bits such as 2147483648, returns false and leaves *value untouched. errno is
// cleared first because strtoll sets it on overflow but never resets it.
bool read_decimal(const char* text, int32_t* value) {
  char* end = nullptr;
  errno = 0;
  const long long number = std::strtoll(text, &end, 10);
  if (end == text || errno != 0 || number < INT32_MIN || number > INT32_MAX) return false;
  *value = static_cast<int32_t>(number);
  return true;
}

}  // namespace

ResultCode zel_menu_init() {
  zel_menu_def_load_titles();
  zel_menu_reset();

  FmenuState& s = state();
  // A further call keeps the open database and its prepared statements, and only loads the nodes
  // again.
  if (s.db == nullptr) {
    char path[256];
    if (zel_file_correct_file_name(kDatabaseFile, path, sizeof path) >= 0) {
      s.db = zel_database_open("dynamic-menu", path, kSchemaVersion);
    }
    if (s.db == nullptr) {
      ZEL_LOG(ZEL_LOG_INFO, "Can't open dynamic-menu file!");
      return ZEL_FAILURE;
    }
    // The steps build on each other: SQLite cannot prepare a statement on a table that does not
    // exist, and the statements are prepared after the migration so that they see the migrated
    // table.
    ResultCode result = zel_database_execute(s.db, kCreateTable);
    if (result == ZEL_OK) result = zel_database_version_migrate(s.db, "menu", kSchemaVersion);
    if (result == ZEL_OK) result = zel_database_query_prepare(s.db, kSelect, &s.select);
    if (result == ZEL_OK) result = zel_database_query_prepare(s.db, kInsert, &s.insert);
    if (result != ZEL_OK) return result;
  }

  // The stored rows are loaded before looking for a file, so the terminal has its earlier menus
  // even when no file is waiting or the new one fails.
  zel_menu_clear_dynamic_menus();
  ResultCode result = zel_menu_load_dynamic_menus();
  // The script takes precedence: the TMS file is looked at only when no script exists. In both
  // branches the file's result replaces that of the load.
  if (zel_file_exist(kScriptFile) == ZEL_OK) {
    result = zel_menu_update(kScriptFile);
    if (result == ZEL_OK) result = zel_config_update_virtual_file(kScriptFile, 0);
  } else if (zel_file_exist(kTmsMenuFile) == ZEL_OK) {
    result = zel_menu_load_tms_menu(kTmsMenuFile);
    ZEL_LOG(ZEL_LOG_INFO, "load TMS-menu: %d", result);
    if (result == ZEL_OK) {
      result = zel_config_update_virtual_file(kTmsMenuFile, 0);
    } else {
      // A file that was refused is removed, so that the next start does not try it again.
      zel_file_delete(kTmsMenuFile);
    }
  }
  return result;
}

uint32_t zel_menu_db_reload_count() { return state().reloads; }

void zel_menu_db_reset() {
  FmenuState& s = state();
  // The nodes go first, then the statements, then the connection: SQLite does not close a
  // connection normally while statements on it are unfinalised. The fresh state also sets the
  // reload count to zero.
  zel_menu_clear_dynamic_menus();
  if (s.select != nullptr) zel_database_query_close(s.select);
  if (s.insert != nullptr) zel_database_query_close(s.insert);
  if (s.db != nullptr) zel_database_close(s.db);
  s = FmenuState{};
}

ResultCode zel_menu_load_dynamic_menus() {
  FmenuState& s = state();
  DynamicMenuStore* store = zel_menu_dynamic_store();
  if (s.select == nullptr) return ZEL_FAILURE;
  uint32_t count = loaded_count();
  // Room is tested before stepping, so a full store ends the loop without fetching a row it cannot
  // hold. Rows beyond ZEL_MENU_DYNAMIC_MAX stay in the table but get no node.
  while (count < ZEL_MENU_DYNAMIC_MAX && zel_database_query_run(s.select) == ZEL_MORE) {
    fill_node(count, s.select);
    store->count = static_cast<int32_t>(++count);
  }
  // Linking needs a second pass, because a row may name a parent that comes later in the table. A
  // parent that gains an item is shown; zel_menu_clear_dynamic_menus takes this back.
  for (uint32_t i = 0; i < count; ++i) {
    MenuRecord& node = store->menus[i];
    MenuRecord* parent = zel_menu_get_menu(zel_menu_find_id_by_name(node.parent_name));
    node.parent = parent;
    if (parent != nullptr) parent->hidden = 0;
  }
  // A loop would send the back key round for ever: its rows stay out. All
  // are found before any is detached, which would open the loop.
  static bool looped[ZEL_MENU_DYNAMIC_MAX];
  // Take rows 0 and 1 that name each other: both climbs return to their start at the second step.
  // Had row 0 been detached in this pass, row 1's climb would end at a null parent and row 1 would
  // stay in.
  for (uint32_t i = 0; i < count; ++i) looped[i] = climbs_to_itself(&store->menus[i], count);
  for (uint32_t i = 0; i < count; ++i) {
    if (!looped[i]) continue;
    ZEL_LOG(ZEL_LOG_WARNING, "menu '%s' hangs under itself: left out", store->rows[i].id);
    store->menus[i].parent = nullptr;
    store->menus[i].hidden = 1;
  }
  // This comes after the linking, which clears the hidden flag of parents.
  // zel_menu_show_ulmir_menu_by_id brings back a single item.
  zel_menu_set_hidden_by_prefix(kUlmir2Prefix, 1);
  // Rewinds the shared select, so that the next load begins at the first row again.
  return zel_database_query_reset(s.select);
}

void zel_menu_clear_dynamic_menus() {
  DynamicMenuStore* store = zel_menu_dynamic_store();
  const uint32_t count = loaded_count();
  // The parent pointers are still needed here, so the store is emptied only afterwards. A parent
  // whose child_count is 0 is hidden again, as it would otherwise open an empty menu.
  for (uint32_t i = 0; i < count; ++i) {
    MenuRecord* parent = store->menus[i].parent;
    if (parent != nullptr && parent->child_count == 0) parent->hidden = 1;
  }
  zel_menu_dynamic_clear_store();
  std::memset(state().rowids, 0, sizeof state().rowids);
}

ResultCode zel_menu_update(const char* file_name) {
  FmenuState& s = state();
  if (s.db == nullptr || file_name == nullptr) return ZEL_FAILURE;
  ZEL_LOG(ZEL_LOG_INFO, "Updating from %s", file_name);
  // The old rows are deleted and the script run inside one transaction, so a script that fails
  // while it is open leaves the previous menus in place.
  ResultCode result = zel_database_begin(s.db);
  if (result != ZEL_OK) return result;
  result = zel_database_execute(s.db, "DELETE FROM menus");
  if (result == ZEL_OK) result = zel_database_load_update(s.db, file_name, 0, 1, kScriptRules);
  // Autocommit is off only while a transaction is open. It is asked again before each ending,
  // since SQLite may roll back by itself on some errors, and a commit or rollback without a
  // transaction is an error.
  const bool open = sqlite3_get_autocommit(s.db) == 0;
  if (result == ZEL_OK && open) result = zel_database_commit(s.db);
  if (result != ZEL_OK && sqlite3_get_autocommit(s.db) == 0) zel_database_rollback(s.db);
  // Runs after a failure too, so that nodes and row ids match whatever the table now holds.
  reload();
  return result;
}

// Replaces the whole table from the file, all or nothing: one line that cannot be added rolls
// everything back, and the earlier menus remain.
ResultCode zel_menu_load_tms_menu(const char* file_name) {
  FmenuState& s = state();
  if (s.db == nullptr) return ZEL_FAILURE;
  // One byte more than the limit tells a file that would be cut mid-line.
  static char content[kTmsFileMax + 1];
  // Goes in as the buffer's capacity and comes back as the number of bytes read. A file of 4096
  // bytes passes; a longer one fills all 4097 and is refused below.
  uint32_t size = sizeof content;
  if (zel_file_read_file_auto(file_name, 0, content, &size) != WholeFile::Done) {
    return ZEL_FAILURE;
  }
  if (size > kTmsFileMax) {
    ZEL_LOG(ZEL_LOG_WARNING, "TMS menu file %s is longer than %u bytes: refused", file_name,
            static_cast<unsigned>(kTmsFileMax));
    return ZEL_FAILURE;
  }
  ResultCode result = zel_database_begin(s.db);
  if (result != ZEL_OK) return result;
  result = zel_database_execute(s.db, "DELETE FROM menus");

  const auto* bytes = reinterpret_cast<const uint8_t*>(content);
  uint32_t offset = 0;
  char line[kTmsLineMax + 1];
  while (result == ZEL_OK && offset < size) {
    uint32_t length = 0;
    const ResultCode read =
        zel_parser_read_seperated_end(bytes, &offset, size, '\r', line, &length, kTmsLineMax);
    if (read != ZEL_OK) {
      ZEL_LOG(ZEL_LOG_WARNING, "Cannot read line: %d", read);
      result = read;
      break;
    }
    line[length] = '\0';
    // Lines are split at the carriage return; a line feed right after it is skipped so that it
    // does not become the first character of the next title.
    if (offset < size && content[offset] == '\n') ++offset;
    // A line without any separator, such as a blank one, is passed over and does not fail the
    // file.
    if (std::memchr(line, '|', length) == nullptr) continue;
    result = zel_menu_add_tms_menu(line, length);
    if (result != ZEL_OK) ZEL_LOG(ZEL_LOG_WARNING, "Cannot add: %s, %d", line, result);
  }
  if (result == ZEL_OK) {
    result = zel_database_commit(s.db);
    // SQLite can leave the transaction open when a commit fails, so it is ended here before the
    // reload reads the table.
    if (result != ZEL_OK) zel_database_rollback(s.db);
  } else {
    zel_database_rollback(s.db);
  }
  reload();
  return result;
}

// Stores one line as one row; the caller owns the transaction and the reload. With "services" a
// defined menu, "Water|1|5000|00123456|2|services|" becomes a purchase (Parameter 33) of 5000 to
// account "123456" with SecondReceipt 1. Values are bound while parsing, but nothing is inserted
// before the last line, so an early return stores nothing and the next reset_insert drops the
// bindings.
ResultCode zel_menu_add_tms_menu(const char* line, size_t length) {
  if (line == nullptr) return ZEL_BAD_ARGUMENT;
  const uint32_t total = static_cast<uint32_t>(length < kTmsLineMax ? length : kTmsLineMax);
  ResultCode result = reset_insert();
  if (result != ZEL_OK) return result;
  DbStatement insert = state().insert;
  uint32_t offset = 0;

  char title[kTmsTextMax + 1];
  result = read_field(line, &offset, total, title, kTmsTextMax, "title");
  if (result != ZEL_OK) return result;
  zel_database_query_bind_text(insert, kTitle, title);

  char number[kTmsNumberMax + 1];
  result = read_field(line, &offset, total, number, kTmsNumberMax, "transaction");
  if (result != ZEL_OK) return result;
  const unsigned long transaction = std::strtoul(number, nullptr, 10);
  // Text that is no number converts to 0 and is refused here as well.
  if (transaction != 1 && transaction != 2) {
    ZEL_LOG(ZEL_LOG_INFO, "invalid transaction: %lu", transaction);
    return ZEL_GENERIC_FAILURE;
  }
  zel_database_query_bind_number(insert, kParameter,
                                 transaction == 1 ? kTypePurchase : kTypeCompanyPayment);

  result = read_field(line, &offset, total, number, kTmsNumberMax, "amount");
  if (result != ZEL_OK) return result;
  int32_t amount = 0;
  if (!read_decimal(number, &amount)) {
    ZEL_LOG(ZEL_LOG_INFO, "Cannot read amount: %d", ZEL_GENERIC_FAILURE);
    return ZEL_GENERIC_FAILURE;
  }
  zel_database_query_bind_number(insert, kAmount, amount);

  char data[kTmsTextMax + 1];
  result = read_field(line, &offset, total, data, kTmsTextMax, "data");
  if (result != ZEL_OK) return result;
  // A purchase's account follows two leading characters.
  if (transaction == 1 && std::strlen(data) > 1) {
    zel_database_query_bind_text(insert, kAccount, data + 2);
  } else if (transaction == 2) {
    zel_database_query_bind_text(insert, kCompanyId, data);
  }

  result = read_field(line, &offset, total, number, kTmsNumberMax, "second receipt");
  if (result != ZEL_OK) return result;
  // Only the exact text "2" asks for the second receipt; anything else stores 0.
  zel_database_query_bind_number(insert, kSecondReceipt, std::strcmp(number, "2") == 0 ? 1 : 0);

  char parent[kTmsLineMax + 1];
  result = read_field(line, &offset, total, parent, kTmsLineMax, "parent menu");
  if (result != ZEL_OK) return result;
  // The parent must be one of the predefined menus, whose lookup returns 0 for an unknown name.
  // Ids of loaded rows are not accepted here, although the load itself would resolve them.
  if (zel_menu_def_get_id(parent) == 0) {
    ZEL_LOG(ZEL_LOG_WARNING, "Parent '%s' is not defined!", parent);
    return ZEL_GENERIC_FAILURE;
  }
  zel_database_query_bind_text(insert, kParent, parent);

  char function[kTmsLineMax + 1] = {};
  // The function is optional: a line may end after the parent menu. A name that is given must be
  // known, or the line is refused.
  if (offset < total) {
    result = read_field(line, &offset, total, function, kTmsLineMax, "Function");
    if (result != ZEL_OK) return result;
  }
  if (function[0] != '\0') {
    if (zel_financial_get_function(function) == nullptr) {
      ZEL_LOG(ZEL_LOG_WARNING, "Function '%s' is not defined!", function);
      return ZEL_GENERIC_FAILURE;
    }
    zel_database_query_bind_text(insert, kFunction, function);
  }
  zel_database_query_bind_number(insert, kPriority, kTmsPriority);
  return run_insert();
}

// The type chooses the prefix that keeps the two credit menus apart. Type 199 with id "7", parent
// "3" and no amount gives Id "ulmir2-7", Parent "ulmir2-3", Function "ulmir2-count" and Parameter
// 0. A failed insert is only logged; the return is always ZEL_OK.
ResultCode zel_menu_add_ulmir_menu(uint32_t type, char* title, const char* id,
                                   const char* parent_id, const char* amount, uint8_t reload_menus,
                                   int32_t priority) {
  const char* prefix = "";
  if (type == kTypeUlmir) {
    prefix = kUlmirPrefix;
  } else if (type == 199 || type == 201 || type == 0) {
    prefix = kUlmir2Prefix;
  }
  // The title is rewritten in the caller's own buffer, which must be writable and have room for
  // the converted text and its NUL, up to 64 bytes.
  if (type == kTypeUlmir && title != nullptr) {
    // The channel manager sends Iran System text, last character first.
    char converted[64] = {};
    uint32_t length = static_cast<uint32_t>(strnlen(title, 63));
    zel_str_encode_iransystem_to_w1256(converted, sizeof converted - 1, title, &length, 0);
    uint32_t offset = 0;
    zel_parser_write_reverse(reinterpret_cast<uint8_t*>(title), &offset, 63, converted, length);
    title[offset] = '\0';
  }
  char row_id[128];
  std::snprintf(row_id, sizeof row_id, "%s%s", prefix, id != nullptr ? id : "");
  char parent[128];
  if (parent_id != nullptr && parent_id[0] != '\0') {
    std::snprintf(parent, sizeof parent, "%s%s", prefix, parent_id);
  } else {
    // Comparing pointers is enough, because prefix was set from that very array.
    zel_str_copy(parent, sizeof parent, prefix == kUlmirPrefix ? "ulmir1" : "services");
  }
  char function[32];
  std::snprintf(function, sizeof function, "%scount", prefix);
  const bool submenu = amount == nullptr || amount[0] == '\0';
  int32_t value = 0;
  // An amount that cannot be read leaves the value at 0, but the item still counts as one with an
  // amount and keeps its type.
  if (!submenu) read_decimal(amount, &value);

  // The table has no key, so a menu received again would show twice: its
  // earlier row goes first.
  run_once("DELETE FROM menus WHERE Id = ?1", row_id);
  if (reset_insert() == ZEL_OK) {
    DbStatement insert = state().insert;
    zel_database_query_bind_text(insert, kParent, parent);
    zel_database_query_bind_text(insert, kTitle, title);
    zel_database_query_bind_number(insert, kParameter, submenu ? 0 : static_cast<int32_t>(type));
    zel_database_query_bind_number(insert, kAmount, value);
    zel_database_query_bind_number(insert, kSecondReceipt, 1);
    zel_database_query_bind_text(insert, kFunction, function);
    zel_database_query_bind_text(insert, kId, row_id);
    zel_database_query_bind_number(insert, kPriority, priority);
    const ResultCode inserted = run_insert();
    if (inserted != ZEL_OK) ZEL_LOG(ZEL_LOG_WARNING, "credit menu %s not stored: %d", row_id,
                                    inserted);
  }
  // Without the reload the row is stored but has no node until the next one, so a caller adding
  // several can reload once.
  if (reload_menus) reload();
  return ZEL_OK;
}

// Changes only the loaded nodes, not the table, so the effect lasts until the next reload. The
// parent is shown as well, or the item could not be reached.
ResultCode zel_menu_show_ulmir_menu_by_id(const char* prefix, const char* id) {
  char wanted[100];
  std::snprintf(wanted, sizeof wanted, "%s%s", prefix != nullptr ? prefix : "",
                id != nullptr ? id : "");
  DynamicMenuStore* store = zel_menu_dynamic_store();
  const uint32_t count = loaded_count();
  for (uint32_t i = 0; i < count; ++i) {
    if (std::strcmp(store->rows[i].id, wanted) != 0) continue;
    store->menus[i].hidden = 0;
    if (store->menus[i].parent != nullptr) store->menus[i].parent->hidden = 0;
    return ZEL_OK;
  }
  return ZEL_FAILURE;
}

// With "ulmir-" the row "ulmir-12" goes and "ulmir2-12" stays. Rows stored without an Id, as the
// TMS and merchant writers do, never match, since a comparison with NULL is not true.
ResultCode zel_menu_clear_ulmir_menus(const char* prefix) {
  if (state().db == nullptr || prefix == nullptr) return ZEL_FAILURE;
  // An exact prefix: LIKE would take "_" and "%" as patterns and ignore case.
  const ResultCode result =
      run_once("DELETE FROM menus WHERE substr(Id, 1, length(?1)) = ?1", prefix);
  reload();
  return result;
}

ResultCode zel_menu_add_dynamic_menu(const char* title, int32_t amount, uint8_t ask_count,
                                     const char* account) {
  ResultCode result = reset_insert();
  if (result != ZEL_OK) return result;
  DbStatement insert = state().insert;
  zel_database_query_bind_text(insert, kParent, "services");
  zel_database_query_bind_text(insert, kTitle, title);
  zel_database_query_bind_number(insert, kParameter, kTypePurchase);
  zel_database_query_bind_number(insert, kAmount, amount);
  zel_database_query_bind_text(insert, kAccount, account);
  zel_database_query_bind_number(insert, kSecondReceipt, 1);
  if (ask_count) zel_database_query_bind_text(insert, kFunction, "count");
  zel_database_query_bind_number(insert, kPriority, kMerchantPriority);
  result = run_insert();
  // A failed insert leaves the table as it was, so the loaded nodes still match it.
  if (result == ZEL_OK) reload();
  return result;
}

// The position is the index in the loaded nodes, the same as in zel_menu_list_dynamic_menu. Each
// reload renumbers them, so a position must not be kept across one.
ResultCode zel_menu_delete_dynamic_menu(int32_t position) {
  if (position < 0 || static_cast<uint32_t>(position) >= loaded_count()) {
    return ZEL_GENERIC_FAILURE;
  }
  FmenuState& s = state();
  if (s.db == nullptr) return ZEL_FAILURE;
  // That row alone: other rows of the same title and amount are other items.
  DbStatement statement = nullptr;
  ResultCode result =
      zel_database_query_prepare(s.db, "DELETE FROM menus WHERE _ROWID_ = ?1", &statement);
  if (result != ZEL_OK) return result;
  sqlite3_bind_int64(statement, 1, s.rowids[position]);
  result = zel_database_query_run(statement);
  zel_database_query_close(statement);
  if (result == ZEL_OK) {
    // The id is read before the reload, which empties the store it points into. Rows that name the
    // deleted one as parent go too; the test for an empty id keeps rows with an empty Parent from
    // being taken for its children.
    const char* id = zel_menu_dynamic_store()->rows[position].id;
    if (id[0] != '\0') run_once("DELETE FROM menus WHERE Parent = ?1", id);
    reload();
  }
  return result;
}

// Ends the list with a null pointer, so a capacity of 4 holds three titles. Hidden nodes are
// listed too, which keeps index and delete position equal. The titles belong to the store and are
// valid only until the next clear or reload.
void zel_menu_list_dynamic_menu(const char** out, size_t capacity) {
  if (out == nullptr || capacity == 0) return;
  DynamicMenuStore* store = zel_menu_dynamic_store();
  const uint32_t count = loaded_count();
  size_t i = 0;
  for (; i < count && i + 1 < capacity; ++i) out[i] = store->menus[i].title;
  out[i] = nullptr;
}

uint32_t zel_menu_find_id_by_name(const char* name) {
  if (name == nullptr) return ZEL_MENU_NONE;
  DynamicMenuStore* store = zel_menu_dynamic_store();
  const uint32_t count = loaded_count();
  // Loaded rows are searched before the predefined menus, so a row's id wins over an equal static
  // name. An empty name skips the search, as it would match the first row without an id.
  if (name[0] != '\0') {
    for (uint32_t i = 0; i < count; ++i) {
      if (std::strcmp(store->rows[i].id, name) == 0) return ZEL_MENU_STATIC_COUNT + i;
    }
  }
  return static_cast<uint32_t>(zel_menu_def_get_id(name));
}

void zel_menu_pimostrela_refreshGroupVoucherMenu() {}
