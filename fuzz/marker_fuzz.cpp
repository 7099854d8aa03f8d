// The client install marker: a marker that reads is written and reads back unchanged.
#include "client/marker.hpp"
#include "common/json_nul.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orlune;
  auto marker = client::parse_client_marker(fuzz::as_text(data, size));
  if (!marker) return 0;
  if (common::has_nul_byte(fuzz::as_text(data, size))) fuzz::broken("a marker with a NUL byte is refused");
  auto text = client::client_marker_text(*marker);
  if (!text) fuzz::broken("a marker that reads can be written");
  if (client::parse_client_marker(*text) != marker) fuzz::broken("a written marker reads back unchanged");
  return 0;
}
