// The management protocol: request frames built from the store's state, and
// the streaming parser of responses that hands each payload to the store.
#include "tms/protocol.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/convert.h"
#include "core/debug.h"
#include "core/system.h"
#include "storage/config.h"
#include "tms/tms.h"

namespace {

// SHA-1 length, shared by the frame's closing digest, the digest behind a received file and the
// two key hashes.
constexpr size_t kDigestSize = 20;
constexpr size_t kBlockHead = 7;   // "0", length, type
constexpr size_t kNameField = 128;
constexpr size_t kValueField = 4096;
// The payload separators that close a version of a delete or get list.
constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kUnitSeparator = 0x1F;

// Lives outside the single response objects because it counts across them: how many responses in a
// row ended without a payload.
struct ProtocolState {
  int32_t empty_responses = 0;
};

ProtocolState& state() {
  static ProtocolState s;
  return s;
}

// Big-endian whatever the processor's order: 0x0102 is written as 00 00 01 02. get_u32 is the
// inverse.
void put_u32(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value >> 24);
  out[1] = static_cast<uint8_t>(value >> 16);
  out[2] = static_cast<uint8_t>(value >> 8);
  out[3] = static_cast<uint8_t>(value);
}

// Each byte is widened before its shift; a plain uint8_t would be promoted to signed int, and a
// first byte of 0x80 or more would run into the sign bit.
uint32_t get_u32(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) << 24 | static_cast<uint32_t>(in[1]) << 16 |
         static_cast<uint32_t>(in[2]) << 8 | in[3];
}

// The room a filler writes into: at most `capacity` bytes from `data`.
struct Writer {
  uint8_t* data;
  size_t capacity;
  size_t length = 0;
  // Sticky: after one write that does not fit, later ones are refused too, even short ones.
  // Fillers can therefore write freely and test the flag once at the end.
  bool overflow = false;

  // All or nothing: a piece that does not fit is not written in part. The test subtracts instead
  // of adding because length never exceeds capacity, so it cannot wrap for a huge count.
  void bytes(const void* from, size_t count) {
    if (overflow || count > capacity - length) {
      overflow = true;
      return;
    }
    std::memcpy(data + length, from, count);
    length += count;
  }
  void text(const char* from) { bytes(from, std::strlen(from)); }
  void put(uint8_t value) { bytes(&value, 1); }
  void u32(uint32_t value) {
    uint8_t raw[4];
    put_u32(raw, value);
    bytes(raw, sizeof raw);
  }
  // Drops the separator closing the last entry.
  void drop_last(uint8_t separator) {
    // Entries are each written with a closing separator, so the last one is one too many. An empty
    // list has nothing to drop, and after an overflow the last byte may belong to an entry that
    // was cut off.
    if (!overflow && length > 0 && data[length - 1] == separator) --length;
  }
};

using Filler = ResultCode (*)(Writer& out);

// Block content is name, GS, a four-byte count and the file's bytes. The count is known only after
// the read, so its place is filled with zero first and patched afterwards.
ResultCode zel_tms_protocol_fill_upload_file(Writer& out) {
  char name[64] = {};
  if (zel_tms_manager_get_sending_file(name, sizeof name) != ZEL_OK || name[0] == '\0') {
    return ZEL_FAILURE;
  }
  // The name was stored earlier by a server order, so it is checked again here before the file's
  // content leaves the terminal.
  if (zel_tms_manager_is_valid_name(name) == 0 || zel_tms_manager_is_own_file(name) == 1) {
    ZEL_LOG(ZEL_LOG_WARNING, "%s is not sent", name);
    return ZEL_FAILURE;
  }
  out.text(name);
  out.put(ZEL_TMS_GS);
  const size_t count_at = out.length;
  out.u32(0);
  // Checked before the direct read below, which writes past the Writer's own bounds check and
  // needs length to be a true offset.
  if (out.overflow) return ZEL_FAILURE;
  uint32_t count = ZEL_TMS_UPLOAD_MAX;
  // The read is limited by both the upload maximum and the room left in the frame, so the direct
  // write stays inside the block.
  if (out.capacity - out.length < count) count = static_cast<uint32_t>(out.capacity - out.length);
  if (zel_file_read_file_auto(name, 0, out.data + out.length, &count) != WholeFile::Done) {
    return ZEL_FAILURE;
  }
  put_u32(out.data + count_at, count);
  out.length += count;
  return ZEL_OK;
}

// Tells the server which file is half received and how many bytes of it the buffer already holds,
// so that it can send the rest.
ResultCode zel_tms_protocol_fill_resume(Writer& out) {
  char name[ZEL_TMS_NAME_SIZE + 24] = {};
  uint32_t count = 0;
  const ResultCode result = zel_tms_manager_get_resume_data(name, sizeof name, &count);
  if (result != ZEL_OK) return result;
  out.text(name);
  out.put(ZEL_TMS_GS);
  out.u32(count);
  return out.overflow ? ZEL_FAILURE : ZEL_OK;
}

