/*
 * Tests the pack-file downloader and its progress arithmetic. pack_percent maps bytes received
 * onto a Client-phase progress range, count_pack_bytes adds each file's bytes at most once, and
 * download_and_verify_files checks, fetches and verifies every listed file into the install
 * folder. Each file's outcome is its own Result, kept in the input's order, so one failure does
 * not stop the rest. A local FakeServer answers the requests, the retry wait is replaced by a
 * recorder, and an event receiver taken after resetting the events collects the emitted percents.
 * A Gate holds back one route's answer so the test can see which other requests go out meanwhile.
 */
#include <gtest/gtest.h>

#include "net/download.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "client/manifest.hpp"
#include "client/pack_files.hpp"
#include "events/events.hpp"
#include "os/os.hpp"
#include "support/digests.hpp"
#include "support/event_drain.hpp"
#include "support/fake_server.hpp"
#include "support/guards.hpp"

namespace orlune::client {
namespace {

namespace fs = std::filesystem;
using test::FakeResponse;
using test::FakeServer;
using test::read_file;
using test::TempDir;
using test::write_file;

using test::sha1_of;

// Declares the file's sha1 as the digest of the given content and its size as the content's
// length, so a server answering with exactly that content passes verification.
PackFile pack_file(std::string path, std::string_view content, std::vector<std::string> downloads) {
  return PackFile{std::move(path), {{"sha1", sha1_of(content)}}, std::move(downloads), content.size()};
}

// Percents of the pack-file events emitted so far.
std::vector<int> pack_percents(events::EventReceiver& receiver) {
  // Only working-progress events of the Client phase that carry the pack download label are
  // counted; other events on the receiver are skipped.
  return test::working_percents(receiver, events::ProgressPhase::Client, "게임 파일 다운로드 중");
}

// Holds one route's answer until opened; opens on scope exit so the server can always stop.
struct Gate {
  std::mutex lock;
  std::condition_variable changed;
  bool entered = false;
  bool open = false;
  // Marks the route as entered and wakes any waiter before blocking, so the test thread can learn
  // that the request reached the server while its answer is still held back.
  void wait() {
    std::unique_lock guard(lock);
    entered = true;
    changed.notify_all();
    changed.wait(guard, [&] { return open; });
  }
  void release() {
    std::lock_guard guard(lock);
    open = true;
    changed.notify_all();
  }
  ~Gate() { release(); }
};

// Swaps the retry wait seam for a recorder for the guard's lifetime, so failed downloads retry at
// once and the waits they asked for, in seconds, can be compared afterwards.
struct RetryWaitGuard {
  std::vector<int> waits;
  common::Seam<net::RetryWait>::Restore recording =
      net::RETRY_WAIT.set([this](std::chrono::seconds wait, std::stop_token) {
        waits.push_back(static_cast<int>(wait.count()));
      });
};

// The cases fit 10 plus 82 × received/total, rounded to the nearest percent and capped at 92: 500
// of 1000 gives 10 + 41 = 51, 7 of 1000 gives 10.574 and so 11, 5 of 1000 gives 10.41 and so 10,
// and 5000 of 1000 stays at 92.
TEST(PackProgressMath, PercentRunsFromTenToNinetyTwo) {
  struct Case {
    std::uint64_t received, total;
    int percent;
  } cases[] = {{0, 1000, 10}, {500, 1000, 51}, {1000, 1000, 92}, {5000, 1000, 92}, {5, 1000, 10},
               {7, 1000, 11}, {1, 164, 11},    {0, 1, 10},       {1, 1, 92}};  // 1/164*82 = 0.5 rounds up
  for (const Case& c : cases)
    EXPECT_EQ(pack_percent(c.received, c.total), c.percent) << c.received << "/" << c.total;
  // Summing the sizes saturates instead of wrapping, so UINT64_MAX plus 5 stays UINT64_MAX.
  EXPECT_EQ(pack_total_bytes({PackFile{"a", {}, {}, UINT64_MAX}, PackFile{"b", {}, {}, 5}}), UINT64_MAX);
  // A total of zero is raised to one, so the percent never divides by zero.
  EXPECT_EQ(PackProgress(0).total, 1u);
}

// counted is the part of this file already added to progress. A call adds only what raises it, up
// to the file's size, and returns whether progress moved. Traced: 300 adds 300, then 100 and 300
// add nothing, then 900 is capped at 500 and adds 200, leaving received at 500.
TEST(PackProgressMath, CountsEachFileOnceAndNeverBeyondItsSize) {
  PackProgress progress(1000);
  std::uint64_t counted = 0;
  EXPECT_TRUE(count_pack_bytes(progress, counted, 500, 300));  // first attempt breaks after 300
  EXPECT_EQ(progress.received, 300u);
  EXPECT_FALSE(count_pack_bytes(progress, counted, 500, 100));  // the retry starts over
  EXPECT_FALSE(count_pack_bytes(progress, counted, 500, 300));
  EXPECT_TRUE(count_pack_bytes(progress, counted, 500, 900));  // a server sending too much
  EXPECT_EQ(progress.received, 500u);
  EXPECT_EQ(counted, 500u);
  EXPECT_FALSE(count_pack_bytes(progress, counted, 500, 500));
}

// A present file whose content matches the sha1 is accepted without a request. The digest is
// written in upper case here, so the comparison ignores case. Its declared size of 500, not its
// real length, counts toward progress: 500 of 1000 gives 51.
TEST(PackFiles, FileInPlaceCostsNoRequestAndCountsWhole) {
  TempDir install;
  FakeServer server;
  events::reset_events_for_test();
  auto receiver = events::take_event_receiver();
  write_file(install / "mods" / "a.jar", "in place");
  PackFile file = pack_file("mods/a.jar", "in place", {});
  for (char& c : file.hashes["sha1"]) c = static_cast<char>(std::toupper(c));
  file.file_size = 500;
  PackProgress progress(1000);
  auto results = download_and_verify_files(install.path(), {file}, progress);
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0].has_value()) << results[0].error();
  EXPECT_EQ(*results[0], (ManagedFile{"mods/a.jar", file.hashes["sha1"]}));  // the index's text unchanged
  EXPECT_EQ(pack_percents(*receiver), std::vector<int>{51});
  EXPECT_EQ(server.requests().size(), 0u);
  EXPECT_EQ(read_file(install / "mods" / "a.jar"), "in place");
}

