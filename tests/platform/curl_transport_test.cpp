/*
 * Checks CurlTransport against a local HTTPS server that records each request it gets. Each test
 * builds a transport (usually through makeTransport) and sends HttpRequests made by request(). It
 * then checks the returned answer or error code, and what the server recorded: bodies, headers,
 * counts, and the client port that tells one connection from another. Faults added on the server
 * drop, stall or answer chosen requests, and a stop_source drives cancellation. Extra threads,
 * plus the paired routes of answerOnceBothInFlight, keep several requests in flight at once, so
 * the tests can check which connection each thread's next request is given.
 */
#include "platform/curl_transport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "support/https_test_server.h"
#include "support/temporary_directory.h"

namespace tavrel::platform {
namespace {

using testing::Fault;
using testing::HttpsTestServer;
using testing::RecordedRequest;
using testing::StandInResponse;
using namespace std::chrono_literals;

// Upper bound for every wait between threads or on the server, so a transport that never does the
// awaited thing lets the test go on and fail rather than block for ever.
constexpr auto kWait = 30s;

// Redirect decider used by most tests: a hop is followed only when both URLs share an origin, so
// redirects to another host name or to plain http come back unfollowed.
bool sameOriginOnly(const Url& from, const Url& to) { return from.origin() == to.origin(); }

// The second option is the redirect hop limit: with 3, a redirect loop reaches the server four
// times (see RedirectLoopsStopAtTheHopLimit). Passing an empty decider, as makeTransport({}) does,
// makes the transport follow no redirect at all.
CurlTransport makeTransport(CurlTransport::RedirectDecider decider = sameOriginOnly) {
  return CurlTransport(std::move(decider), CurlTransportOptions{testing::testCertificateAuthorityFile(), 10});
}

// A std::monostate body means the request carries no body; headers, offersGzip and idleTimeout
// keep their defaults unless a test sets them.
HttpRequest request(std::string method, Url url, HttpBody body = std::monostate{}) {
  HttpRequest result;
  result.method = std::move(method);
  result.url = std::move(url);
  result.body = std::move(body);
  return result;
}

// A file of `size` bytes that is mostly a hole, with marker bytes at the start, the middle and the
// end so that a shifted or truncated upload hashes differently.
std::filesystem::path makeSparseFile(const testing::TemporaryDirectory& directory, std::uint64_t size) {
  // Callers pass sizes of many megabytes, so all three 5-byte markers lie inside the file.
  const auto path = directory.path() / "large.bin";
  { std::ofstream create(path, std::ios::binary); }
  // Extending with resize_file writes no data, so creating a 2 GiB file stays fast.
  std::filesystem::resize_file(path, size);
  // Opening with in|out keeps the contents; out alone would truncate the file back to zero bytes.
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  // For 64 MiB the markers go at 0, 33554439 and 67108859; the last one ends exactly at size, so
  // the file length does not change.
  for (const std::uint64_t offset : {std::uint64_t{0}, size / 2 + 7, size - 5}) {
    file.seekp(static_cast<std::streamoff>(offset));
    file.write("mark!", 5);
  }
  return path;
}

// Reads the process's peak resident set (VmHWM) from /proc. A line such as "VmHWM:   12345 kB"
// gives 12345: stoull skips the leading spaces and stops at " kB". Returns 0 when no such line is
// found.
std::uint64_t peakResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // rfind with position 0 only matches at the start, so this is a prefix test.
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6));
  }
  return 0;
}

// Routes GET `heldPath` on `held` to answer only once GET `releasingPath` on `releasing` is reached,
// so that a request to each is in flight at once, each on a slot of its own.
void answerOnceBothInFlight(HttpsTestServer& held, const std::string& heldPath, HttpsTestServer& releasing,
                            const std::string& releasingPath) {
  // Held through a shared_ptr so the promise outlives this function; both handlers run long after
  // it returns.
  auto reached = std::make_shared<std::promise<void>>();
  // The held handler waits at most kWait for the releasing route to be reached, so its connection
  // stays busy while the other request opens its own.
  held.route("GET", heldPath, [seen = reached->get_future().share()](const RecordedRequest&) {
    seen.wait_for(kWait);
    return StandInResponse::json("{}");
  });
  releasing.route("GET", releasingPath, [reached](const RecordedRequest&) {
    // set_value may run only once per promise, so each pairing expects a single GET on
    // releasingPath.
    reached->set_value();
    return StandInResponse::json("{}");
  });
}

// Each test gets a fresh server, so requestCount and requests() only see that test's traffic, plus
// a temporary directory for body files.
class CurlTransportTest : public ::testing::Test {
 protected:
  HttpsTestServer server;
  testing::TemporaryDirectory directory;
};

