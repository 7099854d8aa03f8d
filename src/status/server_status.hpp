// Whether the community server is online and how full it is, asked once per run of a public
// server-status API.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

namespace orlune::status {

// The whole status request must end within this.
inline constexpr std::chrono::milliseconds SERVER_STATUS_TIMEOUT{7000};

// The Java-edition endpoint below the status API's host; the server address follows it.
inline constexpr std::string_view SERVER_STATUS_PATH = "/v2/status/java/";

// A real answer is a few KiB (the server's icon included); a longer one is not read.
inline constexpr std::size_t SERVER_STATUS_MAX_BYTES = std::size_t{1} << 20;

// Player slots shown when the answer names none usable.
inline constexpr std::uint32_t DEFAULT_MAX_PLAYERS = 60;

// In this order; `Checking` is the window's value before any answer and never a query's result.
enum class ServerStatusKind : std::uint8_t { Checking, Unavailable, Offline, Online };

// The counts mean something only while `kind` is `Online`.
struct ServerStatus {
  ServerStatusKind kind = ServerStatusKind::Checking;
  std::uint32_t players = 0;
  std::uint32_t max_players = 0;

  bool operator==(const ServerStatus&) const = default;
};

// The status host of the endpoints + SERVER_STATUS_PATH + the community server's address.
std::string server_status_url();

// Reads a successful answer's body: Unavailable when it is no JSON or longer than
// SERVER_STATUS_MAX_BYTES, Offline unless its "online" is the boolean true, else Online with the
// whole non-negative counts (their lower 32 bits, whatever their width), 0 and 60 otherwise.
ServerStatus read_server_status(std::string_view body);

// Asks the status API (7 s, the client's own user agent); every failure is Unavailable. Blocks.
ServerStatus fetch_server_status_task(std::stop_token stop = {});

}  // namespace orlune::status
