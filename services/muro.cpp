// The membership enquiry beside a card transaction. One state record holds
// the answer (guarded by its lock) and a copy of the transaction's card; each
// enquiry runs on a detached thread with a copy of the request fields it
// reads. No exchange with the membership service is wired, so the answer
// stays empty unless something stores one.
#include "services/muro.h"

#include <flatbuffers/flatbuffers.h>
#include <openssl/crypto.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "comm/network.h"
#include "core/convert.h"
#include "core/debug.h"
#include "core/thread.h"
#include "devices/magstripe.h"
#include "financial/financial.h"
#include "financial/transaction.h"
#include "schemas/muro_generated.h"
#include "security/hw_encrypt.h"
#include "services/muro_json.h"
#include "storage/config.h"
#include "storage/i18n.h"
#include "ui/dialogs.h"

// Runs a membership check alongside a transaction and turns its answer into a receipt text and a
// sign-up offer. zel_muro_start keeps the card and hands a private copy of the request to a
// detached thread, which decides from request type, configuration and network link whether to take
// the info step. An answer enters the shared state through zel_muro_store_answer. The getters read
// it and zel_muro_end consumes a successful one, so the receipt text has to be fetched before
// zel_muro_end. The create and parse functions convert between records and JSON without touching
// the shared state.
#define MURO_LOG(...) zel_debug_printf(600, "fmuro", __func__, __LINE__, ZEL_LOG_ALL, __VA_ARGS__)

namespace {

// The request type for which the thread goes on to the info step; a request of another type ends
// the thread with nothing looked up.
constexpr uint32_t kPurchase = 33;
constexpr uint32_t kRegistration = 25;
// How long the two getters wait for the lock before they report failure. Storing and clearing the
// answer wait without limit instead.
constexpr uint32_t kLockWaitMs = 10;
constexpr uint32_t kQuestionMs = 10000;

struct MuroEnquiryState {
  ZelMutex lock = PTHREAD_MUTEX_INITIALIZER;
  MuroResponseRecord answer{};
  MagCardData card{};
};

MuroEnquiryState g_muro;
// The threads are detached and cannot be joined, so their progress is followed through these
// counters. They are atomic because they are raised and read without the lock.
std::atomic<uint32_t> g_threads_ended{0};
std::atomic<uint32_t> g_info_calls{0};
std::atomic<MuroRegistrationFunction> g_registration{nullptr};

// OPENSSL_cleanse rather than memset: a compiler may drop a memset on memory that is freed or goes
// out of scope right after, and the card data would stay behind.
void wipe(void* bytes, size_t size) { OPENSSL_cleanse(bytes, size); }

// The request fields the enquiry reads, and nothing else of the record:
// track 2 and the PIN block stay with the caller.
TransactionRequest* enquiry_copy(const TransactionRequest* request) {
  // Value-initialised, so fields not copied below read as zero in the thread. Whoever holds the
  // copy must end it with release_copy.
  auto* copy = new TransactionRequest{};
  copy->type = request->type;
  copy->sequence = request->sequence;
  std::memcpy(copy->terminal_code, request->terminal_code, sizeof copy->terminal_code);
  std::memcpy(copy->amount, request->amount, sizeof copy->amount);
  std::memcpy(copy->card_number, request->card_number, sizeof copy->card_number);
  copy->date_time = request->date_time;
  return copy;
}

void release_copy(TransactionRequest* copy) {
  wipe(copy->card_number, sizeof copy->card_number);
  delete copy;
}

// At most 64 bytes of outside text for the log, non-printables as \xNN.
std::string plain_data(const char* text, size_t length) {
  std::string out;
  const size_t shown = length < 64 ? length : 64;
  for (size_t i = 0; i < shown; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The backslash is escaped too, as \x5c, so a literal \x41 in the input cannot be mistaken for
    // an escaped byte. Bytes from 0x80 up are escaped as well: 0xD8 is logged as \xd8.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out.append(escaped);
    }
  }
  return out;
}

}  // namespace

ResultCode zel_muro_start(const TransactionRequest* request, const MagCardData* card) {
  if (card == nullptr || request == nullptr) return ZEL_FAILURE;
  // The registration's own start hands the stored card back: nothing to copy.
  if (card != &g_muro.card) g_muro.card = *card;
  // The copy has one owner at a time: this function until the thread runs, the thread afterwards.
  // A failed start therefore releases it here, while a failed detach just reports its code.
  TransactionRequest* copy = enquiry_copy(request);
  ZelThread thread;
  const ResultCode started = zel_thread_run(&thread, zel_muro_enquiry_thread, copy);
  if (started != ZEL_OK) {
    MURO_LOG("thread start failed ret = %d", started);
    release_copy(copy);
    return started;
  }
  return zel_thread_detach(thread);
}

