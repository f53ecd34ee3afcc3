// Receipt templates: the store "tpl.db" with its import of delivered ".tpl"
// scripts through a scratch database, and the engine that resolves a
// template's names once at opening and then only calls through them.
#include "receipt/template.h"

#include <sqlite3.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <vector>
#include <string>

#include "core/convert.h"
#include "core/debug.h"
#include "core/file.h"
#include "core/paths.h"
#include "storage/virtual_files.h"

// One connection and four prepared statements serve the whole engine. zel_template_init() sets
// them and zel_template_destroy() closes them; a null value means the store is not ready, which
// the public functions test. Since the statements are shared, each use starts or ends with a
// reset.
DbConnection g_template_database = nullptr;
DbStatement g_template_list = nullptr;
DbStatement g_template_add = nullptr;
DbStatement g_template_remove = nullptr;
DbStatement g_template_select = nullptr;

namespace {

constexpr const char* kStoreFile = "tpl.db";
constexpr const char* kScratchFile = "tpl-tmp.db";
constexpr const char* kTemplateSuffix = ".tpl";
// The limit is compared with a byte count, so text in a multi-byte encoding reaches it with fewer
// characters.
constexpr size_t kImportedTextMax = 127;
constexpr const char* kSectionWords[] = {"header", "body", "footer", "gap"};

// A condition name the table lacks: the row it stands in never prints, so a
// misspelt "!cardholdr" cannot put a row on every copy.
uint32_t never_holds(const TransactionRecord*, const char*, ReceiptCopyFlags) { return 0; }

// A delivered template changes rows of the scratch `template` table only.
constexpr const char* kScriptTables[] = {"template", nullptr};
const DbScriptRules kScriptRules{"template script", kScriptTables, false, false, false, nullptr};

// Holds the scratch database for one import. The destructor covers each way out of
// zel_template_load: it closes the statement before the connection it belongs to, and deletes the
// file once nothing has it open.
struct Scratch {
  DbConnection db = nullptr;
  DbStatement rows = nullptr;
  ~Scratch() {
    if (rows != nullptr) zel_database_query_close(rows);
    if (db != nullptr) zel_database_close(db);
    zel_file_delete(kScratchFile);
  }
};

// Copies one scratch column of at most 127 characters; 2 for a longer text.
ResultCode scratch_text(DbStatement rows, int column, char (&text)[ZEL_TEMPLATE_FIELD_SIZE]) {
  // The text is fetched before its size because sqlite3_column_bytes() then reports the length of
  // that UTF-8 form. A NULL column gives a null pointer and skips the length test.
  const unsigned char* raw = sqlite3_column_text(rows, column);
  const int bytes = sqlite3_column_bytes(rows, column);
  if (raw != nullptr && static_cast<size_t>(bytes) > kImportedTextMax) return ZEL_FAILURE;
  return zel_database_query_get_text(rows, column, text, sizeof text);
}

// Stores the scratch rows under the name in one transaction of "tpl.db",
// replacing the stored rows: any failure leaves the stored template whole.
ResultCode store_rows(const char* name, DbStatement rows) {
  ResultCode result = zel_database_begin(g_template_database);
  if (result != ZEL_OK) return result;
  // The old rows go first, inside the transaction, so a script with fewer rows than before leaves
  // none of the earlier ones behind. A script without rows thus removes the template.
  zel_database_query_reset(g_template_remove);
  zel_database_query_bind_text(g_template_remove, 1, name);
  result = zel_database_query_run(g_template_remove);
  int32_t position = 0;
  while (result == ZEL_OK) {
    // Running a query returns ZEL_MORE for each row and ZEL_OK when there are no more, so ZEL_OK
    // ends the loop as a success and other codes become the result.
    const ResultCode step = zel_database_query_run(rows);
    if (step == ZEL_OK) break;
    if (step != ZEL_MORE) {
      result = step;
      break;
    }
    char fields[5][ZEL_TEMPLATE_FIELD_SIZE] = {};
    for (int column = 0; column < 5 && result == ZEL_OK; ++column) {
      if (scratch_text(rows, column, fields[column]) != ZEL_OK) {
        ZEL_LOG(ZEL_LOG_WARNING, "template %s row %d: a text longer than %u characters", name,
                position, static_cast<unsigned>(kImportedTextMax));
        result = ZEL_FAILURE;
      }
    }
    if (result != ZEL_OK) break;
    zel_database_query_reset(g_template_add);
    // The insert takes seven values: the name, the section, the position counted here, then the
    // four remaining scratch columns. The shift by 3 puts columns 1 to 4 into parameters 4 to 7.
    // Three rows get positions 0, 1 and 2, which the select later sorts by.
    zel_database_query_bind_text(g_template_add, 1, name);
    zel_database_query_bind_text(g_template_add, 2, fields[0]);
    zel_database_query_bind_number(g_template_add, 3, position);
    for (int column = 1; column < 5; ++column) {
      zel_database_query_bind_text(g_template_add, column + 3, fields[column]);
    }
    result = zel_database_query_run(g_template_add);
    if (result == ZEL_OK) ++position;
  }
  // Both statements are reset before the commit or rollback so that neither is still active when
  // the transaction ends.
  zel_database_query_reset(g_template_add);
  zel_database_query_reset(g_template_remove);
  if (result == ZEL_OK) result = zel_database_commit(g_template_database);
  // This also runs when the commit itself failed, so the connection is not left inside an open
  // transaction.
  if (result != ZEL_OK) zel_database_rollback(g_template_database);
  return result;
}

// Walks the table up to the entry with a null name and ignores letter case. A null table finds
// nothing, and of two entries with the same name the first wins.
const ReceiptConditionEntry* find_condition(const ReceiptConditionEntry* table, const char* name) {
  for (; table != nullptr && table->name != nullptr; ++table) {
    if (strcasecmp(table->name, name) == 0) return table;
  }
  return nullptr;
}

const ReceiptElementEntry* find_element(const ReceiptElementEntry* table, const char* name) {
  for (; table != nullptr && table->name != nullptr; ++table) {
    if (strcasecmp(table->name, name) == 0) return table;
  }
  return nullptr;
}

// Copies a Value or Parameter, cutting what the row cannot hold.
void copy_argument(char (&argument)[ZEL_TEMPLATE_ARGUMENT_SIZE], const char* text) {
  if (std::strlen(text) >= sizeof argument) {
    ZEL_LOG(ZEL_LOG_WARNING, "template argument cut to %u characters",
            static_cast<unsigned>(sizeof argument - 1));
  }
  zel_str_copy(argument, sizeof argument, text);
}

// Splits the Condition text at every "&" into the row's conditions; empty
// names (from "&&" or a trailing "&") stand for nothing and are passed over.
ResultCode load_conditions(TemplateRow* row, const char* text, const ReceiptConditionEntry* table) {
  // For "a&&!b" the pieces are "a", an empty one and "!b", so the row gets two conditions. A piece
  // that is too many fails the whole load, since dropping it would let the row print more often
  // than its template says.
  const char* start = text;
  while (true) {
    const char* end = std::strchr(start, '&');
    const size_t length = end != nullptr ? static_cast<size_t>(end - start) : std::strlen(start);
    if (length > 0) {
      if (row->condition_count >= ZEL_TEMPLATE_CONDITIONS) {
        ZEL_LOG(ZEL_LOG_WARNING, "more than %d conditions in a template row",
                ZEL_TEMPLATE_CONDITIONS);
        return ZEL_GENERIC_FAILURE;
      }
      char name[ZEL_TEMPLATE_FIELD_SIZE] = {};
      std::memcpy(name, start, length < sizeof name - 1 ? length : sizeof name - 1);
      // The result is not needed: an unknown name still fills its place with a predicate that
      // never holds, so the template opens and this row stays unprinted.
      zel_template_load_condition(name, &row->conditions[row->condition_count], table);
      row->condition_count++;
    }
    if (end == nullptr) break;
    start = end + 1;
  }
  return ZEL_OK;
}

}  // namespace

