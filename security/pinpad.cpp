// The pin-pad link: the channel from the configuration, the framing of one
// message per write, the client operations, and the serving side that lets
// this terminal act as another terminal's pin pad. Every received buffer
// passes the FlatBuffers verifier before a field of it is read.
#include "security/pinpad.h"

#include <openssl/crypto.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "core/convert.h"
#include "core/datetime.h"
#include "core/debug.h"
#include "core/file.h"
#include "core/paths.h"
#include "core/system.h"
#include "devices/display.h"
#include "devices/keypad.h"
#include "security/encrypt.h"
#include "security/keys.h"
#include "security/kms.h"
#include "security/mac.h"
#include "security/pin.h"
#include "storage/config.h"
#include "tms/manager.h"
#include "ui/dialogs.h"
#include "ui/widget.h"

// Carries size-prefixed FlatBuffers messages over one link in both roles. As client, an operation
// drops stale input, builds its request, sends it and checks the answer, mostly through
// run_exchange and receive_answer. As server, zel_pinpad_handle_request reads a request, dispatch
// picks its handler, and the finished answer is written back; zel_pinpad_handle_key is the narrow
// form used while a PIN is being entered. Both roles share one message buffer, so a received
// message is valid just until the next read or write. zel_pinpad_init must have opened the link
// first.
CommunicationHandle g_pinpad_handle;
// Received tables are read in place here, which is why the buffer is aligned. Writes use it too,
// so pointers got from received_request or received_response end with the next message either way.
alignas(8) uint8_t g_pinpad_buffer[ZEL_PINPAD_BUFFER_SIZE];
// After a read this is the body's length without the 4-byte prefix; after a write it is the whole
// message with it. 0 marks that no complete message is held.
uint32_t g_pinpad_buffer_size = 0;
// The text handlers put into their answers. It keeps its value until the next set_log, so an
// answer whose handler sets none carries the text of an earlier one.
char g_output_log[ZEL_PINPAD_LOG_SIZE] = {};
// What this side is busy with, as told to a peer by the Status answer: 2 during a PIN request, 4
// during a key status request, 0 once the answer has been written.
uint8_t g_pinpad_status = 0;
// Set by a SetEncoding request and kept across requests until the next one or a reset; the PIN
// handler reads it.
uint8_t g_pinpad_encoding = 0;

namespace {

using zel_upt::RequestData;
using zel_upt::ResponseData;

constexpr uint32_t kPrefixSize = 4;
constexpr uint32_t kPollSliceMs = 10;
constexpr uint32_t kDropSliceMs = 10;
constexpr uint32_t kStatusWaitMs = 1000;
constexpr uint32_t kCapInstallWaitMs = 10000;
constexpr uint32_t kDefaultBaudrate = 115200;
constexpr uint32_t kDefaultKeyWaitMs = 30000;
constexpr size_t kPinBlockSize = 8;
constexpr size_t kMacSize = 8;
constexpr size_t kSerialSize = 64;
constexpr size_t kStatusSerialSize = 50;
constexpr size_t kInjectSerialSize = 20;
constexpr size_t kPanSize = 20;
constexpr size_t kPromptSize = 512;
constexpr size_t kChecksumBytes = 10;
constexpr uint16_t kMaxPinLength = 255;
constexpr uint8_t kEncodingDisplayed = 1;
constexpr uint8_t kServingPin = 2;
constexpr uint8_t kServingKeyStatus = 4;
constexpr KeyCode kCancelKey = 'C';
constexpr const char* kTempFile = "tempfile";
constexpr const char* kInitialLog = "initial log";
// A listener serves the peer on this address unless the settings name
// another: a pin pad answers the terminal beside it, not the network.
constexpr const char* kDefaultListenAddress = "127.0.0.1";
constexpr size_t kAddressSize = 16;

// The restart the Update handler asks for once its answer is out.
bool g_restart_after_answer = false;

// The update buffer: one whole file while it is sent.
uint8_t g_update_buffer[ZEL_PINPAD_UPDATE_MAX];

bool expired(TickTimer timer) { return zel_datetime_checkTimer(timer) == 3; }

// Drops what is waiting on the link: the channel's own flush does not
// empty a socket, and a late answer to an earlier exchange must not pass for
// the next one's.
void drop_input() {
  zel_communication_flush_rx(&g_pinpad_handle);
  uint8_t scratch[256];
  while (zel_communication_can_read(&g_pinpad_handle, 0)) {
    uint32_t count = sizeof scratch;
    // A closed socket can report itself readable and then give no bytes; without the test for 0
    // this loop would not end.
    if (zel_communication_read(&g_pinpad_handle, scratch, &count, kDropSliceMs, 0) != ZEL_OK ||
        count == 0) {
      break;
    }
  }
}

// Waits for the first byte of a message in short polls: a listener drops a
// client it waits on for a whole second, and a serial line does not watch
// the cancel key. 0, 4 on the cancel key, 10 on the time-out.
ResultCode wait_for_input(uint32_t timeout_ms, bool cancellable) {
  // Input is looked at before the cancel key and the timer, so a message already waiting is taken
  // even with a time-out of 0 or with the key pressed.
  TickTimer timer = 0;
  zel_datetime_setTimer(&timer, timeout_ms);
  for (;;) {
    if (zel_communication_can_read(&g_pinpad_handle, 0)) return ZEL_OK;
    if (cancellable && zel_kb_checkKey(kCancelKey)) return ZEL_CANCELLED;
    if (expired(timer)) return ZEL_TIMEOUT;
    zel_sys_delay(kPollSliceMs);
  }
}

// A cleared handle has kind 0. Closing and failed opening therefore put a fresh handle in place,
// and this test needs no flag of its own.
bool link_open() { return g_pinpad_handle.kind != 0; }

// The verified root of the last message received, or null.
const zel_upt::Response* received_response() {
  // The stored size leaves out the prefix while the verifier wants the whole message, so the 4
  // bytes are added back. The returned pointer lies in g_pinpad_buffer.
  flatbuffers::Verifier verifier(g_pinpad_buffer, g_pinpad_buffer_size + kPrefixSize);
  if (g_pinpad_buffer_size == 0 || !verifier.VerifySizePrefixedBuffer<zel_upt::Response>(nullptr)) {
    return nullptr;
  }
  return flatbuffers::GetSizePrefixedRoot<zel_upt::Response>(g_pinpad_buffer);
}

// The serving side's counterpart of received_response, with the same limits: null for no message
// or one that does not verify, and a result that lasts until the buffer is used again.
const zel_upt::Request* received_request() {
  flatbuffers::Verifier verifier(g_pinpad_buffer, g_pinpad_buffer_size + kPrefixSize);
  if (g_pinpad_buffer_size == 0 || !verifier.VerifySizePrefixedBuffer<zel_upt::Request>(nullptr)) {
    return nullptr;
  }
  return flatbuffers::GetSizePrefixedRoot<zel_upt::Request>(g_pinpad_buffer);
}

const char* text_of(const flatbuffers::String* text) {
  return text != nullptr ? text->c_str() : "";
}

// Copies at most size - 1 characters and a terminating zero.
void copy_text(char* out, size_t size, const flatbuffers::String* text) {
  if (out == nullptr || size == 0) return;
  // Longer text is cut, not refused: a 20-byte field keeps 19 characters. Where a cut value would
  // be wrong, the caller has to test the size beforehand. Null text gives an empty string.
  const size_t length = text == nullptr ? 0 : std::min<size_t>(text->size(), size - 1);
  if (length != 0) std::memcpy(out, text->data(), length);
  out[length] = '\0';
}

// Writes a finished request; 221 when that fails.
ResultCode send_request(UptBuilder& builder, RequestData code, flatbuffers::Offset<void> body,
                        uint32_t timeout_ms) {
  // The time-out goes into the message as well, so that the serving side can limit its own wait
  // for the user by it.
  const auto root = zel_upt::CreateRequest(builder, timeout_ms, code, body);
  builder.FinishSizePrefixed(root);
  const ResultCode written = zel_pinpad_write_buffer(builder, timeout_ms);
  // The message was copied out by the write, so the builder can be emptied here. Offsets made with
  // it, the body's included, are void afterwards.
  builder.Clear();
  return written == ZEL_OK ? ZEL_OK : ZEL_PINPAD_221;
}

// How an operation reads its answer.
struct Exchange {
  // Names the request and, by its number, also the kind of answer that is accepted.
  RequestData code;
  bool double_wait;  // waits twice the time-out: the pin pad waits on its user
  bool cancel;       // the cancel key ending the wait sends a Cancel
  bool log_answer;   // logs the answer's log text
};

// Reads and checks the answer of an exchange. 0 with *response of the
// operation's kind and result 0; else the exchange's result.
ResultCode receive_answer(const Exchange& exchange, uint32_t timeout_ms,
                          const zel_upt::Response** response) {
  // For a 30000 ms request that waits on the user, the client listens for 60000 ms. The peer can
  // use up the whole time it was given and its answer still arrives in time.
  const uint32_t wait_ms = exchange.double_wait ? 2 * timeout_ms : timeout_ms;
  const ResultCode read = zel_pinpad_read(wait_ms);
  // The Cancel is an exchange of its own whose cancel flag is off, so this step cannot call itself
  // again. Its result is dropped: the user's cancel is the answer either way.
  if (read == ZEL_CANCELLED && exchange.cancel) {
    zel_pinpad_Cancel(timeout_ms);
    return ZEL_CANCELLED;
  }
  // Other read failures become one link error. That includes a cancel key in an exchange without
  // the cancel flag.
  if (read != ZEL_OK) {
    if (exchange.code == RequestData::GetPinBlockRequest) {
      ZEL_LOG(ZEL_LOG_INFO, "pinpad read error connection");
    }
    return ZEL_PINPAD_221;
  }
  const zel_upt::Response* answer = received_response();
  if (answer == nullptr) {
    ZEL_LOG(ZEL_LOG_WARNING, "unreadable response: %u", static_cast<unsigned>(g_pinpad_buffer_size));
    return ZEL_PINPAD_221;
  }
  // Request and response kinds are compared by number, so the two unions of the schema must list
  // their operations in the same order. An entry added to one side alone would make good answers
  // look unexpected.
  if (static_cast<uint8_t>(answer->data_type()) != static_cast<uint8_t>(exchange.code)) {
    ZEL_LOG(ZEL_LOG_WARNING, "unexpected response: %d", static_cast<int>(answer->data_type()));
    return ZEL_PINPAD_221;
  }
  // The peer's own refusal is passed on as it came. *response is not set then, so callers must
  // look at the result before they touch the answer.
  if (answer->result() != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_INFO, "ERROR result: %d", static_cast<int>(answer->result()));
    return answer->result();
  }
  if (exchange.log_answer) ZEL_LOG(ZEL_LOG_INFO, "{PINPAD_LOG} : %s", text_of(answer->log()));
  *response = answer;
  return ZEL_OK;
}

