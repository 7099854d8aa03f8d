#include "auth/seams.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "auth_fixture.hpp"

namespace orlune::auth {
namespace {

using namespace std::chrono_literals;

class SeamsTest : public test::AuthTest {};

TEST_F(SeamsTest, SleepReportsAStopThatCutItShort) {
  EXPECT_TRUE(sleep_for(1ms));

  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_FALSE(sleep_for(10s, stopped.get_token()));

  std::stop_source later;
  std::jthread quit([&] {
    std::this_thread::sleep_for(20ms);
    later.request_stop();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sleep_for(120s, later.get_token()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

}  // namespace
}  // namespace orlune::auth
