#include "platform/desktop_proxy_resolver.h"

#include <gio/gio.h>

#include <cstdlib>
#include <future>
#include <mutex>
#include <set>
#include <vector>

#include "platform/gio_network_monitor.h"

namespace tavrel::platform {
namespace {

constexpr const char* kGnomeProxySchema = "org.gnome.system.proxy";
// A lookup past this is given up and its origin goes direct; GNOME's answer from its settings takes
// well under a millisecond, an automatic configuration script a few more.
constexpr ProxyAnswerTimes kTimes{std::chrono::milliseconds(5000), std::chrono::milliseconds(60'000)};

// "scheme://host:port/": the desktop is asked about the origin only, so an automatic configuration
// script never sees a request's path or query.
std::string originUri(const Url& url) {
  const UrlOrigin origin = url.origin();
  std::string uri = origin.scheme;
  uri += "://";
  if (url.isIPv6Host()) uri += '[';
  uri += origin.host;
  if (url.isIPv6Host()) uri += ']';
  if (origin.port) {
    uri += ':';
    uri += std::to_string(*origin.port);
  }
  uri += '/';
  return uri;
}

}  // namespace

struct DesktopProxyResolver::Native {
  // One lookup out on the context.
  struct Lookup {
    Native* native = nullptr;
    std::function<void(ProxyAnswers::Answer)> done;
    GCancellable* cancellable = nullptr;
    GSource* bound = nullptr;
  };

  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  // Touched on the context's thread only.
  GProxyResolver* resolver = nullptr;
  std::vector<GSettings*> settings;
  std::set<Lookup*> pending;
  bool stopping = false;
  std::function<void()> onSettingsChanged;

  Native() = default;
  ~Native() {
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;

  // GNOME's proxy settings and their per-protocol children, where the desktop has them. Made on
  // this context, their changes arrive here, as those of GIO's own GNOME resolver do.
  void watchSettings() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, kGnomeProxySchema, TRUE) : nullptr;
    if (!schema) return;
    g_settings_schema_unref(schema);
    GSettings* proxy = g_settings_new(kGnomeProxySchema);
    settings.push_back(proxy);
    for (const char* child : {"http", "https", "ftp", "socks"}) {
      if (GSettings* made = g_settings_get_child(proxy, child)) settings.push_back(made);
    }
    for (GSettings* watched : settings) {
      g_signal_connect(watched, "changed", G_CALLBACK(+[](GSettings*, const char*, gpointer self) {
                         static_cast<Native*>(self)->settingsChanged();
                       }),
                       this);
    }
  }

  // GIO's resolver hears the same change on this context, maybe after us: the answers are dropped
  // once it has, or a lookup made at once could still get the old settings' answer.
  void settingsChanged() {
    GSource* later = g_idle_source_new();
    g_source_set_priority(later, G_PRIORITY_LOW);
    g_source_set_callback(
        later,
        +[](gpointer self) -> gboolean {
          static_cast<Native*>(self)->onSettingsChanged();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(later, context);
    g_source_unref(later);
  }

  void unwatchSettings() {
    for (GSettings* watched : settings) {
      g_signal_handlers_disconnect_by_data(watched, this);
      g_object_unref(watched);
    }
    settings.clear();
  }

  void start(const std::string& uri, std::function<void(ProxyAnswers::Answer)> done) {
    if (stopping) {
      done(std::nullopt);
      return;
    }
    auto* lookup = new Lookup{this, std::move(done), g_cancellable_new(), nullptr};
    pending.insert(lookup);
    // A script that hangs, or a server for it that never answers, must not hold requests up.
    lookup->bound = g_timeout_source_new(static_cast<guint>(kTimes.lookupBound.count()));
    g_source_set_callback(
        lookup->bound,
        +[](gpointer data) -> gboolean {
          auto* given = static_cast<Lookup*>(data);
          given->bound = nullptr;
          g_cancellable_cancel(given->cancellable);
          return G_SOURCE_REMOVE;
        },
        lookup, nullptr);
    g_source_attach(lookup->bound, context);
    g_source_unref(lookup->bound);
    g_proxy_resolver_lookup_async(
        resolver, uri.c_str(), lookup->cancellable,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto* given = static_cast<Lookup*>(data);
          GError* error = nullptr;
          gchar** proxies = g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(source), result, &error);
          ProxyAnswers::Answer answer;
          if (proxies) {
            answer.emplace();
            for (gchar** proxy = proxies; *proxy; ++proxy) answer->emplace_back(*proxy);
            g_strfreev(proxies);
          }
          g_clear_error(&error);
          given->native->finish(given, std::move(answer));
        },
        lookup);
  }

  void finish(Lookup* lookup, ProxyAnswers::Answer answer) {
    pending.erase(lookup);
    if (lookup->bound) g_source_destroy(lookup->bound);
    g_object_unref(lookup->cancellable);
    const auto done = std::move(lookup->done);
    delete lookup;
    done(std::move(answer));
    if (stopping && pending.empty()) g_main_loop_quit(loop);
  }

  // From inside the loop: every lookup out is cancelled, and the loop ends once they all came back.
  void stop() {
    stopping = true;
    // A cancel may end its lookup at once, and that lookup is gone.
    for (Lookup* lookup : std::vector<Lookup*>(pending.begin(), pending.end())) {
      if (pending.contains(lookup)) g_cancellable_cancel(lookup->cancellable);
    }
    if (pending.empty()) g_main_loop_quit(loop);
  }
};

DesktopProxyResolver::DesktopProxyResolver(std::shared_ptr<NetworkMonitor> monitor)
    : native_(std::make_unique<Native>()),
      answers_([this](const std::string& uri, std::function<void(ProxyAnswers::Answer)> done) {
        lookUp(uri, std::move(done));
      },
               kTimes),
      monitor_(std::move(monitor)) {
  // Read once: libcurl reads the same variables at each request, and nobody changes them under us.
  const auto lookUpVariable = [](const char* name) -> const char* { return std::getenv(name); };
  environmentForHttp_ = environmentNamesProxyFor("http", lookUpVariable);
  environmentForHttps_ = environmentNamesProxyFor("https", lookUpVariable);
  native_->onSettingsChanged = [this] { answers_.forget(); };

  std::promise<void> ready;
  thread_ = std::thread([this, &ready] {
    g_main_context_push_thread_default(native_->context);
    // Asked first here, GIO's resolver hears its settings change on this context.
    native_->resolver = G_PROXY_RESOLVER(g_object_ref(g_proxy_resolver_get_default()));
    // Other desktops' settings reach GIO through libproxy, with no signal: their answers just age.
    if (g_strcmp0(G_OBJECT_TYPE_NAME(native_->resolver), "GProxyResolverGnome") == 0) native_->watchSettings();
    ready.set_value();
    g_main_loop_run(native_->loop);
    native_->unwatchSettings();
    g_object_unref(native_->resolver);
    g_main_context_pop_thread_default(native_->context);
  });
  ready.get_future().wait();
  // Another network may have another automatic configuration, or none.
  if (monitor_) networkObservation_ = monitor_->observeChanges([this] { answers_.forget(); });
}

DesktopProxyResolver::~DesktopProxyResolver() {
  networkObservation_.reset();
  g_main_context_invoke(
      native_->context,
      [](gpointer data) -> gboolean {
        static_cast<Native*>(data)->stop();
        return G_SOURCE_REMOVE;
      },
      native_.get());
  thread_.join();
}

std::shared_ptr<DesktopProxyResolver> DesktopProxyResolver::shared() {
  static std::once_flag once;
  static std::shared_ptr<DesktopProxyResolver> resolver;
  std::call_once(once, [] { resolver.reset(new DesktopProxyResolver(GioNetworkMonitor::shared())); });
  return resolver;
}

std::optional<std::string> DesktopProxyResolver::proxyFor(const Url& url, std::stop_token stop) {
  if ((url.scheme() == "http" && environmentForHttp_) || (url.scheme() == "https" && environmentForHttps_)) {
    return std::nullopt;
  }
  return answers_.proxyFor(originUri(url), std::move(stop));
}

void DesktopProxyResolver::lookUp(const std::string& uri, std::function<void(ProxyAnswers::Answer)> done) {
  struct Start {
    Native* native;
    std::string uri;
    std::function<void(ProxyAnswers::Answer)> done;
  };
  g_main_context_invoke_full(
      native_->context, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* start = static_cast<Start*>(data);
        start->native->start(start->uri, std::move(start->done));
        return G_SOURCE_REMOVE;
      },
      new Start{native_.get(), uri, std::move(done)}, [](gpointer data) { delete static_cast<Start*>(data); });
}

}  // namespace tavrel::platform
