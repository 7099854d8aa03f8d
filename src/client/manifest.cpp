#include "client/manifest.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "common/utf8.hpp"
#include "config/config.hpp"

namespace orlune::client {

using nlohmann::json;

namespace {

constexpr std::string_view NETWORK_SENTENCE = "서버에 연결하지 못했습니다. 네트워크 상태를 확인해 주세요.";

char fold(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ascii_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

bool starts_with_folded(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equals_ascii_folded(text.substr(0, prefix.size()), prefix);
}

// https, or in tests plain http to this machine.
bool is_allowed_pack_url(std::string_view url) {
  if (starts_with_folded(url, "https://")) return true;
  if (!config::endpoints().allow_loopback_http || !starts_with_folded(url, "http://")) return false;
  std::string_view rest = url.substr(7);
  for (std::string_view host : {"127.0.0.1", "localhost"}) {
    if (starts_with_folded(rest, host) &&
        (rest.size() == host.size() || rest[host.size()] == ':' || rest[host.size()] == '/')) {
      return true;
    }
  }
  return false;
}

bool is_sha1_text(std::string_view text) {
  if (text.size() != 40) return false;
  for (char c : text) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace

ManifestChoice choose_client_manifest(std::string_view server_address) {
  config::Endpoints endpoints = config::endpoints();
  if (equals_ascii_folded(common::trim_white_space(server_address), endpoints.development_server_address)) {
    return {endpoints.launcher_base_url + "client-developer-current.json", "개발 서버용"};
  }
  return {endpoints.launcher_base_url + "client-current.json", "최신"};
}

Result<ClientManifest> parse_client_manifest(std::string_view body) {
  json document;
  try {
    document = json::parse(body);
  } catch (const json::exception& error) {
    return fail(error.what());
  }
  auto text_of = [&](const char* key) -> const std::string* {
    if (!document.is_object()) return nullptr;
    auto it = document.find(key);
    return it != document.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
  };
  ClientManifest manifest;
  const std::string* version = text_of("version");
  if (!version || common::trim_white_space(*version).empty()) return fail("version");
  manifest.version = std::string(common::trim_white_space(*version));
  const std::string* url = text_of("url");
  if (!url || !is_allowed_pack_url(*url)) return fail("url");
  manifest.url = *url;
  const std::string* sha1 = text_of("sha1");
  if (!sha1 || !is_sha1_text(*sha1)) return fail("sha1");
  for (char c : *sha1) manifest.sha1 += fold(c);
  return manifest;
}

std::string wrap_manifest_failure(std::string_view label, std::string_view reason) {
  if (reason == NETWORK_SENTENCE) return std::string(reason);
  return fmt::format("{} 게임 파일 정보를 확인하지 못했습니다: {}", label, reason);
}

}  // namespace orlune::client
