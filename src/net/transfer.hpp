// The state of one hop (one request line and its answer) while curl runs it, and the callbacks
// that fill it. Internal to src/net/.
#pragma once
#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>

#include "net/request.hpp"

namespace orlune::net {

using Clock = std::chrono::steady_clock;

class FirstConnectionTurn;

struct Transfer {
  const HeadHandler* on_head = nullptr;
  const BodyHandler* on_body = nullptr;
  CURL* easy = nullptr;
  Response head;
  long hop_status = 0;
  bool head_complete = false;
  bool is_redirect = false;
  // A HEAD: its answer has no body.
  bool head_only = false;
  bool head_refused = false;
  bool body_refused = false;
  // Where a redirect points, resolved and encoded.
  std::optional<std::string> redirect_url;
  // The hop's route could not be reached at all: the next route of the list may serve.
  bool route_unreachable = false;
  std::exception_ptr exception;
  Clock::time_point last_byte = Clock::now();
  // The hop's part at its origin's gate while curl runs it; told when the first answer begins.
  FirstConnectionTurn* first_connection = nullptr;
};

// curl's header callback: collects the final head, hands it to the head handler.
size_t on_header_line(char* data, size_t size, size_t count, void* user);

// curl's write callback: hands the final answer's body to the body handler.
size_t on_body_bytes(char* data, size_t size, size_t count, void* user);

}  // namespace orlune::net
