// The transport when the network goes away under it: a change the desktop reports, a connection that
// goes silent with nobody telling, and a server that is only slow.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/connection_routes.h"
#include "platform/curl_transport.h"
#include "platform/gio_network_monitor.h"
#include "support/https_test_server.h"

namespace tavrel::platform {
namespace {

using testing::Fault;
using testing::HttpsTestServer;
using testing::RecordedRequest;
using testing::StandInResponse;
using namespace std::chrono_literals;

constexpr auto kWait = 30s;

// Seconds where the program waits many: a dead connection is given up after about two.
constexpr DeadConnectionTimes kQuickTimes{1s, 1s, 1, 1000ms};

class FakeNetworkMonitor final : public NetworkMonitor {
 public:
  void change() { reportChange(); }
};

bool sameOriginOnly(const Url& from, const Url& to) { return from.origin() == to.origin(); }

CurlTransportOptions transportOptions(std::shared_ptr<NetworkMonitor> monitor = {},
                                      std::function<bool(int)> stillRouted = {}) {
  CurlTransportOptions options{testing::testCertificateAuthorityFile(), 10, kQuickTimes, std::move(monitor)};
  options.stillRouted = std::move(stillRouted);
  return options;
}

CurlTransport makeTransport(std::shared_ptr<NetworkMonitor> monitor = {}, std::function<bool(int)> stillRouted = {}) {
  return CurlTransport(sameOriginOnly, transportOptions(std::move(monitor), std::move(stillRouted)));
}

HttpRequest get(Url url, std::chrono::milliseconds idleTimeout = kWait) {
  HttpRequest result;
  result.url = std::move(url);
  result.idleTimeout = idleTimeout;
  return result;
}

HttpRequest put(Url url, std::string body, std::chrono::milliseconds idleTimeout = kWait) {
  HttpRequest result = get(std::move(url), idleTimeout);
  result.method = "PUT";
  result.body = std::move(body);
  return result;
}

int localPortOf(int socket) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  return ntohs(address.sin_port);
}

// A body no socket buffer holds whole: while its server does not read, part of it waits with us.
const std::string& largeBody() {
  static const std::string body(16 << 20, 'x');
  return body;
}

// A plain HTTP server for many connections, each treated by its request's path: "/drain" reads the
// body 4 KiB each 100 ms, as a slow uplink passes it on, "/sink" as fast as it comes; "/held" reads
// the headers ("/held-after-body" the body too), tells the test the client's port, and reads nothing
// more until released. Each answers 200 once it has the whole body. Its receive buffers are small, so
// a body it does not read soon waits with us.
class PlainServer {
 public:
  PlainServer() {
    listening_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 16 * 1024;
    ::setsockopt(listening_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(listening_, reinterpret_cast<sockaddr*>(&address), size);
    ::listen(listening_, 8);
    ::getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptAll(); });
  }
  ~PlainServer() {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
      for (const int connection : connections_) ::shutdown(connection, SHUT_RDWR);
    }
    changed_.notify_all();
    ::shutdown(listening_, SHUT_RDWR);
    acceptor_.join();
    for (std::thread& serving : serving_) serving.join();
    for (const int connection : connections_) ::close(connection);
    ::close(listening_);
  }
  PlainServer(const PlainServer&) = delete;
  PlainServer& operator=(const PlainServer&) = delete;

  Url url(const std::string& path = "/held") const {
    return *Url::parse("http://127.0.0.1:" + std::to_string(port_) + path);
  }
  std::uint16_t port() const { return port_; }
  // The client's port once a held request came; none if it did not come in time.
  std::optional<int> waitUntilHeld() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kWait, [this] { return heldPort_.has_value(); });
    return heldPort_;
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  void acceptAll() {
    while (true) {
      sockaddr_in client{};
      socklen_t size = sizeof client;
      const int connection = ::accept4(listening_, reinterpret_cast<sockaddr*>(&client), &size, SOCK_CLOEXEC);
      if (connection < 0) return;
      std::lock_guard lock(mutex_);
      connections_.push_back(connection);
      if (ending_) ::shutdown(connection, SHUT_RDWR);
      serving_.emplace_back([this, connection, port = ntohs(client.sin_port)] { serve(connection, port); });
    }
  }

  void serve(int connection, int clientPort) {
    std::string received;
    std::size_t headersEnd = std::string::npos;
    char buffer[64 * 1024];
    while (headersEnd == std::string::npos) {
      const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      received.append(buffer, static_cast<std::size_t>(got));
      headersEnd = received.find("\r\n\r\n");
    }
    const std::size_t pathStart = received.find(' ') + 1;
    const std::string path = received.substr(pathStart, received.find(' ', pathStart) - pathStart);
    std::size_t bodyLeft = 0;
    if (const auto at = received.find("Content-Length: "); at != std::string::npos) {
      bodyLeft = std::stoull(received.substr(at + 16)) - (received.size() - headersEnd - 4);
    }
    const bool paced = path == "/drain";
    const auto readBody = [&] {
      while (bodyLeft > 0) {
        const ssize_t got = ::recv(connection, buffer, std::min<std::size_t>(paced ? 4096 : sizeof buffer, bodyLeft), 0);
        if (got <= 0) return false;
        bodyLeft -= static_cast<std::size_t>(got);
        if (!paced) continue;
        std::unique_lock lock(mutex_);
        if (changed_.wait_for(lock, 100ms, [this] { return ending_; })) return false;
      }
      return true;
    };
    if (path == "/held-after-body" && !readBody()) return;
    if (path.starts_with("/held")) {
      std::unique_lock lock(mutex_);
      heldPort_ = clientPort;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_ || ending_; });
      if (ending_) return;
    }
    if (!readBody()) return;
    const std::string_view answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
  }

  int listening_ = -1;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ending_ = false;
  bool released_ = false;
  std::optional<int> heldPort_;
  std::vector<int> connections_;
  std::vector<std::thread> serving_;
  std::thread acceptor_;
};

