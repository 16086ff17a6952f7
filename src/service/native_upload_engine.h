#pragma once

// The live upload engine: one prepared transfer at a time goes to the transfer service and straight
// to storage.
//
//   upload(input) ─────► runUpload: createTransfer ─► registerFiles ─► (plans check) ─► context set
//                                     │ fails           │ fails: deleteTransfer              │
//                                     ▼                 ▼                                    ▼
//                                   Failed            Failed                           uploadFiles
//
//   resume(input) ─────► runResume: no context ──────────────────────────────────────► runUpload
//                                   context of another transfer ─► forget + deleteTransfer ─► runUpload
//                                   context of this transfer ─► resumeState ─► uploadFiles
//                                                                  │ not resumable: Failed (context kept)
//
//   uploadFiles: (resume: every file storage holds still as sent, else ChangedFileError; one whose
//                 change time alone moved is sent again from its first byte, unless completed)
//                up to filesInFlight files at once, started in file order, each:
//                    skip "completed" / completeFile for "ready_to_complete"
//                    ─► uploadSingle ─► completeFile
//                    ─► uploadMultipart (a window of parts ─► uploadPartWithRetry
//                                        ─► uploadPart: sign, send from the file) ─► completeFile
//                    (only its change time moved while it was sent: all of it again, under its new identity)
//                ─► every file done ─► completeTransfer ─► context cleared (if still ours)
//                ─► `completed` event ─► Finished
//                a file's failure stops the others (they end silently) and fails the run once;
//                any failure or stop: Failed / Cancelled, context kept for resume
//
//   discard() ─────► context cleared ─► deleteTransfer (once, outcome ignored) ─► onDiscarded
//
// Every storage URL and multipart layout the service hands out passes the UploadSecurityPolicy
// before a byte is sent. Storage requests and the service calls for resume state, complete file and
// complete transfer go through withRetry: exponential back-off with jitter on the TransferClock;
// create, register and delete are never repeated.
//
// Busy answers (429, 503) halve the files at once, down to one, once for each busy spell, and each
// file that completes adds one back; a Retry-After is waited out (up to five minutes) before that
// call is tried again. A request cut by a change of network goes again at once, the first few times
// without spending a try. A request that could not leave the machine while the desktop says no
// network is available spends no try either: it waits for the network (up to longestNetworkWait),
// and the network's return ends every pause, so work resumes within a second of it. No more than requestsInFlight requests of a run are open at once to one
// server (the service's calls among them), and no more than partsInFlight parts are sent at once,
// however many files are in flight; parts go straight from their files, never held in memory.
//
// IMPORTANT: Threading. Operations are called on the main thread and return at once. They run one
// after another, in call order, on the engine's own worker; the files in flight and the parts of a
// multipart file run beside it on threads of their own, for the length of one run. Events and completions are posted to the main queue:
// progress events in order, the `completed` event after the last of them, then the completion.
// Nothing is posted for a run after its completion. A stopped run ends as Cancelled, never as a
// failure. The context lives in memory only. Destroy the engine on the main thread: a running
// operation is stopped and its completion dropped.

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/http_transport.h"
#include "platform/main_queue.h"
#include "platform/network_monitor.h"
#include "service/serial_worker.h"
#include "service/transfer_api.h"
#include "service/upload_progress_reporter.h"
#include "service/upload_security_policy.h"
#include "transfer/transfer_clock.h"
#include "transfer/upload_engine.h"

namespace tavrel {

class NativeUploadEngine final : public UploadEngine {
 public:
  // `session` carries the storage uploads only; service calls go through `api`. Without a
  // `networkMonitor` the network counts as always available.
  NativeUploadEngine(std::shared_ptr<TransferAPI> api, std::shared_ptr<TransferClock> clock,
                     std::shared_ptr<platform::HttpTransport> session, UploadSecurityPolicy policy,
                     platform::MainQueue& mainQueue, std::shared_ptr<platform::NetworkMonitor> networkMonitor = {});
  ~NativeUploadEngine() override;

