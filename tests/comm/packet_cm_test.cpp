/*
 * Exercises the channel-manager packet code from both sides. Requests are filled or sent and then
 * read back by a separate parser, while answers are built byte by byte and given either straight
 * to the extractor or, with length header and MAC, through a fake link. The packer leaves global
 * state behind: the function code of the last request settles the type of the next answer, and the
 * menu counters run on across pages. So a test that reads whole answers first fills a request of
 * the wanted type, and the fixture resets the shared state between tests.
 */
#include "comm/packet_cm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comm/iso8583.h"
#include "comm/iso8583_fields.h"
#include "comm/network.h"
#include "core/debug.h"
#include "security/keys.h"
#include "security/mac.h"
#include "storage/config.h"
#include "support/zel_test.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }
Bytes hex(const std::string& digits) { return zel_test_hex(digits); }
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Sixteen bytes that SetUp stores in the configuration. The packer and Answer::wire both sign
// through the same MAC routine, so they agree as long as this entry is in place.
const Bytes kMacKey = hex("0123456789ABCDEFFEDCBA9876543210");

// A channel-manager answer written field by field, the wire layout spelled
// out here rather than taken from the packer.
class Answer {
 public:
  // The message type is kept as entry 0, high byte first, so 0x0210 becomes 02 10 and sorts ahead
  // of the real fields.
  explicit Answer(uint16_t mti) { fields_[0] = {static_cast<uint8_t>(mti >> 8), static_cast<uint8_t>(mti)}; }
  // The value must already be in wire form; its size is not checked against the field. Giving the
  // same field twice keeps the later value.
  Answer& with(uint32_t field, const Bytes& value) {
    fields_[field] = value;
    return *this;
  }
  // The message without its MAC field; wire() adds field 64.
  Bytes body(bool with_mac_bit = true) const {
    Bytes out = fields_.at(0);
    // The map is ordered, so its last key is the highest field. Anything above 64 needs a
    // sixteen-byte bitmap, which the top bit of the first byte announces.
    const bool second = fields_.rbegin()->first > 64;
    Bytes bitmap(second ? 16 : 8, 0);
    if (second) bitmap[0] |= 0x80;
    for (const auto& [field, value] : fields_) {
      // Bits count from 1 at the top of the first byte. Field 39 gives byte 38 / 8 = 4 and mask
      // 0x80 >> 6 = 0x02.
      if (field > 1) bitmap[(field - 1) / 8] |= static_cast<uint8_t>(0x80 >> ((field - 1) % 8));
    }
    // This is bit 64. It is set although the MAC bytes are not here yet, because the MAC is
    // computed over the bitmap as it will be sent.
    if (with_mac_bit) bitmap[7] |= 0x01;
    out.insert(out.end(), bitmap.begin(), bitmap.end());
    for (const auto& [field, value] : fields_) {
      if (field == 0) continue;
      // Both fields take a two-byte BCD length: 123 bytes go out as 01 23. Field 49 shares the
      // form so that a menu page can be sent under the other bit.
      if (field == 48 || field == 49) {
        out.push_back(static_cast<uint8_t>(((value.size() / 1000) << 4) | (value.size() / 100 % 10)));
        out.push_back(static_cast<uint8_t>(((value.size() / 10 % 10) << 4) | (value.size() % 10)));
      } else if (field == 96) {
        // Adding 1000 and dropping the first character pads to three ASCII digits: 36 becomes
        // "1036", then "036". This holds for sizes below 1000.
        const std::string n = std::to_string(1000 + value.size()).substr(1);
        out.insert(out.end(), n.begin(), n.end());
      }
      out.insert(out.end(), value.begin(), value.end());
    }
    return out;
  }
  // Signed with the test MAC key under key type 3.
  Bytes wire() const {
    // The MAC goes last, which is field order only while no field above 64 is set; the answer with
    // field 96 is therefore built with body(false) and left unsigned.
    Bytes out = body();
    uint8_t mac[8] = {};
    zel_enc_MACEx(out.data(), static_cast<uint16_t>(out.size()), mac, nullptr, 0, nullptr, 0);
    out.insert(out.end(), mac, mac + 8);
    return out;
  }

 private:
  // Keyed by field number. The ordering matters: body() relies on it to write the fields in
  // ascending order and to find the highest one.
  std::map<uint32_t, Bytes> fields_;
};

// Field 48 of a menu page: count, then entries.
struct Entry {
  // The length goes out as one BCD byte, so a name can have at most 99 characters.
  std::string name;
  uint32_t id;
  uint32_t parent;  // 0: none
  uint64_t price;   // 0: none
};

// Pads with zeros on the left and packs two digits per byte: 312 in 4 digits becomes 03 12. The
// digit count must be even and no smaller than the number needs, because a smaller one makes the
// padding count wrap around and the insert throw.
Bytes bcd_digits(uint64_t value, size_t digits) {
  std::string text = std::to_string(value);
  text.insert(0, digits - text.size(), '0');
  Bytes out;
  for (size_t i = 0; i < digits; i += 2) {
    out.push_back(static_cast<uint8_t>(((text[i] - '0') << 4) | (text[i + 1] - '0')));
  }
  return out;
}

