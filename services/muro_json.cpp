// The JSON form of the membership messages over the flatc-generated tables.
// flatc's own JSON code knows no base64 fields, so printing and parsing are
// ours; buffers are built with the generic builder calls at the schema's
// field ids and read back through the generated accessors.
#include "services/muro_json.h"

#include <flatbuffers/flatbuffers.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "schemas/muro_generated.h"

namespace {

// Converts the membership messages between JSON text and FlatBuffers buffers, in both directions.
// For parsing, parse_root resets the caller's builder and lets Parser descend through the text,
// guided by a field list; an object's values are gathered first and then written as a table, and a
// failed text leaves the builder cleared. Printing verifies the buffer, reads it through the
// accessors and appends to the caller's string once the whole text is ready. The order of the
// field lists decides the buffer slots, and the base64 pair serves both directions.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// table and skip_value recurse, so without a bound a long run of '[' in an unknown member could
// exhaust the stack. The root object has depth 0.
constexpr int kMaxDepth = 32;

// Gives -1 for '=' as well; zel_muro_base64_decode deals with padding before it asks here.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// ---- printing ----

void print_string(const char* bytes, size_t length, std::string* out) {
  out->push_back('"');
  for (size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    switch (c) {
      case '"': out->append("\\\""); break;
      case '\\': out->append("\\\\"); break;
      case '\n': out->append("\\n"); break;
      case '\r': out->append("\\r"); break;
      case '\t': out->append("\\t"); break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out->append(escaped);
        } else {
          out->push_back(static_cast<char>(c));
        }
    }
  }
  out->push_back('"');
}

// Opens a member: the separating comma after the first, then the quoted name.
void member(const char* name, bool* first, std::string* out) {
  if (!*first) out->push_back(',');
  *first = false;
  out->push_back('"');
  out->append(name);
  out->append("\":");
}

// The base64 alphabet holds no quote, backslash or control character, so the text needs no
// escaping.
void print_base64(const flatbuffers::Vector<uint8_t>* bytes, std::string* out) {
  out->push_back('"');
  out->append(zel_muro_base64_encode(bytes->data(), bytes->size()));
  out->push_back('"');
}

// The generated tables derive privately from flatbuffers::Table.
template <typename T>
bool has_field(const T* table, flatbuffers::voffset_t field) {
  // Looks in the vtable because an accessor returns the default for an absent scalar and so cannot
  // tell a missing false or 0 from a stored one.
  return reinterpret_cast<const flatbuffers::Table*>(table)->GetOptionalFieldOffset(field) != 0;
}

void print_status(const zel_muro::CustomerStatus* status, std::string* out) {
  bool first = true;
  out->push_back('{');
  if (status->text() != nullptr) {
    member("text", &first, out);
    print_base64(status->text(), out);
  }
  if (has_field(status, zel_muro::CustomerStatus::VT_MEMBER)) {
    member("member", &first, out);
    out->append(status->member() ? "true" : "false");
  }
  out->push_back('}');
}

// ---- parsing ----

enum class Kind { string, base64, bytes, int32, boolean, status };

// The kind decides both how the JSON value is read and how it is stored in the table.
struct Field {
  const char* name;
  Kind kind;
};

// An entry's position is its field id: Parser::table derives the slot from it. Reordering entries
// or inserting one in the middle would write values into the wrong fields.
constexpr Field kRequestFields[] = {
    {"cardNumber", Kind::base64},      {"amount", Kind::int32},
    {"datetime", Kind::string},        {"transactionNumber", Kind::string},
    {"terminalCode", Kind::string},    {"ip", Kind::string},
};
constexpr Field kResponseFields[] = {
    {"message", Kind::string}, {"farsiMessage", Kind::bytes}, {"success", Kind::boolean},
    {"code", Kind::int32},     {"result", Kind::status},
};
constexpr Field kStatusFields[] = {{"text", Kind::base64}, {"member", Kind::boolean}};

// A member's value, held until its table is written. bytes serves the string, base64 and bytes
// kinds, number serves int32 and boolean, and table is the offset of a nested object already in
// the builder.
struct Value {
  bool present = false;
  std::string bytes;
  int64_t number = 0;
  flatbuffers::uoffset_t table = 0;
};

