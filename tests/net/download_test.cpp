/*
 * Tests the downloads of net/download against a local FakeServer: a body streams into the target's
 * .part staging file, and only a whole, checked body is renamed onto the target, while a failure
 * leaves the old target as it was and no staging file. download_attempt tells a failure in placing
 * the body apart from a transfer failure, and download_with_retry ends its retries on such a
 * failure or on an address it cannot use, calling an injected RetryWait between attempts so the
 * tests count waits without sleeping. Error texts are checked for the generic network text, the
 * system's own text and the path-prefixed form, and Windows tests hold files open as a scanner or
 * the running game would.
 */
#include "net/download.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "net/http.hpp"
#include "os/file_system.hpp"
#include "os/os.hpp"
#include "support/blocked_folder.hpp"
#include "support/digests.hpp"
#include "support/fake_server.hpp"
#include "support/guards.hpp"
#include "support/raw_socket.hpp"

namespace orlune::net {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeResponse;
using test::FakeServer;

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // Letters a to z over and over, so a cut or shifted body reads as other text.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
  return bytes;
}

TEST(PartPath, AppendsPartToTheFileName) {
  // ".part" is added to the whole name, extension and all, and even to an empty last part: "/"
  // gives "/.part" and "/x/" gives "/x/.part".
  EXPECT_EQ(part_path("/x/a.jar"), fs::path("/x/a.jar.part"));
  EXPECT_EQ(part_path("a"), fs::path("a.part"));
  EXPECT_EQ(part_path("/x/.hidden"), fs::path("/x/.hidden.part"));
  EXPECT_EQ(part_path("/"), fs::path("/.part"));
  EXPECT_EQ(part_path("/x/"), fs::path("/x/.part"));
}

TEST(Download, StreamsIntoThePartFileAndRenamesOnTheTarget) {
  // Both schemes run the same checks, each into a folder, "er" included, that does not exist
  // before the download.
  for (auto scheme : {FakeServer::Scheme::Http, FakeServer::Scheme::Https}) {
    FakeServer server(scheme);
    std::string body = pattern(200000);
    FakeResponse pieces = FakeResponse::text(body);
    // Four pieces of 50000 bytes give several progress calls to watch.
    pieces.chunk_size = 50000;
    server.route("GET", "/file.jar", pieces);
    fs::path target =
        test::sandbox_root() / (scheme == FakeServer::Scheme::Http ? "http" : "https") / "er" / "file.jar";
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    bool part_seen = false;
    auto result =
        download_file(server.url("/file.jar"), target, [&](std::uint64_t written, std::uint64_t total) {
          calls.emplace_back(written, total);
          // The staging file must show at least once during the transfer, while the target may not
          // exist before the rename.
          part_seen = part_seen || fs::exists(part_path(target));
          EXPECT_FALSE(fs::exists(target));
        });
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(test::read_file(target), body);
    EXPECT_FALSE(fs::exists(part_path(target)));
    EXPECT_TRUE(part_seen);
    ASSERT_FALSE(calls.empty());
    // The last call gives the full size as both written and total, since the server sent a length.
    EXPECT_EQ(calls.back(), std::make_pair(std::uint64_t{200000}, std::uint64_t{200000}));
    // Each call reports strictly more bytes written than the one before.
    for (std::size_t i = 1; i < calls.size(); ++i) EXPECT_GT(calls[i].first, calls[i - 1].first);
  }
}

TEST(Download, WithoutLengthTheTotalIsZeroAndAStalePartIsReplaced) {
  FakeServer server;
  FakeResponse chunked = FakeResponse::text("fresh body");
  // A chunked body of 3-byte pieces has no length, so progress reports total 0; last_total starts
  // at 99 to show it was overwritten.
  chunked.chunked = true;
  chunked.chunk_size = 3;
  server.route("GET", "/f", chunked);
  fs::path target = test::sandbox_root() / "f.bin";
  // The 5000-byte stale staging file is longer than the body, so an appended or resumed write
  // would leave more than "fresh body".
  test::write_file(part_path(target), std::string(5000, 'S'));  // left by a crash
  std::uint64_t last_total = 99;
  auto result = download_file(server.url("/f"), target,
                              [&](std::uint64_t, std::uint64_t total) { last_total = total; });
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(last_total, 0u);
  EXPECT_EQ(test::read_file(target), "fresh body");
  EXPECT_FALSE(fs::exists(part_path(target)));
}

