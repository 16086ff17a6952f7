/*
 * Turns the desktop's proxy answers into proxy strings for libcurl and caches them per origin with
 * a bounded wait. proxyFor, under the shared state's mutex, returns a fresh cached answer or
 * starts a lookup numbered from a counter, then waits on the condition variable until that lookup
 * settles, is overtaken or forgotten, or its bound passes. The lookup's callback holds the state
 * weakly, so an answer that arrives after the ProxyAnswers is gone is dropped. settle records an
 * answer only while its number still matches the entry. forget clears the entries and wakes the
 * waiters, which then start fresh lookups.
 */
#include "platform/proxy_answers.h"

#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/logger.h"

namespace tavrel::platform {
namespace {

const Logger& logger() {
  static const Logger instance("com.tavrel.desktop", "DesktopProxy");
  return instance;
}

// A null pointer and an empty value both count as unset.
bool isSet(const std::function<const char*(const char*)>& lookUp, const char* name) {
  const char* value = lookUp(name);
  return value && *value;
}

}  // namespace

std::string curlProxyFromDesktop(const std::vector<std::string>& proxies) {
  for (const std::string& proxy : proxies) {
    const std::size_t colon = proxy.find("://");
    if (colon == std::string::npos) continue;
    std::string scheme = proxy.substr(0, colon);
    for (char& c : scheme) c = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    const std::string rest = proxy.substr(colon);
    if (scheme == "direct") return "";
    if (scheme == "http" || scheme == "https" || scheme == "socks4" || scheme == "socks4a" || scheme == "socks5h") {
      return scheme + rest;
    }
    // GIO's "socks" is any SOCKS version, and its SOCKS 5 sends the name, not an address.
    if (scheme == "socks5" || scheme == "socks") return "socks5h" + rest;
  }
  // An empty list, or one where no entry has "://" and a known scheme, means direct.
  return "";
}

bool environmentNamesProxyFor(std::string_view scheme, const std::function<const char*(const char*)>& lookUp) {
  if (isSet(lookUp, "all_proxy") || isSet(lookUp, "ALL_PROXY")) return true;
  // libcurl never reads HTTP_PROXY: a web server's CGI sets it from a request's Proxy header.
  if (scheme == "http") return isSet(lookUp, "http_proxy");
  if (scheme == "https") return isSet(lookUp, "https_proxy") || isSet(lookUp, "HTTPS_PROXY");
  return false;
}

struct ProxyAnswers::State {
  ProxyAnswerTimes times;
  Clock now;

  struct Entry {
    std::uint64_t lookup = 0;
    // When the lookup began, in real time: the wait for it is bounded from there.
    std::chrono::steady_clock::time_point asked;
    std::optional<std::string> proxy;  // once answered
    std::chrono::steady_clock::time_point answeredAt;
  };

  std::mutex mutex;
  std::condition_variable_any changed;
  std::map<std::string, Entry> entries;
  std::uint64_t lookups = 0;

  void settle(const std::string& origin, std::uint64_t lookup, const Answer& answer) {
    if (!answer) logger().notice("The desktop gave no proxy for {}; its requests go direct", origin);
    std::lock_guard lock(mutex);
    const auto entry = entries.find(origin);
    // Forgotten, or overtaken by a later lookup: the answer may be for settings no longer in force.
    if (entry == entries.end() || entry->second.lookup != lookup) return;
    // A null answer is stored as "", so a failed lookup is cached as direct for the whole
    // lifetime.
    entry->second.proxy = answer ? curlProxyFromDesktop(*answer) : std::string();
    entry->second.answeredAt = now();
    changed.notify_all();
  }
};

ProxyAnswers::ProxyAnswers(Lookup lookup, ProxyAnswerTimes times, Clock now)
    : lookup_(std::move(lookup)), state_(std::make_shared<State>()) {
  state_->times = times;
  state_->now = now ? std::move(now) : Clock([] { return std::chrono::steady_clock::now(); });
}

ProxyAnswers::~ProxyAnswers() = default;

std::string ProxyAnswers::proxyFor(const std::string& origin, std::stop_token stop) {
  State& state = *state_;
  std::unique_lock lock(state.mutex);
  while (!stop.stop_requested()) {
    auto entry = state.entries.find(origin);
    // Fresh only while younger than lifetime on the injectable clock: with 60000 ms and an answer
    // at t=0, a call at 59.9 s hits and one at 60 s looks up again.
    if (entry != state.entries.end() && entry->second.proxy &&
        state.now() - entry->second.answeredAt < state.times.lifetime) {
      return *entry->second.proxy;
    }
    // Start a lookup when there is none, or when the existing one has been answered (and so is
    // stale here).
    if (entry == state.entries.end() || entry->second.proxy) {
      const std::uint64_t lookup = ++state.lookups;
      // asked uses the real steady clock, not now(), so the bound is real time even under a test
      // clock.
      state.entries[origin] = State::Entry{lookup, std::chrono::steady_clock::now(), std::nullopt, {}};
      // lookup_ may call done at once on this thread, and settle takes this mutex, so holding the
      // lock here would deadlock.
      lock.unlock();
      lookup_(origin, [weak = std::weak_ptr<State>(state_), origin, lookup](Answer answer) {
        if (const auto alive = weak.lock()) alive->settle(origin, lookup, answer);
      });
      lock.lock();
      continue;
    }
    // A lookup is out: wait for it, but never past its bound.
    const std::uint64_t lookup = entry->second.lookup;
    const auto deadline = entry->second.asked + state.times.lookupBound;
    // Returns the predicate's value: false on timeout or stop. Either way the caller goes direct,
    // while the lookup may still land in the cache later.
    const bool moved = state.changed.wait_until(lock, stop, deadline, [&] {
      const auto now = state.entries.find(origin);
      return now == state.entries.end() || now->second.lookup != lookup || now->second.proxy.has_value();
    });
    if (!moved) return "";
  }
  return "";
}

void ProxyAnswers::forget() {
  std::lock_guard lock(state_->mutex);
  state_->entries.clear();
  state_->changed.notify_all();
}

}  // namespace tavrel::platform
