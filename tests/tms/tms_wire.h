// The management server's side of the wire for the tests, written apart from
// the terminal's code: its own SHA-1 (OpenSSL), frame reader and response
// builder, so that a fault in either side shows as a mismatch.
#pragma once

#include <openssl/sha.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sim.h"
#include "receipt/template.h"
#include "storage/config.h"
#include "storage/config_defaults.h"
#include "support/zel_test.h"
#include "tms/manager.h"
#include "tms/protocol.h"

namespace tms_wire {

inline const std::string FS = "\x1C";
inline const std::string GS = "\x1D";
inline const std::string RS = "\x1E";

inline std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}
inline std::string be16(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }

// SHA-1 of every 65,535-byte slice XORed into the first slice's.
inline std::string digest(const std::string& data) {
  unsigned char out[20] = {};
  size_t done = 0;
  bool first = true;
  do {
    const size_t slice = std::min<size_t>(65535, data.size() - done);
    unsigned char part[20];
    SHA1(reinterpret_cast<const unsigned char*>(data.data()) + done, slice, part);
    for (int i = 0; i < 20; ++i) out[i] = first ? part[i] : out[i] ^ part[i];
    first = false;
    done += slice;
  } while (done < data.size());
  return std::string(reinterpret_cast<char*>(out), 20);
}

// The 20-digit version: the first 10 bytes of the plain SHA-1 in hex.
inline std::string version(const std::string& content) {
  unsigned char sha[20];
  SHA1(reinterpret_cast<const unsigned char*>(content.data()), content.size(), sha);
  return zel_test_to_hex(sha, 10);
}

struct Block {
  uint16_t type;
  std::string data;
};

struct Frame {
  std::string head;   // from offset 4 to the RS closing the header, inclusive
  std::vector<Block> blocks;
  bool well_formed = false;
};

// Reads a request frame: length, header, blocks, digest over offset 4 to
// the end of the last block.
inline Frame read_frame(const std::string& frame) {
  Frame out;
  if (frame.size() < 4 + 20) return out;
  const uint32_t length = static_cast<uint8_t>(frame[0]) << 24 | static_cast<uint8_t>(frame[1]) << 16 |
                          static_cast<uint8_t>(frame[2]) << 8 | static_cast<uint8_t>(frame[3]);
  if (length != frame.size() - 4) return out;
  const size_t rs = frame.find(RS, 19);
  if (rs == std::string::npos) return out;
  out.head = frame.substr(4, rs - 3);
  size_t at = rs + 1;
  const size_t end = frame.size() - 20;
  while (at < end) {
    if (frame[at] != '0' || at + 7 > end) return out;
    const std::string len = frame.substr(at + 1, 4);
    const uint32_t n = static_cast<uint8_t>(len[0]) << 24 | static_cast<uint8_t>(len[1]) << 16 |
                       static_cast<uint8_t>(len[2]) << 8 | static_cast<uint8_t>(len[3]);
    const uint16_t type = static_cast<uint16_t>(static_cast<uint8_t>(frame[at + 5]) << 8 |
                                                static_cast<uint8_t>(frame[at + 6]));
    if (at + 7 + n + 1 > end || frame[at + 7 + n] != RS[0]) return out;
    out.blocks.push_back({type, frame.substr(at + 7, n)});
    at += 7 + n + 1;
  }
  out.well_formed = at == end && frame.substr(end) == digest(frame.substr(4, end - 4));
  return out;
}

inline std::vector<uint16_t> types(const Frame& frame) {
  std::vector<uint16_t> out;
  for (const Block& b : frame.blocks) out.push_back(b.type);
  return out;
}

inline std::string payload(uint32_t type, const std::string& data, bool long_flag = false) {
  return (long_flag ? std::string("1") + "XXXX" : std::string("0")) + be32(data.size()) +
         be16(static_cast<uint16_t>(type)) + data + RS;
}

// One file of a send-file payload: the content sent, with the digest of
// `whole` (the full file; for a resume, more than the content sent).
inline std::string file_entry(const std::string& name, const std::string& content,
                              const std::string& whole) {
  return name + GS + be32(content.size() + 20) + content + digest(whole);
}
inline std::string file_entry(const std::string& name, const std::string& content) {
  return file_entry(name, content, content);
}
inline std::string send_file(const std::vector<std::string>& entries) {
  std::string data;
  for (size_t i = 0; i < entries.size(); ++i) data += (i > 0 ? FS : "") + entries[i];
  return "0" + be32(0) + be16(0x5001) + data + RS;
}

inline const std::string kMessageId = "MSGID-07";

// The response after its 4-byte length: header, payloads and, unless it
// ends with a finish, the 20 closing bytes.
inline std::string response(const std::string& payloads, bool closing = true) {
  return kMessageId + FS + "SRV-SERIAL" + FS + "T1" + RS + payloads +
         (closing ? std::string(20, '\x55') : "");
}

// Feeds the body in the given pieces; the statuses of every pass.
inline std::vector<ResultCode> feed(const std::string& body, const std::vector<size_t>& pieces,
                                    uint8_t* message_id = nullptr) {
  std::vector<ResultCode> statuses;
  ZelTmsResponse* response = nullptr;
  if (zel_tms_protocol_init_response(static_cast<uint32_t>(body.size()), &response) != 0) {
    return {2};
  }
  size_t at = 0;
  for (size_t piece : pieces) {
    uint8_t* write = nullptr;
    if (zel_tms_protocol_get_response_data(response, &write) != 0) {
      statuses.push_back(-1);
      break;
    }
    std::copy(body.begin() + at, body.begin() + at + piece, write);
    at += piece;
    const ResultCode status =
        zel_tms_protocol_extract(response, static_cast<uint32_t>(piece), message_id);
    statuses.push_back(status);
    if (status != 0 && status != 0x7E00) break;
  }
  zel_tms_protocol_clear_response(&response);
  return statuses;
}
inline ResultCode feed_whole(const std::string& body, uint8_t* message_id = nullptr) {
  return feed(body, {body.size()}, message_id).back();
}

// The data directory and store a terminal has at start: defaults written,
// a serial number and an identity file.
class TmsTest : public ZelConfigTest {
 protected:
  void SetUp() override {
    ZelConfigTest::SetUp();
    write_identity_file("[Desktop Entry]\nName=zelpos\nVersion=7\n");
    ASSERT_EQ(zel_config_init_pos_configuration(), 0);
    zel_sys_set_fake_serial_number("SN0001");
    zel_tms_manager_reset_state();
    zel_tms_protocol_reset_state();
  }

  // One request as the client builds it.
  static std::string request(const uint8_t* message_id = nullptr, const char* tc = "12345678") {
    ZelTmsRequest* req = nullptr;
    if (zel_tms_protocol_init_request(&req) != 0) return {};
    std::string out;
    if (zel_tms_protocol_fill(req, 5, message_id, tc) == 0) {
      const uint8_t* data = nullptr;
      uint32_t length = 0;
      zel_tms_protocol_get_request_data(req, &data, &length);
      out.assign(reinterpret_cast<const char*>(data), length);
    }
    zel_tms_protocol_clear_request(&req);
    return out;
  }

  static std::string setting(const char* section, const char* key) {
    char value[256] = "<absent>";
    zel_config_get_text(section, key, value, sizeof value);
    return value;
  }

  bool exists(const std::string& name) const {
    return std::filesystem::exists(data_path(name));
  }
};

}  // namespace tms_wire
