// The cash-register link: framings, the message record, the digest and the
// request-to-key mapping. Everything the register sends is outside input:
// every length is checked against the buffers before a byte is copied.
#include "devices/cash.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "comm/dongle.h"
#include "comm/socket.h"
#include "core/convert.h"
#include "core/debug.h"
#include "core/parser.h"
#include "core/thread_manager.h"
#include "security/encrypt.h"
#include "storage/config.h"

CashMessage g_cash_request;
CashMessage g_cash_response;
uint32_t g_cash_protocol = ZEL_CASH_OFF;
uint8_t g_cash_version = 0;
CommunicationHandle g_cash_handle;
uint8_t g_cash_buffer[ZEL_CASH_FRAME_SIZE];
uint32_t g_cash_status = ZEL_CASH_STATUS_READY;

namespace {

// Set once at start-up; the link is served on the main thread only.
const CashWaitingReplies* g_waiting_replies = nullptr;

constexpr int32_t kSignalDefaultSpeed = 9600;
constexpr ResultCode kSignalCannotOpen = 231;
constexpr size_t kSignalHeaderMax = 511;
constexpr size_t kSignalLineSize = 128;
constexpr uint32_t kSignalWriteTimeoutMs = 30000;

constexpr uint8_t kSamanStart = 0x02;
constexpr uint32_t kSamanLengthBias = 4;
constexpr uint32_t kParsianLengthDigits = 4;
constexpr uint8_t kFieldSeparator = 0x1C;
constexpr uint32_t kRequestCodeSize = 4;
constexpr uint32_t kFieldsBeforePassword = 5;
constexpr uint32_t kIdBytesWritten = 7;
constexpr int32_t kSharedSerialPort = 51;   // COM2, shared with the network dongle
constexpr int32_t kDefaultBaudRate = 9600;
constexpr uint32_t kAnySubType = 0xFFFFFFFFu;
constexpr int64_t kReadSliceMs = 50;
// One step of the frame reader looks at the link this long at most (a read
// of 0 ms would give up on a connection before asking it).
constexpr uint32_t kStepReadMs = 10;

// Request types and their pseudo keys; the first matching row wins.
struct CashKeyRow {
  uint32_t type;
  uint32_t sub_type;
  uint8_t key;
};

constexpr CashKeyRow kCashKeys[] = {
    {ZEL_CASH_INQUIRY, ZEL_CASH_STATUS_INQUIRY, ZEL_CASH_KEY_STATUS},
    {ZEL_CASH_TRANSACTION, kAnySubType, ZEL_CASH_KEY_ACTION},
    {ZEL_CASH_INQUIRY, kAnySubType, ZEL_CASH_KEY_ACTION},
    {ZEL_CASH_PRINT, kAnySubType, ZEL_CASH_KEY_ACTION},
    {ZEL_CASH_REPORT, kAnySubType, ZEL_CASH_KEY_ACTION},
    {ZEL_CASH_VERSION, kAnySubType, ZEL_CASH_KEY_ACTION},
    {ZEL_CASH_NOTIFICATION, kAnySubType, ZEL_CASH_KEY_NOTIFICATION},
    {ZEL_CASH_CANCEL, kAnySubType, ZEL_CASH_KEY_CANCEL},
};

using Clock = std::chrono::steady_clock;

// The frame being received, kept between idle passes: the main thread never
// waits for the rest of a frame, it takes what has come and looks again.
struct IncomingFrame {
  uint8_t bytes[ZEL_CASH_FRAME_SIZE];
  uint32_t have = 0;
  int32_t connection = -1;   // the listener's connection the frame came on
  Clock::time_point started{};
  Clock::time_point last_byte{};
};

struct CashState {
  // The outgoing frame, and the masked copy of an incoming one for the log.
  uint8_t frame[ZEL_CASH_FRAME_SIZE];
  IncomingFrame incoming;
  // The listener's connection of the request being served (kind 0 when
  // none): its own handle, so that nothing done to the listener meanwhile
  // closes it.
  CommunicationHandle exchange;
};

CashState& state() {
  static CashState instance;
  return instance;
}

void log_short(uint32_t expected, uint32_t got) {
  ZEL_LOG(ZEL_LOG_WARNING, "expected length = %d, length = %d", static_cast<int>(expected),
          static_cast<int>(got));
}

// Reads up to `wanted` bytes from the source; *got is the count received.
ResultCode read_bytes(const CashByteSource* source, uint8_t* buffer, uint32_t wanted,
                      uint32_t timeout_ms, uint32_t* got) {
  *got = 0;
  if (wanted == 0) return ZEL_OK;
  return source->read(source->context, buffer, wanted, timeout_ms, got);
}

void flush(const CashByteSource* source) { source->flush(source->context); }

void set_request(uint32_t type, uint32_t sub_type, uint32_t length) {
  g_cash_request.type = type;
  g_cash_request.sub_type = sub_type;
  g_cash_request.length = length;
  g_cash_request.data[length] = 0;
}

// The body reads with one framing's length rule: a short body is refused and
// the input dropped so that the next frame starts clean.
ResultCode read_body(const CashByteSource* source, uint32_t length, uint32_t timeout_ms) {
  uint32_t got = 0;
  const ResultCode result = read_bytes(source, g_cash_request.data, length, timeout_ms, &got);
  if (result != ZEL_OK || got < length) {
    flush(source);
    log_short(length, got);
    return ZEL_FAILURE;
  }
  return ZEL_OK;
}

ResultCode read_saman(const CashByteSource* source, uint32_t timeout_ms) {
  uint32_t got = 0;
  const ResultCode result = read_bytes(source, g_cash_buffer, 2, timeout_ms, &got);
  if (result != ZEL_OK) {
    flush(source);
    return result;
  }
  if (got < 2) {
    log_short(2, got);
    flush(source);
    return ZEL_FAILURE;
  }
  if (g_cash_buffer[0] != kSamanStart || g_cash_buffer[1] < kSamanLengthBias) {
    flush(source);
    return ZEL_FAILURE;
  }
  const uint32_t length = g_cash_buffer[1] - kSamanLengthBias;
  const ResultCode body = read_body(source, length, timeout_ms);
  if (body != ZEL_OK) return body;
  set_request(ZEL_CASH_TRANSACTION, ZEL_CASH_PURCHASE, length);
  return ZEL_OK;
}

ResultCode read_parsian(const CashByteSource* source, uint32_t timeout_ms) {
  uint32_t got = 0;
  const ResultCode result =
      read_bytes(source, g_cash_buffer, kParsianLengthDigits, timeout_ms, &got);
  if (result != ZEL_OK) return result;
  if (got < kParsianLengthDigits) {
    flush(source);
    log_short(kParsianLengthDigits, got);
    return ZEL_FAILURE;
  }
  char digits[kParsianLengthDigits + 1] = {};
  std::memcpy(digits, g_cash_buffer, kParsianLengthDigits);
  // Leading digits as an unsigned number: a sign wraps to a value beyond the
  // data field and is refused with it.
  const uint32_t length = zel_str_Atoi(digits, 10);
  if (length > ZEL_CASH_DATA_SIZE) {
    flush(source);
    return ZEL_FAILURE;
  }
  const ResultCode body = read_body(source, length, timeout_ms);
  if (body != ZEL_OK) return body;
  set_request(ZEL_CASH_TRANSACTION, ZEL_CASH_PURCHASE, length);
  return ZEL_OK;
}

// Hides the password field of a morvanid body (the field after the fifth
// separator behind the request code) in a copy meant for the log.
void mask_password(uint8_t* data, uint32_t length) {
  uint32_t i = kRequestCodeSize;
  uint32_t separators = 0;
  while (i < length && separators < kFieldsBeforePassword) {
    if (data[i] == kFieldSeparator) ++separators;
    ++i;
  }
  if (separators < kFieldsBeforePassword) return;
  for (; i < length && data[i] != kFieldSeparator; ++i) data[i] = '*';
}

void dump_frame(uint32_t total, uint32_t length) {
  if (zel_debug_get_output() == ZEL_LOG_OFF || zel_debug_get_level() < ZEL_LOG_INFO) return;
  uint8_t* copy = state().frame;
  std::memcpy(copy, g_cash_buffer, total);
  const uint32_t data = total - ZEL_CASH_HEADER_SIZE;
  mask_password(copy + ZEL_CASH_HEADER_SIZE, length < data ? length : data);
  zel_debug_Dump_Hex(copy, total);
}

ResultCode read_morvanid(const CashByteSource* source, uint32_t timeout_ms) {
  uint32_t got = 0;
  ResultCode result = read_bytes(source, g_cash_buffer, ZEL_CASH_HEADER_SIZE, timeout_ms, &got);
  if (result != ZEL_OK) return result;
  if (got < ZEL_CASH_HEADER_SIZE) {
    ZEL_LOG(ZEL_LOG_WARNING, "%ul != %ul", static_cast<unsigned>(got),
            static_cast<unsigned>(ZEL_CASH_HEADER_SIZE));
    if (got != 0) flush(source);
    return ZEL_FAILURE;
  }
  uint32_t offset = 0;
  uint32_t length = 0;
  uint32_t type = 0;
  uint32_t sub_type = 0;
  zel_parser_read_integer(g_cash_buffer, &offset, ZEL_CASH_HEADER_SIZE, &length, 4);
  zel_parser_read_integer(g_cash_buffer, &offset, ZEL_CASH_HEADER_SIZE, &type, 2);
  zel_parser_read_integer(g_cash_buffer, &offset, ZEL_CASH_HEADER_SIZE, &sub_type, 2);
  zel_parser_read_buffer(g_cash_buffer, &offset, ZEL_CASH_HEADER_SIZE, g_cash_request.id,
                         sizeof g_cash_request.id - 1, 1);
  ZEL_LOG(ZEL_LOG_INFO, "CASH length: %d, type: %04X, sub_type: %04X, id: %s",
          static_cast<int>(length), static_cast<unsigned>(type), static_cast<unsigned>(sub_type),
          g_cash_request.id);
  if (length > ZEL_CASH_DATA_SIZE) {
    flush(source);
    ZEL_LOG(ZEL_LOG_WARNING, "invalid length, expected: %ul",
            static_cast<unsigned>(ZEL_CASH_DATA_SIZE));
    return ZEL_FAILURE;
  }
  const uint32_t rest = length + ZEL_CASH_DIGEST_SIZE;
  result = read_bytes(source, g_cash_buffer + ZEL_CASH_HEADER_SIZE, rest, timeout_ms, &got);
  if (result != ZEL_OK) return result;
  const uint32_t total = ZEL_CASH_HEADER_SIZE + got;
  dump_frame(total, length);
  if (got < rest) {
    // A frame cut short is not a shorter frame: its tail would be taken as
    // the digest.
    log_short(rest, got);
    flush(source);
    return ZEL_FAILURE;
  }
  result = zel_cash_check_digest(g_cash_buffer, total);
  if (result != ZEL_OK) return result;
  std::memcpy(g_cash_request.data, g_cash_buffer + ZEL_CASH_HEADER_SIZE, length);
  set_request(type, sub_type, length);
  return ZEL_OK;
}

// What is left of a bad frame is dropped with it. A TCP connection keeps no
// queue to drop: it is closed, so that the register's next connection
// starts on a frame boundary.
void flush_link(void*) {
  if (g_cash_handle.kind == ZEL_CHANNEL_TCP_LISTENER) {
    if (zel_socket_close(g_cash_handle.accepted) == ZEL_OK) g_cash_handle.accepted = -1;
    return;
  }
  zel_cash_flush_rx();
}

// How many bytes the frame in progress takes in all, as far as its first
// bytes tell: its header alone until the header is in, then the whole
// frame. A header the framing refuses counts as the whole frame, so that the
// frame reader refuses it at once.
uint32_t frame_size(uint32_t protocol, const uint8_t* bytes, uint32_t have) {
  switch (protocol) {
    case ZEL_CASH_SAMAN:
      if (have < 2) return 2;
      if (bytes[0] != kSamanStart || bytes[1] < kSamanLengthBias) return 2;
      return 2 + bytes[1] - kSamanLengthBias;
    case ZEL_CASH_PARSIAN: {
      if (have < kParsianLengthDigits) return kParsianLengthDigits;
      char digits[kParsianLengthDigits + 1] = {};
      std::memcpy(digits, bytes, kParsianLengthDigits);
      const uint32_t length = zel_str_Atoi(digits, 10);
      return length > ZEL_CASH_DATA_SIZE ? kParsianLengthDigits : kParsianLengthDigits + length;
    }
    case ZEL_CASH_MORVANID: {
      if (have < ZEL_CASH_HEADER_SIZE) return ZEL_CASH_HEADER_SIZE;
      const uint32_t length = uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 |
                              uint32_t{bytes[2]} << 8 | bytes[3];
      return length > ZEL_CASH_DATA_SIZE ? ZEL_CASH_HEADER_SIZE
                                         : ZEL_CASH_HEADER_SIZE + length + ZEL_CASH_DIGEST_SIZE;
    }
    default:
      return 0;
  }
}

// The complete frame as a byte source for the framing's reader; a flush
// (a refused frame) drops the link's input with it, as a refused frame read
// from the link did.
struct HeldFrame {
  const uint8_t* bytes;
  uint32_t size;
  uint32_t position;
};

ResultCode read_held(void* context, uint8_t* buffer, uint32_t wanted, uint32_t, uint32_t* got) {
  auto* held = static_cast<HeldFrame*>(context);
  const uint32_t count = std::min(wanted, held->size - held->position);
  std::memcpy(buffer, held->bytes + held->position, count);
  held->position += count;
  *got = count;
  return ZEL_OK;
}

void flush_held(void* context) {
  auto* held = static_cast<HeldFrame*>(context);
  held->position = held->size;
  flush_link(nullptr);
}

void drop_incoming(IncomingFrame& in) { in.have = 0; }

// A frame begun but not completed within the time-out, or left quiet for
// the byte gap, is dropped with the link's input; true when it was.
bool drop_when_stale(IncomingFrame& in, uint32_t timeout_ms, Clock::time_point now) {
  if (in.have == 0) return false;
  using std::chrono::milliseconds;
  if (now - in.started < milliseconds(timeout_ms) &&
      now - in.last_byte < milliseconds(ZEL_CASH_BYTE_GAP_MS)) {
    return false;
  }
  ZEL_LOG(ZEL_LOG_WARNING, "request frame dropped: %u bytes, not completed within %u ms",
          static_cast<unsigned>(in.have),
          static_cast<unsigned>(std::chrono::duration_cast<milliseconds>(now - in.started).count()));
  drop_incoming(in);
  flush_link(nullptr);
  return true;
}

// The time-out the frame in progress was begun with.
uint32_t g_incoming_timeout_ms = 0;

// The pseudo key of the request read last.
ResultCode key_of_request(uint8_t* key) {
  for (const CashKeyRow& row : kCashKeys) {
    if (row.type != g_cash_request.type) continue;
    if (row.sub_type != kAnySubType && row.sub_type != g_cash_request.sub_type) continue;
    *key = row.key;
    return ZEL_OK;
  }
  ZEL_LOG(ZEL_LOG_WARNING, "unknown request type: %04X", static_cast<unsigned>(g_cash_request.type));
  return ZEL_GENERIC_FAILURE;
}


ResultCode close_socket(int32_t* descriptor) {
  const ResultCode result = zel_socket_close(*descriptor);
  if (result == ZEL_OK) *descriptor = -1;
  return result;
}

}  // namespace