// Calls `then` on the first report of the body written whole into the socket.
UploadProgress onWrittenWhole(std::function<void()> then) {
  auto once = std::make_shared<std::once_flag>();
  return [once, then = std::move(then)](std::uint64_t sent, std::uint64_t total) {
    if (sent == total) std::call_once(*once, then);
  };
}

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Runs `body` on a thread of its own in a network namespace of its own with its loopback up: the
// servers, connections and packet filters it makes are seen by nothing else. Gives the reason when
// that cannot be had (it takes root and the ip and iptables tools).
std::optional<std::string> inOwnNetwork(const std::function<void()>& body) {
  std::optional<std::string> refused;
  std::thread([&] {
    if (::unshare(CLONE_NEWNET) != 0) {
      refused = std::string("no network namespace of our own (it takes root): ") + std::strerror(errno);
    } else if (!run("ip link set lo up") || !run("iptables -w -L INPUT -n")) {
      refused = "the ip and iptables tools are missing or refused";
    } else {
      body();
    }
  }).join();
  return refused;
}

TEST(CurlTransportNetworkTest, AChangeCutsOnlyRequestsWhoseWayOutItTookAndNoneThePeerAcknowledgedWhole) {
  PlainServer untouched;
  PlainServer taken;
  PlainServer acknowledgedWhole;
  // Written whole into our socket, but mostly not taken by the server: the socket holds its tail.
  PlainServer writtenNotTaken;
  const std::string tailInOurSocket(512 << 10, 't');
  // The change takes the way out of every connection but the one to `untouched`.
  std::atomic<int> untouchedPort{-1};
  std::atomic<int> checks{0};
  const auto monitor = std::make_shared<FakeNetworkMonitor>();
  auto transport = makeTransport(monitor, [&](int socket) {
    ++checks;
    return localPortOf(socket) == untouchedPort;
  });

  std::promise<void> writtenWhole;
  std::optional<Expected<HttpResponse, TransportError>> results[4];
  std::thread senders[] = {
      std::thread([&] { results[0] = transport.send(put(untouched.url(), largeBody())); }),
      std::thread([&] { results[1] = transport.send(put(taken.url(), largeBody())); }),
      std::thread([&] { results[2] = transport.send(put(acknowledgedWhole.url("/held-after-body"), "whole")); }),
      std::thread([&] {
        results[3] = transport.send(put(writtenNotTaken.url(), tailInOurSocket), {},
                                    onWrittenWhole([&] { writtenWhole.set_value(); }));
      }),
  };
  const auto untouchedClient = untouched.waitUntilHeld();
  ASSERT_TRUE(untouchedClient);
  untouchedPort = *untouchedClient;
  ASSERT_TRUE(taken.waitUntilHeld() && acknowledgedWhole.waitUntilHeld() && writtenNotTaken.waitUntilHeld());
  ASSERT_EQ(writtenWhole.get_future().wait_for(kWait), std::future_status::ready);

  monitor->change();
  senders[1].join();
  ASSERT_FALSE(*results[1]);
  EXPECT_EQ(results[1]->error().code, TransportErrorCode::networkChanged) << results[1]->error().message;
  // Part of the body went, not all of it: the caller knows the server may hold some.
  EXPECT_GT(results[1]->error().bodyBytesSent, 0u);
  EXPECT_LT(results[1]->error().bodyBytesSent, largeBody().size());
  // Handed whole to the kernel is not at the server: nothing says the server holds the tail.
  senders[3].join();
  ASSERT_FALSE(*results[3]);
  EXPECT_EQ(results[3]->error().code, TransportErrorCode::networkChanged) << results[3]->error().message;
  EXPECT_EQ(results[3]->error().bodyBytesSent, tailInOurSocket.size());

  untouched.release();
  acknowledgedWhole.release();
  senders[0].join();
  senders[2].join();
  ASSERT_TRUE(*results[0]) << results[0]->error().message;
  EXPECT_EQ((*results[0])->status, 200);
  ASSERT_TRUE(*results[2]) << results[2]->error().message;
  EXPECT_EQ((*results[2])->status, 200);
  // The untouched one was asked about, not spared unasked.
  EXPECT_GE(checks.load(), 2);
}

