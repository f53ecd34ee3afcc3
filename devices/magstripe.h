// The magnetic-stripe reader: a swiped card into the MagCardData record, the
// waits that obtain a card (the swipe screen's, the card manager's) and the
// test of the credit-purchase service's cards.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

inline constexpr size_t ZEL_MAG_TRACK_SIZE = 128;

struct magstripe_record_t;   // the reader's record (platform/magstripe.h)

// A swiped card; callers own it. Tracks 1 and 3 are the characters as the
// reader delivered them (cut at the field size), not terminated. Track 2 is
// the ISO text: a byte holding the character count, the characters (digits
// and '='), "??" and a NUL; its length counts the text without the NUL.
struct MagCardData {
  char track1[ZEL_MAG_TRACK_SIZE];
  char track2[ZEL_MAG_TRACK_SIZE];
  char track3[ZEL_MAG_TRACK_SIZE];
  uint16_t track1_length;
  uint16_t track2_length;
  uint16_t track3_length;
};

// Raw track 2 characters the ISO text can hold: the count byte, "??" and
// the NUL take the rest of the field.
inline constexpr size_t ZEL_MAG_TRACK2_MAX = ZEL_MAG_TRACK_SIZE - 4;

// Opens the reader when closed: 0 when open (also when it already was), 2
// when the device cannot be opened.
ResultCode zel_mag_open();
// Closes an open reader; always 0.
ResultCode zel_mag_close();
// Drops a pending swipe; always 0. It does not open the reader.
ResultCode zel_mag_clear();
// One non-blocking read: 0 a card with a track 2 was read; 2 the reader
// cannot be opened or no card was swiped (the record is left as it was); -1
// a card came with an empty track 2 (tracks 1 and 3 and the three lengths
// are filled).
ResultCode zel_mag_readCard(MagCardData* card);
// The card record from one complete reader record, as zel_mag_readCard
// makes it: 0 with a track 2, -1 for an empty track 2 (tracks 1 and 3 and
// the three lengths filled), 11 for a missing argument. The counts of the
// record are the reader's and are not trusted.
ResultCode zel_mag_decode_record(const magstripe_record_t* record, MagCardData* card);
// Copies the NUL-terminated text into the destination of destination_size
// bytes and stores its length; 0, or 2 (nothing written) when it does not
// fit.
ResultCode zel_mag_iso_track2(const char* text, char* destination, size_t destination_size,
                              uint16_t* length);
ResultCode zel_mag_readReq();        // 0; the reader is not touched
ResultCode zel_mag_isCardRead();     // 1; the reader is not touched

// Waits for a swipe: 0 card read, 4 cancelled ('C'), 10 time-out. Any other
// key starts the time-out again.
ResultCode zel_widget_read_mag_card(MagCardData* card, uint32_t timeout_ms);

// The card entry point of transactions. With only the magnetic record it is
// the swipe screen with the message for 30,000 ms; with a second reader
// record (which no reader of this terminal fills) the message is shown and
// the card waited for up to 60,000 ms, an empty message making it one look.
// 2 without any record.
ResultCode zel_card_manager_read(MagCardData* card, void* second_reader, uint8_t* found,
                                 const char* message);
// The wait behind the card manager; *found (when given) becomes 1 with a
// card, which is read only when a record is given.
ResultCode zel_card_manager_wait_card(MagCardData* card, void* second_reader, uint8_t* found,
                                      uint32_t timeout_ms);

// True when the card number starts with the credit-purchase service's prefix.
bool zel_card_is_ulmir_card(const char* pan);

// Back to a closed reader, for tests.
void zel_mag_reset_state();