// Both sizes are zero, so the total becomes one and nothing is received. The expected list holds a
// single 10, so an unchanged percent is not emitted twice.
TEST(PackFiles, SizesOfZeroEmitTenOnce) {
  TempDir install;
  events::reset_events_for_test();
  auto receiver = events::take_event_receiver();
  write_file(install / "a", "");
  write_file(install / "b", "");
  std::vector<PackFile> files = {{"a", {{"sha1", sha1_of("")}}, {}, 0},
                                 {"b", {{"sha1", sha1_of("")}}, {}, 0}};
  PackProgress progress(pack_total_bytes(files));
  auto results = download_and_verify_files(install.path(), files, progress);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_TRUE(results[0] && results[1]);
  EXPECT_EQ(pack_percents(*receiver), std::vector<int>{10});
}

// Each file meets a different check in turn. These are: a path leaving the install folder, a
// hashes map without the exact key sha1 (SHA1 does not count), no download address, a digest
// mismatch, an HTTP 404, a non-https address, and finally one good file.
TEST(PackFiles, EachFileFailsOnItsOwnAndTheOthersGoOn) {
  TempDir install;
  FakeServer server;
  RetryWaitGuard waits;
  server.route("GET", "/good.jar", FakeResponse::text("good"));
  server.route("GET", "/wrong.jar", FakeResponse::text("tampered"));
  server.route("GET", "/gone.jar", FakeResponse::text("missing", 404));
  write_file(install / "mods" / "nohash.jar", "x");
  std::vector<PackFile> files = {
      pack_file("../escape.jar", "x", {server.url("/good.jar")}),
      PackFile{"mods/nohash.jar", {{"sha512", "x"}, {"SHA1", sha1_of("x")}}, {server.url("/good.jar")}, 1},
      pack_file("mods/noaddress.jar", "x", {}),
      pack_file("mods/wrong.jar", "expected", {server.url("/wrong.jar")}),
      pack_file("mods/gone.jar", "x", {server.url("/gone.jar")}),
      pack_file("mods/plain.jar", "x", {"ftp://127.0.0.1/plain.jar"}),
      pack_file("mods/good.jar", "good", {server.url("/good.jar")}),
  };
  PackProgress progress(pack_total_bytes(files));
  auto results = download_and_verify_files(install.path(), files, progress);
  ASSERT_EQ(results.size(), files.size());
  EXPECT_EQ(results[0].error(), "잘못된 게임 파일 경로입니다.");
  EXPECT_EQ(results[1].error(), "파일 검증 정보가 없습니다: mods/nohash.jar");
  EXPECT_EQ(results[2].error(), "다운로드 주소가 없습니다: mods/noaddress.jar");
  EXPECT_EQ(results[3].error(), "게임 파일 검증 실패: mods/wrong.jar");
  EXPECT_EQ(results[4].error(), "다운로드 실패: HTTP 404");
  ASSERT_FALSE(results[5].has_value());
  EXPECT_NE(results[5].error().find("only https addresses are allowed"), std::string::npos)
      << results[5].error();
  ASSERT_TRUE(results[6].has_value()) << results[6].error();
  EXPECT_EQ(results[6]->path, "mods/good.jar");

  EXPECT_EQ(server.request_count("/wrong.jar"), 1u);  // a wrong digest is not downloaded again
  // The download that failed its digest is not left at its target.
  EXPECT_FALSE(fs::exists(install / "mods" / "wrong.jar"));
  // The 404 is tried three times, with recorded waits of 1 and then 2 seconds between attempts.
  EXPECT_EQ(server.request_count("/gone.jar"), 3u);
  EXPECT_EQ(waits.waits, (std::vector<int>{1, 2}));
  EXPECT_EQ(server.request_count("/good.jar"), 1u);  // neither the bad path nor the hashless file asked
  EXPECT_EQ(read_file(install / "mods" / "good.jar"), "good");
  // The refused escaping path wrote nothing beside the install folder.
  EXPECT_FALSE(fs::exists(install.path().parent_path() / "escape.jar"));
}

