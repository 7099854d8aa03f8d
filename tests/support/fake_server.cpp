#include "support/fake_server.hpp"

#include <httplib.h>

#include <fmt/format.h>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#ifndef _WIN32
#include <sys/socket.h>  // on Windows httplib.h brings Winsock
#endif

#include "config/config.hpp"
#include "os/os.hpp"
#include "support/guards.hpp"
#include "support/test_tls.hpp"

namespace orlune::test {

namespace {

// Each byte goes through unsigned char, since std::tolower on a negative char is undefined;
// strings of different lengths never match.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The library listens with a backlog of 5; on a loaded machine more connections than that arrive
// before the accept thread runs, and the dropped ones wait for the client's SYN retransmission.
template <class Base>
struct WideBacklog : Base {
  using Base::Base;
  // Runs after bind_to_any_port and before listen_after_bind, so svr_sock_ is already bound; this
  // second listen() asks the system for its largest queue.
  void widen_backlog() { ::listen(this->svr_sock_, SOMAXCONN); }
};

// Counts the connections that the listener hands to the pool: one task per accepted connection,
// which first waits as the connections' delay says.
struct CountingPool : httplib::ThreadPool {
  CountingPool(std::size_t threads, std::atomic<std::size_t>& accepted, std::function<void()> before)
      : httplib::ThreadPool(threads), accepted(accepted), before(std::move(before)) {}
  // The count rises when the connection is handed over, before its delay, so accepted_connections
  // includes connections still waiting.
  void enqueue(std::function<void()> task) override {
    ++accepted;
    // before() runs on the pool thread, so a connection delay holds that thread, not the accept
    // loop.
    httplib::ThreadPool::enqueue([before = before, task = std::move(task)] {
      before();
      task();
    });
  }
  std::atomic<std::size_t>& accepted;
  std::function<void()> before;
};

// A route has either a handler or a sequence; next counts the sequence answers given so far.
struct Route {
  FakeHandler handler;
  std::vector<FakeResponse> sequence;
  std::size_t next = 0;
};

}  // namespace

FakeResponse FakeResponse::text(std::string body, int status) {
  FakeResponse response;
  response.status = status;
  response.body = std::move(body);
  response.content_type = "text/plain; charset=utf-8";
  return response;
}

FakeResponse FakeResponse::json(std::string json_text, int status) {
  FakeResponse response = text(std::move(json_text), status);
  response.content_type = "application/json";
  return response;
}

// content_type stays at its default, application/octet-stream.
FakeResponse answer(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers) {
  FakeResponse response;
  response.status = status;
  response.body = std::move(body);
  response.headers = std::move(headers);
  return response;
}

FakeResponse& FakeResponse::with_header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

// params is a multimap, so for a repeated name find() gives one of its values.
std::optional<std::string> RecordedRequest::param(const std::string& name) const {
  auto it = params.find(name);
  if (it == params.end()) return std::nullopt;
  return it->second;
}

struct FakeServer::State {
  Scheme scheme = Scheme::Http;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;
  std::filesystem::path ca_file;
  std::atomic<std::size_t> accepted{0};
  // Kept atomic because pool threads read it without the lock.
  std::atomic<std::chrono::milliseconds::rep> connection_delay_ms{0};

  mutable std::mutex lock;
  std::condition_variable stopped_cv;
  bool stopping = false;
  std::vector<RecordedRequest> log;
  std::map<std::pair<std::string, std::string>, Route> routes;

  // Waits for the time given or until the server stops; false when it stops.
  bool pause(std::chrono::milliseconds wait) {
    // A zero or negative wait returns at once without taking the lock; true means carry on.
    if (wait.count() <= 0) return true;
    std::unique_lock guard(lock);
    // The predicate makes wait_for return true once stopping is set. A 2 s delay cut short by the
    // destructor therefore yields false at once.
    return !stopped_cv.wait_for(guard, wait, [this] { return stopping; });
  }

