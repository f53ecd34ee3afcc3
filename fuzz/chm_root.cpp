// The middleware message verifier. The input is a received message, copied
// to a block of exactly its size at an 8-aligned address, as the records
// hold it. What the verifier passes is then read field by field through the
// generated accessors (every table, string and vector the message holds),
// so that a read outside the block is a sanitizer report, and it must pass
// the generated verifier too, told the same depth.
// max_len: 70000 (a whole 65,536-byte record buffer, and lengths past it)
#include <cstdint>
#include <cstring>
#include <memory>

#include "financial/chm.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_log();
  return 0;
}

// Whether the message holds a union value of a type the schema does not
// know: this verifier passes it without following its offset, while the
// generated one still checks that offset.
bool holds_unknown_union(const ChmPos::ChmPosRoot* root) {
  const auto type = root->body_type();
  if (type > ChmPos::Body::MAX) return true;
  if (const auto* request = root->body_as_bralken_BralkenRequest()) {
    return request->Request_type() > bralken::RequestBody::MAX;
  }
  if (const auto* response = root->body_as_bralken_BralkenResponse()) {
    return response->Response_type() > bralken::ResponseBody::MAX;
  }
  return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Block<uint8_t> message(data, size);
  const int result = zel_financial_verify_chm_root(message.data(), static_cast<int64_t>(size));
  FUZZ_CHECK(result >= 0 && result <= ZEL_CHM_VERIFY_UNION_WITHOUT_TYPE);
  FUZZ_CHECK(zel_financial_chm_verify_error_text(result) != nullptr);
  if (size > static_cast<size_t>(ZEL_CHM_MAX_MESSAGE)) {
    FUZZ_CHECK(result == ZEL_CHM_VERIFY_BUFFER_TOO_LARGE);
    return 0;
  }
  if (result != ZEL_CHM_VERIFY_OK) return 0;

  const ChmPos::ChmPosRoot* root = zel_financial_chm_root(message.data());
  // The object form unpacks every field of every table the body reaches.
  const std::unique_ptr<ChmPos::ChmPosRootT> whole(root->UnPack());
  FUZZ_CHECK(whole != nullptr);
  if (ChmPos_ChmPosRoot_message_is_present(root)) {
    FUZZ_CHECK(std::strlen(root->message()->c_str()) <= root->message()->size());
  }
  // The generated verifier wants room for a root offset, a table and a
  // vtable header; the shorter messages this one passes it does not take.
  if (size >= 12 && !holds_unknown_union(root)) {
    flatbuffers::Verifier generated(message.data(), size, ZEL_CHM_MAX_DEPTH);
    FUZZ_CHECK(generated.VerifyBuffer<ChmPos::ChmPosRoot>(nullptr));
  }
  return 0;
}
