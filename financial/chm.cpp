// Middleware messages: a verifier walked over a table of every schema
// table's fields, so that each failure has its own text, the envelope's
// presence tests, and the request envelope builder.
#include "financial/chm.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

namespace {

// How a field is stored, and so how it is verified.
enum class Kind : uint8_t {
  Byte,       // 1-byte scalar
  Word,       // 4-byte scalar
  Long,       // 8-byte scalar
  String,
  Bytes,      // vector of 1-byte elements
  Words,      // vector of 4-byte elements
  Strings,    // vector of strings
  Table,      // nested table; `ref` names its rule
  Tables,     // vector of tables; `ref` names their rule
  UnionType,  // the type byte of the union whose value is the next field
  // Must come straight after its UnionType in a field list, because union_value reads the type
  // from the entry before it.
  Union,      // the union value; `ref` names the union's rule
};

// The field's id is not stored: it is the index in the list, which entry() turns into a vtable
// slot. Lists must therefore keep the schema's order, and `ref` means a TableId or a UnionId
// depending on the kind.
struct Field {
  Kind kind;
  uint8_t ref = 0;
};

// Every table of the schema set; the values index kTables.
enum TableId : uint8_t {
  kRoot,
  kSubsidyItemRequest, kSubsidyItemsRequest, kSubsidyItemResponse, kSubsidyItemsResponse,
  kOprixPurchaseResponse, kOprixUserNotifiable, kOprixPrintItem,
  kBralkenRequest, kBralkenResponse, kBralkenPurchaseResponse, kBralkenPurchaseRequest,
  kBralkenCampaignRequest, kBralkenCampaignListResponse, kBralkenBalanceRequest,
  kBralkenBalanceResponse, kBralkenAuthorizationRequest, kBralkenAuthorizationResponse,
  kKeyValueString,
  kInvoiceRequest, kInvoiceResponse, kInvoiceTransaction,
  kBillNotification, kBill, kAddBillRequest, kAddBillResponse, kBranchRequest, kBranchResponse,
  kGasRequest, kGasResponse, kWaterRequest, kWaterResponse, kMobileRequest, kMobileResponse,
  kElectricityRequest, kElectricityResponse, kPhoneRequest, kPhoneResponse,
  kUlmirMenu, kUlmirMenus, kInquiryMenu, kInquiryMenus, kPurchaseInfo, kPurchaseResponse,
  // Stays last, as it sizes kTables. A new id also needs an assignment there; without one its
  // field list is empty and the table's contents pass unchecked.
  kTableCount,
};

// The values index kUnions, so both must keep the same order.
enum UnionId : uint8_t { kBody, kBralkenRequestUnion, kBralkenResponseUnion };

constexpr Field S{Kind::String};
constexpr Field B{Kind::Bytes};
constexpr Field kTenStrings[] = {S, S, S, S, S, S, S, S, S, S};  // prefixes serve n strings
constexpr Field kSevenByteVectors[] = {B, B, B, B, B, B, B};

// n may be at most 10, the length of the array behind it; kElectricityResponse uses all of them.
constexpr std::span<const Field> strings(size_t n) { return {kTenStrings, n}; }
// n may be at most 7, which kBralkenPurchaseRequest uses.
constexpr std::span<const Field> byte_vectors(size_t n) { return {kSevenByteVectors, n}; }

// The envelope: body type, body, message, code. As ids 0 to 3 they take the vtable slots at bytes
// 4, 6, 8 and 10.
constexpr Field kRootFields[] = {{Kind::UnionType}, {Kind::Union, kBody}, S, {Kind::Word}};
constexpr Field kSubsidyItemRequestFields[] = {S, S, {Kind::Word}};
constexpr Field kSubsidyItemsRequestFields[] = {{Kind::Tables, kSubsidyItemRequest}};
constexpr Field kSubsidyItemResponseFields[] = {S, S, S, {Kind::Word}};
constexpr Field kSubsidyItemsResponseFields[] = {S, S, {Kind::Tables, kSubsidyItemResponse}};
constexpr Field kOprixPurchaseResponseFields[] = {S, S, S, {Kind::Table, kOprixUserNotifiable}};
constexpr Field kOprixUserNotifiableFields[] = {S, {Kind::Tables, kOprixPrintItem}};
constexpr Field kBralkenRequestFields[] = {{Kind::UnionType}, {Kind::Union, kBralkenRequestUnion}};
constexpr Field kBralkenResponseFields[] = {{Kind::UnionType},
                                            {Kind::Union, kBralkenResponseUnion}};
constexpr Field kInvoiceRequestFields[] = {{Kind::Word}, S, {Kind::Word}};
constexpr Field kInvoiceResponseFields[] = {{Kind::Tables, kInvoiceTransaction}};
constexpr Field kInvoiceTransactionFields[] = {
    {Kind::Long}, S, {Kind::Byte}, {Kind::Word}, S, {Kind::Tables, kKeyValueString}};
constexpr Field kBillNotificationFields[] = {{Kind::Byte}, {Kind::Byte}, {Kind::Byte},
                                             {Kind::Byte}};
constexpr Field kBillFields[] = {S, S, {Kind::Table, kBillNotification}};
constexpr Field kAddBillRequestFields[] = {S, S, S, {Kind::Tables, kBill}};
constexpr Field kBranchResponseFields[] = {S, S, {Kind::Tables, kKeyValueString}};
// A menu holds menus of its own kind, so the data decides how deep the walk goes; the depth limit
// in table() is what ends it.
constexpr Field kUlmirMenuFields[] = {S, S, S, S, {Kind::Tables, kUlmirMenu}, {Kind::Byte}, S};
constexpr Field kUlmirMenusFields[] = {{Kind::Tables, kUlmirMenu}};
constexpr Field kInquiryMenuFields[] = {S, {Kind::Strings}};
constexpr Field kInquiryMenusFields[] = {{Kind::Tables, kInquiryMenu}};
constexpr Field kPurchaseInfoFields[] = {{Kind::Strings}, {Kind::Strings}, {Kind::Words}};

// The field list of each table, by id.
constexpr std::array<std::span<const Field>, kTableCount> kTables = [] {
  // Filled by id, so the order of the assignments is free. The spans point at namespace-level
  // constant arrays and own nothing.
  std::array<std::span<const Field>, kTableCount> t{};
  t[kRoot] = kRootFields;
  t[kSubsidyItemRequest] = kSubsidyItemRequestFields;
  t[kSubsidyItemsRequest] = kSubsidyItemsRequestFields;
  t[kSubsidyItemResponse] = kSubsidyItemResponseFields;
  t[kSubsidyItemsResponse] = kSubsidyItemsResponseFields;
  t[kOprixPurchaseResponse] = kOprixPurchaseResponseFields;
  t[kOprixUserNotifiable] = kOprixUserNotifiableFields;
  t[kOprixPrintItem] = strings(4);
  t[kBralkenRequest] = kBralkenRequestFields;
  t[kBralkenResponse] = kBralkenResponseFields;
  t[kBralkenPurchaseResponse] = byte_vectors(1);
  t[kBralkenPurchaseRequest] = byte_vectors(7);
  t[kBralkenCampaignRequest] = byte_vectors(1);
  t[kBralkenCampaignListResponse] = byte_vectors(1);
  t[kBralkenBalanceRequest] = byte_vectors(2);
  t[kBralkenBalanceResponse] = byte_vectors(1);
  t[kBralkenAuthorizationRequest] = byte_vectors(3);
  t[kBralkenAuthorizationResponse] = byte_vectors(3);
  t[kKeyValueString] = strings(2);
  t[kInvoiceRequest] = kInvoiceRequestFields;
  t[kInvoiceResponse] = kInvoiceResponseFields;
  t[kInvoiceTransaction] = kInvoiceTransactionFields;
  t[kBillNotification] = kBillNotificationFields;
  t[kBill] = kBillFields;
  t[kAddBillRequest] = kAddBillRequestFields;
  // No fields to check: only the table's header and vtable are verified.
  t[kAddBillResponse] = {};
  t[kBranchRequest] = strings(2);
  t[kBranchResponse] = kBranchResponseFields;
  t[kGasRequest] = strings(1);
  t[kGasResponse] = strings(8);
  t[kWaterRequest] = strings(1);
  t[kWaterResponse] = strings(8);
  t[kMobileRequest] = strings(2);
  t[kMobileResponse] = strings(3);
  t[kElectricityRequest] = strings(2);
  t[kElectricityResponse] = strings(10);
  t[kPhoneRequest] = strings(2);
  t[kPhoneResponse] = strings(3);
  t[kUlmirMenu] = kUlmirMenuFields;
  t[kUlmirMenus] = kUlmirMenusFields;
  t[kInquiryMenu] = kInquiryMenuFields;
  t[kInquiryMenus] = kInquiryMenusFields;
  t[kPurchaseInfo] = kPurchaseInfoFields;
  t[kPurchaseResponse] = strings(2);
  return t;
}();

// Member tables of each union by type code, code 1 first.
constexpr TableId kBodyMembers[] = {
    kUlmirMenus, kInquiryMenus, kPurchaseInfo, kPurchaseResponse,
    kAddBillRequest, kAddBillResponse, kBranchRequest, kBranchResponse,
    kInvoiceRequest, kInvoiceResponse, kBralkenRequest, kBralkenResponse,
    kGasRequest, kGasResponse, kOprixPurchaseResponse, kPhoneRequest,
    kPhoneResponse, kElectricityRequest, kElectricityResponse, kMobileRequest,
    kMobileResponse, kWaterRequest, kWaterResponse, kSubsidyItemsRequest,
    kSubsidyItemsResponse};
// A type code is the index plus one: code 2 is kBralkenPurchaseRequest. This order is the union's
// own and differs from that of the TableId values.
constexpr TableId kBralkenRequestMembers[] = {kBralkenCampaignRequest, kBralkenPurchaseRequest,
                                              kBralkenBalanceRequest,
                                              kBralkenAuthorizationRequest};
constexpr TableId kBralkenResponseMembers[] = {
    kBralkenCampaignListResponse, kBralkenPurchaseResponse, kBralkenBalanceResponse,
    kBralkenAuthorizationResponse};
constexpr std::span<const TableId> kUnions[] = {kBodyMembers, kBralkenRequestMembers,
                                                kBralkenResponseMembers};
// These compare counts only. Two members swapped in a list would still compile, and a body would
// then be checked against the wrong table's fields.
static_assert(std::size(kBodyMembers) == static_cast<size_t>(ChmPos::Body::MAX));
static_assert(std::size(kBralkenRequestMembers) == static_cast<size_t>(bralken::RequestBody::MAX));
static_assert(std::size(kBralkenResponseMembers) ==
              static_cast<size_t>(bralken::ResponseBody::MAX));

// Indexed directly by the ZEL_CHM_VERIFY_ codes, so the texts must keep the order of the codes;
// the assertion below catches a missing text, not a swapped pair.
constexpr const char* kTexts[] = {
    "ok",
    "buffer header too small",
    "runtime: buffer header not aligned",
    "runtime: buffer size too large",
    "max nesting level reached",
    "too many tables for the buffer size",
    "offset out of range",
    "table header out of range or unaligned",
    "vtable offset out of range or unaligned",
    "vtable header out of range",
    "vtable header too small",
    "vtable size out of range or unaligned",
    "table size out of range",
    "table field out of range",
    "table field not aligned",
    "string header out of range or unaligned",
    "string out of range",
    "string not zero terminated",
    "vector header out of range or unaligned",
    "vector count exceeds representable vector size",
    "vector out of range",
    "union value field present with type NONE",
    "union cannot have a table without a type",
};
static_assert(std::size(kTexts) == ZEL_CHM_VERIFY_UNION_WITHOUT_TYPE + 1);

// One walk over one buffer. Positions are byte offsets from its start, kept
// in 64 bits so that no sum of a position and a stored offset wraps.
class Walk {
 public:
  // Each table starts at its own 4-byte aligned position, so a buffer of 100 bytes can hold no
  // more than 25 distinct ones.
  Walk(const uint8_t* data, int64_t size) : data_(data), size_(size), table_limit_(size / 4) {}

