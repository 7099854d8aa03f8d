// Installs a synthetic asset set of 4,000 objects (about 400 MB) from a local server with the
// launcher, then fetches the same list with `curl --parallel --parallel-max 16`, and with the least
// client that checks what it fetches (this program started again with --least-client: 16 transfers
// in libcurl multi handles, each written to a staging file and hashed as it arrives, compared and
// renamed, nothing else), once on one thread as curl and once on 16 threads as the launcher. The
// anchor is the least a checking client can spend: curl's CPU time plus one SHA-1 pass over the
// files curl fetched, each read through once and its digest compared with its name, one file after
// the other on one thread as sha1sum reads them (this program started again with --sha1-pass, with
// the launcher's SHA-1, which spends what `openssl dgst -sha1` spends on them). sha1sum itself runs
// too, for comparison: its SHA-1 uses no SHA instructions of the CPU and spends about 1.7 times as
// much. It prints the times, the CPU times (user + system), the ratios to the anchor and to curl,
// the launcher's peak memory and the time and CPU time of a second run over the complete install
// (hashing only). The server is a process of its own, so the launcher's CPU time is the install's
// alone; curl's, the pass's, sha1sum's and the least client's are their processes'.
//   build/bench_game_files [--objects N] [--megabytes M] [--dir FOLDER]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include <botan/hash.h>
#include <botan/hex.h>
#include <curl/curl.h>
#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "cpu_time.hpp"
#include "platform/game_files.hpp"
#include "version/version.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

using orlune::bench::cpu_seconds;
using orlune::bench::own_cpu_seconds;

namespace {

constexpr std::size_t BASE_SIZE = 1 << 20;

struct Object {
  std::uint64_t size;
  std::size_t shift;  // where in the base block the content starts
  std::string hash;
};

// Object content: the base block read cyclically from the object's own shift.
template <class Write>
void for_each_piece(const std::vector<char>& base, const Object& object, std::uint64_t offset,
                    std::uint64_t length, Write&& write) {
  while (length > 0) {
    std::size_t at = static_cast<std::size_t>((offset + object.shift) % BASE_SIZE);
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, BASE_SIZE - at));
    if (!write(base.data() + at, n)) return;
    offset += n;
    length -= n;
  }
}

// Sizes like a real asset index: mostly a few KiB, some hundreds of KiB, a few of several MiB.
std::vector<std::uint64_t> draw_sizes(std::size_t count, std::uint64_t total, std::mt19937_64& random) {
  std::lognormal_distribution<double> small(std::log(4096.0), 0.9);
  std::lognormal_distribution<double> medium(std::log(150000.0), 0.7);
  std::lognormal_distribution<double> large(std::log(3.0 * 1048576), 0.5);
  std::uniform_real_distribution<double> pick(0, 1);
  std::vector<double> raw(count);
  double sum = 0;
  for (auto& size : raw) {
    double p = pick(random);
    size = p < 0.85 ? small(random) : p < 0.97 ? medium(random) : large(random);
    sum += size;
  }
  std::vector<std::uint64_t> sizes(count);
  for (std::size_t i = 0; i < count; ++i) sizes[i] = static_cast<std::uint64_t>(raw[i] * total / sum);
  return sizes;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs the program (looked up in PATH, no shell) to its end; its exit status (-1 when it could not
// start or did not exit) and its CPU seconds.
// Its standard output to /dev/null when `quiet`.
std::pair<int, double> run_program(const std::vector<std::string>& arguments, bool quiet = false) {
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  if (quiet) ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return {-1, 0.0};
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid) return {-1, 0.0};
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, cpu_seconds(usage)};
}

// The library listens with a backlog of 5: 16 connections at once overflow it, and each dropped
// one waits a second for its SYN to be sent again, on both sides of the comparison.
struct WideBacklogServer : httplib::Server {
  void widen_backlog() { ::listen(svr_sock_, SOMAXCONN); }
};

