#include "platform/curl_transport.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/connection_routes.h"

namespace tavrel::platform {
namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

constexpr long kUploadBufferSize = 2 * 1024 * 1024;  // libcurl's largest
constexpr long kSmallestUploadBuffer = 16 * 1024;    // and its smallest

long uploadBufferSizeFor(std::uint64_t bodySize) {
  return static_cast<long>(std::clamp<std::uint64_t>(bodySize, kSmallestUploadBuffer, kUploadBufferSize));
}
constexpr long kReceiveBufferSize = 512 * 1024;
// The send loop looks at its connection's health at most this often, and wakes that often for it:
// a request whose connection went silent sleeps in the poll with nothing to wake it, and waking
// only each second made the dead-connection rule's end up to a second late.
constexpr auto kHealthCheckInterval = std::chrono::milliseconds(250);
constexpr int kLongestPollMilliseconds = static_cast<int>(kHealthCheckInterval.count());

TransportError makeError(TransportErrorCode code, std::string message) {
  return TransportError{code, std::move(message)};
}

bool isTokenCharacter(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, isTokenCharacter);
}

// Header values may not carry anything that ends a line or the string: that would let a value
// smuggle another header or request onto the wire.
bool isSafeHeaderValue(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

bool isRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

TransportErrorCode classify(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return TransportErrorCode::timedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return TransportErrorCode::cannotConnect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      return TransportErrorCode::tlsFailure;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_WEIRD_SERVER_REPLY:
      return TransportErrorCode::connectionLost;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return TransportErrorCode::invalidRequest;
    default:
      return TransportErrorCode::other;
  }
}

// A failure before anything left the machine: the kernel had no route to the peer or no address
// to send from, or the name lookup failed (with no network, the resolver reaches nobody either).
bool hadNoWayOut(CURL* easy, CURLcode code) {
  if (code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY) return true;
  if (code != CURLE_COULDNT_CONNECT) return false;
  long error = 0;
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &error);
  return error == ENETUNREACH || error == EHOSTUNREACH || error == EADDRNOTAVAIL;
}

std::once_flag globalInitOnce;

// One attempt's state, shared with libcurl's callbacks on the sending thread.
struct Attempt {
  std::stop_token stopToken;
  const UploadProgress* progress = nullptr;
  std::chrono::milliseconds idleTimeout{};
  SteadyTime lastActivity{};
  curl_off_t lastSent = 0;
  curl_off_t lastReceived = 0;

  // Body source: memory or a file descriptor, `bodySize` bytes from `bodyStart`.
  const std::string* memoryBody = nullptr;
  int fileDescriptor = -1;
  std::uint64_t bodyStart = 0;
  std::uint64_t bodySize = 0;
  std::uint64_t bodyPosition = 0;
  // The furthest libcurl has read into the body: what the connection may have taken of it.
  std::uint64_t bodyBytesRead = 0;

  bool cancelled = false;
  bool timedOut = false;
  bool fileFailed = false;
  bool networkChanged = false;
  // The final answer's status line has arrived: the server has taken the request.
  bool answerStarted = false;
  // The connection is made (or found) and the request is being written; its two ends, by which its
  // socket is told from the slot's others (two of them may share a local port).
  bool requestGoingOut = false;
  std::optional<ConnectionEnds> connection;
  // The network signals this request has checked its connection against.
  std::uint64_t seenSignals = 0;
  // When its connection was last looked at.
  SteadyTime lastHealthCheck{};

  std::vector<HttpHeader> responseHeaders;
  std::string responseBody;

  bool idleTooLong(SteadyTime now) const { return now - lastActivity >= idleTimeout; }
};

size_t readBody(char* buffer, size_t size, size_t count, void* context) {
  auto& attempt = *static_cast<Attempt*>(context);
  const std::uint64_t wanted = std::min<std::uint64_t>(size * count, attempt.bodySize - attempt.bodyPosition);
  if (wanted == 0) return 0;
  if (attempt.memoryBody) {
    std::memcpy(buffer, attempt.memoryBody->data() + attempt.bodyPosition, wanted);
    attempt.bodyPosition += wanted;
    attempt.bodyBytesRead = std::max(attempt.bodyBytesRead, attempt.bodyPosition);
    return wanted;
  }
  const ssize_t got = ::pread(attempt.fileDescriptor, buffer, wanted,
                              static_cast<off_t>(attempt.bodyStart + attempt.bodyPosition));
  if (got <= 0) {
    // The file shrank or failed under us: sending fewer bytes than announced would corrupt the upload.
    if (got < 0 && errno == EINTR) return readBody(buffer, size, count, context);
    attempt.fileFailed = true;
    return CURL_READFUNC_ABORT;
  }
  attempt.bodyPosition += static_cast<std::uint64_t>(got);
  attempt.bodyBytesRead = std::max(attempt.bodyBytesRead, attempt.bodyPosition);
  return static_cast<size_t>(got);
}

int seekBody(void* context, curl_off_t offset, int origin) {
  auto& attempt = *static_cast<Attempt*>(context);
  if (origin != SEEK_SET || offset < 0 || static_cast<std::uint64_t>(offset) > attempt.bodySize) {
    return CURL_SEEKFUNC_CANTSEEK;
  }
  attempt.bodyPosition = static_cast<std::uint64_t>(offset);
  return CURL_SEEKFUNC_OK;
}

