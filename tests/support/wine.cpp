/*
 * Forwards to the operating-system layer's own Wine check.
 */
#include "support/wine.hpp"

#include "os/os.hpp"

namespace orlune::test {

bool under_wine() {
  return os::under_wine();
}

}  // namespace orlune::test
