/*
 * Serves the loopback OAuth sign-in and the bootstrap: authorize checks the query and either
 * redirects with a code at once or shows a consent page, whose form posts to allow for the code.
 * The token endpoint then trades the code (checked by PKCE) or a refresh token for new tokens, and
 * bootstrap accepts any access token in the set. Every change to codes and tokens is built as a
 * Change and passed to keep(), which appends one numbered journal line before apply() touches
 * memory; replayJournal() applies the same lines after restoreState() on start. Test controls
 * (faults, holds, delays, counters) share mutex_ with that state.
 */
#include "local_service/sign_in_service.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "account/pkce_authorization_request.h"
#include "platform/uuid.h"

namespace tavrel::localservice {

namespace {

// authorize compares the scope parameter with this string exactly, so another order or spacing is
// refused.
const char* const allScopes = "openid offline_access account:read transfers:create transfers:read";

// Splits on '&' and then on the first '='; a pair without '=' gets an empty value, a pair whose
// name or value cannot be percent-decoded is dropped, and a repeated name keeps its last value:
// "a=1&b&a=2" gives a="2", b="".
std::map<std::string, std::string> parseForm(std::string_view text) {
  std::map<std::string, std::string> fields;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    const auto pair = text.substr(start, end - start);
    const auto equals = pair.find('=');
    const auto name = platform::percentDecode(pair.substr(0, equals));
    const auto value = equals == std::string_view::npos ? std::optional<std::string>("")
                                                        : platform::percentDecode(pair.substr(equals + 1));
    if (name && value) fields[*name] = *value;
    // Steps past the '&'; after the last pair end equals the size, so start passes it and the loop
    // stops.
    start = end + 1;
  }
  return fields;
}

// Prefix plus a new UUID, e.g. "code-" followed by the UUID text, so codes, consents and tokens
// are told apart by their prefix.
std::string fresh(std::string_view prefix) { return std::string(prefix) + platform::Uuid::generate().toString(); }

Response oauthError(int status, const char* code) {
  return Response::json(nlohmann::json{{"error", code}}.dump(), status);
}

// The answer to a change the journal could not take (the disk is full, say); nothing was changed.
constexpr const char* kNotKept = "The service could not save this change. Free some disk space and try again.";

// Answered when keep() returns false; the change was not applied, so the client may retry.
Response notKept() {
  return Response::json(nlohmann::json{{"error", "not_kept"}, {"error_description", kNotKept}}.dump(), 503);
}

// A non-JSON error page, for the token and bootstrap faults that imitate a server answering with
// HTML.
Response html(int status) {
  Response response;
  response.status = status;
  response.contentType = "text/html";
  response.body = "<html><body>Something went wrong</body></html>";
  return response;
}

}  // namespace

// One fixed account; only canInitiateTransfer varies. LocalService's profile page parses this same
// text for the name, email, workspace and role.
std::string bootstrapJSON(bool canInitiateTransfer) {
  return nlohmann::json{
      {"user", {{"id", "user-1"}, {"name", "Ada"}, {"email", "ada@example.test"}}},
      {"workspace", {{"id", "workspace-1"}, {"name", "Studio"}, {"role", "owner"}, {"kind", "team"}}},
      {"plan", {{"codename", "pro"}, {"isFreeTier", false}, {"canUpgradePlan", true}}},
      {"permissions", {{"canInitiateTransfer", canInitiateTransfer}}},
      {"features", nlohmann::json::array({{{"codename", "max_transfer_size"}, {"limitValue", "250GB"}}})},
      {"transferSettings",
       {{"defaults",
         {{"region", "eu"}, {"expiryDays", 7}, {"oneTimeDownload", false}, {"isReviewEnabled", false},
          {"filePreviewEnabled", true}}},
        {"feedback", {{"successSoundEnabled", true}, {"failureSoundEnabled", true}, {"confettiEnabled", false}}}}},
  }
      .dump();
}

