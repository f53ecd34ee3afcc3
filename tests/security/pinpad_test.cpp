// The pin-pad link on a pseudo-terminal whose other end the test holds: the
// message layout against hand-assembled bytes, the client operations against
// a scripted pin pad, and the serving side against requests the test sends.
#include "security/pinpad.h"

#include <arpa/inet.h>
#include <pthread.h>
#include <sched.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/debug.h"
#include "platform/ped.h"
#include "platform/sim.h"
#include "security/crypto_check.h"
#include "security/hw_encrypt.h"
#include "security/keys.h"
#include "security/pin.h"
#include "storage/config.h"
#include "support/peer_scripts.h"
#include "support/peers.h"
#include "support/ped_script.h"
#include "support/input.h"
#include "support/zel_test.h"
#include "ui/ui_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;
using zel_upt::RequestData;
using zel_upt::ResponseData;

Bytes hex(const std::string& digits) { return zel_test_hex(digits); }

const Bytes kMaster = hex("00112233445566778899AABBCCDDEEFF");
// A working key as kept, and as it travels enciphered under kMaster.
const Bytes kWorkingKey = hex("89ABCDEF01234567FEDCBA9876543210");
const Bytes kWorkingKeySent = hex("CDA7E1762F318921691C586546C2CBE1");
// A MAC key of a value of its own.
const Bytes kMacKey = hex("0123456789ABCDEFFEDCBA9876543210");

std::string le32(uint32_t value) {
  return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8 & 0xFF),
                     static_cast<char>(value >> 16 & 0xFF), static_cast<char>(value >> 24 & 0xFF)};
}

uint32_t read_le32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

uint16_t read_le16(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                               static_cast<uint8_t>(bytes[at + 1]) << 8);
}

// A table's fields as the wire holds them: the vtable slot of each id (0
// for an absent field) and the table's position, read by hand.
struct RawTable {
  const std::string& body;
  size_t table;
  size_t vtable;
  RawTable(const std::string& bytes, size_t position) : body(bytes), table(position) {
    const auto soffset = static_cast<int32_t>(read_le32(bytes, position));
    vtable = static_cast<size_t>(static_cast<int64_t>(position) - soffset);
  }
  static RawTable root(const std::string& bytes) { return RawTable(bytes, read_le32(bytes, 0)); }
  size_t slots() const { return (read_le16(body, vtable) - 4u) / 2u; }
  uint16_t field(size_t id) const { return id < slots() ? read_le16(body, vtable + 4 + 2 * id) : 0; }
  RawTable child(size_t id) const {
    const size_t at = table + field(id);
    return RawTable(body, at + read_le32(body, at));
  }
};

std::string built(UptBuilder& builder) {
  return std::string(reinterpret_cast<const char*>(builder.GetBufferPointer()), builder.GetSize());
}

// A finished size-prefixed request of the code around its body.
template <typename MakeBody>
std::string request_message(RequestData code, uint64_t timeout, MakeBody make_body) {
  UptBuilder builder;
  const flatbuffers::Offset<void> body = make_body(builder);
  builder.FinishSizePrefixed(zel_upt::CreateRequest(builder, timeout, code, body));
  return built(builder);
}

template <typename MakeBody>
std::string response_message(ResponseData code, int16_t result, MakeBody make_body,
                             const char* log = "pin pad log") {
  UptBuilder builder;
  const flatbuffers::Offset<void> body = make_body(builder);
  const auto text = builder.CreateString(log);
  builder.FinishSizePrefixed(zel_upt::CreateResponse(builder, result, code, body, text));
  return built(builder);
}

flatbuffers::Offset<void> no_body(UptBuilder&) { return 0; }

// The test's end of the link: whole messages on the pty's master end.
// The simulator is reset by the fixture, so the pty is made after that.
class LinkPeer {
 public:
  LinkPeer() : pty_("/dev/ttyS3") {}
  bool ok() const { return pty_.ok(); }
  void send(const std::string& message) const { pty_.send(message); }
  std::string raw(size_t count, int wait_ms) const { return pty_.receive(count, wait_ms); }
  // One message's body, or "" when none came within the wait.
  std::string receive(int wait_ms = 2000) const {
    const std::string prefix = pty_.receive(4, wait_ms);
    if (prefix.size() != 4) return "";
    return pty_.receive(read_le32(prefix, 0), wait_ms);
  }

 private:
  PtyPair pty_;
};

// Bodies read back as the link reads them: behind their size prefix, from
// which their fields are aligned. The copies stay for the test's life.
const uint8_t* prefixed(const std::string& body) {
  static std::deque<std::string> kept;
  kept.push_back(le32(static_cast<uint32_t>(body.size())) + body);
  return reinterpret_cast<const uint8_t*>(kept.back().data());
}

const zel_upt::Request* as_request(const std::string& body) {
  const uint8_t* bytes = prefixed(body);
  flatbuffers::Verifier verifier(bytes, body.size() + 4);
  if (body.empty() || !verifier.VerifySizePrefixedBuffer<zel_upt::Request>(nullptr)) return nullptr;
  return flatbuffers::GetSizePrefixedRoot<zel_upt::Request>(bytes);
}

const zel_upt::Response* as_response(const std::string& body) {
  const uint8_t* bytes = prefixed(body);
  flatbuffers::Verifier verifier(bytes, body.size() + 4);
  if (body.empty() || !verifier.VerifySizePrefixedBuffer<zel_upt::Response>(nullptr)) return nullptr;
  return flatbuffers::GetSizePrefixedRoot<zel_upt::Response>(bytes);
}

// Opens the link on /dev/ttyS3, the test's peer at its other end, with the
// log in the data directory.
void open_link(std::unique_ptr<LinkPeer>* peer) {
  zel_pinpad_reset();
  zel_debug_init();
  ASSERT_EQ(zel_debug_set_output(ZEL_LOG_FILE), 0);
  *peer = std::make_unique<LinkPeer>();
  ASSERT_TRUE((*peer)->ok());
  ASSERT_EQ(zel_config_set_number("configuration", "pinpade", 1), 0);
  ASSERT_EQ(zel_config_set_number("configuration", "pinpadc", ZEL_CHANNEL_COM1), 0);
  ASSERT_EQ(zel_pinpad_init(), 0);
}

// The link on /dev/ttyS3 with the test as the other device.
class PinpadLink : public ZelConfigTest {
 protected:
  void SetUp() override {
    ZelConfigTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(open_link(&peer_));
  }
  void TearDown() override {
    zel_pinpad_reset();
    zel_debug_close();
    ZelConfigTest::TearDown();
  }
  std::string log() const { return read_data_file("debug.log"); }

  // Runs the client call while the peer plays the pin pad: `answer` gets
  // each request's body and gives the bytes to send back ("" for none).
  ResultCode exchange(const std::function<ResultCode()>& call,
                      const std::function<std::string(const std::string&)>& answer,
                      int requests = 1) {
    std::thread peer([&] {
      for (int i = 0; i < requests; ++i) {
        const std::string body = peer_->receive();
        seen_.push_back(body);
        if (body.empty()) return;
        const std::string reply = answer(body);
        if (!reply.empty()) peer_->send(reply);
      }
    });
    const ResultCode result = call();
    peer.join();
    return result;
  }

  std::unique_ptr<LinkPeer> peer_;
  std::vector<std::string> seen_;
};

// A Status answer assembled byte by byte: root table at 16 with result
// absent, data_type 5 and the body at 44 (status 2, serial "ZEL9", version
// "1.02.03"), and the log "ok".
const Bytes kStatusAnswer = hex(
    "10000000"                  // root table at 16
    "0C001000" "000004000800" "0C00"   // vtable: 4 slots, result absent
    "0C000000"                  // table: its vtable 12 bytes back
    "05000000"                  // data_type 5, padding
    "14000000"                  // data: the body at 24 + 20
    "38000000"                  // log: the string at 28 + 56
    "0A001000" "04000800" "0C00" "0000"   // body's vtable: 3 slots
    "0C000000"                  // body table
    "02000000"                  // status 2, padding
    "08000000"                  // serial_number at 52 + 8
    "10000000"                  // version at 56 + 16
    "040000005A454C3900000000"  // "ZEL9"
    "07000000312E30322E303300"  // "1.02.03"
    "020000006F6B0000");        // "ok"

// A Status request assembled byte by byte: timeout 1000 in slot 0 (8-byte
// aligned counting the size prefix), data_type 5 in slot 1, the empty body
// in slot 2.
const Bytes kStatusRequest = hex(
    "10000000"                      // root table at 16
    "0A001400" "04001000" "0C00" "0000"   // vtable: 3 slots
    "0C000000"                      // table
    "E803000000000000"              // timeout 1000
    "0C000000"                      // data: the body at 28 + 12
    "05000000"                      // data_type 5, padding
    "04000400"                      // body's vtable: no fields
    "04000000");                    // body table