ResultCode zel_tms_protocol_fill_file_versions(Writer& out) {
  TmsVersionCursor* cursor = nullptr;
  ResultCode result = zel_tms_manager_versions_start(&cursor);
  if (result != ZEL_OK) return result;
  char name[kNameField];
  char version[ZEL_TMS_VERSION_SIZE];
  while ((result = zel_tms_manager_versions_next(cursor, name, sizeof name, version,
                                                 sizeof version)) == ZEL_MORE) {
    ZEL_LOG(ZEL_LOG_INFO, "File version: %s = %s", name, version);
    out.text(name);
    out.put(ZEL_TMS_GS);
    out.text(version);
    out.put(ZEL_TMS_FS);
  }
  // The cursor is freed before the result is looked at, so a failure in the middle of the list
  // does not leak it. Such a failure drops the whole block instead of sending a partial list.
  zel_tms_manager_versions_end(&cursor);
  if (result != ZEL_OK) return result;
  out.drop_last(ZEL_TMS_FS);
  return out.overflow ? ZEL_FAILURE : ZEL_OK;
}

ResultCode zel_tms_protocol_get_sign_key_hash(uint8_t hash[kDigestSize]) {
  return zel_sys_get_key_hash(1, hash);
}

ResultCode zel_tms_protocol_get_enc_key_hash(uint8_t hash[kDigestSize]) {
  return zel_sys_get_key_hash(0, hash);
}

// Reports the key hashes as two more settings at the end of the configuration block. A key whose
// hash cannot be read is left out without failing the block.
void zel_tms_protocol_fill_key_hash(Writer& out) {
  struct Source {
    const char* name;
    const char* log;
    ResultCode (*hash)(uint8_t*);
  };
  constexpr Source sources[] = {
      {"KEY_SIGN", "sign key hash: %s", zel_tms_protocol_get_sign_key_hash},
      {"KEY_ENC", "enc key hash: %s", zel_tms_protocol_get_enc_key_hash},
  };
  for (const Source& source : sources) {
    uint8_t hash[kDigestSize] = {};
    if (source.hash(hash) != ZEL_OK) continue;
    char hex[2 * kDigestSize + 1];
    zel_str_BIN2HEX(hash, kDigestSize, hex);
    ZEL_LOG(ZEL_LOG_INFO, source.log, hex);
    out.text(source.name);
    out.put(ZEL_TMS_GS);
    out.text(hex);
    out.put(ZEL_TMS_FS);
  }
}

// Upper-cases the caller's buffer in place, so any check that needs the name as stored has to come
// before this call.
void append_setting(Writer& out, char* name, const char* value) {
  zel_str_toUpperCase(name);
  out.text(name);
  out.put(ZEL_TMS_GS);
  out.text(value);
  out.put(ZEL_TMS_FS);
}

// Sends the reportable settings, then the exception list, then the key hashes, all as name GS
// value FS. Settings that send_config refuses are left out of the first part; extract_config puts
// such names on the exception list when the server sets them, and that is how they come back to it
// here.
ResultCode zel_tms_protocol_fill_configs(Writer& out) {
  TmsConfigCursor* settings = nullptr;
  TmsConfigCursor* exceptions = nullptr;
  ResultCode result = zel_tms_manager_config_start(&settings);
  if (result != ZEL_OK) return result;
  result = zel_tms_manager_exception_config_start(&exceptions);
  if (result != ZEL_OK) {
    // The first cursor is already open, so it has to be released on this way out.
    zel_tms_manager_config_end(&settings);
    return result;
  }
  char name[kNameField];
  char value[kValueField];
  int32_t saved = 0;
  while (zel_tms_manager_config_next(settings, name, sizeof name, value, sizeof value) ==
         ZEL_MORE) {
    // Only the log line is masked; the frame carries the real value. The name is tested before
    // append_setting changes its case.
    const char* shown = zel_tms_manager_is_secret_config(name) ? "****" : value;
    if (zel_tms_manager_send_config(name) == 0) {
      ZEL_LOG(ZEL_LOG_INFO, "We are skipping  configuration: %s = %s", name, shown);
      saved += static_cast<int32_t>(std::strlen(name) + std::strlen(value) + 1);
      continue;
    }
    ZEL_LOG(ZEL_LOG_INFO, "Configuration: %s = %s", name, shown);
    append_setting(out, name, value);
  }
  while (zel_tms_manager_exception_config_next(exceptions, name, sizeof name, value,
                                               sizeof value) == ZEL_MORE) {
    const char* shown = zel_tms_manager_is_secret_config(name) ? "****" : value;
    zel_str_toUpperCase(name);
    ZEL_LOG(ZEL_LOG_INFO, "Exception Configuration: %s = %s", name, shown);
    append_setting(out, name, value);
    // The exceptions are paid for out of what the skipped settings saved, so the logged total can
    // be negative.
    saved -= static_cast<int32_t>(std::strlen(name) + std::strlen(value) + 1);
  }
  ZEL_LOG(ZEL_LOG_INFO, "we have saved %d bytes from configuration", saved);
  zel_tms_protocol_fill_key_hash(out);
  out.drop_last(ZEL_TMS_FS);
  zel_tms_manager_config_end(&settings);
  zel_tms_manager_exception_config_end(&exceptions);
  return out.overflow ? ZEL_FAILURE : ZEL_OK;
}