  void upload(UploadEngineInput input, std::stop_token stop, EventHandler onEvent, Completion onFinished) override;
  void resume(UploadEngineInput input, std::stop_token stop, EventHandler onEvent, Completion onFinished) override;
  void discard(std::function<void()> onDiscarded) override;

  // Files in flight at once, each in its own steps (sign, PUT, complete): with three round trips a
  // file, the round trip sets the pace unless several go at once. Measured on delayed links
  // (bench/README.md): 24 keeps both servers near requestsInFlight; 32 gains nothing more.
  static constexpr std::size_t filesInFlight = 24;
  // Requests of one run in flight at once to one server (the service, each storage host): what a
  // server can be asked to bear.
  static constexpr std::size_t requestsInFlight = 16;
  // Parts of the whole run sent at once, whatever the number of files; as many more may be signed
  // and ready. A part holds its place while it is sent and answered, not through a pause: held
  // only until its body was sent, parts waiting for answers piled up, each with a transport buffer.
  // Measured at 50 ms and 200 Mbit/s (bench/README.md): with each lane's parts back to back on one
  // warm connection, three beat two (256 MiB: 12.45 s against 12.7 s, curl's one PUT 12.1 s) and
  // four (12.8 s, the mix slower too: more connections share the link, none of them fills it).
  static constexpr std::size_t partsInFlight = 3;
  // Parts of one file under way at once, each lane on a connection of its own, signing its next part
  // while its current one waits for the answer. More lanes than places to send only moved parts
  // from one connection to another, each coming back to it cold.
  static constexpr std::size_t partLanes = partsInFlight;
  // The longest a request that cannot leave the machine waits for the desktop to say a network is
  // back, without spending a try; then it fails with its own error, as it would have anyway.
  static constexpr auto longestNetworkWait = std::chrono::minutes(15);
  // Requests waiting when the network comes back go again at a random instant within this, not
  // all in the same millisecond.
  static constexpr auto networkReturnSpread = std::chrono::seconds(1);

  // Whether an error is worth another attempt after a pause.
  static bool isRetryable(const std::exception_ptr& error);
  // The pause before retry number `retry` + 1: uniform over [ceiling / 2, ceiling], where the
  // ceiling is 5 s × 2^retry, at most 40 s.
  static platform::Duration retryPause(int retry, std::mt19937_64& random);
  // The register answer's plans in file order, or none unless there is exactly one plan per file.
  // The service answers in the order the files were registered, which is checked first; otherwise
  // the plans are matched by reference id through a sorted index, a few bytes per file.
  static std::optional<std::vector<RemoteFilePlan>> plansInFileOrder(const TransferFileList& files,
                                                                     std::vector<RemoteFilePlan> plans);

 private:
  // The transfer being uploaded or waiting to be resumed. `plans` holds exactly one plan per file.
  // Held once and shared by the run and the engine: it grows with the number of files.
  struct RenewedIdentities;
  struct UploadContext {
    PreparedTransfer preparedTransfer;
    std::string transferID;
    std::vector<RemoteFilePlan> plans;
    std::uint64_t generation = 0;  // which registration made it
    // The files sent again under a new identity, which a resume must find them at.
    std::shared_ptr<RenewedIdentities> renewed;
  };
  struct Run;
  struct PartWindows;
  class OriginWindows;

  void start(bool resuming, UploadEngineInput input, std::stop_token stop, EventHandler onEvent,
             Completion onFinished);
  void runUpload(Run& run);
  void runResume(Run& run);
  void uploadFiles(Run& run, const UploadContext& context, const std::optional<RemoteTransferResumeState>& resumeState);
  // One file: its upload (unless storage holds it) and its completion. A file whose change time
  // alone moved goes again from its first byte, under its new identity.
  void sendFile(Run& run, const UploadContext& context, std::size_t index, const RemoteFileResumeState* entry,
                std::stop_token stop);