TEST_F(CurlTransportTest, SendsMethodsHeadersAndBodiesAndReadsTheAnswer) {
  // "*" matches any method; the regex capture comes back in pathMatches, so the answer names both
  // the method and the path segment it saw.
  server.route("*", "/echo/(\\w+)", [](const RecordedRequest& received) {
    StandInResponse answer = StandInResponse::json("{\"got\":\"" + received.body + "\"}", 201);
    answer.headers.push_back({"ETag", "\"abc\""});
    answer.headers.push_back({"X-Method", received.method + " " + received.pathMatches.at(0)});
    return answer;
  });
  auto transport = makeTransport();

  // The percent-encoded query must reach the server unchanged (checked below against
  // received[0].query).
  auto get = request("GET", server.url("/echo/one?x=a%20b"));
  get.headers = {{"Accept", "application/json"}};
  const auto got = transport.send(get);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->status, 201);
  EXPECT_EQ(got->body, "{\"got\":\"\"}");
  // Header lookup on the answer ignores case: "etag" and "X-METHOD" find the headers the route
  // added as "ETag" and "X-Method".
  EXPECT_EQ(got->header("etag"), "\"abc\"");
  EXPECT_EQ(got->header("X-METHOD"), "GET one");
  EXPECT_EQ(got->header("Content-Type"), "application/json");
  EXPECT_FALSE(got->header("X-Missing"));
  // With no redirect, the answer's url is the URL that was asked for.
  EXPECT_EQ(got->url, server.url("/echo/one?x=a%20b"));

  auto post = request("POST", server.url("/echo/two"), std::string("a=1&b=2"));
  post.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  EXPECT_EQ(transport.send(post)->body, "{\"got\":\"a=1&b=2\"}");
  EXPECT_EQ(transport.send(request("PUT", server.url("/echo/three"), std::string("put")))->header("X-Method"), "PUT three");
  EXPECT_EQ(transport.send(request("DELETE", server.url("/echo/four")))->header("X-Method"), "DELETE four");

  const auto received = server.requests();
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[0].query, "x=a%20b");
  EXPECT_EQ(received[0].header("Accept"), "application/json");
  // The transport adds no Expect header of its own.
  EXPECT_FALSE(received[0].header("Expect"));
  EXPECT_EQ(received[1].header("Content-Type"), "application/x-www-form-urlencoded");
  // Content-Length 7 is the length of "a=1&b=2".
  EXPECT_EQ(received[1].header("Content-Length"), "7");
  EXPECT_EQ(received[2].body, "put");
  // The DELETE was sent with a monostate body, so nothing arrives.
  EXPECT_EQ(received[3].bodySize, 0u);
}

// Requests after the first run on the handle the last one used: none may inherit its method, body
// or offered encoding.
TEST_F(CurlTransportTest, OffersGzipOnlyWhenAskedAndEachRequestStartsAfresh) {
  server.route("*", "/any", [](const RecordedRequest&) { return StandInResponse::json("{}"); });
  auto transport = makeTransport();
  // The first request sets everything that could leak into later ones: a method, a body and the
  // gzip offer.
  auto put = request("PUT", server.url("/any"), std::string("body"));
  put.offersGzip = true;
  ASSERT_TRUE(transport.send(put));
  ASSERT_TRUE(transport.send(request("HEAD", server.url("/any"))));
  ASSERT_TRUE(transport.send(request("GET", server.url("/any"))));

  const auto received = server.requests();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0].header("Accept-Encoding"), "gzip");
  EXPECT_EQ(received[1].method, "HEAD");
  // A HEAD after the PUT must not keep its Accept-Encoding.
  EXPECT_FALSE(received[1].header("Accept-Encoding"));
  EXPECT_EQ(received[2].method, "GET");
  // A GET after the PUT must not carry the PUT's body length.
  EXPECT_FALSE(received[2].header("Content-Length"));
  EXPECT_FALSE(received[2].header("Accept-Encoding"));
}

TEST_F(CurlTransportTest, PostWithoutBodySendsAnEmptyOne) {
  auto transport = makeTransport();
  // No route exists for /sign; the server's 404 still counts as a delivered answer, so send
  // succeeds.
  ASSERT_TRUE(transport.send(request("POST", server.url("/sign"))));
  const auto received = server.requests();
  ASSERT_EQ(received.size(), 1u);
  // A POST without a body still announces an empty one rather than omitting the length.
  EXPECT_EQ(received[0].header("Content-Length"), "0");
}

TEST_F(CurlTransportTest, StreamsABodyFromAFileRange) {
  // FileRange fields as used here: path, starting offset, optional length and optional file
  // identity.
  const auto path = directory.writeFile("part.bin", "0123456789abcdefghij");
  auto transport = makeTransport();
  // Offset 5 with length 10 sends bytes 5 to 14, "56789abcde".
  ASSERT_TRUE(transport.send(request("PUT", server.url("/part"), FileRange{path, 5, 10, {}})));
  // Without a length the range runs to the end of the file: from 15, "fghij".
  ASSERT_TRUE(transport.send(request("PUT", server.url("/rest"), FileRange{path, 15, std::nullopt, {}})));
  // An offset equal to the file size of 20 is allowed and gives an empty body.
  ASSERT_TRUE(transport.send(request("PUT", server.url("/empty"), FileRange{path, 20, std::nullopt, {}})));
  const auto received = server.requests();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0].body, "56789abcde");
  EXPECT_EQ(received[1].body, "fghij");
  EXPECT_EQ(received[2].bodySize, 0u);
  EXPECT_EQ(received[2].header("Content-Length"), "0");
}