// Writes one block at the request's position; a block whose filler fails
// leaves the position as it was, so the block is simply absent.
void zel_tms_protocol_fill_data(ZelTmsRequest* request, uint16_t type, Filler filler) {
  // Block layout is '0', four bytes of payload length, two bytes of type, the payload and RS. The
  // position moves only at the very end, so bytes written by a failed filler are overwritten by
  // the next block or by the digest.
  const uint32_t start = request->position;
  // Room for the block's head, its RS and the frame's digest.
  if (ZEL_TMS_FRAME_CAPACITY - start < kBlockHead + 1 + kDigestSize) return;
  uint8_t* block = request->data + start;
  block[0] = '0';
  block[5] = static_cast<uint8_t>(type >> 8);
  block[6] = static_cast<uint8_t>(type);
  ZEL_LOG(ZEL_LOG_INFO, "Filling type: 0x%x", type);
  // The RS and the frame's digest are kept out of the filler's reach. This keeps the position at
  // least 20 bytes short of the capacity after each block, so the digest fits in fill without
  // another check.
  Writer out{block + kBlockHead, ZEL_TMS_FRAME_CAPACITY - start - kBlockHead - 1 - kDigestSize};
  if (filler(out) != ZEL_OK || out.overflow) return;
  put_u32(block + 1, static_cast<uint32_t>(out.length));
  block[kBlockHead + out.length] = ZEL_TMS_RS;
  request->position = static_cast<uint32_t>(start + kBlockHead + out.length + 1);
}

// Index of the first `separator` in [from, end), or end.
size_t find_byte(const uint8_t* data, size_t from, size_t end, uint8_t separator) {
  while (from < end && data[from] != separator) ++from;
  return from;
}

// Cuts the text to size - 1 bytes and closes it. A NUL inside the bytes is copied too and would
// end the string early, which is why names are validated on the raw bytes and not on this copy.
void copy_text(char* out, size_t size, const uint8_t* from, size_t count) {
  if (count >= size) count = size - 1;
  std::memcpy(out, from, count);
  out[count] = '\0';
}

// The response header; 0x7E00 until it is whole.
ResultCode zel_tms_protocol_extract_header(ZelTmsResponse* response, uint8_t* message_id,
                                           size_t* position) {
  // Parses from the start of the buffer on each try. Nothing is consumed or handed out until both
  // fields are complete, so a header split over several reads is simply read again.
  const uint8_t* data = response->buffer;
  const size_t held = response->held;
  if (held < 11) return ZEL_TMS_MORE_DATA;
  // The id is raw bytes closed by FS, and the first FS must stand exactly behind it.
  const size_t id_end = find_byte(data, 0, held, ZEL_TMS_FS);
  if (id_end != ZEL_TMS_MESSAGE_ID_SIZE) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot read message id: %d, length: %lu", 2,
            static_cast<unsigned long>(id_end));
    return ZEL_FAILURE;
  }
  size_t fields[2][2];   // start, end of serial and terminal code
  size_t at = id_end + 1;
  const uint8_t closers[2] = {ZEL_TMS_FS, ZEL_TMS_RS};
  for (int i = 0; i < 2; ++i) {
    // The closer may stand at most ZEL_TMS_HEADER_FIELD_MAX bytes in, so the search covers one
    // byte more than the field. Reaching limit means too long, reaching held means not all here
    // yet; limit is tested first because the two can be equal.
    const size_t limit = at + ZEL_TMS_HEADER_FIELD_MAX + 1;
    const size_t end = find_byte(data, at, held < limit ? held : limit, closers[i]);
    if (end == limit) return ZEL_FAILURE;   // longer than its field
    if (end == held) return ZEL_TMS_MORE_DATA;
    fields[i][0] = at;
    fields[i][1] = end;
    at = end + 1;
  }
  char text[ZEL_TMS_HEADER_FIELD_MAX + 1];
  char id_hex[2 * ZEL_TMS_MESSAGE_ID_SIZE + 1];
  zel_str_BIN2HEX(data, ZEL_TMS_MESSAGE_ID_SIZE, id_hex);
  ZEL_LOG(ZEL_LOG_INFO, "Message id: %s", id_hex);
  if (message_id != nullptr) std::memcpy(message_id, data, ZEL_TMS_MESSAGE_ID_SIZE);
  copy_text(text, sizeof text, data + fields[0][0], fields[0][1] - fields[0][0]);
  ZEL_LOG(ZEL_LOG_INFO, "Serial: %s", text);
  copy_text(text, sizeof text, data + fields[1][0], fields[1][1] - fields[1][0]);
  ZEL_LOG(ZEL_LOG_INFO, "Terminal: %s", text);
  // From now on extract starts directly with payloads; the header's bytes are dropped with the
  // next keep_from.
  response->header_read = 1;
  *position = at;
  return ZEL_OK;
}

