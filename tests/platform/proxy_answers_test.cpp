#include "platform/proxy_answers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace tavrel::platform {
namespace {

using namespace std::chrono_literals;

TEST(CurlProxyFromDesktopTest, TakesTheFirstProxyLibcurlSpeaks) {
  EXPECT_EQ(curlProxyFromDesktop({"direct://"}), "");
  EXPECT_EQ(curlProxyFromDesktop({}), "");
  EXPECT_EQ(curlProxyFromDesktop({"http://user:p%40ss@10.0.0.1:3128"}), "http://user:p%40ss@10.0.0.1:3128");
  EXPECT_EQ(curlProxyFromDesktop({"HTTP://[::1]:8080"}), "http://[::1]:8080");
  // GIO's SOCKS 5 sends the name to the proxy; libcurl's plain socks5 would look it up here.
  EXPECT_EQ(curlProxyFromDesktop({"socks5://h:1080", "socks4a://h:1080", "socks4://h:1080"}), "socks5h://h:1080");
  EXPECT_EQ(curlProxyFromDesktop({"socks://h:1080"}), "socks5h://h:1080");
  EXPECT_EQ(curlProxyFromDesktop({"ftp://f:21", "nonsense", "https://p:443"}), "https://p:443");
  EXPECT_EQ(curlProxyFromDesktop({"ftp://f:21", "direct://", "http://p:1"}), "");
}

TEST(EnvironmentNamesProxyForTest, ReadsTheVariablesLibcurlReads) {
  const auto with = [](std::map<std::string, std::string> variables) {
    return [variables = std::move(variables)](const char* name) -> const char* {
      const auto found = variables.find(name);
      return found == variables.end() ? nullptr : found->second.c_str();
    };
  };
  EXPECT_FALSE(environmentNamesProxyFor("http", with({{"HTTP_PROXY", "http://p:1"}, {"no_proxy", "*"}})));
  EXPECT_TRUE(environmentNamesProxyFor("http", with({{"http_proxy", "http://p:1"}})));
  EXPECT_FALSE(environmentNamesProxyFor("https", with({{"http_proxy", "http://p:1"}})));
  EXPECT_TRUE(environmentNamesProxyFor("https", with({{"HTTPS_PROXY", "http://p:1"}})));
  EXPECT_FALSE(environmentNamesProxyFor("https", with({{"https_proxy", ""}})));
  EXPECT_TRUE(environmentNamesProxyFor("http", with({{"ALL_PROXY", "socks5://p:1"}})));
  EXPECT_TRUE(environmentNamesProxyFor("https", with({{"all_proxy", "socks5://p:1"}})));
}

// A desktop whose lookups wait until the test answers them.
class HeldLookups {
 public:
  ProxyAnswers::Lookup lookup() {
    return [this](const std::string& uri, std::function<void(ProxyAnswers::Answer)> done) {
      std::lock_guard lock(mutex_);
      asked_.push_back(uri);
      held_.push_back(std::move(done));
      changed_.notify_all();
    };
  }
  bool waitForLookups(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return held_.size() >= count; });
  }
  void answer(std::size_t index, ProxyAnswers::Answer answer) {
    std::function<void(ProxyAnswers::Answer)> done;
    {
      std::lock_guard lock(mutex_);
      done = std::move(held_.at(index));
    }
    done(std::move(answer));
  }
  std::vector<std::string> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> asked_;
  std::vector<std::function<void(ProxyAnswers::Answer)>> held_;
};

constexpr ProxyAnswerTimes kPatient{30s, 60s};
const std::vector<std::string> kProxy{"http://proxy:3128"};

