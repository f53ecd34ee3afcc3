// The JSON form of the metro ticket messages. Parsing goes through
// flatbuffers' runtime parser over the schema's text, after a check of its
// own that keys are quoted and that every value has its field's JSON kind
// (the runtime parser takes quoted numbers and bare names); printing walks
// the generated accessors, so the default flags behave as documented.
#include "services/shahr_ticket_json.h"

#include <flatbuffers/flatbuffers.h>
#include <flatbuffers/idl.h>
#include <flatbuffers/util.h>

#include <cstring>

#include "core/json.h"
#include "schemas/shahr_ticket_generated.h"
#include "schemas/shahr_ticket_schema.h"

namespace {

namespace st = zel_shahr_ticket;

// Converts the ticket messages between JSON text and flatbuffer bytes. On the way in, the text is
// split into tokens, KindCheck walks them, and flatbuffers' own parser, loaded with the schema on
// each call, then builds the buffer that is copied to the caller. On the way out, the buffer must
// verify as the requested table before Printer reads it into a local string. No state survives a
// call. The root names are indexed by the value of ShahrTicketTable, so their order must follow
// that enum.
constexpr const char* kRootNames[] = {"QrRequest", "QrResponse", "Response", "TokenResponse"};

// Must differ from the ZEL_JSON_ kinds: KindCheck compares against it to leave a member's value to
// the runtime parser instead of refusing it.
constexpr uint32_t kUnknownMember = UINT32_MAX;

// The JSON kind each member name takes (the same name has the same kind in
// every table); kUnknownMember for a name of no table.
uint32_t member_kind(const char* text, const JsonToken& key) {
  struct Kind {
    const char* name;
    uint32_t kind;
  };
  // A schema field without a row here counts as unknown, so its value's kind goes unchecked before
  // the runtime parser sees it. An array's row covers the array itself, not the kind of its
  // elements.
  static constexpr Kind kKinds[] = {
      {"qrType", ZEL_JSON_PRIMITIVE},  {"quantity", ZEL_JSON_PRIMITIVE},
      {"qrCardID", ZEL_JSON_PRIMITIVE}, {"expires_in", ZEL_JSON_PRIMITIVE},
      {"qrResponse", ZEL_JSON_ARRAY},   {"readerCode", ZEL_JSON_STRING},
      {"cardInfo", ZEL_JSON_STRING},    {"qrContent", ZEL_JSON_STRING},
      {"expireDate", ZEL_JSON_STRING},  {"error", ZEL_JSON_STRING},
      {"access_token", ZEL_JSON_STRING}, {"token_type", ZEL_JSON_STRING},
  };
  // The key is a slice of the text without a zero byte of its own, so lengths are compared first;
  // otherwise a name that merely begins like a known one could match.
  const auto length = static_cast<size_t>(key.end - key.start);
  for (const Kind& k : kKinds) {
    if (std::strlen(k.name) == length && std::memcmp(text + key.start, k.name, length) == 0) {
      return k.kind;
    }
  }
  return kUnknownMember;
}

// Recursive walk over the flat token list, where a container's token is followed by its contents.
// An object's size counts members, each a key token and then a value: {"quantity":2} is object 0,
// key 1, value 2, and value(0, 0) returns 3. The tokens are held by reference and must outlive the
// check.
class KindCheck {
 public:
  KindCheck(const char* text, const std::vector<JsonToken>& tokens, size_t count)
      : text_(text), tokens_(tokens), count_(count) {}

  // The index after the value at `at`; count_ + 1 on a fault.
  size_t value(size_t at, int depth) {
    // The bound on depth limits the recursion. A ticket's fields sit at depth 3: root object 0,
    // qrResponse array 1, ticket object 2, field 3.
    if (at >= count_ || depth > 16) return fail("unbalanced object or array");
    const JsonToken& t = tokens_[at];
    size_t next = at + 1;
    if (t.kind == ZEL_JSON_OBJECT) {
      for (int32_t m = 0; m < t.size && next <= count_; ++m) {
        // With members still due, next may equal count_, which passes the loop's test; this bound
        // stops the read past the last token.
        if (next >= count_ || tokens_[next].kind != ZEL_JSON_STRING) return fail("expected string key");
        const uint32_t kind = member_kind(text_, tokens_[next]);
        ++next;
        if (next >= count_) return fail("expected value");
        const uint32_t found = tokens_[next].kind;
        // Unknown members are the runtime parser's to refuse or pass over.
        if (kind != kUnknownMember && kind != found) {
          return fail("value of the wrong JSON kind");
        }
        // The recursion returns the index after the whole value, however many tokens it spans,
        // which is where the next key must stand.
        next = value(next, depth + 1);
      }
    } else if (t.kind == ZEL_JSON_ARRAY) {
      for (int32_t e = 0; e < t.size && next <= count_; ++e) next = value(next, depth + 1);
    }
    return next;
  }