void* zel_muro_enquiry_thread(void* request_copy) {
  auto* copy = static_cast<TransactionRequest*>(request_copy);
  MURO_LOG("enquiry thread for type %u", copy->type);
  if (copy->type == kPurchase) {
    int32_t cre = 0;
    // An unreadable setting counts as 0, which leaves the info step out.
    if (zel_config_get_number("configuration", "cre", &cre) != ZEL_OK) cre = 0;
    const uint32_t type = zel_network_get_type();
    if (cre != 0 && (type == ZEL_COMM_LAN || type == ZEL_COMM_GPRS || type == ZEL_COMM_WIFI)) {
      zel_muro_get_card_holder_info(copy);
    }
  }
  // Released before the counter rises: once the new count is seen, this thread no longer holds
  // card data.
  release_copy(copy);
  g_threads_ended.fetch_add(1);
  return nullptr;
}

ResultCode zel_muro_get_card_holder_info(const TransactionRequest*) {
  g_info_calls.fetch_add(1);
  return ZEL_OK;
}

ResultCode zel_muro_end(NetworkHandle* handle) {
  // The lock is let go again before zel_muro_get_membership_status, which takes it itself; holding
  // it across that call would make the function wait for its own caller.
  zel_thread_mutex_lock(&g_muro.lock, ZEL_WAIT_FOREVER);
  const bool answered = g_muro.answer.success == 1;
  zel_thread_mutex_unlock(&g_muro.lock);
  if (!answered) return ZEL_OK;

  uint8_t member = 0;
  // A failure here does not end the function: the answer and the card are still cleared below, the
  // offer is left out and the code is returned.
  ResultCode result = zel_muro_get_membership_status(&member);

  // The answer goes before any dialog: the registration's own end must find
  // nothing to offer.
  MagCardData card;
  zel_thread_mutex_lock(&g_muro.lock, ZEL_WAIT_FOREVER);
  std::memset(&g_muro.answer, 0, sizeof g_muro.answer);
  // The offer works on this local copy, so the dialog and the registration run with the lock free.
  card = g_muro.card;
  zel_thread_mutex_unlock(&g_muro.lock);

  int32_t offer = 0;
  if (zel_config_get_number("configuration", "drqe", &offer) != ZEL_OK) offer = 0;
  if (result == ZEL_OK && member == 0 && offer != 0) {
    char text[1024];
    uint8_t yes = 0;
    result = zel_widget_confirm("", zel_i18n_gettext("ebarat sabte nam dar muro", text), &yes,
                                kQuestionMs);
    // A dialog that returns ZEL_OK with yes still 0 leaves result at ZEL_OK, so an offer not taken
    // up is no failure.
    if (result == ZEL_OK && yes == 1) {
      MuroRegistrationFunction registration = g_registration.load();
      if (registration == nullptr) registration = zel_financial;
      result = registration(kRegistration, 0, 0, &card, handle, nullptr, nullptr);
      if (result == ZEL_OK) {
        zel_widget_message("", zel_i18n_gettext("sabte kart movaffagh", text), ZEL_MESSAGE_ERROR);
      }
    }
  }
  // The state's card is wiped after the registration, not before, because the registration may
  // start an enquiry of its own that uses it.
  wipe(&card, sizeof card);
  zel_thread_mutex_lock(&g_muro.lock, ZEL_WAIT_FOREVER);
  wipe(&g_muro.card, sizeof g_muro.card);
  zel_thread_mutex_unlock(&g_muro.lock);
  return result;
}

ResultCode zel_muro_get_message(char* out, size_t size) {
  if (out == nullptr || size == 0) return ZEL_FAILURE;
  if (zel_thread_mutex_lock(&g_muro.lock, kLockWaitMs) != ZEL_OK) return ZEL_FAILURE;
  ResultCode result = ZEL_FAILURE;
  if (g_muro.answer.result.text[0] != '\0') {
    // The whole field is copied when it fits, else its first size bytes, and the last byte copied
    // becomes the NUL: with size 10 at most 9 characters remain.
    const size_t n = size < sizeof g_muro.answer.result.text ? size : sizeof g_muro.answer.result.text;
    std::memcpy(out, g_muro.answer.result.text, n);
    out[n - 1] = '\0';
    result = ZEL_OK;
  }
  zel_thread_mutex_unlock(&g_muro.lock);
  return result;
}