// Room for the whole answer at its first bytes, as its Content-Length announces it (up to 64 MiB):
// an answer that lists every file of a large transfer would otherwise double its way up, holding
// the old copy beside the new one each time.
void reserveAnnouncedLength(Attempt& attempt) {
  constexpr std::uint64_t most = 64ULL << 20;
  const auto isContentLength = [](std::string_view name) {
    return name.size() == 14 && std::equal(name.begin(), name.end(), "content-length", [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == b;
           });
  };
  for (const auto& header : attempt.responseHeaders) {
    if (!isContentLength(header.name)) continue;
    std::uint64_t length = 0;
    const char* last = header.value.data() + header.value.size();
    const auto [end, error] = std::from_chars(header.value.data(), last, length);
    if (error == std::errc() && end == last) {
      attempt.responseBody.reserve(static_cast<std::size_t>(std::min(length, most)));
    }
    return;
  }
}

size_t receiveBody(char* data, size_t size, size_t count, void* context) {
  auto& attempt = *static_cast<Attempt*>(context);
  if (attempt.responseBody.empty()) reserveAnnouncedLength(attempt);
  attempt.responseBody.append(data, size * count);
  attempt.lastActivity = std::chrono::steady_clock::now();
  return size * count;
}

size_t receiveHeader(char* data, size_t size, size_t count, void* context) {
  auto& attempt = *static_cast<Attempt*>(context);
  attempt.lastActivity = std::chrono::steady_clock::now();
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new status line (after 100 Continue, say): only the final answer's headers count.
    attempt.responseHeaders.clear();
    const std::size_t space = line.find(' ');
    if (space != std::string_view::npos && space + 1 < line.size() && line[space + 1] != '1') {
      attempt.answerStarted = true;
    }
    return size * count;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return size * count;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  attempt.responseHeaders.push_back(HttpHeader{std::string(line.substr(0, colon)), std::string(value)});
  return size * count;
}

int onTransferInfo(void* context, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  auto& attempt = *static_cast<Attempt*>(context);
  if (attempt.stopToken.stop_requested()) {
    attempt.cancelled = true;
    return 1;
  }
  const SteadyTime now = std::chrono::steady_clock::now();
  if (sent != attempt.lastSent || received != attempt.lastReceived) {
    attempt.lastActivity = now;
    if (sent != attempt.lastSent && attempt.progress && *attempt.progress) {
      (*attempt.progress)(static_cast<std::uint64_t>(sent), attempt.bodySize);
    }
    attempt.lastSent = sent;
    attempt.lastReceived = received;
  } else if (attempt.idleTooLong(now)) {
    attempt.timedOut = true;
    return 1;
  }
  return 0;
}

// The sockets of one slot's connections as libcurl opens and closes them, so that the request on
// the slot can ask the kernel about its own (libcurl names a connection's socket only once its
// transfer is over). Used by one thread at a time, as its slot is.
struct SlotSockets {
  int keepaliveProbes = 0;
  std::vector<int> open;
  int newest = -1;  // the last one opened, while it is open
};

// libcurl sets keepalive idle and interval itself; the probe count is ours.
int tuneSocket(void* context, curl_socket_t socket, curlsocktype purpose) {
  if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKOPT_OK;
  auto& sockets = *static_cast<SlotSockets*>(context);
  // Not fatal where refused: the request's idle timeout still bounds the wait.
  ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &sockets.keepaliveProbes, sizeof sockets.keepaliveProbes);
  sockets.open.push_back(socket);
  sockets.newest = socket;
  return CURL_SOCKOPT_OK;
}

int closeSocket(void* context, curl_socket_t socket) {
  auto& sockets = *static_cast<SlotSockets*>(context);
  std::erase(sockets.open, socket);
  if (sockets.newest == socket) sockets.newest = -1;
  return ::close(socket);
}

// Called once the request's connection is made or found, just before the request is written.
int onRequestGoingOut(void* context, char* peerAddress, char* localAddress, int peerPort, int localPort) {
  auto& attempt = *static_cast<Attempt*>(context);
  attempt.requestGoingOut = true;
  attempt.connection = peerAddress && localAddress
                           ? connectionEnds(localAddress, localPort, peerAddress, peerPort)
                           : std::nullopt;
  return CURL_PREREQFUNC_OK;
}