std::string as_string(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST_F(PinpadLink, AHandAssembledAnswerIsReadFieldByField) {
  const std::string answer = le32(static_cast<uint32_t>(kStatusAnswer.size())) + as_string(kStatusAnswer);
  uint8_t status = 0;
  char version[128] = "untouched";
  char serial[4] = {};
  EXPECT_EQ(exchange([&] { return zel_pinpad_Status(&status, version, sizeof version, serial, sizeof serial, 1000); },
                     [&](const std::string&) { return answer; }),
            0);
  EXPECT_EQ(status, 2);
  EXPECT_STREQ(version, "1.02.03");
  EXPECT_STREQ(serial, "ZEL") << "cut to its buffer";
  // The request: a Status code, the time-out in slot 0, nothing else.
  ASSERT_EQ(seen_.size(), 1u);
  const RawTable request = RawTable::root(seen_[0]);
  EXPECT_EQ(static_cast<uint8_t>(seen_[0][request.table + request.field(1)]), 5);
  EXPECT_EQ(read_le32(seen_[0], request.table + request.field(0)), 1000u);
  EXPECT_EQ(request.child(2).slots(), 0u);
}

TEST_F(PinpadLink, BuiltMessagesKeepEachFieldInItsSlot) {
  // Request: ushort lengths above 32767 and 255 stay whole, a zero flag is
  // left out, the union takes ids 1 and 2.
  const std::string pin = request_message(RequestData::GetPinBlockRequest, 30000, [](UptBuilder& b) {
    const auto pan = b.CreateString("6037991234567890");
    return zel_upt::CreateGetPinBlockRequest(b, 260, 40000, pan).Union();
  });
  EXPECT_EQ(read_le32(pin, 0), pin.size() - 4) << "the size prefix";
  const std::string pin_body = pin.substr(4);
  const RawTable root = RawTable::root(pin_body);
  EXPECT_EQ(read_le32(pin_body, root.table + root.field(0)), 30000u);
  EXPECT_EQ(static_cast<uint8_t>(pin_body[root.table + root.field(1)]), 2);
  const RawTable body = root.child(2);
  EXPECT_EQ(read_le16(pin_body, body.table + body.field(0)), 260);
  EXPECT_EQ(read_le16(pin_body, body.table + body.field(1)), 40000);
  EXPECT_NE(body.field(2), 0) << "pan_num";
  EXPECT_EQ(body.field(3), 0) << "no text given";

  // InjectWK: type in slot 2, the deprecated slots 1 and 3 never written.
  const std::string wk = request_message(RequestData::InjectWKRequest, 2000, [](UptBuilder& b) {
    const auto key = b.CreateVector(kWorkingKeySent);
    return zel_upt::CreateInjectWKRequest(b, key, 1).Union();
  }).substr(4);
  const RawTable wk_body = RawTable::root(wk).child(2);
  EXPECT_NE(wk_body.field(0), 0);
  EXPECT_EQ(wk_body.field(1), 0);
  EXPECT_EQ(static_cast<uint8_t>(wk[wk_body.table + wk_body.field(2)]), 1);
  EXPECT_EQ(wk_body.field(3), 0);

  // Response: result 0 is absent, a negative result stays negative, code 0
  // has neither type nor body, a zero flag is absent.
  const std::string ok = response_message(ResponseData::GetKeyStatusResponse, 0, [](UptBuilder& b) {
    return zel_upt::CreateGetKeyStatusResponse(b, uint8_t{0}).Union();
  }).substr(4);
  const RawTable ok_root = RawTable::root(ok);
  EXPECT_EQ(ok_root.field(0), 0);
  EXPECT_EQ(ok_root.child(2).field(0), 0) << "key_exist 0 left out";
  EXPECT_EQ(as_response(ok)->data_as_GetKeyStatusResponse()->key_exist(), 0);
  const std::string negative = response_message(ResponseData::NONE, -5, no_body).substr(4);
  const RawTable negative_root = RawTable::root(negative);
  EXPECT_EQ(static_cast<int16_t>(read_le16(negative, negative_root.table + negative_root.field(0))), -5);
  EXPECT_EQ(negative_root.field(1), 0);
  EXPECT_EQ(negative_root.field(2), 0);
  EXPECT_EQ(as_response(negative)->result(), -5);
}

TEST_F(PinpadLink, AMessageOfMoreThan8192BytesIsRefused) {
  // The largest request the writer takes, and one step above it.
  auto message_of = [](uint32_t length, UptBuilder& builder) {
    const Bytes data(length, 0x5A);
    const auto bytes = builder.CreateVector(data);
    const auto body = zel_upt::CreateGenerateMACRequest(builder, 0, bytes);
    builder.FinishSizePrefixed(zel_upt::CreateRequest(builder, 1000, RequestData::GenerateMACRequest, body.Union()));
  };
  uint32_t length = 8100;
  for (;; ++length) {
    UptBuilder builder;
    message_of(length + 1, builder);
    if (builder.GetSize() > ZEL_PINPAD_BUFFER_SIZE) break;
  }
  UptBuilder fits;
  message_of(length, fits);
  ASSERT_LE(fits.GetSize(), ZEL_PINPAD_BUFFER_SIZE);
  EXPECT_EQ(zel_pinpad_write_buffer(fits, 1000), 0);
  EXPECT_EQ(peer_->receive().size() + 4, fits.GetSize());
  UptBuilder too_big;
  message_of(length + 1, too_big);
  EXPECT_EQ(zel_pinpad_write_buffer(too_big, 1000), 2);
  EXPECT_NE(log().find("Data is too big: " + std::to_string(too_big.GetSize())), std::string::npos);
  EXPECT_EQ(peer_->raw(1, 200), "") << "nothing written";
  UptBuilder unfinished;
  EXPECT_EQ(zel_pinpad_write_buffer(unfinished, 1000), 2);
  EXPECT_NE(log().find("Cannot copy buffer"), std::string::npos);

  // Through an operation: 221, nothing sent.
  const Bytes data(length + 200, 1);
  uint8_t mac[8] = {};
  EXPECT_EQ(zel_pinpad_GenerateMAC(nullptr, data.data(), static_cast<uint32_t>(data.size()), mac, sizeof mac, 500), 221);
  EXPECT_EQ(peer_->raw(1, 200), "");
}

TEST_F(PinpadLink, BrokenAnswersGive221AndAFailureResultLeavesTheOutputsAlone) {
  const std::string good = response_message(ResponseData::GetPinBlockResponse, 0, [](UptBuilder& b) {
    const Bytes cipher = hex("0102030405060708");
    return zel_upt::CreateGetPinBlockResponse(b, b.CreateVector(cipher)).Union();
  });
  const struct {
    const char* what;
    std::string reply;
    ResultCode expected;
  } cases[] = {
      {"short body", le32(100) + std::string(10, 'x'), 221},
      {"garbage", le32(12) + std::string(12, '\x7F'), 221},
      {"length over the buffer", le32(9000) + std::string(64, 'y'), 221},
      {"answer of another kind", response_message(ResponseData::StatusResponse, 0, [](UptBuilder& b) {
         return zel_upt::CreateStatusResponse(b, uint8_t{0}).Union();
       }), 221},
      {"short cipher", response_message(ResponseData::GetPinBlockResponse, 0, [](UptBuilder& b) {
         const Bytes cipher = hex("01020304");
         return zel_upt::CreateGetPinBlockResponse(b, b.CreateVector(cipher)).Union();
       }), 221},
      {"the pin pad's failure", response_message(ResponseData::GetPinBlockResponse, 222, [](UptBuilder& b) {
         const Bytes cipher = hex("0102030405060708");
         return zel_upt::CreateGetPinBlockResponse(b, b.CreateVector(cipher)).Union();
       }), 222},
      {"answer", good, 0},
  };
  for (const auto& c : cases) {
    uint8_t block[8];
    std::memset(block, 0xEE, sizeof block);
    const ResultCode result = exchange(
        [&] { return zel_pinpad_GetPinBlock(4, 4, "6037991234567890", "PIN", block, 300); },
        [&](const std::string&) { return c.reply; });
    EXPECT_EQ(result, c.expected) << c.what;
    EXPECT_EQ(zel_test_to_hex(block, 8), c.expected == 0 ? "0102030405060708" : "EEEEEEEEEEEEEEEE")
        << c.what;
    seen_.clear();
  }
  const std::string text = log();
  EXPECT_NE(text.find("cannot read. expected: 100, read: 10"), std::string::npos);
  EXPECT_NE(text.find("unexpected response: 5"), std::string::npos);
  EXPECT_NE(text.find("ERROR result: 222"), std::string::npos);
  EXPECT_EQ(text.find("6037991234567890"), std::string::npos) << "the card number in the log";
}

// One time-out covers the whole message: a prefix that comes late and a
// body that never comes do not each get the whole wait again.
TEST_F(PinpadLink, OneTimeOutCoversTheWholeMessage) {
  constexpr auto kWait = 1500ms;
  const std::string body(100, 'x');
  std::atomic<bool> reading{false};
  std::thread peer([&] {
    while (!reading) std::this_thread::yield();
    // Late in the wait, the prefix of a body that never follows.
    std::this_thread::sleep_for(kWait * 4 / 5);
    peer_->send(le32(static_cast<uint32_t>(body.size())) + body.substr(0, 10));
  });
  const auto started = std::chrono::steady_clock::now();
  reading = true;
  const ResultCode read = zel_pinpad_read(static_cast<uint32_t>(kWait.count()));
  const auto took = std::chrono::steady_clock::now() - started;
  peer.join();
  EXPECT_NE(read, 0);
  EXPECT_EQ(g_pinpad_buffer_size, 0u);
  EXPECT_GE(took, kWait - 100ms);
  // The body's own whole wait would end at 1.8 times the time-out; the
  // margin is for a loaded machine.
  EXPECT_LT(took, kWait + 800ms);
}

TEST_F(PinpadLink, UserWaitsLastTwiceTheTimeOut) {
  const std::string pin_answer = response_message(ResponseData::GetPinBlockResponse, 0, [](UptBuilder& b) {
    const Bytes cipher(8, 0x11);
    return zel_upt::CreateGetPinBlockResponse(b, b.CreateVector(cipher)).Union();
  });
  const std::string status_answer = response_message(ResponseData::StatusResponse, 0, [](UptBuilder& b) {
    return zel_upt::CreateStatusResponse(b, uint8_t{0}).Union();
  });
  auto late = [](const std::string& reply) {
    return [reply](const std::string&) {
      std::this_thread::sleep_for(450ms);
      return reply;
    };
  };
  uint8_t block[8] = {};
  EXPECT_EQ(exchange([&] { return zel_pinpad_GetPinBlock(4, 4, "6037991234567890", "", block, 300); },
                     late(pin_answer)),
            0);
  uint8_t status = 0;
  EXPECT_EQ(exchange([&] { return zel_pinpad_Status(&status, nullptr, 0, nullptr, 0, 300); },
                     late(status_answer)),
            221);

}

TEST_F(PinpadLink, TheCancelKeySendsACancelOnlyWhereTheUserWaits) {
#ifdef ZEL_TEST_WITHOUT_DISPLAY
  GTEST_SKIP() << "the keypad's keys come through the display's input";
#endif
  uint8_t block[8] = {};
  uint8_t status = 0;
  // Cancel while the PIN is awaited: a Cancel request follows, result 4.
  const std::string cancel_answer = response_message(ResponseData::CancelResponse, 0, [](UptBuilder& b) {
    return zel_upt::CreateCancelResponse(b).Union();
  });
  const ResultCode cancelled = exchange(
      [&] { return zel_pinpad_GetPinBlock(4, 4, "6037991234567890", "", block, 5000); },
      [&](const std::string& body) {
        const auto* request = as_request(body);
        if (request == nullptr) return std::string();
        if (request->data_type() == RequestData::GetPinBlockRequest) {
          sim_push_key('C');
          return std::string();
        }
        return cancel_answer;
      },
      2);
  EXPECT_EQ(cancelled, 4);
  ASSERT_EQ(seen_.size(), 2u);
  ASSERT_NE(as_request(seen_[1]), nullptr);
  EXPECT_EQ(as_request(seen_[1])->data_type(), RequestData::CancelRequest);

  // The same during Status: 221 and no Cancel.
  seen_.clear();
  sim_push_key('C');
  EXPECT_EQ(exchange([&] { return zel_pinpad_Status(&status, nullptr, 0, nullptr, 0, 5000); },
                     [](const std::string&) { return std::string(); }),
            221);
  EXPECT_EQ(peer_->raw(1, 300), "") << "no Cancel request";
}

TEST_F(PinpadLink, AFileTravelsInPartsOf4096Bytes) {
  const std::string update_answer = response_message(ResponseData::UpdateResponse, 0, [](UptBuilder& b) {
    return zel_upt::CreateUpdateResponse(b).Union();
  });
  struct Part {
    size_t length;
    bool first;
    bool last;
  };
  const struct {
    size_t size;
    std::vector<Part> parts;
  } cases[] = {
      {4096, {{4096, true, true}}},
      {4097, {{4096, true, false}, {1, false, true}}},
      {10000, {{4096, true, false}, {4096, false, false}, {1808, false, true}}},
  };
  for (const auto& c : cases) {
    std::string content(c.size, '\0');
    for (size_t i = 0; i < c.size; ++i) content[i] = static_cast<char>(i * 7);
    write_data_file("PP_app.bin", content);
    seen_.clear();
    EXPECT_EQ(exchange([] { return zel_pinpad_update("app.bin", "PP_app.bin", 1000); },
                       [&](const std::string&) { return update_answer; },
                       static_cast<int>(c.parts.size())),
              0)
        << c.size;
    ASSERT_EQ(seen_.size(), c.parts.size());
    std::string joined;
    for (size_t i = 0; i < c.parts.size(); ++i) {
      const auto* update = as_request(seen_[i])->data_as_UpdateRequest();
      ASSERT_NE(update, nullptr);
      EXPECT_STREQ(update->name()->c_str(), "app.bin");
      EXPECT_EQ(update->contents()->size(), c.parts[i].length) << c.size << " part " << i;
      EXPECT_EQ(update->first_part() != 0, c.parts[i].first);
      EXPECT_EQ(update->last_part() != 0, c.parts[i].last);
      joined.append(reinterpret_cast<const char*>(update->contents()->data()), update->contents()->size());
    }
    EXPECT_EQ(joined, content);
  }

  // A refused part ends the update with the pin pad's result.
  seen_.clear();
  const std::string refused = response_message(ResponseData::UpdateResponse, 95, [](UptBuilder& b) {
    return zel_upt::CreateUpdateResponse(b).Union();
  });
  EXPECT_EQ(exchange([] { return zel_pinpad_update("app.bin", "PP_app.bin", 1000); },
                     [&](const std::string&) { return refused; }),
            95);
  EXPECT_EQ(peer_->raw(1, 200), "") << "no part after the refused one";

  // Missing, empty or oversized files send nothing.
  write_data_file("empty.bin", "");
  ASSERT_TRUE(std::filesystem::exists(data_path("empty.bin")));
  std::filesystem::resize_file(data_path("PP_app.bin"), ZEL_PINPAD_UPDATE_MAX + 1);
  for (const char* path : {"missing.bin", "empty.bin", "PP_app.bin"}) {
    EXPECT_EQ(zel_pinpad_update("app.bin", path, 1000), 94) << path;
  }
  EXPECT_EQ(peer_->raw(1, 200), "");
  EXPECT_NE(log().find("Cannot read file 'missing.bin'"), std::string::npos);
}

class PinpadOpen : public ZelConfigTest {
 protected:
  void SetUp() override {
    ZelConfigTest::SetUp();
    zel_pinpad_reset();
  }
  void TearDown() override {
    zel_pinpad_reset();
    ZelConfigTest::TearDown();
  }
};

TEST_F(PinpadOpen, ALinkWithoutItsChannelOpensNothing) {
  EXPECT_EQ(zel_pinpad_init(), 2) << "not enabled";
  ASSERT_EQ(zel_config_set_number("configuration", "pinpade", 1), 0);
  // Channel 1 would be the signal device's connection.
  EXPECT_EQ(zel_pinpad_init(), 221);
  EXPECT_EQ(g_pinpad_handle.kind, 0);
  ASSERT_EQ(zel_config_set_number("configuration", "pinpadc", ZEL_CHANNEL_COM1), 0);
  EXPECT_EQ(zel_pinpad_init(), 221) << "no serial device";
  EXPECT_EQ(zel_pinpad_is_active(), 0);
  PtyPair pty("/dev/ttyS3");
  EXPECT_EQ(zel_pinpad_init(), 0);
  EXPECT_EQ(zel_pinpad_is_active(), 0) << "pinactivate 0";
  ASSERT_EQ(zel_config_set_number("financial", "pinactivate", 1), 0);
  EXPECT_EQ(zel_pinpad_is_active(), 1);
  EXPECT_STREQ(g_output_log, "initial log");
}

TEST_F(PinpadOpen, AListenerServesLoopbackUnlessTheSettingsNameAnAddress) {
  ASSERT_EQ(zel_config_set_number("configuration", "pinpade", 1), 0);
  ASSERT_EQ(zel_config_set_number("configuration", "pinpadc", ZEL_CHANNEL_TCP_LISTENER), 0);
  auto bound = [&] {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (getsockname(g_pinpad_handle.listening, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      return std::string("none");
    }
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
  };
  for (const char* address : {"", "0.0.0.0"}) {
    if (address[0] != '\0') {
      ASSERT_EQ(zel_config_set_text("local", "pinpadlisten", address), 0);
    }
    const ZelHeldPort held;
    const uint16_t port = held.port();
    ASSERT_EQ(zel_config_set_number("configuration", "dtport", port), 0);
    ASSERT_EQ(zel_pinpad_init(), 0);
    EXPECT_EQ(bound(), std::string(address[0] != '\0' ? address : "127.0.0.1") + ":" +
                           std::to_string(port));
    zel_pinpad_close();
  }
}

// The serving side, with a screen for its PIN entry and messages.
class PinpadServing : public UiScreenTest {
 protected:
  void SetUp() override {
    UiScreenTest::SetUp();
    if (IsSkipped()) return;
    // A key module initialised by an earlier test for the software store
    // would take the PIN on the keypad instead of the PED.
    zel_enc_reset_state();
    ASSERT_NO_FATAL_FAILURE(open_link(&peer_));
    write_identity_file("Name=zel\nVersion=10203\n");
    ASSERT_EQ(ped_write_master_key(PED_FORMAT_TDES_16, PED_PROTECTION_CLEAR, 0, 16, kMaster.data()), 0);
  }
  void TearDown() override {
    if (!IsSkipped()) {
      zel_pinpad_reset();
      zel_debug_close();
      const std::string text = read_data_file("debug.log");
      for (const char* secret : {"89ABCDEF01234567", "CDA7E1762F318921", "6037991234567890"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in the log";
      }
    }
    UiScreenTest::TearDown();
  }

  // Sends the request, serves it and gives the answer ("" for none).
  std::string serve(const std::string& request, ResultCode expected = 0) {
    peer_->send(request);
    EXPECT_EQ(zel_pinpad_handle_request(1000), expected);
    answer_ = peer_->receive(300);
    return answer_;
  }
  const zel_upt::Response* answer() const { return as_response(answer_); }

  std::unique_ptr<LinkPeer> peer_;
  std::string answer_;
};

TEST_F(PinpadServing, AHandAssembledStatusRequestIsAnsweredWithSerialAndVersion) {
  serve(le32(static_cast<uint32_t>(kStatusRequest.size())) + as_string(kStatusRequest));
  ASSERT_NE(answer(), nullptr);
  EXPECT_EQ(answer()->result(), 0);
  EXPECT_EQ(answer()->data_type(), ResponseData::StatusResponse);
  const auto* status = answer()->data_as_StatusResponse();
  EXPECT_EQ(status->status(), 0);
  EXPECT_STREQ(status->serial_number()->c_str(), sim_serial().c_str());
  EXPECT_STREQ(status->version()->c_str(), "1.02.03");
  EXPECT_STREQ(answer()->log()->c_str(), "initial log");

  // The key poll answers Status without a key, and Cancel with 'C'; the
  // request loop answers Cancel with 4.
  const std::string status_request = request_message(RequestData::StatusRequest, 1000, [](UptBuilder& b) {
    return zel_upt::CreateStatusRequest(b).Union();
  });
  const std::string cancel_request = request_message(RequestData::CancelRequest, 1000, [](UptBuilder& b) {
    return zel_upt::CreateCancelRequest(b).Union();
  });
  uint8_t key = 0;
  peer_->send(status_request);
  EXPECT_EQ(zel_pinpad_handle_key(&key, 1000), 2);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(as_response(peer_->receive(300))->data_type(), ResponseData::StatusResponse);
  peer_->send(cancel_request);
  EXPECT_EQ(zel_pinpad_handle_key(&key, 1000), 0);
  EXPECT_EQ(key, 'C');
  EXPECT_EQ(as_response(peer_->receive(300))->data_type(), ResponseData::CancelResponse);
  serve(cancel_request, 4);
  EXPECT_EQ(answer()->data_type(), ResponseData::CancelResponse);

  // Other requests are not for the key poll; kinds 0 and 1 are not served;
  // a buffer that does not verify is not read.
  peer_->send(request_message(RequestData::SetEncodingRequest, 1000, [](UptBuilder& b) {
    return zel_upt::CreateSetEncodingRequest(b, 1).Union();
  }));
  EXPECT_EQ(zel_pinpad_handle_key(&key, 1000), 257);
  EXPECT_EQ(peer_->receive(300), "");
  EXPECT_EQ(serve(request_message(RequestData::GetCardNumberRequest, 1000, [](UptBuilder& b) {
              return zel_upt::CreateGetCardNumberRequest(b).Union();
            }), 257), "");
  EXPECT_EQ(serve(request_message(RequestData::NONE, 1000, no_body), 257), "");
  EXPECT_EQ(serve(le32(16) + std::string("\xF0\x00\x00\x00", 4) + std::string(12, '\x01'), 2), "");
  EXPECT_EQ(zel_pinpad_handle_request(100), 2) << "nothing waiting";
}

TEST_F(PinpadServing, WorkingKeysLandInTheirSlotsAndOnlyTheDataKeyDeciphers) {
  const struct {
    uint8_t type;
    int index;
    ResultCode result;
    const char* log;
    const Bytes* key;
  } cases[] = {
      // The MAC key has a value of its own; PIN and data keys share one, as
      // a host's logon gives them.
      {0, 3, 0, "inject working keys : 3 , 2 , 2", &kMacKey},
      {1, 5, 0, "inject working keys : 5 , 4 , 4", &kWorkingKey},
      {2, 7, 0, "inject working keys : 7 , 6 , 6", &kWorkingKey},
      {3, -1, 222, "inject working keys : 0 , 0 , 0", &kWorkingKey},
  };
  for (const auto& c : cases) {
    serve(request_message(RequestData::InjectWKRequest, 2000, [&](UptBuilder& b) {
      const auto key = b.CreateVector(check_tdes(kMaster, *c.key, true));
      return zel_upt::CreateInjectWKRequest(b, key, c.type).Union();
    }));
    ASSERT_NE(answer(), nullptr);
    EXPECT_EQ(answer()->result(), c.result) << int{c.type};
    EXPECT_STREQ(answer()->log()->c_str(), c.log);
    if (c.index < 0) continue;
    const auto key = sim_ped_key(c.index);
    ASSERT_TRUE(key.has_value()) << c.index;
    const Bytes expected = check_tdes(*c.key, Bytes(8, 0), true);
    EXPECT_EQ(zel_test_to_hex(key->check_value, 3), zel_test_to_hex(expected.data(), 3));
  }
  EXPECT_FALSE(sim_ped_key(1).has_value());

  // GetKeyStatus: working keys at 5 and 3 for any type but 0, default keys
  // at 4 and 2 for 0.
  auto key_status = [&](uint8_t key_type) {
    serve(request_message(RequestData::GetKeyStatusRequest, 5000, [&](UptBuilder& b) {
      return zel_upt::CreateGetKeyStatusRequest(b, key_type).Union();
    }));
    return answer()->data_as_GetKeyStatusResponse()->key_exist();
  };
  EXPECT_EQ(key_status(2), 1);
  EXPECT_STREQ(answer()->log()->c_str(), "key status : 1, 2");
  EXPECT_EQ(key_status(0), 0);
  ASSERT_EQ(ped_write_mac_key(0, 2, 16, check_tdes(kMaster, kMacKey, true).data()), 0);
  ASSERT_EQ(ped_write_pin_key(0, 4, 16, kWorkingKeySent.data()), 0);
  EXPECT_EQ(key_status(0), 1);
  ASSERT_EQ(ped_clear_user_keys(1u << 3, 0), 0);
  EXPECT_EQ(key_status(1), 0);

  // DecryptData under the data key (7); the PIN key's index is refused.
  const Bytes clear = hex("0412AC89ABCDEF670011223344556677");
  const Bytes cipher = check_tdes(kWorkingKey, clear, true);
  auto decrypt = [&](uint16_t key_index) {
    return serve(request_message(RequestData::DecryptDataRequest, 1000, [&](UptBuilder& b) {
      return zel_upt::CreateDecryptDataRequest(b, key_index, b.CreateVector(cipher)).Union();
    }));
  };
  decrypt(7);
  const auto* plain = answer()->data_as_DecryptDataResponse()->plain();
  EXPECT_EQ(answer()->result(), 0);
  EXPECT_EQ(zel_test_to_hex(plain->data(), plain->size()), zel_test_to_hex(clear.data(), clear.size()));
  for (uint16_t index : {5, 4, 0}) {
    decrypt(index);
    EXPECT_EQ(answer()->result(), 222) << index;
    const auto* none = answer()->data_as_DecryptDataResponse()->plain();
    EXPECT_TRUE(none == nullptr || none->size() == 0);
  }
}

TEST_F(PinpadServing, APinEntryIsServedOnThePedAndStatusShowsItBusy) {
  ASSERT_EQ(zel_config_set_number("configuration", "kmse", 1), 0);
  ASSERT_EQ(ped_write_pin_key(0, 5, 16, kWorkingKeySent.data()), 0);
  serve(request_message(RequestData::SetEncodingRequest, 1000, [](UptBuilder& b) {
    return zel_upt::CreateSetEncodingRequest(b, 1).Union();
  }));
  EXPECT_STREQ(answer()->log()->c_str(), "encoding : 1");

  const std::string status_request = request_message(RequestData::StatusRequest, 1000, [](UptBuilder& b) {
    return zel_upt::CreateStatusRequest(b).Union();
  });
  int status_during = -1;
  {
    // While the PIN is typed the served state is 2, which a Status
    // request sent over the link gets: the PED's entry polls the link.
    PedScript script({[&] {
                        peer_->send(status_request);
                        const auto* status = as_response(peer_->receive(5000));
                        if (status != nullptr && status->data_type() == ResponseData::StatusResponse) {
                          status_during = status->data_as_StatusResponse()->status();
                        }
                      },
                      ped_keys("1234E")});
    serve(request_message(RequestData::GetPinBlockRequest, 30000, [](UptBuilder& b) {
      const auto pan = b.CreateString("6037991234567890");
      const auto text = b.CreateString("Purchase");
      return zel_upt::CreateGetPinBlockRequest(b, 4, 4, pan, text).Union();
    }));
    EXPECT_TRUE(script.started());
  }
  EXPECT_EQ(status_during, 2);
  ASSERT_NE(answer(), nullptr);
  EXPECT_EQ(answer()->result(), 0);
  EXPECT_STREQ(answer()->log()->c_str(), "get pin block : 1");
  const auto* cipher = answer()->data_as_GetPinBlockResponse()->cipher();
  ASSERT_EQ(cipher->size(), 8u);
  const Bytes clear = check_tdes(kWorkingKey, Bytes(cipher->begin(), cipher->end()), false);
  // Format 0: 04 1234 FF.. XOR 0000 123456789012 (the PAN's twelve digits).
  EXPECT_EQ(zel_test_to_hex(clear.data(), clear.size()), "04124D6EDCBA9876");

  // Lengths that do not fit 8 bits: no PIN entry, 222, a zero block.
  serve(request_message(RequestData::GetPinBlockRequest, 30000, [](UptBuilder& b) {
    const auto pan = b.CreateString("6037991234567890");
    return zel_upt::CreateGetPinBlockRequest(b, 260, 260, pan).Union();
  }));
  EXPECT_EQ(answer()->result(), 222);
  const auto* zero = answer()->data_as_GetPinBlockResponse()->cipher();
  EXPECT_EQ(zel_test_to_hex(zero->data(), zero->size()), "0000000000000000");
  EXPECT_EQ(sim_control_execute("ped"), "ok idle");

  // The served status is idle again after the request.
  serve(status_request);
  EXPECT_EQ(answer()->data_as_StatusResponse()->status(), 0);
}

// The terminal sends its next request as soon as it has read an answer (a
// file's next part, say). The pin pad must not take that request for stale
// input: here the serving thread is the one a loaded machine leaves
// waiting, on the same processor as the peer and below it, so the peer
// reads each answer and sends the next request before the server has gone
// on from its write.
TEST_F(PinpadServing, ARequestSentTheMomentTheAnswerCameIsServed) {
  const std::string status_request = request_message(RequestData::StatusRequest, 1000, [](UptBuilder& b) {
    return zel_upt::CreateStatusRequest(b).Union();
  });
  constexpr int kExchanges = 30;
  cpu_set_t one{};
  CPU_ZERO(&one);
  CPU_SET(std::max(sched_getcpu(), 0), &one);
  cpu_set_t before{};
  ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof before, &before), 0);
  ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
  std::atomic<int> served{0};
  std::thread server([&] {
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    sched_param lowest{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &lowest);
    for (int i = 0; i < kExchanges; ++i) {
      if (zel_pinpad_handle_request(3000) != 0) break;
      ++served;
    }
  });
  int answered = 0;
  peer_->send(status_request);
  for (int i = 0; i < kExchanges; ++i) {
    const zel_upt::Response* answer = as_response(peer_->receive(3500));
    if (answer == nullptr || answer->data_type() != ResponseData::StatusResponse) break;
    ++answered;
    if (i + 1 < kExchanges) peer_->send(status_request);
  }
  server.join();
  pthread_setaffinity_np(pthread_self(), sizeof before, &before);
  EXPECT_EQ(answered, kExchanges);
  EXPECT_EQ(served.load(), kExchanges);
}

// A Cancel sent while a served PIN entry runs is answered at once and ends
// the entry: the GetPinBlock answer follows with a failure and no block.
TEST_F(PinpadServing, ACancelOverTheLinkEndsAServedPinEntry) {
  ASSERT_EQ(zel_config_set_number("configuration", "kmse", 1), 0);
  ASSERT_EQ(ped_write_pin_key(0, 5, 16, kWorkingKeySent.data()), 0);
  // Left alone the entry would last this long.
  sim_ped_set_pin_timeout_ms(20000);
  const std::string cancel_request = request_message(RequestData::CancelRequest, 1000, [](UptBuilder& b) {
    return zel_upt::CreateCancelRequest(b).Union();
  });
  int cancel_result = -1;
  const auto started = std::chrono::steady_clock::now();
  {
    PedScript script({ped_keys("12"), [&] {
                        peer_->send(cancel_request);
                        const auto* answer = as_response(peer_->receive(5000));
                        if (answer != nullptr && answer->data_type() == ResponseData::CancelResponse) {
                          cancel_result = answer->result();
                        }
                      }});
    peer_->send(request_message(RequestData::GetPinBlockRequest, 30000, [](UptBuilder& b) {
      const auto pan = b.CreateString("6037991234567890");
      return zel_upt::CreateGetPinBlockRequest(b, 4, 4, pan, b.CreateString("Purchase")).Union();
    }));
    EXPECT_EQ(zel_pinpad_handle_request(1000), 0);
    EXPECT_TRUE(script.started());
  }
  // Read once the script has read the Cancel's answer: one reader at a time.
  answer_ = peer_->receive(2000);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s) << "ended by the Cancel, not timed out";
  EXPECT_EQ(cancel_result, 0);
  ASSERT_NE(answer(), nullptr);
  EXPECT_EQ(answer()->data_type(), ResponseData::GetPinBlockResponse);
  EXPECT_NE(answer()->result(), 0);
  const auto* cipher = answer()->data_as_GetPinBlockResponse()->cipher();
  ASSERT_NE(cipher, nullptr);
  EXPECT_EQ(zel_test_to_hex(cipher->data(), cipher->size()), "0000000000000000");
  EXPECT_EQ(sim_control_execute("ped"), "ok idle");
  EXPECT_EQ(g_pinpad_status, 0);
  sim_ped_set_pin_timeout_ms(0);
}

