#include "platform/connection_routes.h"

#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

namespace tavrel::platform {
namespace {

bool sameAddress(const sockaddr* a, const sockaddr* b) {
  if (a->sa_family != b->sa_family) return false;
  if (a->sa_family == AF_INET) {
    return reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr ==
           reinterpret_cast<const sockaddr_in*>(b)->sin_addr.s_addr;
  }
  if (a->sa_family == AF_INET6) {
    return std::memcmp(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr,
                       &reinterpret_cast<const sockaddr_in6*>(b)->sin6_addr, sizeof(in6_addr)) == 0;
  }
  return false;
}

// The interface that holds `address`, if one of this machine's does.
std::optional<std::string> interfaceHolding(const sockaddr* address) {
  ifaddrs* all = nullptr;
  if (::getifaddrs(&all) != 0) return std::nullopt;
  std::optional<std::string> found;
  for (const ifaddrs* each = all; each && !found; each = each->ifa_next) {
    if (each->ifa_addr && sameAddress(each->ifa_addr, address)) found = each->ifa_name;
  }
  ::freeifaddrs(all);
  return found;
}

}  // namespace

bool stillRouted(int connectionSocket) {
  sockaddr_storage local{};
  socklen_t localSize = sizeof local;
  if (::getsockname(connectionSocket, reinterpret_cast<sockaddr*>(&local), &localSize) != 0) return true;
  if (local.ss_family != AF_INET && local.ss_family != AF_INET6) return true;
  const std::optional<std::string> localInterface = interfaceHolding(reinterpret_cast<const sockaddr*>(&local));
  if (!localInterface) return false;

  sockaddr_storage peer{};
  socklen_t peerSize = sizeof peer;
  if (::getpeername(connectionSocket, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) return true;
  // A datagram socket connected to the peer sends nothing, but holds the source address the kernel
  // picks for it now.
  const int probe = ::socket(peer.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return true;
  bool routed = true;
  if (::connect(probe, reinterpret_cast<const sockaddr*>(&peer), peerSize) != 0) {
    routed = !(errno == ENETUNREACH || errno == EHOSTUNREACH || errno == EADDRNOTAVAIL);
  } else {
    sockaddr_storage chosen{};
    socklen_t chosenSize = sizeof chosen;
    if (::getsockname(probe, reinterpret_cast<sockaddr*>(&chosen), &chosenSize) == 0 &&
        !sameAddress(reinterpret_cast<const sockaddr*>(&chosen), reinterpret_cast<const sockaddr*>(&local))) {
      routed = interfaceHolding(reinterpret_cast<const sockaddr*>(&chosen)) == localInterface;
    }
  }
  ::close(probe);
  return routed;
}

bool localAddressGone(int connectionSocket) {
  sockaddr_storage local{};
  socklen_t localSize = sizeof local;
  if (::getsockname(connectionSocket, reinterpret_cast<sockaddr*>(&local), &localSize) != 0) return false;
  if (local.ss_family != AF_INET && local.ss_family != AF_INET6) return false;
  return !interfaceHolding(reinterpret_cast<const sockaddr*>(&local));
}

}  // namespace tavrel::platform
