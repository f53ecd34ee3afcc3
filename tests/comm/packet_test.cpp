#include "comm/packet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comm/network.h"
#include "comm/socket.h"
#include "core/debug.h"
#include "core/thread_manager.h"
#include "platform/sim.h"
#include "security/keys.h"
#include "storage/config.h"
#include "support/peers.h"
#include "support/switch_sim.h"
#include "support/voriso_fields.h"
#include "support/zel_test.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Fields = std::map<uint32_t, std::string>;  // field number -> upper-case hex

constexpr const char* kC = "configuration";
constexpr const char* kSerial = "SRLXQ98";

Fields read_fields(const uint8_t* m, uint32_t n) { return zel_test_voriso_fields(m, n); }

std::unique_ptr<TransactionRequest> new_request(uint32_t type) {
  auto r = std::make_unique<TransactionRequest>();
  r->type = type;
  std::strcpy(r->terminal_code, "987");
  std::strcpy(r->merchant_code, "250");
  std::strcpy(r->serial_number, kSerial);
  return r;
}

// The configuration open, the keys in the software store under the default
// keys of the simulated device's serial, the shipped deployment data.
class Packet : public ZelConfigTest {
 protected:
  void SetUp() override {
    ZelConfigTest::SetUp();
    zel_debug_init();
    ASSERT_EQ(zel_debug_set_output(ZEL_LOG_FILE), 0);
    ASSERT_EQ(zel_test_software_keys(data_dir_, kSerial), 0);
  }
  void TearDown() override {
    zel_enc_reset_state();
    zel_debug_close();
    ZelConfigTest::TearDown();
  }

  static Fields fill(const TransactionRequest& r) {
    uint8_t buffer[4096];
    uint32_t length = 0;
    EXPECT_EQ(zel_packet_fill(&r, buffer, sizeof buffer, &length, nullptr), 0);
    return read_fields(buffer, length);
  }
  std::string log() const { return read_data_file("debug.log"); }
};

TEST_F(Packet, PurchaseFieldsAndDates) {
  auto r = new_request(33);
  r->sequence = 12;
  std::strcpy(r->amount, "150000");
  r->date_time = zel_test_datetime(2014, 1, 1, 0, 0, 10);
  const Fields f = fill(*r);
  ASSERT_FALSE(f.empty());
  EXPECT_EQ(f.at(0), "20");
  EXPECT_EQ(f.at(2), "000C");
  EXPECT_EQ(f.at(3), "0000000A");
  EXPECT_EQ(f.at(5), "000003DB");
  EXPECT_EQ(f.at(7), "FF53524C58513938");
  EXPECT_EQ(f.at(8), "0000");
  EXPECT_EQ(f.at(9), "150000");
  EXPECT_EQ(f.at(13), "000000FA");
  EXPECT_EQ(f.at(14), "016C");
  EXPECT_EQ(f.at(15), "0000");
  EXPECT_EQ(f.count(4) + f.count(6) + f.count(20) + f.count(26) + f.count(36), 0u);
}

TEST_F(Packet, NumbersKeepTheirLowBytesAndOddDigitCountsALeadingZero) {
  struct Case {
    uint32_t sequence;
    const char* serial;
    const char* amount;
    const char* stan;
    const char* field7;
    const char* field9;
  } cases[] = {
      {70000, "357", "1234567", "1170", "0357", "01234567"},
      {65535, "SRLXQ98", "5", "FFFF", "FF53524C58513938", "05"},
      {1, "0123456789", "10", "0001", "0123456789", "10"},
  };
  for (const Case& c : cases) {
    auto r = new_request(33);
    r->sequence = c.sequence;
    std::strcpy(r->serial_number, c.serial);
    std::strcpy(r->amount, c.amount);
    const Fields f = fill(*r);
    ASSERT_FALSE(f.empty()) << c.serial;
    EXPECT_EQ(f.at(2), c.stan) << c.sequence;
    EXPECT_EQ(f.at(7), c.field7) << c.serial;
    EXPECT_EQ(f.at(9), c.field9) << c.amount;
  }
}

