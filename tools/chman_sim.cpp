// A channel-manager host for the terminal in simulation: it speaks the CM
// wire (BCD length, two-byte message type, binary bitmap, 8-byte MAC) with a
// field codec and triple-DES of its own, so that a fault in the terminal's
// packer or MAC shows as a failed exchange. Usage and control commands are in
// tools/chman-sim.md.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------- crypto

// Two-key triple DES (K1 K2 K1) or, with a doubled half, single DES, ECB.
Bytes tdes_ecb(const Bytes& key16, const Bytes& data, bool encipher) {
  // The first eight bytes are repeated as the third key, which gives the 24 bytes EVP expects. The
  // key must hold at least 16 bytes.
  Bytes key24(key16.begin(), key16.begin() + 16);
  key24.insert(key24.end(), key16.begin(), key16.begin() + 8);
  // One block of spare room for EVP; the result is cut to the bytes really written.
  Bytes out(data.size() + 8);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0;
  int total = 0;
  EVP_CipherInit_ex(ctx, EVP_des_ede3_ecb(), nullptr, key24.data(), nullptr, encipher ? 1 : 0);
  // Without padding, output and input have the same length, so the data must come in whole blocks
  // of 8. With padding each 8-byte chaining value would grow to 16.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_CipherUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size()));
  total = n;
  EVP_CipherFinal_ex(ctx, out.data() + total, &n);
  total += n;
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(total));
  return out;
}

// With both halves equal, encipher and decipher cancel out and triple DES becomes single DES under
// the first eight bytes.
Bytes single_key(const Bytes& key) {
  Bytes k(key.begin(), key.begin() + 8);
  k.insert(k.end(), key.begin(), key.begin() + 8);
  return k;
}

// CBC-MAC from a zero chaining value, the last block zero-padded.
Bytes cbc_mac(const Bytes& key, const uint8_t* data, size_t length) {
  Bytes chain(8, 0);
  // Twenty bytes take three rounds, the last with four bytes; the chain bytes it does not reach
  // stay as they are, which equals zero padding. A length of 0 returns eight zero bytes.
  for (size_t at = 0; at < length; at += 8) {
    for (size_t i = 0; i < 8 && at + i < length; ++i) chain[i] ^= data[at + i];
    chain = tdes_ecb(key, chain, true);
  }
  return chain;
}

// DES-CBC encipher under the first half of the key from a zero vector.
Bytes des_cbc_encipher(const Bytes& key, const Bytes& data) {
  Bytes chain(8, 0);
  Bytes out;
  // The data must be a multiple of 8 bytes long; the 16-byte keys it is used for give 16 bytes
  // back.
  for (size_t at = 0; at < data.size(); at += 8) {
    for (size_t i = 0; i < 8; ++i) chain[i] ^= data[at + i];
    chain = tdes_ecb(single_key(key), chain, true);
    out.insert(out.end(), chain.begin(), chain.end());
  }
  return out;
}

// ---------------------------------------------------------------- codec

uint8_t bcd(unsigned v) { return static_cast<uint8_t>(((v / 10 % 10) << 4) | (v % 10)); }

// Packs decimal digits two to a byte, filled with zeros on the left. `digits` must be even:
// "85000" in 16 digits gives 00 00 00 00 00 08 50 00.
Bytes bcd_digits(const std::string& digits_in, size_t digits) {
  std::string d = digits_in;
  if (d.size() < digits) d.insert(0, digits - d.size(), '0');
  // A longer number keeps its last digits, so a trace number of 1000000 in six digits becomes
  // 000000.
  d = d.substr(d.size() - digits);
  Bytes out;
  for (size_t i = 0; i < digits; i += 2) {
    out.push_back(static_cast<uint8_t>(((d[i] - '0') << 4) | (d[i + 1] - '0')));
  }
  return out;
}