class Parser {
 public:
  // The text is not copied, so it must stay valid while the parser runs. It needs no NUL, as
  // reading is bounded by length.
  Parser(const char* text, size_t length, uint32_t flags, flatbuffers::FlatBufferBuilder* builder)
      : text_(text), length_(length), flags_(flags), builder_(builder) {}

  // Parses one object of the table's fields and answers the table's offset.
  bool table(const Field* fields, size_t count, int depth, flatbuffers::uoffset_t* offset) {
    if (depth > kMaxDepth) return fail(MuroJsonErrorCode::too_deep);
    std::vector<Value> values(count);
    blanks();
    if (!take('{')) return fail(MuroJsonErrorCode::expected_object);
    blanks();
    if (!take('}')) {
      for (;;) {
        blanks();
        std::string name;
        // After a comma a name is required, so a trailing comma as in {"code":1,} fails here with
        // expected_string.
        if (!string(&name)) return false;
        blanks();
        if (!take(':')) return fail(MuroJsonErrorCode::unexpected_character);
        blanks();
        size_t index = 0;
        while (index < count && name != fields[index].name) ++index;
        if (index == count) {
          // Without the flag an unknown name ends the parse. With it the value is still checked
          // for syntax while it is passed over.
          if ((flags_ & ZEL_MURO_JSON_SKIP_UNKNOWN) == 0) return fail(MuroJsonErrorCode::unknown_field);
          if (!skip_value(depth + 1)) return false;
        } else {
          // Tested before the value is read, so a second occurrence can neither replace nor extend
          // the first. Repeated unknown names are not tracked.
          if (values[index].present) return fail(MuroJsonErrorCode::duplicate_field);
          if (!value(fields[index].kind, depth, &values[index])) return false;
        }
        blanks();
        if (take(',')) continue;
        if (take('}')) break;
        return fail(at_end() ? MuroJsonErrorCode::unexpected_end
                             : MuroJsonErrorCode::unexpected_character);
      }
    }
    // Children first: the builder takes no nested object inside a table.
    std::vector<flatbuffers::uoffset_t> children(count, 0);
    // A nested status was already written while its value was parsed, so just its offset is
    // carried over here. Scalars need no child and are stored inside the table below.
    for (size_t i = 0; i < count; ++i) {
      if (!values[i].present) continue;
      const std::string& bytes = values[i].bytes;
      switch (fields[i].kind) {
        case Kind::string:
          children[i] = builder_->CreateString(bytes).o;
          break;
        case Kind::base64:
        case Kind::bytes:
          children[i] =
              builder_->CreateVector(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()).o;
          break;
        case Kind::status:
          children[i] = values[i].table;
          break;
        default:
          break;
      }
    }
    const auto start = builder_->StartTable();
    for (size_t i = 0; i < count; ++i) {
      if (!values[i].present) continue;
      // A vtable starts with two 16-bit entries, its own size and the table's, so field 0 sits at
      // byte 4, field 1 at 6 and field 4 at 12.
      const auto slot = static_cast<flatbuffers::voffset_t>(2 * (i + 2));
      switch (fields[i].kind) {
        case Kind::int32:
          // A value equal to the default 0 is left out unless the builder forces defaults; the
          // accessor then still answers 0, but has_field reports the field absent.
          builder_->AddElement<int32_t>(slot, static_cast<int32_t>(values[i].number), 0);
          break;
        case Kind::boolean:
          builder_->AddElement<uint8_t>(slot, values[i].number != 0 ? 1 : 0, 0);
          break;
        default:
          builder_->AddOffset(slot, flatbuffers::Offset<void>(children[i]));
      }
    }
    *offset = builder_->EndTable(start);
    return true;
  }

  bool finish_text() {
    // NUL bytes after the last blank are accepted, so a length that counts the terminator works.
    // Anything else behind the object is refused.
    blanks();
    while (position_ < length_ && text_[position_] == '\0') ++position_;
    if (position_ != length_) return fail(MuroJsonErrorCode::trailing_characters);
    return true;
  }

  MuroJsonError error() const { return error_; }

