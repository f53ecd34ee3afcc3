// The magnetic-stripe reader on "/dev/magcard0": the swiped card into the
// card record with track 2 as the ISO text, and the card waits of the swipe
// screen and the card manager. Main thread only.
#include "devices/magstripe.h"

#include <fcntl.h>
#include <openssl/crypto.h>

#include <cstring>

#include "core/datetime.h"
#include "core/debug.h"
#include "core/system.h"
#include "platform/magstripe.h"
#include "ui/dialogs.h"
#include "ui/widget.h"

namespace {

constexpr const char* kReaderDevice = "/dev/magcard0";
constexpr size_t kWorkSize = 256;
constexpr uint32_t kPollMs = 10;
constexpr uint32_t kSwipeScreenMs = 30000;
constexpr uint32_t kCardManagerMs = 60000;
constexpr const char* kUlmirPrefix = "50222914";
constexpr int kMostClearedSwipes = 16;   // a bound on the drain, not a count expected

struct MagstripeState {
  int g_magcard_fd = -1;
  // The idle loop tries the reader every pass: a missing one is logged once.
  bool open_failure_logged = false;
};

MagstripeState& state() {
  static MagstripeState instance;
  return instance;
}

// A buffer that held track data, wiped when its scope ends whatever the
// path out (a wipe the compiler keeps).
template <typename Buffer>
class WipedOnExit {
 public:
  explicit WipedOnExit(Buffer& buffer) : buffer_(buffer) {}
  ~WipedOnExit() { OPENSSL_cleanse(&buffer_, sizeof buffer_); }
  WipedOnExit(const WipedOnExit&) = delete;
  WipedOnExit& operator=(const WipedOnExit&) = delete;

 private:
  Buffer& buffer_;
};

// The characters of a track the reader delivered, at most `room` of them: a
// count beyond the block or the field is a bad read, cut rather than copied
// past either.
uint16_t track_count(const magstripe_track_t& track, size_t room, int number) {
  size_t count = track.count;
  if (count > sizeof track.data) count = sizeof track.data;
  if (count > room) {
    ZEL_LOG(ZEL_LOG_WARNING, "track %d of %u characters cut to %u", number,
            static_cast<unsigned>(track.count), static_cast<unsigned>(room));
    count = room;
  }
  return static_cast<uint16_t>(count);
}

bool is_key(uint8_t key) { return key != 0 && key != 2; }

// The loop of both card waits: 'C' cancels, another key starts the time-out
// again, a good read ends it.
ResultCode wait_for_card(MagCardData* card, uint8_t* found, uint32_t timeout_ms) {
  zel_mag_clear();
  zel_widget_clear_key();
  TickTimer timer = 0;
  zel_datetime_setTimer(&timer, timeout_ms);
  for (;;) {
    uint8_t key = 0;
    if (zel_widget_key_event(&key) == ZEL_OK && is_key(key)) {
      if (key == 'C') return ZEL_CANCELLED;
      zel_datetime_setTimer(&timer, timeout_ms);
    }
    if (card != nullptr && zel_mag_readCard(card) == ZEL_OK) {
      if (found != nullptr) *found = 1;
      return ZEL_OK;
    }
    zel_sys_delay(kPollMs);
    if (zel_datetime_checkTimer(timer) == ZEL_MORE) return ZEL_TIMEOUT;
  }
}

}  // namespace

ResultCode zel_mag_open() {
  MagstripeState& s = state();
  if (s.g_magcard_fd >= 0) return ZEL_OK;
  const int fd = magstripe_open(kReaderDevice, O_NONBLOCK);
  if (fd < 0) {
    if (!s.open_failure_logged) {
      ZEL_LOG(ZEL_LOG_WARNING, "cannot open the card reader %s", kReaderDevice);
      s.open_failure_logged = true;
    }
    return ZEL_FAILURE;
  }
  s.g_magcard_fd = fd;
  s.open_failure_logged = false;
  return ZEL_OK;
}

ResultCode zel_mag_close() {
  MagstripeState& s = state();
  if (s.g_magcard_fd >= 0) {
    magstripe_close(s.g_magcard_fd);
    s.g_magcard_fd = -1;
  }
  return ZEL_OK;
}