  const char* error() const { return error_; }

 private:
  // The returned count_ + 1 fails the `next <= count_` test of each enclosing loop, so the walk
  // unwinds without reading further tokens and the reason recorded here stands.
  size_t fail(const char* why) {
    if (error_ == nullptr) error_ = why;
    return count_ + 1;
  }

  const char* text_;
  const std::vector<JsonToken>& tokens_;
  size_t count_;
  const char* error_ = nullptr;
};

bool check_kinds(const char* text, std::string* error) {
  const size_t length = std::strlen(text);
  // Enough for well-formed text, where a token costs at least two characters, counting its
  // separator or closing bracket: [1,1,1] has 7 characters and 4 tokens, and 7 / 2 + 2 gives room
  // for 5.
  std::vector<JsonToken> tokens(length / 2 + 2);
  JsonParser parser;
  zel_json_parser_init(&parser);
  const int found = zel_json_parser_parse(&parser, text, length, tokens.data(),
                                          static_cast<unsigned>(tokens.size()));
  // The count is tested first, so tokens[0] is read only when the tokenizer filled it. A count of
  // 0 is reported as "expected object", a negative one as "not JSON".
  if (found < 1 || tokens[0].kind != ZEL_JSON_OBJECT) {
    *error = found < 0 ? "not JSON" : "expected object";
    return false;
  }
  KindCheck check(text, tokens, static_cast<size_t>(found));
  check.value(0, 0);
  if (check.error() != nullptr) *error = check.error();
  return check.error() == nullptr;
}

// ---- printing ----

class Printer {
 public:
  // One Printer writes one object, because first_ is never set back; a second object needs a
  // Printer of its own.
  Printer(uint32_t flags, std::string* out) : flags_(flags), out_(out) {}

  void request(const st::QrRequest* t) {
    open();
    text("readerCode", t->readerCode());
    number("qrType", present(t, st::QrRequest::VT_QRTYPE), t->qrType());
    text("cardInfo", t->cardInfo());
    number("quantity", present(t, st::QrRequest::VT_QUANTITY), t->quantity());
    close();
  }
  void ticket(const st::Response* t) {
    open();
    // The same rule as in number(), written out because that method takes an int32_t and would
    // drop the card ID's fraction.
    if (present(t, st::Response::VT_QRCARDID) ? !skip(t->qrCardID() == 0.0f) : forced()) {
      name("qrCardID");
      out_->append(flatbuffers::NumToString(t->qrCardID()));
    }
    text("qrContent", t->qrContent());
    number("qrType", present(t, st::Response::VT_QRTYPE), t->qrType());
    text("expireDate", t->expireDate());
    close();
  }
  void response(const st::QrResponse* t) {
    open();
    // An absent vector leaves the member out even when defaults are forced, while a stored empty
    // one prints as [].
    if (t->qrResponse() != nullptr) {
      name("qrResponse");
      out_->push_back('[');
      for (flatbuffers::uoffset_t i = 0; i < t->qrResponse()->size(); ++i) {
        if (i > 0) out_->push_back(',');
        // A fresh Printer on the same output string gives each ticket its own comma state, leaving
        // that of the enclosing object alone.
        Printer(flags_, out_).ticket(t->qrResponse()->Get(i));
      }
      out_->push_back(']');
    }
    close();
  }
  void token(const st::TokenResponse* t) {
    open();
    text("error", t->error());
    text("access_token", t->access_token());
    number("expires_in", present(t, st::TokenResponse::VT_EXPIRES_IN), t->expires_in());
    text("token_type", t->token_type());
    close();
  }

 private:
  template <typename T>
  static bool present(const T* table, flatbuffers::voffset_t field) {
    // The generated accessor returns the default for an absent field, so the value cannot tell
    // "stored 0" from "not stored"; the vtable offset can, being 0 only when absent. The cast is
    // needed because generated tables inherit privately from flatbuffers::Table.
    return reinterpret_cast<const flatbuffers::Table*>(table)->GetOptionalFieldOffset(field) != 0;
  }
  bool skip(bool is_default) const { return is_default && (flags_ & ZEL_SHAHR_JSON_SKIP_DEFAULTS) != 0; }
  bool forced() const { return (flags_ & ZEL_SHAHR_JSON_FORCE_DEFAULTS) != 0; }