  // The table whose position is stored at `ref`.
  int table_at(int64_t ref, TableId id, int depth) {
    int64_t at = 0;
    if (int r = follow(ref, &at)) return r;
    return table(at, id, depth);
  }

 private:
  // These three read without a bounds check, so the caller must have passed inside() for the bytes
  // first. Values are put together byte by byte as little-endian, whatever the host's byte order.
  uint32_t u8(int64_t at) const { return data_[at]; }
  uint32_t u16(int64_t at) const { return data_[at] | static_cast<uint32_t>(data_[at + 1]) << 8; }
  uint32_t u32(int64_t at) const { return u16(at) | u16(at + 2) << 16; }
  // Subtracting keeps the sum from overflowing. With 100 bytes, 4 at position 96 fit and 5 do not;
  // a position past the end makes the right side negative and fails even for a count of 0.
  bool inside(int64_t at, int64_t count) const { return at >= 0 && count <= size_ - at; }
  // Alignment of the address, as the reader will use it, not of the offset.
  bool aligned(int64_t at, unsigned width) const {
    return (reinterpret_cast<uintptr_t>(data_) + static_cast<uintptr_t>(at)) % width == 0;
  }

  // The target of the offset stored at `ref`, which is inside the buffer
  // and aligned to 4.
  int follow(int64_t ref, int64_t* target) const {
    // Offsets are relative to the place they are stored at: 12 stored at 20 leads to 32. Only the
    // target's first byte is known to be inside afterwards, so each caller still checks alignment
    // and header.
    const uint32_t offset = u32(ref);
    // An offset never points at itself, and a negative one as a 32-bit
    // signed value is refused as the other reader refuses it.
    if (offset == 0 || offset > 0x7fffffffU || !inside(ref + offset, 1))
      return ZEL_CHM_VERIFY_OFFSET_OUT_OF_RANGE;
    *target = ref + offset;
    return ZEL_CHM_VERIFY_OK;
  }