TEST_F(Packet, Track2PackingAndItsRefusals) {
  struct Case {
    const char* track2;
    ResultCode result;
    const char* bytes;
  } cases[] = {
      {";123=45678", 0, "0123AAB456"},
      {";6037991234567890=25121012345678", 0, "6037991234567890AA251210123456"},
      {";12=4567", 0, "12AA45"},
      {";123=45", 0, "0123AA"},   // nothing but the two trailing characters
      {";123=4", 2, ""},          // one character after the separator
      {";1234567890", 2, ""},     // no separator
      {"=12345", 2, ""},          // the separator is the sentinel's place
      {";12A4=4567", 2, ""},      // a letter in the card number
      {"", 2, ""},
  };
  for (const Case& c : cases) {
    uint8_t out[64];
    uint16_t length = 99;
    EXPECT_EQ(zel_packet_voriso_pack_track2(c.track2, out, sizeof out, &length), c.result)
        << c.track2;
    EXPECT_EQ(zel_test_to_hex(out, c.result == 0 ? length : 0), c.bytes) << c.track2;
    if (c.result != 0) {
      EXPECT_EQ(length, 0) << c.track2;
    }
  }
  uint8_t small[4];
  uint16_t length = 0;
  EXPECT_EQ(zel_packet_voriso_pack_track2(";123=45678", small, sizeof small, &length), 2);

  auto r = new_request(33);
  std::strcpy(r->track2, ";123=45678");
  EXPECT_EQ(fill(*r).at(4), "0123AAB456");
  // A track the field cannot take fails the fill: nothing is packed.
  std::strcpy(r->track2, ";1234567890");
  uint8_t buffer[512];
  uint32_t packed = 7;
  EXPECT_NE(zel_packet_fill(r.get(), buffer, sizeof buffer, &packed, nullptr), 0);
  EXPECT_EQ(packed, 0u);
}

TEST_F(Packet, TheLastSourceOfAFieldWins) {
  // Split-settlement data replace the bill identifier in field 27 unless
  // "voriso2e" sends them in field 38.
  auto r = new_request(33);
  std::strcpy(r->bill_id, "1234567");
  r->multipay_data_length = 3;
  std::memcpy(r->multipay_data, "\x01\x02\x03", 3);
  Fields f = fill(*r);
  EXPECT_EQ(f.at(27), "010203");
  EXPECT_EQ(f.count(38), 0u);
  ASSERT_EQ(zel_config_set_number(kC, "voriso2e", 1), 0);
  f = fill(*r);
  EXPECT_EQ(f.at(27), "01234567");
  EXPECT_EQ(f.at(38), "010203");

  // Three vouchers: the count in field 27, the voucher's price in 28; a
  // mobile number takes field 27 over.
  auto v = new_request(37);
  v->item_count = 3;
  std::strcpy(v->unit_amount, "50000");
  std::strcpy(v->company_id, "9935");
  f = fill(*v);
  EXPECT_EQ(f.at(0), "24");
  EXPECT_EQ(f.at(27), "03");
  EXPECT_EQ(f.at(28), "0000C350");
  EXPECT_EQ(f.at(16), "000026CF");   // "ecmtn" default 9935
  ASSERT_EQ(zel_config_set_number(kC, "ecmtn", 1234), 0);
  std::strcpy(v->mobile_number, "09121234567");
  f = fill(*v);
  EXPECT_EQ(f.at(27), "009121234567");
  EXPECT_EQ(f.at(16), "000004D2");

  // A confirmation carries message type 20 and no last sequence number.
  auto c = new_request(289);
  c->reversed_sequence = 5;
  f = fill(*c);
  EXPECT_EQ(f.at(0), "14");
  EXPECT_EQ(f.count(8), 0u);
  EXPECT_EQ(f.at(24), "0005");

  // A contactless reversal names its entry code after "071,".
  auto t = new_request(8859);
  std::strcpy(t->quenlor_card.entry_code, "10");
  f = fill(*t);
  EXPECT_EQ(f.at(0), "40");
  EXPECT_EQ(f.at(31), "3037312C3130");
}

TEST_F(Packet, MessageTypesByTransactionType) {
  const std::map<uint32_t, uint8_t> cases = {
      {33, 32}, {131, 130}, {65, 64}, {39, 38}, {233, 232}, {289, 20}, {299, 20}, {39322, 20},
      {114, 130}, {294, 60}, {296, 82}, {8857, 32}, {8858, 38}, {8859, 64}, {10649, 40},
      {12697, 48}, {12699, 124}, {32153, 124}, {14745, 56}, {39321, 152}, {0, 0}, {34, 0},
      {4144, 0}};
  for (const auto& [type, mti] : cases) EXPECT_EQ(zel_packet_voriso_get_mti(type), mti) << type;
}