// Ends a connection found dead: libcurl meets a closed socket at its next read or write and fails
// (or, on a kept connection that had no answer yet, sends the request again on a new one), and the
// close that follows resets rather than lingers.
void endDeadConnection(int socket) {
  const linger abort{1, 0};
  ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  ::shutdown(socket, SHUT_RDWR);
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlHandleDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// The request, body and all, is in the peer's hands: libcurl wrote it whole and the peer's kernel
// acknowledged every byte on the connection. Written is not enough: behind a slow uplink the socket
// and the modem hold megabytes for many seconds, and a change that moves the route strands them.
bool requestAcknowledgedWhole(CURL* e, const Attempt& attempt, int socket) {
  if (!attempt.requestGoingOut) return false;
  curl_off_t uploaded = 0;
  curl_easy_getinfo(e, CURLINFO_SIZE_UPLOAD_T, &uploaded);
  if (static_cast<std::uint64_t>(uploaded) < attempt.bodySize) return false;
  const std::optional<ConnectionProgress> progress = connectionProgress(socket);
  return progress && progress->allAcknowledged();
}

// "host:port", an IPv6 address in brackets. Appended piece by piece: g++ 12 warns falsely
// (-Wrestrict) on `"literal" + std::string` once the library's operator+ is inlined.
void appendHostAndPort(std::string& out, std::string_view host, std::optional<int> port) {
  const bool bracketed = host.find(':') != std::string_view::npos;
  if (bracketed) out += '[';
  out += host;
  if (bracketed) out += ']';
  if (port) {
    out += ':';
    out += std::to_string(*port);
  }
}

// Tells the trace hook how one hop ended, whichever way it ends.
class HopTrace {
 public:
  HopTrace(const std::function<void(const RequestTrace&)>& hook, const std::string& method, const Url& url)
      : hook_(hook) {
    if (!hook_) return;
    trace_.method = method;
    const UrlOrigin origin = url.origin();
    trace_.origin = origin.scheme;
    trace_.origin += "://";
    appendHostAndPort(trace_.origin, origin.host, origin.port);
    trace_.started = std::chrono::steady_clock::now();
  }
  ~HopTrace() {
    if (!hook_) return;
    trace_.ended = std::chrono::steady_clock::now();
    hook_(trace_);
  }
  HopTrace(const HopTrace&) = delete;
  HopTrace& operator=(const HopTrace&) = delete;

  // The connection the handle's last transfer used, if it made or found one, and the status of
  // the answer if one began.
  void noteTransfer(CURL* e, bool answerStarted) {
    if (!hook_) return;
    if (answerStarted) {
      long status = 0;
      curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
      trace_.status = static_cast<int>(status);
    }
    char* address = nullptr;
    long port = 0;
    curl_easy_getinfo(e, CURLINFO_LOCAL_IP, &address);
    curl_easy_getinfo(e, CURLINFO_LOCAL_PORT, &port);
    if (!address || !*address || port <= 0) return;
    trace_.connection.clear();
    appendHostAndPort(trace_.connection, address, static_cast<int>(port));
  }
  void noteBodyBytesSent(std::uint64_t bytes) { trace_.bodyBytesSent = bytes; }
  TransportError failed(TransportError error) {
    trace_.error = error.code;
    return error;
  }

 private:
  const std::function<void(const RequestTrace&)>& hook_;
  RequestTrace trace_;
};

bool methodSendsEmptyBody(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH";
}

}  // namespace

struct CurlTransport::Shared {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  std::string certificateAuthorityFile;
  DeadConnectionTimes deadConnectionTimes;
  std::chrono::milliseconds networkChangeBurst{};
  std::function<bool(int)> routeCheck;

  // Idle transfer slots: a multi handle with the connections it keeps alive, and the easy handle
  // that last used them, with its buffers and the options every request shares. libcurl does not
  // support one connection pool shared by concurrent threads, so each send() borrows a slot of its
  // own and gives it back when done; the next request then reuses that slot's connections and handle.
  struct Slot {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    SlotSockets* sockets = nullptr;
    // The network signals its connections were made or checked after.
    std::uint64_t checkedAt = 0;
    // The thread that last sent on it: its next request gets these connections back while warm.
    std::thread::id lastUser;
    // When it was last given back.
    SteadyTime idleSince{};
    // The origins its last answered requests went to, latest last: a request to one of them most
    // likely finds a warm connection here (a server may have closed it since, and the request then
    // opens one, as it would anyway).
    std::vector<UrlOrigin> origins;
  };
  static constexpr std::size_t kOriginsASlotRemembers = 4;  // libcurl keeps up to four a handle
  // How long a thread's own connection stays worth going back to over a fresher one to the same
  // origin: idle past its retransmission timeout (200 ms at least) it starts again from slow start
  // like any other, and the longer a connection has been idle, the likelier its server has closed it.
  static constexpr std::chrono::seconds kOwnConnectionStaysWarm{1};
  // As many as an upload run keeps requests in flight, so that none of them opens a connection
  // again for want of a kept one (each new one costs a round trip or two on a real link).
  static constexpr std::size_t kMostIdleSlots = 32;
  class BorrowedSlot;
  std::mutex idleMutex;
  std::vector<Slot> idleSlots;
  // Slots lent out, so that a change of network can wake their requests; guarded by idleMutex.
  std::vector<BorrowedSlot*> borrowedSlots;
  // Counts network signals; written under idleMutex, with the time of the last one.
  std::atomic<std::uint64_t> signals{0};
  std::optional<SteadyTime> lastSignal;

  // The connections requests are watching, as each one's last look found it: a connection's
  // acknowledgements may show that the queue another one waits in is draining. An entry lives as long
  // as its request watches that connection, so nothing is kept per peer.
  struct WatchedConnection {
    ConnectionEnds ends;
    // Since when it has had data or probes outstanding at every look.
    std::optional<SteadyTime> outstandingSince;
    // When it last heard an acknowledgement.
    SteadyTime heard{};
    std::uint64_t acknowledged = 0;
    std::uint64_t sent = 0;
  };
  std::mutex watchedMutex;
  std::map<std::uint64_t, WatchedConnection> watched;
  std::uint64_t lastWatchID = 0;  // under watchedMutex
  class ConnectionWatch;

  Slot makeSlot() const {
    Slot slot{curl_multi_init(), nullptr, new SlotSockets{deadConnectionTimes.keepaliveProbes, {}, -1}, signals.load(), {}, {}, {}};
    return slot;
  }
  static void destroy(Slot slot) {
    if (slot.easy) curl_easy_cleanup(slot.easy);
    // Closing the connections reports each socket to the slot's list: it goes last.
    if (slot.multi) curl_multi_cleanup(slot.multi);
    delete slot.sockets;
  }
  // Whether every connection the slot keeps still leads out the way it did.
  bool stillRouted(const Slot& slot) const {
    return !slot.sockets || std::ranges::all_of(slot.sockets->open, routeCheck);
  }

