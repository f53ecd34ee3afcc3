// Peers of the terminal's links in tests.
#include "support/peers.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <thread>

#include "comm/socket.h"
#include "platform/sim.h"

// On failure master_ is -1, which ok() reports, and the device name is not mapped. The slave's
// path exists only after grantpt and unlockpt have succeeded.
PtyPair::PtyPair(const std::string& device) : device_(device) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0) return;
  const char* name = nullptr;
  if (grantpt(master_) != 0 || unlockpt(master_) != 0 || (name = ptsname(master_)) == nullptr) {
    close(master_);
    master_ = -1;
    return;
  }
  slave_path_ = name;
  slave_ = open(slave_path_.c_str(), O_RDWR | O_NOCTTY);
  sim_set_device_path(device_, slave_path_);
}

// The mapping goes first, so the device name no longer leads to a terminal that is being closed.
PtyPair::~PtyPair() {
  sim_set_device_path(device_, "");
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

// A write may take only part of the bytes, so the loop goes on from where it stopped. An error
// ends it without a report; the test sees it as missing bytes.
void PtyPair::send(const std::string& bytes) const {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t count = write(master_, bytes.data() + sent, bytes.size() - sent);
    if (count <= 0) return;
    sent += static_cast<size_t>(count);
  }
}

// The quiet time starts anew with every chunk, so a steady trickle can last much longer than
// `quiet_ms`.
std::string PtyPair::receive(size_t count, int quiet_ms) const {
  std::string bytes;
  while (bytes.size() < count) {
    pollfd entry{master_, POLLIN, 0};
    if (poll(&entry, 1, quiet_ms) <= 0) break;
    char chunk[4096];
    // Never reads past `count`: for 5000 bytes it asks for at most 4096, then for the rest, and
    // later bytes stay in the line for the next call.
    const size_t want = count - bytes.size() < sizeof chunk ? count - bytes.size() : sizeof chunk;
    const ssize_t got = read(master_, chunk, want);
    if (got <= 0) break;
    bytes.append(chunk, static_cast<size_t>(got));
  }
  return bytes;
}

// A pseudo-terminal buffers only a limited amount, so a long `write` blocks until this side reads;
// hence the thread of its own. 300 ms without a byte ends the loop early.
std::string PtyPair::receive_slowly(const std::string& reply, const std::function<void()>& write,
                                    const std::function<void()>& between) const {
  std::thread writer(write);
  std::string seen;
  while (seen.size() < reply.size()) {
    const std::string piece = receive(2000, 300);
    if (piece.empty()) break;
    seen += piece;
    between();
  }
  writer.join();
  return seen + receive(reply.size() - seen.size(), 300);
}

// Both ends are closed, since the held slave would otherwise keep the line open. The -1 values
// keep the destructor from closing the descriptors again, and ok() turns false.
void PtyPair::hang_up() {
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
  slave_ = -1;
  master_ = -1;
}

// Built byte by byte, so zeros and values above 127 are kept: {2, 0, 255} gives three bytes.
std::string zel_test_bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int value : values) bytes.push_back(static_cast<char>(value));
  return bytes;
}

namespace {

sockaddr_in loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

// Port 0 lets the system choose a free port, which is then read back from the bound socket. When
// any step fails port() stays 0.
ZelHeldPort::ZelHeldPort() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  const int reuse = 1;
  const sockaddr_in address = loopback(0);
  if (setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
      bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd_);
    fd_ = -1;
    return;
  }
  port_ = zel_test_local_port(fd_);
}

ZelHeldPort::~ZelHeldPort() {
  if (fd_ >= 0) close(fd_);
}

// Names may repeat in `lines`; the first match wins.
uint16_t ZelTestPorts::get(const std::string& name) const {
  for (const auto& [key, port] : lines) {
    if (key == name) return port;
  }
  return 0;
}

// 6000 rounds of 10 ms make up the minute. An empty result stands for both an ended child and a
// timeout.
ZelTestPorts zel_test_wait_ports(const std::string& path, pid_t pid) {
  ZelTestPorts ports;
  // The simulator writes the file through a rename: once it is there it is whole.
  for (int i = 0; i < 6000; ++i) {
    std::ifstream in(path);
    if (in) {
      std::string name;
      unsigned port = 0;
      while (in >> name >> port) ports.lines.emplace_back(name, static_cast<uint16_t>(port));
      return ports;
    }
    // Seen, not reaped: the owner still waits for it.
    siginfo_t info{};
    // With WNOHANG, waitid also returns 0 when the child is still running; only si_pid, zeroed
    // beforehand, tells the two apart.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      return ports;
    }
    usleep(10000);
  }
  return ports;
}

uint16_t zel_test_local_port(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  return ntohs(address.sin_port);
}

// The caller owns the returned socket; it is closed here only when listening fails.
int32_t zel_test_listen(uint16_t* port) {
  int32_t fd = -1;
  if (zel_socket_open(&fd) != 0) return -1;
  if (zel_socket_listen(fd, "127.0.0.1", 0) != 0) {
    zel_socket_close(fd);
    return -1;
  }
  *port = zel_test_local_port(fd);
  return fd;
}

// One try at once, then up to 200 more, 10 ms apart.
int32_t zel_test_accept(int32_t listener) {
  int32_t accepted = zel_socket_accept(listener);
  for (int i = 0; i < 200 && accepted < 0; ++i) {
    usleep(10000);
    accepted = zel_socket_accept(listener);
  }
  return accepted;
}

// The connect blocks until it is accepted into the listener's queue or refused; the caller closes
// the descriptor.
int zel_test_connect(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in address = loopback(port);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The header is 16 bytes: length 4, type 2, sub_type 2 and eight zeros. The length counts the data
// alone, so "abc" gives 00 00 00 03 and a frame of 16 + 3 + 20 = 39 bytes.
std::string zel_test_morvanid_frame(uint16_t type, uint16_t sub_type, const std::string& data) {
  std::string head;
  // Highest byte first: put(0x0102, 2) appends 01 and then 02.
  const auto put = [&head](uint32_t value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
      head.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
  };
  put(static_cast<uint32_t>(data.size()), 4);
  put(type, 2);
  put(sub_type, 2);
  head += std::string(8, '\0') + data;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(head.data(), head.size(), digest, &size, EVP_sha1(), nullptr);
  return head + std::string(reinterpret_cast<char*>(digest), size);
}