// The reverse of bcd_digits. A nibble above 9 gives a character beyond '9', which number_of takes
// as 0.
std::string digits_of(const Bytes& b) {
  std::string s;
  for (uint8_t c : b) {
    s += static_cast<char>('0' + (c >> 4));
    s += static_cast<char>('0' + (c & 0x0F));
  }
  return s;
}

uint64_t number_of(const Bytes& b) {
  uint64_t v = 0;
  // A character that is no digit still holds its place: the byte 1A reads as 10.
  for (char c : digits_of(b)) v = v * 10 + static_cast<uint64_t>(c >= '0' && c <= '9' ? c - '0' : 0);
  return v;
}

// How a request field is laid out on the wire: fixed bytes, an ASCII length
// of two or three digits, or field 32's BCD digit count.
struct Layout {
  // `size` has a meaning for Fixed alone, in bytes. Bcd1 is one leading byte whose two digits
  // count the bytes that follow.
  enum Kind { Fixed, Ascii2, Ascii3, DigitCount, Bcd1 } kind;
  size_t size;
};

Layout request_layout(unsigned f) {
  static const std::map<unsigned, Layout> rows = {
      {4, {Layout::Fixed, 8}},   {7, {Layout::Fixed, 7}},   {11, {Layout::Fixed, 3}},
      {12, {Layout::Fixed, 7}},  {24, {Layout::Fixed, 2}},  {32, {Layout::DigitCount, 0}},
      {35, {Layout::Ascii2, 0}}, {37, {Layout::Fixed, 6}},  {41, {Layout::Fixed, 4}},
      {42, {Layout::Fixed, 8}},  {48, {Layout::Ascii3, 0}}, {52, {Layout::Fixed, 16}},
      {53, {Layout::Ascii2, 0}}, {56, {Layout::Fixed, 10}}, {63, {Layout::Ascii3, 0}},
      {64, {Layout::Fixed, 8}},
  };
  const auto it = rows.find(f);
  // A field not in the table is read as having a one-byte BCD length, so the decoder can step over
  // it.
  return it != rows.end() ? it->second : Layout{Layout::Bcd1, 0};
}

struct Request {
  uint16_t mti = 0;
  // Keyed by field number. ASCII and Bcd1 length prefixes are stripped from the value, but a
  // DigitCount field keeps its count byte.
  std::map<unsigned, Bytes> fields;
};

std::optional<Request> decode_request(const Bytes& m) {
  // The shortest start is two bytes of message type and eight of bitmap.
  if (m.size() < 10) return std::nullopt;
  Request r;
  r.mti = static_cast<uint16_t>((m[0] << 8) | m[1]);
  // The first bit of the bitmap says that a second half of eight bytes follows.
  const size_t bitmap = (m[2] & 0x80) != 0 ? 16 : 8;
  if (m.size() < 2 + bitmap) return std::nullopt;
  size_t at = 2 + bitmap;
  // Starts at 2 because bit 1 is that flag and not a field. The values follow in ascending order,
  // so `at` moves through the message once.
  for (unsigned f = 2; f <= bitmap * 8; ++f) {
    // Field 11, for instance, is bit 0x80 >> 2 = 0x20 of the second bitmap byte, m[3].
    if ((m[2 + (f - 1) / 8] & (0x80 >> ((f - 1) % 8))) == 0) continue;
    const Layout layout = request_layout(f);
    size_t n = layout.size;
    size_t prefix = 0;
    // Reads an ASCII length at `at` into n and notes its width in `prefix`; false if it is cut off
    // or holds anything but digits.
    auto ascii = [&](size_t width) -> bool {
      if (at + width > m.size()) return false;
      n = 0;
      for (size_t i = 0; i < width; ++i) {
        if (m[at + i] < '0' || m[at + i] > '9') return false;
        n = n * 10 + (m[at + i] - '0');
      }
      prefix = width;
      return true;
    };
    switch (layout.kind) {
      case Layout::Fixed: break;
      case Layout::Ascii2: if (!ascii(2)) return std::nullopt; break;
      case Layout::Ascii3: if (!ascii(3)) return std::nullopt; break;
      case Layout::DigitCount:
        if (at >= m.size()) return std::nullopt;
        // The count is in digits, two to a byte, and its own byte belongs to the value: a count of
        // 06 takes 1 + 3 = 4 bytes. `prefix` stays 0 for that reason.
        n = 1 + ((m[at] >> 4) * 10 + (m[at] & 0x0F)) / 2;
        break;
      case Layout::Bcd1:
        if (at >= m.size()) return std::nullopt;
        n = (m[at] >> 4) * 10 + (m[at] & 0x0F);
        prefix = 1;
        break;
    }
    at += prefix;
    // Checked before the copy, so a length that points past the message refuses the request.
    if (at + n > m.size()) return std::nullopt;
    r.fields[f] = Bytes(m.begin() + static_cast<long>(at), m.begin() + static_cast<long>(at + n));
    at += n;
  }
  // Bytes left over mean that the layouts and the message disagree.
  if (at != m.size()) return std::nullopt;
  return r;
}

