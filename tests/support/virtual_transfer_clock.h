#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "transfer/transfer_clock.h"

namespace tavrel::testing {

// Virtual time for work that sleeps on many threads at once: a sleep lasts until the test has
// advanced the time to its end, or until its token is stopped. A sleep that ends, either way, stops
// counting as asleep before advance() or the stop returns, so waitUntilAsleep() tells when every
// thread has come back to a sleep of its own.
class VirtualTransferClock final : public TransferClock {
 public:
  bool sleep(platform::Duration duration, std::stop_token stop) override;

  // Moves the time on by `by`, ending every sleep that falls due on the way.
  void advance(platform::Duration by);
  platform::Duration now() const;
  // Waits (for real, up to ten seconds) until exactly `count` sleeps are under way.
  bool waitUntilAsleep(std::size_t count);

 private:
  struct Sleeper {
    platform::Duration end{};
    bool ended = false;
    bool stopped = false;
  };
  void endLocked(const std::shared_ptr<Sleeper>& sleeper);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  platform::Duration now_{};
  std::vector<std::shared_ptr<Sleeper>> sleepers_;
};

}  // namespace tavrel::testing
