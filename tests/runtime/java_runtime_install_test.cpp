/*
 * Tests ensure_java_runtime end to end against a local fake server that stands in for the runtime
 * API. Each test's fixture points the API address at that server and builds a small
 * gzip-compressed TAR archive with its SHA-256. serve routes both the archive and a query answer
 * that links to it. The call queries the API, downloads the archive into the downloads folder
 * while checking its digest, and then unpacks it. It writes runtime.json and sends progress events
 * along the way. Later calls read that record and skip the network when it is valid, and failures
 * at each step are checked for their text and for what they leave on disk.
 */
#include <gtest/gtest.h>

#include "net/download.hpp"

#include "config/config.hpp"
#include "events/events.hpp"
#include "folders/folders.hpp"
#include "net/digest.hpp"
#include "net/http.hpp"
#include "runtime/java_runtime.hpp"
#include "support/archive_builders.hpp"
#include "support/event_drain.hpp"
#include "support/fake_java.hpp"
#include "support/fake_server.hpp"
#include "support/guards.hpp"
#include "support/succeeded.hpp"

namespace orlune::runtime {
namespace {

namespace fs = std::filesystem;
using events::Progress;
using events::ProgressPhase;
using events::ProgressState;
using test::FakeResponse;
using test::FakeServer;

const std::string JAVA = std::string(version::CURRENT_PLATFORM.java_executable);
const std::string QUERY_PATH = "/v3/assets/latest/21/hotspot";
// Top folder inside the archive, which decides where the installed executable ends up.
const std::string TOP = "jdk-21.0.5+11-jre";

// One-element array in the answer's shape: the package link and checksum are what the install
// uses, and size is a fixed 1.
std::string answer(const std::string& link, const std::string& checksum) {
  return R"([{"binary":{"package":{"link":")" + link + R"(","checksum":")" + checksum +
         R"(","size":1}},"version":{"semver":"21.0.5+11"}}])";
}

class EnsureJavaRuntime : public ::testing::Test {
 protected:
  // Events are reset before the receiver is taken, so progress_events sees only what this test
  // sends.
  void SetUp() override {
    events::reset_events_for_test();
    receiver = events::take_event_receiver();
    config::Endpoints endpoints = config::endpoints();
    endpoints.adoptium_api_url = server.url("/");
    config::set_endpoints_for_test(endpoints);
    // An executable file, which is what the record's checks look at; nothing runs it here.
    test::write_tar_gz(fixtures / "jre.tar.gz",
                       {test::file_entry(TOP + "/release", "JAVA_VERSION=\"21.0.5\""),
                        test::file_entry(TOP + "/bin/" + JAVA, "#!/bin/sh\n", 0755)});
    archive = test::read_file(fixtures / "jre.tar.gz");
    // The digest is taken from the fixture file, so the served bytes and the stated checksum
    // always agree unless a test passes another.
    checksum = net::sha256_file(fixtures / "jre.tar.gz").value();
  }

  // The query answer links back to this same server, so a single ensure_java_runtime call goes
  // from the query to the download with no outside address.
  void serve(const std::string& name, std::string bytes, const std::string& sum) {
    server.route("GET", "/binary/" + name, FakeResponse::text(std::move(bytes)));
    server.route("GET", QUERY_PATH, FakeResponse::json(answer(server.url("/binary/" + name), sum)));
  }

  // Drains what has arrived so far, so a second call afterwards sees only later events.
  std::vector<Progress> progress_events() { return test::drain_events<Progress>(*receiver); }

  FakeServer server;
  std::optional<events::EventReceiver> receiver;
  fs::path fixtures = test::sandbox_root() / "fixtures";
  std::string archive;
  std::string checksum;
};

TEST_F(EnsureJavaRuntime, InstallsRecordsAndThenReusesTheRuntime) {
  serve("OpenJDK21U-jre.tar.gz", archive, checksum);
  auto java = ensure_java_runtime();
  ASSERT_TRUE(java) << java.error();
  fs::path expected = java_runtime_dir() / TOP / "bin" / JAVA;
  EXPECT_EQ(*java, expected);

  auto queries = server.requests(QUERY_PATH);
  ASSERT_EQ(queries.size(), 1u);
  // The query carries the running platform's architecture and operating system in sorted parameter
  // order.
  EXPECT_EQ(queries[0].query, std::string("architecture=") + std::string(version::CURRENT_PLATFORM.arch) +
                                  "&heap_size=normal&image_type=jre&jvm_impl=hotspot&os=" +
                                  std::string(version::CURRENT_PLATFORM.os) + "&project=jdk");
  EXPECT_EQ(queries[0].header("user-agent"), std::string(net::CLIENT_USER_AGENT));
  // The record is indented JSON holding the checksum as the API sent it and the executable's path.
  EXPECT_EQ(test::read_file(java_runtime_dir() / "runtime.json"),
            "{\n  \"checksum\": \"" + checksum + "\",\n  \"javaPath\": " + test::json_path(expected) + "\n}");
  // The archive is kept in the downloads folder under the name taken from the link.
  EXPECT_EQ(test::read_file(folders::user_data_dir() / "downloads" / "OpenJDK21U-jre.tar.gz"), archive);
  // Only one download event is seen for this small archive, already at 100, between the start and
  // done events.
  EXPECT_EQ(progress_events(),
            (std::vector<Progress>{
                {"게임 실행 환경 설치 중", ProgressPhase::Runtime, ProgressState::Working, 0},
                {"게임 실행 환경 다운로드 중", ProgressPhase::Runtime, ProgressState::Working, 100},
                {"게임 실행 환경 준비 완료", ProgressPhase::Runtime, ProgressState::Done, 100},
            }));

  auto again = ensure_java_runtime();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, expected);
  // Still two requests, one query and one download, so the second call used the record and touched
  // no network.
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_TRUE(progress_events().empty());
}

