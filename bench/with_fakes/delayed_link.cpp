// The launcher's own network work over a link with a round trip, side by side with curl on the
// same lists: the game-file install (the asset index and the objects from two hosts, as the real
// ones are; 16 at once, against curl --parallel-max 16), the client pack sync and its re-check (6
// at once, against curl --parallel-max 6) and Play on a complete install (its four requests in
// sequence, against one curl run of the same four). Every host is a fake HTTPS server on 127.0.0.1
// that keeps connections alive, reached through a relay in this process that holds each byte for
// half the round trip in each direction. The relay acknowledges each byte at once, so the link has
// round trips but no congestion window, bandwidth or queue. The launcher runs in a process of its
// own (this program started with --launcher), so that its CPU time is its own and not the servers'
// or the relays'; curl's is its process's. For each side it prints the time, the CPU time (user +
// system), the connections the servers accepted and the requests made, then for each host the
// full TLS handshakes and the resumed ones.
// Goals: a warm Play opens no connection, the first Play at most one per host; a pack re-check
// after a sync opens none; game files within 1.1 x of curl with no more connections; one full TLS
// handshake per host.
//   bench_delayed_link [--rtt 0,20,50,100] [--objects 1000] [--pack-files 60]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "../cpu_time.hpp"
#include "auth/records.hpp"
#include "auth/seams.hpp"
#include "auth/stored_login.hpp"
#include "client/sync.hpp"
#include "config/config.hpp"
#include "game/detached.hpp"
#include "game/launch.hpp"
#include "os/os.hpp"
#include "platform/game_files.hpp"
#include "support/archive_builders.hpp"
#include "support/digests.hpp"
#include "support/fake_auth_server.hpp"
#include "support/fake_server.hpp"
#include "support/guards.hpp"
#include "support/ready_install.hpp"
#include "version/version.hpp"

namespace orlune::config {

// The addresses in force go whole with each job to the launcher's process.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Endpoints, launcher_base_url, neoforge_bootstrap_sha256, download_base_url,
                                   home_page_url, wiki_url, community_server_address,
                                   development_server_address, version_manifest_url, default_library_base_url,
                                   asset_objects_base_url, neoforge_maven_url, adoptium_api_url,
                                   msa_device_code_url, msa_token_url, msa_verification_url,
                                   xbox_device_auth_url, xbox_sisu_authorize_url, xbox_sisu_root_url,
                                   minecraft_login_url, minecraft_profile_url, xbox_user_auth_host,
                                   xbox_relying_party, minecraft_services_host, server_status_url,
                                   msa_client_id, extra_ca_file, allow_loopback_http)

}  // namespace orlune::config

using orlune::bench::cpu_seconds;
using orlune::bench::own_cpu_seconds;

