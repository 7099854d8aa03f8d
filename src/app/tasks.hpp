// The bodies of the window's background jobs: each runs its operation on a worker and turns the
// result into the one message that the job delivers.
#pragma once
#include <cstdint>
#include <stop_token>
#include <string_view>

#include "app/message.hpp"
#include "app/task.hpp"

namespace orlune::app {

// Runs the job to its message; every failure of the operation is inside the message.
Message run_job(const Job& job, std::stop_token stop);

// Signs out, logs it, and reports the login after it with the developer flag it leaves (false).
Message microsoft_sign_out_task();

// Saves the memory value with closeLauncherOnGameStart on, leaving installPath and shaders; the
// value asked for, or the save's error text.
Message save_settings_task(std::uint32_t memory_gb);

// Starts the browser on the address without waiting for it; a refusal is one WARN line, nothing shown.
void open_link(std::string_view address);

}  // namespace orlune::app