TEST_F(Packet, AValueTooLongForItsFieldIsNeitherSignedNorPacked) {
  auto r = new_request(33);
  std::memset(r->extra_info, 'x', 300);   // field 33 carries at most 255 bytes
  uint8_t buffer[1024];
  std::memset(buffer, 0xEE, sizeof buffer);
  uint32_t length = 5;
  EXPECT_NE(zel_packet_fill(r.get(), buffer, sizeof buffer, &length, nullptr), 0);
  EXPECT_EQ(length, 0u);
  // A PIN block that is not 16 hexadecimal characters fails it as well.
  auto p = new_request(33);
  std::strcpy(p->pin_block, "12345678ABCDEFG0");
  EXPECT_NE(zel_packet_fill(p.get(), buffer, sizeof buffer, &length, nullptr), 0);
  std::strcpy(p->pin_block, "0123456789abcdef");
  EXPECT_EQ(fill(*p).at(6), "0123456789ABCDEF");
  EXPECT_EQ(log().find("0123456789"), std::string::npos);

  // A middleware body that leaves the message longer than the frame's 2-byte
  // length and the MAC's 16-bit span is refused; a shorter one packs.
  auto m = new_request(193);
  std::vector<uint8_t> big(70000);
  for (uint32_t body : {65535u, 65000u}) {
    m->chm_request_length = body;
    const ResultCode result =
        zel_packet_fill(m.get(), big.data(), static_cast<uint32_t>(big.size()), &length, nullptr);
    EXPECT_EQ(result == 0, body == 65000u) << body;
    EXPECT_EQ(length > 65000u, body == 65000u) << body;
  }
}

TEST(PacketHeader, TheThreeFormsByteForByte) {
  struct Case {
    uint32_t connection_type;
    uint32_t nii;
    const char* header;
  } cases[] = {
      {1, 0, "0078"},
      {1, 3, "007F600003000000" "78"},
      {4, 123, "007F600123000000" "78"},
      {3, 0, "6000000000" "0078"},
      {3, 3, "6000030000" "0078"},
  };
  for (const Case& c : cases) {
    const uint32_t length = zel_packet_voriso_header_length(c.connection_type, c.nii);
    uint8_t frame[16] = {};
    zel_packet_voriso_add_header(frame, 120, c.nii, c.connection_type);
    EXPECT_EQ(zel_test_to_hex(frame, length), c.header) << c.connection_type << " " << c.nii;
    EXPECT_EQ(length + 120, std::strlen(c.header) / 2 + 120);
  }
}

TEST(PacketValidate, TypeSequenceAndKeySerial) {
  struct Case {
    uint32_t request_type;
    uint32_t answer_type;
    uint32_t answer_sequence;
    ResultCode result;
  } cases[] = {
      {33, 33, 12, 0},  {33, 33, 13, 2},  {33, 39, 12, 2},   {33, 51, 12, 0},
      {289, 21, 99, 0}, {289, 20, 12, 2}, {289, 289, 12, 2}, {65, 65, 77, 0},
      {65, 33, 12, 2},  {17, 200, 12, 0}, {17, 200, 13, 2},  {296, 0, 1, 0},
      // Types above 255: the answer byte that belongs to the message type
      // sent (10649 goes out as 40 and is answered 41).
      {10649, 41, 12, 0}, {10649, 40, 12, 2}, {12697, 49, 12, 0}, {12697, 33, 12, 2},
      {39321, 153, 12, 0}, {14745, 57, 12, 0}, {14745, 57, 13, 2}, {32153, 125, 99, 0},
  };
  for (const Case& c : cases) {
    auto request = std::make_unique<TransactionRequest>();
    auto answer = std::make_unique<TransactionRecord>();
    request->type = c.request_type;
    request->sequence = 12;
    answer->type = c.answer_type;
    answer->sequence = c.answer_sequence;
    EXPECT_EQ(zel_packet_validate(request.get(), answer.get()), c.result)
        << c.request_type << " answered " << c.answer_type << " stan " << c.answer_sequence;
  }
  auto request = std::make_unique<TransactionRequest>();
  auto answer = std::make_unique<TransactionRecord>();
  request->type = answer->type = 33;
  request->sequence = answer->sequence = 1;
  request->dukpt = 1;
  std::memcpy(request->ksn, "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A", 10);
  EXPECT_EQ(zel_packet_validate(request.get(), answer.get()), 2);
  std::memcpy(answer->answer_ksn, request->ksn, 10);
  EXPECT_EQ(zel_packet_validate(request.get(), answer.get()), 0);
  answer->answer_ksn[9] ^= 1;
  EXPECT_EQ(zel_packet_validate(request.get(), answer.get()), 2);
}