// The list curl reads: each object's address and where it goes.
void write_curl_list(const fs::path& file, const std::vector<Object>& objects, const std::string& server_url,
                     const fs::path& out_dir) {
  std::ofstream config(file);
  for (const auto& object : objects) {
    std::string prefix = object.hash.substr(0, 2);
    config << "url = \"" << server_url << "/objects/" << prefix << "/" << object.hash << "\"\n";
    config << "output = \"" << (out_dir / prefix / object.hash).string() << "\"\n";
  }
}

struct LeastJob {
  std::string url;
  fs::path out;
  int fd = -1;
  std::unique_ptr<Botan::HashFunction> sha1;
  bool failed = false;
};

size_t least_client_write(char* data, size_t size, size_t count, void* user) {
  auto* job = static_cast<LeastJob*>(user);
  const size_t length = size * count;
  if (job->fd < 0) {
    fs::path staged = job->out;
    staged += ".part";
    job->fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (job->fd < 0) return 0;
  }
  if (::write(job->fd, data, length) != static_cast<ssize_t>(length)) return 0;
  job->sha1->update(reinterpret_cast<const std::uint8_t*>(data), length);
  return length;
}

// Drives `at_once` transfers in one multi handle, taking the next job from `next` as each ends;
// false when a transfer failed or its body was not the object named.
bool drive_transfers(std::vector<LeastJob>& jobs, std::atomic<std::size_t>& next, std::size_t at_once) {
  CURLM* multi = curl_multi_init();
  std::size_t active = 0;
  auto start_next = [&] {
    std::size_t at = next++;
    if (at >= jobs.size()) return;
    LeastJob& job = jobs[at];
    std::error_code error;
    fs::create_directories(job.out.parent_path(), error);
    job.sha1 = Botan::HashFunction::create_or_throw("SHA-1");
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, job.url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, least_client_write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &job);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &job);
    curl_multi_add_handle(multi, easy);
    ++active;
  };
  for (std::size_t i = 0; i < at_once; ++i) start_next();
  bool all_good = true;
  while (active > 0) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      LeastJob* job = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &job);
      fs::path staged = job->out;
      staged += ".part";
      bool good = message->data.result == CURLE_OK && job->fd >= 0 && ::close(job->fd) == 0 &&
                  Botan::hex_encode(job->sha1->final(), false) == job->out.filename().string() &&
                  ::rename(staged.c_str(), job->out.c_str()) == 0;
      all_good = all_good && good;
      curl_multi_remove_handle(multi, message->easy_handle);
      curl_easy_cleanup(message->easy_handle);
      --active;
      start_next();
    }
    if (active > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  curl_multi_cleanup(multi);
  return all_good;
}

// The least a client that checks every object pays: 16 transfers at once, each body written and
// hashed as it arrives, its digest compared with its name, then moved into place; on one thread
// (as curl) or on `threads` threads with a share of the transfers each (16: the launcher's shape).
int least_client_main(const fs::path& list_file, int threads) {
  std::vector<LeastJob> jobs;
  std::ifstream list(list_file);
  for (std::string line; std::getline(list, line);) {
    auto first = line.find('"');
    auto last = line.rfind('"');
    if (first == std::string::npos || last <= first) continue;
    std::string value = line.substr(first + 1, last - first - 1);
    if (line.starts_with("url")) {
      jobs.emplace_back().url = value;
    } else if (!jobs.empty()) {
      jobs.back().out = value;
    }
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  constexpr std::size_t AT_ONCE = 16;
  threads = std::clamp(threads, 1, static_cast<int>(AT_ONCE));
  std::atomic<std::size_t> next{0};
  std::atomic<bool> all_good{true};
  std::vector<std::thread> drivers;
  for (int i = 0; i < threads; ++i) {
    drivers.emplace_back([&] {
      if (!drive_transfers(jobs, next, AT_ONCE / static_cast<std::size_t>(threads))) all_good = false;
    });
  }
  for (auto& driver : drivers) driver.join();
  return all_good ? 0 : 1;
}

// The outputs of a curl list, in its order.
std::vector<fs::path> outputs_of(const fs::path& list_file) {
  std::vector<fs::path> outputs;
  std::ifstream list(list_file);
  for (std::string line; std::getline(list, line);) {
    auto first = line.find('"');
    auto last = line.rfind('"');
    if (line.starts_with("output") && first != std::string::npos && last > first)
      outputs.emplace_back(line.substr(first + 1, last - first - 1));
  }
  return outputs;
}

// One SHA-1 pass over the files of a curl list, as sha1sum makes it: one file after the other,
// each read through once in 32 KiB blocks, its digest compared with its name; 1 when any differs.
int sha1_pass_main(const fs::path& list_file) {
  auto sha1 = Botan::HashFunction::create_or_throw("SHA-1");
  std::vector<std::uint8_t> block(32 * 1024);
  bool all_good = true;
  for (const fs::path& file : outputs_of(list_file)) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      all_good = false;
      continue;
    }
    ssize_t got = 0;
    while ((got = ::read(fd, block.data(), block.size())) > 0)
      sha1->update(block.data(), static_cast<size_t>(got));
    ::close(fd);
    all_good = all_good && got == 0 && Botan::hex_encode(sha1->final(), false) == file.filename().string();
  }
  return all_good ? 0 : 1;
}

