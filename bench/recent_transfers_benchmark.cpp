// What the recent list costs at rest: the real recent-transfers client (live transport, worker thread,
// decoding) feeding the real store, against the stand-in service run in a child process so that its
// own copy of the answer is not counted. The list holds five transfers of FILES files each (100,000
// unless given), one content type listed a file, and is loaded LOADS times (5 unless given), as each
// opening of the popover past the freshness interval would; the process's resident memory after each
// load is set beside its size after a load of an empty list.
//
//   tavrel_bench_recent [FILES [LOADS]]

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_support.h"
#include "platform/manual_main_queue.h"
#include "service/tavrel_recent_transfers_api_client.h"
#include "support/stand_in_service.h"
#include "transfer/recent_transfers_store.h"

namespace tavrel {
namespace {

using namespace std::chrono_literals;

// Five transfers of `files` files, their types taken in turn from a few common ones.
std::string recentList(long files) {
  static const char* const types[] = {"image/jpeg", "image/png", "application/pdf", "text/plain",
                                      "application/octet-stream"};
  std::string body = R"({"transfers":[)";
  for (int transfer = 0; transfer < 5; ++transfer) {
    if (transfer > 0) body += ",";
    body += R"({"id":"transfer-)" + std::to_string(transfer) + R"(","title":"Folder )" + std::to_string(transfer) +
            R"(","fileCount":)" + std::to_string(files) + R"(,"totalBytes":)" + std::to_string(files * 512) +
            R"(,"createdAt":"2026-01-0)" + std::to_string(transfer + 1) + R"(T09:30:00Z","downloadSlug":"slug-)" +
            std::to_string(transfer) + R"(","mimeTypes":[)";
    for (long file = 0; file < files; ++file) {
      if (file > 0) body += ",";
      body += "\"";
      body += types[(file + transfer) % 5];
      body += "\"";
    }
    body += "]}";
  }
  return body + "]}";
}

// Serves the list in a child process until killed; the first answer is an empty list. Returns the
// child's id; the web application's address is written to `address`.
pid_t serveInChild(long files, std::string& address) {
  int channel[2];
  if (::pipe(channel) != 0) std::abort();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    testing::StandInService service;
    service.setRecentTransfersBody(recentList(files));
    service.respond(testing::StandInService::Endpoint::recentTransfers, 1,
                    localservice::Response::json(R"({"transfers":[]})"));
    const std::string url = service.webAppURL().toString();
    if (::write(channel[1], url.data(), url.size()) < 0) std::_Exit(1);
    ::close(channel[1]);
    ::pause();
    std::_Exit(0);
  }
  ::close(channel[1]);
  char buffer[512];
  const auto count = ::read(channel[0], buffer, sizeof buffer);
  ::close(channel[0]);
  if (count <= 0) std::abort();
  address.assign(buffer, static_cast<std::size_t>(count));
  return child;
}

double residentMiB() { return static_cast<double>(bench::processStatusBytes("VmRSS")) / (1024.0 * 1024.0); }

int run(long files, int loads) {
  // The certificate authority is made before the fork, so both processes know the same one.
  (void)testing::testCertificateAuthorityFile();
  std::string address;
  const pid_t child = serveInChild(files, address);
  int failures = 0;
  {
    platform::ManualMainQueue queue;
    auto client = std::make_shared<TavrelRecentTransfersAPIClient>(
        *platform::Url::parse(address), std::make_shared<testing::ScriptedAccessTokenProvider>(),
        testing::makeStandInSession(), queue);
    RecentTransfersStore store(client, 60s, [] { return std::chrono::system_clock::now(); });
    const auto load = [&] {
      store.refresh(true);
      if (!queue.runUntil([&] { return !store.hasLoadTask(); }, 120s) || store.errorMessage().value()) ++failures;
    };
    load();
    const double atRest = residentMiB();
    std::printf("five transfers of %ld files listed, loaded %d times\n", files, loads);
    std::printf("resident after an empty list: %.1f MiB\n", atRest);
    for (int index = 1; index <= loads; ++index) {
      load();
      std::size_t kept = 0;
      for (const auto& transfer : store.transfers().value()) kept += transfer.mimeTypes.size();
      std::printf("load %d: %zu transfers, %zu content types kept; resident %.1f MiB, +%.1f MiB\n", index,
                  store.transfers().value().size(), kept, residentMiB(), residentMiB() - atRest);
    }
    std::printf("peak resident: %.1f MiB\n",
                static_cast<double>(bench::processStatusBytes("VmHWM")) / (1024.0 * 1024.0));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  if (failures > 0) std::fprintf(stderr, "%d loads failed\n", failures);
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace tavrel

int main(int argc, char** argv) {
  const long files = argc > 1 ? std::atol(argv[1]) : 100'000;
  const int loads = argc > 2 ? std::atoi(argv[2]) : 5;
  return tavrel::run(files, loads);
}
