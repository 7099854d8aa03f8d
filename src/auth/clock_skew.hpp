// Xbox Live refuses signed requests whose time is far from its own, so each sign-in operation first
// reads the service's clock and signs with the corrected time.
#pragma once
#include <chrono>
#include <cstdint>
#include <stop_token>

#include "auth/requests.hpp"

namespace orlune::auth {

// Differences up to this are reported as 0.
inline constexpr std::int64_t CLOCK_SKEW_TOLERANCE_MS = 30000;

// Time-out of the check's request.
inline constexpr std::chrono::seconds CLOCK_CHECK_TIMEOUT{5};

// Service time − PC time in milliseconds from the Date header of the SISU host's root; 0 when
// within the tolerance or unknown. Writes one line through the trace; never fails.
std::int64_t check_clock_skew(AuthTrace& trace, std::stop_token stop = {});

// The offset to keep for a measured difference (service − PC, ms), with its log line.
std::int64_t clock_offset_for(const AuthTrace& trace, std::int64_t difference_ms);

}  // namespace orlune::auth
