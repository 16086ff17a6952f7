/*
 * Implements each transfer operation as one authorised JSON request: a method, path segments under
 * api/v1/transfers and an optional encoded body. Every operation goes through the two request
 * templates. The first supplies the generic JSON decoder; the second sends through sendAuthorized
 * and passes the answer, a shared fallback message and the decoder to decodeServiceResponse.
 * Nothing is kept between calls beyond the URL, token provider and transport given at
 * construction.
 */
#include "service/tavrel_api_client.h"

#include "platform/json.h"
#include "platform/translatable_text.h"
#include "service/authorized_request.h"

namespace tavrel {
namespace {

// Marked for translation but kept as source text, and handed to decodeServiceResponse as the
// message to fall back on.
constexpr std::string_view fallbackMessage =
    TAVREL_TRANSLATE_NOOP("Core", "Tavrel rejected the upload request.");

std::string encoded(const nlohmann::ordered_json& json) { return platform::serializeJson(json); }

}  // namespace

TavrelAPIClient::TavrelAPIClient(platform::Url webAppURL, std::shared_ptr<AccessTokenProviding> tokenProvider,
                                 std::shared_ptr<platform::HttpTransport> session)
    : webAppURL_(std::move(webAppURL)), tokenProvider_(std::move(tokenProvider)), session_(std::move(session)) {}

template <typename Response>
Response TavrelAPIClient::request(std::string method, std::vector<std::string> pathSegments,
                                  std::optional<std::string> body, std::stop_token stop) {
  // Defaults the decoder to platform::decodeJson for Response, used by every operation whose
  // answer needs no extra context.
  return request<Response>(std::move(method), std::move(pathSegments), std::move(body), stop,
                           [](std::string_view text) { return platform::decodeJson<Response>(text); });
}

template <typename Response, typename Decode>
Response TavrelAPIClient::request(std::string method, std::vector<std::string> pathSegments,
                                  std::optional<std::string> body, std::stop_token stop, Decode&& decode) {
  platform::HttpResponse response;
  {
    // The one GET, the resume state, lists every file of the transfer.
    const bool offersGzip = method == "GET";
    AuthorizedRequest request{std::move(method), std::move(pathSegments), std::move(body), offersGzip};
    response = sendAuthorized(*session_, *tokenProvider_, webAppURL_, std::move(request), stop);
  }  // the body goes before the answer is decoded: a register body is as long as its answer
  // decode is forwarded so that a capturing lambda, such as the one in registerFiles, reaches
  // decodeServiceResponse with its state.
  return decodeServiceResponse<Response>(response, fallbackMessage, std::forward<Decode>(decode));
}

RemoteTransferSession TavrelAPIClient::createTransfer(const CreateRemoteTransferRequest& body, std::stop_token stop) {
  return request<RemoteTransferSession>("POST", {"api", "v1", "transfers"}, encoded(body.toJson()), stop);
}

RemoteFilePlanResponse TavrelAPIClient::registerFiles(const std::string& transferID,
                                                      RemoteFileRegistrations files,
                                                      std::stop_token stop) {
  // The body is encoded and the count kept before the list is cleared, because the decoder below
  // still needs the number of registrations sent.
  std::string body = encodeRegistrations(files);
  const std::size_t count = files.size();
  files = {};  // what the registrations were made from may go too
  return request<RemoteFilePlanResponse>(
      "POST", {"api", "v1", "transfers", transferID, "files"}, std::move(body), stop,
      [count](std::string_view text) { return RemoteFilePlanResponse::decode(text, count); });
}

SignedSingleUpload TavrelAPIClient::signSingleUpload(const std::string& transferID, const std::string& fileID,
                                                     std::stop_token stop) {
  // This is the same sign endpoint as signParts, but with the encoded EmptyRequest in place of a
  // list of part numbers.
  return request<SignedSingleUpload>("POST", {"api", "v1", "transfers", transferID, "files", fileID, "sign"},
                                     encoded(EmptyRequest{}.toJson()), stop);
}

SignedMultipartUpload TavrelAPIClient::signParts(const std::string& transferID, const std::string& fileID,
                                                 const std::vector<std::int64_t>& partNumbers, std::stop_token stop) {
  return request<SignedMultipartUpload>("POST", {"api", "v1", "transfers", transferID, "files", fileID, "sign"},
                                        encoded(SignPartsRequest{partNumbers}.toJson()), stop);
}

RemoteFileCompletion TavrelAPIClient::completeFile(const std::string& transferID, const std::string& fileID,
                                                   const std::vector<CompletedUploadPart>& parts,
                                                   std::stop_token stop) {
  // An empty parts list takes the EmptyRequest branch, so CompleteRemoteFileRequest is built only
  // when there is at least one part.
  auto body = parts.empty() ? encoded(EmptyRequest{}.toJson()) : encoded(CompleteRemoteFileRequest{parts}.toJson());
  return request<RemoteFileCompletion>("PUT", {"api", "v1", "transfers", transferID, "files", fileID, "complete"},
                                       std::move(body), stop);
}

RemoteTransferResumeState TavrelAPIClient::resumeState(const std::string& transferID, std::stop_token stop) {
  // This sends no body, and as a GET it is the one request that offers gzip.
  return request<RemoteTransferResumeState>("GET", {"api", "v1", "transfers", transferID, "resume-state"},
                                            std::nullopt, stop);
}

RemoteTransferCompletion TavrelAPIClient::completeTransfer(const std::string& transferID, std::stop_token stop) {
  return request<RemoteTransferCompletion>("PUT", {"api", "v1", "transfers", transferID, "complete"},
                                           encoded(EmptyRequest{}.toJson()), stop);
}

void TavrelAPIClient::deleteTransfer(const std::string& transferID, std::stop_token stop) noexcept {
  // The noexcept promise rests on this catch-all, which also swallows Cancelled.
  try {
    // With EmptyResponse, the answer's content is not used.
    request<EmptyResponse>("DELETE", {"api", "v1", "transfers", transferID}, std::nullopt, stop);
  } catch (...) {
    // Clean-up is best effort: a transfer we could not delete expires on the service.
  }
}

}  // namespace tavrel
