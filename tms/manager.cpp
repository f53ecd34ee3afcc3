// The terminal-management store: the enumerations the requests report, the
// version cache, the download and its resume state, installation by file
// name, the server's orders and the reset of the management state.
#include "tms/manager.h"

#include <strings.h>
#include <sys/statvfs.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/convert.h"
#include "core/debug.h"
#include "core/file.h"
#include "core/paths.h"
#include "receipt/receipt.h"
#include "receipt/template.h"
#include "security/encrypt.h"
#include "shell/fmenu.h"
#include "storage/config.h"
#include "storage/configuration.h"
#include "storage/i18n.h"
#include "settings/identity.h"
#include "storage/virtual_files.h"
#include "tms/tms.h"
#include "ui/widget.h"

namespace {

// Carries a server's file from download to installation, and lists the terminal's settings and
// versions for the requests. The name and total kept under "tms", with the bytes in
// ZEL_TMS_BUFFER_FILE, let a download go on after a break. zel_tms_manager_save_file appends to
// that buffer, zel_tms_manager_validate_saved_file compares its length and digest, and
// zel_tms_manager_update_file renames it, clears the record and passes the name to
// zel_tms_manager_special_update, which picks the installer. The total must be recorded before
// validation, which fails without it. The listings are cursors with a start, next and end call.
constexpr const char* kTms = "tms";
constexpr const char* kException = "tms-config-exception";
constexpr const char* kVirtual = "virtualversions";
constexpr const char* kApplication = "Application";
constexpr const char* kPinpadPrefix = "PP_";
constexpr size_t kTemplateNameMax = 19;
// Reported for a file whose digest cannot be had: no server version equals it.
constexpr const char* kUnknownVersion = "00000000000000000000";
// The largest file a server may send when "tms"/"file max" names no other.
constexpr uint32_t kDefaultFileMax = 64u * 1024u * 1024u;

struct VersionEntry {
  char name[ZEL_TMS_NAME_SIZE];
  char version[ZEL_TMS_VERSION_SIZE];
};

// Process-wide state reached through state(). The first count entries are in use; they are added
// one by one and emptied together by zel_tms_manager_reset_state. A full cache is no error:
// further names are hashed at each request.
struct ManagerState {
  int32_t count = 0;
  VersionEntry entries[ZEL_TMS_CACHE_ENTRIES] = {};
  // The per cent the download's wait screen shows; -1 before its first draw.
  int32_t shown_percent = -1;
};

ManagerState& state() {
  static ManagerState s;
  return s;
}

// The database files and settings of the terminal itself. Replaced under a
// running terminal they would corrupt it; fetched they would carry its keys
// and passwords off the device.
constexpr const char* kOwnFiles[] = {
    "config.db",    "report.db",       "tpl.db",      "tpl-tmp.db",      "dynamic-menu.db",
    "i18n.db",      "profiling.db",    "shift.db",    "section-tmp.db",  "deployment.conf",
    "ped.keys",     ZEL_TMS_BUFFER_FILE, ZEL_TMS_PREVIOUS_FILE,
};
constexpr const char* kDatabaseSideFiles[] = {"-journal", "-wal", "-shm"};

// The log's form of a setting's value: secrets never reach it.
const char* loggable(const char* name, const char* value) {
  return zel_tms_manager_is_secret_config(name) ? "****" : value;
}

void show_wait(const char* title_key, const char* text_key) {
  const std::string title = title_key[0] != '\0' ? zel_i18n_text(title_key) : std::string();
  zel_widget_wait_message(title.c_str(), zel_i18n_text(text_key).c_str());
}

// Opens a walk over one settings section, joined on request by values computed now from the
// device. On success the caller owns *cursor and releases it through config_cursor_end; on failure
// the new cursor is already deleted and *cursor is left as it was.
ResultCode config_cursor_start(const char* section, bool with_extras, TmsConfigCursor** cursor) {
  if (cursor == nullptr) return ZEL_FAILURE;
  auto* made = new (std::nothrow) TmsConfigCursor{};
  if (made == nullptr) return ZEL_FAILURE;
  // -1 means the stored rows are still being read; config_cursor_next sets it to 0 when they run
  // out, and from then on it indexes extra.
  made->extra_index = -1;
  if (with_extras) {
    TmsConfigEntry* extra = made->extra;
    zel_str_copy(extra[0].name, sizeof extra[0].name, "an");
    zel_sys_getAPName(extra[0].value, sizeof extra[0].value);
    zel_str_copy(extra[1].name, sizeof extra[1].name, "tt");
    zel_sys_device_model_name(extra[1].value, sizeof extra[1].value);
    made->extra_count = 2;
    if (zel_pinpad_is_active() == 1) {
      uint8_t status = 0;
      char serial[64] = {};
      if (zel_pinpad_Status(&status, extra[2].value, sizeof extra[2].value, serial, sizeof serial,
                            1000) == ZEL_OK) {
        zel_str_copy(extra[2].name, sizeof extra[2].name, "pinpadv");
        made->extra_count = 3;
      } else {
        extra[2] = TmsConfigEntry{};
      }
    }
  }
  const ResultCode opened = zel_config_get_all_start(section, &made->statement);
  if (opened != ZEL_OK) {
    delete made;
    return opened;
  }
  *cursor = made;
  return ZEL_OK;
}

bool is_extra_name(const TmsConfigCursor* cursor, const char* name) {
  for (int32_t i = 0; i < cursor->extra_count; ++i) {
    if (strcasecmp(cursor->extra[i].name, name) == 0) return true;
  }
  return false;
}

// Answers ZEL_MORE with one pair per call, first the stored rows, then the computed values, and
// ZEL_OK at the end. With extra_count 2, the last row is followed by "an", "tt" and then ZEL_OK.
ResultCode config_cursor_next(TmsConfigCursor* cursor, char* name, size_t name_size, char* value,
                              size_t value_size) {
  if (cursor == nullptr || name == nullptr || value == nullptr) return ZEL_FAILURE;
  while (cursor->extra_index < 0) {
    const ResultCode step =
        zel_config_get_all_next(cursor->statement, name, name_size, value, value_size);
    if (step != ZEL_MORE) {
      if (step != ZEL_OK) return step;
      cursor->extra_index = 0;
      break;
    }
    // A computed value replaces a stored row of the same name.
    if (!is_extra_name(cursor, name)) return ZEL_MORE;
  }
  if (cursor->extra_index >= cursor->extra_count) return ZEL_OK;
  const TmsConfigEntry& extra = cursor->extra[cursor->extra_index++];
  zel_str_copy(name, name_size, extra.name);
  zel_str_copy(value, value_size, extra.value);
  return ZEL_MORE;
}

// Accepts a null or already ended cursor, so cleanup can call it in either case; the caller's
// pointer is cleared, so a second call does nothing.
ResultCode config_cursor_end(TmsConfigCursor** cursor) {
  if (cursor == nullptr || *cursor == nullptr) return ZEL_OK;
  if ((*cursor)->statement != nullptr) zel_config_get_all_end((*cursor)->statement);
  delete *cursor;
  *cursor = nullptr;
  return ZEL_OK;
}

VersionEntry* find_cached(const char* name) {
  ManagerState& s = state();
  for (int32_t i = 0; i < s.count; ++i) {
    if (std::strcmp(s.entries[i].name, name) == 0) return &s.entries[i];
  }
  return nullptr;
}

// Deletes a file that failed its action, when the action consumes it.
ResultCode consumed_or_deleted(const char* name, ResultCode loaded, uint8_t digest) {
  if (loaded != ZEL_OK) {
    zel_file_delete(name);
    return loaded;
  }
  return zel_config_update_virtual_file(name, digest);
}

// Asks for a restart when the file's first byte is '1'; other content, or a read that does not
// finish as WholeFile::Done, gives ZEL_OK.
ResultCode install_reset_file(const char* name) {
  char head[10] = {};
  uint32_t count = sizeof head;
  ResultCode result = ZEL_OK;
  if (zel_file_read_file_auto(name, 0, head, &count) == WholeFile::Done && head[0] == '1') {
    show_wait("", "dar hale rah andazi dakheli system");
    result = ZEL_TMS_RESTART;
  }
  // Deleted in both cases, before the caller can act on ZEL_TMS_RESTART, so that the same file
  // does not ask for a restart again afterwards.
  zel_file_delete(name);
  return result;
}

ResultCode install_template(const char* name) {
  // The caller has matched the ".tpl" ending, so the length is at least 4 and the subtraction
  // cannot wrap. "sale.tpl" gives "sale"; a name of just ".tpl" gives 0 and is refused like an
  // over-long one.
  const size_t length = std::strlen(name) - 4;
  if (length == 0 || length > kTemplateNameMax) {
    ZEL_LOG(ZEL_LOG_WARNING, "Template name of %s too long", name);
    return ZEL_FAILURE;
  }
  char template_name[kTemplateNameMax + 1] = {};
  std::memcpy(template_name, name, length);
  ZEL_LOG(ZEL_LOG_INFO, "Loading %s (%s)", template_name, name);
  ResultCode result = zel_template_load(template_name, name);
  // A refused script is not kept for another try at start-up.
  result = consumed_or_deleted(name, result, 1);
  zel_receipt_init();
  return result;
}

// "file total" is kept as the text of an unsigned count, so that no size
// reads back negative.
ResultCode read_total(uint32_t* total) {
  char text[16] = {};
  const ResultCode result = zel_config_get_text(kTms, "file total", text, sizeof text);
  if (result != ZEL_OK) return result;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  // strtoull by itself accepts leading blanks and a sign, and would turn "-1" into a huge number,
  // so the first character must be a digit. "12x" fails on the leftover character, 4294967296 on
  // the range. *total is untouched on failure.
  if (text[0] < '0' || text[0] > '9' || end == nullptr || *end != '\0' || value > UINT32_MAX) {
    return ZEL_FAILURE;
  }
  *total = static_cast<uint32_t>(value);
  return ZEL_OK;
}

ResultCode write_total(uint32_t total) {
  char text[16];
  std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(total));
  return zel_config_set_text(kTms, "file total", text);
}

