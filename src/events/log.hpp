// The launcher's log file: timestamped lines, and its tail for the player's copy.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace orlune::events {

// Level texts of the launcher log.
inline constexpr std::string_view LOG_GAME = "GAME";
inline constexpr std::string_view LOG_INFO = "INFO";
inline constexpr std::string_view LOG_WARN = "WARN";
inline constexpr std::string_view LOG_ERROR = "ERROR";

// The most that the tail read returns.
inline constexpr std::size_t LOG_TAIL_BYTES = 786432;

// Put before a tail that does not start at the beginning of the file.
inline constexpr std::string_view LOG_CUT_MARKER = "… 이전 로그 일부 생략 …\n";

// Appends the message to logs/launcher.log, one line per line of the text, all with one time stamp,
// in one write. Never fails its caller.
void write_log(std::string_view level, std::string_view message);

// Current UTC time as 2026-01-02T03:04:05.678Z (milliseconds truncated).
std::string timestamp_now();

// The last LOG_TAIL_BYTES of the log as UTF-8 (invalid bytes replaced), behind the cut marker when
// cut; empty when the log cannot be read.
std::string read_launcher_log_tail_blocking();

}  // namespace orlune::events
