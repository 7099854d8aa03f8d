/*
 * Chooses the client manifest for a server address, downloads it with a size-capped streamed
 * request and checks its three members into a ClientManifest. fetch_client_manifest drives the
 * whole path. choose_client_manifest gives the address and the label, and send_streamed fills a
 * local body through two callbacks that share flags with the caller. parse_client_manifest then
 * checks version, url and sha1 in that order. Every failure passes through wrap_manifest_failure,
 * which puts the label in front of the reason unless the reason is the shared network sentence.
 */
#include "client/manifest.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "common/ascii.hpp"
#include "common/json_member.hpp"
#include "common/parse_json.hpp"
#include "common/utf8.hpp"
#include "config/config.hpp"
#include "net/error_text.hpp"
#include "net/http.hpp"

namespace orlune::client {

using nlohmann::json;

namespace {

// The client's one-line description of a body that is no JSON.
constexpr std::string_view UNDECODABLE_BODY_TEXT = "error decoding response body";

bool starts_with_folded(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && common::ascii_iequals(text.substr(0, prefix.size()), prefix);
}

// https; plain http only where the client itself allows it (loopback in tests).
bool is_allowed_pack_url(std::string_view url) {
  if (starts_with_folded(url, "https://")) return true;
  return starts_with_folded(url, "http://") && net::is_allowed_url(url);
}

bool is_sha1_text(std::string_view text) {
  // Either letter case is accepted here; parse_client_manifest lower-cases the digits afterwards.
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
  // Surrounding white space and ASCII letter case in the typed address do not change the choice.
  if (common::ascii_iequals(common::trim_white_space(server_address), endpoints.development_server_address)) {
    return {endpoints.launcher_base_url + "client-developer-current.json", "개발 서버용"};
  }
  return {endpoints.launcher_base_url + "client-current.json", "최신"};
}

Result<ClientManifest> parse_client_manifest(std::string_view body) {
  auto parsed = common::parse_json(body);
  // A body that is not JSON gives the fixed client description, not the parser's detail.
  if (!parsed) return fail(std::string(UNDECODABLE_BODY_TEXT));
  const json& document = *parsed;
  ClientManifest manifest;
  auto version = common::json_text(document, "version");
  // A version made only of white space counts as missing; an accepted version is stored trimmed.
  if (!version || common::trim_white_space(*version).empty()) return fail("version");
  manifest.version = std::string(common::trim_white_space(*version));
  auto url = common::json_text(document, "url");
  if (!url || !is_allowed_pack_url(*url)) return fail("url");
  // The url is stored untrimmed, exactly as it was checked.
  manifest.url = *url;
  auto sha1 = common::json_text(document, "sha1");
  if (!sha1 || !is_sha1_text(*sha1)) return fail("sha1");
  // The stored digest is lower case, so "ABC…" is kept as "abc…".
  for (char c : *sha1) manifest.sha1 += common::ascii_lower(c);
  return manifest;
}

std::string wrap_manifest_failure(std::string_view label, std::string_view reason) {
  // The network sentence passes through unchanged, so it reads the same wherever network failures
  // are shown.
  if (reason == net::NETWORK_ERROR_TEXT) return std::string(reason);
  return fmt::format("{} 게임 파일 정보를 확인하지 못했습니다: {}", label, reason);
}

Result<ClientManifest> fetch_client_manifest(std::string_view server_address, std::stop_token stop) {
  ManifestChoice choice = choose_client_manifest(server_address);
  net::Request request;
  request.url = net::cache_busted_url(choice.address);
  request.user_agent = std::string(MANIFEST_USER_AGENT);
  net::add_no_cache_headers(request);
  request.timeout = MANIFEST_TIMEOUT;

  // These locals are shared with the callbacks and read after send_streamed returns, to tell which
  // stage failed.
  bool head_seen = false;
  std::string body;
  bool too_large = false;
  auto on_head = [&](const net::Response& head) {
    head_seen = true;
    // Returning false for a failed status skips the body; that status is reported by the check
    // after the send.
    return head.ok();  // the body of a failed answer is not read
  };
  auto on_body = [&](std::string_view chunk) {
    // The subtraction cannot wrap because body never grows past MANIFEST_MAX_BYTES. For example,
    // with 1,048,000 bytes held, 576 remain, so a 600-byte chunk sets too_large and stops the
    // read.
    if (chunk.size() > MANIFEST_MAX_BYTES - body.size()) {
      too_large = true;
      return false;
    }
    body.append(chunk);
    return true;
  };
  auto response = net::send_streamed(request, on_head, on_body, stop);
  if (!response) {
    // Once the head is in, a failure is the body's: its own one-line text, never the sentence.
    const net::HttpError& error = response.error();
    // Precedence: an oversized body first, then the first chain entry once the head has arrived,
    // and otherwise the general request text.
    std::string reason = too_large                           ? net::body_too_large_text(MANIFEST_MAX_BYTES)
                         : head_seen && !error.chain.empty() ? error.chain.front()
                                                             : net::request_error_text(error);
    return fail(wrap_manifest_failure(choice.label, reason));
  }
  // The send itself succeeded but the status was not ok, so the body was never read.
  if (!response->ok())
    return fail(wrap_manifest_failure(choice.label, fmt::format("HTTP {}", response->status)));
  auto manifest = parse_client_manifest(body);
  // The bare parse reason ("version", "url", "sha1" or the undecodable-body text) gets the label
  // prefix.
  if (!manifest) return fail(wrap_manifest_failure(choice.label, manifest.error()));
  return manifest;
}

}  // namespace orlune::client