// The host's logon gives the PIN key and the data key the same bytes, and
// the terminal sends both on: a peer asking to decipher the PIN blocks the
// PED made under the data key must not get them back in clear.
TEST_F(PinpadServing, APinBlockThePedMadeIsNeverDecipheredForThePeer) {
  ASSERT_EQ(zel_config_set_number("configuration", "kmse", 1), 0);
  auto inject = [&](const Bytes& key, uint8_t type) {
    serve(request_message(RequestData::InjectWKRequest, 2000, [&](UptBuilder& b) {
      return zel_upt::CreateInjectWKRequest(b, b.CreateVector(key), type).Union();
    }));
    return answer() != nullptr ? answer()->result() : -1;
  };
  EXPECT_EQ(inject(kWorkingKeySent, 1), 0);
  EXPECT_EQ(inject(kWorkingKeySent, 2), 0);

  auto pin_block = [&] {
    PedScript script({ped_keys("1234E")});
    serve(request_message(RequestData::GetPinBlockRequest, 30000, [](UptBuilder& b) {
      const auto pan = b.CreateString("6037991234567890");
      return zel_upt::CreateGetPinBlockRequest(b, 4, 4, pan, b.CreateString("Purchase")).Union();
    }));
    EXPECT_TRUE(script.started());
    const auto* cipher = answer() != nullptr && answer()->result() == 0
                             ? answer()->data_as_GetPinBlockResponse()->cipher()
                             : nullptr;
    return cipher == nullptr ? Bytes() : Bytes(cipher->begin(), cipher->end());
  };
  const Bytes block = pin_block();
  ASSERT_EQ(block.size(), 8u);
  EXPECT_EQ(zel_test_to_hex(check_tdes(kWorkingKey, block, false).data(), 8), "04124D6EDCBA9876");

  auto decrypt = [&](const Bytes& data) {
    serve(request_message(RequestData::DecryptDataRequest, 1000, [&](UptBuilder& b) {
      return zel_upt::CreateDecryptDataRequest(b, 7, b.CreateVector(data)).Union();
    }));
    const auto* plain = answer()->data_as_DecryptDataResponse()->plain();
    return plain == nullptr ? std::string() : zel_test_to_hex(plain->data(), plain->size());
  };
  EXPECT_EQ(decrypt(block), "");
  EXPECT_EQ(answer()->result(), 222);
  // Nor hidden among other blocks, nor after the PED restarted.
  Bytes padded(8, 0x11);
  padded.insert(padded.end(), block.begin(), block.end());
  EXPECT_EQ(decrypt(padded), "");
  sim_ped_reset();
  EXPECT_EQ(decrypt(block), "");
  // Other data still deciphers under the data key.
  const Bytes clear = hex("0412AC89ABCDEF67");
  EXPECT_EQ(decrypt(check_tdes(kWorkingKey, clear, true)), "0412AC89ABCDEF67");
  const std::string log = read_data_file("debug.log");
  EXPECT_NE(log.find("decrypt refused"), std::string::npos);
}

