#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::platform {

// The desktop's answer for an address (GIO's proxy URIs, best first, "direct://" for none) as the
// proxy libcurl is to use: the first one libcurl speaks, "" for none. A SOCKS 5 proxy of the desktop
// resolves names at the proxy, as GIO's own client does, so it becomes "socks5h".
std::string curlProxyFromDesktop(const std::vector<std::string>& proxies);

// Whether the environment names a proxy for `scheme` the way libcurl reads it (http_proxy for http;
// https_proxy or HTTPS_PROXY for https; all_proxy or ALL_PROXY for both). `lookUp` reads a variable.
bool environmentNamesProxyFor(std::string_view scheme, const std::function<const char*(const char*)>& lookUp);

// How long a request waits for the desktop's answer, and how long an answer is kept.
struct ProxyAnswerTimes {
  std::chrono::milliseconds lookupBound{5000};
  std::chrono::milliseconds lifetime{60'000};
};

// The proxy for each origin, asked of the desktop once and kept until `forget()` (the settings or
// the network changed) or for `lifetime` at most (a desktop may change its settings without a
// signal we can hear). Requests to one origin at the same time share one lookup. A request waits for
// an answer up to `lookupBound` after its lookup began, then goes direct; so do requests that come
// while that lookup is still out, which lands in the cache when it ends. A failed lookup is kept as
// "direct" like any answer. Safe to use from many threads.
class ProxyAnswers {
 public:
  // None: the lookup failed or was given up.
  using Answer = std::optional<std::vector<std::string>>;
  // Starts looking up `uri` and calls `done` once, on any thread (at once, if it likes).
  using Lookup = std::function<void(const std::string& uri, std::function<void(Answer)> done)>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit ProxyAnswers(Lookup lookup, ProxyAnswerTimes times = {}, Clock now = {});
  ~ProxyAnswers();
  ProxyAnswers(const ProxyAnswers&) = delete;
  ProxyAnswers& operator=(const ProxyAnswers&) = delete;

  // The proxy for `origin` ("scheme://host:port/") as libcurl takes it: "" for none. A stop ends the
  // wait for an answer at once (and gives "").
  std::string proxyFor(const std::string& origin, std::stop_token stop = {});
  // Every kept answer is stale, and so is any lookup still out.
  void forget();

 private:
  struct State;
  Lookup lookup_;
  std::shared_ptr<State> state_;
};

}  // namespace tavrel::platform
