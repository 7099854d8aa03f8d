#include "os/system_proxy.hpp"

namespace orlune::os {

// POSIX systems keep no proxy setting of their own: libcurl reads the environment's.
common::Seam<SystemProxyLookup> SYSTEM_PROXY([] { return SystemProxyLookup{}; });

}  // namespace orlune::os
