#include "os/long_path_policy.hpp"

namespace orlune::os {

common::Seam<PathLimits> PATH_LIMITS(system_path_limits);

PathLimits path_limits() {
  return PATH_LIMITS.get();
}

void set_path_limits_for_test(PathLimits limits) {
  PATH_LIMITS.replace(limits);
}

}  // namespace orlune::os