TEST_F(EnsureJavaRuntime, ABrokenRecordIsInstalledAgain) {
  serve("jre.tar.gz", archive, checksum);
  // A record naming a folder is rejected, so the install runs again from the query.
  test::write_file(java_runtime_dir() / "runtime.json",
                   R"({"javaPath":)" + test::json_path(java_runtime_dir()) + "}");
  auto java = ensure_java_runtime();
  ASSERT_TRUE(java) << java.error();
  EXPECT_EQ(server.request_count(QUERY_PATH), 1u);
}

// The digest check ignores letter case, while the record keeps the checksum exactly as sent.
TEST_F(EnsureJavaRuntime, AnUpperCaseChecksumPassesAndIsRecordedAsSent) {
  std::string upper = checksum;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  serve("jre.tar.gz", archive, upper);
  ASSERT_TRUE(test::succeeded(ensure_java_runtime()));
  EXPECT_NE(test::read_file(java_runtime_dir() / "runtime.json").find(upper), std::string::npos);
}

// The archive is hashed as it arrives: one with another digest never takes its place.
TEST_F(EnsureJavaRuntime, ADigestMismatchKeepsTheOldRuntimeAndPlacesNoArchive) {
  // An earlier install's file must survive a failed check, so the old runtime is removed only
  // after the archive has been verified.
  test::write_file(java_runtime_dir() / "old" / "bin" / "keep.txt", "old runtime");
  serve("jre.tar.gz", archive, std::string(64, 'a'));
  auto failed = ensure_java_runtime();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "게임 실행 환경 파일 검증에 실패했습니다.");
  EXPECT_EQ(test::read_file(java_runtime_dir() / "old" / "bin" / "keep.txt"), "old runtime");
  // Neither the archive nor its staging file is left behind, and no record is written.
  EXPECT_FALSE(fs::exists(folders::user_data_dir() / "downloads" / "jre.tar.gz"));
  EXPECT_FALSE(fs::exists(folders::user_data_dir() / "downloads" / "jre.tar.gz.part"));
  EXPECT_FALSE(fs::exists(java_runtime_dir() / "runtime.json"));
}

TEST_F(EnsureJavaRuntime, AZipLinkIsUnpackedAsZip) {
  test::write_zip(fixtures / "jre.zip", {test::file_entry("jre/bin/" + JAVA, "#!/bin/sh\n", 0755)});
  serve("jre.zip", test::read_file(fixtures / "jre.zip"), net::sha256_file(fixtures / "jre.zip").value());
  auto java = ensure_java_runtime();
  ASSERT_TRUE(java) << java.error();
  EXPECT_EQ(*java, java_runtime_dir() / "jre" / "bin" / JAVA);
}

// Chunked transfer sends no length, so the total is unknown and the single download event carries
// 0 percent.
TEST_F(EnsureJavaRuntime, ABodyWithoutLengthReportsZeroOnce) {
  FakeResponse chunked = FakeResponse::text(archive);
  chunked.chunked = true;
  chunked.chunk_size = 64;
  server.route("GET", "/binary/jre.tar.gz", chunked);
  server.route("GET", QUERY_PATH, FakeResponse::json(answer(server.url("/binary/jre.tar.gz"), checksum)));
  ASSERT_TRUE(test::succeeded(ensure_java_runtime()));
  std::vector<Progress> seen = progress_events();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1],
            (Progress{"게임 실행 환경 다운로드 중", ProgressPhase::Runtime, ProgressState::Working, 0}));
}

