// The membership answer parser. The input is an answer's JSON text, copied
// to a block of exactly its size (no terminating zero). A parsed answer must
// leave the record's texts terminated; a refused one must leave the record
// as it was handed. What parses must print back and parse again to the same
// JSON.
// max_len: 4096 (answers are a few hundred bytes; room for deep nesting)
#include <flatbuffers/flatbuffers.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "services/muro.h"
#include "services/muro_json.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Block<char> text(reinterpret_cast<const char*>(data), size);
  MuroResponseRecord record;
  std::memset(&record, 0x5a, sizeof record);
  const MuroResponseRecord handed = record;
  const ResultCode result = zel_muro_parse_enquiry_response(text.data(), size, &record);
  FUZZ_CHECK(result == 0 || result == 2);
  if (result == 2) {
    FUZZ_CHECK(std::memcmp(&record, &handed, sizeof record) == 0);
    return 0;
  }
  FUZZ_CHECK(std::memchr(record.message, 0, sizeof record.message) != nullptr);
  FUZZ_CHECK(std::memchr(record.result.text, 0, sizeof record.result.text) != nullptr);
  FUZZ_CHECK(record.success <= 1 && record.result.member <= 1);

  flatbuffers::FlatBufferBuilder builder;
  MuroJsonError error;
  FUZZ_CHECK(zel_muro_parse_response_json(text.data(), size, ZEL_MURO_JSON_SKIP_UNKNOWN, &builder,
                                          &error) == 0);
  std::string printed;
  FUZZ_CHECK(zel_muro_print_response(builder.GetBufferPointer(), builder.GetSize(), &printed));
  flatbuffers::FlatBufferBuilder again;
  FUZZ_CHECK(zel_muro_parse_response_json(printed.data(), printed.size(), 0, &again, &error) == 0);
  std::string reprinted;
  FUZZ_CHECK(zel_muro_print_response(again.GetBufferPointer(), again.GetSize(), &reprinted));
  FUZZ_CHECK(printed == reprinted);
  return 0;
}
