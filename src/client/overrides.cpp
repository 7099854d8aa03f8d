#include "client/overrides.hpp"

#include <algorithm>

namespace orlune::client {

namespace fs = std::filesystem;

bool is_user_kept(std::string_view path) {
  return std::find(USER_KEPT_FILES.begin(), USER_KEPT_FILES.end(), path) != USER_KEPT_FILES.end();
}

}  // namespace orlune::client