TEST_F(CurlTransportTest, AFileThatCannotCoverItsRangeFailsBeforeSending) {
  const auto path = directory.writeFile("short.bin", "12345");
  auto transport = makeTransport();
  // The cases are a range past the end (2+4 = 6 > 5 bytes), an offset past the end (6 > 5), a
  // missing file and a directory. Each must fail with fileUnreadable before any byte is sent.
  for (const FileRange& range : {FileRange{path, 2, 4, {}}, FileRange{path, 6, std::nullopt, {}},
                                 FileRange{directory.path() / "missing", 0, std::nullopt, {}},
                                 FileRange{directory.path(), 0, std::nullopt, {}}}) {
    const auto result = transport.send(request("PUT", server.url("/part"), range));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, TransportErrorCode::fileUnreadable);
  }
  EXPECT_EQ(server.requestCount(), 0u);
}

// Uses lstat, so for a symlink it describes the link itself rather than its target. Throws when
// the path cannot be examined.
FileIdentity identityOf(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) throw std::runtime_error("cannot look at the file");
  return FileIdentity::of(status);
}

// A body given with the file's identity is sent only from that file, unchanged: not through a link
// put in its place, not after an edit, and not when it was edited while it went out, even though the
// server took it.
TEST_F(CurlTransportTest, AFileBodyWithAnIdentityFailsAsChangedOnceItIsNoLongerThatFile) {
  auto transport = makeTransport();
  const auto path = directory.writeFile("body.bin", "original contents");
  // The identity is taken once, before any sending, and every later put is checked against it.
  const auto prepared = identityOf(path);
  const auto put = [&](const std::filesystem::path& from, const std::string& route) {
    return transport.send(request("PUT", server.url(route), FileRange{from, 0, std::nullopt, prepared}));
  };

  // The handler edits the file while its request is being answered, so the server has already
  // taken the body when the change happens.
  server.route("PUT", "/edited-while-sent", [&](const RecordedRequest&) {
    testing::editInPlace(path);
    return StandInResponse{};
  });
  ASSERT_TRUE(put(path, "/unchanged"));
  const auto editedWhileSent = put(path, "/edited-while-sent");
  // The server got this request (the count is 2), yet send still reports fileChanged because the
  // file no longer matches its identity.
  ASSERT_FALSE(editedWhileSent);
  EXPECT_EQ(editedWhileSent.error().code, TransportErrorCode::fileChanged);
  EXPECT_EQ(server.requestCount(), 2u);

  // From here on the file differs from its identity, so these sends must fail without reaching the
  // server.
  const auto edited = put(path, "/edited");
  ASSERT_FALSE(edited);
  EXPECT_EQ(edited.error().code, TransportErrorCode::fileChanged);
  const auto link = directory.path() / "link.bin";
  // The link is put where a file was expected; the put through it must also fail as changed.
  std::filesystem::create_symlink(path, link);
  const auto throughLink = put(link, "/link");
  ASSERT_FALSE(throughLink);
  EXPECT_EQ(throughLink.error().code, TransportErrorCode::fileChanged);
  EXPECT_EQ(server.requestCount(), 2u) << "nothing is sent from a changed file";
}

TEST_F(CurlTransportTest, ReportsUploadProgressUpToTheWholeBody) {
  // 3 MiB is 3145728 bytes of 'p'.
  const auto path = directory.writeFile("body.bin", std::string(3 * 1024 * 1024, 'p'));
  auto transport = makeTransport();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
  const auto result = transport.send(request("PUT", server.url("/up"), FileRange{path, 0, std::nullopt, {}}), {},
                                     [&](std::uint64_t sent, std::uint64_t total) { reports.emplace_back(sent, total); });
  ASSERT_TRUE(result);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), std::make_pair(std::uint64_t{3 * 1024 * 1024}, std::uint64_t{3 * 1024 * 1024}));
  // Pairs sort by their first element first, so this requires the sent counts never to go down.
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
}