// One whole exchange: drop input, send the body, read the answer.
ResultCode run_exchange(const Exchange& exchange, UptBuilder& builder,
                        flatbuffers::Offset<void> body, uint32_t timeout_ms,
                        const zel_upt::Response** response) {
  // Sending starts at once: the callers have emptied the link with drop_input before building the
  // body, so that the answer read below belongs to this request.
  const ResultCode sent = send_request(builder, exchange.code, body, timeout_ms);
  if (sent != ZEL_OK) {
    if (exchange.code == RequestData::GetPinBlockRequest) {
      ZEL_LOG(ZEL_LOG_INFO, "pinpad write error connection");
    }
    return sent;
  }
  return receive_answer(exchange, timeout_ms, response);
}

template <typename Body>
const Body* answer_body(const zel_upt::Response* response) {
  // The cast itself checks nothing. It relies on receive_answer having matched the kind, so Body
  // must be the response type of the code that was sent.
  return response == nullptr ? nullptr : static_cast<const Body*>(response->data());
}

// Device failures are answered as one code: the client cannot tell them
// apart anyway.
ResultCode device_result(ResultCode result) {
  // 204 becomes 222, for example, while 0, a cancel (4) or a time-out (10) passes unchanged and
  // keeps its meaning for the client.
  return result >= 203 && result <= 206 ? ZEL_PINPAD_222 : result;
}

// The attribute lets the compiler check the arguments against the format, as it does for printf.
void set_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void set_log(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(g_output_log, sizeof g_output_log, format, arguments);
  va_end(arguments);
}

// Finishes an answer of the code with the current log text.
ResultCode finish_answer(UptBuilder& builder, ResponseData code, flatbuffers::Offset<void> body,
                         ResultCode result) {
  // The string has to be complete before CreateResponse starts its table, since FlatBuffers does
  // not allow one object to be built inside another. The result is returned as well as sent, so
  // handlers can end with this call.
  const auto log = builder.CreateString(g_output_log);
  builder.FinishSizePrefixed(zel_upt::CreateResponse(builder, result, code, body, log));
  return result;
}

bool ends_with(const char* text, const char* tail) {
  const size_t length = std::strlen(text);
  const size_t tail_length = std::strlen(tail);
  return length >= tail_length && std::strcmp(text + length - tail_length, tail) == 0;
}

bool ends_with_any_case(const char* text, const char* tail) {
  const size_t length = std::strlen(text);
  const size_t tail_length = std::strlen(tail);
  return length >= tail_length && strcasecmp(text + length - tail_length, tail) == 0;
}

// Files that configure the terminal when it finds them in its data
// directory: scripts run as SQL at start-up or on delivery (default.sql,
// i18n-update.sql, menu.sql, migrations), databases merged into the store
// (update.db), receipt templates and the management menu. They come from
// the management server, never from a pin-pad link.
bool configures_the_terminal(const char* name) {
  // Compared without regard to case, so "MENU.SQL" is held back as well as "menu.sql".
  for (const char* tail : {".sql", ".db", ".tpl", ".zkg"}) {
    if (ends_with_any_case(name, tail)) return true;
  }
  return false;
}

// Whether a file of that name may come over the link: the management
// download's name rule, then neither the terminal's own files (databases,
// deployment data, key store, working files) nor its configuration.
bool updatable_file(const flatbuffers::String* text, char name[ZEL_PINPAD_FILE_NAME_MAX + 1]) {
  // The size goes to the name check along with the text, so the rule is applied to the full
  // received length and not just up to a zero byte inside it.
  if (text == nullptr || text->size() > ZEL_PINPAD_FILE_NAME_MAX ||
      zel_tms_manager_is_valid_name_of(text->c_str(), text->size()) == 0) {
    ZEL_LOG(ZEL_LOG_WARNING, "update refused: a name of %u bytes that is no plain file name",
            static_cast<unsigned>(text != nullptr ? text->size() : 0));
    return false;
  }
  // The size was checked above, so nothing is cut here and the name tested below is the one that
  // will be written. Refusals before this point leave the caller's name empty.
  copy_text(name, ZEL_PINPAD_FILE_NAME_MAX + 1, text);
  // The gathering file is refused as a target too: it is the source of the final rename and is
  // deleted when an update fails.
  if (zel_tms_manager_is_own_file(name) == 1 || std::strcmp(name, kTempFile) == 0) {
    ZEL_LOG(ZEL_LOG_WARNING, "update refused: '%s' belongs to the terminal", name);
    return false;
  }
  if (configures_the_terminal(name)) {
    ZEL_LOG(ZEL_LOG_WARNING, "update refused: '%s' configures the terminal", name);
    return false;
  }
  return true;
}

// An application package is installed only when its SHA-1 is the one this
// terminal's configuration ("local"/"pinpadpkg", set by its management
// server) names: the link itself authenticates nobody.
bool package_expected(const char* name) {
  char expected[2 * ZEL_SHA1_SIZE + 1] = {};
  // The setting must be the full digest in hex, 40 characters for the 20 bytes of SHA-1. A missing
  // or shorter value refuses the package instead of skipping the check.
  if (zel_config_get_text("local", "pinpadpkg", expected, sizeof expected) != ZEL_OK ||
      std::strlen(expected) != 2 * ZEL_SHA1_SIZE) {
    ZEL_LOG(ZEL_LOG_WARNING, "update refused: no digest to check package '%s' against", name);
    return false;
  }
  uint32_t size = 0;
  uint8_t digest[ZEL_SHA1_SIZE] = {};
  char computed[2 * ZEL_SHA1_SIZE + 1] = {};
  // The digest is taken over the gathered file, before the rename, so a package that does not
  // match never gets its final name.
  if (zel_file_getSize(kTempFile, &size) != ZEL_OK ||
      zel_enc_file_sha1(kTempFile, size, digest) != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "update refused: package '%s' cannot be read", name);
    return false;
  }
  zel_str_BIN2HEX(digest, ZEL_SHA1_SIZE, computed);
  // Hex digits may be written in either case in the configuration.
  if (strcasecmp(computed, expected) != 0) {
    ZEL_LOG(ZEL_LOG_WARNING, "update refused: package '%s' is not the one expected", name);
    return false;
  }
  return true;
}