TEST(PackFiles, AddressesWithBlanksOrHangulArrive) {
  // The index names files as they are called; a blank once made the address malformed.
  TempDir install;
  FakeServer server;
  struct Case {
    std::string path;    // in the pack and in its address
    std::string route;   // the server's decoded path
    std::string target;  // as the server receives it
  } cases[] = {
      {"mods/Blank Mod 1.0.jar", "/mods/Blank Mod 1.0.jar", "/mods/Blank%20Mod%201.0.jar"},
      {"mods/한글.jar", "/mods/한글.jar", "/mods/%ED%95%9C%EA%B8%80.jar"},
      {"mods/Already%20Encoded.jar", "/mods/Already Encoded.jar", "/mods/Already%20Encoded.jar"},
  };
  std::vector<PackFile> files;
  for (const Case& c : cases) {
    server.route("GET", c.route, FakeResponse::text("body of " + c.path));
    files.push_back(pack_file(c.path, "body of " + c.path, {server.url("/" + c.path)}));
  }
  PackProgress progress(pack_total_bytes(files));
  auto results = download_and_verify_files(install.path(), files, progress);
  ASSERT_EQ(results.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Case& c = cases[i];
    ASSERT_TRUE(results[i].has_value()) << c.path << ": " << results[i].error();
    EXPECT_EQ(read_file(install.path() / os::path_from_utf8(c.path)), "body of " + c.path);
    auto requests = server.requests(c.route);
    ASSERT_EQ(requests.size(), 1u) << c.path;
    // Blanks and Hangul bytes are percent-encoded in the request target, while an address already
    // holding %20 is sent unchanged rather than encoded a second time.
    EXPECT_EQ(requests[0].target, c.target);
  }
  EXPECT_EQ(server.requests().size(), files.size());

  // The manifest's pack address is taken as written and sent the same way.
  auto manifest = parse_client_manifest(R"({"version": "1", "url": ")" + server.url("/팩 1.mrpack") +
                                        R"(", "sha1": "0123456789abcdef0123456789abcdef01234567"})");
  ASSERT_TRUE(manifest.has_value()) << manifest.error();
  EXPECT_EQ(manifest->url, server.url("/팩 1.mrpack"));
}

