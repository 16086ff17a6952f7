/*
 * Turns requests to the transfer service into JSON and its replies into records, through the
 * platform JSON helpers. Large bodies are handled piece by piece. Registrations are written by
 * hand one at a time, and a plan response is decoded element by element as it is parsed. Recent
 * transfers' type lists are thinned while parsed, keeping only types that change the row's icon.
 * TransferAPIError settles its description once, from its case, when it is built.
 */
#include "records/transfer_service_records.h"

#include <bitset>
#include <memory>

#include "platform/translatable_text.h"
#include "records/content_category.h"

namespace tavrel {

using platform::JsonObjectWriter;
using platform::JsonValue;

// ordered_json keeps insertion order, so the body's keys appear in the order they are set here.
nlohmann::ordered_json CreateRemoteTransferRequest::toJson() const {
  return JsonObjectWriter()
      .set("title", title)
      .set("expectedFiles", expectedFiles)
      .set("totalExpectedBytes", totalExpectedBytes)
      .set("fileSizes", fileSizes)
      .set("expiryDays", expiryDays)
      .set("region", region)
      .set("oneTimeDownload", oneTimeDownload)
      .set("isReviewEnabled", isReviewEnabled)
      .setIfPresent("reviewAccessType", reviewAccessType)
      .set("filePreviewEnabled", filePreviewEnabled)
      .take();
}

nlohmann::ordered_json RemoteFileRegistration::toJson() const {
  return JsonObjectWriter()
      .set("id", id)
      .set("filename", filename)
      .set("relativePath", relativePath)
      .set("mime", mime)
      .set("size", size)
      .take();
}

// Copies the list into a vector and goes through the vector constructor, so both take one path.
RemoteFileRegistrations::RemoteFileRegistrations(std::initializer_list<RemoteFileRegistration> files)
    : RemoteFileRegistrations(std::vector<RemoteFileRegistration>(files)) {}

// The vector moves into a shared const holder that the generator captures. Copies of this object
// share it, and each call returns a copy of one element.
RemoteFileRegistrations::RemoteFileRegistrations(std::vector<RemoteFileRegistration> files) {
  auto held = std::make_shared<const std::vector<RemoteFileRegistration>>(std::move(files));
  count_ = held->size();
  make_ = [held](std::size_t index) { return (*held)[index]; };
}

// The generator form: `make` builds registration `index` on demand for indices 0 to count-1, so no
// full list of them has to exist.
RemoteFileRegistrations::RemoteFileRegistrations(std::size_t count, Make make)
    : count_(count), make_(std::move(make)) {}

// Calls make_ once per index, in order. A count of 0 gives an empty vector.
std::vector<RemoteFileRegistration> RemoteFileRegistrations::collect() const {
  std::vector<RemoteFileRegistration> files;
  files.reserve(count_);
  for (std::size_t index = 0; index < count_; ++index) files.push_back(make_(index));
  return files;
}

// The 2 covers the brackets. The 70 per file covers the fixed keys, quotes, commas and size
// digits. For id "a", filename "b.txt", relativePath "" and mime "text/plain", the estimate is 2 +
// 70 + 1 + 5 + 0 + 10 = 88.
std::string encodeRegistrations(const RemoteFileRegistrations& files) {
  // One registration at a time: only the body grows with the number of files. The first pass
  // sizes it, so it is never copied on its way up.
  std::size_t estimate = 2;
  for (std::size_t index = 0; index < files.size(); ++index) {
    // Both passes ask for each registration again by index, once for sizing and once for writing.
    const RemoteFileRegistration file = files[index];
    estimate += 70 + file.id.size() + file.filename.size() + file.relativePath.size() + file.mime.size();
  }
  std::string body;
  // reserve is only a hint: a body longer than the estimate, such as one with many escaped
  // characters, still grows as it is appended.
  body.reserve(estimate);
  body.push_back('[');
  for (std::size_t index = 0; index < files.size(); ++index) {
    const RemoteFileRegistration file = files[index];
    if (index > 0) body.push_back(',');
    // Keys are fixed text, and only values pass through appendJsonString. The key order matches
    // RemoteFileRegistration::toJson.
    body.append(R"({"id":)");
    platform::appendJsonString(body, file.id);
    body.append(R"(,"filename":)");
    platform::appendJsonString(body, file.filename);
    body.append(R"(,"relativePath":)");
    platform::appendJsonString(body, file.relativePath);
    body.append(R"(,"mime":)");
    platform::appendJsonString(body, file.mime);
    body.append(R"(,"size":)");
    // The size goes in as a bare decimal number, unquoted.
    body.append(std::to_string(file.size));
    body.push_back('}');
  }
  body.push_back(']');
  return body;
}

nlohmann::ordered_json SignPartsRequest::toJson() const {
  return JsonObjectWriter().set("partNumbers", partNumbers).take();
}

nlohmann::ordered_json CompletedUploadPart::toJson() const {
  return JsonObjectWriter().set("partNumber", partNumber).set("etag", etag).take();
}

// Reads back the two fields that toJson above writes.
CompletedUploadPart CompletedUploadPart::fromJson(const JsonValue& json) {
  const auto object = json.object();
  return {object.int64("partNumber"), object.string("etag")};
}

nlohmann::ordered_json CompleteRemoteFileRequest::toJson() const {
  return JsonObjectWriter().set("parts", platform::jsonArray(parts)).take();
}

RemoteTransferSession RemoteTransferSession::fromJson(const JsonValue& json) {
  const auto object = json.object();
  return {object.string("transferId"), object.date("expiresAt"), object.int64("expiryDays")};
}

// The switch names both enumerators. The return after it is reached only for a value outside them,
// and gives "single".
std::string_view rawValue(RemoteUploadStrategy strategy) {
  switch (strategy) {
    case RemoteUploadStrategy::single: return "single";
    case RemoteUploadStrategy::multipart: return "multipart";
  }
  return "single";
}

// The inverse of rawValue, with an exact, case-sensitive match: "Single" or "" gives nullopt.
std::optional<RemoteUploadStrategy> remoteUploadStrategy(std::string_view rawValue) {
  if (rawValue == "single") return RemoteUploadStrategy::single;
  if (rawValue == "multipart") return RemoteUploadStrategy::multipart;
  return std::nullopt;
}

RemoteFilePlan RemoteFilePlan::fromJson(const JsonValue& json) {
  const auto object = json.object();
  RemoteFilePlan plan;
  plan.referenceId = object.string("referenceId");
  plan.fileId = object.string("fileId");
  plan.filename = object.string("filename");
  // The strategy value is kept so that an unknown strategy is reported against that value itself,
  // through fail, before the optional is read.
  const JsonValue strategyValue = object.required("strategy");
  const auto strategy = remoteUploadStrategy(strategyValue.string());
  if (!strategy) strategyValue.fail("unknown upload strategy");
  plan.strategy = *strategy;
  plan.uploadId = object.optionalString("uploadId");
  plan.partSize = object.optionalInt64("partSize");
  return plan;
}

RemoteFilePlanResponse RemoteFilePlanResponse::fromJson(const JsonValue& json) {
  return {json.object().array("plans", &RemoteFilePlan::fromJson)};
}

// Each element of "plans" becomes a RemoteFilePlan as soon as it is parsed, into a vector reserved
// for expectedPlans, instead of a whole array being built first.
RemoteFilePlanResponse RemoteFilePlanResponse::decode(std::string_view text, std::size_t expectedPlans) {
  RemoteFilePlanResponse response;
  response.plans.reserve(expectedPlans);
  const auto rest = platform::parseJsonTakingElements(
      text, "plans", [&](const JsonValue& plan) { response.plans.push_back(RemoteFilePlan::fromJson(plan)); });
  // What is left must still be an object whose plans are an array (now emptied).
  JsonValue(rest).object().required("plans").elements();
  return response;
}

// The signed headers are read as a map of string to string.
SignedSingleUpload SignedSingleUpload::fromJson(const JsonValue& json) {
  const auto object = json.object();
  return {object.required("url").url(), object.required("headers").stringMap()};
}

SignedUploadPart SignedUploadPart::fromJson(const JsonValue& json) {
  const auto object = json.object();
  return {object.int64("partNumber"), object.required("url").url()};
}

SignedMultipartUpload SignedMultipartUpload::fromJson(const JsonValue& json) {
  return {json.object().array("urls", &SignedUploadPart::fromJson)};
}

RemoteFileCompletion RemoteFileCompletion::fromJson(const JsonValue& json) {
  const auto object = json.object();
  return {object.string("fileId"), object.optionalString("referenceId")};
}

RemoteFileResumeState RemoteFileResumeState::fromJson(const JsonValue& json) {
  const auto object = json.object();
  RemoteFileResumeState state;
  state.fileId = object.string("fileId");
  state.expectedSize = object.int64("expectedSize");
  state.status = object.string("status");
  state.partSize = object.optionalInt64("partSize");
  state.bytesUploaded = object.int64("bytesUploaded");
  // A missing completedParts key leaves the field empty. When present, each element decodes as a
  // CompletedUploadPart.
  state.completedParts = object.optional("completedParts", [](const JsonValue& parts) {
    return parts.array(&CompletedUploadPart::fromJson);
  });
  state.localFileId = object.optionalString("localFileId");
  return state;
}

RemoteTransferResumeState RemoteTransferResumeState::fromJson(const JsonValue& json) {
  const auto object = json.object();
  return {object.string("transferId"), object.boolean("resumable"), object.int64("totalBytes"),
          object.int64("bytesUploaded"), object.array("files", &RemoteFileResumeState::fromJson)};
}

namespace {

// Whether each listed type tells the row's icon something the types before it did not. The icon
// needs the first type (with the title, a single file's icon) and the set of categories of all
// (several files'): the rest of a list of one type a file, tens of megabytes for a big transfer kept
// whole, is dropped as it is read.
class IconTypeSieve {
 public:
  // The first type is always kept. After it, a type is kept only if its category is new. For
  // image/png, image/jpeg, text/plain this gives keep, drop, keep.
  bool keeps(std::string_view type) {
    const auto category = static_cast<std::size_t>(contentCategory(type));
    const bool keep = !any_ || !seen_.test(category);
    any_ = true;
    seen_.set(category);
    return keep;
  }

