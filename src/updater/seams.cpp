#include "updater/seams.hpp"

#include <mutex>
#include <utility>

#include "os/os.hpp"

namespace orlune::updater {

namespace {

std::mutex SEAMS_LOCK;

UpdaterSeams& current() {
  static UpdaterSeams value = default_updater_seams();
  return value;
}

}  // namespace

UpdaterSeams default_updater_seams() {
  return UpdaterSeams{[] { return std::chrono::steady_clock::now(); }, os::executable_path,
                      os::local_app_data_dir};
}

void set_updater_seams_for_test(UpdaterSeams seams) {
  std::lock_guard hold(SEAMS_LOCK);
  UpdaterSeams& base = current();
  if (seams.monotonic) base.monotonic = std::move(seams.monotonic);
  if (seams.executable_path) base.executable_path = std::move(seams.executable_path);
  if (seams.local_app_data_dir) base.local_app_data_dir = std::move(seams.local_app_data_dir);
}

void reset_updater_seams_for_test() {
  std::lock_guard hold(SEAMS_LOCK);
  current() = default_updater_seams();
}

UpdaterSeams updater_seams() {
  std::lock_guard hold(SEAMS_LOCK);
  return current();
}

}  // namespace orlune::updater
