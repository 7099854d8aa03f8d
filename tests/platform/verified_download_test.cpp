#include <gtest/gtest.h>

#include "net/download.hpp"

#include <fmt/format.h>

#include <chrono>
#include <fstream>

#ifdef _WIN32
#include <windows.h>
#endif

#include "os/os.hpp"
#include "platform/verified_download.hpp"
#include "support/blocked_folder.hpp"
#include "support/digests.hpp"
#include "support/fake_server.hpp"
#include "support/guards.hpp"

namespace orlune::platform {
namespace {

namespace fs = std::filesystem;
using test::FakeResponse;
using test::FakeServer;

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

class VerifiedDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    net::set_retry_wait_for_test(
        [this](std::chrono::seconds wait, std::stop_token) { waits_.push_back(wait.count()); });
  }

  std::vector<long> waits_;
  test::TempDir dir_;
  FakeServer server_;
  fs::path target_ = dir_ / "sub" / "file.jar";
};

TEST_F(VerifiedDownloadTest, MatchingOrPresentFileCostsNoRequest) {
  test::write_file(target_, "content");
  EXPECT_TRUE(ensure_verified_file("", target_, upper(test::sha1_of("content"))).has_value());
  EXPECT_TRUE(ensure_verified_file(server_.url("/file"), target_, test::sha1_of("content")).has_value());

  test::write_file(dir_ / "empty", "");
  fs::create_directories(dir_ / "folder");
  EXPECT_TRUE(ensure_verified_file(server_.url("/file"), dir_ / "empty", std::nullopt).has_value());
  EXPECT_TRUE(ensure_verified_file("", dir_ / "folder", std::nullopt).has_value());
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(VerifiedDownloadTest, NoAddressFailsAtOnceAndKeepsWhatIsThere) {
  const std::string text = fmt::format("다운로드 주소가 없습니다: {}", target_.string());
  EXPECT_EQ(ensure_verified_file("", target_, std::nullopt).error(), text);
  test::write_file(target_, "old");
  EXPECT_EQ(ensure_verified_file("", target_, test::sha1_of("new")).error(), text);
  EXPECT_EQ(test::read_file(target_), "old");
}

TEST_F(VerifiedDownloadTest, DownloadsMissingOrMismatchingFiles) {
  server_.route("GET", "/file", FakeResponse::text("new"));
  EXPECT_TRUE(ensure_verified_file(server_.url("/file"), target_, test::sha1_of("new")).has_value());
  EXPECT_EQ(test::read_file(target_), "new");
  test::write_file(target_, "changed");
  EXPECT_TRUE(ensure_verified_file(server_.url("/file"), target_, upper(test::sha1_of("new"))).has_value());
  EXPECT_EQ(test::read_file(target_), "new");
  EXPECT_FALSE(fs::exists(dir_ / "sub" / "file.jar.part"));
  fs::remove(target_);
  EXPECT_TRUE(ensure_verified_file(server_.url("/file"), target_, std::nullopt).has_value());
  EXPECT_EQ(server_.request_count("/file"), 3u);
}

TEST_F(VerifiedDownloadTest, NotFoundIsTriedThreeTimes) {
  server_.route("GET", "/file", FakeResponse::text("gone", 404));
  EXPECT_EQ(ensure_verified_file(server_.url("/file"), target_, test::sha1_of("x")).error(),
            "다운로드 실패: HTTP 404");
  EXPECT_EQ(server_.request_count("/file"), 3u);
  EXPECT_EQ(waits_, (std::vector<long>{1, 2}));
  EXPECT_FALSE(fs::exists(dir_ / "sub" / "file.jar.part"));
  EXPECT_FALSE(fs::exists(target_));
}

TEST_F(VerifiedDownloadTest, BrokenTransfersLeaveNoStagingFile) {
  FakeResponse cut = FakeResponse::text(std::string(100000, 'x'));
  cut.cut_after = 1000;
  server_.route("GET", "/file", cut);
  EXPECT_FALSE(ensure_verified_file(server_.url("/file"), target_, std::nullopt).has_value());
  EXPECT_EQ(server_.request_count("/file"), 3u);
  EXPECT_FALSE(fs::exists(dir_ / "sub" / "file.jar.part"));
  EXPECT_FALSE(fs::exists(target_));
}

// A body with another digest never stands where the game would load it: the target stays as it was,
// absent or the old file, and no staging file stays either.
TEST_F(VerifiedDownloadTest, WrongContentIsTriedAsTheRulesSayAndNeverTakesThePlace) {
  server_.route("GET", "/file", FakeResponse::text("other content"));
  struct Case {
    const char* label;
    std::optional<std::string> old;
    std::string expected;
    bool retry_mismatch;
    std::size_t fetches;
  };
  const std::vector<Case> cases = {
      {"an old file, retried", "stale", test::sha1_of("wanted"), true, 3},
      {"an old file, an empty digest", "stale", "", true, 3},
      {"nothing there, retried", std::nullopt, test::sha1_of("wanted"), true, 3},
      {"an old file, not retried", "stale", test::sha1_of("wanted"), false, 1},
      {"nothing there, not retried", std::nullopt, test::sha1_of("wanted"), false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(target_);
    if (c.old) test::write_file(target_, *c.old);
    std::size_t before = server_.request_count("/file");
    VerifiedDownloadRules rules;
    rules.retry_mismatch = c.retry_mismatch;
    EXPECT_EQ(ensure_verified_file(server_.url("/file"), target_, c.expected, {}, rules).error(),
              fmt::format("파일 검증 실패: {}", target_.string()));
    EXPECT_EQ(server_.request_count("/file") - before, c.fetches);
    EXPECT_EQ(fs::exists(target_), c.old.has_value());
    if (c.old) {
      EXPECT_EQ(test::read_file(target_), *c.old);
    }
    EXPECT_FALSE(fs::exists(dir_ / "sub" / "file.jar.part"));
  }
}

// Every attempt hashes what it writes from the start: a body cut in the first attempt and whole in the
// second gives the whole body's digest, not one of the pieces of both.
TEST_F(VerifiedDownloadTest, ABodyCutAndFetchedAgainHashesRight) {
  std::string body(300000, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 31 % 253);
  FakeResponse cut = FakeResponse::text(body);
  cut.chunk_size = 20000;
  cut.cut_after = 120000;
  FakeResponse whole = FakeResponse::text(body);
  whole.chunk_size = 20000;
  server_.route_sequence("GET", "/file", {cut, whole});
  test::write_file(target_, "old");
  EXPECT_TRUE(ensure_verified_file(server_.url("/file"), target_, test::sha1_of(body)).has_value());
  EXPECT_EQ(server_.request_count("/file"), 2u);
  EXPECT_EQ(waits_, (std::vector<long>{1}));
  EXPECT_EQ(test::read_file(target_), body);
  EXPECT_FALSE(fs::exists(dir_ / "sub" / "file.jar.part"));
}

// The digest is that of the bytes as they were written, not of a second read: bytes changed in the
// staging file behind the download's back, once its body is all written, change nothing. Read back,
// the first case would pass and the second fail.
TEST_F(VerifiedDownloadTest, TheDigestIsOfTheBytesWrittenNotOfAReadBack) {
  struct Case {
    const char* label;
    std::string served;
    std::string wanted;
    std::string written_over;  // the staging file's bytes once the body is in
  };
  const std::vector<Case> cases = {
      {"a wrong body made right on disk", "wrong", "right", "right"},
      {"a right body made wrong on disk", "right", "right", "wrong"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(target_);
    server_.route("GET", "/file", FakeResponse::text(c.served));
    VerifiedDownloadRules rules;
    rules.retry_mismatch = false;
    rules.progress = [&](std::uint64_t written, std::uint64_t total) {
      if (written != total) return;
      std::fstream staged(net::part_path(target_), std::ios::in | std::ios::out | std::ios::binary);
      ASSERT_TRUE(staged.is_open());
      staged.write(c.written_over.data(), static_cast<std::streamsize>(c.written_over.size()));
    };
    auto result = ensure_verified_file(server_.url("/file"), target_, test::sha1_of(c.wanted), {}, rules);
    EXPECT_FALSE(fs::exists(dir_ / "sub" / "file.jar.part"));
    if (c.served == c.wanted) {
      // The download placed what it had checked and read nothing back, so the change went unseen.
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(test::read_file(target_), c.written_over);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), fmt::format("파일 검증 실패: {}", target_.string()));
      EXPECT_FALSE(fs::exists(target_));
    }
  }
}

TEST_F(VerifiedDownloadTest, RecoversWhenALaterAttemptSucceeds) {
  server_.route_sequence(
      "GET", "/file",
      {FakeResponse::text("", 503), FakeResponse::text("wrong"), FakeResponse::text("right")});
  EXPECT_TRUE(ensure_verified_file(server_.url("/file"), target_, test::sha1_of("right")).has_value());
  EXPECT_EQ(test::read_file(target_), "right");
  EXPECT_EQ(server_.request_count("/file"), 3u);
  EXPECT_EQ(waits_, (std::vector<long>{1, 2}));
}

// A file that arrived whole and only could not take its place is not fetched again.
TEST_F(VerifiedDownloadTest, AFileThatCannotTakeItsPlaceIsFetchedOnce) {
  server_.route("GET", "/file", FakeResponse::text("new"));
  test::write_file(target_ / "inside", "a folder in the way");
  for (bool retry_mismatch : {true, false}) {
    SCOPED_TRACE(retry_mismatch);
    VerifiedDownloadRules rules;
    rules.retry_mismatch = retry_mismatch;
    auto failed = ensure_verified_file(server_.url("/file"), target_, test::sha1_of("new"), {}, rules);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with(os::path_to_utf8(target_) + ": ")) << failed.error();
    EXPECT_NE(failed.error().find("(os error "), std::string::npos) << failed.error();
    EXPECT_FALSE(fs::exists(dir_ / "sub" / "file.jar.part"));
  }
  EXPECT_EQ(server_.request_count("/file"), 2u);
  EXPECT_TRUE(waits_.empty());
  EXPECT_EQ(test::read_file(target_ / "inside"), "a folder in the way");
}