// Eight 100-byte files make a total of 800. The first one's answer waits on the gate while the
// others are free to finish. The downloader runs on its own thread so the test can watch progress
// in the meantime.
TEST(PackFiles, SlowFirstFileHoldsTheWindowAndResultsStayInIndexOrder) {
  TempDir install;
  FakeServer server(FakeServer::Scheme::Https);
  events::reset_events_for_test();
  auto receiver = events::take_event_receiver();
  Gate gate;
  std::vector<PackFile> files;
  for (int i = 0; i < 8; ++i) {
    std::string path = "/f" + std::to_string(i) + ".jar";
    std::string body(100, static_cast<char>('a' + i));
    if (i == 0) {
      server.route("GET", path, [&gate, body](const test::RecordedRequest&) {
        gate.wait();
        return FakeResponse::text(body);
      });
    } else {
      server.route("GET", path, FakeResponse::text(body));
    }
    files.push_back(pack_file("mods" + path, body, {server.url(path)}));
  }
  PackProgress progress(pack_total_bytes(files));
  std::vector<Result<ManagedFile>> results;
  std::jthread run([&] { results = download_and_verify_files(install.path(), files, progress); });

  // Files two to six all get counted whole while the first one hangs.
  std::vector<int> seen;
  // Five finished files are 500 of 800 bytes: 10 + 82 × 0.625 = 61.25, so the loop reads events
  // until the percent reaches 61.
  int five_files = pack_percent(500, 800);
  while (seen.empty() || seen.back() < five_files) {
    auto event = receiver->receive();
    ASSERT_TRUE(event.has_value());
    if (auto* p = std::get_if<events::Progress>(&*event)) seen.push_back(p->percent);
  }
  {
    // Waiting for entered makes sure the first file's request is on the server before the counts
    // below are read.
    std::unique_lock guard(gate.lock);
    gate.changed.wait(guard, [&] { return gate.entered; });
  }
  // With the first file unfinished, files one to five were requested and six and seven were not.
  // This fits at most six files being started from the oldest unfinished one.
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(server.request_count("/f" + std::to_string(i) + ".jar"), 1u);
  EXPECT_EQ(server.request_count("/f6.jar"), 0u);
  EXPECT_EQ(server.request_count("/f7.jar"), 0u);
  // Releasing lets the first file finish, after which the last two can start and join returns.
  gate.release();
  run.join();

  ASSERT_EQ(results.size(), files.size());
  // Results follow the index order even though the first file finished last.
  for (std::size_t i = 0; i < files.size(); ++i) {
    ASSERT_TRUE(results[i].has_value()) << i << ": " << results[i].error();
    EXPECT_EQ(results[i]->path, files[i].path);
    EXPECT_EQ(results[i]->sha1, files[i].hashes.at("sha1"));
  }
  // Percents from before and after the release, taken together, must never fall and must end at
  // the full 92.
  for (int percent : pack_percents(*receiver)) seen.push_back(percent);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 92);
}

}  // namespace
}  // namespace orlune::client
