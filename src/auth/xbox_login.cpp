#include "auth/xbox_login.hpp"

#include <fmt/format.h>

#include <array>

#include "auth/seams.hpp"
#include "auth/xbox_signature.hpp"
#include "common/json_member.hpp"
#include "common/parse_json.hpp"
#include "config/config.hpp"

namespace orlune::auth {

namespace {

using nlohmann::json;

std::string compact(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

net::Request json_post(std::string url, std::string body) {
  net::Request request;
  request.method = net::Method::Post;
  request.url = std::move(url);
  request.body = std::move(body);
  return request;
}

// The common check of the three answers: a 2xx status and a JSON body.
AuthResult<json> checked_json(const AuthResponse& response) {
  if (response.status < 200 || response.status > 299) return std::unexpected(xbox_error_code(response));
  json value = common::parse_json_or_discarded(response.body);
  if (value.is_discarded()) {
    return std::unexpected(
        AuthError::other(fmt::format("응답을 읽지 못했습니다 (HTTP {})", response.status)));
  }
  return value;
}

}  // namespace

std::string random_uuid_v4() {
  std::array<std::uint8_t, 16> b{};
  random_bytes(b.data(), b.size());
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return fmt::format(
      "{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
      b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

std::string device_authenticate_body(const json& proof_key_jwk, std::string_view id_uuid,
                                     std::string_view serial_uuid) {
  json properties{{"AuthMethod", "ProofOfPossession"},
                  {"DeviceType", "Win32"},
                  {"Id", fmt::format("{{{}}}", id_uuid)},
                  {"ProofKey", proof_key_jwk},
                  {"SerialNumber", fmt::format("{{{}}}", serial_uuid)},
                  {"Version", "0.0.0"}};
  json body{{"Properties", std::move(properties)},
            {"RelyingParty", config::endpoints().xbox_relying_party},
            {"TokenType", "JWT"}};
  return compact(body);
}

std::string sisu_authorize_body(std::string_view msa_access_token, std::string_view device_token,
                                const json& proof_key_jwk) {
  config::Endpoints endpoints = config::endpoints();
  json body{{"AccessToken", fmt::format("t={}", msa_access_token)},
            {"AppId", endpoints.msa_client_id},
            {"DeviceToken", device_token},
            {"ProofKey", proof_key_jwk},
            {"RelyingParty", fmt::format("rp://{}/", endpoints.minecraft_services_host)},
            {"Sandbox", "RETAIL"},
            {"SiteName", endpoints.xbox_user_auth_host},
            {"UseModernGamertag", true}};
  return compact(body);
}

std::string minecraft_login_body(std::string_view user_hash, std::string_view xbox_token) {
  return compact(json{{"identityToken", fmt::format("XBL3.0 x={};{}", user_hash, xbox_token)}});
}

AuthResult<Token> login_xbox_and_minecraft(std::string_view msa_access_token, std::int64_t offset_ms,
                                           AuthTrace& trace, std::stop_token stop) {
  const config::Endpoints endpoints = config::endpoints();
  const ProofKey key = make_proof_key();
  const json jwk = proof_key_jwk(key);

  // The signature must cover exactly the bytes that go out, so each body is printed once.
  auto signed_post = [&](std::string url, std::string body) {
    std::string signature = sign_xbox_request(key, url, body, offset_ms);
    net::Request request = json_post(std::move(url), std::move(body));
    request.headers.push_back({"Signature", std::move(signature)});
    return request;
  };

  // Device authentication.
  net::Request device = signed_post(endpoints.xbox_device_auth_url,
                                    device_authenticate_body(jwk, random_uuid_v4(), random_uuid_v4()));
  device.headers.insert(device.headers.begin(), {{"Cache-Control", "no-store, must-revalidate, no-cache"},
                                                 {"x-xbl-contract-version", "1"},
                                                 {"Content-Type", "application/json"}});
  auto device_answer = send_with_log(std::move(device), trace, XBOX_DEVICE_STEP, stop);
  if (!device_answer) return std::unexpected(device_answer.error());
  auto device_json = checked_json(*device_answer);
  if (!device_json) return std::unexpected(device_json.error());
  auto device_token = common::json_text(*device_json, "Token");
  if (!device_token) return std::unexpected(AuthError::other("Xbox 기기 토큰이 없습니다"));

  // SISU authorisation.
  net::Request sisu = signed_post(endpoints.xbox_sisu_authorize_url,
                                  sisu_authorize_body(msa_access_token, *device_token, jwk));
  sisu.headers.insert(sisu.headers.begin(), {"Content-Type", "application/json"});
  auto sisu_answer = send_with_log(std::move(sisu), trace, XBOX_SISU_STEP, stop);
  if (!sisu_answer) return std::unexpected(sisu_answer.error());
  auto sisu_json = checked_json(*sisu_answer);
  if (!sisu_json) return std::unexpected(sisu_json.error());
  // A reference, not a copy: copying a value from outside recurses once per level of nesting.
  const json& authorization = common::json_member(*sisu_json, "AuthorizationToken");
  auto xbox_token = common::json_text(authorization, "Token");
  if (!xbox_token) return std::unexpected(AuthError::other("Xbox 인증 토큰이 없습니다"));
  std::optional<std::string> user_hash;
  if (authorization.contains("DisplayClaims")) {
    const json& claims = authorization["DisplayClaims"];
    if (claims.is_object() && claims.contains("xui") && claims["xui"].is_array() && !claims["xui"].empty()) {
      user_hash = common::json_text(claims["xui"][0], "uhs");
    }
  }
  auto checked_hash = missing_xbox_user_error(std::move(user_hash));
  if (!checked_hash) return std::unexpected(checked_hash.error());

  // Minecraft login, not signed.
  net::Request login =
      json_post(endpoints.minecraft_login_url, minecraft_login_body(*checked_hash, *xbox_token));
  login.headers.push_back({"Content-Type", "application/json"});
  login.user_agent = std::string(MINECRAFT_USER_AGENT);
  auto login_answer = send_with_log(std::move(login), trace, MINECRAFT_LOGIN_STEP, stop);
  if (!login_answer) return std::unexpected(login_answer.error());
  auto login_json = checked_json(*login_answer);
  if (!login_json) return std::unexpected(login_json.error());
  auto token = token_from_json(*login_json);
  if (!token) return std::unexpected(AuthError::other("Minecraft 토큰을 읽지 못했습니다"));
  return std::move(*token);
}

}  // namespace orlune::auth