// A plain file where a folder of the target must go, at each level: every attempt ends before its
// request, and the last one's text is the system's own for that folder.
TEST_F(VerifiedDownloadTest, AFolderThatCannotBeMadeSendsNoRequest) {
  server_.route("GET", "/file", FakeResponse::text("new"));
  for (const test::BlockedFolder& c : test::blocked_folders(dir_.path(), "file.jar")) {
    SCOPED_TRACE(c.label);
    waits_.clear();
    auto failed = ensure_verified_file(server_.url("/file"), c.target, test::sha1_of("new"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), c.system_text);
    EXPECT_EQ(waits_, (std::vector<long>{1, 2}));
    EXPECT_EQ(test::read_file(c.blocker), test::BLOCKER_BYTES);
  }
  EXPECT_TRUE(server_.requests().empty());
}

#ifdef _WIN32
// Another program opens the fresh staging file without sharing its deletion and never lets go.
TEST_F(VerifiedDownloadTest, AStagingFileHeldForGoodFailsAfterOneWaitNamingTheGameFile) {
  server_.route("GET", "/file", FakeResponse::text("new"));
  HANDLE held = INVALID_HANDLE_VALUE;
  VerifiedDownloadRules rules;
  rules.progress = [&](std::uint64_t, std::uint64_t) {
    if (held != INVALID_HANDLE_VALUE) return;
    held = ::CreateFileW(net::part_path(target_).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  auto start = std::chrono::steady_clock::now();
  auto failed = ensure_verified_file(server_.url("/file"), target_, test::sha1_of("new"), {}, rules);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ::CloseHandle(held);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with(os::path_to_utf8(target_) + ": ")) << failed.error();
  EXPECT_TRUE(failed.error().ends_with("(os error 32)") || failed.error().ends_with("(os error 5)"))
      << failed.error();
  EXPECT_EQ(server_.request_count("/file"), 1u);
  EXPECT_TRUE(waits_.empty());
  // One wait of about 2 s for the holder; three attempts waiting twice each took 12 s and more.
  EXPECT_LT(took, std::chrono::seconds(9));
  EXPECT_FALSE(fs::exists(target_));
}
#endif

}  // namespace
}  // namespace orlune::platform