TEST(Download, ALinkLeftAtTheStagingPathIsReplacedNotWrittenThrough) {
  FakeServer server;
  server.route("GET", "/f", FakeResponse::text("fresh body"));
  const fs::path outside = test::sandbox_root() / "outside.txt";
  test::write_file(outside, "not ours");
  const fs::path target = test::sandbox_root() / "in" / "f.bin";
  fs::create_directories(target.parent_path());
  // The link stands where the staging file goes and points outside the target's folder; accounts
  // that cannot make links skip the test.
  if (auto made = os::make_symlink(os::path_to_utf8(outside), part_path(target)))
    GTEST_SKIP() << "this account cannot make a link: " << os::error_text(made);
  auto result = download_file(server.url("/f"), target);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(test::read_file(target), "fresh body");
  // The outside file keeps its text and no link is left at the staging path, so the link was
  // replaced, not opened and written.
  EXPECT_EQ(test::read_file(outside), "not ours");
  EXPECT_FALSE(fs::is_symlink(part_path(target)));
}

TEST(Download, AFailedStatusCreatesNoPartFile) {
  FakeServer server;
  // The 404 answer carries a 100000-byte body, and none of it may be written anywhere.
  server.route("GET", "/missing", FakeResponse::text(std::string(100000, 'e'), 404));
  fs::path target = test::sandbox_root() / "dir" / "x.jar";
  auto result = download_file(server.url("/missing"), target);
  ASSERT_FALSE(result);
  // The text carries the status code, and no staging file exists afterwards for a body that was
  // refused.
  EXPECT_EQ(result.error(), "다운로드 실패: HTTP 404");
  EXPECT_FALSE(fs::exists(part_path(target)));
  EXPECT_FALSE(fs::exists(target));
}

TEST(Download, ACutOrStalledBodyLeavesTheOldTargetUntouched) {
  FakeServer server;
  FakeResponse cut = FakeResponse::text(pattern(100000));
  cut.chunk_size = 10000;
  // The server stops after 30000 of the 100000 bytes.
  cut.cut_after = 30000;
  server.route("GET", "/cut", cut);
  FakeResponse stall = cut;
  // The stalled route sends the same pieces but pauses 120 s, so only the stall limit can end it
  // soon.
  stall.stall = 120s;  // beyond the default stall limit too
  server.route("GET", "/stall", stall);

  fs::path target = test::sandbox_root() / "kept.jar";
  test::write_file(target, "old content");
  auto broken = download_file(server.url("/cut"), target);
  ASSERT_FALSE(broken);
  // A cut body gets its own text, joined by " ← ", rather than the generic network text.
  EXPECT_NE(broken.error(), NETWORK_ERROR_TEXT);
  EXPECT_NE(broken.error().find(" ← "), std::string::npos) << broken.error();
  EXPECT_EQ(test::read_file(target), "old content");
  EXPECT_FALSE(fs::exists(part_path(target)));

  // Only now the short stall limit: on a loaded machine the cut answer may pause that long too.
  auto short_stall = STALL_LIMIT.set(150ms);
  // From here each download takes 150 ms without data as a stall.
  auto start = std::chrono::steady_clock::now();
  auto stalled = download_file(server.url("/stall"), target);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error(), NETWORK_ERROR_TEXT);
  // The 15 s bound lies far below the 120 s pause, so the stall limit, not the server, ended the
  // transfer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
  EXPECT_EQ(test::read_file(target), "old content");
  EXPECT_FALSE(fs::exists(part_path(target)));
}

TEST(Download, NetworkAndFileFailuresGiveTheirTexts) {
  test::RefusedPort nobody;
  const std::string refused = nobody.url("/x");
  fs::path target = test::sandbox_root() / "t.bin";
  auto unreachable = download_file(refused, target);
  ASSERT_FALSE(unreachable);
  // A refused connection gets the generic network text.
  EXPECT_EQ(unreachable.error(), NETWORK_ERROR_TEXT);

  // The target's folder cannot be made: a file stands where it should be.
  FakeServer server;
  server.route("GET", "/ok", FakeResponse::text("body"));
  // A plain file named blocker takes the place of the folder that t.bin needs.
  test::write_file(test::sandbox_root() / "blocker", "file");
  auto no_folder = download_file(server.url("/ok"), test::sandbox_root() / "blocker" / "t.bin");
  ASSERT_FALSE(no_folder);
  EXPECT_NE(no_folder.error().find("(os error "), std::string::npos) << no_folder.error();

  // The rename fails: the target is a non-empty folder. The part file goes away.
  fs::path folder_target = test::sandbox_root() / "occupied";
  test::write_file(folder_target / "inside", "x");
  auto no_rename = download_file(server.url("/ok"), folder_target);
  ASSERT_FALSE(no_rename);
  EXPECT_NE(no_rename.error().find("(os error "), std::string::npos) << no_rename.error();
  // The rename failure text begins with the target path and ": ", and the staging file is removed
  // after it.
  EXPECT_TRUE(no_rename.error().starts_with(os::path_to_utf8(folder_target) + ": ")) << no_rename.error();
  EXPECT_FALSE(fs::exists(part_path(folder_target)));
}