TEST(CurlTransportNetworkTest, ABurstOfSignalsClosesKeptConnectionsOnceAndChecksThemAfter) {
  HttpsTestServer server;
  const auto monitor = std::make_shared<FakeNetworkMonitor>();
  std::atomic<bool> routed{true};
  std::vector<std::string> connections;
  CurlTransportOptions options = transportOptions(monitor, [&](int) { return routed.load(); });
  options.networkChangeBurst = std::chrono::hours(1);
  options.onRequestTraced = [&](const RequestTrace& trace) { connections.push_back(trace.connection); };
  CurlTransport transport(sameOriginOnly, options);
  const auto send = [&] { ASSERT_TRUE(transport.send(get(server.url("/n")))); };

  send();
  monitor->change();  // the first signal closes the kept connection
  send();
  monitor->change();  // more of the same change: the connection made since is kept
  monitor->change();
  send();
  routed = false;
  monitor->change();  // still the same change, now taking the kept connection's way out
  send();

  ASSERT_EQ(connections.size(), 4u);
  EXPECT_NE(connections[1], connections[0]);
  EXPECT_EQ(connections[2], connections[1]);
  EXPECT_NE(connections[3], connections[2]);
}

TEST(CurlTransportNetworkTest, ChangesWhileManyThreadsSendCutOnlyRequestsNotYetWritten) {
  HttpsTestServer server;
  const auto monitor = std::make_shared<FakeNetworkMonitor>();
  // Every change takes every way out: requests not yet written are cut, connections never kept.
  auto transport = makeTransport(monitor, [](int) { return false; });
  std::atomic<bool> sending{true};
  std::thread changer([&] {
    while (sending) monitor->change();
  });
  std::vector<std::thread> senders;
  for (int t = 0; t < 6; ++t) {
    senders.emplace_back([&] {
      for (int i = 0; i < 15; ++i) {
        const auto result = transport.send(get(server.url("/n")));
        if (result) {
          EXPECT_EQ(result->status, 404);
        } else {
          EXPECT_EQ(result.error().code, TransportErrorCode::networkChanged) << result.error().message;
        }
      }
    });
  }
  for (auto& sender : senders) sender.join();
  sending = false;
  changer.join();
  // Quiet again, the transport works as before.
  EXPECT_TRUE(transport.send(get(server.url("/n"))));
}

TEST(CurlTransportNetworkTest, ASlowAnswerOnALiveConnectionOutlastsTheDeadConnectionTimes) {
  HttpsTestServer server;
  server.route("GET", "/slow", [](const RecordedRequest&) {
    // Longer than a silent connection is kept (a probe, then the silence allowed): only the probes'
    // answers keep this one.
    std::this_thread::sleep_for(kQuickTimes.keepaliveIdle + kQuickTimes.keepaliveInterval + 500ms);
    return StandInResponse::json("{\"late\":true}");
  });
  auto transport = makeTransport();
  const auto answer = transport.send(get(server.url("/slow")));
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->body, "{\"late\":true}");
}

