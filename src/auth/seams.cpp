/*
 * Builds the production Seams table and routes every clock read, sleep, random fill and
 * data-protection call of the sign-in through the table held in SEAMS. Each shorthand looks up the
 * table in force at the moment of the call. A test that swaps a member therefore changes every
 * caller at once.
 */
#include "auth/seams.hpp"

#include <algorithm>

#include "common/stop_wait.hpp"
#include "crypto/crypto.hpp"
#include "os/data_protection.hpp"

namespace orlune::auth {

namespace {

bool interruptible_sleep(std::chrono::milliseconds duration, std::stop_token stop) {
  // A zero or negative wait returns at once and reports false only if a stop was already
  // requested.
  if (duration.count() <= 0) return !stop.stop_requested();
  return common::sleep_or_stop(duration, stop);
}

}  // namespace

Seams default_seams() {
  Seams s;
  s.unix_millis = [] {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    // A system clock set before the epoch reads as 0 rather than as a negative time.
    return ms < 0 ? std::int64_t{0} : static_cast<std::int64_t>(ms);
  };
  s.monotonic = [] { return std::chrono::steady_clock::now(); };
  s.sleep = interruptible_sleep;
  s.random_bytes = [](std::uint8_t* out, std::size_t size) {
    crypto::Bytes bytes = crypto::random_bytes(size);
    std::copy(bytes.begin(), bytes.end(), out);
  };
  s.protect = os::dpapi;
  return s;
}

common::Seam<Seams> SEAMS(default_seams);

void set_seams_for_test(Seams seams) {
  SEAMS.change([&](Seams& in_force) {
    common::take_held_members(in_force, std::move(seams), &Seams::unix_millis, &Seams::monotonic,
                              &Seams::sleep, &Seams::random_bytes, &Seams::protect);
  });
}

std::int64_t unix_millis_now() {
  return SEAMS.get().unix_millis();
}

std::chrono::steady_clock::time_point monotonic_now() {
  return SEAMS.get().monotonic();
}

bool sleep_for(std::chrono::milliseconds duration, std::stop_token stop) {
  return SEAMS.get().sleep(duration, std::move(stop));
}

void random_bytes(std::uint8_t* out, std::size_t size) {
  SEAMS.get().random_bytes(out, size);
}

std::optional<std::string> data_protection(std::string_view bytes, bool protect) {
  return SEAMS.get().protect(bytes, protect);
}

std::uint64_t elapsed_millis(std::chrono::steady_clock::time_point start) {
  auto now = monotonic_now();
  // A monotonic clock that reads earlier than start, as a test's fake clock may, gives zero
  // elapsed instead of wrapping the unsigned result.
  if (now < start) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
}

}  // namespace orlune::auth
