#include "os/data_protection.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "support/guards.hpp"

namespace orlune::os {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 0777;
}

TEST(DataProtection, RoundTripsAndKeepsTheKeyPrivateAndApart) {
  const std::string secret = R"({"msa":{"access_token":"abc","refresh_token":"한글"}})";
  auto blob = dpapi(secret, true);
  ASSERT_TRUE(blob);
  EXPECT_EQ(blob->find("access_token"), std::string::npos);
  EXPECT_EQ(dpapi(*blob, false), secret);
  EXPECT_NE(dpapi(secret, true), blob);  // a fresh nonce each time

  auto empty = dpapi("", true);
  ASSERT_TRUE(empty);
  EXPECT_EQ(dpapi(*empty, false), "");

  auto key = data_protection_key_file();
  ASSERT_TRUE(key);
  EXPECT_TRUE(fs::is_regular_file(*key));
  EXPECT_EQ(fs::file_size(*key), 32u);
  EXPECT_EQ(mode_of(*key), 0600u);
  EXPECT_EQ(mode_of(key->parent_path()), 0700u);
  auto user_data = fs::weakly_canonical(test::sandbox_user_data());
  auto key_path = fs::weakly_canonical(*key);
  EXPECT_NE(key_path.string().rfind(user_data.string(), 0), 0u) << key_path;
}

TEST(DataProtection, AlteredBlobsAndOtherKeysGiveNothing) {
  const std::string secret = "token cache";
  auto blob = dpapi(secret, true);
  ASSERT_TRUE(blob);
  for (std::size_t at = 0; at < blob->size(); ++at) {
    std::string flipped = *blob;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x01);
    EXPECT_EQ(dpapi(flipped, false), std::nullopt) << at;
  }
  EXPECT_EQ(dpapi(blob->substr(0, blob->size() - 1), false), std::nullopt);
  EXPECT_EQ(dpapi("", false), std::nullopt);
  EXPECT_EQ(dpapi("arbitrary bytes that were never protected", false), std::nullopt);

  // Another user (another key) cannot open it; unprotecting does not create a key.
  test::TempDir other_home;
  {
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
  fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  EXPECT_EQ(dpapi(*blob, false), std::nullopt);
  EXPECT_EQ(dpapi("y", true), std::nullopt);  // and does not silently replace it
}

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

}  // namespace
}  // namespace orlune::os
