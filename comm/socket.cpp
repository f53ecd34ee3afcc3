// The TCP socket layer over POSIX sockets. Sends and receives never block
// past their time-out: each attempt is non-blocking and the waits between
// attempts are short polls, so the cancel key and the timer are checked
// throughout.
#include "comm/socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "core/datetime.h"
#include "core/debug.h"
#include "devices/keypad.h"

namespace {

// The longest single poll inside a send or receive, so a press of the cancel key or an expired
// timer is noticed about 10 ms late at most.
constexpr int kWaitSliceMs = 10;
constexpr uint8_t kCancelKey = 'C';
constexpr int kListenBacklog = 5;

// A plain cast of a wait above INT_MAX would turn negative, which poll takes as waiting without
// end: 4294967295 would become -1, so it is held at 2147483647.
int poll_wait(uint32_t wait_ms) {
  return wait_ms > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(wait_ms);
}

// Shared by connect and listen. Only numeric IPv4 text is understood, as no name lookup takes
// place; a null address gives false, and the callers then make no socket call with it.
bool socket_address(const char* address, uint16_t port, sockaddr_in* out) {
  *out = sockaddr_in{};
  out->sin_family = AF_INET;
  out->sin_port = htons(port);
  if (address == nullptr) return false;
  out->sin_addr.s_addr = inet_addr(address);
  return true;
}

// Errors that mean "try again": no data or room yet, or a signal broke in. Anything else ends the
// transfer.
bool not_ready(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// With cancellable 0 the keypad is not asked at all.
bool cancel_pressed(uint8_t cancellable) {
  return cancellable != 0 && zel_kb_checkKey(kCancelKey) != 0;
}

}  // namespace

// On failure the caller's variable holds the negative result, which send and close both recognise
// as no socket.
ResultCode zel_socket_open(int32_t* descriptor) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  *descriptor = fd;
  if (fd < 0) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot create socket: %d", errno);
    return ZEL_FAILURE;
  }
  ZEL_LOG(ZEL_LOG_INFO, "opened: %d", fd);
  return ZEL_OK;
}

ResultCode zel_socket_set_max_segment_size(int32_t descriptor, uint32_t size) {
  const int value = size > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
  if (setsockopt(descriptor, IPPROTO_TCP, TCP_MAXSEG, &value, sizeof value) != 0) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot set socket option: %d", errno);
    return ZEL_FAILURE;
  }
  return ZEL_OK;
}

// Only the value 1 selects blocking; 0 and any other value, such as 2, select non-blocking.
ResultCode zel_socket_set_blocking(int32_t descriptor, uint8_t blocking) {
  int non_blocking = blocking == 1 ? 0 : 1;
  if (ioctl(descriptor, FIONBIO, &non_blocking) != 0) {
    ZEL_LOG(ZEL_LOG_WARNING, "Nonblocking FAILED!, errno = %d", errno);
    return ZEL_FAILURE;
  }
  return ZEL_OK;
}