// Builds the menu form of field 48 without its length, which Answer::body adds. The entry {"Tea",
// 12, 10, 0} becomes 01 10 03, the three letters, 00 00 00 12 for the id and 00 00 00 10 for the
// parent. The count is one BCD byte, so a page holds at most 99 entries.
Bytes page(const std::vector<Entry>& entries) {
  Bytes out = bcd_digits(entries.size(), 2);
  for (const Entry& e : entries) {
    // The flags tell the reader which optional numbers follow the id: parent alone gives 0x10,
    // price alone 0x08, both 0x18. They must match the two conditions below or the next entry is
    // read from the wrong place.
    const uint8_t flags = static_cast<uint8_t>((e.parent != 0 ? 0x10 : 0) | (e.price != 0 ? 0x08 : 0));
    out.push_back(0x01);
    out.push_back(flags);
    const Bytes length = bcd_digits(e.name.size(), 2);
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), e.name.begin(), e.name.end());
    const Bytes id = bcd_digits(e.id, 8);
    out.insert(out.end(), id.begin(), id.end());
    if (e.parent != 0) {
      const Bytes parent = bcd_digits(e.parent, 8);
      out.insert(out.end(), parent.begin(), parent.end());
    }
    if (e.price != 0) {
      const Bytes price = bcd_digits(e.price, 16);
      out.insert(out.end(), price.begin(), price.end());
    }
  }
  return out;
}

// One recorded sink call. The texts are copied into strings, so they can be checked after the
// caller's buffers are gone.
struct MenuCall {
  uint32_t type;
  std::string title, id, parent, amount;
  uint8_t reload;
  int32_t priority;
};
std::vector<MenuCall> g_menu_calls;

// Stands in for the dynamic menus. The four texts must not be null, since each is turned into a
// string; a missing parent or amount is expected as an empty text.
ResultCode record_menu(uint32_t type, char* title, const char* id, const char* parent,
                       const char* amount, uint8_t reload, int32_t priority) {
  g_menu_calls.push_back({type, title, id, parent, amount, reload, priority});
  return 0;
}

// A connected handle whose medium is a byte queue: what is sent is kept,
// what is received comes from the scripted answer, a chunk per read.
struct FakeLink {
  // The handle holds plain function pointers with no object behind them, so the link's state is
  // static. It outlives a test and has to be cleared in SetUp.
  static inline Bytes sent;
  static inline std::deque<Bytes> answers;
  static inline ResultCode status_result = 0;
  static ResultCode status(int32_t, uint32_t) { return status_result; }
  static ResultCode send(int32_t, const uint8_t* bytes, uint32_t length, uint32_t, uint8_t) {
    // Replaces the previous frame, so the queue of sent bytes holds just the latest send.
    sent.assign(bytes, bytes + length);
    return 0;
  }
  // On entry size is the room in the buffer, on return the number of bytes delivered. What does
  // not fit stays at the front for the next read, so a header read of two bytes leaves the message
  // for the read after it.
  static ResultCode receive(int32_t, uint8_t* buffer, uint32_t* size, uint32_t, uint8_t) {
    // A dry queue reports success with zero bytes, which is how a frame that stops early looks to
    // the receiver.
    if (answers.empty()) {
      *size = 0;
      return 0;
    }
    Bytes& next = answers.front();
    const uint32_t n = std::min<uint32_t>(*size, static_cast<uint32_t>(next.size()));
    std::memcpy(buffer, next.data(), n);
    next.erase(next.begin(), next.begin() + n);
    if (next.empty()) answers.pop_front();
    *size = n;
    return 0;
  }
};

class PacketCm : public ZelConfigTest {
 protected:
  void SetUp() override {
    ZelConfigTest::SetUp();
    zel_debug_init();
    // The log goes to a file because log() reads it back from there.
    ASSERT_EQ(zel_debug_set_output(ZEL_LOG_FILE), 0);
    ASSERT_EQ(zel_config_set_number("configuration", "kmse", 0), 0);
    zel_enc_reset_state();
    // Without this entry filling a request fails, as one of the tests shows by removing it.
    ASSERT_EQ(zel_config_set_binary("keymanagement", "mac key cm", kMacKey.data(), 16), 0);
    // Answer::wire signs under whatever key type is current, so this choice has to stand before an
    // answer is built.
    zel_enc_set_key_type(3);
    zel_packet_cm_reset_state();
    g_menu_calls.clear();
    zel_packet_cm_set_menu_sink(record_menu);
    request_ = std::make_unique<TransactionRequest>();
    request_->key_type = ZEL_KEY_TYPE_CM_WORKING;
    record_ = std::make_unique<TransactionRecord>();
    record_->key_type = ZEL_KEY_TYPE_CM_WORKING;
    // The network identifier nii keeps its default here, which gives the LAN link a two-byte
    // header; tests that want the nine-byte one set it themselves.
    handle_ = NetworkHandle{};
    handle_.comm_type = ZEL_COMM_LAN;
    handle_.state = ZEL_CONNECT_CONNECTED;
    handle_.status = FakeLink::status;
    handle_.send = FakeLink::send;
    handle_.receive = FakeLink::receive;
    FakeLink::sent.clear();
    FakeLink::answers.clear();
    FakeLink::status_result = 0;
  }
  // Undoes SetUp in roughly the reverse order, with the base fixture last, so that the module, key
  // and log state is dropped while the base is still in place.
  void TearDown() override {
    zel_packet_cm_reset_state();
    zel_enc_reset_state();
    zel_debug_close();
    ZelConfigTest::TearDown();
  }