ResultCode zel_muro_get_membership_status(uint8_t* member) {
  if (member == nullptr) return ZEL_FAILURE;
  if (zel_thread_mutex_lock(&g_muro.lock, kLockWaitMs) != ZEL_OK) return ZEL_FAILURE;
  *member = g_muro.answer.result.member != 0 ? 1 : 0;
  MURO_LOG("is memmmber: %d", *member);
  zel_thread_mutex_unlock(&g_muro.lock);
  return ZEL_OK;
}

ResultCode zel_muro_create_enquiry_request(const TransactionRequest* request, char* out,
                                           size_t size) {
  if (request == nullptr || out == nullptr) return ZEL_BAD_ARGUMENT;
  const DateTimeRecord& when = request->date_time;
  char date[32];
  // Month and day are not padded but the time is: month 3 prints as "3", hour 9 as "09".
  std::snprintf(date, sizeof date, "%d-%d-%d %02d:%02d:%02d", when.year, when.month, when.day,
                when.hour, when.minute, when.second);

  uint8_t padded[48];
  uint8_t enciphered[64] = {};
  char key[32] = {};
  // Called on both failure paths, and on success once the builder holds its own copy of the
  // ciphertext.
  const auto clear_secrets = [&] {
    wipe(padded, sizeof padded);
    wipe(enciphered, sizeof enciphered);
    wipe(key, sizeof key);
  };
  char card_number[sizeof request->card_number];
  std::memcpy(card_number, request->card_number, sizeof card_number);
  card_number[sizeof card_number - 1] = '\0';
  const ResultCode padding = zel_str_pkcs5_padding(card_number, padded, sizeof padded);
  wipe(card_number, sizeof card_number);
  if (padding != ZEL_OK) {
    clear_secrets();
    return ZEL_FAILURE;
  }
  // PKCS padding adds 1 to 16 bytes, so a number that fills its blocks gains a whole one: 15
  // digits give 16 bytes, 16 or 19 digits give 32. This has to match what zel_str_pkcs5_padding
  // wrote.
  const size_t length = (std::strlen(request->card_number) / 16 + 1) * 16;
  zel_config_get_text("configuration", "dek", key, sizeof key);
  const ResultCode ciphered = zel_hw_encrypt_AES(1, reinterpret_cast<const uint8_t*>(key), padded,
                                                 static_cast<uint16_t>(length), enciphered);
  if (ciphered != ZEL_OK) {
    MURO_LOG("encryption error ret = %x", static_cast<unsigned>(ciphered));
    clear_secrets();
    return ciphered;
  }
  char sequence[16];
  std::snprintf(sequence, sizeof sequence, "%d", static_cast<int>(request->sequence));
  // One byte longer than the field and zeroed, so a code that fills the field still ends in a NUL.
  char terminal[sizeof request->terminal_code + 1] = {};
  std::memcpy(terminal, request->terminal_code, sizeof request->terminal_code);
  char address[64] = {};
  zel_config_get_text("configuration", "fsip", address, sizeof address);

  // The vector and the strings are created before MuroRequestBuilder opens the table, since
  // FlatBuffers allows no other object to be built while a table is open.
  flatbuffers::FlatBufferBuilder builder;
  const auto card_field = builder.CreateVector(enciphered, length);
  clear_secrets();
  const auto date_field = builder.CreateString(date);
  const auto sequence_field = builder.CreateString(sequence);
  const auto terminal_field = builder.CreateString(terminal);
  const auto address_field = builder.CreateString(address);
  zel_muro::MuroRequestBuilder table(builder);
  table.add_cardNumber(card_field);
  table.add_amount(static_cast<int32_t>(zel_str_Atoi(request->amount, 10)));
  table.add_datetime(date_field);
  table.add_transactionNumber(sequence_field);
  table.add_terminalCode(terminal_field);
  table.add_ip(address_field);
  builder.Finish(table.Finish());

  std::string json;
  const bool printed = zel_muro_print_request(builder.GetBufferPointer(), builder.GetSize(), &json);
  wipe(builder.GetBufferPointer(), builder.GetSize());
  // The NUL counts: a text of 99 characters needs size 100. The text is wiped on both ways out
  // because it carries the enciphered card number.
  if (!printed || json.size() + 1 > size) {
    wipe(json.data(), json.size());
    return ZEL_FAILURE;
  }
  std::memcpy(out, json.c_str(), json.size() + 1);
  wipe(json.data(), json.size());
  return ZEL_OK;
}

