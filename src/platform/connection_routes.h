#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tavrel::platform {

// Whether a TCP connection made before a network change still leads out the way it did: its local
// address still belongs to this machine, and the kernel would still send to its peer from that
// address, or from another address of the same interface (a new temporary IPv6 address leaves the
// old one working). A connection still being made is judged by its local address alone. When the
// kernel cannot say (the socket is closed, the machine's addresses cannot be listed), the answer is
// yes: a connection that really died is found by its silence instead.
//
// IMPORTANT: Thread-safety. Safe to call from any thread; it asks the kernel each time.
bool stillRouted(int connectionSocket);

// Whether the connection's local address no longer belongs to this machine: nothing can come back
// to it, whatever the connection was doing. False when the kernel cannot say.
bool localAddressGone(int connectionSocket);

// A connection's two ends. IPv4 addresses are kept in their IPv4-mapped IPv6 form, so a dual-stack
// socket's view of an IPv4 peer and the IPv4 address itself compare equal.
struct ConnectionEnds {
  std::array<unsigned char, 16> localAddress{};
  std::uint16_t localPort = 0;
  std::array<unsigned char, 16> peerAddress{};
  std::uint16_t peerPort = 0;

  bool operator==(const ConnectionEnds&) const = default;
};

// The ends of a connected socket; none when it is not one.
std::optional<ConnectionEnds> connectionEnds(int connectionSocket);
// The ends as numeric address texts (IPv4 dotted or IPv6, no brackets) and ports; none when a text
// is not an address.
std::optional<ConnectionEnds> connectionEnds(std::string_view localAddress, int localPort,
                                             std::string_view peerAddress, int peerPort);

// How far the peer has taken what we sent on a TCP connection, as the kernel counts it.
struct ConnectionProgress {
  bool established = false;
  // Bytes the peer acknowledged, and bytes sent at least once (acknowledged or still in flight).
  std::uint64_t bytesAcknowledged = 0;
  std::uint64_t bytesSent = 0;
  // Segments sent and not yet acknowledged; keepalive or window probes not yet answered.
  std::uint32_t segmentsInFlight = 0;
  std::uint32_t probesOutstanding = 0;
  // Bytes written to the socket that the kernel has not sent yet (a closed window, a full queue).
  std::uint32_t bytesNotSent = 0;
  // Since any acknowledgement came, a window probe's answer included.
  std::chrono::milliseconds sinceLastAcknowledgement{};
  std::chrono::microseconds smoothedRoundTrip{};

  // Every byte written to the socket is in the peer's hands.
  bool allAcknowledged() const { return segmentsInFlight == 0 && bytesNotSent == 0; }
};

// None when the socket is not a TCP connection the kernel can tell about.
std::optional<ConnectionProgress> connectionProgress(int connectionSocket);

}  // namespace tavrel::platform
