#include <gtest/gtest.h>

#include "net/download.hpp"

#include <fmt/format.h>

#include <chrono>

#ifdef _WIN32
#include <windows.h>
#endif

#include "os/os.hpp"
#include "platform/verified_download.hpp"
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

TEST_F(VerifiedDownloadTest, WrongContentIsTriedThreeTimesAndNotLeftBehind) {
  server_.route("GET", "/file", FakeResponse::text("other content"));
  test::write_file(target_, "stale");
  for (const std::string& expected : {test::sha1_of("wanted"), std::string()}) {
    EXPECT_EQ(ensure_verified_file(server_.url("/file"), target_, expected).error(),
              fmt::format("파일 검증 실패: {}", target_.string()));
    EXPECT_FALSE(fs::exists(target_));
    EXPECT_FALSE(fs::exists(dir_ / "sub" / "file.jar.part"));
  }
  EXPECT_EQ(server_.request_count("/file"), 6u);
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