// The bytes the data directory can still take.
uint64_t data_dir_room() {
  struct statvfs info {};
  if (statvfs(zel_path_data_dir().c_str(), &info) != 0) return 0;
  // Widened before multiplying, so that a volume past 4 GiB does not overflow where these fields
  // have 32 bits. f_bavail leaves out the blocks reserved for privileged users.
  return static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
}

}  // namespace

uint8_t zel_tms_manager_is_valid_name(const char* name) {
  if (name == nullptr) return 0;
  const size_t length = std::strlen(name);
  return length < ZEL_TMS_NAME_SIZE ? zel_tms_manager_is_valid_name_of(name, length) : 0;
}

uint8_t zel_tms_manager_is_valid_name_of(const char* name, size_t length) {
  if (name == nullptr || length == 0) return 0;
  for (size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    // A NUL would cut the name short of what was checked; control
    // characters would forge log lines.
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return 0;
    // Two dots in a row are refused anywhere: ".." and "a..b" fail, "menu.sql" passes. The test of
    // i + 1 keeps the look-ahead inside length, as the name need not be terminated.
    if (c == '.' && i + 1 < length && name[i + 1] == '.') return 0;
  }
  return 1;
}

// Compares without regard to case. A null name counts as the terminal's own, so a caller that
// refuses own files refuses it too.
uint8_t zel_tms_manager_is_own_file(const char* name) {
  if (name == nullptr) return 1;
  for (const char* own : kOwnFiles) {
    if (strcasecmp(name, own) == 0) return 1;
    const size_t own_length = std::strlen(own);
    // Sharing a prefix is not enough: "config.db-wal" leaves "-wal" and matches, "config.db.bak"
    // leaves ".bak" and does not. A match here also proves that name has at least own_length
    // characters, so name + own_length stays inside the string.
    if (strncasecmp(name, own, own_length) != 0) continue;
    for (const char* side : kDatabaseSideFiles) {
      if (strcasecmp(name + own_length, side) == 0) return 1;
    }
  }
  return 0;
}

