// The contactless reader: one handle, the card's activation and the APDU
// exchange with its retries and its hex log. Main thread only.
#include "devices/contactless.h"

#include <cerrno>
#include <cstring>

#include "core/debug.h"
#include "core/system.h"
#include "platform/contactless.h"

namespace {

constexpr const char* kReaderDevice = "/dev/nfc";
constexpr size_t kMaxAnswer = 65536;   // the reader's length is 16 bits
constexpr uint8_t kMaskByte = '*';
constexpr size_t kCommandHeaderSize = 5;   // class, instruction, P1, P2, Lc

struct ContactlessState {
  int fd = -1;
  // The reader writes answers without knowing the caller's room: it writes
  // here, and the answer is copied once it is known to fit.
  uint8_t answer[kMaxAnswer] = {};
  uint8_t dump[kMaxAnswer] = {};   // the masked copy the log shows
  // The misses already logged since the reader opened or a card answered.
  bool activate_miss_logged = false;
  bool not_ready_logged = false;
};

ContactlessState& state() {
  static ContactlessState instance;
  return instance;
}

bool reader_open() {
  if (state().fd >= 0) return true;
  ZEL_LOG(ZEL_LOG_WARNING, "no open nfc file.");
  return false;
}

// Tags whose values identify the card or its holder: the PAN, track 1,
// track 2 equivalent data, the track 2 data of the card programme, the
// tracks' discretionary data, the cardholder name (and its extension) and
// the expiry date.
constexpr uint32_t kSecretTags[] = {0x5A, 0x56, 0x57, 0x9F6B, 0x9F1F, 0x9F20, 0x5F20, 0x9F0B, 0x5F24};
// Objects nested deeper than this are masked whole: a walk over crafted
// input must not run out of stack.
constexpr int kMaxDepth = 16;

bool is_secret(uint32_t tag) {
  for (uint32_t secret : kSecretTags) {
    if (tag == secret) return true;
  }
  return false;
}

// One BER-TLV object's header at data[pos]: its tag, whether it is
// constructed, and the bounds of its value. False when the bytes from pos
// on cannot be read as an object that fits.
struct TlvHeader {
  uint32_t tag = 0;
  bool constructed = false;
  size_t value = 0;
  size_t size = 0;
};

bool read_header(const uint8_t* data, size_t length, size_t pos, TlvHeader* out) {
  out->constructed = (data[pos] & 0x20) != 0;
  uint32_t tag = data[pos++];
  if ((tag & 0x1F) == 0x1F) {
    do {
      if (pos >= length || tag > 0xFFFFFF) return false;
      tag = tag << 8 | data[pos];
    } while (data[pos++] & 0x80);
  }
  size_t size = 0;
  if (pos < length && data[pos] < 0x80) {
    size = data[pos++];
  } else if (pos < length && (data[pos] == 0x81 || data[pos] == 0x82)) {
    const size_t bytes = data[pos++] & 0x03;
    if (length - pos < bytes) return false;
    for (size_t i = 0; i < bytes; ++i) size = size << 8 | data[pos++];
  } else {
    return false;
  }
  if (size > length - pos) return false;
  out->tag = tag;
  out->value = pos;
  out->size = size;
  return true;
}

bool is_padding(uint8_t byte) { return byte == 0x00 || byte == 0xFF; }

// Whether the whole run reads as BER-TLV objects (and padding).
bool whole_tlv(const uint8_t* data, size_t length, int depth) {
  if (depth > kMaxDepth) return false;
  size_t pos = 0;
  bool any = false;
  while (pos < length) {
    if (is_padding(data[pos])) {
      ++pos;
      continue;
    }
    TlvHeader header;
    if (!read_header(data, length, pos, &header)) return false;
    if (header.constructed && !whole_tlv(data + header.value, header.size, depth + 1)) return false;
    pos = header.value + header.size;
    any = true;
  }
  return any;
}

void mask_run(uint8_t* data, size_t length, int depth) {
  size_t pos = 0;
  while (pos < length) {
    if (is_padding(data[pos])) {
      ++pos;
      continue;
    }
    TlvHeader header;
    if (depth > kMaxDepth || !read_header(data, length, pos, &header)) {
      std::memset(data + pos, kMaskByte, length - pos);
      return;
    }
    uint8_t* value = data + header.value;
    if (is_secret(header.tag)) {
      std::memset(value, kMaskByte, header.size);
    } else if (header.constructed) {
      mask_run(value, header.size, depth + 1);
    } else if (header.size >= 2 && whole_tlv(value, header.size, depth + 1)) {
      // A primitive object of a card programme that carries objects of its
      // own (a proprietary record holding the PAN or the name).
      mask_run(value, header.size, depth + 1);
    }
    pos = header.value + header.size;
  }
}

// The hex dump of a card's answer with card numbers and track data masked;
// the status word stays as it is.
void dump_answer(const char* caption, const uint8_t* data, size_t length) {
  uint8_t* copy = state().dump;
  std::memcpy(copy, data, length);
  zel_contactless_mask_tlv(copy, length >= 2 ? length - 2 : length);
  zel_debug_printHEX(caption, copy, static_cast<uint32_t>(length));
}

// A command's data field may carry card data back to the card (a PIN
// block, the values a card asked for): only its header and length stay.
void dump_command(const char* caption, const uint8_t* data, size_t length) {
  uint8_t* copy = state().dump;
  std::memcpy(copy, data, length);
  if (length > kCommandHeaderSize) {
    // A short Lc that fits leaves Le readable; anything else is masked to
    // the end.
    const size_t data = copy[kCommandHeaderSize - 1];
    const size_t masked = data != 0 && kCommandHeaderSize + data <= length
                              ? data
                              : length - kCommandHeaderSize;
    std::memset(copy + kCommandHeaderSize, kMaskByte, masked);
  }
  zel_debug_printHEX(caption, copy, static_cast<uint32_t>(length));
}

}  // namespace