// Appends one part to the incoming file (created anew on the first part).
ResultCode write_part(const zel_upt::UpdateRequest* request, bool first) {
  // A later part needs the file begun by the first one. After a failed part the file has been
  // deleted, so the remaining parts are refused too instead of forming a file without its start.
  if (!first && zel_file_exist(kTempFile) != ZEL_OK) return ZEL_FILE_WRITE_FAILED;
  ZelFile file = nullptr;
  if (zel_file_open_private(kTempFile, first ? PrivateWrite::Fresh : PrivateWrite::Append,
                            &file) != ZEL_OK) {
    return ZEL_FILE_WRITE_FAILED;
  }
  ResultCode result = ZEL_OK;
  // An empty part is no error; with first set it still leaves a new, empty file.
  const auto* contents = request->contents();
  if (contents != nullptr && contents->size() != 0) {
    result = zel_file_write(file, contents->data(), contents->size());
  }
  // Closing can be the moment when buffered bytes are written, so a failure there counts as a
  // failed write.
  if (zel_file_close(file) != ZEL_OK) result = ZEL_FILE_WRITE_FAILED;
  return result == ZEL_OK ? ZEL_OK : ZEL_FILE_WRITE_FAILED;
}

// Each handler fills the builder with a finished answer, also when it refuses the request. The
// default arm leaves it unfinished, and zel_pinpad_write_buffer would then send nothing.
ResultCode dispatch(UptBuilder& builder, const zel_upt::Request* request, uint32_t timeout_ms) {
  switch (request->data_type()) {
    case RequestData::GetPinBlockRequest:
      return zel_pinpad_handle_GetPinBlock(builder, request->data_as_GetPinBlockRequest(), timeout_ms);
    case RequestData::GetDataRequest:
      return zel_pinpad_handle_GetData(builder, request->data_as_GetDataRequest(), timeout_ms);
    case RequestData::GenerateMACRequest:
      return zel_pinpad_handle_GenerateMAC(builder, request->data_as_GenerateMACRequest(), timeout_ms);
    case RequestData::StatusRequest:
      return zel_pinpad_handle_Status(builder, request->data_as_StatusRequest(), timeout_ms);
    case RequestData::InjectWKRequest:
      return zel_pinpad_handle_InjectWK(builder, request->data_as_InjectWKRequest(), timeout_ms);
    case RequestData::DecryptDataRequest:
      return zel_pinpad_handle_DecryptData(builder, request->data_as_DecryptDataRequest(), timeout_ms);
    case RequestData::CancelRequest:
      return zel_pinpad_handle_Cancel(builder, request->data_as_CancelRequest(), timeout_ms);
    case RequestData::SetEncodingRequest:
      return zel_pinpad_handle_SetEncoding(builder, request->data_as_SetEncodingRequest(), timeout_ms);
    case RequestData::GetKeyStatusRequest:
      return zel_pinpad_handle_GetKeyStatus(builder, request->data_as_GetKeyStatusRequest(), timeout_ms);
    case RequestData::InjectDKRequest:
      return zel_pinpad_handle_InjectDK(builder, request->data_as_InjectDKRequest(), timeout_ms);
    case RequestData::ListFilesRequest:
      return zel_pinpad_handle_ListFiles(builder, request->data_as_ListFilesRequest(), timeout_ms);
    case RequestData::UpdateRequest:
      return zel_pinpad_handle_Update(builder, request->data_as_UpdateRequest(), timeout_ms);
    case RequestData::ShowMessageRequest:
      return zel_pinpad_handle_ShowMessage(builder, request->data_as_ShowMessageRequest(), timeout_ms);
    default:
      return ZEL_GENERIC_FAILURE;
  }
}

// Reads one request for the serving side: null after logging when none
// could be read or it does not verify.
const zel_upt::Request* read_request(uint32_t timeout_ms) {
  // No flush first: a serial line's output flush drops the input too, and
  // with it the request the caller saw waiting.
  g_pinpad_buffer_size = 0;
  // The size was set to 0 above, so a read that fails before its first byte cannot leave the
  // previous message looking like a new one.
  const ResultCode read = zel_pinpad_read(timeout_ms);
  if (read != ZEL_OK || g_pinpad_buffer_size == 0) {
    ZEL_LOG(ZEL_LOG_INFO, "Cannot read buffer. ret: %d, length: %u", static_cast<int>(read),
            static_cast<unsigned>(g_pinpad_buffer_size));
    return nullptr;
  }
  const zel_upt::Request* request = received_request();
  if (request == nullptr) {
    ZEL_LOG(ZEL_LOG_WARNING, "unreadable request: %u", static_cast<unsigned>(g_pinpad_buffer_size));
  }
  return request;
}

uint32_t request_timeout(const zel_upt::Request* request) {
  // Keeps the low 32 bits, the width the handlers take: 0x10000000A would come out as 10.
  return static_cast<uint32_t>(request->timeout() & 0xFFFFFFFFu);
}

}  // namespace

// Returns the module to its starting state, including a restart still pending. It opens nothing:
// the link needs zel_pinpad_init again.
void zel_pinpad_reset() {
  if (link_open()) zel_communication_close(&g_pinpad_handle);
  g_pinpad_handle = CommunicationHandle{};
  g_pinpad_buffer_size = 0;
  g_output_log[0] = '\0';
  g_pinpad_status = 0;
  g_pinpad_encoding = 0;
  g_restart_after_answer = false;
}

ResultCode zel_pinpad_init() {
  // The handle is overwritten without being closed, so an open link has to be closed first, as
  // zel_pinpad_reload does.
  g_pinpad_handle = CommunicationHandle{};
  zel_str_copy(g_output_log, sizeof g_output_log, kInitialLog);
  int32_t enabled = 0;
  zel_config_get_number("configuration", "pinpade", &enabled);
  // A link switched off is a plain failure, while one switched on but without a usable channel
  // answers 221; callers can tell the two apart.
  if (enabled == 0) return ZEL_FAILURE;
  // Without a channel of its own the link would fall on channel 1, the
  // signal device's connection, which would receive every request.
  int32_t channel = 0;
  if (zel_config_get_number("configuration", "pinpadc", &channel) != ZEL_OK || channel == 0) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "No pin-pad channel configured");
    return ZEL_PINPAD_221;
  }
  int32_t baudrate = static_cast<int32_t>(kDefaultBaudrate);
  zel_config_get_number("local", "pinpadbaudrate", &baudrate);
  // Port and address matter to a listener alone. They have to be in the handle before the open
  // call, which receives them through it.
  if (channel == ZEL_CHANNEL_TCP_LISTENER) {
    int32_t port = 0;
    zel_config_get_number("configuration", "dtport", &port);
    g_pinpad_handle.port = port;
    char address[kAddressSize] = {};
    if (zel_config_get_text("local", "pinpadlisten", address, sizeof address) != ZEL_OK ||
        address[0] == '\0') {
      zel_str_copy(address, sizeof address, kDefaultListenAddress);
    }
    zel_str_copy(g_pinpad_handle.address, sizeof g_pinpad_handle.address, address);
  }
  const ResultCode opened =
      zel_communication_open(channel, static_cast<uint32_t>(baudrate), &g_pinpad_handle);
  if (opened != ZEL_OK) {
    // Whatever a failed open left in the handle is dropped, so that link_open says no afterwards.
    g_pinpad_handle = CommunicationHandle{};
    ZEL_LOG(ZEL_LOG_CRITICAL, "Cannot open communication port: %d : %d", static_cast<int>(channel),
            static_cast<int>(opened));
    return ZEL_PINPAD_221;
  }
  return ZEL_OK;
}

// The handle is cleared even when closing fails; the result is the only trace of it, and the link
// counts as closed.
ResultCode zel_pinpad_close() {
  const ResultCode result = zel_communication_close(&g_pinpad_handle);
  g_pinpad_handle = CommunicationHandle{};
  return result;
}

// Closes, opens by the current settings and then asks the pin pad for its status. An open channel
// does not show that a peer is there, so success here means that it answered within a second.
ResultCode zel_pinpad_reload() {
  if (link_open()) zel_pinpad_close();
  ResultCode result = zel_pinpad_init();
  uint8_t status = 0;
  if (result == ZEL_OK) result = zel_pinpad_Status(&status, nullptr, 0, nullptr, 0, kStatusWaitMs);
  if (result != ZEL_OK) {
    zel_widget_error_message(result);
  } else if (status != 0) {
    // A status other than 0 means the pin pad is still busy with an earlier request, such as a PIN
    // entry; the Cancel frees it for new ones.
    zel_pinpad_Cancel(kStatusWaitMs);
  }
  return result;
}

// Tells whether input is waiting, not just whether the link is open, so a caller can poll it and
// start a read when there is something to read.
uint8_t zel_pinpad_is_ready() {
  return link_open() && zel_communication_can_read(&g_pinpad_handle, 0) ? 1 : 0;
}

