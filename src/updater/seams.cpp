#include "updater/seams.hpp"

#include <utility>

#include "os/os.hpp"

namespace orlune::updater {

UpdaterSeams default_updater_seams() {
  return UpdaterSeams{[] { return std::chrono::steady_clock::now(); }, os::executable_path,
                      os::local_app_data_dir};
}

common::Seam<UpdaterSeams> UPDATER_SEAMS(default_updater_seams);

void set_updater_seams_for_test(UpdaterSeams seams) {
  UPDATER_SEAMS.change([&](UpdaterSeams& base) {
    if (seams.monotonic) base.monotonic = std::move(seams.monotonic);
    if (seams.executable_path) base.executable_path = std::move(seams.executable_path);
    if (seams.local_app_data_dir) base.local_app_data_dir = std::move(seams.local_app_data_dir);
  });
}

UpdaterSeams updater_seams() {
  return UPDATER_SEAMS.get();
}

}  // namespace orlune::updater
