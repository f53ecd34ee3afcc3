// The PBM reader of receipt logos and cash-register pictures. The input is
// the file. It is read into a bitmap the reader allocates, then into a
// caller's bitmap of exactly the size the picture needs, which must get the
// same bands, and into one a byte smaller, which must be refused untouched.
// max_len: 70000 (a picture as wide as the paper and as long as a receipt)
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/bitmap.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // No file is read beyond this.
  if (size > ZEL_PBM_FILE_MAX) return 0;
  const auto length = static_cast<uint32_t>(size);
  uint8_t* allocated = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  if (zel_general_pbm_to_image(data, length, &allocated, 0, &width, &height) != ZEL_OK) {
    FUZZ_CHECK(allocated == nullptr);
    return 0;
  }
  FUZZ_CHECK(allocated != nullptr);
  const size_t needed = static_cast<size_t>(width) * (height / 8);

  // A picture of no full band has nothing to compare (an empty caller
  // bitmap would be a missing one, which the reader allocates).
  if (needed > 0) {
    fuzz::Block<uint8_t> exact(needed);
    uint8_t* given = exact.data();
    uint32_t given_width = 0;
    uint32_t given_height = 0;
    FUZZ_CHECK(zel_general_pbm_to_image(data, length, &given, exact.size(), &given_width,
                                        &given_height) == ZEL_OK);
    FUZZ_CHECK(given == exact.data());
    FUZZ_CHECK(given_width == width && given_height == height);
    FUZZ_CHECK(std::memcmp(exact.data(), allocated, needed) == 0);

    fuzz::Block<uint8_t> small(needed - 1, 0xA5);
    uint8_t* too_small = small.data();
    uint32_t small_width = 7;
    uint32_t small_height = 7;
    if (!small.empty()) {
      FUZZ_CHECK(zel_general_pbm_to_image(data, length, &too_small, small.size(), &small_width,
                                          &small_height) == ZEL_FAILURE);
    }
    FUZZ_CHECK(small_width == 7 && small_height == 7);
    for (const uint8_t byte : small) FUZZ_CHECK(byte == 0xA5);
  }
  std::free(allocated);
  return 0;
}
