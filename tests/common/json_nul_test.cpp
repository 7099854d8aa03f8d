// Every reader of outside JSON refuses a NUL byte, which the JSON library takes for the end of the
// text: a valid document followed by a NUL and anything at all once passed as that document.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "client/manifest.hpp"
#include "client/marker.hpp"
#include "client/pack_index.hpp"
#include "common/parse_json.hpp"
#include "developer/developer_accounts.hpp"
#include "status/server_status.hpp"
#include "support/guards.hpp"
#include "version/version.hpp"

namespace orlune {
namespace {

using namespace std::string_literals;

const std::string DEVELOPER_ID = "0123456789abcdef0123456789abcdef";

struct Reader {
  const char* name;
  // A valid document whose "@" stands inside one of its strings.
  std::string document;
  // Whether the reader takes the text as the valid document.
  std::function<bool(const std::string& text)> reads;
};

std::vector<Reader> readers() {
  return {
      {"parse_json", R"({"a": ["x@"]})",
       [](const std::string& text) { return common::parse_json(text).has_value(); }},
      {"status", R"({"online": true, "motd": "x@", "players": {"online": 3, "max": 60}})",
       [](const std::string& text) {
         return status::read_server_status(text).kind == status::ServerStatusKind::Online;
       }},
      {"manifest",
       R"({"version": "1.2.0@", "url": "https://cdn/p.mrpack", "sha1": "0123456789abcdef0123456789abcdef01234567"})",
       [](const std::string& text) { return client::parse_client_manifest(text).has_value(); }},
      {"pack index", R"({"versionId": "v@", "files": []})",
       [](const std::string& text) { return client::parse_pack_index(text).has_value(); }},
      {"marker", R"({"version": "1.2.0@", "files": []})",
       [](const std::string& text) { return client::parse_client_marker(text).has_value(); }},
      {"version file", R"({"id": "v1", "mainClass": "Main@"})",
       [](const std::string& text) {
         test::TempDir install;
         test::write_file(version::version_json_path(install.path(), "v1"), text);
         return version::load_version(install.path(), "v1").has_value();
       }},
      {"developer list", R"({"accounts": ["@)" + DEVELOPER_ID + "\"]}",
       [](const std::string& text) {
         test::write_file(developer::developer_accounts_path(), text);
         developer::set_developer_accounts({});
         developer::load_developer_accounts_blocking();
         return developer::developer_accounts() == std::vector<std::string>{DEVELOPER_ID};
       }},
  };
}

// The document with its "@" replaced.
std::string with(std::string document, const std::string& at) {
  return document.replace(document.find('@'), 1, at);
}

TEST(JsonNul, EveryReaderRefusesANulByte) {
  for (const Reader& reader : readers()) {
    const std::string valid = with(reader.document, "");
    ASSERT_TRUE(reader.reads(valid)) << reader.name;
    for (const std::string& text : {valid + "\0"s, valid + "\0garbage"s, valid + "\0"s + valid,
                                    valid + " \0 "s, with(reader.document, "\0"s)}) {
      EXPECT_FALSE(reader.reads(text)) << reader.name << ": " << testing::PrintToString(text);
    }
  }
}

TEST(JsonNul, TheParserSaysWhereTheNulIs) {
  auto trailing = common::parse_json("[1]\0x"s);
  ASSERT_FALSE(trailing);
  EXPECT_EQ(trailing.error(), "parse error at byte 4: unexpected NUL byte; expected end of input");
  // Inside a string it is the library's own refusal of a raw control character.
  auto inside = common::parse_json("[\"a\0\"]"s);
  ASSERT_FALSE(inside);
  EXPECT_NE(inside.error().find("control character U+0000 (NUL) must be escaped"), std::string::npos)
      << inside.error();
}

}  // namespace
}  // namespace orlune
