/*
 * Defines the JSON forms of the token and profile records and the token validity check. Tokens
 * from the service are read leniently by token_from_json, which stamps the current time. The cache
 * written by tokens_to_json_text is read back strictly, so a cache with any malformed member is
 * refused as a whole. Expiry is obtained_on plus expires_in in milliseconds, each step saturating
 * in 64 bits so extreme stored values cannot overflow.
 */
#include "auth/records.hpp"

#include <limits>

#include "auth/seams.hpp"
#include "common/json_member.hpp"
#include "common/parse_json.hpp"

namespace orlune::auth {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::int64_t INT64_MAX_VALUE = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t INT64_MIN_VALUE = std::numeric_limits<std::int64_t>::min();

// Clamps at the int64 bounds instead of overflowing: INT64_MAX plus 1 stays INT64_MAX.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  if (b > 0 && a > INT64_MAX_VALUE - b) return INT64_MAX_VALUE;
  if (b < 0 && a < INT64_MIN_VALUE - b) return INT64_MIN_VALUE;
  return a + b;
}

// expires_in seconds as signed milliseconds, saturated.
std::int64_t lifetime_millis(std::uint64_t seconds) {
  // More seconds than INT64_MAX/1000 would overflow once multiplied, so they give the maximum
  // lifetime.
  constexpr std::uint64_t MAX_SECONDS = static_cast<std::uint64_t>(INT64_MAX_VALUE) / 1000;
  if (seconds > MAX_SECONDS) return INT64_MAX_VALUE;
  return static_cast<std::int64_t>(seconds) * 1000;
}

ordered_json token_to_json(const Token& token) {
  ordered_json out;
  out["access_token"] = token.access_token;
  // A missing refresh token is written as null, which the strict reader accepts as none.
  out["refresh_token"] = token.refresh_token ? ordered_json(*token.refresh_token) : ordered_json(nullptr);
  out["expires_in"] = token.expires_in;
  out["obtained_on"] = token.obtained_on;
  return out;
}

// The strict reading of the cache's own token: every required member of its exact type.
std::optional<Token> cached_token_from_json(const json& value) {
  if (!value.is_object()) return std::nullopt;
  Token token;
  auto access = common::json_text(value, "access_token");
  if (!access) return std::nullopt;
  token.access_token = *access;

  if (auto refresh = value.find("refresh_token"); refresh != value.end() && !refresh->is_null()) {
    if (!refresh->is_string()) return std::nullopt;
    token.refresh_token = refresh->get<std::string>();
  }

  auto expires = value.find("expires_in");
  if (expires == value.end() || !expires->is_number_unsigned()) return std::nullopt;
  token.expires_in = expires->get<std::uint64_t>();

  auto obtained = value.find("obtained_on");
  if (obtained == value.end() || !obtained->is_number_integer()) return std::nullopt;
  // An unsigned value above INT64_MAX passes is_number_integer but does not fit int64, so it is
  // refused; negative values are accepted.
  if (obtained->is_number_unsigned()) {
    if (obtained->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX_VALUE)) return std::nullopt;
  }
  token.obtained_on = obtained->get<std::int64_t>();
  return token;
}

// An optional token member: absent or null is none, anything else must read as a token.
bool read_optional_token(const json& root, const char* name, std::optional<Token>& out) {
  auto member = root.find(name);
  // Absent or null counts as success with none; a member that is present but malformed fails the
  // whole cache.
  if (member == root.end() || member->is_null()) return true;
  out = cached_token_from_json(*member);
  return out.has_value();
}

}  // namespace

bool token_is_valid(const Token& token, std::int64_t now_ms) {
  std::int64_t expires_at = saturating_add(token.obtained_on, lifetime_millis(token.expires_in));
  // Valid only while now plus TOKEN_EXPIRY_MARGIN_MS is strictly before expiry. With expires_in 0,
  // expiry equals obtained_on.
  return saturating_add(now_ms, TOKEN_EXPIRY_MARGIN_MS) < expires_at;
}

bool token_is_valid(const Token& token) {
  return token_is_valid(token, unix_millis_now());
}

std::optional<Token> token_from_json(const json& answer) {
  if (!answer.is_object()) return std::nullopt;
  auto access = common::json_text(answer, "access_token");
  if (!access) return std::nullopt;
  Token token;
  token.access_token = *access;
  if (auto refresh = common::json_text(answer, "refresh_token")) {
    token.refresh_token = *refresh;
  }
  // Only a non-negative whole number is a lifetime; a fraction, a sign or a text gives 0.
  if (auto expires = answer.find("expires_in"); expires != answer.end() && expires->is_number_unsigned()) {
    token.expires_in = expires->get<std::uint64_t>();
  }
  // obtained_on is the time of reading, not a value taken from the answer.
  token.obtained_on = unix_millis_now();
  return token;
}

std::string tokens_to_json_text(const Tokens& tokens) {
  ordered_json out;
  out["msa"] = tokens.msa ? token_to_json(*tokens.msa) : ordered_json(nullptr);
  out["mc"] = tokens.mc ? token_to_json(*tokens.mc) : ordered_json(nullptr);
  // Compact output in which invalid UTF-8 is replaced rather than raising, so serialising never
  // throws on bad text.
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<Tokens> tokens_from_json_text(std::string_view text) {
  // parse() refuses anything but white space after the value.
  json root = common::parse_json_or_discarded(text);
  if (root.is_discarded() || !root.is_object()) return std::nullopt;
  Tokens tokens;
  // If either member fails to read, both tokens are discarded.
  if (!read_optional_token(root, "msa", tokens.msa)) return std::nullopt;
  if (!read_optional_token(root, "mc", tokens.mc)) return std::nullopt;
  return tokens;
}

std::optional<Profile> profile_from_json(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto id = common::json_text(value, "id");
  auto name = common::json_text(value, "name");
  // Both id and name must be present, or there is no profile.
  if (!id || !name) return std::nullopt;
  return Profile{*id, *name};
}

}  // namespace orlune::auth