TEST_F(CurlTransportTest, RefusesLineBreaksInHeadersWithoutSending) {
  auto transport = makeTransport();
  // The values hold CRLF, lone LF, lone CR and an embedded NUL; the std::string(ptr, 3) form keeps
  // the NUL, which a plain char* constructor would cut off. The names hold a space, a colon,
  // nothing, or CRLF.
  const std::vector<HttpHeader> bad = {{"X-Value", "a\r\nInjected: yes"}, {"X-Value", "a\nb"}, {"X-Value", "a\rb"},
                                       {"X-Value", std::string("a\0b", 3)}, {"X Name", "v"}, {"X-Name:", "v"},
                                       {"", "v"}, {"X\r\nA", "v"}};
  for (const HttpHeader& header : bad) {
    auto sent = request("GET", server.url("/x"));
    sent.headers = {header};
    const auto result = transport.send(sent);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, TransportErrorCode::invalidRequest);
  }
  // A method that carries a whole request line with CRLF is refused the same way.
  const auto badMethod = transport.send(request("GET /x HTTP/1.1\r\n", server.url("/x")));
  EXPECT_EQ(badMethod.error().code, TransportErrorCode::invalidRequest);
  // None of the refused requests may reach the server.
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(CurlTransportTest, RefusesSchemesOtherThanHttpAndHttps) {
  auto transport = makeTransport();
  for (const char* text : {"ftp://127.0.0.1/x", "file:///etc/passwd", "mailto:a@b"}) {
    // Url::parse accepts these (the result is dereferenced), so the refusal must come from the
    // transport.
    const auto result = transport.send(request("GET", *Url::parse(text)));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, TransportErrorCode::invalidRequest) << text;
  }
}

TEST_F(CurlTransportTest, FollowsSameOriginRedirectsSendingTheBodyAgain) {
  const auto path = directory.writeFile("file.bin", "file body");
  // 307 with a relative Location, and below 308 with an absolute one; both point inside the same
  // origin.
  server.route("*", "/old307", [](const RecordedRequest&) { return StandInResponse::redirect(307, "/new"); });
  server.route("*", "/old308", [&](const RecordedRequest&) {
    return StandInResponse::redirect(308, "https://127.0.0.1:" + std::to_string(server.port()) + "/new");
  });
  server.route("*", "/new", [](const RecordedRequest& received) {
    return StandInResponse::json(received.method + ":" + received.body);
  });
  auto transport = makeTransport();

  auto post = request("POST", server.url("/old307"), std::string("payload"));
  post.headers = {{"Authorization", "Bearer t"}};
  const auto first = transport.send(post);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->body, "POST:payload");
  // After a redirect, the answer's url is the URL of the last hop.
  EXPECT_EQ(first->url, server.url("/new"));

  // The file body must be read again from the start for the hop after the 308.
  const auto second = transport.send(request("PUT", server.url("/old308"), FileRange{path, 0, std::nullopt, {}}));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->body, "PUT:file body");

  const auto received = server.requests();
  // The server saw /old307, /new, /old308 and /new, in that order.
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[1].header("Authorization"), "Bearer t");  // same origin: the credentials go along
  EXPECT_EQ(received[3].body, "file body");
}

TEST_F(CurlTransportTest, TracesEachHopAsItEnds) {
  server.route("*", "/old", [](const RecordedRequest&) { return StandInResponse::redirect(307, "/new"); });
  server.route("*", "/new", [](const RecordedRequest&) { return StandInResponse::json("{}"); });
  // The 256 KiB answer gives the dropMidBody fault enough body to cut into.
  server.route("GET", "/big", [](const RecordedRequest&) { return StandInResponse::json(std::string(256 * 1024, 'b')); });
  // The fault applies to the first GET /big only.
  server.addFault("GET", "/big", 1, Fault::dropMidBody());
  std::vector<RequestTrace> traces;
  CurlTransportOptions options{testing::testCertificateAuthorityFile(), 10};
  options.onRequestTraced = [&](const RequestTrace& trace) { traces.push_back(trace); };
  CurlTransport transport(sameOriginOnly, options);

  ASSERT_TRUE(transport.send(request("POST", server.url("/old"), std::string("payload"))));
  EXPECT_FALSE(transport.send(request("GET", server.url("/big"))));

  // Three traces: POST /old (307), its followed hop POST /new (200), and the broken GET /big.
  ASSERT_EQ(traces.size(), 3u);
  // A trace's origin is scheme, host and port, built here from the server's URL.
  const std::string origin = "https://" + server.url().host() + ":" + std::to_string(server.port());
  EXPECT_EQ(traces[0].method, "POST");
  EXPECT_EQ(traces[0].origin, origin);
  EXPECT_EQ(traces[0].status, 307);
  // 7 bytes is the length of "payload".
  EXPECT_EQ(traces[0].bodyBytesSent, 7u);
  EXPECT_FALSE(traces[0].error);
  EXPECT_FALSE(traces[0].connection.empty());
  // The redirect is followed on the connection it came on.
  EXPECT_EQ(traces[1].connection, traces[0].connection);
  EXPECT_EQ(traces[1].status, 200);
  EXPECT_LE(traces[1].started, traces[1].ended);
  // A hop's trace starts only after the previous hop's trace ended.
  EXPECT_LE(traces[0].ended, traces[1].started);
  EXPECT_EQ(traces[2].status, 200);  // the answer began, then broke
  EXPECT_EQ(traces[2].error, TransportErrorCode::connectionLost);
  // A GET has no body, so no body bytes count as sent.
  EXPECT_EQ(traces[2].bodyBytesSent, 0u);
}