// Exchanges over a LAN handle on loopback: with a plain peer for the frame
// and against the payment-switch simulator.
class PacketExchange : public Packet {
 protected:
  void SetUp() override {
    Packet::SetUp();
    zel_thread_manager_reset_state();
    zel_network_set_active_type(ZEL_COMM_LAN);
    zel_config_set_text(kC, "fsip", "127.0.0.1");
  }
  void TearDown() override {
    if (handle_ != nullptr) zel_network_destroy(handle_);
    zel_socket_close(peer_);
    zel_socket_close(listener_);
    zel_thread_manager_reset_state();
    Packet::TearDown();
  }

  void connect_to(uint16_t port, uint32_t nii) {
    zel_config_set_number(kC, "fsp", port);
    handle_ = zel_network_create(ZEL_DEST_FINANCIAL, 0);
    ASSERT_NE(handle_, nullptr);
    for (int i = 0; i < 10000 && zel_network_connect_sync(handle_) == 0; ++i) {
    }
    ASSERT_EQ(zel_network_connect_successful(handle_), 0);
    handle_->nii = nii;
    handle_->receive_timeout = 3000;
  }
  // A plain peer on a free port that the handle connects to.
  void connect_to_peer(uint32_t nii) {
    uint16_t port = 0;
    listener_ = zel_test_listen(&port);
    ASSERT_GE(listener_, 0);
    connect_to(port, nii);
    peer_ = zel_test_accept(listener_);
    ASSERT_GE(peer_, 0);
  }
  std::string peer_reads(uint32_t count) {
    uint8_t got[512] = {};
    uint32_t size = count;
    if (zel_socket_receive(peer_, got, &size, 2000, 0) != 0) return "";
    return zel_test_to_hex(got, size);
  }
  void peer_writes(const Bytes& bytes) {
    ASSERT_EQ(zel_socket_send(peer_, bytes.data(), static_cast<uint32_t>(bytes.size()), 2000, 0), 0);
  }

  // Sends the request and receives its answer into a record prepared as
  // the engine prepares it; the receive's result.
  ResultCode exchange(const TransactionRequest& request, TransactionRecord* answer) {
    const ResultCode sent = zel_packet_send(handle_, &request);
    if (sent != 0) return static_cast<ResultCode>(1000 + sent);
    answer->type = request.type;
    answer->sequence = request.sequence;
    answer->network_type = request.network_type;
    return zel_packet_receive(handle_, answer);
  }

  NetworkHandle* handle_ = nullptr;
  int32_t listener_ = -1;
  int32_t peer_ = -1;
};

TEST_F(PacketExchange, SendFramesByTheHandlesNiiAndTheRequestsType) {
  connect_to_peer(3);
  auto r = new_request(33);
  r->sequence = 12;
  r->network_type = ZEL_COMM_LAN;
  ASSERT_EQ(zel_packet_send(handle_, r.get()), 0);
  const std::string head = peer_reads(9);
  ASSERT_EQ(head.size(), 18u);
  EXPECT_EQ(head.substr(4, 10), "6000030000");
  const uint32_t inner = static_cast<uint32_t>(std::stoul(head.substr(14, 4), nullptr, 16));
  EXPECT_EQ(std::stoul(head.substr(0, 4), nullptr, 16), inner + 7);
  const std::string message = peer_reads(inner);
  EXPECT_EQ(message.size(), inner * 2);
  EXPECT_EQ(message.substr(0, 2), "20");
  // The frame dump shows the header only: the message goes through the
  // packer's masked dump.
  EXPECT_NE(log().find("Send message Size: " + std::to_string(9 + inner)), std::string::npos);
}