// Replaces the five HTML-special characters, e.g. "a<b" becomes "a&lt;b"; the reserve is only a
// lower bound, since escapes lengthen the text.
std::string escapeHTML(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped.push_back(c);
    }
  }
  return escaped;
}

// Makes and owns a server of its own, which the destructor stops.
SignInService::SignInService()
    : ownServer_(std::make_unique<HttpsServer>()), server_(*ownServer_) {
  addRoutes();
}

// Uses a server it does not own; the caller stops it.
SignInService::SignInService(HttpsServer& server, Options options) : options_(options), server_(server) {
  addRoutes();
}

void SignInService::addRoutes() {
  // Routes whose requests may change the saved state.
  const auto changing = [this](Response (SignInService::*handle)(const RecordedRequest&)) {
    return [this, handle](const RecordedRequest& request) {
      auto answer = (this->*handle)(request);
      changed();
      return answer;
    };
  };
  server_.route("POST", "/api/auth/oauth2/authorize/allow", changing(&SignInService::allow));
  server_.route("GET", "/api/auth/oauth2/authorize", changing(&SignInService::authorize));
  server_.route("POST", "/api/auth/oauth2/token", changing(&SignInService::token));
  server_.route("POST", "/api/auth/oauth2/revoke", changing(&SignInService::revoke));
  // Bootstrap only moves counters that are not saved, so it is not wrapped.
  server_.route("GET", "/api/v1/bootstrap", [this](const RecordedRequest& request) { return bootstrap(request); });
}

// stopping_ and the release wake handlers waiting in token() or revoke(), so the owned server's
// stop is not held up by them.
SignInService::~SignInService() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  releaseTokenRequests();
  if (ownServer_) ownServer_->stop();
}

bool SignInService::isAccessTokenValid(const std::string& token) const {
  std::lock_guard lock(mutex_);
  return accessTokens_.contains(token);
}

// The snapshot and journalSeq are taken under one lock, so journalSeq names the last journal line
// the snapshot holds: a trim may drop up to it and a replay skips up to it. Pending consents are
// not saved.
nlohmann::json SignInService::savedState() const {
  std::lock_guard lock(mutex_);
  nlohmann::json codes = nlohmann::json::object();
  for (const auto& [code, pending] : codes_) {
    codes[code] = {{"challenge", pending.challenge}, {"redirectURI", pending.redirectURI}};
  }
  return nlohmann::json{{"refreshTokens", refreshTokens_},
                        {"accessTokens", accessTokens_},
                        {"codes", std::move(codes)},
                        {"journalSeq", journalSeq_}};
}

// A missing key leaves `codes` as it is; an entry lacking challenge or redirectURI throws through
// at().
void SignInService::readCodes(const nlohmann::json& object, const char* key, std::map<std::string, PendingCode>& codes) {
  const auto found = object.find(key);
  if (found == object.end()) return;
  for (const auto& [code, pending] : found->items()) {
    codes[code] = PendingCode{pending.at("challenge").get<std::string>(), pending.at("redirectURI").get<std::string>()};
  }
}

// Everything is parsed before the lock is taken, so a malformed state throws with nothing here
// changed; a missing journalSeq reads as 0.
void SignInService::restoreState(const nlohmann::json& state) {
  auto refreshTokens = state.at("refreshTokens").get<std::set<std::string>>();
  auto accessTokens = state.at("accessTokens").get<std::set<std::string>>();
  std::map<std::string, PendingCode> codes;
  // A state written before codes were kept has none, nor a journal.
  readCodes(state, "codes", codes);
  const auto journalSeq = state.value("journalSeq", std::uint64_t{0});
  std::lock_guard lock(mutex_);
  refreshTokens_ = std::move(refreshTokens);
  accessTokens_ = std::move(accessTokens);
  codes_ = std::move(codes);
  journalSeq_ = journalSeq;
}

void SignInService::setJournal(std::function<bool(std::string_view line)> journal) {
  std::lock_guard lock(mutex_);
  journal_ = std::move(journal);
}