// The setting alone is not enough: with the link closed this answers 0, and PIN entry takes one of
// its other paths.
uint8_t zel_pinpad_is_active() {
  int32_t active = 0;
  zel_config_get_number("financial", "pinactivate", &active);
  return active != 0 && link_open() ? 1 : 0;
}

ResultCode zel_pinpad_write_buffer(UptBuilder& builder, uint32_t timeout_ms) {
  // A builder without a finished root has no valid buffer to copy. This also stops a request that
  // no handler answered.
  if (!builder.is_finished()) {
    ZEL_LOG(ZEL_LOG_INFO, "Cannot copy buffer");
    return ZEL_FAILURE;
  }
  // The builder's bytes already begin with the size prefix, so they go out as they are and the
  // peer's read finds its length in front.
  g_pinpad_buffer_size = builder.GetSize();
  if (g_pinpad_buffer_size > ZEL_PINPAD_BUFFER_SIZE) {
    ZEL_LOG(ZEL_LOG_INFO, "Data is too big: %u", static_cast<unsigned>(g_pinpad_buffer_size));
    return ZEL_FAILURE;
  }
  // This overwrites a request still lying in the buffer, so handlers must be done with it. Their
  // answer is held in the builder's own memory until here.
  std::memcpy(g_pinpad_buffer, builder.GetBufferPointer(), g_pinpad_buffer_size);
  return zel_communication_write(&g_pinpad_handle, g_pinpad_buffer, g_pinpad_buffer_size,
                                 timeout_ms);
}

ResultCode zel_pinpad_read(uint32_t timeout_ms) {
  // One deadline for the first byte, the prefix and the body: a peer that
  // trickles a message does not get the whole wait at each step.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  auto left_ms = [deadline] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A deadline already passed still gives 1 ms: 5 ms late would be -5, which as an unsigned
    // number would be a wait of weeks. The 1 ms also lets bytes that have already arrived be read.
    return static_cast<uint32_t>(std::max<int64_t>(left.count(), 1));
  };
  // The cancel key is watched up to the first byte. Once a message has begun it is read through to
  // its end or to the deadline.
  const ResultCode waited = wait_for_input(timeout_ms, true);
  if (waited != ZEL_OK) return waited;
  uint32_t count = kPrefixSize;
  ResultCode result = zel_communication_read(&g_pinpad_handle, g_pinpad_buffer, &count, left_ms(), 1);
  if (result != ZEL_OK) return result;
  if (count < kPrefixSize) {
    ZEL_LOG(ZEL_LOG_INFO, "cannot read length. result: %d, read: %lu, expected: %d",
            static_cast<int>(result), static_cast<unsigned long>(count), static_cast<int>(kPrefixSize));
    return ZEL_FAILURE;
  }
  // The prefix is little-endian whatever the processor: 2C 01 00 00 gives 0x2C + 0x100 = 300 bytes
  // of body.
  const uint32_t length = static_cast<uint32_t>(g_pinpad_buffer[0]) |
                          static_cast<uint32_t>(g_pinpad_buffer[1]) << 8 |
                          static_cast<uint32_t>(g_pinpad_buffer[2]) << 16 |
                          static_cast<uint32_t>(g_pinpad_buffer[3]) << 24;
  // Stays 0 until the whole body is in, so each failure below leaves the buffer marked as empty.
  g_pinpad_buffer_size = 0;
  // A length the buffer cannot hold is not a message of this link: what
  // follows it is dropped, so that the next message starts clean.
  if (length > ZEL_PINPAD_BUFFER_SIZE - kPrefixSize) {
    // The limit was tested by subtracting the prefix from the buffer size. Adding it to the
    // received length could wrap: 0xFFFFFFFF + 4 would be 3 and pass.
    ZEL_LOG(ZEL_LOG_INFO, "Data is too big: %u", static_cast<unsigned>(length));
    drop_input();
    return ZEL_FAILURE;
  }
  // The body stays behind its prefix: its fields are aligned from there.
  count = length;
  // The body gets just the time the first byte and the prefix have left over.
  result = zel_communication_read(&g_pinpad_handle, g_pinpad_buffer + kPrefixSize, &count,
                                  left_ms(), 1);
  if (result != ZEL_OK) return result;
  if (count != length) {
    ZEL_LOG(ZEL_LOG_INFO, "cannot read. expected: %lu, read: %lu", static_cast<unsigned long>(length),
            static_cast<unsigned long>(count));
    return ZEL_FAILURE;
  }
  g_pinpad_buffer_size = length;
  return ZEL_OK;
}

ResultCode zel_pinpad_GetPinBlock(uint16_t min_len, uint16_t max_len, const char* pan,
                                  const char* prompt, uint8_t* pin_block, uint32_t wait_ms) {
  // Dropping comes before sending. Done afterwards, it could throw away the answer to this very
  // request.
  drop_input();
  UptBuilder builder;
  // Strings are made before the table that refers to them, as FlatBuffers requires; this holds for
  // the other operations too.
  const auto pan_text = builder.CreateString(pan != nullptr ? pan : "");
  const auto prompt_text = builder.CreateString(prompt != nullptr ? prompt : "");
  const auto body = zel_upt::CreateGetPinBlockRequest(builder, min_len, max_len, pan_text, prompt_text);
  const zel_upt::Response* response = nullptr;
  // The three flags double the wait, send a Cancel when the cancel key ends it, and log the
  // answer's text.
  const ResultCode result = run_exchange({RequestData::GetPinBlockRequest, true, true, true}, builder,
                                         body.Union(), wait_ms, &response);
  if (result != ZEL_OK) return result;
  const auto* answer = answer_body<zel_upt::GetPinBlockResponse>(response);
  // A cipher shorter than a PIN block is refused, as the copy below takes a fixed 8 bytes; of a
  // longer one the first 8 are used.
  if (answer == nullptr || answer->cipher() == nullptr || answer->cipher()->size() < kPinBlockSize) {
    return ZEL_PINPAD_221;
  }
  if (pin_block != nullptr) std::memcpy(pin_block, answer->cipher()->data(), kPinBlockSize);
  return ZEL_OK;
}

// Shows a text on the pin pad and brings back the one key its user pressed. If no key came, the
// peer reports a time-out as its result and *key stays as it was.
ResultCode zel_pinpad_GetData(const char* text, uint8_t* key, uint32_t wait_ms,
                              uint8_t only_ok_cancel) {
  drop_input();
  UptBuilder builder;
  const auto prompt = builder.CreateString(text != nullptr ? text : "");
  const auto body = zel_upt::CreateGetDataRequest(builder, prompt, only_ok_cancel);
  const zel_upt::Response* response = nullptr;
  const ResultCode result =
      run_exchange({RequestData::GetDataRequest, true, true, true}, builder, body.Union(), wait_ms, &response);
  if (result != ZEL_OK) return result;
  const auto* answer = answer_body<zel_upt::GetDataResponse>(response);
  if (answer == nullptr) return ZEL_PINPAD_221;
  if (key != nullptr) *key = answer->key();
  return ZEL_OK;
}

ResultCode zel_pinpad_GenerateMAC(const uint8_t* iv, const uint8_t* data, uint32_t length,
                                  uint8_t* mac, size_t mac_size, uint32_t wait_ms) {
  drop_input();
  UptBuilder builder;
  const uint8_t zeros[kMacSize] = {};
  // A null iv is sent as 8 zero bytes, not left out. The serving side takes an absent vector as a
  // request for its stored one, so the two cases differ there.
  const auto vector = builder.CreateVector(iv != nullptr ? iv : zeros, kMacSize);
  // Null data goes as an empty vector whatever length says.
  const auto bytes = builder.CreateVector(data, data != nullptr ? length : 0);
  const auto body = zel_upt::CreateGenerateMACRequest(builder, vector, bytes);
  const zel_upt::Response* response = nullptr;
  const ResultCode result = run_exchange({RequestData::GenerateMACRequest, false, false, true}, builder,
                                         body.Union(), wait_ms, &response);
  if (result != ZEL_OK) return result;
  const auto* answer = answer_body<zel_upt::GenerateMACResponse>(response);
  // A MAC too long for the caller's buffer is refused, not cut. A shorter one is copied as it is
  // and the rest of the buffer is not touched.
  if (answer == nullptr || answer->mac() == nullptr || answer->mac()->size() > mac_size) {
    return ZEL_PINPAD_221;
  }
  if (mac != nullptr && answer->mac()->size() != 0) {
    std::memcpy(mac, answer->mac()->data(), answer->mac()->size());
  }
  return ZEL_OK;
}