ResultCode zel_cash_init() {
  g_cash_handle = CommunicationHandle{};
  g_cash_protocol = ZEL_CASH_OFF;
  int32_t protocol = 0;
  zel_config_get_number("configuration", "pcpose", &protocol);
  if (protocol == 0) return ZEL_FAILURE;
  g_cash_protocol = static_cast<uint32_t>(protocol);
  if (g_cash_protocol == ZEL_CASH_MORVANID) {
    int32_t version = 0;
    zel_config_get_number("configuration", "pcposv", &version);
    g_cash_version = static_cast<uint8_t>(version & 0xFF);
  }
  int32_t kind = 0;
  zel_config_get_number("configuration", "pcposc", &kind);
  if (kind == ZEL_CHANNEL_TCP_LISTENER) {
    int32_t port = 0;
    const ResultCode read = zel_config_get_number("configuration", "pcposep", &port);
    if (read != ZEL_OK) return read;
    g_cash_handle.port = port;
  }
  int32_t baud = kDefaultBaudRate;
  zel_config_get_number("local", "pcposbaudrate", &baud);
  return zel_communication_open(kind, static_cast<uint32_t>(baud), &g_cash_handle);
}

ResultCode zel_cash_close() {
  int32_t kind = 0;
  int32_t medium = 0;
  zel_config_get_number("configuration", "pcposc", &kind);
  zel_config_get_number("configuration", "ct", &medium);
  if (kind == kSharedSerialPort && medium == kSharedSerialPort) zel_dongle_close();
  return zel_communication_close(&g_cash_handle);
}