// A plain file where a folder of the target must go, at each level: the download ends with the
// system's own text for that folder before any request, on every attempt of a retried one.
TEST(Download, AFolderThatCannotBeMadeEndsBeforeTheRequest) {
  FakeServer server;
  server.route("GET", "/f", FakeResponse::text("body"));
  // Each case puts a plain file at one level of the target's folders and carries the system's text
  // for it.
  for (const test::BlockedFolder& c : test::blocked_folders(test::sandbox_root() / "blocked", "f.jar")) {
    SCOPED_TRACE(c.label);
    int attempts = 0;
    int waits = 0;
    // Each attempt fails the same way before any request and is not marked as placement, so all
    // DOWNLOAD_ATTEMPTS run, with a wait between each pair.
    DownloadResult result = download_with_retry(
        DOWNLOAD_ATTEMPTS,
        [&] {
          ++attempts;
          return download_attempt(server.url("/f"), c.target);
        },
        {}, [&](std::chrono::seconds, std::stop_token) { ++waits; });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, c.system_text);
    EXPECT_FALSE(result.error().placement);
    EXPECT_EQ(attempts, DOWNLOAD_ATTEMPTS);
    EXPECT_EQ(waits, DOWNLOAD_ATTEMPTS - 1);
    // The blocker keeps its bytes: nothing removed or overwrote it to make the folder.
    EXPECT_EQ(test::read_file(c.blocker), test::BLOCKER_BYTES);
    // A single download_file gives the same system text.
    auto single = download_file(server.url("/f"), c.target);
    ASSERT_FALSE(single);
    EXPECT_EQ(single.error(), c.system_text);
  }
  // Across every case and attempt the server saw no request at all.
  EXPECT_TRUE(server.requests().empty());
}

#ifdef _WIN32
// Holds the file as a virus scanner or the running game would: sharing reading and writing, not
// deletion.
HANDLE hold(const fs::path& file) {
  // Without FILE_SHARE_DELETE, renaming onto the file or deleting it fails while this handle is
  // open.
  return ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(Download, AHeldTargetIsReplacedOnceItsHolderLetsGoWithoutASecondFetch) {
  FakeServer server;
  server.route("GET", "/mod.jar", FakeResponse::text("new"));
  fs::path target = test::sandbox_root() / "mods" / "mod.jar";
  test::write_file(target, "old");
  HANDLE held = hold(target);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // The holder lets go after 300 ms, while the download is waiting to place the body.
  std::thread letting_go([held] {
    std::this_thread::sleep_for(300ms);
    ::CloseHandle(held);
  });
  auto result = download_file(server.url("/mod.jar"), target);
  letting_go.join();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(test::read_file(target), "new");
  EXPECT_FALSE(fs::exists(part_path(target)));
  // One request shows that the fetched body was kept and placed later, not fetched again.
  EXPECT_EQ(server.request_count("/mod.jar"), 1u);
}

TEST(Download, AHolderThatNeverLetsGoEndsTheDownloadWithThePath) {
  FakeServer server;
  server.route("GET", "/mod.jar", FakeResponse::text("new"));
  // A non-ASCII file name checks that the path in the error text comes out as UTF-8.
  fs::path target = test::sandbox_root() / "mods" / os::path_from_utf8("모드.jar");
  test::write_file(target, "old");
  HANDLE held = hold(target);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  auto start = std::chrono::steady_clock::now();
  auto result = download_file(server.url("/mod.jar"), target);
  auto took = std::chrono::steady_clock::now() - start;
  ::CloseHandle(held);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with(os::path_to_utf8(target) + ": ")) << result.error();
  // Error 5 is the Windows access-denied code, here from placing the body over the held file.
  EXPECT_TRUE(result.error().ends_with("(os error 5)")) << result.error();
  // It waited for the holder, and not without end (the pauses take 2 s).
  EXPECT_GE(took, 500ms);
  EXPECT_LT(took, 30s);
  // The old content survives and the staging file is gone.
  EXPECT_EQ(test::read_file(target), "old");
  EXPECT_FALSE(fs::exists(part_path(target)));
}
#endif

