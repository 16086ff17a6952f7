/*
 * Checks that the sign-in service refuses any change its journal cannot record, answering 503
 * "not_kept" and leaving codes and refresh tokens as they were. The fixture's journal callback
 * either stores each line or, when told to refuse, drops it. Helpers send requests to the
 * service's own server, run a PKCE authorization, take the code from the redirect and post token
 * forms. The test goes authorize, exchange, refresh, revoke, then rebuilds a fresh service from
 * the kept lines.
 */
#include "local_service/sign_in_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include <nlohmann/json.hpp>

#include "account/oauth_configuration.h"
#include "account/pkce_authorization_request.h"
#include "support/stand_in_service.h"

namespace tavrel {
namespace {

using localservice::SignInService;
using nlohmann::json;

// The sign-in service on a server of its own, with a journal that keeps its lines or, told to,
// refuses them as a full disk would.
class SignInServiceTest : public ::testing::Test {
 protected:
  SignInServiceTest() {
    // The callback runs on the server's threads, so the mutex guards lines and refuses against the
    // test thread; returning false tells the service the line was not kept.
    service.setJournal([this](std::string_view line) {
      std::lock_guard lock(mutex);
      if (refuses) return false;
      lines.emplace_back(line);
      return true;
    });
  }

  platform::HttpResponse call(const std::string& method, const std::string& pathAndQuery, std::string form = {}) {
    platform::HttpRequest request;
    request.method = method;
    request.url = service.server().url(pathAndQuery);
    // Only a non-empty form gets a Content-Type and body; the authorize GET sends neither.
    if (!form.empty()) {
      request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
      request.body = std::move(form);
    }
    auto response = session->send(request);
    EXPECT_TRUE(response.hasValue());
    // On a transport failure the EXPECT records it and a default response comes back, so the
    // caller's status checks fail rather than crash.
    return response ? *response : platform::HttpResponse{};
  }
  OAuthConfiguration configuration() const { return {service.webAppURL()}; }
  platform::HttpResponse authorize(const PKCEAuthorizationRequest& pkce) {
    const auto url = *configuration().authorizationURL(pkce.state, pkce.codeChallenge);
    // Only the path and query of the authorization URL are kept; call puts them onto the test
    // server's URL.
    return call("GET", url.path() + "?" + url.query().value_or(""));
  }
  static std::string codeOf(const platform::HttpResponse& redirect) {
    // The "x:" fallback means a redirect without Location yields no query items and so an empty
    // code, which the ASSERT after authorize catches.
    for (const auto& item : platform::Url::parse(redirect.header("Location").value_or("x:"))->queryItems()) {
      if (item.name == "code") return item.value.value_or("");
    }
    return {};
  }
  platform::HttpResponse token(std::vector<std::pair<std::string, std::string>> fields) {
    // Each token request gets client_id and resource appended; values are percent-encoded so a
    // token holding '&' or '=' cannot split the form.
    fields.emplace_back("client_id", "tavrel-macos");
    fields.emplace_back("resource", configuration().resource());
    std::string form;
    for (const auto& [name, value] : fields) {
      form += (form.empty() ? "" : "&") + name + "=" +
              platform::percentEncode(value, platform::CharacterSet::unreserved());
    }
    return call("POST", "/api/auth/oauth2/token", form);
  }
  void refuse(bool value) {
    std::lock_guard lock(mutex);
    refuses = value;
  }

  SignInService service;
  std::shared_ptr<platform::HttpTransport> session = testing::makeStandInSession();
  std::mutex mutex;
  std::vector<std::string> lines;
  bool refuses = false;
};

// A change of the sign-ins that the journal cannot take (a full disk) is answered 503 "not_kept"
// and not made: the code, the refresh token being used or revoked stay as they were, and no token
// is handed out that a restart would forget. What the journal took rebuilds the same state.
TEST_F(SignInServiceTest, AChangeTheJournalCannotTakeIsNotMadeAndAnswered503) {
  // The journal refuses only for the one request and is restored before the checks, so the retry
  // that follows can be kept.
  const auto refused = [&](auto request) {
    refuse(true);
    const platform::HttpResponse answer = request();
    refuse(false);
    EXPECT_EQ(answer.status, 503) << answer.body;
    EXPECT_THAT(answer.body, ::testing::HasSubstr("\"not_kept\""));
  };
  const auto pkce = *PKCEAuthorizationRequest::make();
  refused([&] { return authorize(pkce); });
  const auto code = codeOf(authorize(pkce));
  ASSERT_FALSE(code.empty());
  const std::vector<std::pair<std::string, std::string>> exchange{{"grant_type", "authorization_code"},
                                                                  {"code", code},
                                                                  {"redirect_uri", "com.tavrel.macos:/oauth/callback"},
                                                                  {"code_verifier", pkce.codeVerifier}};
  refused([&] { return token(exchange); });
  const auto signedIn = token(exchange);
  // A 200 here shows the refused exchange left the code unused.
  ASSERT_EQ(signedIn.status, 200) << "the refused exchange left the code unused";
  const auto first = json::parse(signedIn.body).at("refresh_token").get<std::string>();

  const std::vector<std::pair<std::string, std::string>> refresh{{"grant_type", "refresh_token"}, {"refresh_token", first}};
  refused([&] { return token(refresh); });
  EXPECT_TRUE(service.isRefreshTokenValid(first));
  const auto refreshed = token(refresh);
  ASSERT_EQ(refreshed.status, 200);
  const auto second = json::parse(refreshed.body).at("refresh_token").get<std::string>();
  // The successful refresh rotates the token, so the first one stops being valid.
  EXPECT_FALSE(service.isRefreshTokenValid(first));

  const auto revoke = [&] {
    return call("POST", "/api/auth/oauth2/revoke",
                "client_id=tavrel-macos&token_type_hint=refresh_token&token=" + second);
  };
  refused(revoke);
  EXPECT_TRUE(service.isRefreshTokenValid(second));
  EXPECT_EQ(revoke().status, 200);
  EXPECT_FALSE(service.isRefreshTokenValid(second));

  SignInService rebuilt;
  // The lock keeps a late server write from changing lines while they are replayed.
  std::lock_guard lock(mutex);
  // The replay count equals lines.size(), so every kept line is applied.
  EXPECT_EQ(rebuilt.replayJournal(lines), lines.size());
  EXPECT_EQ(rebuilt.savedState(), service.savedState());
}

}  // namespace
}  // namespace tavrel
