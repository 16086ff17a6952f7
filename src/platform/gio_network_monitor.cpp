/*
 * Runs GIO's default network monitor on a thread of its own, in a private GLib context that the
 * thread pushes and loops in. The constructor returns only once the signal is connected and the
 * first state has gone through reportChange; later changes arrive there on that thread. The
 * destructor ends the loop, which lets the thread disconnect and leave the context, and then joins
 * it.
 */
#include "platform/gio_network_monitor.h"

#include <gio/gio.h>

#include <future>
#include <mutex>

#include "platform/glib_loop.h"

namespace tavrel::platform {

struct GioNetworkMonitor::Native {
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;

  Native() : context(g_main_context_new()), loop(g_main_loop_new(context, FALSE)) {}
  ~Native() {
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;
};

GioNetworkMonitor::GioNetworkMonitor() : native_(std::make_unique<Native>()) {
  std::promise<void> watching;
  // `watching` lives on the constructor's stack; the wait at its end keeps it alive until the
  // thread has set it.
  thread_ = std::thread([this, &watching] {
    g_main_context_push_thread_default(native_->context);
    // Made here, the monitor delivers its signal to this thread's context.
    GNetworkMonitor* monitor = g_network_monitor_get_default();
    const gulong connection = g_signal_connect(
        monitor, "network-changed", G_CALLBACK(+[](GNetworkMonitor*, gboolean available, gpointer self) {
          static_cast<GioNetworkMonitor*>(self)->reportChange(available != FALSE);
        }),
        this);
    reportChange(g_network_monitor_get_network_available(monitor) != FALSE);
    watching.set_value();
    g_main_loop_run(native_->loop);
    g_signal_handler_disconnect(monitor, connection);
    g_main_context_pop_thread_default(native_->context);
  });
  watching.get_future().wait();
}

GioNetworkMonitor::~GioNetworkMonitor() {
  quitFromInside(native_->context, native_->loop);
  thread_.join();
}

std::shared_ptr<NetworkMonitor> GioNetworkMonitor::shared() {
  static std::once_flag once;
  static std::shared_ptr<NetworkMonitor> monitor;
  // Uses plain new because make_shared cannot reach the private constructor.
  std::call_once(once, [] { monitor.reset(new GioNetworkMonitor()); });
  return monitor;
}

}  // namespace tavrel::platform