// An answer field: its bytes and the length prefix it goes out with.
struct AnswerField {
  // None is for fixed lengths. Bcd2 puts four digits in two bytes, so 123 goes out as 01 23;
  // Ascii3 writes three characters.
  enum Prefix { None, Bcd2, Ascii3 } prefix;
  Bytes value;
};

// The numbers in `announced_only` get their bitmap bit but no bytes. One above 64 needs a real
// field above 64 beside it, since the real fields alone decide whether the second bitmap half
// exists.
Bytes encode_answer(uint16_t mti, const std::map<unsigned, AnswerField>& fields,
                    const std::vector<unsigned>& announced_only) {
  Bytes out = {static_cast<uint8_t>(mti >> 8), static_cast<uint8_t>(mti)};
  bool second = false;
  for (const auto& [f, v] : fields) second = second || f > 64;
  Bytes bitmap(second ? 16 : 8, 0);
  if (second) bitmap[0] |= 0x80;
  auto mark = [&](unsigned f) { bitmap[(f - 1) / 8] |= static_cast<uint8_t>(0x80 >> ((f - 1) % 8)); };
  // The map is ordered by field number, so the values below go out in the order of the bits.
  for (const auto& [f, v] : fields) mark(f);
  for (unsigned f : announced_only) mark(f);
  out.insert(out.end(), bitmap.begin(), bitmap.end());
  for (const auto& [f, v] : fields) {
    const size_t n = v.value.size();
    if (v.prefix == AnswerField::Bcd2) {
      out.push_back(bcd(static_cast<unsigned>(n / 100)));
      out.push_back(bcd(static_cast<unsigned>(n % 100)));
    } else if (v.prefix == AnswerField::Ascii3) {
      // Adding 1000 and dropping the first character keeps the leading zeros: 36 gives 1036 and
      // then "036". This holds for lengths up to 999.
      const std::string digits = std::to_string(1000 + n).substr(1);
      out.insert(out.end(), digits.begin(), digits.end());
    }
    out.insert(out.end(), v.value.begin(), v.value.end());
  }
  return out;
}

// ---------------------------------------------------------------- settings

struct MenuEntry {
  // Goes out as eight BCD digits, as does the parent's id; the price takes sixteen.
  uint32_t id;
  uint32_t parent;  // 0: the service's root
  uint64_t price;   // 0: none
  std::string name;
};

// The default tree: two groups of items, seven entries, three pages.
std::vector<MenuEntry> default_tree() {
  // The order here is the order on the pages, and a child need not stand near its group: Roghan,
  // of group 10, comes alone on page three.
  return {{10, 0, 0, "Kala"},       {11, 10, 150000, "Berenj"}, {12, 10, 85000, "Chai"},
          {20, 0, 0, "Khane"},      {21, 20, 90000, "Cheragh"}, {22, 20, 420000, "Farsh"},
          {13, 10, 250000, "Roghan"}};
}