TEST_F(CurlTransportTest, SeeOtherAndPostMovedBecomeGetWithoutBody) {
  server.route("*", "/see", [](const RecordedRequest&) { return StandInResponse::redirect(303, "/new"); });
  server.route("*", "/moved", [](const RecordedRequest&) { return StandInResponse::redirect(302, "/new"); });
  server.route("*", "/new", [](const RecordedRequest& received) {
    return StandInResponse::json(received.method + ":" + received.body);
  });
  auto transport = makeTransport();
  // 303 turns any method into a body-less GET, even a PUT.
  auto see = request("PUT", server.url("/see"), std::string("gone"));
  see.headers = {{"Content-Type", "text/plain"}};
  EXPECT_EQ(transport.send(see)->body, "GET:");
  // 302 turns a POST into a body-less GET.
  EXPECT_EQ(transport.send(request("POST", server.url("/moved"), std::string("gone")))->body, "GET:");
  // 302 leaves other methods such as PUT, and their bodies, as they were.
  EXPECT_EQ(transport.send(request("PUT", server.url("/moved"), std::string("kept")))->body, "PUT:kept");
  // requests()[1] is the GET that followed the 303; the Content-Type went away together with the
  // body.
  EXPECT_FALSE(server.requests()[1].header("Content-Type"));
}

TEST_F(CurlTransportTest, RefusedRedirectsComeBackAsTheRedirectAnswer) {
  HttpsTestServer plain(HttpsTestServer::Scheme::http);
  server.route("*", "/to-other-host", [&](const RecordedRequest&) {
    // localhostUrl names the same server under another host name, so the hop changes origin and
    // sameOriginOnly refuses it.
    return StandInResponse::redirect(307, server.localhostUrl("/new").toString());
  });
  server.route("*", "/to-http", [&](const RecordedRequest&) {
    // A hop from https to plain http also changes origin and is refused.
    return StandInResponse::redirect(302, plain.url("/new").toString());
  });
  auto transport = makeTransport();
  for (const char* path : {"/to-other-host", "/to-http"}) {
    const auto result = transport.send(request("POST", server.url(path), std::string("secret")));
    ASSERT_TRUE(result) << path;
    // A refused redirect is a successful send whose answer is the redirect itself, with its status
    // and Location and the URL first asked for.
    EXPECT_EQ(result->url, server.url(path));
    EXPECT_TRUE(result->status == 307 || result->status == 302) << result->status;
    EXPECT_TRUE(result->header("Location"));
  }
  // Only the two first requests arrived; the body "secret" went to no other host.
  EXPECT_EQ(server.requestCount(), 2u);
  EXPECT_EQ(plain.requestCount(), 0u);

  // Without a decider nothing is followed, not even within the origin.
  server.route("*", "/same", [](const RecordedRequest&) { return StandInResponse::redirect(308, "/new"); });
  auto never = makeTransport({});
  EXPECT_EQ(never.send(request("GET", server.url("/same")))->status, 308);
}

// The handler redirects /loop to itself, so only the hop limit can end the chain.
TEST_F(CurlTransportTest, RedirectLoopsStopAtTheHopLimit) {
  server.route("*", "/loop", [](const RecordedRequest&) { return StandInResponse::redirect(307, "/loop"); });
  CurlTransport transport(sameOriginOnly, CurlTransportOptions{testing::testCertificateAuthorityFile(), 3});
  const auto result = transport.send(request("GET", server.url("/loop")));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, TransportErrorCode::tooManyRedirects);
  // The first request plus three followed hops make four; the next redirect goes past the limit of
  // 3 and the send fails with tooManyRedirects.
  EXPECT_EQ(server.requestCount(), 4u);
}

TEST_F(CurlTransportTest, KeepsNoCookies) {
  server.route("GET", "/set", [](const RecordedRequest&) {
    StandInResponse answer = StandInResponse::json("{}");
    answer.headers.push_back({"Set-Cookie", "session=abc; Path=/"});
    return answer;
  });
  auto transport = makeTransport();
  ASSERT_TRUE(transport.send(request("GET", server.url("/set"))));
  ASSERT_TRUE(transport.send(request("GET", server.url("/next"))));
  const auto received = server.requests();
  ASSERT_EQ(received.size(), 2u);
  // A Set-Cookie on one answer must not come back as Cookie on the next request.
  EXPECT_FALSE(received[1].header("Cookie"));
}

