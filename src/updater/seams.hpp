// The monotonic clock, the running program's path and the local application-data folder of the
// self-update, replaceable by tests.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>

#include "common/seam.hpp"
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

// The table in force.
extern common::Seam<UpdaterSeams> UPDATER_SEAMS;

// Test-only: replace some members until the test ends; an empty member keeps the one in force.
void set_updater_seams_for_test(UpdaterSeams seams);

// The table in force.
UpdaterSeams updater_seams();

}  // namespace orlune::updater
