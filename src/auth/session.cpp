/*
 * Turns a stored Microsoft token pair into a Minecraft session and the player's profile.
 * ensure_minecraft_session uses the Microsoft access token while it is valid. Otherwise it renews
 * the token through refresh_microsoft_token and writes the new pair to the token cache before the
 * Xbox and Minecraft login. A login failure that is neither Xbox nor Network triggers one more
 * renewal and one more login. Every request goes through send_with_log with the caller's trace,
 * and the endpoints and client id are read from the configuration on each call.
 */
#include "auth/session.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "auth/stored_login.hpp"
#include "auth/xbox_login.hpp"
#include "common/parse_json.hpp"
#include "config/config.hpp"
#include "net/form.hpp"

namespace orlune::auth {

namespace {

using nlohmann::json;

constexpr std::string_view NO_JAVA_EDITION =
    "이 Microsoft 계정에는 Minecraft Java Edition이 없습니다. 브라우저에 로그인된 계정을 확인해 주세요.";
constexpr std::string_view NO_PROFILE = "Minecraft Java Edition 프로필을 확인할 수 없습니다.";

bool is_success(std::uint16_t status) {
  return status >= 200 && status <= 299;
}

AuthError unreadable(std::uint16_t status) {
  return AuthError::other(fmt::format("응답을 읽지 못했습니다 (HTTP {})", status));
}

// Refreshes with the current refresh token, replaces msa and saves the pair; the new access token.
AuthResult<std::string> renew(Tokens& tokens, AuthTrace& trace, std::stop_token stop) {
  // Requires tokens.msa to hold a refresh token, and both callers check has_refresh_token first.
  // Saving right after the refresh keeps the new Microsoft token even if the later login fails.
  auto renewed = refresh_microsoft_token(*tokens.msa->refresh_token, trace, stop);
  if (!renewed) return std::unexpected(renewed.error());
  tokens.msa = std::move(*renewed);
  save_token_cache(tokens);
  return tokens.msa->access_token;
}

bool has_refresh_token(const Tokens& tokens) {
  return tokens.msa && tokens.msa->refresh_token.has_value();
}

}  // namespace

std::string msa_client_id() {
  return config::endpoints().msa_client_id;
}

std::string xbox_scope() {
  return fmt::format("service::{}::MBI_SSL", config::endpoints().xbox_user_auth_host);
}

AuthResult<Token> refresh_microsoft_token(std::string_view refresh_token, AuthTrace& trace,
                                          std::stop_token stop) {
  net::Request request;
  request.method = net::Method::Post;
  request.url = config::endpoints().msa_token_url;
  request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
  request.body = net::form_urlencode({{"scope", xbox_scope()},
                                      {"client_id", msa_client_id()},
                                      {"grant_type", "refresh_token"},
                                      {"refresh_token", std::string(refresh_token)}});
  auto answer = send_with_log(std::move(request), trace, MSA_REFRESH_STEP, stop);
  if (!answer) return std::unexpected(answer.error());

  if (!is_success(answer->status)) {
    std::optional<std::string> error_code;
    json body = common::parse_json_or_discarded(answer->body);
    if (body.is_object() && body.contains("error") && body["error"].is_string()) {
      error_code = body["error"].get<std::string>();
    }
    // Both 400 and 401 mean the stored login is unusable. The reason shown is the body's error
    // text, or else the status as three digits, giving for example LOGIN_REQUIRED (invalid_grant)
    // or LOGIN_REQUIRED (401).
    if (answer->status == 400 || answer->status == 401) {
      return std::unexpected(AuthError::login_required(fmt::format(
          "LOGIN_REQUIRED ({})", error_code ? *error_code : fmt::format("{:03}", answer->status))));
    }
    // invalid_grant under any other status also asks for a new sign-in. All remaining failures are
    // classified by xbox_error_code.
    if (error_code == "invalid_grant") {
      return std::unexpected(AuthError::login_required("LOGIN_REQUIRED (invalid_grant)"));
    }
    return std::unexpected(xbox_error_code(*answer));
  }

  json body = common::parse_json_or_discarded(answer->body);
  // A 2xx body that is not JSON is reported with its status. JSON that token_from_json rejects
  // gets its own message.
  if (body.is_discarded()) return std::unexpected(unreadable(answer->status));
  auto token = token_from_json(body);
  if (!token) return std::unexpected(AuthError::other("Microsoft 토큰을 읽지 못했습니다"));
  // Keeps the refresh token that was sent when the answer omits one, so the saved pair can still
  // be refreshed next time.
  if (!token->refresh_token) token->refresh_token = std::string(refresh_token);
  return std::move(*token);
}

AuthResult<Token> ensure_minecraft_session(Tokens& tokens, AuthTrace& trace, std::int64_t offset_ms,
                                           std::stop_token stop) {
  if (!tokens.msa) return std::unexpected(AuthError::login_required("LOGIN_REQUIRED"));

  std::string access_token;
  // Validity uses the current clock and the 60000 ms margin, so a token that expires within a
  // minute is renewed first.
  if (token_is_valid(*tokens.msa)) {
    access_token = tokens.msa->access_token;
  } else if (has_refresh_token(tokens)) {
    auto renewed = renew(tokens, trace, stop);
    if (!renewed) return std::unexpected(renewed.error());
    access_token = std::move(*renewed);
  } else {
    return std::unexpected(AuthError::login_required("LOGIN_REQUIRED"));
  }

  // offset_ms is passed unchanged to the Xbox and Minecraft login.
  auto first = login_xbox_and_minecraft(access_token, offset_ms, trace, stop);
  if (first) return first;
  // An Xbox refusal or a missing answer is not cured by a new Microsoft token.
  if (first.error().kind == AuthError::Kind::Xbox || first.error().kind == AuthError::Kind::Network) {
    return first;
  }
  // The retry needs a refresh token, so a valid Microsoft token without one means signing in
  // again. There is at most one retry: the second login's result is returned whatever it is.
  if (!has_refresh_token(tokens)) return std::unexpected(AuthError::login_required("LOGIN_REQUIRED"));
  auto renewed = renew(tokens, trace, stop);
  if (!renewed) return std::unexpected(renewed.error());
  return login_xbox_and_minecraft(*renewed, offset_ms, trace, stop);
}

AuthResult<Profile> fetch_minecraft_profile(AuthTrace& trace, std::string_view minecraft_access_token,
                                            std::stop_token stop) {
  net::Request request;
  request.method = net::Method::Get;
  request.url = config::endpoints().minecraft_profile_url;
  request.headers.push_back({"Content-Type", "application/json"});
  request.headers.push_back({"Authorization", fmt::format("Bearer {}", minecraft_access_token)});
  request.user_agent = std::string(MINECRAFT_USER_AGENT);
  auto answer = send_with_log(std::move(request), trace, MINECRAFT_PROFILE_STEP, stop);
  if (!answer) return std::unexpected(answer.error());

  // A 404 from the profile service is turned into the user-facing message that the account has no
  // Java Edition. Any other non-2xx status goes through xbox_error_code.
  if (answer->status == 404) return std::unexpected(AuthError::user_facing(std::string(NO_JAVA_EDITION)));
  if (!is_success(answer->status)) return std::unexpected(xbox_error_code(*answer));
  json body = common::parse_json_or_discarded(answer->body);
  if (body.is_discarded()) return std::unexpected(unreadable(answer->status));
  // Both id and name must be strings. A 2xx object that lacks them, or a body that is not an
  // object, yields the no-profile message.
  if (body.is_object() && body.contains("id") && body["id"].is_string() && body.contains("name") &&
      body["name"].is_string()) {
    return Profile{body["id"].get<std::string>(), body["name"].get<std::string>()};
  }
  return std::unexpected(AuthError::user_facing(std::string(NO_PROFILE)));
}

}  // namespace orlune::auth