std::string fetch_text(int port, const std::string& path) {
  httplib::Client client("127.0.0.1", port);
  auto response = client.Get(path.c_str());
  return response ? response->body : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--least-client") {
    return least_client_main(argv[2], std::atoi(argv[3]));
  }
  if (argc == 3 && std::string_view(argv[1]) == "--sha1-pass") return sha1_pass_main(argv[2]);
  std::size_t count = 4000;
  std::uint64_t megabytes = 400;
  fs::path dir;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--objects")
      count = std::stoul(argv[i + 1]);
    else if (flag == "--megabytes")
      megabytes = std::stoull(argv[i + 1]);
    else if (flag == "--dir")
      dir = argv[i + 1];
  }
  bool own_dir = dir.empty();
  if (own_dir) dir = fs::temp_directory_path() / fmt::format("orlune-bench-{}", ::getpid());
  fs::remove_all(dir);
  fs::create_directories(dir);

  std::mt19937_64 random(20240808);
  std::vector<char> base(BASE_SIZE);
  for (auto& byte : base) byte = static_cast<char>(random());
  auto sizes = draw_sizes(count, megabytes * 1000 * 1000, random);

  std::vector<Object> objects(count);
  std::unordered_map<std::string, std::size_t> by_hash;
  json index_objects = json::object();
  std::uint64_t total = 0;
  auto sha1 = Botan::HashFunction::create_or_throw("SHA-1");
  for (std::size_t i = 0; i < count; ++i) {
    Object& object = objects[i];
    object.size = sizes[i];
    object.shift = (i * 4099) % BASE_SIZE;
    for_each_piece(base, object, 0, object.size, [&](const char* data, std::size_t n) {
      sha1->update(reinterpret_cast<const std::uint8_t*>(data), n);
      return true;
    });
    object.hash = Botan::hex_encode(sha1->final(), false);
    by_hash.emplace(object.hash, i);
    index_objects[fmt::format("minecraft/bench/object-{:05}.bin", i)] = {{"hash", object.hash},
                                                                         {"size", object.size}};
    total += object.size;
  }
  std::string index_text = json{{"objects", index_objects}}.dump();
  sha1->update(index_text);
  std::string index_sha1 = Botan::hex_encode(sha1->final(), false);

  // The server runs in a child process so the launcher's peak memory is its own.
  int ports[2];
  if (::pipe(ports) != 0) return 1;
  pid_t server_pid = ::fork();
  if (server_pid == 0) {
    ::close(ports[0]);
    WideBacklogServer server;
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(100000);
    server.new_task_queue = [] { return new httplib::ThreadPool(40); };
    std::atomic<std::size_t> served{0};
    server.Get("/index.json", [&](const httplib::Request&, httplib::Response& res) {
      ++served;
      res.set_content(index_text, "application/json");
    });
    server.Get("/count", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::to_string(served.load()), "text/plain");
    });
    server.Get(R"(/objects/[0-9a-f]{2}/([0-9a-f]{40}))",
               [&](const httplib::Request& req, httplib::Response& res) {
                 ++served;
                 auto found = by_hash.find(req.matches[1].str());
                 if (found == by_hash.end()) {
                   res.status = 404;
                   return;
                 }
                 const Object& object = objects[found->second];
                 res.set_content_provider(
                     static_cast<std::size_t>(object.size), "application/octet-stream",
                     [&base, &object](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                       for_each_piece(base, object, offset, std::min<std::size_t>(length, 256 * 1024),
                                      [&](const char* data, std::size_t n) { return sink.write(data, n); });
                       return true;
                     });
               });
    int port = server.bind_to_any_port("127.0.0.1");
    server.widen_backlog();
    if (::write(ports[1], &port, sizeof port) != sizeof port) _exit(1);
    ::close(ports[1]);
    server.listen_after_bind();
    _exit(0);
  }
  ::close(ports[1]);
  int port = 0;
  if (::read(ports[0], &port, sizeof port) != sizeof port) return 1;
  ::close(ports[0]);
  const std::string server_url = fmt::format("http://127.0.0.1:{}", port);
  for (int i = 0; i < 100 && fetch_text(port, "/count").empty(); ++i) ::usleep(10000);

  auto endpoints = orlune::config::endpoints();
  endpoints.asset_objects_base_url = server_url + "/objects";
  endpoints.allow_loopback_http = true;
  orlune::config::set_endpoints_for_test(endpoints);
  ::setenv("ORLUNE_USER_DATA", (dir / "user-data").c_str(), 1);

  const fs::path install = dir / "launcher";
  json version = {
      {"id", "bench"},
      {"mainClass", "bench.Main"},
      {"assets", "bench"},
      {"assetIndex", {{"id", "bench"}, {"url", server_url + "/index.json"}, {"sha1", index_sha1}}}};
  fs::create_directories(orlune::version::version_json_path(install, "bench").parent_path());
  std::ofstream(orlune::version::version_json_path(install, "bench")) << version.dump();

  fmt::print("{} objects, {:.1f} MB, served from {}\n", count, total / 1e6, server_url);

  // Each fetch starts with none of the dirty pages of the one before: a writer that finds many is
  // made to help flush them, which would charge one side for the other's writes.
  ::sync();
  double cpu_before = own_cpu_seconds();
  auto start = std::chrono::steady_clock::now();
  // Stoppable, as the launcher's tasks are: waits then look out for the stop too.
  std::stop_source never_stopped;
  auto first = orlune::platform::install_game_files(install, "bench", 5, 60, never_stopped.get_token());
  double launcher_seconds = seconds_since(start);
  double launcher_cpu = own_cpu_seconds() - cpu_before;
  if (!first) {
    fmt::print("launcher install failed: {}\n", first.error());
    ::kill(server_pid, SIGTERM);
    return 1;
  }
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  double peak_mb = usage.ru_maxrss / 1024.0;

  std::string before = fetch_text(port, "/count");
  start = std::chrono::steady_clock::now();
  cpu_before = own_cpu_seconds();
  auto second = orlune::platform::install_game_files(install, "bench", 5, 60, never_stopped.get_token());
  double second_seconds = seconds_since(start);
  double second_cpu = own_cpu_seconds() - cpu_before;
  std::string after = fetch_text(port, "/count");

  const fs::path curl_dir = dir / "curl";
  fs::create_directories(curl_dir);
  const fs::path config_file = dir / "curl.cfg";
  write_curl_list(config_file, objects, server_url, curl_dir);
  ::sync();
  start = std::chrono::steady_clock::now();
  auto [curl_status, curl_cpu] =
      run_program({"curl", "--parallel", "--parallel-max", "16", "--create-dirs", "--silent", "--show-error",
                   "--no-progress-meter", "-K", config_file.string()});
  double curl_seconds = seconds_since(start);
  // Straight after curl, as a client that checks after its fetch would: the files are still cached.
  start = std::chrono::steady_clock::now();
  auto [pass_status, pass_cpu] = run_program({"/proc/self/exe", "--sha1-pass", config_file.string()});
  double pass_seconds = seconds_since(start);
  const double anchor_cpu = curl_cpu + pass_cpu;
  // The same pass by sha1sum itself, for comparison: its SHA-1 uses no SHA instructions.
  std::vector<std::string> sha1sum{"sha1sum"};
  for (const fs::path& file : outputs_of(config_file)) sha1sum.push_back(file.string());
  auto [sha1sum_status, sha1sum_cpu] = run_program(sha1sum, true);

  struct Least {
    int threads;
    int status = 0;
    double seconds = 0;
    double cpu = 0;
  };
  Least least[] = {{1}, {16}};
  for (Least& run : least) {
    const fs::path out_dir = dir / fmt::format("least-{}", run.threads);
    const fs::path list = dir / fmt::format("least-{}.cfg", run.threads);
    write_curl_list(list, objects, server_url, out_dir);
    ::sync();
    start = std::chrono::steady_clock::now();
    std::tie(run.status, run.cpu) =
        run_program({"/proc/self/exe", "--least-client", list.string(), std::to_string(run.threads)});
    run.seconds = seconds_since(start);
  }

  ::kill(server_pid, SIGTERM);
  ::waitpid(server_pid, nullptr, 0);
  if (own_dir) fs::remove_all(dir);

  fmt::print("launcher install:  {:.2f} s ({:.0f} MB/s), CPU {:.2f} s, peak resident memory {:.1f} MB\n",
             launcher_seconds, total / 1e6 / launcher_seconds, launcher_cpu, peak_mb);
  fmt::print("curl --parallel:   {:.2f} s ({:.0f} MB/s), CPU {:.2f} s{}\n", curl_seconds,
             total / 1e6 / curl_seconds, curl_cpu,
             curl_status == 0  ? ""
             : curl_status < 0 ? " (curl did not run)"
                               : " (curl reported an error)");
  fmt::print("SHA-1 pass over curl's files: {:.2f} s, CPU {:.2f} s{}\n", pass_seconds, pass_cpu,
             pass_status == 0  ? ""
             : pass_status < 0 ? " (it did not run)"
                               : " (a file is not the object named)");
  fmt::print("checking anchor (curl + the pass): CPU {:.2f} s\n", anchor_cpu);
  fmt::print("sha1sum over curl's files: CPU {:.2f} s{}; curl + sha1sum: CPU {:.2f} s\n", sha1sum_cpu,
             sha1sum_status == 0 ? "" : " (sha1sum did not run)", curl_cpu + sha1sum_cpu);
  for (const Least& run : least) {
    fmt::print("least checking client, {:2} thread{}: {:.2f} s ({:.0f} MB/s), CPU {:.2f} s{}\n", run.threads,
               run.threads == 1 ? " " : "s", run.seconds, total / 1e6 / run.seconds, run.cpu,
               run.status == 0 ? "" : " (it failed)");
  }
  fmt::print(
      "ratio launcher/anchor: CPU {:.2f}; launcher/(curl + sha1sum): CPU {:.2f}; launcher/curl: time "
      "{:.2f}, CPU {:.2f}\n",
      launcher_cpu / anchor_cpu, launcher_cpu / (curl_cpu + sha1sum_cpu), launcher_seconds / curl_seconds,
      launcher_cpu / curl_cpu);
  for (const Least& run : least) {
    fmt::print(
        "ratio least checking client ({} thread{})/anchor: CPU {:.2f}; it/curl: CPU {:.2f}; launcher/it: CPU "
        "{:.2f}\n",
        run.threads, run.threads == 1 ? "" : "s", run.cpu / anchor_cpu, run.cpu / curl_cpu,
        launcher_cpu / run.cpu);
  }
  fmt::print("second run (complete install): {:.3f} s, CPU {:.3f} s, {}, requests during it: {}\n",
             second_seconds, second_cpu, second ? "ok" : second.error(),
             std::stoll(after) - std::stoll(before));
  bool least_ok = std::ranges::all_of(least, [](const Least& run) { return run.status == 0; });
  return first && second && curl_status == 0 && pass_status == 0 && least_ok ? 0 : 1;
}