TEST_F(CurlTransportTest, AStopBeforeSendingSendsNothing) {
  std::stop_source stop;
  // The stop is requested before send is called.
  stop.request_stop();
  auto transport = makeTransport();
  const auto result = transport.send(request("GET", server.url("/x")), stop.get_token());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, TransportErrorCode::cancelled);
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(CurlTransportTest, CancellingAStalledUploadEndsItAsCancelled) {
  // 256 MiB is far more than the transport can hand to the connection before the stalled server
  // stops taking data, so the upload is still going when the stop comes.
  const auto path = makeSparseFile(directory, 256ull * 1024 * 1024);
  // Stalls the first PUT /stall.
  server.addFault("PUT", "/stall", 1, Fault::stall());
  auto transport = makeTransport();
  std::stop_source stop;
  std::thread canceller([&] {
    // The stop comes only once the server has seen the request start, so it hits the upload in
    // progress.
    server.waitForRequestsStarted(1, kWait);
    stop.request_stop();
  });
  auto put = request("PUT", server.url("/stall"), FileRange{path, 0, std::nullopt, {}});
  put.idleTimeout = 10min;  // only the stop can end it
  const auto result = transport.send(put, stop.get_token());
  canceller.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, TransportErrorCode::cancelled);

  // The cut-off connection is not handed to the next request, which goes out on a new one.
  const auto next = transport.send(request("GET", server.url("/next")));
  ASSERT_TRUE(next) << next.error().message;
  // No route exists for /next, so a 404 shows the request went through.
  EXPECT_EQ(next->status, 404);
  const auto received = server.requests();
  ASSERT_EQ(received.size(), 2u);
  // A different client port means a new connection was opened.
  EXPECT_NE(received[1].remotePort, received[0].remotePort);
}

TEST_F(CurlTransportTest, AStopWhileARedirectArrivesSendsNoFurtherHop) {
  std::stop_source stop;
  // The stop is requested inside the handler, so it is already set when the 307 reaches the
  // transport.
  server.route("*", "/hop", [&](const RecordedRequest&) {
    stop.request_stop();
    return StandInResponse::redirect(307, "/next");
  });
  auto transport = makeTransport();
  const auto result = transport.send(request("PUT", server.url("/hop"), std::string("body")), stop.get_token());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, TransportErrorCode::cancelled);
  // A hop sent anyway would arrive after send() returned; give it a moment to show up.
  EXPECT_FALSE(server.waitForRequestsStarted(2, 500ms));
}

TEST_F(CurlTransportTest, ReusesConnectionsButNeverSharesOneBetweenRequestsInFlight) {
  server.route("GET", "/hold", [&](const RecordedRequest&) {
    // If the transport put both requests on one connection, the second could not start while the
    // first is held, and this handler would only go on after kWait.
    server.waitForRequestsStarted(2, kWait);  // both requests are in flight at once
    return StandInResponse::json("{}");
  });
  server.route("GET", "/hop", [](const RecordedRequest&) { return StandInResponse::redirect(302, "/next"); });
  auto transport = makeTransport();

  std::thread other([&] { EXPECT_TRUE(transport.send(request("GET", server.url("/hold")))); });
  EXPECT_TRUE(transport.send(request("GET", server.url("/hold"))));
  other.join();
  auto received = server.requests();
  ASSERT_EQ(received.size(), 2u);
  // Two requests in flight at once arrived from two client ports, so on two connections.
  EXPECT_NE(received[0].remotePort, received[1].remotePort);

  // One after another, requests and the hops of a redirect go over a connection already open.
  server.clearRequests();
  ASSERT_TRUE(transport.send(request("GET", server.url("/hop"))));
  ASSERT_TRUE(transport.send(request("GET", server.url("/again"))));
  received = server.requests();
  // /hop, /next (its followed hop) and /again, all from one client port.
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[1].remotePort, received[0].remotePort);
  EXPECT_EQ(received[2].remotePort, received[0].remotePort);
}

// A thread's next request goes on the connection its own last one left, even when another thread
// gave a connection back since: a stream of parts keeps to its warm connection.
TEST_F(CurlTransportTest, AThreadsNextRequestGoesOnTheConnectionItsLastOneLeft) {
  // Set only after this thread's /first has returned, so the other thread's /second ends and gives
  // back its connection later.
  std::promise<void> firstEnded;
  const auto firstEndedSeen = firstEnded.get_future().share();
  server.route("GET", "/first", [&](const RecordedRequest&) {
    server.waitForRequestsStarted(2, kWait);
    return StandInResponse::json("{}");
  });
  server.route("GET", "/second", [&](const RecordedRequest&) {
    server.waitForRequestsStarted(2, kWait);
    firstEndedSeen.wait_for(kWait);  // so the other thread's connection is the one given back last
    return StandInResponse::json("{}");
  });
  auto transport = makeTransport();

  std::thread other([&] { EXPECT_TRUE(transport.send(request("GET", server.url("/second")))); });
  EXPECT_TRUE(transport.send(request("GET", server.url("/first"))));
  firstEnded.set_value();
  other.join();
  // This thread's /again must take the connection its /first used, although the other thread's
  // connection was given back more recently.
  EXPECT_TRUE(transport.send(request("GET", server.url("/again"))));

  std::map<std::string, int> portOf;
  for (const auto& received : server.requests()) portOf[received.path] = received.remotePort;
  ASSERT_EQ(portOf.size(), 3u);
  EXPECT_NE(portOf["/first"], portOf["/second"]);
  EXPECT_EQ(portOf["/again"], portOf["/first"]);
}