uint8_t zel_tms_manager_is_secret_config(const char* name) {
  return zel_config_is_secret_name(name);
}

ResultCode zel_tms_manager_config_start(TmsConfigCursor** cursor) {
  return config_cursor_start("configuration", true, cursor);
}

ResultCode zel_tms_manager_config_next(TmsConfigCursor* cursor, char* name, size_t name_size,
                                       char* value, size_t value_size) {
  return config_cursor_next(cursor, name, name_size, value, value_size);
}

ResultCode zel_tms_manager_config_end(TmsConfigCursor** cursor) {
  return config_cursor_end(cursor);
}

ResultCode zel_tms_manager_exception_config_start(TmsConfigCursor** cursor) {
  return config_cursor_start(kException, false, cursor);
}

ResultCode zel_tms_manager_exception_config_next(TmsConfigCursor* cursor, char* name,
                                                 size_t name_size, char* value,
                                                 size_t value_size) {
  return config_cursor_next(cursor, name, name_size, value, value_size);
}

ResultCode zel_tms_manager_exception_config_end(TmsConfigCursor** cursor) {
  return config_cursor_end(cursor);
}

// Opens the data directory and the virtual versions, and takes the pinpad's file list, the
// application count and the application's version in advance for zel_tms_manager_versions_next. A
// failure closes what was opened before it; *cursor is set only on full success.
ResultCode zel_tms_manager_versions_start(TmsVersionCursor** cursor) {
  if (cursor == nullptr) return ZEL_FAILURE;
  std::unique_ptr<TmsVersionCursor> made(new (std::nothrow) TmsVersionCursor{});
  if (made == nullptr) return ZEL_FAILURE;
  const std::string dir = zel_path_data_dir();
  ResultCode result = zel_file_dir_open(&made->directory, dir.c_str());
  if (result != ZEL_OK) return result;
  result = zel_config_get_all_start(kVirtual, &made->statement);
  if (result != ZEL_OK) {
    zel_file_dir_close(&made->directory);
    return result;
  }
  if (zel_pinpad_is_active() == 1) {
    uint32_t count = 0;
    const uint32_t capacity = sizeof made->pinpad_files / sizeof made->pinpad_files[0];
    // A list that fails or claims more entries than the array holds is dropped whole: pinpad_count
    // stays 0 and the listing goes on without the pinpad's files.
    if (zel_pinpad_list_files(made->pinpad_files, capacity, &count, 10000) == ZEL_OK &&
        count <= capacity) {
      made->pinpad_count = static_cast<int32_t>(count);
    }
  }
  made->application_count = zel_sys_get_system_applications_count();
  if (zel_sys_getAPVersion(&made->application_version) != ZEL_OK) {
    zel_config_get_all_end(made->statement);
    zel_file_dir_close(&made->directory);
    return ZEL_FAILURE;
  }
  *cursor = made.release();
  return ZEL_OK;
}