// On a non-blocking socket, 0 may mean only that the attempt has begun; zel_socket_connected then
// tells how it ended.
ResultCode zel_socket_connect(int32_t descriptor, const char* address, uint16_t port) {
  sockaddr_in peer;
  int error = EINVAL;
  if (socket_address(address, port, &peer)) {
    if (connect(descriptor, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return ZEL_OK;
    error = errno;
    // EISCONN comes from repeating the call on a socket that is already connected, so it counts as
    // success too.
    if (error == EINPROGRESS || error == EISCONN) return ZEL_OK;
  }
  ZEL_LOG(ZEL_LOG_WARNING, "Cannot connect to %s:%d: %d", address != nullptr ? address : "",
          static_cast<int>(port), error);
  return error == ENETUNREACH ? ZEL_NET_FAILURE_174 : ZEL_NOT_CONNECTED;
}

// A null pointer leaves that condition out of the question. The outputs are written only once poll
// has answered; on ZEL_IN_PROGRESS or a failed poll they keep the caller's values.
ResultCode zel_socket_check_socket(int32_t descriptor, uint8_t* readable, uint8_t* writable,
                                   uint8_t* error, uint32_t wait_ms) {
  pollfd entry{descriptor, 0, 0};
  if (readable != nullptr) entry.events |= POLLIN;
  if (writable != nullptr) entry.events |= POLLOUT;
  const int ready = poll(&entry, 1, poll_wait(wait_ms));
  // With neither direction asked for, a quiet socket is a good answer and not a wait still
  // running, so it goes on to the error test.
  if (ready == 0 && entry.events != 0) return ZEL_IN_PROGRESS;
  if (ready < 0) {
    ZEL_LOG(ZEL_LOG_INFO, "cannot poll: %d", errno);
    return ZEL_NOT_CONNECTED;
  }
  if (readable != nullptr) *readable = (entry.revents & POLLIN) ? 1 : 0;
  if (writable != nullptr) *writable = (entry.revents & POLLOUT) ? 1 : 0;
  const bool failed = (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
  // A caller that passes an error flag gets 0 and must look at the flag; without one, the failure
  // becomes the result.
  if (error != nullptr) {
    *error = failed ? 1 : 0;
    return ZEL_OK;
  }
  return failed ? ZEL_NOT_CONNECTED : ZEL_OK;
}

// ZEL_IN_PROGRESS means the wait ran out with the connection still undecided, so the caller may
// ask again. A refused connection shows up as a poll error and gives ZEL_NOT_CONNECTED.
ResultCode zel_socket_connected(int32_t descriptor, uint32_t wait_ms) {
  uint8_t writable = 0;
  const ResultCode result = zel_socket_check_socket(descriptor, nullptr, &writable, nullptr, wait_ms);
  if (result != ZEL_OK) return result;
  return writable ? ZEL_OK : ZEL_NOT_CONNECTED;
}

// Answers 1 also when the peer has closed its sending side, since poll reports that as readable;
// the receive that follows then finds the end.
uint8_t zel_socket_can_read(int32_t descriptor, uint32_t wait_ms) {
  uint8_t readable = 0;
  uint8_t error = 0;
  const ResultCode result = zel_socket_check_socket(descriptor, &readable, nullptr, &error, wait_ms);
  return result == ZEL_OK && readable && !error ? 1 : 0;
}

ResultCode zel_socket_send(int32_t descriptor, const uint8_t* bytes, uint32_t length,
                           uint32_t timeout_ms, uint8_t cancellable) {
  // No socket: a failure at once, not a wait for the time-out.
  if (descriptor < 0) return ZEL_NOT_CONNECTED;
  // Counts the bytes the kernel has accepted. If 600 of 1000 go at first, the next attempt starts
  // at offset 600 with 400 left. The count is not handed back when the send ends early.
  uint32_t sent = 0;
  TickTimer timer = 0;
  zel_datetime_setTimer(&timer, timeout_ms);
  // One deadline for the whole send: a peer that stops reading holds it for
  // the time-out once, however the bytes were split.
  for (;;) {
    if (zel_datetime_checkTimer(timer) == 3) return ZEL_TIMEOUT;
    if (cancel_pressed(cancellable)) return ZEL_CANCELLED;
    uint8_t writable = 0;
    uint8_t failed = 0;
    const ResultCode ready =
        zel_socket_check_socket(descriptor, nullptr, &writable, &failed, kWaitSliceMs);
    if (ready == ZEL_IN_PROGRESS) continue;
    if (ready != ZEL_OK) return ready;
    // A connection the peer reset still polls writable: the send itself then
    // reports the failure (172) instead of the readiness test.
    if (failed && !writable) return ZEL_NOT_CONNECTED;
    if (!writable) continue;
    // No SIGPIPE from a peer that has gone: the failure is answered instead.
    const ssize_t count =
        send(descriptor, bytes + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    // The room may be gone again between the poll and the send; such an attempt adds nothing and
    // the loop goes round.
    if (count < 0 && !not_ready(errno)) {
      ZEL_LOG(ZEL_LOG_WARNING, "Cannot send: %ld - %d", static_cast<long>(count), errno);
      return ZEL_SEND_FAILED;
    }
    if (count > 0) sent += static_cast<uint32_t>(count);
    if (sent >= length) return ZEL_OK;
  }
}

// Succeeds only with the full count asked for. On every other result *size holds the bytes that
// did arrive, already in the buffer. A request for 0 bytes succeeds without touching the socket.
ResultCode zel_socket_receive(int32_t descriptor, uint8_t* buffer, uint32_t* size,
                              uint32_t timeout_ms, uint8_t cancellable) {
  const uint32_t wanted = *size;
  *size = 0;
  TickTimer timer = 0;
  zel_datetime_setTimer(&timer, timeout_ms);
  ZEL_LOG(ZEL_LOG_INFO, "timeout = %d, size = %d", static_cast<int>(timeout_ms),
          static_cast<int>(wanted));
  while (*size < wanted) {
    if (cancel_pressed(cancellable)) return ZEL_CANCELLED;
    // What has arrived is taken before the clock is asked: a thread held
    // off the processor past a short time-out still gets the bytes waiting.
    const ssize_t count = recv(descriptor, buffer + *size, wanted - *size, MSG_DONTWAIT);
    if (count < 0 && not_ready(errno)) {
      if (zel_datetime_checkTimer(timer) == 3) return ZEL_TIMEOUT;
      pollfd entry{descriptor, POLLIN, 0};
      // The result is not needed: whether data, an error or nothing came, the next recv finds out.
      poll(&entry, 1, kWaitSliceMs);
      continue;
    }
    // At least one byte is always asked for here, so 0 can only mean that the peer has closed its
    // side.
    if (count == 0) {
      ZEL_LOG(ZEL_LOG_WARNING, "connection closed! %d", errno);
      return ZEL_RECEIVE_FAILED;
    }
    if (count < 0) {
      ZEL_LOG(ZEL_LOG_WARNING, "Cannot receive: %ld - %d", static_cast<long>(count), errno);
      return ZEL_RECEIVE_FAILED;
    }
    *size += static_cast<uint32_t>(count);
  }
  return ZEL_OK;
}

// Switching TCP_NODELAY on makes the kernel send small segments it was holding back; switching it
// off again lets later small writes be gathered. It does not wait for delivery.
ResultCode zel_socket_flush(int32_t descriptor) {
  int flag = 1;
  setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &flag, sizeof flag);
  flag = 0;
  setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &flag, sizeof flag);
  return ZEL_OK;
}

ResultCode zel_socket_close(int32_t descriptor) {
  ZEL_LOG(ZEL_LOG_INFO, "closing: %d", static_cast<int>(descriptor));
  if (descriptor < 0) return ZEL_OK;
  return close(descriptor) == 0 ? ZEL_OK : ZEL_FAILURE;
}

// Only forgets the number; closing is zel_socket_close's work and must come first, or the
// descriptor is lost while still open.
ResultCode zel_socket_free(int32_t* descriptor) {
  *descriptor = -1;
  return ZEL_OK;
}

// On failure the descriptor stays open and remains the caller's to close.
ResultCode zel_socket_listen(int32_t descriptor, const char* address, uint16_t port) {
  // Makes zel_socket_accept return at once with a negative value when no peer is waiting.
  const ResultCode blocking = zel_socket_set_blocking(descriptor, 0);
  if (blocking != ZEL_OK) return blocking;
  // Must be set before bind: it lets the port be taken again while old connections on it are still
  // in TIME_WAIT.
  const int reuse = 1;
  if (setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot set socket option: %d", errno);
    return ZEL_FAILURE;
  }
  sockaddr_in local;
  if (!socket_address(address, port, &local) ||
      bind(descriptor, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot bind: %d", errno);
    return ZEL_FAILURE;
  }
  if (listen(descriptor, kListenBacklog) != 0) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot listen: %d", errno);
    return ZEL_FAILURE;
  }
  return ZEL_OK;
}

// The new descriptor belongs to the caller, apart from the listening one; the peer's address is
// dropped.
int32_t zel_socket_accept(int32_t descriptor) {
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  return accept(descriptor, reinterpret_cast<sockaddr*>(&peer), &size);
}

ResultCode zel_socket_bind_to_device(int32_t descriptor, const char* interface_name) {
  char name[32] = {};
  // Linux interface names hold at most 15 characters plus the terminator, and the zeroed array
  // supplies that terminator. A null name leaves it all zero, which removes an earlier binding.
  if (interface_name != nullptr) std::strncpy(name, interface_name, 15);
  const int result = setsockopt(descriptor, SOL_SOCKET, SO_BINDTODEVICE, name, sizeof name);
  if (result != 0) {
    ZEL_LOG(ZEL_LOG_WARNING, "sesockopt : errno:%d, ret:%d", errno, result);
    return ZEL_FAILURE;
  }
  return ZEL_OK;
}
