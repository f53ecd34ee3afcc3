// Peers of the terminal's links in tests: a pseudo-terminal standing for one
// of its serial devices, and loopback TCP ports.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

// The simulator maps the device name to the slave end; the test holds the
// master end and plays the peer (cash register, service PC).
class PtyPair {
 public:
  explicit PtyPair(const std::string& device);
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return master_ >= 0; }
  int master() const { return master_; }
  const std::string& slave_path() const { return slave_path_; }

  // Writes every byte to the master end.
  void send(const std::string& bytes) const;
  // Bytes read from the master end until `count` arrived or the line stayed
  // quiet for `quiet_ms`.
  std::string receive(size_t count, int quiet_ms = 500) const;
  // Plays a slow peer of a long reply: takes the terminal's `reply` from the
  // master end in pieces while `write` sends it from another thread, calling
  // `between` after each piece; what arrived.
  std::string receive_slowly(const std::string& reply, const std::function<void()>& write,
                             const std::function<void()>& between) const;
  // Closes the master end: the device sees a hang-up.
  void hang_up();

 private:
  std::string device_;
  std::string slave_path_;
  int master_ = -1;
  int slave_ = -1;   // held so that the line stays up between the device's opens
};

// The bytes of a text given as a list of values.
std::string zel_test_bytes(std::initializer_list<int> values);

// A loopback port held for the test: bound (with SO_REUSEADDR) but not
// listening, so a connection to it is refused and no other socket of this
// machine can take it, while the terminal's own listener (which sets
// SO_REUSEADDR too) can still bind and listen on it. Released when the
// object goes.
class ZelHeldPort {
 public:
  ZelHeldPort();
  ~ZelHeldPort();
  ZelHeldPort(const ZelHeldPort&) = delete;
  ZelHeldPort& operator=(const ZelHeldPort&) = delete;
  uint16_t port() const { return port_; }
  operator uint16_t() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// The ports a simulator of tools/ reported with --ports FILE ("NAME PORT"
// lines), in their order.
struct ZelTestPorts {
  std::vector<std::pair<std::string, uint16_t>> lines;
  // The first port of that name, 0 when none.
  uint16_t get(const std::string& name) const;
};
// Waits until the child `pid` has written its ports file `path`; empty when
// the child ended first or nothing came within a minute (a loaded machine
// starts a Python simulator in well under that).
ZelTestPorts zel_test_wait_ports(const std::string& path, pid_t pid);
// The port a socket is bound to (0 for none).
uint16_t zel_test_local_port(int fd);
// A listening socket of the terminal's socket layer on a free loopback port,
// its port into *port; -1 when none can be made.
int32_t zel_test_listen(uint16_t* port);
// A connection accepted on the listening socket within about two seconds,
// or -1.
int32_t zel_test_accept(int32_t listener);
// A plain client socket connected to the loopback port, or -1.
int zel_test_connect(uint16_t port);

// A cash register's request in the morvanid framing, laid out by the peer
// itself: big-endian length, type and sub_type, a zero version and id, the
// data and the SHA-1 of all that.
std::string zel_test_morvanid_frame(uint16_t type, uint16_t sub_type, const std::string& data);
