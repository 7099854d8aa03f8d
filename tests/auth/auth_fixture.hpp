// tests/auth/auth_fixture.hpp
#pragma once
#include <gtest/gtest.h>

#include "auth/seams.hpp"

namespace orlune::auth::test {

// Puts the sign-in's seams back to production after each test.
class AuthTest : public ::testing::Test {
 protected:
  void TearDown() override { reset_seams_for_test(); }

  // Freezes the UTC clock at the given Unix milliseconds.
  static void freeze_clock(std::int64_t unix_ms) {
    Seams s;
    s.unix_millis = [unix_ms] { return unix_ms; };
    set_seams_for_test(std::move(s));
  }
};

}  // namespace orlune::auth::test