namespace {

const char* const kCodesGiven = "codesGiven";
const char* const kCodesUsed = "codesUsed";
const char* const kAccessTokensGiven = "accessTokensGiven";
const char* const kRefreshTokensGiven = "refreshTokensGiven";
const char* const kRefreshTokensDropped = "refreshTokensDropped";

}  // namespace

// Callers hold mutex_. A line looks like {"seq":5,"codesUsed":["code-x"]}; journalSeq_ moves and
// the change applies only once the journal takes it. Without a journal the change applies
// directly.
bool SignInService::keep(const Change& change) {
  if (journal_) {
    nlohmann::json fields = nlohmann::json::object();
    for (const auto& [code, pending] : change.codesGiven) {
      fields[kCodesGiven][code] = {{"challenge", pending.challenge}, {"redirectURI", pending.redirectURI}};
    }
    const auto list = [&fields](const char* name, const std::vector<std::string>& values) {
      if (!values.empty()) fields[name] = values;
    };
    list(kCodesUsed, change.codesUsed);
    list(kAccessTokensGiven, change.accessTokensGiven);
    list(kRefreshTokensGiven, change.refreshTokensGiven);
    list(kRefreshTokensDropped, change.refreshTokensDropped);
    // The number first, as every journal line has it, so a trim need not parse the rest.
    std::string line = "{\"seq\":" + std::to_string(journalSeq_ + 1);
    // dump() begins with '{'; dropping it joins the fields onto the seq prefix. An empty change
    // writes just {"seq":N}.
    if (!fields.empty()) line += "," + fields.dump().substr(1);
    else line += "}";
    if (!journal_(line)) return false;
    ++journalSeq_;
  }
  apply(change);
  return true;
}

// Dropped refresh tokens go before given ones come in, so a token in both lists stays; codes given
// are added before used ones are erased.
void SignInService::apply(const Change& change) {
  for (const auto& [code, pending] : change.codesGiven) codes_[code] = pending;
  for (const auto& code : change.codesUsed) codes_.erase(code);
  accessTokens_.insert(change.accessTokensGiven.begin(), change.accessTokensGiven.end());
  for (const auto& token : change.refreshTokensDropped) refreshTokens_.erase(token);
  refreshTokens_.insert(change.refreshTokensGiven.begin(), change.refreshTokensGiven.end());
}

std::uint64_t SignInService::replayJournal(const std::vector<std::string>& lines) {
  std::lock_guard lock(mutex_);
  for (std::size_t number = 0; number < lines.size(); ++number) {
    try {
      const auto entry = nlohmann::json::parse(lines[number]);
      const auto seq = entry.at("seq").get<std::uint64_t>();
      if (seq <= journalSeq_) continue;  // state.json holds it already
      Change change;
      readCodes(entry, kCodesGiven, change.codesGiven);
      const auto list = [&entry](const char* name) {
        return entry.value(name, nlohmann::json::array()).get<std::vector<std::string>>();
      };
      change.codesUsed = list(kCodesUsed);
      change.accessTokensGiven = list(kAccessTokensGiven);
      change.refreshTokensGiven = list(kRefreshTokensGiven);
      change.refreshTokensDropped = list(kRefreshTokensDropped);
      apply(change);
      journalSeq_ = seq;
    } catch (const std::exception& error) {
      throw std::runtime_error("line " + std::to_string(number + 1) + ": " + error.what());
    }
  }
  return journalSeq_;
}