  void delay_connection() { pause(std::chrono::milliseconds(connection_delay_ms.load())); }

  void dispatch(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest record;
    record.method = req.method;
    record.path = req.path;
    record.target = req.target;
    // The query is everything after the first '?': "/a?x=1&y" gives "x=1&y".
    if (auto q = req.target.find('?'); q != std::string::npos) record.query = req.target.substr(q + 1);
    for (const auto& [name, value] : req.params) record.params.emplace(name, value);
    for (const auto& [name, value] : req.headers) record.headers.emplace_back(name, value);
    record.body = req.body;

    std::optional<FakeResponse> answer;
    FakeHandler handler;
    {
      std::lock_guard guard(lock);
      // Logged before routing, so unrouted requests that get 404 also appear in requests().
      log.push_back(record);
      // A HEAD request uses the GET route of the same path.
      auto it = routes.find({req.method == "HEAD" ? std::string("GET") : req.method, req.path});
      if (it != routes.end()) {
        Route& route = it->second;
        if (route.handler) {
          // The handler is copied out and called after the lock is released. A handler can then
          // call route() or requests() without deadlocking on the non-recursive mutex.
          handler = route.handler;
        } else if (!route.sequence.empty()) {
          // The index is clamped to the last answer. With three answers, requests 1 to 3 get
          // indexes 0 to 2, and every later request gets index 2.
          answer = route.sequence[std::min(route.next, route.sequence.size() - 1)];
          ++route.next;
        }
      }
    }
    if (handler) answer = handler(record);
    if (!answer) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    respond(*answer, res);
  }

