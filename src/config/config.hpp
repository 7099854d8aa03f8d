// The addresses of every external peer, replaced as one set by tests.
#pragma once
#include <string>

#include "common/seam.hpp"

namespace orlune::config {

// Addresses of every external peer and the public client id. Production values come from the
// generated defaults; tests replace the whole set with their fakes.
struct Endpoints {
  std::string launcher_base_url;
  // Pinned SHA-256 of the loader bootstrap archive below launcher_base_url (a digest, not a secret).
  std::string neoforge_bootstrap_sha256;
  std::string download_base_url;
  std::string home_page_url;
  std::string wiki_url;
  std::string community_server_address;
  std::string development_server_address;
  std::string version_manifest_url;
  std::string default_library_base_url;
  std::string asset_objects_base_url;
  // The loader installer's main download host; only its proxy route is asked, never the address.
  std::string neoforge_maven_url;
  std::string adoptium_api_url;
  std::string msa_device_code_url;
  std::string msa_token_url;
  std::string msa_verification_url;
  std::string xbox_device_auth_url;
  std::string xbox_sisu_authorize_url;
  std::string xbox_sisu_root_url;
  std::string minecraft_login_url;
  std::string minecraft_profile_url;
  // Names that the sign-in sends inside its request bodies; they never follow the addresses above.
  std::string xbox_user_auth_host;
  std::string xbox_relying_party;
  std::string minecraft_services_host;
  std::string server_status_url;
  std::string msa_client_id;
  // Extra trust anchor (PEM file) for the fake HTTPS servers of tests; empty in production.
  std::string extra_ca_file;
  // Lets plain http reach 127.0.0.1 in tests; production accepts https only.
  bool allow_loopback_http = false;
};

// The production set.
Endpoints default_endpoints();

// The set in force: the production set unless a test replaced it.
extern common::Seam<Endpoints> ENDPOINTS;

// A copy of the set in force.
Endpoints endpoints();

// One member of the set in force, for what is read per request: the whole set is 25 strings.
template <class T>
T endpoint(T Endpoints::*member) {
  return ENDPOINTS.read([member](const Endpoints& set) { return set.*member; });
}

// Test-only: replace the set in force until the test ends.
void set_endpoints_for_test(Endpoints endpoints);

}  // namespace orlune::config