// The empty body still fails, and it produces no download event at all, only the start event.
TEST_F(EnsureJavaRuntime, AnEmptyBodySendsNoDownloadEvent) {
  serve("jre.tar.gz", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  ASSERT_FALSE(ensure_java_runtime());
  EXPECT_EQ(
      progress_events(),
      (std::vector<Progress>{{"게임 실행 환경 설치 중", ProgressPhase::Runtime, ProgressState::Working, 0}}));
  // No record means the next call will try the install again.
  EXPECT_FALSE(fs::exists(java_runtime_dir() / "runtime.json"));
}

// With nothing to remove, the folder that cannot be made speaks for itself.
TEST_F(EnsureJavaRuntime, ARuntimeFolderUnderAPlainFileFailsWithTheSystemsText) {
  // The runtime folder's parent is a plain file, so the folder cannot be created and there is no
  // old runtime to remove.
  serve("jre.tar.gz", archive, checksum);
  test::write_file(folders::user_data_dir() / "runtime", "not a folder");
  auto failed = ensure_java_runtime();
  ASSERT_FALSE(failed);
#ifdef _WIN32
  EXPECT_TRUE(failed.error().find("(os error ") != std::string::npos) << failed.error();
  EXPECT_FALSE(failed.error().starts_with("이전 게임 실행 환경을 지우지 못했습니다")) << failed.error();
#else
  // Off Windows the error is the system's own text alone, with no added lead.
  EXPECT_EQ(failed.error(), "Not a directory (os error 20)");
#endif
  EXPECT_EQ(test::read_file(folders::user_data_dir() / "runtime"), "not a folder");
  EXPECT_FALSE(fs::exists(java_runtime_dir() / "runtime.json"));
}

struct AnswerCase {
  const char* label;
  int status;
  std::string body;
  // An empty expected text accepts any failure text, for answers whose wording comes from the JSON
  // parser.
  std::string error;  // empty: any non-empty text
};

// Reuses the full fixture, so the server, endpoints and event receiver are ready for each
// parameter.
class RuntimeQueryAnswer : public EnsureJavaRuntime, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(RuntimeQueryAnswer, FailsWithItsText) {
  server.route("GET", QUERY_PATH, FakeResponse::json(GetParam().body, GetParam().status));
  auto failed = ensure_java_runtime();
  ASSERT_FALSE(failed) << GetParam().label;
  if (GetParam().error.empty()) {
    EXPECT_FALSE(failed.error().empty());
  } else {
    EXPECT_EQ(failed.error(), GetParam().error) << GetParam().label;
  }
  // Only the query is sent; no download is tried after a bad answer.
  EXPECT_EQ(server.requests().size(), 1u);
  // The runtime folder is not even created when the query fails.
  EXPECT_FALSE(fs::exists(java_runtime_dir()));
}

const std::string NO_INFO = "게임 실행 환경 정보를 찾지 못했습니다.";

INSTANTIATE_TEST_SUITE_P(
    Cases, RuntimeQueryAnswer,
    ::testing::Values(
        AnswerCase{"empty array", 200, "[]", NO_INFO},
        AnswerCase{"object", 200, R"({"binary":{"package":{"link":"x","checksum":"y"}}})", NO_INFO},
        AnswerCase{"no binary", 200, R"([{}])", NO_INFO},
        AnswerCase{"no package", 200, R"([{"binary":{}}])", NO_INFO},
        AnswerCase{"package not object", 200, R"([{"binary":{"package":[1]}}])", NO_INFO},
        AnswerCase{"no link", 200, R"([{"binary":{"package":{"checksum":"y"}}}])", NO_INFO},
        AnswerCase{"number checksum", 200, R"([{"binary":{"package":{"link":"x","checksum":5}}}])", NO_INFO},
        AnswerCase{"not found", 404, "[]", "게임 실행 환경 조회 실패: HTTP 404"},
        AnswerCase{"not json", 200, "<html>", ""}),
    [](const auto& info) {
      std::string name = info.param.label;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST_F(EnsureJavaRuntime, AQueryThatNeverAnswersEndsAtTheStallLimit) {
  // Shortens the stall limit so a silent server ends the call quickly.
  net::set_stall_timeout_for_test(std::chrono::milliseconds(150));
  FakeResponse silent = FakeResponse::json("{}");
  silent.delay = std::chrono::seconds(120);  // beyond the default stall limit too
  server.route("GET", QUERY_PATH, silent);
  auto started = std::chrono::steady_clock::now();
  auto result = ensure_java_runtime();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), std::string(net::NETWORK_ERROR_TEXT));
  // A loose upper bound that still proves the call did not wait for the delay.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST_F(EnsureJavaRuntime, NetworkAndDownloadFailures) {
  config::Endpoints endpoints = config::endpoints();
  // Port 1 on the local host is expected to refuse connections, giving the generic network error
  // text.
  endpoints.adoptium_api_url = "http://127.0.0.1:1/";
  config::set_endpoints_for_test(endpoints);
  auto unreachable = ensure_java_runtime();
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error(), std::string(net::NETWORK_ERROR_TEXT));

  endpoints.adoptium_api_url = server.url("/");
  config::set_endpoints_for_test(endpoints);
  server.route("GET", QUERY_PATH, FakeResponse::json(answer(server.url("/binary/missing.tar.gz"), checksum)));
  auto missing = ensure_java_runtime();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "다운로드 실패: HTTP 404");
  // A 404 for the archive is fetched only once here.
  EXPECT_EQ(server.request_count("/binary/missing.tar.gz"), 1u);
}

}  // namespace
}  // namespace orlune::runtime