// A body that arrived and could not take its place is no transfer failure: the retries end on it.
TEST(DownloadAttempt, APlacementFailureIsToldApartAndFetchedOnce) {
  FakeServer server;
  server.route("GET", "/ok", FakeResponse::text("body"));
  server.route("GET", "/missing", FakeResponse::text("gone", 404));
  FakeResponse cut = FakeResponse::text(pattern(100000));
  cut.chunk_size = 10000;
  cut.cut_after = 30000;
  server.route("GET", "/cut", cut);
  fs::path dir = test::sandbox_root() / "placement";
  // A non-empty folder stands at the target of the third case, and the next line puts one at the
  // staging path of the fourth.
  test::write_file(dir / "occupied" / "inside", "x");
  test::write_file(part_path(dir / "c.jar") / "inside", "x");
  server.route("GET", "/c.jar", FakeResponse::text("body"));
  struct Case {
    const char* label;
    std::string path;
    fs::path target;
    bool placement;
    // fetches counts the requests the server saw for the path, waits the calls to the injected
    // wait.
    std::size_t fetches;
    int waits;
  };
  // A folder in the staging file's place is found before the request, so nothing is fetched.
  std::vector<Case> cases = {
      {"not found", "/missing", dir / "a.jar", false, DOWNLOAD_ATTEMPTS, DOWNLOAD_ATTEMPTS - 1},
      {"cut short", "/cut", dir / "b.jar", false, DOWNLOAD_ATTEMPTS, DOWNLOAD_ATTEMPTS - 1},
      {"a folder in the target's place", "/ok", dir / "occupied", true, 1, 0},
      {"a folder in the staging file's place", "/c.jar", dir / "c.jar", true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int waits = 0;
    // The transfer failures, the 404 and the cut body, use every attempt; a placement failure ends
    // the retries at once, after one fetch, or none when the staging path is blocked.
    DownloadResult result = download_with_retry(
        DOWNLOAD_ATTEMPTS, [&] { return download_attempt(server.url(c.path), c.target); }, {},
        [&](std::chrono::seconds, std::stop_token) { ++waits; });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().placement, c.placement) << result.error().text;
    EXPECT_EQ(server.request_count(c.path), c.fetches);
    EXPECT_EQ(waits, c.waits);
    // No regular staging file is left; the folders placed for the last two cases may still stand,
    // so these checks allow directories.
    EXPECT_FALSE(fs::is_regular_file(part_path(c.target)));
    EXPECT_FALSE(fs::exists(c.target) && !fs::is_directory(c.target));
    if (c.placement) {
      // Placement failures name the target path and carry the system's error number.
      EXPECT_TRUE(result.error().text.starts_with(os::path_to_utf8(c.target) + ": ")) << result.error().text;
      EXPECT_NE(result.error().text.find("(os error "), std::string::npos) << result.error().text;
    }
  }
}