// One entry a line: id, parent id (0 for none), price (0 for none), name.
std::optional<std::vector<MenuEntry>> read_tree(const std::string& path) {
  // Any bad line refuses the whole file, so a caller does not get half a tree. A file without
  // entries gives an empty tree, which is not an error.
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::vector<MenuEntry> tree;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    MenuEntry e{};
    if (!(fields >> e.id >> e.parent >> e.price)) return std::nullopt;
    // The rest of the line after the blanks is the name, so it may contain spaces.
    std::getline(fields >> std::ws, e.name);
    if (e.name.empty() || e.name.size() > 12) return std::nullopt;
    tree.push_back(e);
  }
  return tree;
}

struct Settings {
  // Guards the members below: the control thread changes them while connection threads build
  // answers.
  std::mutex lock;
  // Goes out in field 39. Any value but 0 also leaves out the shop data, keys and menu pages.
  unsigned response_code = 0;
  unsigned delay_ms = 0;
  bool drop = false;
  bool wrong_mac = false;
  bool wrong_stan = false;
  bool garbage = false;
  bool short_header = false;
  bool habits = true;  // 4158 answers announce 41 and 42; pages come as bit 49
  std::vector<MenuEntry> tree = default_tree();
};

Settings g_settings;
// Keeps lines from different threads whole. It may be taken while the settings lock is held;
// log_line takes no other lock, so the two cannot block each other.
std::mutex g_log_lock;
std::FILE* g_log = stderr;

void log_line(const std::string& text) {
  std::lock_guard<std::mutex> guard(g_log_lock);
  std::fprintf(g_log, "%s\n", text.c_str());
  std::fflush(g_log);
}

// ---------------------------------------------------------------- keys

struct Keys {
  // Filled by load_keys before the first connection is accepted and unchanged afterwards, so the
  // connection threads read them without a lock.
  Bytes master;
  Bytes default_mac;
  Bytes working_mac;
  Bytes working_pin;
  Bytes sent_mac;  // enciphered, as field 96 carries them
  Bytes sent_pin;
};

Keys g_keys;

Bytes hex_bytes(const std::string& text) {
  Bytes out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::string trim(const std::string& s) {
  // The carriage return is among the blanks, so a file with CRLF line ends reads the same.
  const size_t a = s.find_first_not_of(" \t\r");
  const size_t b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The middleware keys of the deployment data's "keys" section.
bool load_keys(const std::string& path, bool device) {
  // A file that cannot be opened gives no lines and so fails at the length check below.
  std::ifstream in(path);
  std::string line;
  std::string section;
  std::string master;
  std::string working;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      section = line;
      continue;
    }
    const size_t eq = line.find('=');
    // Lines outside the section are ignored, as is a line without an equals sign.
    if (section != "[keys]" || eq == std::string::npos) continue;
    const std::string key = trim(line.substr(0, eq));
    if (key == "middleware-master") master = trim(line.substr(eq + 1));
    if (key == "middleware-working") working = trim(line.substr(eq + 1));
  }
  // Each key is 32 hex digits, the 16 bytes that tdes_ecb needs; a missing key has length 0 and
  // fails here too.
  if (master.size() != 32 || working.size() != 32) return false;
  g_keys.master = hex_bytes(master);
  const Bytes shipped = hex_bytes(working);
  // The terminal signs under the default keys as shipped, whatever its store.
  g_keys.default_mac = shipped;
  // The working keys are fixed, so every run hands out the same pair at logon.
  g_keys.working_mac = hex_bytes("7A2C4E6F8091B3D5E7F90A1C3E5F7182");
  g_keys.working_pin = hex_bytes("1F3D5B7991A3C5E70F2D4B6987A5C3E1");
  // The two kinds of key store expect the working keys wrapped differently: triple DES block by
  // block for a device, single-DES CBC under the master's first half for software. The --store
  // option must match the terminal, or it unwraps wrong keys.
  if (device) {
    g_keys.sent_mac = tdes_ecb(g_keys.master, g_keys.working_mac, true);
    g_keys.sent_pin = tdes_ecb(g_keys.master, g_keys.working_pin, true);
  } else {
    g_keys.sent_mac = des_cbc_encipher(g_keys.master, g_keys.working_mac);
    g_keys.sent_pin = des_cbc_encipher(g_keys.master, g_keys.working_pin);
  }
  return true;
}