  // Fills the request and unpacks what went out.
  std::map<uint32_t, Bytes> fill_fields() {
    uint8_t buffer[4096];
    uint32_t length = 0;
    // This must be an EXPECT, since the ASSERT macros need a function returning void. If the fill
    // fails with length 0, the parser below reports the short packet as well.
    EXPECT_EQ(zel_packet_fill_cm(request_.get(), buffer, sizeof buffer, &length, nullptr), 0);
    // The raw bytes are kept beside the parsed fields so that a test can compute the MAC over them
    // again.
    last_packet_.assign(buffer, buffer + length);
    return request_fields(last_packet_);
  }
  // A request read by its wire layout: fixed fields, ASCII lengths of two
  // or three digits, and field 32's BCD digit count (kept with its value).
  static std::map<uint32_t, Bytes> request_fields(const Bytes& wire) {
    std::map<uint32_t, Bytes> fields;
    // Ten bytes are the two of the message type and the eight of the first bitmap; below that
    // there is nothing to walk.
    EXPECT_GE(wire.size(), 10u);
    if (wire.size() < 10) return fields;
    fields[0] = Bytes(wire.begin(), wire.begin() + 2);
    const bool second = (wire[2] & 0x80) != 0;
    const size_t bitmap = second ? 16 : 8;
    size_t at = 2 + bitmap;
    // Sizes are in bytes, not digits: the sixteen-digit amount in field 4 takes 8. A field newly
    // added to requests must be listed here or in one of the other two forms, or the walk stops
    // with a failure.
    const std::map<uint32_t, size_t> fixed = {{4, 8},  {7, 7},  {11, 3}, {12, 7}, {24, 2}, {37, 6},
                                              {41, 4}, {42, 8}, {52, 16}, {56, 10}, {64, 8}};
    const std::map<uint32_t, size_t> ascii = {{35, 2}, {48, 3}, {53, 2}, {63, 3}};
    // Starts at 2, because bit 1 announces the second bitmap and has no data of its own.
    for (uint32_t f = 2; f <= bitmap * 8; ++f) {
      if ((wire[2 + (f - 1) / 8] & (0x80 >> ((f - 1) % 8))) == 0) continue;
      size_t n = 0;
      size_t skip = 0;
      if (fixed.count(f) != 0) {
        n = fixed.at(f);
      } else if (ascii.count(f) != 0) {
        // The length digits are stepped over and left out of the value: "20" before field 35 gives
        // skip 2 and n 20.
        skip = ascii.at(f);
        n = std::stoul(std::string(wire.begin() + static_cast<long>(at),
                                   wire.begin() + static_cast<long>(at + skip)));
      } else if (f == 32) {
        // A digit count of 0x06 gives 1 + 6 / 2 = 4 bytes. The count byte is included in the
        // value, as skip stays 0.
        n = 1 + ((wire[at] >> 4) * 10 + (wire[at] & 0x0F)) / 2;
      } else {
        // A field of unknown length cannot be stepped over, so whatever comes after it would be
        // misread.
        ADD_FAILURE() << "unexpected field " << f;
        return fields;
      }
      at += skip;
      // The EXPECT only records the failure; the check after it keeps the copy from running past
      // the end.
      EXPECT_LE(at + n, wire.size()) << f;
      if (at + n > wire.size()) return fields;
      fields[f] = Bytes(wire.begin() + static_cast<long>(at), wire.begin() + static_cast<long>(at + n));
      at += n;
    }
    // Bytes left over mean that the bitmap and the data disagree.
    EXPECT_EQ(at, wire.size());
    return fields;
  }
  // Filled for its side effects: the last function code and the menu counters are what the next
  // extraction works from. The request is replaced, so values set on it earlier are lost.
  void fill_type(uint32_t type, uint8_t item_count = 0) {
    request_ = std::make_unique<TransactionRequest>();
    request_->key_type = ZEL_KEY_TYPE_CM_WORKING;
    request_->type = type;
    request_->item_count = item_count;
    fill_fields();
  }
  // Hands over the bare message, with no length header in front.
  ResultCode extract(const Bytes& wire) {
    return zel_packet_extract_cm(record_.get(), wire.data(), static_cast<uint32_t>(wire.size()));
  }
  // The frame joins the end of the queue. If an earlier frame was refused half read, its rest
  // would be delivered first, so such tests clear the queue between cases.
  ResultCode receive(const Bytes& frame) {
    FakeLink::answers.push_back(frame);
    return zel_packet_receive_cm(&handle_, record_.get());
  }
  // The length counts the message alone, not its own two bytes, and four digits limit it to 9999.
  static Bytes framed(const Bytes& message) {
    return concat({bcd_digits(message.size(), 4), message});
  }
  std::string log() const { return read_data_file("debug.log"); }

  std::unique_ptr<TransactionRequest> request_;
  std::unique_ptr<TransactionRecord> record_;
  NetworkHandle handle_{};
  Bytes last_packet_;
};

// The cases fix where the length stands. On HDLC it comes last, after the identifier in BCD: 85
// and 312 give 60 00 85 00 00 03 12. On LAN and GPRS it comes first, and the GPRS case adds seven
// zero bytes. A length of 10000 does not fit four digits and is refused.
TEST_F(PacketCm, HeaderByLinkAndNii) {
  const struct {
    uint32_t length, nii, type;
    Bytes header;  // empty: refused
  } cases[] = {
      {312, 0, ZEL_COMM_LAN, hex("0312")},
      {312, 85, ZEL_COMM_HDLC, hex("60008500000312")},
      {312, 0, ZEL_COMM_HDLC, hex("60000000000312")},
      {312, 85, ZEL_COMM_GPRS, hex("031200000000000000")},
      {9999, 0, ZEL_COMM_LAN, hex("9999")},
      {10000, 0, ZEL_COMM_LAN, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length * 1000 + c.nii);
    uint8_t frame[9];
    // The filler shows that a refused header leaves the frame unwritten.
    std::memset(frame, 0xEE, sizeof frame);
    const uint32_t n = zel_packet_cm_header_length(c.type, c.nii);
    const ResultCode result = zel_packet_add_header(frame, c.length, c.nii, c.type);
    if (c.header.empty()) {
      EXPECT_EQ(result, 2);
      EXPECT_EQ(frame[0], 0xEE);
      continue;
    }
    ASSERT_EQ(result, 0);
    EXPECT_EQ(Bytes(frame, frame + n), c.header);
  }
}