  int table(int64_t at, TableId id, int depth) {
    // The root is at depth 1, and each nested table, table in a vector or union value adds one.
    // This bounds the recursion and so the stack it uses.
    if (depth > ZEL_CHM_MAX_DEPTH) return ZEL_CHM_VERIFY_MAX_NESTING;
    // Distinct tables are never more than this; more visits are offsets
    // that point at the same tables again.
    if (++tables_ > table_limit_) return ZEL_CHM_VERIFY_TOO_MANY_TABLES;
    if (!aligned(at, 4) || !inside(at, 4)) return ZEL_CHM_VERIFY_TABLE_HEADER;
    // The stored distance is signed and subtracted, so the vtable may lie on either side of its
    // table: for a table at 40, 16 gives 24 and -16 gives 56.
    const int64_t vtable = at - static_cast<int32_t>(u32(at));
    if (vtable < 0 || vtable >= size_ || !aligned(vtable, 2)) return ZEL_CHM_VERIFY_VTABLE_OFFSET;
    if (!inside(vtable, 4)) return ZEL_CHM_VERIFY_VTABLE_HEADER;
    const uint32_t vsize = u16(vtable);
    // A vtable opens with two 16-bit numbers, its own size and the table's, so 4 bytes is the
    // least it can have.
    if (vsize < 4) return ZEL_CHM_VERIFY_VTABLE_TOO_SMALL;
    if (vsize % 2 != 0 || !inside(vtable, vsize)) return ZEL_CHM_VERIFY_VTABLE_SIZE;
    const uint32_t tsize = u16(vtable + 2);
    if (!inside(at, tsize)) return ZEL_CHM_VERIFY_TABLE_SIZE;

    const Table t{at, vtable, vsize, tsize};
    const std::span<const Field> fields = kTables[id];
    // Runs over the schema's fields, not the vtable's. Fields the vtable is too short for count as
    // absent, and extra vtable entries are not looked at, so messages from a shorter or longer
    // schema can pass.
    for (size_t i = 0; i < fields.size(); ++i) {
      if (int r = field(t, i, fields[i], depth)) return r;
    }
    return ZEL_CHM_VERIFY_OK;
  }