namespace {

namespace fs = std::filesystem;
using namespace orlune;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
using test::FakeResponse;
using test::FakeServer;

// Longer than any phase, so only the client or the relay ends a kept connection.
constexpr std::chrono::seconds KEEP_ALIVE{120};

// A TCP relay on 127.0.0.1 to one upstream port: each connection gets its own upstream connection,
// and every byte waits half the round trip before it goes on, in each direction. At most
// QUEUE_LIMIT bytes wait per direction; the reader holds back beyond that.
class DelayRelay {
 public:
  DelayRelay(int upstream_port, std::chrono::milliseconds round_trip)
      : upstream_port_(upstream_port), one_way_(round_trip / 2) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, SOMAXCONN) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("relay could not listen");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~DelayRelay() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
    std::lock_guard guard(lock_);
    for (auto& link : links_) {
      ::shutdown(link->client, SHUT_RDWR);
      ::shutdown(link->upstream, SHUT_RDWR);
      for (auto* direction : {&link->up, &link->down}) {
        std::lock_guard queue_guard(direction->lock);
        direction->closed = true;
        direction->changed.notify_all();
      }
    }
    for (auto& link : links_) {
      for (auto& thread : link->threads) thread.join();
      ::close(link->client);
      ::close(link->upstream);
    }
  }

  DelayRelay(const DelayRelay&) = delete;
  DelayRelay& operator=(const DelayRelay&) = delete;

  int port() const { return port_; }

 private:
  static constexpr std::size_t QUEUE_LIMIT = 8 << 20;

  struct Piece {
    Clock::time_point due;
    std::string bytes;  // empty: the sender ended its side
  };
  struct Direction {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Piece> pieces;
    std::size_t queued = 0;
    bool closed = false;
  };
  struct Link {
    int client = -1;
    int upstream = -1;
    Direction up, down;
    std::vector<std::thread> threads;
  };

  static void no_delay(int socket) {
    int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }

  void accept_loop() {
    while (!stopping_) {
      int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<std::uint16_t>(upstream_port_));
      if (upstream < 0 || ::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(client);
        if (upstream >= 0) ::close(upstream);
        continue;
      }
      no_delay(client);
      no_delay(upstream);
      auto link = std::make_unique<Link>();
      link->client = client;
      link->upstream = upstream;
      Link* raw = link.get();
      raw->threads.emplace_back([this, raw] { read_into(raw->client, raw->up); });
      raw->threads.emplace_back([this, raw] { write_from(raw->up, raw->upstream, raw->client); });
      raw->threads.emplace_back([this, raw] { read_into(raw->upstream, raw->down); });
      raw->threads.emplace_back([this, raw] { write_from(raw->down, raw->client, raw->upstream); });
      std::lock_guard guard(lock_);
      links_.push_back(std::move(link));
    }
  }

  void read_into(int from, Direction& direction) {
    std::string buffer(64 * 1024, '\0');
    while (true) {
      ssize_t got = ::recv(from, buffer.data(), buffer.size(), 0);
      std::unique_lock guard(direction.lock);
      if (got <= 0) {
        direction.pieces.push_back({Clock::now() + one_way_, {}});
        direction.changed.notify_all();
        return;
      }
      direction.changed.wait(guard, [&] { return direction.closed || direction.queued < QUEUE_LIMIT; });
      if (direction.closed) return;
      direction.pieces.push_back({Clock::now() + one_way_, buffer.substr(0, static_cast<std::size_t>(got))});
      direction.queued += static_cast<std::size_t>(got);
      direction.changed.notify_all();
    }
  }

  void write_from(Direction& direction, int to, int from) {
    while (true) {
      Piece piece;
      {
        std::unique_lock guard(direction.lock);
        direction.changed.wait(guard, [&] { return direction.closed || !direction.pieces.empty(); });
        if (direction.closed) return;
        Clock::time_point due = direction.pieces.front().due;
        direction.changed.wait_until(guard, due, [&] { return direction.closed; });
        if (direction.closed) return;
        piece = std::move(direction.pieces.front());
        direction.pieces.pop_front();
        direction.queued -= piece.bytes.size();
        direction.changed.notify_all();
      }
      if (piece.bytes.empty()) {
        ::shutdown(to, SHUT_WR);
        return;
      }
      for (std::size_t sent = 0; sent < piece.bytes.size();) {
        ssize_t n = ::send(to, piece.bytes.data() + sent, piece.bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
          ::shutdown(from, SHUT_RDWR);  // the receiver is gone: so is this direction's sender
          return;
        }
        sent += static_cast<std::size_t>(n);
      }
    }
  }

  int upstream_port_;
  std::chrono::milliseconds one_way_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex lock_;
  std::vector<std::unique_ptr<Link>> links_;
};

// Starts a program (looked up in PATH) with the given standard input and output (-1: this
// process's own) and no other descriptor of this process, with SIGPIPE as the system sets it.
pid_t spawn(const std::vector<std::string>& arguments, int input = -1, int output = -1) {
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attributes);
  if (input >= 0) ::posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  if (output >= 0) ::posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);  // the servers' sockets
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid = -1;
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  return pid;
}

// What one run of a job cost its side.
struct Outcome {
  bool ok = false;
  double seconds = 0;
  double cpu = 0;
};

