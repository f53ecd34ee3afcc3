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

struct ContactlessState {
  int fd = -1;
  // The reader writes answers without knowing the caller's room: it writes
  // here, and the answer is copied once it is known to fit.
  uint8_t answer[kMaxAnswer] = {};
  uint8_t dump[kMaxAnswer] = {};   // the masked copy the log shows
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

// Tags whose values hold the card number or track data: the PAN, track 1,
// track 2 equivalent data, the track 2 data of the card programme and the
// tracks' discretionary data.
constexpr uint32_t kSecretTags[] = {0x5A, 0x56, 0x57, 0x9F6B, 0x9F1F, 0x9F20};

bool is_secret(uint32_t tag) {
  for (uint32_t secret : kSecretTags) {
    if (tag == secret) return true;
  }
  return false;
}

// Masks the values of the secret tags in a BER-TLV run, going into
// constructed objects. What cannot be read as TLV from some point on is
// masked to the end, as it may hold anything.
void mask_tlv(uint8_t* data, size_t length) {
  size_t pos = 0;
  while (pos < length) {
    if (data[pos] == 0x00 || data[pos] == 0xFF) {   // padding between objects
      ++pos;
      continue;
    }
    const size_t start = pos;
    const bool constructed = (data[pos] & 0x20) != 0;
    uint32_t tag = data[pos++];
    if ((tag & 0x1F) == 0x1F) {
      do {
        if (pos >= length || tag > 0xFFFFFF) {
          std::memset(data + start, kMaskByte, length - start);
          return;
        }
        tag = tag << 8 | data[pos];
      } while (data[pos++] & 0x80);
    }
    size_t size = 0;
    if (pos < length && data[pos] < 0x80) {
      size = data[pos++];
    } else if (pos < length && (data[pos] == 0x81 || data[pos] == 0x82)) {
      const size_t bytes = data[pos++] & 0x03;
      for (size_t i = 0; i < bytes && pos < length; ++i) size = size << 8 | data[pos++];
    } else {
      std::memset(data + start, kMaskByte, length - start);
      return;
    }
    if (size > length - pos) {
      std::memset(data + start, kMaskByte, length - start);
      return;
    }
    if (constructed) {
      mask_tlv(data + pos, size);
    } else if (is_secret(tag)) {
      std::memset(data + pos, kMaskByte, size);
    }
    pos += size;
  }
}

// The hex dump of a card's answer with card numbers and track data masked;
// the status word stays as it is.
void dump_answer(const char* caption, const uint8_t* data, size_t length) {
  uint8_t* copy = state().dump;
  std::memcpy(copy, data, length);
  mask_tlv(copy, length >= 2 ? length - 2 : length);
  zel_debug_printHEX(caption, copy, static_cast<uint32_t>(length));
}

}  // namespace

void zel_contactless_mask_tlv(uint8_t* data, size_t length) { mask_tlv(data, length); }

ResultCode zel_contactless_open() {
  const int fd = mif_open(kReaderDevice);
  if (fd == -1) {
    ZEL_LOG(ZEL_LOG_WARNING, "could not open nfs. errors is %s", std::strerror(errno));
    return ZEL_FAILURE;
  }
  state().fd = fd;
  return ZEL_OK;
}

ResultCode zel_contactless_activate_card() {
  if (!reader_open()) return ZEL_FAILURE;
  if (emv_contactless_active_picc(state().fd) == -1) {
    ZEL_LOG(ZEL_LOG_WARNING, "could not activate nfc card. error is %s", std::strerror(errno));
    return ZEL_FAILURE;
  }
  return ZEL_OK;
}

ResultCode zel_contactless_ready_to_exchange() {
  if (!reader_open()) return ZEL_FAILURE;
  int status = 0;
  if (emv_contactless_obtain_status(state().fd, &status) == -1) {
    ZEL_LOG(ZEL_LOG_WARNING, "could not get the card status. error is %s", std::strerror(errno));
    return ZEL_FAILURE;
  }
  if (status != PICC_STATUS_ACTIVE) {
    ZEL_LOG(ZEL_LOG_WARNING, "card is not ready to exchange. current status is %d", status);
    return ZEL_FAILURE;
  }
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
  // Commands carry no card data: only the card's answers can hold its number.
  zel_debug_printHEX("apdu was exchanged successfully. apdu send", command, command_length);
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

void zel_contactless_reset_state() { state().fd = -1; }
