/*
 * Checks TavrelAPIClient against StandInService, which records every request per endpoint and
 * answers from scripts set with respond, addFault or setAcceptedTokens. Scripts must be set before
 * the client call they affect. Each test then reads back the recorded requests or the
 * TransferAPIError that was thrown. Tokens come from a ScriptedAccessTokenProvider that the client
 * shares, and its counters show how often the client asked for a token or reported one rejected.
 * CutByNetworkChange wraps a session so that chosen requests fail as a network change would.
 */
#include "service/tavrel_api_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "service/authorized_request.h"
#include "support/stand_in_service.h"
#include "transfer/cancelled.h"

namespace tavrel {
namespace {

using testing::Fault;
using testing::StandInResponse;
using testing::StandInService;
using Endpoint = StandInService::Endpoint;
using namespace std::chrono_literals;

// Builds a one-file request whose only file size equals totalExpectedBytes (10); tests read its
// title "Holiday" back from the recorded body.
CreateRemoteTransferRequest createRequest() {
  CreateRemoteTransferRequest request;
  request.title = "Holiday";
  request.expectedFiles = 1;
  request.totalExpectedBytes = 10;
  request.fileSizes = {10};
  request.expiryDays = 7;
  request.region = "eu";
  return request;
}

template <typename Call>
TransferAPIError apiErrorOf(Call&& call) {
  // Returns the TransferAPIError the call throws; any other exception escapes and fails the test.
  // If nothing is thrown, the recorded failure still fails the test, even where the caller
  // expected invalidResponse.
  try {
    call();
  } catch (const TransferAPIError& error) {
    return error;
  }
  ADD_FAILURE() << "no TransferAPIError was thrown";
  return TransferAPIError::invalidResponse();
}

class TavrelAPIClientTest : public ::testing::Test {
 protected:
  // Each call sends one createTransfer request, or more when a 401 or a cut causes a repeat, so
  // tests that script the Nth answer count calls to this helper.
  std::string createdTransfer() { return client.createTransfer(createRequest(), {}).transferId; }