// ---------------------------------------------------------------- exchange

bool read_exact(int fd, uint8_t* buffer, size_t n) {
  size_t got = 0;
  while (got < n) {
    // TCP may deliver fewer bytes than asked for, hence the loop. Zero means the peer has closed,
    // and it ends the read just as an error does.
    const ssize_t r = ::recv(fd, buffer + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

void write_all(int fd, const Bytes& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; the signal sent otherwise
    // would by default end the whole process with its other connections.
    const ssize_t w = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (w <= 0) return;
    sent += static_cast<size_t>(w);
  }
}

// Takes the characters before the separator and shows the first six and last four: sixteen digits
// keep ten and get six stars. Fewer than ten characters are starred completely.
std::string masked_pan(const Bytes& track2) {
  std::string pan;
  for (uint8_t c : track2) {
    if (c == '=' || c == 'D') break;
    pan += static_cast<char>(c);
  }
  if (pan.size() < 10) return std::string(pan.size(), '*');
  return pan.substr(0, 6) + std::string(pan.size() - 10, '*') + pan.substr(pan.size() - 4);
}

Bytes now_digits() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &tm);
  // Year to second makes 14 digits and so 7 bytes, in local time.
  return bcd_digits(text, 14);
}

Bytes field48_block(const std::string& name, const std::string& phone, size_t entries) {
  Bytes out = {0x00, 0x48, 0x60, 0x04};
  for (const std::string& text : {name, phone}) {
    // A two-digit length: 16 characters give 116 and then "16". Texts may have up to 99 bytes, and
    // the entry count at the end is limited to 99 as well.
    const std::string length = std::to_string(100 + text.size()).substr(1);
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), text.begin(), text.end());
  }
  out.push_back(bcd(static_cast<unsigned>(entries)));
  return out;
}

// Builds page `page` of three entries each, counted from 1. With seven entries page 3 starts at
// index 6 and holds one. Page 0 or a page past the end holds nothing but a count of 0.
Bytes menu_page(const std::vector<MenuEntry>& tree, uint64_t page) {
  const size_t first = page >= 1 ? static_cast<size_t>((page - 1) * 3) : tree.size();
  // Room for the entry count, which is known after the loop.
  Bytes out = {0};
  unsigned count = 0;
  for (size_t i = first; i < tree.size() && i < first + 3; ++i, ++count) {
    const MenuEntry& e = tree[i];
    out.push_back(0x01);
    // The flags announce the optional parts: 0x10 a parent id, 0x08 a price. Chai has both and
    // goes out as 01 18 04, "iahC", 00 00 00 12, 00 00 00 10, 00 00 00 00 00 08 50 00.
    out.push_back(static_cast<uint8_t>((e.parent != 0 ? 0x10 : 0) | (e.price != 0 ? 0x08 : 0)));
    out.push_back(bcd(static_cast<unsigned>(e.name.size())));
    // The host keeps its titles in visual order, the last letter first; the
    // terminal turns them round for the menu.
    out.insert(out.end(), e.name.rbegin(), e.name.rend());
    const Bytes id = bcd_digits(std::to_string(e.id), 8);
    out.insert(out.end(), id.begin(), id.end());
    if (e.parent != 0) {
      const Bytes parent = bcd_digits(std::to_string(e.parent), 8);
      out.insert(out.end(), parent.begin(), parent.end());
    }
    if (e.price != 0) {
      const Bytes price = bcd_digits(std::to_string(e.price), 16);
      out.insert(out.end(), price.begin(), price.end());
    }
  }
  out[0] = bcd(count);
  return out;
}

