// The monotonic clock, the running program's path and the local application-data folder of the
// self-update, replaceable by tests.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>

#include "updater/update_state.hpp"

namespace orlune::updater {

struct UpdaterSeams {
  std::function<MonotonicTime()> monotonic;
  // nullopt when the system can't tell.
  std::function<std::optional<std::filesystem::path>()> executable_path;
  std::function<std::optional<std::filesystem::path>()> local_app_data_dir;
};

// The production table: the steady clock and the OS layer.
UpdaterSeams default_updater_seams();

// Test-only: replace some members; an empty member keeps the one in force.
void set_updater_seams_for_test(UpdaterSeams seams);

// Test-only: back to the production table.
void reset_updater_seams_for_test();

// The table in force.
UpdaterSeams updater_seams();

}  // namespace orlune::updater
