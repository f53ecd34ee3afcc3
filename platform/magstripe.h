// Device SDK: the magnetic-stripe reader. A read delivers one record of three
// 256-byte blocks, one per track in track order.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int MAGSTRIPE_TRACK_CHARS = 244;   // characters a block holds

struct magstripe_track_t {
  int32_t reserved[2];
  uint32_t count;                       // characters delivered
  char data[MAGSTRIPE_TRACK_CHARS];
};

struct magstripe_record_t {
  magstripe_track_t tracks[3];
};

static_assert(sizeof(magstripe_track_t) == 256);
static_assert(sizeof(magstripe_record_t) == 768);

// A handle of the reader, or -1 with errno set (ENOENT for another device
// name or a missing reader).
int magstripe_open(const char* device, int flags);
// Non-blocking: 768 with a swiped card's record, 0 when no card was swiped,
// -1 (EBADF) for a handle that is not open. size is the room at record.
int magstripe_read(int fd, void* record, int size);
int magstripe_close(int fd);

// The simulator's reader: a swipe is a Swipe event whose words are track 2,
// track 1 and track 3 (absent words are empty tracks). Tracks longer than a
// block are cut by the reader.
void sim_push_swipe(const std::string& track2, const std::string& track1 = "",
                    const std::string& track3 = "");
// A reader that is missing cannot be opened.
void sim_magstripe_set_missing(bool missing);
void sim_magstripe_reset();
