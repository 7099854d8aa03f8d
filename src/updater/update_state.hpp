// The one process-wide record of the self-update: the state the window shows, the verified
// installer, and the time of the last check. Every change of the state is sent as an Updater event.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "updater/update_types.hpp"

namespace orlune::updater {

using MonotonicTime = std::chrono::steady_clock::time_point;

// The texts of the state moves.
inline constexpr std::string_view DEVELOPMENT_RUN_TEXT = "개발 실행에서는 자동 업데이트를 확인하지 않습니다.";

// A copy of the shared state.
UpdateState updater_state();

// A copy of the staged installer, when one is staged.
std::optional<StagedUpdate> clone_staged_update();

// Records a staged installer or clears it; sends no event.
void set_staged_update(std::optional<StagedUpdate> staged);

// One holding of the lock: the state when the status gate (Checking, Downloading, Ready) or the
// throttle refuses a check at `now`; otherwise nullopt, with `now` recorded as the last check.
std::optional<UpdateState> refuse_or_begin_check(MonotonicTime now, std::chrono::milliseconds min_interval);

// The moves of the state. Each changes only the fields its move names, sends the snapshot as an
// Updater event after the lock is released, and returns it.
UpdateState move_to_development_run();
UpdateState move_to_checking();
UpdateState move_to_up_to_date();
UpdateState move_to_downloading(std::string version);
UpdateState move_to_download_percent(std::uint8_t percent);
UpdateState move_to_ready(std::string version);

// WARN "런처 업데이트 · <text>", nothing staged, then Failed with the text as its message and
// progress 0 (version kept). Never fails.
UpdateState report_update_failure(std::string_view text);

// Test-only: put the shared record into the given form without an event.
void reset_updater_for_test(UpdateState state = {}, std::optional<StagedUpdate> staged = std::nullopt,
                            std::optional<MonotonicTime> last_check = std::nullopt);

// Test-only: the recorded time of the last check.
std::optional<MonotonicTime> last_check_for_test();

}  // namespace orlune::updater
