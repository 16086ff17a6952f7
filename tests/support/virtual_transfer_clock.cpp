#include "support/virtual_transfer_clock.h"

#include <algorithm>
#include <chrono>

namespace tavrel::testing {

bool VirtualTransferClock::sleep(platform::Duration duration, std::stop_token stop) {
  if (duration <= platform::Duration::zero()) return !stop.stop_requested();
  auto sleeper = std::make_shared<Sleeper>();
  // In place before the sleep shows as under way, so a stop that follows always ends it; a token
  // stopped already runs this at once, and the sleep never starts.
  std::stop_callback onStop(stop, [&] {
    std::lock_guard lock(mutex_);
    sleeper->stopped = true;
    endLocked(sleeper);
  });
  std::unique_lock lock(mutex_);
  if (!sleeper->ended) {
    sleeper->end = now_ + duration;
    sleepers_.push_back(sleeper);
    changed_.notify_all();
  }
  changed_.wait(lock, [&] { return sleeper->ended; });
  return !sleeper->stopped;
}

void VirtualTransferClock::advance(platform::Duration by) {
  std::lock_guard lock(mutex_);
  now_ += by;
  const auto due = sleepers_;
  for (const auto& sleeper : due) {
    if (sleeper->end <= now_) endLocked(sleeper);
  }
}

platform::Duration VirtualTransferClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

bool VirtualTransferClock::waitUntilAsleep(std::size_t count) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return sleepers_.size() == count; });
}

void VirtualTransferClock::endLocked(const std::shared_ptr<Sleeper>& sleeper) {
  if (sleeper->ended) return;
  sleeper->ended = true;
  std::erase(sleepers_, sleeper);
  changed_.notify_all();
}

}  // namespace tavrel::testing
