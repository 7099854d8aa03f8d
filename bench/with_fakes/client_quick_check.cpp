// Times the client pack sync's quick path over an installed, current pack of 300 files (about
// 1 GB) against `openssl dgst -sha1` over the same files in 8 parallel processes, and prints the
// ratio (goal: at most 1.1) and the peak resident memory (goal: under 60 MB). The hashing of the
// quick check alone (its 8 checks at a time, no manifest request) is timed too, so that a change
// in the digests shows apart from the request. Each figure is the median of 11 rounds, with the
// shortest and the longest.
//   bench_client_quick_check [FILES] [MIB_PER_FILE]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <fmt/format.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>
#include <vector>

#include "client/marker.hpp"
#include "client/sync.hpp"
#include "config/config.hpp"
#include "folders/folders.hpp"
#include "net/digest.hpp"
#include "os/os.hpp"
#include "support/fake_server.hpp"
#include "support/guards.hpp"

// Passed to posix_spawnp so each openssl process inherits this program's environment, including
// the variables set in main.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace orlune;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs one openssl over its share of files and waits for it; true only when it started and exited
// with status 0.
bool run_openssl(const std::vector<fs::path>& files) {
  std::vector<std::string> args = {"openssl", "dgst", "-sha1", "-r"};
  for (const auto& f : files) args.push_back(f.string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The digests are never read, so standard output goes to /dev/null; standard error stays this
  // process's.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Deals the files round robin into one share per process, e.g. 300 files over 8 gives shares 0-3
// 38 files and 4-7 37, and waits for each share's openssl on its own thread.
double openssl_parallel(const std::vector<fs::path>& files, int processes) {
  auto start = std::chrono::steady_clock::now();
  std::vector<std::vector<fs::path>> shares(processes);
  for (std::size_t i = 0; i < files.size(); ++i) shares[i % processes].push_back(files[i]);
  std::vector<std::jthread> runners;
  for (auto& share : shares) runners.emplace_back([&share] { run_openssl(share); });
  // Clearing joins every jthread, so the time returned ends with the slowest process.
  runners.clear();
  return seconds_since(start);
}

struct Spread {
  double least, median, most;
};

// Sorts a copy; the median is the element at size / 2, index 5 of 11 rounds. Needs at least one
// value.
Spread spread_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 300;
  std::size_t mib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 3;
  // A sandbox named by this process's id, removed at the end.
  fs::path root = os::temp_dir() / fmt::format("orlune-bench-{}", ::getpid());
  fs::create_directories(root / "tmp");
  test::set_sandbox_root(root);
  ::setenv("ORLUNE_USER_DATA", (root / "user-data").c_str(), 1);
  ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
  fs::path install = folders::game_dir();

  std::printf("making %d files of %zu MiB + some KiB...\n", count, mib);
  // Fixed seed, so every run writes the same bytes.
  std::mt19937_64 random(7);
  // One 1 MiB block, refilled with fresh 8-byte random words before each write, so no two MiB of a
  // file repeat.
  std::vector<char> block(std::size_t{1} << 20);
  client::Marker marker;
  marker.version = "1.0.0";
  // The manifest served below offers this same version and sha1, so the installed pack counts as
  // current and the sync takes its quick path.
  marker.pack_sha1 = std::string(40, 'a');
  marker.files.emplace();
  std::vector<fs::path> paths;
  for (int i = 0; i < count; ++i) {
    std::string rel = fmt::format("mods/file-{:03}.jar", i);
    fs::path file = install / rel;
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    for (std::size_t m = 0; m < mib; ++m) {
      for (std::size_t k = 0; k < block.size(); k += 8)
        *reinterpret_cast<std::uint64_t*>(&block[k]) = random();
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    // A tail of 0 to 399999 bytes from the last block, so files differ in size: with 3 MiB each,
    // from 3 MiB to just under 3 MiB + 391 KiB.
    out.write(block.data(), static_cast<std::streamsize>(random() % 400000));
    out.close();
    // The marker keeps each file's sha1 for the quick check to compare against.
    marker.files->push_back({rel, *net::sha1_file(file)});
    paths.push_back(file);
  }
  if (!client::write_client_marker(install, marker)) return 1;

  test::FakeServer host(test::FakeServer::Scheme::Http);
  config::Endpoints e = config::endpoints();
  e.launcher_base_url = host.url("/launcher/");
  config::set_endpoints_for_test(e);
  host.trust();
  nlohmann::json manifest = {
      {"version", "1.0.0"}, {"url", host.url("/p.mrpack")}, {"sha1", *marker.pack_sha1}};
  host.route("GET", "/launcher/client-current.json", test::FakeResponse::json(manifest.dump()));

  // Built from the same values as the manifest, so the check below needs no request.
  const client::ClientManifest current{"1.0.0", host.url("/p.mrpack"), *marker.pack_sha1};
  const auto installed = client::read_client_marker(install);

  // Warm the page cache so both sides read from memory.
  openssl_parallel(paths, 8);
  constexpr int ROUNDS = 11;
  std::vector<double> ours, hashing, theirs;
  for (int round = 0; round < ROUNDS; ++round) {
    auto start = std::chrono::steady_clock::now();
    // The full quick path, manifest request included.
    auto result = client::sync_client_pack(e.community_server_address);
    ours.push_back(seconds_since(start));
    if (!result) {
      std::printf("sync failed: %s\n", result.error().c_str());
      return 1;
    }
    start = std::chrono::steady_clock::now();
    // Only the hashing: the marker read once above and the manifest built locally.
    if (!client::installed_pack_is_current(install, installed, current)) {
      std::printf("the installed pack is not current\n");
      return 1;
    }
    hashing.push_back(seconds_since(start));
    // openssl runs right after, over the same files, in each round.
    theirs.push_back(openssl_parallel(paths, 8));
  }
  // ru_maxrss is the peak over the whole program, file making included; Linux reports it in KiB,
  // hence the / 1024 below.
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  const Spread a = spread_of(ours), h = spread_of(hashing), b = spread_of(theirs);
  auto print = [](const char* what, const Spread& s) {
    std::printf("%-34s %.3f s median of %d (%.3f-%.3f)\n", what, s.median, ROUNDS, s.least, s.most);
  };
  print("quick check (sync_client_pack):", a);
  print("its hashing alone:", h);
  print("openssl dgst -sha1, 8 processes:", b);
  // Ratio of the medians, not of single rounds.
  std::printf("ratio launcher / openssl: %.2f (goal <= 1.1)\n", a.median / b.median);
  std::printf("peak resident memory: %.1f MB (goal < 60 MB)\n",
              static_cast<double>(usage.ru_maxrss) / 1024.0);
  std::error_code ignored;
  // Errors are ignored: a leftover sandbox does not fail the run.
  fs::remove_all(root, ignored);
  return 0;
}
