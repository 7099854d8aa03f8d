/*
 * Checks the file digests of net/digest against known values and in-memory digests: hex SHA-1 and
 * SHA-256, Base64 SHA-512, the blocking forms that return raw bytes, and the verify functions that
 * compare a file with an expected text. Files are read in blocks of DIGEST_BLOCK_SIZE through a
 * read buffer kept between calls, and AllocationPeak scopes measure the heap taken while files are
 * hashed one after another and from many threads at once. A folder, a missing or unreadable path
 * and a stopped token each give no digest.
 */
#include "net/digest.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/allocation_peak.hpp"
#include "support/digests.hpp"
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

// Byte i is (i*7+3) mod 251, so the bytes run 3, 10, 17 and on, and every size shares the same
// prefix.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + 3) % 251);
  return bytes;
}

TEST(Digest, KnownVectors) {
  fs::path abc = make_file("abc", "abc");
  fs::path empty = make_file("empty", "");
  // These are the well-known digests of "abc"; the empty-file ones below are those of empty input.
  EXPECT_EQ(sha1_file(abc), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(sha256_file(abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha512_file_base64(abc),
            "3a81oZNherrMQXNJriBBMRLm+k6JqX6iCp7u5ktV05ohkpkqJ0/BqDa6PCOj/uu9RU1EI2Q86A4qmslPpUyknw==");
  // An empty file has the digests of empty input, not none.
  EXPECT_EQ(sha1_file(empty), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(sha256_file(empty), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha512_file_base64(empty),
            "z4PhNX7vuL3xVChQ1m2AB9Yg5AULVxXcg/SpIdNs6c5H0NE8XYXysP+DGNKHfuwvY7kxvUdBeoGlODJ6+SfaPg==");
  // The blocking forms return raw digest bytes, 20, 32 and 64 of them, where the others return
  // text.
  EXPECT_EQ(sha1_file_blocking(abc)->size(), 20u);
  EXPECT_EQ(sha256_file_blocking(abc)->size(), 32u);
  EXPECT_EQ(sha512_file_blocking(abc)->size(), 64u);
}

TEST(Digest, BlockBoundariesMatchASinglePass) {
  // One fixed value pins a size just past a block, so a fault shared by the file and in-memory
  // paths would still show.
  EXPECT_EQ(sha1_file(make_file("known", pattern(DIGEST_BLOCK_SIZE + 1))),
            "653ddeeaf4e966681017c2edd430f5752a171c57");
  // The sizes sit one below, at and one above one block, and at and past two blocks, where the
  // last partial read or an exactly filled buffer has to be handled.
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
    // A 64-byte digest is 21 groups of three plus one byte, so Base64 gives 22 × 4 = 88 characters
    // ending in "==".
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
    // Even the empty-input digest fails for a path that cannot be read, so such a path never
    // counts as an empty file.
    EXPECT_FALSE(verify_file_sha1(path, "da39a3ee5e6b4b0d3255bfef95601890afd80709")) << path;
  }
  // Removing every permission blocks reading only where file modes bind this account, so the
  // locked file is checked only there.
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
  // Only letter case is forgiven: a trailing blank or newline, a leading blank, a digest one
  // character short, another content's digest and the empty text all fail.
  for (const auto& c : cases)
    EXPECT_EQ(verify_file_sha1(abc, c.expected), c.matches) << "[" << c.expected << "]";
}

TEST(Digest, ExpectedDigestsCompareInTheirForms) {
  fs::path abc = make_file("abc", "abc");
  using crypto::DigestAlgorithm;
  const std::string base64 = test::sha512_base64("abc");
  struct Case {
    ExpectedDigest expected;
    bool matches;
  };
  // Hex is the form when none is given; a SHA-256 hex under Sha1 fails, Base64 without its "=="
  // padding fails, and the right SHA-512 digest in hex fails when declared Base64, so the form
  // must fit the text.
  std::vector<Case> cases = {
      {{DigestAlgorithm::Sha256, test::sha256_of("abc")}, true},
      {{DigestAlgorithm::Sha256, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"}, true},
      {{DigestAlgorithm::Sha1, test::sha256_of("abc")}, false},  // another algorithm's digest
      {{DigestAlgorithm::Sha512, base64, DigestForm::Base64}, true},
      {{DigestAlgorithm::Sha512, base64.substr(0, 86), DigestForm::Base64}, false},  // padding left off
      {{DigestAlgorithm::Sha512, crypto::to_hex(crypto::digest_of(DigestAlgorithm::Sha512, "abc")),
        DigestForm::Base64},
       false},
      {{DigestAlgorithm::Sha256, ""}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(verify_file(abc, c.expected), c.matches) << "[" << c.expected.text << "]";
    // digest_matches gives, on in-memory bytes, the same verdict that verify_file gives on the
    // file.
    EXPECT_EQ(digest_matches(c.expected, crypto::digest_of(c.expected.algorithm, "abc")), c.matches)
        << "[" << c.expected.text << "]";
  }
  // A missing file does not verify, even against the digest of empty input.
  EXPECT_FALSE(verify_file(test::sandbox_root() / "missing", {DigestAlgorithm::Sha1, test::sha1_of("")}));
}

// Thousands of small files once cost a cleared megabyte each: the read buffer is kept between files
// and no larger than a small file needs.
TEST(Digest, HashingFileAfterFileTakesNoBlockPerFile) {
  fs::path small = make_file("small", pattern(1000));
  {
    // The peak counts heap bytes taken from here to the end of the scope: one 1000-byte file
    // hashed before any large file has left a buffer behind.
    test::AllocationPeak peak;
    EXPECT_EQ(sha1_file_blocking(small), crypto::digest_of(crypto::DigestAlgorithm::Sha1, pattern(1000)));
    EXPECT_LT(peak.bytes(), DIGEST_BLOCK_SIZE / 8);
  }
  fs::path large = make_file("large", pattern(3 * DIGEST_BLOCK_SIZE + 5));
  const auto large_digest = sha1_file_blocking(large);  // leaves a whole block kept
  ASSERT_TRUE(large_digest);
  std::vector<fs::path> files;
  // Twenty files of 100000 to 100019 bytes, read after the large one in each of three rounds.
  for (int i = 0; i < 20; ++i) files.push_back(make_file("s" + std::to_string(i), pattern(100000 + i)));
  test::AllocationPeak peak;
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(sha1_file_blocking(large), large_digest);
    for (const fs::path& file : files) EXPECT_TRUE(sha1_file_blocking(file));
  }
  // The large file's block was kept before this peak started, so every read in the rounds has to
  // use kept buffers and allocate under a quarter block in all.
  EXPECT_LT(peak.bytes(), DIGEST_BLOCK_SIZE / 4);
}

// Kept buffers go to one hash at a time: files of every size hashed at once all come out right.
TEST(Digest, FilesHashedAtOnceEachGetTheirOwnDigest) {
  constexpr int FILES = 24;
  std::vector<fs::path> files;
  std::vector<crypto::Bytes> expected;
  for (int i = 0; i < FILES; ++i) {
    // Every fourth file is a block or more (i = 0 gives DIGEST_BLOCK_SIZE, i = 4 that plus 28),
    // the rest 5000*i+1 bytes (i = 1 gives 5001), so small and large reads run together; bytes[0]
    // = i makes each content distinct.
    std::string bytes = pattern((i % 4 == 0) ? DIGEST_BLOCK_SIZE + 7 * i : 5000 * i + 1);
    bytes[0] = static_cast<char>(i);
    files.push_back(make_file("at-once-" + std::to_string(i), bytes));
    expected.push_back(crypto::digest_of(crypto::DigestAlgorithm::Sha256, bytes));
  }
  std::vector<std::optional<crypto::Bytes>> got(FILES);
  for (int round = 0; round < 3; ++round) {
    std::vector<std::jthread> threads;
    // Each thread writes only its own slot of got, picked by its copy of i, so no lock is needed.
    for (int i = 0; i < FILES; ++i) threads.emplace_back([&, i] { got[i] = sha256_file_blocking(files[i]); });
    // Clearing the jthreads joins them all before the results are read.
    threads.clear();
    for (int i = 0; i < FILES; ++i) EXPECT_EQ(got[i], expected[i]) << i;
  }
}

// Hashing threads come and go with each batch: a batch reads into the buffers that the ended threads
// of the one before left, so threads that last one batch neither make a block each nor lose one.
TEST(Digest, BatchAfterBatchOfThreadsTakesUpTheKeptBuffers) {
  constexpr int THREADS = 8;
  constexpr int BATCHES = 20;
  fs::path file = make_file("batch", pattern(DIGEST_BLOCK_SIZE + 1));
  const auto expected = sha1_file_blocking(file);
  ASSERT_TRUE(expected);
  int batches_that_made_a_block = 0;
  for (int batch = 0; batch < BATCHES; ++batch) {
    std::vector<std::optional<crypto::Bytes>> got(THREADS);
    test::AllocationPeak peak;
    {
      std::vector<std::jthread> threads;
      for (int i = 0; i < THREADS; ++i) threads.emplace_back([&, i] { got[i] = sha1_file_blocking(file); });
    }
    // A batch whose peak reaches one block has made a fresh buffer.
    if (peak.bytes() >= DIGEST_BLOCK_SIZE) ++batches_that_made_a_block;
    for (const auto& digest : got) EXPECT_EQ(digest, expected);
  }
  // Only a batch with more hashes at once than any before needs a further block.
  EXPECT_LE(batches_that_made_a_block, THREADS);
}

TEST(Digest, AStopRequestEndsTheReadWithoutADigest) {
  fs::path file = make_file("two-blocks", pattern(2 * DIGEST_BLOCK_SIZE));
  const std::string sha1 = *sha1_file(file);
  std::stop_source running;
  // A token that is never stopped changes nothing: the digest equals the one taken without a
  // token.
  EXPECT_EQ(digest_file_blocking(crypto::DigestAlgorithm::Sha1, file, running.get_token()),
            sha1_file_blocking(file));
  EXPECT_TRUE(verify_file_sha1(file, sha1, running.get_token()));
  std::stop_source stopped;
  // The stop comes before the call, so no read runs on to a digest.
  stopped.request_stop();
  EXPECT_EQ(digest_file_blocking(crypto::DigestAlgorithm::Sha1, file, stopped.get_token()), std::nullopt);
  EXPECT_FALSE(verify_file_sha1(file, sha1, stopped.get_token()));
}

}  // namespace
}  // namespace orlune::net