// One block of the retail MAC under a zero vector is the MAC key's
// encipherment, as a PIN block is the PIN key's: a peer that could give the
// PIN key's value to the MAC key would try every PIN with GenerateMAC. The
// device refuses the second purpose in either order, also once the first
// value was overwritten and after a restart, and no candidate's MAC is the
// PIN block.
TEST_F(PinpadServing, AValueThatServedAsPinKeyNeverServesAsMacKey) {
  ASSERT_EQ(zel_config_set_number("configuration", "kmse", 1), 0);
  auto inject = [&](const Bytes& clear, uint8_t type) {
    serve(request_message(RequestData::InjectWKRequest, 2000, [&](UptBuilder& b) {
      return zel_upt::CreateInjectWKRequest(b, b.CreateVector(check_tdes(kMaster, clear, true)), type)
          .Union();
    }));
    return answer() != nullptr ? answer()->result() : -1;
  };
  const char* pan = "6037991234567890";
  auto pin_block = [&] {
    PedScript script({ped_keys("1234E")});
    serve(request_message(RequestData::GetPinBlockRequest, 30000, [&](UptBuilder& b) {
      return zel_upt::CreateGetPinBlockRequest(b, 4, 4, b.CreateString(pan), b.CreateString("Purchase"))
          .Union();
    }));
    const auto* cipher = answer() != nullptr ? answer()->data_as_GetPinBlockResponse() : nullptr;
    return cipher != nullptr && cipher->cipher() != nullptr
               ? Bytes(cipher->cipher()->begin(), cipher->cipher()->end())
               : Bytes();
  };
  int answered = 0;
  auto mac_of = [&](const Bytes& data) {
    serve(request_message(RequestData::GenerateMACRequest, 2000, [&](UptBuilder& b) {
      return zel_upt::CreateGenerateMACRequest(b, b.CreateVector(Bytes(8, 0)), b.CreateVector(data))
          .Union();
    }));
    if (answer() == nullptr || answer()->result() != 0) return Bytes();
    ++answered;
    const auto* mac = answer()->data_as_GenerateMACResponse()->mac();
    return Bytes(mac->begin(), mac->end());
  };
  // The clear format-0 block of a PIN over this PAN (field 0000799123456789).
  auto format0 = [](const std::string& pin) {
    std::string field = "04" + pin + std::string(14 - pin.size(), 'F');
    const Bytes pin_field = hex(field);
    const Bytes pan_field = hex("0000799123456789");
    Bytes block(8);
    for (size_t i = 0; i < 8; ++i) block[i] = pin_field[i] ^ pan_field[i];
    return block;
  };
  ASSERT_EQ(zel_test_to_hex(format0("1234").data(), 8), "04124D6EDCBA9876");

  // The peer's sequence: a MAC key of its own, then one value as PIN key and
  // as MAC key, a PIN typed, the MAC of every candidate.
  EXPECT_EQ(inject(kMacKey, 0), 0);
  EXPECT_EQ(inject(kWorkingKey, 1), 0);
  EXPECT_EQ(inject(kWorkingKey, 0), 222) << "the PIN key's value as MAC key";
  const Bytes block = pin_block();
  ASSERT_EQ(block.size(), 8u);
  for (int candidate = 1200; candidate < 1300; ++candidate) {
    const Bytes mac = mac_of(format0(std::to_string(candidate)));
    EXPECT_NE(mac, block) << "the MAC found the PIN " << candidate;
  }
  EXPECT_EQ(answered, 100) << "the MACs were computed, under the MAC key of its own";

  // The value the PIN key held keeps its purpose after it is overwritten,
  // and after a restart of the device.
  const Bytes other = hex("1111111111111111FEDCBA9876543210");
  EXPECT_EQ(inject(other, 1), 0);
  EXPECT_EQ(inject(kWorkingKey, 0), 222) << "the former PIN key as MAC key";
  sim_ped_reset();
  EXPECT_EQ(inject(kWorkingKey, 0), 222) << "after a restart";
  // The other order: a MAC key's value is no PIN key nor data key.
  EXPECT_EQ(inject(kMacKey, 1), 222);
  EXPECT_EQ(inject(kMacKey, 2), 222);
  // The PIN key and the data key may share a value, as a logon gives them.
  EXPECT_EQ(inject(other, 2), 0);
  const std::string listing = sim_control_execute("ped keys");
  const Bytes pin_check = check_tdes(kWorkingKey, Bytes(8, 0), true);
  EXPECT_EQ(listing.find("mac " + zel_test_to_hex(pin_check.data(), 3)), std::string::npos) << listing;
  EXPECT_NE(read_data_file("debug.log").find("key refused: its value serves another purpose (index 3)"),
            std::string::npos);
}