// The outputs may be null. Version and serial are written just when the peer sent some text, so
// callers should clear their buffers beforehand.
ResultCode zel_pinpad_Status(uint8_t* status, char* version, size_t version_size, char* serial,
                             size_t serial_size, uint32_t wait_ms) {
  drop_input();
  UptBuilder builder;
  const auto body = zel_upt::CreateStatusRequest(builder);
  const zel_upt::Response* response = nullptr;
  const ResultCode result =
      run_exchange({RequestData::StatusRequest, false, false, false}, builder, body.Union(), wait_ms, &response);
  if (result != ZEL_OK) return result;
  const auto* answer = answer_body<zel_upt::StatusResponse>(response);
  if (answer == nullptr) return ZEL_PINPAD_221;
  if (status != nullptr) *status = answer->status();
  if (answer->version() != nullptr && answer->version()->size() != 0) {
    copy_text(version, version_size, answer->version());
  }
  if (answer->serial_number() != nullptr && answer->serial_number()->size() != 0) {
    copy_text(serial, serial_size, answer->serial_number());
  }
  return ZEL_OK;
}

// The type picks the key slot on the serving side: 0 for MAC, 1 for PIN, 2 for data. The key is
// sent as given, and the peer loads it under its master key, so it has to be enciphered already.
ResultCode zel_pinpad_InjectWK(const uint8_t* key, uint32_t length, uint8_t type, uint32_t wait_ms) {
  drop_input();
  UptBuilder builder;
  const auto bytes = builder.CreateVector(key, key != nullptr ? length : 0);
  const auto body = zel_upt::CreateInjectWKRequest(builder, bytes, type);
  const zel_upt::Response* response = nullptr;
  const ResultCode result =
      run_exchange({RequestData::InjectWKRequest, false, false, true}, builder, body.Union(), wait_ms, &response);
  // The builder held the key: it does not stay in freed memory.
  builder.Reset();
  return result;
}

// Sends this terminal's own serial number, from which the pin pad forms the default keys. Without
// a serial number nothing is sent and the link is left alone.
ResultCode zel_pinpad_InjectDK(uint32_t wait_ms) {
  char serial[kSerialSize] = {};
  const ResultCode read = zel_sys_getSN(serial, sizeof serial);
  if (read != ZEL_OK) return read;
  drop_input();
  UptBuilder builder;
  const auto text = builder.CreateString(serial);
  const auto body = zel_upt::CreateInjectDKRequest(builder, text);
  const zel_upt::Response* response = nullptr;
  return run_exchange({RequestData::InjectDKRequest, true, true, true}, builder, body.Union(), wait_ms, &response);
}

ResultCode zel_pinpad_DecryptData(uint16_t key_index, const uint8_t* data, uint32_t length,
                                  uint8_t* plain, size_t plain_size, uint32_t* plain_length,
                                  uint32_t wait_ms) {
  drop_input();
  UptBuilder builder;
  const auto bytes = builder.CreateVector(data, data != nullptr ? length : 0);
  const auto body = zel_upt::CreateDecryptDataRequest(builder, key_index, bytes);
  const zel_upt::Response* response = nullptr;
  const ResultCode result = run_exchange({RequestData::DecryptDataRequest, false, false, true}, builder,
                                         body.Union(), wait_ms, &response);
  if (result != ZEL_OK) return result;
  const auto* answer = answer_body<zel_upt::DecryptDataResponse>(response);
  // The same rule as for a MAC: an answer that passes the caller's buffer is refused whole.
  // plain_length is set on success alone.
  if (answer == nullptr || answer->plain() == nullptr || answer->plain()->size() > plain_size) {
    return ZEL_PINPAD_221;
  }
  if (plain != nullptr && answer->plain()->size() != 0) {
    std::memcpy(plain, answer->plain()->data(), answer->plain()->size());
  }
  if (plain_length != nullptr) *plain_length = answer->plain()->size();
  return ZEL_OK;
}

// Sends and receives in two steps instead of through run_exchange, with a log line between them;
// the checks of the answer are the same. The answer's flag, not the result, tells whether the keys
// are there.
ResultCode zel_pinpad_key_exists(uint8_t* present, uint8_t key_type, uint32_t wait_ms) {
  drop_input();
  UptBuilder builder;
  const auto body = zel_upt::CreateGetKeyStatusRequest(builder, key_type);
  const Exchange exchange{RequestData::GetKeyStatusRequest, true, true, true};
  ResultCode result = send_request(builder, exchange.code, body.Union(), wait_ms);
  if (result != ZEL_OK) return result;
  ZEL_LOG(ZEL_LOG_INFO, "ZEL PNPAD INIT BEFORE READ");
  const zel_upt::Response* response = nullptr;
  result = receive_answer(exchange, wait_ms, &response);
  if (result != ZEL_OK) return result;
  const auto* answer = answer_body<zel_upt::GetKeyStatusResponse>(response);
  if (answer == nullptr) return ZEL_PINPAD_221;
  if (present != nullptr) *present = answer->key_exist();
  return ZEL_OK;
}

// Reads its answer by itself: the time-out is not doubled, and a cancel key ends in 221 without a
// Cancel to the peer.
ResultCode zel_pinpad_list_files(PinpadFileEntry* entries, uint32_t capacity, uint32_t* count,
                                 uint32_t wait_ms) {
  drop_input();
  UptBuilder builder;
  const auto body = zel_upt::CreateListFilesRequest(builder);
  if (send_request(builder, RequestData::ListFilesRequest, body.Union(), wait_ms) != ZEL_OK) {
    return ZEL_PINPAD_221;
  }
  if (zel_pinpad_read(wait_ms) != ZEL_OK) return ZEL_PINPAD_221;
  const zel_upt::Response* response = received_response();
  if (response == nullptr) return ZEL_PINPAD_221;
  if (response->data_type() != ResponseData::ListFilesResponse) {
    ZEL_LOG(ZEL_LOG_WARNING, "unexpected response: %d", static_cast<int>(response->data_type()));
    return ZEL_PINPAD_221;
  }
  ZEL_LOG(ZEL_LOG_INFO, "{PINPAD_LOG}: %s", text_of(response->log()));
  if (response->result() != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_INFO, "ERROR result: %d", static_cast<int>(response->result()));
    return response->result();
  }
  const auto* answer = response->data_as_ListFilesResponse();
  const auto* files = answer != nullptr ? answer->files() : nullptr;
  uint32_t filled = 0;
  // Stops when the caller's array is full, so count is what was stored and not what the pin pad
  // has: 12 files with room for 10 give 10. With null entries it is 0.
  for (uint32_t i = 0; files != nullptr && i < files->size() && filled < capacity; ++i) {
    const zel_upt::FileInfo* file = files->Get(i);
    if (entries == nullptr) break;
    PinpadFileEntry& entry = entries[filled++];
    copy_text(entry.name, sizeof entry.name, file->name());
    copy_text(entry.checksum, sizeof entry.checksum, file->checksum());
    entry.length = static_cast<uint32_t>(file->length() & 0xFFFFFFFFu);
  }
  if (count != nullptr) *count = filled;
  return ZEL_OK;
}

// Reads the whole file into the static update buffer first, then sends it part by part and waits
// for an answer after each, except after the last part of a package. The first failure ends the
// update.
ResultCode zel_pinpad_update(const char* name, const char* path, uint32_t wait_ms) {
  drop_input();
  uint32_t size = 0;
  // A larger file would be sent cut, and installed so on the pin pad.
  if (zel_file_getSize(path, &size) != ZEL_OK || size == 0 || size > ZEL_PINPAD_UPDATE_MAX) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot read file '%s'", path);
    return ZEL_FILE_READ_FAILED;
  }
  // The size goes in as the room to fill and comes back as the bytes read. If the two differ, the
  // file changed or was read short, and nothing is sent.
  uint32_t count = size;
  if (zel_file_read_file_auto(path, 0, g_update_buffer, &count) != WholeFile::Done || count != size) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot read file '%s'", path);
    return ZEL_FILE_READ_FAILED;
  }
  ZEL_LOG(ZEL_LOG_INFO, "UPDATING: '%s' %lu", name, static_cast<unsigned long>(count));
  const bool package = ends_with(name, ".cap");
  for (uint32_t offset = 0; offset < count;) {
    // A file one byte longer than two parts goes as three messages, the last carrying 1 byte. A
    // file that fits in one part is marked both first and last.
    const uint32_t part = std::min<uint32_t>(count - offset, ZEL_PINPAD_UPDATE_PART);
    const bool first = offset == 0;
    const bool last = offset + part == count;
    // Each part gets a new builder, since sending empties the old one and voids its offsets.
    UptBuilder builder;
    const auto file_name = builder.CreateString(name);
    const auto contents = builder.CreateVector(g_update_buffer + offset, part);
    const auto body = zel_upt::CreateUpdateRequest(builder, file_name, contents, first ? 1 : 0,
                                                   last ? 1 : 0);
    if (send_request(builder, RequestData::UpdateRequest, body.Union(), wait_ms) != ZEL_OK) {
      return ZEL_PINPAD_221;
    }
    offset += part;
    // A pin pad installs a package and restarts: no answer comes.
    if (last && package) {
      zel_sys_delay(kCapInstallWaitMs);
      return ZEL_OK;
    }
    // The next part waits for this answer, so the peer has stored one part before another arrives
    // in its buffer.
    if (zel_pinpad_read(wait_ms) != ZEL_OK) return ZEL_PINPAD_221;
    const zel_upt::Response* response = received_response();
    if (response == nullptr) return ZEL_PINPAD_221;
    if (response->data_type() != ResponseData::UpdateResponse) {
      ZEL_LOG(ZEL_LOG_WARNING, "unexpected response: %d", static_cast<int>(response->data_type()));
      return ZEL_PINPAD_221;
    }
    ZEL_LOG(ZEL_LOG_INFO, "{PINPAD_LOG}: %s", text_of(response->log()));
    if (response->result() != ZEL_OK) {
      ZEL_LOG(ZEL_LOG_WARNING, "result: %d", static_cast<int>(response->result()));
      return response->result();
    }
  }
  return ZEL_OK;
}