  void uploadSingle(Run& run, const std::string& transferID, const RemoteFilePlan& plan, const TransferFile& file,
                    std::stop_token stop);
  // `parts` holds the parts storage holds and gains each part sent, also when a part fails.
  void uploadMultipart(Run& run, const RemoteFilePlan& plan, const TransferFile& file, const std::string& transferID,
                       std::vector<CompletedUploadPart>& parts, std::stop_token stop);
  // A part's signature asked for ahead of its first attempt, which takes it instead of signing.
  using SignatureAhead = std::optional<std::future<SignedMultipartUpload>>;
  // What a part lane hears of its part's attempts, on its own thread: a body gone out whole, and an
  // attempt failed (before any pause).
  struct LaneHooks {
    std::function<void()> onBodySent;
    std::function<void()> onAttemptFailed;
  };
  CompletedUploadPart uploadPartWithRetry(Run& run, std::int64_t number, const RemoteFilePlan& plan,
                                          const TransferFile& file, const std::string& transferID,
                                          std::int64_t partSize, SignatureAhead signature, const LaneHooks& hooks,
                                          std::stop_token stop);
  // One attempt: sign (unless signed ahead), then send the part's bytes straight from the file, only
  // while it is still the file `file.identity` names (ChangedFileError otherwise).
  CompletedUploadPart uploadPart(Run& run, std::int64_t number, std::int64_t offset, std::int64_t length,
                                 const RemoteFilePlan& plan, const TransferFile& file, const std::string& transferID,
                                 SignatureAhead& signature, const std::function<void()>& onBodySent,
                                 std::stop_token stop);
  SignedMultipartUpload signPart(Run& run, const std::string& transferID, const RemoteFilePlan& plan,
                                 std::int64_t number, std::stop_token stop);

  template <typename Operation>
  auto withRetry(Run& run, int retries, std::stop_token stop, Operation&& operation) -> decltype(operation());
  // The pause before the next attempt: the first `asked` of it (a server's Retry-After) is waited
  // out whatever happens; the rest ends early when the network comes back. Throws Cancelled.
  void pauseBeforeRetry(platform::Duration pause, platform::Duration asked, std::stop_token stop);
  // Waits until the network is back (true, after the spread) or longestNetworkWait has passed
  // (false). Throws Cancelled.
  bool waitForNetwork(std::stop_token returned, std::stop_token stop);
  // The random instant within networkReturnSpread at which a request goes after the return.
  void spreadAfterReturn(std::stop_token stop);
  // Sleeps on the clock for `duration` (true), unless `stop` or `alsoEnds` ends it first (false).
  bool sleepUnless(platform::Duration duration, std::stop_token stop, std::stop_token alsoEnds);
  platform::NetworkMonitor::Availability networkAvailability() const;
  // One request of the file loop, counted against the run's requests at once to `origin`.
  template <typename Call>
  static auto throughWindow(Run& run, const std::string& origin, std::stop_token stop, Call&& call)
      -> decltype(call());

  std::shared_ptr<const UploadContext> currentContext();
  // Clears the context only while it is still the one `generation` made.
  void clearContext(std::uint64_t generation);
  void deleteQuietly(const std::string& transferID);

  const std::shared_ptr<TransferAPI> api_;
  const std::shared_ptr<TransferClock> clock_;
  const std::shared_ptr<platform::HttpTransport> session_;
  const UploadSecurityPolicy policy_;
  platform::MainQueue& mainQueue_;
  // The service's calls are counted under its own origin, together with any storage there.
  const std::string serviceOrigin_;
  const std::shared_ptr<platform::NetworkMonitor> networkMonitor_;

  std::mutex mutex_;  // guards context_, nextGeneration_ and random_
  std::shared_ptr<const UploadContext> context_;
  std::uint64_t nextGeneration_ = 1;
  std::mt19937_64 random_;

  std::stop_source lifetime_;
  SerialWorker worker_;  // last: stopped and joined before the fields above go away
};

}  // namespace tavrel
