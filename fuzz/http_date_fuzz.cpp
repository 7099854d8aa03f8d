// The HTTP date reader, on any text.
#include "auth/http_date.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)orlune::auth::parse_http_date(orlune::fuzz::as_text(data, size));
  return 0;
}