void zel_contactless_mask_tlv(uint8_t* data, size_t length) {
  if (data == nullptr) return;
  mask_run(data, length, 0);
}

ResultCode zel_contactless_open() {
  const int fd = mif_open(kReaderDevice);
  if (fd == -1) {
    ZEL_LOG(ZEL_LOG_WARNING, "could not open nfs. errors is %s", std::strerror(errno));
    return ZEL_FAILURE;
  }
  state().fd = fd;
  state().activate_miss_logged = false;
  state().not_ready_logged = false;
  return ZEL_OK;
}

ResultCode zel_contactless_activate_card() {
  if (!reader_open()) return ZEL_FAILURE;
  ContactlessState& s = state();
  if (emv_contactless_active_picc(s.fd) == -1) {
    if (!s.activate_miss_logged) {
      ZEL_LOG(ZEL_LOG_WARNING, "could not activate nfc card. error is %s", std::strerror(errno));
      s.activate_miss_logged = true;
    }
    return ZEL_FAILURE;
  }
  s.activate_miss_logged = false;
  return ZEL_OK;
}

ResultCode zel_contactless_ready_to_exchange() {
  if (!reader_open()) return ZEL_FAILURE;
  ContactlessState& s = state();
  int status = 0;
  if (emv_contactless_obtain_status(s.fd, &status) == -1) {
    ZEL_LOG(ZEL_LOG_WARNING, "could not get the card status. error is %s", std::strerror(errno));
    return ZEL_FAILURE;
  }
  if (status != PICC_STATUS_ACTIVE) {
    if (!s.not_ready_logged) {
      ZEL_LOG(ZEL_LOG_WARNING, "card is not ready to exchange. current status is %d", status);
      s.not_ready_logged = true;
    }
    return ZEL_FAILURE;
  }
  s.not_ready_logged = false;
  return ZEL_OK;
}