uint8_t zel_cash_is_ready() {
  // Asked at every key poll: whether the port is shared with the dongle is
  // read again only after a change of the settings.
  static std::atomic<uint64_t> read_at{0};
  static std::atomic<bool> shared{false};
  const uint64_t generation = zel_config_generation();
  if (generation == 0 || read_at.load() != generation) {
    int32_t protocol = 0;
    int32_t kind = 0;
    int32_t medium = 0;
    zel_config_get_number("configuration", "pcpose", &protocol);
    if (protocol != 0) zel_config_get_number("configuration", "pcposc", &kind);
    zel_config_get_number("configuration", "ct", &medium);
    shared = kind == kSharedSerialPort && medium == kSharedSerialPort;
    read_at = generation;
  }
  // The dongle's commands run on the worker's queues 0 and 1 and must not be
  // interleaved with a read of the port they share.
  if (shared.load()) {
    zel_thread_manager_wait_ex(1, nullptr, nullptr, 0);
  }
  return zel_communication_can_read(&g_cash_handle, 0);
}

ResultCode zel_cash_flush_rx() { return zel_communication_flush_rx(&g_cash_handle); }

ResultCode zel_cash_read_message(uint32_t timeout_ms) {
  IncomingFrame& in = state().incoming;
  const Clock::time_point now = Clock::now();
  if (drop_when_stale(in, in.have != 0 ? g_incoming_timeout_ms : timeout_ms, now)) {
    return ZEL_FAILURE;
  }
  // A new connection replaced the one the frame began on: its start is not
  // this frame's rest.
  if (in.have != 0 && g_cash_handle.kind == ZEL_CHANNEL_TCP_LISTENER &&
      g_cash_handle.accepted != in.connection) {
    ZEL_LOG(ZEL_LOG_WARNING, "request frame dropped: %u bytes, its connection gone",
            static_cast<unsigned>(in.have));
    drop_incoming(in);
  }
  // Only the bytes of this frame are taken: a request sent right behind it
  // stays in the link for the next pass.
  for (;;) {
    const uint32_t size = frame_size(g_cash_protocol, in.bytes, in.have);
    if (size == 0) return ZEL_FAILURE;
    if (in.have >= size) break;
    uint32_t count = size - in.have;
    const ResultCode result =
        zel_communication_read(&g_cash_handle, in.bytes + in.have, &count, kStepReadMs, 0);
    if (count != 0) {
      if (in.have == 0) {
        in.started = Clock::now();
        in.connection = g_cash_handle.accepted;
        g_incoming_timeout_ms = timeout_ms;
      }
      in.last_byte = Clock::now();
      in.have += count;
    }
    if (count == 0) {
      // A quiet link is no failure (the listener answers it with the
      // time-out, USB with 2); a link that failed takes the frame with it.
      if (result != ZEL_OK && result != ZEL_TIMEOUT && g_cash_handle.kind != ZEL_CHANNEL_USB) {
        drop_incoming(in);
        return result;
      }
      return ZEL_IN_PROGRESS;
    }
  }
  HeldFrame held{in.bytes, frame_size(g_cash_protocol, in.bytes, in.have), 0};
  drop_incoming(in);
  std::memset(&g_cash_request, 0, sizeof g_cash_request);
  g_cash_request.version = g_cash_version;
  const CashByteSource source{read_held, flush_held, &held};
  return zel_cash_read_frame(g_cash_protocol, &source, 0);
}

