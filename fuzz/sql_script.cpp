// The SQL script loaders: the line-by-line loader of "default.sql" and the
// language scripts, and the version upgrade by "<name>_<version>.sql"
// scripts. Byte 0 holds switches: bit 0 picks the upgrade (else the
// loader), bit 1 the loader's skip of the first line, bits 2-3 the number
// of upgrade scripts. The rest is the script, or the upgrade scripts
// separated by zero bytes. Each run has a fresh in-memory database with a
// table config. Whatever the script, no transaction is left open (a
// script's own BEGIN and COMMIT do nothing), and an upgrade stops between 0
// and its target version (a script's PRAGMA is refused).
// max_len: 24576 (two scripts of the largest upgrade script, 10,240 bytes)
// long_run: 1200 (a fresh in-memory database per input: about 1,800 a second)
#include <sqlite3.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "storage/database.h"

namespace {

// A script must not reach files outside its database.
int authorize(void*, int action, const char*, const char*, const char*, const char*) {
  return action == SQLITE_ATTACH || action == SQLITE_DETACH ? SQLITE_DENY : SQLITE_OK;
}

// Ends statements that loop for ever (a recursive query without end).
int interrupt(void* steps) { return ++*static_cast<int*>(steps) > 2000; }

constexpr const char* kTables[] = {"config", nullptr};
const DbScriptRules kRules{"fuzz script", kTables, false, false, false, authorize};

int32_t user_version(DbConnection db) {
  sqlite3_stmt* query = nullptr;
  int32_t version = -1;
  if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &query, nullptr) == SQLITE_OK &&
      sqlite3_step(query) == SQLITE_ROW) {
    version = sqlite3_column_int(query, 0);
  }
  sqlite3_finalize(query);
  return version;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_log();
  fuzz::data_home();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t switches = data[0];
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);

  DbConnection db = zel_database_open("fuzz.db", ":memory:", 0);
  FUZZ_CHECK(db != nullptr);
  int steps = 0;
  sqlite3_set_authorizer(db, authorize, nullptr);
  sqlite3_progress_handler(db, 1000, interrupt, &steps);
  FUZZ_CHECK(zel_database_execute(
                 db, "CREATE TABLE config (Section TEXT, Key TEXT, Value, PRIMARY KEY (Section, Key))") ==
             ZEL_OK);

  if ((switches & 1) == 0) {
    fuzz::write_data_file("fuzz.sql", body.data(), body.size());
    zel_database_load_update(db, "fuzz.sql", 0, (switches & 2) != 0, kRules);
  } else {
    const int32_t scripts = ((switches >> 2) & 3) + 1;
    size_t start = 0;
    for (int32_t version = 1; version <= scripts; ++version) {
      size_t end = body.find('\0', start);
      if (end == std::string::npos) end = body.size();
      const std::string name = "fuzz_" + std::to_string(version) + ".sql";
      if (start <= body.size()) {
        fuzz::write_data_file(name, body.data() + start, end - start);
      } else {
        std::remove((fuzz::data_home() + name).c_str());
      }
      start = end + 1;
    }
    zel_database_version_migrate(db, "fuzz", scripts, authorize);
    const int32_t version = user_version(db);
    FUZZ_CHECK(version >= 0 && version <= scripts);
  }
  FUZZ_CHECK(sqlite3_get_autocommit(db) != 0);
  zel_database_close(db);
  return 0;
}