TEST(CurlTransportNetworkTest, ASilentConnectionIsFoundDeadAndTheRequestGoesOutOnANewOne) {
  std::atomic<int> silencedPort{0};
  const auto refused = inOwnNetwork([&] {
    HttpsTestServer server;
    server.route("GET", "/answer", [&](const RecordedRequest& received) {
      // The first answer goes nowhere: from now on, nothing passes on this connection either way.
      int none = 0;
      if (silencedPort.compare_exchange_strong(none, received.remotePort)) {
        const std::string port = std::to_string(received.remotePort);
        EXPECT_TRUE(run("iptables -w -I INPUT -p tcp --sport " + port + " -j DROP"));
        EXPECT_TRUE(run("iptables -w -I INPUT -p tcp --dport " + port + " -j DROP"));
      }
      return StandInResponse::json("{}");
    });
    auto transport = makeTransport();
    ASSERT_TRUE(transport.send(get(server.url("/before"))));

    // Well before the idle timeout, the kept connection the request went out on counts as dead and
    // the request is sent again on a new one.
    const auto answer = transport.send(get(server.url("/answer"), kWait));
    ASSERT_TRUE(answer) << answer.error().message;
    const auto received = server.requests();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[1].remotePort, received[0].remotePort);
    EXPECT_EQ(received[1].remotePort, silencedPort.load());
    EXPECT_NE(received[2].remotePort, received[1].remotePort);
  });
  if (refused) GTEST_SKIP() << *refused;
}

TEST(CurlTransportNetworkTest, BytesThePeerGoesOnAcknowledgingAreNotIdleButAStoppedPeerIs) {
  PlainServer server;
  CurlTransport transport(sameOriginOnly, CurlTransportOptions{});
  // Taken whole by the socket at once and drained over about four seconds, twice the idle timeout.
  const std::string body(160 << 10, 'd');
  std::optional<std::chrono::steady_clock::time_point> writtenWhole;
  const auto drained = transport.send(put(server.url("/drain"), body, 2s), {},
                                      onWrittenWhole([&] { writtenWhole = std::chrono::steady_clock::now(); }));
  ASSERT_TRUE(drained) << drained.error().message;
  EXPECT_EQ(drained->status, 200);
  // It lay whole in the socket for longer than the idle timeout: only the peer's acknowledgements
  // said it was moving.
  ASSERT_TRUE(writtenWhole);
  EXPECT_GT(std::chrono::steady_clock::now() - *writtenWhole, 2s);

  const auto stopped = transport.send(put(server.url("/held"), body, 2s));
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().code, TransportErrorCode::timedOut) << stopped.error().message;
}

TEST(CurlTransportNetworkTest, ASilentConnectionIsFoundDeadBesideALiveOneToTheSameServer) {
  const auto refused = inOwnNetwork([] {
    // A link slow enough that the live connection has data in flight at every look.
    ASSERT_TRUE(run("ip link set lo mtu 1500") && run("tc qdisc add dev lo root tbf rate 8mbit burst 32kb limit 64kb"));
    PlainServer server;
    auto transport = makeTransport();
    std::stop_source stopLive;
    std::promise<void> liveGoing;
    std::optional<Expected<HttpResponse, TransportError>> live;
    std::thread liveSender([&] {
      auto once = std::make_shared<std::once_flag>();
      live = transport.send(put(server.url("/sink"), largeBody()), stopLive.get_token(),
                            [&, once](std::uint64_t sent, std::uint64_t) {
                              if (sent >= (1u << 20)) std::call_once(*once, [&] { liveGoing.set_value(); });
                            });
    });
    EXPECT_EQ(liveGoing.get_future().wait_for(kWait), std::future_status::ready);

    std::optional<Expected<HttpResponse, TransportError>> silent;
    std::thread silentSender([&] { silent = transport.send(put(server.url("/held"), largeBody(), 6s)); });
    const auto held = server.waitUntilHeld();
    EXPECT_TRUE(held);
    if (held) {
      const std::string port = std::to_string(*held);
      EXPECT_TRUE(run("iptables -w -I INPUT -p tcp --sport " + port + " -j DROP"));
      EXPECT_TRUE(run("iptables -w -I INPUT -p tcp --dport " + port + " -j DROP"));
    }
    silentSender.join();
    stopLive.request_stop();
    liveSender.join();
    // The live one's acknowledgements of what it sent since do not keep the silent one: it is found
    // dead, well before its idle timeout.
    ASSERT_FALSE(*silent);
    EXPECT_EQ(silent->error().code, TransportErrorCode::connectionLost) << silent->error().message;
    ASSERT_FALSE(*live);
    EXPECT_EQ(live->error().code, TransportErrorCode::cancelled) << live->error().message;
  });
  if (refused) GTEST_SKIP() << *refused;
}

