// The Ethernet medium over the TCP socket layer; its addresses come from the
// system's routing table.
#include "comm/ethernet.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "comm/socket.h"
#include "core/convert.h"
#include "core/debug.h"
#include "core/general.h"
#include "platform/netif.h"

namespace {

// Runs TCP connections through the socket layer and reads the terminal's addresses from the text
// of a route command. The link needs no setting up here, so open, close and the receive calls just
// succeed. A connection starts in zel_eth_connect, and zel_eth_get_status then follows it by the
// same socket number. Nothing is cached: each address query runs the command again.
constexpr const char* kRouteCommand = "ip route 2>&1";
constexpr size_t kRouteSize = 256;
constexpr size_t kWordSize = 32;
constexpr unsigned long kLongestPrefix = 32;

// The dotted mask of a prefix length given as text; false when the text is
// not a number up to 32.
bool mask_of_prefix(const char* prefix, char (&mask)[16]) {
  // strtoul would skip leading blanks and accept a sign, so the first character must be a digit.
  if (prefix[0] < '0' || prefix[0] > '9') return false;
  char* end = nullptr;
  const unsigned long bits = std::strtoul(prefix, &end, 10);
  if (*end != '\0' || bits > kLongestPrefix) return false;
  // Zero is handled apart because shifting a 32-bit value by 32 is undefined. A prefix of 24
  // shifts by 8, giving 0xFFFFFF00, or 255.255.255.0.
  const uint32_t value = bits == 0 ? 0 : 0xFFFFFFFFu << (kLongestPrefix - bits);
  std::snprintf(mask, sizeof mask, "%u.%u.%u.%u", (value >> 24) & 0xFF, (value >> 16) & 0xFF,
                (value >> 8) & 0xFF, value & 0xFF);
  return true;
}

}  // namespace

ResultCode zel_eth_open(const char*, const char*, const char*, const char*, const char*, uint32_t) {
  return ZEL_OK;
}

uint8_t zel_eth_is_open() { return 1; }

ResultCode zel_eth_close() { return ZEL_OK; }

ResultCode zel_eth_is_received(uint32_t) { return ZEL_OK; }

ResultCode zel_eth_flush_rec() { return ZEL_OK; }

uint8_t zel_eth_is_physical_online() { return netif_link_up() != 0 ? 1 : 0; }

ResultCode zel_eth_connect(int32_t* connection, uint8_t blocking, const char* host, uint16_t port) {
  if (connection == nullptr) return ZEL_BAD_ARGUMENT;
  if (zel_socket_open(connection) != ZEL_OK) return ZEL_NET_FAILURE_174;
  // The mode is set before connecting, since it decides whether the connect itself waits.
  if (zel_socket_set_blocking(*connection, blocking) != ZEL_OK) return ZEL_NOT_CONNECTED;
  return zel_socket_connect(*connection, host, port);
}

ResultCode zel_eth_get_status(int32_t connection, uint32_t wait) {
  const ResultCode result = zel_socket_connected(connection, wait);
  // A connect still under way is a normal answer while polling, so it is returned without a
  // warning.
  if (result != ZEL_OK && result != ZEL_IN_PROGRESS) {
    ZEL_LOG(ZEL_LOG_WARNING, "Not Connected, ret: %d", result);
  }
  return result;
}

// Null outputs are skipped. The one size applies to each buffer given, and a failure leaves the
// outputs filled before it in place.
ResultCode zel_eth_get_params(char* source, char* gateway, char* mask, size_t size) {
  char routes[kRouteSize] = {};
  const ResultCode ran = zel_general_run_command(kRouteCommand, routes, sizeof routes);
  if (ran != ZEL_OK) return ran;
  // The command's error text is merged into its output, so text here doesn't prove a route exists;
  // the lookups below decide that.
  if (routes[0] == '\0') {
    ZEL_LOG(ZEL_LOG_WARNING, "No output for ip route command");
    return ZEL_FAILURE;
  }
  if (source != nullptr) {
    const ResultCode found = zel_str_get_space_separated(routes, "src", source, size);
    if (found != ZEL_OK) return found;
    ZEL_LOG(ZEL_LOG_INFO, "SOURCE: %s", source);
  }
  if (gateway != nullptr) {
    const ResultCode found = zel_str_get_space_separated(routes, "default via", gateway, size);
    if (found != ZEL_OK) return found;
    ZEL_LOG(ZEL_LOG_INFO, "GATEWAY: %s", gateway);
  }
  if (mask != nullptr) {
    char prefix[kWordSize] = {};
    const ResultCode found = zel_str_get_space_separated(routes, "/", prefix, sizeof prefix);
    if (found != ZEL_OK) return found;
    char dotted[16] = {};
    if (!mask_of_prefix(prefix, dotted)) {
      ZEL_LOG(ZEL_LOG_WARNING, "Bad network prefix: %s", prefix);
      return ZEL_FAILURE;
    }
    zel_str_copy(mask, size, dotted);
    ZEL_LOG(ZEL_LOG_INFO, "SUBNET: %s", mask);
  }
  return ZEL_OK;
}
