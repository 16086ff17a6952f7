// The transfer service's answers: every response record is decoded from the same bytes, as a client
// would whichever call it made; a storage address that decodes goes through the upload policy the
// engine applies to it. The type lists sieved while they are read must equal the whole parse, sieved.

#include <optional>
#include <string>

#include "fuzz_target.h"
#include "platform/iso_date.h"
#include "platform/json.h"
#include "records/transfer_service_records.h"
#include "service/upload_security_policy.h"

using namespace tavrel;

namespace {

template <typename Record>
std::optional<Record> decode(std::string_view text) {
  auto decoded = platform::tryDecodeJson<Record>(text);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

void checkStorageURL(const platform::Url& url) {
  auto policy = UploadSecurityPolicy::defaultPolicy();
  policy.allowedStorageHosts = {"uploads.example.com"};
  if (const auto permitted = policy.validateStorageURL(url)) FUZZ_CHECK(!permitted->host().empty());
}

// A whole tree with the string elements at odd places of every array under "mimeTypes" dropped, as
// the streaming sieve should leave it.
void dropEveryOtherType(nlohmann::json& json) {
  if (json.is_array()) {
    for (auto& element : json) dropEveryOtherType(element);
    return;
  }
  if (!json.is_object()) return;
  for (auto& [name, value] : json.items()) {
    dropEveryOtherType(value);
    if (name != "mimeTypes" || !value.is_array()) continue;
    auto kept = nlohmann::json::array();
    for (std::size_t index = 0; index < value.size(); ++index) {
      if (!value[index].is_string() || index % 2 == 0) kept.push_back(std::move(value[index]));
    }
    value = std::move(kept);
  }
}

// The type lists are sieved while they are read; what comes out is the whole parse, sieved.
void checkSieving(std::string_view text) {
  std::optional<nlohmann::json> whole;
  try {
    whole = platform::parseJson(text);
  } catch (const platform::JsonDecodingError&) {
  }
  const auto keepingAll = [](std::size_t, const std::string&) { return true; };
  const auto keepingEven = [](std::size_t index, const std::string&) { return index % 2 == 0; };
  try {
    const auto kept = platform::parseJsonKeepingStrings(text, "mimeTypes", keepingAll);
    FUZZ_CHECK(whole && kept == *whole);
    auto sieved = *whole;
    dropEveryOtherType(sieved);
    FUZZ_CHECK(platform::parseJsonKeepingStrings(text, "mimeTypes", keepingEven) == sieved);
  } catch (const platform::JsonDecodingError&) {
    FUZZ_CHECK(!whole);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = tavrel::fuzz::text(data, size);
  checkSieving(text);
  decode<RemoteTransferSession>(text);
  decode<RemoteFilePlanResponse>(text);
  decode<RemoteFileCompletion>(text);
  decode<RemoteTransferResumeState>(text);
  decode<RemoteTransferCompletion>(text);
  decode<RemoteAPIErrorEnvelope>(text);
  decode<CompletedUploadPart>(text);
  if (const auto single = decode<SignedSingleUpload>(text)) {
    checkStorageURL(single->url);
    for (const auto& [name, value] : single->headers) (void)UploadSecurityPolicy::allowsSignedHeader(name);
  }
  if (const auto multipart = decode<SignedMultipartUpload>(text)) {
    for (const auto& part : multipart->urls) checkStorageURL(part.url);
  }
  if (const auto recent = decode<RecentTransfersResponse>(text)) {
    for (const auto& transfer : recent->transfers) {
      // Every date the decoder takes is one it can write and read back.
      FUZZ_CHECK(platform::parseIsoDate(platform::formatIsoDate(transfer.createdAt)) == transfer.createdAt);
    }
  }
  return 0;
}