bool is_version_end(uint8_t byte) {
  return byte == kEscape || byte == ZEL_TMS_FS || byte == ZEL_TMS_GS || byte == ZEL_TMS_RS ||
         byte == kUnitSeparator;
}

// Walks a delete or get list: name GS version (closed by one separator),
// then RS ends the list and FS begins the next entry. `data` holds length
// bytes and the payload's RS behind them.
ResultCode walk_entry_list(const uint8_t* data, size_t length,
                           ResultCode (*order)(const char* name, const char* version)) {
  // Two separators stand between entries. For "a" GS "1" ESC FS "b" GS "2", the first version ends
  // at index 3, at becomes 4, the FS there is stepped over and "b" starts at 5. The last version
  // may be closed by the payload's own RS at data[length], which leaves at beyond length and ends
  // the walk.
  size_t at = 0;
  while (at < length) {
    const size_t gs = find_byte(data, at, length, ZEL_TMS_GS);
    if (gs == length || gs - at >= ZEL_TMS_NAME_SIZE) return ZEL_FAILURE;
    char name[ZEL_TMS_NAME_SIZE];
    copy_text(name, sizeof name, data + at, gs - at);
    // Checked over the received length, so that a NUL inside the name is refused rather than
    // shortening the name the order acts on.
    if (zel_tms_manager_is_valid_name_of(reinterpret_cast<const char*>(data + at), gs - at) == 0) {
      ZEL_LOG(ZEL_LOG_WARNING, "File name refused");
      return ZEL_FAILURE;
    }
    size_t end = gs + 1;
    while (end <= length && !is_version_end(data[end])) ++end;
    // The scan may look at data[length] but no further; if that byte is no separator either, end
    // passes length and the list is refused. A version has at most 20 characters.
    if (end > length || end - gs - 1 > 20) return ZEL_FAILURE;
    char version[24];
    copy_text(version, sizeof version, data + gs + 1, end - gs - 1);
    at = end + 1;
    // Each order runs as soon as its entry is read, so entries before a malformed or failing one
    // have already been carried out when the failure is returned.
    const ResultCode result = order(name, version);
    if (result != ZEL_OK) return result;
    if (at >= length) break;
    if (data[at] == ZEL_TMS_RS) break;
    if (data[at] != ZEL_TMS_FS) return ZEL_FAILURE;
    ++at;
  }
  return ZEL_OK;
}

ResultCode delete_order(const char* name, const char* version) {
  return zel_tms_manager_delete_file(name, version);
}

// The version is not used. The stored name is picked up by the next request, which adds an upload
// block for it.
ResultCode get_order(const char* name, const char*) {
  return zel_tms_manager_set_upload_file(name);
}

ResultCode zel_tms_protocol_extract_delete_file(const uint8_t* data, size_t length) {
  ZEL_LOG(ZEL_LOG_INFO, "deleting file ...");
  return walk_entry_list(data, length, delete_order);
}

ResultCode zel_tms_protocol_extract_get_file(const uint8_t* data, size_t length) {
  ZEL_LOG(ZEL_LOG_INFO, "getting file ...");
  return walk_entry_list(data, length, get_order);
}

ResultCode zel_tms_protocol_extract_schedule(const uint8_t* data, size_t length) {
  ZEL_LOG(ZEL_LOG_INFO, "extracting schedule ...");
  // Twelve digits, year to minute: "202503071430" becomes 2025, 3, 7, 14 and 30. Bytes after the
  // twelfth are ignored.
  if (length < 12) return ZEL_FAILURE;
  int fields[5];
  constexpr int widths[5] = {4, 2, 2, 2, 2};
  size_t at = 0;
  for (int i = 0; i < 5; ++i) {
    fields[i] = 0;
    for (int d = 0; d < widths[i]; ++d, ++at) {
      if (data[at] < '0' || data[at] > '9') return ZEL_FAILURE;
      fields[i] = fields[i] * 10 + (data[at] - '0');
    }
  }
  if (fields[1] < 1 || fields[1] > 12 || fields[2] < 1 || fields[2] > 31 || fields[3] > 23 ||
      fields[4] > 59) {
    return ZEL_FAILURE;
  }
  DateTimeRecord when{};
  when.year = static_cast<uint16_t>(fields[0]);
  when.month = static_cast<uint8_t>(fields[1]);
  when.day = static_cast<uint8_t>(fields[2]);
  when.hour = static_cast<uint8_t>(fields[3]);
  when.minute = static_cast<uint8_t>(fields[4]);
  return zel_tms_manager_schedule(when);
}

