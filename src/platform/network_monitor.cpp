/*
 * Keeps change handlers in a registry that the monitor and each observation share, so an
 * observation can still remove its handler after the monitor is gone. Adding and removing a
 * handler take the registry's mutex, which reportChange() also holds while it calls the handlers.
 * The availability and its token have a mutex of their own.
 */
#include "platform/network_monitor.h"

#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace tavrel::platform {

struct NetworkMonitor::Registry {
  // Held while handlers run, so an observation that ends waits for its handler to return.
  std::mutex mutex;
  std::uint64_t nextId = 0;
  std::map<std::uint64_t, std::function<void()>> handlers;
};

NetworkMonitor::NetworkMonitor() : registry_(std::make_shared<Registry>()) {}

NetworkMonitor::~NetworkMonitor() = default;

// Ids only grow, so a new handler never gets the id of an observation that has ended.
std::unique_ptr<NetworkMonitor::Observation> NetworkMonitor::observeChanges(std::function<void()> handler) {
  std::lock_guard lock(registry_->mutex);
  const std::uint64_t id = registry_->nextId++;
  registry_->handlers.emplace(id, std::move(handler));
  return std::unique_ptr<Observation>(new Observation(registry_, id));
}

void NetworkMonitor::reportChange() {
  std::lock_guard lock(registry_->mutex);
  for (const auto& [id, handler] : registry_->handlers) handler();
}

NetworkMonitor::Availability NetworkMonitor::availability() const {
  std::lock_guard lock(availabilityMutex_);
  return {available_, returned_.get_token()};
}

void NetworkMonitor::reportChange(bool networkAvailable) {
  std::optional<std::stop_source> returned;
  {
    std::lock_guard lock(availabilityMutex_);
    // A fresh source is swapped in only when the network goes from none to available. The old
    // source is stopped below, so each token already handed out fires once.
    if (networkAvailable && !available_) returned = std::exchange(returned_, std::stop_source());
    available_ = networkAvailable;
  }
  // Outside the lock: what waits on the token may read the availability at once.
  if (returned) returned->request_stop();
  // The handlers run after the availability is stored, so a handler that reads it sees the new
  // value.
  reportChange();
}

NetworkMonitor::Observation::Observation(std::shared_ptr<Registry> registry, std::uint64_t id)
    : registry_(std::move(registry)), id_(id) {}

NetworkMonitor::Observation::~Observation() {
  std::lock_guard lock(registry_->mutex);
  registry_->handlers.erase(id_);
}

}  // namespace tavrel::platform
