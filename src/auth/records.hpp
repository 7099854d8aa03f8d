// The sign-in's records: tokens and the player's profile, their validity and their JSON forms.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace orlune::auth {

// A token counts as expired this long before its lifetime runs out.
inline constexpr std::int64_t TOKEN_EXPIRY_MARGIN_MS = 60000;

// One OAuth-style credential; a refresh token only on the Microsoft token.
struct Token {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::uint64_t expires_in = 0;  // seconds
  std::int64_t obtained_on = 0;  // Unix milliseconds
  bool operator==(const Token&) const = default;
};

// The content of the token cache: the Microsoft and the Minecraft token.
struct Tokens {
  std::optional<Token> msa;
  std::optional<Token> mc;
  bool operator==(const Tokens&) const = default;
};

// The signed-in Minecraft account.
struct Profile {
  std::string id;  // 32 hexadecimal digits, as the profile service gives it
  std::string name;
  bool operator==(const Profile&) const = default;
};

// Valid while now + margin is earlier than obtained_on + lifetime; the sums saturate.
bool token_is_valid(const Token& token, std::int64_t now_ms);

// The same against the current UTC time.
bool token_is_valid(const Token& token);

// Reads a token answer of the Microsoft token endpoint or of the Minecraft login; obtained now.
std::optional<Token> token_from_json(const nlohmann::json& answer);

// Compact JSON text of the pair, members in the cache's fixed order (msa, mc; access_token,
// refresh_token, expires_in, obtained_on); a missing token as null.
std::string tokens_to_json_text(const Tokens& tokens);

// Reads the text written by tokens_to_json_text; nullopt when it is not exactly such a document.
std::optional<Tokens> tokens_from_json_text(std::string_view text);

// Reads a profile object ({"id": text, "name": text}); other members are ignored.
std::optional<Profile> profile_from_json(const nlohmann::json& value);

}  // namespace orlune::auth