ResultCode zel_tms_protocol_extract_config(const uint8_t* data, size_t length) {
  ZEL_LOG(ZEL_LOG_INFO, "extracting config ...");
  size_t at = 0;
  while (at < length) {
    const size_t gs = find_byte(data, at, length, ZEL_TMS_GS);
    if (gs == length || gs - at > ZEL_TMS_CONFIG_FIELD_MAX) return ZEL_FAILURE;
    // The last value needs no FS: find_byte then answers length, and at ends up one beyond it,
    // which closes the loop. An empty value is accepted, and a GS inside a value is part of it.
    const size_t end = find_byte(data, gs + 1, length, ZEL_TMS_FS);
    if (end - gs - 1 > ZEL_TMS_CONFIG_FIELD_MAX) return ZEL_FAILURE;
    char name[ZEL_TMS_CONFIG_FIELD_MAX + 1];
    char value[ZEL_TMS_CONFIG_FIELD_MAX + 1];
    copy_text(name, sizeof name, data + at, gs - at);
    copy_text(value, sizeof value, data + gs + 1, end - gs - 1);
    at = end + 1;
    zel_tms_manager_set_config(name, value);
    // A setting that the normal report leaves out is also put on the exception list, so that the
    // next request still shows the server its value. A failure here is logged and the remaining
    // settings are still applied.
    if (zel_tms_manager_send_config(name) == 0 &&
        zel_tms_manager_update_exception_config(name, value) != ZEL_OK) {
      ZEL_LOG(ZEL_LOG_CRITICAL, "adding to tms exception config failed");
    }
  }
  return ZEL_OK;
}

// Streams the files of a send-file payload from `*position`. 0x7E00 when it
// needs bytes that have not arrived (kept from `*position` on); 0 when the
// payload's RS is next.
ResultCode zel_tms_protocol_extract_send_file(ZelTmsResponse* response, size_t* position) {
  ZEL_LOG(ZEL_LOG_INFO, "sending file ...");
  const uint8_t* data = response->buffer;
  const size_t held = response->held;
  size_t at = *position;
  // Set before the first name is read: a name split across passes resumes
  // here, not as a payload header.
  response->in_file = 1;
  for (;;) {
    // Zero means between files. The check on the declared length below guarantees at least one
    // file byte, so zero cannot stand for a file in progress.
    if (response->file_length == 0) {
      // Name and length may arrive split like any other field.
      const size_t limit = at + ZEL_TMS_NAME_SIZE;
      const size_t gs = find_byte(data, at, held < limit ? held : limit, ZEL_TMS_GS);
      if (gs == limit) return ZEL_FAILURE;
      // The GS and the four length bytes must all be here. Until then the position stays at the
      // name, which is read again in the next pass.
      if (gs == held || held - gs < 5) return ZEL_TMS_MORE_DATA;
      char name[ZEL_TMS_NAME_SIZE];
      copy_text(name, sizeof name, data + at, gs - at);
      if (zel_tms_manager_is_valid_name_of(reinterpret_cast<const char*>(data + at), gs - at) == 0 ||
          zel_tms_manager_is_own_file(name) == 1) {
        ZEL_LOG(ZEL_LOG_WARNING, "File name refused");
        return ZEL_FAILURE;
      }
      const uint32_t length = get_u32(data + gs + 1);
      // The declared length includes the 20-byte digest, so 21 is the smallest file: one byte and
      // its digest.
      if (length < kDigestSize + 1) return ZEL_FAILURE;
      // Admission has to come before set_resume_data: it tells a resumed file from a new one by
      // the stored name, which the next call may replace.
      const ResultCode admitted =
          zel_tms_manager_admit_download(name, length - static_cast<uint32_t>(kDigestSize));
      if (admitted != ZEL_OK) return admitted;
      const ResultCode recorded = zel_tms_manager_set_resume_data(name, length - kDigestSize);
      if (recorded != ZEL_OK) return recorded;
      zel_str_copy(response->file_name, sizeof response->file_name, name);
      // Counts what this payload brings, not the whole file. When 400 of 1000 bytes are already
      // buffered, the server declares 620 and this becomes 600.
      response->file_length = length - static_cast<uint32_t>(kDigestSize);
      response->file_saved = 0;
      ZEL_LOG(ZEL_LOG_INFO, "file name: %s, length: %lu", name,
              static_cast<unsigned long>(response->file_length));
      at = gs + 5;
      *position = at;
    }
    while (response->file_saved < response->file_length) {
      if (at == held) {
        *position = at;
        return ZEL_TMS_MORE_DATA;
      }
      // Takes what is here, up to the end of the file, so a file can be far larger than the
      // buffer. The position moves with each saved piece, so no byte is saved twice.
      uint32_t count = response->file_length - response->file_saved;
      if (held - at < count) count = static_cast<uint32_t>(held - at);
      ZEL_LOG(ZEL_LOG_INFO, "Saving %lu for %s", static_cast<unsigned long>(count),
              response->file_name);
      const ResultCode saved = zel_tms_manager_save_file(data + at, count);
      if (saved != ZEL_OK) {
        ZEL_LOG(ZEL_LOG_WARNING, "Cannot save file: %d", saved);
        return saved;
      }
      at += count;
      response->file_saved += count;
      *position = at;
    }
    // Waits for the digest together with the separator behind it, because that separator is read
    // after the install without another length check.
    if (held - at < kDigestSize + 1) return ZEL_TMS_MORE_DATA;
    // Checks the whole buffer file, including bytes from earlier connections, against the digest.
    // On failure the reset runs, but the validation's own code is what the caller gets.
    const ResultCode checked = zel_tms_manager_validate_saved_file(data + at);
    if (checked != ZEL_OK) {
      zel_tms_reset();
      return checked;
    }
    at += kDigestSize;
    *position = at;
    // The name is copied out and the response returned to its between-files state before the
    // install, because the install may answer 0x7E02 and end the parse at this point.
    char name[ZEL_TMS_NAME_SIZE];
    zel_str_copy(name, sizeof name, response->file_name);
    response->file_length = 0;
    response->file_saved = 0;
    response->file_name[0] = '\0';
    const ResultCode installed = zel_tms_manager_update_file(name);
    if (installed != ZEL_OK) return installed;
    // RS is left in place for extract to step over; FS means another file follows in the same
    // payload.
    if (data[at] == ZEL_TMS_RS) {
      response->in_file = 0;
      return ZEL_OK;
    }
    if (data[at] != ZEL_TMS_FS) {
      ZEL_LOG(ZEL_LOG_WARNING, "expected FS or RS");
      return ZEL_FAILURE;
    }
    ++at;
    *position = at;
  }
}