void SignInService::setChangeObserver(std::function<void()> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

// The observer is copied under the lock and called outside it, so it may take locks of its own
// without mutex_ held.
void SignInService::changed() {
  std::function<void()> observer;
  {
    std::lock_guard lock(mutex_);
    observer = observer_;
  }
  if (observer) observer();
}

// Throws when the journal refuses the line; the token is then in neither the journal nor memory.
std::string SignInService::issueRefreshToken() {
  std::lock_guard lock(mutex_);
  auto token = fresh("refresh-");
  Change change;
  change.refreshTokensGiven.push_back(token);
  if (!keep(change)) throw std::runtime_error("the journal did not take the refresh token");
  return token;
}

bool SignInService::isRefreshTokenValid(const std::string& token) const {
  std::lock_guard lock(mutex_);
  return refreshTokens_.contains(token);
}

std::vector<std::string> SignInService::revokedTokens() const {
  std::lock_guard lock(mutex_);
  return revoked_;
}

void SignInService::setAccessTokenLifetime(double seconds) {
  std::lock_guard lock(mutex_);
  lifetime_ = seconds;
}

void SignInService::setCanInitiateTransfer(bool allowed) {
  std::lock_guard lock(mutex_);
  canInitiateTransfer_ = allowed;
}

// A count of 0 keeps the fault until it is set again; n faults the next n token requests (see
// takeTokenFault).
void SignInService::failTokenRequests(TokenFault fault, std::size_t count) {
  std::lock_guard lock(mutex_);
  tokenFault_ = fault;
  tokenFaultCount_ = count;
}

// The next `count` bootstraps get 401 before any other check.
void SignInService::rejectBootstraps(std::size_t count) {
  std::lock_guard lock(mutex_);
  rejectedBootstraps_ = count;
}

void SignInService::failBootstraps(int status) {
  std::lock_guard lock(mutex_);
  bootstrapStatus_ = status;
}

std::size_t SignInService::tokenRequestCount(std::string_view grantType) const {
  std::lock_guard lock(mutex_);
  const auto found = tokenRequests_.find(std::string(grantType));
  return found == tokenRequests_.end() ? 0 : found->second;
}

std::size_t SignInService::bootstrapRequestCount() const {
  std::lock_guard lock(mutex_);
  return bootstrapRequests_;
}

std::size_t SignInService::revokeRequestCount() const {
  std::lock_guard lock(mutex_);
  return revokeRequests_;
}

// Duplicate query names keep their last value. Each parameter must match exactly; an S256
// challenge is the unpadded base64url of a SHA-256 digest, hence its 43 characters.
Response SignInService::authorize(const RecordedRequest& request) {
  platform::Url url = server_.url("/");
  url.setQuery(request.query);
  std::map<std::string, std::string> items;
  for (const auto& item : url.queryItems()) items[item.name] = item.value.value_or("");
  if (items["response_type"] != "code" || items["client_id"] != "tavrel-macos" ||
      items["code_challenge_method"] != "S256" || items["code_challenge"].size() != 43 || items["state"].empty() ||
      items["redirect_uri"] != "com.tavrel.macos:/oauth/callback" || items["scope"] != allScopes ||
      items["resource"] != server_.url("/api").toString()) {
    return Response::json(R"({"error":"invalid_request"})", 400);
  }
  // Without a consent page the code is issued at once, under the lock that keep() needs.
  if (!options_.asksUser) {
    std::lock_guard lock(mutex_);
    return redirectWithCode(items["code_challenge"], items["redirect_uri"], items["state"]).value_or(notKept());
  }

  // Consents live only in memory, since savedState() leaves them out: after a restart their page
  // answers as expired.
  const auto consent = fresh("consent-");
  {
    std::lock_guard lock(mutex_);
    consents_[consent] = PendingConsent{items["code_challenge"], items["redirect_uri"], items["state"]};
  }
  Response page;
  page.contentType = "text/html; charset=utf-8";
  page.body = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Sign in to Tavrel</title>
<style>body{font-family:sans-serif;max-width:32em;margin:4em auto;line-height:1.5}
button{font-size:1.1em;padding:.4em 1.6em}</style></head>
<body><h1>Sign in to Tavrel</h1>
<p>Tavrel for desktop asks to use your account )" +
              escapeHTML("ada@example.test") + R"( to send files.</p>
<p><small>This is the local service for development, not the real web service.</small></p>
<form method="post" action="/api/auth/oauth2/authorize/allow">
<input type="hidden" name="request" value=")" +
              escapeHTML(consent) + R"(">
<button type="submit" id="allow">Allow</button>
</form></body></html>
)";
  return page;
}