  // Built only once the header checks have passed, so the field checks can rely on the vtable and
  // the table's bytes being inside the buffer.
  struct Table {
    int64_t at;
    int64_t vtable;
    uint32_t vsize;
    uint32_t tsize;
  };

  // Offset of field `id` inside the table, 0 when absent.
  uint32_t entry(const Table& t, size_t id) const {
    // Field 2 has its slot at byte 8 and needs a vtable of at least 10 bytes; with 8 it is absent.
    const size_t slot = 4 + 2 * id;
    return slot + 2 <= t.vsize ? u16(t.vtable + static_cast<int64_t>(slot)) : 0;
  }

  // Also used for the 4-byte offsets of strings, vectors and tables. The limit is the table's own
  // size, so a field cannot reach into the bytes behind its table. Both terms are small, so the
  // sum cannot wrap.
  int scalar(const Table& t, uint32_t offset, unsigned width) const {
    if (offset + width > t.tsize) return ZEL_CHM_VERIFY_FIELD_OUT_OF_RANGE;
    if (!aligned(t.at + offset, width)) return ZEL_CHM_VERIFY_FIELD_NOT_ALIGNED;
    return ZEL_CHM_VERIFY_OK;
  }

  int field(const Table& t, size_t id, Field f, int depth) {
    const uint32_t offset = entry(t, id);
    if (f.kind == Kind::Union) return union_value(t, id, offset, f.ref, depth);
    // An absent field passes whatever its kind. Code that needs a field must test for it after
    // verification.
    if (offset == 0) return ZEL_CHM_VERIFY_OK;
    switch (f.kind) {
      case Kind::Byte:
      case Kind::UnionType: return scalar(t, offset, 1);
      case Kind::Word: return scalar(t, offset, 4);
      case Kind::Long: return scalar(t, offset, 8);
      default: break;
    }
    // The kinds left all store a 4-byte offset. This check gives follow() the inside and aligned
    // position it needs.
    if (int r = scalar(t, offset, 4)) return r;
    const int64_t ref = t.at + offset;
    switch (f.kind) {
      case Kind::String: return string(ref);
      case Kind::Bytes: return vector(ref, 1, nullptr, nullptr);
      case Kind::Words: return vector(ref, 4, nullptr, nullptr);
      case Kind::Table: return table_at(ref, static_cast<TableId>(f.ref), depth + 1);
      case Kind::Strings:
      case Kind::Tables: {
        // Each element is itself an offset, relative to its own position. vector() has proved all
        // of them inside the buffer, and they are aligned because they start 4 bytes after an
        // aligned header.
        int64_t first = 0;
        uint32_t count = 0;
        if (int r = vector(ref, 4, &first, &count)) return r;
        for (uint32_t i = 0; i < count; ++i) {
          const int64_t element = first + 4 * static_cast<int64_t>(i);
          const int r = f.kind == Kind::Strings
                            ? string(element)
                            : table_at(element, static_cast<TableId>(f.ref), depth + 1);
          if (r) return r;
        }
        return ZEL_CHM_VERIFY_OK;
      }
      default: return ZEL_CHM_VERIFY_OK;
    }
  }