 private:
  bool at_end() const { return position_ >= length_; }
  // The '\0' at the end matches none of the digits, letters or signs tested for, so scanning loops
  // stop there without a separate check.
  char peek() const { return at_end() ? '\0' : text_[position_]; }
  bool take(char c) {
    if (at_end() || text_[position_] != c) return false;
    ++position_;
    return true;
  }
  void blanks() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
      ++position_;
    }
  }

  bool fail(MuroJsonErrorCode code) {
    // Indexed by the numeric value of MuroJsonErrorCode, so the order has to follow that
    // enumeration.
    static constexpr const char* kTexts[] = {
        "ok",
        "unexpected end of input",
        "unexpected character",
        "expected object",
        "expected string",
        "expected array",
        "invalid number",
        "overflow",
        "underflow",
        "unknown field",
        "table has duplicate field",
        "invalid base64 coding",
        "invalid escape sequence",
        "unknown symbol",
        "nesting too deep",
        "trailing characters",
    };
    // A text that breaks off is reported as such and not as whatever was expected next: for
    // {"code" the missing colon becomes unexpected_end. The codes listed describe something
    // already read, so they stand even at the end of the text.
    if (code != MuroJsonErrorCode::unexpected_end && at_end() &&
        code != MuroJsonErrorCode::trailing_characters && code != MuroJsonErrorCode::duplicate_field &&
        code != MuroJsonErrorCode::overflow && code != MuroJsonErrorCode::underflow &&
        code != MuroJsonErrorCode::invalid_base64 && code != MuroJsonErrorCode::unknown_field) {
      code = MuroJsonErrorCode::unexpected_end;
    }
    error_.code = code;
    error_.text = kTexts[static_cast<int>(code)];
    // Callers that want the error to point at the start of a value move position_ back before they
    // call fail.
    error_.position = position_;
    return false;
  }

  // Writes one to four bytes by the size of the code point, six payload bits in each byte after
  // the first. 0x633 takes two: 0xC0 | 0x18 gives D8 and 0x80 | 0x33 gives B3.
  static void append_utf8(uint32_t code_point, std::string* out) {
    if (code_point < 0x80) {
      out->push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (code_point >> 6)));
      out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (code_point >> 12)));
      out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (code_point >> 18)));
      out->push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
  }

  bool hex4(uint32_t* value) {
    *value = 0;
    // position_ moves on after a valid digit, so on failure it stands on the character that is not
    // hexadecimal.
    for (int i = 0; i < 4; ++i) {
      const char c = peek();
      uint32_t digit;
      if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
      else return fail(MuroJsonErrorCode::invalid_escape);
      *value = *value * 16 + digit;
      ++position_;
    }
    return true;
  }

  bool string(std::string* out) {
    if (!take('"')) return fail(MuroJsonErrorCode::expected_string);
    for (;;) {
      if (at_end()) return fail(MuroJsonErrorCode::unexpected_end);
      const char c = text_[position_];
      if (c == '"') {
        ++position_;
        return true;
      }
      // A raw line break or tab inside a string is refused; it has to come as an escape.
      if (static_cast<unsigned char>(c) < 0x20) return fail(MuroJsonErrorCode::unexpected_character);
      ++position_;
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      // If the text ends right after the backslash, peek gives '\0' and the default case steps
      // back again, so position_ does not pass length_ and fail reports unexpected_end.
      const char e = peek();
      ++position_;
      switch (e) {
        case '"': out->push_back('"'); break;
        case '\\': out->push_back('\\'); break;
        case '/': out->push_back('/'); break;
        case 'b': out->push_back('\b'); break;
        case 'f': out->push_back('\f'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case 'u': {
          uint32_t code_point;
          if (!hex4(&code_point)) return false;
          if (code_point >= 0xD800 && code_point < 0xDC00) {
            uint32_t low;
            if (!take('\\') || !take('u') || !hex4(&low) || low < 0xDC00 || low > 0xDFFF) {
              return fail(MuroJsonErrorCode::invalid_escape);
            }
            code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
          } else if (code_point >= 0xDC00 && code_point < 0xE000) {
            return fail(MuroJsonErrorCode::invalid_escape);
          }
          append_utf8(code_point, out);
          break;
        }
        default:
          --position_;
          return fail(MuroJsonErrorCode::invalid_escape);
      }
    }
  }

  // An integer within [minimum, maximum]; a fraction or exponent is refused.
  bool integer(int64_t minimum, int64_t maximum, int64_t* out) {
    const size_t start = position_;
    const bool negative = take('-');
    if (!(peek() >= '0' && peek() <= '9')) {
      // A word where a number belongs, such as null for code, gets its own error code.
      if ((peek() >= 'a' && peek() <= 'z') || (peek() >= 'A' && peek() <= 'Z')) {
        return fail(MuroJsonErrorCode::unknown_symbol);
      }
      return fail(MuroJsonErrorCode::invalid_number);
    }
    uint64_t magnitude = 0;
    bool huge = false;
    while (peek() >= '0' && peek() <= '9') {
      // Up to this bound another digit still fits: the largest magnitude times 10 plus 9 stays
      // within 64 bits. Beyond it the digits are still consumed but no longer added, so a long
      // number cannot wrap round into the valid range.
      if (magnitude > (UINT64_MAX - 9) / 10) huge = true;
      if (!huge) magnitude = magnitude * 10 + static_cast<uint64_t>(peek() - '0');
      ++position_;
    }
    if (peek() == '.' || peek() == 'e' || peek() == 'E') return fail(MuroJsonErrorCode::invalid_number);
    // The limit is compared as a magnitude, so -2147483648 passes for an int32 while 2147483648
    // does not. With minimum 0 the negative limit is 0: -0 is accepted and -1 is an underflow.
    const auto limit = static_cast<uint64_t>(negative ? -minimum : maximum);
    if (huge || magnitude > limit || (negative && minimum == 0 && magnitude != 0)) {
      position_ = start;
      return fail(negative ? MuroJsonErrorCode::underflow : MuroJsonErrorCode::overflow);
    }
    *out = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return true;
  }

  bool keyword(const char* word) {
    const size_t n = std::strlen(word);
    // The remaining length is tested first so memcmp stays inside the text. What follows the word
    // is left to the caller, which refuses "truex" when it looks for a comma or bracket.
    if (length_ - position_ < n || std::memcmp(text_ + position_, word, n) != 0) return false;
    position_ += n;
    return true;
  }

  bool value(Kind kind, int depth, Value* out) {
    out->present = true;
    switch (kind) {
      case Kind::string:
        return string(&out->bytes);
      case Kind::base64: {
        std::string text;
        const size_t start = position_;
        if (!string(&text)) return false;
        if (!zel_muro_base64_decode(text.data(), text.size(), &out->bytes)) {
          // Points the error at the opening quote, since the decoder does not say which character
          // was wrong.
          position_ = start;
          return fail(MuroJsonErrorCode::invalid_base64);
        }
        return true;
      }
      case Kind::bytes: {
        if (!take('[')) return fail(MuroJsonErrorCode::expected_array);
        blanks();
        // An empty array is a present field with no bytes, which gives an empty vector in the
        // buffer and not a missing one.
        if (take(']')) return true;
        for (;;) {
          blanks();
          int64_t byte;
          if (!integer(0, 255, &byte)) return false;
          out->bytes.push_back(static_cast<char>(byte));
          blanks();
          if (take(',')) continue;
          if (take(']')) return true;
          return fail(MuroJsonErrorCode::unexpected_character);
        }
      }
      case Kind::int32:
        return integer(INT32_MIN, INT32_MAX, &out->number);
      case Kind::boolean:
        if (keyword("true")) {
          out->number = 1;
          return true;
        }
        if (keyword("false")) {
          out->number = 0;
          return true;
        }
        // Numbers from 0 to 255 are accepted for a boolean too; table stores a nonzero one as 1,
        // so 5 reads as true.
        return integer(0, 255, &out->number);
      case Kind::status:
        // Writes the nested table into the builder at once. That is allowed because the enclosing
        // call opens its own table after its members have been read.
        return table(kStatusFields, std::size(kStatusFields), depth + 1, &out->table);
    }
    return fail(MuroJsonErrorCode::unexpected_character);
  }

  // Any JSON value of a member the table lacks.
  bool skip_value(int depth) {
    // Counted on from the enclosing object's depth, so known and unknown nesting share one limit.
    if (depth > kMaxDepth) return fail(MuroJsonErrorCode::too_deep);
    blanks();
    const char c = peek();
    if (c == '"') {
      std::string ignored;
      return string(&ignored);
    }
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      ++position_;
      blanks();
      if (take(close)) return true;
      for (;;) {
        blanks();
        // Objects and arrays share this loop; an object additionally needs a name and a colon
        // before the value.
        if (c == '{') {
          std::string ignored;
          if (!string(&ignored)) return false;
          blanks();
          if (!take(':')) return fail(MuroJsonErrorCode::unexpected_character);
        }
        if (!skip_value(depth + 1)) return false;
        blanks();
        if (take(',')) continue;
        if (take(close)) return true;
        return fail(MuroJsonErrorCode::unexpected_character);
      }
    }
    if (keyword("true") || keyword("false") || keyword("null")) return true;
    // A number: sign, digits, fraction, exponent.
    const size_t start = position_;
    take('-');
    // The value is dropped, so a run of number characters is enough and its form and range are not
    // examined. An empty run or a lone '-' is refused.
    while ((peek() >= '0' && peek() <= '9') || peek() == '.' || peek() == 'e' || peek() == 'E' ||
           peek() == '+' || peek() == '-') {
      ++position_;
    }
    if (position_ == start || (position_ == start + 1 && text_[start] == '-')) {
      return fail(MuroJsonErrorCode::unexpected_character);
    }
    return true;
  }

  const char* text_;
  size_t length_;
  uint32_t flags_;
  flatbuffers::FlatBufferBuilder* builder_;
  size_t position_ = 0;
  MuroJsonError error_;
};

