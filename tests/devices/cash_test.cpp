/*
 * Drives the cash-register link from the register's side, over a pty as the serial line and over
 * TCP. Tests lay out frames by hand, send them, let the terminal handle one request, then check
 * the result code, the pseudo-key and the global g_cash_request; replies go the other way and are
 * compared byte for byte. Settings must be written before the link is opened, since
 * zel_cash_init() reads them. The frame reader is also run on an in-memory source, and the last
 * tests cover the separate one-way signal to a second channel.
 */
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/debug.h"
#include "devices/cash.h"
#include "storage/config.h"
#include "support/peers.h"
#include "support/text_support.h"
#include "support/zel_test.h"

namespace {

using std::chrono::milliseconds;

// Returns the 20 raw digest bytes, not hex text, as that is how a morvanid frame carries them.
std::string sha1(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha1(), nullptr);
  return std::string(reinterpret_cast<char*>(digest), size);
}

// Writes the low bytes of the value, most significant first: be(0x02F9, 2) shifts by 8, then 0,
// and gives 02 F9.
std::string be(uint32_t value, int bytes) {
  std::string out;
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((value >> shift) & 0xFF));
  }
  return out;
}

// The data of the request read last.
std::string request_data() {
  // Uses the stored length, because request data may contain zero bytes.
  return std::string(reinterpret_cast<const char*>(g_cash_request.data), g_cash_request.length);
}

// A morvanid header laid out by hand: length, type, sub_type, version, id.
std::string header(uint32_t length, uint16_t type, uint16_t sub_type,
                   const std::string& version_and_id = std::string(8, '\0')) {
  // Always 16 bytes with the default last part: 4 of length, 2 of type, 2 of sub type, then 8 for
  // version and id.
  return be(length, 4) + be(type, 2) + be(sub_type, 2) + version_and_id;
}

// Header, data and the SHA-1 of both.
std::string frame(uint16_t type, uint16_t sub_type, const std::string& data,
                  const std::string& version_and_id = std::string(8, '\0')) {
  const std::string head =
      header(static_cast<uint32_t>(data.size()), type, sub_type, version_and_id) + data;
  // Hashing the whole frame is right only while header and data stay within 65,535 bytes; tests of
  // longer frames build their trailer themselves.
  return head + sha1(head);
}

// Opens the terminal's link on one end of a pty pair while the test plays the register on the
// other.
class CashLink : public ZelConfigTest {
 protected:
  void SetUp() override {
    ZelConfigTest::SetUp();
    line_ = std::make_unique<PtyPair>("/dev/ttyS3");
    ASSERT_TRUE(line_->ok());
  }
  void TearDown() override {
    // Lets go of the link before the pty under it disappears, and keeps global state from reaching
    // the next test.
    zel_cash_reset_state();
    line_.reset();
    ZelConfigTest::TearDown();
  }
  // Writes protocol and channel, then opens the link. Other settings, such as the listener's port
  // or the reply version, must be stored before this call.
  void start(int32_t protocol, int32_t kind = ZEL_CHANNEL_COM1) {
    ASSERT_EQ(zel_config_set_number("configuration", "pcpose", protocol), 0);
    ASSERT_EQ(zel_config_set_number("configuration", "pcposc", kind), 0);
    ASSERT_EQ(zel_config_set_number("local", "pcposbaudrate", 115200), 0);
    ASSERT_EQ(zel_cash_init(), 0);
  }
  // The peer sends the bytes, then the terminal handles one request.
  ResultCode request(const std::string& bytes, uint8_t* key, uint32_t timeout_ms = 2000) {
    // Sent from a second thread, because a long frame does not fit the pty's buffer and the write
    // would block until the terminal reads.
    std::thread peer([&] { line_->send(bytes); });
    const ResultCode result = zel_cash_handle_request(key, timeout_ms);
    peer.join();
    return result;
  }
  std::unique_ptr<PtyPair> line_;
};

TEST_F(CashLink, LinkOffOpensNothing) {
  ASSERT_EQ(zel_config_set_number("configuration", "pcpose", 0), 0);
  ASSERT_EQ(zel_config_set_number("configuration", "pcposc", ZEL_CHANNEL_COM1), 0);
  // The channel is set, but protocol 0 switches the link off: no descriptor is opened, and a byte
  // on the line is not reported.
  EXPECT_EQ(zel_cash_init(), 2);
  EXPECT_EQ(g_cash_handle.kind, 0);
  EXPECT_EQ(g_cash_handle.serial, -1);
  line_->send("x");
  EXPECT_EQ(zel_cash_is_ready(), 0);
}