// The launcher's side of this program: one job a line on standard input, one answer a line on the
// descriptor that was standard output (anything the launcher itself prints goes to standard error).
int launcher_process_main() {
  int answers = ::dup(STDOUT_FILENO);
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  // Every job can be stopped, as the launcher's tasks can: waits then look out for the stop too.
  std::stop_source never_stopped;
  const std::stop_token stop = never_stopped.get_token();
  for (std::string line; std::getline(std::cin, line);) {
    json job = json::parse(line);
    config::set_endpoints_for_test(job.at("endpoints").get<config::Endpoints>());
    const std::string what = job.at("run").get<std::string>();
    const fs::path install = job.value("install", std::string());
    double cpu_before = own_cpu_seconds();
    auto start = Clock::now();
    Result<void> result = std::unexpected("unknown job " + what);
    if (what == "game files") {
      result = platform::install_game_files(install, "bench", 5, 60, stop);
    } else if (what == "pack sync") {
      result = client::sync_client_pack(install, "play.orlune.net", stop);
    } else if (what == "Play") {
      result = game::launch_game(false, stop);
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    game::wait_detached_tasks_for_test();  // what Play left running is the launcher's work too
    json answer = {{"ok", result.has_value()},
                   {"error", result ? std::string() : result.error()},
                   {"seconds", seconds},
                   {"cpu", own_cpu_seconds() - cpu_before}};
    std::string text = answer.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    for (std::size_t sent = 0; sent < text.size();) {
      ssize_t n = ::write(answers, text.data() + sent, text.size() - sent);
      if (n <= 0) return 1;
      sent += static_cast<std::size_t>(n);
    }
  }
  return 0;
}

// This program again as the launcher's process; it keeps its connections and sessions from job
// to job, as the launcher does from one action to the next.
class LauncherProcess {
 public:
  LauncherProcess() {
    int jobs[2], answers[2];
    if (::pipe2(jobs, O_CLOEXEC) != 0 || ::pipe2(answers, O_CLOEXEC) != 0) {
      throw std::runtime_error("no pipe for the launcher's process");
    }
    pid_ = spawn({"/proc/self/exe", "--launcher"}, jobs[0], answers[1]);
    ::close(jobs[0]);
    ::close(answers[1]);
    jobs_ = jobs[1];
    answers_ = answers[0];
    if (pid_ < 0) throw std::runtime_error("the launcher's process did not start");
  }

  ~LauncherProcess() {
    ::close(jobs_);  // its end of input ends it
    ::close(answers_);
    ::waitpid(pid_, nullptr, 0);
  }

  LauncherProcess(const LauncherProcess&) = delete;
  LauncherProcess& operator=(const LauncherProcess&) = delete;

  // Runs one job with the addresses in force; prints the launcher's error text when it fails.
  Outcome run(const std::string& what, const fs::path& install = {}) {
    json job = {{"run", what}, {"endpoints", config::endpoints()}, {"install", install.string()}};
    std::string text = job.dump() + "\n";
    for (std::size_t sent = 0; sent < text.size();) {
      ssize_t n = ::write(jobs_, text.data() + sent, text.size() - sent);
      if (n <= 0) return gone(what);
      sent += static_cast<std::size_t>(n);
    }
    std::string line;
    for (char c; line.empty() || line.back() != '\n';) {
      if (::read(answers_, &c, 1) != 1) return gone(what);
      line += c;
    }
    json answer = json::parse(line);
    Outcome outcome{answer.at("ok").get<bool>(), answer.at("seconds").get<double>(),
                    answer.at("cpu").get<double>()};
    if (!outcome.ok) fmt::print("launcher {} failed: {}\n", what, answer.at("error").get<std::string>());
    return outcome;
  }

 private:
  static Outcome gone(const std::string& what) {
    fmt::print("launcher {}: its process ended\n", what);
    return {};
  }

  pid_t pid_ = -1;
  int jobs_ = -1;
  int answers_ = -1;
};

// A fake host behind its relay for one round trip.
struct Host {
  std::string name;
  FakeServer* server;
  std::unique_ptr<DelayRelay> relay;

  Host(std::string name, FakeServer& server, std::chrono::milliseconds round_trip)
      : name(std::move(name)),
        server(&server),
        relay(std::make_unique<DelayRelay>(server.port(), round_trip)) {}

  // https://127.0.0.1:<relay port> followed by the path.
  std::string url(std::string_view path) const {
    return fmt::format("https://127.0.0.1:{}{}", relay->port(), path);
  }
};

// What one host's server saw.
struct Tally {
  std::size_t connections = 0;
  std::size_t full = 0;  // TLS handshakes that resumed no earlier session
  std::size_t resumed = 0;
  std::size_t requests = 0;
};

Tally tally_of(const FakeServer& server) {
  std::size_t resumed = server.resumed_tls_sessions();
  std::size_t completed = std::max(server.completed_tls_handshakes(), resumed);
  return {server.accepted_connections(), completed - resumed, resumed, server.requests().size()};
}

Tally operator-(const Tally& a, const Tally& b) {
  return {a.connections - b.connections, a.full - b.full, a.resumed - b.resumed, a.requests - b.requests};
}

// One side's run: its time, its CPU time and, host by host, what the servers saw of it.
struct Side {
  double seconds = 0;
  double cpu = 0;
  std::vector<Tally> hosts;

  std::size_t total(std::size_t Tally::*count) const {
    std::size_t sum = 0;
    for (const auto& tally : hosts) sum += tally.*count;
    return sum;
  }
};

// Runs `run` and counts what it made the hosts' servers see.
Side measure(const std::vector<const Host*>& hosts, const std::function<Outcome()>& run, bool& ok) {
  std::vector<Tally> before;
  for (const auto* host : hosts) before.push_back(tally_of(*host->server));
  Outcome outcome = run();
  ok = outcome.ok && ok;
  Side side{outcome.seconds, outcome.cpu, {}};
  for (std::size_t i = 0; i < hosts.size(); ++i)
    side.hosts.push_back(tally_of(*hosts[i]->server) - before[i]);
  return side;
}

// curl with a config file of operations, timed from its start to its end.
Outcome run_curl(const fs::path& config, const std::vector<std::string>& options) {
  std::vector<std::string> arguments = {"curl", "--silent", "--show-error", "--no-progress-meter"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.insert(arguments.end(), {"-K", config.string()});
  auto start = Clock::now();
  pid_t pid = spawn(arguments);
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) {
    fmt::print("curl did not run\n");
    return {};
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return {WIFEXITED(status) && WEXITSTATUS(status) == 0, seconds, cpu_seconds(usage)};
}

// One curl operation that fetches the address into the file; `extra` lines go with it.
std::string curl_operation(const std::string& url, const fs::path& output, const std::string& ca_file,
                           const std::vector<std::string>& extra = {}) {
  std::string text = fmt::format("url = \"{}\"\noutput = \"{}\"\ncacert = \"{}\"\ncreate-dirs\n", url,
                                 output.string(), ca_file);
  for (const auto& line : extra) text += line + "\n";
  return text;
}

struct Row {
  int rtt = 0;
  std::string name;
  std::vector<std::string> hosts;
  Side launcher;
  Side curl;
};

void print_row(const Row& row) {
  fmt::print(
      "| {:>3} | {:<23} | {:>8.3f} | {:>8.3f} | {:>5.2f} | {:>12.3f} | {:>8.3f} | {:>5.2f} | {:>4} / {:<4} | "
      "{:>4} / {:<4} |\n",
      row.rtt, row.name, row.launcher.seconds, row.curl.seconds, row.launcher.seconds / row.curl.seconds,
      row.launcher.cpu, row.curl.cpu, row.launcher.cpu / row.curl.cpu,
      row.launcher.total(&Tally::connections), row.curl.total(&Tally::connections),
      row.launcher.total(&Tally::requests), row.curl.total(&Tally::requests));
}

void print_handshakes(const std::vector<Row>& rows) {
  fmt::print(
      "\n| RTT | run                     | host          | full handshakes | resumed handshakes |\n"
      "|----:|-------------------------|---------------|----------------:|-------------------:|\n");
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.hosts.size(); ++i) {
      const Tally& launcher = row.launcher.hosts[i];
      const Tally& curl = row.curl.hosts[i];
      fmt::print("| {:>3} | {:<23} | {:<13} | {:>7} / {:<5} | {:>8} / {:<7} |\n", row.rtt, row.name,
                 row.hosts[i], launcher.full, curl.full, launcher.resumed, curl.resumed);
    }
  }
}

