// The screenshot mode: once the boot snapshot is in, the play panel and then the settings panel are
// saved as PNG files into the folder named by ORLUNE_QA_SHOTS, and the application ends.
#pragma once
#include <filesystem>

#include "app/app.hpp"
#include "app/message.hpp"
#include "app/task.hpp"
#include "ui/host.hpp"

namespace orlune::app {

// Waits QA_START_DELAY_MS, then the first step (play panel, no shot).
Task qa_start_task();

// One step: without a shot it shows the panel and asks for a screenshot after QA_SETTLE_DELAY_MS;
// with one it saves it and goes on to the settings panel, or ends the application after it.
Task qa_step(App& app, QaStep step);

// Writes the shot as an RGBA PNG; false when it holds too few bytes for its size or can't be written.
bool write_screenshot_png(const ui::Screenshot& shot, const std::filesystem::path& file);

}  // namespace orlune::app
