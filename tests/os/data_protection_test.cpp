#include "os/data_protection.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/guards.hpp"
#include "test_platform.hpp"

namespace orlune::os {
namespace {

namespace fs = std::filesystem;

TEST(DataProtection, RoundTripsWithoutTheClearText) {
  // The cases are non-ASCII JSON, an empty string, NUL and 0xFF bytes (length 3 is given because
  // the literal holds a NUL), and 100000 bytes.
  for (std::string secret : {std::string(R"({"msa":{"access_token":"abc","refresh_token":"한글"}})"),
                             std::string(), std::string("\0\xff\x01", 3), std::string(100000, 'z')}) {
    auto blob = dpapi(secret, true);
    ASSERT_TRUE(blob);
    // find of an empty string returns 0, so an empty secret is skipped.
    if (!secret.empty()) {
      EXPECT_EQ(blob->find(secret), std::string::npos);
    }
    EXPECT_EQ(dpapi(*blob, false), secret);
  }
  const std::string secret = "token cache";
  // Two blobs of one secret differ, so a blob cannot be matched to its clear text by comparison.
  EXPECT_NE(dpapi(secret, true), dpapi(secret, true));  // fresh each time
}

TEST(DataProtection, BytesThatWereNeverProtectedOrAreCutOrAlteredGiveNothing) {
  auto blob = dpapi("token cache", true);
  ASSERT_TRUE(blob);
  EXPECT_EQ(dpapi(blob->substr(0, blob->size() - 1), false), std::nullopt);
  EXPECT_EQ(dpapi(blob->substr(0, 20), false), std::nullopt);
  EXPECT_EQ(dpapi("", false), std::nullopt);
  EXPECT_EQ(dpapi("arbitrary bytes that were never protected", false), std::nullopt);
  std::string altered = *blob;
  altered.back() = static_cast<char>(altered.back() ^ 0x01);
  EXPECT_EQ(dpapi(altered, false), std::nullopt);
}

// Eight threads protect at once while the key may not exist yet; each blob must open afterwards,
// so no thread's key was replaced by another's.
TEST(DataProtection, ConcurrentFirstUseAgreesOnOneKey) {
  std::vector<std::thread> threads;
  std::vector<std::optional<std::string>> blobs(8);
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { blobs[i] = dpapi("same", true); });
  for (auto& thread : threads) thread.join();
  for (const auto& blob : blobs) {
    ASSERT_TRUE(blob);
    EXPECT_EQ(dpapi(*blob, false), "same");
  }
}

#ifdef _WIN32
TEST(DataProtection, BlobsAreBoundToTheUsersMasterKey) {
  if (test::under_wine()) {
    GTEST_SKIP() << "Wine: data protection is bound to no user or machine, and its blobs have a format "
                    "of their own";
  }
  // Windows' blobs name the provider df9d8cd0-1501-11d1-8c7a-00c04fc297eb after the version word.
  auto blob = dpapi("x", true);
  ASSERT_TRUE(blob);
  const std::string provider("\xd0\x8c\x9d\xdf\x01\x15\xd1\x11\x8c\x7a\x00\xc0\x4f\xc2\x97\xeb", 16);
  // More than 20 bytes, so substr(4, 16) reads the whole field.
  ASSERT_GT(blob->size(), 20u);
  EXPECT_EQ(blob->substr(4, 16), provider);
}
#else
fs::perms mode_of(const fs::path& path) {
  // symlink_status reports the entry's own mode, not a link target's; the mask keeps the
  // permission bits only.
  return fs::symlink_status(path).permissions() & fs::perms::all;
}

TEST(DataProtection, TheStandInsKeyIsPrivateAndApartFromTheUserData) {
  ASSERT_TRUE(dpapi("x", true));
  auto key = data_protection_key_file();
  ASSERT_TRUE(key);
  EXPECT_TRUE(fs::is_regular_file(*key));
  EXPECT_EQ(fs::file_size(*key), 32u);
  EXPECT_EQ(mode_of(*key), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(mode_of(key->parent_path()), fs::perms::owner_all);
  auto user_data = fs::weakly_canonical(test::sandbox_user_data());
  auto key_path = fs::weakly_canonical(*key);
  // rfind(prefix, 0) == 0 would mean the key lies under the user data folder.
  EXPECT_NE(key_path.string().rfind(user_data.string(), 0), 0u) << key_path;
}

TEST(DataProtection, EveryAlteredByteAndAnotherUsersKeyGiveNothing) {
  const std::string secret = "token cache";
  auto blob = dpapi(secret, true);
  ASSERT_TRUE(blob);
  // Each byte is flipped in turn, so every byte of the blob must be covered by the check.
  for (std::size_t at = 0; at < blob->size(); ++at) {
    std::string flipped = *blob;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x01);
    EXPECT_EQ(dpapi(flipped, false), std::nullopt) << at;
  }

  // Another user (another key) cannot open it; unprotecting does not create a key.
  test::TempDir other_home;
  {
    // EnvGuard restores XDG_CACHE_HOME at the end of the block, after which the first key opens
    // the blob again.
    test::EnvGuard cache("XDG_CACHE_HOME", other_home.path().string());
    EXPECT_EQ(dpapi(*blob, false), std::nullopt);
    EXPECT_FALSE(fs::exists(other_home / "orlune-launcher-keys" / "data-protection.key"));
    auto theirs = dpapi(secret, true);
    ASSERT_TRUE(theirs);
    EXPECT_EQ(dpapi(*theirs, false), secret);
  }
  EXPECT_EQ(dpapi(*blob, false), secret);
}

TEST(DataProtection, RefusesAKeyOthersCanRead) {
  auto blob = dpapi("x", true);
  ASSERT_TRUE(blob);
  auto key = *data_protection_key_file();
  // With others_read added, both unprotecting and protecting fail, and the key file is not
  // rewritten.
  fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  EXPECT_EQ(dpapi(*blob, false), std::nullopt);
  EXPECT_EQ(dpapi("y", true), std::nullopt);  // and does not silently replace it
}
#endif

}  // namespace
}  // namespace orlune::os
