// The clocks, the sleep, the random source and the data protection of the sign-in, reached through
// one replaceable table so that tests can run a whole sign-in on a fake time line.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/seam.hpp"

namespace orlune::auth {

struct Seams {
  // Current UTC time in whole Unix milliseconds; 0 for a clock before 1970.
  std::function<std::int64_t()> unix_millis;
  // Monotonic time for durations.
  std::function<std::chrono::steady_clock::time_point()> monotonic;
  // Waits; false when the stop token ended the wait early.
  std::function<bool(std::chrono::milliseconds, std::stop_token)> sleep;
  // Fills the buffer from a cryptographically secure source.
  std::function<void(std::uint8_t*, std::size_t)> random_bytes;
  // Data protection for the current user (true: protect, false: unprotect); nullopt when refused.
  std::function<std::optional<std::string>(std::string_view, bool)> protect;
};

// The production table: system clocks, an interruptible sleep, the system RNG, the OS layer's protection.
Seams default_seams();

// The table in force.
extern common::Seam<Seams> SEAMS;

// Test-only: replace some members until the test ends; an empty member keeps the one in force.
void set_seams_for_test(Seams seams);

// Shorthands through the table in force.
std::int64_t unix_millis_now();
std::chrono::steady_clock::time_point monotonic_now();
bool sleep_for(std::chrono::milliseconds duration, std::stop_token stop = {});
void random_bytes(std::uint8_t* out, std::size_t size);
std::optional<std::string> data_protection(std::string_view bytes, bool protect);

// Whole milliseconds from start to now; 0 when the clock reads earlier than start.
std::uint64_t elapsed_millis(std::chrono::steady_clock::time_point start);

}  // namespace orlune::auth