TEST_F(CashLink, UnsetOrUnknownChannelKindFailsToOpen) {
  ASSERT_EQ(zel_config_set_number("configuration", "pcpose", 1), 0);
  // First with no channel stored at all, then with a number that names none; both answer 2.
  EXPECT_EQ(zel_cash_init(), 2);
  ASSERT_EQ(zel_config_set_number("configuration", "pcposc", 7), 0);
  EXPECT_EQ(zel_cash_init(), 2);
}

TEST_F(CashLink, ListenerWithoutItsPortOpensNothing) {
  ASSERT_EQ(zel_config_set_number("configuration", "pcpose", 1), 0);
  ASSERT_EQ(zel_config_set_number("configuration", "pcposc", ZEL_CHANNEL_TCP_LISTENER), 0);
  EXPECT_EQ(zel_cash_init(), 2);
  EXPECT_EQ(g_cash_handle.kind, 0);
}

TEST_F(CashLink, VersionOfRepliesComesFromTheLowByteOfPcposv) {
  // 0x1FE does not fit one byte; the reply version keeps the low byte, 0xFE.
  ASSERT_EQ(zel_config_set_number("configuration", "pcposv", 0x1FE), 0);
  start(ZEL_CASH_MORVANID);
  EXPECT_EQ(g_cash_protocol, ZEL_CASH_MORVANID);
  EXPECT_EQ(g_cash_version, 0xFE);
}

TEST_F(CashLink, ReadinessFollowsTheSerialLine) {
  start(ZEL_CASH_MORVANID);
  EXPECT_EQ(zel_cash_is_ready(), 0);
  line_->send("x");
  // Gives the pty a moment to carry the byte across.
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(zel_cash_is_ready(), 1);
}

TEST_F(CashLink, MorvanidRequestIsReadByteForByte) {
  start(ZEL_CASH_MORVANID);
  // Holds the separator, a zero and 0xFF, to show that data is taken by its length and not as
  // text.
  const std::string data = zel_test_bytes({'1', '2', '3', '4', '0', 0x1C, '5', '0', 0x00, 0xFF});
  // Bytes 8-15: version byte 0x07 and the id "ABCDEFG".
  const std::string bytes = zel_test_bytes({0x00, 0x00, 0x00, 0x0A, 0x02, 0xF9, 0x45, 0x70, 0x07,
                                            'A', 'B', 'C', 'D', 'E', 'F', 'G'}) +
                            data;
  uint8_t key = 0;
  EXPECT_EQ(request(bytes + sha1(bytes), &key), 0);
  EXPECT_EQ(key, ZEL_CASH_KEY_ACTION);
  EXPECT_EQ(g_cash_request.type, 0x02F9u);
  EXPECT_EQ(g_cash_request.sub_type, 0x4570u);
  EXPECT_EQ(g_cash_request.length, 10u);
  EXPECT_EQ(request_data(), data);
  // A zero follows the data, so parsers may treat it as a terminated string.
  EXPECT_EQ(g_cash_request.data[10], 0);
  // The id takes all eight bytes after the sub type, version byte included. The literal is split
  // so that A to F are not swallowed by the hex escape.
  EXPECT_STREQ(g_cash_request.id, "\x07" "ABCDEFG");
  EXPECT_EQ(g_cash_request.version, 0);   // the configured version, not the frame's
}

TEST_F(CashLink, MorvanidFrameWithoutDataIsValid) {
  start(ZEL_CASH_MORVANID);
  uint8_t key = 0;
  EXPECT_EQ(request(frame(0xFFFF, 0xFFFF, ""), &key), 0);
  EXPECT_EQ(key, ZEL_CASH_KEY_ACTION);
  EXPECT_EQ(g_cash_request.length, 0u);
}

TEST_F(CashLink, MorvanidFrameSplitAcrossWritesIsGathered) {
  start(ZEL_CASH_MORVANID);
  // The 336 bytes are cut inside the header, right after it, twice in the data, and the last piece
  // brings the end of the data with the trailer.
  const std::string bytes = frame(0x0080, 129, std::string(300, 'n'));
  std::thread peer([&] {
    const size_t cuts[] = {0, 5, 16, 100, 250, bytes.size()};
    for (size_t i = 0; i + 1 < std::size(cuts); ++i) {
      line_->send(bytes.substr(cuts[i], cuts[i + 1] - cuts[i]));
      std::this_thread::sleep_for(milliseconds(30));
    }
  });
  uint8_t key = 0;
  // Runs on the test's thread while the peer is still sending, so the reader has to wait for later
  // pieces.
  EXPECT_EQ(zel_cash_handle_request(&key, 2000), 0);
  peer.join();
  EXPECT_EQ(key, ZEL_CASH_KEY_NOTIFICATION);
  EXPECT_EQ(request_data(), std::string(300, 'n'));
}