  int string(int64_t ref) const {
    int64_t at = 0;
    if (int r = follow(ref, &at)) return r;
    if (!aligned(at, 4) || !inside(at, 4)) return ZEL_CHM_VERIFY_STRING_HEADER;
    // Held in 64 bits, so adding 1 for the NUL cannot wrap. A string at 40 with length 5 takes
    // bytes 44 to 48, and byte 49 must be 0.
    const int64_t length = u32(at);
    if (!inside(at + 4, length + 1)) return ZEL_CHM_VERIFY_STRING_OUT_OF_RANGE;
    if (data_[at + 4 + length] != 0) return ZEL_CHM_VERIFY_STRING_NOT_TERMINATED;
    return ZEL_CHM_VERIFY_OK;
  }

  // `first` and `count` may be null, and are written only when the whole vector is inside the
  // buffer. Elements of plain numbers need no check of their own after that.
  int vector(int64_t ref, unsigned width, int64_t* first, uint32_t* count) const {
    int64_t at = 0;
    if (int r = follow(ref, &at)) return r;
    if (!aligned(at, 4) || !inside(at, 4)) return ZEL_CHM_VERIFY_VECTOR_HEADER;
    const uint32_t n = u32(at);
    if (n > UINT32_MAX / width) return ZEL_CHM_VERIFY_VECTOR_COUNT;
    if (!inside(at + 4, static_cast<int64_t>(n) * width)) return ZEL_CHM_VERIFY_VECTOR_OUT_OF_RANGE;
    if (first) *first = at + 4;
    if (count) *count = n;
    return ZEL_CHM_VERIFY_OK;
  }

