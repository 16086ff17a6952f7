#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/network_monitor.h"
#include "platform/proxy_answers.h"
#include "platform/url.h"

namespace tavrel::platform {

// The proxy the desktop's settings give for an address: GIO's proxy resolver, which reads GNOME's
// settings, other desktops' through libproxy, automatic configuration (PAC) and the environment.
//
// A proxy variable in our own environment goes first: where one is set for a request's scheme,
// libcurl reads the environment itself (the proxy, and no_proxy) as it always has. Otherwise the
// desktop's answer is used, and libcurl still leaves out the hosts no_proxy names.
//
// Answers are kept per origin (ProxyAnswers): until GNOME's proxy settings change, the network
// changes, or a minute passes. Lookups run on a thread of our own with its own GLib context, which
// also hears GNOME's settings change; a lookup is given up after five seconds and its address goes
// direct. GIO keeps one resolver per process and ties it to the context that asked first, so there
// is one of these per process too: shared().
class DesktopProxyResolver {
 public:
  static std::shared_ptr<DesktopProxyResolver> shared();

  ~DesktopProxyResolver();
  DesktopProxyResolver(const DesktopProxyResolver&) = delete;
  DesktopProxyResolver& operator=(const DesktopProxyResolver&) = delete;

  // The proxy for a request to `url`, as CurlTransportOptions::proxyFor wants it: none to leave it
  // to libcurl and the environment, "" for no proxy. Blocks for the desktop's first answer; called
  // on sending threads.
  std::optional<std::string> proxyFor(const Url& url, std::stop_token stop);

 private:
  struct Native;
  explicit DesktopProxyResolver(std::shared_ptr<NetworkMonitor> monitor);
  void lookUp(const std::string& uri, std::function<void(ProxyAnswers::Answer)> done);

  bool environmentForHttp_ = false;
  bool environmentForHttps_ = false;
  std::unique_ptr<Native> native_;
  std::thread thread_;
  ProxyAnswers answers_;
  // Last: no change reaches the answers once they are going.
  std::shared_ptr<NetworkMonitor> monitor_;
  std::unique_ptr<NetworkMonitor::Observation> networkObservation_;
};

}  // namespace tavrel::platform