// Atomic because the connection threads share it; each answer takes the next number for its field
// 37.
std::atomic<uint32_t> g_reference{100000};
std::string g_record_dir;
std::atomic<unsigned> g_recorded{0};

// With --record, each answer frame also goes to a file of its own (the seeds
// of the terminal's receive fuzzing).
void record_frame(const Bytes& frame) {
  if (g_record_dir.empty()) return;
  // Numbering starts at 0 in every run, so files of an earlier run in the same directory are
  // overwritten.
  const std::string path = g_record_dir + "/answer-" + std::to_string(g_recorded++);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(frame.data()),
                                              static_cast<std::streamsize>(frame.size()));
}

// One request and its answer; false when the connection is done.
bool serve(int fd) {
  uint8_t header[2];
  if (!read_exact(fd, header, 2)) return false;
  // The length is four BCD digits in two bytes, without the header itself: 01 23 means 123 bytes.
  const unsigned length = (header[0] >> 4) * 1000u + (header[0] & 0x0F) * 100u +
                          (header[1] >> 4) * 10u + (header[1] & 0x0Fu);
  Bytes message(length);
  // Type, bitmap and MAC need 2 + 8 + 8 = 18 bytes. The MAC steps below rely on this when they
  // take off the last eight.
  if (length < 18 || !read_exact(fd, message.data(), length)) {
    log_line("refused: frame of " + std::to_string(length) + " bytes");
    return false;
  }
  std::optional<Request> request = decode_request(message);
  if (!request) {
    log_line("refused: request does not decode");
    return false;
  }
  Settings& s = g_settings;
  // Held until the answer is built, so one answer follows one state of the settings even if a
  // command arrives meanwhile.
  std::unique_lock<std::mutex> guard(s.lock);
  const Bytes& f24 = request->fields[24];
  // The BCD bytes are read as one binary number, so the codes compared here look unlike their
  // digits: 08 11 is 2065, 09 88 is 2440 and 02 87 is 647. A missing field 24 gives 0.
  const unsigned code = f24.size() == 2 ? static_cast<unsigned>((f24[0] << 8) | f24[1]) : 0;
  const bool logon = code == 2065;
  // A logon is what brings the terminal its working keys, so it is signed under the default key,
  // and its answer too.
  const Bytes& mac_key = logon ? g_keys.default_mac : g_keys.working_mac;
  // Covers the message from its type up to the last eight bytes; the length header is outside.
  const Bytes expected = cbc_mac(mac_key, message.data(), message.size() - 8);
  const bool mac_ok = Bytes(message.end() - 8, message.end()) == expected;
  std::ostringstream line;
  char mti_text[8];
  std::snprintf(mti_text, sizeof mti_text, "%04X", request->mti);
  line << "request " << mti_text << " function " << code << " stan "
       << number_of(request->fields[11]);
  // The log shows the card number masked and merely notes that a PIN block is there.
  if (request->fields.count(4) != 0) line << " field4 " << number_of(request->fields[4]);
  if (request->fields.count(35) != 0) line << " card " << masked_pan(request->fields[35]);
  if (request->fields.count(52) != 0) line << " pin-block present";
  // A purchase's field 63: tag 00 63, bitmap 40 00, "06", then the item (8
  // digits) and its count (4) in BCD.
  if (request->fields.count(63) != 0 && request->fields[63].size() == 12) {
    const Bytes& f63 = request->fields[63];
    line << " item " << number_of(Bytes(f63.begin() + 6, f63.begin() + 10)) << " count "
         << number_of(Bytes(f63.begin() + 10, f63.end()));
  }
  line << (mac_ok ? " mac ok" : " mac BAD");
  log_line(line.str());

  // A wrong MAC outranks the response code set by command, and the request is still answered, with
  // code 63.
  unsigned rc = mac_ok ? s.response_code : 63;
  std::map<unsigned, AnswerField> fields;
  std::vector<unsigned> announced;
  uint32_t stan = static_cast<uint32_t>(number_of(request->fields[11]));
  // A trace number one too high lets the terminal's check of the answer be tried.
  if (s.wrong_stan) stan += 1;
  fields[11] = {AnswerField::None, bcd_digits(std::to_string(stan), 6)};
  fields[12] = {AnswerField::None, now_digits()};
  fields[24] = {AnswerField::None, request->fields[24]};
  fields[37] = {AnswerField::None, bcd_digits(std::to_string(g_reference++), 12)};
  // A menu request carries its page number in field 4, not an amount, so it is not echoed.
  if (request->fields.count(4) != 0 && code != 2440) fields[4] = {AnswerField::None, request->fields[4]};
  if (rc == 0 && logon) {
    fields[48] = {AnswerField::Bcd2, field48_block("Forooshgah Arian", "02188776655", s.tree.size())};
    Bytes keys;
    // Each key goes as the characters "16", its length, and then its 16 bytes, which makes 36
    // bytes for the pair.
    for (const Bytes* k : {&g_keys.sent_mac, &g_keys.sent_pin}) {
      keys.push_back('1');
      keys.push_back('6');
      keys.insert(keys.end(), k->begin(), k->end());
    }
    fields[96] = {AnswerField::Ascii3, keys};
    if (s.habits) announced = {41, 42};
  } else if (rc == 0 && code == 2440) {
    // A request without field 4 asks for page 0 and gets an empty page.
    const uint64_t page = request->fields.count(4) != 0 ? number_of(request->fields[4]) : 0;
    fields[s.habits ? 49 : 48] = {AnswerField::Bcd2, menu_page(s.tree, page)};
    log_line("menu page " + std::to_string(page));
  } else if (rc == 0 && code == 647) {
    fields[48] = {AnswerField::Bcd2, field48_block("Forooshgah Arian", "02188776655", 0)};
  }
  // Four digits in two bytes: code 63 goes out as 00 63.
  fields[39] = {AnswerField::None, bcd_digits(std::to_string(rc), 4)};
  fields[64] = {AnswerField::None, Bytes(8, 0)};
  // The answer's type is the request's plus 0x10, so 0200 is answered with 0210.
  const uint16_t answer_mti = static_cast<uint16_t>(request->mti + 0x10);
  Bytes answer = encode_answer(answer_mti, fields, announced);
  const Bytes mac = cbc_mac(mac_key, answer.data(), answer.size() - 8);
  std::copy(mac.begin(), mac.end(), answer.end() - 8);
  // XOR with a non-zero value changes the last byte whatever it was.
  if (s.wrong_mac) answer.back() ^= 0x5A;
  // The switches needed after the lock is released are copied while it is still held.
  const bool drop = s.drop;
  const bool garbage = s.garbage;
  const bool short_header = s.short_header;
  const unsigned delay = s.delay_ms;
  // Released before the delay, so that a slow answer does not hold up other connections or the
  // control commands.
  guard.unlock();

  if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  if (drop) {
    log_line("dropped");
    return false;
  }
  if (short_header) {
    // One of the two length bytes and then the close, which leaves the terminal waiting for the
    // rest of its header.
    write_all(fd, {bcd(static_cast<unsigned>(answer.size() / 100))});
    log_line("answered with a short header");
    return false;
  }
  if (garbage) {
    // Seeded with the answer's size, so answers of equal length get the same bytes and a failure
    // can be repeated. The type is then set to 0210 and the frame length stays true, so the damage
    // lies behind them.
    std::mt19937 random(static_cast<unsigned>(answer.size()));
    for (uint8_t& b : answer) b = static_cast<uint8_t>(random());
    answer[0] = 0x02;
    answer[1] = 0x10;
  }
  Bytes frame = {bcd(static_cast<unsigned>(answer.size() / 100)),
                 bcd(static_cast<unsigned>(answer.size() % 100))};
  frame.insert(frame.end(), answer.begin(), answer.end());
  write_all(fd, frame);
  // Dropped answers and short headers have returned by now and are not recorded; garbage is.
  record_frame(frame);
  char answer_text[8];
  std::snprintf(answer_text, sizeof answer_text, "%04X", answer_mti);
  log_line(std::string("answer ") + answer_text + " rc " + std::to_string(rc) +
           (garbage ? " garbage" : ""));
  return true;
}