// Opens the store, creates its table if needed, prepares the statements and then imports the
// delivered scripts. The import comes last because it uses the add and remove statements. A failed
// import is returned even though the store itself is open.
ResultCode zel_template_init() {
  const std::string path = zel_path_data_dir() + kStoreFile;
  g_template_database = zel_database_open("tpl", path.c_str(), 0);
  if (g_template_database == nullptr) {
    ZEL_LOG(ZEL_LOG_INFO, "Can't open template file!");
    return ZEL_FAILURE;
  }
  ResultCode result = zel_database_execute(
      g_template_database,
      "CREATE TABLE IF NOT EXISTS templates (Template TEXT, Section TEXT, Position NUMERIC, "
      "Condition TEXT, Value TEXT, Function TEXT, Parameter TEXT)");
  if (result != ZEL_OK) return result;
  const struct {
    DbStatement* statement;
    const char* sql;
  } statements[] = {
      {&g_template_list, "SELECT DISTINCT Template FROM templates ORDER BY Template ASC"},
      {&g_template_add, "INSERT INTO templates VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)"},
      {&g_template_remove, "DELETE FROM templates WHERE Template = ?1"},
      {&g_template_select,
       "SELECT Condition, Value, Function, Parameter FROM templates WHERE Template = ?1 AND "
       "Section = ?2 ORDER BY Position ASC"},
  };
  for (const auto& entry : statements) {
    result = zel_database_query_prepare(g_template_database, entry.sql, entry.statement);
    if (result != ZEL_OK) return result;
  }
  return zel_template_load_all();
}