  // A slot borrowed from the idle list for one send().
  class BorrowedSlot {
   public:
    BorrowedSlot(Shared& shared, const UrlOrigin& origin) : shared_(shared) {
      std::unique_lock lock(shared_.idleMutex);
      if (shared_.idleSlots.empty()) {
        lock.unlock();
        Slot made = shared_.makeSlot();
        lock.lock();
        slot_ = made;
      } else {
        // A thread's requests one after another keep to the connections its last one left, so a
        // stream of parts goes on one warm connection: taken by another thread, it would meet
        // the next part cold, its window reset by an idle spell and grown again from slow start.
        // Failing that, a slot with a connection to the same origin saves the new connection's
        // round trips (a part's signature on a fresh thread, a file's completion on a thread
        // whose own slot went to storage); the one given back last, as a server closes the
        // connections idle longest first. A thread's own connection idle for longer than a moment
        // has nothing over it: the completion of a file whose parts took minutes would otherwise go
        // back to the connection its creation used, long closed by the service.
        auto& idle = shared_.idleSlots;
        const auto own = [](const Slot& slot) { return slot.lastUser == std::this_thread::get_id(); };
        const auto reaches = [&origin](const Slot& slot) {
          return !slot.sockets->open.empty() && std::ranges::find(slot.origins, origin) != slot.origins.end();
        };
        const auto warm = [now = std::chrono::steady_clock::now()](const Slot& slot) {
          return now - slot.idleSince <= kOwnConnectionStaysWarm;
        };
        auto chosen = std::find_if(idle.rbegin(), idle.rend(),
                                   [&](const Slot& slot) { return own(slot) && reaches(slot) && warm(slot); });
        if (chosen == idle.rend()) chosen = std::find_if(idle.rbegin(), idle.rend(), reaches);
        if (chosen == idle.rend()) chosen = std::find_if(idle.rbegin(), idle.rend(), own);
        if (chosen == idle.rend()) chosen = idle.rbegin();
        slot_ = *chosen;
        idle.erase(std::next(chosen).base());
      }
      slot_.lastUser = std::this_thread::get_id();
      // Lent out from here: a change of network may wake it.
      shared_.borrowedSlots.push_back(this);
    }
    ~BorrowedSlot() {
      // Connections a network change may have taken are checked before they are kept.
      std::uint64_t checked = slot_.checkedAt;
      const std::uint64_t now = shared_.signals.load();
      if (slot_.multi && checked != now && shared_.stillRouted(slot_)) checked = now;
      {
        std::lock_guard lock(shared_.idleMutex);
        std::erase(shared_.borrowedSlots, this);
        if (slot_.multi && checked == shared_.signals.load() && shared_.idleSlots.size() < kMostIdleSlots) {
          slot_.checkedAt = checked;
          slot_.idleSince = std::chrono::steady_clock::now();
          shared_.idleSlots.push_back(slot_);
          return;
        }
      }
      destroy(slot_);
    }
    BorrowedSlot(const BorrowedSlot&) = delete;
    BorrowedSlot& operator=(const BorrowedSlot&) = delete;

    // A request to `origin` was just answered on this slot: libcurl keeps its connection unless
    // the server said it closes it.
    void keptConnectionTo(const UrlOrigin& origin) {
      std::erase(slot_.origins, origin);
      slot_.origins.push_back(origin);
      if (slot_.origins.size() > kOriginsASlotRemembers) slot_.origins.erase(slot_.origins.begin());
    }
    CURLM* multi() const { return slot_.multi; }
    SlotSockets& sockets() const { return *slot_.sockets; }
    // Starts over with no connections if one the slot keeps lost its way out in a network change
    // since they were last checked. Gives the signals they are now checked against.
    std::uint64_t recheckAfterSignals() {
      const std::uint64_t now = shared_.signals.load();
      if (slot_.checkedAt == now) return now;
      if (!shared_.stillRouted(slot_)) {
        Slot made = shared_.makeSlot();
        Slot old;
        {
          std::lock_guard lock(shared_.idleMutex);
          old = std::exchange(slot_, made);
        }
        destroy(old);
      }
      slot_.checkedAt = now;
      return now;
    }
    // Under idleMutex: ends the wait of the request on this slot, if any, so it sees the change.
    void wake() const {
      if (slot_.multi) curl_multi_wakeup(slot_.multi);
    }
    // The slot's easy handle with the shared options set; made on first use. Null when it cannot be.
    CURL* easy() {
      if (!slot_.easy) {
        slot_.easy = curl_easy_init();
        if (slot_.easy) shared_.applyFixedOptions(slot_.easy);
      }
      return slot_.easy;
    }
    // Back to libcurl's defaults plus the shared options; connections are the multi handle's.
    void resetEasy() {
      if (!slot_.easy) return;
      curl_easy_reset(slot_.easy);
      shared_.applyFixedOptions(slot_.easy);
    }
    // A handle whose request was cut short is not lent again: nothing of that request may linger.
    void discardEasy() {
      if (slot_.easy) curl_easy_cleanup(std::exchange(slot_.easy, nullptr));
    }
    // The socket of the connection the request on this slot uses or is making; -1 when none yet.
    int connectionOf(const Attempt& attempt) const {
      if (attempt.connection) {
        for (const int socket : slot_.sockets->open) {
          if (connectionEnds(socket) == attempt.connection) return socket;
        }
      }
      return slot_.sockets->newest;
    }

   private:
    Shared& shared_;
    Slot slot_;
  };

  void applyFixedOptions(CURL* e) const;