  StandInService service;
  // Hands out token-1 first and token-2 on renewal, as the Authorization headers in the 401 tests
  // show.
  std::shared_ptr<testing::ScriptedAccessTokenProvider> tokens =
      std::make_shared<testing::ScriptedAccessTokenProvider>();
  // Members are initialised in declaration order, so service and tokens already exist when the
  // client is built from them.
  TavrelAPIClient client{service.webAppURL(), tokens, testing::makeStandInSession()};
};

TEST_F(TavrelAPIClientTest, EveryOperationSendsItsMethodPathHeadersAndBody) {
  // The operations run in dependency order: registration needs this id, signing needs the fileId
  // from registration, and delete comes last so the earlier calls still find the transfer.
  const std::string id = createdTransfer();
  const auto plans = client.registerFiles(id, {{"REF-1", "a.txt", "a.txt", "text/plain", 10}}, {});
  ASSERT_EQ(plans.plans.size(), 1u);
  const std::string fileId = plans.plans[0].fileId;
  EXPECT_EQ(plans.plans[0].referenceId, "REF-1");
  EXPECT_FALSE(client.signSingleUpload(id, fileId, {}).url.isEmpty());
  EXPECT_EQ(client.resumeState(id, {}).files.size(), 1u);
  client.deleteTransfer(id, {});

  const auto create = service.requests(Endpoint::createTransfer).at(0);
  EXPECT_EQ(create.header("Authorization"), "Bearer token-1");
  EXPECT_EQ(create.header("Accept"), "application/json");
  EXPECT_EQ(create.header("Content-Type"), "application/json");
  const auto createBody = nlohmann::json::parse(create.body);
  EXPECT_EQ(createBody["title"], "Holiday");
  // A request field that was never set is left out of the JSON rather than sent as null.
  EXPECT_FALSE(createBody.contains("reviewAccessType"));

  const auto registration = service.requests(Endpoint::registerFiles).at(0);
  EXPECT_EQ(registration.path, "/api/v1/transfers/" + id + "/files");
  EXPECT_TRUE(nlohmann::json::parse(registration.body).is_array());
  // Signing sends an empty JSON object, not an empty body.
  EXPECT_EQ(service.requests(Endpoint::sign).at(0).body, "{}");

  // Read and delete calls carry no body, so they send no Content-Type, yet they still ask for JSON
  // back.
  for (const auto endpoint : {Endpoint::resumeState, Endpoint::deleteTransfer}) {
    const auto request = service.requests(endpoint).at(0);
    EXPECT_EQ(request.header("Authorization"), "Bearer token-1");
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("Content-Type"), std::nullopt) << request.method;
    EXPECT_EQ(request.bodySize, 0u) << request.method;
  }
  EXPECT_TRUE(service.transfer(id)->deleted);
}

TEST_F(TavrelAPIClientTest, CompleteFileSendsAnEmptyObjectWithoutPartsAndThePartsInTheCallersOrder) {
  // Only the second answer carries referenceId, so the two calls' results can be told apart.
  service.respond(Endpoint::completeFile, 1, StandInResponse::json(R"({"fileId":"f"})"));
  service.respond(Endpoint::completeFile, 2, StandInResponse::json(R"({"fileId":"f","referenceId":"r"})"));
  const std::string id = createdTransfer();
  EXPECT_EQ(client.completeFile(id, "f", {}, {}).fileId, "f");
  // Parts given as 2 then 1 must arrive as 2 then 1, unsorted.
  EXPECT_EQ(client.completeFile(id, "f", {{2, "b"}, {1, "a"}}, {}).referenceId, "r");

  const auto requests = service.requests(Endpoint::completeFile);
  EXPECT_EQ(requests.at(0).body, "{}");
  EXPECT_EQ(nlohmann::json::parse(requests.at(1).body),
            nlohmann::json::parse(R"({"parts":[{"partNumber":2,"etag":"b"},{"partNumber":1,"etag":"a"}]})"));
}

// The service refuses the first token; the request goes once more, with the same bytes, carrying
// the token the provider gives for the rejected one.
TEST_F(TavrelAPIClientTest, A401IsRepeatedOnceWithTheRenewedTokenAndTheSameBody) {
  // Only token-2 is accepted, so the first attempt with token-1 gets a 401 and the provider is
  // told that token-1 was rejected.
  service.setAcceptedTokens({"token-2"});
  const std::string id = createdTransfer();
  EXPECT_FALSE(id.empty());
  EXPECT_EQ(tokens->rejectedTokens(), std::vector<std::string>{"token-1"});
  const auto requests = service.requests(Endpoint::createTransfer);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer token-1");
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer token-2");
  // Equal hash and size show that the repeat reuses the same body bytes.
  EXPECT_EQ(requests[0].bodySha256, requests[1].bodySha256);
  EXPECT_EQ(requests[0].bodySize, requests[1].bodySize);
}

TEST_F(TavrelAPIClientTest, A401ToTheRepeatIsUnauthorizedWithoutAThirdRequest) {
  // No token is accepted, so both the first request and its single repeat are refused.
  service.setAcceptedTokens({});
  EXPECT_EQ(apiErrorOf([&] { createdTransfer(); }), TransferAPIError::unauthorized());
  EXPECT_EQ(service.requestCount(Endpoint::createTransfer), 2u);
  // One validAccessToken call serves the first attempt; the repeat's token comes from reporting
  // the rejected one.
  EXPECT_EQ(tokens->validCalls(), 1);
  EXPECT_EQ(tokens->rejectedTokens().size(), 1u);
  EXPECT_EQ(TransferAPIError::unauthorized().errorDescription(), "Your session has expired. Please sign in again.");
}

TEST_F(TavrelAPIClientTest, TokenProviderFailuresPassUnchangedAndStopTheRequest) {
  service.setAcceptedTokens({});
  // The renewal after the 401 fails, so only one request is sent. The provider's own exception,
  // with its message, reaches the caller instead of a TransferAPIError.
  tokens->failRenewal(AccessTokenError::failed("You are signed out."));
  try {
    createdTransfer();
    FAIL() << "expected the provider's error";
  } catch (const AccessTokenUnavailable& error) {
    EXPECT_STREQ(error.what(), "You are signed out.");
  }
  EXPECT_EQ(service.requestCount(Endpoint::createTransfer), 1u);

  // When even the first token cannot be obtained, nothing is sent at all.
  tokens->failValidAccessToken(AccessTokenError::failed("Nobody is signed in."));
  EXPECT_THROW(client.resumeState("tr-1", {}), AccessTokenUnavailable);
  EXPECT_EQ(service.requestCount(Endpoint::resumeState), 0u);
}

TEST_F(TavrelAPIClientTest, AnIdentifierThatFormsNoAddressSendsNothing) {
  // An empty transfer id and a file id of two dots both yield no usable path, which is reported as
  // invalidResponse.
  EXPECT_EQ(apiErrorOf([&] { client.resumeState("", {}); }), TransferAPIError::invalidResponse());
  EXPECT_EQ(apiErrorOf([&] { client.signSingleUpload("tr-1", "..", {}); }), TransferAPIError::invalidResponse());
  EXPECT_EQ(tokens->validCalls(), 2) << "the token is obtained before the address is built";
  EXPECT_EQ(service.serviceServer().requestCount(), 0u);
}

// A token is written into a header verbatim; one with a line break would let its holder add headers.
TEST_F(TavrelAPIClientTest, TokensWithLineBreaksAreNeverSent) {
  // This test builds its own client on the new provider, since the fixture's client was built with
  // the old pointer.
  tokens = std::make_shared<testing::ScriptedAccessTokenProvider>(
      std::vector<std::string>{"token-1\r\nX-Injected: yes"});
  TavrelAPIClient hostile{service.webAppURL(), tokens, testing::makeStandInSession()};
  // The token holding CR LF is refused as unauthorized before anything reaches the server.
  EXPECT_EQ(apiErrorOf([&] { hostile.createTransfer(createRequest(), {}); }), TransferAPIError::unauthorized());
  EXPECT_EQ(service.serviceServer().requestCount(), 0u);
}

TEST_F(TavrelAPIClientTest, AnswersAreClassifiedByStatus) {
  // Each apiErrorOf below consumes one scripted answer, in order. Empty 201 and 204 answers are
  // invalidResponse. For the 400 answer with a code but no message, the code is replaced along
  // with the message, giving http_error and the generic text.
  service.respond(Endpoint::createTransfer, 1, StandInResponse::json("", 201));
  service.respond(Endpoint::createTransfer, 2, StandInResponse::json("", 204));
  service.respond(Endpoint::createTransfer, 3,
                  StandInResponse::json(R"({"error":{"code":"quota","message":"Your plan is full."}})", 409));
  StandInResponse html = StandInResponse::json("<html>oops</html>", 500);
  html.contentType = "text/html";
  service.respond(Endpoint::createTransfer, 4, html);
  service.respond(Endpoint::createTransfer, 5, StandInResponse::json(R"({"error":{"code":"quota"}})", 400));
  service.respond(Endpoint::createTransfer, 6,
                  StandInResponse::json(R"({"transferId":"t","expiresAt":"2031-01-31T09:30:00.5Z","expiryDays":7})"));
  service.respond(Endpoint::createTransfer, 7, StandInResponse::json(R"({"error":{"code":"","message":""}})", 503));
  service.respond(Endpoint::createTransfer, 8, StandInResponse::json(R"({"transferId":"t"})", 199 + 1));

  // The fallback keeps the real status but uses a fixed code and message; the HTML answer with
  // status 500 yields it.
  const auto fallback = TransferAPIError::rejected(500, "http_error", "Tavrel rejected the upload request.");
  EXPECT_EQ(apiErrorOf([&] { createdTransfer(); }), TransferAPIError::invalidResponse());
  EXPECT_EQ(apiErrorOf([&] { createdTransfer(); }), TransferAPIError::invalidResponse());
  const auto quota = apiErrorOf([&] { createdTransfer(); });
  EXPECT_EQ(quota, TransferAPIError::rejected(409, "quota", "Your plan is full."));
  EXPECT_EQ(quota.errorDescription(), "Your plan is full.");
  const auto serverError = apiErrorOf([&] { createdTransfer(); });
  EXPECT_EQ(serverError, fallback);
  EXPECT_EQ(serverError.errorDescription(), "Tavrel rejected the upload request.");
  EXPECT_EQ(apiErrorOf([&] { createdTransfer(); }),
            TransferAPIError::rejected(400, "http_error", "Tavrel rejected the upload request."));
  EXPECT_EQ(apiErrorOf([&] { createdTransfer(); }), TransferAPIError::invalidResponse());
  // Empty code and message are kept as they are, not replaced by the fallback.
  EXPECT_EQ(apiErrorOf([&] { createdTransfer(); }), TransferAPIError::rejected(503, "", ""));
  // A 200 record holding only transferId is invalidResponse.
  EXPECT_EQ(apiErrorOf([&] { createdTransfer(); }), TransferAPIError::invalidResponse());
}

TEST_F(TavrelAPIClientTest, ARedirectToAnotherOriginIsRefusedAndItsAnswerRejected) {
  // The 307 points at the storage server, a different origin, so it is not followed. The redirect
  // itself is reported with its status, and only one create is recorded.
  service.respond(Endpoint::createTransfer, 1,
                  StandInResponse::redirect(307, service.serviceServer().localhostUrl("/api/v1/transfers").toString()));
  EXPECT_EQ(apiErrorOf([&] { createdTransfer(); }),
            TransferAPIError::rejected(307, "http_error", "Tavrel rejected the upload request."));
  EXPECT_EQ(service.requestCount(Endpoint::createTransfer), 1u);
}

TEST_F(TavrelAPIClientTest, ABrokenConnectionIsTransportUnavailable) {
  // One connection drops before any answer and the other part way through the body; both map to
  // transportUnavailable.
  service.addFault(Endpoint::createTransfer, 1, Fault::dropBeforeAnswer());
  service.addFault(Endpoint::createTransfer, 2, Fault::dropMidBody());
  EXPECT_EQ(apiErrorOf([&] { createdTransfer(); }), TransferAPIError::transportUnavailable());
  EXPECT_EQ(apiErrorOf([&] { createdTransfer(); }), TransferAPIError::transportUnavailable());

  // Aims at the storage server and then stops it, so connecting itself fails.
  TavrelAPIClient unreachable{service.storageURL("/").withQueryItems({}), tokens, testing::makeStandInSession()};
  service.storageServer().stop();
  EXPECT_EQ(apiErrorOf([&] { unreachable.createTransfer(createRequest(), {}); }),
            TransferAPIError::transportUnavailable());
}

// Cuts a request whose path ends so as a change of network would, as many times as it is told,
// after `bodyBytesSent` of its body had left; everything else goes to the stand-in.
class CutByNetworkChange final : public platform::HttpTransport {
 public:
  // Arms the next `times` matching requests to fail, each reporting bodyBytesSent already sent.
  // sends_ restarts at zero so each arming is counted on its own.
  void cut(std::string pathEnd, int times, std::uint64_t bodyBytesSent) {
    std::lock_guard lock(mutex_);
    pathEnd_ = std::move(pathEnd);
    left_ = times;
    bodyBytesSent_ = bodyBytesSent;
    sends_ = 0;
  }
  int sends() const {
    std::lock_guard lock(mutex_);
    return sends_;
  }
  platform::Expected<platform::HttpResponse, platform::TransportError> send(const platform::HttpRequest& request,
                                                                          std::stop_token stop,
                                                                          platform::UploadProgress progress) override {
    {
      std::lock_guard lock(mutex_);
      if (request.url.path().ends_with(pathEnd_)) {
        // Matching requests are counted even when forwarded, so sends() includes the one that
        // finally got through.
        ++sends_;
        if (left_ > 0) {
          --left_;
          return platform::unexpected(
              platform::TransportError{platform::TransportErrorCode::networkChanged, "moved", bodyBytesSent_});
        }
      }
    }
    // Forwarding happens outside the lock, so a slow send does not block cut() or sends() on other
    // threads.
    return inner_->send(request, std::move(stop), std::move(progress));
  }

