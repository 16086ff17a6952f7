// The program's sessions behind a proxy named only in the desktop's settings: GNOME's, on a private
// bus, with no proxy variable set, a real proxy on loopback, and every direct connection refused.
// run_desktop_proxy_test.sh makes that world; anywhere else the test skips.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/curl_transport.h"
#include "platform/manual_main_queue.h"
#include "service/http_session.h"
#include "service/native_upload_engine.h"
#include "service/tavrel_api_client.h"
#include "support/fake_transfer_services.h"
#include "support/stand_in_service.h"
#include "support/temporary_directory.h"

namespace tavrel {
namespace {

using namespace std::chrono_literals;

platform::HttpRequest get(const platform::Url& url) {
  platform::HttpRequest request;
  request.url = url;
  request.idleTimeout = 10s;
  return request;
}

TEST(DesktopProxyRoadTest, AnUploadGoesThroughTheDesktopsProxyUntilTheSettingsSayNone) {
  if (!std::getenv("TAVREL_DESKTOP_PROXY_WORLD")) {
    GTEST_SKIP() << "needs the world of tests/service/run_desktop_proxy_test.sh";
  }
  // Trusted as a deployment with its own authority would be.
  ::setenv("SSL_CERT_FILE", testing::testCertificateAuthorityFile().c_str(), 1);
  testing::StandInService service;
  testing::TemporaryDirectory directory;

  // The way out without the proxy is shut.
  platform::CurlTransport direct({}, platform::CurlTransportOptions{testing::testCertificateAuthorityFile()});
  const auto refused = direct.send(get(service.webAppURL()));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, platform::TransportErrorCode::cannotConnect) << refused.error().message;

  PreparedTransfer transfer;
  transfer.title = "Behind a proxy";
  transfer.defaults.expiryDays = 7;
  TransferFile file;
  file.referenceID = platform::Uuid::generate().toString();
  file.sourceURL = directory.writeFile("notes.txt", std::string(100'000, 'n'));
  file.relativePath = "notes.txt";
  file.size = 100'000;
  file.mimeType = "text/plain";
  struct stat status {};
  ASSERT_EQ(::stat(file.sourceURL.c_str(), &status), 0);
  file.identity = platform::FileIdentity::of(status);
  transfer.files.push_back(file);

  platform::ManualMainQueue queue;
  const auto session = makeUploadURLSession();
  NativeUploadEngine engine(
      std::make_shared<TavrelAPIClient>(service.webAppURL(), std::make_shared<testing::ScriptedAccessTokenProvider>(),
                                        session),
      std::make_shared<testing::ImmediateTransferClock>(), makeUploadURLSession(),
      UploadSecurityPolicy::defaultPolicy(), queue);
  std::optional<UploadOutcome> outcome;
  engine.upload({transfer}, {}, [](const UploadEvent&) {}, [&](UploadOutcome finished) { outcome = std::move(finished); });
  ASSERT_TRUE(queue.runUntil([&] { return outcome.has_value(); }, 60s));
  const auto* failed = std::get_if<upload_outcome::Failed>(&*outcome);
  ASSERT_TRUE(std::holds_alternative<upload_outcome::Finished>(*outcome))
      << (failed ? failed->error.localizedDescription : "cancelled");
  EXPECT_TRUE(service.storageHolds(service.transfers().back().transferId, file.referenceID, file.sourceURL));

  // Once the desktop says "no proxy", the kept answer is dropped and requests go direct, refused.
  ASSERT_EQ(std::system("gsettings set org.gnome.system.proxy mode none"), 0);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  std::optional<platform::TransportErrorCode> failure;
  while (!failure && std::chrono::steady_clock::now() < deadline) {
    if (const auto answer = session->send(get(service.webAppURL())); !answer) failure = answer.error().code;
    else std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(failure, platform::TransportErrorCode::cannotConnect);
  ::unsetenv("SSL_CERT_FILE");
}

}  // namespace
}  // namespace tavrel