// Walks five sources in the order of step: files of the data directory, virtual versions, pinpad
// files, system applications and last the terminal's own application. A call that finds a pair
// returns it with ZEL_MORE; a drained source raises step and the loop tries the next one at once.
// At step 5 the answer is ZEL_OK.
ResultCode zel_tms_manager_versions_next(TmsVersionCursor* cursor, char* name, size_t name_size,
                                         char* version, size_t version_size) {
  if (cursor == nullptr || name == nullptr || version == nullptr) return ZEL_FAILURE;
  for (;;) {
    switch (cursor->step) {
      case 0: {
        char file[ZEL_DIR_NAME_SIZE] = {};
        // A read error ends this source just as its end does, so the other sources are still
        // listed.
        if (zel_file_dir_next(&cursor->directory, file, sizeof file, nullptr) != ZEL_MORE) {
          cursor->step = 1;
          break;
        }
        // Passed over because step 4 reports this name with the version the system gives; it would
        // otherwise be listed twice.
        if (std::strcmp(file, kApplication) == 0) break;
        char computed[ZEL_TMS_VERSION_SIZE] = {};
        if (zel_tms_manager_get_file_version(file, computed, 0) != ZEL_OK) {
          zel_str_copy(computed, sizeof computed, kUnknownVersion);
        }
        zel_str_copy(name, name_size, file);
        zel_str_copy(version, version_size, computed);
        return ZEL_MORE;
      }
      case 1: {
        const ResultCode step =
            zel_config_get_all_next(cursor->statement, name, name_size, version, version_size);
        if (step == ZEL_MORE) return ZEL_MORE;
        if (step != ZEL_OK) return step;
        cursor->step = 2;
        break;
      }
      case 2: {
        if (cursor->pinpad_index >= cursor->pinpad_count) {
          cursor->step = 3;
          break;
        }
        const PinpadFileEntry& file = cursor->pinpad_files[cursor->pinpad_index++];
        // The precision bounds each read by the field's size, so a field filled to its last byte
        // needs no terminator. The prefix is the one zel_tms_manager_special_update strips again:
        // "PP_x" is reported here and goes to the pinpad as "x".
        std::snprintf(name, name_size, "%s%.*s", kPinpadPrefix,
                      static_cast<int>(sizeof file.name), file.name);
        std::snprintf(version, version_size, "%.*s", static_cast<int>(sizeof file.checksum),
                      file.checksum);
        return ZEL_MORE;
      }
      case 3: {
        if (cursor->application_index >= cursor->application_count) {
          cursor->step = 4;
          break;
        }
        char app[40] = {};
        char app_version[ZEL_TMS_VERSION_SIZE] = {};
        const auto index = static_cast<uint16_t>(cursor->application_index++);
        if (zel_sys_get_system_application_info(index, app, app_version) != ZEL_OK ||
            app[0] == '\0') {
          // Leaves the switch, not the loop: the index has already moved on, so an application
          // without data or a name is skipped and the next one tried.
          break;
        }
        zel_str_copy(name, name_size, app);
        zel_str_copy(version, version_size, app_version);
        return ZEL_MORE;
      }
      case 4:
        zel_str_copy(name, name_size, kApplication);
        std::snprintf(version, version_size, "%lu",
                      static_cast<unsigned long>(cursor->application_version));
        cursor->step = 5;
        return ZEL_MORE;
      default:
        return ZEL_OK;
    }
  }
}

ResultCode zel_tms_manager_versions_end(TmsVersionCursor** cursor) {
  if (cursor == nullptr || *cursor == nullptr) return ZEL_OK;
  if ((*cursor)->statement != nullptr) zel_config_get_all_end((*cursor)->statement);
  zel_file_dir_close(&(*cursor)->directory);
  delete *cursor;
  *cursor = nullptr;
  return ZEL_OK;
}

// The version is the first 10 bytes of the file's SHA-1, written as 20 hex digits. A cached one is
// returned without looking at the file, so changed content needs a call with recompute set, as
// zel_tms_manager_update_file makes. version must have room for ZEL_TMS_VERSION_SIZE bytes.
ResultCode zel_tms_manager_get_file_version(const char* name, char* version, uint8_t recompute) {
  if (name == nullptr || version == nullptr) return ZEL_FAILURE;
  VersionEntry* cached = find_cached(name);
  if (cached != nullptr && recompute == 0) {
    zel_str_copy(version, ZEL_TMS_VERSION_SIZE, cached->version);
    return ZEL_OK;
  }
  ZEL_LOG(ZEL_LOG_INFO, "calculating hash for file '%s'", name);
  uint32_t size = 0;
  ResultCode result = zel_file_getSize(name, &size);
  if (result != ZEL_OK) return result;
  uint8_t digest[ZEL_SHA1_SIZE] = {};
  result = zel_enc_file_sha1(name, size, digest);
  if (result != ZEL_OK && !(result == ZEL_FILE_READ_FAILED && size == 0)) return result;
  char computed[ZEL_TMS_VERSION_SIZE] = {};
  zel_str_BIN2HEX(digest, 10, computed);
  zel_str_copy(version, ZEL_TMS_VERSION_SIZE, computed);
  ManagerState& s = state();
  // A name the cache cannot hold is computed every time.
  if (cached == nullptr && std::strlen(name) < ZEL_TMS_NAME_SIZE &&
      s.count < static_cast<int32_t>(ZEL_TMS_CACHE_ENTRIES)) {
    cached = &s.entries[s.count++];
    zel_str_copy(cached->name, sizeof cached->name, name);
  }
  if (cached != nullptr) zel_str_copy(cached->version, sizeof cached->version, computed);
  return ZEL_OK;
}