// A thread whose own connections lead elsewhere takes a kept connection to the request's origin
// from another thread rather than open one: a file's completion after its parts went to storage.
TEST_F(CurlTransportTest, ARequestTakesAKeptConnectionToItsOriginBeforeTheThreadsOwnToAnother) {
  HttpsTestServer storage;
  // /service is held until /part reaches storage, so this thread keeps a connection to the server
  // and the other thread keeps one to storage.
  answerOnceBothInFlight(server, "/service", storage, "/part");
  auto transport = makeTransport();

  std::thread other([&] { EXPECT_TRUE(transport.send(request("GET", storage.url("/part")))); });
  EXPECT_TRUE(transport.send(request("GET", server.url("/service"))));
  other.join();
  // This thread's own connection leads to the server, so for storage it should take the one the
  // other thread kept open.
  EXPECT_TRUE(transport.send(request("GET", storage.url("/again"))));

  const auto received = storage.requests();
  ASSERT_EQ(received.size(), 2u);
  // The same client port shows the kept storage connection was reused rather than a new one
  // opened.
  EXPECT_EQ(received[1].remotePort, received[0].remotePort);
}

TEST_F(CurlTransportTest, AThreadsOwnConnectionIdleForLongerThanAMomentGivesWayToTheFreshestToItsOrigin) {
  // Both routes are on one server: two connections to one origin, each kept by a different thread.
  answerOnceBothInFlight(server, "/first", server, "/second");
  auto transport = makeTransport();
  // Two connections to the one server, each kept by its own thread's slot; both idle a while, then
  // the other thread sends again.
  std::promise<void> go;
  std::thread other([&, goSeen = go.get_future()] {
    EXPECT_TRUE(transport.send(request("GET", server.url("/second"))));
    goSeen.wait();
    EXPECT_TRUE(transport.send(request("GET", server.url("/fresh"))));
  });
  EXPECT_TRUE(transport.send(request("GET", server.url("/first"))));
  // Both kept connections stay idle well over a second before anything is sent again.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  go.set_value();
  other.join();
  EXPECT_TRUE(transport.send(request("GET", server.url("/after"))));

  const auto received = server.requests();
  ASSERT_EQ(received.size(), 4u);
  // received[2] is /fresh and received[3] is /after: this thread's request went on the connection
  // the other thread had just used, not on its own idle one.
  EXPECT_EQ(received[3].remotePort, received[2].remotePort);
}

TEST_F(CurlTransportTest, CancellingFromTheProgressCallbackEndsTheUploadMidway) {
  // A 256 MiB body makes it certain the progress callback runs well before the upload would end.
  const auto path = makeSparseFile(directory, 256ull * 1024 * 1024);
  auto transport = makeTransport();
  std::stop_source stop;
  std::uint64_t lastSent = 0;
  const auto result = transport.send(request("PUT", server.url("/up"), FileRange{path, 0, std::nullopt, {}}),
                                     stop.get_token(), [&](std::uint64_t sent, std::uint64_t) {
                                       lastSent = sent;
                                       // The stop is requested from inside the first progress
                                       // report, so the upload has to end at that point.
                                       stop.request_stop();
                                     });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, TransportErrorCode::cancelled);
  EXPECT_LT(lastSent, 256ull * 1024 * 1024);
  // Waits until the server has recorded the cut request; none of the recorded bodies may be
  // complete.
  server.waitForRequests(1, kWait);
  for (const auto& received : server.requests()) EXPECT_FALSE(received.bodyComplete);
}

TEST_F(CurlTransportTest, ADroppedConnectionIsALostConnectionNotACancellation) {
  server.route("GET", "/big", [](const RecordedRequest&) { return StandInResponse::json(std::string(256 * 1024, 'b')); });
  // Each fault hits only the first matching request: a drop before any answer, a drop halfway
  // through the answer's body, and a drop during the upload.
  server.addFault("GET", "/x", 1, Fault::dropBeforeAnswer());
  server.addFault("GET", "/big", 1, Fault::dropMidBody());
  server.addFault("PUT", "/up", 1, Fault::dropMidUpload());
  // A 64 MiB body is large enough for the upload to still be going when the dropMidUpload fault
  // cuts the connection.
  const auto path = makeSparseFile(directory, 64ull * 1024 * 1024);
  auto transport = makeTransport();

  const auto before = transport.send(request("GET", server.url("/x")));
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error().code, TransportErrorCode::connectionLost) << before.error().message;

  const auto midBody = transport.send(request("GET", server.url("/big")));
  ASSERT_FALSE(midBody);
  EXPECT_EQ(midBody.error().code, TransportErrorCode::connectionLost) << midBody.error().message;

  const auto midUpload = transport.send(request("PUT", server.url("/up"), FileRange{path, 0, std::nullopt, {}}));
  ASSERT_FALSE(midUpload);
  EXPECT_EQ(midUpload.error().code, TransportErrorCode::connectionLost) << midUpload.error().message;

  // The faults were one-offs: the same requests now succeed.
  EXPECT_EQ(transport.send(request("GET", server.url("/big")))->body.size(), 256u * 1024);
  // /x has no route, so 404 shows the request got through this time.
  EXPECT_EQ(transport.send(request("GET", server.url("/x")))->status, 404);
}

