#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "auth/stored_login.hpp"
#include "auth_fixture.hpp"
#include "support/guards.hpp"
#include "support/platform_facts.hpp"

namespace orlune::auth {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using orlune::test::read_file;
using orlune::test::sandbox_user_data;
using orlune::test::write_file;
using test::base64_encode;

const Profile STEVE{"0123456789abcdef0123456789abcdef", "Steve"};

class StoredLoginTest : public test::AuthTest {
 protected:
  static void write_cache(std::string_view tokens_text, bool encrypted) {
    std::string data = encrypted ? *data_protection(tokens_text, true) : std::string(tokens_text);
    json root = {{"data", base64_encode(data)}, {"encrypted", encrypted}};
    write_file(token_cache_path(), root.dump());
  }
};

TEST_F(StoredLoginTest, AccountFileBytes) {
  save_account_file(STEVE);
  EXPECT_EQ(read_file(sandbox_user_data() / "account.json"),
            "{\n  \"authVersion\": 2,\n  \"profile\": {\n    \"id\": \"0123456789abcdef0123456789abcdef\",\n"
            "    \"name\": \"Steve\"\n  }\n}");
  EXPECT_EQ(load_account_file(), STEVE);
  save_account_file(Profile{"id2", ""});
  EXPECT_EQ(load_account_file(), (Profile{"id2", ""}));
}

TEST_F(StoredLoginTest, AccountFileReading) {
  struct Case {
    const char* text;
    bool readable;
  } cases[] = {
      {R"({"authVersion":2,"profile":{"id":"a","name":"b","skin":1},"x":0})", true},
      {R"({"authVersion":1,"profile":{"id":"a","name":"b"}})", false},
      {R"({"authVersion":2.0,"profile":{"id":"a","name":"b"}})", false},
      {R"({"authVersion":"2","profile":{"id":"a","name":"b"}})", false},
      {R"({"profile":{"id":"a","name":"b"}})", false},
      {R"({"authVersion":2,"profile":{"id":"a"}})", false},
      {R"({"authVersion":2,"profile":"a"})", false},
      {R"({"authVersion":2})", false},
      {R"([2])", false},
      {"{", false},
  };
  for (const auto& c : cases) {
    write_file(sandbox_user_data() / "account.json", c.text);
    EXPECT_EQ(load_account_file().has_value(), c.readable) << c.text;
  }
}

TEST_F(StoredLoginTest, TokenCacheRoundTripIsProtected) {
  Tokens tokens{Token{"msa-secret", "refresh-secret", 3600, 1700000000000},
                Token{"mc-secret", std::nullopt, 86400, 5}};
  save_token_cache(tokens);
  std::string file = read_file(token_cache_path());
  json root = json::parse(file);
  EXPECT_EQ(file, root.dump());  // one compact line, data before encrypted
  EXPECT_TRUE(file.starts_with("{\"data\":\""));
  EXPECT_EQ(root["encrypted"], true);
  EXPECT_EQ(file.find("secret"), std::string::npos);
  EXPECT_EQ(load_cached_tokens(), tokens);

  if (orlune::test::POSIX_MODES) {
    EXPECT_EQ(fs::status(token_cache_path()).permissions() & fs::perms::all, fs::perms(0600));
  }
}

TEST_F(StoredLoginTest, FailedProtectionWritesNothing) {
  auto spy = spy_protection();
  save_token_cache(Tokens{});
  ASSERT_TRUE(fs::exists(token_cache_path()));
  std::string before = read_file(token_cache_path());

  spy->refuse_protect = true;
  save_token_cache(Tokens{Token{"new-secret", std::nullopt, 1, 1}, std::nullopt});
  EXPECT_EQ(read_file(token_cache_path()), before);
  EXPECT_EQ(load_cached_tokens(), Tokens{});
}

TEST_F(StoredLoginTest, CacheForms) {
  save_account_file(STEVE);
  const std::string plain = R"({"msa":null,"mc":{"access_token":"a","expires_in":1,"obtained_on":2}})";
  const Tokens plain_tokens{std::nullopt, Token{"a", std::nullopt, 1, 2}};
  struct Case {
    std::string file;
    std::optional<Tokens> tokens;
  } cases[] = {
      {json({{"data", base64_encode(plain)}, {"encrypted", false}}).dump(), plain_tokens},
      {json({{"data", base64_encode(plain)}}).dump(), plain_tokens},
      {json({{"data", base64_encode(plain)}, {"encrypted", "true"}}).dump(), plain_tokens},
      {json({{"data", base64_encode(plain)}, {"encrypted", true}}).dump(), std::nullopt},  // not a blob
      {json({{"data", base64_encode(plain).substr(1)}}).dump(), std::nullopt},
      {json({{"data", base64_encode("{\"mc\":null}")}}).dump(), Tokens{}},
      {json({{"data", base64_encode("{\"mc\":null}").substr(0, 15)}}).dump(), std::nullopt},  // padding cut
      {json({{"data", 5}}).dump(), std::nullopt},
      {json({{"data", base64_encode(R"({"mc":{"access_token":"a","expires_in":1}})")}}).dump(),
       std::nullopt},  // no obtained_on
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    write_file(token_cache_path(), c.file);
    EXPECT_EQ(load_cached_tokens(), c.tokens) << c.file;
  }
}

TEST_F(StoredLoginTest, LoginStateTable) {
  auto spy = spy_protection();
  enum class Account { Valid, Absent, Version1, Version2Float, Version2Text };
  enum class Cache { Own, Absent, UnprotectRefused };
  const Tokens both_null{};
  for (Account account :
       {Account::Valid, Account::Absent, Account::Version1, Account::Version2Float, Account::Version2Text}) {
    for (Cache cache : {Cache::Own, Cache::Absent, Cache::UnprotectRefused}) {
      sign_out();
      spy->refuse_unprotect = false;
      switch (account) {
        case Account::Valid:
          save_account_file(STEVE);
          break;
        case Account::Absent:
          break;
        case Account::Version1:
          write_file(account_file_path(), R"({"authVersion":1,"profile":{"id":"a","name":"b"}})");
          break;
        case Account::Version2Float:
          write_file(account_file_path(), R"({"authVersion":2.0,"profile":{"id":"a","name":"b"}})");
          break;
        case Account::Version2Text:
          write_file(account_file_path(), R"({"authVersion":"2","profile":{"id":"a","name":"b"}})");
          break;
      }
      if (cache != Cache::Absent) write_cache(R"({"msa":null,"mc":null})", true);
      spy->refuse_unprotect = cache == Cache::UnprotectRefused;
      int calls_before = spy->calls;

      std::optional<Profile> expected;
      if (account == Account::Valid && cache == Cache::Own) expected = STEVE;
      EXPECT_EQ(load_saved_login(), expected) << static_cast<int>(account) << "/" << static_cast<int>(cache);
      if (account != Account::Valid) {
        EXPECT_EQ(spy->calls, calls_before) << "tokens read without an account";
      }
      EXPECT_EQ(fs::exists(account_file_path()), account != Account::Absent);
    }
  }
}

TEST_F(StoredLoginTest, SignOutRemovesBothAndIsQuiet) {
  save_account_file(STEVE);
  save_token_cache(Tokens{});
  write_file(auth_cache_dir() / "sisu.json", "{}");
  write_file(sandbox_user_data() / "Local State", "{}");
  sign_out();
  EXPECT_FALSE(fs::exists(account_file_path()));
  EXPECT_FALSE(fs::exists(auth_cache_dir()));
  EXPECT_TRUE(fs::exists(sandbox_user_data() / "Local State"));
  sign_out();
  EXPECT_FALSE(load_saved_login());
  EXPECT_EQ(log_text(), "");
}

}  // namespace
}  // namespace orlune::auth
