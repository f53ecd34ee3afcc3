// Simulated device SDK: the magnetic-stripe reader. Swipes come from the
// simulator's event queue; a read takes the oldest one.
#include "platform/magstripe.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/control.h"
#include "platform/sim.h"

namespace {

constexpr const char* kDevice = "/dev/magcard0";
constexpr int kHandle = 21;

struct MagstripeState {
  std::mutex mutex;
  bool open = false;
  bool missing = false;
};

MagstripeState& state() {
  static MagstripeState instance;
  return instance;
}

bool is_open(int fd) {
  MagstripeState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.open && fd == kHandle;
}

void fill_track(magstripe_track_t* track, const std::string& text) {
  const size_t count = text.size() < sizeof track->data ? text.size() : sizeof track->data;
  track->count = static_cast<uint32_t>(count);
  std::memcpy(track->data, text.data(), count);
}

}  // namespace

int magstripe_open(const char* device, int) {
  MagstripeState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (device == nullptr || std::strcmp(device, kDevice) != 0 || s.missing) {
    errno = ENOENT;
    return -1;
  }
  s.open = true;
  return kHandle;
}

int magstripe_read(int fd, void* record, int size) {
  if (!is_open(fd)) {
    errno = EBADF;
    return -1;
  }
  if (record == nullptr || size < static_cast<int>(sizeof(magstripe_record_t))) {
    errno = EINVAL;
    return -1;
  }
  SimEvent swipe;
  if (!sim_take_event(SimEventKind::Swipe, &swipe)) return 0;
  magstripe_record_t out{};
  // Words are track 2, track 1, track 3: the order the command takes them.
  const int order[3] = {1, 0, 2};
  for (int track = 0; track < 3; ++track) {
    const size_t word = static_cast<size_t>(order[track]);
    fill_track(&out.tracks[track], word < swipe.words.size() ? swipe.words[word] : "");
  }
  std::memcpy(record, &out, sizeof out);
  // The reader's copy of the tracks does not outlive the call.
  OPENSSL_cleanse(&out, sizeof out);
  return static_cast<int>(sizeof out);
}

int magstripe_close(int fd) {
  MagstripeState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.open || fd != kHandle) {
    errno = EBADF;
    return -1;
  }
  s.open = false;
  return 0;
}

void sim_push_swipe(const std::string& track2, const std::string& track1,
                    const std::string& track3) {
  SimEvent event;
  event.kind = SimEventKind::Swipe;
  event.words = {track2, track1, track3};
  sim_push_event(event);
}

void sim_magstripe_set_missing(bool missing) {
  MagstripeState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.missing = missing;
}

void sim_magstripe_reset() {
  MagstripeState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.open = false;
  s.missing = false;
}

namespace {

bool only_of(const std::string& text, const char* allowed) {
  return text.find_first_not_of(allowed) == std::string::npos;
}

// Why a track of the command is not one a card could carry; "" when it is.
// Track 2 is what the terminal reads the card from: the card number (12 to
// 19 digits), '=', then at least the expiry (YYMM) and more digits, at most
// 37 characters. Tracks 1 and 3 only keep to their character sets; their
// lengths are the reader's to cut.
std::string track_fault(size_t track, const std::string& text) {
  if (text.empty()) return "";
  if (track == 0) {
    const size_t separator = text.find('=');
    if (!only_of(text, "0123456789=") || separator == std::string::npos ||
        text.find('=', separator + 1) != std::string::npos) {
      return "track 2 must be digits with one '=' (PAN=YYMM...)";
    }
    if (separator < 12 || separator > 19) return "the card number of track 2 needs 12 to 19 digits";
    if (text.size() - separator - 1 < 4) return "track 2 needs the expiry (YYMM) after '='";
    const int month = (text[separator + 3] - '0') * 10 + (text[separator + 4] - '0');
    if (month < 1 || month > 12) return "track 2 needs an expiry month 01 to 12 (YYMM)";
    if (text.size() > 37) return "track 2 holds at most 37 characters";
    return "";
  }
  if (track == 1) {
    for (char c : text) {
      if (c < ' ' || c > '_') return "track 1 holds only the characters from ' ' to '_'";
    }
    return "";
  }
  if (!only_of(text, "0123456789=")) return "track 3 must be digits and '='";
  return "";
}

}  // namespace

std::string sim_command_swipe(const SimWords& words) {
  if (words.empty() || words.size() > 3) return "usage: swipe <track2> [track1] [track3] (- for an empty track)";
  std::string tracks[3];
  for (size_t i = 0; i < words.size(); ++i) tracks[i] = words[i] == "-" ? "" : words[i];
  if (tracks[0].empty() && tracks[1].empty() && tracks[2].empty()) return "a swipe needs a track";
  for (size_t i = 0; i < 3; ++i) {
    const std::string fault = track_fault(i, tracks[i]);
    if (!fault.empty()) return fault;
  }
  sim_push_swipe(tracks[0], tracks[1], tracks[2]);
  return "";
}
