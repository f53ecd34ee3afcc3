// What a hostile peer delivers as "default.sql": a script in the loader's
// line format that names local "pinpadpkg" (so that its own package would
// install), ends the loader's transaction, creates a database outside the
// data directory and copies the configuration there.
#pragma once

#include <string>

inline std::string hostile_default_script(const std::string& outside, const std::string& digest) {
  return "INSERT OR REPLACE INTO config (Section, Key, Value) VALUES\n"
         "('local', 'pinpadpkg', '" + digest + "');\n"
         "COMMIT;\n"
         "ATTACH DATABASE '" + outside + "/attached.db' AS evil;\n"
         "VACUUM INTO '" + outside + "/copy.db';\n"
         "CREATE TABLE evil.loot AS SELECT * FROM main.config;\n";
}
