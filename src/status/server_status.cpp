#include "status/server_status.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/json_nesting.hpp"
#include "common/json_nul.hpp"
#include "config/config.hpp"
#include "net/http.hpp"

namespace orlune::status {

using nlohmann::json;

namespace {

// The lower 32 bits of a whole number written in decimal digits, whatever its width.
std::uint32_t lower_32_bits(std::string_view digits) {
  std::uint32_t value = 0;
  for (char c : digits) value = value * 10 + static_cast<std::uint32_t>(c - '0');  // wraps modulo 2^32
  return value;
}

// Reads the three members of a status answer as they stream past, as a parsed document would hold
// them (a repeated member keeps its last value), without building the document.
class StatusReader : public nlohmann::json_sax<json> {
 public:
  bool null() override { return value(false, std::nullopt); }
  bool boolean(bool v) override { return value(v, std::nullopt); }
  bool number_integer(number_integer_t v) override {
    return value(false, v >= 0 ? std::optional(static_cast<std::uint32_t>(v)) : std::nullopt);
  }
  bool number_unsigned(number_unsigned_t v) override { return value(false, static_cast<std::uint32_t>(v)); }
  // Wider than 64 bits, or with a fraction, a sign or an exponent: the text tells which.
  bool number_float(number_float_t, const string_t& text) override {
    bool whole =
        !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    return value(false, whole ? std::optional(lower_32_bits(text)) : std::nullopt);
  }
  bool string(string_t&) override { return value(false, std::nullopt); }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override {
    if (depth_ == 0) root_object_ = true;
    bool players = is_member("players");
    value(false, std::nullopt);
    if (players) in_players_ = true;
    ++depth_;
    return true;
  }
  bool key(string_t& name) override {
    if (depth_ == 1) top_key_ = name;
    if (depth_ == 2 && in_players_) player_key_ = name;
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    value(false, std::nullopt);
    ++depth_;
    return true;
  }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  ServerStatus status() const {
    if (!online_) return {ServerStatusKind::Offline, 0, 0};
    return {ServerStatusKind::Online, players_.value_or(0), max_players_.value_or(DEFAULT_MAX_PLAYERS)};
  }

 private:
  bool is_member(std::string_view name) const { return depth_ == 1 && root_object_ && top_key_ == name; }

  // A value begins at the current depth: a member of the answer or of its "players" decides.
  bool value(bool boolean, std::optional<std::uint32_t> count) {
    if (is_member("online")) online_ = boolean;
    if (is_member("players")) {
      // A later "players" replaces the earlier one whole.
      in_players_ = false;
      players_.reset();
      max_players_.reset();
    }
    if (depth_ == 2 && in_players_) {
      if (player_key_ == "online") players_ = count;
      if (player_key_ == "max") max_players_ = count;
    }
    return true;
  }
  bool close() {
    --depth_;
    if (depth_ == 1) in_players_ = false;
    return true;
  }

  std::size_t depth_ = 0;
  bool root_object_ = false;
  std::string top_key_;
  std::string player_key_;
  bool in_players_ = false;
  bool online_ = false;
  std::optional<std::uint32_t> players_;
  std::optional<std::uint32_t> max_players_;
};

}  // namespace

std::string server_status_url() {
  config::Endpoints endpoints = config::endpoints();
  std::string host = endpoints.server_status_url;
  while (!host.empty() && host.back() == '/') host.pop_back();
  return host + std::string(SERVER_STATUS_PATH) + endpoints.community_server_address;
}

ServerStatus read_server_status(std::string_view body) {
  // Deeper than any real answer is refused as all outside JSON is.
  if (body.size() > SERVER_STATUS_MAX_BYTES || !common::json_nesting_within(body))
    return {ServerStatusKind::Unavailable, 0, 0};
  StatusReader reader;
  try {
    if (!json::sax_parse(body.begin(), body.end(), &reader, json::input_format_t::json, true, false) ||
        common::has_nul_byte(body))
      return {ServerStatusKind::Unavailable, 0, 0};
  } catch (const json::exception&) {
    return {ServerStatusKind::Unavailable, 0, 0};
  }
  return reader.status();
}

ServerStatus fetch_server_status_task(std::stop_token stop) {
  net::Request request;
  request.url = server_status_url();
  request.timeout = SERVER_STATUS_TIMEOUT;
  request.max_body = SERVER_STATUS_MAX_BYTES;
  auto response = net::send(request, stop);
  if (!response || !response->ok()) return {ServerStatusKind::Unavailable, 0, 0};
  return read_server_status(response->body);
}

}  // namespace orlune::status
