// From a stored Microsoft login to a Minecraft session: the token refresh, the login chain with its
// one retry, and the player's Java Edition profile.
#pragma once
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

#include "auth/errors.hpp"
#include "auth/records.hpp"
#include "auth/requests.hpp"

namespace orlune::auth {

// Step labels of the refresh and the profile request.
inline constexpr std::string_view MSA_REFRESH_STEP = "Microsoft 토큰 갱신";
inline constexpr std::string_view MINECRAFT_PROFILE_STEP = "Minecraft 프로필";

// The launcher's public OAuth client id at Microsoft (a setting; the same for every Microsoft request
// and the SISU AppId).
std::string msa_client_id();

// The scope of the Microsoft token: "service::" + the Xbox Live user-authentication host + "::MBI_SSL".
std::string xbox_scope();

// Renews the Microsoft token; a new token without a refresh token keeps the one sent.
AuthResult<Token> refresh_microsoft_token(std::string_view refresh_token, AuthTrace& trace,
                                          std::stop_token stop = {});

// A new Minecraft token for the stored Microsoft login: refreshes an expiring Microsoft token (saving
// the pair at once) and, once, after a failure that a new token may cure. The caller stores the result.
AuthResult<Token> ensure_minecraft_session(Tokens& tokens, AuthTrace& trace, std::int64_t offset_ms,
                                           std::stop_token stop = {});

// The player's Minecraft Java Edition profile.
AuthResult<Profile> fetch_minecraft_profile(AuthTrace& trace, std::string_view minecraft_access_token,
                                            std::stop_token stop = {});

}  // namespace orlune::auth