// Keeps the bytes from `position` on as the held bytes.
void keep_from(ZelTmsResponse* response, size_t position) {
  // The position must not exceed held. The ranges can overlap, hence memmove. Offsets into the
  // buffer are void afterwards, so extract returns right after calling this.
  const size_t rest = response->held - position;
  if (position > 0 && rest > 0) std::memmove(response->buffer, response->buffer + position, rest);
  response->held = static_cast<uint32_t>(rest);
}

// A response that ended without carrying anything out.
ResultCode count_empty_response() {
  // Tolerates a few empty responses and fails from the ZEL_TMS_EMPTY_RESPONSES_MAX-th in a row on,
  // which stops an exchange that makes no progress.
  if (++state().empty_responses < ZEL_TMS_EMPTY_RESPONSES_MAX) return ZEL_OK;
  ZEL_LOG(ZEL_LOG_WARNING, "%d responses in a row without payload", state().empty_responses);
  return ZEL_FAILURE;
}

// Runs a payload that is completely in the buffer. Any answer but ZEL_OK stops the parse, so
// payloads behind a finish are not read. An unknown type is skipped without failing the response.
ResultCode run_payload(ZelTmsResponse* response, const uint8_t* data, size_t length) {
  switch (response->payload_type) {
    case ZEL_TMS_PAYLOAD_DELETE:
      return zel_tms_protocol_extract_delete_file(data, length);
    case ZEL_TMS_PAYLOAD_GET_FILE:
      return zel_tms_protocol_extract_get_file(data, length);
    case ZEL_TMS_PAYLOAD_SCHEDULE:
      return zel_tms_protocol_extract_schedule(data, length);
    case ZEL_TMS_PAYLOAD_FINISH:
      ZEL_LOG(ZEL_LOG_INFO, "finish");
      return ZEL_TMS_FINISHED;
    case ZEL_TMS_PAYLOAD_CONFIG:
      return zel_tms_protocol_extract_config(data, length);
    case ZEL_TMS_PAYLOAD_RESET:
      return zel_tms_reset();
    default:
      ZEL_LOG(ZEL_LOG_WARNING, "Unknown payload: 0x%x", response->payload_type);
      return ZEL_OK;
  }
}

}  // namespace

ResultCode zel_tms_protocol_fill_empty(ZelTmsRequest* request) {
  return request != nullptr ? ZEL_OK : ZEL_FAILURE;
}