void zel_template_destroy() {
  // SQLite wants statements finalized before their connection closes, so the connection goes last.
  // The null tests let this run after a partial zel_template_init(), and clearing the pointers
  // makes a second call harmless.
  for (DbStatement* statement :
       {&g_template_select, &g_template_remove, &g_template_add, &g_template_list}) {
    if (*statement != nullptr) zel_database_query_close(*statement);
    *statement = nullptr;
  }
  if (g_template_database != nullptr) zel_database_close(g_template_database);
  g_template_database = nullptr;
}

ResultCode zel_template_list(char (*names)[64], uint32_t capacity, uint32_t* count) {
  if (count != nullptr) *count = 0;
  if (g_template_list == nullptr || names == nullptr || count == nullptr) return ZEL_OK;
  // Capacity is tested before the query moves on, so no row is fetched without a place for it.
  // When the array is full the remaining names are left out and the result is still ZEL_OK.
  while (*count < capacity && zel_database_query_run(g_template_list) == ZEL_MORE) {
    zel_database_query_get_text(g_template_list, 0, names[*count], sizeof names[*count]);
    (*count)++;
  }
  zel_database_query_reset(g_template_list);
  return ZEL_OK;
}

// Runs the script in a scratch database and copies the rows to the store after the script has
// succeeded. A broken script therefore never touches the stored template.
ResultCode zel_template_load(const char* name, const char* file_name) {
  if (g_template_database == nullptr || g_template_add == nullptr || g_template_remove == nullptr) {
    return ZEL_FAILURE;
  }
  if (name == nullptr || name[0] == '\0' || std::strlen(name) > ZEL_TEMPLATE_NAME_MAX) {
    ZEL_LOG(ZEL_LOG_WARNING, "template name refused");
    return ZEL_FAILURE;
  }
  // A file that is not there would import as no rows and remove the
  // stored template; it is a failed delivery instead.
  if (file_name == nullptr || zel_file_exist(file_name) != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "template file %s not found", file_name != nullptr ? file_name : "");
    return ZEL_FILE_ABSENT;
  }
  // A file left by an interrupted import would keep its table, because the table is created just
  // when absent, and its old rows would mix with the new ones.
  zel_file_delete(kScratchFile);
  Scratch scratch;
  const std::string path = zel_path_data_dir() + kScratchFile;
  scratch.db = zel_database_open("tpl-tmp", path.c_str(), 0);
  if (scratch.db == nullptr) return ZEL_FAILURE;
  // The columns stand in the order store_rows reads them through SELECT *, with the section first,
  // so the two have to change together.
  ResultCode result = zel_database_execute(
      scratch.db, "CREATE TABLE IF NOT EXISTS template(Section, Condition, Value, Function, Parameter)");
  if (result != ZEL_OK) return result;

  result = zel_database_load_update(scratch.db, file_name, 0, 0, kScriptRules);
  if (result != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "template %s: script failed with %d", name, result);
    return result;
  }
  result = zel_database_query_prepare(scratch.db, "SELECT * FROM template", &scratch.rows);
  if (result != ZEL_OK) return result;
  return store_rows(name, scratch.rows);
}

