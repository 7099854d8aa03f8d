#include "net/digest.hpp"

#include <gtest/gtest.h>

#include "support/guards.hpp"
#include "support/platform_facts.hpp"

namespace orlune::net {
namespace {

namespace fs = std::filesystem;

fs::path make_file(const std::string& name, std::string_view bytes) {
  fs::path file = test::sandbox_root() / "files" / name;
  test::write_file(file, bytes);
  return file;
}

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + 3) % 251);
  return bytes;
}

TEST(Digest, KnownVectors) {
  fs::path abc = make_file("abc", "abc");
  fs::path empty = make_file("empty", "");
  EXPECT_EQ(sha1_file(abc), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(sha256_file(abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha512_file_base64(abc),
            "3a81oZNherrMQXNJriBBMRLm+k6JqX6iCp7u5ktV05ohkpkqJ0/BqDa6PCOj/uu9RU1EI2Q86A4qmslPpUyknw==");
  // An empty file has the digests of empty input, not none.
  EXPECT_EQ(sha1_file(empty), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(sha256_file(empty), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha512_file_base64(empty),
            "z4PhNX7vuL3xVChQ1m2AB9Yg5AULVxXcg/SpIdNs6c5H0NE8XYXysP+DGNKHfuwvY7kxvUdBeoGlODJ6+SfaPg==");
  EXPECT_EQ(sha1_file_blocking(abc)->size(), 20u);
  EXPECT_EQ(sha256_file_blocking(abc)->size(), 32u);
  EXPECT_EQ(sha512_file_blocking(abc)->size(), 64u);
}

TEST(Digest, BlockBoundariesMatchASinglePass) {
  EXPECT_EQ(sha1_file(make_file("known", pattern(DIGEST_BLOCK_SIZE + 1))),
            "653ddeeaf4e966681017c2edd430f5752a171c57");
  for (std::size_t size : {DIGEST_BLOCK_SIZE - 1, DIGEST_BLOCK_SIZE, DIGEST_BLOCK_SIZE + 1,
                           2 * DIGEST_BLOCK_SIZE, 2 * DIGEST_BLOCK_SIZE + 17}) {
    std::string bytes = pattern(size);
    fs::path file = make_file(std::to_string(size), bytes);
    for (auto algorithm :
         {crypto::DigestAlgorithm::Sha1, crypto::DigestAlgorithm::Sha256, crypto::DigestAlgorithm::Sha512}) {
      EXPECT_EQ(digest_file_blocking(algorithm, file), crypto::digest_of(algorithm, bytes)) << size;
    }
    auto base64 = sha512_file_base64(file);
    ASSERT_TRUE(base64);
    EXPECT_EQ(base64->size(), 88u);
    EXPECT_TRUE(base64->ends_with("=="));
  }
}

TEST(Digest, NoDigestForWhatIsNoReadableFile) {
  fs::path folder = test::sandbox_root() / "a-folder";
  fs::create_directories(folder);
  fs::path missing = test::sandbox_root() / "missing";
  fs::path locked = make_file("locked", "abc");
  fs::permissions(locked, fs::perms::none);
  for (const fs::path& path : {folder, missing}) {
    EXPECT_EQ(sha1_file(path), std::nullopt) << path;
    EXPECT_EQ(sha256_file(path), std::nullopt) << path;
    EXPECT_EQ(sha512_file_base64(path), std::nullopt) << path;
    EXPECT_FALSE(verify_file_sha1(path, "da39a3ee5e6b4b0d3255bfef95601890afd80709")) << path;
  }
  if (test::modes_stop_this_user()) {
    EXPECT_EQ(sha1_file(locked), std::nullopt);
  }
}

TEST(Digest, VerifySha1IgnoresCaseButNothingElse) {
  fs::path abc = make_file("abc", "abc");
  struct Case {
    std::string expected;
    bool matches;
  };
  std::vector<Case> cases = {
      {"a9993e364706816aba3e25717850c26c9cd0d89d", true},
      {"A9993E364706816ABA3E25717850C26C9CD0D89D", true},
      {"a9993e364706816aba3e25717850c26c9cd0d89d ", false},
      {"a9993e364706816aba3e25717850c26c9cd0d89d\n", false},
      {" a9993e364706816aba3e25717850c26c9cd0d89d", false},
      {"a9993e364706816aba3e25717850c26c9cd0d89", false},
      {"da39a3ee5e6b4b0d3255bfef95601890afd80709", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(verify_file_sha1(abc, c.expected), c.matches) << "[" << c.expected << "]";
}

TEST(Digest, AStopRequestEndsTheReadWithoutADigest) {
  fs::path file = make_file("two-blocks", pattern(2 * DIGEST_BLOCK_SIZE));
  const std::string sha1 = *sha1_file(file);
  std::stop_source running;
  EXPECT_EQ(digest_file_blocking(crypto::DigestAlgorithm::Sha1, file, running.get_token()),
            sha1_file_blocking(file));
  EXPECT_TRUE(verify_file_sha1(file, sha1, running.get_token()));
  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_EQ(digest_file_blocking(crypto::DigestAlgorithm::Sha1, file, stopped.get_token()), std::nullopt);
  EXPECT_FALSE(verify_file_sha1(file, sha1, stopped.get_token()));
}

}  // namespace
}  // namespace orlune::net
