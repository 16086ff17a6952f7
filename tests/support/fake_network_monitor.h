#pragma once

#include "platform/network_monitor.h"

namespace tavrel::testing {

// The desktop's network as a test says it is: available until told otherwise.
class FakeNetworkMonitor final : public platform::NetworkMonitor {
 public:
  void setAvailable(bool available) { reportChange(available); }
};

}  // namespace tavrel::testing