 private:
  mutable std::mutex mutex_;
  // This suffix matches no path used here, so an unarmed transport forwards everything.
  std::string pathEnd_ = "/none";
  int left_ = 0;
  std::uint64_t bodyBytesSent_ = 0;
  int sends_ = 0;
  std::shared_ptr<platform::HttpTransport> inner_ = testing::makeStandInSession();
};

// Nothing of a request cut before its body left reached the service, so even create and register,
// which nobody else repeats, go again at once; once part of the body left, the cut is the caller's
// to judge, and a network that never settles still ends the request.
TEST_F(TavrelAPIClientTest, ARequestCutByANetworkChangeBeforeItsBodyLeftIsSentAgain) {
  auto cutting = std::make_shared<CutByNetworkChange>();
  TavrelAPIClient cut{service.webAppURL(), tokens, cutting};
  // Three cuts with zero bytes sent are each resent: four sends reach the transport, and only the
  // fourth reaches the service.
  cutting->cut("/transfers", 3, 0);
  const std::string id = cut.createTransfer(createRequest(), {}).transferId;
  EXPECT_EQ(cutting->sends(), 4);
  ASSERT_EQ(service.requestCount(Endpoint::createTransfer), 1u);
  EXPECT_EQ(nlohmann::json::parse(service.requests(Endpoint::createTransfer).at(0).body)["title"], "Holiday");

  // With 100 bytes reported sent, the first cut ends the call with no resend; cutByNetworkChange
  // marks the error for the caller.
  cutting->cut("/files", 1, 100);
  const auto error = apiErrorOf([&] { cut.registerFiles(id, {{"REF-1", "a.txt", "a.txt", "text/plain", 10}}, {}); });
  EXPECT_EQ(error, TransferAPIError::transportUnavailable());
  EXPECT_TRUE(error.cutByNetworkChange());
  EXPECT_EQ(cutting->sends(), 1);

  // There are more cuts than the client absorbs, so it gives up after one send plus
  // networkChangeResends resends. The service still holds only the earlier create.
  cutting->cut("/transfers", 1'000, 0);
  EXPECT_EQ(apiErrorOf([&] { cut.createTransfer(createRequest(), {}); }), TransferAPIError::transportUnavailable());
  EXPECT_EQ(cutting->sends(), networkChangeResends + 1);
  EXPECT_EQ(service.requestCount(Endpoint::createTransfer), 1u);
}

// Stopping the task that waits for an answer is the user's cancel: it must not surface as an
// unavailable service, which the engine would retry and the store would show.
TEST_F(TavrelAPIClientTest, AStoppedRequestEndsAsCancelledNotAsAnError) {
  // The first create stalls, so the call blocks until its stop token fires.
  service.addFault(Endpoint::createTransfer, 1, Fault::stall());
  std::stop_source stop;
  auto call = std::async(std::launch::async, [&] { client.createTransfer(createRequest(), stop.get_token()); });
  // Stopping only once the server has the request makes the stop interrupt a request in flight.
  ASSERT_TRUE(service.serviceServer().waitForRequestsStarted(1, 10s));
  stop.request_stop();
  // The wait is bounded, so a client that ignores the stop fails the test instead of hanging it.
  ASSERT_EQ(call.wait_for(10s), std::future_status::ready);
  EXPECT_THROW(call.get(), Cancelled);
}

TEST_F(TavrelAPIClientTest, DeleteNeverFails) {
  // An unknown id still sends one delete and throws nothing.
  client.deleteTransfer("no-such-transfer", {});
  EXPECT_EQ(service.requests(Endpoint::deleteTransfer).size(), 1u);

  // With no token available, delete still returns normally.
  tokens->failValidAccessToken(AccessTokenError::failed("Nobody is signed in."));
  client.deleteTransfer("tr-1", {});

  TavrelAPIClient unreachable{service.storageURL("/"), std::make_shared<testing::ScriptedAccessTokenProvider>(),
                              testing::makeStandInSession()};
  service.storageServer().stop();
  unreachable.deleteTransfer("tr-1", {});
  // A count still at one shows that neither later delete reached the service.
  EXPECT_EQ(service.requests(Endpoint::deleteTransfer).size(), 1u);
}

TEST_F(TavrelAPIClientTest, CompletionAndResumeStateDecodeTheServiceRecords) {
  service.respond(Endpoint::completeTransfer, 1,
                  StandInResponse::json(R"({"completed":true,"id":"tr","slug":"abc","isFirstTransfer":true})"));
  service.respond(Endpoint::resumeState, 1, StandInResponse::json(R"({"transferId":"tr","resumable":true,
      "totalBytes":20,"bytesUploaded":10,"files":[{"fileId":"f","expectedSize":20,"status":"uploading",
      "bytesUploaded":10,"completedParts":[{"partNumber":1,"etag":"e1"}],"localFileId":"REF"}]})"));
  const auto completion = client.completeTransfer("tr", {});
  EXPECT_TRUE(completion.completed);
  EXPECT_EQ(completion.slug, "abc");
  // The completion record has no recentTransfer field, so that field decodes to nullopt.
  EXPECT_EQ(completion.recentTransfer, std::nullopt);
  const auto state = client.resumeState("tr", {});
  ASSERT_EQ(state.files.size(), 1u);
  EXPECT_EQ(state.files[0].completedParts, (std::vector<CompletedUploadPart>{{1, "e1"}}));
  EXPECT_EQ(state.files[0].localFileId, "REF");
  // Completing the transfer sends an empty JSON object, as signing does.
  EXPECT_EQ(service.requests(Endpoint::completeTransfer).at(0).body, "{}");
}

}  // namespace
}  // namespace tavrel
