// The easy handle of one hop and every option set on it. Internal to src/net/.
#pragma once
#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "common/seam.hpp"
#include "net/request.hpp"
#include "net/transfer.hpp"

namespace orlune::net {

// A fresh easy handle for every hop: curl 7.88 appends a folded first header line of an answer to
// a header that an earlier transfer of the same easy handle stored and freed (a use-after-free).
// Names and TLS sessions outlive it in the shared caches.
struct EasyHandle {
  CURL* easy;
  EasyHandle();
  ~EasyHandle();
  EasyHandle(const EasyHandle&) = delete;
  EasyHandle& operator=(const EasyHandle&) = delete;
};

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const std::string& line);
};

// What the options of one hop point at; outlives the easy handle that uses it.
struct HopOptions {
  std::string agent;
  std::string proxy;
  HeaderList headers;
  char error_buffer[CURL_ERROR_SIZE] = {};
  // The request's deadline comes before the connect limit: a time-out is then the request's own.
  bool deadline_first = false;
};

// The connect limit in force for every hop: CONNECT_TIMEOUT unless a test set another.
extern common::Seam<std::chrono::milliseconds> CONNECT_LIMIT;

// Test-only: another connect limit until the test ends.
void set_connect_timeout_for_test(std::chrono::milliseconds timeout);

// Whether a route names a SOCKS proxy ("socks4a://h:p", "socks5h://h:p"); any other is an HTTP
// proxy, reached by CONNECT.
bool is_socks_proxy(std::string_view route);

// Sets every option of one hop on a fresh easy handle, through the proxy unless it is empty, with
// the connect limit given; false when the deadline has already passed.
bool set_hop_options(CURL* easy, const Request& hop, const std::string& url, const std::string& proxy,
                     std::optional<Clock::time_point> deadline, std::chrono::milliseconds connect_limit,
                     Transfer& transfer, HopOptions& options);

}  // namespace orlune::net