Response SignInService::allow(const RecordedRequest& request) {
  const auto fields = parseForm(request.body);
  const auto id = fields.find("request");
  std::lock_guard lock(mutex_);
  const auto consent = id == fields.end() ? consents_.end() : consents_.find(id->second);
  if (consent == consents_.end()) {
    Response page;
    page.status = 400;
    page.contentType = "text/html; charset=utf-8";
    page.body = "<!doctype html><html><body><h1>This sign-in request has expired.</h1>"
                "<p>Start signing in again from Tavrel.</p></body></html>\n";
    return page;
  }
  // The consent is erased only after the code is kept, so a failed journal write leaves it open
  // for another Allow.
  auto answer = redirectWithCode(consent->second.challenge, consent->second.redirectURI, consent->second.state);
  if (!answer) {
    // The page stays open to a second "Allow" once there is room.
    Response page;
    page.status = 503;
    page.contentType = "text/html; charset=utf-8";
    page.body = "<!doctype html><html><body><h1>" + escapeHTML(kNotKept) + "</h1></body></html>\n";
    return page;
  }
  consents_.erase(consent);  // one answer per page
  // See Other: the browser follows with a GET, whatever the form's method.
  answer->status = 303;
  return *answer;
}

std::optional<Response> SignInService::redirectWithCode(const std::string& challenge, const std::string& redirectURI,
                                                        const std::string& state) {
  const auto code = fresh("code-");
  Change change;
  change.codesGiven[code] = PendingCode{challenge, redirectURI};
  if (!keep(change)) return std::nullopt;
  const auto location = platform::Url::parse(redirectURI)->withQueryItems({
      {"code", code},
      {"state", state},
      {"iss", server_.url("/api/auth").toString()},
  });
  return Response::redirect(302, location.toString());
}

// Called under mutex_. With a count of 2, the first call takes it to 1, the second to 0 and clears
// the fault, and the third returns nothing; a count of 0 never clears it.
std::optional<SignInService::TokenFault> SignInService::takeTokenFault() {
  if (!tokenFault_) return std::nullopt;
  const auto fault = tokenFault_;
  if (tokenFaultCount_ > 0 && --tokenFaultCount_ == 0) tokenFault_.reset();
  return fault;
}

void SignInService::setRevokeDelay(std::chrono::milliseconds delay) {
  {
    std::lock_guard lock(mutex_);
    revokeDelay_ = delay;
  }
  released_.notify_all();
}

void SignInService::holdTokenRequests() {
  std::lock_guard lock(mutex_);
  holding_ = true;
}

void SignInService::releaseTokenRequests() {
  {
    std::lock_guard lock(mutex_);
    holding_ = false;
  }
  released_.notify_all();
}

// The request is counted before the hold, so a test can see a held request; the wait releases
// mutex_ until releaseTokenRequests(). Faults other than the four error ones pass through and
// shape the answer in issueTokens().
Response SignInService::token(const RecordedRequest& request) {
  auto fields = parseForm(request.body);
  std::unique_lock lock(mutex_);
  ++tokenRequests_[fields["grant_type"]];
  released_.wait(lock, [&] { return !holding_; });
  const auto fault = takeTokenFault();
  if (fault == TokenFault::invalidGrant) return oauthError(400, "invalid_grant");
  if (fault == TokenFault::invalidRequest) return oauthError(400, "invalid_request");
  if (fault == TokenFault::unauthorized) return html(401);
  if (fault == TokenFault::serverError) return html(500);

  if (request.header("Content-Type") != "application/x-www-form-urlencoded" || fields["client_id"] != "tavrel-macos" ||
      fields["resource"] != server_.url("/api").toString()) {
    return oauthError(400, "invalid_request");
  }
  Change change;
  if (fields["grant_type"] == "authorization_code") {
    const auto pending = codes_.find(fields["code"]);
    if (pending == codes_.end()) return oauthError(400, "invalid_grant");
    const auto expected = pending->second;
    // The code is used up even when the checks below fail; if that cannot be journaled, the answer
    // is 503 and the code stays usable.
    change.codesUsed.push_back(pending->first);  // single use, whatever happens next
    if (fields["redirect_uri"] != expected.redirectURI ||
        PKCEAuthorizationRequest::challenge(fields["code_verifier"]) != expected.challenge) {
      return keep(change) ? oauthError(400, "invalid_grant") : notKept();
    }
    return issueTokens(fault, std::move(change));
  }
  if (fields["grant_type"] == "refresh_token") {
    // Rotation: the presented refresh token is dropped in the same change that issues its
    // successor.
    if (!refreshTokens_.contains(fields["refresh_token"])) return oauthError(400, "invalid_grant");
    change.refreshTokensDropped.push_back(fields["refresh_token"]);
    return issueTokens(fault, std::move(change));
  }
  return oauthError(400, "unsupported_grant_type");
}