TEST(CurlTransportNetworkTest, TwoConnectionsOfOneSlotOnOneLocalPortAreToldApart) {
  const auto refused = inOwnNetwork([] {
    HttpsTestServer kept;
    PlainServer silenced;
    // From here on every connection leaves from the same local port: the two below share it.
    ASSERT_TRUE(run("sysctl -qw net.ipv4.ip_local_port_range='40000 40000'"));
    auto transport = makeTransport();
    std::optional<Expected<HttpResponse, TransportError>> first;
    std::optional<Expected<HttpResponse, TransportError>> second;
    // One thread, so one slot: the second request's connection is made beside the first one's.
    std::thread sender([&] {
      first = transport.send(get(kept.url("/n")));
      second = transport.send(put(silenced.url("/held"), largeBody(), 6s));
    });
    EXPECT_TRUE(silenced.waitUntilHeld());
    const std::string port = std::to_string(silenced.port());
    EXPECT_TRUE(run("iptables -w -I INPUT -p tcp --sport " + port + " -j DROP"));
    EXPECT_TRUE(run("iptables -w -I INPUT -p tcp --dport " + port + " -j DROP"));
    sender.join();

    ASSERT_TRUE(*first) << (*first).error().message;
    const auto received = kept.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].remotePort, silenced.waitUntilHeld());
    // The silent connection is the one watched, not the kept one that shares its port.
    ASSERT_FALSE(*second);
    EXPECT_EQ(second->error().code, TransportErrorCode::connectionLost) << second->error().message;
  });
  if (refused) GTEST_SKIP() << *refused;
}

TEST(StillRoutedTest, AConnectionKeepsItsRouteUntilItsAddressIsTakenAwayAndWhileTheMachineCannotSay) {
  const auto refused = inOwnNetwork([] {
    ASSERT_TRUE(run("ip addr add 10.77.1.1/32 dev lo") && run("ip addr add 10.77.1.2/32 dev lo"));
    const auto addressOf = [](const char* text, std::uint16_t port) {
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(port);
      ::inet_pton(AF_INET, text, &address.sin_addr);
      return address;
    };
    const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in server = addressOf("10.77.1.2", 0);
    socklen_t size = sizeof server;
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&server), size), 0);
    ASSERT_EQ(::listen(listening, 2), 0);
    ASSERT_EQ(::getsockname(listening, reinterpret_cast<sockaddr*>(&server), &size), 0);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in from = addressOf("10.77.1.1", 0);
    ASSERT_EQ(::bind(client, reinterpret_cast<const sockaddr*>(&from), sizeof from), 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&server), sizeof server), 0);
    // A dual-stack socket names the same addresses in their IPv4-mapped form.
    const int dualStack = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 mapped{};
    mapped.sin6_family = AF_INET6;
    ::inet_pton(AF_INET6, "::ffff:10.77.1.1", &mapped.sin6_addr);
    ASSERT_EQ(::bind(dualStack, reinterpret_cast<const sockaddr*>(&mapped), sizeof mapped), 0);
    ::inet_pton(AF_INET6, "::ffff:10.77.1.2", &mapped.sin6_addr);
    mapped.sin6_port = server.sin_port;
    ASSERT_EQ(::connect(dualStack, reinterpret_cast<const sockaddr*>(&mapped), sizeof mapped), 0);

    EXPECT_TRUE(stillRouted(client));
    EXPECT_TRUE(stillRouted(dualStack));
    ASSERT_TRUE(run("ip route add 10.99.0.0/16 dev lo"));
    EXPECT_TRUE(stillRouted(client));  // a route it does not take
    EXPECT_FALSE(localAddressGone(client));
    EXPECT_FALSE(localAddressGone(dualStack));
    ASSERT_TRUE(run("ip addr del 10.77.1.1/32 dev lo"));
    EXPECT_FALSE(stillRouted(client));
    EXPECT_TRUE(localAddressGone(client));
    EXPECT_TRUE(localAddressGone(dualStack));

    // No descriptor left to list the machine's addresses with: the kernel cannot say, and the
    // connection is left to its silence.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    rlimit few = limit;
    few.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
    std::vector<int> filling;
    for (int each = ::dup(client); each >= 0; each = ::dup(client)) filling.push_back(each);
    const bool routed = stillRouted(client);
    const bool gone = localAddressGone(client);
    for (const int each : filling) ::close(each);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    EXPECT_TRUE(routed);
    EXPECT_FALSE(gone);
    ::close(dualStack);
    ::close(client);
    ::close(listening);
  });
  if (refused) GTEST_SKIP() << *refused;
}

