/*
 * Builds the production endpoint set from the generated defaults and holds the set in force in a
 * seam, so readers get copies and tests swap every address at once.
 */
#include "config/config.hpp"

#include "config_defaults.hpp"

namespace orlune::config {

// The seam is given the function default_endpoints, not a built set.
common::Seam<Endpoints> ENDPOINTS(default_endpoints);

// extra_ca_file stays empty and allow_loopback_http false; every other field is copied from
// defaults.
Endpoints default_endpoints() {
  Endpoints e;
  e.launcher_base_url = defaults::LAUNCHER_BASE_URL;
  e.neoforge_bootstrap_sha256 = defaults::NEOFORGE_BOOTSTRAP_SHA256;
  e.download_base_url = defaults::DOWNLOAD_BASE_URL;
  e.home_page_url = defaults::HOME_PAGE_URL;
  e.wiki_url = defaults::WIKI_URL;
  e.community_server_address = defaults::COMMUNITY_SERVER_ADDRESS;
  e.development_server_address = defaults::DEVELOPMENT_SERVER_ADDRESS;
  e.version_manifest_url = defaults::VERSION_MANIFEST_URL;
  e.default_library_base_url = defaults::DEFAULT_LIBRARY_BASE_URL;
  e.asset_objects_base_url = defaults::ASSET_OBJECTS_BASE_URL;
  e.neoforge_maven_url = defaults::NEOFORGE_MAVEN_URL;
  e.adoptium_api_url = defaults::ADOPTIUM_API_URL;
  e.msa_device_code_url = defaults::MSA_DEVICE_CODE_URL;
  e.msa_token_url = defaults::MSA_TOKEN_URL;
  e.msa_verification_url = defaults::MSA_VERIFICATION_URL;
  e.xbox_device_auth_url = defaults::XBOX_DEVICE_AUTH_URL;
  e.xbox_sisu_authorize_url = defaults::XBOX_SISU_AUTHORIZE_URL;
  e.xbox_sisu_root_url = defaults::XBOX_SISU_ROOT_URL;
  e.minecraft_login_url = defaults::MINECRAFT_LOGIN_URL;
  e.minecraft_profile_url = defaults::MINECRAFT_PROFILE_URL;
  e.xbox_user_auth_host = defaults::XBOX_USER_AUTH_HOST;
  e.xbox_relying_party = defaults::XBOX_RELYING_PARTY;
  e.minecraft_services_host = defaults::MINECRAFT_SERVICES_HOST;
  e.server_status_url = defaults::SERVER_STATUS_URL;
  e.msa_client_id = defaults::MSA_CLIENT_ID;
  return e;
}

// Copies the whole set; endpoint() reads one member when only that is needed.
Endpoints endpoints() {
  return ENDPOINTS.get();
}

// A test that builds its set from scratch, rather than from default_endpoints(), gets empty
// strings for every field it leaves unset.
void set_endpoints_for_test(Endpoints endpoints) {
  ENDPOINTS.replace(std::move(endpoints));
}

}  // namespace orlune::config