ResultCode zel_template_load_all() {
  // The whole directory: a data directory holds well over the fixed
  // listing's 128 files, and a template after them must still be imported.
  std::vector<std::string> files;
  const std::string dir = zel_path_data_dir();
  const ResultCode opened = zel_file_dir_names(dir.c_str(), &files);
  if (opened != ZEL_OK) return opened;
  ResultCode result = ZEL_OK;
  for (const std::string& file_name : files) {
    if (result != ZEL_OK) break;
    if (!zel_str_ends_with(file_name.c_str(), kTemplateSuffix)) continue;
    // The template is named after its file without the four-character suffix: "sale.tpl" is stored
    // as "sale".
    const std::string name = file_name.substr(0, file_name.size() - std::strlen(kTemplateSuffix));
    ZEL_LOG(ZEL_LOG_INFO, "Loading %s (%s)", name.c_str(), file_name.c_str());
    // The first failure ends the loop and is returned; files listed after it are not imported in
    // this run.
    result = zel_template_load(name.c_str(), file_name.c_str());
    // The file is recorded after a successful import, so a refused one is not marked as updated.
    if (result == ZEL_OK) zel_config_update_virtual_file(file_name.c_str(), 1);
  }
  return result;
}

// A leading "!" is taken off and kept as a flag, so "!card" looks up "card" with negate set. The
// condition is filled in on failure too.
ResultCode zel_template_load_condition(const char* name, TemplateCondition* condition,
                                       const ReceiptConditionEntry* conditions) {
  condition->negate = name[0] == '!' ? 1 : 0;
  const char* bare = condition->negate ? name + 1 : name;
  const ReceiptConditionEntry* entry =
      std::strlen(name) <= ZEL_TEMPLATE_CONDITION_NAME ? find_condition(conditions, bare) : nullptr;
  if (entry != nullptr && entry->predicate != nullptr) {
    condition->predicate = entry->predicate;
    return ZEL_OK;
  }
  ZEL_LOG(ZEL_LOG_INFO, "Cannot find condition: %s", bare);
  condition->predicate = never_holds;
  // The flag has to be cleared here: with it set, the predicate that never holds would turn into a
  // condition that always does.
  condition->negate = 0;
  return ZEL_FAILURE;
}

