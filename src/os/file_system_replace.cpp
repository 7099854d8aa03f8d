#include "os/file_system_replace.hpp"

#include <algorithm>
#include <iterator>

namespace orlune::os {

namespace {

// Windows' System Error Codes by number: MinGW's headers lack the last one.
constexpr unsigned long UNSUPPORTED[] = {
    1,    // ERROR_INVALID_FUNCTION
    50,   // ERROR_NOT_SUPPORTED
    87,   // ERROR_INVALID_PARAMETER: Windows before 10 1607 (and Wine)
    120,  // ERROR_CALL_NOT_IMPLEMENTED
    124,  // ERROR_INVALID_LEVEL
    665,  // ERROR_FILE_SYSTEM_LIMITATION: some volumes
};

}  // namespace

bool posix_rename_unsupported(unsigned long error) {
  return std::find(std::begin(UNSUPPORTED), std::end(UNSUPPORTED), error) != std::end(UNSUPPORTED);
}

}  // namespace orlune::os
