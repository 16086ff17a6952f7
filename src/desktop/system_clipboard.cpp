#include "desktop/system_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QWindow>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>

namespace tavrel {

// Never shown. Qt selects property changes on its windows and takes the time of each one it
// handles as its own, which it then stamps a clipboard claim with.
class SystemClipboard::ServerTimeWindow final : public QWindow {
 public:
  // Null unless the program runs on X11.
  static std::unique_ptr<ServerTimeWindow> make(std::function<void()> onTime) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return nullptr;
    static constexpr char name[] = "_TAVREL_SERVER_TIME";
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    if (!reply) return nullptr;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return std::unique_ptr<ServerTimeWindow>(new ServerTimeWindow(connection, atom, std::move(onTime)));
  }

  void ask() {
    xcb_change_property(connection_, XCB_PROP_MODE_APPEND, static_cast<xcb_window_t>(winId()), atom_,
                        XCB_ATOM_INTEGER, 32, 0, nullptr);
    xcb_flush(connection_);
  }

 protected:
  bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override {
    if (eventType == "xcb_generic_event_t") {
      const auto* event = static_cast<const xcb_generic_event_t*>(message);
      const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
      if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && change->atom == atom_) {
        // Qt takes the event's time only after this returns: the write waits for the next turn.
        QMetaObject::invokeMethod(this, onTime_, Qt::QueuedConnection);
      }
    }
    return QWindow::nativeEvent(eventType, message, result);
  }

 private:
  ServerTimeWindow(xcb_connection_t* connection, xcb_atom_t atom, std::function<void()> onTime)
      : connection_(connection), atom_(atom), onTime_(std::move(onTime)) {}

  xcb_connection_t* connection_;
  xcb_atom_t atom_;
  std::function<void()> onTime_;
};

SystemClipboard::SystemClipboard() = default;

SystemClipboard::~SystemClipboard() = default;

void SystemClipboard::write(const std::string& text) {
  // The window's queued calls die with it, so the callback never outlives this object.
  if (!serverTime_) serverTime_ = ServerTimeWindow::make([this] {
    if (auto waiting = std::exchange(pending_, std::nullopt)) put(*waiting);
  });
  if (!serverTime_) {
    put(text);
    return;
  }
  pending_ = text;
  serverTime_->ask();
}

void SystemClipboard::put(const std::string& text) {
  auto* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return;
  const auto value = QString::fromStdString(text);
  for (const auto mode : {QClipboard::Clipboard, QClipboard::Selection}) {
    if (mode == QClipboard::Selection && !clipboard->supportsSelection()) continue;
    clipboard->clear(mode);
    clipboard->setText(value, mode);
  }
}

}  // namespace tavrel