// The link authenticates nobody: what a peer sends never replaces the
// terminal's own files, and a package is installed only when its digest is
// the one the configuration names.
TEST_F(PinpadServing, TheTerminalsOwnFilesAndUncheckedPackagesAreRefused) {
  auto update = [&](const std::string& name, const std::string& contents) {
    serve(request_message(RequestData::UpdateRequest, 10000, [&](UptBuilder& b) {
      const auto text = b.CreateString(name);
      const auto bytes = b.CreateVector(reinterpret_cast<const uint8_t*>(contents.data()), contents.size());
      return zel_upt::CreateUpdateRequest(b, text, bytes, 1, 1).Union();
    }));
    return answer() != nullptr ? answer()->result() : -1;
  };
  const std::string database = read_data_file("config.db");
  ASSERT_FALSE(database.empty());
  for (const char* name : {"config.db", "CONFIG.DB", "config.db-journal", "deployment.conf",
                           "ped.keys", "tempfile"}) {
    EXPECT_EQ(update(name, "fourteen bytes"), 95) << name;
  }
  EXPECT_EQ(read_data_file("config.db"), database);
  std::string log = read_data_file("debug.log");
  EXPECT_NE(log.find("update refused: 'config.db' belongs to the terminal"), std::string::npos);

  const std::string package = "a package of the peer's choosing";
  auto installed = [] {
    const auto events = sim_power_events();
    return std::find(events.begin(), events.end(), "update zel.pkg") != events.end();
  };
  EXPECT_EQ(update("app.cap", package), 2) << "no digest named";
  ASSERT_EQ(zel_config_set_text("local", "pinpadpkg", "0000000000000000000000000000000000000000"), 0);
  EXPECT_EQ(update("app.cap", package), 2) << "another digest";
  EXPECT_FALSE(installed());
  EXPECT_FALSE(std::filesystem::exists(data_path("app.cap")));
  EXPECT_FALSE(std::filesystem::exists(data_path("tempfile")));
  log = read_data_file("debug.log");
  EXPECT_NE(log.find("update refused: no digest to check package 'app.cap' against"), std::string::npos);
  EXPECT_NE(log.find("update refused: package 'app.cap' is not the one expected"), std::string::npos);

  Bytes digest(EVP_MAX_MD_SIZE);
  unsigned digest_size = 0;
  ASSERT_EQ(EVP_Digest(package.data(), package.size(), digest.data(), &digest_size, EVP_sha1(), nullptr), 1);
  digest.resize(digest_size);
  ASSERT_EQ(zel_config_set_text("local", "pinpadpkg", zel_test_to_hex(digest.data(), digest.size()).c_str()), 0);
  peer_->send(request_message(RequestData::UpdateRequest, 10000, [&](UptBuilder& b) {
    const auto bytes = b.CreateVector(reinterpret_cast<const uint8_t*>(package.data()), package.size());
    return zel_upt::CreateUpdateRequest(b, b.CreateString("app.cap"), bytes, 1, 1).Union();
  }));
  zel_pinpad_handle_request(1000);
  EXPECT_TRUE(installed());
}

