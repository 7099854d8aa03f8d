/*
 * Recovers a login left by the previous launcher in the shared auth-cache folder and converts it
 * into the own token cache. That launcher's files wrap JSON in a Base64 data member, which may be
 * sealed with AES-256-GCM. The key for it sits in the Local State file and is unwrapped through
 * the data_protection seam. take_over_previous_login needs a valid account file. It reads
 * sisu.json for the Microsoft token and mca.json for an optional Minecraft token, then saves the
 * pair through save_token_cache. Only success is logged, and every failure yields nullopt.
 */
#include "auth/takeover.hpp"

#include <limits>

#include "auth/seams.hpp"
#include "auth/stored_login.hpp"
#include "common/json_member.hpp"
#include "common/parse_json.hpp"
#include "crypto/crypto.hpp"
#include "events/log.hpp"
#include "os/whole_file.hpp"
#include "folders/folders.hpp"

namespace orlune::auth {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view KEY_PREFIX = "DPAPI";
constexpr std::string_view PAYLOAD_PREFIX = "v10";
constexpr std::size_t NONCE_SIZE = 12;
// The sum is 3 bytes of prefix, 12 of nonce and the 16-byte GCM tag, which makes 31.
constexpr std::size_t SHORTEST_PAYLOAD = 31;  // prefix, nonce, tag: an empty ciphertext at least

// The store's AES key: Base64 of "DPAPI" and a protected blob of exactly 32 bytes.
std::optional<std::string> store_key(std::string_view local_state) {
  json root = common::parse_json_or_discarded(local_state);
  auto encoded = common::json_text(common::json_member(root, "os_crypt"), "encrypted_key");
  if (!encoded) return std::nullopt;
  std::optional<std::string> wrapped = crypto::base64_decode_padded(*encoded);
  if (!wrapped || !wrapped->starts_with(KEY_PREFIX)) return std::nullopt;
  std::optional<std::string> key =
      data_protection(std::string_view(*wrapped).substr(KEY_PREFIX.size()), false);
  if (!key || key->size() != 32) return std::nullopt;
  return key;
}

std::uint64_t unsigned_or_zero(const json& object, const char* name) {
  auto member = object.find(name);
  // A negative or fractional value also reads as 0.
  if (member == object.end() || !member->is_number_unsigned()) return 0;
  return member->get<std::uint64_t>();
}

std::int64_t signed_or_zero(const json& object, const char* name) {
  auto member = object.find(name);
  if (member == object.end() || !member->is_number_integer()) return 0;
  // An unsigned value above the int64 maximum does not fit, so it reads as 0, like a missing
  // member.
  if (member->is_number_unsigned() &&
      member->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return 0;
  }
  return member->get<std::int64_t>();
}

}  // namespace

std::optional<json> read_previous_launcher_file(std::string_view local_state, std::string_view name) {
  auto wrapper_text = os::read_whole_file(auth_cache_dir() / name);
  if (!wrapper_text) return std::nullopt;
  json wrapper = common::parse_json_or_discarded(*wrapper_text);
  if (wrapper.is_discarded() || !wrapper.is_object()) return std::nullopt;
  auto data = common::json_text(wrapper, "data");
  if (!data) return std::nullopt;
  std::optional<std::string> payload = crypto::base64_decode_padded(*data);
  if (!payload) return std::nullopt;

  std::string text;
  auto encrypted = wrapper.find("encrypted");
  // The key is looked up only for an encrypted file, so a plain file is read even when Local State
  // holds no usable key.
  if (encrypted != wrapper.end() && encrypted->is_boolean() && encrypted->get<bool>()) {
    std::optional<std::string> key = store_key(local_state);
    if (!key) return std::nullopt;
    if (payload->size() < SHORTEST_PAYLOAD || !payload->starts_with(PAYLOAD_PREFIX)) return std::nullopt;
    std::string_view rest(*payload);
    // After Base64 the layout is "v10", 12 nonce bytes, then the ciphertext with its tag. The size
    // check above keeps both substrings in range, and the associated data is empty.
    std::string_view nonce = rest.substr(PAYLOAD_PREFIX.size(), NONCE_SIZE);
    std::string_view sealed = rest.substr(PAYLOAD_PREFIX.size() + NONCE_SIZE);
    std::optional<std::string> plain = crypto::aes256_gcm_open(
        crypto::Bytes(key->begin(), key->end()), crypto::Bytes(nonce.begin(), nonce.end()), {}, sealed);
    // A wrong key or altered bytes fail authentication and give nullopt.
    if (!plain) return std::nullopt;
    text = std::move(*plain);
  } else {
    text = std::move(*payload);
  }

  json value = common::parse_json_or_discarded(text);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<Tokens> take_over_previous_login() {
  // Without a valid account file, no store is read, because a login needs both files.
  if (!load_account_file()) return std::nullopt;
  auto local_state = os::read_whole_file(folders::user_data_dir() / "Local State");
  if (!local_state) return std::nullopt;

  std::optional<json> sisu = read_previous_launcher_file(*local_state, "sisu.json");
  if (!sisu || !sisu->is_object()) return std::nullopt;
  auto token = sisu->find("token");
  if (token == sisu->end() || !token->is_object()) return std::nullopt;
  auto access = common::json_text(*token, "access_token");
  auto refresh = common::json_text(*token, "refresh_token");
  // Both Microsoft tokens must be text. A missing expires_in or obtainedOn reads as 0, which
  // token_is_valid treats as expired, so the first use renews the token.
  if (!access || !refresh) return std::nullopt;
  Tokens tokens;
  tokens.msa =
      Token{*access, *refresh, unsigned_or_zero(*token, "expires_in"), signed_or_zero(*token, "obtainedOn")};

  // A missing or broken Minecraft token only means a fresh Minecraft login on the next launch.
  if (std::optional<json> mca = read_previous_launcher_file(*local_state, "mca.json");
      mca && mca->is_object()) {
    auto mc = mca->find("mca");
    if (mc != mca->end() && mc->is_object()) {
      if (auto mc_access = common::json_text(*mc, "access_token")) {
        // A Minecraft token has no refresh token, and one without an access token is simply left
        // out.
        tokens.mc = Token{*mc_access, std::nullopt, unsigned_or_zero(*mc, "expires_in"),
                          signed_or_zero(*mc, "obtainedOn")};
      }
    }
  }

  // Saving at once lets the next load find the own cache, so the take-over does not repeat. If
  // protection fails, nothing is written and the take-over runs again next time.
  save_token_cache(tokens);
  events::write_log(events::LOG_INFO, "로그인 · 이전 런처의 로그인 이어받음");
  return tokens;
}

}  // namespace orlune::auth