ResultCode parse_root(const char* text, size_t length, uint32_t flags, const Field* fields,
                      size_t count, flatbuffers::FlatBufferBuilder* builder, MuroJsonError* error) {
  // Discards what the builder held, so pointers into an earlier result become invalid. The default
  // setting is assigned on each call, so a reused builder does not carry over the flag of a
  // previous parse.
  builder->Clear();
  builder->ForceDefaults((flags & ZEL_MURO_JSON_FORCE_DEFAULTS) != 0);
  // A null text is parsed as an empty one whatever length says, and fails with unexpected_end at
  // position 0.
  Parser parser(text == nullptr ? "" : text, text == nullptr ? 0 : length, flags, builder);
  flatbuffers::uoffset_t root = 0;
  if (!parser.table(fields, count, 0, &root) || !parser.finish_text()) {
    if (error != nullptr) *error = parser.error();
    // Nested objects or strings may already have been written when the error came; clearing keeps
    // them from ending up in a later buffer.
    builder->Clear();
    return ZEL_FAILURE;
  }
  builder->Finish(flatbuffers::Offset<void>(root));
  if (error != nullptr) *error = MuroJsonError{};
  return ZEL_OK;
}

}  // namespace

std::string zel_muro_base64_encode(const uint8_t* bytes, size_t length) {
  std::string out;
  // Rounds up to whole groups of three bytes with four characters each: 4 bytes reserve 8
  // characters.
  out.reserve((length + 2) / 3 * 4);
  for (size_t i = 0; i < length; i += 3) {
    const uint32_t a = bytes[i];
    const uint32_t b = i + 1 < length ? bytes[i + 1] : 0;
    const uint32_t c = i + 2 < length ? bytes[i + 2] : 0;
    // Missing bytes count as zero and their characters become '='. The single byte 0x4D gives the
    // group 0x4D0000, whose first two 6-bit parts are 19 and 16, so the result is "TQ==".
    const uint32_t group = (a << 16) | (b << 8) | c;
    out.push_back(kAlphabet[(group >> 18) & 63]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(i + 1 < length ? kAlphabet[(group >> 6) & 63] : '=');
    out.push_back(i + 2 < length ? kAlphabet[group & 63] : '=');
  }
  return out;
}

bool zel_muro_base64_decode(const char* text, size_t length, std::string* bytes) {
  // Padding is mandatory, so a length that is no multiple of 4 is refused. An empty text is valid
  // and decodes to no bytes.
  if (length % 4 != 0) return false;
  std::string out;
  for (size_t i = 0; i < length; i += 4) {
    const bool last = i + 4 == length;
    int v[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + static_cast<size_t>(k)];
      // '=' counts as padding just in the last two places of the final group. Elsewhere it reaches
      // base64_value and is refused.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++padding;
        continue;
      }
      if (padding != 0) return false;  // data after padding
      v[k] = base64_value(c);
      if (v[k] < 0) return false;
    }
    const uint32_t group = (static_cast<uint32_t>(v[0]) << 18) | (static_cast<uint32_t>(v[1]) << 12) |
                           (static_cast<uint32_t>(v[2]) << 6) | static_cast<uint32_t>(v[3]);
    // A padding character takes one byte off the group: "TQ==" has two and gives the single byte
    // 0x4D.
    out.push_back(static_cast<char>(group >> 16));
    if (padding < 2) out.push_back(static_cast<char>((group >> 8) & 0xFF));
    if (padding < 1) out.push_back(static_cast<char>(group & 0xFF));
  }
  // Appended after the last group has passed, so the caller's string is unchanged when decoding
  // fails.
  bytes->append(out);
  return true;
}