// The cancel flag is off, so pressing the cancel key during this wait gives 221 instead of
// starting another Cancel.
ResultCode zel_pinpad_Cancel(uint32_t wait_ms) {
  drop_input();
  UptBuilder builder;
  const auto body = zel_upt::CreateCancelRequest(builder);
  const zel_upt::Response* response = nullptr;
  return run_exchange({RequestData::CancelRequest, false, false, false}, builder, body.Union(), wait_ms, &response);
}

ResultCode zel_pinpad_SetEncoding(uint8_t encoding, uint32_t wait_ms) {
  drop_input();
  UptBuilder builder;
  const auto body = zel_upt::CreateSetEncodingRequest(builder, encoding);
  const zel_upt::Response* response = nullptr;
  return run_exchange({RequestData::SetEncodingRequest, false, false, false}, builder, body.Union(), wait_ms,
                      &response);
}

// An empty title and message together make the serving side return to its idle screen. The wait is
// not doubled because the peer answers at once, without waiting for its user.
ResultCode zel_pinpad_show_message(const char* title, const char* message, uint32_t wait_ms) {
  drop_input();
  UptBuilder builder;
  const auto message_text = builder.CreateString(message != nullptr ? message : "");
  const auto title_text = builder.CreateString(title != nullptr ? title : "");
  const auto body = zel_upt::CreateShowMessageRequest(builder, message_text, title_text);
  const zel_upt::Response* response = nullptr;
  return run_exchange({RequestData::ShowMessageRequest, false, true, true}, builder, body.Union(),
                      wait_ms, &response);
}

// Serves one request from read to written answer. The time-out given here bounds the reading and
// the writing; how long a handler may wait for the user comes from the request itself.
ResultCode zel_pinpad_handle_request(uint32_t timeout_ms) {
  const zel_upt::Request* request = read_request(timeout_ms);
  if (request == nullptr) return ZEL_FAILURE;
  // Kind and time-out are taken out now: a PIN entry may read other messages into the same buffer,
  // and the answer overwrites it in the end, yet the kind is still needed after that.
  const auto code = static_cast<uint8_t>(request->data_type());
  const uint32_t request_ms = request_timeout(request);
  UptBuilder builder;
  if (code < static_cast<uint8_t>(RequestData::GetPinBlockRequest) ||
      code > static_cast<uint8_t>(RequestData::ShowMessageRequest)) {
    // Kinds outside the known range are logged and get no answer.
    ZEL_LOG(ZEL_LOG_INFO, "unhandled request: %d", static_cast<int>(code));
    return ZEL_GENERIC_FAILURE;
  }
  // The handler's result is not needed here, since it travels inside the answer.
  dispatch(builder, request, request_ms);
  // What came in while the request was served is dropped before the answer
  // goes out, never after it: the terminal sends its next request the
  // moment it has read this answer, and that one must be served.
  drop_input();
  const ResultCode written = zel_pinpad_write_buffer(builder, timeout_ms);
  builder.Reset();
  // Cleared after the handler has run, so a Status request served by zel_pinpad_handle_key during
  // a PIN entry still reports the entry.
  g_pinpad_status = 0;
  // A PIN entry or a cancel ends the terminal's use of this screen: the
  // prompt (or its empty box) would otherwise stay until the next request.
  if (code == static_cast<uint8_t>(RequestData::GetPinBlockRequest) ||
      code == static_cast<uint8_t>(RequestData::CancelRequest)) {
    zel_widget_splash();
  }
  // The restart comes last, so that the client gets its answer first. The flag is cleared before
  // the call in case it returns.
  if (g_restart_after_answer) {
    g_restart_after_answer = false;
    zel_sys_restart();
  }
  // A served Cancel is told to the caller as a cancellation, but just when its answer went out;
  // otherwise the write error counts.
  if (written == ZEL_OK && code == static_cast<uint8_t>(RequestData::CancelRequest)) {
    return ZEL_CANCELLED;
  }
  return written;
}

// Called by the cancel poll while a PIN is being entered, so it serves just Status and Cancel and
// starts no other work. 0 means that a key was delivered; an answered Status is a failure in that
// sense, and the poll goes on.
ResultCode zel_pinpad_handle_key(uint8_t* key, uint32_t timeout_ms) {
  const zel_upt::Request* request = read_request(timeout_ms);
  if (request == nullptr) return ZEL_FAILURE;
  UptBuilder builder;
  ResultCode result = ZEL_GENERIC_FAILURE;
  switch (request->data_type()) {
    case RequestData::StatusRequest:
      zel_pinpad_handle_Status(builder, request->data_as_StatusRequest(), request_timeout(request));
      // As in zel_pinpad_handle_request, stale input goes before the answer, so that the peer's
      // next request is not dropped with it.
      drop_input();
      zel_pinpad_write_buffer(builder, timeout_ms);
      result = ZEL_FAILURE;
      break;
    case RequestData::CancelRequest:
      zel_pinpad_handle_Cancel(builder, request->data_as_CancelRequest(), request_timeout(request));
      drop_input();
      zel_pinpad_write_buffer(builder, timeout_ms);
      // The Cancel request is delivered as if the cancel key had been pressed. This is the one
      // case in which *key is written.
      if (key != nullptr) *key = static_cast<uint8_t>(kCancelKey);
      result = ZEL_OK;
      break;
    default:
      // Not answered here: nothing goes out, and what came with it is stale.
      drop_input();
      break;
  }
  // This builder is separate from that of the PIN request being served, whose answer is built
  // after the entry ends.
  builder.Clear();
  return result;
}

ResultCode zel_pinpad_handle_GetPinBlock(UptBuilder& builder,
                                         const zel_upt::GetPinBlockRequest* request,
                                         uint32_t timeout_ms) {
  // Set before the entry starts, so that a Status request arriving during it is answered with 2.
  g_pinpad_status = kServingPin;
  uint8_t block[kPinBlockSize] = {};
  ResultCode result = ZEL_PINPAD_222;
  const uint16_t min_len = request != nullptr ? request->min_len() : 0;
  const uint16_t max_len = request != nullptr ? request->max_len() : 0;
  // A length of more than 8 bits would reach the PIN entry cut (260 as 4).
  if (min_len > kMaxPinLength || max_len > kMaxPinLength) {
    ZEL_LOG(ZEL_LOG_WARNING, "PIN lengths out of range: %u, %u", static_cast<unsigned>(min_len),
            static_cast<unsigned>(max_len));
  } else {
    // The key poll of the PIN entry reuses the message buffer the request
    // lies in: what the entry needs is copied first.
    char pan[kPanSize] = {};
    char title[kPromptSize] = {};
    copy_text(pan, sizeof pan, request != nullptr ? request->pan_num() : nullptr);
    copy_text(title, sizeof title, request != nullptr ? request->text() : nullptr);
    // Encoding 1 becomes the widget byte 1 of the PIN entry; other values give 0.
    const uint8_t displayed = g_pinpad_encoding == kEncodingDisplayed ? 1 : 0;
    // The request's milliseconds become whole seconds: 30500 gives 30, and less than 1000 gives 0.
    result = zel_enc_GetPinEx(title, "", pan, block, 0, static_cast<uint8_t>(min_len),
                              static_cast<uint8_t>(max_len), 0, displayed, timeout_ms / 1000);
    OPENSSL_cleanse(pan, sizeof pan);
    set_log("get pin block : %d", displayed);
    result = device_result(result);
  }
  // The answer carries 8 bytes in each case, zeros when no block was formed, so the client has to
  // go by the result.
  const auto cipher = builder.CreateVector(block, sizeof block);
  OPENSSL_cleanse(block, sizeof block);
  const auto body = zel_upt::CreateGetPinBlockResponse(builder, cipher);
  return finish_answer(builder, ResponseData::GetPinBlockResponse, body.Union(), result);
}