  void respond(const FakeResponse& answer, httplib::Response& res) {
    // If the server stops during the delay, it returns without filling res.
    if (!pause(answer.delay)) return;
    res.status = answer.status;
    for (const auto& [name, value] : answer.headers) res.set_header(name, value);
    // A stall alone does not make an answer non-plain; it only matters together with cut_after.
    bool plain =
        !answer.chunked && !answer.cut_after && answer.chunk_size == 0 && answer.chunk_delay.count() == 0;
    if (plain) {
      res.set_content(answer.body, answer.content_type);
      return;
    }
    auto body = std::make_shared<std::string>(answer.body);
    // With chunk_size 0 the body goes in one write; max(…, 1) keeps the piece nonzero. A 10-byte
    // body with chunk_size 4 is written as 4, 4 and 2 bytes.
    std::size_t piece = answer.chunk_size == 0 ? std::max<std::size_t>(body->size(), 1) : answer.chunk_size;
    std::size_t limit = std::min(body->size(), answer.cut_after.value_or(body->size()));
    // Chunked answers add 1, so cut_after equal to the body size still cuts. For a 10-byte chunked
    // body with cut_after 10, 10 < 11: all bytes go out, but the closing chunk never does.
    // Unchunked, cut_after 10 sends normally.
    bool cut = answer.cut_after.has_value() && *answer.cut_after < body->size() + (answer.chunked ? 1 : 0);
    auto chunk_delay = answer.chunk_delay;
    auto stall = answer.stall;
    bool chunked = answer.chunked;
    // The provider runs after respond() returns, so it captures copies. The body sits in a
    // shared_ptr so that every copy shares one string.
    auto write_all = [this, body, piece, limit, cut, chunk_delay, stall, chunked](std::size_t offset,
                                                                                  httplib::DataSink& sink) {
      while (offset < limit) {
        // No wait before the first piece; a provider resumed at a later offset does wait.
        if (offset > 0 && !pause(chunk_delay)) return false;
        std::size_t n = std::min(piece, limit - offset);
        // A failed write means the client is gone; false ends the response.
        if (!sink.write(body->data() + offset, n)) return false;
        offset += n;
      }
      if (cut) {
        pause(stall);
        return false;  // closes the connection mid-body
      }
      // done() sends the closing chunk; an unchunked provider finishes once offset reaches the
      // announced length.
      if (chunked) sink.done();
      return true;
    };
    if (chunked) {
      res.set_chunked_content_provider(
          answer.content_type,
          [write_all](std::size_t offset, httplib::DataSink& sink) { return write_all(offset, sink); });
    } else {
      // The full body size is announced even when cut, so a cut shows up as a short body.
      res.set_content_provider(body->size(), answer.content_type,
                               [write_all](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 return write_all(offset, sink);
                               });
    }
  }
};

FakeServer::FakeServer(Scheme scheme, std::chrono::seconds keep_alive) : state_(std::make_unique<State>()) {
  state_->scheme = scheme;
  if (scheme == Scheme::Https) {
    // Static, so each HTTPS server in the process gets its own certificate folder.
    static std::atomic<int> counter{0};
    std::filesystem::path dir;
    try {
      dir = sandbox_root() / "tls" / std::to_string(counter++);
    } catch (const std::logic_error&) {
      // When sandbox_root throws, it falls back to the system temp folder. A random number plus
      // the counter keeps the names apart.
      dir = os::temp_dir() / fmt::format("orlune-tls-{}-{}", std::random_device{}(), counter++);
    }
    CertificateFiles files = write_certificate(test_certificate(), dir);
    state_->ca_file = files.cert_file;
    state_->server = std::make_unique<WideBacklog<httplib::SSLServer>>(files.cert_file.string().c_str(),
                                                                       files.key_file.string().c_str());
  } else {
    state_->server = std::make_unique<WideBacklog<httplib::Server>>();
  }
  httplib::Server& server = *state_->server;
  // For example, an SSL server whose certificate or key could not be loaded is not valid.
  if (!server.is_valid()) throw std::runtime_error("fake server could not start");
  server.set_tcp_nodelay(true);
  // The lambdas hold a raw State pointer. It stays valid because the destructor stops the server
  // and joins its thread before state_ is freed.
  State* state = state_.get();
  if (keep_alive.count() > 0) {
    // Each open connection holds a pool thread while it waits for its next request.
    server.set_keep_alive_max_count(std::numeric_limits<std::size_t>::max());
    server.set_keep_alive_timeout(static_cast<time_t>(keep_alive.count()));
    server.new_task_queue = [state] {
      // 128 threads, because each idle keep-alive connection holds a pool thread for up to the
      // keep-alive time.
      return new CountingPool(128, state->accepted, [state] { state->delay_connection(); });
    };
  } else {
    // The keep-alive time-out is also how long a fresh connection may take to send its first
    // request (0 meant about 10 ms, which a loaded machine misses). One request per connection
    // keeps no idle connection that would hold stop() for that long.
    server.set_keep_alive_max_count(1);
    server.new_task_queue = [state] {
      return new CountingPool(16, state->accepted, [state] { state->delay_connection(); });
    };
  }
  // Every route pattern is ".*", so each path reaches dispatch, which answers unknown paths with
  // 404 itself.
  auto dispatch = [state](const httplib::Request& req, httplib::Response& res) { state->dispatch(req, res); };
  server.Get(".*", dispatch);
  server.Post(".*", dispatch);
  server.Put(".*", dispatch);
  server.Patch(".*", dispatch);
  server.Delete(".*", dispatch);
  // Binding asks for a free port; a result of zero or less means failure.
  state_->port = server.bind_to_any_port("127.0.0.1");
  if (state_->port <= 0) throw std::runtime_error("fake server could not bind");
  // The cast matches the type created above for this scheme.
  if (scheme == Scheme::Https) {
    static_cast<WideBacklog<httplib::SSLServer>&>(server).widen_backlog();
  } else {
    static_cast<WideBacklog<httplib::Server>&>(server).widen_backlog();
  }
  state_->thread = std::thread([state] { state->server->listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  trust();
}

FakeServer::~FakeServer() {
  {
    // stopping is set under the lock, so a pause between checking its predicate and waiting cannot
    // miss the notify.
    std::lock_guard guard(state_->lock);
    state_->stopping = true;
  }
  state_->stopped_cv.notify_all();
  // Stopped after the notify, so paused handlers finish instead of holding the join.
  state_->server->stop();
  if (state_->thread.joinable()) state_->thread.join();
}

void FakeServer::route(const std::string& method, const std::string& path, FakeResponse response) {
  // A single answer becomes a one-element sequence, which then repeats for every request.
  route_sequence(method, path, {std::move(response)});
}

void FakeServer::route(const std::string& method, const std::string& path, FakeHandler handler) {
  std::lock_guard guard(state_->lock);
  // Assigning a route replaces any earlier one for the same method and path and resets its count.
  state_->routes[{method, path}] = Route{std::move(handler), {}, 0};
}

void FakeServer::route_sequence(const std::string& method, const std::string& path,
                                std::vector<FakeResponse> responses) {
  std::lock_guard guard(state_->lock);
  state_->routes[{method, path}] = Route{nullptr, std::move(responses), 0};
}

void FakeServer::redirect(const std::string& method, const std::string& path, std::string location,
                          int status) {
  FakeResponse response;
  response.status = status;
  response.headers.emplace_back("Location", std::move(location));
  route(method, path, std::move(response));
}

std::string FakeServer::url(std::string_view path) const {
  return fmt::format("{}://127.0.0.1:{}{}", state_->scheme == Scheme::Https ? "https" : "http", state_->port,
                     path);
}

int FakeServer::port() const {
  return state_->port;
}

FakeServer::Scheme FakeServer::scheme() const {
  return state_->scheme;
}

std::vector<RecordedRequest> FakeServer::requests() const {
  std::lock_guard guard(state_->lock);
  return state_->log;
}

// Compares the decoded path exactly; the query plays no part.
std::vector<RecordedRequest> FakeServer::requests(std::string_view path) const {
  std::lock_guard guard(state_->lock);
  std::vector<RecordedRequest> matching;
  for (const auto& record : state_->log) {
    if (record.path == path) matching.push_back(record);
  }
  return matching;
}

std::size_t FakeServer::request_count(std::string_view path) const {
  return requests(path).size();
}

std::size_t FakeServer::accepted_connections() const {
  return state_->accepted.load();
}

std::size_t FakeServer::resumed_tls_sessions() const {
  if (state_->scheme != Scheme::Https) return 0;
  // The cast holds because HTTPS servers are always built as SSLServer; OpenSSL's session-hit
  // counter counts resumed sessions.
  SSL_CTX* context = static_cast<httplib::SSLServer&>(*state_->server).ssl_context();
  return static_cast<std::size_t>(SSL_CTX_sess_hits(context));
}

std::size_t FakeServer::completed_tls_handshakes() const {
  if (state_->scheme != Scheme::Https) return 0;
  SSL_CTX* context = static_cast<httplib::SSLServer&>(*state_->server).ssl_context();
  // OpenSSL's counter of server handshakes that completed successfully.
  return static_cast<std::size_t>(SSL_CTX_sess_accept_good(context));
}

void FakeServer::delay_connections(std::chrono::milliseconds delay) {
  // Read when each pool task starts, so it applies to connections whose task has not begun yet.
  state_->connection_delay_ms = delay.count();
}

void FakeServer::trust() const {
  // Starts from the current endpoints so that settings other than trust are kept.
  config::Endpoints endpoints = config::endpoints();
  if (state_->scheme == Scheme::Https) {
    // The certificate is written again if its file is gone, for example after a test emptied the
    // sandbox.
    if (!std::filesystem::exists(state_->ca_file)) {
      write_certificate(test_certificate(), state_->ca_file.parent_path());
    }
    endpoints.extra_ca_file = state_->ca_file.string();
  } else {
    endpoints.allow_loopback_http = true;
  }
  config::set_endpoints_for_test(std::move(endpoints));
}

}  // namespace orlune::test
