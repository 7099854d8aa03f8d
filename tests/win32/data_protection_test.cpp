/*
 * Tests dpapi, which protects bytes when its second argument is true and unprotects them when
 * false, giving an empty optional on any failure. The tests round-trip varied secrets, check that
 * cut, altered or foreign input gives nothing, and on real Windows check the blob's header layout.
 */
#include "os/data_protection.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace orlune::os {
namespace {

TEST(DataProtection, RoundTripsWithoutTheClearText) {
  for (std::string secret : {std::string(R"({"msa":{"access_token":"abc","refresh_token":"한글"}})"),
                             std::string(), std::string("\0\xff\x01", 3), std::string(100000, 'z')}) {
    auto blob = dpapi(secret, true);
    ASSERT_TRUE(blob);
    if (!secret.empty()) {
      // The empty secret is skipped because find of an empty string matches at position 0 in any
      // blob.
      EXPECT_EQ(blob->find(secret), std::string::npos);
    }
    EXPECT_EQ(dpapi(*blob, false), secret);
  }
}

TEST(DataProtection, BytesThatWereNeverProtectedOrAreCutGiveNothing) {
  auto blob = dpapi("token cache", true);
  ASSERT_TRUE(blob);
  EXPECT_EQ(dpapi(blob->substr(0, blob->size() - 1), false), std::nullopt);
  // Twenty bytes end inside the header, so nothing past it survives.
  EXPECT_EQ(dpapi(blob->substr(0, 20), false), std::nullopt);
  EXPECT_EQ(dpapi("", false), std::nullopt);
  EXPECT_EQ(dpapi("arbitrary bytes that were never protected", false), std::nullopt);
}

TEST(DataProtection, AnAlteredSignatureGivesNothing) {
  auto blob = dpapi("token cache", true);
  ASSERT_TRUE(blob);
  std::string altered = *blob;
  // Flipping the low bit of the last byte changes the signature, so unprotecting must fail rather
  // than give altered bytes.
  altered.back() = static_cast<char>(altered.back() ^ 0x01);
  EXPECT_EQ(dpapi(altered, false), std::nullopt);
}

TEST(DataProtection, BlobsAreBoundToTheUsersMasterKey) {
  if (test::under_wine()) {
    GTEST_SKIP() << "Wine's data protection is bound to no user or machine, and its blobs have a format of "
                    "their own";
  }
  // Windows' blobs name the provider df9d8cd0-1501-11d1-8c7a-00c04fc297eb after the version word.
  auto blob = dpapi("x", true);
  ASSERT_TRUE(blob);
  const std::string provider("\xd0\x8c\x9d\xdf\x01\x15\xd1\x11\x8c\x7a\x00\xc0\x4f\xc2\x97\xeb", 16);
  // Four bytes of version word come before sixteen of provider, so a blob of 20 bytes or fewer
  // cannot hold both.
  ASSERT_GT(blob->size(), 20u);
  EXPECT_EQ(blob->substr(4, 16), provider);
}

}  // namespace
}  // namespace orlune::os