ResultCode zel_cash_read_frame(uint32_t protocol, const CashByteSource* source,
                               uint32_t timeout_ms) {
  std::memset(g_cash_buffer, 0, sizeof g_cash_buffer);
  switch (protocol) {
    case ZEL_CASH_SAMAN:
      return read_saman(source, timeout_ms);
    case ZEL_CASH_PARSIAN:
      return read_parsian(source, timeout_ms);
    case ZEL_CASH_MORVANID:
      return read_morvanid(source, timeout_ms);
    default:
      return ZEL_FAILURE;
  }
}

ResultCode zel_cash_poll_request(uint8_t* key, uint32_t timeout_ms) {
  const ResultCode result = zel_cash_read_message(timeout_ms);
  if (result != ZEL_OK) return result;
  return key_of_request(key);
}

ResultCode zel_cash_handle_request(uint8_t* key, uint32_t timeout_ms) {
  using std::chrono::milliseconds;
  const Clock::time_point begin = Clock::now();
  for (;;) {
    const ResultCode result = zel_cash_poll_request(key, timeout_ms);
    if (result != ZEL_IN_PROGRESS) return result;
    // Nothing at all within the byte gap: no request came.
    if (state().incoming.have == 0 && Clock::now() - begin >= milliseconds(ZEL_CASH_BYTE_GAP_MS)) {
      return ZEL_FAILURE;
    }
    std::this_thread::sleep_for(milliseconds(kReadSliceMs / 5));
  }
}

