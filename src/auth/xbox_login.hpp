// The chain from a Microsoft access token to a Minecraft services token: Xbox Live device
// authentication, SISU authorisation (both signed with a proof key made for the run), Minecraft login.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <string>
#include <string_view>

#include "auth/errors.hpp"
#include "auth/records.hpp"
#include "auth/requests.hpp"

namespace orlune::auth {

// Step labels of the three requests.
inline constexpr std::string_view XBOX_DEVICE_STEP = "Xbox 기기 인증";
inline constexpr std::string_view XBOX_SISU_STEP = "Xbox 인증";
inline constexpr std::string_view MINECRAFT_LOGIN_STEP = "Minecraft 인증";

// The user agent of every Minecraft services request.
inline constexpr std::string_view MINECRAFT_USER_AGENT = "MinecraftLauncher/2.2.10675";

// A new random (version 4) UUID, lower-case and hyphenated.
std::string random_uuid_v4();

// The compact, key-sorted body of the device authentication; id and serial without their braces.
std::string device_authenticate_body(const nlohmann::json& proof_key_jwk, std::string_view id_uuid,
                                     std::string_view serial_uuid);

// The compact, key-sorted body of the SISU authorisation.
std::string sisu_authorize_body(std::string_view msa_access_token, std::string_view device_token,
                                const nlohmann::json& proof_key_jwk);

// The body of the Minecraft login: {"identityToken":"XBL3.0 x=<user hash>;<Xbox token>"}.
std::string minecraft_login_body(std::string_view user_hash, std::string_view xbox_token);

// Runs the three requests with a fresh proof key, signing with the clock offset; the first failure
// ends the chain. Nothing is stored.
AuthResult<Token> login_xbox_and_minecraft(std::string_view msa_access_token, std::int64_t offset_ms,
                                           AuthTrace& trace, std::stop_token stop = {});

}  // namespace orlune::auth