// Hashes each slice of up to ZEL_TMS_SLICE bytes by itself and XORs the digests. Data within one
// slice gives its plain SHA-1; two and a half slices combine three digests, the last over the
// half. The slice length is therefore part of the result: another length gives longer data another
// digest.
ResultCode zel_tms_manager_mac(const uint8_t* data, uint32_t length, uint8_t digest[20]) {
  uint8_t slice_digest[ZEL_SHA1_SIZE];
  uint32_t done = 0;
  bool first = true;
  // The test comes last so that length 0 still gets one pass and fills digest with the SHA-1 of no
  // bytes.
  do {
    const uint32_t slice = length - done < ZEL_TMS_SLICE ? length - done : ZEL_TMS_SLICE;
    hash_state sha;
    zel_hw_encrypt_SHA1Init(&sha);
    if (slice > 0) zel_hw_encrypt_SHA1Update(&sha, data + done, static_cast<uint16_t>(slice));
    zel_hw_encrypt_SHA1Final(slice_digest, &sha);
    for (size_t i = 0; i < ZEL_SHA1_SIZE; ++i) {
      digest[i] = first ? slice_digest[i] : static_cast<uint8_t>(digest[i] ^ slice_digest[i]);
    }
    first = false;
    done += slice;
  } while (done < length);
  return ZEL_OK;
}

// Gives the digest zel_tms_manager_mac would give for the file's first length bytes, with one
// slice in memory at a time. After a failure part way digest may hold a partial result, so it
// counts only with ZEL_OK.
ResultCode zel_tms_manager_file_mac(const char* name, uint32_t length, uint8_t digest[20]) {
  zel_debug_silent(1);
  ZelFile file = nullptr;
  const ResultCode opened = zel_file_open(name, 255, &file, 1);
  zel_debug_silent(0);
  if (opened != ZEL_OK) return opened;
  std::unique_ptr<uint8_t[]> slice(new (std::nothrow) uint8_t[ZEL_TMS_SLICE]);
  if (slice == nullptr) {
    zel_file_close(file);
    return ZEL_FAILURE;
  }
  uint8_t slice_digest[ZEL_SHA1_SIZE];
  uint32_t done = 0;
  bool first = true;
  ResultCode result = ZEL_OK;
  do {
    const uint32_t want = length - done < ZEL_TMS_SLICE ? length - done : ZEL_TMS_SLICE;
    uint32_t held = 0;
    // A read may bring fewer bytes than asked, and the slices must be filled for the cuts to fall
    // where zel_tms_manager_mac makes them. A count of 0 means the file is shorter than length; it
    // ends as a read failure instead of looping on.
    while (held < want) {
      uint32_t count = want - held;
      if (zel_file_read(file, slice.get() + held, &count) != ZEL_OK || count == 0) {
        result = ZEL_FILE_READ_FAILED;
        break;
      }
      held += count;
    }
    if (result != ZEL_OK) break;
    zel_tms_manager_mac(slice.get(), want, slice_digest);
    for (size_t i = 0; i < ZEL_SHA1_SIZE; ++i) {
      digest[i] = first ? slice_digest[i] : static_cast<uint8_t>(digest[i] ^ slice_digest[i]);
    }
    first = false;
    done += want;
  } while (done < length);
  zel_file_close(file);
  return result;
}

uint8_t zel_tms_manager_is_application(const char* name) {
  return zel_tms_manager_is_application_file(name);
}

uint8_t zel_tms_manager_is_application_file(const char* name) {
  return name != nullptr && std::strcmp(name, kApplication) == 0 ? 1 : 0;
}

// Tells how far an unfinished download got. The count is the buffer file's present size, not a
// stored number, so it follows what was really written; a buffer that cannot be measured counts as
// 0.
ResultCode zel_tms_manager_get_resume_data(char* name, size_t name_size, uint32_t* count) {
  if (name == nullptr || count == nullptr) return ZEL_FAILURE;
  const ResultCode result = zel_config_get_text(kTms, "file name", name, name_size);
  if (result != ZEL_OK) return result;
  *count = 0;
  if (zel_file_getSize(ZEL_TMS_BUFFER_FILE, count) != ZEL_OK) *count = 0;
  return ZEL_OK;
}

// A null name forgets the download but leaves the buffer file in place. The name already stored
// keeps its bytes and its recorded total, so the download can resume; another name drops the
// buffer and records both anew.
ResultCode zel_tms_manager_set_resume_data(const char* name, uint32_t total) {
  ResultCode result = ZEL_OK;
  if (name == nullptr) {
    zel_config_remove_config(kTms, "file name");
    zel_config_remove_config(kTms, "file total");
  } else {
    char stored[ZEL_TMS_NAME_SIZE + 1] = {};
    if (zel_config_get_text(kTms, "file name", stored, sizeof stored) != ZEL_OK ||
        std::strcmp(stored, name) != 0) {
      // The buffer goes first: a stale partial file must never pass for the
      // new name's bytes.
      // Removed without asking whether it exists: asking follows a link,
      // and a dangling one would stay. Nothing there is the usual answer.
      zel_file_delete(ZEL_TMS_BUFFER_FILE);
      result = zel_config_set_text(kTms, "file name", name);
      if (result == ZEL_OK) {
        result = write_total(total);
      }
    }
  }
  zel_tms_manager_clear_percent();
  return result;
}

