/*
 * Builds the production table of updater seams and holds the table in force, which tests may
 * partly replace and the updater reads through updater_seams.
 */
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
  // Each member of `seams` that holds a callable is moved into the table in force; the other
  // members are left as they were.
  UPDATER_SEAMS.change([&](UpdaterSeams& in_force) {
    common::take_held_members(in_force, std::move(seams), &UpdaterSeams::monotonic,
                              &UpdaterSeams::executable_path, &UpdaterSeams::local_app_data_dir);
  });
}

UpdaterSeams updater_seams() {
  return UPDATER_SEAMS.get();
}

}  // namespace orlune::updater
