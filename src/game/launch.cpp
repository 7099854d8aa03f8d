/*
 * Turns a saved login into a started game. launch_game wraps run_launch and logs any failure once
 * at ERROR. run_launch checks the saved login, developer access, the install folder and the token
 * cache, in that order. It then calls authorise and hands the credentials to start_game, with the
 * server address picked by the developer flag. authorise reuses a valid cached Minecraft token or
 * renews and saves one, fetches and saves the profile every time, and lets authorisation_failure
 * decide whether the stored login survives a failure.
 */
#include "game/launch.hpp"

#include <fmt/format.h>

#include "auth/clock_skew.hpp"
#include "auth/errors.hpp"
#include "auth/records.hpp"
#include "auth/requests.hpp"
#include "auth/seams.hpp"
#include "auth/session.hpp"
#include "auth/stored_login.hpp"
#include "config/config.hpp"
#include "developer/developer_accounts.hpp"
#include "events/log.hpp"
#include "game/start.hpp"
#include "game/status.hpp"
#include "settings/settings.hpp"

namespace orlune::game {

namespace {

using auth::AuthError;
using Kind = AuthError::Kind;

// Failure headings: retry later when the login is kept, expired for a refused refresh, and sign in
// again for every other deleted login.
constexpr std::string_view RETRY_LATER_TEXT = "Minecraft 인증에 실패했습니다. 잠시 후 다시 시도해 주세요.";
constexpr std::string_view LOGIN_EXPIRED_TEXT = "Microsoft 로그인이 만료되었습니다. 다시 로그인해 주세요.";
constexpr std::string_view SIGN_IN_AGAIN_TEXT = "Minecraft 인증에 실패했습니다. 다시 로그인해 주세요.";

// Failures the player may retry with the same login: Xbox refusals, no answer, throttling and
// server errors.
bool keeps_login(const AuthError& error) {
  // Example: an Http error of 429 or 503 keeps the login, while 401 or 404 falls to default and
  // deletes it, as does any kind not listed.
  switch (error.kind) {
    case Kind::Xbox:
    case Kind::Network:
      return true;
    case Kind::Http:
      return error.status == 429 || error.status >= 500;
    default:
      return false;
  }
}

// Keeps or deletes the stored login by the kind of failure and gives the failure text.
std::string authorisation_failure(const AuthError& error, const auth::AuthTrace& trace,
                                  std::int64_t offset_ms) {
  if (keeps_login(error)) {
    auth::log_info_or_warn(trace, true, "실패 · 저장된 로그인 유지");
    return auth::message_with_causes(
        auth::auth_error_message(error, RETRY_LATER_TEXT, offset_ms, trace.last_step));
  }
  // Every failure that keeps_login does not keep deletes the stored login before its text is
  // built.
  auth::sign_out();
  auth::log_info_or_warn(trace, true, "실패 · 저장된 로그인 삭제");
  if (error.kind == Kind::LoginRequired) {
    // A refused refresh is no clock matter: no clock note.
    AuthError plain = AuthError::other(auth::format_auth_error(error));
    return auth::message_with_causes(auth::auth_error_message(plain, LOGIN_EXPIRED_TEXT, 0, trace.last_step));
  }
  return auth::message_with_causes(
      auth::auth_error_message(error, SIGN_IN_AGAIN_TEXT, offset_ms, trace.last_step));
}

// The authorised credentials, or the failure text.
Result<LaunchCredentials> authorise(auth::Tokens tokens, std::stop_token stop, auth::Profile& profile) {
  auth::AuthTrace trace = auth::make_auth_trace(auth::LAUNCH_AUTH_LABEL);
  // The measured offset goes to the renewal and to the failure texts, which may add a clock note
  // from it.
  std::int64_t offset = auth::check_clock_skew(trace, stop);

  auth::Token token;
  // A cached token is used only when it is present and still valid; a renewed one is saved into
  // the cache before use, so the next launch can reuse it.
  if (tokens.mc && auth::token_is_valid(*tokens.mc)) {
    auth::log_info_or_warn(trace, false, "저장된 Minecraft 토큰 사용");
    token = *tokens.mc;
  } else {
    auth::log_info_or_warn(trace, false, "Minecraft 토큰 만료 · 다시 발급");
    auto renewed = auth::ensure_minecraft_session(tokens, trace, offset, stop);
    if (!renewed) return fail(authorisation_failure(renewed.error(), trace, offset));
    tokens.mc = *renewed;
    auth::save_token_cache(tokens);
    token = std::move(*renewed);
  }

  // The profile is fetched even with a cached token; the caller's profile is written only on
  // success, and the returned id and name come from it.
  auto read = auth::fetch_minecraft_profile(trace, token.access_token, stop);
  if (!read) return fail(authorisation_failure(read.error(), trace, offset));
  profile = std::move(*read);

  auth::save_account_file(profile);
  auth::log_info_or_warn(
      trace, false,
      fmt::format("완료 · {} · {} · 인증 요청 {}회", profile.name,
                  auth::elapsed_text(auth::elapsed_millis(trace.started)), trace.requests));
  return LaunchCredentials{token.access_token, profile.id, profile.name};
}

Result<void> run_launch(bool developer, std::stop_token stop) {
  auto saved = auth::load_saved_login();
  if (!saved) return fail(std::string(NOT_SIGNED_IN_TEXT));
  if (developer) {
    // The outcome is not looked at: on a failed fetch the list in memory stays.
    developer::refresh_developer_accounts(true, stop);
    if (!developer::is_developer_account(saved->id)) return fail(std::string(NO_DEVELOPER_ACCESS_TEXT));
  }

  settings::Settings settings = settings::load_settings();
  // The status is always read, but its ready flag matters only when no folder is saved.
  GameStatus status = read_game_status(stop);
  // A game that is ready in the default folder needs no saved folder.
  if (!settings.install_path && !status.ready) return fail(std::string(NO_INSTALL_FOLDER_TEXT));

  auto tokens = auth::load_cached_tokens_blocking();
  if (!tokens) return fail(auth::message_with_causes({std::string(NO_TOKEN_CACHE_TEXT), {}, {}}));

  auth::Profile profile;
  auto credentials = authorise(std::move(*tokens), stop, profile);
  if (!credentials) return fail(credentials.error());
  // The list may have changed during the authorisation; the account stays recorded.
  if (developer && !developer::is_developer_account(profile.id))
    return fail(std::string(NO_DEVELOPER_ACCESS_TEXT));

  config::Endpoints endpoints = config::endpoints();
  // The developer flag picks both the address and the log label; address refers into the local
  // endpoints copy, which outlives start_game.
  const std::string& address =
      developer ? endpoints.development_server_address : endpoints.community_server_address;
  std::string_view label = developer ? DEVELOPMENT_LAUNCH_LABEL : GAME_LAUNCH_LABEL;
  events::write_log(events::LOG_INFO, fmt::format("{} 실행 요청 · {}", label, address));
  return start_game(*credentials, settings, address, stop);
}

}  // namespace

Result<void> launch_game(bool developer, std::stop_token stop) {
  auto launched = run_launch(developer, stop);
  if (!launched) {
    std::string_view label = developer ? DEVELOPMENT_LAUNCH_LABEL : GAME_LAUNCH_LABEL;
    events::write_log(events::LOG_ERROR, fmt::format("{} 실행 실패 · {}", label, launched.error()));
  }
  return launched;
}

}  // namespace orlune::game