ResultCode zel_muro_parse_enquiry_response(const char* text, size_t length,
                                           MuroResponseRecord* record) {
  if (record == nullptr) return ZEL_BAD_ARGUMENT;
  flatbuffers::FlatBufferBuilder builder;
  MuroJsonError error;
  if (zel_muro_parse_response_json(text, length, ZEL_MURO_JSON_SKIP_UNKNOWN, &builder, &error) !=
      ZEL_OK) {
    MURO_LOG("error = %s", error.text);
    // No answer at all has no rest to show.
    if (text != nullptr) {
      // The bound keeps length - at from wrapping round to a huge value.
      const size_t at = error.position < length ? error.position : length;
      const std::string rest = plain_data(text + at, length - at);
      MURO_LOG("%s", rest.c_str());
    }
    return ZEL_FAILURE;
  }
  flatbuffers::Verifier verifier(builder.GetBufferPointer(), builder.GetSize());
  // The accessors below follow offsets without checking them, so the buffer is verified first.
  if (builder.GetSize() == 0 || !verifier.VerifyBuffer<zel_muro::MuroResponse>(nullptr)) {
    MURO_LOG("response not available");
    return ZEL_FAILURE;
  }
  const auto* response = flatbuffers::GetRoot<zel_muro::MuroResponse>(builder.GetBufferPointer());
  const zel_muro::CustomerStatus* status = response->result();
  const auto* message = response->message();
  const auto* farsi = response->farsiMessage();
  const auto* status_text = status != nullptr ? status->text() : nullptr;
  MuroResponseRecord parsed{};
  // message and text must leave room for a NUL, which the zeroed record supplies: 127 bytes fit in
  // message, 128 are refused. farsiMessage carries no NUL, so it may fill its 128 bytes, and the
  // log bounds it by a precision.
  if ((message != nullptr && message->size() >= sizeof parsed.message) ||
      (farsi != nullptr && farsi->size() > sizeof parsed.farsiMessage) ||
      (status_text != nullptr && status_text->size() >= sizeof parsed.result.text)) {
    MURO_LOG("response value too long");
    return ZEL_FAILURE;
  }
  if (message != nullptr) std::memcpy(parsed.message, message->data(), message->size());
  MURO_LOG("muro_response message = %s", parsed.message);
  if (farsi != nullptr) std::memcpy(parsed.farsiMessage, farsi->data(), farsi->size());
  MURO_LOG("muro_response farsiMessage = %.*s", static_cast<int>(sizeof parsed.farsiMessage),
           reinterpret_cast<const char*>(parsed.farsiMessage));
  parsed.code = response->code();
  MURO_LOG("muro_response->code = %d", parsed.code);
  parsed.success = response->success() ? 1 : 0;
  MURO_LOG("muro_response->success = %d", parsed.success);
  if (status_text != nullptr) std::memcpy(parsed.result.text, status_text->data(), status_text->size());
  MURO_LOG("muro_response->result.text = %s", parsed.result.text);
  parsed.result.member = status != nullptr && status->member() ? 1 : 0;
  MURO_LOG("muro_response->result.member = %d", parsed.result.member);
  *record = parsed;
  return ZEL_OK;
}

// A null answer clears the stored one, which makes zel_muro_end a no-op and zel_muro_get_message
// fail.
void zel_muro_store_answer(const MuroResponseRecord* answer) {
  zel_thread_mutex_lock(&g_muro.lock, ZEL_WAIT_FOREVER);
  if (answer != nullptr) g_muro.answer = *answer;
  else std::memset(&g_muro.answer, 0, sizeof g_muro.answer);
  zel_thread_mutex_unlock(&g_muro.lock);
}

void zel_muro_copy_card(MagCardData* card) {
  zel_thread_mutex_lock(&g_muro.lock, ZEL_WAIT_FOREVER);
  *card = g_muro.card;
  zel_thread_mutex_unlock(&g_muro.lock);
}

MuroThreadCounters zel_muro_thread_counters() {
  return MuroThreadCounters{g_threads_ended.load(), g_info_calls.load()};
}

// While this is held the getters fail after kLockWaitMs, but zel_muro_store_answer and
// zel_muro_end block, so the holding thread must not call those.
ResultCode zel_muro_lock_for_test() { return zel_thread_mutex_lock(&g_muro.lock, ZEL_WAIT_FOREVER); }

void zel_muro_unlock_for_test() { zel_thread_mutex_unlock(&g_muro.lock); }

// zel_muro_end loads the pointer when the user accepts, so a change takes effect at the next
// accepted offer.
void zel_muro_set_registration(MuroRegistrationFunction function) { g_registration.store(function); }
