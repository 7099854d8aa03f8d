/*
 * Mode bits stop only a non-root effective user; on Windows, never.
 */
#include "support/platform_facts.hpp"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace orlune::test {

bool modes_stop_this_user() {
#ifdef _WIN32
  return false;
#else
  return ::geteuid() != 0;
#endif
}

}  // namespace orlune::test