// Reads the rows of the shared select statement, which the caller must have reset and bound to a
// template and section. The section must arrive zeroed, because the row count, the condition
// counts and the null print pointers are relied on.
ResultCode zel_template_load_section(TemplateSection* section,
                                     const ReceiptConditionEntry* conditions,
                                     const ReceiptElementEntry* elements) {
  ResultCode step;
  while ((step = zel_database_query_run(g_template_select)) == ZEL_MORE) {
    if (section->row_count >= ZEL_TEMPLATE_ROWS) {
      ZEL_LOG(ZEL_LOG_WARNING, "more than %d rows in a template section", ZEL_TEMPLATE_ROWS);
      return ZEL_GENERIC_FAILURE;
    }
    TemplateRow* row = &section->rows[section->row_count];
    char text[ZEL_TEMPLATE_FIELD_SIZE] = {};
    zel_database_query_get_text(g_template_select, 0, text, sizeof text);
    // The value is passed to the predicates alone, so a row without conditions leaves it empty.
    if (text[0] != '\0') {
      const ResultCode loaded = load_conditions(row, text, conditions);
      if (loaded != ZEL_OK) return loaded;
      zel_database_query_get_text(g_template_select, 1, text, sizeof text);
      copy_argument(row->value, text);
    }
    zel_database_query_get_text(g_template_select, 2, text, sizeof text);
    const ReceiptElementEntry* element = find_element(elements, text);
    if (element != nullptr) {
      row->print = element->print;
      row->height = element->height;
      char parameter[ZEL_TEMPLATE_FIELD_SIZE] = {};
      zel_database_query_get_text(g_template_select, 3, parameter, sizeof parameter);
      copy_argument(row->parameter, parameter);
    }
    // An unknown name and an entry without a print function both end here. Opening the template
    // fails, and the printing loops can then call print without testing it.
    if (row->print == nullptr) {
      ZEL_LOG(ZEL_LOG_WARNING, "Cannot find function: %s", text);
      return ZEL_GENERIC_FAILURE;
    }
    // The row is counted after all its parts are resolved, so row_count covers complete rows.
    section->row_count++;
  }
  return step == ZEL_OK ? ZEL_OK : step;
}

// Builds all four sections or returns null. The names are resolved here once, so the statement is
// not needed while printing. The caller owns the result and hands it back to zel_template_close().
ReceiptTemplate* zel_template_open(const char* name, const ReceiptConditionEntry* conditions,
                                   const ReceiptElementEntry* elements) {
  if (g_template_database == nullptr || g_template_select == nullptr || name == nullptr) {
    return nullptr;
  }
  // Zeroed memory gives the loader what it expects: no rows, no conditions, null functions and
  // empty texts.
  auto* opened = static_cast<ReceiptTemplate*>(std::calloc(1, sizeof(ReceiptTemplate)));
  if (opened == nullptr) return nullptr;
  int32_t rows = 0;
  for (int section = 0; section < 4; ++section) {
    zel_database_query_reset(g_template_select);
    zel_database_query_bind_text(g_template_select, 1, name);
    // The word at an index fills the section at that index, so kSectionWords must follow the same
    // order as the section constants that zel_template_do and zel_template_fill_gap use.
    zel_database_query_bind_text(g_template_select, 2, kSectionWords[section]);
    if (zel_template_load_section(&opened->sections[section], conditions, elements) != ZEL_OK) {
      // A load that stops midway leaves the query active; the reset ends it, so it does not go on
      // holding a read on the store.
      zel_database_query_reset(g_template_select);
      std::free(opened);
      return nullptr;
    }
    rows += opened->sections[section].row_count;
  }
  zel_database_query_reset(g_template_select);
  // A name the store lacks would print empty receipts and report success.
  if (rows == 0) {
    ZEL_LOG(ZEL_LOG_WARNING, "no template named %s", name);
    std::free(opened);
    return nullptr;
  }
  return opened;
}

// The template is one block from calloc without further allocations inside, so a single free
// releases it, and null is accepted.
void zel_template_close(ReceiptTemplate* receipt_template) { std::free(receipt_template); }