  // A network signal: records it and wakes the requests in flight, each of which checks its own
  // connection. The kept connections are closed at the first signal of a change only: the desktop
  // says it two or three times, and closing them again would only make new ones for nothing (those
  // made in between are checked before they are used).
  void networkChanged() {
    std::vector<Slot> closing;
    {
      std::lock_guard lock(idleMutex);
      const SteadyTime now = std::chrono::steady_clock::now();
      if (!lastSignal || now - *lastSignal >= networkChangeBurst) closing.swap(idleSlots);
      lastSignal = now;
      signals.fetch_add(1);
      for (const BorrowedSlot* borrowed : borrowedSlots) borrowed->wake();
    }
    for (const Slot& slot : closing) destroy(slot);
  }

  ~Shared() {
    for (const Slot& slot : idleSlots) destroy(slot);
    if (share) curl_share_cleanup(share);
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* context) {
    static_cast<Shared*>(context)->locks[static_cast<std::size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* context) {
    static_cast<Shared*>(context)->locks[static_cast<std::size_t>(data)].unlock();
  }
};

// One request's watch over its connection, looked at every kHealthCheckInterval on its sending
// thread. The connection is dead when data or probes have been outstanding at every look and nothing
// has been acknowledged (any ACK counts, window-probe answers included) since then or for longer, for
// the silence allowed plus two of its own smoothed round trips (a segment behind a deep queue waits
// that long and is alive), and no witness vouched for it meanwhile. Time before anything was
// outstanding does not count: a closed window is probed at doubling intervals, up to two minutes
// apart, and a probe just sent after a long wait is no silence.
// A witness is another watched connection in the same queue (the same local address, so the same
// way out, and the same peer address and port) that had data outstanding since before the silence
// began: its acknowledgements of that data show the queue our segments wait behind draining. Once
// that data is all acknowledged it vouches no more; a connection made after the silence, or one on
// another way out or to another port, never does.
class CurlTransport::Shared::ConnectionWatch {
 public:
  explicit ConnectionWatch(Shared& shared) : shared_(shared) {}
  ~ConnectionWatch() { forget(); }
  ConnectionWatch(const ConnectionWatch&) = delete;
  ConnectionWatch& operator=(const ConnectionWatch&) = delete;

  struct Look {
    // The peer acknowledged bytes since the last look at the same connection.
    bool acknowledgedMore = false;
    bool dead = false;
  };

  Look look(int socket, SteadyTime now) {
    if (socket != socket_) {
      forget();
      socket_ = socket;
    }
    if (socket < 0) return {};
    const std::optional<ConnectionProgress> progress = connectionProgress(socket);
    if (!progress) return {};
    Look result;
    result.acknowledgedMore = acknowledged_ && progress->bytesAcknowledged > *acknowledged_;
    acknowledged_ = progress->bytesAcknowledged;
    // A connection still being made is bounded by the connect timeout: SYNs queue too.
    if (!progress->established) return result;
    if (!ends_) ends_ = connectionEnds(socket);
    const SteadyTime heard = now - progress->sinceLastAcknowledgement;
    const bool outstanding = progress->segmentsInFlight > 0 || progress->probesOutstanding > 0;
    if (!outstanding) {
      outstandingSince_.reset();
    } else if (!outstandingSince_) {
      outstandingSince_ = now;
    }

    std::lock_guard lock(shared_.watchedMutex);
    if (ends_) {
      if (id_ == 0) id_ = ++shared_.lastWatchID;
      shared_.watched[id_] = WatchedConnection{*ends_, outstandingSince_, heard, progress->bytesAcknowledged,
                                               progress->bytesSent};
    }
    if (!outstanding) {
      silenceStart_.reset();
      witnesses_.clear();
      return result;
    }
    // The kernel dates the last acknowledgement to the millisecond and we to the nanosecond: the
    // silence starts anew only when something really came.
    const SteadyTime start = std::max(heard, *outstandingSince_);
    if (!silenceStart_ || start > *silenceStart_ + kSameInstant) {
      silenceStart_ = start;
      takeWitnesses(start);
    }
    SteadyTime latest = *silenceStart_;
    for (Witness& witness : witnesses_) {
      const auto found = shared_.watched.find(witness.id);
      if (!witness.spent && found != shared_.watched.end() && found->second.acknowledged > witness.acknowledgedThen) {
        witness.vouchedAt = found->second.heard;
        witness.spent = found->second.acknowledged >= witness.sentThen;
      }
      if (witness.vouchedAt) latest = std::max(latest, *witness.vouchedAt);
    }
    const auto allowed = shared_.deadConnectionTimes.silence + 2 * progress->smoothedRoundTrip;
    result.dead = now - latest >= allowed;
    return result;
  }

 private:
  static constexpr auto kSameInstant = std::chrono::milliseconds(20);

  struct Witness {
    std::uint64_t id = 0;
    // What it had acknowledged and sent when the silence began.
    std::uint64_t acknowledgedThen = 0;
    std::uint64_t sentThen = 0;
    std::optional<SteadyTime> vouchedAt;
    // All it had outstanding then is acknowledged: what it hears now says nothing of our queue.
    bool spent = false;
  };

  // Under watchedMutex.
  void takeWitnesses(SteadyTime silenceStart) {
    witnesses_.clear();
    if (!ends_) return;
    for (const auto& [id, other] : shared_.watched) {
      if (id == id_ || other.ends.localAddress != ends_->localAddress || other.ends.peerAddress != ends_->peerAddress ||
          other.ends.peerPort != ends_->peerPort) {
        continue;
      }
      if (other.outstandingSince && *other.outstandingSince < silenceStart && other.sent > other.acknowledged) {
        witnesses_.push_back(Witness{id, other.acknowledged, other.sent, std::nullopt, false});
      }
    }
  }

