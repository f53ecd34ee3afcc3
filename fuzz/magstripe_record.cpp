// The magnetic-stripe record decoder. The input is the reader's record as
// the driver writes it, three 256-byte blocks (a count word at offset 8,
// the characters from offset 12); a shorter input leaves the rest zero, as
// the cleared record the reader is given. The card record must keep every
// track inside its field and the ISO text of track 2 terminated.
// max_len: 1024 (the record, 768 bytes)
#include <cstdint>
#include <cstring>

#include "devices/magstripe.h"
#include "fuzz_support.h"
#include "platform/magstripe.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  magstripe_record_t record{};
  std::memcpy(&record, data, size < sizeof record ? size : sizeof record);
  MagCardData card;
  std::memset(&card, 0x5A, sizeof card);
  const ResultCode result = zel_mag_decode_record(&record, &card);
  FUZZ_CHECK(result == ZEL_OK || result == -1);
  FUZZ_CHECK(card.track1_length <= sizeof card.track1);
  FUZZ_CHECK(card.track3_length <= sizeof card.track3);
  FUZZ_CHECK(std::memcmp(card.track1, record.tracks[0].data, card.track1_length) == 0);
  FUZZ_CHECK(std::memcmp(card.track3, record.tracks[2].data, card.track3_length) == 0);
  if (result == ZEL_OK) {
    FUZZ_CHECK(card.track2_length < sizeof card.track2);
    FUZZ_CHECK(card.track2[card.track2_length] == '\0');
    FUZZ_CHECK(std::strlen(card.track2) == card.track2_length);
  } else {
    FUZZ_CHECK(card.track2_length == 0);
  }
  return 0;
}
