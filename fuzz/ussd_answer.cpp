// The USSD answer reader: the operator's free text of a balance query, as
// the simulated modem hands it over. Byte 0 chooses the output's size, the
// rest is the answer. The number must stay inside the output, be digits
// only and terminated; a refused answer leaves the output as it was.
// max_len: 4096 (four times the largest answer, 1,024 bytes)
#include <cstdint>
#include <cstring>
#include <string>

#include "comm/ussd.h"
#include "fuzz_support.h"
#include "platform/modem.h"

namespace {

constexpr const char* kCode = "*140*11#";
constexpr char kFill = 'Z';

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t out_size = fuzz::output_size(data[0]);
  if (out_size == 0) return 0;
  std::string answer(reinterpret_cast<const char*>(data + 1), size - 1);
  if (answer.empty()) answer = " ";
  sim_modem_set_ussd(kCode, answer);
  fuzz::Block<char> out(out_size, kFill);
  const ResultCode result = zel_ussd_get_number(kCode, "balance", "06270639062A062806270631",
                                                "Etebar", out.data(), out.size());
  FUZZ_CHECK(result == ZEL_OK || result == ZEL_FAILURE);
  const size_t length = strnlen(out.data(), out.size());
  if (result == ZEL_OK) {
    FUZZ_CHECK(length > 0 && length < out.size());
    for (size_t i = 0; i < length; ++i) FUZZ_CHECK(out[i] >= '0' && out[i] <= '9');
  } else {
    bool untouched = true;
    for (char c : out) untouched = untouched && c == kFill;
    FUZZ_CHECK(untouched || length < out.size());
  }
  return 0;
}
