#include "status/server_status.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "common/json_member.hpp"
#include "common/parse_json.hpp"
#include "config/config.hpp"
#include "net/http.hpp"

namespace orlune::status {

using nlohmann::json;

namespace {

// A JSON integer without fraction or exponent that is not negative, cut to its lower 32 bits.
std::optional<std::uint32_t> whole_count(const json& value) {
  if (value.is_number_unsigned()) return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint32_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

}  // namespace

std::string server_status_url() {
  config::Endpoints endpoints = config::endpoints();
  std::string host = endpoints.server_status_url;
  while (!host.empty() && host.back() == '/') host.pop_back();
  return host + std::string(SERVER_STATUS_PATH) + endpoints.community_server_address;
}

ServerStatus read_server_status(std::string_view body) {
  json document = common::parse_json_or_discarded(body);
  if (document.is_discarded()) return {ServerStatusKind::Unavailable, 0, 0};
  const json& online = common::json_member(document, "online");
  if (!online.is_boolean() || !online.get<bool>()) return {ServerStatusKind::Offline, 0, 0};
  const json& players = common::json_member(document, "players");
  return {ServerStatusKind::Online, whole_count(common::json_member(players, "online")).value_or(0),
          whole_count(common::json_member(players, "max")).value_or(DEFAULT_MAX_PLAYERS)};
}

ServerStatus fetch_server_status_task(std::stop_token stop) {
  net::Request request;
  request.url = server_status_url();
  request.timeout = SERVER_STATUS_TIMEOUT;
  auto response = net::send(request, stop);
  if (!response || !response->ok()) return {ServerStatusKind::Unavailable, 0, 0};
  return read_server_status(response->body);
}

}  // namespace orlune::status