 private:
  bool any_ = false;
  // One bit per category: unknown is the enum's last value, so adding 1 gives nine bits, one for
  // each.
  std::bitset<static_cast<std::size_t>(ContentCategory::unknown) + 1> seen_;
};

// Kept types stay in list order, so the first type is always at index 0.
std::vector<std::string> typesTellingTheIconApart(const JsonValue& list) {
  std::vector<std::string> kept;
  IconTypeSieve sieve;
  list.forEachElement([&](const JsonValue& element) {
    std::string type = element.string();
    if (sieve.keeps(type)) kept.push_back(std::move(type));
  });
  return kept;
}

// A document holding recent transfers, their type lists sieved as they are read.
nlohmann::json parseSievingTypes(std::string_view text) {
  IconTypeSieve sieve;
  // A fresh sieve starts at each list's element 0, so categories seen in one transfer's list never
  // drop types from the next.
  return platform::parseJsonKeepingStrings(text, "mimeTypes", [&](std::size_t index, const std::string& type) {
    if (index == 0) sieve = IconTypeSieve();
    return sieve.keeps(type);
  });
}

}  // namespace

// The same sieving parse serves all three record kinds, since each reply can carry recent
// transfers with mimeTypes lists.
nlohmann::json RecentTransfer::parseJson(std::string_view text) { return parseSievingTypes(text); }

RecentTransfer RecentTransfer::fromJson(const JsonValue& json) {
  const auto object = json.object();
  RecentTransfer transfer;
  transfer.id = object.string("id");
  transfer.title = object.string("title");
  transfer.fileCount = object.int64("fileCount");
  transfer.totalBytes = object.int64("totalBytes");
  transfer.createdAt = object.date("createdAt");
  transfer.downloadSlug = object.string("downloadSlug");
  transfer.mimeType = object.optionalString("mimeType");
  // The list is sieved again here, so a document not parsed through parseJson also yields only the
  // types that set the icon apart.
  if (auto mimeTypes = object.optional("mimeTypes")) transfer.mimeTypes = typesTellingTheIconApart(*mimeTypes);
  return transfer;
}

nlohmann::json RemoteTransferCompletion::parseJson(std::string_view text) { return parseSievingTypes(text); }

RemoteTransferCompletion RemoteTransferCompletion::fromJson(const JsonValue& json) {
  const auto object = json.object();
  // recentTransfer is optional: absent, the field stays empty.
  return {object.boolean("completed"), object.string("id"), object.string("slug"), object.boolean("isFirstTransfer"),
          object.optional("recentTransfer", &RecentTransfer::fromJson)};
}

nlohmann::json RecentTransfersResponse::parseJson(std::string_view text) { return parseSievingTypes(text); }

RecentTransfersResponse RecentTransfersResponse::fromJson(const JsonValue& json) {
  return {json.object().array("transfers", &RecentTransfer::fromJson)};
}

RemoteAPIErrorEnvelope RemoteAPIErrorEnvelope::fromJson(const JsonValue& json) {
  // The code and message sit under a required "error" object, not at the top level.
  const auto payload = json.object().required("error").object();
  return {{payload.string("code"), payload.string("message")}};
}

// The description is worked out once, here, from the case held. Only Rejected carries the
// service's own message; the other cases map to fixed texts marked for translation.
TransferAPIError::TransferAPIError(Case errorCase) : case_(std::move(errorCase)) {
  description_ = std::visit(
      [](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, Rejected>) return value.message;
        if constexpr (std::is_same_v<T, Unauthorized>) {
          return TAVREL_TRANSLATE_NOOP("Core", "Your session has expired. Please sign in again.");
        }
        if constexpr (std::is_same_v<T, InvalidResponse>) {
          return TAVREL_TRANSLATE_NOOP("Core", "Tavrel returned an unexpected upload response.");
        }
        if constexpr (std::is_same_v<T, TransportUnavailable>) {
          return TAVREL_TRANSLATE_NOOP("Core",
                                       "Tavrel is temporarily unavailable. Check your connection and retry.");
        }
      },
      case_);
}

TransferAPIError TransferAPIError::rejected(std::int64_t status, std::string code, std::string message) {
  return TransferAPIError(Rejected{status, std::move(code), std::move(message)});
}

}  // namespace tavrel