// The body is hashed piece by piece as it is written; only a body with the expected digest replaces
// the target, and one with another leaves the target as it was and no staging file.
TEST(DownloadAttempt, ABodyIsCheckedAgainstItsDigestBeforeItTakesThePlace) {
  FakeServer server;
  const std::string body = pattern(200000);
  FakeResponse pieces = FakeResponse::text(body);
  // 7000-byte pieces split the 200000-byte body into many writes, each hashed as it arrives.
  pieces.chunk_size = 7000;
  server.route("GET", "/f", pieces);
  FakeResponse chunked = pieces;
  chunked.chunked = true;
  server.route("GET", "/chunked", chunked);
  using crypto::DigestAlgorithm;
  const std::string sha1 = test::sha1_of(body);
  // The upper-case hex of the right digest must be accepted.
  std::string upper = sha1;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The digest of the body without its first byte serves as a wrong digest.
  const std::string other = test::sha1_of(body.substr(1));
  struct Case {
    const char* label;
    std::string path;
    ExpectedDigest digest;
    std::optional<std::string> old;  // what lay at the target before
    bool matches;
  };
  std::vector<Case> cases = {
      {"sha1", "/f", {DigestAlgorithm::Sha1, upper}, "old", true},
      {"sha1 without a length", "/chunked", {DigestAlgorithm::Sha1, sha1}, std::nullopt, true},
      {"sha256", "/f", {DigestAlgorithm::Sha256, test::sha256_of(body)}, std::nullopt, true},
      {"sha512 in Base64",
       "/f",
       {DigestAlgorithm::Sha512, test::sha512_base64(body), DigestForm::Base64},
       "old",
       true},
      {"another digest over an old file", "/f", {DigestAlgorithm::Sha1, other}, "old", false},
      {"another digest without a length", "/chunked", {DigestAlgorithm::Sha1, other}, "old", false},
      {"another digest, nothing there",
       "/f",
       {DigestAlgorithm::Sha256, test::sha256_of("")},
       std::nullopt,
       false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::path target = test::sandbox_root() / "checked" / (std::to_string(++n) + ".jar");
    if (c.old) test::write_file(target, *c.old);
    std::uint64_t last_written = 0;
    DownloadResult result =
        download_attempt(server.url(c.path), target, c.digest,
                         [&](std::uint64_t written, std::uint64_t) { last_written = written; });
    // Progress reaches the full size in every case, mismatches too, so the check is made on the
    // whole body.
    EXPECT_EQ(last_written, body.size());
    EXPECT_FALSE(fs::exists(part_path(target)));
    if (c.matches) {
      ASSERT_TRUE(result) << result.error().text;
      EXPECT_EQ(test::read_file(target), body);
      continue;
    }
    ASSERT_FALSE(result);
    // A mismatch is flagged as one and not as placement, with a text that names the target.
    EXPECT_TRUE(result.error().mismatch);
    EXPECT_FALSE(result.error().placement);
    EXPECT_EQ(result.error().text, "파일 검증 실패: " + os::path_to_utf8(target));
    // A target exists afterwards only if one lay there before, and then with its old content.
    EXPECT_EQ(fs::exists(target), c.old.has_value());
    if (c.old) {
      EXPECT_EQ(test::read_file(target), *c.old);
    }
  }
}

#ifdef _WIN32
// A holder that opens the fresh staging file and never lets it go: one wait for it, not one for every
// attempt, and the text names the file the game needs.
TEST(DownloadAttempt, AHeldStagingFileEndsTheRetriesAfterOneWait) {
  FakeServer server;
  server.route("GET", "/mod.jar", FakeResponse::text("new"));
  fs::path target = test::sandbox_root() / "mods" / "orlune-core-1.0.0.jar";
  test::write_file(target, "old");
  HANDLE held = INVALID_HANDLE_VALUE;
  auto start = std::chrono::steady_clock::now();
  DownloadResult result = download_with_retry(
      DOWNLOAD_ATTEMPTS,
      [&] {
        return download_attempt(server.url("/mod.jar"), target, [&](std::uint64_t, std::uint64_t) {
          // The holder opens the staging file at the first progress call, while the body is being
          // written; its sharing lets the writing go on.
          if (held == INVALID_HANDLE_VALUE) held = hold(part_path(target));
        });
      },
      {}, [](std::chrono::seconds, std::stop_token) {});
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ::CloseHandle(held);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().placement);
  EXPECT_TRUE(result.error().text.starts_with(os::path_to_utf8(target) + ": ")) << result.error().text;
  // Error 32 is the Windows sharing-violation code and 5 access denied; the held staging file may
  // give either.
  EXPECT_TRUE(result.error().text.ends_with("(os error 32)") || result.error().text.ends_with("(os error 5)"))
      << result.error().text;
  // One request in all: the placement failure ended the retries after the first attempt.
  EXPECT_EQ(server.request_count("/mod.jar"), 1u);
  // One wait of about 2 s for the holder; three attempts waiting twice each took 12 s and more.
  EXPECT_LT(took, 9s);
  EXPECT_EQ(test::read_file(target), "old");
}
#endif

TEST(Download, AStopRequestEndsTheTransferAndCleansUp) {
  FakeServer server;
  FakeResponse slow = FakeResponse::text(pattern(100000));
  slow.chunk_size = 1000;
  // 100 pieces of 1000 bytes, 50 ms apart, would take about 5 s; the stop comes after the third
  // piece.
  slow.chunk_delay = 50ms;
  server.route("GET", "/slow", slow);
  fs::path target = test::sandbox_root() / "slow.bin";
  std::stop_source stop;
  auto result = download_file(
      server.url("/slow"), target,
      [&](std::uint64_t written, std::uint64_t) {
        // Once 3000 bytes are written the callback asks for the stop, which the download must see
        // on its token.
        if (written >= 3000) stop.request_stop();
      },
      stop.get_token());
  ASSERT_FALSE(result);
  // Neither a staging file nor a partial target is left.
  EXPECT_FALSE(fs::exists(part_path(target)));
  EXPECT_FALSE(fs::exists(target));
}

