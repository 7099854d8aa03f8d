#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "auth/stored_login.hpp"
#include "auth/takeover.hpp"
#include "auth_fixture.hpp"
#include "crypto/crypto.hpp"
#include "support/guards.hpp"

namespace orlune::auth {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using orlune::test::sandbox_user_data;
using orlune::test::write_file;
using test::base64_encode;

const Profile ALEX{"fedcba9876543210fedcba9876543210", "Alex"};
const std::string KEY(32, '\x5a');
const std::string NONCE = "0123456789ab";
const std::string TAKEN_OVER = "로그인 · 이전 런처의 로그인 이어받음";

// The previous launcher's sealing: "v10", nonce, AES-256-GCM ciphertext and tag.
std::string seal(std::string_view plain, const std::string& key = KEY) {
  crypto::Bytes sealed = crypto::aes256_gcm_seal(crypto::Bytes(key.begin(), key.end()),
                                                 crypto::Bytes(NONCE.begin(), NONCE.end()), {}, plain);
  return "v10" + NONCE + std::string(sealed.begin(), sealed.end());
}

std::size_t count(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

class TakeoverTest : public test::AuthTest {
 public:
  void SetUp() override { spy = spy_protection(); }

  void write_local_state(std::string_view wrapped_key_prefix = "DPAPI", const std::string& key = KEY) {
    std::string blob = std::string(wrapped_key_prefix) + *data_protection(key, true);
    json root = {{"os_crypt", {{"encrypted_key", base64_encode(blob)}}}, {"other", 1}};
    write_file(sandbox_user_data() / "Local State", root.dump());
  }

  static void write_store(const std::string& name, std::string_view payload, bool encrypted) {
    json root = {{"data", base64_encode(payload)}, {"encrypted", encrypted}};
    write_file(auth_cache_dir() / name, root.dump());
  }

  static std::string sisu_text(bool with_refresh = true) {
    json token = {{"access_token", "ms-access"}, {"expires_in", 86400}, {"obtainedOn", 1700000000000}};
    if (with_refresh) token["refresh_token"] = "ms-refresh";
    return json({{"token", token}, {"other", true}}).dump();
  }

  static std::string mca_text() {
    return json({{"mca", {{"access_token", "mc-access"}, {"expires_in", "86400"}}}}).dump();
  }

  std::shared_ptr<ProtectionSpy> spy;
};

const Token MSA{"ms-access", "ms-refresh", 86400, 1700000000000};
const Token MC{"mc-access", std::nullopt, 0, 0};  // lifetime given as a text, no time: expired

TEST_F(TakeoverTest, GoodEncryptedPairIsTakenOverOnce) {
  save_account_file(ALEX);
  write_local_state();
  write_store("sisu.json", seal(sisu_text()), true);
  write_store("mca.json", seal(mca_text()), true);

  EXPECT_EQ(load_cached_tokens(), (Tokens{MSA, MC}));
  EXPECT_EQ(count(log_text(), TAKEN_OVER), 1u);
  EXPECT_EQ(log_text().find("access"), std::string::npos);
  EXPECT_TRUE(fs::exists(token_cache_path()));

  // From now on the own cache answers and nothing is taken over again.
  EXPECT_EQ(load_saved_login(), ALEX);
  EXPECT_EQ(count(log_text(), TAKEN_OVER), 1u);
  EXPECT_TRUE(fs::exists(auth_cache_dir() / "sisu.json"));
}

TEST_F(TakeoverTest, PlainStoreWithoutMinecraftToken) {
  save_account_file(ALEX);
  write_file(sandbox_user_data() / "Local State", "{}");  // not needed, but must be readable
  write_store("sisu.json", sisu_text(), false);
  EXPECT_EQ(load_cached_tokens(), (Tokens{MSA, std::nullopt}));
  EXPECT_EQ(count(log_text(), TAKEN_OVER), 1u);
  EXPECT_EQ(spy->calls, 1);  // the own cache's protection on save, nothing for the plain store

  fs::remove(sandbox_user_data() / "Local State");
  fs::remove(token_cache_path());
  EXPECT_FALSE(load_cached_tokens()) << "no Local State, no take-over";
}

TEST_F(TakeoverTest, RefusedStores) {
  struct Case {
    const char* what;
    std::function<void(TakeoverTest&)> arrange;
  } cases[] = {
      {"no DPAPI prefix", [](TakeoverTest& t) { t.write_local_state("DPAPX"); }},
      {"31-byte key", [](TakeoverTest& t) { t.write_local_state("DPAPI", std::string(31, 'k')); }},
      {"33-byte key", [](TakeoverTest& t) { t.write_local_state("DPAPI", std::string(33, 'k')); }},
      {"no os_crypt", [](TakeoverTest&) { write_file(sandbox_user_data() / "Local State", R"({"x":{}})"); }},
      {"key not protected",
       [](TakeoverTest&) {
         write_file(sandbox_user_data() / "Local State",
                    json({{"os_crypt", {{"encrypted_key", base64_encode("DPAPI" + KEY)}}}}).dump());
       }},
  };
  for (const auto& c : cases) {
    sign_out();
    save_account_file(ALEX);
    c.arrange(*this);
    write_store("sisu.json", seal(sisu_text()), true);
    EXPECT_FALSE(load_cached_tokens()) << c.what;
    EXPECT_FALSE(fs::exists(token_cache_path())) << c.what;
  }
}

TEST_F(TakeoverTest, RefusedPayloads) {
  std::string good = seal(sisu_text());
  std::string flipped_tag = good;
  flipped_tag.back() ^= 0x01;
  std::string flipped_text = good;
  flipped_text[20] ^= 0x01;
  std::string empty_sealed = seal("");  // 31 bytes, a valid tag around nothing: not JSON
  ASSERT_EQ(empty_sealed.size(), 31u);
  struct Case {
    const char* what;
    std::string payload;
  } cases[] = {
      {"flipped tag byte", flipped_tag},
      {"flipped ciphertext byte", flipped_text},
      {"30 bytes", empty_sealed.substr(0, 30)},
      {"31 bytes, empty text", empty_sealed},
      {"wrong prefix", "v11" + good.substr(3)},
      {"other key", seal(sisu_text(), std::string(32, 'x'))},
      {"no refresh token", seal(sisu_text(false))},
      {"token not an object", seal(R"({"token":"ms-access"})")},
  };
  save_account_file(ALEX);
  write_local_state();
  for (const auto& c : cases) {
    write_store("sisu.json", c.payload, true);
    EXPECT_FALSE(load_cached_tokens()) << c.what;
  }
  EXPECT_EQ(log_text(), "");
}

TEST_F(TakeoverTest, BrokenMinecraftStoreStillTakesOver) {
  save_account_file(ALEX);
  write_local_state();
  write_store("sisu.json", seal(sisu_text()), true);
  std::string broken = seal(mca_text());
  broken[16] ^= 0x40;
  for (const std::string& mca : {broken, seal(R"({"mca":{"access_token":7}})"), std::string("v10")}) {
    fs::remove(token_cache_path());
    write_store("mca.json", mca, true);
    EXPECT_EQ(load_cached_tokens(), (Tokens{MSA, std::nullopt}));
  }
}

TEST_F(TakeoverTest, NoAccountFileTouchesNothing) {
  write_local_state();
  write_store("sisu.json", seal(sisu_text()), true);
  int before = spy->calls;
  EXPECT_FALSE(load_cached_tokens());
  EXPECT_FALSE(take_over_previous_login());
  EXPECT_EQ(spy->calls, before);
  EXPECT_FALSE(fs::exists(token_cache_path()));
}

TEST_F(TakeoverTest, UnsavedTakeOverRepeatsItsLine) {
  save_account_file(ALEX);
  write_store("sisu.json", sisu_text(), false);
  write_file(sandbox_user_data() / "Local State", "{}");
  spy->refuse_protect = true;
  EXPECT_EQ(load_saved_login(), ALEX);
  EXPECT_EQ(load_saved_login(), ALEX);
  EXPECT_FALSE(fs::exists(token_cache_path()));
  EXPECT_EQ(count(log_text(), TAKEN_OVER), 2u);
}

TEST_F(TakeoverTest, NoTakeOverAfterSignOut) {
  save_account_file(ALEX);
  write_store("sisu.json", sisu_text(), false);
  write_file(sandbox_user_data() / "Local State", "{}");
  sign_out();
  save_account_file(ALEX);
  EXPECT_FALSE(load_saved_login());
}

TEST_F(TakeoverTest, ReadStoreFileNeedsNoKeyWhenPlain) {
  write_store("mca.json", R"({"mca":{}})", false);
  EXPECT_EQ(read_previous_launcher_file("not json", "mca.json"), json::parse(R"({"mca":{}})"));
  EXPECT_FALSE(read_previous_launcher_file("{}", "missing.json"));
}

}  // namespace
}  // namespace orlune::auth