bool zel_muro_print_request(const uint8_t* buffer, size_t size, std::string* json) {
  if (buffer == nullptr) return false;
  // The accessors trust the offsets in the buffer, so a damaged one has to be stopped here. The
  // null argument means that no file identifier is expected.
  flatbuffers::Verifier verifier(buffer, size);
  if (!verifier.VerifyBuffer<zel_muro::MuroRequest>(nullptr)) return false;
  const auto* request = flatbuffers::GetRoot<zel_muro::MuroRequest>(buffer);
  std::string out = "{";
  bool first = true;
  if (request->cardNumber() != nullptr) {
    member("cardNumber", &first, &out);
    print_base64(request->cardNumber(), &out);
  }
  // An amount not stored in the buffer is left out of the text and not printed as 0.
  if (has_field(request, zel_muro::MuroRequest::VT_AMOUNT)) {
    member("amount", &first, &out);
    out.append(std::to_string(request->amount()));
  }
  const flatbuffers::String* texts[] = {request->datetime(), request->transactionNumber(),
                                        request->terminalCode(), request->ip()};
  const char* names[] = {"datetime", "transactionNumber", "terminalCode", "ip"};
  for (size_t i = 0; i < std::size(texts); ++i) {
    if (texts[i] == nullptr) continue;
    member(names[i], &first, &out);
    print_string(texts[i]->data(), texts[i]->size(), &out);
  }
  out.push_back('}');
  // Appended, not assigned: text already in json stays in front, and a failed verification leaves
  // it as it was.
  json->append(out);
  return true;
}

