/*
 * Tests manifest choice, parsing, failure wrapping and fetching. choose_client_manifest builds the
 * manifest address from the configured launcher base, picking the developer file only for the
 * development server address. parse_client_manifest checks version, url and sha1 in that order and
 * names only the first field that fails. wrap_manifest_failure prefixes that reason with the
 * manifest's label. fetch_client_manifest joins these steps against a fake HTTPS server. Each test
 * replaces the process-wide endpoints through set_endpoints_for_test before calling, because the
 * functions read them at call time.
 */
#include <gtest/gtest.h>

#include "client/manifest.hpp"
#include "config/config.hpp"
#include "net/http.hpp"
#include "support/fake_server.hpp"

namespace orlune::client {
namespace {

const std::string SHA = "0123456789abcdef0123456789ABCDEF01234567";

TEST(ClientManifest, ChoosesDeveloperManifestForDevelopmentServerOnly) {
  config::Endpoints endpoints = config::endpoints();
  endpoints.launcher_base_url = "https://host.test/launcher/";
  endpoints.development_server_address = "dev.orlune.net:25566";
  endpoints.community_server_address = "play.orlune.net";
  // The expected addresses below are launcher_base_url with the file name appended, so the base
  // keeps its trailing slash.
  config::set_endpoints_for_test(endpoints);
  struct Case {
    const char* address;
    bool developer;
  } cases[] = {{"dev.orlune.net:25566", true},  {"  DEV.Orlune.NET:25566\t", true},
               {"dev.orlune.net:25565", false}, {"dev.orlune.net", false},
               {"play.orlune.net", false},      {"", false}};
  for (const Case& c : cases) {
    ManifestChoice choice = choose_client_manifest(c.address);
    if (c.developer) {
      EXPECT_EQ(choice.address, "https://host.test/launcher/client-developer-current.json") << c.address;
      EXPECT_EQ(choice.label, "개발 서버용");
    } else {
      EXPECT_EQ(choice.address, "https://host.test/launcher/client-current.json") << c.address;
      EXPECT_EQ(choice.label, "최신");
    }
  }
}

TEST(ClientManifest, ValidatesInOrderVersionUrlSha1) {
  // The expectation shows version trimmed, url kept with its case, sha1 lowercased, and the extra
  // field ignored.
  auto ok = parse_client_manifest(R"({"version": " 1.2.0 ", "url": "HTTPS://Cdn/P.mrpack", "sha1": ")" + SHA +
                                  R"(", "extra": 1})");
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(*ok,
            (ClientManifest{"1.2.0", "HTTPS://Cdn/P.mrpack", "0123456789abcdef0123456789abcdef01234567"}));
  // Trimming also removes the full-width ideographic space and the newline, leaving just "v".
  EXPECT_EQ(parse_client_manifest(R"({"version": "\u3000v\n", "url": "https://x", "sha1": ")" + SHA + "\"}")
                ->version,
            "v");

  struct Case {
    std::string body;
    const char* reason;
  } cases[] = {
      {"[]", "version"},
      {"{}", "version"},
      {R"({"version": "  ", "url": 1, "sha1": 1})", "version"},
      {R"({"version": 1})", "version"},
      {R"({"Version": "1"})", "version"},
      {R"({"version": "1"})", "url"},
      {R"({"version": "1", "url": "http://cdn/p"})", "url"},
      {R"({"version": "1", "url": "https:/"})", "url"},
      {R"({"version": "1", "url": " https://cdn/p"})", "url"},
      {R"({"version": "1", "url": "https://cdn/p"})", "sha1"},
      {R"({"version": "1", "url": "https://cdn/p", "sha1": null})", "sha1"},
      {R"({"version": "1", "url": "https://cdn/p", "sha1": ")" + SHA.substr(1) + "\"}", "sha1"},
      {R"({"version": "1", "url": "https://cdn/p", "sha1": ")" + SHA + "0\"}", "sha1"},
      {R"({"version": "1", "url": "https://cdn/p", "sha1": ")" + SHA.substr(1) + "g\"}", "sha1"},
  };
  for (const Case& c : cases) {
    auto result = parse_client_manifest(c.body);
    ASSERT_FALSE(result.has_value()) << c.body;
    EXPECT_EQ(result.error(), c.reason) << c.body;
  }
  // Text that is not JSON yields some non-empty reason; only its presence is checked, not its
  // wording.
  auto not_json = parse_client_manifest("<html>");
  ASSERT_FALSE(not_json.has_value());
  EXPECT_FALSE(not_json.error().empty());
}

TEST(ClientManifest, FailuresAreWrappedButTheNetworkSentence) {
  // The wrapped form is the label, a fixed sentence, a colon and space, then the reason unchanged.
  EXPECT_EQ(wrap_manifest_failure("최신", "sha1"), "최신 게임 파일 정보를 확인하지 못했습니다: sha1");
  EXPECT_EQ(wrap_manifest_failure("개발 서버용", "HTTP 500"),
            "개발 서버용 게임 파일 정보를 확인하지 못했습니다: HTTP 500");
  // This exact network sentence is returned as is with no label, so a connection failure reads the
  // same for either manifest.
  EXPECT_EQ(wrap_manifest_failure("최신", "서버에 연결하지 못했습니다. 네트워크 상태를 확인해 주세요."),
            "서버에 연결하지 못했습니다. 네트워크 상태를 확인해 주세요.");
}

}  // namespace
}  // namespace orlune::client

namespace orlune::client {
namespace {

using test::FakeResponse;
using test::FakeServer;

// Points the launcher host at the fake server (keeping the trust the server set up).
void use_launcher_host(const FakeServer& server) {
  config::Endpoints endpoints = config::endpoints();
  endpoints.launcher_base_url = server.url("/launcher/");
  endpoints.development_server_address = "dev.orlune.net:25566";
  config::set_endpoints_for_test(endpoints);
}

TEST(ClientManifestFetch, SendsNoCacheRequestWithItsOwnAgentAndCacheBuster) {
  // An HTTPS fake server is used because parsing accepts only https manifest URLs, and
  // use_launcher_host keeps the trust that server configures.
  FakeServer server(FakeServer::Scheme::Https);
  use_launcher_host(server);
  server.route(
      "GET", "/launcher/client-current.json",
      FakeResponse::json(R"({"version": "1.2.0", "url": "https://cdn/p.mrpack", "sha1": ")" + SHA + "\"}"));
  // The milliseconds since the epoch are taken before the fetch, so the cache-buster value must
  // parse as an integer no smaller than this.
  auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  auto manifest = fetch_client_manifest("play.orlune.net");
  ASSERT_TRUE(manifest.has_value()) << manifest.error();
  EXPECT_EQ(manifest->sha1, "0123456789abcdef0123456789abcdef01234567");
  auto requests = server.requests("/launcher/client-current.json");
  ASSERT_EQ(requests.size(), 1u);
  const test::RecordedRequest& request = requests[0];
  // The request must carry the client's own agent string and both no-cache headers.
  EXPECT_EQ(request.header("user-agent"), "ORLUNE-Launcher/client-release");
  EXPECT_EQ(request.header("cache-control"), "no-cache");
  EXPECT_EQ(request.header("pragma"), "no-cache");
  ASSERT_TRUE(request.param("_").has_value());
  EXPECT_GE(std::stoll(*request.param("_")), before);
  // The query must begin with "_=", so the cache buster is the first query parameter.
  EXPECT_EQ(request.query.rfind("_=", 0), 0u);

  // A manifest of exactly the bound is read; one byte more is refused (the failure table).
  std::string body = R"({"version": "1.2.0", "url": "https://cdn/p.mrpack", "sha1": ")" + SHA + "\"}";
  // The body is padded with spaces to exactly MANIFEST_MAX_BYTES. Trailing whitespace is still
  // valid JSON, so a body at the bound must parse, which shows the limit includes its end.
  server.route("GET", "/launcher/client-current.json",
               FakeResponse::json(body + std::string(MANIFEST_MAX_BYTES - body.size(), ' ')));
  EXPECT_TRUE(fetch_client_manifest("play.orlune.net").has_value());
}

// Each case re-routes the same path and replaces the previous answer. Parse reasons come back
// wrapped with the regular label, and so do decode errors, oversize bodies and non-200 statuses,
// including 304.
TEST(ClientManifestFetch, FailuresAreWrappedWithTheManifestsLabel) {
  FakeServer server(FakeServer::Scheme::Https);
  use_launcher_host(server);
  struct Case {
    FakeResponse answer;
    std::string expected;
  } cases[] = {
      {FakeResponse::json("[]"), "최신 게임 파일 정보를 확인하지 못했습니다: version"},
      {FakeResponse::json("{}"), "최신 게임 파일 정보를 확인하지 못했습니다: version"},
      {FakeResponse::json(R"({"version": " ", "url": "https://x", "sha1": ")" + SHA + "\"}"),
       "최신 게임 파일 정보를 확인하지 못했습니다: version"},
      {FakeResponse::json(R"({"version": "1", "url": "http://cdn.example/p", "sha1": ")" + SHA + "\"}"),
       "최신 게임 파일 정보를 확인하지 못했습니다: url"},
      {FakeResponse::json(R"({"version": "1", "url": "https://x", "sha1": ")" + SHA.substr(1) + "\"}"),
       "최신 게임 파일 정보를 확인하지 못했습니다: sha1"},
      {FakeResponse::json(R"({"version": "1", "url": "https://x", "sha1": ")" + SHA + "a\"}"),
       "최신 게임 파일 정보를 확인하지 못했습니다: sha1"},
      {FakeResponse::json(R"({"version": "1", "url": "https://x", "sha1": null})"),
       "최신 게임 파일 정보를 확인하지 못했습니다: sha1"},
      {FakeResponse::text("not json"),
       "최신 게임 파일 정보를 확인하지 못했습니다: error decoding response body"},
      {FakeResponse::text(std::string(MANIFEST_MAX_BYTES + 1, ' ')),
       "최신 게임 파일 정보를 확인하지 못했습니다: the body is larger than 1048576 bytes"},
      {FakeResponse::text("{}", 500), "최신 게임 파일 정보를 확인하지 못했습니다: HTTP 500"},
      {FakeResponse::text("", 304), "최신 게임 파일 정보를 확인하지 못했습니다: HTTP 304"},
  };
  for (const Case& c : cases) {
    server.route("GET", "/launcher/client-current.json", c.answer);
    auto manifest = fetch_client_manifest("play.orlune.net");
    ASSERT_FALSE(manifest.has_value()) << c.expected;
    EXPECT_EQ(manifest.error(), c.expected);
  }
  // The spaced, uppercase development address picks the developer file, and a 404 there is wrapped
  // with the developer label.
  server.route("GET", "/launcher/client-developer-current.json", FakeResponse::text("", 404));
  EXPECT_EQ(fetch_client_manifest(" DEV.orlune.net:25566 ").error(),
            "개발 서버용 게임 파일 정보를 확인하지 못했습니다: HTTP 404");
}

TEST(ClientManifestFetch, UnreachableHostGivesTheBareNetworkSentence) {
  {
    FakeServer server(FakeServer::Scheme::Https);
    use_launcher_host(server);
  }
  auto manifest = fetch_client_manifest("play.orlune.net");
  ASSERT_FALSE(manifest.has_value());
  // A failed connection gives the bare network sentence with no label.
  EXPECT_EQ(manifest.error(), "서버에 연결하지 못했습니다. 네트워크 상태를 확인해 주세요.");
}

}  // namespace
}  // namespace orlune::client