ResultCode zel_pinpad_handle_GetData(UptBuilder& builder, const zel_upt::GetDataRequest* request,
                                     uint32_t timeout_ms) {
  char text[kPromptSize] = {};
  // The text is copied out of the message buffer before the dialog runs, as the wait may last long
  // enough for the buffer to be used again.
  copy_text(text, sizeof text, request != nullptr ? request->text() : nullptr);
  const uint8_t restricted = request != nullptr && request->only_ok_cancel() != 0 ? 1 : 0;
  uint8_t key = 0;
  zel_widget_show_message_ex("", text, nullptr, &key, 0,
                             timeout_ms != 0 ? timeout_ms : kDefaultKeyWaitMs, restricted);
  // No key within the time shows as 0 and is answered as a time-out. A request without a time of
  // its own waits 30000 ms.
  const ResultCode result = key == 0 ? ZEL_TIMEOUT : ZEL_OK;
  set_log("get data : %d", static_cast<int>(result));
  const auto body = zel_upt::CreateGetDataResponse(builder, key);
  return finish_answer(builder, ResponseData::GetDataResponse, body.Union(), result);
}

ResultCode zel_pinpad_handle_GenerateMAC(UptBuilder& builder,
                                         const zel_upt::GenerateMACRequest* request, uint32_t) {
  uint8_t mac[kMacSize] = {};
  const auto* iv = request != nullptr ? request->iv() : nullptr;
  const auto* data = request != nullptr ? request->data() : nullptr;
  ResultCode result = ZEL_PINPAD_222;
  // An absent vector is passed on as null, which makes the software store take its stored ICV. One
  // of a length other than 8 is refused with 222 before a MAC is tried, since 8 bytes would be
  // read from it.
  if (iv == nullptr || iv->size() == kMacSize) {
    result = device_result(zel_enc_MACEx(data != nullptr ? data->data() : nullptr,
                                         static_cast<uint16_t>(data != nullptr ? data->size() : 0),
                                         mac, nullptr, 0, iv != nullptr ? iv->data() : nullptr, 0));
  }
  set_log("generate MAC");
  const auto bytes = builder.CreateVector(mac, sizeof mac);
  const auto body = zel_upt::CreateGenerateMACResponse(builder, bytes);
  return finish_answer(builder, ResponseData::GenerateMACResponse, body.Union(), result);
}

ResultCode zel_pinpad_handle_Status(UptBuilder& builder, const zel_upt::StatusRequest*, uint32_t) {
  uint32_t number = 0;
  if (zel_sys_getAPVersion(&number) != ZEL_OK) number = 0;
  char version[32] = {};
  // The number holds two decimal digits each for the last two fields: 10203 becomes "1.02.03". A
  // version that could not be read shows as 0.00.00.
  std::snprintf(version, sizeof version, "%d.%02d.%02d", static_cast<int>(number / 10000),
                static_cast<int>(number % 10000 / 100), static_cast<int>(number % 100));
  char serial[kSerialSize] = {};
  if (zel_sys_getSN(serial, sizeof serial) != ZEL_OK) serial[0] = '\0';
  // Ends the text after at most 49 characters, although the buffer read above is larger.
  serial[kStatusSerialSize - 1] = '\0';
  const auto serial_text = builder.CreateString(serial);
  const auto version_text = builder.CreateString(version);
  const auto body =
      zel_upt::CreateStatusResponse(builder, g_pinpad_status, serial_text, version_text);
  return finish_answer(builder, ResponseData::StatusResponse, body.Union(), ZEL_OK);
}

ResultCode zel_pinpad_handle_InjectWK(UptBuilder& builder, const zel_upt::InjectWKRequest* request,
                                      uint32_t) {
  struct WorkingSlot {
    uint16_t index;
    uint16_t kind;
  };
  // By the request's type: the MAC, PIN and data keys.
  constexpr WorkingSlot kSlots[] = {
      {ZEL_KMS_INDEX_MAC_WORKING, ZEL_KMS_KIND_MAC},
      {ZEL_KMS_INDEX_PIN_WORKING, ZEL_KMS_KIND_PIN},
      {ZEL_KMS_INDEX_DATA_WORKING, ZEL_KMS_KIND_DATA},
  };
  const uint8_t type = request != nullptr ? request->type() : 0;
  const auto* key = request != nullptr ? request->enc_key() : nullptr;
  WorkingSlot slot{0, 0};
  ResultCode result = ZEL_PINPAD_222;
  // A type past the table is refused with 222 before the device is asked; the slot then stays 0,
  // 0, which is what the log shows.
  if (type < std::size(kSlots)) {
    slot = kSlots[type];
    // The received value is loaded under the master key of the switch's key set, so it is taken as
    // enciphered and is not opened here.
    result = device_result(zel_kms_Write_Key(
        ZEL_KEY_SET_SWITCH, slot.index, slot.kind, 0, 0, ZEL_KEY_SET_SWITCH, ZEL_KMS_INDEX_MASTER,
        key != nullptr ? key->data() : nullptr, static_cast<uint16_t>(key != nullptr ? key->size() : 0)));
  }
  // The device refuses a key value for a second purpose (a PIN key sent
  // again as the data key): the peer learns only that it was refused.
  if (result != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "working key refused: type %u, index %u (%d)",
            static_cast<unsigned>(type), static_cast<unsigned>(slot.index), static_cast<int>(result));
  }
  set_log("%s : %d , %d , %d", "inject working keys", static_cast<int>(slot.index),
          static_cast<int>(slot.kind), static_cast<int>(slot.kind));
  const auto body = zel_upt::CreateInjectWKResponse(builder);
  return finish_answer(builder, ResponseData::InjectWKResponse, body.Union(), result);
}

ResultCode zel_pinpad_handle_DecryptData(UptBuilder& builder,
                                         const zel_upt::DecryptDataRequest* request, uint32_t) {
  // Static because it is as large as a whole message. It therefore outlives the call, which is why
  // the clear text is wiped below.
  static uint8_t plain[ZEL_PINPAD_BUFFER_SIZE];
  const auto* data = request != nullptr ? request->data() : nullptr;
  const uint16_t key_index = request != nullptr ? request->key_index() : 0;
  const uint32_t length = data != nullptr ? data->size() : 0;
  ResultCode result = ZEL_PINPAD_222;
  // Only the data key deciphers for the client: under the PIN key this
  // would give PIN blocks back in clear.
  if (key_index == ZEL_KMS_INDEX_DATA_WORKING && length != 0 && length <= sizeof plain) {
    result = device_result(zel_kms_DES(0, 0, data->data(), static_cast<uint16_t>(length), plain,
                                       nullptr, key_index));
    // The device never deciphers a PIN block it gave out: the data key
    // may hold the PIN key's value, as the host's logon sends it.
    if (result != ZEL_OK) {
      ZEL_LOG(ZEL_LOG_WARNING, "decrypt refused by the device: %u bytes (%d)",
              static_cast<unsigned>(length), static_cast<int>(result));
    }
  } else {
    ZEL_LOG(ZEL_LOG_WARNING, "decrypt refused: key %u, %u bytes", static_cast<unsigned>(key_index),
            static_cast<unsigned>(length));
  }
  // Clear data goes out on success alone; a refusal carries an empty vector.
  const auto bytes = builder.CreateVector(plain, result == ZEL_OK ? length : 0);
  // Wipes the part that was used, or the whole buffer when the refused length was larger than it.
  OPENSSL_cleanse(plain, length < sizeof plain ? length : sizeof plain);
  const auto body = zel_upt::CreateDecryptDataResponse(builder, bytes);
  return finish_answer(builder, ResponseData::DecryptDataResponse, body.Union(), result);
}

// Just confirms. The effect lies with the callers: zel_pinpad_handle_request returns
// ZEL_CANCELLED, and zel_pinpad_handle_key hands 'C' to the PIN entry.
ResultCode zel_pinpad_handle_Cancel(UptBuilder& builder, const zel_upt::CancelRequest*, uint32_t) {
  const auto body = zel_upt::CreateCancelResponse(builder);
  return finish_answer(builder, ResponseData::CancelResponse, body.Union(), ZEL_OK);
}