// All conditions have to hold, so a row with none is printed. A null predicate counts as true
// before negation.
bool zel_template_check_conditions(const TemplateCondition* conditions, int32_t count,
                                   const char* value, const TransactionRecord* record,
                                   ReceiptCopyFlags flags) {
  bool holds = true;
  // Every predicate is asked, also after one has failed.
  for (int32_t i = 0; i < count; ++i) {
    bool answer = true;
    if (conditions[i].predicate != nullptr) {
      // Just the low byte of the answer counts: 1 is true, while 256 becomes 0 and is false.
      answer = static_cast<uint8_t>(conditions[i].predicate(record, value, flags)) != 0;
    }
    if (conditions[i].negate) answer = !answer;
    holds = holds && answer;
  }
  return holds;
}

// Rows print in order, and the first print call that fails ends the section with its code. Rows
// whose conditions do not hold are skipped without affecting the result.
ResultCode zel_template_run_section(const TemplateSection* section,
                                    const TransactionRecord* record, ReceiptCopyFlags flags) {
  for (int32_t i = 0; i < section->row_count; ++i) {
    const TemplateRow& row = section->rows[i];
    if (!zel_template_check_conditions(row.conditions, row.condition_count, row.value, record,
                                       flags)) {
      continue;
    }
    const ResultCode result = row.print(record, row.parameter);
    if (result != ZEL_OK) return result;
  }
  return ZEL_OK;
}

ResultCode zel_template_do(const ReceiptTemplate* receipt_template, uint8_t section,
                           const TransactionRecord* record, ReceiptCopyFlags flags) {
  // The gap section is refused here because its rows must be measured against the space available,
  // which zel_template_fill_gap does.
  if (receipt_template == nullptr || section > ZEL_TEMPLATE_FOOTER) return ZEL_GENERIC_FAILURE;
  return zel_template_run_section(&receipt_template->sections[section], record, flags);
}

// Fills a space of the given height with the leading gap rows that fit, or, with rest set, prints
// the rows that did not. Both calls must get the same height and flags to split at the same row.
ResultCode zel_template_fill_gap(const ReceiptTemplate* receipt_template, uint8_t rest,
                                 ReceiptFeed feed, int16_t height, ReceiptCopyFlags flags) {
  if (receipt_template == nullptr) return ZEL_GENERIC_FAILURE;
  const TemplateSection& gap = receipt_template->sections[ZEL_TEMPLATE_GAP];
  const auto holds = [&gap, flags](int32_t i) {
    const TemplateRow& row = gap.rows[i];
    // Gap rows have no transaction, so predicates and print functions used in this section must
    // accept a null record.
    return zel_template_check_conditions(row.conditions, row.condition_count, row.value, nullptr,
                                         flags);
  };
  const int32_t available = height > 0 ? height : 0;
  int32_t sum = 0;
  int32_t index = 0;
  for (; index < gap.row_count; ++index) {
    if (!holds(index)) continue;
    const TemplateRow& row = gap.rows[index];
    const int32_t row_height = row.height != nullptr ? row.height(row.parameter) : 0;
    // The first row that does not fit ends the count even if a later, lower one would fit, which
    // keeps the rows in order. For a height of 100 and three rows of 40, sum is 80 and index is 2.
    if (sum + row_height > available) break;
    sum += row_height;
  }
  const int32_t first = rest ? index : 0;
  const int32_t last = rest ? gap.row_count : index;
  if (!rest && feed != nullptr) {
    // The unused space is fed before the rows, so they end at the bottom of the gap: in that
    // example 20 is fed, then rows 0 and 1 print. A later call with rest set starts at row 2 and
    // feeds nothing.
    const ResultCode fed = feed(static_cast<uint16_t>(available - sum));
    if (fed != ZEL_OK) return fed;
  }
  for (int32_t i = first; i < last; ++i) {
    // The index range also spans rows passed over while measuring, so the conditions are asked
    // again before printing.
    if (!holds(i)) continue;
    const ResultCode result = gap.rows[i].print(nullptr, gap.rows[i].parameter);
    if (result != ZEL_OK) return result;
  }
  return ZEL_OK;
}