// Called from token() with mutex_ held, as keep() needs. With noRefreshToken the answer carries no
// refresh token, and none is stored.
Response SignInService::issueTokens(const std::optional<TokenFault>& fault, Change change) {
  const auto access = fresh("access-");
  const auto refresh = fresh("refresh-");
  change.accessTokensGiven.push_back(access);
  if (fault != TokenFault::noRefreshToken) change.refreshTokensGiven.push_back(refresh);
  // The old refresh token goes, and the new ones come, in one line: a kill between them would
  // otherwise leave the program holding a token the service has forgotten, or both working.
  if (!keep(change)) return notKept();
  nlohmann::json body{{"access_token", access},
                      {"token_type", fault == TokenFault::lowerCaseBearer ? "bearer"
                                     : fault == TokenFault::otherTokenType ? "mac"
                                                                            : "Bearer"},
                      {"expires_in", lifetime_},
                      {"scope", fault == TokenFault::missingScope ? "openid offline_access account:read transfers:read"
                                                                   : "transfers:read  openid transfers:create extra "
                                                                     "account:read offline_access"}};
  if (fault != TokenFault::noRefreshToken) body["refresh_token"] = refresh;
  return Response::json(body.dump());
}

// Waits up to revokeDelay_, waking early once stopping_ is set or the delay is set to 0, whose
// setter notifies released_; a zero delay does not wait at all. An unknown token is still answered
// {} and listed in revoked_, but only a known one is journaled.
Response SignInService::revoke(const RecordedRequest& request) {
  auto fields = parseForm(request.body);
  std::unique_lock lock(mutex_);
  ++revokeRequests_;
  released_.wait_for(lock, revokeDelay_, [&] { return stopping_ || revokeDelay_ == std::chrono::milliseconds(0); });
  if (fields["client_id"] != "tavrel-macos" || fields["token_type_hint"] != "refresh_token") {
    return oauthError(400, "invalid_request");
  }
  if (refreshTokens_.contains(fields["token"])) {
    Change change;
    change.refreshTokensDropped.push_back(fields["token"]);
    if (!keep(change)) return notKept();
  }
  revoked_.push_back(fields["token"]);
  return Response::json("{}");
}

// Checked in this order: count, queued rejections, forced status, then a case-sensitive "Bearer "
// prefix (rfind at 0 tests the start) followed by a token in the access set.
Response SignInService::bootstrap(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  ++bootstrapRequests_;
  if (rejectedBootstraps_ > 0) {
    --rejectedBootstraps_;
    return Response::json(R"({"error":"unauthorized"})", 401);
  }
  if (bootstrapStatus_ != 200) return html(bootstrapStatus_);
  const auto authorization = request.header("Authorization").value_or("");
  const std::string prefix = "Bearer ";
  if (authorization.rfind(prefix, 0) != 0 || !accessTokens_.contains(authorization.substr(prefix.size()))) {
    return Response::json(R"({"error":"unauthorized"})", 401);
  }
  return Response::json(bootstrapJSON(canInitiateTransfer_));
}

}  // namespace tavrel::localservice