ResultCode zel_mag_clear() {
  // A card swiped while nothing read the reader (the idle screen of a
  // register-driven terminal never opens it) waits there: opened and drained
  // here, it can never pay for the card wait that follows.
  if (zel_mag_open() != ZEL_OK) return ZEL_OK;
  magstripe_record_t scratch{};
  const WipedOnExit wipe(scratch);
  for (int swipe = 0; swipe < kMostClearedSwipes; ++swipe) {
    if (magstripe_read(state().g_magcard_fd, &scratch, sizeof scratch) !=
        static_cast<int>(sizeof scratch)) {
      break;
    }
  }
  return ZEL_OK;
}

ResultCode zel_mag_readCard(MagCardData* card) {
  if (card == nullptr) return ZEL_BAD_ARGUMENT;
  if (zel_mag_open() != ZEL_OK) return ZEL_FAILURE;
  magstripe_record_t record{};
  const int read = magstripe_read(state().g_magcard_fd, &record, sizeof record);
  // The idle loop asks at every pass: a read that delivered nothing left the
  // record as it was, with nothing to wipe.
  if (read <= 0) return ZEL_FAILURE;
  const WipedOnExit wipe(record);
  if (read != static_cast<int>(sizeof record)) return ZEL_FAILURE;
  return zel_mag_decode_record(&record, card);
}

ResultCode zel_mag_decode_record(const magstripe_record_t* record, MagCardData* card) {
  if (record == nullptr || card == nullptr) return ZEL_BAD_ARGUMENT;
  char work[kWorkSize] = {};
  const WipedOnExit wipe(work);
  const magstripe_track_t* tracks = record->tracks;
  card->track1_length = track_count(tracks[0], sizeof card->track1, 1);
  card->track2_length = track_count(tracks[1], ZEL_MAG_TRACK2_MAX, 2);
  card->track3_length = track_count(tracks[2], sizeof card->track3, 3);
  std::memcpy(card->track1, tracks[0].data, card->track1_length);
  std::memcpy(card->track3, tracks[2].data, card->track3_length);
  const uint16_t count = card->track2_length;
  std::memcpy(work + 1, tracks[1].data, count);
  if (count == 0) {
    ZEL_LOG(ZEL_LOG_WARNING, "Magnetic Card Read error Len = 0\n\r");
    return -1;
  }
  // The count stands where a start sentinel would.
  work[0] = static_cast<char>(count & 0xFF);
  std::memcpy(work + 1 + count, "??", 3);
  return zel_mag_iso_track2(work, card->track2, sizeof card->track2, &card->track2_length);
}

ResultCode zel_mag_iso_track2(const char* text, char* destination, size_t destination_size,
                              uint16_t* length) {
  if (text == nullptr || destination == nullptr || length == nullptr) return ZEL_BAD_ARGUMENT;
  const size_t size = std::strlen(text);
  if (size + 1 > destination_size || size > UINT16_MAX) return ZEL_FAILURE;
  std::memcpy(destination, text, size + 1);
  *length = static_cast<uint16_t>(size);
  return ZEL_OK;
}

ResultCode zel_mag_readReq() { return ZEL_OK; }

ResultCode zel_mag_isCardRead() { return 1; }

ResultCode zel_widget_read_mag_card(MagCardData* card, uint32_t timeout_ms) {
  return wait_for_card(card, nullptr, timeout_ms);
}

ResultCode zel_card_manager_read(MagCardData* card, void* second_reader, uint8_t* found,
                                 const char* message) {
  if (card == nullptr && second_reader == nullptr) {
    ZEL_LOG(ZEL_LOG_INFO, "invalid input for card receiptor, no card selected");
    return ZEL_FAILURE;
  }
  if (second_reader == nullptr) return zel_widget_swipe_card(card, message, kSwipeScreenMs);
  uint32_t timeout_ms = 0;
  if (message != nullptr && message[0] != '\0') {
    zel_widget_state_actions(ZEL_STATE_WAIT_CARD);
    zel_widget_wait_message("", message);
    timeout_ms = kCardManagerMs;
  }
  return zel_card_manager_wait_card(card, second_reader, found, timeout_ms);
}

ResultCode zel_card_manager_wait_card(MagCardData* card, void*, uint8_t* found,
                                      uint32_t timeout_ms) {
  return wait_for_card(card, found, timeout_ms);
}

bool zel_card_is_ulmir_card(const char* pan) {
  return pan != nullptr && std::strncmp(pan, kUlmirPrefix, std::strlen(kUlmirPrefix)) == 0;
}

void zel_mag_reset_state() { state() = MagstripeState{}; }
