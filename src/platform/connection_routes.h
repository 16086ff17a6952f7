#pragma once

namespace tavrel::platform {

// Whether a TCP connection made before a network change still leads out the way it did: its local
// address still belongs to this machine, and the kernel would still send to its peer from that
// address, or from another address of the same interface (a new temporary IPv6 address leaves the
// old one working). A connection still being made is judged by its local address alone. When the
// kernel cannot say (the socket is closed, say), the answer is yes: a connection that really died is
// found by its silence instead.
//
// IMPORTANT: Thread-safety. Safe to call from any thread; it asks the kernel each time.
bool stillRouted(int connectionSocket);

// Whether the connection's local address no longer belongs to this machine: nothing can come back
// to it, whatever the connection was doing. False when the kernel cannot say.
bool localAddressGone(int connectionSocket);

}  // namespace tavrel::platform
