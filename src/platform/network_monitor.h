#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

namespace tavrel::platform {

// Tells when the desktop reports that the network changed (another Wi-Fi, a cable plugged in, a VPN
// up or down): connections made before the change may now lead nowhere, silently. It also says
// whether any network is available at all, and when one is back after none was.
//
//   auto observation = monitor.observeChanges([] { /* the monitor's thread */ });
//   auto [available, returned] = monitor.availability();  // `returned` stops when one is back
//
// IMPORTANT: Thread-safety. observeChanges() and the end of an observation may happen on any
// thread. Handlers run on the monitor's own thread, one at a time, and must not block for long.
// Ending an observation waits for its handler if it is running, so it must not happen inside one;
// once it has ended, the handler is never called again.
class NetworkMonitor {
 public:
  class Observation;

  NetworkMonitor();
  virtual ~NetworkMonitor();
  NetworkMonitor(const NetworkMonitor&) = delete;
  NetworkMonitor& operator=(const NetworkMonitor&) = delete;

  // Calls `handler` at every change from now on, until the observation is destroyed.
  [[nodiscard]] std::unique_ptr<Observation> observeChanges(std::function<void()> handler);

  // The desktop's word on whether a network is available (a default route, or the network
  // manager's view), and a token stopped when it next says one is after having said none was.
  // Read together, so a return between the two is never missed. The desktop may say none while a
  // server on this machine or the local link is still reached: the word alone decides nothing.
  struct Availability {
    bool available = true;
    std::stop_token returned;
  };
  Availability availability() const;

 protected:
  // Calls every current handler; for implementations, on their own thread. The first leaves the
  // availability as it was; the second sets it (a network back stops the `returned` token first).
  void reportChange();
  void reportChange(bool networkAvailable);

 private:
  struct Registry;
  std::shared_ptr<Registry> registry_;
  mutable std::mutex availabilityMutex_;  // guards the two below
  bool available_ = true;
  std::stop_source returned_;
};

class NetworkMonitor::Observation {
 public:
  ~Observation();
  Observation(const Observation&) = delete;
  Observation& operator=(const Observation&) = delete;

 private:
  friend class NetworkMonitor;
  Observation(std::shared_ptr<Registry> registry, std::uint64_t id);

  std::shared_ptr<Registry> registry_;
  std::uint64_t id_;
};

}  // namespace tavrel::platform