TEST_F(PacketExchange, BrokenHeadersAreRefusedAndLeaveTheRecordAlone) {
  struct Case {
    uint32_t nii;
    Bytes bytes;
  } cases[] = {
      {0, {0x00}},                               // one byte, then the peer closes
      {3, {0x00, 0x10, 0x60, 0x00}},             // a short NII header
      {0, {0x00, 0x00}},                          // a message of no bytes
      {0, {0x00, 0x03, 0x01, 0x02, 0x03}},       // shorter than its MAC
  };
  for (const Case& c : cases) {
    connect_to_peer(c.nii);
    peer_writes(c.bytes);
    zel_socket_close(peer_);
    peer_ = -1;
    auto answer = std::make_unique<TransactionRecord>();
    answer->type = 33;
    answer->sequence = 4;
    const ResultCode result = zel_packet_receive(handle_, answer.get());
    EXPECT_EQ(result, 173) << zel_test_to_hex(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(answer->response_code, 0u);
    EXPECT_EQ(answer->sequence, 4u);
    zel_network_destroy(handle_);
    handle_ = nullptr;
    zel_socket_close(listener_);
    listener_ = -1;
  }
}

TEST_F(PacketExchange, UncheckedTypesSkipTheMacAndAnAnswerThatDoesNotUnpackIs190) {
  struct Case {
    uint32_t type;
    Bytes frame;
    ResultCode result;
    uint32_t sequence;
  } cases[] = {
      // Type 133 answered: field 2 = 9, any last 4 bytes.
      {133, {0x00, 0x0C, 0x86, 0x40, 0, 0, 0, 0x01, 0x00, 0x09, 0xDE, 0xAD, 0xBE, 0xEF}, 0, 9},
      // The bitmap names field 2, whose bytes are missing.
      {133, {0x00, 0x07, 0x86, 0x40, 0, 0, 0, 0x00, 0x00}, 190, 4},
      // A checked type with a wrong MAC never reaches the extraction.
      {33, {0x00, 0x0C, 0x21, 0x40, 0, 0, 0, 0x01, 0x00, 0x09, 0xDE, 0xAD, 0xBE, 0xEF}, 180, 4},
  };
  for (const Case& c : cases) {
    connect_to_peer(0);
    peer_writes(c.frame);
    auto answer = std::make_unique<TransactionRecord>();
    answer->type = c.type;
    answer->sequence = 4;
    EXPECT_EQ(zel_packet_receive(handle_, answer.get()), c.result) << c.type;
    if (c.result != 190) {
      EXPECT_EQ(answer->sequence, c.sequence) << c.type;
    }
    zel_network_destroy(handle_);
    handle_ = nullptr;
    for (int32_t* fd : {&peer_, &listener_}) {
      zel_socket_close(*fd);
      *fd = -1;
    }
  }
}

// A MAC that cannot be computed (here: the working MAC key is missing) is
// no MAC of eight zero bytes: the request does not leave, and an answer
// ending in zeros fails its check with 501, "logon needed".
TEST_F(PacketExchange, MacThatCannotBeComputedFailsTheSendAndTheCheck) {
  connect_to_peer(0);
  auto r = new_request(33);
  r->sequence = 12;
  r->network_type = ZEL_COMM_LAN;
  r->key_type = ZEL_KEY_TYPE_WORKING;   // only the default keys are stored
  EXPECT_NE(zel_packet_send(handle_, r.get()), 0);
  uint8_t got[16] = {};
  uint32_t size = sizeof got;
  EXPECT_NE(zel_socket_receive(peer_, got, &size, 300, 0), 0);
  EXPECT_EQ(size, 0u) << "nothing left";
  EXPECT_NE(log().find("MAC of the request refused"), std::string::npos);

  peer_writes({0x00, 0x0C, 0x21, 0x40, 0, 0, 0, 0x01, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00});
  auto answer = std::make_unique<TransactionRecord>();
  answer->type = 33;
  answer->sequence = 12;
  answer->key_type = ZEL_KEY_TYPE_WORKING;
  EXPECT_EQ(zel_packet_receive(handle_, answer.get()), 180);
  EXPECT_EQ(answer->response_code, 501u);
  EXPECT_NE(log().find("MAC of the answer cannot be computed"), std::string::npos);
}

class SwitchExchange : public PacketExchange {
 protected:
  void SetUp() override {
    PacketExchange::SetUp();
    sim_ = std::make_unique<SwitchSimulator>(data_path("deployment.conf"),
                                             data_path("switch.log"));
    ASSERT_TRUE(sim_->ok());
    connect_to(sim_->port(), 0);
  }
  void TearDown() override {
    sim_.reset();
    PacketExchange::TearDown();
  }
  std::unique_ptr<TransactionRequest> purchase(uint32_t sequence) {
    auto r = new_request(33);
    r->sequence = sequence;
    r->network_type = ZEL_COMM_LAN;
    std::strcpy(r->amount, "150000");
    std::strcpy(r->track2, ";6037991234567890=25121012345678");
    std::strcpy(r->pin_block, "0123456789ABCDEF");
    r->date_time = zel_test_datetime(2026, 12, 26, 10, 0, 0);
    return r;
  }
  std::string sim_log() const { return read_data_file("switch.log"); }

  std::unique_ptr<SwitchSimulator> sim_;
};

TEST_F(SwitchExchange, LogonGivesWorkingKeysThatSignWhatFollows) {
  auto logon = new_request(131);
  logon->sequence = 1;
  logon->network_type = ZEL_COMM_LAN;
  auto answer = std::make_unique<TransactionRecord>();
  ASSERT_EQ(exchange(*logon, answer.get()), 0);
  EXPECT_EQ(zel_packet_validate(logon.get(), answer.get()), 0);
  EXPECT_EQ(answer->response_code, 0u);
  EXPECT_EQ(answer->working_keys[2].length, 8u);   // MAC key
  EXPECT_EQ(answer->working_keys[3].length, 8u);   // PIN key
  EXPECT_EQ(answer->working_keys[4].length, 8u);   // data key, the same bytes
  EXPECT_EQ(std::memcmp(answer->working_keys[3].key, answer->working_keys[4].key, 8), 0);

  // The keys installed as the engine installs them sign the next request,
  // and the switch checks it under them.
  KeyRecord received{};
  for (auto [slot, key] : {std::pair{&received.mac, 2}, {&received.pin, 3}, {&received.data, 4}}) {
    std::memcpy(slot->key, answer->working_keys[key].key, 8);
    slot->length = 8;
  }
  ASSERT_EQ(zel_enc_UpdateKeys(&received, 1), 0);
  auto buy = purchase(2);
  auto bought = std::make_unique<TransactionRecord>();
  ASSERT_EQ(exchange(*buy, bought.get()), 0);
  EXPECT_EQ(bought->response_code, 0u);
  EXPECT_EQ(zel_packet_validate(buy.get(), bought.get()), 0);
  EXPECT_NE(sim_log().find("mti=32 stan=2"), std::string::npos);
  EXPECT_EQ(sim_log().find("mac=BAD"), std::string::npos);
}

TEST_F(SwitchExchange, PurchaseBalanceConfirmationAndReversal) {
  auto buy = purchase(12);
  auto answer = std::make_unique<TransactionRecord>();
  ASSERT_EQ(exchange(*buy, answer.get()), 0);
  EXPECT_EQ(answer->type, 33u);
  EXPECT_EQ(answer->response_code, 0u);
  EXPECT_STREQ(answer->amount, "150000");
  EXPECT_EQ(zel_packet_validate(buy.get(), answer.get()), 0);

  ASSERT_EQ(sim_->command("code 55"), "ok");
  answer = std::make_unique<TransactionRecord>();
  ASSERT_EQ(exchange(*buy, answer.get()), 0);
  EXPECT_EQ(answer->response_code, 55u);
  ASSERT_EQ(sim_->command("code 0"), "ok");

  ASSERT_EQ(sim_->command("balance 98765432"), "ok");
  auto balance = purchase(13);
  balance->type = 39;
  balance->amount[0] = '\0';
  std::strcpy(balance->balance_marker, "0");
  answer = std::make_unique<TransactionRecord>();
  ASSERT_EQ(exchange(*balance, answer.get()), 0);
  EXPECT_STREQ(answer->amount, "98765432");
  EXPECT_EQ(zel_packet_validate(balance.get(), answer.get()), 0);

  auto confirm = new_request(289);
  confirm->sequence = 14;
  confirm->reversed_sequence = 12;
  confirm->network_type = ZEL_COMM_LAN;
  answer = std::make_unique<TransactionRecord>();
  ASSERT_EQ(exchange(*confirm, answer.get()), 0);
  EXPECT_EQ(answer->type, 21u);
  EXPECT_EQ(zel_packet_validate(confirm.get(), answer.get()), 0);

  auto reverse = purchase(15);
  reverse->type = 65;
  reverse->reversed_sequence = 12;
  std::strcpy(reverse->reversal_marker, "0");
  answer = std::make_unique<TransactionRecord>();
  ASSERT_EQ(exchange(*reverse, answer.get()), 0);
  EXPECT_EQ(answer->sequence, 12u);   // the switch answers for the reversed request
  EXPECT_EQ(zel_packet_validate(reverse.get(), answer.get()), 0);

  // The switch's log shows each request with the card and PIN block masked.
  const std::string log = sim_log();
  EXPECT_NE(log.find("card=603799******7890"), std::string::npos);
  EXPECT_EQ(log.find("6037991234567890"), std::string::npos);
  EXPECT_EQ(log.find("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(log.find("mac=BAD"), std::string::npos);
  // Nor does the terminal's log show them.
  EXPECT_EQ(this->log().find("6037991234567890"), std::string::npos);
  EXPECT_EQ(this->log().find("0123456789ABCDEF"), std::string::npos);
}

TEST_F(SwitchExchange, MisbehavingSwitch) {
  struct Case {
    const char* fault;
    ResultCode receive;
    ResultCode validate;   // 9: not validated
    HostResponseCode code;
  } cases[] = {
      {"stan", 0, 2, 0},
      {"mac", 180, 9, 501},
      {"delay 1500", 10, 9, 0},
      {"drop", 173, 9, 0},
      {"short", 173, 9, 0},
  };
  uint32_t sequence = 20;
  for (const Case& c : cases) {
    ASSERT_EQ(sim_->command(std::string("fault ") + c.fault), "ok");
    handle_->receive_timeout = 800;
    auto buy = purchase(++sequence);
    auto answer = std::make_unique<TransactionRecord>();
    EXPECT_EQ(exchange(*buy, answer.get()), c.receive) << c.fault;
    if (c.validate != 9) {
      EXPECT_EQ(zel_packet_validate(buy.get(), answer.get()), c.validate) << c.fault;
    }
    EXPECT_EQ(answer->response_code, c.code) << c.fault;
    // A fresh connection for the next case.
    ASSERT_EQ(sim_->command("fault none"), "ok");
    zel_network_destroy(handle_);
    handle_ = nullptr;
    connect_to(sim_->port(), 0);
  }
  // Garbage fails one way or another, never reaching a valid answer.
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(sim_->command("fault garbage"), "ok");
    auto buy = purchase(++sequence);
    auto answer = std::make_unique<TransactionRecord>();
    EXPECT_NE(exchange(*buy, answer.get()), 0);
  }
  // A logon whose MAC fails is marked 12.
  ASSERT_EQ(sim_->command("fault mac"), "ok");
  auto logon = new_request(131);
  logon->sequence = 1;
  logon->network_type = ZEL_COMM_LAN;
  auto answer = std::make_unique<TransactionRecord>();
  EXPECT_EQ(exchange(*logon, answer.get()), 180);
  EXPECT_EQ(answer->response_code, 12u);
}

TEST_F(SwitchExchange, ARequestWithABadMacIsRefusedByItsCode) {
  // Under keys the switch does not share, the request fails its check; the
  // answer, signed under the switch's keys, fails the terminal's.
  KeyRecord other{};
  std::memcpy(other.mac.key, "\x01\x02\x03\x04\x05\x06\x07\x08", 8);
  other.mac.length = 8;
  ASSERT_EQ(zel_enc_inject_key(&other, 0), 0);
  auto buy = purchase(30);
  auto answer = std::make_unique<TransactionRecord>();
  EXPECT_EQ(exchange(*buy, answer.get()), 180);
  EXPECT_NE(sim_log().find("mac=BAD"), std::string::npos);
  EXPECT_NE(sim_log().find("code=63"), std::string::npos);
}

}  // namespace