std::string sha1_hex(const std::string& data) {
  Bytes digest(EVP_MAX_MD_SIZE);
  unsigned size = 0;
  EXPECT_EQ(EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha1(), nullptr), 1);
  return zel_test_to_hex(digest.data(), size);
}

// The files that configure the terminal never come over the link: the
// peer's default.sql (naming its own package, copying the configuration out
// and attaching a file outside) is refused, and after a restart the
// package it named is still refused.
TEST_F(PinpadServing, ScriptsAndDatabasesNeverComeOverTheLink) {
  auto update = [&](const std::string& name, const std::string& contents) {
    serve(request_message(RequestData::UpdateRequest, 10000, [&](UptBuilder& b) {
      const auto text = b.CreateString(name);
      const auto bytes = b.CreateVector(reinterpret_cast<const uint8_t*>(contents.data()), contents.size());
      return zel_upt::CreateUpdateRequest(b, text, bytes, 1, 1).Union();
    }));
    return answer() != nullptr ? answer()->result() : -1;
  };
  const std::string expected(40, '0');
  ASSERT_EQ(zel_config_set_text("local", "pinpadpkg", expected.c_str()), 0);
  const std::string package = "the peer's own package";
  const std::string outside = home_;
  EXPECT_EQ(update("default.sql", hostile_default_script(outside, sha1_hex(package))), 95);
  for (const char* name : {"update.db", "menu.sql", "i18n-update.sql", "report_9.sql", "X.SQL",
                           "other.db", "tiny.tpl", "tmsmenu.zkg"}) {
    EXPECT_EQ(update(name, "INSERT INTO config VALUES\n('local', 'x', 'y');\n"), 95) << name;
    EXPECT_FALSE(std::filesystem::exists(data_path(name))) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(data_path("default.sql")));
  EXPECT_NE(read_data_file("debug.log").find("update refused: 'default.sql' configures the terminal"),
            std::string::npos);

  // The restart runs whatever default.sql the data directory holds.
  ASSERT_EQ(zel_config_close(), 0);
  ASSERT_EQ(zel_config_open(), 0);
  EXPECT_EQ(zel_config_execute_file("default.sql"), 0);
  char stored[64] = {};
  ASSERT_EQ(zel_config_get_text("local", "pinpadpkg", stored, sizeof stored), 0);
  EXPECT_EQ(stored, expected);
  EXPECT_FALSE(std::filesystem::exists(outside + "/copy.db"));
  EXPECT_FALSE(std::filesystem::exists(outside + "/attached.db"));
  EXPECT_EQ(update("app.cap", package), 2);
  const auto events = sim_power_events();
  EXPECT_EQ(std::find(events.begin(), events.end(), "update zel.pkg"), events.end());
}