ResultCode zel_contactless_send_apdu(const uint8_t* command, uint16_t command_length,
                                     uint8_t* response, uint16_t response_capacity,
                                     uint16_t* response_length) {
  if (!reader_open()) return ZEL_FAILURE;
  if (command == nullptr || command_length == 0 || response == nullptr ||
      response_length == nullptr) {
    return ZEL_FAILURE;
  }
  ContactlessState& s = state();
  uint16_t length = 0;
  int attempt = 0;
  for (; attempt < ZEL_CONTACTLESS_TRIES; ++attempt) {
    length = 0;
    errno = 0;
    if (emv_contactless_exchange_apdu(s.fd, command_length, command, &length, s.answer) == 0 &&
        length != 0) {
      break;
    }
    ZEL_LOG(ZEL_LOG_WARNING, "apdu could not be exchanged. errors is %s", std::strerror(errno));
    zel_sys_delay(ZEL_CONTACTLESS_RETRY_MS);
  }
  *response_length = 0;
  if (attempt == ZEL_CONTACTLESS_TRIES) {
    ZEL_LOG(ZEL_LOG_WARNING, "could not exchange apdu");
    return ZEL_FAILURE;
  }
  if (length > response_capacity) {
    ZEL_LOG(ZEL_LOG_WARNING, "apdu answer of %u bytes does not fit %u", static_cast<unsigned>(length),
            static_cast<unsigned>(response_capacity));
    return ZEL_FAILURE;
  }
  std::memcpy(response, s.answer, length);
  *response_length = length;
  dump_command("apdu was exchanged successfully. apdu send", command, command_length);
  dump_answer("apdu was exchanged successfully. apdu recv", response, length);
  return ZEL_OK;
}

ResultCode zel_contactless_deactivate_card() {
  if (state().fd < 0) {
    ZEL_LOG(ZEL_LOG_WARNING, "no open nfc card slot");
    return ZEL_FAILURE;
  }
  if (emv_contactless_deactive_picc(state().fd) == -1) {
    ZEL_LOG(ZEL_LOG_WARNING, "could not deactivate nfc card. errors is %s", std::strerror(errno));
    return ZEL_FAILURE;
  }
  return ZEL_OK;
}

ResultCode zel_contactless_close() {
  if (mif_close(state().fd) == -1) {
    ZEL_LOG(ZEL_LOG_WARNING, "could not close nfs. errors is %s", std::strerror(errno));
    return ZEL_FAILURE;
  }
  state().fd = -1;
  return ZEL_OK;
}

ResultCode zel_contactless_init() {
  const int fd = mif_open(kReaderDevice);
  if (fd < 0) {
    ZEL_LOG(ZEL_LOG_INFO, "Device Open failed. ret=%d", fd);
    return ZEL_FAILURE;
  }
  state().fd = fd;
  return emv_contactless_active_picc(fd) == 0 ? ZEL_OK : ZEL_FAILURE;
}

ResultCode zel_contactless_finalize() {
  ContactlessState& s = state();
  if (s.fd < 0) return ZEL_FAILURE;
  if (emv_contactless_deactive_picc(s.fd) != 0) return ZEL_FAILURE;
  mif_close(s.fd);
  s.fd = -1;
  return ZEL_OK;
}

ResultCode zel_contactless_obtain_status(int32_t* status) {
  if (status == nullptr) return ZEL_BAD_ARGUMENT;
  if (state().fd < 0) {
    *status = 0;
    return ZEL_FAILURE;
  }
  int value = 0;
  if (emv_contactless_obtain_status(state().fd, &value) != 0) return ZEL_FAILURE;
  *status = value;
  return ZEL_OK;
}

ResultCode zel_contactless_get_lasterror(int32_t* status, int32_t* sw1, int32_t* sw2) {
  if (state().fd < 0) return ZEL_FAILURE;
  int error = 0, first = 0, second = 0;
  const int result = emv_contactless_get_lasterror(state().fd, &error, &first, &second);
  if (result != 0) {
    ZEL_LOG(ZEL_LOG_INFO, "get_lasterror ret=%d, status=%d", result, error);
    return ZEL_FAILURE;
  }
  if (status != nullptr) *status = error;
  if (sw1 != nullptr) *sw1 = first;
  if (sw2 != nullptr) *sw2 = second;
  return ZEL_OK;
}

void zel_contactless_reset_state() {
  state().fd = -1;
  state().activate_miss_logged = false;
  state().not_ready_logged = false;
}
