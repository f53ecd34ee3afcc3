// The unpacks of the card's answers to SELECT, GET PROCESSING OPTIONS, READ
// RECORD and GENERATE AC. The first byte picks the command, the rest is the
// answer, status word included. An accepted answer has status 0 and a
// well-formed list of data objects (82 then 94 for a format-1 answer); a
// refused one leaves the status untouched when the answer's length is out of
// bounds and no list when its status is not success. Whatever happened, the
// list the unpack made is released here, so a leak shows at once.
// max_len: 300 (answers of at most 256 bytes; longer ones are refused whole)
#include <cstdint>
#include <cstring>

#include "emv/emv_high.h"
#include "fuzz_support.h"

namespace {

using Unpack = ResultCode (*)(EmvTemplateResponse*, const uint8_t*, int16_t);

constexpr Unpack kUnpacks[] = {emv_command_res_select_unpack,
                               emv_command_res_get_processing_option_unpack,
                               emv_command_res_read_record_unpack, emv_command_res_crypto_unpack};

constexpr uint32_t kUntouched = 0xA5A5A5A5;

void check_list(const BerTlvList* list) {
  FUZZ_CHECK(list->kind == BER_TLV_KIND_TAG_LEN_VALUE);
  int16_t count = 0;
  const BerTlvNode* last = nullptr;
  for (const BerTlvNode* node = list->first; node != nullptr; node = node->next) {
    ++count;
    last = node;
    FUZZ_CHECK(node->length <= BER_TLV_VALUE_SIZE && node->tag.tag_number != 0);
    if (node->child_list != nullptr) check_list(node->child_list);
  }
  FUZZ_CHECK(count == list->node_count && last == list->last);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t command = data[0] % 4;
  const fuzz::Block<uint8_t> answer(data + 1, size - 1);
  const int16_t length = int16_t(answer.size());

  EmvApduResponse apdu{};
  const ResultCode split = emv_apdu_res_deserialize(&apdu, answer.data(), length);
  const bool in_bounds = length >= 2 && length <= 256;
  FUZZ_CHECK((split == 0) == in_bounds);
  if (in_bounds) {
    FUZZ_CHECK(apdu.data_length == length - 2);
    FUZZ_CHECK(std::memcmp(apdu.data, answer.data(), apdu.data_length) == 0);
    FUZZ_CHECK(apdu.status <= EMV_STATUS_UNKNOWN);
  }

  EmvTemplateResponse response{kUntouched, nullptr};
  const ResultCode result = kUnpacks[command](&response, answer.data(), length);
  FUZZ_CHECK(result == 0 || result == 2);
  if (!in_bounds) {
    FUZZ_CHECK(result == 2 && response.status == kUntouched && response.list == nullptr);
  } else {
    FUZZ_CHECK(response.status == apdu.status);
    if (apdu.status != EMV_STATUS_SUCCESS) FUZZ_CHECK(result == 2 && response.list == nullptr);
  }
  if (result == 0) {
    FUZZ_CHECK(response.list != nullptr && response.list->node_count > 0);
    check_list(response.list);
    const bool formats = command == 1 || command == 3;
    if (formats && apdu.data[0] == 0x80) {
      FUZZ_CHECK(response.list->node_count == 2);
      FUZZ_CHECK(response.list->first->tag.tag_number == 0x82 &&
                 response.list->first->length == 2);
      FUZZ_CHECK(response.list->last->tag.tag_number == 0x94);
    }
    uint8_t out[512];
    int16_t written = 0;
    FUZZ_CHECK(ber_tlv_list_encode(response.list, out, sizeof out, &written) == 0);
  }
  if (response.list != nullptr) FUZZ_CHECK(ber_tlv_list_free(&response.list) == 0);
  return 0;
}
