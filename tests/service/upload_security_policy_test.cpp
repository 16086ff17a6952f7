#include "service/upload_security_policy.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

using platform::Url;

std::optional<UploadPolicyViolation> violationFor(const UploadSecurityPolicy& policy, std::string_view text) {
  auto url = Url::parse(text);
  if (!url) return UploadPolicyViolation::insecureStorageDestination;  // unparseable never gets this far
  auto checked = policy.validateStorageURL(*url);
  if (checked) {
    EXPECT_EQ(checked.value(), *url);
    return std::nullopt;
  }
  return checked.error();
}

TEST(UploadSecurityPolicyTest, DefaultPolicyAcceptsAnyHttpsHostAndRefusesPlainHttp) {
  const auto& policy = UploadSecurityPolicy::defaultPolicy();
  EXPECT_EQ(violationFor(policy, "https://bucket.storage.example/key?sig=1"), std::nullopt);
  EXPECT_EQ(violationFor(policy, "http://localhost/key"), UploadPolicyViolation::insecureStorageDestination);
  EXPECT_EQ(violationFor(policy, "http://bucket.storage.example/key"),
            UploadPolicyViolation::insecureStorageDestination);
  EXPECT_EQ(policy.minimumPartSize, 5'242'880);
  EXPECT_EQ(policy.maximumPartSize, 536'870'912);
  EXPECT_EQ(policy.maximumPartCount, 10'000);
  EXPECT_FALSE(policy.allowsInsecureLoopbackStorage);
}

TEST(UploadSecurityPolicyTest, ListedHostsAreComparedWithoutLetterCaseAndLoopbackAlwaysPassesOverHttps) {
  UploadSecurityPolicy policy;
  policy.allowedStorageHosts = {"uploads.storage.example"};
  EXPECT_EQ(violationFor(policy, "https://UPLOADS.Storage.Example/part"), std::nullopt);
  EXPECT_EQ(violationFor(policy, "https://evil.example/part"), UploadPolicyViolation::untrustedStorageHost);
  EXPECT_EQ(violationFor(policy, "https://uploads.storage.example.evil.example/part"),
            UploadPolicyViolation::untrustedStorageHost);
  EXPECT_EQ(violationFor(policy, "https://127.0.0.1:8443/part"), std::nullopt);
  EXPECT_EQ(violationFor(policy, "https://user:secret@evil.example/part"),
            UploadPolicyViolation::untrustedStorageHost);
}

TEST(UploadSecurityPolicyTest, LoopbackAllowanceOpensPlainHttpOnlyForLoopbackHosts) {
  UploadSecurityPolicy policy;
  policy.allowsInsecureLoopbackStorage = true;
  EXPECT_EQ(violationFor(policy, "http://[::1]:8080/part"), std::nullopt);
  EXPECT_EQ(violationFor(policy, "http://LOCALHOST/part"), std::nullopt);
  EXPECT_EQ(violationFor(policy, "http://127.0.0.1/part"), std::nullopt);
  EXPECT_EQ(violationFor(policy, "http://127.0.0.2/part"), UploadPolicyViolation::insecureStorageDestination);
  EXPECT_EQ(violationFor(policy, "http://storage.example/part"), UploadPolicyViolation::insecureStorageDestination);
}

TEST(UploadSecurityPolicyTest, OtherSchemesAndAddressesWithoutHostAreRefused) {
  const auto& policy = UploadSecurityPolicy::defaultPolicy();
  EXPECT_EQ(violationFor(policy, "ftp://storage.example/part"), UploadPolicyViolation::insecureStorageDestination);
  EXPECT_EQ(violationFor(policy, "file:///etc/passwd"), UploadPolicyViolation::insecureStorageDestination);
  EXPECT_EQ(violationFor(policy, "https:///no-host"), UploadPolicyViolation::insecureStorageDestination);
  EXPECT_EQ(violationFor(policy, "mailto:someone@storage.example"),
            UploadPolicyViolation::insecureStorageDestination);
  EXPECT_EQ(policy.validateStorageURL(Url{}).error(), UploadPolicyViolation::insecureStorageDestination);
}

TEST(UploadSecurityPolicyTest, AddressesCarryingCredentialsAreRefusedEvenForListedHosts) {
  UploadSecurityPolicy policy;
  policy.allowedStorageHosts = {"storage.example"};
  EXPECT_EQ(violationFor(policy, "https://user:secret@storage.example/part"),
            UploadPolicyViolation::insecureStorageDestination);
  EXPECT_EQ(violationFor(policy, "https://user@storage.example/part"), UploadPolicyViolation::insecureStorageDestination);
  EXPECT_EQ(violationFor(policy, "https://storage.example/part"), std::nullopt);
}

TEST(UploadSecurityPolicyTest, SignedHeadersPassOnlyFromTheListOrTheStorageVendorPrefixes) {
  for (const char* allowed : {"Content-Type", "content-type", "CONTENT-TYPE", "Cache-Control", "Content-Disposition",
                              "Content-Encoding", "Content-Language", "Content-MD5", "Expires", "If-Match",
                              "If-None-Match", "X-Amz-Date", "x-amz-server-side-encryption", "X-GOOG-meta-a",
                              "x-ms-blob-type", "x-oss-acl", "x-obs-acl"}) {
    EXPECT_TRUE(UploadSecurityPolicy::allowsSignedHeader(allowed)) << allowed;
  }
  for (const char* dropped : {"Authorization", "Host", "x-goog", "x-amz", "Cookie", "Content-Length",
                              "Transfer-Encoding", "Connection", "x-amzdate", ""}) {
    EXPECT_FALSE(UploadSecurityPolicy::allowsSignedHeader(dropped)) << dropped;
  }
}

TEST(UploadSecurityPolicyTest, PartLayoutsAtAndBeyondTheLimits) {
  const auto& policy = UploadSecurityPolicy::defaultPolicy();
  constexpr std::int64_t mib = 1024 * 1024;
  EXPECT_EQ(policy.partCount(5'242'880, 10 * mib).value(), 2);
  EXPECT_EQ(policy.partCount(5'242'880, 10 * mib + 1).value(), 3);
  EXPECT_EQ(policy.partCount(536'870'912, 1).value(), 1);
  EXPECT_EQ(policy.partCount(5'242'880, 5'242'880LL * 10'000).value(), 10'000);

  EXPECT_EQ(policy.partCount(5'242'879, 10 * mib).error(), UploadPolicyViolation::unsupportedPartSize);
  EXPECT_EQ(policy.partCount(536'870'913, 10 * mib).error(), UploadPolicyViolation::unsupportedPartSize);
  EXPECT_EQ(policy.partCount(std::nullopt, 10 * mib).error(), UploadPolicyViolation::unsupportedPartSize);
  EXPECT_EQ(policy.partCount(5'242'880, 0).error(), UploadPolicyViolation::unsupportedPartSize);
  EXPECT_EQ(policy.partCount(5'242'880, 5'242'880LL * 10'000 + 1).error(),
            UploadPolicyViolation::unsupportedPartSize);
}

TEST(UploadSecurityPolicyTest, ViolationsAreDistinctValuesWithOneText) {
  EXPECT_NE(UploadPolicyViolation::insecureStorageDestination, UploadPolicyViolation::untrustedStorageHost);
  for (auto violation : {UploadPolicyViolation::insecureStorageDestination, UploadPolicyViolation::untrustedStorageHost,
                         UploadPolicyViolation::unsupportedPartSize}) {
    EXPECT_EQ(errorDescription(violation), "Tavrel refused an unsafe upload instruction from the server.");
  }
  UploadSecurityPolicy listed;
  listed.allowedStorageHosts = {"a.example"};
  EXPECT_NE(listed, UploadSecurityPolicy::defaultPolicy());
}

}  // namespace
}  // namespace tavrel