// Control commands, one a line on standard input.
void control() {
  std::string line;
  // The end of standard input ends the commands but not the server, which runs on with the last
  // settings.
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string word;
    std::string value;
    in >> word >> value;
    Settings& s = g_settings;
    std::lock_guard<std::mutex> guard(s.lock);
    // A missing value or one that is no number counts as 0, so a switch named alone is turned off.
    const unsigned n = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
    if (word == "rc") s.response_code = n;
    else if (word == "delay") s.delay_ms = n;
    else if (word == "drop") s.drop = n != 0;
    else if (word == "wrongmac") s.wrong_mac = n != 0;
    else if (word == "wrongstan") s.wrong_stan = n != 0;
    else if (word == "garbage") s.garbage = n != 0;
    else if (word == "shortheader") s.short_header = n != 0;
    else if (word == "habits") s.habits = n != 0;
    else if (word == "tree") {
      std::optional<std::vector<MenuEntry>> tree = read_tree(value);
      if (!tree) {
        log_line("tree not read: " + value);
        // The former tree stays in use, and skipping the line below keeps the log from reporting a
        // change.
        continue;
      }
      s.tree = *tree;
    } else {
      log_line("unknown command: " + word);
      continue;
    }
    log_line("set " + word + " " + value);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  unsigned port = 12004;
  std::string deployment = "data/deployment.conf";
  bool device = true;
  // Options come in pairs of name and value; a last argument without a partner is not looked at.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const std::string value = argv[i + 1];
    if (option == "--port") port = static_cast<unsigned>(std::stoul(value));
    else if (option == "--host") host = value;
    else if (option == "--deployment") deployment = value;
    else if (option == "--store") device = value != "software";
    else if (option == "--record") g_record_dir = value;
    else if (option == "--tree") {
      std::optional<std::vector<MenuEntry>> tree = read_tree(value);
      if (!tree) {
        std::fprintf(stderr, "tree not read: %s\n", value.c_str());
        return 2;
      }
      g_settings.tree = *tree;
    } else if (option == "--log") {
      g_log = std::fopen(value.c_str(), "a");
      if (g_log == nullptr) return 2;
    } else {
      std::fprintf(stderr, "unknown option %s\n", option.c_str());
      return 2;
    }
  }
  // The keys have to be in place before any connection thread starts, since those read them
  // without a lock.
  if (!load_keys(deployment, device)) {
    std::fprintf(stderr, "no middleware keys in %s\n", deployment.c_str());
    return 2;
  }
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  const int yes = 1;
  // Allows a restart on the same port while connections of the previous run are still winding
  // down.
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 8) != 0) {
    std::perror("listen");
    return 1;
  }
  socklen_t size = sizeof address;
  // With --port 0 the system picks a free port, so the number printed is read back from the
  // socket.
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  std::printf("port %u\n", static_cast<unsigned>(ntohs(address.sin_port)));
  // Output to a pipe is buffered, and a script waiting for the port would not see the line without
  // this.
  std::fflush(stdout);
  std::thread(control).detach();
  for (;;) {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    // Each connection has a thread of its own, which serves request after request until serve
    // returns false and then closes the socket. Nothing joins these threads; the accept loop does
    // not end, so the globals they use stay alive.
    std::thread([fd] {
      while (serve(fd)) {
      }
      ::close(fd);
    }).detach();
  }
}