  void forget() {
    if (id_ != 0) {
      std::lock_guard lock(shared_.watchedMutex);
      shared_.watched.erase(id_);
    }
    socket_ = -1;
    id_ = 0;
    ends_.reset();
    acknowledged_.reset();
    outstandingSince_.reset();
    silenceStart_.reset();
    witnesses_.clear();
  }

  Shared& shared_;
  int socket_ = -1;
  std::uint64_t id_ = 0;  // its entry among the watched, 0 while it has none
  std::optional<ConnectionEnds> ends_;
  std::optional<std::uint64_t> acknowledged_;
  std::optional<SteadyTime> outstandingSince_;
  std::optional<SteadyTime> silenceStart_;
  std::vector<Witness> witnesses_;
};

void CurlTransport::Shared::applyFixedOptions(CURL* e) const {
  curl_easy_setopt(e, CURLOPT_SHARE, share);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!certificateAuthorityFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, certificateAuthorityFile.c_str());
  curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferSize);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, static_cast<long>(deadConnectionTimes.keepaliveIdle.count()));
  curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, static_cast<long>(deadConnectionTimes.keepaliveInterval.count()));
  curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &tuneSocket);
  curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &closeSocket);
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &onRequestGoingOut);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &receiveBody);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &receiveHeader);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &onTransferInfo);
  curl_easy_setopt(e, CURLOPT_READFUNCTION, &readBody);
  curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &seekBody);
}