ResultCode zel_cash_write_message(uint32_t protocol, const CashMessage* message,
                                  CommunicationHandle* handle, uint32_t timeout_ms) {
  if (protocol == ZEL_CASH_SAMAN || protocol == ZEL_CASH_PARSIAN) return ZEL_OK;
  if (protocol != ZEL_CASH_MORVANID) return ZEL_FAILURE;
  ZEL_LOG(ZEL_LOG_INFO, "length: %lu", static_cast<unsigned long>(message->length));
  if (message->length > ZEL_CASH_DATA_SIZE) return ZEL_FAILURE;

  uint8_t* frame = state().frame;
  std::memset(frame, 0, ZEL_CASH_FRAME_SIZE);
  uint32_t offset = 0;
  char id[kIdBytesWritten + 1] = {};
  std::memcpy(id, message->id, kIdBytesWritten);
  ResultCode result = zel_parser_write_integer(frame, &offset, ZEL_CASH_FRAME_SIZE, message->length, 4);
  ZEL_LOG(ZEL_LOG_INFO, "type: %x", static_cast<unsigned>(message->type));
  if (result == ZEL_OK) {
    result = zel_parser_write_integer(frame, &offset, ZEL_CASH_FRAME_SIZE, message->type & 0xFFFF, 2);
  }
  ZEL_LOG(ZEL_LOG_INFO, "sub type: %x", static_cast<unsigned>(message->sub_type));
  if (result == ZEL_OK) {
    result =
        zel_parser_write_integer(frame, &offset, ZEL_CASH_FRAME_SIZE, message->sub_type & 0xFFFF, 2);
  }
  ZEL_LOG(ZEL_LOG_INFO, "version: %hu", static_cast<unsigned short>(message->version));
  if (result == ZEL_OK) {
    result = zel_parser_write_integer(frame, &offset, ZEL_CASH_FRAME_SIZE, message->version, 1);
  }
  ZEL_LOG(ZEL_LOG_INFO, "id: %s", id);
  if (result == ZEL_OK) {
    result = zel_parser_write_buffer(frame, &offset, ZEL_CASH_FRAME_SIZE, message->id, kIdBytesWritten);
  }
  if (result == ZEL_OK) {
    result = zel_parser_write_buffer(frame, &offset, ZEL_CASH_FRAME_SIZE, message->data, message->length);
  }
  uint8_t digest[ZEL_CASH_DIGEST_SIZE];
  // Both sides digest with a 16-bit length (see zel_cash_digest).
  zel_cash_digest(frame, static_cast<uint16_t>(offset), digest);
  if (result == ZEL_OK) {
    result = zel_parser_write_buffer(frame, &offset, ZEL_CASH_FRAME_SIZE, digest, sizeof digest);
  }
  if (result != ZEL_OK) return ZEL_FAILURE;
  ZEL_LOG(ZEL_LOG_INFO, "total length: %lu", static_cast<unsigned long>(offset));
  return zel_communication_write(handle, frame, offset, timeout_ms);
}