TEST(ProxyAnswersTest, RequestsToOneOriginAtOnceShareOneLookupAndItsAnswerIsKept) {
  HeldLookups desktop;
  ProxyAnswers answers(desktop.lookup(), kPatient);
  std::vector<std::string> got(4);
  std::vector<std::thread> requests;
  for (std::size_t i = 0; i < 3; ++i) requests.emplace_back([&, i] { got[i] = answers.proxyFor("https://a:443/"); });
  requests.emplace_back([&] { got[3] = answers.proxyFor("https://b:443/"); });
  ASSERT_TRUE(desktop.waitForLookups(2));
  const auto asked = desktop.asked();
  desktop.answer(asked[0] == "https://a:443/" ? 0 : 1, kProxy);
  desktop.answer(asked[0] == "https://a:443/" ? 1 : 0, std::vector<std::string>{"direct://"});
  for (auto& request : requests) request.join();
  EXPECT_EQ(got, (std::vector<std::string>{"http://proxy:3128", "http://proxy:3128", "http://proxy:3128", ""}));
  EXPECT_EQ(answers.proxyFor("https://a:443/"), "http://proxy:3128");
  EXPECT_EQ(desktop.asked().size(), 2u);
}

TEST(ProxyAnswersTest, AChangeOfSettingsAsksAgainAndDropsTheAnswerThenInFlight) {
  HeldLookups desktop;
  ProxyAnswers answers(desktop.lookup(), kPatient);
  std::string got;
  std::thread request([&] { got = answers.proxyFor("https://a:443/"); });
  ASSERT_TRUE(desktop.waitForLookups(1));
  answers.forget();
  // The waiting request asks again; the first answer, given for the old settings, counts for nothing.
  ASSERT_TRUE(desktop.waitForLookups(2));
  desktop.answer(0, std::vector<std::string>{"http://old:1"});
  desktop.answer(1, kProxy);
  request.join();
  EXPECT_EQ(got, "http://proxy:3128");
  EXPECT_EQ(desktop.asked().size(), 2u);
}

TEST(ProxyAnswersTest, AFailedLookupGoesDirectForTheLifetimeOfAnAnswer) {
  std::atomic<int> lookups{0};
  std::atomic<int> minutes{0};
  const auto start = std::chrono::steady_clock::now();
  ProxyAnswers answers(
      [&](const std::string&, std::function<void(ProxyAnswers::Answer)> done) {
        done(++lookups == 1 ? ProxyAnswers::Answer{} : ProxyAnswers::Answer{kProxy});
      },
      kPatient, [&] { return start + std::chrono::minutes(minutes.load()) - 1s; });
  EXPECT_EQ(answers.proxyFor("https://a:443/"), "");
  EXPECT_EQ(answers.proxyFor("https://a:443/"), "");
  EXPECT_EQ(lookups, 1);
  minutes = 1;
  EXPECT_EQ(answers.proxyFor("https://a:443/"), "http://proxy:3128");
  EXPECT_EQ(lookups, 2);
}

TEST(ProxyAnswersTest, ASlowLookupIsWaitedForOnlyUntilItsBoundAndAStopEndsTheWait) {
  HeldLookups desktop;
  ProxyAnswers answers(desktop.lookup(), ProxyAnswerTimes{50ms, 60s});
  // Past the bound the request goes direct, and so does the next while the lookup is still out.
  EXPECT_EQ(answers.proxyFor("https://a:443/"), "");
  EXPECT_EQ(answers.proxyFor("https://a:443/"), "");
  EXPECT_EQ(desktop.asked().size(), 1u);
  // Its late answer is kept.
  desktop.answer(0, kProxy);
  EXPECT_EQ(answers.proxyFor("https://a:443/"), "http://proxy:3128");

  ProxyAnswers patient(desktop.lookup(), kPatient);
  std::stop_source stop;
  std::string got = "unset";
  std::thread request([&] { got = patient.proxyFor("https://a:443/", stop.get_token()); });
  ASSERT_TRUE(desktop.waitForLookups(2));
  stop.request_stop();
  request.join();
  EXPECT_EQ(got, "");
}

}  // namespace
}  // namespace tavrel::platform