CurlTransport::CurlTransport(RedirectDecider allowsRedirect, CurlTransportOptions options)
    : allowsRedirect_(std::move(allowsRedirect)), options_(std::move(options)), shared_(std::make_unique<Shared>()) {
  std::call_once(globalInitOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (options_.certificateAuthorityFile) {
    shared_->certificateAuthorityFile = options_.certificateAuthorityFile->string();
  } else if (const char* fromEnvironment = std::getenv("SSL_CERT_FILE"); fromEnvironment && *fromEnvironment) {
    // libcurl pins its own default bundle, so the variable OpenSSL would honour has to be passed on.
    shared_->certificateAuthorityFile = fromEnvironment;
  }
  shared_->share = curl_share_init();
  curl_share_setopt(shared_->share, CURLSHOPT_LOCKFUNC, &Shared::lock);
  curl_share_setopt(shared_->share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
  curl_share_setopt(shared_->share, CURLSHOPT_USERDATA, shared_.get());
  curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  shared_->deadConnectionTimes = options_.deadConnectionTimes;
  shared_->networkChangeBurst = options_.networkChangeBurst;
  shared_->routeCheck = options_.stillRouted ? options_.stillRouted : std::function<bool(int)>(&platform::stillRouted);
  if (options_.networkMonitor) {
    networkObservation_ = options_.networkMonitor->observeChanges([shared = shared_.get()] { shared->networkChanged(); });
  }
}

CurlTransport::~CurlTransport() {
  // Before the pool goes: no change may reach it half destroyed.
  networkObservation_.reset();
}

namespace {

struct PreparedBody {
  const std::string* memory = nullptr;
  FileDescriptor file;
  std::uint64_t start = 0;
  std::uint64_t size = 0;
  bool present = false;
};

Expected<Unit, TransportError> prepareBody(const HttpBody& body, std::string_view method, PreparedBody& prepared) {
  static const std::string kEmpty;
  if (const auto* text = std::get_if<std::string>(&body)) {
    prepared.memory = text;
    prepared.size = text->size();
    prepared.present = true;
  } else if (const auto* range = std::get_if<FileRange>(&body)) {
    const int fd = openUnchangedFile(range->path, range->identity);
    if (fd < 0) {
      const int error = errno;
      const auto code = error == ELOOP || error == ESTALE ? TransportErrorCode::fileChanged : TransportErrorCode::fileUnreadable;
      return unexpected(makeError(code, std::string("cannot open body file: ") + std::strerror(error)));
    }
    prepared.file.reset(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
      return unexpected(makeError(TransportErrorCode::fileUnreadable, "body file is not a regular file"));
    }
    const auto fileSize = static_cast<std::uint64_t>(status.st_size);
    if (range->offset > fileSize) {
      return unexpected(makeError(TransportErrorCode::fileUnreadable, "body range starts past the end of the file"));
    }
    const std::uint64_t available = fileSize - range->offset;
    if (range->length && *range->length > available) {
      return unexpected(makeError(TransportErrorCode::fileUnreadable, "body range runs past the end of the file"));
    }
    prepared.start = range->offset;
    prepared.size = range->length.value_or(available);
    prepared.present = true;
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(fd, static_cast<off_t>(prepared.start), static_cast<off_t>(prepared.size), POSIX_FADV_SEQUENTIAL);
#endif
  } else if (methodSendsEmptyBody(method)) {
    prepared.memory = &kEmpty;
    prepared.present = true;
  }
  return Unit{};
}

}  // namespace

Expected<HttpResponse, TransportError> CurlTransport::send(const HttpRequest& request, std::stop_token stopToken,
                                                           UploadProgress progress) {
  // Refuse before anything reaches the wire.
  if (!isToken(request.method)) {
    return unexpected(makeError(TransportErrorCode::invalidRequest, "invalid method"));
  }
  for (const HttpHeader& header : request.headers) {
    if (!isToken(header.name) || !isSafeHeaderValue(header.value)) {
      return unexpected(makeError(TransportErrorCode::invalidRequest, "invalid header name or value"));
    }
  }
  if (stopToken.stop_requested()) return unexpected(makeError(TransportErrorCode::cancelled, "cancelled"));

  Url url = request.url;
  std::string method = request.method;
  std::vector<HttpHeader> headers = request.headers;
  // The caller's body is sent from where it lies: a part held in memory is not copied again. Only a
  // redirect that drops the body swaps in an empty one.
  const HttpBody noBody;
  const HttpBody* body = &request.body;
  // Every hop of one request goes through the same handle, so a followed redirect reuses the
  // connection it came on.
  Shared::BorrowedSlot slot(*shared_, request.url.origin());
  if (!slot.multi()) return unexpected(makeError(TransportErrorCode::other, "cannot create a transfer"));

  for (int redirects = 0;; ++redirects) {
    // A stop that lands while a redirect answer comes in must not let the next hop go out.
    if (stopToken.stop_requested()) return unexpected(makeError(TransportErrorCode::cancelled, "cancelled"));
    HopTrace hop(options_.onRequestTraced, method, url);
    // What the hop's connection may have taken of the body, told with every failure of it.
    std::uint64_t bodyBytesSent = 0;
    const auto fail = [&hop, &bodyBytesSent](TransportErrorCode code, std::string message) {
      TransportError error = makeError(code, std::move(message));
      error.bodyBytesSent = bodyBytesSent;
      return unexpected(hop.failed(std::move(error)));
    };
    if (url.scheme() != "https" && url.scheme() != "http") {
      return fail(TransportErrorCode::invalidRequest, "only http and https are supported");
    }
    if (url.host().empty()) return fail(TransportErrorCode::invalidRequest, "address has no host");

    PreparedBody prepared;
    if (auto prepareResult = prepareBody(*body, method, prepared); !prepareResult) {
      return unexpected(hop.failed(prepareResult.error()));
    }

    Attempt attempt;
    attempt.stopToken = stopToken;
    attempt.progress = &progress;
    attempt.idleTimeout = std::max(request.idleTimeout, std::chrono::milliseconds(1));
    attempt.lastActivity = std::chrono::steady_clock::now();
    attempt.memoryBody = prepared.memory;
    attempt.fileDescriptor = prepared.file.get();
    attempt.bodyStart = prepared.start;
    attempt.bodySize = prepared.size;

    // Kept connections that a network change took since they were last checked are not used.
    attempt.seenSignals = slot.recheckAfterSignals();
    CURL* e = slot.easy();
    if (!e) return fail(TransportErrorCode::other, "cannot create a transfer");
    // libcurl counts the resends after a kept-alive connection turned out dead over the handle's
    // whole life, and gives up on the sixth: a program that runs for days meets that many servers
    // closing idle connections. A reset starts the count again for each request (the connections
    // stay in the slot's multi handle, the name lookups and TLS sessions in the share).
    slot.resetEasy();

    // Everything a request of its own sets, set every time.
    const std::string urlText = url.toString();
    curl_easy_setopt(e, CURLOPT_URL, urlText.c_str());
    // Offered only where asked: storage bodies never, small service answers cost more to pack than
    // they save.
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, request.offersGzip ? "gzip" : nullptr);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(attempt.idleTimeout.count()));
    // An explicit proxy, or "" for none, overrides the environment's; no_proxy still holds.
    if (options_.proxyFor) {
      if (const auto proxy = options_.proxyFor(url, stopToken)) curl_easy_setopt(e, CURLOPT_PROXY, proxy->c_str());
    }
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &attempt);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &attempt);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &attempt);
    curl_easy_setopt(e, CURLOPT_READDATA, &attempt);
    curl_easy_setopt(e, CURLOPT_SEEKDATA, &attempt);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &attempt);
    curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, &slot.sockets());
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, &slot.sockets());
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 0L);
    // Back to a plain GET before the method is chosen: this also turns off upload and no-body.
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(-1));

    if (prepared.present) {
      curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(prepared.size));
      // A body's buffer sized to the body: an idle handle then keeps a small file's few kilobytes
      // rather than the two mebibytes a part needs.
      curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, uploadBufferSizeFor(prepared.size));
      if (method != "PUT") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (method != "GET") {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    curl_slist* rawList = nullptr;
    std::unique_ptr<curl_slist, SlistDeleter> headerList;
    // An upload waits for "100 Continue" otherwise, costing a round trip (or a second) per request.
    rawList = curl_slist_append(rawList, "Expect:");
    for (const HttpHeader& header : headers) {
      // "Name:" would tell libcurl to drop the header; "Name;" sends it with an empty value.
      const std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
      rawList = curl_slist_append(rawList, line.c_str());
    }
    headerList.reset(rawList);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headerList.get());

    // A stop wakes the poll below at once instead of waiting for libcurl's next progress call.
    CURLM* m = slot.multi();
    slot.sockets().newest = -1;
    curl_multi_add_handle(m, e);
    CURLcode result = CURLE_OK;
    {
      Shared::ConnectionWatch watch(*shared_);
      std::stop_callback wake(stopToken, [m] { curl_multi_wakeup(m); });
      int running = 1;
      while (true) {
        if (curl_multi_perform(m, &running) != CURLM_OK) {
          result = CURLE_FAILED_INIT;
          break;
        }
        if (running == 0) {
          int queued = 0;
          while (CURLMsg* message = curl_multi_info_read(m, &queued)) {
            if (message->msg == CURLMSG_DONE) result = message->data.result;
          }
          break;
        }
        if (stopToken.stop_requested()) {
          attempt.cancelled = true;
          break;
        }
        // At every network signal the connection is checked: a change that took its way out cuts
        // the request, any other lets it go on. A request the peer acknowledged whole, or whose
        // answer has begun, goes on while its address is still ours: the server may hold it already,
        // and sending it again would repeat it. Once that address is gone no answer can ever come
        // back, and waiting for the dead-connection rule would only idle the link for its 18 s.
        if (const std::uint64_t signals = shared_->signals.load(); signals != attempt.seenSignals) {
          attempt.seenSignals = signals;
          const int socket = slot.connectionOf(attempt);
          if (socket >= 0 && !shared_->routeCheck(socket) &&
              ((!attempt.answerStarted && !requestAcknowledgedWhole(e, attempt, socket)) || localAddressGone(socket))) {
            attempt.networkChanged = true;
            break;
          }
        }
        const SteadyTime now = std::chrono::steady_clock::now();
        if (now - attempt.lastHealthCheck >= kHealthCheckInterval) {
          attempt.lastHealthCheck = now;
          const int socket = slot.connectionOf(attempt);
          const Shared::ConnectionWatch::Look look = watch.look(socket, now);
          // Bytes the peer goes on acknowledging are bytes moving, however long ago libcurl handed
          // them to the socket: a body whole in the socket buffer drains behind a slow uplink.
          if (look.acknowledgedMore) attempt.lastActivity = now;
          if (look.dead) endDeadConnection(socket);
        }
        if (attempt.idleTooLong(now)) {
          attempt.timedOut = true;
          break;
        }
        const auto untilIdle = std::chrono::duration_cast<std::chrono::milliseconds>(
            attempt.lastActivity + attempt.idleTimeout - now);
        const int wait = static_cast<int>(std::clamp<long long>(untilIdle.count() + 1, 1, kLongestPollMilliseconds));
        curl_multi_poll(m, nullptr, 0, wait, nullptr);
      }
    }
    hop.noteTransfer(e, attempt.answerStarted);
    bodyBytesSent = attempt.bodyBytesRead;
    hop.noteBodyBytesSent(bodyBytesSent);
    if (attempt.cancelled || attempt.timedOut || attempt.networkChanged) {
      // A connection left mid-request must never go back to the shared pool: the next request on
      // it would be written after a half-sent body, to a peer that may no longer be reading.
      curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    }
    curl_multi_remove_handle(m, e);
    // The handle's own state after a cut-short request is not worth trusting with the next one.
    struct DiscardIfCut {
      Shared::BorrowedSlot& slot;
      bool cut;
      ~DiscardIfCut() {
        if (cut) slot.discardEasy();
      }
    } discardIfCut{slot, attempt.cancelled || attempt.timedOut || attempt.networkChanged || result != CURLE_OK};

    if (attempt.cancelled || (stopToken.stop_requested() && result != CURLE_OK)) {
      return fail(TransportErrorCode::cancelled, "cancelled");
    }
    if (attempt.timedOut) {
      return fail(TransportErrorCode::timedOut, "no data moved within the idle timeout");
    }
    if (attempt.networkChanged) {
      return fail(TransportErrorCode::networkChanged, "the network changed before an answer came");
    }
    if (attempt.fileFailed) {
      // A file cut short under us was most likely edited: say so when it is no longer the one given.
      if (const auto* range = std::get_if<FileRange>(body);
          range && range->identity && !isUnchangedFile(prepared.file.get(), *range->identity)) {
        return fail(TransportErrorCode::fileChanged, "body file changed while it was sent");
      }
      return fail(TransportErrorCode::fileUnreadable, "body file could not be read in full");
    }
    if (result != CURLE_OK) {
      TransportError error = makeError(classify(result), curl_easy_strerror(result));
      error.bodyBytesSent = bodyBytesSent;
      error.noWayOut = hadNoWayOut(e, result);
      return unexpected(hop.failed(std::move(error)));
    }
    // Bytes read from a file that was edited meanwhile are a mix of two versions, whatever the
    // server made of them.
    if (const auto* range = std::get_if<FileRange>(body);
        range && range->identity && !isUnchangedFile(prepared.file.get(), *range->identity)) {
      return fail(TransportErrorCode::fileChanged, "body file changed while it was sent");
    }

    slot.keptConnectionTo(url.origin());
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    HttpResponse response;
    response.status = static_cast<int>(status);
    response.headers = std::move(attempt.responseHeaders);
    response.body = std::move(attempt.responseBody);
    response.url = url;

    if (!isRedirectStatus(response.status)) return response;
    char* redirectText = nullptr;
    curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &redirectText);
    std::optional<Url> target = redirectText ? Url::parse(redirectText) : std::nullopt;
    if (!target || !allowsRedirect_ || !allowsRedirect_(url, *target)) return response;
    if (redirects >= options_.maximumRedirects) {
      return fail(TransportErrorCode::tooManyRedirects, "too many redirects");
    }

    const bool dropsBody = (response.status == 303 && method != "HEAD") ||
                           ((response.status == 301 || response.status == 302) && method == "POST");
    if (dropsBody) {
      method = "GET";
      body = &noBody;
      std::erase_if(headers, [](const HttpHeader& header) {
        return equalsIgnoringCase(header.name, "Content-Type") || equalsIgnoringCase(header.name, "Content-Length");
      });
    }
    if (!(target->origin() == url.origin())) {
      std::erase_if(headers, [](const HttpHeader& header) {
        return equalsIgnoringCase(header.name, "Authorization") || equalsIgnoringCase(header.name, "Cookie");
      });
    }
    url = *target;
  }
}

}  // namespace tavrel::platform