// These take real seconds: they are the behaviour, a connection watched for as long as it goes quiet.

TEST(CurlTransportSlowTest, AServerThatStopsReadingForTwentyFiveSecondsIsWaitedFor) {
  PlainServer server;
  CurlTransport transport(sameOriginOnly, CurlTransportOptions{});
  std::optional<Expected<HttpResponse, TransportError>> result;
  std::thread sender([&] { result = transport.send(put(server.url(), largeBody(), 60s)); });
  ASSERT_TRUE(server.waitUntilHeld());
  // Our kernel probes the closed window all along, and the server's answers every probe.
  std::this_thread::sleep_for(25s);
  server.release();
  sender.join();
  ASSERT_TRUE(*result) << result->error().message;
  EXPECT_EQ((*result)->status, 200);
}

TEST(CurlTransportSlowTest, AServerThatGoesSilentIsFoundDeadBeforeTheIdleTimeout) {
  const auto refused = inOwnNetwork([] {
    PlainServer server;
    CurlTransport transport(sameOriginOnly, CurlTransportOptions{});
    std::optional<Expected<HttpResponse, TransportError>> result;
    std::thread sender([&] { result = transport.send(put(server.url(), largeBody(), 25s)); });
    const auto held = server.waitUntilHeld();
    ASSERT_TRUE(held);
    const std::string port = std::to_string(server.port());
    EXPECT_TRUE(run("iptables -w -I INPUT -p tcp --sport " + port + " -j DROP"));
    EXPECT_TRUE(run("iptables -w -I INPUT -p tcp --dport " + port + " -j DROP"));
    sender.join();
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error().code, TransportErrorCode::connectionLost) << result->error().message;
  });
  if (refused) GTEST_SKIP() << *refused;
}

// A request that cannot leave the machine says so, whether it had no route to its peer or could not
// look its name up; one that its peer refused did leave.
TEST(CurlTransportNetworkTest, ARequestThatCannotLeaveTheMachineSaysSo) {
  const auto refused = inOwnNetwork([] {
    auto transport = makeTransport();
    for (const char* address : {"http://10.99.0.1:9/", "http://nowhere.invalid/"}) {
      const auto result = transport.send(get(*Url::parse(address), 5s));
      ASSERT_FALSE(result) << address;
      EXPECT_EQ(result.error().code, TransportErrorCode::cannotConnect) << address;
      EXPECT_TRUE(result.error().noWayOut) << address << ": " << result.error().message;
    }
    const auto refusedByPeer = transport.send(get(*Url::parse("http://127.0.0.1:9/"), 5s));
    ASSERT_FALSE(refusedByPeer);
    EXPECT_EQ(refusedByPeer.error().code, TransportErrorCode::cannotConnect);
    EXPECT_FALSE(refusedByPeer.error().noWayOut);
  });
  if (refused) GTEST_SKIP() << *refused;
}

// Loopback alone is no network; a default route is, and its coming stops what waited for one.
TEST(GioNetworkMonitorTest, ARouteAddedInTheNamespaceIsAChangeAndADefaultRouteANetwork) {
  const auto refused = inOwnNetwork([] {
    std::mutex mutex;
    std::condition_variable changed;
    int changes = 0;
    const auto monitor = GioNetworkMonitor::shared();
    const auto observation = monitor->observeChanges([&] {
      std::lock_guard lock(mutex);
      ++changes;
      changed.notify_all();
    });
    const auto before = monitor->availability();
    EXPECT_FALSE(before.available);
    ASSERT_TRUE(run("ip route add 10.77.0.0/16 dev lo"));
    {
      std::unique_lock lock(mutex);
      EXPECT_TRUE(changed.wait_for(lock, kWait, [&] { return changes > 0; }));
    }
    EXPECT_FALSE(monitor->availability().available);

    bool returned = false;
    std::stop_callback onReturn(before.returned, [&] {
      std::lock_guard lock(mutex);
      returned = true;
      changed.notify_all();
    });
    ASSERT_TRUE(run("ip route add default dev lo"));
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, kWait, [&] { return returned; }));
    EXPECT_TRUE(monitor->availability().available);
  });
  if (refused) GTEST_SKIP() << *refused;
}

}  // namespace
}  // namespace tavrel::platform