// Type 4150 gets its function code from the item count, 0281 for one and 0286 for two. The last
// two cases have no code and send zeros.
TEST_F(PacketCm, MessageTypeAndFunctionCodeGoOutInFieldsZeroAndTwentyFour) {
  const struct {
    uint32_t type;
    uint8_t item_count;
    Bytes field0, field24;
  } cases[] = {
      {4144, 0, hex("0200"), hex("0287")},  {4145, 0, hex("0420"), hex("0440")},
      {4146, 0, hex("0500"), hex("0570")},  {4150, 1, hex("0200"), hex("0281")},
      {4150, 2, hex("0200"), hex("0286")},  {4156, 0, hex("0200"), hex("0285")},
      {4158, 0, hex("0800"), hex("0811")},  {4159, 0, hex("0974"), hex("0988")},
      {4149, 0, hex("0500"), hex("0000")},  {4157, 0, hex("0800"), hex("0000")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    request_ = std::make_unique<TransactionRequest>();
    request_->key_type = ZEL_KEY_TYPE_CM_WORKING;
    request_->type = c.type;
    request_->item_count = c.item_count;
    auto fields = fill_fields();
    EXPECT_EQ(fields[0], c.field0);
    EXPECT_EQ(fields[24], c.field24);
    // The two BCD bytes are compared as one hexadecimal number, so code 0287 is kept as 0x0287,
    // not as 287.
    EXPECT_EQ(g_packet_last_function_code, (c.field24[0] << 8) | c.field24[1]);
  }
}

// The message type alone is not enough to tell answers apart: 0210 answers both 4144 and 4150. The
// request filled just before supplies the difference.
TEST_F(PacketCm, AnswerTypeFollowsTheLastRequestPacked) {
  const struct {
    uint32_t request;
    uint8_t item_count;
    uint16_t answer_mti;
    uint32_t type;
  } cases[] = {
      {4158, 0, 0x0810, 4158}, {4157, 0, 0x0810, 4157}, {4150, 1, 0x0210, 4150},
      {4144, 0, 0x0210, 4144}, {4145, 0, 0x0430, 4145}, {4159, 0, 0x0984, 4159},
      // Confirmations without a function code take their request's type...
      {4149, 0, 0x0510, 4149}, {4155, 0, 0x0510, 4155},
      // ...only for an answer to their own message type.
      {4152, 0, 0x0210, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    fill_type(c.request, c.item_count);
    *record_ = TransactionRecord{};
    record_->key_type = ZEL_KEY_TYPE_CM_WORKING;
    ASSERT_EQ(extract(Answer(c.answer_mti).with(39, hex("0000")).body(false)), 0);
    EXPECT_EQ(record_->type, c.type);
  }
}

TEST_F(PacketCm, RequestFieldsLaterWinsAndHourZeroIsKept) {
  request_->type = 4144;
  // The page number and the amount both go to field 4. Both are set here, and the amount is the
  // one that must be sent.
  request_->cm_page = 2;
  std::strcpy(request_->amount, "500");
  request_->sequence = 1234;
  request_->date_time = zel_test_datetime(2024, 3, 5, 0, 15, 9);
  std::strcpy(request_->track2, ";5022291412345678=2512");
  std::strcpy(request_->pin_block, "0123456789ABCDEF");
  std::strcpy(request_->terminal_code, "12345");
  std::strcpy(request_->merchant_code, "98765");
  request_->last_success_sequence = 57;
  request_->app_version = 12;
  request_->cm_item = 123;
  request_->cm_number[0] = 2;
  request_->cm_number[1] = 1;
  auto f = fill_fields();
  EXPECT_EQ(f[4], hex("0000000000000500"));
  EXPECT_EQ(f[11], hex("001234"));
  EXPECT_EQ(f[12], hex("20240305001509"));
  // The issuer is the first six digits of the track after its leading semicolon, which field 35
  // drops too.
  EXPECT_EQ(f[32], concat({{0x06}, hex("502229")}));  // its digit count first
  EXPECT_EQ(f[35], bytes_of("5022291412345678=2512"));
  EXPECT_EQ(f[41], hex("00012345"));
  EXPECT_EQ(f[42], hex("0000000000098765"));
  // After the four leading bytes each text has its own two-digit length: "02" then "57" for the
  // last good sequence, "02" then "12" for the version.
  EXPECT_EQ(f[48], concat({hex("00486000"), bytes_of("0257"), bytes_of("0212")}));
  EXPECT_EQ(f[52], bytes_of("0123456789ABCDEF"));
  // "06" counts the six bytes after it: item 123 in eight digits and the number 2 in four.
  EXPECT_EQ(f[63], concat({hex("00634000"), bytes_of("06"), hex("000001230002")}));
  for (uint32_t absent : {7u, 37u, 53u, 56u}) EXPECT_EQ(f.count(absent), 0u) << absent;

  // The MAC over everything before it.
  uint8_t mac[8] = {};
  // The last eight bytes are the MAC itself and are left out of the sum.
  zel_enc_MACEx(last_packet_.data(), static_cast<uint16_t>(last_packet_.size() - 8), mac, nullptr,
                0, nullptr, 0);
  EXPECT_EQ(f[64], Bytes(mac, mac + 8));
  EXPECT_NE(f[64], bytes_of("00000000"));
}

TEST_F(PacketCm, PageNumberStandsWhenThereIsNoAmountAndTooLongCodesAreLeftOut) {
  request_->type = 4159;
  request_->cm_page = 3;
  // One digit too many in both cases: field 41 holds eight digits and field 42 sixteen. The field
  // is dropped rather than cut.
  std::strcpy(request_->terminal_code, "123456789");
  std::strcpy(request_->merchant_code, "12345678901234567");
  auto f = fill_fields();
  EXPECT_EQ(f[4], hex("0000000000000003"));
  EXPECT_EQ(f.count(41), 0u);
  EXPECT_EQ(f.count(42), 0u);
  EXPECT_EQ(f.count(48), 0u);  // no request block on a page request
}

// Fields 7 and 37 carry the time and sequence of the transaction being reversed, while field 56
// joins the reversal's own sequence, 000077, to its own date and time. Field 32 stays out even
// though a track is present.
TEST_F(PacketCm, ReversalCarriesTheOriginalAndNoIssuer) {
  request_->type = 4145;
  request_->sequence = 77;
  request_->reversed_sequence = 76;
  request_->date_time = zel_test_datetime(2024, 3, 5, 10, 0, 0);
  request_->reversed_date_time = zel_test_datetime(2024, 3, 5, 9, 59, 58);
  std::strcpy(request_->track2, ";5022291412345678=2512");
  auto f = fill_fields();
  EXPECT_EQ(f.count(32), 0u);
  EXPECT_EQ(f[7], hex("20240305095958"));
  EXPECT_EQ(f[37], hex("000000000076"));
  EXPECT_EQ(f[56], hex("00007720240305100000"));
}

TEST_F(PacketCm, FillThatCannotBePackedOrSignedIsRefused) {
  request_->type = 4144;
  uint8_t small[20];
  std::memset(small, 0xEE, sizeof small);
  // Starts at a value that is not zero, so the check below proves that a failed fill clears it.
  uint32_t length = 99;
  EXPECT_EQ(zel_packet_fill_cm(request_.get(), small, sizeof small, &length, nullptr), 2);
  EXPECT_EQ(length, 0u);

  // Without a MAC key the request is not sent with the placeholder.
  ASSERT_EQ(zel_config_remove_config("keymanagement", "mac key cm"), 0);
  uint8_t buffer[512];
  EXPECT_EQ(zel_packet_fill_cm(request_.get(), buffer, sizeof buffer, &length, nullptr), 2);
  EXPECT_EQ(zel_packet_send_cm(&handle_, request_.get()), 2);
  EXPECT_TRUE(FakeLink::sent.empty());
}

TEST_F(PacketCm, SendFramesTheSignedMessageAndLogsNoSecret) {
  request_->type = 4144;
  request_->network_type = ZEL_COMM_LAN;
  std::strcpy(request_->amount, "500");
  std::strcpy(request_->track2, ";5022291412345678=2512");
  std::strcpy(request_->pin_block, "A11A8242A972E442");
  ASSERT_EQ(zel_packet_send_cm(&handle_, request_.get()), 0);
  ASSERT_GE(FakeLink::sent.size(), 2u);
  // Two bytes of header with no network identifier set; the rest is the signed message that the
  // header must count.
  const size_t n = FakeLink::sent.size() - 2;
  EXPECT_EQ(Bytes(FakeLink::sent.begin(), FakeLink::sent.begin() + 2), bcd_digits(n, 4));
  EXPECT_EQ(FakeLink::sent[2], 0x02);
  const std::string text = log();
  // The log is searched for the card number and PIN block as text and also for their opening bytes
  // as a hex dump would print them.
  for (const char* secret : {"5022291412345678", "A11A8242A972E442", "35 30 32 32 32 39",
                             "41 31 42 32"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }

  handle_.nii = 5;
  ASSERT_EQ(zel_packet_send_cm(&handle_, request_.get()), 0);
  // With an identifier set, seven zero bytes follow the length. The message itself keeps the same
  // size.
  EXPECT_EQ(Bytes(FakeLink::sent.begin() + 2, FakeLink::sent.begin() + 9), Bytes(7, 0));
  EXPECT_EQ(FakeLink::sent.size() - 9, n);

  FakeLink::sent.clear();
  FakeLink::status_result = 4;
  // A link status of 4 is passed on unchanged, while 2 is reported as 175. A handle that is not
  // connected also gives 175, even with a good status. None of the three sends a byte.
  EXPECT_EQ(zel_packet_send_cm(&handle_, request_.get()), 4);
  FakeLink::status_result = 2;
  EXPECT_EQ(zel_packet_send_cm(&handle_, request_.get()), 175);
  handle_.state = 0;
  FakeLink::status_result = 0;
  EXPECT_EQ(zel_packet_send_cm(&handle_, request_.get()), 175);
  EXPECT_TRUE(FakeLink::sent.empty());
}

// Leading zeros go: the amount becomes "12500" and the reference "4567". Response 00 51 is read as
// decimal 51, not as 0x51. Field 7 fills the response time and field 12 the record's own date and
// time.
TEST_F(PacketCm, ExtractionReadsDigitsAndRefusesANibbleAboveNine) {
  fill_type(4144);
  const Bytes answer = Answer(0x0210)
                           .with(4, hex("0000000000012500"))
                           .with(7, hex("20240305001509"))
                           .with(11, hex("000321"))
                           .with(12, hex("20240305235958"))
                           .with(37, hex("000000004567"))
                           .with(39, hex("0051"))
                           .body(false);
  ASSERT_EQ(extract(answer), 0);
  EXPECT_EQ(record_->type, 4144u);
  EXPECT_STREQ(record_->amount, "12500");
  EXPECT_EQ(record_->sequence, 321u);
  EXPECT_STREQ(record_->reference_number, "4567");
  EXPECT_EQ(record_->response_code, 51u);
  EXPECT_EQ(record_->response_time.year, 2024);
  EXPECT_EQ(record_->response_time.hour, 0);
  EXPECT_EQ(record_->response_time.minute, 15);
  EXPECT_EQ(record_->date_time.day, 5);
  EXPECT_EQ(record_->date_time.hour, 23);
  EXPECT_EQ(record_->date_time.second, 58);

  for (const auto& [field, size] : std::map<uint32_t, size_t>{{4, 8}, {11, 3}, {12, 7}, {37, 6}, {39, 2}}) {
    SCOPED_TRACE(field);
    Bytes bad(size, 0x11);
    // Only the very last nibble is bad, so a reader that stops checking early would let the field
    // through.
    bad[size - 1] = 0x1A;
    *record_ = TransactionRecord{};
    record_->key_type = ZEL_KEY_TYPE_CM_WORKING;
    EXPECT_EQ(extract(Answer(0x0210).with(field, bad).body(false)), 2);
  }
}

// The block holds three texts with two-digit lengths and then a BCD menu count. Seven entries at
// three to a page make 3 pages. The two keys of field 96 land in slots 2 and 3, in that order.
TEST_F(PacketCm, LogonAnswerGivesMerchantTextsPageCountAndKeys) {
  fill_type(4158);
  const Bytes block = concat({hex("0048"), hex("7004"), bytes_of("05"), bytes_of("Arian"),
                              bytes_of("08"), bytes_of("02188776"), bytes_of("02"), bytes_of("xy"),
                              hex("07")});
  const Bytes keys = concat({bytes_of("16"), Bytes(16, 0xA1), bytes_of("16"), Bytes(16, 0xB2)});
  ASSERT_EQ(extract(Answer(0x0810).with(39, hex("0000")).with(48, block).with(96, keys).body(false)), 0);
  EXPECT_EQ(record_->type, 4158u);
  EXPECT_EQ(std::string(record_->merchant_name, record_->merchant_name + record_->merchant_name_length),
            "Arian");
  EXPECT_EQ(std::string(record_->merchant_phone,
                        record_->merchant_phone + record_->merchant_phone_length),
            "02188776");
  EXPECT_EQ(record_->merchant_info_present, 1);
  EXPECT_EQ(g_packet_cm_menu_total, 7u);
  EXPECT_EQ(record_->menu_page_count, 3);
  EXPECT_EQ(record_->working_keys[2].length, 16u);
  EXPECT_EQ(Bytes(record_->working_keys[2].key, record_->working_keys[2].key + 16), Bytes(16, 0xA1));
  EXPECT_EQ(record_->working_keys[3].length, 16u);
  EXPECT_EQ(record_->working_keys[3].key[15], 0xB2);
}

// The two readers are called directly, with inputs that break off or lie about their lengths. An
// unknown bit ends the read because the size of its data is not known: the name before it is kept,
// the count after it is not reached.
TEST_F(PacketCm, FieldReadersStayWithinTheFieldAndTheirRooms) {
  const struct {
    const char* what;
    Bytes field48;
    uint32_t name_length;
    int32_t pages;
  } cases[] = {
      {"wrong tag", concat({hex("0049"), hex("4000"), bytes_of("02"), bytes_of("ab")}), 0, 0},
      {"name past the end", concat({hex("0048"), hex("4000"), bytes_of("09"), bytes_of("ab")}), 0, 0},
      {"length not digits", concat({hex("0048"), hex("4004"), bytes_of("x2"), bytes_of("ab"), hex("04")}), 0, 0},
      {"unknown bit ends the read", concat({hex("0048"), hex("4804"), bytes_of("02"), bytes_of("ab"),
                                            bytes_of("02"), bytes_of("cd"), hex("04")}), 2, 0},
      {"count not decimal", concat({hex("0048"), hex("0004"), hex("1A")}), 0, 0},
      {"count 4", concat({hex("0048"), hex("0004"), hex("04")}), 0, 2},
      {"count 0", concat({hex("0048"), hex("0004"), hex("00")}), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    *record_ = TransactionRecord{};
    record_->key_type = ZEL_KEY_TYPE_CM_WORKING;
    // The same field has a logon form and a menu form, and the record's type picks between them.
    // It is set by hand because extract(), which would settle it, is bypassed.
    record_->type = 4158;
    zel_packet_extract_data_field48(c.field48.data(), static_cast<uint32_t>(c.field48.size()),
                                    record_.get());
    EXPECT_EQ(record_->merchant_name_length, c.name_length);
    EXPECT_EQ(record_->menu_page_count, c.pages);
  }

  const struct {
    const char* what;
    Bytes field96;
    uint32_t mac, pin;
  } keys[] = {
      {"both", concat({bytes_of("08"), Bytes(8, 1), bytes_of("16"), Bytes(16, 2)}), 8, 16},
      {"17 bytes refused", concat({bytes_of("17"), Bytes(17, 1), bytes_of("16"), Bytes(16, 2)}), 0, 16},
      {"second cut short", concat({bytes_of("16"), Bytes(16, 1), bytes_of("16"), Bytes(15, 2)}), 16, 0},
      {"nothing", {}, 0, 0},
  };
  for (const auto& k : keys) {
    SCOPED_TRACE(k.what);
    *record_ = TransactionRecord{};
    record_->key_type = ZEL_KEY_TYPE_CM_WORKING;
    ASSERT_EQ(zel_packet_cm_extract_field96(k.field96.data(), static_cast<uint32_t>(k.field96.size()),
                                            record_.get()),
              0);
    EXPECT_EQ(record_->working_keys[2].length, k.mac);
    EXPECT_EQ(record_->working_keys[3].length, k.pin);
  }
}

// Seven entries arrive as pages of three, three and one. The running count reaches 3, 6 and then
// 7, the total from the logon answer, and only the entry that completes it asks for a reload.
TEST_F(PacketCm, MenuPagesGoToTheDynamicMenusReloadingAtTheLastEntry) {
  fill_type(4158);
  ASSERT_EQ(extract(Answer(0x0810).with(48, concat({hex("0048"), hex("0004"), hex("07")})).body(false)), 0);
  ASSERT_EQ(g_packet_cm_menu_total, 7u);
  const std::vector<std::vector<Entry>> pages = {
      {{"Food", 10, 0, 0}, {"Rice", 11, 10, 150000}, {"Tea", 12, 10, 0}},
      {{"Home", 20, 0, 0}, {"Lamp", 21, 20, 90000}, {"Rug", 22, 20, 0}},
      {{"Oil", 13, 10, 250000}},
  };
  for (size_t p = 0; p < pages.size(); ++p) {
    request_ = std::make_unique<TransactionRequest>();
    request_->key_type = ZEL_KEY_TYPE_CM_WORKING;
    request_->type = 4159;
    request_->cm_page = static_cast<uint32_t>(p + 1);
    fill_fields();  // a page request keeps the counters
    *record_ = TransactionRecord{};
    record_->key_type = ZEL_KEY_TYPE_CM_WORKING;
    record_->type = 4159;
    ASSERT_EQ(extract(Answer(0x0984).with(48, page(pages[p])).body(false)), 0);
  }
  ASSERT_EQ(g_menu_calls.size(), 7u);
  // The count has to survive the page requests filled inside the loop; were it restarted there,
  // the total of 7 would not be reached.
  EXPECT_EQ(g_packet_cm_menu_received, 7u);
  for (size_t i = 0; i < g_menu_calls.size(); ++i) {
    EXPECT_EQ(g_menu_calls[i].type, 4144u);
    EXPECT_EQ(g_menu_calls[i].priority, 60);
    EXPECT_EQ(g_menu_calls[i].reload, i == 6 ? 1 : 0) << i;
  }
  EXPECT_EQ(g_menu_calls[1].title, "Rice");
  EXPECT_EQ(g_menu_calls[1].id, "11");
  EXPECT_EQ(g_menu_calls[1].parent, "10");
  EXPECT_EQ(g_menu_calls[1].amount, "150000");
  EXPECT_EQ(g_menu_calls[0].parent, "");
  EXPECT_EQ(g_menu_calls[0].amount, "");
  EXPECT_EQ(g_menu_calls[2].parent, "10");
  EXPECT_EQ(g_menu_calls[2].amount, "");

  // A purchase fill starts the count again.
  fill_type(4144);
  EXPECT_EQ(g_packet_cm_menu_total, 0u);
  EXPECT_EQ(g_packet_cm_menu_received, 0u);
}

// A name of 80 characters is cut to 63, but the reader must still step over all 80 bytes, or the
// second entry would be read from the middle of the first.
TEST_F(PacketCm, MenuEntryNamesAreCutAndACutEntryEndsThePage) {
  // Set directly, as no logon answer is read here. With a total of 2 the second entry is the one
  // that reloads.
  g_packet_cm_menu_total = 2;
  record_->type = 4159;
  const std::string long_name(80, 'n');
  Bytes field = page({{long_name, 5, 0, 0}, {"Two", 6, 0, 0}});
  const size_t whole = field.size();
  zel_packet_extract_data_field48(field.data(), static_cast<uint32_t>(whole), record_.get());
  ASSERT_EQ(g_menu_calls.size(), 2u);
  EXPECT_EQ(g_menu_calls[0].title, std::string(63, 'n'));
  EXPECT_EQ(g_menu_calls[1].reload, 1);

  // Cut one byte short of the second entry's id: only the first is taken.
  g_menu_calls.clear();
  g_packet_cm_menu_received = 0;
  // The field is 98 bytes long, so 97 leave three of the four id bytes of the second entry.
  zel_packet_extract_data_field48(field.data(), static_cast<uint32_t>(whole - 1), record_.get());
  EXPECT_EQ(g_menu_calls.size(), 1u);
  // A count above the entries present reads what is there and no further.
  g_menu_calls.clear();
  field[0] = 0x09;
  zel_packet_extract_data_field48(field.data(), static_cast<uint32_t>(whole), record_.get());
  EXPECT_EQ(g_menu_calls.size(), 2u);
}

// One announced entry makes the single entry on this page the last one. The answer is signed with
// bit 49 set and must still pass, so the MAC has to be checked over the bytes as received, before
// the bitmap is corrected.
TEST_F(PacketCm, PageAnnouncedAsBitFortyNineIsReadAsFortyEight) {
  fill_type(4158);
  ASSERT_EQ(extract(Answer(0x0810).with(48, concat({hex("0048"), hex("0004"), hex("01")})).body(false)), 0);
  fill_type(4159);
  const Bytes field = page({{"Solo", 7, 0, 0}});
  // The host writes field 48's form under bit 49.
  const Bytes message = Answer(0x0984).with(11, hex("000000")).with(49, field).wire();
  for (int32_t correct : {0, 1}) {
    SCOPED_TRACE(correct);
    ASSERT_EQ(zel_config_set_number("configuration", "chmcbmp", correct), 0);
    g_menu_calls.clear();
    // Each pass delivers the same entry, so the count starts again; otherwise the second pass
    // would not be counting up to the total from zero.
    g_packet_cm_menu_received = 0;
    *record_ = TransactionRecord{};
    record_->key_type = ZEL_KEY_TYPE_CM_WORKING;
    record_->type = 4159;
    const ResultCode result = receive(framed(message));
    if (correct == 1) {
      EXPECT_EQ(result, 0);
      ASSERT_EQ(g_menu_calls.size(), 1u);
      EXPECT_EQ(g_menu_calls[0].title, "Solo");
      EXPECT_EQ(g_menu_calls[0].reload, 1);
    } else {
      EXPECT_EQ(result, 190);
      EXPECT_TRUE(g_menu_calls.empty());
    }
  }
}

TEST_F(PacketCm, LogonAnswerLosesTheBitsOfFieldsItDoesNotCarry) {
  fill_type(4158);
  // Bits 41 and 42 announced, their bytes absent: only the correction reads it.
  Bytes body = Answer(0x0810).with(39, hex("0000")).body();
  // Byte 5 of the bitmap covers fields 41 to 48, and its two top bits are 41 and 42. They are set
  // before signing because the MAC covers the bitmap.
  body[2 + 5] |= 0xC0;
  uint8_t mac[8] = {};
  zel_enc_MACEx(body.data(), static_cast<uint16_t>(body.size()), mac, nullptr, 0, nullptr, 0);
  body.insert(body.end(), mac, mac + 8);
  // The type is set before receiving because the code under test is handed this record along with
  // the raw message.
  record_->type = 4158;
  EXPECT_EQ(receive(framed(body)), 0);
  EXPECT_EQ(record_->type, 4158u);

  // Too short to hold a bitmap: left alone.
  Bytes tiny = hex("0810AABB");
  zel_packet_cm_fix_bitmap(tiny.data(), static_cast<uint32_t>(tiny.size()), record_.get());
  EXPECT_EQ(tiny, hex("0810AABB"));
}

// Results separate the stages: 173 for a header that cannot be used, 180 for a MAC that fails or
// has no room, 190 for a message that cannot be parsed. A failed MAC also sets the response code,
// 12 on a logon and 501 on a purchase. Type 133 skips the MAC check, so its garbage gets as far as
// the parser.
TEST_F(PacketCm, ReceiveRefusesBadFramesAndMacs) {
  fill_type(4144);
  const Bytes good = Answer(0x0210).with(11, hex("000000")).with(39, hex("0000")).wire();
  Bytes bad_mac = good;
  bad_mac.back() ^= 0x01;
  const struct {
    const char* what;
    uint32_t type;
    Bytes frame;
    ResultCode result;
    HostResponseCode code;
  } cases[] = {
      {"good", 4144, framed(good), 0, 0},
      {"wrong MAC", 4144, framed(bad_mac), 180, 501},
      {"wrong MAC on a logon", 4158, framed(bad_mac), 180, 12},
      {"six bytes", 4144, framed(hex("021000000000")), 180, 501},
      {"one header byte", 4144, hex("00"), 173, 0},
      {"length 0", 4144, hex("0000"), 173, 0},
      {"length not BCD", 4144, concat({hex("0A12"), good}), 173, 0},
      {"garbage on a type without a MAC", 133, framed(hex("0210FFFFFFFFFFFFFFFF01")), 190, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A refused header leaves the message behind it unread, and that would be taken for the start
    // of the next case.
    FakeLink::answers.clear();
    *record_ = TransactionRecord{};
    record_->key_type = ZEL_KEY_TYPE_CM_WORKING;
    record_->type = c.type;
    EXPECT_EQ(receive(c.frame), c.result);
    EXPECT_EQ(record_->response_code, c.code);
  }
  EXPECT_NE(log().find("buffer is too short!"), std::string::npos);

  // Nine header bytes with an NII.
  handle_.nii = 85;
  FakeLink::answers.clear();
  *record_ = TransactionRecord{};
  record_->key_type = ZEL_KEY_TYPE_CM_WORKING;
  record_->type = 4144;
  // The header grows to nine bytes, the length first. The seven after it are zeros here and are
  // accepted although the identifier is 85.
  EXPECT_EQ(receive(concat({bcd_digits(good.size(), 4), Bytes(7, 0), good})), 0);
}

// The answer must be of the request's type, and for 4144 the sequence must match as well. Types
// 4145, 4146 and 4149 accept a different sequence: 4149 passes with 10 against 12, while 4144
// fails with 10 against 11.
TEST_F(PacketCm, ValidationByTypeAndSequence) {
  const struct {
    uint32_t request_type, answer_type, request_stan, answer_stan;
    ResultCode result;
  } cases[] = {
      {4145, 4145, 10, 11, 0}, {4146, 4146, 10, 11, 0}, {4144, 4144, 10, 11, 2},
      {4144, 4144, 10, 10, 0}, {4144, 4150, 10, 10, 2}, {4149, 4149, 10, 12, 0},
  };
  for (const auto& c : cases) {
    request_->type = c.request_type;
    request_->sequence = c.request_stan;
    record_->type = c.answer_type;
    record_->sequence = c.answer_stan;
    EXPECT_EQ(zel_packet_validate_cm(request_.get(), record_.get()), c.result) << c.request_type;
  }
}

}  // namespace
