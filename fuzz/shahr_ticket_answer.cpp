// The metro ticket answer reader. The input is field 38's JSON text, read
// for every count of 1 to 4 tickets. Whatever it reads leaves every ticket
// text terminated within its field, and a text that yields k tickets yields
// every smaller count too.
// max_len: 16383 (the record's ticket answer holds 16,383 characters)
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "services/shahr_ticket.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto answer = std::make_unique<QrTicketAnswer>();
  bool read_before = true;
  for (uint32_t count = 1; count <= ZEL_SHAHR_TICKET_MAX; ++count) {
    std::memset(answer.get(), 0, sizeof *answer);
    answer->count = count;
    const ResultCode result = zel_shahr_ticket_qr_parse_response(
        text.c_str(), static_cast<uint32_t>(text.size()), answer.get());
    FUZZ_CHECK(result == 0 || result == 2);
    FUZZ_CHECK(answer->count == count);
    if (result == 0) FUZZ_CHECK(read_before);
    read_before = result == 0;
    for (uint32_t i = 0; i < ZEL_SHAHR_TICKET_MAX; ++i) {
      FUZZ_CHECK(std::memchr(answer->serial[i], 0, sizeof answer->serial[i]) != nullptr);
      FUZZ_CHECK(std::memchr(answer->content[i], 0, sizeof answer->content[i]) != nullptr);
      FUZZ_CHECK(std::memchr(answer->expiry[i], 0, sizeof answer->expiry[i]) != nullptr);
    }
  }
  return 0;
}
