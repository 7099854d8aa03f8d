// One fake for every peer of the sign-in: the Microsoft device-code and token endpoints, Xbox Live
// device authentication and SISU, the Minecraft login and profile, and HEAD / with a Date header.
// It issues fresh secrets, checks that each request carries the secret issued before it, and checks
// every Signature against the ProofKey of the body it received.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_server.hpp"

namespace orlune::test {

// Whether a Signature header is valid for the JWK point (x, y as sent) over path and body.
using SignatureVerifier =
    std::function<bool(std::string_view header, std::string_view jwk_x, std::string_view jwk_y,
                       std::string_view path, std::string_view body)>;

// What the fake found on one signed request.
struct SignatureCheck {
  std::string path;
  bool well_formed = false;  // 104-character header, version 1, a ProofKey with x and y in the body
  bool verified = false;     // the verifier accepted it (false when none is installed)
  bool fresh = false;        // its time stamp lies within the tolerance of the service's clock
  std::int64_t stamp_unix_ms = 0;
  std::string proof_key;  // the ProofKey as sent, compact JSON
};

class FakeAuthServer {
 public:
  // Starts the server and points every sign-in endpoint at it; the names sent inside bodies keep
  // their production values.
  explicit FakeAuthServer(FakeServer::Scheme scheme = FakeServer::Scheme::Http);

  FakeServer& server() { return server_; }

  // Points the sign-in endpoints at this server again (after a test replaced the endpoints).
  void use() const;

  // Per-endpoint answers; each has a working default that issues fresh secrets.
  FakeHandler on_device_code;
  FakeHandler on_poll;
  FakeHandler on_refresh;
  FakeHandler on_device_auth;
  FakeHandler on_sisu;
  FakeHandler on_minecraft_login;
  FakeHandler on_profile;
  FakeHandler on_clock;

  // The service's clock (Unix ms) for the Date header and the freshness check; default: real time.
  std::function<std::int64_t()> service_clock;
  // How far a signature's stamp may lie from the service's clock; beyond it the request gets 401.
  std::int64_t stamp_tolerance_ms = 60000;
  // Checks each signature; without one a signed request is refused.
  SignatureVerifier verifier;

  // Building blocks for handlers; each records what it issues.
  FakeResponse device_code_answer(
      std::optional<std::string> verification_uri = "https://www.microsoft.com/link",
      std::string interval = "1", std::string expires_in = "900");
  static FakeResponse poll_error(std::string_view error, int status = 400);
  FakeResponse msa_token_answer(std::uint64_t expires_in = 3600, bool with_refresh_token = true);
  FakeResponse device_token_answer();
  FakeResponse sisu_answer();
  FakeResponse minecraft_token_answer(std::uint64_t expires_in = 86400);
  FakeResponse profile_answer() const;
  FakeResponse clock_answer(std::optional<std::string> date) const;

  // The profile that profile_answer gives.
  std::string profile_id = "0123456789abcdef0123456789abcdef";
  std::string profile_name = "Pikachu_KR";

  // Every secret handed out so far: codes, tokens, user hashes.
  std::vector<std::string> issued_secrets() const;
  // The last issued of each kind (empty when none yet).
  std::string last_user_code() const;
  std::string last_msa_access_token() const;
  std::string last_msa_refresh_token() const;
  std::string last_minecraft_token() const;

  std::vector<SignatureCheck> signature_checks() const;

  // Every request, and those of one path (the fake server's own record).
  std::vector<RecordedRequest> requests() const { return server_.requests(); }
  std::vector<RecordedRequest> requests(std::string_view path) const { return server_.requests(path); }

  // An HTTP-date of Unix milliseconds (IMF-fixdate).
  static std::string http_date(std::int64_t unix_ms);

 private:
  std::string issue(std::string_view kind);
  bool was_issued(std::string_view kind, std::string_view value) const;
  std::optional<FakeResponse> refuse_bad_signature(const RecordedRequest& request);

  FakeServer server_;
  mutable std::mutex lock_;
  std::vector<std::pair<std::string, std::string>> issued_;  // kind, value
  std::vector<SignatureCheck> checks_;
  std::uint64_t counter_ = 0;
};

}  // namespace orlune::test