  // The union value at `id`, whose type byte is the field before it.
  int union_value(const Table& t, size_t id, uint32_t offset, uint8_t union_id, int depth) {
    // A missing value passes even when the type byte names a member, so a reader must test the
    // body itself and not only its type.
    if (offset == 0) return ZEL_CHM_VERIFY_OK;
    if (int r = scalar(t, offset, 4)) return r;
    const uint32_t type_offset = entry(t, id - 1);
    if (type_offset == 0) return ZEL_CHM_VERIFY_UNION_WITHOUT_TYPE;
    // Can be read directly: the type field comes just before in the list, so its position has
    // already been checked.
    const uint32_t type = u8(t.at + type_offset);
    if (type == 0) return ZEL_CHM_VERIFY_UNION_TYPE_NONE;
    const std::span<const TableId> members = kUnions[union_id];
    // Types this schema does not know pass without their table looked at,
    // not even its offset: its member may be of a later schema.
    if (type > members.size()) return ZEL_CHM_VERIFY_OK;
    const int64_t ref = t.at + offset;
    int64_t target = 0;
    if (int r = follow(ref, &target)) return r;
    return table(target, members[type - 1], depth + 1);
  }

  const uint8_t* data_;
  int64_t size_;
  int64_t table_limit_;
  // Counts visits over the whole walk and is not lowered on return, so many offsets to one shared
  // table use up the limit as well.
  int64_t tables_ = 0;
};

}  // namespace

// Returns 0 only if every part of the message the schema describes has passed. A null buffer gets
// through the alignment test, since its address counts as 0, and is caught further down.
int zel_financial_verify_chm_root(const void* buffer, int64_t length) {
  if (reinterpret_cast<uintptr_t>(buffer) % 4 != 0) return ZEL_CHM_VERIFY_BUFFER_NOT_ALIGNED;
  if (length < 0 || length > ZEL_CHM_MAX_MESSAGE) return ZEL_CHM_VERIFY_BUFFER_TOO_LARGE;
  // Room for the root offset and an identifier, although none is compared.
  if (buffer == nullptr || length < 8) return ZEL_CHM_VERIFY_BUFFER_HEADER_TOO_SMALL;
  Walk walk(static_cast<const uint8_t*>(buffer), length);
  // The root's offset is stored at byte 0. The length and alignment tests above make that position
  // valid for follow().
  return walk.table_at(0, kRoot, 1);
}

const char* zel_financial_chm_verify_error_text(int code) {
  if (code < 0 || static_cast<size_t>(code) >= std::size(kTexts)) return "unknown verifier error";
  return kTexts[code];
}

// Nothing is verified here: the root is found by following the buffer's first offset. Call
// zel_financial_verify_chm_root first, and keep the buffer alive as long as the root is used,
// because the root points into it.
const ChmPos::ChmPosRoot* zel_financial_chm_root(const void* buffer) {
  return buffer == nullptr ? nullptr : ChmPos::GetChmPosRoot(buffer);
}

