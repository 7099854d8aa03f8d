// The client-pack manifest: which release to install, where its archive is and its SHA-1.
#pragma once
#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace orlune::client {

// The whole manifest request, body included, must end within this.
inline constexpr std::chrono::milliseconds MANIFEST_TIMEOUT{20000};

// A manifest is three short members; a longer answer is refused unread.
inline constexpr std::size_t MANIFEST_MAX_BYTES = std::size_t{1} << 20;

// The manifest request's own user agent.
inline constexpr std::string_view MANIFEST_USER_AGENT = "ORLUNE-Launcher/client-release";

// The release of the client pack that a manifest names.
struct ClientManifest {
  std::string version;  // trimmed, never empty
  std::string url;      // https, kept as written
  std::string sha1;     // 40 lower-case hexadecimal digits

  bool operator==(const ClientManifest&) const = default;
};

// Which manifest a server address selects.
struct ManifestChoice {
  std::string address;  // full manifest address, before cache busting
  std::string label;    // "최신" or "개발 서버용", for failure texts
};

// The developer manifest for the development server's address (trimmed, ASCII case folded),
// the release manifest for every other address.
ManifestChoice choose_client_manifest(std::string_view server_address);

// Validates a manifest body in the order version, url, sha1; the failure is the bare reason
// (the client's parse description, "version", "url" or "sha1").
Result<ClientManifest> parse_client_manifest(std::string_view body);

// "{label} 게임 파일 정보를 확인하지 못했습니다: {reason}", except the shared network sentence,
// which stays as it is.
std::string wrap_manifest_failure(std::string_view label, std::string_view reason);

// Fetches and validates the manifest for the server about to be joined (20 s time-out, no-cache,
// cache-busted). The failure text is final.
Result<ClientManifest> fetch_client_manifest(std::string_view server_address, std::stop_token stop = {});

}  // namespace orlune::client
