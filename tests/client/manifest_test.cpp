#include <gtest/gtest.h>

#include "client/manifest.hpp"
#include "config/config.hpp"

namespace orlune::client {
namespace {

const std::string SHA = "0123456789abcdef0123456789ABCDEF01234567";

TEST(ClientManifest, ChoosesDeveloperManifestForDevelopmentServerOnly) {
  config::Endpoints endpoints = config::endpoints();
  endpoints.launcher_base_url = "https://host.test/launcher/";
  endpoints.development_server_address = "dev.orlune.net:25566";
  endpoints.community_server_address = "play.orlune.net";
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
  auto ok = parse_client_manifest(R"({"version": " 1.2.0 ", "url": "HTTPS://Cdn/P.mrpack", "sha1": ")" + SHA +
                                  R"(", "extra": 1})");
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(*ok,
            (ClientManifest{"1.2.0", "HTTPS://Cdn/P.mrpack", "0123456789abcdef0123456789abcdef01234567"}));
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
  auto not_json = parse_client_manifest("<html>");
  ASSERT_FALSE(not_json.has_value());
  EXPECT_FALSE(not_json.error().empty());
}

TEST(ClientManifest, FailuresAreWrappedButTheNetworkSentence) {
  EXPECT_EQ(wrap_manifest_failure("최신", "sha1"), "최신 게임 파일 정보를 확인하지 못했습니다: sha1");
  EXPECT_EQ(wrap_manifest_failure("개발 서버용", "HTTP 500"),
            "개발 서버용 게임 파일 정보를 확인하지 못했습니다: HTTP 500");
  EXPECT_EQ(wrap_manifest_failure("최신", "서버에 연결하지 못했습니다. 네트워크 상태를 확인해 주세요."),
            "서버에 연결하지 못했습니다. 네트워크 상태를 확인해 주세요.");
}

}  // namespace
}  // namespace orlune::client
