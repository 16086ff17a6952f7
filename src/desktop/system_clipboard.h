#pragma once

#include <memory>
#include <optional>
#include <string>

#include "transfer/clipboard_writing.h"

namespace tavrel {

// The desktop's clipboard through Qt. A write replaces everything the clipboard held, in every
// format, and on X11 the primary selection too, so a middle-click pastes the same link.
//
// The X server ignores a claim on the clipboard stamped earlier than the current owner's. Qt stamps
// it with the time of the last X event it handled, so a copy that no X input started (a Press from
// assistive technology comes over D-Bus), made before Qt has heard that another program took the
// clipboard, was silently dropped. On X11 a write therefore first asks the server for its time (a
// zero-length change to a property of a hidden window of Qt's, whose event Qt takes its time from)
// and writes once Qt has handled that event: a moment later, after one round trip.
//
// IMPORTANT: Threading. Main thread only, with a Qt GUI application object.
class SystemClipboard final : public ClipboardWriting {
 public:
  SystemClipboard();
  ~SystemClipboard() override;

  void write(const std::string& text) override;

 private:
  class ServerTimeWindow;

  void put(const std::string& text);

  std::unique_ptr<ServerTimeWindow> serverTime_;
  // The latest text waiting for the server's time; an earlier one still waiting is replaced.
  std::optional<std::string> pending_;
};

}  // namespace tavrel