std::vector<int> parse_list(const std::string& text) {
  std::vector<int> values;
  std::stringstream stream(text);
  for (std::string item; std::getline(stream, item, ',');) values.push_back(std::stoi(item));
  return values;
}

std::string synthetic(std::size_t size, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--launcher") return launcher_process_main();
  std::vector<int> round_trips = {0, 20, 50, 100};
  std::size_t object_count = 1000;
  std::size_t pack_file_count = 60;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--rtt")
      round_trips = parse_list(argv[i + 1]);
    else if (flag == "--objects")
      object_count = std::stoul(argv[i + 1]);
    else if (flag == "--pack-files")
      pack_file_count = std::stoul(argv[i + 1]);
  }
  ::signal(SIGPIPE, SIG_IGN);  // a launcher's process that ended shows as a failed write

  fs::path root = os::temp_dir() / fmt::format("orlune-bench-delayed-link-{}", std::random_device{}());
  fs::create_directories(root / "tmp");
  fs::create_directories(root / "home");
  test::set_sandbox_root(root);
  ::setenv("ORLUNE_USER_DATA", (root / "user-data").c_str(), 1);
  ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
  ::setenv("HOME", (root / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "home" / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root / "home" / "cache").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "home" / "config").c_str(), 1);
  std::optional<LauncherProcess> launcher;
  launcher.emplace();

  // Asset objects of a few KiB, a few larger, like an asset index; the index on a host of its own.
  std::mt19937_64 random(20261217);
  std::lognormal_distribution<double> sizes(std::log(6000.0), 1.0);
  FakeServer index_server(FakeServer::Scheme::Https, KEEP_ALIVE);
  FakeServer objects_server(FakeServer::Scheme::Https, KEEP_ALIVE);
  json objects = json::object();
  std::vector<std::string> object_hashes;
  std::uint64_t object_bytes = 0;
  for (std::size_t i = 0; i < object_count; ++i) {
    std::string content =
        synthetic(std::min<std::size_t>(static_cast<std::size_t>(sizes(random)) + 1, 4 << 20), i);
    std::string hash = test::sha1_of(content);
    objects_server.route("GET", fmt::format("/objects/{}/{}", hash.substr(0, 2), hash),
                         FakeResponse::text(content));
    objects[fmt::format("minecraft/bench/object-{:05}.bin", i)] = {{"hash", hash}, {"size", content.size()}};
    object_hashes.push_back(hash);
    object_bytes += content.size();
  }
  std::string index_text = json{{"objects", objects}}.dump();
  index_server.route("GET", "/indexes/bench.json", FakeResponse::json(index_text));
  const std::string ca_file = config::endpoints().extra_ca_file;

  // The pack: its archive and files on the pack-file host, the manifest on the launcher host.
  FakeServer pack_launcher(FakeServer::Scheme::Https, KEEP_ALIVE);
  FakeServer pack_files(FakeServer::Scheme::Https, KEEP_ALIVE);
  std::vector<std::pair<std::string, std::string>> pack_contents;  // path, content
  std::uint64_t pack_bytes = 0;
  for (std::size_t i = 0; i < pack_file_count; ++i) {
    std::size_t size = i % 10 == 0 ? 2 << 20 : 200 * 1024;
    pack_contents.emplace_back(fmt::format("mods/mod-{:03}.jar", i), synthetic(size, 1000 + i));
    pack_files.route("GET", "/files/" + pack_contents.back().first,
                     FakeResponse::text(pack_contents.back().second));
    pack_bytes += size;
  }

  // Play: the launcher host of a complete install, the Xbox clock and the profile on hosts of their own.
  FakeServer play_launcher(FakeServer::Scheme::Https, KEEP_ALIVE);
  FakeServer xbox(FakeServer::Scheme::Https, KEEP_ALIVE);
  FakeServer services(FakeServer::Scheme::Https, KEEP_ALIVE);
  xbox.route("GET", "/", [](const test::RecordedRequest&) {
    return FakeResponse::text("").with_header("Date",
                                              test::FakeAuthServer::http_date(auth::unix_millis_now()));
  });
  const std::string profile_id = "0123456789abcdef0123456789abcdef";
  services.route(
      "GET", "/minecraft/profile",
      FakeResponse::json(
          json{{"id", profile_id}, {"name", "Bench"}, {"skins", json::array()}, {"capes", json::array()}}
              .dump()));
  config::Endpoints base = config::endpoints();
  base.community_server_address = "play.orlune.net";
  config::set_endpoints_for_test(base);
  test::ReadyInstall ready(play_launcher);
  play_launcher.trust();
  {
    auth::Tokens tokens;
    std::int64_t now = auth::unix_millis_now();
    tokens.msa = auth::Token{"bench-msa", "bench-refresh", 3600, now};
    tokens.mc = auth::Token{"bench-minecraft", std::nullopt, 86400, now};
    auth::save_token_cache(tokens);
    auth::save_account_file({profile_id, "Bench"});
  }

  fmt::print("{} asset objects ({:.1f} MB), {} pack files ({:.1f} MB), hosts keep connections {} s\n\n",
             object_count, object_bytes / 1e6, pack_file_count, pack_bytes / 1e6, KEEP_ALIVE.count());
  fmt::print(
      "| RTT | run                     | launcher | curl     | ratio | CPU launcher | CPU curl | ratio | "
      "connections | requests    |\n");
  fmt::print(
      "|----:|-------------------------|---------:|---------:|------:|-------------:|---------:|------:|"
      "------------:|------------:|\n");

  bool ok = true;
  int release = 0;
  std::vector<Row> rows;
  for (int rtt : round_trips) {
    const auto round_trip = std::chrono::milliseconds(rtt);
    // Fresh relays: new ports, so nothing of the last round trip's connections or sessions is used.
    Host index_host("asset index", index_server, round_trip);
    Host objects_host("asset objects", objects_server, round_trip);
    Host pack_host("launcher host", pack_launcher, round_trip);
    Host file_host("pack files", pack_files, round_trip);
    Host play_host("launcher host", play_launcher, round_trip);
    Host xbox_host("Xbox", xbox, round_trip);
    Host services_host("services", services, round_trip);
    const fs::path work = root / fmt::format("rtt-{}", rtt);
    auto run = [&](std::string name, const std::vector<const Host*>& hosts,
                   const std::function<Outcome()>& mine, const std::function<Outcome()>& curls) {
      Row row{rtt, std::move(name), {}, measure(hosts, mine, ok), measure(hosts, curls, ok)};
      for (const auto* host : hosts) row.hosts.push_back(host->name);
      print_row(row);
      rows.push_back(std::move(row));
    };

    // Game files: the asset index and every object, 16 at once.
    {
      config::Endpoints endpoints = base;
      endpoints.asset_objects_base_url = objects_host.url("/objects");
      config::set_endpoints_for_test(endpoints);
      const fs::path install = work / "game-files";
      json version = {{"id", "bench"},
                      {"mainClass", "bench.Main"},
                      {"assets", "bench"},
                      {"assetIndex",
                       {{"id", "bench"},
                        {"url", index_host.url("/indexes/bench.json")},
                        {"sha1", test::sha1_of(index_text)}}}};
      test::write_file(version::version_json_path(install, "bench"), version.dump());
      fs::path list = work / "game-files.curl";
      {
        std::ofstream out(list);
        out << curl_operation(index_host.url("/indexes/bench.json"), work / "curl-assets" / "index.json",
                              ca_file);
        for (const auto& hash : object_hashes) {
          out << "next\n"
              << curl_operation(objects_host.url(fmt::format("/objects/{}/{}", hash.substr(0, 2), hash)),
                                work / "curl-assets" / hash.substr(0, 2) / hash, ca_file);
        }
      }
      run(
          "game files (16 at once)", {&index_host, &objects_host},
          [&] { return launcher->run("game files", install); },
          [&] {
            return run_curl(list, {"--parallel", "--parallel-max", "16"});
          });
    }

    // The pack: a new release synced in full (6 files at once), then re-checked.
    {
      config::Endpoints endpoints = base;
      endpoints.launcher_base_url = pack_host.url("/launcher/");
      config::set_endpoints_for_test(endpoints);
      std::string version = fmt::format("2.0.{}", release++);
      json files = json::array();
      for (const auto& [path, content] : pack_contents) {
        files.push_back({{"path", path},
                         {"hashes", {{"sha1", test::sha1_of(content)}}},
                         {"downloads", {file_host.url("/files/" + path)}},
                         {"fileSize", content.size()}});
      }
      json index = {{"formatVersion", 1},
                    {"game", "minecraft"},
                    {"versionId", version},
                    {"name", "ORLUNE"},
                    {"files", files}};
      fs::path archive = work / "pack.mrpack";
      test::write_zip(archive, {test::file_entry("modrinth.index.json", index.dump()),
                                test::file_entry("overrides/config/bench.toml", "bench=1\n")});
      std::string archive_bytes = test::read_file(archive);
      pack_files.route("GET", "/packs/" + version + ".mrpack", FakeResponse::text(archive_bytes));
      json manifest = {{"version", version},
                       {"url", file_host.url("/packs/" + version + ".mrpack")},
                       {"sha1", test::sha1_of(archive_bytes)}};
      pack_launcher.route("GET", "/launcher/client-current.json", FakeResponse::json(manifest.dump()));

      const fs::path install = work / "pack";
      fs::path list = work / "pack.curl";
      {
        std::ofstream out(list);
        out << curl_operation(pack_host.url("/launcher/client-current.json"),
                              work / "curl-pack" / "manifest.json", ca_file)
            << "next\n"
            << curl_operation(file_host.url("/packs/" + version + ".mrpack"),
                              work / "curl-pack" / "pack.mrpack", ca_file);
        for (const auto& [path, content] : pack_contents) {
          out << "next\n"
              << curl_operation(file_host.url("/files/" + path), work / "curl-pack" / path, ca_file);
        }
      }
      run(
          "pack sync (6 at once)", {&pack_host, &file_host},
          [&] { return launcher->run("pack sync", install); },
          [&] {
            return run_curl(list, {"--parallel", "--parallel-max", "6"});
          });

      fs::path one = work / "recheck.curl";
      std::ofstream(one) << curl_operation(pack_host.url("/launcher/client-current.json"),
                                           work / "curl-pack" / "manifest.json", ca_file);
      run(
          "pack re-check", {&pack_host, &file_host}, [&] { return launcher->run("pack sync", install); },
          [&] { return run_curl(one, {}); });
    }

    // Play on a complete install: the status, the clock, the profile, the sync's manifest.
    {
      config::Endpoints endpoints = base;
      endpoints.launcher_base_url = play_host.url("/launcher/");
      endpoints.xbox_sisu_root_url = xbox_host.url("/");
      endpoints.minecraft_profile_url = services_host.url("/minecraft/profile");
      endpoints.extra_ca_file = ca_file;
      config::set_endpoints_for_test(endpoints);
      fs::path list = work / "play.curl";
      std::ofstream(list) << curl_operation(play_host.url("/launcher/client-current.json"),
                                            work / "curl-play" / "status.json", ca_file)
                          << "next\n"
                          << curl_operation(xbox_host.url("/"), work / "curl-play" / "clock", ca_file,
                                            {"head"})
                          << "next\n"
                          << curl_operation(services_host.url("/minecraft/profile"),
                                            work / "curl-play" / "profile", ca_file,
                                            {"header = \"Authorization: Bearer bench-minecraft\""})
                          << "next\n"
                          << curl_operation(play_host.url("/launcher/client-current.json"),
                                            work / "curl-play" / "manifest.json", ca_file);
      for (const char* name : {"Play (first)", "Play (warm)"}) {
        run(
            name, {&play_host, &xbox_host, &services_host}, [&] { return launcher->run("Play"); },
            [&] { return run_curl(list, {}); });
      }
    }
  }
  print_handshakes(rows);
  fmt::print(
      "\ntimes and CPU times (user + system of each side's process) in s; connections, requests and TLS "
      "handshakes\nas launcher / curl, counted at the servers; full handshakes resumed no earlier session.\n"
      "The relay acknowledges each byte at once and passes it on after half the round trip: these runs "
      "show\nround trips, but no congestion window, bandwidth or queue.\n");
  launcher.reset();  // before its folders go
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return ok ? 0 : 1;
}