// A link planted under the working file's name leads nowhere: the update
// writes a file of its own, the owner's alone, holding only the peer's bytes.
TEST_F(PinpadServing, AnUpdateWritesThroughNoPlantedLink) {
  auto part = [&](const std::string& name, const std::string& contents, bool first, bool last) {
    serve(request_message(RequestData::UpdateRequest, 10000, [&](UptBuilder& b) {
      const auto text = b.CreateString(name);
      const auto bytes = b.CreateVector(reinterpret_cast<const uint8_t*>(contents.data()), contents.size());
      return zel_upt::CreateUpdateRequest(b, text, bytes, first ? 1 : 0, last ? 1 : 0).Union();
    }));
    return answer() != nullptr ? answer()->result() : -1;
  };
  write_data_file("deployment.conf", "[keys]\nsecret = 1\n");
  const std::string outside = home_ + "/outside.txt";
  { std::ofstream(outside) << "outside"; }
  const std::string temp = data_path("tempfile");
  const struct {
    const char* what;
    std::function<int()> plant;
  } plants[] = {
      {"a link to deployment.conf", [&] { return symlink(data_path("deployment.conf").c_str(), temp.c_str()); }},
      {"a link outside", [&] { return symlink(outside.c_str(), temp.c_str()); }},
      {"a link to nothing yet", [&] { return symlink((home_ + "/planted.txt").c_str(), temp.c_str()); }},
      {"a second name of deployment.conf", [&] { return link(data_path("deployment.conf").c_str(), temp.c_str()); }},
  };
  for (const auto& plant : plants) {
    std::filesystem::remove(temp);
    ASSERT_EQ(plant.plant(), 0) << plant.what;
    EXPECT_EQ(part("note.txt", "first ", true, false), 0) << plant.what;
    // Planted again between the parts: the next part is refused.
    std::filesystem::remove(temp);
    ASSERT_EQ(plant.plant(), 0) << plant.what;
    EXPECT_EQ(part("note.txt", "second", false, true), 95) << plant.what;
    EXPECT_EQ(read_data_file("deployment.conf"), "[keys]\nsecret = 1\n") << plant.what;
    std::ifstream in(outside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "outside") << plant.what;
    EXPECT_FALSE(std::filesystem::exists(home_ + "/planted.txt")) << plant.what;
    EXPECT_FALSE(std::filesystem::exists(data_path("note.txt"))) << plant.what;
  }
  std::filesystem::remove(temp);
  EXPECT_EQ(part("note.txt", "first ", true, false), 0);
  EXPECT_EQ(part("note.txt", "second", false, true), 0);
  EXPECT_EQ(read_data_file("note.txt"), "first second");
  struct stat info {};
  ASSERT_EQ(stat(data_path("note.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The management download's name rule: a name with a NUL, a control
// character, '/', '\' or ".." is refused whole, never cut or written.
TEST_F(PinpadServing, UpdateNamesFollowTheDownloadsNameRule) {
  auto update = [&](const std::string& name) {
    serve(request_message(RequestData::UpdateRequest, 10000, [&](UptBuilder& b) {
      const auto text = b.CreateString(name.data(), name.size());
      const std::string contents = "data";
      const auto bytes = b.CreateVector(reinterpret_cast<const uint8_t*>(contents.data()), contents.size());
      return zel_upt::CreateUpdateRequest(b, text, bytes, 1, 1).Union();
    }));
    return answer() != nullptr ? answer()->result() : -1;
  };
  const std::string refused[] = {
      std::string("ok\0/../../x", 11), std::string("ok\0", 3), "line\nforged", "esc\x1b[2J",
      "back\\slash", "del\x7f", "tab\tname", "../x", "a/b", "x..y", "",
  };
  for (const std::string& name : refused) {
    EXPECT_EQ(update(name), 95) << zel_test_to_hex(reinterpret_cast<const uint8_t*>(name.data()), name.size());
  }
  EXPECT_FALSE(std::filesystem::exists(data_path("ok")));
  EXPECT_FALSE(std::filesystem::exists(home_ + "/x"));
  const std::string log = read_data_file("debug.log");
  EXPECT_EQ(log.find("forged"), std::string::npos) << "a refused name reaches no log line";
  EXPECT_EQ(log.find("\x1b"), std::string::npos);
  EXPECT_EQ(update("plain-name.txt"), 0);
  EXPECT_EQ(update(std::string(40, 'n')), 0) << "the link's own length limit";
}

// ListFiles gives no digest of the terminal's secret files: deployment data
// (keys, passwords), the PED's key store, the databases.
TEST_F(PinpadServing, ListFilesLeavesTheSecretFilesOut) {
  write_data_file("deployment.conf", "[keys]\nsecret = 1\n");
  write_data_file("ped.keys", "0 1 00\n");
  write_data_file("report.db", "rows");
  write_data_file("other.db", "rows");
  write_data_file("tmsbuff.zel", "part");
  write_data_file("note.txt", "public");
  serve(request_message(RequestData::ListFilesRequest, 10000, [](UptBuilder& b) {
    return zel_upt::CreateListFilesRequest(b).Union();
  }));
  ASSERT_NE(answer(), nullptr);
  EXPECT_EQ(answer()->result(), 0);
  const auto* files = answer()->data_as_ListFilesResponse()->files();
  ASSERT_NE(files, nullptr);
  std::vector<std::string> names;
  for (const auto* file : *files) names.push_back(file->name()->str());
  EXPECT_NE(std::find(names.begin(), names.end(), "note.txt"), names.end());
  for (const char* secret : {"deployment.conf", "ped.keys", "config.db", "i18n.db", "report.db",
                             "other.db", "tmsbuff.zel"}) {
    EXPECT_EQ(std::find(names.begin(), names.end(), secret), names.end()) << secret;
  }
}

// Once a PIN entry or a cancel has been answered the pin pad shows its own
// idle screen again, not the PIN prompt or its empty box.
TEST_F(PinpadServing, ThePinPadGoesBackToItsIdleScreenAfterAPinOrACancel) {
  zel_widget_splash();
  const std::vector<uint32_t> idle = screen_rows(0, 240);
  ASSERT_EQ(zel_config_set_number("configuration", "kmse", 1), 0);
  ASSERT_EQ(ped_write_pin_key(0, 5, 16, kWorkingKeySent.data()), 0);
  const auto pin_request = [] {
    return request_message(RequestData::GetPinBlockRequest, 30000, [](UptBuilder& b) {
      const auto pan = b.CreateString("6037991234567890");
      const auto text = b.CreateString("Purchase");
      return zel_upt::CreateGetPinBlockRequest(b, 4, 4, pan, text).Union();
    });
  };
  {
    PedScript script({ped_keys("1234E")});
    serve(pin_request());
  }
  ASSERT_NE(answer(), nullptr);
  EXPECT_EQ(answer()->result(), 0);
  EXPECT_EQ(screen_rows(0, 240), idle) << "after a PIN";

  zel_widget_show_message_ex("Purchase", "Enter the PIN", nullptr, nullptr, 0, 0, 0);
  ASSERT_NE(screen_rows(0, 240), idle);
  serve(request_message(RequestData::CancelRequest, 1000, [](UptBuilder& b) {
    return zel_upt::CreateCancelRequest(b).Union();
  }), ZEL_CANCELLED);
  EXPECT_EQ(screen_rows(0, 240), idle) << "after a cancel";
}

// After a purchase the terminal shows its progress and the result on the pin
// pad, then clears it with an empty message: the pin pad is back on its idle
// screen then, as after a cancel.
TEST_F(PinpadServing, AnEmptyMessageAfterTheResultReturnsThePinPadToItsIdleScreen) {
  zel_widget_splash();
  const std::vector<uint32_t> idle = screen_rows(0, 240);
  const auto show = [](const char* title, const char* message) {
    return request_message(RequestData::ShowMessageRequest, 1000, [=](UptBuilder& b) {
      const auto message_text = b.CreateString(message);
      const auto title_text = b.CreateString(title);
      return zel_upt::CreateShowMessageRequest(b, message_text, title_text).Union();
    });
  };
  serve(show("", "Processing"));
  EXPECT_NE(screen_rows(0, 240), idle) << "the progress text";
  serve(show("Purchase", "603799******7890\nApproved\n150,000 Rials"));
  EXPECT_NE(screen_rows(0, 240), idle) << "the result";
  serve(show("", ""));
  ASSERT_NE(answer(), nullptr);
  EXPECT_EQ(answer()->result(), 0);
  EXPECT_EQ(answer()->data_type(), ResponseData::ShowMessageResponse);
  EXPECT_EQ(screen_rows(0, 240), idle) << "after the terminal cleared the pin pad";
}

// While the PIN is asked on the pin pad the terminal's screen says where to
// type it, not only "please wait".
TEST_F(PinpadServing, TheTerminalSaysThePinIsAskedOnThePinPad) {
  ASSERT_EQ(zel_config_set_number("financial", "pinactivate", 1), 0);
  ASSERT_EQ(zel_pinpad_is_active(), 1);
  zel_widget_wait_message(text_of("lotfan montazer bemanid").c_str(),
                          text_of("ramz ra dar pinpad vared konid").c_str());
  const std::vector<uint32_t> expected = screen_rows(0, 240);
  std::vector<uint32_t> shown;
  const std::string pin_answer =
      response_message(ResponseData::GetPinBlockResponse, 0, [](UptBuilder& b) {
        const Bytes cipher(8, 0x11);
        return zel_upt::CreateGetPinBlockResponse(b, b.CreateVector(cipher)).Union();
      });
  std::thread peer([&] {
    const std::string request = peer_->receive();
    shown = screen_rows(0, 240);
    if (!request.empty()) peer_->send(pin_answer);
  });
  uint8_t block[8] = {};
  const ResultCode result =
      zel_enc_GetPinEx("Purchase", "", "6037991234567890", block, 0, 4, 4, 0, 0, 5);
  peer.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(shown, expected);
}

TEST_F(PinpadServing, MessagesAndQuestionsAreShownAndAnswered) {
  serve(request_message(RequestData::ShowMessageRequest, 1000, [](UptBuilder& b) {
    const auto message = b.CreateString("Sending");
    const auto title = b.CreateString("Purchase");
    return zel_upt::CreateShowMessageRequest(b, message, title).Union();
  }));
  ASSERT_NE(answer(), nullptr);
  EXPECT_EQ(answer()->result(), 0);
  EXPECT_EQ(answer()->data_type(), ResponseData::ShowMessageResponse);

  auto ask = [&](uint64_t timeout) {
    serve(request_message(RequestData::GetDataRequest, timeout, [](UptBuilder& b) {
      return zel_upt::CreateGetDataRequest(b, b.CreateString("Amount 1000?"), 1).Union();
    }));
  };
  for (const char* keys : {"5E", "1C"}) {
    {
      // Only enter and cancel count.
      InputScript script({type_keys(keys)});
      ask(3000);
    }
    EXPECT_EQ(answer()->result(), 0);
    EXPECT_EQ(answer()->data_as_GetDataResponse()->key(), keys[1]);
  }
  ask(200);
  EXPECT_EQ(answer()->result(), 10);
}

TEST_F(PinpadServing, FilesAreListedAndUpdatedWholeOrNotAtAll) {
  auto part = [&](const std::string& name, const std::string& contents, bool first, bool last) {
    return serve(request_message(RequestData::UpdateRequest, 10000, [&](UptBuilder& b) {
      const auto text = b.CreateString(name);
      const auto bytes = b.CreateVector(reinterpret_cast<const uint8_t*>(contents.data()), contents.size());
      return zel_upt::CreateUpdateRequest(b, text, bytes, first ? 1 : 0, last ? 1 : 0).Union();
    }));
  };
  auto result = [&] { return answer() != nullptr ? answer()->result() : -1; };

  write_data_file("app.bin", "old version");
  part("app.bin", "new ", true, false);
  EXPECT_EQ(result(), 0);
  EXPECT_STREQ(answer()->log()->c_str(), "updating file 'app.bin', length: 4, first_part: 1, last_part: 0");
  EXPECT_EQ(read_data_file("app.bin"), "old version") << "kept until the last part";
  part("app.bin", "ver", false, false);
  part("app.bin", "sion", false, true);
  EXPECT_EQ(result(), 0);
  EXPECT_STREQ(answer()->log()->c_str(), "update file 'app.bin'");
  EXPECT_EQ(read_data_file("app.bin"), "new version");
  EXPECT_FALSE(std::filesystem::exists(data_path("tempfile")));

  // A second part that cannot be written: 95, the old file whole.
  part("app.bin", "broken ", true, false);
  std::filesystem::remove(data_path("tempfile"));
  std::filesystem::create_directory(data_path("tempfile"));
  part("app.bin", "off", false, true);
  EXPECT_EQ(result(), 95);
  EXPECT_STREQ(answer()->log()->c_str(), "Cannot write 'app.bin'");
  EXPECT_EQ(read_data_file("app.bin"), "new version");
  std::filesystem::remove_all(data_path("tempfile"));
  part("app.bin", "no first part", false, true);
  EXPECT_EQ(result(), 95);

  // Names outside the data directory, or too long, are refused.
  for (const std::string& name : {std::string("../x"), std::string("a/b"), std::string(""),
                                  std::string(41, 'n'), std::string("x..y")}) {
    part(name, "data", true, true);
    EXPECT_EQ(result(), 95) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(data_dir_ + "/../x"));
  part(std::string(40, 'n'), "data", true, true);
  EXPECT_EQ(result(), 0);

  // A picture redraws the background and is answered.
  part("back.jpg", read_data_file("PcPos.jpg"), true, true);
  EXPECT_EQ(result(), 0);

  // The listing: every regular file with 20 upper-case digits of its SHA-1.
  serve(request_message(RequestData::ListFilesRequest, 10000, [](UptBuilder& b) {
    return zel_upt::CreateListFilesRequest(b).Union();
  }));
  ASSERT_NE(answer(), nullptr);
  EXPECT_EQ(answer()->result(), 0);
  const auto* files = answer()->data_as_ListFilesResponse()->files();
  ASSERT_NE(files, nullptr);
  bool listed = false;
  for (const auto* file : *files) {
    EXPECT_EQ(file->checksum()->size(), 20u);
    if (file->name()->str() == "app.bin") {
      listed = true;
      EXPECT_EQ(file->length(), 11u);
      // SHA-1("new version"), its first 10 bytes.
      EXPECT_STREQ(file->checksum()->c_str(), "AA4697E513E67A8113F3");
    }
  }
  EXPECT_TRUE(listed);
}

TEST_F(PinpadLink, ListedFilesReachTheCallerCutToTheirFields) {
  const std::string long_name(45, 'L');
  const std::string answer = response_message(ResponseData::ListFilesResponse, 0, [&](UptBuilder& b) {
    std::vector<flatbuffers::Offset<zel_upt::FileInfo>> files;
    files.push_back(zel_upt::CreateFileInfo(b, b.CreateString(long_name),
                                            b.CreateString("0123456789ABCDEF0123EXTRA"), 0x100000005ull));
    files.push_back(zel_upt::CreateFileInfo(b, b.CreateString("b"), b.CreateString("AB"), 7));
    files.push_back(zel_upt::CreateFileInfo(b, b.CreateString("c"), b.CreateString("CD"), 8));
    return zel_upt::CreateListFilesResponse(b, b.CreateVector(files)).Union();
  });
  PinpadFileEntry entries[2] = {};
  uint32_t count = 99;
  EXPECT_EQ(exchange([&] { return zel_pinpad_list_files(entries, 2, &count, 1000); },
                     [&](const std::string&) { return answer; }),
            0);
  EXPECT_EQ(count, 2u) << "no more than the caller's room";
  EXPECT_EQ(std::string(entries[0].name), long_name.substr(0, 40));
  EXPECT_STREQ(entries[0].checksum, "0123456789ABCDEF0123");
  EXPECT_EQ(entries[0].length, 5u);
  EXPECT_STREQ(entries[1].name, "b");

  // No vector and an empty one both mean no files.
  for (bool empty_vector : {false, true}) {
    const std::string none = response_message(ResponseData::ListFilesResponse, 0, [&](UptBuilder& b) {
      if (!empty_vector) return zel_upt::CreateListFilesResponse(b).Union();
      return zel_upt::CreateListFilesResponse(b, b.CreateVector(std::vector<flatbuffers::Offset<zel_upt::FileInfo>>())).Union();
    });
    count = 99;
    EXPECT_EQ(exchange([&] { return zel_pinpad_list_files(entries, 2, &count, 1000); },
                       [&](const std::string&) { return none; }),
              0);
    EXPECT_EQ(count, 0u);
  }
}

}  // namespace