TEST(DownloadWithRetry, RetriesWithGrowingWaits) {
  std::vector<std::chrono::seconds> waits;
  RetryWait record = [&](std::chrono::seconds wait, std::stop_token) { waits.push_back(wait); };

  int runs = 0;
  Result<int> failing = download_with_retry(
      DOWNLOAD_ATTEMPTS, [&]() -> Result<int> { return fail("attempt " + std::to_string(++runs)); }, {},
      record);
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(failing.error(), "attempt 3");
  // The waits grow, 1 s then 2 s, one fewer than the attempts.
  EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{1s, 2s}));

  waits.clear();
  runs = 0;
  Result<int> second = download_with_retry(
      DOWNLOAD_ATTEMPTS, [&]() -> Result<int> { return ++runs == 1 ? fail("first") : Result<int>(42); }, {},
      record);
  EXPECT_EQ(second, 42);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{1s}));

  waits.clear();
  runs = 0;
  Result<void> first = download_with_retry(
      DOWNLOAD_ATTEMPTS,
      [&]() -> Result<void> {
        ++runs;
        return {};
      },
      {}, record);
  EXPECT_TRUE(first);
  EXPECT_EQ(runs, 1);
  // A success on the first attempt needs no wait.
  EXPECT_TRUE(waits.empty());
}

// A refused address fails the same way every time: one attempt and no wait, whatever was asked.
TEST(DownloadWithRetry, ARefusedAddressIsTriedOnce) {
  std::vector<std::chrono::seconds> waits;
  RetryWait record = [&](std::chrono::seconds wait, std::stop_token) { waits.push_back(wait); };
  for (auto [url, runs_expected] : std::vector<std::pair<std::string, int>>{
           {"ftp://127.0.0.1/x", 1}, {"not an address", 1}, {"https://127.0.0.1:1/x", 3}}) {
    waits.clear();
    int runs = 0;
    Result<void> result = download_with_retry(
        url, 3, [&]() -> Result<void> { return fail("run " + std::to_string(++runs)); }, {}, record);
    EXPECT_EQ(runs, runs_expected) << url;
    EXPECT_EQ(waits.size(), std::size_t(runs_expected - 1)) << url;
    EXPECT_FALSE(result);
  }
}

TEST(DownloadWithRetry, AStopRequestEndsTheRealWaitAtOnce) {
  std::stop_source stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(50ms);
    stop.request_stop();
  });
  int runs = 0;
  // The wait in force, a minute for each second asked, so that only the stop can end it soon.
  RetryWait real = retry_wait();
  // Each second asked becomes a minute, so the first 1 s wait would last 60 s unless the stop ends
  // it.
  RetryWait stretched = [&](std::chrono::seconds wait, std::stop_token token) { real(wait * 60, token); };
  auto start = std::chrono::steady_clock::now();
  Result<void> result = download_with_retry(
      DOWNLOAD_ATTEMPTS, [&]() -> Result<void> { return fail("run " + std::to_string(++runs)); },
      stop.get_token(), stretched);
  stopper.join();
  // Under 10 s: the stop after 50 ms ended the 60 s wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  // No attempt runs after the stop; the first attempt's error is returned.
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(result.error(), "run 1");
}

TEST(DownloadWithRetry, RetriesARealDownloadUntilItSucceeds) {
  FakeServer server;
  // The first request gets 503 and the second the payload.
  server.route_sequence("GET", "/flaky", {FakeResponse::text("busy", 503), FakeResponse::text("payload")});
  fs::path target = test::sandbox_root() / "flaky.bin";
  auto result = download_with_retry(
      DOWNLOAD_ATTEMPTS, [&] { return download_file(server.url("/flaky"), target); }, {},
      [](std::chrono::seconds, std::stop_token) {});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(test::read_file(target), "payload");
  // Exactly two requests: the 503 failed one attempt and the next succeeded.
  EXPECT_EQ(server.request_count("/flaky"), 2u);
}

}  // namespace
}  // namespace orlune::net
