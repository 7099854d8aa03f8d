// The sign-in's seams put back after each test, with a frozen clock and a spy on the data protection.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "auth/seams.hpp"
#include "crypto/crypto.hpp"
#include "support/guards.hpp"

namespace orlune::auth::test {

inline std::string base64_encode(std::string_view bytes) {
  return crypto::to_base64(crypto::Bytes(bytes.begin(), bytes.end()));
}

// Stand-ins for the sign-in's seams; each lasts until the test ends.
class AuthTest : public ::testing::Test {
 protected:
  // Freezes the UTC clock at the given Unix milliseconds.
  static void freeze_clock(std::int64_t unix_ms) {
    Seams s;
    s.unix_millis = [unix_ms] { return unix_ms; };
    set_seams_for_test(std::move(s));
  }

  // Counts every use of the data protection and refuses it when asked to.
  struct ProtectionSpy {
    std::atomic<int> calls{0};
    std::atomic<bool> refuse_protect{false};
    std::atomic<bool> refuse_unprotect{false};
  };

  static std::shared_ptr<ProtectionSpy> spy_protection() {
    auto spy = std::make_shared<ProtectionSpy>();
    Seams s;
    s.protect = [spy, real = default_seams().protect](std::string_view bytes,
                                                      bool protect) -> std::optional<std::string> {
      ++spy->calls;
      if (protect ? spy->refuse_protect.load() : spy->refuse_unprotect.load()) return std::nullopt;
      return real(bytes, protect);
    };
    set_seams_for_test(std::move(s));
    return spy;
  }

  static std::string log_text() {
    return orlune::test::read_file(orlune::test::sandbox_user_data() / "logs" / "launcher.log");
  }
};

}  // namespace orlune::auth::test
