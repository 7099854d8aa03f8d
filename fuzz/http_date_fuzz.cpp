// The HTTP date reader, on any text.
#include "fuzz_support.hpp"
#include "net/http_date.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)orlune::net::parse_http_date(orlune::fuzz::as_text(data, size));
  return 0;
}