TEST_F(CurlTransportTest, AFaultCanAnswerWithAStatusOnTheNthRequest) {
  // Only the second GET /n gets the 503; the first and the third fall through to the usual 404 for
  // an unrouted path.
  server.addFault("GET", "/n", 2, Fault::answer(503));
  auto transport = makeTransport();
  EXPECT_EQ(transport.send(request("GET", server.url("/n")))->status, 404);
  EXPECT_EQ(transport.send(request("GET", server.url("/n")))->status, 503);
  EXPECT_EQ(transport.send(request("GET", server.url("/n")))->status, 404);
}

TEST_F(CurlTransportTest, AStalledAnswerTimesOutAfterTheIdleTimeout) {
  server.addFault("GET", "/stall", 0, Fault::stall());
  auto transport = makeTransport();
  auto get = request("GET", server.url("/stall"));
  // The 300 ms idle timeout is what must end the stalled request; the answer must come back as
  // timedOut.
  get.idleTimeout = 300ms;
  const auto result = transport.send(get);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, TransportErrorCode::timedOut);
}

TEST_F(CurlTransportTest, ConnectionAndCertificateFailuresAreClassified) {
  auto transport = makeTransport();
  // A port bound but not listening refuses connections, and stays ours for the whole test: a
  // stopped server's port could be taken by a test running beside this one.
  const int bound = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(bound, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0 in the address lets the kernel pick a free port; getsockname then reads it back.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(bound, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(::getsockname(bound, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const auto refused = transport.send(
      request("GET", *Url::parse("https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x")));
  ::close(bound);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, TransportErrorCode::cannotConnect);

  // Trusting only the system's authorities, the test certificate is refused.
  CurlTransport untrusting(sameOriginOnly, CurlTransportOptions{"/etc/ssl/certs/ca-certificates.crt", 10});
  const auto untrusted = untrusting.send(request("GET", server.url("/x")));
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().code, TransportErrorCode::tlsFailure);
}

TEST_F(CurlTransportTest, ManyThreadsShareOneTransport) {
  // The answer echoes the path id and the received body size, so a mix-up between threads would
  // show in the body.
  server.route("PUT", "/t/(\\d+)", [](const RecordedRequest& received) {
    return StandInResponse::json(received.pathMatches.at(0) + ":" + std::to_string(received.bodySize));
  });
  auto transport = makeTransport();
  std::atomic<int> correct{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        const std::string id = std::to_string(t * 100 + i);
        // Ids t*100+i are unique across all 8 threads, and body sizes 1000+i differ within each
        // thread.
        const auto result = transport.send(request("PUT", server.url("/t/" + id), std::string(1000 + i, 'x')));
        if (result && result->body == id + ":" + std::to_string(1000 + i)) ++correct;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // 8 threads of 10 requests each: all 80 must have come back with their own answer.
  EXPECT_EQ(correct.load(), 80);
}

// A whole large file goes out from disk in bounded memory, byte for byte.
TEST_F(CurlTransportTest, StreamsATwoGigabyteFileInFlatMemory) {
  // 2 GiB is 2147483648 bytes.
  constexpr std::uint64_t kSize = 2ull * 1024 * 1024 * 1024;
  const auto path = makeSparseFile(directory, kSize);
  // The hash is taken before sending, so it can be compared with what the server received.
  const std::string expectedHash = testing::sha256OfFile(path);
  auto transport = makeTransport();
  // VmHWM only rises, so the difference between this reading and the later one is how much higher
  // the peak went during the upload.
  const std::uint64_t peakBefore = peakResidentKilobytes();
  std::uint64_t lastReported = 0;
  const auto result = transport.send(request("PUT", server.url("/storage/object"), FileRange{path, 0, std::nullopt, {}}), {},
                                     [&](std::uint64_t sent, std::uint64_t) { lastReported = sent; });
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->status, 404);  // no route: the answer does not matter here
  EXPECT_EQ(lastReported, kSize);
  const auto received = server.requests();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].bodySize, kSize);
  EXPECT_TRUE(received[0].bodyComplete);
  EXPECT_EQ(received[0].bodySha256, expectedHash);
  const std::uint64_t growth = peakResidentKilobytes() - peakBefore;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' quarantine and shadow memory make resident size say nothing about buffering.
  (void)growth;
#else
  // 64 * 1024 KiB is 64 MiB, a small fraction of the 2 GiB body, so the body cannot have been held
  // in memory whole.
  EXPECT_LT(growth, 64u * 1024) << "peak resident memory grew by " << growth << " KiB";
#endif
}

}  // namespace
}  // namespace tavrel::platform