ResultCode zel_pinpad_handle_SetEncoding(UptBuilder& builder,
                                         const zel_upt::SetEncodingRequest* request, uint32_t) {
  g_pinpad_encoding = request != nullptr ? request->encoding() : 0;
  set_log("%s : %d", "encoding", static_cast<int>(g_pinpad_encoding));
  const auto body = zel_upt::CreateSetEncodingResponse(builder);
  return finish_answer(builder, ResponseData::SetEncodingResponse, body.Union(), ZEL_OK);
}

ResultCode zel_pinpad_handle_GetKeyStatus(UptBuilder& builder,
                                          const zel_upt::GetKeyStatusRequest* request, uint32_t) {
  g_pinpad_status = kServingKeyStatus;
  const uint8_t key_type = request != nullptr ? request->key_type() : 0;
  // Type 0 asks for the default keys, other values for the working ones. The answer is 1 just when
  // both the PIN key and the MAC key of that set are there; one of the two gives 0.
  const bool working = key_type != 0;
  const uint8_t present =
      zel_kms_key_at(working ? ZEL_KMS_INDEX_PIN_WORKING : ZEL_KMS_INDEX_PIN_DEFAULT) != 0 &&
              zel_kms_key_at(working ? ZEL_KMS_INDEX_MAC_WORKING : ZEL_KMS_INDEX_MAC_DEFAULT) != 0
          ? 1
          : 0;
  set_log("%s : %d, %d", "key status", static_cast<int>(present), static_cast<int>(key_type));
  const auto body = zel_upt::CreateGetKeyStatusResponse(builder, present);
  return finish_answer(builder, ResponseData::GetKeyStatusResponse, body.Union(), ZEL_OK);
}

ResultCode zel_pinpad_handle_InjectDK(UptBuilder& builder, const zel_upt::InjectDKRequest* request,
                                      uint32_t) {
  const auto* text = request != nullptr ? request->serial_number() : nullptr;
  char serial[kInjectSerialSize] = {};
  ResultCode result = ZEL_PINPAD_222;
  // Keys formed from a cut serial number would be another terminal's.
  if (text != nullptr && text->size() != 0 && text->size() < sizeof serial) {
    copy_text(serial, sizeof serial, text);
    KeyRecord record{};
    result = zel_enc_GenDefaultKeysEx(&record, serial, 0);
    // Injection follows only when the keys were formed. Just the device's codes are folded into
    // 222; a failure to form the keys is answered as it is. The record holds keys and is wiped in
    // both cases.
    if (result == ZEL_OK) result = device_result(zel_enc_inject_key(&record, 0));
    OPENSSL_cleanse(&record, sizeof record);
  }
  set_log(" %s : %s", "inject default keys status", serial);
  const auto body = zel_upt::CreateInjectDKResponse(builder);
  return finish_answer(builder, ResponseData::InjectDKResponse, body.Union(), result);
}

ResultCode zel_pinpad_handle_ListFiles(UptBuilder& builder, const zel_upt::ListFilesRequest*,
                                       uint32_t) {
  static DirListing listing;
  const ResultCode opened = zel_file_dir_open(&listing, zel_path_data_dir().c_str());
  flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<zel_upt::FileInfo>>> files;
  if (opened == ZEL_OK) {
    std::vector<flatbuffers::Offset<zel_upt::FileInfo>> infos;
    char name[ZEL_DIR_NAME_SIZE] = {};
    uint32_t size = 0;
    // ZEL_MORE means an entry was delivered; other codes end the listing.
    while (zel_file_dir_next(&listing, name, sizeof name, &size) == ZEL_MORE) {
      // The digest of a secret file (deployment data, key store, the
      // databases) would let a peer test guesses at it offline.
      if (zel_tms_manager_is_own_file(name) == 1 || ends_with_any_case(name, ".db") ||
          std::strcmp(name, kTempFile) == 0) {
        continue;
      }
      uint8_t digest[ZEL_SHA1_SIZE] = {};
      // A file whose digest cannot be formed is left out, and the listing goes on with the next.
      if (zel_enc_file_sha1(name, size, digest) != ZEL_OK) continue;
      char checksum[2 * kChecksumBytes + 1] = {};
      // The first 10 of the digest's 20 bytes are sent, as 20 hex digits. A client comparing files
      // has to cut its own digest in the same way.
      zel_str_BIN2HEX(digest, kChecksumBytes, checksum);
      const auto name_text = builder.CreateString(name);
      const auto checksum_text = builder.CreateString(checksum);
      infos.push_back(zel_upt::CreateFileInfo(builder, name_text, checksum_text, size));
    }
    zel_file_dir_close(&listing);
    // Built after the loop, when the entries are complete. If the directory could not be opened
    // the list is left out of the answer, which the client reads as no files, and the result
    // carries the error.
    files = builder.CreateVector(infos);
  }
  const auto body = zel_upt::CreateListFilesResponse(builder, files);
  return finish_answer(builder, ResponseData::ListFilesResponse, body.Union(), opened);
}

ResultCode zel_pinpad_handle_Update(UptBuilder& builder, const zel_upt::UpdateRequest* request,
                                    uint32_t) {
  // Each update decides anew whether a restart follows, so an earlier wish cannot carry over.
  g_restart_after_answer = false;
  char name[ZEL_PINPAD_FILE_NAME_MAX + 1] = {};
  // For a refused name the buffer stays empty, so it is not taken for a package either, and the
  // log text shows ''.
  const bool acceptable = request != nullptr && updatable_file(request->name(), name);
  const bool first = request != nullptr && request->first_part() != 0;
  const bool last = request != nullptr && request->last_part() != 0;
  ResultCode result = ZEL_OK;
  const bool package = ends_with(name, ".cap");
  // The parts gather in a file of their own, renamed over the name only
  // after the last one: an update broken off leaves the old file whole.
  if (!acceptable || write_part(request, first) != ZEL_OK) {
    // With the gathered file gone, later parts of the same update fail as well until a new first
    // part arrives.
    zel_file_delete(kTempFile);
    set_log("Cannot write '%s'", name);
    result = ZEL_FILE_WRITE_FAILED;
  } else if (last && package && !package_expected(name)) {
    zel_file_delete(kTempFile);
    set_log("Cannot install '%s'", name);
    result = ZEL_FAILURE;
  } else if (last && (zel_file_sync_file(kTempFile) != ZEL_OK ||
                      zel_file_rename(kTempFile, name) != ZEL_OK)) {
    // The data reaches storage before the name does: a power cut never
    // leaves the name on a file cut short.
    zel_file_delete(kTempFile);
    set_log("Cannot write '%s'", name);
    result = ZEL_FILE_WRITE_FAILED;
  } else if (last) {
    // A rename lost to a power cut leaves the old file whole, no worse.
    if (zel_file_sync_dir() != ZEL_OK) ZEL_LOG(ZEL_LOG_WARNING, "'%s' renamed, not flushed", name);
    set_log("update file '%s'", name);
    if (package) {
      // Installs from the final name, after the digest check and the rename. Just a successful
      // installation asks for the restart, which zel_pinpad_handle_request carries out once the
      // answer is written.
      result = zel_sys_update_application(name);
      if (result == ZEL_OK) g_restart_after_answer = true;
    } else if (ends_with(name, ".jpg")) {
      // A new picture may be the background, so it is loaded again now instead of at the next
      // start.
      zel_dis_initial_background();
    }
  } else {
    // A part before the last one: it has been written already, and the text just records the
    // progress.
    const auto* contents = request->contents();
    set_log("updating file '%s', length: %lu, first_part: %d, last_part: %d", name,
            static_cast<unsigned long>(contents != nullptr ? contents->size() : 0),
            first ? 1 : 0, last ? 1 : 0);
  }
  const auto body = zel_upt::CreateUpdateResponse(builder);
  return finish_answer(builder, ResponseData::UpdateResponse, body.Union(), result);
}

ResultCode zel_pinpad_handle_ShowMessage(UptBuilder& builder,
                                         const zel_upt::ShowMessageRequest* request, uint32_t) {
  char title[kPromptSize] = {};
  char message[kPromptSize] = {};
  copy_text(title, sizeof title, request != nullptr ? request->title() : nullptr);
  copy_text(message, sizeof message, request != nullptr ? request->message() : nullptr);
  // The terminal clears the pin pad with an empty message when its request
  // is over (after a result, a refusal): that is the idle screen, not an
  // empty box left until the next transaction.
  if (title[0] == '\0' && message[0] == '\0') {
    zel_widget_splash();
  } else {
    // The message stays on the screen after the answer: this handler does not wait for a key, and
    // zel_pinpad_handle_request returns to the idle screen after PIN and Cancel requests alone.
    zel_widget_wait_message(title, message);
  }
  set_log("show message");
  const auto body = zel_upt::CreateShowMessageResponse(builder);
  return finish_answer(builder, ResponseData::ShowMessageResponse, body.Union(), ZEL_OK);
}
