// The terminal's side of terminal management: what the requests report (file
// versions, settings, the download under way) and what the server's orders
// do (saving, checking and installing files, deleting, uploads, schedules,
// settings). All state lives in the configuration store, sections "tms",
// "tms-config-exception" and "virtualversions", and in the data directory.
// Main thread only: the version cache is not locked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/file.h"
#include "core/result.h"
#include "core/system.h"
#include "security/hw_encrypt.h"
#include "security/pinpad.h"
#include "storage/database.h"

// File names the server sends hold at most 39 characters.
inline constexpr size_t ZEL_TMS_NAME_SIZE = 40;
inline constexpr size_t ZEL_TMS_VERSION_SIZE = 44;
inline constexpr size_t ZEL_TMS_CACHE_ENTRIES = 128;
// The digest's slice: the most one SHA-1 update takes.
inline constexpr uint32_t ZEL_TMS_SLICE = 65535;

inline constexpr const char* ZEL_TMS_BUFFER_FILE = "tmsbuff.zel";
inline constexpr const char* ZEL_TMS_PREVIOUS_FILE = "tmstmp.zel";

// Exchange statuses, carried in a ResultCode.
inline constexpr ResultCode ZEL_TMS_MORE_DATA = 0x7E00;
inline constexpr ResultCode ZEL_TMS_FINISHED = 0x7E01;
inline constexpr ResultCode ZEL_TMS_RESTART = 0x7E02;

struct TmsConfigEntry {
  char name[32];
  char value[128];
};

struct TmsConfigCursor {
  DbStatement statement;
  TmsConfigEntry extra[5];
  int32_t extra_count;
  int32_t extra_index;   // -1 while the stored rows are handed out
};

struct TmsVersionCursor {
  DirListing directory;
  DbStatement statement;
  PinpadFileEntry pinpad_files[ZEL_PINPAD_FILE_LIST_MAX];
  int32_t pinpad_index;
  int32_t pinpad_count;
  uint32_t application_index;
  uint32_t application_count;
  uint32_t application_version;
  uint32_t step;   // 0 files, 1 virtual versions, 2 pin pad, 3 system apps, 4 app, 5 done
};

// Enumerations: start hands out a cursor (2 when memory is short), next
// answers 3 with an entry, 0 at the end, or a failure, end frees (0).
ResultCode zel_tms_manager_config_start(TmsConfigCursor** cursor);
ResultCode zel_tms_manager_config_next(TmsConfigCursor* cursor, char* name, size_t name_size,
                                       char* value, size_t value_size);
ResultCode zel_tms_manager_config_end(TmsConfigCursor** cursor);
ResultCode zel_tms_manager_exception_config_start(TmsConfigCursor** cursor);
ResultCode zel_tms_manager_exception_config_next(TmsConfigCursor* cursor, char* name,
                                                 size_t name_size, char* value,
                                                 size_t value_size);
ResultCode zel_tms_manager_exception_config_end(TmsConfigCursor** cursor);
ResultCode zel_tms_manager_versions_start(TmsVersionCursor** cursor);
ResultCode zel_tms_manager_versions_next(TmsVersionCursor* cursor, char* name, size_t name_size,
                                         char* version, size_t version_size);
ResultCode zel_tms_manager_versions_end(TmsVersionCursor** cursor);

// The 20-digit version of a data-directory file, from the cache unless
// `recompute` is set; a size or digest failure is answered and leaves the
// cache and `version` (ZEL_TMS_VERSION_SIZE bytes) unchanged.
ResultCode zel_tms_manager_get_file_version(const char* name, char* version, uint8_t recompute);
// The slice digest: SHA-1 of each 65,535-byte slice XORed into the first's.
ResultCode zel_tms_manager_mac(const uint8_t* data, uint32_t length, uint8_t digest[20]);
// The same over the first `length` bytes of a data-directory file; the open's
// failure, or 94 when the file ends early.
ResultCode zel_tms_manager_file_mac(const char* name, uint32_t length, uint8_t digest[20]);
uint8_t zel_tms_manager_is_application(const char* name);
uint8_t zel_tms_manager_is_application_file(const char* name);

// 1 for a name the server may use for a file: 1 to 39 characters, no '/',
// no '\\', no "..", no control character.
uint8_t zel_tms_manager_is_valid_name(const char* name);
// The same rule over `length` bytes as they came from a peer, without the
// length limit (each link has its own): a NUL among them refuses the name,
// which would be cut short of what was checked.
uint8_t zel_tms_manager_is_valid_name_of(const char* name, size_t length);
// 1 for the terminal's own files (its databases, deployment data, PED key
// file and the download's working files), which the server never replaces,
// deletes or fetches.
uint8_t zel_tms_manager_is_own_file(const char* name);

// The download under way: "file name" (its failure is answered) and the
// bytes "tmsbuff.zel" holds (0 when it cannot be read).
ResultCode zel_tms_manager_get_resume_data(char* name, size_t name_size, uint32_t* count);
// Another name starts a download afresh (stale buffer deleted); the stored
// name changes nothing; none forgets the download. 0, or the store's code.
ResultCode zel_tms_manager_set_resume_data(const char* name, uint32_t total);
// Whether a file the server declares at `declared` bytes (digest left out)
// may be received: a new one within "tms"/"file max" (64 MiB when not set)
// and the data directory's free room; a resumed one (the stored name) only
// when it brings exactly the bytes still owed, else the download is dropped.
// 0, or 2 after logging why.
ResultCode zel_tms_manager_admit_download(const char* name, uint32_t declared);
ResultCode zel_tms_manager_save_file(const uint8_t* data, uint32_t length);
// 0 when the buffer holds exactly "file total" bytes and their digest equals
// `expected`; 2 on a mismatch, else the digest's failure.
ResultCode zel_tms_manager_validate_saved_file(const uint8_t expected[20]);
void zel_tms_manager_clear_percent();
// Moves the buffer under `name` (the previous file kept as "tmstmp.zel" and
// restored when the move fails) and runs its action; the action's result,
// 0x7E02 included.
ResultCode zel_tms_manager_update_file(const char* name);
ResultCode zel_tms_manager_special_update(const char* name);
ResultCode zel_tms_manager_update_firmware(const char* name);
void zel_tms_manager_remove_fw_files();
void zel_tms_manager_remove_application_file();

// Server orders.
ResultCode zel_tms_manager_delete_file(const char* name, const char* version);
ResultCode zel_tms_manager_set_upload_file(const char* name);
ResultCode zel_tms_manager_get_sending_file(char* name, size_t size);
ResultCode zel_tms_manager_schedule(DateTimeRecord when);
// 1 when the setting is reported to the server, 0 for the names the
// configuration leaves out (unused or unsupported).
uint8_t zel_tms_manager_send_config(const char* name);
ResultCode zel_tms_manager_update_exception_config(const char* name, const char* value);
ResultCode zel_tms_manager_post_finish();

// 1 for a setting whose value is a secret and never reaches the log.
uint8_t zel_tms_manager_is_secret_config(const char* name);

// Forgets the version cache, for tests.
void zel_tms_manager_reset_state();