// Checks the declared size of a delivery. A name equal to the stored one, with a readable total,
// is a resume: with a total of 1000 and 400 bytes held, declared must be 600. Otherwise declared
// stands for the whole file.
ResultCode zel_tms_manager_admit_download(const char* name, uint32_t declared) {
  if (name == nullptr) return ZEL_FAILURE;
  char stored[ZEL_TMS_NAME_SIZE + 1] = {};
  uint32_t total = 0;
  uint32_t held = 0;
  const bool resumed = zel_config_get_text(kTms, "file name", stored, sizeof stored) == ZEL_OK &&
                       std::strcmp(stored, name) == 0 && read_total(&total) == ZEL_OK;
  if (resumed) {
    if (zel_file_getSize(ZEL_TMS_BUFFER_FILE, &held) != ZEL_OK) held = 0;
    // The server sends what is still owed, no more and no less.
    if (held > total || declared != total - held) {
      ZEL_LOG(ZEL_LOG_WARNING, "resumed %s refused: %lu bytes sent, %lu owed", name,
              static_cast<unsigned long>(declared),
              static_cast<unsigned long>(held > total ? 0 : total - held));
      // A mismatch gives up the resume: with buffer and record gone, the next attempt counts as a
      // new download.
      if (zel_file_exist(ZEL_TMS_BUFFER_FILE) == ZEL_OK) zel_file_delete(ZEL_TMS_BUFFER_FILE);
      zel_tms_manager_set_resume_data(nullptr, 0);
      return ZEL_FAILURE;
    }
  }
  int32_t configured = 0;
  const uint32_t limit =
      zel_config_get_number(kTms, "file max", &configured) == ZEL_OK && configured > 0
          ? static_cast<uint32_t>(configured)
          : kDefaultFileMax;
  // The limit is held against the whole file, the free room only against the bytes still to come,
  // since those already held take up their space.
  const uint32_t whole = resumed ? total : declared;
  const uint64_t room = data_dir_room();
  if (whole > limit || declared > room) {
    ZEL_LOG(ZEL_LOG_WARNING, "%s refused: %lu bytes, at most %lu allowed, %llu free", name,
            static_cast<unsigned long>(whole), static_cast<unsigned long>(limit),
            static_cast<unsigned long long>(room));
    return ZEL_FAILURE;
  }
  return ZEL_OK;
}

// Opens, appends and closes in each call, so between passes the buffer's size is the point from
// which a download can resume.
ResultCode zel_tms_manager_save_file(const uint8_t* data, uint32_t length) {
  if (data == nullptr && length > 0) return ZEL_FAILURE;
  ZelFile file = nullptr;
  // The server's bytes follow no link planted under the buffer's name.
  ResultCode result = zel_file_open_private(ZEL_TMS_BUFFER_FILE, PrivateWrite::Append, &file);
  if (result != ZEL_OK) return result;
  if (length > 0) result = zel_file_write(file, data, length);
  const ResultCode closed = zel_file_close(file);
  if (result == ZEL_OK) result = closed;
  if (result != ZEL_OK) return result;
  uint32_t size = 0;
  uint32_t total = 0;
  zel_file_getSize(ZEL_TMS_BUFFER_FILE, &size);
  if (read_total(&total) != ZEL_OK) total = 0;
  zel_widget_set_progress(size, total);
  // The progress value is drawn by a message screen only, and nothing else
  // draws while the main thread receives: the wait screen is drawn again,
  // once per whole per cent so that a file in many passes does not flicker.
  const double progress = zel_widget_get_progress();
  if (progress >= 0) {
    // The fraction is cut off, so passes at 41.2 and 41.9 per cent draw the screen once.
    const int32_t percent = static_cast<int32_t>(progress);
    if (percent != state().shown_percent) {
      state().shown_percent = percent;
      show_wait("be rooz resani system", "dar hale daryaft etelaat");
    }
  }
  return ZEL_OK;
}

