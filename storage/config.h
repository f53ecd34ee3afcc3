// The configuration store: every setting and much small persistent state, as
// rows of section, key and value in "config.db". Section and key compare
// without regard to ASCII case. Settings are read at every use; an absent key
// answers 2 and leaves the caller's output untouched, so every reader presets
// its fallback. "add" writes only absent keys, "set" overwrites.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "core/system.h"
#include "storage/database.h"

ResultCode zel_config_open();
ResultCode zel_config_close();
ResultCode zel_config_delete();
// Merges a delivered database (its table config) into the store in one
// batch and deletes it once the batch is committed; 0 when it does not
// exist, 257 when it cannot be opened. A failed row or commit rolls the
// merge back and keeps the file for the next start; its code is answered.
ResultCode zel_config_load_file(const char* short_name, const char* full_path);
// Runs an SQL script file of the data directory into the store (inside a
// batch, as a savepoint of it).
ResultCode zel_config_execute_file(const char* file_name);
// Runs a delivered SQL script that may change only the rows of one section:
// it runs on a scratch copy of that section, may read and write table
// config only (nothing else, no ATTACH or PRAGMA), and its rows replace the
// section in one batch only when no row of another section resulted. 0;
// 99 when the file is missing; 2 for a script that writes elsewhere; else
// the script's or the batch's failure. The store is unchanged on failure;
// the file is never deleted here.
ResultCode zel_config_execute_section_file(const char* file_name, const char* section);

// A batch is one transaction of the calling thread: from start to end that
// thread holds the store, and the reads and writes of other threads wait
// until it ends, so a rollback takes back only the batch's own writes. A
// batch must therefore not wait for another thread that uses the store.
// Ending with success 0, or a commit that fails, rolls back and writes the
// defaults again; the rollback's or the commit's code is answered. A batch
// begun inside another of the same thread ends into it: committed with the
// outer one, or rolled back alone (the defaults stay as they were).
ResultCode zel_config_start();
ResultCode zel_config_end(uint8_t success);

ResultCode zel_config_add_text(const char* section, const char* key, const char* value);
ResultCode zel_config_add_number(const char* section, const char* key, int32_t value);
ResultCode zel_config_add_datetime(const char* section, const char* key, DateTimeRecord value);
ResultCode zel_config_add_binary(const char* section, const char* key, const void* data,
                                 uint32_t length);
ResultCode zel_config_set_text(const char* section, const char* key, const char* value);
ResultCode zel_config_set_number(const char* section, const char* key, int32_t value);
ResultCode zel_config_set_datetime(const char* section, const char* key, DateTimeRecord value);
ResultCode zel_config_set_binary(const char* section, const char* key, const void* data,
                                 uint32_t length);

// 1 for a setting whose value is a secret (passwords, keys, tokens, the PPP
// passwords, the membership key): the one test every log line that can show
// a setting's value goes through. Any section, any case.
uint8_t zel_config_is_secret_name(const char* name);

// The value as text in `size` bytes (cut when longer); 2 when absent.
ResultCode zel_config_get_text(const char* section, const char* key, char* value, size_t size);
ResultCode zel_config_get_number(const char* section, const char* key, int32_t* value);
ResultCode zel_config_get_datetime(const char* section, const char* key, DateTimeRecord* value);
// The value's bytes (at most `size`) and their count; 2 when absent.
ResultCode zel_config_get_binary(const char* section, const char* key, void* data, size_t size,
                                 uint32_t* length);

ResultCode zel_config_clear_section(const char* section);
ResultCode zel_config_remove_config(const char* section, const char* key);
ResultCode zel_config_change_section(const char* section, const char* new_section,
                                     const char* key);
ResultCode zel_config_rename(const char* section, const char* key, const char* new_key);

// A cursor of the caller's own over one section.
ResultCode zel_config_get_all_start(const char* section, DbStatement* cursor);
// 3 with key and value as texts (each cut to its size), else the step's
// result (0 at the end).
ResultCode zel_config_get_all_next(DbStatement cursor, char* key, size_t key_size, char* value,
                                   size_t value_size);
ResultCode zel_config_get_all_end(DbStatement cursor);

// A number that moves with every change of the store's rows (by any thread,
// or by SQL run on its connection): what a reader worked out from settings
// holds while the number stays the same.
uint64_t zel_config_generation();

// What a reader worked out from settings, kept until the store changes: for
// the few keys that every idle pass asks (10 ms apart). One per thread.
struct ConfigMemo {
  uint64_t generation = 0;
  bool valid = false;
  // True when the reader must read its settings again, and marks them as
  // read now. The generation is taken before the reads, so a change made
  // while they run is seen at the next call.
  bool stale() {
    const uint64_t now = zel_config_generation();
    if (valid && now == generation && now != 0) return false;
    generation = now;
    valid = true;
    return true;
  }
};

// The store's connection, for modules that share its transaction. SQL run
// on it directly takes no store lock; its changes reach the read cache
// through SQLite's change and rollback hooks.
DbConnection zel_config_connection();