  void open() { out_->push_back('{'); }
  void close() { out_->push_back('}'); }
  void name(const char* member) {
    if (!first_) out_->push_back(',');
    first_ = false;
    out_->push_back('"');
    out_->append(member);
    out_->append("\":");
  }
  void text(const char* member, const flatbuffers::String* value) {
    if (value == nullptr) return;
    name(member);
    flatbuffers::EscapeString(value->c_str(), value->size(), out_, true, false);
  }
  void number(const char* member, bool is_present, int32_t value) {
    // SKIP_DEFAULTS affects only stored fields and FORCE_DEFAULTS only absent ones. With no flags
    // a stored 0 prints as "quantity":0 and an absent quantity prints nothing; each flag reverses
    // its own case.
    if (is_present ? skip(value == 0) : !forced()) return;
    name(member);
    out_->append(std::to_string(value));
  }

  uint32_t flags_;
  std::string* out_;
  bool first_ = true;
};

// Accessors follow the offsets in the bytes without bounds checks, so they may be used only after
// this succeeds. The null argument means no file identifier is expected. The result points into
// `buffer` and lives no longer than it.
template <typename T>
const T* verified(const uint8_t* buffer, size_t size) {
  flatbuffers::Verifier verifier(buffer, size);
  if (!verifier.VerifyBuffer<T>(nullptr)) return nullptr;
  return flatbuffers::GetRoot<T>(buffer);
}

}  // namespace

ResultCode zel_shahr_ticket_json_parse(ShahrTicketTable table, const char* text, uint32_t flags,
                                       std::vector<uint8_t>* buffer, std::string* error) {
  std::string ignored;
  std::string& why = error != nullptr ? *error : ignored;
  // Both outputs are emptied before the work starts, so a failed parse leaves no earlier message
  // or buffer contents behind.
  why.clear();
  if (text == nullptr || buffer == nullptr) return ZEL_BAD_ARGUMENT;
  buffer->clear();
  if (!check_kinds(text, &why)) return ZEL_FAILURE;
  flatbuffers::IDLOptions options;
  options.skip_unexpected_fields_in_json = (flags & ZEL_SHAHR_JSON_SKIP_UNKNOWN) != 0;
  options.force_defaults = (flags & ZEL_SHAHR_JSON_STORE_DEFAULTS) != 0;
  flatbuffers::Parser parser(options);
  // The order matters: the root type is looked up among the schema's tables, and the JSON is read
  // as that root. The chain stops at the first step that fails.
  if (!parser.Parse(kShahrTicketSchema) ||
      !parser.SetRootType(kRootNames[static_cast<int>(table)]) || !parser.ParseJson(text)) {
    why = parser.error_;
    return ZEL_FAILURE;
  }
  // The builder's memory belongs to the local parser, so the bytes have to be copied before it
  // goes out of scope.
  const uint8_t* bytes = parser.builder_.GetBufferPointer();
  buffer->assign(bytes, bytes + parser.builder_.GetSize());
  return ZEL_OK;
}

ResultCode zel_shahr_ticket_json_print(ShahrTicketTable table, const uint8_t* buffer, size_t size,
                                       uint32_t flags, std::string* json) {
  if (buffer == nullptr || json == nullptr) return ZEL_BAD_ARGUMENT;
  // Collected apart from *json, so that a buffer failing verification leaves the caller's string
  // as it was.
  std::string out;
  Printer printer(flags, &out);
  switch (table) {
    case ShahrTicketTable::QrRequest:
      if (const auto* t = verified<st::QrRequest>(buffer, size)) {
        printer.request(t);
      } else {
        return ZEL_FAILURE;
      }
      break;
    case ShahrTicketTable::QrResponse:
      if (const auto* t = verified<st::QrResponse>(buffer, size)) {
        printer.response(t);
      } else {
        return ZEL_FAILURE;
      }
      break;
    case ShahrTicketTable::Response:
      if (const auto* t = verified<st::Response>(buffer, size)) {
        printer.ticket(t);
      } else {
        return ZEL_FAILURE;
      }
      break;
    case ShahrTicketTable::TokenResponse:
      if (const auto* t = verified<st::TokenResponse>(buffer, size)) {
        printer.token(t);
      } else {
        return ZEL_FAILURE;
      }
      break;
  }
  // Appends to what the caller's string already holds; it does not replace it.
  json->append(out);
  return ZEL_OK;
}
