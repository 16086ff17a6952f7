/*
 * Answers questions about a TCP socket by asking the kernel each time: whether its local address
 * is still one of this machine's, whether the route to its peer still leaves from that address or
 * its interface, what its two ends are, and how much of what was sent the peer has acknowledged.
 * Addresses are compared in a 16-byte IPv4-mapped form, built by mappedAddress from a socket
 * address or by parseAddress from text, so IPv4 and dual-stack views of one address match.
 * interfaceHolding walks getifaddrs to find the interface owning an address, and both stillRouted
 * and localAddressGone build on it. connectionProgress reads TCP_INFO and checks the returned size
 * before trusting each later field, since older kernels fill a shorter struct.
 */
#include "platform/connection_routes.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

namespace tavrel::platform {
namespace {

using Address = std::array<unsigned char, 16>;

// The kernel's TCP_ESTABLISHED, which its headers for programs leave to glibc's (whose tcp_info lacks
// the byte counts).
constexpr std::uint8_t kEstablished = 1;

// IPv4 as its IPv4-mapped IPv6 form: a dual-stack socket names an IPv4 address that way.
std::optional<Address> mappedAddress(const sockaddr* address) {
  Address mapped{};
  if (address->sa_family == AF_INET) {
    // The mapped form is ten zero bytes, two 0xff bytes, then the four IPv4 bytes.
    mapped[10] = 0xff;
    mapped[11] = 0xff;
    std::memcpy(&mapped[12], &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
    return mapped;
  }
  if (address->sa_family == AF_INET6) {
    std::memcpy(mapped.data(), &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, mapped.size());
    return mapped;
  }
  // Any other family, a Unix socket say, has no such form, so sameAddress answers false for it.
  return std::nullopt;
}

std::uint16_t portOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  // Anything not AF_INET is read as IPv6; connectionEnds calls this only after mappedAddress has
  // accepted the family.
  return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
}

bool sameAddress(const sockaddr* a, const sockaddr* b) {
  const std::optional<Address> first = mappedAddress(a);
  // An address that cannot be mapped never matches anything, not even itself.
  return first && first == mappedAddress(b);
}

// Which of this machine's interfaces holds an address; `known` is false when the machine's
// addresses cannot be listed (out of file descriptors, say).
struct Holder {
  bool known = false;
  std::optional<std::string> interface;
};

Holder interfaceHolding(const sockaddr* address) {
  ifaddrs* all = nullptr;
  // A failed listing yields known false, which each caller treats as the kernel being unable to
  // say.
  if (::getifaddrs(&all) != 0) return {};
  Holder holder{true, std::nullopt};
  // Stops at the first match, so an address held by two interfaces names the one listed first.
  for (const ifaddrs* each = all; each && !holder.interface; each = each->ifa_next) {
    // Interfaces without an address of their own are skipped.
    if (each->ifa_addr && sameAddress(each->ifa_addr, address)) holder.interface = each->ifa_name;
  }
  ::freeifaddrs(all);
  return holder;
}

std::optional<Address> parseAddress(std::string_view text) {
  // inet_pton needs a terminated string, which a string_view need not be.
  const std::string terminated(text);
  Address address{};
  in_addr v4{};
  if (::inet_pton(AF_INET, terminated.c_str(), &v4) == 1) {
    address[10] = 0xff;
    address[11] = 0xff;
    std::memcpy(&address[12], &v4, 4);
    return address;
  }
  // IPv4 is tried first, so dotted text gets the mapped form.
  if (::inet_pton(AF_INET6, terminated.c_str(), address.data()) == 1) return address;
  return std::nullopt;
}

}  // namespace

bool stillRouted(int connectionSocket) {
  sockaddr_storage local{};
  socklen_t localSize = sizeof local;
  // Each failure to describe the socket answers true: a connection that really died is then found
  // by its silence.
  if (::getsockname(connectionSocket, reinterpret_cast<sockaddr*>(&local), &localSize) != 0) return true;
  if (local.ss_family != AF_INET && local.ss_family != AF_INET6) return true;
  const Holder localHolder = interfaceHolding(reinterpret_cast<const sockaddr*>(&local));
  if (!localHolder.known) return true;
  // The addresses were listed and none holds the local one: it is gone, so the connection is not
  // routed.
  if (!localHolder.interface) return false;

  sockaddr_storage peer{};
  socklen_t peerSize = sizeof peer;
  // An unconnected socket, one still being made, fails here and is judged by its local address
  // alone.
  if (::getpeername(connectionSocket, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) return true;
  // A datagram socket connected to the peer sends nothing, but holds the source address the kernel
  // picks for it now.
  const int probe = ::socket(peer.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return true;
  bool routed = true;
  if (::connect(probe, reinterpret_cast<const sockaddr*>(&peer), peerSize) != 0) {
    // Only errors saying there is no route or no source address count against the route; any other
    // error keeps the yes.
    routed = !(errno == ENETUNREACH || errno == EHOSTUNREACH || errno == EADDRNOTAVAIL);
  } else {
    sockaddr_storage chosen{};
    socklen_t chosenSize = sizeof chosen;
    if (::getsockname(probe, reinterpret_cast<sockaddr*>(&chosen), &chosenSize) == 0 &&
        !sameAddress(reinterpret_cast<const sockaddr*>(&chosen), reinterpret_cast<const sockaddr*>(&local))) {
      const Holder chosenHolder = interfaceHolding(reinterpret_cast<const sockaddr*>(&chosen));
      // A different source is still fine on the same interface, or when the interfaces cannot be
      // listed.
      routed = !chosenHolder.known || chosenHolder.interface == localHolder.interface;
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
  const Holder holder = interfaceHolding(reinterpret_cast<const sockaddr*>(&local));
  // An unlistable machine gives false here, the opposite default of stillRouted.
  return holder.known && !holder.interface;
}

std::optional<ConnectionEnds> connectionEnds(int connectionSocket) {
  sockaddr_storage local{};
  socklen_t localSize = sizeof local;
  sockaddr_storage peer{};
  socklen_t peerSize = sizeof peer;
  if (::getsockname(connectionSocket, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
      ::getpeername(connectionSocket, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) {
    return std::nullopt;
  }
  const std::optional<Address> localAddress = mappedAddress(reinterpret_cast<const sockaddr*>(&local));
  const std::optional<Address> peerAddress = mappedAddress(reinterpret_cast<const sockaddr*>(&peer));
  if (!localAddress || !peerAddress) return std::nullopt;
  return ConnectionEnds{*localAddress, portOf(local), *peerAddress, portOf(peer)};
}

std::optional<ConnectionEnds> connectionEnds(std::string_view localAddress, int localPort,
                                             std::string_view peerAddress, int peerPort) {
  const std::optional<Address> local = parseAddress(localAddress);
  const std::optional<Address> peer = parseAddress(peerAddress);
  // Port 0 and out-of-range values are refused before they are narrowed to 16 bits.
  if (!local || !peer || localPort <= 0 || localPort > 65535 || peerPort <= 0 || peerPort > 65535) {
    return std::nullopt;
  }
  return ConnectionEnds{*local, static_cast<std::uint16_t>(localPort), *peer, static_cast<std::uint16_t>(peerPort)};
}

std::optional<ConnectionProgress> connectionProgress(int connectionSocket) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (::getsockopt(connectionSocket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return std::nullopt;
  // Kernels before 4.19 fill less of it; without the acknowledged bytes there is nothing to judge by.
  if (size < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked) return std::nullopt;
  ConnectionProgress progress;
  progress.established = info.tcpi_state == kEstablished;
  progress.bytesAcknowledged = info.tcpi_bytes_acked;
  progress.segmentsInFlight = info.tcpi_unacked;
  progress.probesOutstanding = info.tcpi_probes;
  progress.sinceLastAcknowledgement = std::chrono::milliseconds(info.tcpi_last_ack_recv);
  progress.smoothedRoundTrip = std::chrono::microseconds(info.tcpi_rtt);
  // Left at zero when the kernel does not report it.
  if (size >= offsetof(tcp_info, tcpi_notsent_bytes) + sizeof info.tcpi_notsent_bytes) {
    progress.bytesNotSent = info.tcpi_notsent_bytes;
  }
  if (size >= offsetof(tcp_info, tcpi_bytes_retrans) + sizeof info.tcpi_bytes_retrans) {
    // Retransmissions count in the bytes sent; what is left is how far the data sent reaches.
    progress.bytesSent = info.tcpi_bytes_sent - info.tcpi_bytes_retrans;
  } else {
    // Each segment in flight is at most one maximum segment.
    progress.bytesSent = info.tcpi_bytes_acked + std::uint64_t{info.tcpi_unacked} * info.tcpi_snd_mss;
  }
  // Keeps the estimate from ever claiming less sent than acknowledged.
  progress.bytesSent = std::max(progress.bytesSent, progress.bytesAcknowledged);
  return progress;
}

}  // namespace tavrel::platform
