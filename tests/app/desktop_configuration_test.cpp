#include "app/desktop_configuration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/temporary_directory.h"

namespace tavrel {
namespace {

using namespace desktop_configuration_error;
using Info = DesktopConfiguration::InfoDictionary;

DesktopConfigurationError errorOf(const Info& info) {
  const auto result = DesktopConfiguration::fromInfoDictionary(info);
  EXPECT_FALSE(result.hasValue());
  return result ? DesktopConfigurationError{} : result.error();
}

std::string origin(std::string_view text, bool allowsInsecureLocalhost = false) {
  const auto url = DesktopConfiguration::validatedWebAppURL(text, allowsInsecureLocalhost);
  return url ? url->toString() : "<refused>";
}

TEST(DesktopConfigurationTest, MissingAddressInEveryShape) {
  const DesktopConfigurationError missing = MissingWebAppURL{};
  EXPECT_EQ(errorOf(Info::object()), missing);
  EXPECT_EQ(errorOf(Info{{"TavrelStorageHosts", "a.example.com"}}), missing);
  EXPECT_EQ(errorOf(Info{{"TavrelWebAppURL", ""}}), missing);
  EXPECT_EQ(errorOf(Info{{"TavrelWebAppURL", 443}}), missing);
  EXPECT_EQ(errorOf(Info{{"TavrelWebAppURL", Info::array({"https://app.example.com"})}}), missing);
  // Blanks are not "empty": they are an address that fails, kept exactly as written.
  EXPECT_EQ(errorOf(Info{{"TavrelWebAppURL", "  "}}), DesktopConfigurationError{InvalidWebAppURL{"  "}});
  EXPECT_EQ(errorOf(Info{{"TavrelWebAppURL", " http://localhost:8080 \n"}}),
            DesktopConfigurationError{InvalidWebAppURL{" http://localhost:8080 \n"}});
}

TEST(DesktopConfigurationTest, AddressIsNormalisedToItsOrigin) {
  EXPECT_EQ(origin("  HTTPS://App.Example.COM:8443/ \n"), "https://app.example.com:8443");
  EXPECT_EQ(origin("https://app.example.com/"), origin("https://app.example.com"));
  EXPECT_EQ(origin("https://app.example.com"), "https://app.example.com");

  const auto configuration =
      DesktopConfiguration::fromInfoDictionary(Info{{"TavrelWebAppURL", "https://App.example.com/"}});
  ASSERT_TRUE(configuration.hasValue());
  EXPECT_EQ(configuration->webAppURL.toString(), "https://app.example.com");
  EXPECT_TRUE(configuration->storageHosts.empty());
}

TEST(DesktopConfigurationTest, AddressesThatAreRefused) {
  for (const char* text : {"http://localhost", "http://127.0.0.1:3000", "http://app.example.com",
                           "https://app.example.com/app", "https://app.example.com//", "https://app.example.com?",
                           "https://app.example.com/?a=1", "https://user@app.example.com",
                           "https://user:secret@app.example.com", "https://@app.example.com",
                           "https://app.example.com#", "https://app.example.com/#top", "https:///", "https:",
                           "ftp://app.example.com", "app.example.com", "https://app example.com"}) {
    EXPECT_EQ(origin(text), "<refused>") << text;
  }
  // The program never turns the local exception on; with it, only the two local hosts pass.
  EXPECT_EQ(origin("http://LOCALHOST:8080/", true), "http://localhost:8080");
  EXPECT_EQ(origin("http://127.0.0.1", true), "http://127.0.0.1");
  EXPECT_EQ(origin("http://app.example.com", true), "<refused>");
}

// The run command's builds take the local service's web application on plain http; the product's
// never do, and neither takes any other host over http.
TEST(DesktopConfigurationTest, LocalHttpOnlyBehindTheBuildSwitch) {
  const Info local{{"TavrelWebAppURL", "http://127.0.0.1:8443/"}, {"TavrelStorageHosts", "127.0.0.1"}};
  EXPECT_EQ(errorOf(local), DesktopConfigurationError{InvalidWebAppURL{"http://127.0.0.1:8443/"}});
  const auto allowed = DesktopConfiguration::fromInfoDictionary(local, true);
  ASSERT_TRUE(allowed.hasValue());
  EXPECT_EQ(allowed->webAppURL.toString(), "http://127.0.0.1:8443");
  EXPECT_EQ(allowed->storageHosts, std::set<std::string>{"127.0.0.1"});
  const auto remote = DesktopConfiguration::fromInfoDictionary(Info{{"TavrelWebAppURL", "http://app.example.com"}}, true);
  EXPECT_EQ(remote ? DesktopConfigurationError{} : remote.error(),
            DesktopConfigurationError{InvalidWebAppURL{"http://app.example.com"}});
}

platform::Expected<std::set<std::string>, DesktopConfigurationError> hostsOf(const Info& value) {
  return DesktopConfiguration::readStorageHosts({}, Info{{"TavrelStorageHosts", value}}, false);
}

TEST(DesktopConfigurationTest, HostListIsTrimmedLowerCasedAndDeduplicated) {
  const auto hosts = hostsOf(" uploads.example.com , UPLOADS.Example.com,,\tcdn-1.example.net\n,127.0.0.1");
  ASSERT_TRUE(hosts.hasValue());
  EXPECT_EQ(*hosts, (std::set<std::string>{"127.0.0.1", "cdn-1.example.net", "uploads.example.com"}));

  EXPECT_TRUE(hostsOf("")->empty());
  EXPECT_TRUE(hostsOf(" , ,")->empty());
  // Another type than a string counts as no list at all.
  EXPECT_TRUE(hostsOf(Info::array({"uploads.example.com"}))->empty());
  EXPECT_TRUE(hostsOf(7)->empty());
}

TEST(DesktopConfigurationTest, HostsThatAreRefused) {
  const std::string label63(63, 'a');
  EXPECT_TRUE(hostsOf(label63 + ".example.com").hasValue());
  for (const std::string& host : {std::string("localhost"), std::string("uploads..example.com"),
                                 std::string("uploads.example.com."), std::string("-uploads.example.com"),
                                 std::string("uploads-.example.com"), std::string("up_loads.example.com"),
                                 std::string("uplöads.example.com"), std::string(".example.com"),
                                 std::string(64, 'a') + ".example.com"}) {
    const auto hosts = hostsOf("good.example.com, " + host);
    ASSERT_FALSE(hosts.hasValue()) << host;
    EXPECT_EQ(hosts.error(), DesktopConfigurationError{InvalidStorageHost{host}}) << host;
  }
  // The error names the host trimmed and lower-cased, and the first bad one wins.
  EXPECT_EQ(hostsOf(" LocalHost , bad_host.example.com").error(),
            DesktopConfigurationError{InvalidStorageHost{"localhost"}});
}

TEST(DesktopConfigurationTest, EnvironmentOverridesTheListOnlyWhenSwitchedOn) {
  const DesktopConfiguration::Environment environment{{"TAVREL_STORAGE_HOSTS", "env.example.com"}};
  const Info info{{"TavrelStorageHosts", "plist.example.com"}};
  EXPECT_EQ(*DesktopConfiguration::readStorageHosts(environment, info, false), std::set<std::string>{"plist.example.com"});
  EXPECT_EQ(*DesktopConfiguration::readStorageHosts(environment, info, true), std::set<std::string>{"env.example.com"});
  const DesktopConfiguration::Environment empty{{"TAVREL_STORAGE_HOSTS", ""}};
  EXPECT_EQ(*DesktopConfiguration::readStorageHosts(empty, info, true), std::set<std::string>{"plist.example.com"});
}

TEST(DesktopConfigurationTest, ErrorDescriptions) {
  EXPECT_EQ(describe(MissingWebAppURL{}), "missingWebAppURL");
  EXPECT_EQ(describe(InvalidWebAppURL{" http://x "}), "invalidWebAppURL(\" http://x \")");
  EXPECT_EQ(describe(InvalidStorageHost{"localhost"}), "invalidStorageHost(\"localhost\")");
  EXPECT_EQ(describe(InvalidWebAppURL{"a\"b\\c\n"}), "invalidWebAppURL(\"a\\\"b\\\\c\\n\")");
}

TEST(DesktopConfigurationTest, InfoFileThatCannotBeReadIsEmpty) {
  testing::TemporaryDirectory folder;
  EXPECT_EQ(DesktopConfiguration::readInfoDictionary(folder.path() / "missing.json"), Info::object());
  EXPECT_EQ(DesktopConfiguration::readInfoDictionary(folder.writeFile("corrupt.json", "{\"TavrelWebAppURL\": ")),
            Info::object());
  EXPECT_EQ(DesktopConfiguration::readInfoDictionary(folder.writeFile("array.json", "[\"https://a.example\"]")),
            Info::object());
  const auto info = DesktopConfiguration::readInfoDictionary(
      folder.writeFile("good.json", R"({"TavrelWebAppURL": "https://app.example.com", "TavrelStorageHosts": "s3.example.com"})"));
  const auto configuration = DesktopConfiguration::fromInfoDictionary(info);
  ASSERT_TRUE(configuration.hasValue());
  EXPECT_EQ(configuration->storageHosts, std::set<std::string>{"s3.example.com"});
}

TEST(DesktopConfigurationTest, TheBuildsOwnInfoFileIsValid) {
  const auto configuration = DesktopConfiguration::load(TAVREL_BUILD_INFO_FILE);
  EXPECT_EQ(configuration.webAppURL.scheme(), "https");
}

using DesktopConfigurationDeathTest = ::testing::Test;

TEST(DesktopConfigurationDeathTest, InvalidConfigurationEndsTheProcessWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::TemporaryDirectory folder;
  const auto noAddress = folder.writeFile("none.json", R"({"TavrelWebAppURL": 1})");
  const auto localHost = folder.writeFile(
      "local.json", R"({"TavrelWebAppURL": "https://app.example.com", "TavrelStorageHosts": "localhost"})");
  const auto insecure = folder.writeFile("http.json", R"({"TavrelWebAppURL": "http://localhost"})");
  const auto failsWith = ::testing::ExitedWithCode(1);
  EXPECT_EXIT(DesktopConfiguration::load(folder.path() / "absent.json"), failsWith,
              "Invalid Tavrel web app configuration: missingWebAppURL");
  EXPECT_EXIT(DesktopConfiguration::load(noAddress), failsWith, "Invalid Tavrel web app configuration: missingWebAppURL");
  EXPECT_EXIT(DesktopConfiguration::load(localHost), failsWith,
              "Invalid Tavrel web app configuration: invalidStorageHost\\(\"localhost\"\\)");
  if (DesktopConfiguration::buildAllowsLocalHTTP()) {
    EXPECT_EQ(DesktopConfiguration::load(insecure).webAppURL.toString(), "http://localhost");
  } else {
    EXPECT_EXIT(DesktopConfiguration::load(insecure), failsWith,
                "Invalid Tavrel web app configuration: invalidWebAppURL\\(\"http://localhost\"\\)");
  }
}

TEST(DesktopConfigurationTest, AFolderAFifoOrADeepFileInItsPlaceIsAMissingConfiguration) {
  testing::TemporaryDirectory folder;
  const auto fifo = folder.path() / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Reading them used to throw out of the start (a folder) or wait for a writer forever (a FIFO).
  EXPECT_EQ(DesktopConfiguration::readInfoDictionary(folder.makeDirectory("folder.json")), Info::object());
  EXPECT_EQ(DesktopConfiguration::readInfoDictionary(fifo), Info::object());
  const std::string deep = std::string(DesktopConfiguration::maximumInfoDepth, '[') +
                           std::string(DesktopConfiguration::maximumInfoDepth, ']');
  EXPECT_EQ(DesktopConfiguration::parseInfoDictionary(R"({"TavrelWebAppURL": "https://app.example.com", "x": )" +
                                                      deep + "}"),
            Info::object());
}

}  // namespace
}  // namespace tavrel