ResultCode zel_tms_protocol_init_request(ZelTmsRequest** request) {
  if (request == nullptr) return ZEL_FAILURE;
  *request = new (std::nothrow) ZelTmsRequest{};
  if (*request == nullptr) return ZEL_FAILURE;
  (*request)->position = 4;
  return ZEL_OK;
}

// Builds the frame anew from offset 4, leaving room for the length. The header comes first, then
// the optional blocks, then the digest. The request may be filled again, since the position is set
// from scratch.
ResultCode zel_tms_protocol_fill(ZelTmsRequest* request, uint16_t type, const uint8_t* message_id,
                                 const char* terminal_code) {
  if (request == nullptr) return ZEL_FAILURE;
  // Only a call's first request starts the count again: a server that never
  // gives a message id must not keep a call alive with empty answers.
  if (message_id == nullptr) state().empty_responses = 0;
  Writer head{request->data + 4, ZEL_TMS_FRAME_CAPACITY - 4 - kDigestSize};
  head.text("0002");
  head.put(static_cast<uint8_t>(type >> 8));
  head.put(static_cast<uint8_t>(type));
  const uint8_t zeros[ZEL_TMS_MESSAGE_ID_SIZE] = {};
  head.bytes(message_id != nullptr ? message_id : zeros, ZEL_TMS_MESSAGE_ID_SIZE);
  head.put(ZEL_TMS_FS);
  char serial[64] = {};
  const ResultCode read = zel_sys_getSN(serial, sizeof serial);
  if (read != ZEL_OK) return read;
  head.text(serial);
  head.put(ZEL_TMS_FS);
  char code[64] = {};
  zel_str_copy(code, sizeof code, terminal_code);
  head.text(code);
  head.put(ZEL_TMS_RS);
  if (head.overflow) return ZEL_FAILURE;
  request->position = static_cast<uint32_t>(4 + head.length);

  char name[ZEL_TMS_NAME_SIZE + 24] = {};
  uint32_t held = 0;
  // With a download half done, versions and settings are left out and the resume block is sent
  // instead. A stored name with no bytes buffered counts as no download, and the full report is
  // sent.
  const bool pending =
      zel_tms_manager_get_resume_data(name, sizeof name, &held) == ZEL_OK && held > 0;
  if (!pending) {
    zel_tms_protocol_fill_data(request, ZEL_TMS_BLOCK_VERSIONS, zel_tms_protocol_fill_file_versions);
    zel_tms_protocol_fill_data(request, ZEL_TMS_BLOCK_CONFIG, zel_tms_protocol_fill_configs);
  }
  char upload[64] = {};
  if (zel_tms_manager_get_sending_file(upload, sizeof upload) == ZEL_OK && upload[0] != '\0') {
    zel_tms_protocol_fill_data(request, ZEL_TMS_BLOCK_UPLOAD, zel_tms_protocol_fill_upload_file);
  }
  if (pending) {
    zel_tms_protocol_fill_data(request, ZEL_TMS_BLOCK_RESUME, zel_tms_protocol_fill_resume);
  }

  // The digest covers everything between the length field and itself. With 100 bytes of header and
  // blocks the position is 104, the digest fills 104 to 123, the position becomes 124 and the
  // length field says 120.
  zel_tms_manager_mac(request->data + 4, request->position - 4, request->data + request->position);
  request->position += static_cast<uint32_t>(kDigestSize);
  put_u32(request->data, request->position - 4);
  ZEL_LOG(ZEL_LOG_INFO, "notify message length: %lu",
          static_cast<unsigned long>(request->position));
  return ZEL_OK;
}

// Lends a pointer into the request; it is valid until clear_request, and its content changes with
// the next fill.
ResultCode zel_tms_protocol_get_request_data(const ZelTmsRequest* request, const uint8_t** data,
                                             uint32_t* length) {
  if (request == nullptr || data == nullptr || length == nullptr) return ZEL_FAILURE;
  *data = request->data;
  *length = request->position;
  return ZEL_OK;
}

ResultCode zel_tms_protocol_clear_request(ZelTmsRequest** request) {
  if (request == nullptr) return ZEL_OK;
  delete *request;
  *request = nullptr;
  return ZEL_OK;
}

// The length is the number of bytes the response still has to deliver. A length of zero counts as
// an empty response at once, because extract may have nothing to parse.
ResultCode zel_tms_protocol_init_response(uint32_t length, ZelTmsResponse** response) {
  if (response == nullptr) return ZEL_FAILURE;
  if (length == 0 && count_empty_response() != ZEL_OK) return ZEL_FAILURE;
  *response = new (std::nothrow) ZelTmsResponse{};
  if (*response == nullptr) return ZEL_FAILURE;
  (*response)->remaining = length;
  return ZEL_OK;
}