TEST_F(CashLink, LongestMorvanidFrameIsAcceptedAndOneByteMoreRefused) {
  start(ZEL_CASH_MORVANID);
  // The pattern repeats every 251 bytes, out of step with power-of-two block sizes, so a lost or
  // repeated block changes the data.
  std::string data(ZEL_CASH_DATA_SIZE, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
  // 16 + L passes 65,535: the trailer covers the first (16 + L) - 65,536 bytes.
  const std::string head = header(ZEL_CASH_DATA_SIZE, 0x5050, 0x0001) + data;
  // 16 + 66,560 is 66,576 bytes; minus 65,536 that leaves 1,040 for the digest to cover.
  const std::string covered = head.substr(0, head.size() - 65536);
  ASSERT_EQ(covered.size(), 1040u);
  uint8_t key = 0;
  EXPECT_EQ(request(head + sha1(covered), &key, 5000), 0);
  EXPECT_EQ(key, ZEL_CASH_KEY_ACTION);
  EXPECT_EQ(request_data(), data);

  const std::string too_long = header(ZEL_CASH_DATA_SIZE + 1, 0x5050, 0x0001) + "leftover";
  // Refused on the announced length alone, without waiting for data. The next frame reads
  // correctly, which shows that the leftover bytes were dropped.
  EXPECT_EQ(request(too_long, &key), 2);
  EXPECT_EQ(request(frame(0x0FF8, 0, ""), &key), 0);
  EXPECT_EQ(key, ZEL_CASH_KEY_CANCEL);
}

TEST_F(CashLink, DigestOfAFrameBeyond65535BytesCoversOnlyTheWrappedLength) {
  start(ZEL_CASH_MORVANID);
  // 16 + 65,600 is 65,616, which wraps to 80. A digest over everything is therefore refused, and
  // one over the first 80 bytes accepted.
  const std::string head = header(65600, 0x7070, 0) + std::string(65600, 'p');
  uint8_t key = 0;
  EXPECT_EQ(request(head + sha1(head), &key, 5000), 2);
  EXPECT_EQ(request(head + sha1(head.substr(0, 80)), &key, 5000), 0);
  EXPECT_EQ(key, ZEL_CASH_KEY_ACTION);
}

TEST_F(CashLink, OneBitOffInTheTrailerRefusesTheFrame) {
  start(ZEL_CASH_MORVANID);
  std::string bytes = frame(0x02F9, 0x4570, "1234");
  bytes.back() = static_cast<char>(bytes.back() ^ 0x01);
  uint8_t key = 0;
  EXPECT_EQ(request(bytes, &key), 2);
  // A refused frame leaves the caller's key untouched.
  EXPECT_EQ(key, 0);
}

TEST_F(CashLink, ShortMorvanidFramesAreRefused) {
  start(ZEL_CASH_MORVANID);
  uint8_t key = 0;
  // Ten of the header's sixteen bytes arrive; the short time-out keeps the test quick.
  EXPECT_EQ(request(header(4, 0x02F9, 0).substr(0, 10), &key, 300), 2);
  // A body cut short is dropped with whatever follows it.
  EXPECT_EQ(request(header(10, 0x02F9, 0) + "12345", &key, 300), 2);
  // Reads correctly, so nothing of the two broken frames is left on the line.
  EXPECT_EQ(request(frame(0xFFFF, 0xFFFF, "v"), &key), 0);
  EXPECT_EQ(key, ZEL_CASH_KEY_ACTION);
}

TEST_F(CashLink, EachRequestTypeGivesItsPseudoKey) {
  start(ZEL_CASH_MORVANID);
  struct Case {
    uint16_t type, sub_type;
    ResultCode result;
    uint8_t key;
  };
  // The type mostly decides the key, but 0x0B6C gives the status key only for sub type 0x8081.
  // Types that are not requests, such as the reply type 0x0962, answer 257 and set no key.
  const Case cases[] = {
      {0x02F9, 0x4570, 0, 127}, {0x0B6C, 0x8081, 0, 128}, {0x0B6C, 0x8082, 0, 127},
      {0x7070, 0x0000, 0, 127}, {0x5050, 0x5051, 0, 127}, {0xFFFF, 0xFFFF, 0, 127},
      {0x0080, 0x0081, 0, 129}, {0x0080, 0x0083, 0, 129}, {0x0FF8, 0x0000, 0, 'C'},
      {0x0962, 0x4570, 257, 0}, {0x0000, 0x0000, 257, 0},
  };
  for (const Case& c : cases) {
    uint8_t key = 0;
    EXPECT_EQ(request(frame(c.type, c.sub_type, "body"), &key), c.result) << std::hex << c.type;
    EXPECT_EQ(key, c.key) << std::hex << c.type << " " << c.sub_type;
    // The header fields are stored even when the type is then refused.
    EXPECT_EQ(g_cash_request.type, c.type);
    EXPECT_EQ(g_cash_request.sub_type, c.sub_type);
  }
}

TEST_F(CashLink, SamanRequestIsAPurchase) {
  start(ZEL_CASH_SAMAN);
  const std::string body = zel_test_bytes({0x00, 0x00, 0x00, 0x01, 0x72, 0x00, 0xB1});
  uint8_t key = 0;
  // The length byte counts four more than the body, so 7 bytes are announced as 11. The framing
  // carries no type, and the reader fills in those of a purchase.
  EXPECT_EQ(request(zel_test_bytes({0x02, 4 + 7}) + body, &key), 0);
  EXPECT_EQ(key, ZEL_CASH_KEY_ACTION);
  EXPECT_EQ(g_cash_request.type, 0x02F9u);
  EXPECT_EQ(g_cash_request.sub_type, 0x4570u);
  EXPECT_EQ(request_data(), body);

  // A length of 4 is the smallest allowed and means an empty body.
  EXPECT_EQ(request(zel_test_bytes({0x02, 0x04}), &key), 0);
  EXPECT_EQ(g_cash_request.length, 0u);
}

TEST_F(CashLink, MalformedSamanFramesAreRefusedAndFlushed) {
  start(ZEL_CASH_SAMAN);
  uint8_t key = 0;
  // In turn: a wrong first byte, a length below 4, a length of 10 that promises six bytes while
  // two come, and a missing length.
  EXPECT_EQ(request(zel_test_bytes({0x03, 0x08, 'a', 'b', 'c', 'd'}), &key), 2);
  EXPECT_EQ(request(zel_test_bytes({0x02, 0x03, 'a'}), &key), 2);
  EXPECT_EQ(request(zel_test_bytes({0x02, 0x0A, 'a', 'b'}), &key, 300), 2);
  EXPECT_EQ(request(zel_test_bytes({0x02}), &key, 300), 2);
  // Succeeds only if the bytes of the refused frames were flushed; the length 5 announces one
  // byte.
  EXPECT_EQ(request(zel_test_bytes({0x02, 0x05, 'z'}), &key), 0);
  EXPECT_EQ(request_data(), "z");
}

TEST_F(CashLink, ParsianLengthIsFourDecimalDigits) {
  start(ZEL_CASH_PARSIAN);
  uint8_t key = 0;
  // 0012 announces the twelve characters from AM to xy.
  EXPECT_EQ(request("0012AM00510000xy", &key), 0);
  EXPECT_EQ(key, ZEL_CASH_KEY_ACTION);
  EXPECT_EQ(g_cash_request.type, 0x02F9u);
  EXPECT_EQ(g_cash_request.sub_type, 0x4570u);
  EXPECT_EQ(request_data(), "AM00510000xy");

  // A sign is not a digit, so the length is refused even though it would convert to a number.
  EXPECT_EQ(request("-001tail", &key), 2);
  EXPECT_EQ(request("0010short", &key, 300), 2);
  EXPECT_EQ(request("001", &key, 300), 2);
  EXPECT_EQ(request("0001!", &key), 0);
  EXPECT_EQ(request_data(), "!");
}

TEST_F(CashLink, OtherProtocolsReadNothing) {
  // An unknown protocol opens the channel without complaint; the refusal comes when a request is
  // read.
  start(9);
  uint8_t key = 0;
  EXPECT_EQ(request(frame(0x02F9, 0, ""), &key), 2);
}

TEST_F(CashLink, ReplyIsWrittenInTheMorvanidFraming) {
  ASSERT_EQ(zel_config_set_number("configuration", "pcposv", 5), 0);
  start(ZEL_CASH_MORVANID);
  CashMessage& reply = g_cash_response;
  reply.type = ZEL_CASH_TRANSACTION_REPLY;
  reply.sub_type = 0x4570;
  reply.version = g_cash_version;
  reply.length = 6;
  std::memcpy(reply.data, "1234OK", 6);
  // Byte 8 is the configured version 5, and the empty id goes out as seven zeros.
  const std::string head = zel_test_bytes({0x00, 0x00, 0x00, 0x06, 0x09, 0x62, 0x45, 0x70, 0x05,
                                           0, 0, 0, 0, 0, 0, 0}) +
                           "1234OK";
  EXPECT_EQ(zel_cash_write_message(g_cash_protocol, &reply, &g_cash_handle, 1000), 0);
  EXPECT_EQ(line_->receive(head.size() + 20), head + sha1(head));

  // Nine bytes copy the eight letters with their terminator, but the frame has room for seven
  // after the version byte, so H is not sent.
  std::memcpy(reply.id, "ABCDEFGH", 9);
  EXPECT_EQ(zel_cash_write_message(ZEL_CASH_MORVANID, &reply, &g_cash_handle, 1000), 0);
  // 42 is 16 of header, 6 of data and 20 of digest; the id starts at offset 9.
  EXPECT_EQ(line_->receive(42).substr(9, 7), "ABCDEFG");
}

TEST_F(CashLink, LongReplyDigestCoversTheWrappedLength) {
  start(ZEL_CASH_MORVANID);
  // On the heap, as a message holds more than 64 KB of data.
  auto reply = std::make_unique<CashMessage>();
  reply->type = ZEL_CASH_REPORT;
  reply->sub_type = 0x5051;
  reply->length = 66000;
  std::memset(reply->data, 'r', reply->length);
  std::string seen;
  // Must read while the terminal writes: the frame is far larger than the pty buffer, and the
  // write would otherwise stall.
  std::thread peer([&] { seen = line_->receive(16 + 66000 + 20, 2000); });
  EXPECT_EQ(zel_cash_write_message(ZEL_CASH_MORVANID, reply.get(), &g_cash_handle, 1000), 0);
  peer.join();
  const std::string head = header(66000, 0x5050, 0x5051) + std::string(66000, 'r');
  // The digest covers 16 + 66,000 - 65,536 = 480 bytes, the same wrap as in requests.
  EXPECT_EQ(seen, head + sha1(head.substr(0, 16 + 66000 - 65536)));
}

TEST_F(CashLink, RepliesOfOtherFramingsAreNotWritten) {
  start(ZEL_CASH_MORVANID);
  auto reply = std::make_unique<CashMessage>();
  reply->length = 3;
  // Both framings report success although nothing is sent, while protocol 0 and an over-long reply
  // answer 2. The empty receive at the end covers all four calls.
  EXPECT_EQ(zel_cash_write_message(ZEL_CASH_SAMAN, reply.get(), &g_cash_handle, 1000), 0);
  EXPECT_EQ(zel_cash_write_message(ZEL_CASH_PARSIAN, reply.get(), &g_cash_handle, 1000), 0);
  EXPECT_EQ(zel_cash_write_message(0, reply.get(), &g_cash_handle, 1000), 2);
  reply->length = ZEL_CASH_DATA_SIZE + 1;
  EXPECT_EQ(zel_cash_write_message(ZEL_CASH_MORVANID, reply.get(), &g_cash_handle, 1000), 2);
  EXPECT_EQ(line_->receive(1, 200), "");
}

TEST_F(CashLink, DigestCheckNeedsMoreThanTheTrailer) {
  const uint8_t twenty[20] = {};
  // Twenty bytes are a trailer with nothing in front of it, which is a bad argument (257) and not
  // a mismatch (2). The smallest checkable input is 21 bytes.
  EXPECT_EQ(zel_cash_check_digest(twenty, 20), 257);
  std::string bytes = "x" + sha1("x");
  EXPECT_EQ(zel_cash_check_digest(reinterpret_cast<const uint8_t*>(bytes.data()), 21), 0);
  bytes[0] = 'y';
  EXPECT_EQ(zel_cash_check_digest(reinterpret_cast<const uint8_t*>(bytes.data()), 21), 2);
}

TEST_F(CashLink, FrameDumpInTheLogHidesThePassword) {
  zel_debug_init();
  start(ZEL_CASH_MORVANID);
  // The literals are split so that digits after 1C are not read as part of the hex escape. The
  // parts add up to the 26 bytes named in the log line.
  const std::string data = std::string("1234") + "0\x1C" "5000\x1C\x1C\x1C" "7\x1C" "SECRET12\x1C" "30";
  uint8_t key = 0;
  ResultCode result = 0;
  const std::string log = zel_test_logged([&] { result = request(frame(0x02F9, 0x4570, data), &key); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(log.find("SECRET"), std::string::npos);
  // The dump shows bytes as hex as well as text; these are the codes of ECRET.
  EXPECT_EQ(log.find("45 43 52 45 54"), std::string::npos);
  EXPECT_NE(log.find("*******.30"), std::string::npos) << log;
  EXPECT_NE(log.find("CASH length: 26, type: 02F9, sub_type: 4570"), std::string::npos);
  // Hiding applies to the log only; the request itself keeps the password.
  EXPECT_EQ(request_data(), data);
  zel_debug_close();
}

TEST_F(CashLink, StatusAndCloseAndFlush) {
  start(ZEL_CASH_MORVANID);
  EXPECT_EQ(zel_cash_set_status(ZEL_CASH_STATUS_CONFIRMING), 0);
  EXPECT_EQ(g_cash_status, ZEL_CASH_STATUS_CONFIRMING);
  EXPECT_EQ(zel_cash_flush_rx(), 0);
  EXPECT_EQ(zel_cash_end_write(&g_cash_handle), 0);
  EXPECT_EQ(zel_cash_close(), 0);
  EXPECT_EQ(g_cash_handle.kind, 0);
  EXPECT_EQ(zel_cash_is_ready(), 0);
}

TEST_F(CashLink, ListenerCarriesOneRequestPerConnection) {
  // Keeps the port number reserved for the whole test.
  const ZelHeldPort port;
  ASSERT_EQ(zel_config_set_number("configuration", "pcposep", port), 0);
  start(ZEL_CASH_MORVANID, ZEL_CHANNEL_TCP_LISTENER);
  EXPECT_EQ(g_cash_handle.port, port.port());

  const int peer = zel_test_connect(port);
  ASSERT_GE(peer, 0);
  const std::string bytes = frame(0xFFFF, 0xFFFF, "");
  ASSERT_EQ(send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  uint8_t ready = 0;
  // Allows up to two seconds for the connection and its bytes to reach the listener.
  for (int i = 0; i < 200 && !ready; ++i) {
    ready = zel_cash_is_ready();
    if (!ready) std::this_thread::sleep_for(milliseconds(10));
  }
  ASSERT_EQ(ready, 1);
  uint8_t key = 0;
  ASSERT_EQ(zel_cash_handle_request(&key, 2000), 0);
  EXPECT_EQ(key, ZEL_CASH_KEY_ACTION);

  g_cash_response.type = ZEL_CASH_VERSION;
  g_cash_response.sub_type = ZEL_CASH_VERSION;
  g_cash_response.length = 3;
  std::memcpy(g_cash_response.data, "1.0", 3);
  EXPECT_EQ(zel_cash_write_message(g_cash_protocol, &g_cash_response, &g_cash_handle, 1000), 0);
  EXPECT_EQ(zel_cash_end_write(&g_cash_handle), 0);
  // Ending the write closes the accepted connection, so a register needs a new one for its next
  // request.
  EXPECT_EQ(g_cash_handle.accepted, -1);

  std::string seen;
  char chunk[256];
  ssize_t got;
  while ((got = recv(peer, chunk, sizeof chunk, 0)) > 0) seen.append(chunk, static_cast<size_t>(got));
  // Zero is an orderly close by the terminal; an error would have given -1.
  EXPECT_EQ(got, 0);   // closed after the reply
  const std::string head = header(3, 0xFFFF, 0xFFFF) + "1.0";
  EXPECT_EQ(seen, head + sha1(head));
  close(peer);
}

// Polls the link the way the idle loop does until a request waits.
bool wait_until_ready() {
  // Gives up after about three seconds, so a link that never gets ready fails the test instead of
  // hanging it.
  for (int i = 0; i < 300; ++i) {
    if (zel_cash_is_ready()) return true;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return false;
}

void send_all(int socket, const std::string& bytes) {
  // A failed ASSERT returns from this helper only; the calling test goes on and is still marked as
  // failed.
  ASSERT_EQ(send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));
}

// A header announcing more than a frame holds: its connection is closed, so
// that the register's next connection is read from a frame boundary.
TEST_F(CashLink, BadFrameOnTcpClosesItsConnectionAndTheNextOneIsRead) {
  const ZelHeldPort port;
  ASSERT_EQ(zel_config_set_number("configuration", "pcposep", port), 0);
  start(ZEL_CASH_MORVANID, ZEL_CHANNEL_TCP_LISTENER);
  const int bad = zel_test_connect(port);
  ASSERT_GE(bad, 0);
  // Announces one byte more than the largest data size, 66,560. The valid frame behind it must not
  // be read either, because the whole connection is dropped.
  send_all(bad, header(66561, 0x02F9, 0x4570) + std::string(100, 'x') +
                    frame(0x0B6C, 0x8081, "ab"));
  ASSERT_TRUE(wait_until_ready());
  uint8_t key = 0;
  EXPECT_EQ(zel_cash_handle_request(&key, 2000), 2);
  EXPECT_EQ(g_cash_handle.accepted, -1);
  char byte = 0;
  // Accepts 0 or -1, since closing a socket with unread bytes can reach the peer as a reset.
  EXPECT_LE(recv(bad, &byte, 1, 0), 0) << "the bad frame's connection is closed";
  close(bad);

  // Two connections in a row, each closed by the register without a reply being written, to show
  // that the listener goes on to the next one.
  for (const char* data : {"first", "second"}) {
    const int good = zel_test_connect(port);
    ASSERT_GE(good, 0);
    send_all(good, frame(0x0B6C, 0x8081, data));
    ASSERT_TRUE(wait_until_ready()) << data;
    key = 0;
    ASSERT_EQ(zel_cash_handle_request(&key, 2000), 0) << data;
    EXPECT_EQ(key, ZEL_CASH_KEY_STATUS);
    EXPECT_EQ(request_data(), data);
    close(good);
  }
}

// One stray byte, or a frame that stops half way, is given up after half a
// second of silence, not after the request's 30 s; a frame whose pieces come
// slowly but steadily is still read whole.
TEST_F(CashLink, QuietLineEndsTheRequestReadEarly) {
  const ZelHeldPort port;
  ASSERT_EQ(zel_config_set_number("configuration", "pcposep", port), 0);
  const std::string whole = frame(0x0B6C, 0x8081, "steady");
  for (const int32_t kind : {ZEL_CHANNEL_COM1, ZEL_CHANNEL_TCP_LISTENER}) {
    // Closes the channel of the previous round before the other kind is opened.
    zel_cash_reset_state();
    start(ZEL_CASH_MORVANID, kind);
    int peer = -1;
    // Holds peer by reference, so it writes to whichever connection is current.
    const auto send_bytes = [&](const std::string& bytes) {
      if (kind == ZEL_CHANNEL_COM1) {
        line_->send(bytes);
      } else {
        send_all(peer, bytes);
      }
    };
    // The frame has 42 bytes: 25 bring the header, the six bytes of data and three of the digest.
    for (const std::string& partial : {std::string("\x01"), whole.substr(0, 25)}) {
      if (kind == ZEL_CHANNEL_TCP_LISTENER) {
        peer = zel_test_connect(port);
        ASSERT_GE(peer, 0);
      }
      send_bytes(partial);
      ASSERT_TRUE(wait_until_ready());
      uint8_t key = 0;
      const auto begin = std::chrono::steady_clock::now();
      EXPECT_NE(zel_cash_handle_request(&key, 30000), 0);
      const auto took = std::chrono::steady_clock::now() - begin;
      // The bounds lie around the half second of silence: the read may neither give up at once nor
      // go on towards 30 s.
      EXPECT_GE(took, milliseconds(400)) << kind;
      EXPECT_LT(took, milliseconds(900)) << kind << " " << partial.size();
      if (peer >= 0) close(peer);
      peer = -1;
    }
    if (kind == ZEL_CHANNEL_TCP_LISTENER) {
      peer = zel_test_connect(port);
      ASSERT_GE(peer, 0);
    }
    std::thread sender([&] {
      // Six pieces, 150 ms apart, so the last leaves about 750 ms after the first. That is longer
      // than the allowed silence, which must therefore be counted anew from each piece.
      for (size_t at = 0; at < whole.size(); at += 8) {
        send_bytes(whole.substr(at, 8));
        std::this_thread::sleep_for(milliseconds(150));
      }
    });
    ASSERT_TRUE(wait_until_ready());
    uint8_t key = 0;
    EXPECT_EQ(zel_cash_handle_request(&key, 30000), 0) << kind;
    EXPECT_EQ(request_data(), "steady");
    sender.join();
    if (peer >= 0) close(peer);
  }
}

// Bytes handed out in order, fewer once they run out; a flush drops the rest.
struct StringSource {
  std::string bytes;
  size_t position = 0;
  int flushes = 0;
  // Hands out a pointer to this object, which must stay in place for as long as the source is
  // used.
  CashByteSource source() { return {read, flush, this}; }
  static ResultCode read(void* context, uint8_t* buffer, uint32_t wanted, uint32_t,
                         uint32_t* got) {
    auto* self = static_cast<StringSource*>(context);
    const size_t count = std::min<size_t>(wanted, self->bytes.size() - self->position);
    std::memcpy(buffer, self->bytes.data() + self->position, count);
    self->position += count;
    *got = static_cast<uint32_t>(count);
    // Running short is not an error here; the reader has to compare the count it got with the one
    // it wanted.
    return ZEL_OK;
  }
  static void flush(void* context) {
    auto* self = static_cast<StringSource*>(context);
    self->position = self->bytes.size();
    // Counted, so that tests can tell a clean read from one that dropped input.
    ++self->flushes;
  }
};

TEST(CashFrameReader, ReadsFramesOfEachFramingFromAnySource) {
  const struct {
    uint32_t protocol;
    std::string bytes;
    uint32_t type;
    std::string data;
  } cases[] = {
      {ZEL_CASH_MORVANID, frame(0x0B6C, 0x8081, "ab"), 0x0B6C, "ab"},
      {ZEL_CASH_SAMAN, std::string("\x02\x07xyz", 5), ZEL_CASH_TRANSACTION, "xyz"},
      {ZEL_CASH_PARSIAN, "0003AM1", ZEL_CASH_TRANSACTION, "AM1"},
  };
  for (const auto& c : cases) {
    // The same frame twice with nothing between: a reader that took one byte too many or too few
    // would spoil the second.
    StringSource input{c.bytes + c.bytes};
    const CashByteSource source = input.source();
    for (int frame_number = 0; frame_number < 2; ++frame_number) {
      // Cleared, so the checks cannot pass on what the frame before left behind.
      std::memset(&g_cash_request, 0, sizeof g_cash_request);
      ASSERT_EQ(zel_cash_read_frame(c.protocol, &source, 0), 0) << c.protocol;
      EXPECT_EQ(g_cash_request.type, c.type);
      EXPECT_EQ(request_data(), c.data);
    }
    EXPECT_EQ(input.position, input.bytes.size());
    EXPECT_EQ(input.flushes, 0);
  }
}

TEST(CashFrameReader, FrameCutShortIsRefusedAndTheRestDropped) {
  // Thirty of the frame's 40 bytes plus four others make 34, so the digest is six bytes short when
  // the source runs out.
  StringSource input{frame(0x02F9, 0x4570, "1234").substr(0, 30) + "more"};
  const CashByteSource source = input.source();
  EXPECT_EQ(zel_cash_read_frame(ZEL_CASH_MORVANID, &source, 0), 2);
  EXPECT_EQ(input.flushes, 1);
  EXPECT_EQ(zel_cash_read_frame(ZEL_CASH_OFF, &source, 0), 2);
}

}  // namespace

int open_descriptors() {
  // F_GETFD fails for a number that is not open, so this counts the open descriptors below 1024
  // without changing any.
  int count = 0;
  for (int fd = 0; fd < 1024; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) ++count;
  }
  return count;
}

TEST_F(CashLink, SignalIsTheHeaderAndTheTextInOneWrite) {
  zel_debug_init();
  // No channel is set yet, so the send is refused and the log names channel 0.
  std::string log = zel_test_logged([] { EXPECT_EQ(zel_cash_send_signal("x"), 2); });
  EXPECT_NE(log.find("Cannot open communication port: 0 : "), std::string::npos) << log;
  zel_debug_close();

  ASSERT_EQ(zel_config_set_number("configuration", "dtcom", ZEL_CHANNEL_COM1), 0);
  EXPECT_EQ(zel_cash_send_signal("TOTAL 5000"), 0);
  // Without a dthd setting the text goes out behind a default header.
  EXPECT_EQ(line_->receive(100, 300), "14*13*12*AA*TOTAL 5000");

  // 127 characters in all pass; one more is refused and nothing goes out.
  ASSERT_EQ(zel_config_set_text("configuration", "dthd", "H:"), 0);
  // Two characters of header and 125 of text reach the limit of 127; one more makes 128.
  EXPECT_EQ(zel_cash_send_signal(std::string(125, 'a').c_str()), 0);
  EXPECT_EQ(line_->receive(200, 300), "H:" + std::string(125, 'a'));
  EXPECT_EQ(zel_cash_send_signal(std::string(126, 'a').c_str()), 2);
  EXPECT_EQ(line_->receive(200, 300), "");
}

TEST_F(CashLink, SignalOverTcpClosesEverySocket) {
  uint16_t port = 0;
  const int32_t listener = zel_test_listen(&port);
  ASSERT_GE(listener, 0);
  ASSERT_EQ(zel_config_set_number("configuration", "dtcom", ZEL_CHANNEL_TCP_CLIENT), 0);
  ASSERT_EQ(zel_config_set_text("configuration", "dtip", "127.0.0.1"), 0);
  ASSERT_EQ(zel_config_set_number("configuration", "dtport", port), 0);
  // Taken after the listener is open, so that its socket is part of both counts.
  const int before = open_descriptors();
  // Twenty rounds, so that a socket left open in each would show clearly in the count.
  for (int i = 0; i < 20; ++i) {
    std::string got;
    std::thread peer([&] {
      const int32_t client = zel_test_accept(listener);
      char chunk[256];
      ssize_t n = 0;
      while (client >= 0 && (n = ::read(client, chunk, sizeof chunk)) > 0) got.append(chunk, n);
      if (client >= 0) ::close(client);
    });
    // The text differs from round to round, so a late message from an earlier one would be
    // noticed.
    EXPECT_EQ(zel_cash_send_signal(std::to_string(i).c_str()), 0);
    peer.join();
    EXPECT_EQ(got, "14*13*12*AA*" + std::to_string(i));   // read to the peer's close
  }
  EXPECT_EQ(open_descriptors(), before);
  ::close(listener);
}