// Fails when no total is recorded. On a digest mismatch both digests are logged, and the buffer
// and its record stay as they are for the caller to deal with.
ResultCode zel_tms_manager_validate_saved_file(const uint8_t expected[20]) {
  uint32_t total = 0;
  ResultCode result = read_total(&total);
  if (result != ZEL_OK) return result;
  // The whole buffer is installed: the digest must cover every byte of it.
  uint32_t size = 0;
  if (zel_file_getSize(ZEL_TMS_BUFFER_FILE, &size) != ZEL_OK || size != total) {
    ZEL_LOG(ZEL_LOG_WARNING, "download holds %lu bytes, %lu expected",
            static_cast<unsigned long>(size), static_cast<unsigned long>(total));
    return ZEL_FAILURE;
  }
  uint8_t digest[ZEL_SHA1_SIZE] = {};
  result = zel_tms_manager_file_mac(ZEL_TMS_BUFFER_FILE, total, digest);
  if (result != ZEL_OK) return result;
  if (std::memcmp(digest, expected, ZEL_SHA1_SIZE) == 0) return ZEL_OK;
  char hex[2 * ZEL_SHA1_SIZE + 1];
  ZEL_LOG(ZEL_LOG_WARNING, "Invalid mac!");
  zel_str_BIN2HEX(digest, ZEL_SHA1_SIZE, hex);
  ZEL_LOG(ZEL_LOG_WARNING, "file mac: %s", hex);
  zel_str_BIN2HEX(expected, ZEL_SHA1_SIZE, hex);
  ZEL_LOG(ZEL_LOG_WARNING, "expected mac: %s", hex);
  return ZEL_FAILURE;
}

void zel_tms_manager_clear_percent() {
  zel_widget_set_progress(0, 0);
  // -1 equals no real per cent, so the next download draws its screen at the first pass, even at
  // 0.
  state().shown_percent = -1;
}

// Gives the finished buffer its final name and installs it. A file already there is kept as
// ZEL_TMS_PREVIOUS_FILE and renamed back if the buffer cannot take its place. No digest is
// compared here, so zel_tms_manager_validate_saved_file has to come first.
ResultCode zel_tms_manager_update_file(const char* name) {
  if (zel_tms_manager_is_valid_name(name) == 0 || zel_tms_manager_is_own_file(name) == 1) {
    return ZEL_FAILURE;
  }
  // The delivered data reaches storage before it takes the name, and the
  // new name before the file is installed: a power cut leaves the old file
  // or the whole new one.
  const ResultCode flushed = zel_file_sync_file(ZEL_TMS_BUFFER_FILE);
  if (flushed != ZEL_OK) return flushed;
  bool moved = false;
  if (zel_file_exist(name) == ZEL_OK) {
    const ResultCode kept = zel_file_rename(name, ZEL_TMS_PREVIOUS_FILE);
    if (kept != ZEL_OK) return kept;
    moved = true;
  }
  const ResultCode result = zel_file_rename(ZEL_TMS_BUFFER_FILE, name);
  if (result != ZEL_OK) {
    if (moved) zel_file_rename(ZEL_TMS_PREVIOUS_FILE, name);
    return result;
  }
  // The data is on storage; only the new name may be lost to a power cut.
  if (zel_file_sync_dir() != ZEL_OK) ZEL_LOG(ZEL_LOG_WARNING, "%s renamed, not flushed", name);
  char version[ZEL_TMS_VERSION_SIZE] = {};
  // The cache may still hold the replaced file's digest, hence the forced recompute.
  zel_tms_manager_get_file_version(name, version, 1);
  // The buffer has just become the installed file, so its record is cleared before the install: a
  // restart during that step must not find a download to resume.
  zel_tms_manager_set_resume_data(nullptr, 0);
  return zel_tms_manager_special_update(name);
}

// Chooses the action by exact, case-sensitive name, then by prefix, then by ending; a file that
// matches none is kept and gives ZEL_OK. The order counts: "PP_x.tpl" goes to the pinpad, not to
// the templates.
ResultCode zel_tms_manager_special_update(const char* name) {
  if (name == nullptr) return ZEL_FAILURE;
  if (zel_tms_manager_is_application(name) == 1) {
    show_wait("", "dar hale be rooz resani");
    // "connect" reads 1 for as long as the update call runs, and stays 1 in the settings if the
    // terminal stops before that call returns.
    zel_config_set_number(kTms, "connect", 1);
    zel_tms_manager_set_resume_data(nullptr, 0);
    const ResultCode result = zel_sys_update_application(name);
    zel_config_set_number(kTms, "connect", 0);
    return result;
  }
  if (std::strcmp(name, "FW.tar.gz") == 0) {
    show_wait("be rooz resani system", "dar hale rah andazi dakheli system");
    zel_tms_manager_update_firmware(name);
    return ZEL_OK;
  }
  if (std::strcmp(name, "tmsmenu.zkg") == 0) {
    const ResultCode loaded = zel_menu_load_tms_menu(name);
    ZEL_LOG(ZEL_LOG_INFO, "load TMS-menu: %d", loaded);
    return consumed_or_deleted(name, loaded, 0);
  }
  if (std::strcmp(name, "menu.sql") == 0) {
    const ResultCode loaded = zel_menu_update(name);
    ZEL_LOG(ZEL_LOG_INFO, "load menu file: %d", loaded);
    return consumed_or_deleted(name, loaded, 0);
  }
  if (std::strcmp(name, "issuer.sql") == 0) {
    const ResultCode loaded = zel_config_execute_section_file(name, "issuer");
    ZEL_LOG(ZEL_LOG_INFO, "load issuer file: %d", loaded);
    return consumed_or_deleted(name, loaded, 1);
  }
  if (std::strcmp(name, "reset.zel") == 0) return install_reset_file(name);
  if (zel_str_starts_with(name, kPinpadPrefix)) {
    if (zel_pinpad_is_active() != 1) return ZEL_PINPAD_221;
    show_wait("be rooz resani system", "dar hale rah andazi dakheli system");
    return zel_pinpad_update(name + std::strlen(kPinpadPrefix), name, 10000);
  }
  if (zel_str_ends_with(name, ".tpl")) return install_template(name);
  return ZEL_OK;
}