bool zel_muro_print_response(const uint8_t* buffer, size_t size, std::string* json) {
  if (buffer == nullptr) return false;
  flatbuffers::Verifier verifier(buffer, size);
  if (!verifier.VerifyBuffer<zel_muro::MuroResponse>(nullptr)) return false;
  const auto* response = flatbuffers::GetRoot<zel_muro::MuroResponse>(buffer);
  std::string out = "{";
  bool first = true;
  if (response->message() != nullptr) {
    member("message", &first, &out);
    print_string(response->message()->data(), response->message()->size(), &out);
  }
  if (const auto* farsi = response->farsiMessage(); farsi != nullptr) {
    member("farsiMessage", &first, &out);
    out.push_back('[');
    // Printed as decimal numbers, as the parser's bytes kind expects: the bytes D8 B3 become
    // [216,179].
    for (flatbuffers::uoffset_t i = 0; i < farsi->size(); ++i) {
      if (i != 0) out.push_back(',');
      out.append(std::to_string(farsi->Get(i)));
    }
    out.push_back(']');
  }
  // success and code appear when the buffer stores them. One built without forced defaults drops
  // false and 0, so those members are then missing from the text.
  if (has_field(response, zel_muro::MuroResponse::VT_SUCCESS)) {
    member("success", &first, &out);
    out.append(response->success() ? "true" : "false");
  }
  if (has_field(response, zel_muro::MuroResponse::VT_CODE)) {
    member("code", &first, &out);
    out.append(std::to_string(response->code()));
  }
  if (response->result() != nullptr) {
    member("result", &first, &out);
    print_status(response->result(), &out);
  }
  out.push_back('}');
  json->append(out);
  return true;
}

ResultCode zel_muro_parse_request_json(const char* text, size_t length, uint32_t flags,
                                       flatbuffers::FlatBufferBuilder* builder,
                                       MuroJsonError* error) {
  // The two public parse functions differ in the field list alone, and that list fixes the table
  // type of the buffer. Reading the result as the other message would misread its slots.
  return parse_root(text, length, flags, kRequestFields, std::size(kRequestFields), builder, error);
}

ResultCode zel_muro_parse_response_json(const char* text, size_t length, uint32_t flags,
                                        flatbuffers::FlatBufferBuilder* builder,
                                        MuroJsonError* error) {
  return parse_root(text, length, flags, kResponseFields, std::size(kResponseFields), builder,
                    error);
}