ResultCode zel_tms_protocol_get_response_data(ZelTmsResponse* response, uint8_t** write) {
  if (response == nullptr || write == nullptr) return ZEL_FAILURE;
  // Bytes pile up here when a payload other than a file is not yet whole, so one too large for the
  // buffer ends with this failure. The log text means this buffer, not the heap.
  if (response->held > ZEL_TMS_HELD_MAX) {
    ZEL_LOG(ZEL_LOG_WARNING, "Out of memory!");
    return ZEL_FAILURE;
  }
  *write = response->buffer + response->held;
  return ZEL_OK;
}

// Call after each read into the room from get_response_data, with the number of bytes read. 0x7E00
// asks for more; the unparsed tail is then at the front of the buffer and the next read continues
// behind it.
ResultCode zel_tms_protocol_extract(ZelTmsResponse* response, uint32_t count,
                                    uint8_t* message_id) {
  if (response == nullptr) return ZEL_FAILURE;
  // Never more than the room get_response_data gave.
  if (count > ZEL_TMS_FRAME_CAPACITY - response->held) return ZEL_FAILURE;
  response->held += count;
  response->remaining = count < response->remaining ? response->remaining - count : 0;
  size_t position = 0;
  if (response->header_read == 0) {
    const ResultCode header = zel_tms_protocol_extract_header(response, message_id, &position);
    if (header != ZEL_OK) return header;
  }
  const uint8_t* data = response->buffer;
  ResultCode result = ZEL_OK;
  while (position < response->held) {
    const size_t held = response->held;
    ZEL_LOG(ZEL_LOG_INFO, "ramining: %lu, length: %lu, index: %lu",
            static_cast<unsigned long>(response->remaining), static_cast<unsigned long>(held),
            static_cast<unsigned long>(position));
    // Skipped inside a file, where 20 bytes left over may be file content or the file's own
    // digest.
    if (response->in_file == 0) {
      // What is left of the frame, held or still to come, is its closing
      // digest: a read may split it, and its bytes are no payload header.
      if (held - position + response->remaining == kDigestSize) {
        if (response->remaining > 0) {
          keep_from(response, position);
          return ZEL_TMS_MORE_DATA;
        }
        response->held = 0;
        if (response->handled_payload == 0) return count_empty_response();
        return ZEL_OK;
      }
      const size_t available = held - position;
      size_t header = 7;
      // The short header has seven bytes, the long one eleven. Length and type are the last six in
      // both, so fields is position + 1 or position + 5.
      if (available >= 1 && data[position] == '1') header = 11;
      if (available < header) {
        keep_from(response, position);
        return ZEL_TMS_MORE_DATA;
      }
      const size_t fields = position + header - 6;
      const uint32_t length = get_u32(data + fields);
      const uint32_t type = static_cast<uint32_t>(data[fields + 4]) << 8 | data[fields + 5];
      ZEL_LOG(ZEL_LOG_INFO, "Extract payload, type: 0x%x, payload length: %lu, length: %lu, "
              "index: %lu", type, static_cast<unsigned long>(length),
              static_cast<unsigned long>(held), static_cast<unsigned long>(position));
      // Ordinary payloads wait until they and their RS are complete; files are exempt because they
      // are streamed. The sum is made in 64 bits, since a length near 0xFFFFFFFF would wrap where
      // size_t has 32 bits and pass as complete.
      if (type != ZEL_TMS_PAYLOAD_SEND_FILE &&
          static_cast<uint64_t>(available) < header + static_cast<uint64_t>(length) + 1) {
        keep_from(response, position);
        return ZEL_TMS_MORE_DATA;
      }
      response->payload_type = type;
      position += header;
      response->handled_payload = 1;
      state().empty_responses = 0;
      if (type != ZEL_TMS_PAYLOAD_SEND_FILE) {
        result = run_payload(response, data + position, length);
        if (result != ZEL_OK) return result;
        position += length;
        if (data[position] != ZEL_TMS_RS) return ZEL_FAILURE;
        ++position;
        continue;
      }
    }
    // Reached with a new send-file header just read, or straight from the top of the loop when an
    // earlier pass stopped inside a file.
    result = zel_tms_protocol_extract_send_file(response, &position);
    if (result == ZEL_TMS_MORE_DATA) {
      keep_from(response, position);
      return ZEL_TMS_MORE_DATA;
    }
    if (result != ZEL_OK) return result;
    if (data[position] != ZEL_TMS_RS) return ZEL_FAILURE;
    ++position;
  }
  // The loop ends with every held byte consumed, so this empties the buffer for the next read.
  keep_from(response, position);
  return result;
}

ResultCode zel_tms_protocol_clear_response(ZelTmsResponse** response) {
  // Runs even when there is no response to free, so the download's percentage is cleared on each
  // call.
  zel_tms_manager_clear_percent();
  if (response == nullptr) return ZEL_OK;
  delete *response;
  *response = nullptr;
  return ZEL_OK;
}

void zel_tms_protocol_reset_state() { state() = ProtocolState{}; }