ResultCode zel_tms_manager_update_firmware(const char*) { return ZEL_OK; }

void zel_tms_manager_remove_fw_files() {}

void zel_tms_manager_remove_application_file() {
  if (zel_file_exist(kApplication) == ZEL_OK) zel_file_delete(kApplication);
}

// An empty version deletes whatever the content; otherwise the file goes only while its version
// equals the one named. A file with another version, one whose version cannot be had, and one of
// the terminal's own are kept and still answer ZEL_OK, so that result does not prove a deletion.
ResultCode zel_tms_manager_delete_file(const char* name, const char* version) {
  if (name == nullptr || version == nullptr) return ZEL_FAILURE;
  ZEL_LOG(ZEL_LOG_INFO, "delete file: %s, version: %s", name, version);
  if (zel_tms_manager_is_own_file(name) == 1) {
    ZEL_LOG(ZEL_LOG_WARNING, "%s belongs to the terminal: not deleted", name);
    return ZEL_OK;
  }
  if (version[0] == '\0') return zel_file_delete(name);
  char current[ZEL_TMS_VERSION_SIZE] = {};
  if (zel_tms_manager_get_file_version(name, current, 0) != ZEL_OK) return ZEL_OK;
  if (std::strcmp(current, version) != 0) return ZEL_OK;
  return zel_file_delete(name);
}

// Records the name for zel_tms_manager_get_sending_file to read back. Refusing an own file also
// answers ZEL_OK, and a name stored earlier stays.
ResultCode zel_tms_manager_set_upload_file(const char* name) {
  if (name == nullptr) return ZEL_FAILURE;
  ZEL_LOG(ZEL_LOG_INFO, "upload file: %s", name);
  if (zel_tms_manager_is_own_file(name) == 1) {
    ZEL_LOG(ZEL_LOG_WARNING, "%s belongs to the terminal: not sent", name);
    return ZEL_OK;
  }
  return zel_config_set_text(kTms, "upload name", name);
}

ResultCode zel_tms_manager_get_sending_file(char* name, size_t size) {
  return zel_config_get_text(kTms, "upload name", name, size);
}

ResultCode zel_tms_manager_schedule(DateTimeRecord when) {
  return zel_config_set_datetime(kTms, "schedule", when);
}

ResultCode zel_tms_manager_set_config(const char* name, const char* value) {
  return zel_config_updateConfiguration(name, value);
}

uint8_t zel_tms_manager_send_config(const char* name) {
  if (name == nullptr) return 0;
  char lower[32] = {};
  // The filters are asked with the lower-case form. Leaving the zeroed array's last byte out of
  // the size keeps the text terminated even when the copy fills the rest.
  zel_str_toLowerCase(name, lower, sizeof lower - 1);
  // Only a filter's 1 leaves a setting out.
  if (zel_config_tms_config_is_unused(lower) == 1) return 0;
  if (zel_config_tms_config_is_unsupported(lower) == 1) return 0;
  return 1;
}

// Adds or replaces one exception setting under the lower-case form of its name. The log line comes
// before the null check, so it puts an empty text in place of a null.
ResultCode zel_tms_manager_update_exception_config(const char* name, const char* value) {
  ZEL_LOG(ZEL_LOG_INFO, "updating exception config: %s=%s", name != nullptr ? name : "",
          value != nullptr ? loggable(name, value) : "");
  if (name == nullptr || value == nullptr) return ZEL_FAILURE;
  char key[ZEL_TMS_NAME_SIZE] = {};
  zel_str_toLowerCase(name, key, sizeof key - 1);
  char stored[8] = {};
  // The stored text is not used: the read only decides whether the log line appears, and the
  // setting is written either way.
  if (zel_config_get_text(kException, key, stored, sizeof stored) != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_INFO, "exception config does not exist! trying to add it...");
  }
  return zel_config_set_text(kException, key, value);
}

ResultCode zel_tms_manager_post_finish() { return ZEL_OK; }

void zel_tms_manager_reset_state() { state() = ManagerState{}; }

// Drops the download's record and files, the upload order and the flags, and counts this moment as
// the last connection. "schedule" stays, as do the version cache and the shown per cent, which
// zel_tms_manager_reset_state clears.
ResultCode zel_tms_reset() {
  ZEL_LOG(ZEL_LOG_INFO, "reset tms ...");
  DateTimeRecord now{};
  zel_sys_get_datetime(&now);
  zel_config_set_datetime(kTms, "last connect", now);
  for (const char* key : {"file name", "file total", "upload name", "connect", "need update"}) {
    zel_config_remove_config(kTms, key);
  }
  for (const char* file : {ZEL_TMS_BUFFER_FILE, ZEL_TMS_PREVIOUS_FILE}) {
    if (zel_file_exist(file) == ZEL_OK) zel_file_delete(file);
  }
  return ZEL_OK;
}