bool ChmPos_ChmPosRoot_message_is_present(const ChmPos::ChmPosRoot* root) {
  return flatbuffers::IsFieldPresent(root, ChmPos::ChmPosRoot::VT_MESSAGE);
}

// A FlatBufferBuilder by default leaves out a number equal to its default, so false can also mean
// that the sender set the code to that value.
bool ChmPos_ChmPosRoot_code_is_present(const ChmPos::ChmPosRoot* root) {
  return flatbuffers::IsFieldPresent(root, ChmPos::ChmPosRoot::VT_CODE);
}

// Stops at the first NUL inside the text: a 5-byte text with a NUL as its third byte has length 2.
// A null text has length 0.
size_t zel_financial_chm_text_length(const flatbuffers::String* text) {
  return text != nullptr ? strnlen(text->c_str(), text->size()) : 0;
}

// Returns true when the text was cut. Without room for even a NUL nothing is written, and any
// non-empty text counts as cut.
bool zel_financial_chm_copy_text(const flatbuffers::String* text, char* out, size_t size) {
  if (out == nullptr || size == 0) return text != nullptr && text->size() > 0;
  const size_t whole = zel_financial_chm_text_length(text);
  size_t length = std::min(whole, size - 1);
  // The byte at `length` is the first one dropped; if it continues a UTF-8 character, the cut
  // moves back to that character's start. For "a" and two 2-byte letters with size 3, length goes
  // from 2 to 1 and out holds "a".
  if (length < whole) {
    while (length > 0 && (static_cast<uint8_t>(text->c_str()[length]) & 0xC0) == 0x80) --length;
  }
  // A null text has length 0, so it is not dereferenced here.
  if (length > 0) std::memcpy(out, text->c_str(), length);
  out[length] = '\0';
  return length < whole;
}

// The difference must fit in 32 bits, which is about 68 years either side of ZEL_CHM_EPOCH; beyond
// that the cast yields a different time.
int32_t zel_financial_chm_time_from_unix(int64_t unix_seconds) {
  return static_cast<int32_t>(unix_seconds - ZEL_CHM_EPOCH);
}

// Widened before the addition, so the sum is made in 64 bits and cannot overflow.
int64_t zel_financial_chm_time_to_unix(int32_t chm_seconds) {
  return static_cast<int64_t>(chm_seconds) + ZEL_CHM_EPOCH;
}

// On ZEL_FAILURE neither the buffer nor *length has been written.
ResultCode zel_financial_chm_build_request(ChmPos::Body type, const ChmBodyBuilder& build_body,
                                           uint8_t* buffer, size_t capacity, uint32_t* length) {
  // Owned here, so its memory goes with this call whatever the outcome.
  flatbuffers::FlatBufferBuilder builder;
  // The body and the message string must be finished before ChmPosRootBuilder starts, because
  // FlatBuffers cannot build one object while a table is open.
  const flatbuffers::Offset<void> body = build_body(builder);
  // A null body is accepted only with type NONE. For any other type it would leave an envelope
  // that names a body it does not carry.
  if (body.IsNull() && type != ChmPos::Body::NONE) return ZEL_FAILURE;
  // An empty string is still stored, so ChmPos_ChmPosRoot_message_is_present is true for a request
  // built here.
  const auto message = builder.CreateString("");
  // code stays at its default and is not stored.
  ChmPos::ChmPosRootBuilder root(builder);
  root.add_message(message);
  root.add_body(body);
  root.add_body_type(type);
  builder.Finish(root.Finish());
  const size_t size = builder.GetSize();
  // Tested before the copy, against the caller's room and against the same ceiling the verifier
  // applies.
  if (size > capacity || size > static_cast<size_t>(ZEL_CHM_MAX_MESSAGE)) return ZEL_FAILURE;
  std::memcpy(buffer, builder.GetBufferPointer(), size);
  *length = static_cast<uint32_t>(size);
  return ZEL_OK;
}