ResultCode zel_cash_check_digest(const uint8_t* frame, uint32_t total) {
  if (total <= ZEL_CASH_DIGEST_SIZE) return ZEL_GENERIC_FAILURE;
  const uint32_t covered = total - ZEL_CASH_DIGEST_SIZE;
  uint8_t digest[ZEL_CASH_DIGEST_SIZE];
  zel_cash_digest(frame, static_cast<uint16_t>(covered), digest);
  if (std::memcmp(digest, frame + covered, sizeof digest) != 0) {
    ZEL_LOG(ZEL_LOG_WARNING, "digest mismatch");
    return ZEL_FAILURE;
  }
  return ZEL_OK;
}

ResultCode zel_cash_digest(const uint8_t* buffer, uint16_t length,
                           uint8_t digest[ZEL_CASH_DIGEST_SIZE]) {
  return zel_enc_SHA1(buffer, length, digest);
}

ResultCode zel_cash_end_write(CommunicationHandle* handle) {
  switch (handle->kind) {
    case ZEL_CHANNEL_TCP_LISTENER:
      // Requests sent back to back on one connection are answered one by
      // one: the connection stays while the next one waits in it.
      if (handle->accepted >= 0 && zel_socket_can_read(handle->accepted, 0)) return ZEL_OK;
      return close_socket(&handle->accepted);
    case ZEL_CHANNEL_TCP_CLIENT:
      return close_socket(&handle->client);
    default:
      return ZEL_OK;
  }
}

