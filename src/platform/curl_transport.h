#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/http_transport.h"
#include "platform/network_monitor.h"

namespace tavrel::platform {

// How a connection that went silent with nothing to tell us (a NAT that forgot it, a network left
// behind, a peer that vanished) is told from one that is only slow, well before a request's idle
// timeout. A connection quiet for `keepaliveIdle` is probed by the kernel every `keepaliveInterval`,
// and dropped after `keepaliveProbes` unanswered probes: this guards kept connections and requests
// waiting for their answer. A request on its way out is watched by the transport: once its
// connection has data or probes outstanding and has heard no acknowledgement for `silence` plus two
// of its own smoothed round trips, and no connection in the same queue (same local address, same
// peer address and port) acknowledged data it had outstanding since before that silence began, it
// is dead and the request fails as connectionLost. A peer that acknowledges but reads nothing (a
// closed window) is waited for up to the request's idle timeout; bytes the peer goes on
// acknowledging count as moving for that timeout, however long ago they were written.
// docs/architecture.md gives the reasons.
struct DeadConnectionTimes {
  std::chrono::seconds keepaliveIdle{6};
  std::chrono::seconds keepaliveInterval{3};
  int keepaliveProbes = 3;
  std::chrono::milliseconds silence{18'000};
};

// One hop of one request, as it ended: for benchmarks and diagnostics.
struct RequestTrace {
  std::string method;
  std::string origin;       // scheme://host:port
  std::string connection;   // the connection's local "address:port", empty when none was made
  std::chrono::steady_clock::time_point started;
  std::chrono::steady_clock::time_point ended;
  int status = 0;           // the answer's status; 0 when none came
  std::optional<TransportErrorCode> error;
  std::uint64_t bodyBytesSent = 0;
};

struct CurlTransportOptions {
  // Trust only the certificate authorities in this PEM file. When none, the file named by the
  // SSL_CERT_FILE environment variable is used if set, else the system's store.
  std::optional<std::filesystem::path> certificateAuthorityFile;
  // Redirects followed for one request before it fails with tooManyRedirects.
  int maximumRedirects = 10;
  DeadConnectionTimes deadConnectionTimes = {};
  // Where the desktop reports network changes. At the first signal of a change the kept connections
  // are closed; at every signal, a request in flight whose connection lost its way out (see
  // `stillRouted`) fails at once as networkChanged, to be sent again on a new connection. A request
  // whose every byte the peer acknowledged, or whose answer has begun, is cut only when its local
  // address is gone from the machine: the server may hold it already.
  std::shared_ptr<NetworkMonitor> networkMonitor = {};
  // Signals closer together than this are one change (the desktop repeats itself for a while).
  std::chrono::milliseconds networkChangeBurst{2000};
  // Whether a connection's socket still leads out the way it did after a network change; none:
  // platform::stillRouted. Called on sending threads.
  std::function<bool(int socket)> stillRouted = {};
  // Which proxy a request goes through: its address ("http://host:port", "socks5h://..."), "" for
  // none, or nothing to leave it to libcurl, which reads the environment's proxy variables. Asked
  // on the sending thread before each hop; may wait a little (the desktop's first answer), and
  // should give up at a stop. None: the environment decides.
  std::function<std::optional<std::string>(const Url& url, std::stop_token stop)> proxyFor = {};
  // Called on the sending thread once per hop (a followed redirect is a hop of its own) as it ends,
  // answered or failed. Must not block for long.
  std::function<void(const RequestTrace&)> onRequestTraced = {};
};

// HttpTransport on libcurl, remembering nothing between requests: no cookies, no .netrc, no
// credential or response cache. Only http and https are spoken, over TLS 1.2 or later.
//
// Redirects: libcurl never follows one itself. When an answer is a redirect (301, 302, 303, 307,
// 308 with a Location), `allowsRedirect(from, to)` decides; a refused redirect (or no decider)
// comes back as the 3xx answer itself. A followed 307 or 308 repeats the method and sends the body
// again (a file body is read again from its range); 303 turns into a GET without a body (HEAD
// stays HEAD); 301 and 302 turn a POST into a GET without a body and repeat any other method with
// its body, as browsers do. Authorization and Cookie headers are dropped when a redirect leaves
// the origin.
//
// Connections, TLS sessions, name lookups and transfer handles with their buffers are kept and
// reused between requests of one transport, so later requests to the same server skip the handshake
// and the set-up. A connection is only ever used by one request at a time; requests sent at the
// same time open connections of their own. A request that finds its kept-alive connection closed by
// the server (before any byte of an answer came back) goes out again on a new one, however long
// the transport has run. A connection that went silent is found within about
// `DeadConnectionTimes::silence` (see there).
//
// IMPORTANT: Thread-safety. send() may be called from many threads at once. The redirect decider
// runs on the sending thread and must be safe to call concurrently.
class CurlTransport final : public HttpTransport {
 public:
  using RedirectDecider = std::function<bool(const Url& from, const Url& to)>;

  explicit CurlTransport(RedirectDecider allowsRedirect = {}, CurlTransportOptions options = {});
  ~CurlTransport() override;
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  Expected<HttpResponse, TransportError> send(const HttpRequest& request, std::stop_token stopToken = {},
                                              UploadProgress progress = {}) override;

 private:
  struct Shared;
  RedirectDecider allowsRedirect_;
  CurlTransportOptions options_;
  std::unique_ptr<Shared> shared_;
  // Last: it ends before the pool it empties.
  std::unique_ptr<NetworkMonitor::Observation> networkObservation_;
};

}  // namespace tavrel::platform