CommunicationHandle* zel_cash_begin_exchange() {
  if (g_cash_handle.kind != ZEL_CHANNEL_TCP_LISTENER) return &g_cash_handle;
  CommunicationHandle& exchange = state().exchange;
  exchange = CommunicationHandle{};
  exchange.kind = ZEL_CHANNEL_TCP_LISTENER;
  exchange.accepted = g_cash_handle.accepted;
  g_cash_handle.accepted = -1;
  return &exchange;
}

void zel_cash_finish_exchange() {
  CommunicationHandle& exchange = state().exchange;
  if (exchange.kind == 0) return;
  const int32_t connection = exchange.accepted;
  exchange = CommunicationHandle{};
  if (connection < 0) return;
  if (g_cash_handle.kind == ZEL_CHANNEL_TCP_LISTENER && g_cash_handle.accepted < 0) {
    g_cash_handle.accepted = connection;
    return;
  }
  // Nothing can be read from it any more; its close's result changes nothing.
  zel_socket_close(connection);
}

uint8_t zel_cash_frame_in_progress() { return state().incoming.have != 0 ? 1 : 0; }

ResultCode zel_cash_set_status(uint32_t status) {
  g_cash_status = status;
  return ZEL_OK;
}

void zel_cash_set_waiting_replies(const CashWaitingReplies* replies) { g_waiting_replies = replies; }

ResultCode zel_cash_answer_status(uint32_t timeout_ms) {
  const CashWaitingReplies* replies = g_waiting_replies;
  if (replies == nullptr || replies->status == nullptr) return ZEL_FAILURE;
  return replies->status(timeout_ms);
}

ResultCode zel_cash_answer_notification(uint32_t timeout_ms) {
  const CashWaitingReplies* replies = g_waiting_replies;
  if (replies == nullptr || replies->notification == nullptr) return ZEL_FAILURE;
  return replies->notification(timeout_ms);
}

ResultCode zel_cash_answer_busy(uint32_t timeout_ms) {
  const CashWaitingReplies* replies = g_waiting_replies;
  if (replies == nullptr || replies->busy == nullptr) return ZEL_FAILURE;
  return replies->busy(timeout_ms);
}

void zel_cash_reset_state() {
  state().incoming.have = 0;
  zel_cash_finish_exchange();
  if (g_cash_handle.kind != 0) zel_communication_close(&g_cash_handle);
  g_cash_handle = CommunicationHandle{};
  g_cash_protocol = ZEL_CASH_OFF;
  g_cash_version = 0;
  g_cash_status = ZEL_CASH_STATUS_READY;
  std::memset(&g_cash_request, 0, sizeof g_cash_request);
  std::memset(&g_cash_response, 0, sizeof g_cash_response);
}

ResultCode zel_cash_init_signal_buffer(CommunicationHandle* handle) {
  int32_t kind = 0;
  int32_t speed = kSignalDefaultSpeed;
  zel_config_get_number("configuration", "dtcom", &kind);
  zel_config_get_number("local", "dtbaudrate", &speed);
  const ResultCode opened =
      zel_communication_open(static_cast<CommunicationChannel>(kind), static_cast<uint32_t>(speed),
                             handle);
  if (opened != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "Cannot open communication port: %d : %d", static_cast<int>(kind),
            static_cast<int>(opened));
    return kSignalCannotOpen;
  }
  return ZEL_OK;
}

ResultCode zel_cash_get_signal_header(const char* text, char* out, size_t size) {
  char header[kSignalHeaderMax + 1] = "14*13*12*AA*";
  zel_config_get_text("configuration", "dthd", header, sizeof header);
  const int length = std::snprintf(out, size, "%s%s", header, text != nullptr ? text : "");
  return length >= 0 && static_cast<size_t>(length) < size ? ZEL_OK : ZEL_FAILURE;
}

ResultCode zel_cash_send_signal(const char* text) {
  char line[kSignalLineSize];
  // A line longer than the port takes is refused whole rather than cut.
  if (zel_cash_get_signal_header(text, line, sizeof line) != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "signal line too long");
    return ZEL_FAILURE;
  }
  CommunicationHandle handle{};
  if (zel_cash_init_signal_buffer(&handle) != ZEL_OK) return ZEL_FAILURE;
  const ResultCode written =
      zel_communication_write(&handle, reinterpret_cast<const uint8_t*>(line),
                              static_cast<uint32_t>(std::strlen(line)), kSignalWriteTimeoutMs);
  zel_communication_close(&handle);
  zel_cash_end_write(&handle);
  if (written != ZEL_OK) ZEL_LOG(ZEL_LOG_WARNING, "signal write failed: %d", written);
  return written == ZEL_OK ? ZEL_OK : ZEL_FAILURE;
}
